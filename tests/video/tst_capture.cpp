#include "video/capture/CaptureFeed.h"
#include "video/capture/FrameImages.h"
#include "video/capture/VideoWidget.h"
#include "video/codec/Mp4Writer.h"
#include "video/codec/PictureBuffer.h"
#include "video/codec/VideoRecorder.h"
#include "video/network/NetworkCameraManagerSettings.h"
#include "video/player/VideoPlayer.h"
#include "video/sources/SyntheticFrameSource.h"
#include "video/sources/VideoFrameSource.h"
#include "support/GeneratedCamera.h"
#include "support/PeakMemory.h"
#include "support/TestMain.h"
#include "support/VideoClips.h"
#include "support/VideoTimers.h"

#include <cstring>
#include <mutex>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A source that draws bar-code frames at 30 frames per second.
SyntheticFrameSource* barcodeSource(QSize size = QSize(320, 240))
{
    auto* source = new SyntheticFrameSource();
    source->setGenerator([size](int index) { return VideoClips::barcodeFrame(index, size); },
                         30.0);
    return source;
}

QStringList actionTexts(QMenu& menu)
{
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

QAction* actionNamed(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

}

class TestCapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void overlayModeStacksThreeLayers();
    void layersSitAtHalfTheSpareWidth_data();
    void layersSitAtHalfTheSpareWidth();
    void overlayAndUnderlayShowAndHide();
    void plainModeFeedsTheVideoView();
    void everyFrameIsHandedOutAsACopy();
    void recordsASyntheticSourceThatThePlayerSeeksExactly();
    void startRecordNeedsAFrameAndStartsOnce();
    void defaultRecordingGoesToTheMoviesFolder();
    void unwritablePathDoesNotCountAsRecording();
    void sourceChangeStopsTheRecordingFirst();
    void aStopIsToldOnceWhenTheFileTakesLongerThanTheWait();
    void screenNumbersSelectScreens_data();
    void screenNumbersSelectScreens();
    void menuWithoutCamerasOrScreensOffersTheManager();
    void rightClickMenuIsNamedOnTheBus();
    void menuListsScreensAndNetworkCamerasWithMarks();
    void networkFrameCopiesFollowTheLag_data();
    void networkFrameCopiesFollowTheLag();
    void aCameraIsRecordedWholeBesideABusyGuiThread_data();
    void aCameraIsRecordedWholeBesideABusyGuiThread();
    void aRecorderSetLateGetsTheNewestFrame_data();
    void aRecorderSetLateGetsTheNewestFrame();
    void everyFrameOfTheRecordIsInTheFileOrCounted_data();
    void everyFrameOfTheRecordIsInTheFileOrCounted();
    void framesAreInTheFileWhenTheCameraTookThem_data();
    void framesAreInTheFileWhenTheCameraTookThem();
    void thePictureAreaShowsOneTextAtATime_data();
    void thePictureAreaShowsOneTextAtATime();
    void memoryStaysBoundedAcrossCameraSizeChanges();
    void theViewsImagesAreWrittenAgainOnceLetGo_data();
    void theViewsImagesAreWrittenAgainOnceLetGo();
    void everyPixelOfAFrameIsItsOwn_data();
    void everyPixelOfAFrameIsItsOwn();

private:
    QTemporaryDir dir;
};

void TestCapture::initTestCase()
{
    QVERIFY(dir.isValid());
    QDir::setCurrent(dir.path());
    VideoWidget::Timing timing;
    // Sources are chosen by the tests, not by the timers.
    timing.firstSelectMs = 3600 * 1000;
    timing.cameraCheckMs = 3600 * 1000;
    VideoWidget::setTiming(timing);
    if (!QMediaDevices::videoInputs().isEmpty())
        QSKIP("These tests expect a computer without cameras");
}

void TestCapture::overlayModeStacksThreeLayers()
{
    VideoWidget overlay;
    QCOMPARE(overlay.layerWidgets().size(), 3);
    QCOMPARE(overlay.layerWidgets().last(), overlay.overlayLayer());
    QVERIFY(overlay.videoLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(overlay.overlayLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));

    VideoWidget plain(false, QString(), QSize(), false);
    QCOMPARE(plain.layerWidgets().size(), 1);
    QVERIFY(!plain.underlayLayer());
    QVERIFY(!plain.overlayLayer());
    QImage image(10, 10, QImage::Format_RGB32);
    plain.drawOverlay(image);
    plain.drawUnderlay(image);
}

void TestCapture::layersSitAtHalfTheSpareWidth_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("offset");
    // The picture area is 640 x 360 (16:9).
    QTest::newRow("4:3 frame") << QSize(320, 240) << 80;
    QTest::newRow("wider frame") << QSize(1920, 800) << 0;
    QTest::newRow("same shape") << QSize(1280, 720) << 0;
}

void TestCapture::layersSitAtHalfTheSpareWidth()
{
    QFETCH(QSize, frame);
    VideoWidget widget;
    widget.resize(640, 360);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QCOMPARE(widget.pictureArea()->size(), QSize(640, 360));
    auto* source = new SyntheticFrameSource();
    widget.startFrameSource(source);
    source->push(QImage(frame, QImage::Format_RGB32));
    QCOMPARE(widget.currentFrameSize(), frame);
    for (QWidget* layer : widget.layerWidgets()) {
        if (qobject_cast<QLabel*>(layer)) {
            QTEST(layer->x(), "offset");
            QCOMPARE(layer->size(), QSize(640, 360));
        }
    }
}

void TestCapture::overlayAndUnderlayShowAndHide()
{
    VideoWidget widget;
    widget.resize(320, 240);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QImage marks(160, 120, QImage::Format_ARGB32);
    marks.fill(Qt::red);
    const QImage original = marks;
    widget.drawOverlay(marks);
    QVERIFY(widget.overlayLayer()->isVisible());
    QCOMPARE(widget.overlayLayer()->pixmap().size(), QSize(320, 240));
    QCOMPARE(marks, original);
    widget.drawUnderlay(marks);
    QVERIFY(widget.underlayLayer()->isVisible());
    QImage none;
    widget.drawOverlay(none);
    widget.drawUnderlay(none);
    QVERIFY(!widget.overlayLayer()->isVisible());
    QVERIFY(!widget.underlayLayer()->isVisible());
}

void TestCapture::plainModeFeedsTheVideoView()
{
    VideoWidget widget(false, QString(), QSize(), false);
    widget.resize(320, 240);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    auto* source = new SyntheticFrameSource();
    widget.startFrameSource(source);
    auto* view = widget.findChild<QVideoWidget*>();
    QVERIFY(view);
    QVERIFY(widget.layerWidgets().contains(view));
    source->push(VideoClips::barcodeFrame(5, QSize(160, 120)));
    const QVideoFrame shown = view->videoSink()->videoFrame();
    QCOMPARE(shown.size(), QSize(160, 120));
    QCOMPARE(VideoClips::readBarcode(shown.toImage()), 5);
    QCOMPARE(view->pos(), QPoint(0, 0));
}

void TestCapture::everyFrameIsHandedOutAsACopy()
{
    VideoWidget widget;
    auto* source = new SyntheticFrameSource();
    QSignalSpy frames(&widget, &VideoWidget::fetchFrame);
    widget.startFrameSource(source);
    QVERIFY(widget.hasSource());
    QVERIFY(widget.isCapturing());
    QImage image = VideoClips::barcodeFrame(7);
    source->push(image);
    source->push(QImage());
    QCOMPARE(frames.count(), 1);
    const QImage handed = frames.at(0).at(0).value<QImage>();
    image.fill(Qt::black);
    QCOMPARE(VideoClips::readBarcode(handed), 7);
    QCOMPARE(widget.currentFrameSize(), QSize(320, 240));
}

