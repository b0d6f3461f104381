/*
 * Decodes a file on a worker thread and paces its frames by a clock, while the player object on
 * its own thread holds what callers read. Commands travel to the worker as invoked calls; status,
 * state, position and errors travel back as queued calls to the apply methods, which store the
 * value and emit the signal. Frames skip that way back and are emitted straight from the decoding
 * thread. The worker keeps one frame decoded ahead, and a single-shot timer shows it when it is
 * due. The values read from the player therefore trail the worker's until the queued calls have
 * run.
 */
#include "video/player/MediaFilePlayer.h"

#include "video/codec/VideoFileDecoder.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

// Lives on the decoding thread: owns the decoder and the playback clock, and
// tells the player of every change through queued calls.
class MediaFileWorker : public QObject
{
public:
    explicit MediaFileWorker(MediaFilePlayer* owner) : owner(owner)
    {
        // The timer is a child of the worker, so moveToThread takes it along and its timeouts
        // arrive on the decoding thread.
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, this, [this] { deliver(); });
    }

    void open(const QString& path)
    {
        close();
        if (path.isEmpty())
            return;
        setStatus(QMediaPlayer::LoadingMedia);
        QString message;
        if (!decoder.open(path, &message)) {
            setStatus(QMediaPlayer::InvalidMedia);
            report([message, path](MediaFilePlayer* player) {
                // A file given up for another one meanwhile is no one's failure.
                if (player->sourcePath() == path)
                    player->applyError(QMediaPlayer::ResourceError, message);
            });
            return;
        }
        QMediaMetaData data;
        data.insert(QMediaMetaData::VideoFrameRate, decoder.frameRate());
        data.insert(QMediaMetaData::Resolution, decoder.size());
        data.insert(QMediaMetaData::Duration, decoder.durationMs());
        const qint64 duration = decoder.durationMs();
        // Queued ahead of LoadedMedia, so a handler of that status already reads the new duration
        // and metadata from the player.
        report([duration, data](MediaFilePlayer* player) { player->applyLoaded(duration, data); });
        setStatus(QMediaPlayer::LoadedMedia);
        // The first frame is decoded before the media counts as buffered.
        readAhead();
        setStatus(QMediaPlayer::BufferedMedia);
    }

    void close()
    {
        timer->stop();
        // Asked before the decoder is closed: the duration and metadata are reset only if a file
        // was open.
        if (decoder.isOpen())
            report([](MediaFilePlayer* player) { player->applyLoaded(0, QMediaMetaData()); });
        decoder.close();
        hasNext = false;
        nextImage = QImage();
        setState(QMediaPlayer::StoppedState);
        setPosition(0);
        setStatus(QMediaPlayer::NoMedia);
    }

    void play()
    {
        if (!decoder.isOpen())
            return;
        // At the end, playing starts again from the beginning.
        if (!hasNext)
            seek(0);
        setState(QMediaPlayer::PlayingState);
        startClock();
        schedule();
    }

    void pause()
    {
        if (!decoder.isOpen())
            return;
        timer->stop();
        setState(QMediaPlayer::PausedState);
    }

    void stop()
    {
        if (!decoder.isOpen())
            return;
        // The state leaves PlayingState before the seek, since seek would otherwise start the
        // clock and the timer again. The frame read by that seek stays waiting for the next play.
        timer->stop();
        setState(QMediaPlayer::StoppedState);
        seek(0);
    }

    void seek(qint64 target)
    {
        if (!decoder.isOpen())
            return;
        // With a duration of 5000, a target of 7000 becomes 5000 and one of -20 becomes 0. The
        // inner max keeps the upper bound from falling below 0, which std::clamp requires.
        target = std::clamp<qint64>(target, 0, std::max<qint64>(0, decoder.durationMs()));
        hasNext = false;
        if (decoder.seek(target))
            readAhead();
        setPosition(target);
        // Leaving the end goes through BufferingMedia: BufferedMedia is announced
        // once per load, as the player widget shows its first frame on it.
        if (status == QMediaPlayer::EndOfMedia)
            setStatus(QMediaPlayer::BufferingMedia);
        if (state == QMediaPlayer::PlayingState) {
            startClock();
            schedule();
        }
    }

