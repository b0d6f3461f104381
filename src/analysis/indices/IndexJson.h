#pragma once

#include <QJsonObject>
#include <QString>

// Reading index definitions: a key that is missing, null or of the wrong JSON type
// gives the default.
namespace IndexJson {

// The top-level object of a definition whose "type" equals the given type without regard
// to case; false for anything else or an empty object.
bool parseDefinition(const QString& json, const char* type, QJsonObject& object);
QString text(const QJsonObject& object, const char* key);
double number(const QJsonObject& object, const char* key, double fallback);
int integer(const QJsonObject& object, const char* key, int fallback);

} // namespace IndexJson
