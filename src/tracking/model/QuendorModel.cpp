#include "tracking/model/QuendorModel.h"

#include "tracking/files/BlobFrameRecord.h"
#include "tracking/files/QuendorExperiment.h"
#include "tracking/files/TrackPointRecord.h"
#include "tracking/maze/QuendorMaze.h"
#include "tracking/model/BlobDetector.h"
#include "tracking/model/FrameReduction.h"
#include "tracking/model/TrackOverlay.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>

QuendorModel::QuendorModel(QuendorModelSettings* settings, QObject* parent)
    : NCV::ImageThread(parent), modelSettings(settings), zones(QuendorMaze::Quadrants(this)),
      clock([] { return QDateTime::currentMSecsSinceEpoch(); })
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

void QuendorModel::processFrame()
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    const UCharMat frame = FrameReduction::reduce(image);
    if (frame.isEmpty())
        return;
    if (!runningBackground.matches(frame)) {
        // A new camera size: this frame only becomes the background.
        runningBackground.reset(frame);
        kernel = BlobDetector::kernelSizeFor(frame.width(), frame.height());
        previousFrame = frame;
        heldPixels = UCharMat();
        lightChanging = false;
        QMutexLocker lock(&frameLock);
        fullFrameSize = image.size();
        return;
    }
    int changed = 0;
    UCharMat foreground =
        runningBackground.difference(frame, DifferenceThreshold, 255, 0, &changed);
    const bool lightChange =
        double(changed) > LightChangeShare * double(frame.width()) * double(frame.height());
    BlobResult blob;
    if (lightChange && !lightChanging) {
        // A flash gives no position and leaves the background as it was; the overlay
        // shows what changed.
        blob.mask = foreground;
    } else {
        if (lightChange) {
            // The light stays changed: the background is taken afresh, the animal's
            // pixels from the old one.
            runningBackground.retake(frame, heldPixels);
            foreground = runningBackground.difference(frame, DifferenceThreshold, 255, 0);
        }
        blob = BlobDetector::detect(foreground, kernel);
        heldPixels = BlobDetector::heldMask(blob, frame, previousFrame, DifferenceThreshold,
                                            kernel);
        runningBackground.blend(frame, BackgroundWeight, heldPixels);
    }
    lightChanging = lightChange;
    previousFrame = frame;
    TrackedFrame tracked;
    tracked.found = blob.found;
    tracked.point = blob.point;
    tracked.box = blob.box;
    tracked.area = blob.area;
    const QuendorZone* zone = nullptr;
    if (zones && blob.found) {
        const QPointF relative(float(blob.point.x()) / float(frame.width()),
                               float(blob.point.y()) / float(frame.height()));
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
        writeRecords(tracked, painted);
}

void QuendorModel::writeRecords(const TrackedFrame& tracked, const QImage& painted)
{
    const qint64 timeMs = now();
    TrackPointRecord point;
    point.timeMs = timeMs;
    point.found = tracked.found;
    point.x = tracked.point.x();
    point.y = tracked.point.y();
    point.zone = tracked.zone;
    point.setRect(tracked.box);
    BlobFrameRecord frame;
    frame.valid = true;
    frame.timeMs = timeMs;
    frame.setPoint(tracked.point);
    frame.setRect(tracked.box);
    frame.area = tracked.area;
    // Encoded before the lock, so that stopping never waits for a picture.
    frame.setImage(painted);
    QMutexLocker lock(&recordLock);
    if (recorder.isOpen())
        recorder.write(point, frame);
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
        recording = true;
    }
    auto* experiment = new QuendorExperiment(folder + QLatin1String(QuendorExperiment::FileName));
    experiment->reload();
    experiment->setFrameSize(size);
    experiment->setStartTimeStamp(startMs);
    experiment->setMazeTitle(zones ? zones->title() : QString());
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
