#include "core/console/GlobalConsole.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "live/pages/PageCamera.h"
#include "live/pages/PageConsole.h"
#include "support/NetworkCameraRates.h"
#include "support/StudioFixture.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/UrlCatcher.h"
#include "support/VideoClips.h"
#include "support/VideoTimers.h"
#include "support/WidgetGrab.h"
#include "video/capture/VideoWidget.h"
#include "video/network/NetworkCameraManagerSettings.h"
#include "video/network/NetworkCameraSettings.h"
#include "video/sources/SyntheticFrameSource.h"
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

#include <memory>

namespace {

SyntheticFrameSource* frames()
{
    auto* source = new SyntheticFrameSource();
    source->setGenerator([](int index) { return VideoClips::barcodeFrame(index); }, 20);
    return source;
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
