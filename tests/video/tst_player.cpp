/*
 * Checks NCV::VideoPlayer against short clips whose frames carry their own number as a barcode, so
 * a test can read from the picture which frame is on screen. The same 45 frames at 30 fps are
 * prepared three times before the tests: as a plain MP4, as a fragmented one and as written by
 * Mp4Writer. The tests then drive a fresh player through load, play and setPosition, and follow it
 * largely by counting playbackStateChanged signals. A load or a seek from pause brings three of
 * them, the last from the frame handler, so a test waits for that count before it reads the
 * picture.
 */
#include "video/codec/Mp4Writer.h"
#include "video/player/VideoPlayer.h"
#include "support/TestMain.h"
#include "support/VideoClips.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr int ClipFrames = 45;
constexpr double ClipRate = 30.0;

// The first millisecond at which the frame is shown, and one in its middle.
qint64 startOf(int frame)
{
    // Rounded up because frame 1 starts at 33.33 ms: at 33 ms frame 0 is still shown, at 34 ms
    // frame 1 is. Frame 3 starts at exactly 100 ms and stays there.
    return qint64(std::ceil(frame * 1000.0 / ClipRate));
}

qint64 middleOf(int frame)
{
    // Truncation does no harm here, as the middle is over 16 ms from either edge: frame 12 lasts
    // from 400 to 433 ms and this gives 416.
    return qint64((frame + 0.5) * 1000.0 / ClipRate);
}

int shownIndex(const NCV::VideoPlayer& player)
{
    // The number comes from the pixels, so the checks do not rely on the position the player
    // reports.
    return VideoClips::readBarcode(player.currentFrame());
}

}

class TestPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loadReportsTheFileAndStopsOnTheFirstFrame();
    void seeksLandOnTheExactFrame_data();
    void seeksLandOnTheExactFrame();
    void seekWhilePlayingStopsOnTheTargetFrame();
    void playOrSeekRightAfterLoadIsNotUndoneByTheFirstFrame();
    void playingToTheEndReportsFinished();
    void displayRectangleLetterboxes_data();
    void displayRectangleLetterboxes();
    void clearedPlayerComputesASquareRectangle();
    void fileThatCannotBeOpenedLoadsNothing();
    void variableRateClipReportsItsAverageRate();

private:
    // Holds the clips made once in initTestCase and the files single tests add; it is removed
    // together with the test object.
    QTemporaryDir dir;
    QString clip;
    // The same frames in fragments, as ffmpeg writes them and as our recorder does.
    QString fragmented;
    QString recorded;
};

void TestPlayer::initTestCase()
{
    // A skip here skips the whole class, since the tests have no clip to load without ffmpeg.
    if (!VideoClips::hasFfmpeg())
        QSKIP("ffmpeg is needed to make the test clip");
    QVERIFY(dir.isValid());
    // A key frame every 10 frames and B-frames, so that decode order differs from
    // display order and most seeks decode forward from an earlier key frame.
    clip = dir.filePath(QStringLiteral("clip.mp4"));
    QString error;
    QVERIFY2(VideoClips::makeClip(clip, ClipFrames, ClipRate, QSize(320, 240), &error),
             qPrintable(error));
    fragmented = dir.filePath(QStringLiteral("fragmented.mp4"));
    // The options ask for a key frame at least every 10 frames and up to 2 B-frames, and the
    // fragment flags are taken from Mp4Writer, so that this file is cut up by the same rules as a
    // recording.
    QVERIFY2(VideoClips::makeClip(fragmented, ClipFrames, ClipRate, QSize(320, 240), &error,
                                  {"-c:v", "libx264", "-preset", "veryfast", "-g", "10", "-bf",
                                   "2", "-pix_fmt", "yuv420p", "-movflags",
                                   Mp4Writer::FragmentFlags}),
             qPrintable(error));
    recorded = dir.filePath(QStringLiteral("recorded.mp4"));
    Mp4Writer writer;
    Mp4WriterSettings settings;
    settings.path = recorded;
    // Key frames every 10 frames, so that most seeks start in an earlier fragment.
    settings.frameRate = 5;
    QVERIFY2(writer.open(settings, &error), qPrintable(error));
    // The times are those of the 30 fps clip (0, 34, 67, 100 ms and so on), not the 200 ms steps a
    // rate of 5 suggests, so positions computed from ClipRate fit this file as well.
    for (int i = 0; i < ClipFrames; ++i)
        QVERIFY2(writer.write(VideoClips::barcodeFrame(i), startOf(i), &error), qPrintable(error));
    QVERIFY2(writer.finish(&error), qPrintable(error));
}

