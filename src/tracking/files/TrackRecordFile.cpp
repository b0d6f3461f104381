#include "tracking/files/TrackRecordFile.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const char Signature[4] = {0x00, 0x00, 0x01, 0x01};

// Bytes read at once by walks over many chunks: many chunks per read, and few enough
// to stay in the processor's cache.
constexpr qint64 BlockSize = 64 * 1024;

// Heads are kept for at most this many bytes (a million records); the walks read the
// records past them from the file.
constexpr size_t KeptHeadsLimit = 64u << 20;

// A window onto the file, refilled in one read from the offset asked for when the bytes
// asked for lie outside it. Its buffer belongs to the thread and is kept, so that a walk
// neither allocates nor touches fresh pages; it is made at the first refill, as a walk
// from kept heads on a new thread needs none.
class BlockWindow
{
public:
    bool holds(qint64 offset, qint64 length) const
    {
        return offset >= start && offset + length <= start + held;
    }

    // length bytes (at most a block) from offset; null when the file does not hold them.
    // A refill moves every byte handed out before.
    const char* bytes(QIODevice& device, qint64 offset, qint64 length)
    {
        if (holds(offset, length))
            return buffer + (offset - start);
        start = offset;
        held = 0;
        if (length > BlockSize || !device.seek(offset))
            return nullptr;
        if (!buffer) {
            thread_local std::vector<char> store(BlockSize);
            buffer = store.data();
        }
        held = std::max<qint64>(device.read(buffer, BlockSize), 0);
        return held >= length ? buffer : nullptr;
    }

private:
    char* buffer = nullptr;
    qint64 start = 0;
    qint64 held = 0;
};

}

TrackRecordFile::TrackRecordFile(const QString& path, bool keepExisting)
{
    open(path, keepExisting);
}

TrackRecordFile::~TrackRecordFile()
{
    close();
}

bool TrackRecordFile::open(const QString& path, bool keepExisting)
{
    close();
    filePath = path;
    index.clear();
    heads.clear();
    largestKey = 0;
    headerCount = 0;
    headerTextOffset = -1;
    headerText.clear();
    consistent = true;
    damage.clear();
    if (!keepExisting && QFileInfo::exists(path) && !QFile::remove(path)) {
        qWarning() << "TrackRecordFile: cannot replace" << path;
        return false;
    }
    if (!openDevice())
        return false;
    if (keepExisting)
        rebuildIndex();
    return true;
}

void TrackRecordFile::close()
{
    QMutexLocker locker(&deviceLock);
    if (!device)
        return;
    device->close();
    device.reset();
    writable = false;
}

bool TrackRecordFile::openDevice()
{
    auto file = std::make_unique<QFile>(filePath);
    writable = file->open(QIODevice::ReadWrite);
    // A file that may only be read still offers its records.
    if (!writable && (!file->exists() || !file->open(QIODevice::ReadOnly))) {
        qWarning() << "TrackRecordFile: cannot open" << filePath << file->errorString();
        return false;
    }
    device = std::move(file);
    const qint64 size = device->size();
    if (size == 0) {
        if (writable && !writeHeader()) {
            close();
            return false;
        }
        return true;
    }
    if (size < HeaderSize) {
        markDamaged(QStringLiteral("the header is cut short (%1 bytes)").arg(size));
        return true;
    }
    char header[HeaderSize] = {};
    device->seek(0);
    if (device->read(header, HeaderSize) != HeaderSize) {
        markDamaged(QStringLiteral("the header cannot be read"));
        return true;
    }
    headerCount = qFromLittleEndian<quint32>(header + 4);
    headerTextOffset = qFromLittleEndian<qint32>(header + 8);
    if (headerTextOffset >= 0) {
        device->seek(qint64(headerTextOffset) + ChunkHeadSize);
        headerText = QString::fromUtf8(device->readLine(64 * 1024));
    }
    return true;
}

