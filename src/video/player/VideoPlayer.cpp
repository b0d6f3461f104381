/*
 * Shows the frames of a MediaFilePlayer in a widget, fitted into its area with the proportions
 * kept. Frames arrive on the decoding thread, are stored in lastFrame under frameMutex, and a
 * queued update lets paintEvent draw them on the GUI thread. A single still frame is got by
 * playing with pauseAtNextFrame set: the next frame to arrive clears the flag and pauses the
 * player. Loading and seeking both rest on this, and playFrom puts seek, flag and play into one
 * step so that their order holds.
 */
#include "video/player/VideoPlayer.h"

#include "video/player/MediaFilePlayer.h"

#include <QMediaMetaData>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>
#include <QUrl>

namespace NCV {

VideoPlayer::VideoPlayer(QWidget* parent) : QWidget(parent)
{
    // Has no parent, so the destructor decides when it goes: before the mutex, the image and the
    // flag that frameArrived uses.
    mediaPlayer = new MediaFilePlayer();
    connections << connect(mediaPlayer, &MediaFilePlayer::mediaStatusChanged, mediaPlayer,
                           [this](QMediaPlayer::MediaStatus status) { mediaStatusChanged(status); },
                           Qt::DirectConnection);
    connections << connect(mediaPlayer, &MediaFilePlayer::playbackStateChanged, mediaPlayer,
                           [this](QMediaPlayer::PlaybackState state) {
                               emit playbackStateChanged(state);
                           },
                           Qt::DirectConnection);
    connections << connect(mediaPlayer, &MediaFilePlayer::positionChanged, mediaPlayer,
                           [this](qint64 position) { emit positionChanged(position); },
                           Qt::DirectConnection);
    connections << connect(mediaPlayer, &MediaFilePlayer::errorOccurred, this,
                           [this](QMediaPlayer::Error, const QString& message) {
                               emit videoFailed(message);
                           });
    // A direct connection, so frameArrived runs on the decoding thread and its pause takes hold
    // before another frame is decoded for showing.
    connections << connect(mediaPlayer, &MediaFilePlayer::videoFrameChanged, mediaPlayer,
                           [this](const QImage& frame, qint64) { frameArrived(frame); },
                           Qt::DirectConnection);
    clear();
}

VideoPlayer::~VideoPlayer()
{
    connections.clear();
    // Ends the decoding thread before the members its handler touches go.
    delete mediaPlayer;
}

qint64 VideoPlayer::duration() const
{
    return mediaPlayer->duration();
}

QImage VideoPlayer::currentFrame() const
{
    QMutexLocker lock(&frameMutex);
    return lastFrame;
}

QMediaPlayer::PlaybackState VideoPlayer::playbackState() const
{
    return mediaPlayer->playbackState();
}

void VideoPlayer::setBackgroundColor(QColor color)
{
    background = color;
    update();
}

void VideoPlayer::setPauseAtNextFrame(bool value)
{
    mediaPlayer->runInOrder([this, value] { pauseAtNextFrame = value; });
}

void VideoPlayer::load(QString path)
{
    // The order matters: clear queues the unloading of the old file, setSource the opening of the
    // new one, and the pause flag is set behind both, so a late frame of the old file cannot use
    // it up.
    mediaPlayer->pause();
    clear();
    commandedSinceLoad = false;
    mediaPlayer->setSource(QUrl::fromLocalFile(path));
    setPauseAtNextFrame(true);
}

void VideoPlayer::play()
{
    commandedSinceLoad = true;
    // A negative position means no seek: playback goes on from where it stands.
    playFrom(-1, false);
}

void VideoPlayer::pause()
{
    mediaPlayer->pause();
}

void VideoPlayer::setPosition(qint64 positionMs)
{
    commandedSinceLoad = true;
    // A frame comes out only through playback, so a seek also plays, and the flag stops it after
    // the one frame at the new position.
    playFrom(positionMs, true);
}

void VideoPlayer::playFrom(qint64 positionMs, bool pauseAfterFrame)
{
    // One step on the decoding thread: no frame can come between the seek, the
    // flag and the start of playback. Commands given there take effect at once.
    MediaFilePlayer* target = mediaPlayer;
    mediaPlayer->runInOrder([this, target, positionMs, pauseAfterFrame] {
        if (positionMs >= 0)
            target->setPosition(positionMs);
        pauseAtNextFrame = pauseAfterFrame;
        target->play();
    });
}

void VideoPlayer::clear()
{
    videoSizeValue = QSize(-1, -1);
    frameRateValue = 0;
    {
        QMutexLocker lock(&frameMutex);
        lastFrame = QImage();
    }
    mediaPlayer->setSource(QUrl());
    update();
}

void VideoPlayer::mediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    // The player stores duration and metadata before it announces this status, so both can be read
    // here.
    case QMediaPlayer::LoadedMedia: {
        emit videoLoaded();
        emit durationChanged(mediaPlayer->duration());
        const QMediaMetaData data = mediaPlayer->metaData();
        frameRateValue = data.value(QMediaMetaData::VideoFrameRate).toDouble();
        videoSizeValue = data.value(QMediaMetaData::Resolution).toSize();
        emit videoSizeChanged(videoSizeValue);
        emit videoFrameRateChanged(frameRateValue);
        computeDisplayRect();
        break;
    }
    case QMediaPlayer::BufferedMedia:
        // The first frame, unless a play or a seek given since load() shows one itself:
        // pausing after it would stop that play.
        if (!commandedSinceLoad)
            playFrom(-1, true);
        break;
    case QMediaPlayer::EndOfMedia:
        emit videoFinished();
        break;
    default:
        break;
    }
}