void TestCapture::recordsASyntheticSourceThatThePlayerSeeksExactly()
{
    if (!VideoClips::hasFfmpeg())
        QSKIP("ffmpeg and ffprobe are needed to check the recording");
    const QString file = dir.filePath(QStringLiteral("synthetic.mp4"));
    VideoWidget widget;
    QSignalSpy frames(&widget, &VideoWidget::fetchFrame);
    QSignalSpy started(&widget, &VideoWidget::recordStarted);
    QSignalSpy stopped(&widget, &VideoWidget::recordStopped);
    QSignalSpy durations(&widget, &VideoWidget::recordDurationChanged);
    widget.startFrameSource(barcodeSource());
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), TestWaitGuardMs);

    QSignalSpy drops(&widget, &VideoWidget::recordFramesDropped);
    QElapsedTimer wall;
    wall.start();
    const qsizetype handedBefore = frames.count();
    widget.startRecord(file, QMediaRecorder::NormalQuality);
    QVERIFY(widget.isRecording());
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toString(), file);
    widget.startRecord(dir.filePath(QStringLiteral("second.mp4")));
    QCOMPARE(started.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!durations.isEmpty() && durations.last().at(0).toLongLong() >= 1000,
                             TestWaitGuardMs);
    widget.stopRecord();
    const double wallSeconds = wall.elapsed() / 1000.0;
    const qsizetype handed = frames.count() - handedBefore;
    QVERIFY(!widget.isRecording());
    // The recorder completes its file after stopRecord has returned, and then says so.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, TestWaitGuardMs);
    QCOMPARE(stopped.at(0).at(0).toString(), file);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("second.mp4"))));

    const QJsonObject probe = VideoClips::probe(file);
    const QJsonObject stream = probe.value(QStringLiteral("streams")).toArray().at(0).toObject();
    QCOMPARE(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    const double seconds = probe.value(QStringLiteral("format")).toObject()
                               .value(QStringLiteral("duration")).toString().toDouble();
    // The time recorded, however long this machine's load made it, and no more.
    QVERIFY2(seconds >= 0.9 && seconds <= wallSeconds + 0.5,
             qPrintable(QString("%1 of %2 s").arg(seconds).arg(wallSeconds)));
    const QList<int> indices = VideoClips::barcodes(file, QSize(320, 240));
    const QList<double> times = VideoClips::frameTimes(file);
    // Every frame the source handed on while recording is in the file, but those the
    // recorder said it dropped (a loaded machine's encoder may fall behind).
    const int dropped = drops.isEmpty() ? 0 : drops.last().at(0).toInt();
    QCOMPARE(indices.size(), handed - dropped);
    QVERIFY(indices.size() >= 2);
    QCOMPARE(times.size(), indices.size());
    for (int i = 1; i < indices.size(); ++i)
        QVERIFY2(indices[i] > indices[i - 1] && indices[i - 1] >= 0,
                 qPrintable(QString::number(i)));

    NCV::VideoPlayer player;
    QSignalSpy states(&player, &NCV::VideoPlayer::playbackStateChanged);
    player.load(file);
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 3, TestWaitGuardMs);
    QCOMPARE(VideoClips::readBarcode(player.currentFrame()), indices.first());
    const int count = int(indices.size());
    for (const int k : {count / 2, 3, count - 1, 1}) {
        const int before = states.count();
        player.setPosition(qint64(std::ceil(times[k])));
        QTRY_COMPARE_WITH_TIMEOUT(states.count(), before + 3, TestWaitGuardMs);
        QCOMPARE(VideoClips::readBarcode(player.currentFrame()), indices[k]);
    }
}

void TestCapture::startRecordNeedsAFrameAndStartsOnce()
{
    VideoWidget widget;
    QSignalSpy started(&widget, &VideoWidget::recordStarted);
    QSignalSpy stopped(&widget, &VideoWidget::recordStopped);
    widget.startRecord(dir.filePath(QStringLiteral("nothing.mp4")));
    QVERIFY(!widget.isRecording());
    QCOMPARE(started.count(), 0);

    auto* source = new SyntheticFrameSource();
    widget.startFrameSource(source);
    widget.startRecord(dir.filePath(QStringLiteral("before-frame.mp4")));
    QVERIFY(!widget.isRecording());
    widget.stopRecord();
    QCOMPARE(started.count(), 0);
    QCOMPARE(stopped.count(), 0);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nothing.mp4"))));
}

void TestCapture::defaultRecordingGoesToTheMoviesFolder()
{
    VideoWidget widget;
    QSignalSpy started(&widget, &VideoWidget::recordStarted);
    QSignalSpy stopped(&widget, &VideoWidget::recordStopped);
    auto* source = new SyntheticFrameSource();
    widget.startFrameSource(source);
    source->push(VideoClips::barcodeFrame(0));
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QRegularExpression name(
        QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\\.mp4$"));
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        widget.startRecord();
        QVERIFY(widget.isRecording());
        const QString path = started.last().at(0).toString();
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(movies).absolutePath());
        QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
        source->push(VideoClips::barcodeFrame(1));
        widget.stopRecord();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), i + 1, TestWaitGuardMs);
        QVERIFY(QFile::exists(path));
        paths << path;
        QTest::qWait(2);
    }
    QVERIFY(paths[0] != paths[1]);
}

void TestCapture::unwritablePathDoesNotCountAsRecording()
{
    VideoWidget widget;
    QSignalSpy started(&widget, &VideoWidget::recordStarted);
    auto* source = new SyntheticFrameSource();
    widget.startFrameSource(source);
    source->push(VideoClips::barcodeFrame(0));
    widget.startRecord(dir.filePath(QStringLiteral("no/such/folder/video.mp4")));
    QVERIFY(!widget.isRecording());
    QCOMPARE(started.count(), 0);
}

void TestCapture::sourceChangeStopsTheRecordingFirst()
{
    const QString file = dir.filePath(QStringLiteral("changed.mp4"));
    QStringList events;
    VideoWidget widget;
    widget.setAutoSelectCamera(false);
    auto* source = new SyntheticFrameSource();
    widget.startFrameSource(source);
    source->push(VideoClips::barcodeFrame(0));
    widget.startRecord(file);
    source->push(VideoClips::barcodeFrame(1), FrameSource::timestampNow() + 40);
    connect(&widget, &VideoWidget::recordStopped, this,
            [&](const QString& path) { events << QStringLiteral("stopped ") + path; });
    // The recording has stopped when the source changes; its file is complete a moment
    // later, and the recorder that goes with the old source tells so then.
    connect(&widget, &VideoWidget::cameraChanged, this, [&] {
        events << (widget.isRecording() ? QStringLiteral("changed while recording")
                                        : QStringLiteral("changed"));
    });
    widget.selectCam();
    QCOMPARE(events, QStringList{QStringLiteral("changed")});
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, TestWaitGuardMs);
    QCOMPARE(events.last(), QStringLiteral("stopped ") + file);
    QVERIFY(!widget.hasSource());
    QVERIFY(QFile::exists(file));
}

// A recorder slower to complete its file than the stop wait: the stop is told when the
// wait runs out, once, and the next recording starts with nothing owed.
void TestCapture::aStopIsToldOnceWhenTheFileTakesLongerThanTheWait()
{
    const VideoWidget::Timing kept = VideoWidget::timing();
    VideoWidget::Timing noWait = kept;
    noWait.stopWaitMs = 0;
    VideoWidget::setTiming(noWait);
    VideoWidget widget;
    VideoWidget::setTiming(kept);
    QSignalSpy stopped(&widget, &VideoWidget::recordStopped);
    auto* source = new SyntheticFrameSource();
    widget.startFrameSource(source);
    for (int take = 1; take <= 2; ++take) {
        source->push(VideoClips::barcodeFrame(0));
        widget.startRecord(dir.filePath(QStringLiteral("slow%1.mp4").arg(take)));
        QVERIFY(widget.isRecording());
        source->push(VideoClips::barcodeFrame(1), FrameSource::timestampNow() + 40);
        widget.stopRecord();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), take, TestWaitGuardMs);
        // The recorder's own end comes later and is not told again.
        QTRY_COMPARE_WITH_TIMEOUT(widget.currentRecorder()->recorderState(),
                                  QMediaRecorder::StoppedState, TestWaitGuardMs);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(stopped.count(), take);
    }
}

void TestCapture::screenNumbersSelectScreens_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("captures");
    QTest::newRow("first screen") << QStringLiteral("scr1") << true;
    QTest::newRow("no second screen") << QStringLiteral("scr2") << false;
    QTest::newRow("no screen 0") << QStringLiteral("scr0") << false;
    QTest::newRow("not a number") << QStringLiteral("scrx") << false;
}

void TestCapture::screenNumbersSelectScreens()
{
    QFETCH(QString, source);
    QFETCH(bool, captures);
    QCOMPARE(QGuiApplication::screens().size(), 1);
    VideoWidget widget;
    QSignalSpy selected(&widget, &VideoWidget::cameraSelected);
    QSignalSpy frames(&widget, &VideoWidget::fetchFrame);
    widget.setPreferredCamera(source);
    widget.selectCam();
    QCOMPARE(widget.hasSource(), captures);
    QCOMPARE(selected.count(), captures ? 1 : 0);
    if (!captures)
        return;
    QCOMPARE(selected.at(0).at(0).toString(), source);
    QCOMPARE(selected.at(0).at(1).toString(), source);
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), TestWaitGuardMs);
    QCOMPARE(frames.at(0).at(0).value<QImage>().size(),
             QGuiApplication::primaryScreen()->size() *
                 QGuiApplication::primaryScreen()->devicePixelRatio());
}

// The camera area's right-click menu pops up named for a screen reader, and the request
// that opened it has returned by then.
void TestCapture::rightClickMenuIsNamedOnTheBus()
{
    VideoWidget widget;
    widget.resize(320, 240);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QString name;
    bool returned = false;
    bool seenBeforeReturn = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, &widget, [&] {
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown)
            return;
        poll.stop();
        seenBeforeReturn = !returned;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(shown);
        name = face ? face->text(QAccessible::Name) : QString();
        shown->close();
    });
    poll.start();
    emit widget.customContextMenuRequested(QPoint(10, 10));
    returned = true;
    QTRY_VERIFY_WITH_TIMEOUT(!poll.isActive(), TestWaitGuardMs);
    QCOMPARE(name, QStringLiteral("Video source"));
    QVERIFY(!seenBeforeReturn);
}

