#include "core/platform/ArrivalClock.h"
#include "devices/processing/DeviceProcessor.h"
#include "core/server/HTWSCommand.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "frame/gridstudio/AbstractGridStudioModel.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "support/FailingWrites.h"
#include "support/ConsoleCapture.h"
#include "viewer/export/FileExportData.h"
#include "viewer/export/RecordTableExport.h"
#include "video/sources/FrameSource.h"
#include "core/server/HTWSServer.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EdfAnnotationFile.h"
#include "frame/experiment/ExperimentInfo.h"
#include "live/recording/RecorderWidget.h"
#include "signal/values/PatientInfo.h"
#include "support/ExgPageFixture.h"
#include "support/HttpFetch.h"
#include "support/VideoTimers.h"
#include "support/MessageBoxCatcher.h"
#include "support/MneReader.h"
#include "support/NetworkCameraRates.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/VideoClips.h"
#include "video/codec/VideoRecorder.h"
#include "video/sources/SyntheticFrameSource.h"
#include "widgets/factories/IconWidget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>

#include <algorithm>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <cmath>
#include <csignal>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ExgPageFixture;

namespace {

constexpr int Rate = 250;

// One second of a 10 Hz sine on every channel.
QList<QList<float>> second(int channels)
{
    QList<float> samples;
    for (int i = 0; i < Rate; ++i)
        samples.append(float(50.0 * std::sin(2 * M_PI * 10.0 * i / Rate)));
    return QList<QList<float>>(channels, samples);
}

void pushSeconds(AbstractReceiver* receiver, int seconds)
{
    for (int s = 0; s < seconds; ++s) {
        for (AbstractDevice* device : receiver->devices()) {
            auto* fake = static_cast<FakeDevice*>(device);
            fake->push(second(fake->channelCount()));
        }
        deliver();
    }
}

QStringList annotationTexts(const QString& path)
{
    EDFReader reader(path);
    if (!reader.open())
        return {};
    return reader.getAnnotations().values();
}

// The synchronisation marks of the event log, in order.
QStringList logMarks(const QString& folder)
{
    return logTexts(folder).filter(QRegularExpression("^Sync\\d+\\.\\d$"));
}

// A camera of generated frames, capturing, and the page recording from it.
void recordFromCamera(PageExG& page)
{
    auto* frames = new SyntheticFrameSource();
    frames->setGenerator([](int index) { return VideoClips::barcodeFrame(index); }, 20);
    QSignalSpy fetched(page.cameraWidget(), &VideoWidget::fetchFrame);
    page.cameraWidget()->startFrameSource(frames);
    QVERIFY(fetched.wait(TestWaitGuardMs));
    page.settings()->setRecordFromCamera(true);
}

// Whether a camera records beside the devices.
void addCameraRows()
{
    QTest::addColumn<bool>("camera");
    QTest::newRow("camera recording") << true;
    QTest::newRow("no camera") << false;
}

QStringList recordFolders(const QString& records)
{
    return QDir(records).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Notes, when the record's folder is finalized, whether the camera had finished its file.
class WatchedPage : public PageExG
{
public:
    bool cameraDoneAtFinalize = false;
    bool sceneBeforeFinalize = true;
    QString finalizedFolder;

protected:
    void recordFolderFinalized(QString folder) override
    {
        finalizedFolder = folder;
        VideoRecorder* camera = cameraWidget() ? cameraWidget()->currentRecorder() : nullptr;
        cameraDoneAtFinalize = camera && camera->recorderState() == QMediaRecorder::StoppedState;
        sceneBeforeFinalize = QFileInfo::exists(folder + "Scene.xml");
    }
};

} // namespace

// The record of the ExG page: one folder for every connected device, the experiment
// description and event log beside the recordings, the camera video, the scene copy, and
// the refusals, questions and failures around it.
class TestExgRecording : public QObject
{
    Q_OBJECT

    Session exg;
    std::unique_ptr<GridFixtureModel>& model = exg.model;
    std::unique_ptr<PageExG>& page = exg.page;

