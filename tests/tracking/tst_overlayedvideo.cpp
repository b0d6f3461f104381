/*
 * Plays a generated record of 50 frames through the video widget and checks that picture, slider,
 * labels and overlays agree on one moment. The record is written once in initTestCase and its
 * track file is shared by the tests, while each test makes a widget of its own. Loading and
 * seeking finish later through the event loop, so the tests wait for a state to appear instead of
 * expecting it right after the call. The last tests give the widget videos that cannot be opened
 * and check that the track then plays on its own clock.
 */
#include "tracking/files/TrackRecordFile.h"
#include "tracking/playback/OverlayedVideoWidget.h"
#include "tracking/playback/ShadowMapOverlayWidget.h"
#include "tracking/playback/TarvexOverlayWidget.h"
#include "tracking/playback/WidgetWithOverlays.h"
#include "video/player/VideoPlayer.h"
#include "widgets/properties/DirectJumpSlider.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/TrackingRecord.h"
#include "support/VideoClips.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// Fifty frames of 40 ms make a record of 2000 ms, which the labels show as 00:02.
constexpr int Frames = 50;
constexpr int FrameMs = 40;

// Reads the frame number drawn into the picture itself, so it tells what is really on show and not
// which position the player reports.
int shownFrame(const OverlayedVideoWidget& widget)
{
    return VideoClips::readBarcode(widget.player()->currentFrame());
}

// The label that tells the video could not be opened, null while none is shown.
QLabel* shownNotice(const OverlayedVideoWidget& widget)
{
    // A label counts as visible only when the widget around it is shown, so the widget has to be
    // shown before this can find anything.
    for (QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains("could not be opened"))
            return label;
    return nullptr;
}

// Clicks at a number of quarters of the slider's width. The value reached depends on the slider's
// pixels, so callers read it back from the slider instead of assuming 500, 1000 or 1500.
void clickSlider(DirectJumpSlider* slider, int quarters)
{
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                      QPoint(slider->width() * quarters / 4, slider->height() / 2));
}

}

// The widgets hold a plain pointer to the shared track file; they are local to each test and so
// are gone before the file is.
class TestOverlayedVideo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void missingVideoOffersNothingToPlay();
    void loadedVideoShowsItsDurationInGrey();
    void overlayChoiceShowsOneOverlay();
    void playbackDrivesTheOverlayFrame();
    void sliderClickWhilePlayingSeeksAndStaysPaused();
    void sliderClickWhilePausedShowsTheFrameThere();
    void unopenableVideoIsNamedAndTheTrackPlaysAlone_data();
    void unopenableVideoIsNamedAndTheTrackPlaysAlone();
    void videoGivenUpForAnotherAtOnceIsNotNamed();

private:
    // A widget with the record's video loaded and its frame file set.
    std::unique_ptr<OverlayedVideoWidget> loadedWidget();

    // Declared before the track file, so it is destroyed after it and the file object is gone by
    // the time the folder is removed.
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<TrackRecordFile> frames;
};

void TestOverlayedVideo::initTestCase()
{
    // A skip here skips every test of the class, since nearly all of them need the record.
    if (!VideoClips::hasFfmpeg())
        QSKIP("ffmpeg is needed to make the record's video");
    QVERIFY(dir.isValid());
    // The slash at the end matters: file names are appended to this string directly.
    folder = dir.filePath("record") + "/";
    TrackingRecord::Options options;
    options.frames = Frames;
    options.frameMs = FrameMs;
    QString error;
    QVERIFY2(TrackingRecord::write(folder, options, &error), qPrintable(error));
    frames = std::make_unique<TrackRecordFile>(folder + "data.track", true);
}

// Returns while the video is still opening, so a caller must wait for the duration before it
// relies on the player. The widget is shown here because the tests ask for the visibility of its
// parts.
std::unique_ptr<OverlayedVideoWidget> TestOverlayedVideo::loadedWidget()
{
    auto widget = std::make_unique<OverlayedVideoWidget>();
    widget->resize(640, 560);
    widget->show();
    widget->load(folder + "video.mp4");
    widget->setRecordFile(frames.get());
    return widget;
}

