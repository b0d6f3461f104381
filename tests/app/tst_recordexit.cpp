#include "devices/processing/DeviceProcessor.h"
#include "files/edf/EDFWriter.h"
#include "support/FailingWrites.h"
#include "support/TestMain.h"

#include "support/HttpFetch.h"
#include "support/MjpegServer.h"
#include "support/VideoClips.h"

#include "app/TarvexModel.h"
#include "app/TarvexSession.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"
#include "app/platform/TerminationSignals.h"
#include "core/server/HTWSServer.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "frame/experiment/ExperimentInfo.h"
#include "live/connection/ReceiverManager.h"
#include "live/exg/PageExG.h"
#include "live/page/AbstractGridSettings.h"
#include "live/recording/RecorderWidget.h"
#include "video/capture/VideoWidget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

// Set in the child: how its record is to end ("close", "SIGTERM", "SIGINT").
const char* const EndMarker = "TARVEX_RECORD_EXIT_CHILD";
const char* const HomeKey = "TARVEX_RECORD_EXIT_HOME";
const char* const CameraKey = "TARVEX_RECORD_EXIT_CAMERA";
// Set in the child when its record's file is to fail every write after the start.
const char* const FailingKey = "TARVEX_RECORD_EXIT_FAILING";
const QByteArray RecordingLine = "RECORDING ";
const QByteArray PortLine = "HTTP PORT ";

void useHome(const QByteArray& home)
{
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// This test program run again as the child that records with the camera until it is ended
// the given way, with a home of its own; what it says is gathered as it comes.
class RecordingChild
{
public:
    // Why a test that starts the child cannot run here; null when it can.
    static const char* cannotRun()
    {
        if (qEnvironmentVariableIsSet(EndMarker))
            return "Inside the child";
        if (!VideoClips::hasFfmpeg())
            return "ffmpeg is needed for the network camera and ffprobe";
        return nullptr;
    }

    MjpegServer camera{25};
    QTemporaryDir home;
    QProcess process;
    QByteArray output;
    QString folder;
    int httpPort = 0;

    bool start(const QString& end, bool failingFile = false)
    {
        if (!camera.start() || !home.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(EndMarker, end);
        env.insert(HomeKey, home.path());
        env.insert(CameraKey, camera.url());
        if (failingFile)
            env.insert(FailingKey, "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARVEX_HTTP_PORT", "0");
        env.insert("TARVEX_WS_PORT", "0");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(), {"childRecordsUntilEnded"});
        if (!process.waitForStarted(TestWaitGuardMs) || !waitFor(RecordingLine, TestWaitGuardMs))
            return false;
        folder = QString::fromUtf8(lineAfter(RecordingLine));
        httpPort = lineAfter(PortLine).toInt();
        return true;
    }

    // Whether the child has said `text`, waiting up to `ms` for it.
    bool waitFor(const QByteArray& text, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!output.contains(text) && clock.elapsed() < ms
               && process.waitForReadyRead(int(ms - clock.elapsed())))
            output += process.readAll();
        output += process.readAll();
        return output.contains(text);
    }

    // Where the child failed, if it did, and the end of what it said (which may be a
    // sanitizer's report at its exit).
    QByteArray tail() const
    {
        QByteArray failures;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("FAIL!") || line.startsWith("   Loc:"))
                failures += line + '\n';
        }
        return failures + output.right(3000);
    }

    // Signals the child (none for 0) and waits until it has ended; false when it lives on.
    bool end(int signalNumber, int ms = TestWaitGuardMs)
    {
        if (signalNumber != 0)
            ::kill(process.processId(), signalNumber);
        const bool finished = process.waitForFinished(ms);
        if (!finished)
            process.kill();
        output += process.readAll();
        return finished;
    }

private:
    QByteArray lineAfter(const QByteArray& marker) const
    {
        const qsizetype at = output.indexOf(marker);
        const qsizetype lineEnd = output.indexOf('\n', at);
        return at < 0 || lineEnd < 0 ? QByteArray()
                                     : output.mid(at + marker.size(), lineEnd - at - marker.size());
    }
};