    QString records() const { return model->recordsFolder(); }
    QPushButton* annotationButton(const QString& text)
    {
        auto* annotations = qobject_cast<AnnotationsWidget*>(page->toolTabWidget()->widget(1));
        for (QPushButton* button : annotations->buttons()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

    void recordNetworkCamera(int cameraRate, bool loseCamera)
    {
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffmpeg is needed for the network camera and ffprobe");
        MjpegServer camera(cameraRate);
        QVERIFY(camera.start());
        exg.open();
        exg.connectNames({"A"});
        VideoWidget* video = page->cameraWidget();
        QVERIFY(showNetworkCamera(video, camera));
        page->settings()->setRecordFromCamera(true);

        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        QVERIFY(video->isRecording());
        if (loseCamera) {
            QTRY_VERIFY_WITH_TIMEOUT(page->recordToggle()->elapsedSeconds() >= 0.8,
                                     TestWaitGuardMs);
            camera.kill();
        }
        QTRY_VERIFY_WITH_TIMEOUT(page->recordToggle()->elapsedSeconds() >= 2.5, TestWaitGuardMs);
        // The page may end the record before a loaded encoder has completed the video;
        // the video says when it has.
        QSignalSpy videoDone(video, &VideoWidget::recordStopped);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(!videoDone.isEmpty(), TestWaitGuardMs);

        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        // A picture stands for the time until the next one comes: a video's ends are known to
        // a frame of the camera's own when it is slower than the recording's rate.
        const double frame = 1.0 / std::min<double>(cameraRate, video->networkRecordingFrameRate());
        const double seconds = VideoClips::durationSeconds(folder + "video.mp4");
        qInfo("record %.3f s, video %.3f s", info.getDuration(), seconds);
        // The record's clock and the camera's start and stop a file write or two apart,
        // which a loaded machine stretches.
        QVERIFY2(qAbs(seconds - info.getDuration()) <= frame + 0.1,
                 qPrintable(QString("video %1 s, record %2 s").arg(seconds)
                                .arg(info.getDuration())));
    }

private slots:
    void initTestCase()
    {
        // The rows read the video file once its recording is told stopped: a loaded
        // machine's encoder may take longer than the widget's own wait to complete it.
        waitForWholeVideoFiles();
        exg.start();
        model->gridSettings()->setSyncAnnotation(false);
        // A stop waits for the samples of before it the devices have still to send; the
        // fake devices send none by themselves, so it does not wait long for them.
        DeviceProcessor::setFinishWait(200);
    }
    void init()
    {
        removePageFiles();
        QDir(records()).removeRecursively();
        QDir().mkpath(records());
    }
    void cleanup()
    {
        exg.close();
        model->gridSettings()->setSyncAnnotation(false);
    }
    void cleanupTestCase() { model.reset(); }

    void twoDevicesRecordIntoOneFolder()
    {
        exg.open();
        page->settings()->setSelectedSubject("subject-1");
        FakeReceiver* receiver = exg.connectNames({"B", "A"});
        QCOMPARE(page->processorList().size(), 2);
        QSignalSpy tabIcon(page.get(), &AbstractPage::tabExtraWidgetChange);

        page->recordToggle()->recordButton()->click();
        QVERIFY(page->isRecording());
        QVERIFY(page->recordToggle()->isRecording());
        const QString folder = page->recordFolder();
        QCOMPARE(QFileInfo(QDir::cleanPath(folder)).absolutePath(), QDir::cleanPath(records()));
        QVERIFY2(QRegularExpression("^\\d{4}\\.\\d\\d\\.\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}$")
                     .match(QDir(folder).dirName()).hasMatch(),
                 qPrintable(folder));
        QCOMPARE(tabIcon.count(), 1);
        QVERIFY(qobject_cast<IconWidget*>(tabIcon.first().first().value<QWidget*>()));
        QCOMPARE(page->recordingIcon()->size(), QSize(16, 16));
        // A second start leaves the first record alone.
        QVERIFY(!page->startRecord());
        QCOMPARE(page->recordFolder(), folder);

        pushSeconds(receiver, 2);
        QPushButton* beginning = annotationButton("Начало");
        QVERIFY(beginning && beginning->isEnabled());
        beginning->click();
        page->addAnnotation("Stimulus", true);
        page->experimentTitleEdit()->setText("Maze, day 1");
        QCOMPARE(page->experimentInfo()->getTitle(), QString("Maze, day 1"));
        page->settings()->setSelectedSubject("subject-2");
        pushSeconds(receiver, 2);

        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QVERIFY(!page->recordToggle()->isRecording());
        QVERIFY(!page->experimentInfo());
        QVERIFY(page->experimentTitleEdit()->text().isEmpty());
        QVERIFY(!page->stopRecord());
        QCOMPARE(tabIcon.count(), 2);
        QCOMPARE(tabIcon.last().first().value<QWidget*>(), nullptr);
        QVERIFY(!annotationButton("Начало")->isEnabled());

        // Devices in processor order (the order they connected: the auto-connect list
        // is sorted).
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{"A.edf", "A.zmd", "B.edf", "B.zmd", "Experiment.exml",
                              "Experiment.log", "Scene.xml"}));
        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        QCOMPARE(info.getRecords(), QString("A.edf\nB.edf"));
        QCOMPARE(info.getTitle(), QString("Maze, day 1"));
        QCOMPARE(info.getSubjectGuid(), QString("subject-2"));
        QVERIFY(info.getMedia().isEmpty());
        QVERIFY(info.getDuration() > 0);
        // The event log takes the button's text as written, as it takes the server's; the
        // files take it in Latin letters.
        QCOMPARE(logTexts(folder), (QStringList{"Начало", "Stimulus"}));
        // The scene's copy holds the devices; the page's scene keeps its own file.
        VisualSetup scene(folder + "Scene.xml");
        QVERIFY(scene.reload());
        QVERIFY(scene.findItem("A") && scene.findItem("B"));
        QCOMPARE(page->scene()->getFilepath(), QString("VisualPageEXG.xml"));

        for (const QString& device : {QString("A"), QString("B")}) {
            EDFReader reader(folder + device + ".edf");
            QVERIFY(reader.open());
            QCOMPARE(reader.samplingRate(), float(Rate));
            QCOMPARE(reader.getChannelNames(), (QStringList{"O1", "O2"}));
            QCOMPARE(reader.getSeconds(), 4.0);
            const PatientInfo header = reader.patientInfo();
            QCOMPARE(header.equipment, device);
            QCOMPARE(header.patientAdditional, QString("EXG"));
            QVERIFY2(header.recordingAdditional.startsWith(QCoreApplication::applicationName()),
                     qPrintable(header.recordingAdditional));
            QCOMPARE(reader.getAnnotations().values(), (QStringList{"Nachalo", "Stimulus"}));
        }
    }

