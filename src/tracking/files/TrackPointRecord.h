#pragma once

#include <QDataStream>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

// One processed camera frame of "data.pnts": where the blob was, in pixels of the
// frame reduced to a quarter of its width and height, and the maze zone that held
// it. The first record of a file carries the full frame size in its box instead.
struct TrackPointRecord
{
    qint64 timeMs = 0;
    bool found = false;
    qint32 x = 0;
    qint32 y = 0;
    qint32 zone = -1;
    qint32 rectX = 0;
    qint32 rectY = 0;
    qint32 rectWidth = 0;
    qint32 rectHeight = 0;

    QPoint point() const { return QPoint(x, y); }
    QRect rect() const { return QRect(rectX, rectY, rectWidth, rectHeight); }
    void setRect(const QRect& box);
};

// The zone goes last in the stream although it follows the point in the record.
QDataStream& operator<<(QDataStream& stream, const TrackPointRecord& record);
QDataStream& operator>>(QDataStream& stream, TrackPointRecord& record);
