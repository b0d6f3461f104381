#include "devices/processing/DeviceProcessor.h"
#include "core/server/HTWSCommand.h"
#include "core/server/HTWSServer.h"
#include "files/edf/EDFReader.h"
#include "frame/experiment/ExperimentInfo.h"
#include "live/recording/RecorderWidget.h"
#include "signal/values/PatientInfo.h"
#include "support/ExgPageFixture.h"
#include "support/HttpFetch.h"
#include "support/MessageBoxCatcher.h"
#include "support/MneReader.h"
#include "support/NetworkCameraRates.h"
#include "support/TestMain.h"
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
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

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

QStringList logTexts(const QString& folder)
{
    QFile file(folder + "Experiment.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    for (const QString& line : lines)
        texts << line.section('\t', 1);
    return texts;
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
    QVERIFY(fetched.wait(5000));
    page.settings()->setRecordFromCamera(true);
}

// Whether a camera records beside the devices.
void addCameraRows()
{
    QTest::addColumn<bool>("camera");
    QTest::newRow("camera recording") << true;
    QTest::newRow("no camera") << false;
}

// The page's commands, served by the model's server while it lives.
class ServedCommands
{
public:
    ServedCommands(HTWSServer* server, const PageExG& page)
        : server(server), commands(page.commands())
    {
        server->commands.append(commands);
        server->updateCommandReference();
    }
    ~ServedCommands()
    {
        for (HTWSCommand* command : std::as_const(commands))
            server->commands.removeOne(command);
        server->updateCommandReference();
    }

private:
    HTWSServer* server;
    QList<HTWSCommand*> commands;
};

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
            QTRY_VERIFY_WITH_TIMEOUT(page->recordToggle()->elapsedSeconds() >= 0.8, 15000);
            camera.kill();
        }
        QTRY_VERIFY_WITH_TIMEOUT(page->recordToggle()->elapsedSeconds() >= 2.5, 15000);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), 10000);

        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        const double frame = 1.0 / video->networkRecordingFrameRate();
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
        exg.start();
        model->gridSettings()->setSyncAnnotation(false);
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
        QVERIFY(!page->isRecording());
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
        QCOMPARE(logTexts(folder), (QStringList{"Nachalo", "Stimulus"}));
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
        pushSeconds(receiver, 3);
        HTWSCommand* command = nullptr;
        for (HTWSCommand* candidate : page->commands())
            if (candidate->name() == "addedfannotation")
                command = candidate;
        QVERIFY(command);
        // The message arrived two seconds before its turn came.
        command->setArrivalMs(QDateTime::currentMSecsSinceEpoch() - 2000);
        QJsonObject result;
        QMap<QString, QString> args{{"text", "Stimulus"}};
        QVERIFY(command->processCommand(Referrer::WebSocket, result, args));
        pushSeconds(receiver, 1);
        QVERIFY(page->stopRecord());
        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        const QList<qint64> onsets = reader.getAnnotations().keys(QString("Stimulus"));
        QCOMPARE(onsets.size(), 1);
        // Three seconds of samples were taken: stamped about one second in.
        QVERIFY2(onsets.first() >= 900 && onsets.first() <= 1100,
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
        QVERIFY(fetched.wait(5000));
        QVERIFY(page->cameraWidget()->isCapturing());
        page->settings()->setRecordFromCamera(true);

        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        QVERIFY(page->cameraWidget()->isRecording());
        QCOMPARE(page->experimentInfo()->getMedia(), QString("video.mp4"));
        QTRY_VERIFY_WITH_TIMEOUT(page->cameraWidget()->currentRecorder()->duration() >= 1000,
                                 10000);
        pushSeconds(receiver, 1);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), 10000);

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
        frames->push(VideoClips::barcodeFrame(0));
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
        QCOMPARE(shown->toolTip(), VideoRecorder::droppedFramesText(2, 4));
        // Frames taken after the last loss count too: the record ends with the final figure.
        for (int i = 4; i < 7; ++i)
            frames->push(VideoClips::barcodeFrame(i), stamp + 40 * i);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), 10000);
        const QString lost = VideoRecorder::droppedFramesText(2, 7);
        QVERIFY2(logTexts(folder).contains(lost), qPrintable(logTexts(folder).join(" | ")));
        QVERIFY(!shown->isHidden());
        QCOMPARE(shown->toolTip(), lost);
        QVERIFY2(lost.startsWith(shown->text().chopped(1)) || shown->text() == lost,
                 qPrintable(shown->text()));

        // The next record starts with nothing lost.
        QVERIFY(page->startRecord());
        QVERIFY(shown->isHidden());
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), 10000);
    }

    void withoutRecordFromCameraTheRecordEndsAtOnce()
    {
        exg.open();
        exg.connectNames({"A"});
        auto* frames = new SyntheticFrameSource();
        frames->setGenerator([](int index) { return VideoClips::barcodeFrame(index); }, 20);
        QSignalSpy fetched(page->cameraWidget(), &VideoWidget::fetchFrame);
        page->cameraWidget()->startFrameSource(frames);
        QVERIFY(fetched.wait(5000));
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
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        QTRY_VERIFY(logTexts(folder).size() >= 3);
        pushSeconds(receiver, 1);
        model->gridSettings()->setSyncAnnotation(false);
        QVERIFY(!page->syncAnnotationTimer()->isActive());
        QVERIFY(page->stopRecord());

        const QStringList marks = logTexts(folder);
        for (const QString& mark : marks)
            QVERIFY2(QRegularExpression("^Sync\\d+\\.\\d$").match(mark).hasMatch(),
                     qPrintable(mark));
        const QStringList inFile = annotationTexts(folder + "A.edf");
        QCOMPARE(inFile, marks);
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
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        pushSeconds(receiver, 1);
        QTRY_VERIFY(logMarks(folder).size() >= 3);
        pushSeconds(receiver, 1);
        // From here marks fall due at every turn of the event loop, the stop's included.
        page->syncAnnotationTimer()->setInterval(0);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), 10000);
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
                                 10000);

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
            QVERIFY(connected.wait(10000));
            connect(&client, &QWebSocket::textMessageReceived, this,
                    [&](const QString& text) { take(text.toUtf8()); });
            client.sendTextMessage(R"({"command":"StopRecord"})");
            QTRY_VERIFY_WITH_TIMEOUT(!answer.isEmpty(), 15000);
        } else {
            take(HttpFetch::Get(server->portHTTP(), "stopRecord", 15000).body);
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
        page->addAnnotation(QString(5000, 'w'), true);
        pushSeconds(receiver, 1);

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(client.waitForConnected(5000));
        // What the client holds when the box opens; the wait blocks the event loop, so
        // nothing is sent meanwhile.
        QByteArray heldAtBox;
        MessageBoxCatcher boxes;
        boxes.beforeAnswer = [&](QMessageBox&) {
            if (client.bytesAvailable() > 0 || client.waitForReadyRead(2000))
                heldAtBox = client.readAll();
        };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("only in part"));
        client.write("GET /stoprecord HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), 1, 15000);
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
                                 10000);
        QVERIFY(page->stopRecord());
        QVERIFY(page->stopRecord());
        QVERIFY(watched->finalizedFolder.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), 10000);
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
