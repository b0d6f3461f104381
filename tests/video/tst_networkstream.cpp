#include "video/capture/VideoWidget.h"
#include "video/codec/VideoRecorder.h"
#include "video/sources/NetworkStreamPlayer.h"
#include "support/NetworkCameraRates.h"
#include "support/TestMain.h"
#include "support/VideoClips.h"
#include "support/VideoTimers.h"
#include "support/WaitGuard.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMutex>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// The debug lines of the program, kept for the test to read.
QMutex logMutex;
QStringList logLines;

void keepLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&logMutex);
    logLines << message;
}

int linesStartingWith(const QString& prefix)
{
    QMutexLocker lock(&logMutex);
    int count = 0;
    for (const QString& line : std::as_const(logLines))
        count += line.startsWith(prefix);
    return count;
}

}

class TestNetworkStream : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void streamIsShownRecordedAndReconnected();
    void recordingLastsAsLongAsTheWallClock_data();
    void recordingLastsAsLongAsTheWallClock();
    void addressOutsideTheNetworkIsRefusedOnce();
    void failureIsReportedOnceUntilFramesReturn();

private:
    // Waits until the stopped recording has completed its file; false if it never did.
    static bool completes(const VideoWidget& widget, const QSignalSpy& stopped)
    {
        return QTest::qWaitFor([&] { return !stopped.isEmpty(); }, VideoFileGuardMs + 10000)
               && widget.currentRecorder()->recorderState() == QMediaRecorder::StoppedState;
    }

    QTemporaryDir dir;
    QtMessageHandler previousHandler = nullptr;
};

void TestNetworkStream::initTestCase()
{
    if (!VideoClips::hasFfmpeg())
        QSKIP("ffmpeg is needed to serve the stream");
    QVERIFY(dir.isValid());
    VideoWidget::Timing timing;
    timing.firstSelectMs = 3600 * 1000;
    timing.cameraCheckMs = 3600 * 1000;
    // Short enough for retries to show within the waits, long enough for a loaded machine's
    // first frame: ffmpeg serves one client only, so a retry before it would end the stream.
    timing.networkWatchdogMs = 1000;
    VideoWidget::setTiming(timing);
    waitForWholeVideoFiles();
    previousHandler = qInstallMessageHandler(keepLine);
}

void TestNetworkStream::init()
{
    QMutexLocker lock(&logMutex);
    logLines.clear();
}

void TestNetworkStream::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

