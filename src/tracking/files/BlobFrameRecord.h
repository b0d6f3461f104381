#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

// One processed camera frame of "data.track": the blob's point, box and area in
// pixels of the reduced frame, and a PNG of the tracker's overlay picture. The
// auxiliary fields are kept for the file format; the tracker writes them as zero.
struct BlobFrameRecord
{
    // Stream bytes of a valid record before its picture.
    static constexpr qsizetype HeadSize = 62;

    bool valid = false;
    qint64 timeMs = 0;
    qint32 auxPointAX = 0;
    qint32 auxPointAY = 0;
    double auxValue = 0;
    qint32 auxPointBX = 0;
    qint32 auxPointBY = 0;
    qint32 x = 0;
    qint32 y = 0;
    qint32 rectX = 0;
    qint32 rectY = 0;
    qint32 rectWidth = 0;
    qint32 rectHeight = 0;
    bool auxFlag = false;
    qint32 area = 0;
    // Null when the record has no picture.
    QByteArray png;

    QPoint point() const { return QPoint(x, y); }
    void setPoint(const QPoint& p);
    QRect rect() const { return QRect(rectX, rectY, rectWidth, rectHeight); }
    void setRect(const QRect& box);
    QPoint auxPointA() const { return QPoint(auxPointAX, auxPointAY); }
    QPoint auxPointB() const { return QPoint(auxPointBX, auxPointBY); }
    // An auxiliary point counts only when both its coordinates are positive.
    static bool isPresent(const QPoint& p) { return p.x() > 0 && p.y() > 0; }
    // Stores the PNG of a picture with both sides positive, else no picture.
    void setImage(const QImage& image);
    QImage image() const;
    // The picture's size from the PNG header alone; invalid when there is no readable one.
    QSize imageSize() const;

    // Decodes the fields before the picture from a payload's first bytes, as the stream
    // operator for BlobFrameHead does, without a stream: walks over every frame parse in
    // place. False, with the record untouched, when the bytes end too early.
    static bool decodeHead(const char* bytes, qsizetype size, BlobFrameRecord& record);
};

// A record read without its picture, for readers that walk every frame for its time
// or point: the picture is most of a record's bytes and of its decoding.
struct BlobFrameHead
{
    BlobFrameRecord record;
};

// A record that is not valid is the one byte of its flag.
QDataStream& operator<<(QDataStream& stream, const BlobFrameRecord& record);
QDataStream& operator>>(QDataStream& stream, BlobFrameRecord& record);
QDataStream& operator>>(QDataStream& stream, BlobFrameHead& head);
