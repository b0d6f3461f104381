#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/console/ConsoleEntry.h"
#include "core/console/GlobalConsole.h"

// The console entries written from construction on. Header-only: only tests that
// link the core library use it.
class ConsoleCapture
{
public:
    ConsoleCapture() : first(GlobalConsole::Instance()->getEntries().size()) {}

    QList<ConsoleEntry> entries() const
    {
        return GlobalConsole::Instance()->getEntries().mid(first);
    }
    // Messages of one type ("" for entries written without a type), or of all types.
    QStringList messages(const QString& type = QStringLiteral("*")) const
    {
        QStringList result;
        for (const ConsoleEntry& entry : entries()) {
            if (type == QStringLiteral("*") || entry.type == type)
                result.append(entry.message);
        }
        return result;
    }
    // How many messages contain the text.
    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& message : messages())
            n += message.contains(text) ? 1 : 0;
        return n;
    }
    void restart() { first = GlobalConsole::Instance()->getEntries().size(); }

private:
    qsizetype first;
};
