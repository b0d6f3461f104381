#include "tracking/model/QuendorModel.h"

#include "tracking/files/BlobFrameRecord.h"
#include "tracking/files/QuendorExperiment.h"
#include "tracking/files/TrackPointRecord.h"
#include "tracking/maze/QuendorMaze.h"
#include "tracking/maze/QuendorStats.h"
#include "tracking/model/FrameReduction.h"
#include "tracking/model/TrackOverlay.h"
#include "video/sources/FrameSource.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

QuendorModel::QuendorModel(QuendorModelSettings* settings, QObject* parent)
    : NCV::ImageThread(parent), modelSettings(settings), zones(QuendorMaze::Quadrants(this)),
      clock([] { return FrameSource::timestampNow(); })
{
}

QuendorModel::~QuendorModel()
{
    finishThread();
    stopRecording();
}

void QuendorModel::setClock(std::function<qint64()> value)
{
    clock = std::move(value);
}

qint64 QuendorModel::now() const
{
    return clock();
}

QImage QuendorModel::overlayImage() const
{
    QMutexLocker lock(&frameLock);
    return overlay;
}

TrackedFrame QuendorModel::lastFrame() const
{
    QMutexLocker lock(&frameLock);
    return last;
}

QSize QuendorModel::frameSize() const
{
    QMutexLocker lock(&frameLock);
    return fullFrameSize;
}

qint64 QuendorModel::deliveredPeriod() const
{
    const int count = std::min(intervalsSeen, IntervalCount);
    if (count < 3)
        return 0;
    return QuendorStats::deliveredPeriod(intervals.data(), count);
}

void QuendorModel::processFrame()
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    const qint64 frameMs = imageTimeMs >= 0 ? imageTimeMs : now();
    FrameReduction::reduceInto(image, reduced);
    if (reduced.isEmpty())
        return;
    if (!arena.matches(reduced)) {
        // A new camera size: this frame only becomes the background.
        arena.reset(reduced, frameMs);
        kernel = arena.kernelSize();
        intervalsSeen = 0;
        previousFrameMs = frameMs;
        QMutexLocker lock(&frameLock);
        fullFrameSize = image.size();
        return;
    }
    // The camera's period before this frame, which may be the first after a stall.
    const qint64 period = deliveredPeriod();
    if (frameMs > previousFrameMs) {
        intervals[size_t(intervalsSeen % IntervalCount)] = frameMs - previousFrameMs;
        ++intervalsSeen;
    }
    previousFrameMs = frameMs;

    const ArenaFrame& seen = arena.step(reduced, frameMs);
    const BlobResult& blob = seen.blob;
    TrackedFrame tracked;
    tracked.found = blob.found;
    tracked.centre = blob.centre;
    tracked.point = blob.point;
    tracked.box = blob.box;
    tracked.area = blob.area;
    tracked.timeMs = frameMs;
    tracked.unseenMs = seen.unseenMs;
    tracked.followsStill = seen.followsStill;
    tracked.stillMs = seen.stillMs;
    const QuendorZone* zone = nullptr;
    if (zones && blob.found) {
        // At the centre itself, not at the corner of the pixel it falls in.
        const QPointF relative(blob.centre.x() / reduced.width(),
                               blob.centre.y() / reduced.height());
        QuendorZone* found = zones->zoneAt(relative);
        tracked.zone = zones->indexOf(found);
        zone = found;
    }
    const QImage painted = painter.paint(blob, zones, zone);
    {
        QMutexLocker lock(&frameLock);
        overlay = painted;
        last = tracked;
    }
    emit frameProcessed();
    if (recording)
        writeRecords(tracked, painted, period);
}

void QuendorModel::writeRecords(const TrackedFrame& tracked, const QImage& painted,
                                qint64 period)
{
    TrackPointRecord point;
    point.timeMs = tracked.timeMs;
    point.found = tracked.found;
    point.x = tracked.point.x();
    point.y = tracked.point.y();
    point.zone = tracked.zone;
    point.setRect(tracked.box);
    BlobFrameRecord frame;
    frame.valid = true;
    frame.timeMs = tracked.timeMs;
    frame.setPoint(tracked.point);
    frame.setRect(tracked.box);
    frame.area = tracked.area;
    // Encoded before the lock, so that stopping never waits for a picture.
    frame.setImage(painted);
    QMutexLocker lock(&recordLock);
    // A frame taken before the start, or before the frame recorded last, is not this
    // record's next.
    if (!recorder.isOpen() || tracked.timeMs < lastRecordedMs)
        return;
    const qint64 dt = tracked.timeMs - lastRecordedMs;
    const qint64 nominal = QuendorStats::nominalPeriod(nominalRate);
    if (recordedFrame && dt > MarkedGapMs && QuendorStats::isGap(dt, period, nominal)) {
        // No frame came for a while (the camera stalled, the machine was busy): where
        // the animal was then is not known, and the track says so.
        TrackPointRecord unseen;
        unseen.timeMs = lastRecordedMs + std::max(period, nominal);
        unseen.zone = -1;
        BlobFrameRecord gap;
        gap.valid = true;
        gap.timeMs = unseen.timeMs;
        recorder.write(unseen, gap);
    }
    if (recorder.write(point, frame)) {
        lastRecordedMs = tracked.timeMs;
        recordedFrame = true;
    }
}

bool QuendorModel::startRecording(QString folder)
{
    if (recording)
        return true;
    const QSize size = frameSize();
    // Without a processed frame the frame-size record would say 0x0.
    if (size.isEmpty()) {
        qWarning() << "Tracking not started: no camera frame yet";
        return false;
    }
    startMs = now();
    // The files are ready, the frame-size record under key 1, before the worker may
    // write to them.
    {
        QMutexLocker lock(&recordLock);
        if (!recorder.open(folder, size, startMs))
            return false;
        lastRecordedMs = startMs;
        recordedFrame = false;
        recording = true;
    }
    auto* experiment = new QuendorExperiment(folder + QLatin1String(QuendorExperiment::FileName));
    experiment->reload();
    // Written once with all three: every save waits for the disk, and the frames of every
    // camera pass the thread that starts the recordings.
    experiment->setAutoSave(false);
    experiment->setFrameSize(size);
    experiment->setStartTimeStamp(startMs);
    experiment->setMazeTitle(zones ? zones->title() : QString());
    experiment->setFrameRate(nominalRate);
    experiment->setAutoSave(true);
    experiment->save();
    openExperiment = experiment;
    emit recordStarted();
    return true;
}

void QuendorModel::stopRecording()
{
    if (!recording)
        return;
    {
        QMutexLocker lock(&recordLock);
        recording = false;
        recorder.close();
    }
    if (QuendorExperiment* experiment = openExperiment) {
        experiment->setAutoSave(false);
        experiment->setEndTimeStamp(now());
        experiment->setDurationSeconds(QuendorExperiment::durationSeconds(
            experiment->getStartTimeStamp(), experiment->getEndTimeStamp()));
        emit recordStopping();
        experiment->save();
        experiment->deleteLater();
        openExperiment = nullptr;
    }
    emit recordStopped();
}
