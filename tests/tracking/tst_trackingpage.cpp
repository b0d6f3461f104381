#include "tracking/files/QuendorExperiment.h"
#include "tracking/maze/QuendorStats.h"
#include "tracking/model/QuendorModel.h"
#include "tracking/pages/PageQuendor.h"
#include "tracking/pages/QuendorWidget.h"
#include "tracking/settings/PageQuendorSettings.h"
#include "tracking/settings/QuendorModelSettings.h"
#include "video/capture/VideoWidget.h"
#include "video/sources/FrameSource.h"
#include "video/sources/SyntheticFrameSource.h"
#include "support/MessageBoxCatcher.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/TrackFileReader.h"
#include "support/TrackingScene.h"
#include "support/VideoTimers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTranslator>
#include <QScopeGuard>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

QString settingsText()
{
    QFile file(QString::fromLatin1(PageQuendorSettings::FileName));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList savedTitles()
{
    PageQuendorSettings settings;
    settings.reload();
    QStringList titles;
    for (QuendorModelSettings* entry : settings.cameras()->list())
        titles << entry->getTitle();
    return titles;
}

QuendorWidget* panelAt(PageQuendor& page, int index)
{
    return static_cast<QuendorWidget*>(page.panelList().value(index));
}

// Feeds a panel's video widget with frames of the tracking scene, one at a time,
// each waited for until its tracker has processed it.
class Feeder
{
public:
    explicit Feeder(QuendorWidget* panel, const TrackingScene::Options& scene = {})
        : panel(panel), source(new SyntheticFrameSource()), scene(scene)
    {
        QObject::connect(panel->model(), &NCV::ImageThread::onProcessImage, panel->model(),
                         [this] { ++steps; }, Qt::DirectConnection);
        // A source of 25 frames a second, as the frames it is given are stamped.
        source->setGenerator(nullptr, 25);
        panel->videoWidget()->startFrameSource(source);
    }

    // takenMs is when the camera took the frame, -1 for when it is sent.
    bool push(int index, qint64 takenMs = -1)
    {
        const int before = steps;
        const QImage frame = TrackingScene::frame(index, scene);
        source->push(frame, takenMs);
        // An image arriving while the tracker is still busy is dropped; send it again.
        for (int attempt = 0; attempt < TestWaitGuardMs / 50; ++attempt) {
            if (QTest::qWaitFor([&] { return steps > before; }, 50))
                return true;
            source->push(frame, takenMs);
        }
        return false;
    }

    // A frame sent again can be taken late, after the next one: sends this one until
    // the tracker's last point is the animal's centre in it.
    bool settle(int index, QPointF centre, qint64 takenMs = -1)
    {
        return QTest::qWaitFor([&] {
            const TrackedFrame last = panel->model()->lastFrame();
            const QPointF off = QPointF(last.point) - centre;
            if (last.found && std::hypot(off.x(), off.y()) <= 2.0)
                return true;
            push(index, takenMs);
            return false;
        }, TestWaitGuardMs);
    }

    QuendorWidget* panel;
    SyntheticFrameSource* source;
    TrackingScene::Options scene;
    std::atomic<int> steps{0};
};

}

class TestTrackingPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void camerasOfTheFileBecomePanelsInOrder();
    void firstCameraCreatesTheFileAndKeepsItsTitle();
    void removingTheOnlyCameraLeavesAnEmptyList();
    void panelsShareThePageWidth();
    void panelWithoutModelStaysEmpty();
    void cameraChoiceIsKeptByName();
    void pageTracksASyntheticVideoIntoARecord();
    void allCameraButtonsToggleOnlyWhatDiffers();
    void startAllWithoutCamerasSaysWhy();
    void recordingNeedsAFolder();
    void refusedStartsLeaveNoFolder();
    void stopEndsATrackerWhoseVideoEndedAlone();
    void fieldsTypedBeforeTheStartReachTheRecord();
    void panelTellsWhatItCannotVouchFor_data();
    void panelTellsWhatItCannotVouchFor();

private:
    QTemporaryDir dir;
};

void TestTrackingPage::initTestCase()
{
    QVERIFY(dir.isValid());
    QDir::setCurrent(dir.path());
    holdVideoWidgetTimers();
}

