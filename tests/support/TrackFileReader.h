/*
 * Loads a whole record file into memory and splits it into chunks, then decodes single payloads on
 * request. read() walks the chunk chain into a File; a payload from it goes to point() or blob(),
 * which pull their fields in order through a BigEndian cursor. Damage is reported by a flag or
 * return value while fields read before it stay filled, so check that first.
 */
#pragma once

// Reads tracking record files byte by byte as their layout is set down, without the
// program's own reader: a little-endian header of 16 bytes and chunks of a
// little-endian key and end offset, then a big-endian record.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>

#include <cstdint>
#include <cstring>

namespace TrackFileReader {

struct Chunk
{
    qint64 offset = 0;
    qint32 key = 0;
    // Absolute file position just past the payload: a first chunk at 16 holding a 37-byte point
    // ends at 16 + 8 + 37 = 61.
    quint32 end = 0;
    QByteArray payload;
};

struct File
{
    bool ok = false;
    QByteArray signature;
    quint32 count = 0;
    qint32 textOffset = 0;
    qint32 reserved = 0;
    QList<Chunk> chunks;
    // The live chunk of every key.
    QMap<qint32, Chunk> byKey;
};

struct Point
{
    qint64 timeMs = 0;
    bool found = false;
    qint32 x = 0, y = 0, rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0, zone = 0;
    QRect rect() const { return QRect(rectX, rectY, rectWidth, rectHeight); }
};

struct Blob
{
    bool valid = false;
    qint64 timeMs = 0;
    qint32 auxA[2] = {0, 0};
    double auxValue = 0;
    qint32 auxB[2] = {0, 0};
    qint32 point[2] = {0, 0};
    qint32 rect[4] = {0, 0, 0, 0};
    bool auxFlag = false;
    qint32 area = 0;
    bool hasPng = false;
    QByteArray png;
};

inline quint32 le32(const char* p)
{
    const auto* b = reinterpret_cast<const uchar*>(p);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

// A cursor over big-endian bytes; `ok` turns false on reading past the end.
struct BigEndian
{
    const QByteArray& bytes;
    int at = 0;
    bool ok = true;

    quint64 unsignedOf(int width)
    {
        // A failed read leaves the cursor in place and ok stays false from then on, so a decoder
        // can read on and test ok once at the end.
        if (at + width > bytes.size()) {
            ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | uchar(bytes[at + i]);
        at += width;
        return value;
    }
    qint32 i32() { return qint32(quint32(unsignedOf(4))); }
    qint64 i64() { return qint64(unsignedOf(8)); }
    bool flag() { return unsignedOf(1) != 0; }
    double f64()
    {
        const quint64 bits = unsignedOf(8);
        double value = 0;
        std::memcpy(&value, &bits, 8);
        return value;
    }
};

inline File read(const QString& path)
{
    File file;
    QFile device(path);
    if (!device.open(QIODevice::ReadOnly))
        return file;
    const QByteArray all = device.readAll();
    if (all.size() < 16)
        return file;
    file.signature = all.left(4);
    file.count = le32(all.constData() + 4);
    file.textOffset = qint32(le32(all.constData() + 8));
    file.reserved = qint32(le32(all.constData() + 12));
    qint64 at = 16;
    while (at + 8 <= all.size()) {
        Chunk chunk;
        chunk.offset = at;
        chunk.key = qint32(le32(all.constData() + at));
        chunk.end = le32(all.constData() + at + 4);
        // The end must lie beyond the chunk's start, or the loop would not advance; ok is still
        // false here, while earlier chunks stay listed.
        if (chunk.end <= at || chunk.end > quint32(all.size()))
            return file;
        chunk.payload = all.mid(at + 8, chunk.end - at - 8);
        file.chunks << chunk;
        // Key -1 is kept in chunks only; for other keys insert() replaces, so the last chunk in
        // the file wins.
        if (chunk.key != -1)
            file.byKey.insert(chunk.key, chunk);
        at = chunk.end;
    }
    // One to seven leftover bytes stop the loop and make this false.
    file.ok = at == all.size();
    return file;
}

inline bool point(const QByteArray& payload, Point& p)
{
    BigEndian in{payload};
    p.timeMs = in.i64();
    p.found = in.flag();
    p.x = in.i32();
    p.y = in.i32();
    p.rectX = in.i32();
    p.rectY = in.i32();
    p.rectWidth = in.i32();
    p.rectHeight = in.i32();
    p.zone = in.i32();
    return in.ok;
}

inline bool blob(const QByteArray& payload, Blob& b)
{
    BigEndian in{payload};
    b.valid = in.flag();
    // An invalid blob ends after its flag; the other fields keep what the caller passed in.
    if (!b.valid)
        return in.ok;
    b.timeMs = in.i64();
    b.auxA[0] = in.i32();
    b.auxA[1] = in.i32();
    b.auxValue = in.f64();
    b.auxB[0] = in.i32();
    b.auxB[1] = in.i32();
    b.point[0] = in.i32();
    b.point[1] = in.i32();
    for (qint32& v : b.rect)
        v = in.i32();
    b.auxFlag = in.flag();
    b.area = in.i32();
    const quint32 length = quint32(in.unsignedOf(4));
    // All ones means no image, while 0 is an image of no bytes.
    b.hasPng = length != 0xFFFFFFFFu;
    if (b.hasPng) {
        // Widened because 32-bit unsigned addition would wrap: 66 + 0xFFFFFFF0 gives 50, which
        // would pass the check.
        if (in.at + qint64(length) > payload.size())
            return false;
        b.png = payload.mid(in.at, length);
    }
    return in.ok;
}

}
