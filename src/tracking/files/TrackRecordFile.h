#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// The keyed record container of "data.pnts" and "data.track": a 16-byte header
// (signature, key count, text offset, reserved; little-endian) and chunks of one
// record each, every chunk headed by its key and the file offset of its end. A
// rewrite that does not fit its chunk abandons it (key -1) and appends a new one.
// Every write goes to the system at once, so a crash loses at most the record
// being written. A file whose chunks do not walk cleanly, or hold another number
// of keys than the header counts, offers the records that are whole, tells what
// is not in problem(), and is never written to. Reads, writes and closing take
// one lock, so a reader on another thread may share the file.
class TrackRecordFile
{
public:
    static constexpr int HeaderSize = 16;
    static constexpr int ChunkHeadSize = 8;

    TrackRecordFile() = default;
    TrackRecordFile(const QString& path, bool keepExisting);
    ~TrackRecordFile();

    TrackRecordFile(const TrackRecordFile&) = delete;
    TrackRecordFile& operator=(const TrackRecordFile&) = delete;

    // With keepExisting the file is opened (created when missing) and its chunks are
    // indexed; without, a file at the path is removed and a new one begun.
    bool open(const QString& path, bool keepExisting);
    // Releases the file; path, header and index stay readable.
    void close();

    template <class Record>
    bool read(uint key, Record& record) const;
    template <class Record>
    bool write(uint key, const Record& record, bool overwrite);

    // The payload of a key's chunk as stored (a rewritten chunk may be longer than its
    // record); false for a missing key or a chunk that the file does not hold whole.
    bool readPayload(uint key, QByteArray& payload) const;
    bool writePayload(uint key, const QByteArray& payload, bool overwrite);

    // Called with each key from 1 to count() and the first bytes of its payload (at
    // most the prefix asked for, fewer when the payload is shorter), or null bytes for
    // a key that cannot be read; returning false stops the walk.
    using PayloadVisitor = std::function<bool(uint key, const char* bytes, qsizetype size)>;
    // Largest prefix a walk hands on.
    static constexpr qsizetype LargestWalkPrefix = 4096;
    // The first bytes of each payload that the walk at opening keeps, so that walks for
    // at most as many bytes read memory instead of the file; every reader of a record
    // (each overlay, the loader of points) then costs no pass over the file.
    static constexpr qsizetype KeptHeadSize = 64;
    // Hands every record's first bytes to the visitor, in key order, from the kept
    // heads or else reading the file in large blocks rather than seeking once per
    // record. The lock is held while a batch of records is taken, never while the
    // visitor runs. False when the visitor stopped it.
    bool walkPayloads(qsizetype prefix, const PayloadVisitor& visit) const;

    QString path() const { return filePath; }
    bool isOpen() const { return device != nullptr; }
    bool isWritable() const { return device && writable && consistent; }
    // Number of distinct keys the header counts.
    uint count() const { return headerCount; }
    uint maxKey() const { return largestKey; }
    qint32 textOffset() const { return headerTextOffset; }
    QString text() const { return headerText; }
    QList<uint> keys() const;
    bool contains(uint key) const { return find(key) != nullptr; }
    qint64 chunkOffset(uint key) const;
    // False when the walk over the chunks broke off or found another number of keys
    // than the header counts; problem() then says what is damaged.
    bool isConsistent() const { return consistent; }
    QString problem() const { return damage; }

    // Set by a reader that walks the file on another thread; others leave the file
    // alone meanwhile, and clearing it asks that reader to stop.
    bool isBusy() const { return busy; }
    void setBusy(bool value) { busy = value; }
    // Sets the flag when it is clear; false when another reader holds it.
    bool tryMarkBusy()
    {
        bool expected = false;
        return busy.compare_exchange_strong(expected, true);
    }

private:
    static constexpr quint32 NoHead = std::numeric_limits<quint32>::max();

    struct IndexEntry
    {
        uint key;
        quint32 offset;
        // Where the chunk's first payload bytes are kept, and how many (all the
        // payload holds, up to KeptHeadSize); NoHead when they are not kept.
        quint32 head = NoHead;
        quint32 kept = 0;
    };

    // The first entry whose key is not below the key.
    std::vector<IndexEntry>::const_iterator lowerBound(uint key) const;
    const IndexEntry* find(uint key) const;
    IndexEntry& setOffset(uint key, quint32 offset);
    // Mirrors a payload written to an entry's chunk in its kept head.
    void keepWritten(IndexEntry& entry, const QByteArray& payload, bool newChunk, bool written);
    bool openDevice();
    void rebuildIndex();
    bool writeHeader();
    bool writeHead(qint64 offset, qint32 key, quint32 end);
    bool readHead(qint64 offset, qint32& key, quint32& end) const;
    void markDamaged(const QString& what);

    QString filePath;
    std::unique_ptr<QFile> device;
    bool writable = false;
    // Chunk offsets sorted by key. A file of this system holds the keys 1 to count in
    // file order, so the walk at opening appends, and no node is allocated per key.
    std::vector<IndexEntry> index;
    // KeptHeadSize bytes per kept head, filled at opening up to a bound.
    std::vector<char> heads;
    uint largestKey = 0;
    quint32 headerCount = 0;
    qint32 headerTextOffset = -1;
    QString headerText;
    bool consistent = true;
    QString damage;
    std::atomic<bool> busy{false};
    mutable QMutex deviceLock;
};

template <class Record>
bool TrackRecordFile::read(uint key, Record& record) const
{
    QByteArray payload;
    if (!readPayload(key, payload))
        return false;
    QDataStream stream(payload);
    Record decoded;
    stream >> decoded;
    // A record cut short reads as zeros; that must not pass for a record.
    if (stream.status() != QDataStream::Ok)
        return false;
    record = decoded;
    return true;
}

template <class Record>
bool TrackRecordFile::write(uint key, const Record& record, bool overwrite)
{
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream << record;
    }
    return writePayload(key, payload, overwrite);
}