void TestTrackingPage::cleanup()
{
    QFile::remove(QString::fromLatin1(PageQuendorSettings::FileName));
}

void TestTrackingPage::camerasOfTheFileBecomePanelsInOrder()
{
    {
        PageQuendorSettings settings;
        for (const char* title : {"Left", "Right"}) {
            auto* entry = new QuendorModelSettings();
            entry->setTitle(title);
            settings.cameras()->append(entry);
        }
        QVERIFY(settings.save());
    }
    PageQuendor page;
    page.init();
    QCOMPARE(page.name(), QString("PageQuendor"));
    QVERIFY(page.usesCamera());
    QVERIFY(page.usesDevices());
    QCOMPARE(page.panelList().size(), 2);
    QCOMPARE(page.panelSplitter()->count(), 2);
    QCOMPARE(panelAt(page, 0)->titleField()->text(), QString("Left"));
    QuendorWidget* second = panelAt(page, 1);
    QCOMPARE(second->titleField()->text(), QString("Right"));
    QVERIFY(second->titleField()->isReadOnly());
    QVERIFY(second->model()->isRunning());
    QCOMPARE(second->mazeBox()->currentText(), QStringLiteral("Клетка 2x2"));
    QVERIFY(!second->mazeBox()->isEnabled());

    // Renaming: the field opens, takes the text and closes again; the file follows.
    second->renameButton()->click();
    QVERIFY(!second->titleField()->isReadOnly());
    QVERIFY(second->renameButton()->isHidden());
    second->titleField()->setText("Right cage");
    emit second->titleField()->editingFinished();
    QVERIFY(second->titleField()->isReadOnly());
    QVERIFY(!second->renameButton()->isHidden());
    QCOMPARE(second->settings()->getTitle(), QString("Right cage"));
    QTRY_COMPARE(savedTitles(), QStringList({"Left", "Right cage"}));
    page.deinit();
    QTRY_VERIFY(!second->model()->isRunning());
}

void TestTrackingPage::firstCameraCreatesTheFileAndKeepsItsTitle()
{
    QVERIFY(!QFile::exists(QString::fromLatin1(PageQuendorSettings::FileName)));
    PageQuendor page;
    page.init();
    QCOMPARE(page.panelList().size(), 0);
    QCOMPARE(page.panelSplitter()->count(), 0);
    QPushButton* add = page.findChild<QPushButton*>("addCamera");
    QVERIFY(add);
    QCOMPARE(add->toolTip(), QCoreApplication::translate("Generic", "Add camera"));
    add->click();
    QCOMPARE(page.panelList().size(), 1);
    QTRY_COMPARE(savedTitles(), QStringList({""}));
    // Typed before the list was ever read from the file, the title is still saved.
    QuendorWidget* panel = panelAt(page, 0);
    panel->titleField()->setText("Only");
    emit panel->titleField()->editingFinished();
    QTRY_COMPARE(savedTitles(), QStringList({"Only"}));
}

void TestTrackingPage::removingTheOnlyCameraLeavesAnEmptyList()
{
    PageQuendor page;
    page.init();
    QuendorWidget* panel = page.addNewCamera();
    QPointer<QuendorWidget> watched(panel);
    QPointer<QuendorModel> model(panel->model());
    QuendorModelSettings* entry = panel->settings();
    QTRY_COMPARE(savedTitles().size(), 1);
    page.removeCamera(entry);
    QVERIFY(page.panelList().isEmpty());
    QTRY_VERIFY(!watched);
    // Its tracker went with it, its loop ended first.
    QVERIFY(!model);
    QTRY_VERIFY(settingsText().contains("Quendors"));
    QTRY_COMPARE(savedTitles(), QStringList());
    QCOMPARE(page.panelSplitter()->count(), 0);
    // A second removal finds nothing to do.
    page.removeCamera(entry);
}

void TestTrackingPage::panelsShareThePageWidth()
{
    PageQuendor page;
    page.resize(900, 600);
    page.init();
    page.addNewCamera();
    page.addNewCamera();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.addNewCamera();
    // Each gets a third of the page; the splitter's handles take their pixels from it.
    const QList<int> sizes = page.panelSplitter()->sizes();
    QCOMPARE(sizes.size(), 3);
    for (const int size : sizes)
        QVERIFY2(300 - size >= 0 && 300 - size <= page.panelSplitter()->handleWidth(),
                 qPrintable(QString::number(size)));
}

