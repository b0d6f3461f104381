/*
 * Keeps a video picture, a slider and a set of overlays at the same position, with either of two
 * clocks driving them. While the video works, the player's position signals move the slider and
 * the overlays; once it has failed, videoMissing is set and a timer derives the position from the
 * track's own times. Every change of duration goes through setDuration, which stops playback and
 * returns to the start. Playback begins only after Play was pressed, because setPlaying checks
 * playRequested. A seek changes the clock in use, and the overlays follow from there.
 */
#include "tracking/playback/OverlayedVideoWidget.h"

#include "core/text/TextHelper.h"
#include "tracking/playback/ShadowMapOverlayWidget.h"
#include "tracking/playback/TarvexOverlayWidget.h"
#include "tracking/playback/WidgetWithOverlays.h"
#include "video/player/VideoPlayer.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/properties/DirectJumpSlider.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaType>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// How often the overlays move while they play on the track's times.
constexpr int TrackTickMs = 40;

// The tool tip is looked up in the "Generic" context at run time, so callers mark the literal with
// QT_TRANSLATE_NOOP under the same context for the translation tools to find it.
QPushButton* controlButton(const char* icon, const char* toolTip)
{
    QPushButton* button = UIHelper::btn(QString::fromLatin1(icon), QString(),
                                        QCoreApplication::translate("Generic", toolTip),
                                        QSize(24, 24), QString(),
                                        QStringLiteral("QPushButton { padding: 0 }"));
    button->setFixedSize(28, 28);
    return button;
}

}

OverlayedVideoWidget::OverlayedVideoWidget(QWidget* parent) : QWidget(parent)
{
    // build comes first because the two connect methods use the widgets it creates. The duration
    // is still 0 at the end, so updateButtons hides both buttons.
    qRegisterMetaType<OverlayOptions>();
    build();
    connectPlayer();
    connectSlider();
    updateButtons();
}

OverlayedVideoWidget::~OverlayedVideoWidget()
{
    // The handlers use members of this class, while the child widgets live on until the QWidget
    // destructor deletes them, so the connections go first.
    connections.clear();
}

