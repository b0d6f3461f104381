/*
 * Works out, from a project's main extension and its companions, which paths are records, which
 * files travel beside them, and how deep a path lies below nested "Shared" folders. Everything is
 * done on the text of the paths; the disk is never read.
 */
#include "sync/SyncProject.h"

#include "core/files/FileUtilities.h"

SyncProject::SyncProject(QString projectName, QString projectFolder, QString main,
                         QStringList companions)
    : name(std::move(projectName)),
      folder(FileUtilities::FolderSlash(std::move(projectFolder))),
      mainExtension(std::move(main)),
      companionExtensions(std::move(companions)),
      mainIsFileName(!mainExtension.startsWith(QLatin1Char('.')))
{
}

QString SyncProject::fileType() const
{
    return mainExtension.mid(mainExtension.lastIndexOf(QLatin1Char('.')) + 1);
}

bool SyncProject::isRecordPath(const QString& path) const
{
    // An empty main extension would match every path, so it makes nothing a record.
    if (mainExtension.isEmpty() || !path.endsWith(mainExtension, Qt::CaseInsensitive))
        return false;
    // With ".edf" as the main extension, a file named just ".edf" has no stem and is no record.
    return mainIsFileName || path.size() > mainExtension.size();
}

QString SyncProject::companionPath(const QString& recordPath,
                                   const QString& companionExtension) const
{
    if (mainExtension.isEmpty() || !recordPath.endsWith(mainExtension, Qt::CaseInsensitive))
        return QString();
    const qsizetype stem = recordPath.size() - mainExtension.size();
    // "solo.EDF" keeps its spelling in "solo.EDF.settings".
    QString companion = companionExtension;
    if (companion.startsWith(mainExtension, Qt::CaseInsensitive))
        companion.replace(0, mainExtension.size(), recordPath.mid(stem));
    return recordPath.left(stem) + companion;
}

QString SyncProject::originPath(const QString& relativePath)
{
    // "Shared/Shared/a.edf" has depth 2, and 2 * 7 characters are cut, which leaves "a.edf".
    return relativePath.mid(sharedDepth(relativePath) * (SharedFolderName.size() + 1));
}

int SyncProject::sharedDepth(const QString& relativePath)
{
    int depth = 0;
    const QString shared = SharedFolderName + QLatin1Char('/');
    // Only an unbroken run from the start counts: "Shared/x/Shared/a.edf" has depth 1.
    for (qsizetype at = 0; QStringView(relativePath).mid(at).startsWith(shared);
         at += shared.size())
        ++depth;
    return depth;
}