// The record of the folder is whole: its length, the scene and a video of the camera of
// at least `seconds`.
void verifyWholeRecord(const QString& folder, double seconds)
{
    ExperimentInfo info(folder + "Experiment.exml");
    QVERIFY(info.reload());
    QVERIFY2(info.getDuration() > 0, qPrintable(QString::number(info.getDuration())));
    QVERIFY(QFileInfo::exists(folder + "Scene.xml"));
    const QJsonObject probe = VideoClips::probe(folder + "video.mp4");
    const QJsonObject stream = probe.value("streams").toArray().first().toObject();
    QCOMPARE(stream.value("codec_name").toString(), QString("h264"));
    QVERIFY(stream.value("nb_read_frames").toString().toInt() > 0);
    const double length = VideoClips::durationSeconds(folder + "video.mp4");
    QVERIFY2(length >= seconds, qPrintable(QString::number(length)));
}

QJsonObject json(const HttpFetch& fetch)
{
    return QJsonDocument::fromJson(fetch.body).object();
}

} // namespace

// A record with a network camera ends whole however the program is ended while it runs,
// and the program then ends: the window closed, SIGTERM or SIGINT, in a child process that
// runs the application as main runs it.
class TestRecordExit : public QObject
{
    Q_OBJECT

private slots:
    void aRecordEndsWholeAndTheProgramEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("window closed") << "close";
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("SIGINT") << "SIGINT";
    }
    void aRecordEndsWholeAndTheProgramEnds()
    {
        if (const char* why = RecordingChild::cannotRun())
            QSKIP(why);
        QFETCH(QString, end);
        RecordingChild child;
        QVERIFY2(child.start(end), child.tail().constData());

        QElapsedTimer ending;
        ending.start();
        // However long a loaded machine takes to complete the files, the program must not
        // live on after its window is gone: one that does never ends within the guard.
        const bool finished =
            child.end(end == "SIGTERM" ? SIGTERM : end == "SIGINT" ? SIGINT : 0);
        const qint64 took = ending.elapsed();
        QVERIFY2(finished, child.output.constData());
        qInfo("ended %lld ms after the request", took);
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.process.exitCode() == 0, child.output.constData());
        verifyWholeRecord(child.folder, 1.5);
    }

    // A stop asked over HTTP while the camera records is answered once the record has
    // ended, whatever the client or the program's window does meanwhile; the program then
    // answers on and ends on SIGTERM.
    void aStopOverHttpLeavesTheProgramAnsweringAndEnding_data()
    {
        QTest::addColumn<bool>("hangsUp");
        // The record's file fails its writes, as a full disk fails them: the stop's warning
        // says so, in a box nobody closes.
        QTest::addColumn<bool>("failingFile");
        QTest::newRow("client hangs up at once") << true << false;
        QTest::newRow("file not written, box left open") << false << true;
    }
    void aStopOverHttpLeavesTheProgramAnsweringAndEnding()
    {
        if (const char* why = RecordingChild::cannotRun())
            QSKIP(why);
        QFETCH(bool, hangsUp);
        QFETCH(bool, failingFile);
        RecordingChild child;
        QVERIFY2(child.start("SIGTERM", failingFile), child.tail().constData());
        QVERIFY(child.httpPort > 0);

        if (hangsUp) {
            QTcpSocket script;
            script.connectToHost(QHostAddress::LocalHost, quint16(child.httpPort));
            QVERIFY(script.waitForConnected(TestWaitGuardMs));
            script.write("GET /stoprecord HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QVERIFY(script.waitForBytesWritten(TestWaitGuardMs));
            script.close();
        } else {
            const HttpFetch stopped = HttpFetch::Get(child.httpPort, "stoprecord", TestWaitGuardMs);
            QVERIFY2(stopped.status == 200, child.tail().constData());
            const QJsonObject answer = json(stopped);
            QCOMPARE(answer.value("result"), QJsonValue(true));
            QVERIFY2(answer.value("warning").toString().contains(
                         "Not every data record could be written to"),
                     stopped.body.constData());
            // The record had ended whole when the answer came.
            QVERIFY(QFileInfo::exists(child.folder + "Scene.xml"));
            QVERIFY2(child.waitFor("Message box: " + answer.value("warning").toString().toUtf8(),
                                   TestWaitGuardMs),
                     child.tail().constData());
        }

        const HttpFetch devices = HttpFetch::Get(child.httpPort, "listdevices", TestWaitGuardMs);
        QVERIFY2(devices.status == 200, child.tail().constData());
        QCOMPARE(json(devices).value("devices").toArray().size(), 1);
        QTRY_VERIFY_WHILE(QFileInfo::exists(child.folder + "Scene.xml"), child.process);

        QVERIFY2(child.end(SIGTERM), child.tail().constData());
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.process.exitCode() == 0, child.tail().constData());
        verifyWholeRecord(child.folder, 1.0);
    }

    // The child: the application as main runs it, recording the generator and a network
    // camera; it tells the parent the record folder, then ends the way it was told.
    void childRecordsUntilEnded()
    {
        const QString end = qEnvironmentVariable(EndMarker);
        if (end.isEmpty())
            QSKIP("Run in a child process by aRecordEndsWholeAndTheProgramEnds");
        TerminationSignals::Instance();
        useHome(qgetenv(HomeKey));
        VideoWidget::Timing timing;
        timing.firstSelectMs = 50;
        timing.cameraCheckMs = 3600 * 1000;
        VideoWidget::setTiming(timing);
        const QString data = AbstractStudioModel::dataFolder();
        QVERIFY(writeFile(data + "Settings.xml",
                          "<?xml version=\"1.0\"?>\n<TarvexSettings>\n"
                          "<EnableVirtualDevices>true</EnableVirtualDevices>\n"
                          "<Tabs>PageEXG</Tabs>\n<LastTab>PageEXG</LastTab>\n"
                          "</TarvexSettings>\n"));
        {
            AbstractGridSettings page(data + "PageEXG.xml");
            page.setReceiversSettings("Virtual|GeneratorDevice");
            page.setLastCamera("network:" + qEnvironmentVariable(CameraKey));
            page.setRecordFromCamera(true);
        }

        const TarvexSession session = TarvexSession::Start();
        auto* page = qobject_cast<PageExG*>(session.window->tabWidget()->currentWidget());
        QVERIFY(page);
        for (ReceiverManager* panel : page->managers()) {
            if (panel->receiver() == page->generatorReceiver())
                panel->connectButton()->click();
        }
        // Bounds for a loaded machine running a sanitizer build; each ends at once when met.
        QTRY_COMPARE_WITH_TIMEOUT(page->processorList().size(), 1, TestWaitGuardMs);
        VideoWidget* video = page->cameraWidget();
        QTRY_VERIFY_WITH_TIMEOUT(video->currentFrameSize().width() > 0, TestWaitGuardMs);
        // On a loaded machine the video may start after the record's clock: the parent
        // asks for what the recorder had taken before the end.
        qint64 videoMs = 0;
        connect(video, &VideoWidget::recordDurationChanged, this,
                [&videoMs](qlonglong ms) { videoMs = ms; });
        page->recordToggle()->recordButton()->click();
        QVERIFY(page->isRecording());
        QVERIFY(video->isRecording());
        if (qEnvironmentVariableIsSet(FailingKey))
            QVERIFY(failWritesTo(page->processorList().first()->edfWriter()->path()) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(page->recordToggle()->elapsedSeconds() >= 1.5 && videoMs >= 1500,
                                 TestWaitGuardMs);
        std::printf("%s%d\n", PortLine.constData(), session.model->server()->portHTTP());
        std::printf("%s%s\n", RecordingLine.constData(), qPrintable(page->recordFolder()));
        std::fflush(stdout);
        // As a user closes it: from inside the running event loop.
        if (end == "close")
            QMetaObject::invokeMethod(session.window, "close", Qt::QueuedConnection);
        QCOMPARE(session.exec(), 0);
    }
};

TARVEX_TEST_MAIN(TestRecordExit)
#include "tst_recordexit.moc"
