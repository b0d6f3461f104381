/*
 * Answers whether a folder's disk can take more bytes and still keep its reserve, asking the given
 * probe or else the system.
 */
#include "sync/SyncDiskRoom.h"

#include <QStorageInfo>

#include <algorithm>

SyncDiskRoom::SyncDiskRoom(qint64 keepFree, FreeBytes freeProbe)
    : keep(std::max<qint64>(keepFree, 0)), probe(std::move(freeProbe))
{
}

qint64 SyncDiskRoom::freeBytes(const QString& folder) const
{
    if (probe)
        return probe(folder);
    const QStorageInfo disk(folder);
    return disk.isValid() ? disk.bytesAvailable() : -1;
}

bool SyncDiskRoom::fits(const QString& folder, qint64 bytes) const
{
    const qint64 free = freeBytes(folder);
    // With 10 kept and 15 free, 5 more fit and 6 do not.
    return free < 0 || free - std::max<qint64>(bytes, 0) >= keep;
}
