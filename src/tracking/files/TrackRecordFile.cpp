#include "tracking/files/TrackRecordFile.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace {

const char Signature[4] = {0x00, 0x00, 0x01, 0x01};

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
    QByteArray header(HeaderSize, '\0');
    device->seek(0);
    if (device->read(header.data(), HeaderSize) != HeaderSize) {
        markDamaged(QStringLiteral("the header cannot be read"));
        return true;
    }
    headerCount = qFromLittleEndian<quint32>(header.constData() + 4);
    headerTextOffset = qFromLittleEndian<qint32>(header.constData() + 8);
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
    qint64 position = HeaderSize;
    while (position < size) {
        qint32 key = 0;
        quint32 end = 0;
        if (position + ChunkHeadSize > size || !readHead(position, key, end)) {
            markDamaged(QStringLiteral("the chunk at %1 is cut short").arg(position));
            break;
        }
        if (end == 0 || qint64(end) < position + ChunkHeadSize) {
            markDamaged(QStringLiteral("the chunk at %1 has no valid end").arg(position));
            break;
        }
        if (qint64(end) > size) {
            markDamaged(QStringLiteral("record %1 at %2 is cut short").arg(key).arg(position));
            break;
        }
        if (key != -1) {
            index.insert(uint(key), quint32(position));
            largestKey = std::max(largestKey, uint(key));
        }
        position = end;
    }
    if (consistent && uint(index.size()) != headerCount)
        markDamaged(QStringLiteral("%1 records found where the header counts %2")
                        .arg(index.size())
                        .arg(headerCount));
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
    if (!device || !index.contains(key))
        return false;
    const qint64 offset = index.value(key);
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

bool TrackRecordFile::writePayload(uint key, const QByteArray& payload, bool overwrite)
{
    QMutexLocker locker(&deviceLock);
    const bool exists = index.contains(key);
    if (!isWritable() || (exists && !overwrite) || payload.isEmpty())
        return false;
    const qint64 needed = ChunkHeadSize + payload.size();
    qint64 offset = device->size();
    bool newChunk = true;
    if (exists) {
        offset = index.value(key);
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
    index.insert(key, quint32(offset));
    bool written = device->write(payload) == payload.size();
    // Handed to the system now, so that a crash of the program keeps it.
    written = device->flush() && written;
    return written;
}
