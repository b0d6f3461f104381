/*
 * Reads typed values out of JSON index definitions, testing the JSON type before converting so
 * that bad input ends in a default, not an error.
 */
#include "analysis/indices/IndexJson.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace IndexJson {

bool parseDefinition(const QString& json, const char* type, QJsonObject& object)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return false;
    // Filled before the type is compared, so after a false result the object may still hold
    // another definition's content.
    object = document.object();
    return !object.isEmpty()
           && text(object, "type").compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
}

QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

double number(const QJsonObject& object, const char* key, double fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : fallback;
}

int integer(const QJsonObject& object, const char* key, int fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // toInt also returns the fallback for a number that is not whole, such as 2.5.
    return value.isDouble() ? value.toInt(fallback) : fallback;
}

} // namespace IndexJson