private:
    void readAhead()
    {
        hasNext = decoder.read(nextImage, nextPosition);
    }

    void startClock()
    {
        // Ties the clock to the current position: from here on, elapsed time counts from
        // clockStart. It has to run again after a pause or a seek, or the time spent paused would
        // count as played.
        clockStart = position;
        clock.restart();
    }

    void schedule()
    {
        if (state != QMediaPlayer::PlayingState)
            return;
        // No frame left means the end of the stream. The position is raised to the full duration,
        // because the last frame begins before that.
        if (!hasNext) {
            setState(QMediaPlayer::StoppedState);
            setPosition(std::max(position, decoder.durationMs()));
            setStatus(QMediaPlayer::EndOfMedia);
            return;
        }
        // If the clock started at position 1000, the next frame belongs at 1040 and 15 ms have
        // passed, the wait is 1040 - 1000 - 15 = 25 ms. A late frame gives a negative wait, which
        // becomes 0: it is shown as soon as possible and not skipped.
        const qint64 due = nextPosition - clockStart - clock.elapsed();
        timer->start(int(std::max<qint64>(0, due)));
    }

    void deliver()
    {
        if (state != QMediaPlayer::PlayingState || !hasNext)
            return;
        const QImage image = nextImage;
        // After a seek to 1010 the frame to show may have begun at 1000; it is reported at 1010,
        // so the position does not step back behind the target.
        const qint64 shownAt = std::max(position, nextPosition);
        hasNext = false;
        nextImage = QImage();
        // A handler may pause here; the state is read again afterwards.
        emit owner->videoFrameChanged(image, shownAt);
        setPosition(shownAt);
        readAhead();
        schedule();
    }

    // Posts the call to the player's thread, where the apply methods change its fields and emit
    // its signals. Calls arrive in the order they were reported.
    template<typename Call>
    void report(Call call)
    {
        QPointer<MediaFilePlayer> target(owner);
        QMetaObject::invokeMethod(owner, [target, call] {
            if (target)
                call(target.data());
        }, Qt::QueuedConnection);
    }

    void setStatus(QMediaPlayer::MediaStatus value)
    {
        if (status == value)
            return;
        status = value;
        report([value](MediaFilePlayer* player) { player->applyStatus(value); });
    }

    void setState(QMediaPlayer::PlaybackState value)
    {
        if (state == value)
            return;
        state = value;
        report([value](MediaFilePlayer* player) { player->applyState(value); });
    }

    void setPosition(qint64 value)
    {
        if (position == value)
            return;
        position = value;
        report([value](MediaFilePlayer* player) { player->applyPosition(value); });
    }

    MediaFilePlayer* owner;
    VideoFileDecoder decoder;
    QTimer* timer = nullptr;
    QElapsedTimer clock;
    // Media position in ms at the moment the clock was last restarted.
    qint64 clockStart = 0;
    qint64 position = 0;
    // The worker's own view of state and status, which its decisions rest on; the setters report a
    // value only when it differs from this.
    QMediaPlayer::PlaybackState state = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
    // True while nextImage holds a decoded frame that has not been shown; false also when the
    // decoder has no more frames.
    bool hasNext = false;
    QImage nextImage;
    qint64 nextPosition = 0;
};

MediaFilePlayer::MediaFilePlayer(QObject* parent) : QObject(parent)
{
    thread = new QThread();
    thread->setObjectName(QStringLiteral("MediaFilePlayer"));
    // Created without a parent, because Qt does not move an object that has one to another thread.
    worker = new MediaFileWorker(this);
    worker->moveToThread(thread);
    // Qt still carries out deferred deletions after finished, so the worker and its decoder are
    // destroyed on the decoding thread.
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
}

MediaFilePlayer::~MediaFilePlayer()
{
    // The event loop ends once the call in progress returns, and wait blocks until then. The
    // thread object may be deleted only after that, as destroying a running QThread aborts the
    // program.
    thread->quit();
    thread->wait();
    delete thread;
}

QString MediaFilePlayer::sourcePath() const
{
    return currentSource.isLocalFile() ? currentSource.toLocalFile() : currentSource.toString();
}

void MediaFilePlayer::setSource(const QUrl& source)
{
    currentSource = source;
    // The old error is cleared at once on the calling thread, while the opening itself waits its
    // turn behind commands already queued.
    lastError = QMediaPlayer::NoError;
    lastErrorString.clear();
    const QString path = sourcePath();
    MediaFileWorker* target = worker;
    QMetaObject::invokeMethod(worker, [target, path] { target->open(path); },
                              Qt::QueuedConnection);
}

void MediaFilePlayer::runInOrder(std::function<void()> function)
{
    // Queued even when called from the decoding thread, unlike play or pause, so the function runs
    // in a later turn of the event loop.
    QMetaObject::invokeMethod(worker, std::move(function), Qt::QueuedConnection);
}

void MediaFilePlayer::play()
{
    MediaFileWorker* target = worker;
    // AutoConnection runs the call immediately when already on the decoding thread and queues it
    // from another one.
    QMetaObject::invokeMethod(worker, [target] { target->play(); }, Qt::AutoConnection);
}

void MediaFilePlayer::pause()
{
    MediaFileWorker* target = worker;
    QMetaObject::invokeMethod(worker, [target] { target->pause(); }, Qt::AutoConnection);
}

void MediaFilePlayer::stop()
{
    MediaFileWorker* target = worker;
    QMetaObject::invokeMethod(worker, [target] { target->stop(); }, Qt::AutoConnection);
}

void MediaFilePlayer::setPosition(qint64 positionMs)
{
    MediaFileWorker* target = worker;
    QMetaObject::invokeMethod(worker, [target, positionMs] { target->seek(positionMs); },
                              Qt::AutoConnection);
}

void MediaFilePlayer::applyStatus(QMediaPlayer::MediaStatus value)
{
    status = value;
    emit mediaStatusChanged(value);
}

void MediaFilePlayer::applyLoaded(qint64 duration, const QMediaMetaData& data)
{
    meta = data;
    emit metaDataChanged();
    if (durationMs != duration) {
        durationMs = duration;
        emit durationChanged(duration);
    }
}

void MediaFilePlayer::applyState(QMediaPlayer::PlaybackState value)
{
    state = value;
    emit playbackStateChanged(value);
}

void MediaFilePlayer::applyPosition(qint64 value)
{
    positionMs = value;
    emit positionChanged(value);
}

void MediaFilePlayer::applyError(QMediaPlayer::Error error, const QString& message)
{
    lastError = error;
    lastErrorString = message;
    emit errorOccurred(error, message);
}
