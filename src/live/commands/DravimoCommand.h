#pragma once

#include "core/server/HTWSCommand.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// A server command that hands its work to whoever is connected to `action`: the page
// that made it connects its handler directly, so the result is filled before the
// server answers. Without a handler the command answers true and adds nothing.
class DravimoCommand : public HTWSCommand
{
    Q_OBJECT
public:
    explicit DravimoCommand(QObject* parent = nullptr);

    bool processCommand(Referrer referrer, QJsonObject& result,
                        QMap<QString, QString>& args) override;
    virtual bool defaultResult() const;

    // The types of the signal arguments, registered once for the process.
    static void RegisterArgumentTypes();

signals:
    void action(QJsonObject& result, QMap<QString, QString>& args, bool& returnResult);
};
