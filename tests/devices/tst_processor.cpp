/*
 * Exercises the device processor as a whole, mostly through a fake device whose queued blocks are
 * let through by sending posted events. Sine blocks go in, and the emitted signals, the getters
 * and the commands sent back to the device are checked. Filtering is compared with chains
 * assembled by hand, while spectra, indices and LED timing follow a clock that the tests move
 * themselves. The temporary folder and the clock are shared by the cases; the process-wide filter
 * defaults are reset before each one. Later cases cover rebuilds and processors whose device is
 * absent or already destroyed.
 */
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/indices/CustomBCIAlgorithm.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/processing/DeviceSettings.h"
#include "devices/processing/ProcessingDefaults.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "signal/filters/CFIRFilter.h"
#include "signal/filters/NotchFilter2.h"
#include "signal/filters/SavitzkyGolayFilter.h"
#include "support/FakeDevice.h"
#include "support/SampleBlocks.h"
#include "support/TestMain.h"

// The per-device processing chain: channel kinds, filter chains, grab buffers, spectra,
// quality, meta indices, user indices, heart rate and EMG feedback.
class TestProcessor : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Not reset between cases: it only grows, so the cases compare differences or the current
    // value, not fixed times.
    qint64 clockMs = 1700000000000;

    // Makes consecutive pieces of one sine; the offset continues the phase from block to block.
    // The constant of 40 plus the channel number gives the high-pass filters something to remove
    // and makes channels differ, so samples landing in the wrong channel are noticed.
    static QList<QList<float>> sines(int channels, int n, float rate, qint64 offset,
                                     float amplitude = 100, float hz = 10)
    {
        QList<QList<float>> block(channels);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i)
                block[c].append(amplitude
                                    * float(std::sin(2 * M_PI * hz * double(offset + i) / rate))
                                + 40.0f + float(c));
        }
        return block;
    }

    // Delivers a block the way a device does (queued) and lets it through.
    static void deliver(FakeDevice& device, const QList<QList<float>>& block)
    {
        // Only queues the block. Its effects can be checked after the posted events are sent,
        // which also runs anything queued earlier, such as a change of channels.
        device.push(block);
        QCoreApplication::sendPostedEvents();
    }

    // The processor reads this object's clock and works on the given device, so tests declare the
    // device first and it outlives the processor. The clock is set before the first block, because
    // index times and LED pauses are measured with it.
    std::unique_ptr<DeviceProcessor> processorFor(FakeDevice& device)
    {
        auto processor = std::make_unique<DeviceProcessor>(&device, dir.path());
        processor->setClock([this] { return clockMs; });
        return processor;
    }

    // The chain a channel of the given kind must get, built by hand.
    static std::vector<std::unique_ptr<AbstractFilter>> expectedChain(const QString& kind,
                                                                      float rate)
    {
        std::vector<std::unique_ptr<AbstractFilter>> chain;
        // Adds the same filter twice in series for a steeper edge. They must be two objects, since
        // each one keeps its own state between blocks.
        auto iir = [&chain, rate](int type, float cutoff, int mirror) {
            chain.push_back(std::make_unique<CFIRFilter>(type, cutoff, 2, rate, mirror));
            chain.push_back(std::make_unique<CFIRFilter>(type, cutoff, 2, rate, mirror));
        };
        if (kind == "EEG") {
            // The EEG chain runs from 2 to 40 Hz with a notch at 50 after it. The order matters
            // for the comparison, because rounding differs when filters are swapped.
            iir(1, 2, 1);
            iir(0, 40, 0);
            chain.push_back(std::make_unique<NotchFilter2>(rate, 50, 1.1f));
        } else if (kind == "ECG") {
            iir(1, 0.5f, 1);
            iir(0, 30, 0);
            chain.push_back(std::make_unique<NotchFilter2>(rate, 50, 1.1f));
        } else if (kind == "EMG") {
            // EMG has no upper cutoff and no notch; a smoothed envelope of the absolute signal
            // follows the lower cutoff instead.
            iir(1, 2, 1);
            auto envelope = std::make_unique<SavitzkyGolayFilter>(100);
            // Set before the move, which leaves this pointer null.
            envelope->useAbs(true);
            chain.push_back(std::move(envelope));
        } else if (kind == "PPG") {
            iir(1, 0.05f, 1);
            iir(0, 15, 0);
            chain.push_back(std::make_unique<NotchFilter2>(rate, 50, 1.1f));
        } else if (kind == "AUX") {
            iir(1, 0.1f, 1);
            iir(0, 40, 0);
            chain.push_back(std::make_unique<NotchFilter2>(rate, 50, 1.1f));
        }
        // A kind without a branch, such as none, returns an empty chain, so the expected output is
        // the input itself.
        return chain;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    // Qt Test calls this before each case and each data row. It undoes changes to the process-wide
    // table, which one case below makes and which would otherwise alter the filters of later
    // cases.
    void init() { ProcessingDefaults::Current() = ProcessingDefaults(); }

    void classifiesChannelsByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        // Upper and lower case count for some names only: ecg2 is still ECG and emg still EMG, but
        // r, x and ppg fall through to EEG, the kind for names that match nothing else. AZ is a
        // motion axis although A1 is auxiliary, so the first letter alone does not decide.
        const QList<std::pair<const char*, DeviceProcessor::ChannelKind>> rows = {
            {"ECG", DeviceProcessor::ECG},          {"ecg2", DeviceProcessor::ECG},
            {"R", DeviceProcessor::ECG},            {"r", DeviceProcessor::EEG},
            {"EMG1", DeviceProcessor::EMG},         {"emg", DeviceProcessor::EMG},
            {"eEMG", DeviceProcessor::EnvelopeEMG}, {"PPG", DeviceProcessor::PPG},
            {"ppg", DeviceProcessor::EEG},          {"GSR", DeviceProcessor::GSR},
            {"Resp", DeviceProcessor::Resp},        {"X", DeviceProcessor::Motion},
            {"gZ", DeviceProcessor::Motion},        {"x", DeviceProcessor::EEG},
            {"A1", DeviceProcessor::Auxiliary},     {"AZ", DeviceProcessor::Motion},
            {"EP", DeviceProcessor::Unfiltered},    {"VI", DeviceProcessor::Unfiltered},
            {"O1", DeviceProcessor::EEG},
        };
        for (const auto& [name, kind] : rows)
            QTest::newRow(name) << QString(name) << int(kind);
    }
    void classifiesChannelsByName()
    {
        QFETCH(QString, name);
        QTEST(int(DeviceProcessor::ClassifyChannel(name)), "kind");
    }

    void filtersEveryChannelWithTheChainOfItsKind_data()
    {
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<QStringList>("chains");
        QTest::addColumn<bool>("eeg");
        QTest::addColumn<bool>("ecg");
        QTest::addColumn<bool>("emg");
        QTest::newRow("headset") << QStringList({"O1", "T3", "Fp1", "Fp2", "T4", "O2"})
                                 << QStringList({"EEG", "EEG", "EEG", "EEG", "EEG", "EEG"})
                                 << true << false << false;
        QTest::newRow("ECG belt") << QStringList({"ECG", "X", "Y", "Z"})
                                  << QStringList({"ECG", "none", "none", "none"}) << false
                                  << true << false;
        // Two similar names are treated differently: EMG is filtered and turned into an envelope,
        // while eEMG passes unchanged.
        QTest::newRow("EMG belt") << QStringList({"EMG", "eEMG", "PPG", "A2", "EP"})
                                  << QStringList({"EMG", "none", "PPG", "AUX", "none"}) << false
                                  << false << true;
    }
    void filtersEveryChannelWithTheChainOfItsKind()
    {
        QFETCH(QStringList, channels);
        QFETCH(QStringList, chains);
        const float rate = 250;
        FakeDevice device("Dev", channels, rate);
        auto processor = processorFor(device);
        QTEST(processor->isEEG(), "eeg");
        QTEST(processor->hasECG(), "ecg");
        QTEST(processor->hasEMG(), "emg");
        // The defaults leave raw recording off, so here it follows the presence of an EMG channel.
        QCOMPARE(processor->rawRecording(), processor->hasEMG());

        // Built once, outside the block loop, with a chain of its own for each channel. The
        // filters carry state from block to block, so rebuilding them per block would match only
        // the first one.
        std::vector<std::vector<std::unique_ptr<AbstractFilter>>> expected;
        for (const QString& kind : chains)
            expected.push_back(expectedChain(kind, rate));
        QSignalSpy spy(processor.get(), &DeviceProcessor::dataReady);
        // Twelve blocks of 25 samples, so the comparison covers the start-up of the filters and
        // also the joins between blocks, where lost state would show.
        for (int b = 0; b < 12; ++b) {
            const QList<QList<float>> block = sines(int(channels.size()), 25, rate, b * 25);
            deliver(device, block);
            // One block in gives one block out at once; nothing is held back or merged.
            QCOMPARE(spy.count(), b + 1);
            const auto out = spy.last().first().value<QList<QList<float>>>();
            for (int c = 0; c < channels.size(); ++c) {
                // A copy, because the filters work in place and the delivered block must stay as
                // it was.
                QList<float> reference = block[c];
                for (const auto& filter : expected[std::size_t(c)])
                    filter->Process(reference, -1);
                QCOMPARE(out[c], reference);
            }
        }
    }

    void buildsSpectraBandsAndIndicesForEegDevicesOnly()
    {
        FakeDevice headset("Headset", {"O1", "T3", "Fp1", "Fp2", "T4", "O2"}, 125);
        auto eeg = processorFor(headset);
        // An EEG device starts with five built-in indices, of which only two have a colour entry.
        // The rebuild case below counts on the same five.
        QCOMPARE(eeg->customAlgorithms().size(), 5);
        QCOMPARE(eeg->customColors().size(), 2);
        QCOMPARE(eeg->customColors().first().first, QString("attention"));
        QCOMPARE(eeg->windowSeconds(), 4.0);
        // The step is a float widened to double, about 0.200000003. Comparing with plain 0.2 would
        // fail, as the difference is larger than the tolerance for doubles.
        QCOMPARE(eeg->windowStepSeconds(), double(0.2f));
        QCOMPARE(eeg->hanningPercent(), 20.0);
        QVERIFY(eeg->frequencyStep() > 0);
        QCOMPARE(eeg->meditation().level, -1.0f);

        FakeDevice belt("Belt", {"ECG", "X", "Y", "Z"}, 125);
        auto other = processorFor(belt);
        QVERIFY(other->customAlgorithms().isEmpty());
        // Without EEG channels the number fields are -1 and the time is 0, so a caller can tell
        // that no index exists from one that reads 0.
        const RhythmNormSample none = other->meditation();
        QCOMPARE(QList<float>({none.value, none.low, none.top, none.level}),
                 QList<float>({-1, -1, -1, -1}));
        QCOMPARE(none.time, 0);

        QSignalSpy rhythms(other.get(), &DeviceProcessor::newRhythmsData);
        QSignalSpy spectra(other.get(), &DeviceProcessor::newSpectrumData);
        // 30 * 25 / 125 = 6 s of signal, more than the window of 4 s, so missing rhythms cannot be
        // put down to too little data.
        for (int b = 0; b < 30; ++b)
            deliver(belt, sines(4, 25, 125, b * 25));
        QVERIFY(spectra.count() > 0);
        QCOMPARE(rhythms.count(), 0);
        QVERIFY(!other->lastSpectrums().first().isEmpty());
    }

    void mapsSpectralAmplitudeToQuality_data()
    {
        QTest::addColumn<float>("amplitude");
        QTest::addColumn<int>("quality");
        // Below 10 the quality is ten times the amplitude with the fraction cut off: 9.99 gives
        // 99.9 and so 99. It stays at 100 from 20 to 30, then falls to 50 at 40 and stops at 0 by
        // 60.
        QTest::newRow("5") << 5.0f << 50;
        QTest::newRow("9.99") << 9.99f << 99;
        QTest::newRow("20") << 20.0f << 100;
        QTest::newRow("30") << 30.0f << 100;
        QTest::newRow("40") << 40.0f << 50;
        QTest::newRow("60") << 60.0f << 0;
    }
    void mapsSpectralAmplitudeToQuality()
    {
        QFETCH(float, amplitude);
        QTEST(DeviceProcessor::QualityFromAmplitude(amplitude), "quality");
    }

    void computesQualityRhythmsAndMetaIndicesFromSpectra()
    {
        FakeDevice headset("Headset", {"O1", "T3", "Fp1", "Fp2", "T4", "O2"}, 125);
        auto processor = processorFor(headset);
        QSignalSpy quality(processor.get(), &DeviceProcessor::newSignalQuality);
        QSignalSpy meta(processor.get(), &DeviceProcessor::newMetaIndexReady);
        QSignalSpy indices(processor.get(), &DeviceProcessor::newCustomAlgsReady);
        // A 10 Hz rhythm of good quality: alpha carries the meditation index.
        for (int b = 0; b < 40; ++b) {
            // Moves the clock by the length of a block, 25 / 125 s = 200 ms. The clock and the
            // sample count must stay in step, since the hold time below is measured by the clock.
            clockMs += 200;
            deliver(headset, sines(6, 25, 125, b * 25, 100, 10));
        }
        QVERIFY(meta.count() > 0);
        // Once per channel with a new spectrum: six for each block that yields spectra.
        QCOMPARE(quality.count(), meta.count() * 6);
        // User indices are reported as often as the meta indices, once for each block that yields
        // spectra.
        QCOMPARE(indices.count(), meta.count());
        QCOMPARE(processor->lastRhythms().size(), 6);
        QVERIFY(processor->lastRhythms().first().value("alpha") > 50);
        for (int q : processor->signalQuality())
            QVERIFY2(q > 80, qPrintable(QString::number(q)));
        const RhythmNormSample meditation = processor->meditation();
        QVERIFY(meditation.current);
        QVERIFY(meditation.level >= 0);
        // The index carries the time of the processor's clock. Equality with the current value
        // shows that the very last block refreshed it.
        QCOMPARE(meditation.time, clockMs);
        QVERIFY(processor->customResults().contains("attention"));
        QVERIFY(processor->customResults().contains("smr1"));

        // Silence: a flat signal brings no partial values; the level holds for 1000 ms.
        const float level = processor->meditation().level;
        // Time of the first update that no longer counts as current. It comes some blocks after
        // the silence begins, because the window of 4 s still holds part of the old rhythm.
        qint64 quietStart = 0;
        int b = 40;
        // Ends at the first change of level. The limit of 200 blocks stops the loop if the level
        // never changes, and the checks after it then fail.
        while (processor->meditation().level == level && b < 200) {
            clockMs += 200;
            // Remembered before delivery, so that only a block that brought a new meta index can
            // set the quiet start.
            const int before = meta.count();
            QList<QList<float>> flat(6, QList<float>(25, 0.0f));
            deliver(headset, flat);
            if (meta.count() > before && processor->meditation().current == false
                && quietStart == 0)
                quietStart = clockMs;
            ++b;
        }
        QVERIFY(quietStart != 0);
        QCOMPARE(processor->meditation().level, 0.0f);
        // Time moves in steps of 200 ms and the hold must be exceeded, not just reached: 1000 is
        // too early, 1200 is the first possible value and 1400 the last one accepted.
        QVERIFY(clockMs - quietStart > 1000);
        QVERIFY(clockMs - quietStart <= 1400);
    }

    void dropsBlocksOfAnotherWidthUntilTheChannelsChange()
    {
        FakeDevice device("Dev", {"O1", "O2"}, 100);
        auto processor = processorFor(device);
        QSignalSpy out(processor.get(), &DeviceProcessor::dataReady);
        QSignalSpy updated(processor.get(), &DeviceProcessor::deviceUpdated);
        // Must be registered before the block is delivered. It is also a check in itself, as Qt
        // Test fails a case whose expected message does not come. The numbers are the width of the
        // block, 3, and the width the processor was built for, 2.
        QTest::ignoreMessage(QtDebugMsg, "Channels different 3 2");
        deliver(device, sines(3, 10, 100, 0));
        QCOMPARE(out.count(), 0);

        // The announcement travels ahead of the first block of the new width.
        device.changeChannels({"O1", "O2", "Cz"});
        device.push(sines(3, 10, 100, 0));
        // One call delivers both events in the order they were posted: first the change to three
        // channels, then the block that needs it.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(out.count(), 1);
        QCOMPARE(processor->grabFilteredData().size(), 3);

        // Names that do not match the count leave the processor disconnected, and a block
        // queued before that rebuild finds no chains to run into.
        device.push(sines(3, 10, 100, 0));
        // Three names against a count of five. The rebuild gives up with no chains left, so the
        // block already queued is reported as 3 against 0 and dropped.
        device.setChannelCountOnly(5);
        processor->rebuildProcessing();
        QTest::ignoreMessage(QtDebugMsg, "Channels different 3 0");
        QCoreApplication::sendPostedEvents();
        // A block pushed after the failed rebuild must have no effect either, so the count stays
        // at 1.
        deliver(device, sines(3, 10, 100, 0));
        QCOMPARE(out.count(), 1);
    }

    void keepsTheNewestThousandSamplesForGrabs()
    {
        FakeDevice device("Dev", {"X", "Y"}, 100);
        auto processor = processorFor(device);
        // 12 * 100 = 1200 samples go in, 200 more than the buffer keeps.
        for (int b = 0; b < 12; ++b)
            deliver(device, sines(2, 100, 100, b * 100));
        const QList<QList<float>> grabbed = processor->grabFilteredData();
        QCOMPARE(grabbed.size(), 2);
        QCOMPARE(grabbed[0].size(), 1000);
        // Motion axes pass unfiltered: the newest sample is the last one delivered.
        QCOMPARE(grabbed[1].last(), sines(2, 100, 100, 1100)[1].last());
        // Keeping 1000 of 1200 drops samples 0 to 199, so the oldest one left is sample 200, the
        // first of the block with that offset.
        QCOMPARE(grabbed[0].first(), sines(2, 100, 100, 200)[0].first());
        // A grab empties the buffer, so a second one returns the same two channels with no samples
        // in them.
        QCOMPARE(channelSizes(processor->grabFilteredData()), QList<qsizetype>(2, 0));
    }

    void subtractsTheEmgBaselineAndDrivesTheLed()
    {
        FakeDevice device("Belt", {"eEMG"}, 100);
        auto processor = processorFor(device);
        // The baseline applies to blocks delivered from now on: 12, 14 and 17 become 7, 9 and 12.
        processor->settings()->setConstantValue(5);
        QSignalSpy out(processor.get(), &DeviceProcessor::dataReady);
        deliver(device, {{12, 14, 17}});
        QCOMPARE(out.last().first().value<QList<QList<float>>>(),
                 QList<QList<float>>({{7, 9, 12}}));
        // The level belongs to 12, the last and highest value after subtraction. It fits a line
        // from 10 at 3 up to 255 at 15: 10 + 245 * 9 / 12 = 193.75, cut to 193.
        QCOMPARE(device.commands, QStringList({"led=0,0,193,0"}));

        // Exactly 200 ms after the last command is still too soon, so this block sends nothing.
        // One more millisecond, added below, lets the next command through.
        clockMs += 200;
        deliver(device, {{10}});
        QCOMPARE(device.commands.size(), 1);
        clockMs += 1;
        // 7 - 5 = 2 lies below the range, so the level is the lowest one, 10, and not 0.
        deliver(device, {{7}});
        QCOMPARE(device.commands.last(), QString("led=0,0,10,0"));
    }

    void scalesLedLevels_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("level");
        QTest::newRow("below range") << 2.0f << 10;
        // The same line as in the LED case above: 10 + 245 * 6 / 12 = 132.5, cut to 132. Values
        // outside the range stop at 10 and 255.
        QTest::newRow("inside") << 9.0f << 132;
        QTest::newRow("above range") << 20.0f << 255;
    }
    void scalesLedLevels()
    {
        QFETCH(float, value);
        QTEST(DeviceProcessor::LedLevel(value), "level");
    }

    void reportsTheHeartRateOfAnEcgChannel()
    {
        GeneratorVirtualDevice generator;
        generator.setSettings(250, 10, 0, 1000, {"ECG"}, GeneratorVirtualDevice::ECG, 0, 0, 0);
        generator.setHeartRate(75);
        generator.setHeartRateVariability(1.0);
        DeviceProcessor processor(&generator, dir.path());
        QVERIFY(processor.hasECG());
        QCOMPARE(processor.ecgChannel(), 0);
        QSignalSpy rates(&processor, &DeviceProcessor::heartRateUpdated);
        int delivered = 0;
        // The count is checked before each block, the last time after exactly 2500 samples, or 10
        // s at 250 Hz. The block that goes beyond them must bring the first rate.
        while (delivered <= 2500) {
            QCOMPARE(rates.count(), 0);
            // Calls the processor directly, so the result is there on return and no events need to
            // be sent.
            processor.processSamples(generator.nextBlock(50));
            delivered += 50;
        }
        QCOMPARE(rates.count(), 1);
        // Another 5 * 50 = 250 samples, one second of signal, bring the second report.
        for (int i = 0; i < 5; ++i)
            processor.processSamples(generator.nextBlock(50));
        QCOMPARE(rates.count(), 2);
        QVERIFY2(qAbs(processor.heartRate() - 75) < 3,
                 qPrintable(QString::number(processor.heartRate())));
    }

    void takesTheEcgDivisorAndFiltersFromTheProcessWideTable()
    {
        // Changed before the processor exists, because the chains are built from this table on
        // construction. With all three values at zero the ECG channel gets no filtering, so the
        // block must come out unchanged.
        ProcessingDefaults::Current().ecg = {0, 0, 0};
        // Turns raw recording on for a device without an EMG channel, the other way to get it.
        ProcessingDefaults::Current().rawRecording = true;
        FakeDevice device("Dev", {"ECG"}, 100);
        auto processor = processorFor(device);
        QVERIFY(processor->rawRecording());
        QSignalSpy out(processor.get(), &DeviceProcessor::dataReady);
        const QList<QList<float>> block = sines(1, 20, 100, 0);
        deliver(device, block);
        QCOMPARE(out.last().first().value<QList<QList<float>>>(), block);
    }

    void readsUserIndexDefinitionsAtRebuild()
    {
        FakeDevice headset("Headset", {"O1", "T3", "Fp1", "Fp2", "T4", "O2"}, 125);
        auto processor = processorFor(headset);
        // A QPointer turns null when its object is destroyed, so the test can see when the old
        // index goes away without touching freed memory.
        QPointer<CustomBCIAlgorithm> old = processor->customAlgorithms().first();
        // Three lines: a valid definition, a blank one and one that cannot be read. Only the first
        // adds an index, so the five built-in ones become six, and the bad line does not stop the
        // rebuild.
        processor->setUserIndexTexts(
            {{"EEG", "{\"type\":\"Math\",\"name\":\"twice\",\"color\":\"#0F0\","
                     "\"func\":\"2*smr\"}\n  \nnot an index"}});
        // The new texts are read here; setting them does not replace the indices already in use.
        processor->rebuildProcessing();
        QCOMPARE(processor->customAlgorithms().size(), 6);
        QCOMPARE(processor->customAlgorithms().last()->name(), QString("twice"));
        QCOMPARE(processor->customColors().last(), qMakePair(QString("twice"), QString("#0F0")));
        // Indices dropped by a rebuild live until the event loop turns.
        QVERIFY(old);
        // Deferred deletes are asked for by type, because the test runs outside an event loop and
        // a plain call would leave them waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!old);
    }

    void staysInertWithoutADevice()
    {
        // With a null device the calls below must do nothing and return empty or zero results, so
        // callers need no check of their own.
        DeviceProcessor processor(nullptr, dir.path());
        QVERIFY(!processor.settings());
        processor.rebuildProcessing();
        processor.startRecord(dir.filePath("x.edf"));
        QVERIFY(!processor.isRecording());
        // The list has no channels at all, unlike a buffer that was just grabbed, which keeps its
        // channels and only loses their samples.
        QVERIFY(processor.grabFilteredData().isEmpty());
        QCOMPARE(processor.frequencyStep(), 0.0);
    }

    void forgetsADeviceDestroyedFirst()
    {
        // Held by a smart pointer so that it can be destroyed while the processor lives, the
        // reverse of the order in the other cases.
        auto device = std::make_unique<FakeDevice>("Dev", QStringList({"O1"}), 100);
        DeviceProcessor processor(device.get(), dir.path());
        device.reset();
        // The processor must notice the destruction by itself. From then on it acts as if it had
        // been built without a device: a rebuild has no effect and a recording does not start.
        QVERIFY(!processor.device());
        processor.rebuildProcessing();
        processor.startRecord(dir.filePath("gone.edf"));
        QVERIFY(!processor.isRecording());
    }
};

TARVEX_TEST_MAIN(TestProcessor)
#include "tst_processor.moc"
