/*
 * The tests feed an acquisition core with computed sines, constants or counting values and check
 * what it buffers, returns and announces. Most make a core, set its filters, start the spectrum
 * and then the meta index, and feed it blocks of 100 ms. Time comes from a clock that moves with
 * the blocks, so spectra, time limits and time stamps follow from the amount of data and not from
 * the speed of the machine. With a window of 1 s and a step of 0.2 s, spectra are due after 1.0,
 * 1.2, 1.4 s and so on, which explains most of the expected counts.
 */
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "CortexFixture.h"
#include "signal/filters/AbstractFilter.h"
#include "support/SampleBlocks.h"
#include "support/TestMain.h"

using namespace CortexFixture;

// The data path of the acquisition core: montage signals, filter chains, bounded buffers,
// spectra with quality and the meta indices, the grabs, the user-defined indices and the
// order of what is announced per block.
class TestCortexChain : public QObject
{
    Q_OBJECT

    static constexpr float Rate = 250;
    static constexpr int BlockSamples = 25; // 100 ms
    // Time in milliseconds as the cores see it. It runs on from test to test, so checks compare
    // with its present value or use differences, not fixed times.
    qint64 clockMs = 1700000000000;

    std::unique_ptr<OpenCore> makeCore(const QList<QString>& names)
    {
        auto core = std::make_unique<OpenCore>();
        // The lambda reads the member at each call, so advancing clockMs moves the time of every
        // core made here. It holds this, so a core must not outlive the test object.
        core->setClock([this] { return clockMs; });
        core->createDevice(names, Rate);
        return core;
    }

    // Feeds seconds of a sine to every channel, 100 ms per block and on the clock.
    void feed(OpenCore& core, int channels, double seconds, float frequency, float amplitude)
    {
        // A part of less than one block is dropped: 1.2 s gives 12 blocks, and 1.25 s would give
        // 12 as well.
        const int blocks = int(seconds * 1000 / 100);
        for (int b = 0; b < blocks; ++b) {
            // The running sample count is the offset of the sine, so each block continues the wave
            // where the last one ended. Starting at 0 each time could put a jump at the block
            // edges and spread the spectrum.
            core.addDataChannelWise(sines(channels, BlockSamples, Rate, frequency, amplitude,
                                          fed));
            fed += BlockSamples;
            // Moves on after the block has been handed over. The core therefore stamps its results
            // with the start of the block, which is why the tests expect clockMs - 100 after a
            // feed.
            clockMs += 100;
        }
    }
    // Samples fed per channel in the current test. All cores of a test share it, including the
    // probe in amplitudeFor().
    qint64 fed = 0;

    // Takes channels as positions in the montage and keeps the other settings the same for the
    // tests that use it.
    static void startMeditation(CortexCore& core, QList<int> channels)
    {
        core.startMetaIndexMetering(CortexCore::Meditation, channels, 0, 100, 0, 100, 0, 100,
                                    1000, 1000, 10, 16, true);
    }

    // The sine amplitude whose spectrum amplitude is target: the spectrum amplitude grows
    // with the square root of the sine's.
    float amplitudeFor(float target)
    {
        // Measures the spectrum amplitude of a sine of amplitude 1 and scales it. If that gave 0.5
        // and the target were 8, the ratio 16 would be squared to 256, since 0.5 times the root of
        // 256 is 8. The probe feeds 2 s of its own, so a call also moves fed and clockMs.
        auto probe = makeCore({"A"});
        probe->setFilters(0, 0, 0, 0);
        probe->startSpectrumCalculation(1, 0.2f, 10);
        feed(*probe, 1, 2, 10, 1);
        const float unit = probe->getLastStandardRhythms().first().amplitude;
        return (target / unit) * (target / unit);
    }

private slots:
    // QtTest runs this before every test and every data row, so each sine starts at sample 0. The
    // clock is left as it is.
    void init() { fed = 0; }

