#include "files/export/FileNames.h"

#include <QStringList>

namespace {

constexpr int MaximumLength = 120;

bool isReservedOnWindows(const QString& name)
{
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (plain.contains(base))
        return true;
    return base.size() == 4
           && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
           && base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}

} // namespace

QString FileNames::SafeComponent(const QString& text, const QString& fallback)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool forbidden = u < 0x20 || u == 0x7F || QStringView(u"/\\:*?<>\"|").contains(c);
        safe.append(forbidden ? QLatin1Char('_') : c);
    }
    safe = safe.trimmed();
    // No hidden files, no "." or ".." and no trailing dots, which Windows drops.
    for (qsizetype i = 0; i < safe.size() && safe[i] == QLatin1Char('.'); ++i)
        safe[i] = QLatin1Char('_');
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        safe.chop(1);
    if (safe.size() > MaximumLength)
        safe = safe.left(MaximumLength).trimmed();
    if (safe.isEmpty())
        return fallback;
    if (isReservedOnWindows(safe))
        safe.prepend(QLatin1Char('_'));
    return safe;
}