    void theRecordHeader()
    {
        const PatientInfo header = PageExG::RecordHeader("PageEXG", "Headset 7");
        QCOMPARE(header.sex, -1);
        QCOMPARE(header.equipment, QString("Headset 7"));
        QCOMPARE(header.patientAdditional, QString("EXG"));
        QCOMPARE(PageExG::RecordHeader("PageSorvikaPage", "x").patientAdditional,
                 QString("Sorvika"));
        QCOMPARE(header.recordingAdditional,
                 QCoreApplication::applicationName() + " " + AppHelper::appVersion(true));
        QVERIFY(header.patientName.isEmpty() && header.adminCode.isEmpty());
        QCOMPARE(header.startYear, 0);
        // A record's start goes into every header, to the millisecond.
        const QDateTime start(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
        const PatientInfo started =
            PageExG::RecordHeader("PageEXG", "Headset 7", start.toMSecsSinceEpoch());
        QCOMPARE(QDateTime(QDate(started.startYear, started.startMonth, started.startDay),
                           QTime(started.startHour, started.startMinute, started.startSecond,
                                 started.startMillisecond)),
                 start);
    }

    void noDeviceNoRecord()
    {
        exg.open();
        QVERIFY(!page->recordToggle()->recordButton()->isEnabled());
        QVERIFY(!page->startRecord());
        QVERIFY(!page->lastRecordError().isEmpty());
        QVERIFY(recordFolders(records()).isEmpty());
        QVERIFY(!page->isRecording());
    }

    void aFolderThatCannotBeMadeRefusesTheStart()
    {
        exg.open();
        exg.connectNames({"A"});
        // Even root cannot make a folder below a file.
        QDir(records()).removeRecursively();
        QFile blocker(QDir::cleanPath(records()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        MessageBoxCatcher boxes;
        page->recordToggle()->recordButton()->click();
        QVERIFY(!page->isRecording());
        QVERIFY(!page->recordToggle()->isRecording());
        QVERIFY(!page->experimentInfo());
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown.first().text.contains("record folder"),
                 qPrintable(boxes.shown.first().text));
        QCOMPARE(page->lastRecordError(), boxes.shown.first().text);
        QVERIFY(!page->processorList().first()->isRecording());

        QVERIFY(QFile::remove(QDir::cleanPath(records())));
        QDir().mkpath(records());
        QVERIFY(page->startRecord());
        QVERIFY(page->lastRecordError().isEmpty());
    }

    void noFileThatCanBeWrittenRefusesTheStart()
    {
        exg.open();
        // No record of whole samples exists for this rate, so its writer refuses to open.
        exg.connectNames({"Odd"}, [](const QString& name) {
            return new FakeDevice(name, {"O1"}, 1e-7f);
        });
        QVERIFY(!page->startRecord());
        QVERIFY(!page->isRecording());
        QVERIFY(!page->processorList().first()->isRecording());
        QVERIFY2(page->lastRecordError().contains("No recording file"),
                 qPrintable(page->lastRecordError()));
        // The folder made for the record is gone again.
        QVERIFY(recordFolders(records()).isEmpty());
    }

    void namesFromDevicesBecomeSafeDistinctFiles()
    {
        exg.open();
        exg.connectNames({"Same"});
        exg.connectNames({"Same"});
        exg.connectNames({"../up"});
        QCOMPARE(page->processorList().size(), 3);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        QVERIFY(page->stopRecord());
        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        const QStringList files = info.recordList();
        QCOMPARE(files.size(), 3);
        QCOMPARE(files[0], QString("Same.edf"));
        QCOMPARE(files[1], QString("Same-2.edf"));
        QVERIFY(!files[2].contains('/'));
        // Every named file lies in the folder.
        QCOMPARE(info.recordFiles().size(), 3);
        QVERIFY(QDir(records()).entryList(QDir::Files).isEmpty());
    }

    void aQueuedAnnotationCommandStampsItsArrival()
    {
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        // The message arrived after the first second's samples; two more seconds were sent
        // before its turn came. The clock moves on first, so the later blocks are later.
        const qint64 arrivedUs = ArrivalClock::nowUs();
        QTRY_VERIFY(ArrivalClock::nowUs() > arrivedUs);
        pushSeconds(receiver, 2);
        HTWSCommand* command = nullptr;
        for (HTWSCommand* candidate : page->commands())
            if (candidate->name() == "addedfannotation")
                command = candidate;
        QVERIFY(command);
        command->setArrivalUs(arrivedUs);
        QJsonObject result;
        QMap<QString, QString> args{{"text", "Stimulus"}};
        QVERIFY(command->processCommand(Referrer::WebSocket, result, args));
        pushSeconds(receiver, 1);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        const QList<qint64> onsets = reader.getAnnotations().keys(QString("Stimulus"));
        QCOMPARE(onsets.size(), 1);
        // At the first second's last sample, not at the third's: the samples sent by then
        // and the time since at the rate (a millisecond or two here).
        QVERIFY2(onsets.first() >= 1000 && onsets.first() <= 1100,
                 qPrintable(QString::number(onsets.first())));
    }

    void controlCharactersBecomeBlanks()
    {
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        page->addAnnotation("one\ttwo\nthree\x14" "\x15" "four", true);
        page->writeEventLog("log\r\nline");
        pushSeconds(receiver, 1);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        // In the order of time, the mark (logged once its file holds it) first.
        QCOMPARE(logTexts(folder), (QStringList{"one two three  four", "log  line"}));
        QCOMPARE(annotationTexts(folder + "A.edf"), QStringList{"one two three four"});
        QCOMPARE(AbstractGridPage::PlainText(QString("a") + QChar(0x7F) + QChar(0x85) + "b\u00e9"),
                 QString("a  b\u00e9"));
    }

    void theCameraRecordsIntoTheFolder()
    {
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffprobe is needed to read the video");
        auto* watched = new WatchedPage();
        exg.open(watched);
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* frames = new SyntheticFrameSource();
        frames->setGenerator([](int index) { return VideoClips::barcodeFrame(index); }, 20);
        QSignalSpy fetched(page->cameraWidget(), &VideoWidget::fetchFrame);
        page->cameraWidget()->startFrameSource(frames);
        QVERIFY(fetched.wait(TestWaitGuardMs));
        QVERIFY(page->cameraWidget()->isCapturing());
        page->settings()->setRecordFromCamera(true);

        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        QVERIFY(page->cameraWidget()->isRecording());
        QCOMPARE(page->experimentInfo()->getMedia(), QString("video.mp4"));
        QTRY_VERIFY_WITH_TIMEOUT(page->cameraWidget()->currentRecorder()->duration() >= 1000,
                                 TestWaitGuardMs);
        pushSeconds(receiver, 1);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);

        QCOMPARE(watched->finalizedFolder, folder);
        QVERIFY(watched->cameraDoneAtFinalize);
        QVERIFY(!watched->sceneBeforeFinalize);
        QVERIFY(QFileInfo::exists(folder + "Scene.xml"));
        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        QCOMPARE(info.mediaFiles(), QStringList{QFileInfo(folder + "video.mp4").canonicalFilePath()});
        const QJsonObject probe = VideoClips::probe(folder + "video.mp4");
        const double seconds = probe.value("format").toObject().value("duration").toString()
                                    .toDouble();
        QVERIFY2(seconds >= 0.9, qPrintable(QString::number(seconds)));
    }

    void aNetworkCameraVideoLastsAsLongAsTheRecord_data() { addNetworkCameraRates(); }
    void aNetworkCameraVideoLastsAsLongAsTheRecord()
    {
        QFETCH(int, cameraRate);
        recordNetworkCamera(cameraRate, false);
    }

    // A camera that loses power while recording: its last picture lasts to the stop.
    void aLostNetworkCameraVideoLastsAsLongAsTheRecord() { recordNetworkCamera(12, true); }

    void lostCameraFramesAreShownAndLogged()
    {
        exg.open();
        exg.connectNames({"A"});
        auto* frames = new SyntheticFrameSource();
        page->cameraWidget()->startFrameSource(frames);
        // Taken well before the start: a frame stamped in the record's first millisecond is
        // the record's own and would count among its frames.
        frames->push(VideoClips::barcodeFrame(0), FrameSource::timestampNow() - 100);
        page->settings()->setRecordFromCamera(true);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        QLabel* shown = page->recordToggle()->droppedFramesLabel();
        QVERIFY(shown->isHidden());
        // Frames stamped no later than the one before are lost to the recording.
        const qint64 stamp = FrameSource::timestampNow();
        for (int i = 0; i < 4; ++i)
            frames->push(VideoClips::barcodeFrame(i), stamp + (i < 2 ? 40 * i : 0));
        QVERIFY(!shown->isHidden());
        QCOMPARE(shown->text(), VideoRecorder::droppedFramesText(2, 4));
        // Frames taken after the last loss count too: the record ends with the final figure.
        for (int i = 4; i < 7; ++i)
            frames->push(VideoClips::barcodeFrame(i), stamp + 40 * i);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        const QString lost = VideoRecorder::droppedFramesText(2, 7);
        QVERIFY2(logTexts(folder).contains(lost), qPrintable(logTexts(folder).join(" | ")));
        QVERIFY(!shown->isHidden());
        QCOMPARE(shown->text(), lost);

        // The next record starts with nothing lost.
        QVERIFY(page->startRecord());
        QVERIFY(shown->isHidden());
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
    }

    void withoutRecordFromCameraTheRecordEndsAtOnce()
    {
        exg.open();
        exg.connectNames({"A"});
        auto* frames = new SyntheticFrameSource();
        frames->setGenerator([](int index) { return VideoClips::barcodeFrame(index); }, 20);
        QSignalSpy fetched(page->cameraWidget(), &VideoWidget::fetchFrame);
        page->cameraWidget()->startFrameSource(frames);
        QVERIFY(fetched.wait(TestWaitGuardMs));
        QVERIFY(!page->settings()->getRecordFromCamera());
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        QVERIFY(!page->cameraWidget()->isRecording());
        QVERIFY(page->stopRecord());
        QVERIFY(!page->isRecording());
        QVERIFY(!QFileInfo::exists(folder + "video.mp4"));
        QVERIFY(QFileInfo::exists(folder + "Scene.xml"));
        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        QVERIFY(info.getMedia().isEmpty());
    }

    void aCameraThatFailsAloneLeavesTheRecordRunning()
    {
        exg.open();
        exg.connectNames({"A"});
        QVERIFY(page->startRecord());
        emit page->cameraWidget()->recordStopped(QString());
        QVERIFY(page->isRecording());
        QVERIFY(page->experimentInfo());
    }

    void syncMarksWhileTheSettingIsOn()
    {
        PageExG::setSyncInterval(50);
        model->gridSettings()->setSyncAnnotation(true);
        exg.open();
        PageExG::setSyncInterval(0);
        FakeReceiver* receiver = exg.connectNames({"A"});
        QVERIFY(page->syncAnnotationTimer()->isActive());
        QCOMPARE(page->syncAnnotationTimer()->interval(), 50);
        QSignalSpy due(page->syncAnnotationTimer(), &QTimer::timeout);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        // A mark is logged once its file holds it, with the samples of its second.
        QTRY_VERIFY(due.size() >= 3);
        pushSeconds(receiver, 1);
        model->gridSettings()->setSyncAnnotation(false);
        QVERIFY(!page->syncAnnotationTimer()->isActive());
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QVERIFY(logTexts(folder).size() >= 1);

        const QStringList marks = logTexts(folder);
        for (const QString& mark : marks)
            QVERIFY2(QRegularExpression("^Sync\\d+\\.\\d$").match(mark).hasMatch(),
                     qPrintable(mark));
        const QStringList inFile = annotationTexts(folder + "A.edf");
        QCOMPARE(inFile, marks);
        // The wall clock ran on while the device sent nothing: each mark's label names the
        // time its onset has, one reading of the record's clock.
        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        const QMap<qint64, QString> onsets = reader.getAnnotations();
        for (auto it = onsets.cbegin(); it != onsets.cend(); ++it) {
            const double named = it.value().mid(4).toDouble();
            QVERIFY2(std::abs(it.key() / 1000.0 - named) <= 0.05 + 1e-9,
                     qPrintable(QString("%1 at %2 ms").arg(it.value()).arg(it.key())));
        }
    }

    // A device whose samples lag behind the first one's (its link is slower) gets each
    // Sync mark at the time the label names, as the first device's file does.
    void syncMarksLieAtTheirLabelsInEveryFile()
    {
        PageExG::setSyncInterval(50);
        model->gridSettings()->setSyncAnnotation(true);
        exg.open();
        PageExG::setSyncInterval(0);
        FakeReceiver* receiver = exg.connectNames({"A", "B"});
        QCOMPARE(receiver->devices().size(), 2);
        auto* lagging = static_cast<FakeDevice*>(receiver->devices().last());
        QSignalSpy due(page->syncAnnotationTimer(), &QTimer::timeout);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        for (AbstractDevice* device : receiver->devices()) {
            auto* fake = static_cast<FakeDevice*>(device);
            if (fake != lagging)
                fake->push(second(fake->channelCount()));
        }
        deliver();
        // A mark is logged once every file holds it: the lagging device's too.
        QTRY_VERIFY(due.size() >= 2);
        lagging->push(second(lagging->channelCount()));
        deliver();
        model->gridSettings()->setSyncAnnotation(false);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);

        const QStringList marks = logMarks(folder);
        for (const QString& device : {QStringLiteral("A"), QStringLiteral("B")}) {
            EDFReader reader(folder + device + ".edf");
            QVERIFY(reader.open());
            const QMap<qint64, QString> onsets = reader.getAnnotations();
            QCOMPARE(onsets.values(), marks);
            for (auto it = onsets.cbegin(); it != onsets.cend(); ++it) {
                const double named = it.value().mid(4).toDouble();
                QVERIFY2(std::abs(it.key() / 1000.0 - named) <= 0.05 + 1e-9,
                         qPrintable(QString("%1: %2 at %3 ms").arg(device, it.value())
                                        .arg(it.key())));
            }
        }
    }