void OverlayedVideoWidget::build()
{
    container = new WidgetWithOverlays(this);
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    videoPlayer = new NCV::VideoPlayer(this);
    videoPlayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    videoPlayer->setGrayscale(true);

    durationText = new QLabel(QStringLiteral("00:00"), this);
    durationText->setObjectName(QStringLiteral("subtext"));
    auto* separator = new QLabel(QStringLiteral(" / "), this);
    separator->setObjectName(QStringLiteral("subtext"));
    position = new QLabel(TextHelper::TimeToText(0, true), this);

    play = controlButton(":/icons/play.svg", QT_TRANSLATE_NOOP("Generic", "Play"));
    pause = controlButton(":/icons/pause.svg", QT_TRANSLATE_NOOP("Generic", "Pause"));
    connections << connect(play, &QPushButton::clicked, this, [this] {
        // Set before setPlaying, which treats a request to play as a pause while this flag is
        // false. Only the Pause button takes it back; the end of the video or a slider jump leaves
        // it set.
        playRequested = true;
        setPlaying(true);
    });
    connections << connect(pause, &QPushButton::clicked, this, [this] {
        playRequested = false;
        resumeAfterJump = false;
        pausePlayback();
    });

    notice = new QLabel(this);
    notice->setObjectName(QStringLiteral("videoNotice"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The player's background is dark whatever the theme.
    notice->setStyleSheet(QStringLiteral("QLabel { color: #FFF; background: transparent }"));
    notice->hide();

    trackClock = new QTimer(this);
    trackClock->setInterval(TrackTickMs);
    connections << connect(trackClock, &QTimer::timeout, this, [this] { trackTick(); });

    positionSlider = new DirectJumpSlider(this);
    positionSlider->setOrientation(Qt::Horizontal);
    positionSlider->setAccessibleName(tr("Position in the video"));
    positionSlider->setEnabled(false);

    auto* controls = new QHBoxLayout();
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(2);
    controls->addWidget(play);
    controls->addWidget(pause);
    controls->addStretch(100);
    controls->addWidget(position);
    controls->addWidget(separator);
    controls->addWidget(durationText);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // The picture, the notice and the overlays share one grid cell, so stacking order decides what
    // is seen; raise puts the overlay container on top.
    grid->addWidget(videoPlayer, 0, 0);
    grid->addWidget(notice, 0, 0);
    grid->addWidget(container, 0, 0);
    container->raise();
    grid->addWidget(positionSlider, 1, 0);
    grid->addLayout(controls, 2, 0);
    grid->setRowStretch(0, 100);

    blob = new TarvexOverlayWidget();
    shadow = new ShadowMapOverlayWidget();
    // The casts give both list elements one type, which the braced list needs. Both overlays start
    // hidden, and blob is shown at the end as the current one.
    for (PlayableOverlay* overlay : {static_cast<PlayableOverlay*>(blob),
                                     static_cast<PlayableOverlay*>(shadow)}) {
        overlay->hide();
        container->addOverlay(overlay);
        overlays.append(overlay);
    }

    StyleHelper::Instance()->setStyledBackground(this, QStringLiteral("--n-bg"), Qt::white);
    current = blob;
    blob->show();
}

void OverlayedVideoWidget::connectPlayer()
{
    // This is queued, so a position sent before a failure can still arrive after it; the
    // videoMissing test keeps it from disturbing the track's time.
    connections << connect(videoPlayer, &NCV::VideoPlayer::positionChanged, this,
                           [this](qlonglong ms) {
                               // Without a video the track keeps the time.
                               if (videoMissing)
                                   return;
                               lastPositionMs = ms;
                               positionSlider->setValue(int(clamped(ms)));
                               if (!current || durationMs <= 0)
                                   return;
                               // Hidden overlays follow too, so a newly chosen one is in step.
                               for (PlayableOverlay* overlay : std::as_const(overlays))
                                   overlay->setPosition(ms, videoPlayer->duration());
                           },
                           Qt::QueuedConnection);
    connections << connect(videoPlayer, &NCV::VideoPlayer::videoLoaded, this, [this] {
        // setDuration also rewinds the player and clears playing, so a newly loaded video waits at
        // its start.
        setDuration(videoPlayer->duration());
        for (PlayableOverlay* overlay : std::as_const(overlays))
            overlay->setVideoSize(videoPlayer->videoSize());
    }, Qt::QueuedConnection);
    connections << connect(videoPlayer, &NCV::VideoPlayer::resized, this,
                           [this](QRect picture, double, double displayScale) {
                               if (videoMissing)
                                   placeWithoutVideo();
                               else
                                   container->setPlacement(float(displayScale), picture.left(),
                                                           picture.top());
                           },
                           Qt::QueuedConnection);
    connections << connect(videoPlayer, &NCV::VideoPlayer::videoFinished, this, [this] {
        playing = false;
        videoPlayer->pause();
        updateButtons();
    }, Qt::DirectConnection);
    connections << connect(videoPlayer, &NCV::VideoPlayer::videoFailed, this,
                           [this](const QString& message) { videoFailed(message); });
}

void OverlayedVideoWidget::connectSlider()
{
    connections << connect(positionSlider, &DirectJumpSlider::sliderJump, this, [this](int value) {
        // Remembered first, since pausePlayback clears playing. The seek precedes the resume
        // because playback on the track's times starts from the position that seek stores.
        resumeAfterJump = playing;
        jumping = true;
        pausePlayback();
        seek(value);
        if (resumeAfterJump)
            setPlaying(true);
    });
    connections << connect(positionSlider, &QSlider::sliderMoved, this, [this](int value) {
        if (jumping)
            seek(value);
    });
    connections << connect(positionSlider, &QSlider::sliderReleased, this, [this] {
        jumping = false;
        // Paused before the seek: a pause after it would stop the player before the
        // frame of the new position is shown.
        pausePlayback();
        seek(positionSlider->value());
    });
    // Slider values are milliseconds and the label takes seconds. Every setValue that changes the
    // value passes here, so no other code has to update the position label.
    connections << connect(positionSlider, &QSlider::valueChanged, this, [this](int value) {
        position->setText(TextHelper::TimeToText(value / 1000.0, true));
    });
}

// Limits a position to 0 up to the duration: with a duration of 5000, -20 gives 0 and 6000 gives
// 5000. While the duration is 0 the result is 0 for any input.
qint64 OverlayedVideoWidget::clamped(qint64 value) const
{
    return value < 1 ? 0 : std::min(value, durationMs);
}

// With a video the overlays are not moved here; they follow when the player reports its position.
// Without one they are moved directly.
void OverlayedVideoWidget::seek(qint64 value)
{
    const qint64 target = clamped(value);
    positionSlider->setValue(int(target));
    if (videoMissing) {
        showTrackPosition(target);
        if (playing) {
            // Dragging on after a resumed jump gets here while playing. trackTick adds the elapsed
            // time to trackStartMs, so both must start over together, or the next tick would leave
            // the chosen position.
            trackStartMs = target;
            trackElapsed.start();
        }
        return;
    }
    videoPlayer->pause();
    videoPlayer->setPosition(target);
}

// At most one of the two buttons is visible, and neither while the duration is 0.
void OverlayedVideoWidget::updateButtons()
{
    play->setVisible(!playing && durationMs >= 1);
    pause->setVisible(playing && durationMs > 0);
}

void OverlayedVideoWidget::load(const QString& videoPath)
{
    // Until the new video tells its duration there is nothing to play.
    videoMissing = false;
    // Stopped here as well, because setDuration(0) returns without doing anything when the
    // duration is 0 already.
    trackClock->stop();
    notice->hide();
    notice->clear();
    setDuration(0);
    videoPlayer->load(videoPath);
    for (PlayableOverlay* overlay : std::as_const(overlays))
        overlay->setVideoSize(QSize(DefaultVideoWidth, DefaultVideoHeight));
}

void OverlayedVideoWidget::setRecordFile(TrackRecordFile* file)
{
    for (PlayableOverlay* overlay : std::as_const(overlays))
        overlay->setRecordFile(file);
    // A file set after the video failed has to supply the duration now. One set earlier is used by
    // videoFailed, so either order works; null gives a duration of 0 and hides the buttons.
    if (videoMissing)
        playOnTrackTimes();
}

void OverlayedVideoWidget::videoFailed(const QString& message)
{
    // Set before playOnTrackTimes, whose setDuration calls choose between the track and the player
    // by this flag.
    videoMissing = true;
    notice->setText(tr("The video could not be opened.") + QLatin1Char('\n') + message);
    notice->show();
    playOnTrackTimes();
}

qint64 OverlayedVideoWidget::trackDuration() const
{
    const QList<qint64>& times = blob->frameTimes();
    if (times.size() < 2)
        return 0;
    // The last record is shown for as long as an average one.
    const qint64 span = times.last() - times.first();
    // Four records at 0, 40, 80 and 120 ms span 120 ms, and the average step of 120 / 3 = 40
    // brings the duration to 160 ms. The size test above also keeps the divisor from being 0.
    return span + span / (times.size() - 1);
}

void OverlayedVideoWidget::playOnTrackTimes()
{
    trackClock->stop();
    placeWithoutVideo();
    // Another file or none: the duration starts over, so the overlays go back to frame 0.
    setDuration(0);
    // Without the 0 in between, a new file exactly as long as the previous one would meet the
    // early return in setDuration and its first frame would not be shown.
    setDuration(trackDuration());
}

// Fits the mask into the player's area and centres it. A 320 x 240 mask in an 800 x 480 area is
// shown at 640 x 480, so the scale is 2, the left edge 80 and the top 0.
void OverlayedVideoWidget::placeWithoutVideo()
{
    // The track's pictures are the tracker's frames: they take the place of the video.
    const QSize mask = blob->maskSize();
    const QSize size = mask.isEmpty() ? QSize(DefaultVideoWidth, DefaultVideoHeight) : mask;
    for (PlayableOverlay* overlay : std::as_const(overlays))
        overlay->setVideoSize(size);
    const QSize area = videoPlayer->size();
    const QSize shown = size.scaled(area, Qt::KeepAspectRatio);
    // An area without width or height gives no usable scale; the player's resized signal calls
    // this method again.
    if (shown.isEmpty())
        return;
    container->setPlacement(float(shown.width()) / float(size.width()),
                            (area.width() - shown.width()) / 2,
                            (area.height() - shown.height()) / 2);
}

void OverlayedVideoWidget::showTrackPosition(qint64 ms)
{
    lastPositionMs = ms;
    positionSlider->setValue(int(clamped(ms)));
    if (durationMs <= 0)
        return;
    for (PlayableOverlay* overlay : std::as_const(overlays))
        overlay->setPosition(ms, durationMs);
}

void OverlayedVideoWidget::trackTick()
{
    // Playback may have ended or another video been loaded since the last tick, so the timer stops
    // itself.
    if (!playing || !videoMissing) {
        trackClock->stop();
        return;
    }
    // The wall clock, so that a late tick catches up instead of slowing playback.
    const qint64 position = std::min(trackStartMs + trackElapsed.elapsed(), durationMs);
    showTrackPosition(position);
    // The position is capped at the duration, so the final tick still shows the last frame. It
    // also leaves lastPositionMs at the end, which makes the next Play start from 0.
    if (position >= durationMs) {
        playing = false;
        trackClock->stop();
        updateButtons();
    }
}

// Track and Shadow are two views of one widget, so the view is set before the widget is chosen.
// NoOverlay hides the current overlay but keeps the pointer, so positions still reach the
// overlays.
void OverlayedVideoWidget::setOverlayOptions(int option)
{
    switch (option) {
    case NoOverlay:
        if (current)
            current->hide();
        break;
    case Track:
        shadow->setView(ShadowMapOverlayWidget::Path);
        choose(shadow);
        break;
    case Blob:
        choose(blob);
        break;
    case Shadow:
        shadow->setView(ShadowMapOverlayWidget::HeatMap);
        choose(shadow);
        break;
    default:
        break;
    }
}

void OverlayedVideoWidget::choose(PlayableOverlay* overlay)
{
    if (current && current != overlay)
        current->hide();
    current = overlay;
    overlay->show();
    // Showing an overlay that was visible already does not repaint it.
    overlay->update();
}

void OverlayedVideoWidget::setDuration(qint64 ms)
{
    if (ms == durationMs)
        return;
    durationMs = ms;
    // QSlider counts in int, so a longer duration is cut to the largest int.
    positionSlider->setMaximum(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    positionSlider->setEnabled(ms > 0);
    // Rounded up to whole seconds: 1000 ms shows 1 second and 1001 ms shows 2.
    durationText->setText(TextHelper::TimeToText(double((ms + 999) / 1000), false));
    playing = false;
    trackClock->stop();
    videoPlayer->pause();
    updateButtons();
    // Comes after durationMs and the slider's maximum are set, as the calls below work with the
    // new duration. The player is rewound only for a positive one, since load passes 0 before it
    // loads the video.
    positionSlider->setValue(0);
    if (videoMissing)
        showTrackPosition(0);
    else if (ms > 0)
        videoPlayer->setPosition(0);
}

void OverlayedVideoWidget::setPlaying(bool on)
{
    if (on && playRequested) {
        playing = true;
        if (videoMissing) {
            // From the start again once the end was reached, as the player does.
            trackStartMs = lastPositionMs >= durationMs ? 0 : lastPositionMs;
            trackElapsed.start();
            trackClock->start();
        } else {
            videoPlayer->play();
        }
    } else {
        playing = false;
        trackClock->stop();
        videoPlayer->pause();
    }
    updateButtons();
}

// Leaves playRequested alone, so that a slider jump can pause with this and then resume through
// setPlaying.
void OverlayedVideoWidget::pausePlayback()
{
    playing = false;
    trackClock->stop();
    videoPlayer->pause();
    updateButtons();
}
