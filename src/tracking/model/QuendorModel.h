#pragma once

#include "tracking/model/ArenaModel.h"
#include "tracking/model/TrackOverlay.h"
#include "tracking/files/QuendorExperiment.h"
#include "tracking/model/TrackRecorder.h"
#include "video/image/ImageThread.h"

#include <QImage>
#include <QMutex>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <atomic>
#include <functional>

class QuendorMaze;
class QuendorModelSettings;

// What the tracker made of the last processed frame, in reduced-frame pixels.
struct TrackedFrame
{
    bool found = false;
    // The animal's centre (pixel x spans x .. x + 1) and, rounded, the recorded point.
    QPointF centre;
    QPoint point;
    QRect box;
    int area = 0;
    int zone = -1;
    // When the frame was taken, milliseconds since the epoch.
    qint64 timeMs = 0;
    // How long the animal has not been seen (0 while it is), and whether what is followed
    // has not moved since it appeared, for how long: what the page warns of.
    qint64 unseenMs = 0;
    bool followsStill = false;
    qint64 stillMs = 0;
};

// The tracker of one camera, running on its own thread: it takes the newest
// frame, separates the animal from a running background, finds its point and
// box and the maze zone that holds it, paints the overlay picture and, while
// recording, appends one point record and one frame record per frame, stamped
// with the time the frame was taken.
class QuendorModel : public NCV::ImageThread
{
    Q_OBJECT
public:
    static constexpr int DifferenceThreshold = ArenaModel::DifferenceThreshold;
    static constexpr double BackgroundWeight = ArenaModel::BackgroundWeight;
    // The shortest stretch without a frame that the track marks as a gap while it is
    // recorded. Only the frames before it are known then, and the first frame of a
    // camera that slows down comes late for them; the statistics judge every interval
    // by the frames on both sides.
    static constexpr qint64 MarkedGapMs = 1000;

    explicit QuendorModel(QuendorModelSettings* settings, QObject* parent = nullptr);
    // Ends the loop and a recording still open.
    ~QuendorModel() override;

    QuendorModelSettings* settings() const { return modelSettings; }
    // The open experiment, null while not recording.
    QuendorExperiment* experiment() const { return openExperiment; }
    QuendorMaze* maze() const { return zones; }
    // A copy of the last overlay picture, null before the first processed frame.
    QImage overlayImage() const;
    TrackedFrame lastFrame() const;
    bool isRecording() const { return recording; }
    // Full camera frame size at the last background reset.
    QSize frameSize() const;
    int kernelSize() const { return kernel; }
    // The worker's arena: read it only while no frame is processed (a stepped tracker).
    const RunningBackground& background() const { return arena.runningBackground(); }

    // folder ends with a separator. False, recording nothing and writing nothing, before
    // the first processed frame or when the record files cannot be opened.
    bool startRecording(QString folder);
    void stopRecording();

    // The frames a second the camera is set to give, 0 when it does not say: a stall is
    // judged by it beside the frames delivered, and the record keeps it.
    void setNominalFrameRate(double framesPerSecond) { nominalRate = framesPerSecond; }
    double nominalFrameRate() const { return nominalRate; }

    // Milliseconds since the epoch, FrameSource::timestampNow by default; tests give the
    // frames times of their own.
    void setClock(std::function<qint64()> clock);

signals:
    void frameProcessed();
    void recordStarted();
    void recordStopping();
    void recordStopped();

protected:
    void processFrame() override;

private:
    // period: the camera's frame period before the frame.
    void writeRecords(const TrackedFrame& tracked, const QImage& overlay, qint64 period);
    // The camera's frame period over the last processed frames, 0 before a few were.
    qint64 deliveredPeriod() const;
    qint64 now() const;

    QuendorModelSettings* modelSettings = nullptr;
    QuendorMaze* zones = nullptr;
    // Worker thread only: the reduced frame, the arena, and the intervals between the last
    // frames.
    UCharMat reduced;
    ArenaModel arena;
    static constexpr int IntervalCount = 15;
    std::array<qint64, IntervalCount> intervals{};
    int intervalsSeen = 0;
    qint64 previousFrameMs = -1;
    TrackOverlay painter;
    std::atomic<int> kernel{3};
    std::atomic<double> nominalRate{0};
    std::function<qint64()> clock;

    // Shared between the worker and the GUI thread.
    mutable QMutex frameLock;
    QImage overlay;
    TrackedFrame last;
    QSize fullFrameSize{0, 0};

    // The record files: opened and closed on the GUI thread, written by the worker.
    QMutex recordLock;
    TrackRecorder recorder;
    // Under recordLock: the time of the last frame recorded, the start's before one is.
    qint64 lastRecordedMs = 0;
    bool recordedFrame = false;
    std::atomic<bool> recording{false};
    qint64 startMs = 0;
    QPointer<QuendorExperiment> openExperiment;
};
