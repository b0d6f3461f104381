#pragma once

#include <QImage>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

// Records the frames it is given into an MP4 file, with the face of the
// toolkit's media recorder (state, duration, location, quality, signals), so
// that any frame source can be recorded. Encoding runs on a thread of its own
// behind a bounded queue: a frame that finds the queue full is dropped and
// counted, and the timeline keeps its place.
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
    qint64 duration() const { return durationMs; }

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
    int queueCapacity() const { return capacity; }
    void setQueueCapacity(int value);
    // Counted from the start of the current or last recording.
    int droppedFrames() const { return dropped; }
    int acceptedFrames() const { return accepted; }
    // What a user is told of lost frames: "Video: 3 of 40 frames dropped (7.5 %)".
    static QString droppedFramesText(int dropped, int offered);
    // The encoder of the current or last recording, known after its first frame.
    QString encoderName() const;
    // The preset the last recording ended with: a faster one than it began with when its
    // encoder fell behind. Known when it has stopped.
    QString encoderPreset() const;

public slots:
    void record();
    void stop();
    // A frame of the recording, ignored unless recording. With a timestamp (milliseconds
    // of a steady clock, such as FrameSource::timestampNow) the frame is placed at that
    // time after the first frame's, or after the timeline's start when one is set; a frame
    // that gains no new millisecond is dropped. Without one (-1) it follows the previous
    // frame at the video frame rate.
    void addFrame(const QImage& image, qint64 timestampMs = -1);
    // Where the next recording's video begins, in milliseconds of the frames' clock (the
    // start of the record it belongs to); -1: at its first frame. A first frame that comes
    // later is shown from the start on, so the video keeps the record's time.
    void setTimelineStart(qint64 steadyMs) { timelineStart = steadyMs; }

signals:
    void recorderStateChanged(QMediaRecorder::RecorderState state);
    void durationChanged(qint64 durationMs);
    void actualLocationChanged(const QUrl& location);
    void errorOccurred(QMediaRecorder::Error error, const QString& errorString);
    // A frame was dropped; offered counts every frame given since the start.
    void framesDropped(int dropped, int offered);

private:
    struct Session;

    void finished(bool ok, const QString& message, const QString& encoder,
                  const QString& preset);
    void setError(QMediaRecorder::Error error, const QString& message);
    void dropFrame();
    // Queues a frame for the encoder; false when it found no room.
    bool queueFrame(const QImage& image, qint64 pts);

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
    int capacity = 15;

    std::unique_ptr<Session> session;
    bool stopping = false;
    qint64 durationMs = 0;
    qint64 firstTimestamp = -1;
    qint64 timelineStart = -1;
    qint64 lastPts = -1;
    double rateClockMs = 0;
    int dropped = 0;
    int accepted = 0;
    QString lastEncoder;
    QString lastPreset;
};