void TestCapture::menuWithoutCamerasOrScreensOffersTheManager()
{
    NetworkCameraManagerSettings::Instance()->collection()->clear();
    VideoWidget widget;
    {
        QMenu menu;
        widget.fillSourceMenu(&menu);
        QCOMPARE(actionTexts(menu),
                 QStringList({QStringLiteral("No available cameras"), QStringLiteral("---"),
                              QStringLiteral("Network camera manager")}));
        QVERIFY(!menu.actions().first()->isEnabled());
        QVERIFY(menu.actions().last()->isEnabled());
    }
    widget.fillSourceMenu(nullptr);

    // Network cameras alone make a full menu.
    auto* networkCamera = new NetworkCameraSettings();
    networkCamera->setName(QStringLiteral("Maze"));
    networkCamera->setAddress(QStringLiteral("http://127.0.0.1:1/maze"));
    NetworkCameraManagerSettings::Instance()->collection()->append(networkCamera);
    {
        QMenu menu;
        widget.fillSourceMenu(&menu);
        QCOMPARE(actionTexts(menu),
                 QStringList({QStringLiteral("Не выбрано"), QStringLiteral("---"),
                              QStringLiteral("---"), QStringLiteral("Network cameras"),
                              QStringLiteral("Maze"), QStringLiteral("---"),
                              QStringLiteral("Network camera manager")}));
    }
    NetworkCameraManagerSettings::Instance()->collection()->clear();
}

void TestCapture::menuListsScreensAndNetworkCamerasWithMarks()
{
    auto* cameras = NetworkCameraManagerSettings::Instance()->collection();
    cameras->clear();
    auto* networkCamera = new NetworkCameraSettings();
    networkCamera->setName(QStringLiteral("Maze"));
    networkCamera->setAddress(QStringLiteral("http://127.0.0.1:1/maze"));
    cameras->append(networkCamera);

    VideoWidget widget;
    widget.setScreenCaptureAllowed(true);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString screenText =
        QStringLiteral("Screen 1 (%1x%2)").arg(screen.width()).arg(screen.height());
    {
        QMenu menu;
        widget.fillSourceMenu(&menu);
        QStringList expected = {QStringLiteral("Не выбрано"), QStringLiteral("---"),
                                QStringLiteral("---"), QStringLiteral("Screen capture"),
                                screenText, QStringLiteral("---"),
                                QStringLiteral("Network cameras"), QStringLiteral("Maze"),
                                QStringLiteral("---"), QStringLiteral("Network camera manager")};
        QCOMPARE(actionTexts(menu), expected);
        QVERIFY(actionNamed(menu, QStringLiteral("Не выбрано"))->isChecked());
        QVERIFY(!actionNamed(menu, screenText)->isChecked());
        QVERIFY(!actionNamed(menu, QStringLiteral("Screen capture"))->isEnabled());

        QSignalSpy picked(&widget, &VideoWidget::cameraPicked);
        QVERIFY(actionNamed(menu, screenText));
        actionNamed(menu, screenText)->trigger();
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.at(0).at(0).toString(), screenText);
        QCOMPARE(picked.at(0).at(1).toString(), QStringLiteral("scr1"));
    }
    QCOMPARE(VideoWidget::sourcesInUse().value(QStringLiteral("scr1")), widget.instance());
    QVERIFY(widget.hasSource());
    {
        // A screen entry carries no frame size; the empty entry loses its mark
        // while a source runs.
        QMenu menu;
        widget.fillSourceMenu(&menu);
        QAction* shown = actionNamed(menu, screenText + QStringLiteral(" [In use]"));
        QVERIFY(shown);
        QVERIFY(shown->isChecked());
        QVERIFY(actionNamed(menu, QStringLiteral("Не выбрано")));
        QVERIFY(!actionNamed(menu, QStringLiteral("Не выбрано"))->isChecked());
    }

    // Another widget that takes the network camera marks it in use, with this
    // widget's own frame size.
    auto other = std::make_unique<VideoWidget>();
    other->setScreenCaptureAllowed(true);
    {
        QMenu menu;
        other->fillSourceMenu(&menu);
        QAction* maze = actionNamed(menu, QStringLiteral("Maze"));
        QVERIFY(maze);
        maze->trigger();
    }
    QCOMPARE(VideoWidget::sourcesInUse().value(QStringLiteral("network:http://127.0.0.1:1/maze")),
             other->instance());
    QTRY_VERIFY_WITH_TIMEOUT(widget.currentFrameSize().isValid(), TestWaitGuardMs);
    {
        QMenu menu;
        widget.fillSourceMenu(&menu);
        const QString marked = QStringLiteral("Maze (%1x%2) [In use]")
                                   .arg(widget.currentFrameSize().width())
                                   .arg(widget.currentFrameSize().height());
        QVERIFY2(actionNamed(menu, marked), qPrintable(actionTexts(menu).join(QLatin1Char('|'))));
        QVERIFY(!actionNamed(menu, marked)->isChecked());
    }
    // The widget that held it goes with its page: the camera is free again.
    other.reset();
    QVERIFY(!VideoWidget::sourcesInUse().contains(QStringLiteral("network:http://127.0.0.1:1/maze")));
    {
        QMenu menu;
        widget.fillSourceMenu(&menu);
        QVERIFY(!actionTexts(menu).join(QLatin1Char('|')).contains(QStringLiteral("Maze (")));
    }
    cameras->clear();
}

void TestCapture::networkFrameCopiesFollowTheLag_data()
{
    QTest::addColumn<qint64>("lag");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("copies");
    // The video ends lag milliseconds before the clock; the copies carry it just past.
    QTest::newRow("in step") << qint64(0) << 12.0 << 1;
    QTest::newRow("ahead of the clock") << qint64(-300) << 12.0 << 0;
    QTest::newRow("a millisecond ahead") << qint64(-1) << 12.0 << 0;
    QTest::newRow("less than a frame behind") << qint64(83) << 12.0 << 1;
    QTest::newRow("a frame behind") << qint64(84) << 12.0 << 2;
    QTest::newRow("a quarter second behind") << qint64(250) << 12.0 << 4;
    QTest::newRow("a second behind") << qint64(1000) << 12.0 << 13;
    QTest::newRow("five seconds at 30") << qint64(5000) << 30.0 << 151;
}

void TestCapture::networkFrameCopiesFollowTheLag()
{
    QFETCH(qint64, lag);
    QFETCH(double, rate);
    QTEST(VideoWidget::networkFrameCopies(lag, rate), "copies");
}

void TestCapture::aCameraIsRecordedWholeBesideABusyGuiThread_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("layout");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("heldAtStop");
    const QSize small(320, 240);
    const int nv12 = int(QVideoFrameFormat::Format_NV12);
    QTest::newRow("30 fps NV12, seed 1") << small << 30.0 << nv12 << 1u << false;
    QTest::newRow("30 fps NV12, seed 2") << small << 30.0 << nv12 << 2u << false;
    QTest::newRow("30 fps YUYV 640x480") << QSize(640, 480) << 30.0
                                         << int(QVideoFrameFormat::Format_YUYV) << 3u << false;
    QTest::newRow("30 fps BGRX") << small << 30.0 << int(QVideoFrameFormat::Format_BGRX8888) << 4u
                                 << false;
    QTest::newRow("15 fps YUV420P") << small << 15.0 << int(QVideoFrameFormat::Format_YUV420P)
                                    << 5u << false;
    QTest::newRow("60 fps NV12") << small << 60.0 << nv12 << 6u << false;
    // The camera's thread held up from just before the stop click until the stop is told, as
    // a loaded machine holds it: frames taken before the stop reach the recorder after it.
    QTest::newRow("30 fps NV12, camera held up at the stop") << small << 30.0 << nv12 << 7u << true;
    QTest::newRow("60 fps NV12, camera held up at the stop") << small << 60.0 << nv12 << 8u << true;
    QTest::newRow("15 fps YUV420P, camera held up at the stop")
        << small << 15.0 << int(QVideoFrameFormat::Format_YUV420P) << 9u << true;
}

