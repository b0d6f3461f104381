#include "video/codec/VideoRecorder.h"

#include "video/codec/Mp4Writer.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct VideoRecorder::Session
{
    struct Job
    {
        QImage image;
        qint64 ptsMs = 0;
    };

    Mp4Writer writer;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool finishing = false;
    // Frames waiting when the encoder moves to a faster preset: it does so while the queue
    // still has room, before a frame is dropped.
    int hurryAt = 1;

    // Encodes until told to finish, then completes the file and reports back
    // through a queued call, so the recorder hears of it on its own thread.
    void run(VideoRecorder* recorder)
    {
        QString message;
        bool ok = true;
        for (;;) {
            Job job;
            bool behind = false;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return finishing || !queue.empty(); });
                if (queue.empty())
                    break;
                job = std::move(queue.front());
                queue.pop_front();
                behind = int(queue.size()) >= hurryAt;
            }
            if (ok && behind && writer.speedUp())
                qInfo() << "Video encoder behind its camera, faster preset from now on";
            if (ok && !writer.write(job.image, job.ptsMs, &message)) {
                ok = false;
                {
                    // Nothing more is encoded; the file keeps what was written.
                    std::lock_guard lock(mutex);
                    queue.clear();
                }
                const QString failure = message;
                QMetaObject::invokeMethod(recorder, [recorder, failure] {
                    recorder->setError(QMediaRecorder::ResourceError, failure);
                    recorder->stop();
                }, Qt::QueuedConnection);
            }
        }
        QString finishMessage;
        const bool finishedOk = writer.finish(&finishMessage);
        if (ok && !finishedOk) {
            ok = false;
            message = finishMessage;
        }
        const QString encoder = writer.encoderName();
        const QString preset = writer.presetName();
        QMetaObject::invokeMethod(recorder, [recorder, ok, message, encoder, preset] {
            recorder->finished(ok, message, encoder, preset);
        }, Qt::QueuedConnection);
    }
};

VideoRecorder::VideoRecorder(QObject* parent)
    : QObject(parent), threads(Mp4WriterSettings::SharedThreads)
{
}

VideoRecorder::~VideoRecorder()
{
    if (session) {
        {
            std::lock_guard lock(session->mutex);
            session->finishing = true;
        }
        session->wake.notify_one();
        if (session->thread.joinable())
            session->thread.join();
    }
}

void VideoRecorder::setVideoFrameRate(qreal value)
{
    if (value > 0)
        frameRate = value;
}

void VideoRecorder::setQueueCapacity(int value)
{
    capacity = std::max(1, value);
}

QString VideoRecorder::encoderName() const
{
    return lastEncoder;
}

QString VideoRecorder::encoderPreset() const
{
    return lastPreset;
}

void VideoRecorder::setError(QMediaRecorder::Error error, const QString& message)
{
    lastError = error;
    lastErrorString = message;
    emit errorOccurred(error, message);
}

void VideoRecorder::dropFrame()
{
    ++dropped;
    emit framesDropped(dropped, dropped + accepted);
}

QString VideoRecorder::droppedFramesText(int dropped, int offered)
{
    const double percent = offered > 0 ? 100.0 * double(dropped) / double(offered) : 0.0;
    return tr("Video: %1 of %2 frames dropped (%3 %)")
        .arg(dropped)
        .arg(offered)
        .arg(QString::number(percent, 'f', 1));
}

void VideoRecorder::record()
{
    if (state != QMediaRecorder::StoppedState)
        return;
    QString path = location.toLocalFile();
    if (path.isEmpty()) {
        setError(QMediaRecorder::LocationNotWritable, tr("No file to record into"));
        return;
    }
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".mp4");

    Mp4WriterSettings settings;
    settings.path = path;
    settings.codec = format.videoCodec();
    settings.quality = recordQuality;
    settings.frameRate = frameRate;
    settings.threads = threads;
    auto next = std::make_unique<Session>();
    next->hurryAt = std::max(1, (capacity + 1) / 2);
    QString message;
    if (!next->writer.open(settings, &message)) {
        setError(QMediaRecorder::LocationNotWritable, message);
        return;
    }
    lastError = QMediaRecorder::NoError;
    lastErrorString.clear();
    lastEncoder.clear();
    lastPreset.clear();
    durationMs = 0;
    firstTimestamp = -1;
    lastPts = -1;
    rateClockMs = 0;
    dropped = 0;
    accepted = 0;
    stopping = false;
    session = std::move(next);
    Session* running = session.get();
    session->thread = std::thread([running, this] { running->run(this); });

    state = QMediaRecorder::RecordingState;
    const QUrl written = QUrl::fromLocalFile(path);
    if (written != actual) {
        actual = written;
        emit actualLocationChanged(actual);
    }
    emit recorderStateChanged(state);
    emit durationChanged(durationMs);
}

void VideoRecorder::stop()
{
    if (state != QMediaRecorder::RecordingState || stopping || !session)
        return;
    stopping = true;
    {
        std::lock_guard lock(session->mutex);
        session->finishing = true;
    }
    session->wake.notify_one();
}

void VideoRecorder::finished(bool ok, const QString& message, const QString& encoder,
                             const QString& preset)
{
    if (session && session->thread.joinable())
        session->thread.join();
    session.reset();
    stopping = false;
    lastEncoder = encoder;
    lastPreset = preset;
    if (!ok && lastError == QMediaRecorder::NoError)
        setError(QMediaRecorder::ResourceError, message);
    state = QMediaRecorder::StoppedState;
    emit recorderStateChanged(state);
}

bool VideoRecorder::queueFrame(const QImage& image, qint64 pts)
{
    std::lock_guard lock(session->mutex);
    if (int(session->queue.size()) < capacity) {
        session->queue.push_back({image, pts});
        return true;
    }
    if (!session->queue.empty()) {
        // The newest frame takes the place of the one queued last: the video still
        // reaches the time of its last frame (a stop's copies of the last picture come
        // in a burst), and the frame before it lasts the gap.
        session->queue.back() = {image, pts};
    }
    return false;
}

void VideoRecorder::addFrame(const QImage& image, qint64 timestampMs)
{
    if (state != QMediaRecorder::RecordingState || stopping || !session || image.isNull())
        return;
    const double period = 1000.0 / frameRate;
    qint64 pts;
    if (timestampMs >= 0) {
        if (firstTimestamp < 0)
            firstTimestamp = timelineStart >= 0 && lastPts < 0
                                 ? timelineStart
                                 : timestampMs - std::max<qint64>(0, lastPts + 1);
        pts = timestampMs - firstTimestamp;
        // A picture taken just before the start still opens the video.
        if (lastPts < 0)
            pts = std::max<qint64>(0, pts);
    } else {
        pts = std::llround(rateClockMs);
    }
    if (pts <= lastPts) {
        dropFrame();
        return;
    }
    // The video begins with its record: the first picture stands for the time before it.
    const bool opensLate = lastPts < 0 && pts > 0;
    if (opensLate && !queueFrame(image, 0)) {
        dropFrame();
        return;
    }
    lastPts = pts;
    // The rate clock stays unrounded, so untimed frames keep the exact rate.
    rateClockMs = timestampMs >= 0 ? double(pts) + period : rateClockMs + period;
    const qint64 end = std::llround(rateClockMs);
    if (end != durationMs) {
        durationMs = end;
        emit durationChanged(durationMs);
    }
    if (!queueFrame(image, pts)) {
        dropFrame();
        return;
    }
    ++accepted;
    session->wake.notify_one();
}
