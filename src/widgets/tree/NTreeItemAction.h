#pragma once

#include <QString>

#include <utility>

// One context-menu action of a tree item or of an item type. The tag is kept
// and copied but never read.
struct NTreeItemAction
{
    NTreeItemAction() = default;
    NTreeItemAction(QString id, QString title, QString icon = QString(), int tag = -1)
        : id(std::move(id)), title(std::move(title)), icon(std::move(icon)), tag(tag)
    {
    }

    QString id;
    QString title;
    QString icon;
    int tag = -1;
};