void TestOverlayedVideo::missingVideoOffersNothingToPlay()
{
    OverlayedVideoWidget widget;
    widget.show();
    QVERIFY(widget.player()->isGrayscale());
    // The overlays lie above the picture: later siblings are drawn on top.
    const QObjectList layers = widget.children();
    QVERIFY(layers.indexOf(static_cast<QObject*>(widget.overlayContainer()))
            > layers.indexOf(static_cast<QObject*>(widget.player())));
    QCOMPARE(widget.currentOverlay(), widget.blobOverlay());
    QVERIFY(widget.blobOverlay()->isVisible());
    QVERIFY(!widget.shadowOverlay()->isVisible());
    widget.load(dir.filePath("nothing.mp4"));
    // With no video opened and no track set, the overlay still reports 640 by 480.
    QCOMPARE(widget.blobOverlay()->videoSize(), QSize(640, 480));
    // The spy is made after the load and still catches the signal, because the failure arrives
    // through the event loop and not inside load().
    QSignalSpy failed(widget.player(), &NCV::VideoPlayer::videoFailed);
    QVERIFY(failed.wait(TestWaitGuardMs));
    // No track was set either, so there is nothing to take a time from: the duration stays 0, both
    // buttons are hidden and the slider is off.
    QCOMPARE(widget.duration(), qint64(0));
    QVERIFY(!widget.playButton()->isVisible());
    QVERIFY(!widget.pauseButton()->isVisible());
    QVERIFY(!widget.slider()->isEnabled());
    QCOMPARE(widget.durationLabel()->text(), QString("00:00"));
    QCOMPARE(widget.positionLabel()->text(), QString("00:00.000"));
}

void TestOverlayedVideo::loadedVideoShowsItsDurationInGrey()
{
    auto widget = loadedWidget();
    QTRY_COMPARE_WITH_TIMEOUT(widget->duration(), qint64(Frames * FrameMs), TestWaitGuardMs);
    QCOMPARE(widget->slider()->maximum(), Frames * FrameMs);
    QVERIFY(widget->slider()->isEnabled());
    QCOMPARE(widget->durationLabel()->text(), QString("00:02"));
    QVERIFY(widget->playButton()->isVisible());
    QVERIFY(!widget->pauseButton()->isVisible());
    QCOMPARE(widget->playButton()->size(), QSize(28, 28));
    // The duration can be known before the first picture is decoded, so the picture is waited for
    // separately.
    QTRY_VERIFY_WITH_TIMEOUT(!widget->player()->currentFrame().isNull(), TestWaitGuardMs);
    QCOMPARE(widget->player()->currentFrame().format(), QImage::Format_Grayscale8);
    // The overlays learn the video's size and where its picture lies.
    QTRY_COMPARE_WITH_TIMEOUT(widget->blobOverlay()->videoSize(), QSize(320, 240), TestWaitGuardMs);
    // The picture need not fill the pane; the overlays must take its corner and its scale, the
    // shown width over the video's 320 pixels, to lie exactly on it.
    const QRect picture = widget->player()->displayRect();
    QTRY_COMPARE_WITH_TIMEOUT(widget->blobOverlay()->leftOffset(), picture.left(), TestWaitGuardMs);
    QCOMPARE(widget->blobOverlay()->topOffset(), picture.top());
    QCOMPARE(widget->blobOverlay()->scale(), float(picture.width() / 320.0));
    QCOMPARE(widget->blobOverlay()->frameTimes().size(), Frames);
}

void TestOverlayedVideo::overlayChoiceShowsOneOverlay()
{
    OverlayedVideoWidget widget;
    widget.show();
    TarvexOverlayWidget* blob = widget.blobOverlay();
    ShadowMapOverlayWidget* shadow = widget.shadowOverlay();

    // Shadow and Track share one widget and differ only in its view, the heat map here and the
    // path further down.
    widget.setOverlayOptions(OverlayedVideoWidget::Shadow);
    QVERIFY(shadow->isVisible());
    QVERIFY(!blob->isVisible());
    QCOMPARE(shadow->currentView(), ShadowMapOverlayWidget::HeatMap);
    widget.setOverlayOptions(OverlayedVideoWidget::NoOverlay);
    QVERIFY(!shadow->isVisible());
    // Choosing no overlay hides the current one but does not forget it.
    QCOMPARE(widget.currentOverlay(), shadow);
    widget.setOverlayOptions(OverlayedVideoWidget::Blob);
    QVERIFY(blob->isVisible());
    QVERIFY(!shadow->isVisible());
    widget.setOverlayOptions(OverlayedVideoWidget::Track);
    QVERIFY(shadow->isVisible());
    QVERIFY(!blob->isVisible());
    QCOMPARE(shadow->currentView(), ShadowMapOverlayWidget::Path);
    // An unknown number leaves the choice as it was.
    widget.setOverlayOptions(7);
    QVERIFY(shadow->isVisible());
    QCOMPARE(widget.currentOverlay(), shadow);
}