// A camera's frames reach the file on the camera's own thread, whatever the GUI thread is
// doing: held busy at random for 50-500 ms at a time (a long redraw, a slow dialog), it
// neither loses frames nor shifts them. Every frame the camera gave while recording is in
// the file or in the count shown, each at the time the camera took it, and the video ends
// where the stop click was handled.
void TestCapture::aCameraIsRecordedWholeBesideABusyGuiThread()
{
    QFETCH(QSize, size);
    QFETCH(double, fps);
    QFETCH(int, layout);
    QFETCH(quint32, seed);
    QFETCH(bool, heldAtStop);
    if (!VideoClips::hasFfmpeg())
        QSKIP("ffmpeg and ffprobe are needed to check the recording");
    const VideoWidget::Timing kept = VideoWidget::timing();
    waitForWholeVideoFiles();
    // The widget tells of the stop at once, as it does when a loaded machine takes longer
    // than its wait to complete the file: what the recorder counts is read once it has ended.
    VideoWidget::Timing toldAtOnce = VideoWidget::timing();
    toldAtOnce.stopWaitMs = 0;
    VideoWidget::setTiming(toldAtOnce);
    VideoWidget widget;
    VideoWidget::setTiming(kept);
    auto* source = new VideoFrameSource();
    source->setNominalFrameRate(fps);
    widget.startFrameSource(source);
    // The source ties the camera's clock to ours by how soon its frames come; the stamp it
    // gives a frame is late by that frame's own delay until a frame comes sooner, and the
    // recorder places the frame once the tie has settled. The test reads the stamps to know
    // which frames lie so near the record's ends that the tie decides their side.
    // It also notes when each frame reached the source, against when the camera took it: what
    // a loaded machine added to its delivery, the same run's control.
    std::mutex stampLock;
    QHash<qint64, qint64> stampOfTaken;
    QHash<qint64, qint64> arrivalOfTaken;
    connect(source, &FrameSource::videoFrameReady, source,
            [&](const QVideoFrame& frame, qint64 stampMs) {
                const qint64 arrivalMs = FrameSource::timestampNow();
                std::lock_guard lock(stampLock);
                stampOfTaken.insert(frame.startTime() / 1000, stampMs);
                arrivalOfTaken.insert(frame.startTime() / 1000, arrivalMs);
            }, Qt::DirectConnection);
    MyVideoSink* sink = source->sink();
    std::atomic<bool> holdUp{false};
    GeneratedCamera camera(fps, GeneratedCamera::barcodes(size, QVideoFrameFormat::PixelFormat(layout)),
                           [sink, &holdUp](const QVideoFrame& frame, int, qint64) {
                               holdUp.wait(true);
                               sink->setVideoFrame(frame);
                           });
    // A check that fails while the camera is held lets it go, so that it can be stopped.
    const auto letGo = qScopeGuard([&holdUp] {
        holdUp = false;
        holdUp.notify_all();
    });
    camera.start();
    QTRY_VERIFY(widget.currentFrameSize().isValid());

    QSignalSpy drops(&widget, &VideoWidget::recordFramesDropped);
    QSignalSpy stopped(&widget, &VideoWidget::recordStopped);
    const QString file = dir.filePath(QStringLiteral("busy-%1.mp4").arg(QTest::currentDataTag()));
    const qint64 startMs = FrameSource::timestampNow();
    widget.startRecord(file, QMediaRecorder::LowQuality, startMs);
    QVERIFY(widget.isRecording());
    QRandomGenerator random(seed);
    const auto holdBusy = [&random] {
        QElapsedTimer busy;
        busy.start();
        const int ms = int(random.bounded(50, 501));
        while (busy.elapsed() < ms) {
        }
    };
    while (FrameSource::timestampNow() - startMs < 2500) {
        holdBusy();
        QCoreApplication::processEvents();
    }
    // The stop click waits behind a busy spell like any event; it ends the record when it is
    // handled.
    qint64 clickMs = -1;
    holdUp = heldAtStop;
    QMetaObject::invokeMethod(&widget, [&] {
        clickMs = FrameSource::timestampNow();
        widget.stopRecord();
    }, Qt::QueuedConnection);
    holdBusy();
    QTRY_VERIFY(clickMs >= 0);
    QTRY_COMPARE(stopped.count(), 1);
    const qint64 stopMs = widget.lastRecordEnd();
    QVERIFY(stopMs >= clickMs && stopMs - clickMs <= 1000.0 / fps);
    holdUp = false;
    holdUp.notify_all();
    // Every frame of the record has been given once the camera gives one taken after the
    // stop, however far behind its thread was held.
    const auto lastTakenMs = [&camera] {
        const QList<GeneratedCamera::Given> given = camera.given();
        return given.isEmpty() ? qint64(-1) : given.last().takenMs;
    };
    QTRY_VERIFY_WITH_TIMEOUT(lastTakenMs() >= stopMs, TestWaitGuardMs);
    camera.stop();

    const VideoRecorder* recorder = widget.currentRecorder();
    QVERIFY(recorder);
    // Frames held back for the camera's clock are placed by the time the recorder has ended.
    // The camera has given its last frame: frames taken before the stop that came after the
    // file closed are in the count too, and the count shown follows.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    const auto shownCount = [&drops] { return drops.isEmpty() ? 0 : drops.last().at(0).toInt(); };
    QTRY_COMPARE(shownCount(), recorder->droppedFrames());
    const int shown = shownCount();
    QHash<int, qint64> taken;
    qint64 tie = std::numeric_limits<qint64>::max();
    for (const GeneratedCamera::Given& frame : camera.given()) {
        taken.insert(frame.index, frame.takenMs);
        const qint64 stamp = stampOfTaken.value(frame.takenMs, -1);
        QVERIFY2(stamp >= 0, qPrintable(QString::number(frame.index)));
        tie = std::min(tie, stamp - frame.takenMs);
    }
    // A frame is the record's by its time at the settled tie; one whose first stamp lies on
    // the other side of the record's start or stop may be placed either way.
    QList<int> given;
    int undecided = 0;
    for (const GeneratedCamera::Given& frame : camera.given()) {
        const qint64 settled = frame.takenMs + tie;
        const qint64 stamp = stampOfTaken.value(frame.takenMs);
        if (settled >= startMs && settled < stopMs)
            given << frame.index;
        if ((settled < startMs && stamp >= startMs) || (settled < stopMs && stamp >= stopMs))
            ++undecided;
    }
    // Every frame given while recording reached the recorder or its count, those taken
    // between the record's start and the recorder's included.
    QVERIFY2(qAbs(recorder->acceptedFrames() + recorder->droppedFrames() - int(given.size()))
                 <= undecided,
             qPrintable(QStringLiteral("%1 recorded, %2 lost, %3 given, %4 undecided")
                            .arg(recorder->acceptedFrames()).arg(recorder->droppedFrames())
                            .arg(given.size()).arg(undecided)));
    int byWhere = 0;
    QStringList lostByKind;
    for (int why = 0; why < VideoRecorder::LossKinds; ++why) {
        byWhere += recorder->droppedFrames(VideoRecorder::Loss(why));
        lostByKind << QString::number(recorder->droppedFrames(VideoRecorder::Loss(why)));
    }
    QCOMPARE(byWhere, recorder->droppedFrames());

    const QList<int> indices = VideoClips::barcodes(file, size);
    const QList<double> times = VideoClips::frameTimes(file);
    QCOMPARE(times.size(), indices.size());
    QVERIFY(!indices.isEmpty());
    const QSet<int> inFile(indices.begin(), indices.end());
    int missing = 0;
    QStringList missed;
    for (const int index : std::as_const(given)) {
        if (inFile.contains(index))
            continue;
        ++missing;
        missed << QStringLiteral("%1 taken at %2 ms").arg(index).arg(taken.value(index) - startMs);
    }
    QVERIFY2(qAbs(missing - shown) <= undecided,
             qPrintable(QStringLiteral("%1 of %2 frames missing, %3 counted; record %4 ms: %5")
                            .arg(missing).arg(given.size()).arg(shown).arg(stopMs - startMs)
                            .arg(missed.join(QStringLiteral(", ")))));

    const double period = 1000.0 / fps;
    // What the machine added to each frame's delivery beyond the quickest one. A frame is
    // placed at the tie the frames until then have shown, and it is held at most a second:
    // while every frame of that second came late (a loaded machine, the stream just begun),
    // no program can tell the machine's lateness from the camera's, and the frame may be
    // late by as much.
    qint64 quickest = std::numeric_limits<qint64>::max();
    for (auto it = arrivalOfTaken.cbegin(); it != arrivalOfTaken.cend(); ++it)
        quickest = std::min(quickest, it.value() - it.key());
    const auto machineLateness = [&](qint64 takenMs) {
        qint64 most = 0;
        for (auto it = arrivalOfTaken.cbegin(); it != arrivalOfTaken.cend(); ++it) {
            if (it.key() >= takenMs && it.key() <= takenMs + 1000)
                most = std::max(most, it.value() - it.key() - quickest);
        }
        return most;
    };
    // The first picture stands for the time from the record's start to the first frame.
    QCOMPARE(times.first(), 0.0);
    for (int i = 1; i < indices.size(); ++i) {
        QVERIFY2(taken.contains(indices[i]), qPrintable(QString::number(indices[i])));
        // The quickest any frame came is a delay no tie of the clocks can see (here, the
        // drawing of each picture after its time, slow under a sanitizer): the file follows
        // the camera's clock shifted by it. framesAreInTheFileWhenTheCameraTookThem, with
        // pictures made beforehand, checks against the camera's clock itself. A busy GUI
        // thread adds nothing here: the frames reach the source and the recorder off it.
        const qint64 takenMs = taken.value(indices[i]);
        const double expected = double(takenMs + tie - startMs);
        const double late = double(machineLateness(takenMs));
        QVERIFY2(times[i] - expected <= period + late && expected - times[i] <= period,
                 qPrintable(QStringLiteral("frame %1 at %2 ms, taken at %3 ms, the machine "
                                           "added up to %4 ms")
                                .arg(indices[i]).arg(times[i]).arg(expected).arg(late)));
    }
    const double videoMs = VideoClips::durationSeconds(file) * 1000.0;
    const double recordMs = double(clickMs - startMs);
    // The kinds of loss, in the order of VideoRecorder::Loss, say where a short video lost
    // its frames.
    QVERIFY2(qAbs(videoMs - recordMs) <= period + 1.0,
             qPrintable(QStringLiteral("video %1 ms for a record of %2 ms, %3 frames in it, "
                                       "lost by kind %4")
                            .arg(videoMs).arg(recordMs).arg(indices.size())
                            .arg(lostByKind.join(QLatin1Char('/')))));
}

