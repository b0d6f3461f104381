#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QColor>
#include <QImage>
#include <QMediaPlayer>
#include <QMutex>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <atomic>

class MediaFilePlayer;

namespace NCV {

// Plays one local video file letterboxed on a dark background and positions
// frame-exactly: after load and after every setPosition it shows exactly the
// frame at the new position and stands paused there.
class VideoPlayer : public QWidget
{
    Q_OBJECT
public:
    explicit VideoPlayer(QWidget* parent = nullptr);
    ~VideoPlayer() override;

    qint64 duration() const;
    QSize videoSize() const { return videoSizeValue; }
    double frameRate() const { return frameRateValue; }
    // A copy of the frame shown last (null before the first).
    QImage currentFrame() const;
    QRect displayRect() const { return displayRectangle; }
    QMediaPlayer::PlaybackState playbackState() const;
    // The colour around the picture and of an empty player.
    void setBackgroundColor(QColor color);
    QColor backgroundColor() const { return background; }
    // Frames are turned into 8-bit grey before they are kept and painted.
    void setGrayscale(bool value) { grayscale = value; }
    bool isGrayscale() const { return grayscale; }

public slots:
    void load(QString path);
    void play();
    void pause();
    void setPosition(qint64 positionMs);
    void clear();

signals:
    void positionChanged(qlonglong posMs);
    void durationChanged(qlonglong durationMs);
    void videoFrameRateChanged(double frameRate);
    void videoSizeChanged(QSize videoSize);
    void videoLoaded();
    void videoFinished();
    // The file could not be opened or decoded; the message says why.
    void videoFailed(QString message);
    void playbackStateChanged(QMediaPlayer::PlaybackState state);
    void resized(QRect rect, double whRatio, double visRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void frameArrived(const QImage& frame);
    void computeDisplayRect();
    // Written in the order of the player's commands, so a frame decoded before
    // a seek cannot take a pause meant for the frame after it.
    void setPauseAtNextFrame(bool value);
    // Seeks (when the position is not negative), sets the flag and plays.
    void playFrom(qint64 positionMs, bool pauseAfterFrame);

    MediaFilePlayer* mediaPlayer = nullptr;
    QSize videoSizeValue = QSize(-1, -1);
    QImage lastFrame;
    QColor background = QColor(0x33, 0x33, 0x33);
    mutable QMutex frameMutex;
    double frameRateValue = 0;
    std::atomic<bool> pauseAtNextFrame = true;
    std::atomic<bool> grayscale = false;
    // A play or seek was asked for since the last load (GUI thread).
    bool commandedSinceLoad = false;
    QRect displayRectangle;
    ConnectionHelper connections{QString()};
};

}
