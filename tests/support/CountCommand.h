#pragma once

// Header-only, like RawHttp.h: tests that include it link the core library.

#include "core/server/HTWSCommand.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// The server command "count": counts its runs and notes and answers its argument
// "i", so that a test sees whether a request ran, which ones and in which order.
class CountCommand : public HTWSCommand
{
public:
    using HTWSCommand::HTWSCommand;

    QString name() const override { return QStringLiteral("count"); }
    bool processCommand(Referrer, QJsonObject& result, QMap<QString, QString>& args) override
    {
        ++runs;
        seen << args.value("i");
        lastArrival = arrivalMs();
        result.insert("i", args.value("i"));
        return true;
    }
    bool processCommandWithBody(Referrer referrer, QJsonObject& result,
                                QMap<QString, QString>& args, QByteArray&) override
    {
        return processCommand(referrer, result, args);
    }

    int runs = 0;
    QStringList seen;
    qint64 lastArrival = 0;
};

// The server command "look": the same, but a run of it changes nothing, as a command
// that only reads.
class LookCommand : public CountCommand
{
public:
    using CountCommand::CountCommand;

    QString name() const override { return QStringLiteral("look"); }
    bool changes(const QMap<QString, QString>&) const override { return false; }
};
