/*
 * Takes a snapshot of the regular files this process has open for writing, by walking its
 * descriptors under /proc on Linux, and tells by device and inode whether a path leads to one of
 * them; a file opened after Now() is not in it.
 */
#include "sync/OpenForWriting.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

OpenForWriting OpenForWriting::Now()
{
    OpenForWriting open;
#ifdef Q_OS_LINUX
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return open;
    while (const dirent* item = readdir(folder)) {
        bool number = false;
        const int fd = QByteArray(item->d_name).toInt(&number);
        // "." and ".." fail the conversion to a number, and the descriptor opendir uses for this
        // very walk is passed over.
        if (!number || fd == dirfd(folder))
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + QString::number(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        // "flags:" holds the open flags in octal.
        const QList<QByteArray> lines = info.read(4096).split('\n');
        for (const QByteArray& line : lines) {
            if (!line.startsWith("flags:"))
                continue;
            bool ok = false;
            const uint flags = line.mid(6).trimmed().toUInt(&ok, 8);
            struct stat status;
            // Flags of 0100001 give access mode 1, write only, and count; 0100000 gives 0, read
            // only, and does not.
            if (ok && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &status) == 0
                && S_ISREG(status.st_mode))
                open.files.insert({quint64(status.st_dev), quint64(status.st_ino)});
            break;
        }
    }
    closedir(folder);
#endif
    return open;
}

bool OpenForWriting::contains(const QString& path) const
{
#ifdef Q_OS_LINUX
    struct stat status;
    if (files.isEmpty() || stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return files.contains({quint64(status.st_dev), quint64(status.st_ino)});
#else
    Q_UNUSED(path);
    return false;
#endif
}