void TrackRecordFile::rebuildIndex()
{
    if (!device || !consistent)
        return;
    const qint64 size = device->size();
    // The header's count is not trusted further than the chunks the file can hold.
    const qint64 fitting = std::max<qint64>(size - HeaderSize, 0) / ChunkHeadSize;
    const size_t expected = size_t(std::min<qint64>(headerCount, fitting));
    index.reserve(expected);
    const size_t headLimit = KeptHeadsLimit / KeptHeadSize;
    heads.reserve(std::min(expected, headLimit) * KeptHeadSize);
    qint64 position = HeaderSize;
    bool ordered = true;
    BlockWindow window;
    while (position < size) {
        const char* head = window.bytes(*device, position, ChunkHeadSize);
        if (!head) {
            markDamaged(QStringLiteral("the chunk at %1 is cut short").arg(position));
            break;
        }
        const qint32 key = qFromLittleEndian<qint32>(head);
        const quint32 end = qFromLittleEndian<quint32>(head + 4);
        if (end == 0 || qint64(end) < position + ChunkHeadSize) {
            markDamaged(QStringLiteral("the chunk at %1 has no valid end").arg(position));
            break;
        }
        if (qint64(end) > size) {
            markDamaged(QStringLiteral("record %1 at %2 is cut short").arg(key).arg(position));
            break;
        }
        if (key != -1) {
            ordered = ordered && (index.empty() || index.back().key < uint(key));
            IndexEntry entry{uint(key), quint32(position)};
            const qint64 payload = qint64(end) - position - ChunkHeadSize;
            const size_t slot = heads.size() / KeptHeadSize;
            if (payload > 0 && slot < headLimit) {
                const qint64 kept = std::min<qint64>(payload, KeptHeadSize);
                // Mostly within the window already: the chunk head was just taken from it.
                const char* bytes = window.bytes(*device, position, ChunkHeadSize + kept);
                if (bytes) {
                    heads.resize(heads.size() + KeptHeadSize);
                    std::memcpy(heads.data() + slot * KeptHeadSize, bytes + ChunkHeadSize,
                                size_t(kept));
                    entry.head = quint32(slot);
                    entry.kept = quint32(kept);
                }
            }
            index.push_back(entry);
            largestKey = std::max(largestKey, uint(key));
        }
        position = end;
    }
    if (!ordered) {
        // A key met twice is at its last chunk, as rewriting it there would leave it.
        std::stable_sort(index.begin(), index.end(),
                         [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
        auto kept = index.begin();
        for (auto entry = index.begin(); entry != index.end(); ++entry)
            if (std::next(entry) == index.end() || std::next(entry)->key != entry->key)
                *kept++ = *entry;
        index.erase(kept, index.end());
    }
    if (consistent && uint(index.size()) != headerCount)
        markDamaged(QStringLiteral("%1 records found where the header counts %2")
                        .arg(index.size())
                        .arg(headerCount));
}

std::vector<TrackRecordFile::IndexEntry>::const_iterator
TrackRecordFile::lowerBound(uint key) const
{
    return std::lower_bound(
        index.cbegin(), index.cend(), key,
        [](const IndexEntry& entry, uint wanted) { return entry.key < wanted; });
}

const TrackRecordFile::IndexEntry* TrackRecordFile::find(uint key) const
{
    const auto entry = lowerBound(key);
    return entry != index.cend() && entry->key == key ? &*entry : nullptr;
}

TrackRecordFile::IndexEntry& TrackRecordFile::setOffset(uint key, quint32 offset)
{
    // New keys mostly follow the largest one.
    if (index.empty() || index.back().key < key)
        return index.emplace_back(IndexEntry{key, offset});
    const auto entry = index.begin() + (lowerBound(key) - index.cbegin());
    if (entry != index.end() && entry->key == key) {
        entry->offset = offset;
        return *entry;
    }
    return *index.insert(entry, IndexEntry{key, offset});
}

void TrackRecordFile::keepWritten(IndexEntry& entry, const QByteArray& payload, bool newChunk,
                                  bool written)
{
    if (entry.head == NoHead)
        return;
    // After a failed write the file's bytes are not known: walks read them.
    if (!written) {
        entry.head = NoHead;
        return;
    }
    // A chunk rewritten in place keeps its length, and its bytes past the new payload.
    if (newChunk)
        entry.kept = quint32(std::min<qsizetype>(payload.size(), KeptHeadSize));
    std::memcpy(heads.data() + size_t(entry.head) * KeptHeadSize, payload.constData(),
                size_t(std::min<qsizetype>(payload.size(), entry.kept)));
}

QList<uint> TrackRecordFile::keys() const
{
    QList<uint> list;
    list.reserve(qsizetype(index.size()));
    for (const IndexEntry& entry : index)
        list.append(entry.key);
    return list;
}

qint64 TrackRecordFile::chunkOffset(uint key) const
{
    const IndexEntry* entry = find(key);
    return entry ? entry->offset : 0;
}

void TrackRecordFile::markDamaged(const QString& what)
{
    if (consistent)
        qWarning() << "TrackRecordFile:" << filePath << what;
    consistent = false;
    damage = damage.isEmpty() ? what : damage + QStringLiteral("; ") + what;
}

bool TrackRecordFile::writeHeader()
{
    char header[HeaderSize];
    std::memcpy(header, Signature, 4);
    qToLittleEndian<quint32>(headerCount, header + 4);
    qToLittleEndian<qint32>(headerTextOffset, header + 8);
    qToLittleEndian<qint32>(0, header + 12);
    return device->seek(0) && device->write(header, HeaderSize) == HeaderSize;
}

bool TrackRecordFile::writeHead(qint64 offset, qint32 key, quint32 end)
{
    char head[ChunkHeadSize];
    qToLittleEndian<qint32>(key, head);
    qToLittleEndian<quint32>(end, head + 4);
    return device->seek(offset) && device->write(head, ChunkHeadSize) == ChunkHeadSize;
}

bool TrackRecordFile::readHead(qint64 offset, qint32& key, quint32& end) const
{
    char head[ChunkHeadSize];
    if (!device->seek(offset) || device->read(head, ChunkHeadSize) != ChunkHeadSize)
        return false;
    key = qFromLittleEndian<qint32>(head);
    end = qFromLittleEndian<quint32>(head + 4);
    return true;
}

bool TrackRecordFile::readPayload(uint key, QByteArray& payload) const
{
    QMutexLocker locker(&deviceLock);
    const IndexEntry* entry = find(key);
    if (!device || !entry)
        return false;
    const qint64 offset = entry->offset;
    const qint64 size = device->size();
    if (offset + ChunkHeadSize >= size)
        return false;
    qint32 storedKey = 0;
    quint32 end = 0;
    if (!readHead(offset, storedKey, end) || qint64(end) > size
        || qint64(end) <= offset + ChunkHeadSize)
        return false;
    payload = device->read(qint64(end) - offset - ChunkHeadSize);
    return payload.size() == qint64(end) - offset - ChunkHeadSize;
}

bool TrackRecordFile::walkPayloads(qsizetype prefix, const PayloadVisitor& visit) const
{
    prefix = std::clamp<qsizetype>(prefix, 0, LargestWalkPrefix);
    // Records are taken from the window a batch at a time under the lock and handed on
    // after it; only this thread refills the window, so their bytes stay put meanwhile.
    struct Found
    {
        uint key;
        const char* bytes;
        qsizetype size;
    };
    constexpr int BatchSize = 256;
    Found batch[BatchSize];
    // Kept heads are copied out, as a write may move them once the lock is let go.
    char keptBytes[BatchSize][KeptHeadSize];
    const bool fromKept = prefix <= KeptHeadSize;
    BlockWindow window;
    const uint count = headerCount;
    // The size is asked again only for records near its end, as the file may grow.
    qint64 size = -1;
    uint key = 1;
    while (key <= count) {
        int found = 0;
        {
            QMutexLocker locker(&deviceLock);
            auto entry = lowerBound(key);
            for (; found < BatchSize && key <= count; ++key) {
                Found record{key, nullptr, 0};
                if (device && entry != index.cend() && entry->key == key) {
                    if (fromKept && entry->head != NoHead) {
                        const qsizetype length = std::min<qsizetype>(prefix, entry->kept);
                        std::memcpy(keptBytes[found],
                                    heads.data() + size_t(entry->head) * KeptHeadSize,
                                    size_t(length));
                        record = {key, keptBytes[found], length};
                    } else {
                        const qint64 offset = entry->offset;
                        if (offset + ChunkHeadSize + prefix > size)
                            size = device->size();
                        const qint64 wanted =
                            std::clamp<qint64>(size - offset, 0, ChunkHeadSize + prefix);
                        // A refill would move the bytes of the records before it in this
                        // batch.
                        if (found > 0 && !window.holds(offset, wanted))
                            break;
                        const char* head = window.bytes(*device, offset, wanted);
                        const qint64 end = head && wanted >= ChunkHeadSize
                                               ? qFromLittleEndian<quint32>(head + 4)
                                               : 0;
                        if (end <= size && end > offset + ChunkHeadSize)
                            record = {key, head + ChunkHeadSize,
                                      qsizetype(std::min<qint64>(
                                          prefix, end - offset - ChunkHeadSize))};
                    }
                    ++entry;
                }
                batch[found++] = record;
            }
        }
        for (int i = 0; i < found; ++i)
            if (!visit(batch[i].key, batch[i].bytes, batch[i].size))
                return false;
    }
    return true;
}

bool TrackRecordFile::writePayload(uint key, const QByteArray& payload, bool overwrite)
{
    QMutexLocker locker(&deviceLock);
    const IndexEntry* entry = find(key);
    const bool exists = entry != nullptr;
    if (!isWritable() || (exists && !overwrite) || payload.isEmpty())
        return false;
    const qint64 needed = ChunkHeadSize + payload.size();
    qint64 offset = device->size();
    bool newChunk = true;
    if (exists) {
        offset = entry->offset;
        qint32 storedKey = 0;
        quint32 end = 0;
        if (!readHead(offset, storedKey, end))
            return false;
        if (offset + needed > qint64(end)) {
            if (!writeHead(offset, -1, end))
                return false;
            offset = device->size();
        } else {
            newChunk = false;
        }
    }
    // Offsets are 32-bit: the file stays below 4 GiB.
    if (newChunk && offset + needed > qint64(std::numeric_limits<quint32>::max()))
        return false;
    if (!exists) {
        ++headerCount;
        if (!writeHeader())
            return false;
    }
    if (newChunk) {
        if (!writeHead(offset, qint32(key), quint32(offset + needed)))
            return false;
        largestKey = std::max(largestKey, key);
    } else if (!device->seek(offset + ChunkHeadSize)) {
        return false;
    }
    IndexEntry& stored = setOffset(key, quint32(offset));
    bool written = device->write(payload) == payload.size();
    // Handed to the system now, so that a crash of the program keeps it.
    written = device->flush() && written;
    keepWritten(stored, payload, newChunk, written);
    return written;
}
