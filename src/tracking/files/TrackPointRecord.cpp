/*
 * Writes and reads one track point as plain fields in a fixed order, which both operators must
 * share.
 */
#include "tracking/files/TrackPointRecord.h"

void TrackPointRecord::setRect(const QRect& box)
{
    rectX = box.x();
    rectY = box.y();
    rectWidth = box.width();
    rectHeight = box.height();
}

QDataStream& operator<<(QDataStream& stream, const TrackPointRecord& record)
{
    // 37 bytes with QDataStream's defaults: 8 for the time, 1 for the flag, 4 for each of seven
    // integers.
    stream << record.timeMs << record.found << record.x << record.y << record.rectX
           << record.rectY << record.rectWidth << record.rectHeight << record.zone;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, TrackPointRecord& record)
{
    // A stream that ends early leaves zone at 0, not -1, so callers need its status.
    stream >> record.timeMs >> record.found >> record.x >> record.y >> record.rectX
        >> record.rectY >> record.rectWidth >> record.rectHeight >> record.zone;
    return stream;
}
