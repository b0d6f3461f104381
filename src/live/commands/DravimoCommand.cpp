/*
 * Passes a server request on as a signal and returns the flag its handlers may have changed,
 * starting from defaultResult.
 */
#include "live/commands/DravimoCommand.h"

#include <QMetaType>

void DravimoCommand::RegisterArgumentTypes()
{
    // The initialiser of a function's static runs once, even when several threads call.
    static const bool registered = [] {
        qRegisterMetaType<QMap<QString, QString>>("QMap<QString, QString>");
        qRegisterMetaType<QJsonObject>("QJsonObject");
        return true;
    }();
    Q_UNUSED(registered);
}

DravimoCommand::DravimoCommand(QObject* parent) : HTWSCommand(parent, nullptr)
{
    RegisterArgumentTypes();
}

bool DravimoCommand::defaultResult() const
{
    return true;
}

bool DravimoCommand::processCommand(Referrer, QJsonObject& result, QMap<QString, QString>& args)
{
    bool returnResult = defaultResult();
    emit action(result, args, returnResult);
    return returnResult;
}
