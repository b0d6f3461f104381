#pragma once

#include <QString>

#include "files/edf/EDFReaderDepo.h"

class EDFReader;

// A lease on the reader cache's reader of a path, opened at once and given back when the
// holder goes, so a reader the cache drops meanwhile is freed with its last holder. Every
// offline user of a recording (data providers, the TDF converter) reaches the cache only
// through this class.
class HeldReader
{
public:
    HeldReader() = default;
    // Leases the path's reader under key and opens it; a reader that does not open is
    // given back at once and the holder stays empty.
    HeldReader(const QString& path, const QString& key);

    HeldReader(HeldReader&& other) noexcept = default;
    HeldReader& operator=(HeldReader&& other) noexcept = default;
    HeldReader(const HeldReader&) = delete;
    HeldReader& operator=(const HeldReader&) = delete;

    // The open reader; null when nothing is held.
    EDFReader* get() const { return lease.get(); }
    EDFReader* operator->() const { return lease.get(); }
    explicit operator bool() const { return static_cast<bool>(lease); }
    QString path() const { return lease ? lease.path() : QString(); }

    void release() { lease.release(); }

private:
    EDFReaderLease lease;
};