void TestCapture::aRecorderSetLateGetsTheNewestFrame_data()
{
    QTest::addColumn<QList<int>>("takenBefore");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("framesInFile");
    // Frame times in ms from the record's start, of frames that came before its recorder
    // was set; then one frame at +50 ms comes through the recorder. A video whose first frame
    // comes after its start opens with a copy of it, or of the newest picture taken before.
    QTest::newRow("none") << QList<int>{} << 1 << 0 << 2;
    QTest::newRow("the newest taken after the start") << QList<int>{-40, 10} << 2 << 0 << 3;
    QTest::newRow("two taken after the start") << QList<int>{5, 38} << 2 << 1 << 3;
    QTest::newRow("three, the first before the start") << QList<int>{-20, 12, 44} << 2 << 1 << 3;
    QTest::newRow("the newest taken before the start") << QList<int>{-70, -40} << 1 << 0 << 2;
}

// Frames a camera gave after the record's start but before its recorder was set (the file
// being opened) are not all lost: the newest goes into the file, the others are counted; a
// newest taken before the start opens the video, as a picture already shown would.
void TestCapture::aRecorderSetLateGetsTheNewestFrame()
{
    QFETCH(QList<int>, takenBefore);
    QFETCH(int, accepted);
    QFETCH(int, lost);
    QFETCH(int, framesInFile);
    if (!VideoClips::hasFfmpeg())
        QSKIP("ffprobe is needed to count the file's frames");
    QObject view;
    const auto feed = std::make_shared<CaptureFeed>(&view, [](const CaptureFeed::Frame&) {});
    constexpr qint64 Start = 100000;
    const QSize size(160, 120);
    int index = 0;
    for (const int offset : std::as_const(takenBefore))
        feed->take(VideoClips::barcodeFrame(index++, size), Start + offset,
                   feed->currentSource());
    const QString file = dir.filePath(QStringLiteral("late-%1.mp4").arg(QTest::currentDataTag()));
    VideoRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.setTimelineStart(Start);
    recorder.record();
    feed->setRecorder(&recorder, Start);
    feed->take(VideoClips::barcodeFrame(index, size), Start + 50, feed->currentSource());
    recorder.stopAt(Start + 100);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);
    QCOMPARE(recorder.acceptedFrames(), accepted);
    QCOMPARE(recorder.droppedFrames(), lost);
    QCOMPARE(recorder.droppedFrames(VideoRecorder::BeforeRecorder), lost);
    QCOMPARE(VideoClips::frameTimes(file).size(), framesInFile);
}

namespace {

enum class StopKind { AtTime, AtTimeHeldUp, Now };

}

void TestCapture::everyFrameOfTheRecordIsInTheFileOrCounted_data()
{
    QTest::addColumn<double>("fps");
    // The first frame of the camera's clock reaches the feed lateMs after it was taken, each
    // frame after it easeMs sooner down to no delay (-1: a whole frame period, a backlog handed
    // over at once).
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("easeMs");
    // The camera's clock begins anew at the frame taken this long into the record (-1: never).
    QTest::addColumn<int>("restartMs");
    // The recorder is set this long after the record's start (its file being opened): frames
    // that came before reach it only as the newest picture and a count.
    QTest::addColumn<int>("setLateMs");
    QTest::addColumn<int>("queueFrames");
    QTest::addColumn<int>("stopAs");
    struct Scenario
    {
        const char* tag;
        int lateMs, easeMs, restartMs, setLateMs, queueFrames;
        StopKind stop;
    };
    const Scenario scenarios[] = {
        {"on time", 0, 0, -1, 0, 0, StopKind::AtTime},
        {"late 150 ms easing 10 ms", 150, 10, -1, 0, 0, StopKind::AtTime},
        {"backlog 250 ms", 250, -1, -1, 0, 0, StopKind::AtTime},
        {"recorder set 700 ms late", 0, 0, -1, 700, 0, StopKind::AtTime},
        {"recorder set 1000 ms late, late 150 ms easing 10 ms", 150, 10, -1, 1000, 0,
         StopKind::AtTime},
        {"recorder set 700 ms late, backlog 250 ms", 250, -1, -1, 700, 0, StopKind::AtTime},
        {"recorder set 1000 ms late, late 400 ms easing 8 ms", 400, 8, -1, 1000, 0,
         StopKind::AtTime},
        {"clock restarts in the record", 150, 10, 400, 0, 0, StopKind::AtTime},
        {"queue of 2, late 150 ms easing 10 ms", 150, 10, -1, 0, 2, StopKind::AtTime},
        {"queue of 1", 0, 0, -1, 0, 1, StopKind::AtTime},
        {"frames held up past the file's end", 0, 0, -1, 0, 0, StopKind::AtTimeHeldUp},
        {"held up past the file's end, backlog 250 ms", 250, -1, -1, 0, 0,
         StopKind::AtTimeHeldUp},
        {"stop without a time", 150, 10, -1, 0, 0, StopKind::Now},
    };
    for (const double fps : {5.0, 30.0, 60.0}) {
        for (const Scenario& row : scenarios)
            QTest::addRow("%g fps, %s", fps, row.tag)
                << fps << row.lateMs << row.easeMs << row.restartMs << row.setLateMs
                << row.queueFrames << int(row.stop);
    }
}

// Whatever the delays, the recorder's lateness or the room in its queue, every frame the camera
// took while recording is in the file or in the count of frames lost, none is both, and the
// frames counted (in the file and lost) are exactly those of the record. The camera is played
// on a clock of the test's own, so each row meets the same frames at the same places.
void TestCapture::everyFrameOfTheRecordIsInTheFileOrCounted()
{
    QFETCH(double, fps);
    QFETCH(int, lateMs);
    QFETCH(int, easeMs);
    QFETCH(int, restartMs);
    QFETCH(int, setLateMs);
    QFETCH(int, queueFrames);
    QFETCH(int, stopAs);
    const auto stopKind = StopKind(stopAs);
    if (!VideoClips::hasFfmpeg())
        QSKIP("ffmpeg and ffprobe are needed to read the recording back");
    const QSize size(160, 120);
    constexpr qint64 BaseMs = 100000;
    constexpr qint64 StartMs = BaseMs + 300;
    constexpr qint64 EndMs = StartMs + 1200;
    const qint64 periodUs = std::llround(1e6 / fps);
    const qint64 easeUs = easeMs < 0 ? periodUs : qint64(easeMs) * 1000;
    struct Frame
    {
        qint64 takenUs, sourceUs, arrivalUs, stampMs;
    };
    // Taken, at the camera's own time, came, and stamped as the source ties the camera's clock
    // to ours: by the soonest any frame of that clock came.
    std::vector<Frame> frames;
    qint64 clockBeganUs = BaseMs * 1000;
    int clockBeganAt = 0;
    qint64 offsetUs = 0;
    for (int i = 0; BaseMs * 1000 + i * periodUs < (EndMs + 300 + lateMs) * 1000; ++i) {
        const qint64 takenUs = BaseMs * 1000 + i * periodUs;
        if (restartMs >= 0 && frames.size() > 0 && clockBeganAt == 0
            && takenUs >= (StartMs + restartMs) * 1000) {
            clockBeganUs = takenUs;
            clockBeganAt = i;
        }
        const qint64 sourceUs = 7000000 + (takenUs - clockBeganUs);
        const qint64 delayUs =
            std::max<qint64>(0, qint64(lateMs) * 1000 - (i - clockBeganAt) * easeUs);
        const qint64 arrivalUs = std::max(takenUs + delayUs,
                                          frames.empty() ? 0 : frames.back().arrivalUs);
        if (i == clockBeganAt || arrivalUs - sourceUs < offsetUs)
            offsetUs = arrivalUs - sourceUs;
        frames.push_back({takenUs, sourceUs, arrivalUs, (sourceUs + offsetUs) / 1000});
    }

    QObject view;
    const auto feed = std::make_shared<CaptureFeed>(&view, [](const CaptureFeed::Frame&) {});
    const QString file = dir.filePath(
        QStringLiteral("counted-%1.mp4")
            .arg(QString::fromLatin1(QTest::currentDataTag())
                     .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("-"))));
    VideoRecorder recorder;
    recorder.setOutputLocation(QUrl::fromLocalFile(file));
    recorder.setVideoFrameRate(fps);
    recorder.setQueueCapacity(queueFrames);
    recorder.setTimelineStart(StartMs);
    bool recorderSet = false;
    bool stopped = false;
    const auto give = [&](int index) {
        QVideoFrame frame = GeneratedCamera::inLayout(VideoClips::barcodeFrame(index, size),
                                                      QVideoFrameFormat::Format_NV12);
        frame.setStartTime(frames[size_t(index)].sourceUs);
        feed->take(frame, frames[size_t(index)].stampMs, feed->currentSource());
    };
    for (int i = 0; i < int(frames.size()); ++i) {
        const qint64 arrivalUs = frames[size_t(i)].arrivalUs;
        if (!recorderSet && arrivalUs >= (StartMs + setLateMs) * 1000) {
            recorder.record();
            QCOMPARE(recorder.recorderState(), QMediaRecorder::RecordingState);
            feed->setRecorder(&recorder, StartMs);
            recorderSet = true;
        }
        if (!stopped && arrivalUs >= EndMs * 1000) {
            stopped = true;
            if (stopKind == StopKind::Now)
                recorder.stop();
            else
                recorder.stopAt(EndMs);
            if (stopKind == StopKind::AtTimeHeldUp)
                QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(),
                                          QMediaRecorder::StoppedState, TestWaitGuardMs);
        }
        give(i);
    }
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState,
                              TestWaitGuardMs);
    QCOMPARE(recorder.error(), QMediaRecorder::NoError);

    const QList<int> indices = VideoClips::barcodes(file, size);
    QVERIFY(!indices.isEmpty());
    const QSet<int> inFile(indices.begin(), indices.end());
    const double period = 1000.0 / fps;
    // A frame taken within a frame period of either end may fall on either side: the tie of
    // the clocks is known to the millisecond, and a tie still late at the end moves it.
    const auto within = [&](const Frame& frame, double margin) {
        const double takenMs = double(frame.takenUs) / 1000.0 + (margin < 0 ? 1.0 : -1.0);
        const bool given = stopKind != StopKind::Now || frame.arrivalUs < EndMs * 1000;
        return given && takenMs >= double(StartMs) + margin
               && takenMs < double(EndMs) - margin;
    };
    int inner = 0;
    int around = 0;
    QStringList missing;
    int missingAround = 0;
    for (int i = 0; i < int(frames.size()); ++i) {
        const Frame& frame = frames[size_t(i)];
        inner += within(frame, period) ? 1 : 0;
        around += within(frame, -period) ? 1 : 0;
        if (inFile.contains(i))
            continue;
        missingAround += within(frame, -period) ? 1 : 0;
        if (within(frame, period))
            missing << QString::number(i);
    }
    QStringList strays;
    for (int i = 1; i < indices.size(); ++i) {
        if (indices.indexOf(indices[i], i + 1) > i || !within(frames[size_t(indices[i])], -period))
            strays << QString::number(indices[i]);
    }
    QStringList order;
    for (const int index : indices)
        order << QString::number(index);
    QVERIFY2(strays.isEmpty(), qPrintable(QStringLiteral("twice or outside the record: %1 (file: %2)")
                                              .arg(strays.join(QStringLiteral(", ")),
                                                   order.join(QStringLiteral(" ")))));
    // The file holds the frames counted in, and the picture it may open with.
    const int accepted = recorder.acceptedFrames();
    const int lost = recorder.droppedFrames();
    QVERIFY2(indices.size() == accepted || indices.size() == accepted + 1,
             qPrintable(QStringLiteral("%1 frames in the file, %2 counted in")
                            .arg(indices.size()).arg(accepted)));
    QVERIFY2(int(missing.size()) <= lost,
             qPrintable(QStringLiteral("%1 counted lost, missing: %2")
                            .arg(lost).arg(missing.join(QStringLiteral(", ")))));
    QVERIFY2(lost <= missingAround,
             qPrintable(QStringLiteral("%1 counted lost, %2 missing").arg(lost)
                            .arg(missingAround)));
    QVERIFY2(accepted + lost >= inner && accepted + lost <= around,
             qPrintable(QStringLiteral("%1 in and %2 lost counted of %3-%4 frames taken")
                            .arg(accepted).arg(lost).arg(inner).arg(around)));
}

