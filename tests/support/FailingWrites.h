#pragma once

// Header-only, Linux: a file of this process that fails every later write, as a full or
// failing disk fails it, while everything else goes on.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// Puts a descriptor open for reading only in place of every descriptor this process holds on
// the file at path; how many it replaced.
inline int failWritesTo(const QString& path)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    int replaced = 0;
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd"))
                                        .entryList(QDir::AllEntries | QDir::System
                                                   | QDir::NoDotAndDotDot);
    for (const QString& name : descriptors) {
        const int fd = name.toInt();
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + name) != wanted)
            continue;
        const int reading = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (reading >= 0 && ::dup2(reading, fd) == fd)
            ++replaced;
        if (reading >= 0)
            ::close(reading);
    }
    return replaced;
}