    // A mark due while the record stops, as the camera completes its video, goes nowhere:
    // the files are closed by then, so the event log does not take it either. MNE finds in
    // the file every mark of the log, and none after the record's length.
    void aMarkDueAsTheRecordStopsIsInTheFileOrNowhere_data() { addCameraRows(); }
    void aMarkDueAsTheRecordStopsIsInTheFileOrNowhere()
    {
        QFETCH(bool, camera);
        PageExG::setSyncInterval(50);
        model->gridSettings()->setSyncAnnotation(true);
        exg.open();
        PageExG::setSyncInterval(0);
        FakeReceiver* receiver = exg.connectNames({"A"});
        if (camera)
            recordFromCamera(*page);
        QSignalSpy due(page->syncAnnotationTimer(), &QTimer::timeout);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        QTRY_VERIFY(due.size() >= 3);
        pushSeconds(receiver, 1);
        // From here marks fall due at every turn of the event loop, the stop's included.
        page->syncAnnotationTimer()->setInterval(0);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        model->gridSettings()->setSyncAnnotation(false);

        MneRecording recording;
        QString reason;
        QVERIFY2(MneReader::read(folder + "A.edf", recording, reason), qPrintable(reason));
        QStringList inFile;
        double lastOnset = 0;
        for (const auto& [onset, text] : std::as_const(recording.annotations)) {
            inFile << text;
            lastOnset = std::max(lastOnset, onset);
        }
        const QStringList marks = logMarks(folder);
        QCOMPARE(inFile, marks);
        const double fileSeconds = recording.microvolts.first().size() / recording.samplingRate;
        QVERIFY2(lastOnset <= fileSeconds, qPrintable(QString::number(lastOnset)));
        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        // The mark names its second rounded to a tenth.
        const double lastMark = marks.last().mid(4).toDouble() - 0.05;
        QVERIFY2(lastMark <= info.getDuration(),
                 qPrintable(QString("%1 after %2 s").arg(marks.last()).arg(info.getDuration())));
    }