void TestOverlayedVideo::playbackDrivesTheOverlayFrame()
{
    auto widget = loadedWidget();
    QTRY_COMPARE_WITH_TIMEOUT(widget->duration(), qint64(Frames * FrameMs), TestWaitGuardMs);
    widget->playButton()->click();
    QVERIFY(widget->isPlaying());
    QVERIFY(widget->pauseButton()->isVisible());
    QVERIFY(!widget->playButton()->isVisible());
    // A frame above 5 needs more than 200 ms of playback, so the overlay is really being driven by
    // the player.
    QTRY_VERIFY_WITH_TIMEOUT(widget->blobOverlay()->currentFrame() > 5, TestWaitGuardMs);
    widget->pauseButton()->click();
    QVERIFY(!widget->isPlaying());

    // Seeking lands the overlay on the last record at or before the position.
    widget->player()->setPosition(1010);
    QTRY_COMPARE_WITH_TIMEOUT(widget->slider()->value(), 1010, TestWaitGuardMs);
    QCOMPARE(widget->positionLabel()->text(), QString("00:01.010"));
    // Frames start every 40 ms, so 1010 falls into frame 25, which runs from 1000 to 1039.
    QCOMPARE(widget->blobOverlay()->currentFrame(), 25);
    // Records keep the time of the recording, so the start time has to be added to the 1000 ms of
    // playback.
    QCOMPARE(widget->blobOverlay()->currentRecord().timeMs,
             TrackingRecord::Options().startMs + 25 * FrameMs);
    // Hidden overlays follow as well, so a newly chosen one shows the same frame.
    QCOMPARE(widget->shadowOverlay()->currentFrame(), 25);
}

