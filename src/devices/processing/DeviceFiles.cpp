/*
 * Builds file paths for devices, passing each name through SafeFileName before joining it to a
 * folder, and derives companion paths from a recording's path.
 */
#include "devices/processing/DeviceFiles.h"

#include "core/files/FileUtilities.h"
#include "files/export/FileNames.h"

QString DeviceFiles::SafeFileName(const QString& name)
{
    return FileNames::SafeComponent(name, QStringLiteral("device"));
}

QString DeviceFiles::PathInFolder(const QString& folder, const QString& name,
                                  const QString& suffix)
{
    return FileUtilities::FolderSlash(folder) + SafeFileName(name) + suffix;
}

QString DeviceFiles::Companion(const QString& edfPath, const QString& ending)
{
    // The search respects case: "a.EDF" with "-acc.bdf" becomes "a.EDF-acc.bdf".
    const qsizetype at = edfPath.lastIndexOf(QLatin1String(".edf"));
    if (at < 0)
        return edfPath + ending;
    QString path = edfPath;
    return path.replace(at, 4, ending);
}