    // A stop while the camera records is answered over either protocol once the record
    // has ended whole: the video complete, the scene written.
    void aStopWithTheCameraIsAnsweredOnceTheRecordHasEnded_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::newRow("HTTP") << false;
        QTest::newRow("WebSocket") << true;
    }
    void aStopWithTheCameraIsAnsweredOnceTheRecordHasEnded()
    {
        QFETCH(bool, webSocket);
        exg.open();
        HTWSServer* server = model->server();
        const ServedCommands served(server, *page);
        exg.connectNames({"A"});
        recordFromCamera(*page);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        QTRY_VERIFY_WITH_TIMEOUT(page->cameraWidget()->currentRecorder()->duration() >= 500,
                                 TestWaitGuardMs);

        QJsonObject answer;
        // Whether the record had ended whole when the answer came.
        bool endedWhole = false;
        auto take = [&](const QByteArray& text) {
            answer = QJsonDocument::fromJson(text).object();
            const VideoRecorder* video = page->cameraWidget()->currentRecorder();
            endedWhole = !page->isRecording() && QFileInfo::exists(folder + "Scene.xml")
                         && video->recorderState() == QMediaRecorder::StoppedState;
        };
        if (webSocket) {
            QWebSocket client;
            QSignalSpy connected(&client, &QWebSocket::connected);
            client.open(QUrl(QString("ws://127.0.0.1:%1").arg(server->portWebSocket())));
            QVERIFY(connected.wait(TestWaitGuardMs));
            connect(&client, &QWebSocket::textMessageReceived, this,
                    [&](const QString& text) { take(text.toUtf8()); });
            client.sendTextMessage(R"({"command":"StopRecord"})");
            QTRY_VERIFY_WITH_TIMEOUT(!answer.isEmpty(), TestWaitGuardMs);
        } else {
            take(HttpFetch::Get(server->portHTTP(), "stopRecord", TestWaitGuardMs).body);
        }
        QCOMPARE(answer.value("command").toString(), QString("stoprecord"));
        QCOMPARE(answer.value("result"), QJsonValue(true));
        QVERIFY(endedWhole);
    }

    // The box that tells what the files did not take opens after the stop's answer has
    // gone to the client, also when the answer waits for the camera's video.
    void theWarningBoxComesAfterTheStopsAnswer_data() { addCameraRows(); }
    void theWarningBoxComesAfterTheStopsAnswer()
    {
        QFETCH(bool, camera);
        exg.open();
        HTWSServer* server = model->server();
        const ServedCommands served(server, *page);
        FakeReceiver* receiver = exg.connectNames({"A"});
        if (camera)
            recordFromCamera(*page);
        QVERIFY(page->startRecord());
        pushSeconds(receiver, 1);
        // The file fails its writes, as a full disk fails them: the stop says so.
        QVERIFY(failWritesTo(page->recordFolder() + "A.edf") > 0);
        pushSeconds(receiver, 1);

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(client.waitForConnected(TestWaitGuardMs));
        // What the client holds when the box opens; the wait blocks the event loop, so
        // nothing is sent meanwhile.
        QByteArray heldAtBox;
        MessageBoxCatcher boxes;
        boxes.beforeAnswer = [&](QMessageBox&) {
            if (client.bytesAvailable() > 0 || client.waitForReadyRead(TestWaitGuardMs))
                heldAtBox = client.readAll();
        };
        client.write("GET /stoprecord HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), 1, TestWaitGuardMs);
        const QJsonObject answer =
            QJsonDocument::fromJson(heldAtBox.mid(heldAtBox.indexOf("\r\n\r\n") + 4)).object();
        QVERIFY2(answer.value("result").toBool(), heldAtBox.constData());
        QCOMPARE(answer.value("warning").toString(), boxes.shown.first().text);
    }

    // A stop asked again while the camera completes its video waits for the same end: the
    // record is not finalized before the camera is done.
    void aSecondStopWaitsForTheCamera()
    {
        auto* watched = new WatchedPage();
        exg.open(watched);
        exg.connectNames({"A"});
        recordFromCamera(*page);
        QVERIFY(page->startRecord());
        QTRY_VERIFY_WITH_TIMEOUT(page->cameraWidget()->currentRecorder()->duration() >= 500,
                                 TestWaitGuardMs);
        QVERIFY(page->stopRecord());
        QVERIFY(page->stopRecord());
        QVERIFY(watched->finalizedFolder.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QVERIFY(watched->cameraDoneAtFinalize);
        QCOMPARE(recordFolders(records()).size(), 1);
    }

    void aDeviceActionAsksBeforeItAbortsTheRecord_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("yes") << "Yes";
        QTest::newRow("no") << "No";
    }
    void aDeviceActionAsksBeforeItAbortsTheRecord()
    {
        QFETCH(QString, answer);
        exg.open();
        exg.connectNames({"A"});
        // Outside a record nothing is asked.
        MessageBoxCatcher boxes(answer);
        QVERIFY(page->promptDeviceAction("search"));
        QVERIFY(boxes.shown.isEmpty());

        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        page->disconnectAllButton()->click();
        deliver();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().title, QString("Abort record?"));
        QCOMPARE(boxes.shown.first().text,
                 QString("Disconnect will abort record.\r\n\r\nAbort record?"));
        const bool yes = answer == "Yes";
        QCOMPARE(page->isRecording(), !yes);
        QCOMPARE(page->processorList().isEmpty(), yes);
        QCOMPARE(QFileInfo::exists(folder + "Scene.xml"), yes);
    }

    void closingTheTabEndsTheRecord()
    {
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        page->deinit();
        QVERIFY(!page->isRecording());
        QVERIFY(QFileInfo::exists(folder + "Scene.xml"));
        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        QVERIFY(reader.wasClosedProperly());
        page.reset();
    }

