#pragma once

#include "core/server/HTWSCommand.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// A command that also takes a request body: a request with a body reaches only
// `bodyAction`, one without only `action`.
class DravimoBodyCommand : public HTWSCommand
{
    Q_OBJECT
public:
    explicit DravimoBodyCommand(QObject* parent = nullptr);

    bool processCommand(Referrer referrer, QJsonObject& result,
                        QMap<QString, QString>& args) override;
    bool processCommandWithBody(Referrer referrer, QJsonObject& result,
                                QMap<QString, QString>& args, QByteArray& body) override;
    virtual bool defaultResult() const;

signals:
    void action(QJsonObject& result, QMap<QString, QString>& args, bool& returnResult);
    void bodyAction(QJsonObject& result, QMap<QString, QString>& args, QByteArray& body,
                    bool& returnResult);
};
