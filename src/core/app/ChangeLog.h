#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

// The change-log text format: version blocks separated by an empty line, each a
// version line and item lines ("+ text"), with language sections such as
// "<ru-RU>" ... "</ru-RU>" around the texts of one language.
namespace ChangeLog {

// Tags whose sections are kept for an interface language; all others are dropped.
QList<QString> keptTags(const QString& language);
// Keeps the inner text of the sections of the language and removes the others,
// with the line break after a removed section, so a version stays one block.
QString selectLanguage(QString text, const QString& language);
QList<QString> splitBlocks(const QString& text);
QString toHtml(const QList<QString>& blocks);
QJsonArray toJson(const QList<QString>& blocks);

} // namespace ChangeLog
