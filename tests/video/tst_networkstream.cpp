#include "video/capture/VideoWidget.h"
#include "video/codec/VideoRecorder.h"
#include "video/sources/NetworkStreamPlayer.h"
#include "support/NetworkCameraRates.h"
#include "support/TestMain.h"
#include "support/VideoClips.h"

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
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, 20000);
    QCOMPARE(widget.currentFrameSize(), QSize(320, 240));
    QCOMPARE(widget.networkRecordingFrameRate(), 12.0);

    widget.startRecord(file);
    QVERIFY(widget.isRecording());
    QElapsedTimer wall;
    wall.start();
    QTRY_VERIFY_WITH_TIMEOUT(widget.currentRecorder()->duration() >= 1000, 10000);

    // The camera goes away: the stream stalls or ends, and the widget keeps trying, with
    // a notice over the frozen picture while it does.
    QSignalSpy reconnecting(&widget, &VideoWidget::reconnectingChanged);
    QVERIFY(!widget.isReconnecting());
    QVERIFY(widget.reconnectNotice()->isHidden());
    const int errorsBefore = linesStartingWith(QStringLiteral("NETCAM error:"));
    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(linesStartingWith(QStringLiteral("NETCAM")) > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(widget.isReconnecting(), 5000);
    QVERIFY(!widget.reconnectNotice()->isHidden());
    QVERIFY(!widget.reconnectNotice()->text().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(linesStartingWith(QStringLiteral("NETCAM TIMEOUT, reconnecting")) >= 2,
                             10000);
    // No retry storm: failures are told once, then the watchdog paces the retries.
    // The end of the stream and the refused connection are told once each.
    QVERIFY(linesStartingWith(QStringLiteral("NETCAM error:")) - errorsBefore <= 2);

    QVERIFY(server.start());
    frames.clear();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, 20000);
    QVERIFY(!widget.isReconnecting());
    QVERIFY(widget.reconnectNotice()->isHidden());
    QCOMPARE(reconnecting.count(), 2);
    QCOMPARE(reconnecting.at(0).at(0).toBool(), true);
    QCOMPARE(reconnecting.at(1).at(0).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(widget.currentRecorder()->duration() >= wall.elapsed() - 500, 5000);
    const qint64 recorded = widget.currentRecorder()->duration();
    const qint64 elapsed = wall.elapsed();
    widget.stopRecord();
    QVERIFY(!widget.isRecording());

    // Repeated frames keep the file in step with the wall clock, the gap included.
    QVERIFY2(qAbs(recorded - elapsed) < 1000,
             qPrintable(QStringLiteral("%1 ms recorded in %2 ms").arg(recorded).arg(elapsed)));
    const QJsonObject probe = VideoClips::probe(file);
    const QJsonObject stream = probe.value(QStringLiteral("streams")).toArray().at(0).toObject();
    QCOMPARE(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    QCOMPARE(stream.value(QStringLiteral("width")).toInt(), 320);
    const double seconds = probe.value(QStringLiteral("format")).toObject()
                               .value(QStringLiteral("duration")).toString().toDouble();
    QVERIFY2(qAbs(seconds * 1000 - recorded) < 500, qPrintable(QString::number(seconds)));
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

    QElapsedTimer wall;
    wall.start();
    widget.startRecord(file);
    QVERIFY(widget.isRecording());
    // Whatever the camera's rate, the recording's own clock keeps to the wall clock.
    QTRY_VERIFY_WITH_TIMEOUT(widget.currentRecorder()->duration() >= 2500, 15000);
    const qint64 elapsed = wall.elapsed();
    widget.stopRecord();

    const double frame = 1000.0 / widget.networkRecordingFrameRate();
    const double seconds = VideoClips::durationSeconds(file);
    QVERIFY2(qAbs(seconds * 1000 - double(elapsed)) <= frame + 50,
             qPrintable(QStringLiteral("%1 s of video in %2 ms").arg(seconds).arg(elapsed)));
}

void TestNetworkStream::addressOutsideTheNetworkIsRefusedOnce()
{
    VideoWidget widget;
    QSignalSpy frames(&widget, &VideoWidget::fetchFrame);
    widget.setPreferredCamera(QStringLiteral("network:file:///etc/hostname"));
    widget.selectCam();
    QTRY_VERIFY_WITH_TIMEOUT(linesStartingWith(QStringLiteral("NETCAM TIMEOUT, reconnecting")) >= 3,
                             10000);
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
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 10000);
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
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, 10000);
}

TARVEX_TEST_MAIN(TestNetworkStream)
#include "tst_networkstream.moc"
