#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QElapsedTimer>
#include <QList>
#include <QWidget>

class DirectJumpSlider;
class PlayableOverlay;
class QLabel;
class QPushButton;
class QTimer;
class ShadowMapOverlayWidget;
class TarvexOverlayWidget;
class TrackRecordFile;
class WidgetWithOverlays;

namespace NCV {
class VideoPlayer;
}

// Plays the video of a tracking record in grey with its own controls (Play, Pause,
// a slider that jumps where it is clicked, position and duration) and lays one of
// its overlays over the picture: the blob of each frame, the animal's recent path
// or the heat map of its positions. When the video cannot be opened it says so, and
// the overlays play on the times of the track file alone.
class OverlayedVideoWidget : public QWidget
{
    Q_OBJECT
public:
    enum OverlayOptions { NoOverlay = 0, Track = 1, Blob = 2, Shadow = 3 };
    Q_ENUM(OverlayOptions)

    // The overlays' video size until the video tells its own.
    static constexpr int DefaultVideoWidth = 640;
    static constexpr int DefaultVideoHeight = 480;

    explicit OverlayedVideoWidget(QWidget* parent = nullptr);
    ~OverlayedVideoWidget() override;

    // Loads the video; nothing plays until it has told its duration, or, when it cannot
    // be opened, until the track file gives one.
    void load(const QString& videoPath);
    // Borrowed: the owner sets another file or null before it deletes this one, which
    // also stops the point loader reading it.
    void setRecordFile(TrackRecordFile* file);
    // NoOverlay hides the current overlay; other values outside the enum change nothing.
    void setOverlayOptions(int option);

    void setDuration(qint64 ms);
    void setPlaying(bool on);
    void pausePlayback();

    NCV::VideoPlayer* player() const { return videoPlayer; }
    DirectJumpSlider* slider() const { return positionSlider; }
    QPushButton* playButton() const { return play; }
    QPushButton* pauseButton() const { return pause; }
    QLabel* positionLabel() const { return position; }
    QLabel* durationLabel() const { return durationText; }
    TarvexOverlayWidget* blobOverlay() const { return blob; }
    ShadowMapOverlayWidget* shadowOverlay() const { return shadow; }
    PlayableOverlay* currentOverlay() const { return current; }
    WidgetWithOverlays* overlayContainer() const { return container; }
    bool isPlaying() const { return playing; }
    qint64 duration() const { return durationMs; }

private:
    void build();
    void connectPlayer();
    void connectSlider();
    void updateButtons();
    qint64 clamped(qint64 value) const;
    void seek(qint64 value);
    void choose(PlayableOverlay* overlay);
    void videoFailed(const QString& message);
    // Without a video: the duration the track's times span, and the overlays placed as
    // the video's picture would be.
    void playOnTrackTimes();
    qint64 trackDuration() const;
    void placeWithoutVideo();
    void showTrackPosition(qint64 ms);
    void trackTick();

    WidgetWithOverlays* container = nullptr;
    NCV::VideoPlayer* videoPlayer = nullptr;
    QList<PlayableOverlay*> overlays;
    PlayableOverlay* current = nullptr;
    ConnectionHelper connections{QStringLiteral("OverlayedVideoWidget")};
    QPushButton* play = nullptr;
    QPushButton* pause = nullptr;
    QLabel* position = nullptr;
    QLabel* durationText = nullptr;
    bool playing = false;
    bool resumeAfterJump = false;
    bool jumping = false;
    DirectJumpSlider* positionSlider = nullptr;
    TarvexOverlayWidget* blob = nullptr;
    ShadowMapOverlayWidget* shadow = nullptr;
    bool playRequested = false;
    qint64 durationMs = 0;
    qint64 lastPositionMs = 0;
    // Shown when the video could not be opened, saying why; the track keeps the time then.
    QLabel* notice = nullptr;
    bool videoMissing = false;
    // Playback on the track's times: the wall clock from where play started.
    QTimer* trackClock = nullptr;
    QElapsedTimer trackElapsed;
    qint64 trackStartMs = 0;
};
