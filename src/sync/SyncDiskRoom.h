#pragma once

#include <QString>

#include <functional>

// Room on the disks copies land on. The project folders are where this computer's records
// go, so sync leaves enough free there for a recording to go on: a copy is taken only
// while its disk keeps `keepFree` bytes free after it, and one being written stops once
// what is free no longer covers the rest of it and that room. Any thread.
class SyncDiskRoom
{
public:
    // What a folder's disk has free for this program; -1 when it cannot be told.
    using FreeBytes = std::function<qint64(const QString& folder)>;

    // Empty `probe`: the system's.
    explicit SyncDiskRoom(qint64 keepFree, FreeBytes probe = {});

    qint64 freeBytes(const QString& folder) const;
    qint64 keepFree() const { return keep; }
    // Whether `bytes` more may land on the folder's disk, which then keeps its room; a
    // disk whose free room cannot be told takes them.
    bool fits(const QString& folder, qint64 bytes) const;

private:
    const qint64 keep;
    const FreeBytes probe;
};