void TestNetworkStream::streamIsShownRecordedAndReconnected()
{
    MjpegServer server(10);
    QVERIFY(server.start());
    const QString file = dir.filePath(QStringLiteral("network.mp4"));
    VideoWidget widget;
    QSignalSpy frames(&widget, &VideoWidget::fetchFrame);
    QSignalSpy selected(&widget, &VideoWidget::cameraSelected);
    const QString id = QStringLiteral("network:") + server.url();
    widget.setPreferredCamera(id);
    widget.selectCam();
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(1).toString(), id);
    QVERIFY(widget.isCapturing());
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, TestWaitGuardMs);
    QCOMPARE(widget.currentFrameSize(), QSize(320, 240));
    QCOMPARE(widget.networkRecordingFrameRate(), 12.0);

    QElapsedTimer wall;
    wall.start();
    widget.startRecord(file);
    const qint64 opened = wall.elapsed();
    QVERIFY(widget.isRecording());
    QTRY_VERIFY_WITH_TIMEOUT(widget.currentRecorder()->duration() >= 1000, TestWaitGuardMs);

    // The camera goes away: the stream stalls or ends, and the widget keeps trying, with
    // a notice over the frozen picture while it does.
    QSignalSpy reconnecting(&widget, &VideoWidget::reconnectingChanged);
    QVERIFY(!widget.isReconnecting());
    QVERIFY(widget.reconnectNotice()->isHidden());
    const int errorsBefore = linesStartingWith(QStringLiteral("NETCAM error:"));
    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(linesStartingWith(QStringLiteral("NETCAM")) > 0, TestWaitGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(widget.isReconnecting(), TestWaitGuardMs);
    QVERIFY(!widget.reconnectNotice()->isHidden());
    QVERIFY(!widget.reconnectNotice()->text().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(linesStartingWith(QStringLiteral("NETCAM TIMEOUT, reconnecting")) >= 2,
                             TestWaitGuardMs);
    // No retry storm: failures are told once, then the watchdog paces the retries.
    // The end of the stream and the refused connection are told once each.
    QVERIFY(linesStartingWith(QStringLiteral("NETCAM error:")) - errorsBefore <= 2);

    QVERIFY(server.start());
    frames.clear();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, TestWaitGuardMs);
    QVERIFY(!widget.isReconnecting());
    QVERIFY(widget.reconnectNotice()->isHidden());
    // The notice shows while no frames come and goes when they do: on a loaded machine the
    // stream that came back may stall past the watchdog again, so it may show more than
    // once, but each showing ends, and the last with the frames.
    QVERIFY(reconnecting.count() >= 2);
    QCOMPARE(reconnecting.count() % 2, 0);
    for (int i = 0; i < reconnecting.count(); ++i)
        QCOMPARE(reconnecting.at(i).at(0).toBool(), i % 2 == 0);
    // Repeated frames keep the recording in step with the wall clock, the gap included: it
    // catches up with the clock and never runs ahead of it by a frame.
    const double frame = 1000.0 / widget.networkRecordingFrameRate();
    QTRY_VERIFY_WITH_TIMEOUT(widget.currentRecorder()->duration() >= wall.elapsed() - 500,
                             TestWaitGuardMs);
    QSignalSpy stopped(&widget, &VideoWidget::recordStopped);
    const qint64 before = wall.elapsed();
    widget.stopRecord();
    const qint64 after = wall.elapsed();
    QVERIFY(!widget.isRecording());
    QVERIFY(completes(widget, stopped));
    const qint64 recorded = widget.currentRecorder()->duration();
    QVERIFY2(recorded >= before - opened - 1 && recorded <= after + frame + 1,
             qPrintable(QStringLiteral("%1 ms recorded, stopped between %2 and %3 ms")
                            .arg(recorded).arg(before).arg(after)));
    const QJsonObject probe = VideoClips::probe(file);
    const QJsonObject stream = probe.value(QStringLiteral("streams")).toArray().at(0).toObject();
    QCOMPARE(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    QCOMPARE(stream.value(QStringLiteral("width")).toInt(), 320);
    const double seconds = probe.value(QStringLiteral("format")).toObject()
                               .value(QStringLiteral("duration")).toString().toDouble();
    QVERIFY2(qAbs(seconds * 1000 - double(recorded)) <= frame,
             qPrintable(QString::number(seconds)));
}

void TestNetworkStream::recordingLastsAsLongAsTheWallClock_data()
{
    addNetworkCameraRates();
}

void TestNetworkStream::recordingLastsAsLongAsTheWallClock()
{
    QFETCH(int, cameraRate);
    MjpegServer server(cameraRate);
    QVERIFY(server.start());
    const QString file = dir.filePath(QStringLiteral("clock-%1.mp4").arg(cameraRate));
    VideoWidget widget;
    QVERIFY(showNetworkCamera(&widget, server));

    // The recording's clock starts somewhere within the start, and its end is carried to
    // the clock somewhere within the stop: the video lasts from the one to the other, and
    // no more than a frame past it.
    QElapsedTimer wall;
    wall.start();
    widget.startRecord(file);
    const qint64 opened = wall.elapsed();
    QVERIFY(widget.isRecording());
    // Whatever the camera's rate, the recording's own clock keeps to the wall clock.
    QTRY_VERIFY_WITH_TIMEOUT(widget.currentRecorder()->duration() >= 2500, TestWaitGuardMs);
    QSignalSpy stopped(&widget, &VideoWidget::recordStopped);
    const qint64 before = wall.elapsed();
    widget.stopRecord();
    const qint64 after = wall.elapsed();
    QVERIFY(completes(widget, stopped));

    const double frame = 1000.0 / widget.networkRecordingFrameRate();
    const double ms = VideoClips::durationSeconds(file) * 1000;
    // Both clocks count whole milliseconds.
    QVERIFY2(ms >= double(before - opened) - 2 && ms <= double(after) + frame + 2,
             qPrintable(QStringLiteral("%1 ms of video, stopped between %2 and %3 ms after "
                                       "the start, which took %4 ms")
                            .arg(ms).arg(before).arg(after).arg(opened)));
}

void TestNetworkStream::addressOutsideTheNetworkIsRefusedOnce()
{
    VideoWidget widget;
    QSignalSpy frames(&widget, &VideoWidget::fetchFrame);
    widget.setPreferredCamera(QStringLiteral("network:file:///etc/hostname"));
    widget.selectCam();
    QTRY_VERIFY_WITH_TIMEOUT(linesStartingWith(QStringLiteral("NETCAM TIMEOUT, reconnecting")) >= 3,
                             TestWaitGuardMs);
    QCOMPARE(linesStartingWith(QStringLiteral("NETCAM error:")), 1);
    QCOMPARE(frames.count(), 0);
}

void TestNetworkStream::failureIsReportedOnceUntilFramesReturn()
{
    MjpegServer server(10);
    NetworkStreamPlayer player;
    QSignalSpy errors(&player, &FrameSource::errorOccurred);
    QSignalSpy frames(&player, &FrameSource::frameReady);
    player.setSource(QUrl(server.url()));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, TestWaitGuardMs);
    for (int attempt = 0; attempt < 3; ++attempt) {
        player.stop();
        player.play();
    }
    QVERIFY(server.start());
    // Retried as the widget's watchdog does until frames come; the repeated refusals
    // stay unreported. Each try has time to open the stream on a loaded machine.
    for (int attempt = 0; frames.isEmpty() && attempt < 10; ++attempt) {
        player.stop();
        player.play();
        frames.wait(2000);
    }
    QVERIFY(!frames.isEmpty());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(frames.at(0).at(0).value<QImage>().size(), QSize(320, 240));
    server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, TestWaitGuardMs);
}

TARVEX_TEST_MAIN(TestNetworkStream)
#include "tst_networkstream.moc"
