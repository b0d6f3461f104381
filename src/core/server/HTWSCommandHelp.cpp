/*
 * Answers a request for help with a JSON array built afresh from the command list, so commands
 * added since the last request appear. processCommand puts this command ahead of the server's
 * list, and describe turns them into entries, one per lower-cased name.
 */
#include "core/server/HTWSCommandHelp.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace {
QJsonObject textMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}
}

Help::Help(const QList<HTWSCommand*>* commandList, QObject* parent)
    : HTWSCommand(parent), commands(commandList)
{
}

QJsonArray Help::describe(const QList<HTWSCommand*>& commands)
{
    // From the last, so that of two commands with one name the later is the one shown.
    QList<QJsonObject> entries;
    QSet<QString> named;
    for (auto it = commands.crbegin(); it != commands.crend(); ++it) {
        const HTWSCommand* command = *it;
        const QString name = command ? command->name().toLower() : QString();
        // A null pointer has been given an empty name, so this test stops before it is
        // dereferenced.
        if (name.isEmpty() || command->isSecret() || named.contains(name))
            continue;
        named.insert(name);
        QJsonObject entry{{QStringLiteral("name"), name}};
        // Optional keys are left out when there is nothing to tell, rather than written empty.
        if (command->hasAliases())
            entry.insert(QStringLiteral("aliases"), QJsonArray::fromStringList(command->aliases()));
        if (!command->getDescription().isEmpty())
            entry.insert(QStringLiteral("description"), command->getDescription());
        if (!command->getArgumentDescriptions().isEmpty())
            entry.insert(QStringLiteral("arguments"), textMap(command->getArgumentDescriptions()));
        if (!command->getReturnsDescriptions().isEmpty())
            entry.insert(QStringLiteral("returns"), textMap(command->getReturnsDescriptions()));
        entries.append(entry);
    }
    // For commands a, b, A the loop collects a (from A), then b, and skips the first a; reversed,
    // the reply lists b, a.
    std::reverse(entries.begin(), entries.end());
    QJsonArray array;
    for (const QJsonObject& entry : std::as_const(entries))
        array.append(entry);
    return array;
}

bool Help::processCommand(Referrer, QJsonObject& result, QMap<QString, QString>&)
{
    // First, so that a command of the owner's named "help" is the one shown.
    QList<HTWSCommand*> offered{this};
    // Without a list, help describes itself alone.
    if (commands)
        offered.append(*commands);
    result.insert(QStringLiteral("commands"), describe(offered));
    return true;
}

QString Help::getDescription() const
{
    return QStringLiteral("The commands this server offers, with their aliases and descriptions");
}