    void refusesBlocksThatDoNotFitTheMontage_data()
    {
        QTest::addColumn<QList<QList<float>>>("block");
        QTest::addColumn<QString>("message");
        QTest::newRow("eight lists for six channels")
            << sines(8, 25, Rate, 10, 5) << "Montage 6 vs 8";
        QTest::newRow("no samples") << QList<QList<float>>(6) << QString();
        QList<QList<float>> ragged = sines(6, 25, Rate, 10, 5);
        // Channel 3 now has 24 samples and the others 25, so the channel count fits and the
        // lengths do not.
        ragged[3].removeLast();
        QTest::newRow("channels of unequal length") << ragged << "unequal length";
    }

    void refusesBlocksThatDoNotFitTheMontage()
    {
        QFETCH(QList<QList<float>>, block);
        QFETCH(QString, message);
        auto core = makeCore({"1", "2", "3", "4", "5", "6"});
        QSignalSpy data(core.get(), &CortexCore::newDataByChannel);
        QSignalSpy quality(core.get(), &CortexCore::newSignalQuality);
        if (!message.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(message));
        const CortexDataResult result = core->addDataChannelWise(block);
        QVERIFY(result.filteredData.isEmpty());
        QVERIFY(!result.hasSpectrum);
        // A level of -1 means that no value has been worked out, as opposed to a measured 0.
        QCOMPARE(result.meditation.level, -1.f);
        QCOMPARE(data.count(), 0);
        QCOMPARE(quality.count(), 0);
        // The block must be refused before anything is stored; otherwise the raw buffer would hold
        // samples that the filtered one lacks.
        QVERIFY(core->getRawDeviceData().first().isEmpty());
    }

    void coreWithoutChannelsReturnsTheDefaultResult()
    {
        CortexCore core;
        QVERIFY(core.addDataChannelWise(sines(2, 10, Rate, 10, 5)).filteredData.isEmpty());
        QVERIFY(core.addData(QList<float>(20, 1.0f)).filteredData.isEmpty());
    }

    void buffersKeepTheLastStorageSeconds()
    {
        auto core = makeCore({"A", "B"});
        core->setStorageTimeSeconds(10);
        core->recreateDataAndFilters();
        // 12 s at 250 samples per second are 3000 samples, of which the buffers keep the last 10
        // s, that is 2500.
        feed(*core, 2, 12, 10, 20);
        for (const auto& buffer : {core->getFilteredData(), core->getRawData(),
                                   core->getRawDeviceData()}) {
            QCOMPARE(buffer.size(), 2);
            QCOMPARE(buffer[0].size(), 2500);
        }
        // The newest samples are kept.
        const QList<QList<float>> last = sines(2, 1, Rate, 10, 20, fed - 1);
        // The last sample fed has the index fed - 1, here 2999. A one-sample sine at that offset
        // has to equal the end of the buffer.
        QCOMPARE(core->getRawDeviceData()[1].last(), last[1][0]);
        QList<float> target{1, 2, 3};
        QList<float> source{4, 5};
        // Three values and two new ones make five; with a limit of 4 the oldest, 1, is dropped.
        OpenCore::appendAndCropDataVector(target, source, 4);
        QCOMPARE(target, QList<float>({2, 3, 4, 5}));
    }

