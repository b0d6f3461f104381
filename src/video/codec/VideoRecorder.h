#pragma once

#include <QImage>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QVideoFrame;

// Records the frames it is given into an MP4 file, with the face of the
// toolkit's media recorder (state, duration, location, quality, signals), so
// that any frame source can be recorded. Frames may be given from any thread (a
// camera's own); encoding runs on a thread of its own behind a bounded queue: a
// frame that finds the queue full is dropped and counted, and the timeline keeps
// its place. Its signals are sent on the thread the recorder lives on.
class VideoRecorder : public QObject
{
    Q_OBJECT
public:
    explicit VideoRecorder(QObject* parent = nullptr);
    // Completes a running recording before it returns.
    ~VideoRecorder() override;

    QMediaRecorder::RecorderState recorderState() const { return state; }
    QMediaRecorder::Error error() const { return lastError; }
    QString errorString() const { return lastErrorString; }
    // Milliseconds of video given so far: the end of the last frame.
    qint64 duration() const { return durationMs.load(); }

    QUrl outputLocation() const { return location; }
    void setOutputLocation(const QUrl& url) { location = url; }
    // The file being written or last written.
    QUrl actualLocation() const { return actual; }

    QMediaRecorder::Quality quality() const { return recordQuality; }
    void setQuality(QMediaRecorder::Quality value) { recordQuality = value; }
    QMediaRecorder::EncodingMode encodingMode() const { return mode; }
    // Every mode records at constant quality; the mode is kept for the caller.
    void setEncodingMode(QMediaRecorder::EncodingMode value) { mode = value; }
    qreal videoFrameRate() const { return frameRate; }
    void setVideoFrameRate(qreal value);
    QMediaFormat mediaFormat() const { return format; }
    void setMediaFormat(const QMediaFormat& value) { format = value; }

    // Mp4WriterSettings::SharedThreads at first: sized from the cores and the cameras
    // recording; 0 lets the encoder choose from the number of cores.
    int encoderThreads() const { return threads; }
    void setEncoderThreads(int value) { threads = value; }
    // Frames the queue holds; 0 (the default) sizes it by memory at the first frame:
    // QueueBytes of frames, at least MinQueueFrames, at most MaxQueueSeconds of them.
    int queueCapacity() const { return capacity; }
    void setQueueCapacity(int value);
    static constexpr qint64 QueueBytes = 128LL << 20;
    static constexpr int MinQueueFrames = 15;
    static constexpr double MaxQueueSeconds = 2.0;
    // Frames given while recording, counted from the start of the current or last
    // recording: every one of them is in the file (accepted) or counted lost (dropped).
    int droppedFrames() const { return dropped.load(); }
    // Why frames were lost, so that a loss can be traced to where it happened.
    enum Loss {
        QueueFull,       // the encoder was behind by a whole queue
        NoNewTime,       // its time was not after the frame before it
        WhileClosing,    // taken before the stop, given while the file was being completed
        AfterClose,      // taken within the record, given after the file was complete
        BeforeRecorder,  // taken after the record's start, given before its recorder ran
        Unreadable,      // its picture could not be read (a layout no conversion knows)
        NotWritten,      // counted in, then not written: writing the file failed
        LossKinds
    };
    int droppedFrames(Loss why) const { return lostBy[why].load(); }
    int acceptedFrames() const { return accepted.load(); }
    // What a user is told of lost frames: "Video: 3 of 40 frames dropped (7.5 %)".
    static QString droppedFramesText(int dropped, int offered);
    // The encoder of the current or last recording, known after its first frame.
    QString encoderName() const;
    // The preset the last recording began and ended with: a faster one than it began with
    // when its encoder fell behind. Known when it has stopped.
    QString encoderPreset() const;
    QString encoderStartPreset() const { return firstPreset; }

public slots:
    void record();
    // Ends the recording: no frame given from now on is recorded, and the video ends one
    // frame period after its last frame.
    void stop();
    // Ends the recording at endMs of the frames' clock (FrameSource::timestampNow): frames
    // taken before then that are still on their way from their source are recorded, the first
    // frame taken later, or a short wait when none comes, closes the file, and the video
    // lasts until endMs, its last picture standing for the time after it.
    void stopAt(qint64 endMs);
    // A frame of the recording, ignored unless recording; any thread may give it. With a
    // timestamp (milliseconds of a steady clock, such as FrameSource::timestampNow) the frame
    // is placed at that time after the first frame's, or after the timeline's start when one
    // is set; a frame that gains no new millisecond is dropped. Without one (-1) it follows
    // the previous frame at the video frame rate.
    void addFrame(const QImage& image, qint64 timestampMs = -1);
    // A camera's frame: its planes are copied as they are (the camera gets its buffer back at
    // once) and converted by the encoder; a layout the encoder cannot read is taken as an image.
    // Where the frame carries its source's own time (a start time) and the timestamp is that
    // time tied to ours by how soon the frames came, the frame is placed only once the frames
    // after it have shown the tie no earlier for a while, at that tie; the newest waits for the
    // next frame, or the stop.
    void addFrame(const QVideoFrame& frame, qint64 timestampMs);
    // Where the next recording's video begins, in milliseconds of the frames' clock (the
    // start of the record it belongs to); -1: at its first frame. A first frame that comes
    // later is shown from the start on, so the video keeps the record's time; frames taken
    // before it only stand for that time.
    void setTimelineStart(qint64 steadyMs) { timelineStart = steadyMs; }
    // A frame that never reached the recording (given before it ran), stamped timestampMs,
    // at sourceUs of its source's own clock (-1: none): counted as given and lost when it was
    // taken within the record, which is told as the frames around it are placed.
    void addMissedFrame(qint64 timestampMs, qint64 sourceUs);

signals:
    void recorderStateChanged(QMediaRecorder::RecorderState state);
    void durationChanged(qint64 durationMs);
    void actualLocationChanged(const QUrl& location);
    void errorOccurred(QMediaRecorder::Error error, const QString& errorString);
    // A frame was dropped; offered counts every frame given since the start.
    void framesDropped(int dropped, int offered);

private:
    struct Session;
    struct Job;

