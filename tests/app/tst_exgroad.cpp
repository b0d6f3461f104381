#include "support/TestMain.h"

#include "support/MenuEntries.h"
#include "support/MjpegServer.h"
#include "support/MneReader.h"
#include "support/VideoClips.h"
#include "support/WidgetGrab.h"

#include "app/TarvexModel.h"
#include "app/TarvexSession.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"
#include "core/platform/ArrivalClock.h"
#include "core/server/HTWSServer.h"
#include "core/text/TextHelper.h"
#include "display/grid/GridViewWidget.h"
#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "frame/experiment/ExperimentInfo.h"
#include "live/connection/ReceiverManager.h"
#include "live/deviceview/DeviceView.h"
#include "live/exg/PageExG.h"
#include "live/page/AbstractGridSettings.h"
#include "live/recording/AnnotationsWidget.h"
#include "live/recording/RecorderWidget.h"
#include "video/capture/VideoWidget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTabWidget>

#include <memory>

// The main road of the application: start it, open the live page from the main menu,
// connect the signal generator, watch it, record it with a network camera for some
// seconds of real time, stop; the record folder then reads back in MNE and ffprobe.
class TestExgRoad : public QObject
{
    Q_OBJECT

    QString data;

    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile file(data + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private slots:
    void initTestCase()
    {
        qputenv("TARVEX_HTTP_PORT", "0");
        qputenv("TARVEX_WS_PORT", "0");
        data = AbstractStudioModel::dataFolder();
        QDir().mkpath(data);
        VideoWidget::Timing timing;
        timing.firstSelectMs = 50;
        timing.cameraCheckMs = 3600 * 1000;
        timing.networkWatchdogMs = 3000;
        VideoWidget::setTiming(timing);
        PageExG::setSyncInterval(1000);
    }

    void aRecordFolderWithVideoFromTheLivePage()
    {
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffmpeg is needed for the network camera and ffprobe");
        MjpegServer camera(10);
        QVERIFY(camera.start());
        // The operator's earlier choices: virtual devices on, the generator on the list
        // of its receiver, the network camera picked and recorded.
        writeFile("Settings.xml", "<?xml version=\"1.0\"?>\n<TarvexSettings>\n"
                                  "<EnableVirtualDevices>true</EnableVirtualDevices>\n"
                                  "<SyncAnnotation>true</SyncAnnotation>\n"
                                  "</TarvexSettings>\n");
        {
            AbstractGridSettings page(data + "PageEXG.xml");
            page.setReceiversSettings("Virtual|GeneratorDevice");
            page.setLastCamera("network:" + camera.url());
            page.setRecordFromCamera(true);
            page.setViewMode(AbstractGridSettings::SingleDeviceSignal);
        }

        std::unique_ptr<TarvexModel> model;
        std::unique_ptr<TarvexWindow> window;
        std::unique_ptr<TarvexView> view;
        {
            TarvexSession session = TarvexSession::Start();
            model.reset(session.model);
            window.reset(session.window);
            view.reset(session.view);
        }
        std::unique_ptr<QMenu> menu(window->createMainMenu());
        QAction* entry = menuEntry(menu.get(), QCoreApplication::translate("Studio", "PageEXG"));
        QVERIFY2(entry, qPrintable(menuTexts(menu.get()).join(", ")));
        entry->trigger();
        auto* page = qobject_cast<PageExG*>(window->tabWidget()->currentWidget());
        QVERIFY(page);
        QCOMPARE(page->id(), QString("PageEXG"));

        // Connect: the generator's panel connects the devices on its list.
        ReceiverManager* generatorPanel = nullptr;
        for (ReceiverManager* panel : page->managers()) {
            if (panel->receiver() == page->generatorReceiver())
                generatorPanel = panel;
        }
        QVERIFY(generatorPanel);
        generatorPanel->connectButton()->click();
        QTRY_COMPARE(page->processorList().size(), 1);
        DeviceProcessor* processor = page->processorList().first();
        QSignalSpy live(processor, &DeviceProcessor::dataReady);
        QTRY_VERIFY(page->views().contains(GeneratorReceiver::GeneratorName));
        QTRY_VERIFY_WITH_TIMEOUT(live.count() > 3, TestWaitGuardMs);
        QCOMPARE(page->grid()->widgets().size(), 1);
        QVERIFY(page->views().first()->isVisible());
        // Other programs see the device through the application's command server.
        const QJsonObject listed =
            QJsonDocument::fromJson(model->server()->processManualMessage("listdevices").toUtf8())
                .object();
        QVERIFY(listed.value("result").toBool());
        QCOMPARE(listed.value("devices").toArray().first().toObject().value("name").toString(),
                 GeneratorReceiver::GeneratorName);

        // The camera shows the stream.
        VideoWidget* video = page->cameraWidget();
        QTRY_VERIFY_WITH_TIMEOUT(video->currentFrameSize().width() > 0, TestWaitGuardMs);

        // Record some seconds of real time with an annotation.
        RecorderWidget* recorder = page->recordToggle();
        QVERIFY(recorder->recordButton()->isEnabled());
        QElapsedTimer wall;
        wall.start();
        const qint64 sentBefore = processor->device()->samplesEmitted();
        const qint64 startClickedUs = ArrivalClock::nowUs();
        recorder->recordButton()->click();
        const qint64 startHandledUs = ArrivalClock::nowUs();
        QVERIFY(page->isRecording());
        QVERIFY(video->isRecording());
        const QString folder = page->recordFolder();
        QVERIFY(folder.startsWith(model->recordsFolder()));
        QTRY_VERIFY_WITH_TIMEOUT(recorder->elapsedSeconds() >= 1.5, TestWaitGuardMs);
        auto* annotations = qobject_cast<AnnotationsWidget*>(page->toolTabWidget()->widget(1));
        annotations->buttons().first()->click();
        WidgetGrab::grab(*window, "exg-road-recording");
        QTRY_VERIFY_WITH_TIMEOUT(recorder->elapsedSeconds() >= 4.0, TestWaitGuardMs);
        // The record holds what the device sent between the clicks: a device paced by its
        // timer may have sent less than the clock shows when its tick came late.
        const double sentSeconds = double(processor->device()->samplesEmitted() - sentBefore)
                                   / processor->samplingRate();
        const qint64 stopClickedUs = ArrivalClock::nowUs();
        recorder->recordButton()->click();
        const qint64 stopHandledUs = ArrivalClock::nowUs();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        const double wallSeconds = wall.elapsed() / 1000.0;

        const QString edf = folder + GeneratorReceiver::GeneratorName + ".edf";
        for (const QString& name : {QString("GeneratorDevice.edf"), QString("GeneratorDevice.zmd"),
                                    QString("Experiment.exml"), QString("Experiment.log"),
                                    QString("Scene.xml"), QString("video.mp4")})
            QVERIFY2(QFileInfo::exists(folder + name), qPrintable(folder + name));
        ExperimentInfo info(folder + "Experiment.exml");
        QVERIFY(info.reload());
        QCOMPARE(info.getRecords(), QString("GeneratorDevice.edf"));
        QCOMPARE(info.getMedia(), QString("video.mp4"));
        const double duration = info.getDuration();
        // The seconds recorded: the device's samples from the start's click to the stop's,
        // each moment placed by the device's own map from time to samples (the samples sent
        // by then, and the time since at the rate: within a tick of what it had sent), and
        // no more than went by between the two clicks' ends, whatever this machine's load
        // made of them.
        const AbstractDevice* device = processor->device();
        const double rate = processor->samplingRate();
        const double least =
            double(device->samplesBy(stopClickedUs) - device->samplesBy(startHandledUs)) / rate;
        const double most =
            double(device->samplesBy(stopHandledUs) - device->samplesBy(startClickedUs)) / rate;
        QVERIFY2(sentSeconds > 0 && duration >= least - 0.002 && duration <= most + 0.002
                     && duration <= wallSeconds + 0.5,
                 qPrintable(QString("%1 of %2 s, %3..%4 s by the clicks, %5 s sent")
                                .arg(duration)
                                .arg(wallSeconds)
                                .arg(least)
                                .arg(most)
                                .arg(sentSeconds)));

        // MNE reads the device's file: its channels, rate, length and annotations.
        MneRecording recording;
        QString reason;
        QVERIFY2(MneReader::read(edf, recording, reason), qPrintable(reason));
        QCOMPARE(recording.channels, processor->channelNames());
        QCOMPARE(recording.samplingRate, double(processor->samplingRate()));
        const double seconds = recording.microvolts.first().size() / recording.samplingRate;
        QVERIFY2(qAbs(seconds - duration) <= 1.5, qPrintable(QString::number(seconds)));
        QStringList texts;
        for (const auto& annotation : recording.annotations)
            texts << annotation.second;
        QVERIFY2(texts.contains(TextHelper::translit(annotations->buttons().first()->text())),
                 qPrintable(texts.join(", ")));
        QVERIFY2(texts.filter(QRegularExpression("^Sync\\d+\\.\\d$")).size() >= 2,
                 qPrintable(texts.join(", ")));

        // ffprobe reads the video: as long as the record, within a second.
        const QJsonObject probe = VideoClips::probe(folder + "video.mp4");
        const double videoSeconds =
            probe.value("format").toObject().value("duration").toString().toDouble();
        qInfo("record %.2f s, EDF %.2f s, video %.2f s", duration, seconds, videoSeconds);
        QVERIFY2(qAbs(videoSeconds - duration) < 1.0,
                 qPrintable(QString("video %1 s, record %2 s").arg(videoSeconds).arg(duration)));
        const QJsonObject stream = probe.value("streams").toArray().first().toObject();
        QCOMPARE(stream.value("codec_name").toString(), QString("h264"));

        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.reset();
        window.reset();
        model.reset();
    }
};

TARVEX_TEST_MAIN(TestExgRoad)
#include "tst_exgroad.moc"
