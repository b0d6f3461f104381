#include "tracking/files/BlobFrameRecord.h"

#include <QBuffer>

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

QDataStream& operator<<(QDataStream& stream, const BlobFrameRecord& record)
{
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
    if (record.valid && stream.status() == QDataStream::Ok)
        stream >> record.png;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, BlobFrameHead& head)
{
    return readFields(stream, head.record);
}
