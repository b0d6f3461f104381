#include "files/edf/EdfUnit.h"

#include <QStringList>

namespace EdfUnit {

double microvoltsPer(const QString& dimension)
{
    QString u = dimension.trimmed().toLower();
    // The micro sign, the Greek mu (lower case of its capital, too) and the
    // transliterations of micro; the Cyrillic spellings of milli and volt.
    u.replace(QChar(0x00B5), QLatin1Char('u'));
    u.replace(QChar(0x03BC), QLatin1Char('u'));
    u.replace(QStringLiteral("micro"), QStringLiteral("u"));
    u.replace(QStringLiteral("mc"), QStringLiteral("u"));
    u.replace(QStringLiteral("мк"), QStringLiteral("u"));
    u.replace(QChar(0x0432), QLatin1Char('v'));
    u.replace(QChar(0x043C), QLatin1Char('m'));
    u.replace(QStringLiteral("milli"), QStringLiteral("m"));
    u.replace(QStringLiteral("nano"), QStringLiteral("n"));
    for (const QString& word : {QStringLiteral("volts"), QStringLiteral("volt")}) {
        if (u.endsWith(word)) {
            u.chop(word.size());
            u.append(QLatin1Char('v'));
            break;
        }
    }
    // Writers that use capitals only write "UV" and "MV": no biosignal is in megavolts.
    if (u == QLatin1String("v"))
        return 1e6;
    if (u == QLatin1String("mv"))
        return 1e3;
    if (u == QLatin1String("uv"))
        return 1;
    if (u == QLatin1String("nv"))
        return 1e-3;
    return 0;
}

} // namespace EdfUnit
