/*
 * Converts one frame record between its fields, its stream bytes and its PNG picture. The stream
 * holds a flag, then for a valid record the fixed fields and the picture last, so a reader can
 * stop before it. Full reads and head reads share readFields, while decodeHead takes the same
 * fields from raw bytes at fixed offsets. All of them depend on the order in which operator<<
 * writes.
 */
#include "tracking/files/BlobFrameRecord.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <cstring>

void BlobFrameRecord::setPoint(const QPoint& p)
{
    x = p.x();
    y = p.y();
}

void BlobFrameRecord::setRect(const QRect& box)
{
    rectX = box.x();
    rectY = box.y();
    rectWidth = box.width();
    rectHeight = box.height();
}

void BlobFrameRecord::setImage(const QImage& image)
{
    png = QByteArray();
    if (image.width() <= 0 || image.height() <= 0)
        return;
    // The buffer writes straight into png, so a failed save may leave part of a picture there,
    // which is cleared below.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        png = QByteArray();
}

QImage BlobFrameRecord::image() const
{
    if (png.isEmpty())
        return QImage();
    return QImage::fromData(png, "PNG");
}

QSize BlobFrameRecord::imageSize() const
{
    if (png.isEmpty())
        return QSize();
    QBuffer buffer;
    buffer.setData(png);
    if (!buffer.open(QIODevice::ReadOnly))
        return QSize();
    return QImageReader(&buffer, "PNG").size();
}

QDataStream& operator<<(QDataStream& stream, const BlobFrameRecord& record)
{
    // A change of order or type here must be made in readFields, in the offsets of decodeHead and
    // in HeadSize too.
    stream << record.valid;
    if (!record.valid)
        return stream;
    stream << record.timeMs << record.auxPointAX << record.auxPointAY << record.auxValue
           << record.auxPointBX << record.auxPointBY << record.x << record.y << record.rectX
           << record.rectY << record.rectWidth << record.rectHeight << record.auxFlag
           << record.area << record.png;
    return stream;
}

namespace {

// The fields before the picture.
QDataStream& readFields(QDataStream& stream, BlobFrameRecord& record)
{
    stream >> record.valid;
    // After a false flag the other fields keep what the caller's record held before; decodeHead
    // instead resets them to their defaults.
    if (!record.valid || stream.status() != QDataStream::Ok)
        return stream;
    stream >> record.timeMs >> record.auxPointAX >> record.auxPointAY >> record.auxValue
        >> record.auxPointBX >> record.auxPointBY >> record.x >> record.y >> record.rectX
        >> record.rectY >> record.rectWidth >> record.rectHeight >> record.auxFlag
        >> record.area;
    return stream;
}

}

QDataStream& operator>>(QDataStream& stream, BlobFrameRecord& record)
{
    readFields(stream, record);
    // The picture is read only after a whole head, as its length would otherwise be taken from the
    // wrong place.
    if (record.valid && stream.status() == QDataStream::Ok)
        stream >> record.png;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, BlobFrameHead& head)
{
    return readFields(stream, head.record);
}

bool BlobFrameRecord::decodeHead(const char* bytes, qsizetype size, BlobFrameRecord& record)
{
    if (size < 1)
        return false;
    BlobFrameRecord decoded;
    decoded.valid = bytes[0] != 0;
    if (decoded.valid) {
        // Asked only now, because a record that is not valid is complete with its single byte.
        if (size < HeadSize)
            return false;
        // Big-endian is QDataStream's default byte order. Offsets add up the sizes before them:
        // the flag takes byte 0, the time bytes 1 to 8, so the first point starts at 9.
        auto int32 = [bytes](int at) { return qFromBigEndian<qint32>(bytes + at); };
        decoded.timeMs = qFromBigEndian<qint64>(bytes + 1);
        decoded.auxPointAX = int32(9);
        decoded.auxPointAY = int32(13);
        const quint64 valueBits = qFromBigEndian<quint64>(bytes + 17);
        // Copies the bit pattern; an assignment would convert the integer's value instead.
        std::memcpy(&decoded.auxValue, &valueBits, sizeof valueBits);
        decoded.auxPointBX = int32(25);
        decoded.auxPointBY = int32(29);
        decoded.x = int32(33);
        decoded.y = int32(37);
        decoded.rectX = int32(41);
        decoded.rectY = int32(45);
        decoded.rectWidth = int32(49);
        decoded.rectHeight = int32(53);
        decoded.auxFlag = bytes[57] != 0;
        // The last field: 58 + 4 bytes make the 62 of HeadSize.
        decoded.area = int32(58);
    }
    record = std::move(decoded);
    return true;
}