void TestPlayer::loadReportsTheFileAndStopsOnTheFirstFrame()
{
    NCV::VideoPlayer player;
    player.resize(640, 480);
    QStringList events;
    // The handlers all append to one list, which keeps the order between different signals;
    // separate spies could not show it.
    connect(&player, &NCV::VideoPlayer::videoLoaded, this, [&] { events << "loaded"; });
    connect(&player, &NCV::VideoPlayer::durationChanged, this, [&] { events << "duration"; });
    connect(&player, &NCV::VideoPlayer::videoSizeChanged, this, [&] { events << "size"; });
    connect(&player, &NCV::VideoPlayer::videoFrameRateChanged, this, [&] { events << "rate"; });
    connect(&player, &NCV::VideoPlayer::resized, this, [&] { events << "resized"; });
    connect(&player, &NCV::VideoPlayer::playbackStateChanged, this,
            [&](QMediaPlayer::PlaybackState state) {
                events << (state == QMediaPlayer::PausedState    ? "paused"
                           : state == QMediaPlayer::PlayingState ? "playing"
                                                                 : "stopped");
            });
    QSignalSpy durations(&player, &NCV::VideoPlayer::durationChanged);
    QSignalSpy sizes(&player, &NCV::VideoPlayer::videoSizeChanged);
    QSignalSpy rates(&player, &NCV::VideoPlayer::videoFrameRateChanged);

    player.load(clip);
    // The second "paused" is the last event of a load, so the list is complete when it arrives.
    QTRY_COMPARE_WITH_TIMEOUT(events.count(QStringLiteral("paused")), 2, TestWaitGuardMs);
    // The whole list is compared, so a missing, repeated or reordered signal fails the test.
    QCOMPARE(events, QStringList({"loaded", "duration", "size", "rate", "resized", "playing",
                                  "paused", "paused"}));
    // 45 frames at 30 fps last 1.5 s.
    QCOMPARE(durations.at(0).at(0).toLongLong(), qint64(1500));
    QCOMPARE(player.duration(), qint64(1500));
    QCOMPARE(sizes.at(0).at(0).toSize(), QSize(320, 240));
    QCOMPARE(rates.at(0).at(0).toDouble(), 30.0);
    QCOMPARE(shownIndex(player), 0);
    QCOMPARE(player.playbackState(), QMediaPlayer::PausedState);
}

void TestPlayer::seeksLandOnTheExactFrame_data()
{
    // The rows are built after initTestCase has run, so the three paths are already set.
    QTest::addColumn<QString>("file");
    QTest::newRow("index at the end") << clip;
    QTest::newRow("fragments") << fragmented;
    QTest::newRow("fragments of our recorder") << recorded;
}

void TestPlayer::seeksLandOnTheExactFrame()
{
    QFETCH(QString, file);
    NCV::VideoPlayer player;
    QSignalSpy states(&player, &NCV::VideoPlayer::playbackStateChanged);
    player.load(file);
    // Playing, paused and paused again: the load is over and the first frame stands. Seeking
    // earlier would mix its signals with those of the load.
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 3, TestWaitGuardMs);

    // Forwards and backwards, onto key frames, B-frames and across groups of pictures.
    const QList<int> frames = {25, 3, 44, 10, 9, 0, 19, 20, 11, 38, 1};
    for (const int frame : frames) {
        // The second seek of each pair stays within the frame already shown, and must still bring
        // the three state changes.
        for (const qint64 position : {startOf(frame), middleOf(frame)}) {
            const int before = states.count();
            player.setPosition(position);
            // Forwarded playing and paused, then the frame handler's own paused.
            QTRY_COMPARE_WITH_TIMEOUT(states.count(), before + 3, TestWaitGuardMs);
            QVERIFY2(shownIndex(player) == frame,
                     qPrintable(QStringLiteral("at %1 ms: frame %2 shown, %3 expected")
                                    .arg(position).arg(shownIndex(player)).arg(frame)));
        }
    }
    // Just before a frame starts, the previous one is still shown.
    const int before = states.count();
    // Frame 16 starts at 533.33 ms, so startOf gives 534 and this asks for 533, the last whole
    // millisecond of frame 15.
    player.setPosition(startOf(16) - 1);
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), before + 3, TestWaitGuardMs);
    QCOMPARE(shownIndex(player), 15);
}

