#include "analysis/rhythm/RhythmConstants.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "display/headmap/HeadEEGWidget.h"
#include "display/plot/SignalGraphic.h"
#include "display/rhythms/BaseRhythmsViewer.h"
#include "display/spectrum/BaseSpectrumViewerWidget.h"
#include "live/deviceview/DeviceView.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"
#include "widgets/charts/GaugeWidget.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

// A generator device shown live: the virtual receiver connects a 10 Hz sine generator, a
// processor runs its chain and a device view on a page shows it, all on a simulated clock.
class TestGeneratorView : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    qint64 clockMs = 1700000000000;
    std::unique_ptr<GeneratorReceiver> receiver;
    GeneratorVirtualDevice* generator = nullptr;
    std::unique_ptr<DeviceProcessor> processor;
    std::unique_ptr<QWidget> page;
    DeviceView* view = nullptr;
    const QStringList channels = {"O1", "T3", "Fp1", "Fp2", "T4", "O2", "C3", "C4"};

    void run(double seconds)
    {
        for (double t = 0; t < seconds * 1000; t += GeneratorVirtualDevice::TickMs) {
            clockMs += GeneratorVirtualDevice::TickMs;
            generator->onDataTimer();
            for (int i = 0; i < 3; ++i)
                QCoreApplication::sendPostedEvents();
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        receiver =
            std::make_unique<GeneratorReceiver>(nullptr, dir.filePath("GeneratorSettings.xml"));
        VirtualDevicesSettings* settings = receiver->settings();
        settings->setGeneratorChannelNames(channels.join(", "));
        settings->setGeneratorSamplingRate(250);
        settings->setSignalType(GeneratorVirtualDevice::Sine);
        settings->setGeneratorBaseFrequency(10);
        settings->setGeneratorFrequencyIncrement(0);
        settings->setGeneratorAmplitude(20);
        settings->setWhiteNoiseAmplitude(2);
        settings->setAmplitude50Hz(0);
        receiver->setAutoConnectableDevices({"GeneratorDevice"}, true);
        generator = qobject_cast<GeneratorVirtualDevice*>(receiver->findDevice("GeneratorDevice"));
        QVERIFY(generator);
        // Ticks come from the test's clock instead of the wall-clock timer.
        generator->stop();
        generator->setClock([this] { return clockMs; });
        generator->onDataTimer();

        processor = std::make_unique<DeviceProcessor>(generator, dir.filePath("Devices"));
        processor->setClock([this] { return clockMs; });
        QVERIFY(processor->isEEG());
        page = std::make_unique<QWidget>();
        page->resize(1000, 360);
        view = new DeviceView(processor.get(), page.get());
        view->resize(page->size());
        view->setViews({"Signals", "Spectrum", "Rhythms", "Quality", "Algs"});
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        run(6);
    }

    void spectrumPeaksAtTheGeneratorFrequency()
    {
        auto* spectrum = qobject_cast<BaseSpectrumViewerWidget*>(view->viewWidget("Spectrum"));
        QCOMPARE(spectrum->maxFrequency(), 62.5f);
        const QList<QList<float>> spectra = spectrum->spectra();
        QCOMPARE(spectra.size(), channels.size());
        for (const QList<float>& bins : spectra) {
            QVERIFY(!bins.isEmpty());
            const auto peak = std::max_element(bins.begin(), bins.end()) - bins.begin();
            const float step = spectrum->frequencyStep();
            QVERIFY2(qAbs(float(peak) * step - 10) <= step / 2, qPrintable(QString::number(peak)));
        }
    }

    void alphaLeadsTheRhythms()
    {
        auto* rhythms = qobject_cast<BaseRhythmsViewer*>(view->viewWidget("Rhythms"));
        const QList<QMap<QString, float>> values = rhythms->values();
        QCOMPARE(values.size(), channels.size());
        for (const QMap<QString, float>& shares : values) {
            for (const QString& other : {DeltaName, ThetaName, BetaName, GammaName})
                QVERIFY2(shares.value(AlphaName) > 5 * shares.value(other), qPrintable(other));
        }
    }

    void tracesQualityAndIndicesAreLive()
    {
        SignalGraphic* plot = view->graphic();
        QTRY_VERIFY(plot->pendingSamples().raw().value(0).isEmpty());
        QVERIFY(plot->sweepX() > 0);

        auto* head = qobject_cast<HeadEEGWidget*>(view->viewWidget("Quality"));
        QList<double> quality;
        for (int q : processor->signalQuality())
            quality.append(q);
        QCOMPARE(head->values(), quality);
        auto* meditation =
            static_cast<GaugeWidget*>(head->contentWidget()->findChild<QWidget*>("meditation"));
        QCOMPARE(meditation->getValue(), processor->meditation().level);

        QCOMPARE(view->algsHistory().size(), 2 + int(processor->customAlgorithms().size()));
        QVERIFY(view->algsHistory().values().first().size() > 1);
        WidgetGrab::grab(*page, "generator-device-view");
    }

    void deviceRemovedWhileShown()
    {
        QPointer<QWidget> spectrum = view->viewWidget("Spectrum");
        receiver->clearDevices();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The generator is gone; its processor stays until the page lets it go.
        QVERIFY(!processor->device());
        QTest::ignoreMessage(QtDebugMsg, "NO DEVICE");
        view->updateHeader();
        processor.reset();
        QVERIFY(!view->deviceProcessor());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!spectrum);
        QVERIFY(view->builtViews().isEmpty());
        QTest::ignoreMessage(QtDebugMsg, "NO PROCESSOR");
        view->updateHeader();
    }

    void cleanupTestCase()
    {
        page.reset();
        processor.reset();
        receiver.reset();
    }
};

TARVEX_TEST_MAIN(TestGeneratorView)
#include "tst_generatorview.moc"
