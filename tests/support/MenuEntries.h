#pragma once

// Reading a menu the way a user sees it: the texts of its entries ("-" for a separator)
// and an entry by its text.

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>

inline QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

inline QAction* menuEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}