void TestCapture::framesAreInTheFileWhenTheCameraTookThem_data()
{
    QTest::addColumn<double>("fps");
    // Each frame reaches the sink after a delay: lateMs for the first frame of the stream (and
    // again for the first after a restart of its clock), easing by easeMs a frame to none; an
    // ease of a whole frame period is a backlog handed over at once. On top, up to jitterMs
    // more at random, frames still coming in order.
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("easeMs");
    QTest::addColumn<int>("jitterMs");
    // The camera's clock runs this much fast (parts per million; below 0: slow), and begins
    // anew at this frame (-1: never).
    QTest::addColumn<int>("ppm");
    QTest::addColumn<int>("restartAt");
    // The record starts this long after the first frame was taken, and lasts recordMs.
    QTest::addColumn<int>("startMs");
    QTest::addColumn<int>("recordMs");
    struct Row
    {
        const char* tag;
        double fps;
        int lateMs, easeMs, jitterMs, ppm, restartAt, startMs, recordMs;
    };
    const Row rows[] = {
        {"30 fps on time", 30, 0, 0, 0, 0, -1, 100, 1200},
        {"5 fps, jitter 60 ms", 5, 0, 0, 60, 0, -1, 450, 2000},
        {"15 fps, jitter 30 ms", 15, 0, 0, 30, 0, -1, 100, 1200},
        {"30 fps, jitter 20 ms", 30, 0, 0, 20, 0, -1, 100, 1200},
        {"60 fps, jitter 10 ms", 60, 0, 0, 10, 0, -1, 100, 1200},
        {"5 fps, late 300 ms easing 100 ms", 5, 300, 100, 0, 0, -1, 250, 2000},
        {"15 fps, late 150 ms easing 20 ms", 15, 150, 20, 0, 0, -1, 100, 1200},
        {"30 fps, late 150 ms easing 10 ms", 30, 150, 10, 0, 0, -1, 100, 1200},
        {"30 fps, late 150 ms easing 10 ms, jitter 10 ms", 30, 150, 10, 10, 0, -1, 100, 1200},
        {"60 fps, late 120 ms easing 8 ms", 60, 120, 8, 0, 0, -1, 80, 1200},
        {"15 fps, backlog 300 ms", 15, 300, 67, 0, 0, -1, 150, 1200},
        {"30 fps, backlog 300 ms", 30, 300, 33, 0, 0, -1, 150, 1200},
        {"60 fps, backlog 250 ms", 60, 250, 17, 0, 0, -1, 150, 1200},
        {"30 fps, clock 2000 ppm fast", 30, 0, 0, 5, 2000, -1, 100, 1500},
        {"30 fps, clock 2000 ppm slow", 30, 0, 0, 5, -2000, -1, 100, 1500},
        {"30 fps, clock restarts before the record", 30, 150, 10, 0, 0, 10, 500, 1200},
        {"30 fps, clock restarts in the record", 30, 150, 10, 0, 0, 30, 100, 1500},
    };
    for (const Row& row : rows)
        QTest::newRow(row.tag) << row.fps << row.lateMs << row.easeMs << row.jitterMs << row.ppm
                               << row.restartAt << row.startMs << row.recordMs;
}

