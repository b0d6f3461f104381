/*
 * Turns change-log text into HTML or JSON for one interface language. The text is meant to pass
 * through selectLanguage(), which resolves the language sections, then through splitBlocks(),
 * which cuts it into versions, and last through toHtml() or toJson(). That order matters, because
 * section tags still in the text would be rendered as if they were items. The functions share only
 * the two separators and keep no state.
 */
#include "core/app/ChangeLog.h"

#include "core/text/TextHelper.h"

#include <QJsonObject>

namespace ChangeLog {

namespace {

const QString BlockSeparator = QStringLiteral("\r\n\r\n");
const QString LineSeparator = QStringLiteral("\r\n");

// The bare form goes last. Run first, it would leave the line break after the section, and
// together with the break before it that would read as a block separator.
void removeSection(QString& text, const QString& section)
{
    text.replace(section + QStringLiteral("\r\n"), QString());
    text.replace(section + QStringLiteral("\n"), QString());
    text.replace(section, QString());
}

} // namespace

QList<QString> keptTags(const QString& language)
{
    // A substring test, so "en_US" and "EN" both select English; a language without "en" in it
    // gets the Russian tags.
    if (language.contains(QStringLiteral("en"), Qt::CaseInsensitive))
        return {QStringLiteral("en-US"), QStringLiteral("en-EN"), QStringLiteral("en")};
    return {QStringLiteral("ru-RU"), QStringLiteral("ru"), QStringLiteral("ru_RU")};
}

QString selectLanguage(QString text, const QString& language)
{
    const QList<QString> kept = keptTags(language);
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf('<', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf('>', open + 2);
        if (close < 0)
            break;
        const QString tag = text.mid(open + 1, close - open - 1);
        const QString closingTag = QStringLiteral("</") + tag + '>';
        const qsizetype end = text.indexOf(closingTag, close);
        // Without a closing tag the bracket is ordinary text: it stays, and the search goes on
        // behind it.
        if (end < 0) {
            from = close + 1;
            continue;
        }
        const QString section = text.mid(open, end + closingTag.size() - open);
        // Trimming drops the line breaks just inside the tags, which would otherwise leave an
        // empty line and split the version.
        if (kept.contains(tag))
            text.replace(section, text.mid(close + 1, end - close - 1).trimmed());
        else
            removeSection(text, section);
        // Positions have shifted and the kept text may hold further tags, so the scan starts over.
        // It ends because each replacement shortens the text.
        from = 0;
    }
    return text;
}

QList<QString> splitBlocks(const QString& text)
{
    return TextHelper::splitAndTrim(text, BlockSeparator);
}

QString toHtml(const QList<QString>& blocks)
{
    QString html = QStringLiteral(
        "<style> .bull { padding-left: 2px; padding-right: 2px; font-weight: bold; } </style>");
    const QList<QString> otherPlatforms = {"[Android]", "[iOS]", "[macOS]", "[Linux]"};
    const QList<QString> removedTags = {"[Android]", "[Windows]", "[iOS]", "[macOS]"};
    for (const QString& block : blocks) {
        const QList<QString> lines = block.split(LineSeparator);
        if (lines.size() < 2)
            continue;
        QString header = lines.first().trimmed();
        if (header.contains('(') && header.contains(')')) {
            header.replace(QStringLiteral("("),
                           QStringLiteral("<span style=\"color: #999; font-weight: normal\">("));
            header.replace(QStringLiteral(")"), QStringLiteral(")</span>"));
        }
        html += QStringLiteral("<b>") + header + QStringLiteral("</b>")
                + QStringLiteral("<table cellspacing=\"6\">");
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString line = lines[i].trimmed();
            // A blank line has no bullet; it renders nothing.
            if (line.isEmpty())
                continue;
            bool skip = false;
            // One of these tags is enough to drop the line, even if it also carries [Windows].
            for (const QString& tag : otherPlatforms)
                skip = skip || line.contains(tag, Qt::CaseInsensitive);
            if (skip)
                continue;
            // The first character is the bullet and the second is dropped: "+ [Windows] Fix" gives
            // "+" and "Fix".
            const QString bullet = line.left(1);
            QString itemText = line.mid(2).trimmed();
            for (const QString& tag : removedTags)
                itemText.remove(tag, Qt::CaseInsensitive);
            itemText = itemText.trimmed();
            html += QStringLiteral("<tr><td class=\"bull\">") + bullet
                    + QStringLiteral("</td><td>") + itemText + QStringLiteral("</td></tr>");
        }
        html += QStringLiteral("</table><br><br><br>");
    }
    return html;
}

// Unlike toHtml(), this keeps bullets, platform tags and blank lines, the last as empty strings.
// Blocks without an item line are left out here too.
QJsonArray toJson(const QList<QString>& blocks)
{
    QJsonArray result;
    for (const QString& block : blocks) {
        const QList<QString> lines = block.split(LineSeparator);
        if (lines.size() < 2)
            continue;
        QJsonArray changes;
        for (qsizetype i = 1; i < lines.size(); ++i)
            changes.append(lines[i].trimmed());
        result.append(QJsonObject{{"version", lines.first().trimmed()}, {"changes", changes}});
    }
    return result;
}

} // namespace ChangeLog