    // A start that stalls after the files opened and before the camera started, as a
    // loaded machine stalls it: the files, the Duration, the video and the marks keep the
    // one start. MNE reads the file; its table export holds every sample and mark.
    void aSlowStartKeepsOneStartForFilesVideoAndMarks()
    {
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffprobe reads the video's frames");
        constexpr int StallMs = 1000;
        exg.open();
        const ServedCommands served(model->server(), *page);
        exg.connectNames({GeneratorVirtualDevice::deviceName}, [](const QString&) {
            auto* generator = new GeneratorVirtualDevice();
            generator->setSettings(Rate, 10, 0, 100, {"O1", "O2"}, GeneratorVirtualDevice::Sine,
                                   0, 0, 0);
            generator->start(0);
            return generator;
        });
        QCOMPARE(page->processorList().size(), 1);
        DeviceProcessor* processor = page->processorList().first();
        // Each frame remembers when it was made.
        const auto made = std::make_shared<QHash<int, qint64>>();
        auto* frames = new SyntheticFrameSource();
        frames->setGenerator(
            [made](int index) {
                made->insert(index, FrameSource::timestampNow());
                return VideoClips::barcodeFrame(index);
            },
            25);
        QSignalSpy fetched(page->cameraWidget(), &VideoWidget::fetchFrame);
        page->cameraWidget()->startFrameSource(frames);
        QVERIFY(fetched.wait(TestWaitGuardMs));
        page->settings()->setRecordFromCamera(true);

        qint64 openedMs = -1;
        const QMetaObject::Connection stall =
            connect(processor, &DeviceProcessor::recordingPrepared, this, [&openedMs] {
                openedMs = FrameSource::timestampNow();
                QThread::msleep(StallMs);
            });
        QVERIFY(page->startRecord());
        disconnect(stall);
        QVERIFY(openedMs > 0);
        const QString folder = page->recordFolder();
        QTRY_VERIFY_WITH_TIMEOUT(page->recordToggle()->elapsedSeconds() >= 2.5, TestWaitGuardMs);
        const QJsonObject marked = served.answer("addedfannotation?text=mark16");
        QVERIFY2(marked.value("result").toBool(), qPrintable(QJsonDocument(marked).toJson()));
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        const double duration = info.getDuration();

        // The samples end where the Duration does, within the generator's tick and what a
        // loaded machine adds; the stall is in both or in neither.
        MneRecording recording;
        QString reason;
        QVERIFY2(MneReader::read(folder + "GeneratorDevice.edf", recording, reason),
                 qPrintable(reason));
        const QList<double>& o1 = recording.microvolts.first();
        qsizetype held = o1.size();
        while (held > 0 && std::abs(o1[held - 1]) < 0.5)
            --held;
        const double samplesEnd = held / recording.samplingRate;
        qInfo("Duration %.3f s, samples to %.3f s", duration, samplesEnd);
        QVERIFY2(std::abs(samplesEnd - duration) <= 0.3,
                 qPrintable(QString("samples to %1 s, Duration %2 s").arg(samplesEnd)
                                .arg(duration)));
        QCOMPARE(recording.annotations.size(), 1);
        const double markOnset = recording.annotations.first().first;
        QVERIFY2(markOnset <= duration && markOnset >= samplesEnd - 0.3,
                 qPrintable(QString("mark at %1 s, Duration %2 s").arg(markOnset).arg(duration)));

        // The video starts with the record: its first picture stands for the stall, and
        // every frame lies at the time it was made.
        const QList<int> codes = VideoClips::barcodes(folder + "video.mp4", QSize(320, 240));
        const QList<double> times = VideoClips::frameTimes(folder + "video.mp4");
        QVERIFY(codes.size() >= 10 && codes.size() == times.size());
        QCOMPARE(times.first(), 0.0);
        // The picture standing for the stall is the newest the camera took before the record
        // opened, or else a copy of the first one after.
        QVERIFY2(codes.at(1) == codes.first()
                     || (made->contains(codes.first()) && made->value(codes.first()) <= openedMs),
                 qPrintable(QString("opens with frame %1, then %2").arg(codes.first())
                                .arg(codes.at(1))));
        QVERIFY2(times.at(1) >= StallMs - 50, qPrintable(QString::number(times.at(1))));
        // Each frame's time is the one its source stamped on it, which a loaded machine may
        // put a while after the picture was made.
        QHash<int, qint64> stamped;
        for (const QList<QVariant>& handed : std::as_const(fetched))
            stamped.insert(VideoClips::readBarcode(handed.at(0).value<QImage>()),
                           handed.at(1).toLongLong());
        for (qsizetype i = 1; i < codes.size(); ++i) {
            QVERIFY(made->contains(codes[i]) && stamped.contains(codes[i]));
            const double expected = double(stamped.value(codes[i]) - openedMs);
            QVERIFY2(std::abs(times[i] - expected) <= 60,
                     qPrintable(QString("frame %1 at %2 ms, made at %3 ms")
                                    .arg(codes[i]).arg(times[i]).arg(expected)));
        }

        // The table export holds every sample and the mark, which comes last.
        std::unique_ptr<FileExportData> file(FileExportData::Read(folder + "GeneratorDevice.edf"));
        QVERIFY(file);
        RecordTableExport table({file.get()}, Rate);
        const QString csv = folder + "table.csv";
        QVERIFY2(table.write(csv), qPrintable(table.errorString()));
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().trimmed().split('\n');
        QVERIFY2(lines.size() - 1 >= held, qPrintable(QString::number(lines.size())));
        int markRow = -1;
        for (int i = 1; i < lines.size(); ++i) {
            if (lines[i].contains(";mark16"))
                markRow = i - 1;
        }
        QVERIFY(markRow >= 0);
        QVERIFY2(std::abs(markRow * 1000.0 / Rate - markOnset * 1000.0) <= 1000.0 / Rate,
                 lines[markRow + 1].constData());
    }

    // A setting that would take away a device that records waits for the record's end:
    // set through the server or in the settings, the device records on, marks reach its
    // file, and once the record has ended the device goes (unless the setting came back).
    void aSettingThatRemovesARecordingDeviceWaitsForTheEnd_data()
    {
        QTest::addColumn<bool>("throughServer");
        QTest::addColumn<bool>("backOn");
        QTest::newRow("setsettings") << true << false;
        QTest::newRow("settings page") << false << false;
        QTest::newRow("switched on again") << false << true;
    }
    void aSettingThatRemovesARecordingDeviceWaitsForTheEnd()
    {
        QFETCH(bool, throughServer);
        QFETCH(bool, backOn);
        AbstractGridStudioSettings* settings = model->gridSettings();
        settings->setEnableVirtualDevices(true);
        AbstractGridStudioModel::VirtualDevicesEnabled = true;
        exg.open();
        const ServedCommands served(model->server(), *page);
        GeneratorReceiver* generator = page->generatorReceiver();
        QVERIFY(page->receiverList().contains(generator));
        generator->setAutoConnectableDevices({GeneratorReceiver::GeneratorName}, true);
        QTRY_COMPARE(page->processorList().size(), 1);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        const auto command = [&served](const QString& text) { return served.answer(text); };

        ConsoleCapture console;
        if (throughServer) {
            const QJsonObject answer = command("setsettings?key=EnableVirtualDevices&value=false");
            QVERIFY(answer.value("result").toBool());
            QVERIFY2(answer.value("warning").toString().contains("once the record has ended"),
                     qPrintable(QJsonDocument(answer).toJson()));
        } else {
            settings->setEnableVirtualDevices(false);
        }
        QVERIFY(!settings->getEnableVirtualDevices());
        QCOMPARE(console.count("once the record has ended"), 1);
        deliver();
        QCOMPARE(page->processorList().size(), 1);
        QVERIFY(page->processorList().first()->isRecording());
        QVERIFY(command("addedfannotation?text=after").value("result").toBool());
        if (backOn)
            settings->setEnableVirtualDevices(true);

        QVERIFY(page->stopRecord());
        QTRY_VERIFY(!page->isRecording());
        deliver();
        QCOMPARE(page->receiverList().contains(generator), backOn);
        QCOMPARE(page->processorList().size(), backOn ? 1 : 0);
        QCOMPARE(annotationTexts(folder + GeneratorReceiver::GeneratorName + ".edf"),
                 QStringList{"after"});
        settings->setEnableVirtualDevices(false);
        AbstractGridStudioModel::VirtualDevicesEnabled = false;
    }

