/*
 * Vets relative paths as text, builds their folders on disk while refusing links, and adapts names
 * for system calls. The text check looks at no disk, and the folder maker does not look for ".."
 * itself, so a path named by a peer has to pass the first before the second.
 */
#include "sync/SyncPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_LINUX
#include <cstdio>
#include <fcntl.h>
#endif

namespace {
bool isRealFolder(const QString& path)
{
    // isDir follows links, so a link to a folder needs the second test.
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

bool isHarmlessSegment(const QString& segment)
{
    // One other character is enough: ".git" passes, while "..", ". ." and an empty segment run out
    // of the loop.
    for (const QChar c : segment) {
        if (c != QLatin1Char('.') && c != QLatin1Char(' '))
            return true;
    }
    return false;
}
}

namespace SyncPaths {

QString safeRelativePath(QString path)
{
    // Must come before the split, or "..\x" would count as one harmless segment.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return QString();
    for (const QChar c : path) {
        if (c == QLatin1Char(':') || c.category() == QChar::Other_Control
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return QString();
    }
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (!isHarmlessSegment(segment))
            return QString();
    }
    return path;
}

bool makeRealFolders(const QString& root, const QString& relativeFolder)
{
    QString folder = root;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        return false;
    if (!isRealFolder(folder))
        return false;
    const QStringList segments = relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& segment : segments) {
        folder += QLatin1Char('/') + segment;
        const QFileInfo info(folder);
        // exists() is false for a dangling link, so links are tested apart; mkdir is then skipped
        // and the check below refuses the link.
        if (!info.exists() && !info.isSymLink() && !QDir().mkdir(folder))
            return false;
        if (!isRealFolder(folder))
            return false;
    }
    return true;
}

}

std::filesystem::path SyncPaths::systemPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

bool SyncPaths::exchange(const QString& first, const QString& second)
{
#if defined(Q_OS_LINUX) && defined(RENAME_EXCHANGE)
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD,
                       QFile::encodeName(second).constData(), RENAME_EXCHANGE)
           == 0;
#else
    Q_UNUSED(first);
    Q_UNUSED(second);
    return false;
#endif
}