void TestPlayer::playOrSeekRightAfterLoadIsNotUndoneByTheFirstFrame()
{
    // Asked for before the first frame is buffered, a play keeps playing to the end.
    NCV::VideoPlayer player;
    QSignalSpy finished(&player, &NCV::VideoPlayer::videoFinished);
    player.load(clip);
    // No wait between load and play: the pause that ends a load must not stop a playback asked for
    // in the meantime.
    player.play();
    QVERIFY(finished.wait(TestWaitGuardMs));
    QCOMPARE(shownIndex(player), ClipFrames - 1);

    // A seek asked for as early stands on its frame.
    NCV::VideoPlayer seeking;
    seeking.load(clip);
    seeking.setPosition(middleOf(12));
    QTRY_COMPARE_WITH_TIMEOUT(shownIndex(seeking), 12, TestWaitGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(seeking.playbackState(), QMediaPlayer::PausedState, TestWaitGuardMs);
    // Read again because waiting for the paused state runs the event loop, in which a late first
    // frame could have replaced frame 12.
    QCOMPARE(shownIndex(seeking), 12);
}

void TestPlayer::seekWhilePlayingStopsOnTheTargetFrame()
{
    NCV::VideoPlayer player;
    QSignalSpy states(&player, &NCV::VideoPlayer::playbackStateChanged);
    QSignalSpy positions(&player, &NCV::VideoPlayer::positionChanged);
    player.load(clip);
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 3, TestWaitGuardMs);
    player.play();
    // Waits until playback has really moved on, to about frame 6, while still well short of the
    // target at 1000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last().at(0).toLongLong() >= 200,
                             TestWaitGuardMs);
    QCOMPARE(player.playbackState(), QMediaPlayer::PlayingState);
    player.setPosition(startOf(30));
    QTRY_COMPARE_WITH_TIMEOUT(player.playbackState(), QMediaPlayer::PausedState, TestWaitGuardMs);
    // Waited for separately, as the player may report paused before the target frame has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(shownIndex(player), 30, TestWaitGuardMs);
    // It stays there: nothing newer arrives while paused.
    QTest::qWait(200);
    QCOMPARE(shownIndex(player), 30);
    QCOMPARE(player.playbackState(), QMediaPlayer::PausedState);
}

void TestPlayer::playingToTheEndReportsFinished()
{
    NCV::VideoPlayer player;
    QSignalSpy states(&player, &NCV::VideoPlayer::playbackStateChanged);
    QSignalSpy finished(&player, &NCV::VideoPlayer::videoFinished);
    player.load(clip);
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 3, TestWaitGuardMs);
    // Starts at 1334 ms, so only the last five frames, 40 to 44, are left to play.
    player.setPosition(startOf(40));
    // Three changes from the load and three from the seek.
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 6, TestWaitGuardMs);
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaitGuardMs);
    QCOMPARE(shownIndex(player), ClipFrames - 1);
    QCOMPARE(player.playbackState(), QMediaPlayer::StoppedState);
    // A seek from the end shows its frame as any other.
    const int before = states.count();
    player.setPosition(startOf(5));
    // A lower bound, unlike the exact count after a seek from pause: leaving the stopped state may
    // bring further changes.
    QTRY_VERIFY_WITH_TIMEOUT(states.count() >= before + 3, TestWaitGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(shownIndex(player), 5, TestWaitGuardMs);
}

void TestPlayer::displayRectangleLetterboxes_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QRect>("rect");
    // The shown width over the video's own width, such as 400 / 320 = 1.25.
    QTest::addColumn<double>("visRatio");
    // The clip is 320 x 240.
    QTest::newRow("wider than the video") << QSize(640, 240) << QRect(160, 0, 320, 240) << 1.0;
    QTest::newRow("taller than the video") << QSize(320, 480) << QRect(0, 120, 320, 240) << 1.0;
    QTest::newRow("same shape, larger") << QSize(400, 300) << QRect(0, 0, 400, 300) << 1.25;
    // Height limits the scale to 120 / 240 = 0.5, so the picture is 160 wide. Of the 641 - 160 =
    // 481 spare pixels the left side gets 240 and the right side the odd one.
    QTest::newRow("odd spare width") << QSize(641, 120) << QRect(240, 0, 160, 120) << 0.5;
}