    // A mark that no file takes is answered false, and one sent after the stop, while the
    // record still stops, is answered as one with no record running; neither goes into the
    // event log.
    void marksNoFileTakesAreRefused()
    {
        exg.open();
        const ServedCommands served(model->server(), *page);
        FakeReceiver* receiver = exg.connectNames({"A"});
        recordFromCamera(*page);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        const auto mark = [&served](const QString& text) {
            return served.answer("addedfannotation?text=" + text);
        };
        QVERIFY(mark("kept").value("result").toBool());
        // The device leaves without being asked (its link dropped).
        receiver->clearDevices();
        deliver();
        QVERIFY(page->processorList().isEmpty());
        QJsonObject refused = mark("lost");
        QVERIFY(!refused.value("result").toBool());
        QCOMPARE(refused.value("error").toString(),
                 QString("No device of the record is recording"));

        QVERIFY(page->stopRecord());
        QVERIFY(page->isRecording());
        refused = mark("late");
        QVERIFY(!refused.value("result").toBool());
        QCOMPARE(refused.value("error").toString(), QString("Start record first"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QCOMPARE(mark("after").value("error").toString(), QString("Start record first"));
        QCOMPARE(annotationTexts(folder + "A.edf"), QStringList{"kept"});
        QVERIFY(!logTexts(folder).contains("late"));
    }

    // The GUI thread held as the record starts: the device's blocks of that time wait in
    // the queue and arrive after the start. The file holds what the device sent from the
    // start on and nothing from before it, whatever the held stretch and however the
    // blocks were cut.
    void aStarvedStartKeepsNoSamplesFromBeforeIt_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("recorded");
        for (const int held : {0, 1, 25, 250, 525}) {
            for (const int block : {10, 25, 100})
                QTest::addRow("%d held in blocks of %d", held, block) << held << block << 500;
        }
        QTest::newRow("2.1 s held, 1 s recorded") << 525 << 25 << 250;
    }
    void aStarvedStartKeepsNoSamplesFromBeforeIt()
    {
        QFETCH(int, held);
        QFETCH(int, block);
        QFETCH(int, recorded);
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        const auto send = [device, block](int samples) {
            for (int sent = 0; sent < samples; sent += block) {
                const int n = std::min(block, samples - sent);
                device->push(QList<QList<float>>(device->channelCount(),
                                                 QList<float>(n, 20.0f)));
            }
        };
        pushSeconds(receiver, 1);
        send(held);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        send(recorded);
        deliver();
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        QCOMPARE(reader.lengthSamples(), qint64(recorded));
    }

    // What a user relies on: every sample a device sent between the start and the stop is
    // in each file of the record, and nothing else is, and the Duration ends with them. The
    // GUI thread held around the start and around the stop, as a loaded machine holds it:
    // the blocks sent meanwhile wait in the queue, some sent before the start, some before
    // the stop and some after it. Over held stretches and block sizes, for the main file and
    // the motion file; each motion sample is its number, so the motion file shows which
    // samples it holds. The start and the stop are taken as come right after the last block
    // sent before each: a machine that holds this thread between that block and the call
    // must not move them, as the device's samples go on at the rate in that time.
    void aStarvedStopKeepsExactlyTheSamplesSentBeforeIt_data()
    {
        QTest::addColumn<int>("heldAtStart");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<int>("heldAtStop");
        QTest::addColumn<int>("block");
        for (const int heldAtStop : {0, 5, 25, 250, 655}) {
            for (const int block : {10, 25, 100}) {
                for (const int heldAtStart : {0, 130})
                    QTest::addRow("%d held at start, %d at stop, blocks of %d", heldAtStart,
                                  heldAtStop, block)
                        << heldAtStart << 500 << heldAtStop << block;
            }
        }
        QTest::newRow("nothing delivered between start and stop") << 250 << 0 << 500 << 25;
    }
    void aStarvedStopKeepsExactlyTheSamplesSentBeforeIt()
    {
        QFETCH(int, heldAtStart);
        QFETCH(int, recorded);
        QFETCH(int, heldAtStop);
        QFETCH(int, block);
        // Motion at 100 Hz beside 250 Hz: 2 motion samples for every 5 samples.
        constexpr int MotionRate = 100;
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        device->setSensors(true, false);
        int motionNumber = 0;
        const auto send = [&](int samples) {
            for (int sent = 0; sent < samples; sent += block) {
                const int n = std::min(block, samples - sent);
                QList<float> motion;
                for (int i = 0; i < n * MotionRate / Rate; ++i)
                    motion.append(float(++motionNumber));
                device->pushWithMotion(
                    QList<QList<float>>(device->channelCount(), QList<float>(n, 20.0f)),
                    QList<QList<float>>(3, motion));
            }
        };
        pushSeconds(receiver, 1);
        send(heldAtStart);
        const int firstMotion = motionNumber + 1;
        QVERIFY(page->startRecord(device->lastSentUs()));
        const QString folder = page->recordFolder();
        send(recorded);
        deliver();
        send(heldAtStop);
        const int lastMotion = motionNumber;
        QVERIFY(page->stopRecord(device->lastSentUs()));
        // Sent after the stop while the thread is still held.
        send(250);
        QTRY_VERIFY(!page->isRecording());

        const int samples = recorded + heldAtStop;
        const int motionSamples = samples * MotionRate / Rate;
        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        QCOMPARE(qRound64(info.getDuration() * 1000), qint64(samples) * 1000 / Rate);
        EDFReader main(folder + "A.edf");
        QVERIFY(main.open());
        // The writer fills the last data record of 1 s up.
        QCOMPARE(main.lengthSamples(), qint64((samples + Rate - 1) / Rate * Rate));
        EDFReader motion(folder + "A-acc.bdf");
        QVERIFY(motion.open());
        QCOMPARE(motion.lengthSamples(),
                 qint64((motionSamples + MotionRate - 1) / MotionRate * MotionRate));
        const QList<double> x = motion.getChannelData(0, 0, motion.lengthSamples());
        QCOMPARE(x.size(), motion.lengthSamples());
        for (int i = 0; i < x.size(); ++i) {
            const double expected = i < motionSamples ? firstMotion + i : 0;
            QVERIFY2(std::abs(x[i] - expected) < 1,
                     qPrintable(QString("motion sample %1 is %2, not %3 (last sent before the "
                                        "stop: %4)").arg(i).arg(x[i]).arg(expected)
                                    .arg(lastMotion)));
        }
    }

    // A lab script's marks through the command server, 10 a second for 15 s, then one of
    // 600 bytes and a short one 5 ms later, just before the stop: each is answered at once,
    // and every mark answered true is in the file as MNE reads it, and in the event log.
    void everyMarkAnsweredTrueIsInTheFile()
    {
        exg.open();
        const ServedCommands served(model->server(), *page);
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        const auto push = [device](int samples) {
            device->push(QList<QList<float>>(device->channelCount(),
                                             QList<float>(samples, 20.0f)));
            deliver();
        };
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        QStringList taken;
        const auto mark = [&](const QString& text) {
            const QJsonObject answer = served.answer("addedfannotation?text=" + text);
            if (answer.value("result").toBool())
                taken << text;
            return answer;
        };
        for (int i = 0; i < 150; ++i) {
            push(Rate / 10);
            const QJsonObject answer = mark(QStringLiteral("mark%1-").arg(i, 3, 10, QChar('0'))
                                                .leftJustified(16, 'x'));
            QVERIFY2(answer.value("result").toBool(), qPrintable(QJsonDocument(answer).toJson()));
        }
        push(Rate / 10);
        QString longText;
        while (longText.size() < 600)
            longText += QStringLiteral("long%1-").arg(longText.size(), 3, 10, QChar('0'));
        longText.truncate(600);
        QVERIFY(mark(longText).value("result").toBool());
        push(1);
        QVERIFY(mark("last").value("result").toBool());
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);

        MneRecording recording;
        QString reason;
        QVERIFY2(MneReader::read(folder + "A.edf", recording, reason), qPrintable(reason));
        // MNE gives each part of the long text as an annotation of its own, in file order, at
        // one onset; the marks at the stop may share that onset (the last sample).
        QStringList inFile;
        qint64 lastOnset = -1;
        for (const auto& [onset, text] : std::as_const(recording.annotations)) {
            const qint64 ms = qRound64(onset * 1000);
            if (ms == lastOnset && inFile.last().startsWith("long")
                && inFile.last().size() < longText.size())
                inFile.last() += text;
            else
                inFile << text;
            lastOnset = ms;
        }
        inFile.sort();
        QStringList expected = taken;
        expected.sort();
        QCOMPARE(inFile, expected);
        QCOMPARE(annotationTexts(folder + "A.edf").size(), taken.size());
        QCOMPARE(logTexts(folder), taken);
    }

