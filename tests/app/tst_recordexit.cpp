#include "support/TestMain.h"

#include "support/MjpegServer.h"
#include "support/VideoClips.h"

#include "app/TarvexModel.h"
#include "app/TarvexSession.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"
#include "app/platform/TerminationSignals.h"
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
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

// Set in the child: how its record is to end ("close", "SIGTERM", "SIGINT").
const char* const EndMarker = "TARVEX_RECORD_EXIT_CHILD";
const char* const HomeKey = "TARVEX_RECORD_EXIT_HOME";
const char* const CameraKey = "TARVEX_RECORD_EXIT_CAMERA";
const QByteArray RecordingLine = "RECORDING ";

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
        if (qEnvironmentVariableIsSet(EndMarker))
            QSKIP("Inside the child");
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffmpeg is needed for the network camera and ffprobe");
        QFETCH(QString, end);
        MjpegServer camera(25);
        QVERIFY(camera.start());
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(EndMarker, end);
        env.insert(HomeKey, home.path());
        env.insert(CameraKey, camera.url());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARVEX_HTTP_PORT", "0");
        env.insert("TARVEX_WS_PORT", "0");
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"childRecordsUntilEnded"});
        QVERIFY(child.waitForStarted(10000));

        QByteArray output;
        while (!output.contains(RecordingLine) && child.waitForReadyRead(60000))
            output += child.readAllStandardOutput();
        const int at = output.indexOf(RecordingLine);
        // The end of what the child said tells where it stopped.
        QVERIFY2(at >= 0, output.right(3000).constData());
        const int lineEnd = output.indexOf('\n', at);
        QVERIFY(lineEnd > at);
        const QString folder =
            QString::fromUtf8(output.mid(at + RecordingLine.size(), lineEnd - at - RecordingLine.size()));

        QElapsedTimer ending;
        ending.start();
        if (end == "SIGTERM")
            ::kill(child.processId(), SIGTERM);
        else if (end == "SIGINT")
            ::kill(child.processId(), SIGINT);
        // A few seconds for a loaded machine to complete the files; the program must not
        // live on after its window is gone.
        const bool finished = child.waitForFinished(20000);
        const qint64 took = ending.elapsed();
        if (!finished)
            child.kill();
        output += child.readAllStandardOutput();
        QVERIFY2(finished, output.constData());
        qInfo("ended %lld ms after the request", took);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, output.constData());

        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        QVERIFY2(info.getDuration() > 0, qPrintable(QString::number(info.getDuration())));
        QVERIFY(QFileInfo::exists(folder + "Scene.xml"));
        const QJsonObject probe = VideoClips::probe(folder + "video.mp4");
        const QJsonObject stream = probe.value("streams").toArray().first().toObject();
        QCOMPARE(stream.value("codec_name").toString(), QString("h264"));
        QVERIFY(stream.value("nb_read_frames").toString().toInt() > 0);
        const double seconds = VideoClips::durationSeconds(folder + "video.mp4");
        QVERIFY2(seconds >= 1.5, qPrintable(QString::number(seconds)));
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
        QTRY_COMPARE_WITH_TIMEOUT(page->processorList().size(), 1, 10000);
        VideoWidget* video = page->cameraWidget();
        QTRY_VERIFY_WITH_TIMEOUT(video->currentFrameSize().width() > 0, 20000);
        // On a loaded machine the video may start after the record's clock: the parent
        // asks for what the recorder had taken before the end.
        qint64 videoMs = 0;
        connect(video, &VideoWidget::recordDurationChanged, this,
                [&videoMs](qlonglong ms) { videoMs = ms; });
        page->recordToggle()->recordButton()->click();
        QVERIFY(page->isRecording());
        QVERIFY(video->isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(page->recordToggle()->elapsedSeconds() >= 1.5 && videoMs >= 1500,
                                 10000);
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
