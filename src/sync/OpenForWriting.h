#pragma once

#include <QPair>
#include <QSet>
#include <QString>

// The regular files this process holds open for writing (a recorder's file
// among them), told apart by device and inode so that any path to one counts.
// Empty where the platform does not tell.
class OpenForWriting
{
public:
    static OpenForWriting Now();

    bool contains(const QString& path) const;
    bool isEmpty() const { return files.isEmpty(); }

private:
    QSet<QPair<quint64, quint64>> files;
};