void TestPlayer::displayRectangleLetterboxes()
{
    QFETCH(QSize, widget);
    NCV::VideoPlayer player;
    QSignalSpy states(&player, &NCV::VideoPlayer::playbackStateChanged);
    player.load(clip);
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 3, TestWaitGuardMs);
    // A hidden widget gets its resize event only when it is shown. Once visible it gets it within
    // resize(), which lets the spy be read below without waiting.
    player.show();
    QVERIFY(QTest::qWaitForWindowExposed(&player));
    QSignalSpy resized(&player, &NCV::VideoPlayer::resized);
    player.resize(widget);
    QVERIFY(!resized.isEmpty());
    QTEST(resized.last().at(0).toRect(), "rect");
    // The aspect ratio is that of the video and does not change with the widget.
    QCOMPARE(resized.last().at(1).toDouble(), 320.0 / 240.0);
    QTEST(resized.last().at(2).toDouble(), "visRatio");
    QTEST(player.displayRect(), "rect");
}

void TestPlayer::clearedPlayerComputesASquareRectangle()
{
    NCV::VideoPlayer player;
    QCOMPARE(player.videoSize(), QSize(-1, -1));
    player.show();
    QVERIFY(QTest::qWaitForWindowExposed(&player));
    QSignalSpy resized(&player, &NCV::VideoPlayer::resized);
    player.resize(300, 200);
    QVERIFY(!resized.isEmpty());
    // With an aspect ratio of 1 the height of 200 sets the side of the square, and the spare 100
    // pixels of width are split into 50 on each side.
    QCOMPARE(resized.last().at(0).toRect(), QRect(50, 0, 200, 200));
    QCOMPARE(resized.last().at(1).toDouble(), 1.0);
    // The width ratio of the letterbox test again, here with the unset video width: 200 / -1.
    QCOMPARE(resized.last().at(2).toDouble(), -200.0);
}

void TestPlayer::fileThatCannotBeOpenedLoadsNothing()
{
    NCV::VideoPlayer player;
    QSignalSpy loaded(&player, &NCV::VideoPlayer::videoLoaded);
    QSignalSpy states(&player, &NCV::VideoPlayer::playbackStateChanged);
    const QString broken = dir.filePath(QStringLiteral("broken.mp4"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    // Closing flushes the text to disk before the player opens the file.
    file.close();
    player.load(broken);
    // Loading a good file afterwards proves the broken one was looked at and dropped.
    player.load(clip);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, TestWaitGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(shownIndex(player), 0, TestWaitGuardMs);
}

void TestPlayer::variableRateClipReportsItsAverageRate()
{
    // Two frames out of every eight of a 100 fps stream, kept with their own times: the
    // timestamps tick at 100 per second, frames come 25 times a second on average.
    const QString vfr = dir.filePath(QStringLiteral("vfr.mp4"));
    QString error;
    // The filter keeps frames 0, 1, 8, 9, 16, 17 and so on: 50 of the 200, spread over 2 s. The
    // backslashes keep ffmpeg from reading the commas as separators between filters.
    QVERIFY2(VideoClips::makeClip(vfr, 200, 100.0, QSize(160, 120), &error,
                                  {"-vf", "select='lt(mod(n\\,8)\\,2)'", "-vsync", "vfr",
                                   "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                                   "yuv420p"}),
             qPrintable(error));
    const QJsonObject stream =
        VideoClips::probe(vfr).value("streams").toArray().at(0).toObject();
    // The two rates must differ in this file, or the test could not tell which one the player
    // reports.
    QCOMPARE(stream.value("r_frame_rate").toString(), QString("100/1"));
    const QStringList average = stream.value("avg_frame_rate").toString().split('/');
    QCOMPARE(average.size(), 2);
    const double expected = average[0].toDouble() / average[1].toDouble();
    // The tolerance allows for how the end of the clip is counted: 50 frames over 2 s make 25 per
    // second, but over 1.94 s, up to the end of the last kept frame, about 25.8.
    QVERIFY2(std::abs(expected - 25.0) < 1.5, qPrintable(QString::number(expected)));

    NCV::VideoPlayer player;
    QSignalSpy rates(&player, &NCV::VideoPlayer::videoFrameRateChanged);
    player.load(vfr);
    QTRY_COMPARE_WITH_TIMEOUT(rates.count(), 1, TestWaitGuardMs);
    // Compared with the average ffprobe gives for this very file rather than with a nominal 25.
    QCOMPARE(rates.at(0).at(0).toDouble(), expected);
}

TARVEX_TEST_MAIN(TestPlayer)
#include "tst_player.moc"