// Runs on the decoding thread.
void VideoPlayer::frameArrived(const QImage& frame)
{
    if (!frame.isNull()) {
        // Converted before the lock is taken, so painting does not have to wait for the
        // conversion.
        QImage kept = grayscale ? frame.convertToFormat(QImage::Format_Grayscale8) : frame;
        QMutexLocker lock(&frameMutex);
        lastFrame = std::move(kept);
    }
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    // Reads and clears the flag in one atomic step, so one request pauses playback once and a
    // later play runs on.
    if (pauseAtNextFrame.exchange(false)) {
        // Called on the decoding thread, the pause holds before the next frame.
        mediaPlayer->pause();
        QMetaObject::invokeMethod(this, [this] {
            update();
            emit playbackStateChanged(QMediaPlayer::PausedState);
        }, Qt::QueuedConnection);
    }
}

void VideoPlayer::computeDisplayRect()
{
    const int vw = videoSizeValue.width();
    const int vh = videoSizeValue.height();
    // A zero side would mean a division by zero below, so an empty rectangle is announced instead.
    if (vw == 0 || vh == 0) {
        emit resized(QRect(), 0, 0);
        return;
    }
    const double ratio = double(vw) / double(vh);
    const int W = width();
    const int H = height();
    // The widget is wider than the picture, so bars go left and right: an 800x400 video (ratio 2)
    // in a 1000x400 widget gets width 800 at x = 100.
    if (double(W) / double(H) > ratio) {
        const int w = int(H * ratio);
        displayRectangle = QRect((W - w) / 2, 0, w, H);
    } else {
        // Bars go above and below: the same video in a 600x600 widget gets height 300 at y = 150.
        const int h = int(W / ratio);
        displayRectangle = QRect(0, (H - h) / 2, W, h);
    }
    // The last value is the scale from video to screen pixels, 600 / 800 = 0.75 in that second
    // case.
    emit resized(displayRectangle, ratio, double(displayRectangle.width()) / double(vw));
}

void VideoPlayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background);
    // Held until painting ends, so the decoding thread cannot replace lastFrame while it is being
    // drawn.
    QMutexLocker lock(&frameMutex);
    if (lastFrame.isNull())
        return;
    const QSize shown = lastFrame.size().scaled(displayRectangle.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(displayRectangle.topLeft(), shown), lastFrame);
}

void VideoPlayer::resizeEvent(QResizeEvent*)
{
    computeDisplayRect();
}

}
