#pragma once

#include <QString>

// A computer of network sync as others know it: the id its installation made for
// itself, which stays when the computer is renamed, and the name it goes by.
// Computers of older versions send no id.
struct SyncComputer
{
    QString id;
    QString name;

    // How the computer's changes are counted in a file's version: by id where it has one.
    QString key() const { return id.isEmpty() ? name : id; }
    bool isKnown() const { return !id.isEmpty() || !name.isEmpty(); }
    // By id where both ids are known, else by name.
    bool isSame(const SyncComputer& other) const
    {
        if (!id.isEmpty() && !other.id.isEmpty())
            return id == other.id;
        return !name.isEmpty() && name == other.name;
    }
    bool operator==(const SyncComputer& other) const
    {
        return id == other.id && name == other.name;
    }
};