// A camera stamps its frames by its own clock, which the source ties to ours by how soon the
// frames come; early in a stream, after a backlog or after the camera's clock began anew,
// frames come late. Whatever the delays, a frame the camera took before the record's start is
// never in the file after it (only as the picture the video opens with), every frame in the
// file is at the time the camera took it to within a frame period, and none taken well inside
// the record is missing.
void TestCapture::framesAreInTheFileWhenTheCameraTookThem()
{
    QFETCH(double, fps);
    QFETCH(int, lateMs);
    QFETCH(int, easeMs);
    QFETCH(int, jitterMs);
    QFETCH(int, ppm);
    QFETCH(int, restartAt);
    QFETCH(int, startMs);
    QFETCH(int, recordMs);
    if (!VideoClips::hasFfmpeg())
        QSKIP("ffmpeg and ffprobe are needed to check the recording");
    const QSize size(320, 240);
    const double period = 1000.0 / fps;
    // Made beforehand, so that a frame's delay is the one the row gives it.
    const int frameCount = int(std::ceil((startMs + recordMs + lateMs + 1500) / period));
    std::vector<QVideoFrame> pictures;
    for (int i = 0; i < frameCount; ++i)
        pictures.push_back(GeneratedCamera::inLayout(VideoClips::barcodeFrame(i, size),
                                                     QVideoFrameFormat::Format_NV12));

    waitForWholeVideoFiles();
    VideoWidget widget;
    auto* source = new VideoFrameSource();
    source->setNominalFrameRate(fps);
    widget.startFrameSource(source);
    MyVideoSink* sink = source->sink();
    QRandomGenerator random(quint32(QTest::currentDataTag()[0]) + quint32(lateMs + jitterMs));
    qint64 clockBegan = -1;
    // How late the camera's thread handed each frame over beyond the delay the row gives it:
    // a loaded computer's own lateness, written on the camera's thread, read once it is
    // stopped.
    QHash<int, qint64> machineLate;
    GeneratedCamera camera(
        fps,
        [&pictures](int index) {
            return index < int(pictures.size()) ? pictures[size_t(index)] : QVideoFrame();
        },
        [&](const QVideoFrame& given, int index, qint64 takenMs) {
            if (!given.isValid())
                return;
            if (clockBegan < 0 || index == restartAt)
                clockBegan = takenMs;
            const int sinceBegan = restartAt >= 0 && index >= restartAt ? index - restartAt
                                                                        : index;
            const int delay = std::max(0, lateMs - sinceBegan * easeMs)
                              + (jitterMs > 0 ? int(random.bounded(jitterMs + 1)) : 0);
            std::this_thread::sleep_until(
                std::chrono::steady_clock::now()
                + std::chrono::milliseconds(takenMs + delay - FrameSource::timestampNow()));
            // The camera's own clock: from a base of its own, at its own rate.
            QVideoFrame frame = given;
            const double sinceUs = double(takenMs - clockBegan) * 1000.0;
            frame.setStartTime(7000000 + qint64(std::llround(sinceUs * (1.0 + ppm * 1e-6))));
            sink->setVideoFrame(frame);
            // Taken once the sink has the frame, so that it is never less than the lateness
            // the source saw.
            machineLate.insert(index, FrameSource::timestampNow() - (takenMs + delay));
        });
    camera.start();
    QTRY_VERIFY(!camera.given().isEmpty());
    const qint64 start = camera.given().first().takenMs + startMs;
    QTRY_VERIFY(widget.currentFrameSize().isValid() && FrameSource::timestampNow() >= start);
    QSignalSpy stopped(&widget, &VideoWidget::recordStopped);
    const QString file = dir.filePath(QStringLiteral("taken-%1.mp4").arg(QTest::currentDataTag()));
    widget.startRecord(file, QMediaRecorder::LowQuality, start);
    QVERIFY(widget.isRecording());
    QTRY_VERIFY(FrameSource::timestampNow() >= start + recordMs);
    widget.stopRecord();
    QTRY_COMPARE(stopped.count(), 1);
    const qint64 stop = widget.lastRecordEnd();
    camera.stop();
    // The stop may be told before the file is complete (a loaded machine); the frames the
    // recorder held back for the camera's clock are placed, and counted, by its end.
    if (const VideoRecorder* ending = widget.currentRecorder())
        QTRY_COMPARE_WITH_TIMEOUT(ending->recorderState(), QMediaRecorder::StoppedState,
                                  TestWaitGuardMs);

    QHash<int, qint64> taken;
    for (const GeneratedCamera::Given& frame : camera.given())
        taken.insert(frame.index, frame.takenMs);
    const QList<int> indices = VideoClips::barcodes(file, size);
    const QList<double> times = VideoClips::frameTimes(file);
    QCOMPARE(times.size(), indices.size());
    QVERIFY(!indices.isEmpty());
    // The source ties the camera's clock to ours by the soonest any frame came, and a loaded
    // computer adds its own lateness to every frame, which no tie can tell from the camera's:
    // a frame may be placed later than it was taken by as much as the machine added to the
    // frames the recorder saw before placing it (it holds a frame at most a second). Frames
    // placed by their own late arrival are later still, by the delay the row gives them.
    const auto unseenLateness = [&](qint64 takenMs) {
        qint64 most = 0;
        for (auto it = machineLate.cbegin(); it != machineLate.cend(); ++it) {
            if (taken.value(it.key()) <= takenMs + 1000)
                most = std::max(most, it.value());
        }
        return most;
    };
    QStringList wrong;
    for (int i = 1; i < indices.size(); ++i) {
        const qint64 takenMs = taken.value(indices[i], -1000000);
        const double takenAt = double(takenMs - start);
        const double late = times[i] - takenAt;
        const qint64 unseen = unseenLateness(takenMs);
        // Taken before the record's start, a frame is inside it only by such lateness.
        if (takenAt < -double(unseen) || late < -period || late > period + double(unseen))
            wrong << QStringLiteral("frame %1 taken at %2 ms is at %3 ms (machine late by up "
                                    "to %4 ms)")
                         .arg(indices[i]).arg(takenAt).arg(times[i]).arg(unseen);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    // Frames handed over before the recorder ran (a backlog when the record's start lies
    // before the first picture was shown) may be lost, but only counted, and no frame is
    // counted lost that was taken outside the record. The machine's lateness the tie could
    // not see moves a record's ends earlier on the camera's clock.
    const QSet<int> inFile(indices.begin(), indices.end());
    const double startSlack = period + double(unseenLateness(start));
    const double stopSlack = period + double(unseenLateness(stop));
    QStringList missing;
    int missingAround = 0;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        if (it.key() >= int(pictures.size()) || inFile.contains(it.key()))
            continue;
        if (it.value() >= start - startSlack && it.value() < stop + period)
            ++missingAround;
        if (it.value() >= start + period && it.value() < stop - stopSlack)
            missing << QStringLiteral("%1 taken at %2 ms").arg(it.key()).arg(it.value() - start);
    }
    const VideoRecorder* recorder = widget.currentRecorder();
    QVERIFY(recorder);
    QVERIFY2(int(missing.size()) <= recorder->droppedFrames(),
             qPrintable(QStringLiteral("%1 lost: %2").arg(recorder->droppedFrames())
                            .arg(missing.join(QStringLiteral(", ")))));
    QVERIFY2(recorder->droppedFrames() <= missingAround,
             qPrintable(QStringLiteral("%1 counted lost, %2 missing")
                            .arg(recorder->droppedFrames()).arg(missingAround)));
}

void TestCapture::thePictureAreaShowsOneTextAtATime_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("notice");
    QTest::newRow("nothing chosen") << QString() << false;
    QTest::newRow("a camera awaited") << QStringLiteral("Lab camera") << false;
    QTest::newRow("a network camera lost") << QStringLiteral("network:http://127.0.0.1:1/maze")
                                          << true;
}

// The placeholder says what to do, the notice of a lost network camera says that it is being
// reconnected: whichever holds, it is the only text in the picture area.
void TestCapture::thePictureAreaShowsOneTextAtATime()
{
    QFETCH(QString, source);
    QFETCH(bool, notice);
    VideoWidget widget;
    widget.resize(640, 360);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.setPreferredCamera(source);
    widget.selectCam();
    if (notice)
        QTRY_VERIFY(widget.isReconnecting());
    QCOMPARE(widget.reconnectNotice()->isVisible(), notice);
    QString expected = widget.reconnectNotice()->text();
    if (!notice) {
        expected = QStringLiteral("Для выбора камеры\nнажмите правой кнопкой мыши\n"
                                  " по этой области");
        if (!source.isEmpty())
            expected.prepend(QStringLiteral("Ожидание камеры\n\n"));
    }
    QCOMPARE(widget.areaText(), expected);
    // The placeholder's own text is drawn light on its dark pattern: under the notice it
    // has none.
    const QImage placeholder = widget.videoLayer()->pixmap().toImage();
    QVERIFY(!placeholder.isNull());
    int light = 0;
    for (int y = 0; y < placeholder.height(); ++y)
        for (int x = 0; x < placeholder.width(); ++x)
            light += qGray(placeholder.pixel(x, y)) > 0x80 ? 1 : 0;
    QVERIFY2((light > 0) != notice, qPrintable(QString::number(light)));
}

// A camera that changes its picture size again and again (a user picking formats) and is
// recorded at each: what the process holds settles after the first round of sizes, as the
// memory of the pictures of the sizes no longer given is let go for the new ones.
namespace {

QVideoFrame copyOf(const QVideoFrame& picture)
{
    QVideoFrame from = picture;
    QVideoFrame copy(picture.surfaceFormat());
    if (!from.map(QVideoFrame::ReadOnly) || !copy.map(QVideoFrame::WriteOnly))
        return {};
    for (int p = 0; p < from.planeCount(); ++p)
        std::memcpy(copy.bits(p), from.bits(p), size_t(std::min(from.mappedBytes(p),
                                                                copy.mappedBytes(p))));
    from.unmap();
    copy.unmap();
    return copy;
}

}

void TestCapture::memoryStaysBoundedAcrossCameraSizeChanges()
{
    if (!PeakMemoryTells)
        QSKIP("The sanitizer holds freed memory back");
    waitForWholeVideoFiles();
    VideoWidget widget;
    auto* source = new VideoFrameSource();
    source->setNominalFrameRate(60.0);
    widget.startFrameSource(source);
    const QList<QSize> sizes = {QSize(1920, 1080), QSize(640, 360), QSize(1280, 720),
                                QSize(960, 540)};
    // Frames of their own, cycled: the camera stamps each with the time it took it.
    constexpr int Cycled = 6;
    std::vector<std::vector<QVideoFrame>> pictures;
    for (const QSize size : sizes) {
        const QVideoFrame first = GeneratedCamera::inLayout(VideoClips::barcodeFrame(0, size),
                                                            QVideoFrameFormat::Format_NV12);
        pictures.emplace_back();
        for (int i = 0; i < Cycled; ++i)
            pictures.back().push_back(copyOf(first));
    }
    // Known steps: no encoder probe runs beside the records, only what they hold is measured.
    for (const QSize size : sizes)
        Mp4Writer::rememberHeldStep(size, 30.0, Mp4Writer::presetSteps() - 1);
    std::atomic<int> current{0};
    GeneratedCamera camera(source->sink(), 60.0, [&pictures, &current](int index) {
        return pictures[size_t(current.load())][size_t(index % Cycled)];
    });
    camera.start();
    QSignalSpy stopped(&widget, &VideoWidget::recordStopped);
    int recordings = 0;
    const auto recordEach = [&] {
        for (int at = 0; at < int(sizes.size()); ++at) {
            current = at;
            QTRY_COMPARE(widget.currentFrameSize(), sizes[at]);
            const QString file = dir.filePath(QStringLiteral("sizes-%1.mp4").arg(recordings));
            widget.startRecord(file, QMediaRecorder::LowQuality);
            QVERIFY(widget.isRecording());
            const qsizetype from = camera.given().size();
            QTRY_VERIFY(camera.given().size() >= from + 20);
            widget.stopRecord();
            ++recordings;
            QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), recordings, TestWaitGuardMs);
            VideoRecorder* recorder = widget.currentRecorder();
            QTRY_COMPARE_WITH_TIMEOUT(recorder->recorderState(), QMediaRecorder::StoppedState,
                                      TestWaitGuardMs);
            QCOMPARE(recorder->error(), QMediaRecorder::NoError);
            QVERIFY(QFile::remove(file));
        }
    };
    // The first rounds meet every size: the encoders, converters and pictures of each.
    recordEach();
    recordEach();
    const qint64 settled = anonymousMemoryBytes();
    QVERIFY(settled > 0);
    for (int round = 0; round < 4; ++round) {
        recordEach();
        // Within what the pictures kept may hold: a size's encoder and queue come and go.
        const qint64 more = anonymousMemoryBytes() - settled;
        QVERIFY2(more < PictureBuffer::KeptBytes,
                 qPrintable(QStringLiteral("round %1: %2 MB more than after the first rounds")
                                .arg(round).arg(more >> 20)));
        QVERIFY(PictureBuffer::keptBytes() <= PictureBuffer::KeptBytes);
    }
}

