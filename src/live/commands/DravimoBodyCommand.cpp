/*
 * Turns each server request into a signal, with or without a body, and answers with whatever the
 * connected handlers left in the result and the flag.
 */
#include "live/commands/DravimoBodyCommand.h"

#include "live/commands/DravimoCommand.h"

DravimoBodyCommand::DravimoBodyCommand(QObject* parent) : HTWSCommand(parent, nullptr)
{
    DravimoCommand::RegisterArgumentTypes();
}

bool DravimoBodyCommand::defaultResult() const
{
    return true;
}

bool DravimoBodyCommand::processCommand(Referrer, QJsonObject& result,
                                        QMap<QString, QString>& args)
{
    bool returnResult = defaultResult();
    emit action(result, args, returnResult);
    return returnResult;
}

bool DravimoBodyCommand::processCommandWithBody(Referrer, QJsonObject& result,
                                                QMap<QString, QString>& args, QByteArray& body)
{
    // Handlers get the flag by reference; a directly connected one can change it before emit
    // returns.
    bool returnResult = defaultResult();
    emit bodyAction(result, args, body, returnResult);
    return returnResult;
}