void TestTrackingPage::panelWithoutModelStaysEmpty()
{
    QuendorWidget nothing(nullptr);
    QVERIFY(!nothing.videoWidget());
    QVERIFY(!nothing.settings());
    nothing.toggleRecording(true);
    nothing.writeCameraInfo();
    nothing.finish();
    QVERIFY(nothing.minimumSize() == QSize(100, 100));
}

void TestTrackingPage::cameraChoiceIsKeptByName()
{
    QuendorModelSettings entry;
    QuendorModel model(&entry);
    QuendorWidget panel(&model);
    emit panel.videoWidget()->cameraSelected("USB camera", "/dev/video3");
    QCOMPARE(entry.getCamera(), QString("USB camera"));
    panel.finish();
}

void TestTrackingPage::pageTracksASyntheticVideoIntoARecord()
{
    const QString records = dir.filePath("Quendor/Records");
    PageQuendor page;
    page.setRecordsFolder(records);
    page.init();
    QuendorWidget* panel = page.addNewCamera();
    QCOMPARE(panel->recordsFolder(), records + "/");
    panel->settings()->setTitle("Cage A");
    panel->settings()->setCamera("synthetic");
    Feeder feeder(panel);
    const TrackingScene::Options scene;
    int index = 0;
    for (; index < scene.emptyFrames + 5; ++index)
        QVERIFY(feeder.push(index));
    // The overlay reaches the video's top layer.
    QTRY_VERIFY(!panel->videoWidget()->overlayLayer()->isHidden());

    panel->recordButton()->click();
    QVERIFY(panel->videoWidget()->isRecording());
    QVERIFY(panel->recordButton()->isChecked());
    QVERIFY(panel->model()->isRecording());
    const QString folder = panel->lastRecordFolder();
    QVERIFY(folder.startsWith(records + "/"));
    QVERIFY(QDir(folder).exists());
    panel->subjectField()->setText("Mouse 12");
    emit panel->subjectField()->editingFinished();
    panel->commentField()->setText("second day");
    emit panel->commentField()->editingFinished();

    // The camera's times, 40 ms apart, reach the records whenever the frames are taken in.
    const qint64 taken = FrameSource::timestampNow() + 60000;
    QList<QPointF> truth;
    for (int n = 0; n < 60; ++n, ++index) {
        QVERIFY(feeder.push(index, taken + 40 * n));
        truth << TrackingScene::reducedCentre(index, scene);
    }
    QVERIFY(feeder.settle(index - 1, truth.last(), taken + 40 * 59));
    panel->recordButton()->click();
    QVERIFY(!panel->videoWidget()->isRecording());
    QVERIFY(!panel->model()->isRecording());
    QVERIFY(!panel->recordButton()->isChecked());
    // The time goes back once the video is complete.
    QTRY_COMPARE_WITH_TIMEOUT(panel->timeLabel()->text(), QString("00:00"), TestWaitGuardMs);

    QVERIFY(QFileInfo(folder + "video.mp4").size() > 0);
    const TrackFileReader::File points = TrackFileReader::read(folder + "data.pnts");
    QVERIFY(points.ok);
    // The frame-size record, then about one record per frame sent while recording; a
    // slow machine takes a few frames twice that were sent again.
    QVERIFY2(points.count >= 55 && points.count <= 70, qPrintable(QString::number(points.count)));
    TrackFileReader::Point p;
    QVERIFY(TrackFileReader::point(points.byKey.value(1).payload, p));
    QCOMPARE(p.rect(), QRect(0, 0, 640, 480));
    for (quint32 key = 2; key <= points.count; ++key) {
        QVERIFY(TrackFileReader::point(points.byKey.value(key).payload, p));
        const qint64 after = p.timeMs - taken;
        QVERIFY2(after >= 0 && after <= 40 * 59 && after % 40 == 0,
                 qPrintable(QString("record %1 at %2 ms").arg(key).arg(after)));
    }
    QVERIFY(TrackFileReader::point(points.byKey.value(points.count).payload, p));
    QVERIFY(p.found);
    QVERIFY2(std::hypot(p.x - truth.last().x(), p.y - truth.last().y()) <= 2.0,
             qPrintable(QString("(%1, %2) for (%3, %4)").arg(p.x).arg(p.y)
                            .arg(truth.last().x()).arg(truth.last().y())));
    const TrackFileReader::File frames = TrackFileReader::read(folder + "data.track");
    QCOMPARE(frames.count, points.count - 1);

    QuendorExperiment experiment(folder + "quendor.exp");
    QVERIFY(experiment.reload());
    QCOMPARE(experiment.getCameraName(), QString("Cage A"));
    QCOMPARE(experiment.getCameraId(), QString("synthetic"));
    QCOMPARE(experiment.getSubject(), QString("Mouse 12"));
    QCOMPARE(experiment.getComment(), QString("second day"));
    QCOMPARE(experiment.getFrameSize(), QSize(640, 480));
    QVERIFY(experiment.getEndTimeStamp() >= experiment.getStartTimeStamp());
    // The rate the camera is set to give reaches the record, and its statistics judge the
    // record's gaps by it.
    QCOMPARE(experiment.getFrameRate(), 25.0);
    QCOMPARE(QuendorStats(folder + "data.pnts").cameraPeriod(), qint64(40));

    // Edits after the recording reach no file.
    panel->subjectField()->setText("Mouse 13");
    emit panel->subjectField()->editingFinished();
    experiment.reload();
    QCOMPARE(experiment.getSubject(), QString("Mouse 12"));
}