void TestCapture::everyPixelOfAFrameIsItsOwn_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QSize>("size");
    for (const QSize size :
         {QSize(854, 480), QSize(802, 600), QSize(642, 481), QSize(320, 240), QSize(34, 5)}) {
        const QByteArray name = QByteArray::number(size.width()) + "x"
                                + QByteArray::number(size.height());
        QTest::newRow(("YUV420P " + name).constData()) << int(QVideoFrameFormat::Format_YUV420P) << size;
        QTest::newRow(("NV12 " + name).constData()) << int(QVideoFrameFormat::Format_NV12) << size;
        QTest::newRow(("NV21 " + name).constData()) << int(QVideoFrameFormat::Format_NV21) << size;
        QTest::newRow(("YUYV " + name).constData()) << int(QVideoFrameFormat::Format_YUYV) << size;
    }
}

// A red frame converted and let go, then a blue one of the same size: the view's picture of
// the second is blue to its last column, whatever the width, and an odd height still makes
// a picture (the layout's last chroma row may be missing from the camera's planes).
void TestCapture::everyPixelOfAFrameIsItsOwn()
{
    QFETCH(int, layout);
    QFETCH(QSize, size);
    const auto pixels = QVideoFrameFormat::PixelFormat(layout);
    // A frame of one colour in the planes the toolkit lays out for the size, odd or not.
    const auto solid = [&](uchar y, uchar cb, uchar cr) {
        QVideoFrame frame(QVideoFrameFormat(size, pixels));
        if (!frame.map(QVideoFrame::WriteOnly))
            return QVideoFrame();
        if (pixels == QVideoFrameFormat::Format_YUYV) {
            const uchar pair[4] = {y, cb, y, cr};
            for (qsizetype i = 0; i < frame.mappedBytes(0); ++i)
                frame.bits(0)[i] = pair[i % 4];
            frame.unmap();
            return frame;
        }
        std::memset(frame.bits(0), y, size_t(frame.mappedBytes(0)));
        if (pixels == QVideoFrameFormat::Format_NV12 || pixels == QVideoFrameFormat::Format_NV21) {
            const bool blueFirst = pixels == QVideoFrameFormat::Format_NV12;
            for (qsizetype i = 0; i < frame.mappedBytes(1); ++i)
                frame.bits(1)[i] = (i % 2 == 0) == blueFirst ? cb : cr;
        } else {
            std::memset(frame.bits(1), cb, size_t(frame.mappedBytes(1)));
            std::memset(frame.bits(2), cr, size_t(frame.mappedBytes(2)));
        }
        frame.unmap();
        return frame;
    };
    FrameImages images;
    QVERIFY(!images.convert(solid(65, 100, 230)).isNull());
    const QImage shown = images.convert(solid(37, 228, 120));
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.size(), size);
    // The last row of an odd height is the toolkit's guess for the planar layout, which it
    // converts; every other row, and every row of the others, is the frame's.
    const int rows = pixels == QVideoFrameFormat::Format_YUV420P
                         ? size.height() - size.height() % 2
                         : size.height();
    for (int y = 0; y < rows; y = y + 7 < rows || y == rows - 1 ? y + 7 : rows - 1) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb at = shown.pixel(x, y);
            QVERIFY2(qBlue(at) > 150 && qRed(at) < 90,
                     qPrintable(QStringLiteral("(%1, %2) reads %3 %4 %5")
                                    .arg(x).arg(y).arg(qRed(at)).arg(qGreen(at)).arg(qBlue(at))));
        }
    }
}

void TestCapture::theViewsImagesAreWrittenAgainOnceLetGo_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("NV12") << int(QVideoFrameFormat::Format_NV12);
    QTest::newRow("YUYV") << int(QVideoFrameFormat::Format_YUYV);
    QTest::newRow("YUV420P") << int(QVideoFrameFormat::Format_YUV420P);
    QTest::newRow("BGRX") << int(QVideoFrameFormat::Format_BGRX8888);
}

// A camera's frames are converted for the view into the same few images, frame after frame,
// once whoever took one has let it go: a new image per frame is fresh memory every time. A
// camera that changes its size gets images of the new size, showing the new pictures.
void TestCapture::theViewsImagesAreWrittenAgainOnceLetGo()
{
    QFETCH(int, layout);
    const auto pixels = QVideoFrameFormat::PixelFormat(layout);
    VideoWidget widget;
    auto* source = new VideoFrameSource();
    source->setNominalFrameRate(30.0);
    widget.startFrameSource(source);
    const QList<QSize> sizes = {QSize(320, 240), QSize(480, 270)};
    constexpr int Cycled = 4;
    std::vector<std::vector<QVideoFrame>> pictures;
    for (const QSize size : sizes) {
        pictures.emplace_back();
        for (int i = 0; i < Cycled; ++i)
            pictures.back().push_back(
                GeneratedCamera::inLayout(VideoClips::barcodeFrame(i, size), pixels));
    }
    struct Shown
    {
        QSize size;
        int barcode = -1;
        // The image's identity without its changes (QImage::cacheKey): new for a new image.
        qint64 image = 0;
        QRgb corner = 0;
    };
    QList<Shown> shown;
    // Takes what it needs and keeps no image, as a view that draws each frame does.
    connect(&widget, &VideoWidget::fetchFrame, this, [&shown](const QImage& image) {
        shown.append({image.size(), VideoClips::readBarcode(image), image.cacheKey() >> 32,
                      image.pixel(0, 0)});
    });
    std::atomic<int> current{0};
    // A frame of its own every time, as a camera gives: the toolkit keeps the image it made
    // of a frame, and a frame given again would be converted once.
    GeneratedCamera camera(source->sink(), 30.0, [&pictures, &current](int index) {
        return copyOf(pictures[size_t(current.load())][size_t(index % Cycled)]);
    });
    camera.start();
    constexpr int Wanted = 12;
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= Wanted, TestWaitGuardMs);
    current = 1;
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2 * Wanted && shown.last().size == sizes[1]
                                 && std::count_if(shown.begin(), shown.end(), [&](const Shown& s) {
                                        return s.size == sizes[1];
                                    }) >= Wanted,
                             TestWaitGuardMs);
    camera.stop();
    QList<QSet<qint64>> images(sizes.size());
    int before = -1;
    for (const Shown& frame : std::as_const(shown)) {
        QVERIFY2(sizes.contains(frame.size), qPrintable(QStringLiteral("%1x%2").arg(
                                                 frame.size.width()).arg(frame.size.height())));
        // The pictures of a size show their own bar code: none is another size's or garbled.
        QVERIFY(frame.barcode >= 0 && frame.barcode < Cycled);
        const QRgb expected = VideoClips::barcodeFrame(frame.barcode, frame.size).pixel(0, 0);
        QVERIFY2(std::abs(qGray(frame.corner) - qGray(expected)) <= 12,
                 qPrintable(QStringLiteral("corner %1, the picture's %2")
                                .arg(qGray(frame.corner)).arg(qGray(expected))));
        // The first image of a new size is new, not one of the old size's written past its end.
        const int at = int(sizes.indexOf(frame.size));
        if (at != before && before >= 0)
            QVERIFY(!images[before].contains(frame.image));
        before = at;
        images[at].insert(frame.image);
    }
    for (const QSize size : sizes)
        QVERIFY2(images[sizes.indexOf(size)].size() <= FrameImages::Kept,
                 qPrintable(QStringLiteral("%1 images for %2 frames of %3x%4")
                                .arg(images[sizes.indexOf(size)].size())
                                .arg(std::count_if(shown.begin(), shown.end(),
                                                   [&](const Shown& s) { return s.size == size; }))
                                .arg(size.width()).arg(size.height())));
}

TARVEX_TEST_MAIN(TestCapture)
#include "tst_capture.moc"