    void montageSignalsAreReferencedScaledAndShifted()
    {
        auto core = std::make_unique<OpenCore>();
        core->setFilters(0, 0, 0, 0);
        QList<MontageChannel> montage;
        montage << MontageChannel("C3-P4", 2, 5, 0, 0, 0, 2, 1, 10)
                << MontageChannel("out of range", 9, 1, 0, 0, 0, 3, 1, 7)
                << MontageChannel("no reference", 4, -1, 0, 0, 0, 1, 1, 0)
                << MontageChannel("bad reference", 1, 6, 0, 0, 0, 1, 1, -1);
        // Fills the montage up to six channels, the number the device delivers.
        for (int c = 4; c < 6; ++c)
            montage << MontageChannel(QString::number(c), c, -1, 0, 0, 0, 1, 1, 0);
        DeviceInfo info;
        info.channelModes = {{6, Rate}};
        // The result is false here although the montage is in place, as the next check shows, so
        // it does not tell whether the montage was taken.
        QVERIFY(!core->startDevice(info, montage, 6));
        QCOMPARE(core->getCurrentMontage().size(), 6);

        QList<QList<float>> block(6);
        // Channel c holds 10c + 1 and 10c + 2, so each value shows its origin: 21 is the first
        // sample of channel 2 and 52 the second of channel 5.
        for (int c = 0; c < 6; ++c)
            block[c] = {float(c * 10 + 1), float(c * 10 + 2)};
        QSignalSpy raw(core.get(), &CortexCore::newRawDataByChannel);
        const CortexDataResult result = core->addDataChannelWise(block);
        const QList<QList<float>> signals_ = raw.first().first().value<QList<QList<float>>>();
        // Channel 2 less its reference, channel 5, times 2 plus 10: 2 * (21 - 51) + 10 = -50, and
        // the same for the second sample.
        QCOMPARE(signals_[0], QList<float>({2 * (21 - 51) + 10.f, 2 * (22 - 52) + 10.f}));
        // Source 9 does not exist among six channels. The signal is plain zero; the scale of 3 and
        // the shift of 7 are not applied to it.
        QCOMPARE(signals_[1], QList<float>({0, 0}));
        QCOMPARE(signals_[2], block[4]);
        // Reference 6 is just past the last channel, so nothing is subtracted, but the shift of -1
        // still counts: 11 becomes 10.
        QCOMPARE(signals_[3], QList<float>({11 - 1.f, 12 - 1.f}));
        // Without filters the filtered channels are the montage signals.
        QCOMPARE(result.filteredData, signals_);
        // The two raw buffers differ: getRawData() holds the montage signals before filtering,
        // getRawDeviceData() the samples as the device sent them.
        QCOMPARE(core->getRawData()[0], signals_[0]);
        QCOMPARE(core->getRawDeviceData()[5], block[5]);
    }

