#include "devices/processing/DeviceFiles.h"

#include "core/files/FileUtilities.h"

namespace {

constexpr int MaximumLength = 120;
const QString Fallback = QStringLiteral("device");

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

}

QString DeviceFiles::SafeFileName(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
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
        return Fallback;
    if (isReservedOnWindows(safe))
        safe.prepend(QLatin1Char('_'));
    return safe;
}

QString DeviceFiles::PathInFolder(const QString& folder, const QString& name,
                                  const QString& suffix)
{
    return FileUtilities::FolderSlash(folder) + SafeFileName(name) + suffix;
}

QString DeviceFiles::Companion(const QString& edfPath, const QString& ending)
{
    const qsizetype at = edfPath.lastIndexOf(QLatin1String(".edf"));
    if (at < 0)
        return edfPath + ending;
    QString path = edfPath;
    return path.replace(at, 4, ending);
}