void TestTrackingPage::allCameraButtonsToggleOnlyWhatDiffers()
{
    PageQuendor page;
    page.setRecordsFolder(dir.filePath("Both"));
    page.init();
    QuendorWidget* first = page.addNewCamera();
    QuendorWidget* second = page.addNewCamera();
    Feeder one(first);
    Feeder two(second);
    QVERIFY(one.push(20));
    QVERIFY(two.push(20));
    first->toggleRecording(true);
    QVERIFY(first->videoWidget()->isRecording());
    const QString firstFolder = first->lastRecordFolder();

    page.findChild<QPushButton*>("startAll")->click();
    QCOMPARE(first->lastRecordFolder(), firstFolder);
    QVERIFY(second->videoWidget()->isRecording());
    QVERIFY(second->lastRecordFolder() != firstFolder);

    second->toggleRecording(false);
    QVERIFY(!second->videoWidget()->isRecording());
    page.findChild<QPushButton*>("stopAll")->click();
    QVERIFY(!first->videoWidget()->isRecording());
    QVERIFY(!first->model()->isRecording());
    QVERIFY(!second->model()->isRecording());
}

void TestTrackingPage::startAllWithoutCamerasSaysWhy()
{
    MessageBoxCatcher boxes;
    PageQuendor page;
    page.setRecordsFolder(dir.filePath("NoCamera"));
    page.init();
    page.findChild<QPushButton*>("startAll")->click();
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY(!boxes.shown.first().text.isEmpty());
    QVERIFY(!QDir(dir.filePath("NoCamera")).exists()
            || QDir(dir.filePath("NoCamera")).isEmpty());
    // Stopping nothing needs no word.
    page.findChild<QPushButton*>("stopAll")->click();
    QCOMPARE(boxes.shown.size(), 1);
}

