#pragma once

#include "support/SanitizerBuild.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <unistd.h>

// Under AddressSanitizer freed memory is held back a while, so the peak of the
// process says little; the server's own accounting still bounds what it holds.
inline constexpr bool PeakMemoryTells = !SanitizerBuild;

// A figure in kB of /proc/self/status, in bytes; -1 when it cannot be read.
inline qint64 statusBytes(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Peak resident memory of this process so far, from the kernel's accounting.
inline qint64 peakMemoryBytes()
{
    return statusBytes("VmHWM");
}

// The address space of this process now: what it has mapped, touched or not.
inline qint64 addressSpaceBytes()
{
    return statusBytes("VmSize");
}

// Resident memory of this process now, from the same counters as the peak.
inline qint64 residentMemoryBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// The process's own resident memory now (its heap and stacks, not the pages of the files
// it maps, such as code it runs for the first time).
// Read off the kernel's walk of the pages: the counters of /proc/self/statm are kept per
// CPU and read approximately, on a busy machine tens of MB behind what was just freed.
inline qint64 anonymousMemoryBytes()
{
    QFile rollup("/proc/self/smaps_rollup");
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Anonymous:"))
            return line.mid(10).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak over from what the process holds now, so that a test measures its own
// peak after an earlier, higher one; false where the kernel does not allow it.
inline bool resetPeakMemory()
{
    QFile refs("/proc/self/clear_refs");
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The base a test's growth of the peak is measured from.
inline qint64 peakMemoryBase()
{
    return resetPeakMemory() ? residentMemoryBytes() : peakMemoryBytes();
}