    void addDataSplitsChannelMajorSamples()
    {
        auto core = makeCore({"A", "B", "C", "D"});
        core->setFilters(0, 0, 0, 0);
        QList<float> data;
        // 1001 values over four channels give 250 each; the one left over, 1000, is dropped. Each
        // value equals its position, so channel k must run from 250k to 250k + 249.
        for (int i = 0; i < 1001; ++i)
            data.append(float(i));
        const CortexDataResult result = core->addData(data);
        QCOMPARE(result.filteredData.size(), 4);
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(result.filteredData[k].size(), 250);
            QCOMPARE(result.filteredData[k].first(), float(k * 250));
            QCOMPARE(result.filteredData[k].last(), float(k * 250 + 249));
        }
    }

    void buildsTheFilterChainFromTheCutOffs_data()
    {
        QTest::addColumn<bool>("cascade");
        QTest::addColumn<QList<float>>("cutOffs"); // lpf, hpf, bsf, bsf2
        QTest::addColumn<int>("hpOrderFir");
        QTest::addColumn<QStringList>("chain");
        // A high-pass order of 2 gives two cascade stages. With the low-pass that makes three
        // CFIRFilter entries, followed by the notch. A cut-off of 0 leaves its stage out, as the
        // rows below show.
        QTest::newRow("defaults") << true << QList<float>{40, 2, 50, 0} << 2
                                  << QStringList{"CFIRFilter", "CFIRFilter", "CFIRFilter",
                                                 "NotchFilter2"};
        QTest::newRow("one cascade high-pass") << true << QList<float>{0, 2, 0, 0} << 1
                                               << QStringList{"CFIRFilter"};
        // A second notch at the frequency of the first adds nothing; one at another frequency, as
        // in the next row, adds a filter of a different class.
        QTest::newRow("same second notch") << true << QList<float>{0, 0, 50, 50} << 2
                                           << QStringList{"NotchFilter2"};
        QTest::newRow("second notch at 60") << true << QList<float>{0, 0, 50, 60} << 2
                                            << QStringList{"NotchFilter2", "NotchFilter"};
        QTest::newRow("butterworth") << false << QList<float>{40, 2, 0, 0} << 2
                                     << QStringList{"ButterworthFilter", "ButterworthFilter"};
        QTest::newRow("none") << true << QList<float>{0, 0, 0, 0} << 2 << QStringList{};
    }

    void buildsTheFilterChainFromTheCutOffs()
    {
        QFETCH(bool, cascade);
        QFETCH(QList<float>, cutOffs);
        QFETCH(int, hpOrderFir);
        QFETCH(QStringList, chain);
        // Use_FIR is static and so shared by all cores. The old value is put back before the first
        // check, because a failing QCOMPARE returns from the function at once and would leave the
        // setting changed for later tests.
        const bool previous = CortexCore::Use_FIR;
        CortexCore::Use_FIR = cascade;
        auto core = makeCore({"A", "B"});
        core->setHPFOrderFIR(hpOrderFir, false);
        core->setFilters(cutOffs[0], cutOffs[1], cutOffs[2], cutOffs[3]);
        CortexCore::Use_FIR = previous;
        for (int channel = 0; channel < 2; ++channel) {
            QStringList built;
            // The meta object names the actual class behind the AbstractFilter pointer, so both
            // the kinds and their order in the chain are compared.
            for (AbstractFilter* filter : core->getFilters(channel))
                built << filter->metaObject()->className();
            QCOMPARE(built, chain);
        }
        // The order follows the kind of filter and not the cut-off: the rows without a low-pass
        // are checked here too.
        QCOMPARE(core->montageChannel(0).lpOrder, cascade ? 1 : 4);
    }

    void filtersRunOnceOverEachBlock()
    {
        auto core = makeCore({"A"});
        core->setFilters(0, 1, 0, 0);
        // A constant is removed by the high-pass; the raw buffer keeps it.
        const QList<QList<float>> constant{QList<float>(250, 100.0f)};
        QList<float> filtered;
        // 20 blocks of 250 samples are 20 s, long enough for a high-pass at 1 Hz to settle on the
        // constant.
        for (int b = 0; b < 20; ++b)
            filtered += core->addDataChannelWise(constant).filteredData.first();
        QVERIFY(std::abs(filtered.last()) < 1.0f);
        QCOMPARE(core->getRawData().first().last(), 100.0f);
        // A rebuild starts the filters afresh and empties the filtered buffer.
        core->recreateDataAndFilters();
        QVERIFY(core->getFilteredData().first().isEmpty());
        // A fresh high-pass has not yet seen the constant, so the first sample passes almost as a
        // jump from 0 to 100. A filter that had kept its state would give a value near 0.
        const float first = core->addDataChannelWise(constant).filteredData.first().first();
        QVERIFY(std::abs(first) > 50.0f);
    }

    void qualityFollowsTheSpectrumAmplitude_data()
    {
        QTest::addColumn<float>("amplitude");
        QTest::addColumn<int>("quality");
        // Quality rises by 10 per unit of amplitude and is cut to a whole number, so 9.99 gives
        // 99. It stays at 100 up to 28, drops to 50 at 29 and has reached 0 at 40.
        QTest::newRow("0") << 0.f << 0;
        QTest::newRow("5") << 5.f << 50;
        QTest::newRow("9.99") << 9.99f << 99;
        QTest::newRow("20") << 20.f << 100;
        QTest::newRow("28") << 28.f << 100;
        QTest::newRow("29") << 29.f << 50;
        QTest::newRow("40") << 40.f << 0;
    }

    void qualityFollowsTheSpectrumAmplitude()
    {
        QFETCH(float, amplitude);
        QFETCH(int, quality);
        QCOMPARE(CortexChain::QualityFromAmplitude(amplitude), quality);
    }

    void spectraGiveRhythmsAndQualityPerChannel()
    {
        auto core = makeCore({"O1", "O2"});
        core->setFilters(0, 0, 0, 0);
        QVERIFY(core->startSpectrumCalculation(1, 0.2f, 10));
        QCOMPARE(core->getSpectrumWindowSeconds(), 1.f);
        const QList<float> frequencies = core->getCurrentSpectrumFrequencies();
        QVERIFY(frequencies.size() > 100);
        QCOMPARE(core->getSpectrumFrequencyStep(), frequencies[1] - frequencies[0]);
        QSignalSpy results(core.get(), &CortexCore::newCortexDataResult);
        QSignalSpy quality(core.get(), &CortexCore::newSignalQuality);
        // Nine blocks hold 225 of the 250 samples that a window of 1 s needs, so no result is
        // announced yet. The next block completes the window.
        feed(*core, 2, 0.9, 10, 80);
        QCOMPARE(results.count(), 0);
        // One announcement per montage channel and block, with or without a spectrum.
        QCOMPARE(quality.count(), 2 * 9);
        // Until the first spectrum is there, the quality of each channel is announced as 0.
        QCOMPARE(quality.last().first().value<QList<int>>(), QList<int>({0, 0}));
        feed(*core, 2, 0.1, 10, 80);
        QCOMPARE(results.count(), 1);
        const CortexDataResult result = results.first().first().value<CortexDataResult>();
        QVERIFY(result.hasSpectrum && result.hasRhythms);
        QCOMPARE(result.spectra.size(), 2);
        QCOMPARE(result.rhythms.size(), 2);
        QVERIFY(result.rhythms[0].value("alpha") > 75);
        QCOMPARE(result.signalQuality, QList<int>({100, 100}));
        const QList<StandardRhythmSample> rhythms = core->getLastStandardRhythms();
        QCOMPARE(rhythms.size(), 2);
        QCOMPARE(rhythms[0].alpha, result.rhythms[0].value("alpha"));
        // The amplitude of a channel is the square root of the summed rhythm powers. This is the
        // figure from which the quality is derived.
        QCOMPARE(rhythms[0].amplitude, std::sqrt(result.rhythms[0].value("sum")));
        QCOMPARE(rhythms[0].time, clockMs - 100);
        QCOMPARE(core->getLastSpectrum().size(), 2);
    }

    void onlyChannelsAboveQuality80FeedTheMetaIndex_data()
    {
        QTest::addColumn<float>("spectrumAmplitude");
        QTest::addColumn<bool>("fed");
        // 8.05 gives 80.5, cut to 80, and 8.15 gives 81.5, cut to 81. The values lie half a step
        // inside their quality level, so small rounding errors in the spectrum do not tip a row
        // over.
        QTest::newRow("quality 80") << 8.05f << false;
        QTest::newRow("quality 81") << 8.15f << true;
    }

    void onlyChannelsAboveQuality80FeedTheMetaIndex()
    {
        QFETCH(float, spectrumAmplitude);
        // This local hides the member fed inside this test. feed() still uses the member, so the
        // sine offset is not affected.
        QFETCH(bool, fed);
        // Worked out before the core under test exists, because the probe moves the shared clock
        // by 2 s.
        const float amplitude = amplitudeFor(spectrumAmplitude);
        auto core = makeCore({"O1"});
        core->setFilters(0, 0, 0, 0);
        core->startSpectrumCalculation(1, 0.2f, 10);
        startMeditation(*core, {0});
        feed(*core, 1, 1.2, 10, amplitude);
        QCOMPARE(core->getSignalQuality(), QList<int>({fed ? 81 : 80}));
        const RhythmNormSample sample = core->getLastMetaIndexResult(CortexCore::Meditation);
        // Quality has to be above 80, not equal to it. The channel at 80 leaves the sample not
        // current and its level at -1.
        QCOMPARE(sample.current, fed);
        QCOMPARE(sample.level >= 0, fed);
        QCOMPARE(sample.time, clockMs - 100);
    }

    void aQuietIndexDropsToZeroAfterOneSecond()
    {
        auto core = makeCore({"O1"});
        core->setFilters(0, 0, 0, 0);
        core->startSpectrumCalculation(1, 0.2f, 10);
        startMeditation(*core, {0});
        // Far too strong: quality 0, nothing feeds the index.
        feed(*core, 1, 1.9, 10, 5000);
        // Spectra have come from 1.0 to 1.8 s, so the index has been without input for less than a
        // second and still shows -1, no value.
        QCOMPARE(core->getLastMetaIndexResult(CortexCore::Meditation).level, -1.f);
        // With the spectra at 2.0 and 2.2 s the silence exceeds one second, and the level changes
        // from -1 to 0.
        feed(*core, 1, 0.3, 10, 5000);
        QCOMPARE(core->getLastMetaIndexResult(CortexCore::Meditation).level, 0.f);
        // Concentration has no channels and is left alone.
        QCOMPARE(core->getLastMetaIndexResult(CortexCore::Concentration).time, qint64(0));
    }

    void changedBandsFeedTheirOwnShare()
    {
        auto core = makeCore({"O1"});
        core->setFilters(0, 0, 0, 0);
        core->startSpectrumCalculation(1, 0.2f, 10);
        // A 10 Hz sine lies in 9..11 Hz; nothing of it in the concentration band 20..30.
        core->setMeditationRange(9, 11);
        core->setConcentrationRange(20, 30);
        startMeditation(*core, {0});
        // This call names its channel instead of giving a position. "o1" has to find "O1", so the
        // case of the name does not matter.
        core->startMetaIndexMetering(CortexCore::Concentration, "o1", -100, 100, -100, 100,
                                     -100, 100, 1000, 1000, 10, 16, false);
        // amplitudeFor() is evaluated before feed() begins, so the clock has already moved on by 2
        // s when this core gets its first block.
        feed(*core, 1, 1.2, 10, amplitudeFor(15));
        // The 9..11 Hz share, not alpha's 8..14 Hz: less of the window's spread.
        const float meditation = core->getLastMetaIndexResult(CortexCore::Meditation).value;
        QVERIFY(meditation > 50);
        QVERIFY(meditation < core->getLastStandardRhythms().first().alpha - 5);
        // Nothing in 20..30 Hz less the theta share: a negative input, counted as 0.
        const RhythmNormSample concentration =
            core->getLastMetaIndexResult(CortexCore::Concentration);
        // The input is fed and current; it is the negative amount that is raised to 0, even though
        // the ranges passed above start at -100.
        QVERIFY(concentration.current);
        QCOMPARE(concentration.value, 0.f);
    }

    void grabsHandOverAndEmpty()
    {
        auto core = makeCore({"O1", "O2"});
        core->startSpectrumCalculation(1, 0.2f, 10);
        startMeditation(*core, {0, 1});
        // These 0.5 s, or 125 samples per channel, go into the ordinary buffers but must not
        // appear in any grab.
        feed(*core, 2, 0.5, 10, 80);
        // Nothing is kept for grabs until grab mode is on.
        QCOMPARE(channelSizes(core->grabFilteredData()), QList<qsizetype>(2, 0));
        core->enableDataGrabMode(true);
        feed(*core, 2, 1.5, 10, 80);
        const QList<QList<float>> filtered = core->grabFilteredData();
        QCOMPARE(filtered.size(), 2);
        // 1.5 s after grab mode was switched on are 375 samples. They match the ordinary buffer
        // from sample 125 on.
        QCOMPARE(filtered[0].size(), 375);
        QCOMPARE(filtered[0], core->getFilteredData()[0].mid(125));
        // A second grab finds the channels still there but without samples, whereas the lists of
        // spectra, rhythms and index values below become empty altogether.
        QCOMPARE(channelSizes(core->grabFilteredData()), QList<qsizetype>(2, 0));
        QCOMPARE(core->grabOriginalData()[1].size(), 375);
        const QList<TimestampedData> spectra = core->grabSpectrumData();
        // Spectra come at 1.0, 1.2, 1.4, 1.6, 1.8 and 2.0 s, which makes six. Rhythms and index
        // samples are kept once per spectrum and give the same number.
        QCOMPARE(spectra.size(), 6);
        QCOMPARE(spectra.last().data.size(), 2);
        QVERIFY(core->grabSpectrumData().isEmpty());
        const QList<QList<StandardRhythmSample>> rhythms = core->grabLastStandardRhythms();
        QCOMPARE(rhythms.size(), 6);
        QCOMPARE(rhythms.first().size(), 2);
        QVERIFY(core->grabLastStandardRhythms().isEmpty());
        QCOMPARE(core->grabMetaIndexData(CortexCore::Meditation).size(), 6);
        QVERIFY(core->grabMetaIndexData(CortexCore::Meditation).isEmpty());
        QVERIFY(core->grabMetaIndexData(CortexCore::Concentration).isEmpty());
        // A number that belongs to no index gives an empty list, the same answer as for one that
        // was never started.
        QVERIFY(core->grabMetaIndexData(9).isEmpty());
    }

    void spectraOlderThanTheStorageTimeAreDropped()
    {
        auto core = makeCore({"O1"});
        core->setStorageTimeSeconds(2);
        core->recreateDataAndFilters();
        core->startSpectrumCalculation(1, 0.2f, 10);
        core->enableDataGrabMode(true);
        // 6 s give 26 spectra. Those within the last 2000 ms, 200 ms apart and with both ends
        // included, are 2000 / 200 + 1 = 11.
        feed(*core, 1, 6, 10, 80);
        const QList<TimestampedData> spectra = core->getSpectrumData();
        QVERIFY(!spectra.isEmpty());
        QVERIFY(spectra.last().time - spectra.first().time <= 2000);
        QCOMPARE(spectra.size(), 11);
    }

    void indicesOfEveryKindRunInTheirPlace()
    {
        auto core = makeCore({"O1", "O2"});
        core->startSpectrumCalculation(1, 0.2f, 10);
        CountingIndex data("data", CustomBCIAlgorithm::DataType_Data);
        CountingIndex spectrum("spectrum", CustomBCIAlgorithm::DataType_Spectrum);
        CountingIndex rhythms("rhythms", CustomBCIAlgorithm::DataType_Rhythms);
        CountingIndex results("results", CustomBCIAlgorithm::DataType_Results);
        for (CountingIndex* index : {&data, &spectrum, &rhythms, &results})
            core->addCustomBCIAlgorithm(index);
        feed(*core, 2, 1.6, 10, 80);
        // Samples and results every block; spectra and rhythms once per new spectrum (four
        // so far).
        QCOMPARE(data.runs, 16);
        QCOMPARE(spectrum.runs, 4);
        QCOMPARE(rhythms.runs, 4);
        QCOMPARE(results.runs, 16);
        // Results are looked up by the name of the index. The value for "spectrum" equals its
        // number of runs.
        QCOMPARE(core->getCustomAlgorithmResults().value("spectrum"), 4.0);
    }

    void perSampleProcessorsSeeEveryFilteredTick()
    {
        auto core = makeCore({"A", "B"});
        core->setFilters(0, 0, 0, 0);
        SumProcessing sum;
        core->bciProcessings.append(&sum);
        QList<QList<float>> block{{1, 2, 3}, {10, 20, 30}};
        core->addDataChannelWise(block);
        // One tick per point in time, not per value: two channels of three samples are three
        // ticks. The last tick adds 3 and 30 to give 33.
        QCOMPARE(sum.ticks, 3);
        QCOMPARE(sum.lastResult(), 33.f);
        QCOMPARE(sum.processSamples(block, {}), QList<float>({11, 22, 33}));
        QList<QList<float>> none;
        QVERIFY(sum.processSamples(none, {}).isEmpty());
    }

    void receiversMayReadTheBuffersDuringAnnouncements()
    {
        auto core = makeCore({"O1", "O2"});
        core->startSpectrumCalculation(1, 0.2f, 10);
        int reads = 0;
        // Direct receivers that take the buffer lock: they must not find it held.
        const auto read = [&] {
            // The sizes are numbers of channels, and the comparison turns into 1 when any buffer
            // has one. Each announcement therefore adds one to the count.
            reads += int(core->getFilteredData().size() + core->getRawData().size()
                         + core->getRawDeviceData().size() > 0);
            core->grabSpectrumData();
        };
        // A direct connection runs the receiver inside the emit, on the same thread. If the core
        // still held its buffer lock there, the reads would wait for a lock that their own caller
        // holds.
        connect(core.get(), &CortexCore::newDataByChannel, this, read, Qt::DirectConnection);
        connect(core.get(), &CortexCore::newRawDataByChannel, this, read, Qt::DirectConnection);
        connect(core.get(), &CortexCore::newSignalQuality, this, read, Qt::DirectConnection);
        connect(core.get(), &CortexCore::newCortexDataResult, this, read, Qt::DirectConnection);
        feed(*core, 2, 1.1, 10, 80);
        // 11 blocks announce filtered and raw data once each, 11 * 2, and the quality once per
        // channel, again 11 * 2. The single result is the spectrum at 1.0 s; the next would be due
        // at 1.2 s. The sum is 45.
        QCOMPARE(reads, 11 * 2 + 11 * 2 + 1);
    }
};

TARVEX_TEST_MAIN(TestCortexChain)
#include "tst_cortexchain.moc"