void TestOverlayedVideo::sliderClickWhilePlayingSeeksAndStaysPaused()
{
    auto widget = loadedWidget();
    QTRY_COMPARE_WITH_TIMEOUT(widget->duration(), qint64(Frames * FrameMs), TestWaitGuardMs);
    widget->playButton()->click();
    QVERIFY(widget->isPlaying());
    DirectJumpSlider* slider = widget->slider();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                      QPoint(slider->width() * 3 / 4, slider->height() / 2));
    // Read directly after the click, as the reference for everything that must settle on it later.
    const int target = slider->value();
    // Three quarters of 2000 ms is 1500; the margin allows for the slider's rounding to pixels.
    QVERIFY(std::abs(target - 1500) < 100);
    // The widget counts as paused at once, while the player's own state may follow later and is
    // waited for below.
    QVERIFY(!widget->isPlaying());
    QVERIFY(widget->playButton()->isVisible());
    QVERIFY(!widget->pauseButton()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(widget->player()->playbackState(), QMediaPlayer::PausedState,
                              TestWaitGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(widget->blobOverlay()->currentFrame(), target / FrameMs,
                              TestWaitGuardMs);
    // Checked again after the waits, because a late position from the stopped playback would have
    // moved the slider away by now.
    QCOMPARE(slider->value(), target);
}

void TestOverlayedVideo::sliderClickWhilePausedShowsTheFrameThere()
{
    auto widget = loadedWidget();
    QTRY_COMPARE_WITH_TIMEOUT(widget->duration(), qint64(Frames * FrameMs), TestWaitGuardMs);
    // The first picture must be there before the first click, so that a later frame number can
    // only come from a seek.
    QTRY_COMPARE_WITH_TIMEOUT(shownFrame(*widget), 0, TestWaitGuardMs);
    // Forwards and back again: the picture, the slider and the overlays show one moment.
    for (const int quarters : {3, 1, 2}) {
        clickSlider(widget->slider(), quarters);
        const int target = widget->slider()->value();
        QVERIFY(!widget->isPlaying());
        // Whole division gives the last frame at or before the position: 1510 / 40 is 37, shown
        // from 1480 on.
        QTRY_COMPARE_WITH_TIMEOUT(shownFrame(*widget), target / FrameMs, TestWaitGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(widget->blobOverlay()->currentFrame(), target / FrameMs,
                                  TestWaitGuardMs);
        QCOMPARE(widget->slider()->value(), target);
        // The frame is handed over at once; the pause after it is told to this thread
        // later.
        QTRY_COMPARE_WITH_TIMEOUT(widget->player()->playbackState(), QMediaPlayer::PausedState,
                                  TestWaitGuardMs);
    }
}

void TestOverlayedVideo::unopenableVideoIsNamedAndTheTrackPlaysAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QFile whole(folder + "video.mp4");
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray video = whole.readAll();
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same noise in every run.
    QRandomGenerator random(5);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    // A null array means that no file is written at all, while the empty but not null array in the
    // next row makes a file of 0 bytes.
    QTest::newRow("missing") << "missing.mp4" << QByteArray();
    QTest::newRow("empty") << "empty.mp4" << QByteArray("");
    QTest::newRow("random bytes") << "noise.mp4" << noise;
    // A file whose index was to come at its end, cut as a killed recording leaves it.
    QTest::newRow("cut before its index") << "cut.mp4" << video.left(video.size() / 2);
}

void TestOverlayedVideo::unopenableVideoIsNamedAndTheTrackPlaysAlone()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = dir.filePath(name);
    // Tests for null and not for empty, or the row with the empty file would turn into a second
    // missing one.
    if (!bytes.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    OverlayedVideoWidget widget;
    widget.resize(640, 560);
    widget.show();
    widget.load(path);
    widget.setRecordFile(frames.get());
    QTRY_VERIFY_WITH_TIMEOUT(shownNotice(widget), TestWaitGuardMs);

    // The track's own times: 50 records 40 ms apart, the last one shown for 40 ms too.
    QCOMPARE(widget.duration(), qint64(Frames * FrameMs));
    QCOMPARE(widget.durationLabel()->text(), QString("00:02"));
    QVERIFY(widget.slider()->isEnabled());
    QVERIFY(widget.playButton()->isVisible());
    // The overlays lie where the tracker's picture would, as large as the pane allows.
    const QSize mask = widget.blobOverlay()->maskSize();
    // Without a video to give a size, the overlay takes the mask's size as the video's.
    QCOMPARE(widget.blobOverlay()->videoSize(), mask);
    const QSize area = widget.player()->size();
    // The largest size of the mask's shape that fits the pane; what is left of the width is split
    // evenly between the two sides.
    const QSize shown = mask.scaled(area, Qt::KeepAspectRatio);
    QCOMPARE(widget.blobOverlay()->scale(), float(shown.width()) / float(mask.width()));
    QCOMPARE(widget.blobOverlay()->leftOffset(), (area.width() - shown.width()) / 2);

    clickSlider(widget.slider(), 2);
    const int target = widget.slider()->value();
    // No wait is needed here: with no video to decode, the overlays move within the click itself.
    QCOMPARE(widget.blobOverlay()->currentFrame(), target / FrameMs);
    QCOMPARE(widget.shadowOverlay()->currentFrame(), target / FrameMs);
    QVERIFY(!widget.isPlaying());

    widget.playButton()->click();
    QVERIFY(widget.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(widget.blobOverlay()->currentFrame() > target / FrameMs,
                             TestWaitGuardMs);
    // Playback starts near the middle, so about a second is left; it must stop by itself at the
    // end.
    QTRY_VERIFY_WITH_TIMEOUT(!widget.isPlaying(), TestWaitGuardMs);
    // The last frame stays on show while the slider goes to the full 2000 ms, one frame's length
    // past the start of frame 49.
    QCOMPARE(widget.blobOverlay()->currentFrame(), Frames - 1);
    QCOMPARE(widget.slider()->value(), Frames * FrameMs);
    QVERIFY(widget.playButton()->isVisible());

    // The next video that opens takes the time back and the notice goes.
    widget.load(folder + "video.mp4");
    // The notice goes with the load itself, before the new video has opened.
    QVERIFY(!shownNotice(widget));
    // The size changes from the mask's to the video's own once the file is open.
    QTRY_COMPARE_WITH_TIMEOUT(widget.blobOverlay()->videoSize(), QSize(320, 240), TestWaitGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(shownFrame(widget), 0, TestWaitGuardMs);
}

void TestOverlayedVideo::videoGivenUpForAnotherAtOnceIsNotNamed()
{
    OverlayedVideoWidget widget;
    widget.resize(640, 560);
    widget.show();
    widget.setRecordFile(frames.get());
    // The first file fails while the second is already loading: its failure is no one's.
    widget.load(dir.filePath("gone.mp4"));
    widget.load(folder + "video.mp4");
    QTRY_COMPARE_WITH_TIMEOUT(widget.blobOverlay()->videoSize(), QSize(320, 240), TestWaitGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(shownFrame(widget), 0, TestWaitGuardMs);
    QVERIFY(!shownNotice(widget));
    // A seek shows that the second video really took over. The notice is looked for once more
    // afterwards, since the wait gives a late failure time to arrive.
    clickSlider(widget.slider(), 2);
    const int target = widget.slider()->value();
    QTRY_COMPARE_WITH_TIMEOUT(shownFrame(widget), target / FrameMs, TestWaitGuardMs);
    QVERIFY(!shownNotice(widget));
}

TARVEX_TEST_MAIN(TestOverlayedVideo)

#include "tst_overlayedvideo.moc"
