#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QList>
#include <QWidget>

class DirectJumpSlider;
class PlayableOverlay;
class QLabel;
class QPushButton;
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
// or the heat map of its positions.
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

    // Loads the video; nothing plays until it has told its duration.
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
};