    void finished(bool ok, const QString& message, const QString& encoder,
                  const QString& preset, const QString& startPreset);
    void setError(QMediaRecorder::Error error, const QString& message);
    void end(qint64 endMs);
    void intake(Job job, qint64 timestampMs);
    // The steps of the intake, called with the gate held: a frame of a source with a clock
    // of its own waits (hold) until the tie of that clock to ours is known, then is placed
    // on the timeline (place) at its time on our clock.
    void hold(Session& s, Job job, qint64 timestampMs, bool& newDrop, bool& newDuration);
    void placeHeld(Session& s, bool& newDrop, bool& newDuration);
    void placeFirstHeld(Session& s, bool& newDrop, bool& newDuration);
    void place(Session& s, Job job, qint64 timestampMs, bool& newDrop, bool& newDuration);
    static qint64 heldStamp(const Session& s, qint64 sourceUs);
    // Where the record's time begins on the frames' clock: its timeline's start, else its first
    // frame's time; -1 while neither is known.
    qint64 recordFrom(const Session& s) const;
    // Sets the queue's room, in frames, from the first picture, once. Called with the gate held.
    void sizeQueue(Session& s, const Job& job) const;
    // Queues a job for the encoder; false when it found no room. Called with the gate held.
    bool queueJob(Job job);
    // Tells the recorder's own thread what the intake changed.
    void announce(bool newDrop);
    void flushNotices();

    QMediaRecorder::RecorderState state = QMediaRecorder::StoppedState;
    QMediaRecorder::Error lastError = QMediaRecorder::NoError;
    QString lastErrorString;
    QUrl location;
    QUrl actual;
    QMediaRecorder::Quality recordQuality = QMediaRecorder::NormalQuality;
    QMediaRecorder::EncodingMode mode = QMediaRecorder::ConstantQualityEncoding;
    qreal frameRate = 30.0;
    QMediaFormat format;
    int threads;
    int capacity = 0;

    // Guards the session and everything the intake and the encoder share.
    std::mutex gate;
    std::condition_variable wake;
    std::unique_ptr<Session> session;
    std::atomic<bool> accepting{false};
    std::atomic<qint64> durationMs{0};
    std::atomic<int> dropped{0};
    std::atomic<int> lostBy[LossKinds] = {};
    void lose(Loss why, int count = 1);
    // A frame counted in that the file will not hold (its writing failed): counted lost.
    void unwritten(const Job& job);
    std::atomic<int> accepted{0};
    // The span of the source's time the last record covered, [from, until): a frame taken
    // within it that comes after the recorder closed is counted lost, so a camera thread held
    // up past the stop leaves no frame out of the count. -1: no such span.
    std::atomic<qint64> closedFromMs{-1};
    std::atomic<qint64> closedUntilMs{-1};
    bool countLate(qint64 timestampMs);
    std::atomic<bool> noticePending{false};
    std::atomic<bool> dropNotice{false};
    // Last duration told; on the recorder's own thread only.
    qint64 announcedDuration = -1;
    qint64 timelineStart = -1;
    QString lastEncoder;
    QString lastPreset;
    QString firstPreset;
};
