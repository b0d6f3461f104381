#include "support/TestMain.h"

#include "support/ChildProgram.h"
#include "support/MjpegServer.h"
#include "support/VideoClips.h"

#include "app/TarvexSession.h"
#include "app/TarvexWindow.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "frame/studio/AbstractStudioModel.h"
#include "live/connection/ReceiverManager.h"
#include "live/exg/PageExG.h"
#include "live/page/AbstractGridSettings.h"
#include "live/recording/RecorderWidget.h"
#include "tracking/model/QuendorModel.h"
#include "tracking/pages/PageQuendor.h"
#include "tracking/pages/QuendorWidget.h"
#include "tracking/settings/PageQuendorSettings.h"
#include "tracking/settings/QuendorModelSettings.h"
#include "video/capture/VideoWidget.h"
#include "video/codec/VideoFileDecoder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

// Set in the child: the page that records ("PageEXG" or "PageQuendor") and the camera.
const char* const PageKey = "TARVEX_RECORD_KILL_PAGE";
const char* const CameraKey = "TARVEX_RECORD_KILL_CAMERA";
const QByteArray RecordingLine = "RECORDING ";
const QByteArray VideoLine = "VIDEO ";
// The video the recorder has taken when the child is killed.
constexpr qint64 KillAfterMs = 6000;
// What the file must already hold, read back while it is written, before the kill: made
// as it goes, not only at the end. The taken video runs ahead of the file by the fragment
// being made (key frames 2 s apart) and the frames queued for the encoder or inside it,
// which a loaded machine or a sanitizer build stretches: so the kill's cost is measured
// against what the file was seen to hold, not against the time taken.
constexpr qint64 HeldBeforeKillMs = 1500;
// What a crash may cost of the file's last fragment: frames it names whose bytes had not
// reached the file (key frames 2 s apart, and the frames inside the encoder).
constexpr qint64 LostAtMostMs = 4500;

bool writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The last number given on a line that starts with the prefix; -1 without one.
qint64 lastValue(const QByteArray& output, const QByteArray& prefix)
{
    qint64 value = -1;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(prefix))
            value = line.mid(prefix.size()).trimmed().toLongLong();
    return value;
}

// How much video our player's decoder finds in the file now; 0 when it opens none.
qint64 readableMs(const QString& video)
{
    VideoFileDecoder decoder;
    QString error;
    return decoder.open(video, &error) ? decoder.durationMs() : 0;
}

}

