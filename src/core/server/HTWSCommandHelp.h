#pragma once

#include "core/server/HTWSCommand.h"

#include <QList>

// The command "help", which the server offers unless a command of its own takes the
// name: the commands of the server's list, each with its name and what it carries of
// aliases and descriptions, in the order they were added (a later command of the same
// name replaces an earlier one, as in the lookup; secret ones are left out). It reads
// only the list, so it is as cheap as any request.
class Help : public HTWSCommand
{
    Q_OBJECT
public:
    // `commands` is the server's list and must outlive the command.
    explicit Help(const QList<HTWSCommand*>* commands, QObject* parent = nullptr);

    static QJsonArray describe(const QList<HTWSCommand*>& commands);

    bool processCommand(Referrer referrer, QJsonObject& result,
                        QMap<QString, QString>& args) override;
    QString getDescription() const override;
    bool changes(const QMap<QString, QString>&) const override { return false; }

private:
    const QList<HTWSCommand*>* commands;
};
