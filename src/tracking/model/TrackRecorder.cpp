/*
 * Keeps the two files of a recording together: open() makes both ready and stores the frame size
 * as the first point record, write() appends to both, and close() lets go of both. Either both
 * files are held or neither is, which is what isOpen() relies on.
 */
#include "tracking/model/TrackRecorder.h"

#include "tracking/files/BlobFrameRecord.h"
#include "tracking/files/TrackPointRecord.h"

#include <QDebug>

TrackRecorder::~TrackRecorder()
{
    close();
}

TrackPointRecord TrackRecorder::frameSizeRecord(const QSize& frameSize, qint64 nowMs)
{
    TrackPointRecord record;
    record.timeMs = nowMs;
    record.found = true;
    record.zone = -1;
    record.setRect(QRect(0, 0, frameSize.width(), frameSize.height()));
    return record;
}

bool TrackRecorder::open(const QString& folder, const QSize& frameSize, qint64 nowMs)
{
    close();
    // Reset here and not in close(), so the count can still be read after a recording has ended.
    failures = 0;
    trackFile = std::make_unique<TrackRecordFile>(folder + QLatin1String(TrackFileName), true);
    pointFile = std::make_unique<TrackRecordFile>(folder + QLatin1String(PointFileName), false);
    if (!trackFile->isWritable() || !pointFile->isWritable()
        || !pointFile->write(pointFile->maxKey() + 1, frameSizeRecord(frameSize, nowMs), true)) {
        qWarning() << "Tracking records cannot be written in" << folder;
        close();
        return false;
    }
    return true;
}

void TrackRecorder::close()
{
    if (trackFile)
        trackFile->close();
    if (pointFile)
        pointFile->close();
    trackFile.reset();
    pointFile.reset();
}

bool TrackRecorder::write(const TrackPointRecord& point, const BlobFrameRecord& frame)
{
    if (!pointFile || !trackFile)
        return false;
    // The single & evaluates both sides, so a point record that fails does not keep the frame
    // record from being tried.
    const bool stored = pointFile->write(pointFile->maxKey() + 1, point, true)
                        & trackFile->write(trackFile->maxKey() + 1, frame, true);
    // Told once a recording, so that a full disk does not flood the log.
    if (!stored && failures++ == 0)
        qWarning() << "Tracking record not written to" << pointFile->path() << "or"
                   << trackFile->path();
    return stored;
}
