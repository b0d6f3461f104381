#include "core/console/GlobalConsole.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "live/pages/PageCamera.h"
#include "live/pages/PageConsole.h"
#include "support/GeneratedCamera.h"
#include "support/NetworkCameraRates.h"
#include "support/PeakMemory.h"
#include "support/StudioFixture.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/UrlCatcher.h"
#include "support/VideoClips.h"
#include "support/VideoTimers.h"
#include "support/WidgetGrab.h"
#include "video/capture/VideoWidget.h"
#include "video/codec/Mp4Writer.h"
#include "video/network/NetworkCameraManagerSettings.h"
#include "video/network/NetworkCameraSettings.h"
#include "video/sinks/MyVideoSink.h"
#include "video/sources/SyntheticFrameSource.h"
#include "video/sources/VideoFrameSource.h"
#include "widgets/console/GlobalConsoleWidget.h"

#include <QAction>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <QVideoSink>
#include <QVideoWidget>

#include <memory>
#include <optional>
#include <thread>

namespace {

SyntheticFrameSource* frames()
{
    auto* source = new SyntheticFrameSource();
    source->setGenerator([](int index) { return VideoClips::barcodeFrame(index); }, 20);
    return source;
}

// A network camera nobody answers at.
const QString Unreachable = QStringLiteral("network:http://127.0.0.1:1/unreachable");

// A camera's frame showing index, handed to the sink on a thread of its own, as a camera's
// back end hands it: what goes to the view from there is on its way once this returns.
void deliver(MyVideoSink* sink, int index)
{
    const QVideoFrame frame = GeneratedCamera::inLayout(
        VideoClips::barcodeFrame(index, QSize(320, 240)), QVideoFrameFormat::Format_NV12);
    std::thread([sink, frame] { sink->setVideoFrame(frame); }).join();
}

// The pictures the video views of the widget show now.
QList<QVideoFrame> shownPictures(VideoWidget* video)
{
    QList<QVideoFrame> shown;
    for (QVideoWidget* view : video->findChildren<QVideoWidget*>()) {
        if (view->isVisible() && view->videoSink()->videoFrame().isValid())
            shown << view->videoSink()->videoFrame();
    }
    return shown;
}

} // namespace

