#include "ViewerFixture.h"
#include "support/GridStudioFixture.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/VideoClips.h"
#include "support/WidgetGrab.h"

#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/gridstudio/AbstractGridStudioView.h"
#include "frame/studio/AbstractMainWindow.h"
#include "video/player/VideoPlayer.h"
#include "display/plot/SignalGraphic.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/DirectJumpSlider.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

// The application's way into the record viewer: the page kind joins the view's registry,
// and the view opens experiment descriptions, signal files and videos as record pages.
class RecordView : public AbstractGridStudioView
{
public:
    RecordView()
    {
        registerPage<PageViewRecord>(PageViewRecord::PageName, ":/icons/eye.svg", "3.View");
        filters.insert("Experiments", {ExperimentInfo::Extension});
        filters.insert("EDF and BDF files", {"edf", "bdf"});
        filters.insert("Videos", {"mp4"});
        for (const QStringList& list : std::as_const(filters))
            suffixes.append(list);
    }
    QString startPageName() override { return PageViewRecord::PageName; }
};

} // namespace

// A record folder as the live page leaves it (a generator recorded in real time through its
// processing chain with annotations, the experiment description, a camera video) opens through the
// view, shows the recorded samples, plays in step with its video and goes to its
// annotations.
class TestRecordFolder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<GridFixtureModel> model;
    std::unique_ptr<AbstractMainWindow> window;
    std::unique_ptr<RecordView> view;
    QString folder;
    QString exml;
    QString edfPath;
    QList<QList<float>> filtered;
    const QStringList channels = {"O1", "O2", "Fp1", "Fp2"};
    static constexpr int Rate = 250;
    static constexpr int Seconds = 3;

    // The samples handed on when "Rest" was marked, with the block after it, and when the
    // recording stopped: a loaded machine hands them in larger blocks, later than the clock
    // says.
    qsizetype restSample = 0;
    qsizetype afterRestSample = 0;
    qsizetype stopSample = 0;

    qsizetype recorded() const { return filtered.isEmpty() ? 0 : filtered.first().size(); }

    // Records the generator in real time, as the live page does, with "Stimulus" after
    // one second and "Rest" after two: a mark lies at the moment it was made, among the
    // samples the device sent before and after it; the record goes on for a whole second
    // after it.
    void record()
    {
        GeneratorReceiver receiver(nullptr, dir.filePath("GeneratorSettings.xml"));
        VirtualDevicesSettings* settings = receiver.settings();
        settings->setGeneratorChannelNames(channels.join(", "));
        settings->setGeneratorSamplingRate(Rate);
        settings->setSignalType(GeneratorVirtualDevice::Sine);
        settings->setGeneratorBaseFrequency(7);
        settings->setGeneratorAmplitude(50);
        receiver.setAutoConnectableDevices({"GeneratorDevice"}, true);
        auto* generator =
            qobject_cast<GeneratorVirtualDevice*>(receiver.findDevice("GeneratorDevice"));
        QVERIFY(generator);
        DeviceProcessor processor(generator, dir.filePath("Devices/"));
        connect(&processor, &DeviceProcessor::dataReady, this,
                [this](QList<QList<float>> block) {
                    filtered.resize(block.size());
                    for (int c = 0; c < block.size(); ++c)
                        filtered[c] += block[c];
                });
        edfPath = DeviceFiles::PathInFolder(folder, generator->name(), ".edf");
        processor.startRecord(edfPath);
        QVERIFY(processor.isRecording());
        QTRY_VERIFY(recorded() >= Rate);
        processor.addAnnotation("Stimulus", -1, -1, MarkJoin({}));
        QTRY_VERIFY(recorded() >= 2 * Rate);
        restSample = recorded();
        processor.addAnnotation("Rest", -1, -1, MarkJoin({}));
        QTRY_VERIFY(recorded() > restSample);
        afterRestSample = recorded();
        QTRY_VERIFY(recorded() >= std::max<qsizetype>(Seconds, restSample / Rate + 1) * Rate);
        stopSample = recorded();
        processor.stopRecord();
        generator->stop();
    }

    PageViewRecord* openedPage() const
    {
        for (AbstractPage* page : view->openPages()) {
            if (auto* record = qobject_cast<PageViewRecord*>(page))
                return record;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffmpeg is needed for the record's video");
        QVERIFY(dir.isValid());
        model = std::make_unique<GridFixtureModel>();
        model->init();
        // Made first: the window settles its frame (hiding and showing itself) in its first
        // half second, which the recording below outlasts.
        window = std::make_unique<AbstractMainWindow>();
        view = std::make_unique<RecordView>();
        view->setup(model.get(), window.get());
        folder = dir.filePath("Records/2024.05.06-07.08.09.100/");
        QVERIFY(QDir().mkpath(folder));
        folder = QDir(folder).canonicalPath() + "/";
        record();
        QString error;
        QVERIFY2(VideoClips::makeClip(folder + "video.mp4", Seconds * 10, 10, QSize(160, 120),
                                      &error),
                 qPrintable(error));
        exml = folder + "Experiment." + ExperimentInfo::Extension;
        ExperimentInfo info(exml);
        info.setRecordList({QFileInfo(edfPath).fileName()});
        QVERIFY(info.toggleMedia("video.mp4", true));
        info.setTitle("Generator");

    }

    void cleanupTestCase()
    {
        if (view) {
            for (AbstractPage* page : view->openPages())
                delete page;
        }
        view.reset();
        window.reset();
        model.reset();
    }

    void opensThroughTheViewAndADrop()
    {
        // The start page of this view is an empty record page.
        PageViewRecord* empty = openedPage();
        QVERIFY(empty);
        QVERIFY(empty->openedPath().isEmpty());
        QVERIFY(view->canOpenFiles());
        QVERIFY(view->openRecordFile(exml));
        PageViewRecord* page = nullptr;
        for (AbstractPage* open : view->openPages()) {
            if (open->id() == "PageViewRecord(" + exml + ")")
                page = qobject_cast<PageViewRecord*>(open);
        }
        QVERIFY(page);
        QCOMPARE(page->title(), QString("2024.05.06-07.08.09.100"));
        const int open = int(view->openPages().size());
        // A drop of the same description brings that page back rather than a new one.
        emit window->onFilesDropped({exml});
        QCOMPARE(int(view->openPages().size()), open);
        // The open-file dialog hands its choice to the page it was opened from.
        bool opened = false;
        QVERIFY(QMetaObject::invokeMethod(empty, "setPath", Qt::DirectConnection,
                                          Q_RETURN_ARG(bool, opened), Q_ARG(QString, edfPath),
                                          Q_ARG(bool, false)));
        QVERIFY(opened);
        QCOMPARE(empty->id(), "PageViewRecord(" + edfPath + ")");
        QVERIFY(empty->problems().isEmpty());
    }

    void showsWhatWasRecorded()
    {
        QVERIFY(view->openRecordFile(exml));
        PageViewRecord* page = qobject_cast<PageViewRecord*>(view->findPage(
            PageViewRecord::PageName, exml));
        QVERIFY(page);
        QVERIFY2(page->problems().isEmpty(), qPrintable(page->problems().join('\n')));
        QCOMPARE(page->signalFileList(), QStringList{edfPath});
        QCOMPARE(page->mediaFileList(), QStringList{folder + "video.mp4"});
        QCOMPARE(page->defaultExportName(), QString("Generator-2024.05.06-07.08.09.100"));
        QCOMPARE(page->navigatorAnnotations().values(), (QStringList{"Stimulus", "Rest"}));
        QVERIFY2(page->recordDuration() >= Seconds
                     && page->recordDuration() <= stopSample / Rate + 1,
                 qPrintable(QString::number(page->recordDuration())));

        // The window at the second of "Rest" holds the samples the chain handed on.
        const qint64 restMs = page->navigatorAnnotations().lastKey();
        QVERIFY2(restMs >= 2000 && restMs >= (restSample - 1) * 1000 / Rate
                     && restMs <= (afterRestSample + 1) * 1000 / Rate,
                 qPrintable(QString("%1 ms between samples %2 and %3")
                                .arg(restMs).arg(restSample).arg(afterRestSample)));
        OfflineSignalGraphic* graphic = page->signalGraphics().value(edfPath);
        QCOMPARE(graphic->channelNames(), channels);
        page->setPos(restMs / 1000.0);
        QSignalSpy redrawn(graphic, &OfflineSignalGraphic::onRedraw);
        QVERIFY(redrawn.wait(TestWaitGuardMs));
        const qsizetype first = restMs / 1000 * Rate;
        const QList<QList<float>> shown = graphic->currentData();
        QCOMPARE(shown.size(), channels.size());
        for (int c = 0; c < channels.size(); ++c) {
            // The complete seconds: the last record of a stopped recording may be cut.
            QVERIFY(shown[c].size() >= Rate);
            for (qsizetype i = 0; first + i < stopSample / Rate * Rate && i < shown[c].size();
                 i += 13)
                QVERIFY2(qAbs(shown[c][i] - filtered[c][first + i]) <= 4000.0f / 65535,
                         qPrintable(QString("%1/%2").arg(c).arg(i)));
        }
    }

    void playsWithItsVideoAndGoesToItsAnnotations()
    {
        PageViewRecord* page = qobject_cast<PageViewRecord*>(view->findPage(
            PageViewRecord::PageName, exml));
        QVERIFY(page);
        // A page plays while it is the tab in front.
        window->tabWidget()->setCurrentWidget(page);
        window->resize(1400, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        NCV::VideoPlayer* player = page->players().value(folder + "video.mp4");
        QVERIFY(player);
        QTRY_VERIFY(!page->sourceButton(folder + "video.mp4")->toolTip().isEmpty());

        // Navigating by annotation moves the signals and the video together.
        QPushButton* stimulus = nullptr;
        for (QPushButton* button : page->navigator()->findChildren<QPushButton*>()) {
            if (button->text() == "Stimulus")
                stimulus = button;
        }
        QVERIFY(stimulus);
        stimulus->click();
        const double at = page->navigatorAnnotations().firstKey() / 1000.0;
        QCOMPARE(page->signalGraphics().value(edfPath)->position(), at);
        QTRY_COMPARE(VideoClips::readBarcode(player->currentFrame()), int(at * 10));
        QTRY_COMPARE(page->signalGraphics().value(edfPath)->graphic()->startSecond(), int(at));
        WidgetGrab::grab(*window, QStringLiteral("recordpage-at-annotation"));

        // Played, the video keeps the time and the signals follow it.
        page->playControl()->click();
        QVERIFY(page->isPlaying());
        QTRY_VERIFY(page->slider()->value() > int(at * 1000) + 300);
        page->pauseControl()->click();
        QVERIFY(!page->isPlaying());
        const double stopped = page->slider()->value() / 1000.0;
        QCOMPARE(page->signalGraphics().value(edfPath)->position(), stopped);
        // Where the page stopped, the video shows the frame of that moment (within the
        // one frame that may have been on its way).
        QTRY_VERIFY(qAbs(VideoClips::readBarcode(player->currentFrame()) - int(stopped * 10))
                    <= 1);
    }
};

TARVEX_TEST_MAIN(TestRecordFolder)
#include "tst_recordfolder.moc"
