/*
 * Keeps a console line as three ready strings and joins them with single spaces, leaving out the
 * type together with its space when it is empty.
 */
#pragma once

#include <QString>

// One console line; `message` may carry HTML markup.
struct ConsoleEntry
{
    ConsoleEntry(QString message, QString time, QString type)
        : time(std::move(time)), type(std::move(type)), message(std::move(message))
    {
    }

    QString toString() const
    {
        if (type.isEmpty())
            return time + QLatin1Char(' ') + message;
        return time + QLatin1Char(' ') + type + QLatin1Char(' ') + message;
    }

    QString time;
    QString type;
    QString message;
};