// The camera page records its source, takes photos and remembers its camera; the console
// page shows the in-app console.
class TestCameraPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureModel> model;
    std::unique_ptr<PageCamera> page;

    AbstractStudioSettings* settings() const { return model->studioSettings(); }
    PageCamera* open()
    {
        page = std::make_unique<PageCamera>();
        page->resize(800, 600);
        page->init();
        return page.get();
    }
    void close()
    {
        if (page)
            page->deinit();
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase()
    {
        holdVideoWidgetTimers();
        waitForWholeVideoFiles();
        model = std::make_unique<FixtureModel>();
        model->init();
    }
    void cleanup()
    {
        close();
        QFile::remove(PageCamera::PhotoPath());
    }
    void cleanupTestCase() { model.reset(); }

    void identity()
    {
        PageCamera camera;
        QCOMPARE(camera.name(), QString("PageCamera"));
        QCOMPARE(camera.title(), QCoreApplication::translate("Studio", "PageCamera"));
        QVERIFY(camera.usesCamera());
        QVERIFY(!camera.usesDevices());
        PageConsole console;
        QCOMPARE(console.name(), QString("PageConsole"));
        QVERIFY(!console.usesCamera() && !console.usesDevices());
        QMenu menu;
        QVERIFY(!camera.fillMenu(&menu) && !console.fillMenu(&menu));
    }

    void recordsItsSourceAndNamesTheFile()
    {
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffprobe is needed to read the video");
        open();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Record, stop and record again are clicked at one place, whatever the row shows
        // beside them (the time, the last recording at its end).
        const auto place = [this](QWidget* control) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return QRect(control->mapTo(page.get(), QPoint(0, 0)), control->size());
        };
        const QRect idle = place(page->recordControl());
        QVERIFY(!page->recordControl()->isEnabled());
        QVERIFY(page->stopControl()->isHidden());
        QVERIFY(page->fileControls()->isHidden());
        QCOMPARE(page->timeLabel()->text(), QString("00:00"));
        QSignalSpy fetched(page->video(), &VideoWidget::fetchFrame);
        page->video()->startFrameSource(frames());
        QVERIFY(fetched.wait(TestWaitGuardMs));
        QTRY_VERIFY(page->recordControl()->isEnabled());

        QSignalSpy started(page->video(), &VideoWidget::recordStarted);
        page->recordControl()->click();
        QCOMPARE(started.count(), 1);
        QTRY_VERIFY(page->recordControl()->isHidden());
        QVERIFY(!page->stopControl()->isHidden());
        QVERIFY(page->fileControls()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(page->lastDurationMs() >= 1000, TestWaitGuardMs);
        const QString shown = page->timeLabel()->text();
        QVERIFY2(shown == "00:01" || shown == "00:02", qPrintable(shown));
        QCOMPARE(place(page->stopControl()).topLeft(), idle.topLeft());

        QSignalSpy stopped(page->video(), &VideoWidget::recordStopped);
        page->stopControl()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->fileControls()->isHidden(), TestWaitGuardMs);
        const QString path = stopped.first().first().toString();
        QCOMPARE(page->lastRecording(), path);
        QVERIFY(QFileInfo(path).size() > 0);
        QCOMPARE(page->fileControl()->text(), QFileInfo(path).completeBaseName());
        QCOMPARE(page->fileControl()->toolTip(), path);
        QVERIFY(page->stopControl()->isHidden());
        QVERIFY(!page->recordControl()->isHidden());
        QVERIFY(page->timeLabel()->text() != "00:00");
        QCOMPARE(place(page->recordControl()), idle);
        WidgetGrab::grab(*page, "camera-page-after-record");

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        page->fileControl()->click();
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QFile::remove(path);
    }

    void aNetworkCameraRecordsAsLongAsTheClockRuns_data() { addNetworkCameraRates(); }
    void aNetworkCameraRecordsAsLongAsTheClockRuns()
    {
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffmpeg is needed for the network camera and ffprobe");
        QFETCH(int, cameraRate);
        MjpegServer camera(cameraRate);
        QVERIFY(camera.start());
        open();
        QVERIFY(showNetworkCamera(page->video(), camera));
        QTRY_VERIFY(page->recordControl()->isEnabled());

        // The video's clock starts somewhere within the click that starts it, and its end is
        // carried to the clock within the click that stops it.
        QElapsedTimer wall;
        wall.start();
        page->recordControl()->click();
        const qint64 opened = wall.elapsed();
        QVERIFY(page->video()->isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(page->lastDurationMs() >= 2500, TestWaitGuardMs);
        const qint64 before = wall.elapsed();
        const double frame = 1000.0 / page->video()->networkRecordingFrameRate();
        // The page's timer follows the video, which follows the wall clock.
        QVERIFY2(page->lastDurationMs() <= before + frame + 2,
                 qPrintable(QString("%1 ms shown after %2 ms").arg(page->lastDurationMs())
                                .arg(before)));
        QSignalSpy stopped(page->video(), &VideoWidget::recordStopped);
        page->stopControl()->click();
        const qint64 after = wall.elapsed();
        // The file is complete once the recording is told stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), VideoFileGuardMs + 10000);
        QTRY_VERIFY(!page->fileControls()->isHidden());

        const double ms = VideoClips::durationSeconds(page->lastRecording()) * 1000;
        // Both clocks count whole milliseconds.
        QVERIFY2(ms >= double(before - opened) - 2 && ms <= double(after) + frame + 2,
                 qPrintable(QString("%1 ms of video, stopped between %2 and %3 ms after the "
                                    "start, which took %4 ms")
                                .arg(ms).arg(before).arg(after).arg(opened)));
        QFile::remove(page->lastRecording());
    }

    void aPhotoIsTheNextFrame()
    {
        open();
        // Two clicks before any frame make one photo, of the first frame that comes.
        page->photoControl()->click();
        page->photoControl()->click();
        emit page->video()->fetchFrame(QImage());
        QVERIFY(!QFile::exists(PageCamera::PhotoPath()));
        QSignalSpy fetched(page->video(), &VideoWidget::fetchFrame);
        page->video()->startFrameSource(frames());
        QVERIFY(fetched.wait(TestWaitGuardMs));
        QVERIFY(QFile::exists(PageCamera::PhotoPath()));
        QImage photo(PageCamera::PhotoPath());
        QCOMPARE(photo.size(), fetched.first().first().value<QImage>().size());
        QVERIFY(QFile::remove(PageCamera::PhotoPath()));
        while (fetched.count() < 4)
            QVERIFY(fetched.wait(TestWaitGuardMs));
        QVERIFY(!QFile::exists(PageCamera::PhotoPath()));

        // The next click takes the next frame again.
        page->photoControl()->click();
        QVERIFY(fetched.wait(TestWaitGuardMs));
        QVERIFY(QFile::exists(PageCamera::PhotoPath()));
    }

    // A camera's frame is on its way to the page's video view when the user switches to a
    // network camera that does not answer: the view shows nothing of the camera before,
    // switch after switch.
    void aSwitchShowsNothingOfTheCameraBefore()
    {
        open();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        VideoWidget* video = page->video();
        for (int round = 0; round < 30; ++round) {
            auto* camera = new VideoFrameSource();
            video->startFrameSource(camera);
            deliver(camera->sink(), 2 * round);
            QTRY_COMPARE(shownPictures(video).size(), 1);
            QCOMPARE(VideoClips::readBarcode(shownPictures(video).first().toImage()), 2 * round);
            QCOMPARE(video->currentFrameSize(), QSize(320, 240));
            // Neither the view nor the page has taken this one yet.
            deliver(camera->sink(), 2 * round + 1);
            video->setPreferredCamera(Unreachable);
            video->selectCam();
            QCoreApplication::sendPostedEvents();
            QVERIFY2(shownPictures(video).isEmpty(), qPrintable(QString::number(round)));
            QVERIFY2(!video->currentFrameSize().isValid(), qPrintable(QString::number(round)));
            QVERIFY(video->isCapturing());
        }
    }

    // Each switch between a camera and a network camera that does not answer leaves no
    // memory behind in the shown page, beyond what the same switches leave in a page that is
    // not shown (whose video view never draws). A view that kept what it drew with would keep
    // a picture of the page's video area for every switch.
    void switchesLeaveNoPictureBehind()
    {
        if (!PeakMemoryTells)
            QSKIP("The sanitizer holds freed memory back");
        // The growth of the process's own memory over the switches; none when unknown.
        const auto growth = [this](bool shown, int switches) -> std::optional<qint64> {
            open();
            if (shown) {
                page->show();
                if (!QTest::qWaitForWindowExposed(page.get()))
                    return std::nullopt;
            }
            VideoWidget* video = page->video();
            const auto round = [&](int index) {
                auto* camera = new VideoFrameSource();
                video->startFrameSource(camera);
                deliver(camera->sink(), index);
                // Until the view has the picture and the page has been drawn with it.
                QTRY_VERIFY(video->currentFrameSize().isValid());
                QTest::qWait(0);
                video->setPreferredCamera(Unreachable);
                video->selectCam();
                QCoreApplication::sendPostedEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QTest::qWait(0);
            };
            // The first switches meet everything once (converters, the player's libraries).
            for (int i = 0; i < 10; ++i)
                round(i);
            // The encoder's probe for the camera's size, begun by its first frame, is over.
            [] {
                QTRY_VERIFY_WITH_TIMEOUT(Mp4Writer::knowsHeldStep(QSize(320, 240), 30.0),
                                         TestWaitGuardMs);
            }();
            const qint64 before = anonymousMemoryBytes();
            for (int i = 0; i < switches; ++i)
                round(i);
            const qint64 after = anonymousMemoryBytes();
            close();
            if (QTest::currentTestFailed() || before < 0 || after < 0)
                return std::nullopt;
            return after - before;
        };
        constexpr int Switches = 40;
        const std::optional<qint64> notShown = growth(false, Switches);
        QVERIFY(notShown);
        const std::optional<qint64> whenShown = growth(true, Switches);
        QVERIFY(whenShown);
        const qint64 hidden = *notShown;
        const qint64 shown = *whenShown;
        // What the view draws in: the page's video area, 4 bytes a pixel.
        open();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        const QSize area = page->video()->pictureArea()->size();
        const qint64 picture = qint64(area.width()) * area.height() * 4;
        close();
        qInfo("%d switches: %lld kB more when shown, %lld kB when not; a picture is %lld kB",
              Switches, shown >> 10, hidden >> 10, picture >> 10);
        QVERIFY2(shown - hidden < picture * Switches / 4,
                 qPrintable(QStringLiteral("%1 kB a switch more when shown")
                                .arg((shown - hidden) / Switches >> 10)));
    }

    void remembersTheCameraChosenInItsMenu()
    {
        auto* cameras = NetworkCameraManagerSettings::Instance()->collection();
        cameras->clear();
        auto* maze = new NetworkCameraSettings();
        maze->setName("Maze");
        maze->setAddress("http://127.0.0.1:1/maze");
        cameras->append(maze);
        settings()->setLastCamera(QString());

        open();
        // Without a camera on the machine, the menu lists network cameras only next to
        // the screens.
        page->video()->setScreenCaptureAllowed(true);
        QMenu menu;
        QVERIFY(page->fillMenu(&menu));
        QAction* entry = nullptr;
        for (QAction* action : menu.actions()) {
            if (action->text() == "Maze")
                entry = action;
        }
        QVERIFY(entry);
        entry->trigger();
        QTRY_COMPARE(settings()->getLastCamera(), QString("network:http://127.0.0.1:1/maze"));

        close();
        open();
        QCOMPARE(page->video()->preferredCamera(), QString("network:http://127.0.0.1:1/maze"));
        page->deinit();
        QVERIFY(!page->video());
        QVERIFY(!page->fillMenu(&menu));
        cameras->clear();
        settings()->setLastCamera(QString());
    }

    void theConsolePageShowsTheConsole()
    {
        GlobalConsole::writeItem("written before");
        PageConsole console;
        console.init();
        GlobalConsoleWidget* view = console.consoleView();
        QVERIFY(view);
        QVERIFY(view->toPlainText().contains("written before"));
        GlobalConsole::writeItem("written after");
        QTRY_VERIFY(view->toPlainText().contains("written after"));
        console.deinit();
    }
};

TARVEX_TEST_MAIN(TestCameraPage)
#include "tst_camerapage.moc"
