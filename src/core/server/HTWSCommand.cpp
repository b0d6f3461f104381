/*
 * Holds what commands share around a run: help texts and aliases, argument lookup, and the two
 * ways a reply can leave the usual path. A run may set one long value beside the result, or hold
 * the reply to complete it later; both wait in members until the server takes them, which empties
 * them for the next run. The JSON and buffer helpers are static and touch no command's state.
 */
#include "core/server/HTWSCommand.h"

#include "core/server/HttpMessage.h"
#include "core/text/TextHelper.h"

#include <QCoreApplication>
#include <QJsonDocument>

HTWSCommand::HTWSCommand(QObject* parent, HTWSCommandCategory* category)
    : QObject(parent), commandCategory(category)
{
}

void HTWSCommand::addAlias(QString alias)
{
    // Lower-cased and trimmed first, so an alias of blanks alone is dropped; a repeated one is
    // kept twice.
    alias = alias.toLower().trimmed();
    if (!alias.isEmpty())
        aliasList.append(alias);
}

void HTWSCommand::describe(QString description, QList<ArgumentInfo>&& arguments)
{
    helpText = std::move(description);
    helpArguments = createArgs(std::move(arguments));
}

QString HTWSCommand::userDescription() const
{
    const QString description = getDescription();
    return description.isEmpty()
               ? description
               : QCoreApplication::translate(HelpContext, description.toUtf8().constData());
}

void HTWSCommand::setPreparedString(const QString& key, QByteArray text)
{
    // There is one slot for text and bytes alike, so a second call in the same run replaces the
    // first.
    prepared = PreparedString{key, std::move(text)};
}

void HTWSCommand::setPreparedBytes(const QString& key, QByteArray bytes)
{
    prepared = PreparedString{key, std::move(bytes)};
    prepared.raw = true;
}

PreparedValue HTWSCommand::prepareJson(const QString& key, const QJsonValue& value,
                                       bool indented)
{
    // The writer's text of an object of that one member, without what surrounds the value.
    const QByteArray json = QJsonDocument(QJsonObject{{key, value}})
                                .toJson(indented ? QJsonDocument::Indented
                                                 : QJsonDocument::Compact);
    // With key "k", compact, this is {"k":""}: 8 bytes, the quotes at 5, so 1 byte follows them.
    // For the value 12 the full text {"k":12} is also 8 bytes, and 8 - 5 - 1 leaves the 2 bytes
    // from offset 5.
    const QByteArray member = QJsonDocument(QJsonObject{{key, QString()}})
                                  .toJson(indented ? QJsonDocument::Indented
                                                   : QJsonDocument::Compact);
    // The member of an empty string is the same text around its two quotes.
    const qsizetype before = member.indexOf("\"\"");
    const qsizetype after = member.size() - before - 2;
    const qsizetype size = json.size() - before - after;
    // With room around it, so that the reply is made around it without copying it.
    QByteArray text = preparedBuffer(size);
    text.append(QByteArrayView(json).sliced(before, size));
    return PreparedValue{key, std::move(text), true, indented};
}

QByteArray HTWSCommand::preparedBuffer(qsizetype size)
{
    return HttpMessage::bodyWithHeadRoom(size);
}

HeldReply HTWSCommand::holdReply()
{
    if (!holdable)
        return HeldReply();
    // Made at the first call; later calls in the run get the same handle, so there is one reply to
    // complete.
    if (!held.isValid())
        held = HeldReply::Make();
    return held;
}

QString HTWSCommand::name() const
{
    return QString::fromLatin1(metaObject()->className()).toLower();
}

bool HTWSCommand::processCommandWithBody(Referrer referrer, QJsonObject& result,
                                         QMap<QString, QString>& args, QByteArray&)
{
    // By default the body is ignored; a command that reads it overrides this.
    return processCommand(referrer, result, args);
}

QString HTWSCommand::argumentCaseInsensitive(const QMap<QString, QString>& args,
                                             const QString& name, const QString& defaultValue)
{
    // The map's own lookup is case-sensitive, hence the scan. Where both "Name" and "name" are
    // given, "Name" wins, as capitals sort first.
    for (auto it = args.cbegin(); it != args.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return defaultValue;
}

QMap<QString, QString> HTWSCommand::createArgs(QList<ArgumentInfo>&& infos)
{
    QMap<QString, QString> args;
    // A name listed twice keeps its last description.
    for (const ArgumentInfo& info : infos)
        args.insert(info.name, info.description);
    return args;
}

QVariant HTWSCommand::getAnyArgumentOrErrorIfNeeded(QList<QString> names, QString& foundName,
                                                    QJsonObject& result,
                                                    QMap<QString, QString>& args)
{
    // The order of the names decides, not that of the arguments. An argument present with an empty
    // value counts as found and gives a valid QVariant; when none is found, foundName is left as
    // it was.
    for (const QString& name : names) {
        auto it = args.constFind(name);
        if (it != args.cend()) {
            foundName = name;
            return QVariant(it.value());
        }
    }
    result.insert(ErrorKey, QStringLiteral("Please specify any of ")
                                + TextHelper::join(names, QStringLiteral(" or "),
                                                   QStringLiteral("'"), QStringLiteral("'"))
                                + QStringLiteral(" as an argument"));
    return QVariant();
}
