/*
 * Opens PageViewRecord on generated recordings, experiments and video clips and checks that one
 * position shows alike in the slider, in milliseconds, and in the graphics, in seconds, with the
 * matching video frame. Pages get a clock that reads clockMs, so a test moves time by adding to it
 * and calling playbackTick() without waiting. Play and pause requests, slider signals and the
 * navigator's buttons all act on that same position. The two video tests wait for real decoding
 * and are skipped without ffmpeg.
 */
#include "ViewerFixture.h"
#include "support/RecordFixture.h"
#include "support/TestMain.h"
#include "support/VideoClips.h"

#include "core/text/TextHelper.h"
#include "video/player/VideoPlayer.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/DirectJumpSlider.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

// One time axis for every source of a record: its length, the position applied to
// graphics and videos, playback by the timer or by the first video, the transport
// buttons and the slider, and the navigator's jumps.
class TestPlayback : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Made once in initTestCase and kept with the test object, so it outlives the pages, which are
    // local to the tests.
    std::unique_ptr<FixtureModel> model;
    QString longClip;  // 10 s at 10 frames per second
    QString shortClip; // 2 s
    int folders = 0;
    // Pages read this through the function set in page(). Tests only add to it, so their time
    // never runs backwards.
    qint64 clockMs = 1000000;
    static constexpr int Rate = 100;

    // The folder has to exist before canonicalPath() is called, which returns an empty string for
    // a missing path. Resolving links keeps the path usable as a key into the page's players and
    // source buttons. The closing slash lets callers append a file name directly.
    QString newFolder()
    {
        const QString folder = dir.filePath(QString("rec%1").arg(++folders));
        QDir().mkpath(folder);
        return QDir(folder).canonicalPath() + "/";
    }

    std::unique_ptr<PageViewRecord> page(const QString& path)
    {
        auto made = shownPage(path);
        // The page may be null if its window never appeared; callers check that before using it.
        if (made)
            made->setClock([this] { return clockMs; });
        return made;
    }

    // The clips carry their frame number as a barcode in the picture, so this tells which frame is
    // really on screen and not which one was asked for.
    static int shownFrame(NCV::VideoPlayer* player)
    {
        return VideoClips::readBarcode(player->currentFrame());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        model = std::make_unique<FixtureModel>();
        model->init();
        // Without ffmpeg both clip paths stay empty, which is what the video tests look at to skip
        // themselves.
        if (VideoClips::hasFfmpeg()) {
            QString error;
            longClip = dir.filePath("long.mp4");
            // 100 frames at 10 per second make 10 s; the 20 frames below make 2 s.
            QVERIFY2(VideoClips::makeClip(longClip, 100, 10, QSize(160, 120), &error),
                     qPrintable(error));
            shortClip = dir.filePath("short.mp4");
            QVERIFY2(VideoClips::makeClip(shortClip, 20, 10, QSize(160, 120), &error),
                     qPrintable(error));
        }
    }

    void positionsAreClampedAndStepsFollow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("slider");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("forward");
        QTest::newRow("before the start") << "set -3" << 0.0 << 0 << false << true;
        // 30 s is past the length of 11 s, so the position stops at 11000 ms and only the way back
        // stays enabled.
        QTest::newRow("past the end") << "set 30" << 0.0 << 11000 << true << false;
        QTest::newRow("inside") << "set 2.5" << 0.0 << 2500 << true << true;
        QTest::newRow("next") << "next" << 2.5 << 3500 << true << true;
        QTest::newRow("previous") << "prev" << 2.5 << 1500 << true << true;
        // A step is one second: 0.5 - 1 would be negative and is held at 0. In the next row 10.5 +
        // 1 is held at 11 in the same way.
        QTest::newRow("previous at the start") << "prev" << 0.5 << 0 << false << true;
        QTest::newRow("next at the end") << "next" << 10.5 << 11000 << true << false;
        QTest::newRow("advance 5") << "advance 5" << 2.0 << 7000 << true << true;
        QTest::newRow("advance 0") << "advance 0" << 2.0 << 2000 << true << true;
    }
    void positionsAreClampedAndStepsFollow()
    {
        QFETCH(QString, action);
        QFETCH(double, from);
        QFETCH(int, slider);
        QFETCH(bool, back);
        QFETCH(bool, forward);
        // 10.2 s of signal: a length of 11 s.
        const QString file = newFolder() + "a.edf";
        QVERIFY(RecordFixture::writeSignals(file, {"Fp1"}, Rate, 51, {}, 0.2));
        auto shown = page(file);
        QVERIFY(shown);
        QCOMPARE(shown->recordDuration(), 11.0);
        QCOMPARE(shown->slider()->maximum(), 11000);
        QCOMPARE(shown->durationText()->text(), QString("00:11"));
        shown->setPos(from);
        // The first word picks the action and the second, if there is one, is its number: "advance
        // 5" calls advanceStep(5), while "next" and "prev" click the buttons.
        const QStringList words = action.split(' ');
        if (words[0] == "set")
            shown->setPos(words[1].toDouble());
        else if (words[0] == "next")
            shown->forwardControl()->click();
        else if (words[0] == "prev")
            shown->backControl()->click();
        else
            shown->advanceStep(words[1].toInt());
        QCOMPARE(shown->slider()->value(), slider);
        QCOMPARE(shown->backControl()->isEnabled(), back);
        QCOMPARE(shown->forwardControl()->isEnabled(), forward);
        QCOMPARE(shown->signalGraphics().first()->position(), slider / 1000.0);
        QCOMPARE(shown->positionText()->text(),
                 TextHelper::TimeToText(slider / 1000.0, true));
    }

    void theExperimentLimitsTheLength()
    {
        const QString folder = newFolder();
        QVERIFY(RecordFixture::writeSignals(folder + "a.edf", {"Fp1"}, Rate, 12));
        // The experiment gives 8 s for a signal of 12 s, and the smaller length is used.
        const QString exml = RecordFixture::writeExperiment(folder, {"a.edf"}, {}, {}, 8);
        auto shown = page(exml);
        QVERIFY(shown);
        QCOMPARE(shown->recordDuration(), 8.0);
        QCOMPARE(shown->slider()->maximum(), 8000);
    }

    void withoutLengthThereIsNothingToPlay()
    {
        auto shown = page(QString());
        QVERIFY(shown);
        QCOMPARE(shown->recordDuration(), 0.0);
        // isHidden() reports whether the control itself was hidden, so the result does not depend
        // on its parents being on screen.
        QVERIFY(shown->playControl()->isHidden());
        QVERIFY(shown->pauseControl()->isHidden());
        QVERIFY(!shown->slider()->isEnabled());
    }

    void theTimerPlaysByTheWallClock()
    {
        const QString file = newFolder() + "a.edf";
        QVERIFY(RecordFixture::writeSignals(file, {"Fp1"}, Rate, 3));
        auto shown = page(file);
        QVERIFY(shown);
        // Playback starts only after "Play".
        shown->play();
        QVERIFY(!shown->isPlaying());
        shown->playControl()->click();
        QVERIFY(shown->isPlaying());
        QVERIFY(shown->playControl()->isHidden());
        QVERIFY(!shown->pauseControl()->isHidden());
        // No events run between here and the tick, so the real timer cannot step in and the
        // position is exactly the 40 ms added.
        clockMs += 40;
        shown->playbackTick();
        QCOMPARE(shown->slider()->value(), 40);
        // A late tick catches up.
        clockMs += 960;
        shown->playbackTick();
        QCOMPARE(shown->slider()->value(), 1000);
        QCOMPARE(shown->signalGraphics().first()->position(), 1.0);
        // pause() stops without taking back "Play"; play() goes on.
        shown->pause();
        QVERIFY(!shown->isPlaying());
        QVERIFY(shown->isPlayRequested());
        shown->play();
        QVERIFY(shown->isPlaying());
        // The end stops playback by itself and brings "Play" back.
        clockMs += 2500;
        shown->playbackTick();
        QVERIFY(!shown->isPlaying());
        QCOMPARE(shown->slider()->value(), 3000);
        QVERIFY(!shown->playControl()->isHidden());
        QVERIFY(shown->pauseControl()->isHidden());
        // The real timer moves it too.
        shown->setClock({});
        // Playback has just stopped at the end, so it needs to go back to have something left to
        // play.
        shown->setPos(0);
        shown->playControl()->click();
        QTRY_VERIFY(shown->slider()->value() > 0);
        shown->pauseControl()->click();
        QVERIFY(!shown->isPlaying());
    }

    void theSliderHoldsAndResumesPlayback()
    {
        const QString file = newFolder() + "a.edf";
        QVERIFY(RecordFixture::writeSignals(file, {"Fp1"}, Rate, 10));
        auto shown = page(file);
        QVERIFY(shown);
        DirectJumpSlider* slider = shown->slider();
        shown->playControl()->click();
        // The signals are sent by hand in the order a drag gives them. The press stops playback,
        // and the release resumes it because it was running before.
        emit slider->sliderPressed();
        QVERIFY(!shown->isPlaying());
        // The signal alone does not change the slider's value; the page has to take the 4000 ms
        // from its argument, even while the handle is held.
        emit slider->sliderMoved(4000);
        QCOMPARE(shown->signalGraphics().first()->position(), 4.0);
        emit slider->sliderReleased();
        QVERIFY(shown->isPlaying());
        // A click on the groove jumps and plays on.
        emit slider->sliderJump(6000);
        QVERIFY(shown->isPlaying());
        QCOMPARE(shown->slider()->value(), 6000);
        emit slider->sliderReleased();
        QVERIFY(shown->isPlaying());
        // After "Pause" the slider does not resume.
        shown->pauseControl()->click();
        emit slider->sliderPressed();
        emit slider->sliderReleased();
        QVERIFY(!shown->isPlaying());
        // Hiding the page (another tab) stops playback.
        shown->playControl()->click();
        QVERIFY(shown->isPlaying());
        shown->hide();
        QVERIFY(!shown->isPlaying());
    }

    void theNavigatorMovesEverySource()
    {
        if (longClip.isEmpty())
            QSKIP("ffmpeg is needed for the video");
        const QString folder = newFolder();
        QVERIFY(RecordFixture::writeSignals(folder + "dev.edf", {"Fp1", "O2"}, Rate, 10,
                                            {{1.5, -1, "Eyes closed"}, {7, -1, "Eyes open"}}));
        QVERIFY(QFile::copy(longClip, folder + "video.mp4"));
        const QString exml =
            RecordFixture::writeExperiment(folder, {"dev.edf"}, {"video.mp4"}, "Rest");
        auto shown = page(exml);
        QVERIFY(shown);
        // Players and source buttons are looked up by the full path of the video file.
        NCV::VideoPlayer* player = shown->players().value(folder + "video.mp4");
        QTRY_COMPARE(shownFrame(player), 0);
        // The tool tip is filled once the video is loaded; a jump made earlier could meet a player
        // that is not ready.
        QTRY_VERIFY(!shown->sourceButton(folder + "video.mp4")->toolTip().isEmpty());
        QList<QPushButton*> texts;
        // The navigator may hold other buttons too, so those of the two annotations are picked by
        // their text. Their order follows the annotations, which makes the last one "Eyes open" at
        // 7 s.
        for (QPushButton* button : shown->navigator()->findChildren<QPushButton*>()) {
            if (button->text().startsWith("Eyes"))
                texts << button;
        }
        QCOMPARE(texts.size(), 2);
        texts.last()->click();
        QCOMPARE(shown->slider()->value(), 7000);
        QCOMPARE(shown->signalGraphics().first()->position(), 7.0);
        QCOMPARE(shown->signalGraphics().first()->startSecond(), 7.0);
        // The video stands on the frame of that moment.
        QTRY_COMPARE(shownFrame(player), 70);
        // A jump backwards has to work as well: 1.5 s at 10 frames per second is frame 15.
        texts.first()->click();
        QTRY_COMPARE(shownFrame(player), 15);
        QCOMPARE(shown->signalGraphics().first()->position(), 1.5);
    }

    void theFirstVideoKeepsTimeAndAnyEndStops()
    {
        if (longClip.isEmpty())
            QSKIP("ffmpeg is needed for the video");
        const QString folder = newFolder();
        QVERIFY(RecordFixture::writeSignals(folder + "dev.edf", {"Fp1"}, Rate, 10));
        QVERIFY(QFile::copy(longClip, folder + "a.mp4"));
        QVERIFY(QFile::copy(shortClip, folder + "b.mp4"));
        // The short clip is listed first, so it is the one that keeps the time.
        const QString exml =
            RecordFixture::writeExperiment(folder, {"dev.edf"}, {"b.mp4", "a.mp4"});
        auto shown = page(exml);
        QVERIFY(shown);
        // Loaded videos have told the page their length (which may extend the record).
        QTRY_VERIFY(!shown->sourceButton(folder + "b.mp4")->toolTip().isEmpty());
        // Both videos must be loaded before playing, or a length arriving late could change the
        // record while it runs.
        QTRY_VERIFY(!shown->sourceButton(folder + "a.mp4")->toolTip().isEmpty());
        shown->setPos(0.5);
        shown->playControl()->click();
        QVERIFY(shown->isPlaying());
        // The page follows the video: the timer does not run.
        QTRY_VERIFY2(shown->slider()->value() > 600,
                     qPrintable(QString("at %1 ms, playing %2").arg(shown->slider()->value())
                                    .arg(shown->isPlaying())));
        // The shorter video ends at 2 s and stops the record.
        QTRY_VERIFY_WITH_TIMEOUT(!shown->isPlaying(), TestWaitGuardMs);
        // The bounds are loose because real playback decides where it stops. They still show that
        // it ended near the short clip's 2 s, long before the 10 s of the signal and the other
        // video.
        QVERIFY(shown->slider()->value() >= 1500 && shown->slider()->value() <= 2200);
        QVERIFY(!shown->playControl()->isHidden());
    }
};

TARVEX_TEST_MAIN(TestPlayback)
#include "tst_playback.moc"