    // Long texts, more than the records' annotation room holds: each is taken whole (beside
    // the records where they have no room, which the stop tells in the log and a box, naming
    // the file that holds them), and one longer than a file takes is answered false at once
    // with the reason, and is in neither the file nor the log.
    void aMarkTheFilesCannotTakeIsRefusedAtOnce()
    {
        MessageBoxCatcher boxes;
        exg.open();
        const ServedCommands served(model->server(), *page);
        FakeReceiver* receiver = exg.connectNames({"A"});
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        QStringList taken;
        for (int i = 0; i < 4; ++i) {
            const QString text = QStringLiteral("long%1-").arg(i).leftJustified(4000, 'x');
            const QJsonObject answer = served.answer("addedfannotation?text=" + text);
            QVERIFY2(answer.value("result").toBool(), qPrintable(QJsonDocument(answer).toJson()));
            taken << text;
        }
        const QJsonObject refused =
            served.answer("addedfannotation?text=" + QString(4097, QLatin1Char('z')));
        QVERIFY(!refused.value("result").toBool());
        QVERIFY2(refused.value("error").toString().contains("longer than 4096 bytes"),
                 qPrintable(QJsonDocument(refused).toJson()));
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QCOMPARE(annotationTexts(folder + "A.edf"), taken);
        const QString aside = EdfAnnotationFile::CompanionOf(folder + "A.edf");
        QVERIFY(!aside.isEmpty());
        const QStringList logged = logTexts(folder);
        QCOMPARE(logged.mid(0, taken.size()), taken);
        QCOMPARE(logged.size(), taken.size() + 1);
        QVERIFY2(logged.last().contains(QFileInfo(aside).fileName()), qPrintable(logged.last()));
        QTRY_VERIFY(std::any_of(boxes.shown.cbegin(), boxes.shown.cend(),
                                [&aside](const MessageBoxCatcher::Shown& box) {
                                    return box.text.contains(QFileInfo(aside).fileName());
                                }));
    }

    // A camera whose encoder never completes its video (here it writes into a pipe that
    // nobody reads) holds neither the record nor the stop's answer for ever: the stop is
    // answered once the wait for the camera runs out.
    void aStopIsAnsweredWhenTheCameraNeverCompletesItsVideo()
    {
        // The encoder is let go by closing the pipe: its write then fails instead of
        // ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        VideoWidget::Timing timing = VideoWidget::timing();
        const VideoWidget::Timing kept = timing;
        timing.stopWaitMs = 1500;
        VideoWidget::setTiming(timing);
        exg.open();
        VideoWidget::setTiming(kept);
        HTWSServer* server = model->server();
        const ServedCommands served(server, *page);
        exg.connectNames({"A"});
        recordFromCamera(*page);
        struct Pipe
        {
            int fd = -1;
            ~Pipe()
            {
                if (fd >= 0)
                    ::close(fd);
            }
        } pipe;
        connect(page->processorList().first(), &DeviceProcessor::recordingPrepared, this,
                [this, &pipe] {
                    const QByteArray video = QFile::encodeName(page->recordFolder() + "video.mp4");
                    if (mkfifo(video.constData(), 0600) != 0)
                        return;
                    pipe.fd = ::open(video.constData(), O_RDONLY | O_NONBLOCK);
                    // One page of room: the encoder blocks after its first frames.
                    fcntl(pipe.fd, F_SETPIPE_SZ, 4096);
                });
        QVERIFY(page->startRecord());
        QVERIFY(pipe.fd >= 0);
        const QString folder = page->recordFolder();
        VideoRecorder* camera = page->cameraWidget()->currentRecorder();
        // Once the encoder is stuck its queue fills, and frames are dropped.
        QTRY_VERIFY_WITH_TIMEOUT(camera->droppedFrames() > 0, TestWaitGuardMs);

        QElapsedTimer waited;
        waited.start();
        const HttpFetch stopped = HttpFetch::Get(server->portHTTP(), "stopRecord", TestWaitGuardMs);
        const QJsonObject answer = QJsonDocument::fromJson(stopped.body).object();
        QCOMPARE(answer.value("result"), QJsonValue(true));
        // The record ended with the wait, not with the camera.
        QVERIFY2(waited.elapsed() >= 1000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY(!page->isRecording());
        QVERIFY(QFileInfo::exists(folder + "Scene.xml"));
        QCOMPARE(camera->recorderState(), QMediaRecorder::RecordingState);

        ::close(std::exchange(pipe.fd, -1));
        QTRY_COMPARE_WITH_TIMEOUT(camera->recorderState(), QMediaRecorder::StoppedState,
                                  TestWaitGuardMs);
    }

    void theRecorderFollowsRecordsStartedElsewhere()
    {
        exg.open();
        exg.connectNames({"A"});
        QSignalSpy starts(page->recordToggle(), &RecorderWidget::onStartRecord);
        QVERIFY(page->startRecord());
        QVERIFY(page->recordToggle()->isRecording());
        QVERIFY(page->stopRecord());
        QVERIFY(!page->recordToggle()->isRecording());
        // A click while recording stops the record.
        page->recordToggle()->recordButton()->click();
        QVERIFY(page->isRecording());
        page->recordToggle()->recordButton()->click();
        QVERIFY(!page->isRecording());
        QCOMPARE(recordFolders(records()).size(), 2);
    }
};

TARVEX_TEST_MAIN(TestExgRecording)
#include "tst_exgrecording.moc"