void TestTrackingPage::recordingNeedsAFolder()
{
    MessageBoxCatcher boxes;
    QuendorModelSettings entry;
    QuendorModel model(&entry);
    QuendorWidget panel(&model);
    Feeder feeder(&panel);
    QVERIFY(feeder.push(20));
    QTest::ignoreMessage(QtWarningMsg, "No folder for tracking records");
    panel.toggleRecording(true);
    QVERIFY(!panel.videoWidget()->isRecording());
    QVERIFY(!model.isRecording());
    QCOMPARE(boxes.shown.size(), 1);

    // A folder that cannot be made is told as well, and nothing starts.
    QFile blocker(dir.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    panel.setRecordsFolder(dir.filePath("blocker"));
    panel.toggleRecording(true);
    QVERIFY(!model.isRecording());
    QCOMPARE(boxes.shown.size(), 2);
    QVERIFY(boxes.shown.last().text.contains(dir.filePath("blocker")));
    panel.finish();
}

void TestTrackingPage::refusedStartsLeaveNoFolder()
{
    MessageBoxCatcher boxes;
    const QString records = dir.filePath("Refused");
    QuendorModelSettings entry;
    QuendorModel model(&entry);
    QuendorWidget panel(&model);
    panel.setRecordsFolder(records);
    const auto recordFolders = [&] {
        return QDir(records).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };

    // No camera: the button and the page both refuse, say why, and make no folder.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Tracking recording not started"));
    panel.recordButton()->click();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Tracking recording not started"));
    panel.toggleRecording(true);
    QVERIFY(!panel.isRecording());
    QVERIFY(!model.isRecording());
    QVERIFY(!panel.recordButton()->isChecked());
    QCOMPARE(boxes.shown.size(), 2);
    QVERIFY(boxes.shown.last().text.contains("камер"));
    QVERIFY(recordFolders().isEmpty());
    QVERIFY(panel.lastRecordFolder().isEmpty());

    // The video starts but the tracker has no frame to record: the video is stopped
    // and its folder removed.
    panel.finish();
    QVERIFY(model.wait(TestWaitGuardMs));
    auto* source = new SyntheticFrameSource();
    panel.videoWidget()->startFrameSource(source);
    source->push(TrackingScene::frame(20));
    QVERIFY(!panel.videoWidget()->currentFrameSize().isEmpty());
    QTest::ignoreMessage(QtWarningMsg, "Tracking not started: no camera frame yet");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Tracking recording not started"));
    panel.toggleRecording(true);
    QVERIFY(!panel.videoWidget()->isRecording());
    QVERIFY(!model.isRecording());
    QCOMPARE(boxes.shown.size(), 3);
    QVERIFY(boxes.shown.last().text.contains(records));
    QTRY_VERIFY2(recordFolders().isEmpty(), qPrintable(recordFolders().join(", ")));
}

void TestTrackingPage::stopEndsATrackerWhoseVideoEndedAlone()
{
    QuendorModelSettings entry;
    QuendorModel model(&entry);
    QuendorWidget panel(&model);
    panel.setRecordsFolder(dir.filePath("Alone"));
    Feeder feeder(&panel);
    QVERIFY(feeder.push(20));
    panel.toggleRecording(true);
    QVERIFY(model.isRecording());
    // The video ends by itself (a full disk, say); the tracker still writes.
    panel.videoWidget()->stopRecord();
    QVERIFY(!panel.videoWidget()->isRecording());
    QVERIFY(panel.isRecording());
    panel.recordButton()->click();
    QVERIFY(!model.isRecording());
    QVERIFY(!panel.isRecording());
    QVERIFY(!panel.recordButton()->isChecked());
    panel.finish();
}

// The subject and comment shown at the start are the record's, whether typed before it
// or not; an edit during the record still replaces them.
void TestTrackingPage::fieldsTypedBeforeTheStartReachTheRecord()
{
    QuendorModelSettings entry;
    QuendorModel model(&entry);
    QuendorWidget panel(&model);
    panel.setRecordsFolder(dir.filePath("Typed"));
    Feeder feeder(&panel);
    QVERIFY(feeder.push(20));
    panel.subjectField()->setText("Mouse 21");
    emit panel.subjectField()->editingFinished();
    panel.commentField()->setText("before the start");
    emit panel.commentField()->editingFinished();
    panel.toggleRecording(true);
    QVERIFY(model.isRecording());
    const QString folder = panel.lastRecordFolder();
    QVERIFY(feeder.push(21));
    panel.commentField()->setText("while recording");
    emit panel.commentField()->editingFinished();
    panel.toggleRecording(false);
    QVERIFY(!panel.isRecording());

    QuendorExperiment experiment(folder + QuendorExperiment::FileName);
    QVERIFY(experiment.reload());
    QCOMPARE(experiment.getSubject(), QString("Mouse 21"));
    QCOMPARE(experiment.getComment(), QString("while recording"));
    panel.finish();
}

void TestTrackingPage::panelTellsWhatItCannotVouchFor_data()
{
    // What the panel says, in each language, when the animal has not been seen for a while
    // and when what it follows has not moved since it appeared: zone times taken then are
    // not the animal's. %1 is the number of seconds.
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("still");
    QTest::addColumn<QString>("text");
    const QString unseenEn = "The animal has not been seen for %1 s";
    const QString unseenRu = "Животное не видно уже %1 с";
    const QString stillEn = "The tracker follows something that has not moved since it "
                            "appeared: check that it is the animal";
    const QString stillRu = "Отслеживается то, что не двигалось с тех пор, как появилось: "
                            "проверьте, что это животное";
    QTest::newRow("unseen, en-US") << "en-US" << false << unseenEn;
    QTest::newRow("unseen, ru-RU") << "ru-RU" << false << unseenRu;
    QTest::newRow("a thing set down where it hid, en-US") << "en-US" << true << stillEn;
    QTest::newRow("a thing set down where it hid, ru-RU") << "ru-RU" << true << stillRu;
}

void TestTrackingPage::panelTellsWhatItCannotVouchFor()
{
    QFETCH(QString, language);
    QFETCH(bool, still);
    QFETCH(QString, text);
    QTranslator translator;
    QVERIFY(translator.load(":/translations/tracking_" + language + ".qm"));
    QCoreApplication::installTranslator(&translator);
    const auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
    QuendorModelSettings entry;
    QuendorModel model(&entry);
    QuendorWidget panel(&model);
    // The camera's frames 40 ms apart by their own stamps.
    const qint64 taken = FrameSource::timestampNow();
    TrackingScene::Options scene;
    // The frames that must not show the notice yet, and the last one sent.
    int quietUntil = 0;
    int last = 0;
    int step = 1;
    if (still) {
        // A mouse of 0.6 % of the picture runs a lap every 6 s, goes into a nest box in the
        // top left corner at 2.5 s and stays in; at 4.5 s a thing of its size and darkness is
        // set down beside the box, where the mouse went out of sight, and is taken back as
        // it. It never moves: 3 s on, the panel says so. Frame index n is millisecond n.
        scene.lapFrames = 6000;
        scene.emptyFrames = 300;
        scene.radius = 24;
        scene.reach = QPointF(0.34, 0.33);
        scene.excursions = {{2500, 700, 60000, QPointF(0.09, 0.12)}};
        scene.things = {{QRectF(106.0 / 640, 34.0 / 480, 48.0 / 640, 48.0 / 480), 50, 4500,
                         TrackingScene::Always, {}, true}};
        step = 40;
        quietUntil = 7000;
        last = 8400;
    } else {
        // An empty arena for 4 s, then the animal comes in: the notice goes.
        scene.emptyFrames = 100;
        quietUntil = 70;
        last = scene.emptyFrames + 10;
    }
    Feeder feeder(&panel, scene);
    const qint64 stamp = still ? 1 : 40;
    int index = 0;
    for (; index < quietUntil; index += step)
        QVERIFY(feeder.push(index, taken + stamp * index));
    QCoreApplication::processEvents();
    QVERIFY2(panel.noticeLabel()->isHidden(), qPrintable(panel.noticeLabel()->text()));
    const int shownBy = still ? last : scene.emptyFrames;
    for (; index < shownBy; index += step)
        QVERIFY(feeder.push(index, taken + stamp * index));
    QTRY_VERIFY(!panel.noticeLabel()->isHidden());
    const QString shown = panel.noticeLabel()->text();
    QCOMPARE(panel.noticeLabel()->accessibleName(), shown);
    if (still) {
        QCOMPARE(shown, text);
    } else {
        // Said in whole seconds, from 3 on.
        const QStringList around = text.split("%1");
        QCOMPARE(around.size(), 2);
        const QRegularExpression said("^" + QRegularExpression::escape(around[0]) + "(\\d+)"
                                      + QRegularExpression::escape(around[1]) + "$");
        const QRegularExpressionMatch match = said.match(shown);
        QVERIFY2(match.hasMatch() && match.captured(1).toInt() >= 3, qPrintable(shown));
        for (; index < last; index += step)
            QVERIFY(feeder.push(index, taken + stamp * index));
        QTRY_VERIFY(panel.noticeLabel()->isHidden());
    }
    panel.finish();
}

TARVEX_TEST_MAIN(TestTrackingPage)
#include "tst_trackingpage.moc"