// A program killed while it records (SIGKILL: no handler runs, nothing is completed)
// keeps the video recorded up to a few seconds before the kill, readable by our
// player's decoder and by ffprobe, on the tracking page and on the ExG page with a camera.
class TestRecordKill : public QObject
{
    Q_OBJECT

private slots:
    void aKilledRecordKeepsItsVideo_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("tracking") << QString::fromLatin1(PageQuendor::Name);
        QTest::newRow("ExG with a camera") << QStringLiteral("PageEXG");
    }
    void aKilledRecordKeepsItsVideo()
    {
        if (qEnvironmentVariableIsSet(PageKey))
            QSKIP("Inside the child");
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffmpeg is needed for the network camera and ffprobe");
        QFETCH(QString, page);
        MjpegServer camera(25);
        QVERIFY(camera.start());
        ChildProgram home;
        QVERIFY(home.isValid());
        QProcess child;
        // Only the child reads them: set for its start, gone again before the next test.
        qputenv(PageKey, page.toUtf8());
        qputenv(CameraKey, camera.url().toUtf8());
        const bool launched = home.launch(child, QCoreApplication::applicationFilePath(),
                                          QProcess::ForwardedErrorChannel,
                                          {"childRecordsUntilKilled"});
        qunsetenv(PageKey);
        qunsetenv(CameraKey);
        QVERIFY(launched);

        QByteArray output;
        QString video;
        qint64 held = 0;
        // A camera starved for minutes fails here, with the child's words, not in the
        // test's own watchdog. The file is read again at each word of the child's.
        const QDeadlineTimer deadline(150000);
        while ((video.isEmpty() || lastValue(output, VideoLine) < KillAfterMs
                || held < HeldBeforeKillMs)
               && !deadline.hasExpired()
               && child.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            output += child.readAllStandardOutput();
            const int at = output.indexOf(RecordingLine);
            if (video.isEmpty() && at >= 0 && output.indexOf('\n', at) > at) {
                const QByteArray line = output.mid(at + RecordingLine.size());
                video = QString::fromUtf8(line.left(line.indexOf('\n'))) + "video.mp4";
            }
            if (!video.isEmpty() && lastValue(output, VideoLine) >= KillAfterMs)
                held = std::max(held, readableMs(video));
        }
        const qint64 videoMs = lastValue(output, VideoLine);
        QVERIFY2(videoMs >= KillAfterMs, output.right(3000).constData());
        QVERIFY2(held >= HeldBeforeKillMs,
                 qPrintable(QString("the file held %1 ms of the %2 ms taken while recording")
                                .arg(held)
                                .arg(videoMs)));
        ::kill(child.processId(), SIGKILL);
        QVERIFY(child.waitForFinished(TestWaitGuardMs));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(QFileInfo::exists(video), qPrintable(video));

        // Our player's decoder opens it and reads every frame to its end.
        VideoFileDecoder decoder;
        QString error;
        QVERIFY2(decoder.open(video, &error), qPrintable(error));
        const qint64 duration = decoder.durationMs();
        qInfo("video %lld ms of %lld ms taken; %lld ms read back before the kill", duration,
              videoMs, held);
        // Nothing the file held is lost to the kill; the child may have added more while
        // the kill was on its way.
        QVERIFY2(duration >= held,
                 qPrintable(QString("video %1 ms, %2 ms before the kill").arg(duration).arg(held)));
        QImage frame;
        qint64 position = -1;
        QList<qint64> starts;
        while (decoder.read(frame, position)) {
            QVERIFY(starts.isEmpty() || position > starts.last());
            starts << position;
        }
        QVERIFY(starts.size() > 2);
        const qint64 last = starts.last();
        const int frames = int(starts.size());
        QVERIFY(last >= duration - LostAtMostMs);
        // Seeks land on the frame shown at the time, in the last fragment too.
        const QList<qint64> targets{duration / 2, starts[frames / 3], starts[2 * frames / 3] - 1,
                                    last, last + 1000, 0};
        for (const qint64 target : targets) {
            const auto after = std::upper_bound(starts.cbegin(), starts.cend(), target);
            const qint64 shown = after == starts.cbegin() ? starts.first() : *(after - 1);
            QVERIFY(decoder.seek(target));
            QVERIFY(decoder.read(frame, position));
            QCOMPARE(position, shown);
        }

        const QJsonObject probe = VideoClips::probe(video);
        const QJsonObject stream = probe.value("streams").toArray().first().toObject();
        QCOMPARE(stream.value("codec_name").toString(), QString("h264"));
        QCOMPARE(stream.value("nb_read_frames").toString().toInt(), frames);
        const double seconds = VideoClips::durationSeconds(video);
        QVERIFY2(std::abs(seconds * 1000 - duration) <= 100, qPrintable(QString::number(seconds)));
    }

    // The child: the application as main runs it, recording a network camera on the
    // page it is told; it says its record folder and how much video it has taken.
    void childRecordsUntilKilled()
    {
        const QString pageName = qEnvironmentVariable(PageKey);
        if (pageName.isEmpty())
            QSKIP("Run in a child process by aKilledRecordKeepsItsVideo");
        const QString camera = "network:" + qEnvironmentVariable(CameraKey);
        VideoWidget::Timing timing;
        timing.firstSelectMs = 50;
        timing.cameraCheckMs = 3600 * 1000;
        VideoWidget::setTiming(timing);
        const QString data = AbstractStudioModel::dataFolder();
        QVERIFY(writeFile(data + "Settings.xml",
                          "<?xml version=\"1.0\"?>\n<TarvexSettings>\n"
                          "<EnableVirtualDevices>true</EnableVirtualDevices>\n<Tabs>"
                              + pageName.toUtf8() + "</Tabs>\n<LastTab>" + pageName.toUtf8()
                              + "</LastTab>\n</TarvexSettings>\n"));
        const bool tracking = pageName == QLatin1String(PageQuendor::Name);
        if (tracking) {
            PageQuendorSettings cameras(data + PageQuendorSettings::FileName);
            auto* entry = new QuendorModelSettings();
            entry->setTitle("Maze");
            entry->setCamera(camera);
            cameras.cameras()->append(entry);
            QVERIFY(cameras.save());
        } else {
            AbstractGridSettings page(data + "PageEXG.xml");
            page.setReceiversSettings("Virtual|GeneratorDevice");
            page.setLastCamera(camera);
            page.setRecordFromCamera(true);
        }

        const TarvexSession session = TarvexSession::Start();
        QWidget* current = session.window->tabWidget()->currentWidget();
        VideoWidget* video = nullptr;
        QString folder;
        if (tracking) {
            auto* page = qobject_cast<PageQuendor*>(current);
            QVERIFY(page);
            QCOMPARE(page->panelList().size(), 1);
            auto* panel = static_cast<QuendorWidget*>(page->panelList().first());
            video = panel->videoWidget();
            QTRY_VERIFY_WITH_TIMEOUT(video->currentFrameSize().width() > 0, TestWaitGuardMs);
            // The tracker has processed a frame once the overlay is drawn.
            QTRY_VERIFY_WITH_TIMEOUT(!panel->model()->frameSize().isEmpty(), TestWaitGuardMs);
            panel->recordButton()->click();
            QVERIFY(panel->isRecording());
            folder = panel->lastRecordFolder();
        } else {
            auto* page = qobject_cast<PageExG*>(current);
            QVERIFY(page);
            for (ReceiverManager* panel : page->managers()) {
                if (panel->receiver() == page->generatorReceiver())
                    panel->connectButton()->click();
            }
            QTRY_COMPARE_WITH_TIMEOUT(page->processorList().size(), 1, TestWaitGuardMs);
            video = page->cameraWidget();
            QTRY_VERIFY_WITH_TIMEOUT(video->currentFrameSize().width() > 0, TestWaitGuardMs);
            page->recordToggle()->recordButton()->click();
            QVERIFY(page->isRecording());
            folder = page->recordFolder();
        }
        QVERIFY(video->isRecording());
        std::printf("%s%s\n", RecordingLine.constData(), qPrintable(folder));
        std::fflush(stdout);
        connect(video, &VideoWidget::recordDurationChanged, this, [](qlonglong ms) {
            std::printf("%s%lld\n", VideoLine.constData(), ms);
            std::fflush(stdout);
        });
        // Runs until the parent kills it.
        session.exec();
        QFAIL("The child was to be killed while recording");
    }
};

TARVEX_TEST_MAIN(TestRecordKill)
#include "tst_recordkill.moc"
