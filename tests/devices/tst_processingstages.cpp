/*
 * Checks filtering, spectra and recording separately, by calling each stage directly with small
 * made-up blocks and no device. The filter stage is built from channel names and a rate, then
 * changes blocks in place. The spectrum stage is fed consecutive pieces of a sine until its window
 * fills, and its signals and return value show what it computed. The recorder is started from a
 * plan, given one row and stopped before its table is read back. Each case builds its own stage;
 * only the temporary folder is shared.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "analysis/rhythm/RhythmConstants.h"
#include "devices/processing/DeviceRecorder.h"
#include "devices/processing/FilterStage.h"
#include "devices/processing/SpectrumStage.h"
#include "files/zmd/ZMDColumns.h"
#include "files/zmd/ZMDWriter.h"
#include "signal/filters/NotchFilter2.h"
#include "signal/spectrum/SpectrumAnalyzer.h"
#include "support/TestMain.h"

// The three stages of a device processor on their own: the filter chains a channel
// gets, the rhythm bands a spectrum is cut into, and the files and table rows a
// recording writes.
class TestProcessingStages : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Makes the same sine of amplitude 20 on each channel. The offset counts the samples already
    // sent, so blocks at 0, 25, 50 and so on join without a jump in phase; a jump would spread
    // power into other bands.
    static QList<QList<float>> sines(int channels, int n, float rate, qint64 offset, float hz)
    {
        QList<QList<float>> block(channels);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i)
                block[c].append(20 * float(std::sin(2 * M_PI * hz * double(offset + i) / rate)));
        }
        return block;
    }

    // Counts the notch filters in one channel's chain. The cast gives null for other filter types,
    // so each filter adds 0 or 1.
    static int notches(const FilterStage& stage, int channel)
    {
        int count = 0;
        for (const AbstractFilter* filter : stage.chain(channel))
            count += dynamic_cast<const NotchFilter2*>(filter) != nullptr;
        return count;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void profileFollowsTheChannelNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("eeg");
        QTest::addColumn<bool>("ecg");
        QTest::addColumn<bool>("emg");
        QTest::addColumn<int>("ecgChannel");
        // One EEG channel is enough to make the device an EEG device. An index of -1 means there
        // is no ECG channel to take a heart rate from.
        QTest::newRow("headset") << QStringList({"O1", "A2", "EP"}) << true << false << false
                                 << -1;
        // Both ECG and R count as ECG channels, so the index must be 1, the position of R, and not
        // 0.
        QTest::newRow("two ECG channels: the last feeds the rate")
            << QStringList({"ECG", "R", "X"}) << false << true << false << 1;
        QTest::newRow("envelope EMG") << QStringList({"eEMG", "PPG"}) << false << false << true
                                      << -1;
        QTest::newRow("motion only") << QStringList({"gX", "gY"}) << false << false << false
                                     << -1;
    }
    void profileFollowsTheChannelNames()
    {
        QFETCH(QStringList, names);
        FilterStage stage;
        const ChannelProfile profile = stage.build(names, 250, ProcessingDefaults());
        QTEST(profile.isEEG, "eeg");
        QTEST(profile.hasECG, "ecg");
        QTEST(profile.hasEMG, "emg");
        // With default settings raw recording is switched on by an EMG channel alone, so the two
        // flags must agree in each row.
        QCOMPARE(profile.rawRecording, profile.hasEMG);
        QTEST(profile.ecgChannel, "ecgChannel");
        QCOMPARE(stage.channelCount(), names.size());
    }

    void notchHarmonicsStopBelowHalfTheRate_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<bool>("harmonics");
        QTest::addColumn<int>("ecgNotches");
        QTest::addColumn<int>("eegNotches");
        // Half of 500 is 250, and the multiples of 50 below it are 50, 100, 150 and 200: four
        // notches. The EEG channel gets only the base notch, whatever the harmonics setting. At 80
        // Hz half the rate is 40, so even the base is left out.
        QTest::newRow("500 Hz, harmonics") << 500.0f << true << 4 << 1;
        QTest::newRow("500 Hz, base only") << 500.0f << false << 1 << 1;
        QTest::newRow("80 Hz: the base is above half the rate") << 80.0f << true << 0 << 0;
    }
    void notchHarmonicsStopBelowHalfTheRate()
    {
        QFETCH(float, rate);
        QFETCH(bool, harmonics);
        ProcessingDefaults defaults;
        defaults.ecgNotchHarmonics = harmonics;
        FilterStage stage;
        stage.build({"ECG", "O1"}, rate, defaults);
        QTEST(notches(stage, 0), "ecgNotches");
        QTEST(notches(stage, 1), "eegNotches");
    }

    void subtractsTheBaselineAfterFiltering()
    {
        FilterStage stage;
        // Neither of these channels gets a filter, so the output shows the subtraction alone: 10 -
        // 0.5 = 9.5.
        stage.build({"eEMG", "X"}, 100, ProcessingDefaults());
        QList<QList<float>> block = {{10, 11}, {1, 2}};
        stage.process(block, 0.5f);
        QCOMPARE(block, (QList<QList<float>>{{9.5f, 10.5f}, {0.5f, 1.5f}}));
        // The block already holds the shifted values, and a baseline of zero must leave them as
        // they are.
        stage.process(block, 0);
        QCOMPARE(block, (QList<QList<float>>{{9.5f, 10.5f}, {0.5f, 1.5f}}));
    }

    void cutsSpectraIntoTheStandardBands_data()
    {
        QTest::addColumn<float>("hz");
        QTest::addColumn<QString>("band");
        QTest::newRow("2 Hz") << 2.0f << DeltaName;
        QTest::newRow("6 Hz") << 6.0f << ThetaName;
        QTest::newRow("10 Hz") << 10.0f << AlphaName;
        QTest::newRow("20 Hz") << 20.0f << BetaName;
        QTest::newRow("42 Hz") << 42.0f << GammaName;
    }
    void cutsSpectraIntoTheStandardBands()
    {
        QFETCH(float, hz);
        QFETCH(QString, band);
        const float rate = 125;
        SpectrumStage stage;
        stage.build({"O1"}, rate, true, ProcessingDefaults());
        QSignalSpy rhythms(&stage, &SpectrumStage::newRhythmsData);
        bool due = false;
        // Each block is 25 / 125 = 0.2 s, matching the time step of 200 ms. The 25 blocks make 5
        // s, enough to fill the default window of 4 s and move it on a few steps.
        for (int b = 0; b < 25; ++b) {
            QList<QList<float>> block = sines(1, 25, rate, b * 25, hz);
            // The call stands left of the operator on purpose: with the flag first, a true value
            // would skip the call and the stage would miss the remaining blocks.
            due = stage.process(block, b * 200) || due;
        }
        QVERIFY(due);
        QVERIFY(rhythms.count() > 0);
        const QMap<QString, float> shares = stage.lastRhythms().first();
        // A QMap returns its keys sorted, so the expected names are in sorted order and not in
        // order of frequency.
        QCOMPARE(shares.keys(), QStringList({AlphaName, BetaName, DeltaName, GammaName,
                                             SpectrumAnalyzer::SumKey, ThetaName}));
        QVERIFY2(shares.value(band) > 50, qPrintable(QString::number(shares.value(band))));
        QCOMPARE(stage.rhythmSamples().size(), 1);
    }

    void aDeviceThatIsNoEegHasSpectraOnly()
    {
        SpectrumStage stage;
        // The third argument, true in the band test above, marks an EEG device. With false the
        // spectra still come, but no rhythms, no indices and no due result.
        stage.build({"ECG"}, 125, false, ProcessingDefaults());
        QSignalSpy spectra(&stage, &SpectrumStage::newSpectrumData);
        QSignalSpy rhythms(&stage, &SpectrumStage::newRhythmsData);
        bool due = false;
        for (int b = 0; b < 25; ++b) {
            QList<QList<float>> block = sines(1, 25, 125, b * 25, 10);
            due = stage.process(block, b * 200) || due;
        }
        QVERIFY(!due);
        QVERIFY(spectra.count() > 0);
        QCOMPARE(rhythms.count(), 0);
        QVERIFY(stage.indices().isEmpty());
        // A level of -1 stands for no value yet, which keeps it apart from a computed level of 0.
        QCOMPARE(stage.metaSample(SpectrumStage::Meditation).level, -1.0f);
    }

    void writesEveryValueOfARowUnderItsColumn()
    {
        // The rows folder does not exist at this point, so the recorder has to create it.
        const QString path = dir.filePath("rows/Headset.edf");
        DeviceRecorder recorder;
        RecordingPlan plan;
        plan.path = path;
        plan.channels = {"O1", "O2"};
        plan.samplingRate = 125;
        plan.rhythmTable = true;
        plan.indexColumns = {"attention"};
        recorder.start(plan);
        QVERIFY(recorder.isRecording());
        QVERIFY(recorder.writesRhythmTable());

        // The numbers differ from cell to cell, so a value written under the wrong column shows
        // up. The amplitudes 16 and 36 have the mean 26, expected below in the power column that
        // has no channel name.
        const QList<StandardRhythmSample> samples = {{11, 12, 13, 14, 15, 16, 0},
                                                     {21, 22, 23, 24, 25, 36, 0}};
        RhythmNormSample meditation;
        meditation.level = 41;
        meditation.low = 42;
        meditation.top = 43;
        RhythmNormSample concentration;
        concentration.level = 51;
        concentration.low = 52;
        concentration.top = 53;
        recorder.writeRhythmRow(1234, samples, {70, 90}, meditation, concentration, {}, {});
        recorder.stop();
        QVERIFY(!recorder.isRecording());

        QFile table(dir.filePath("rows/Headset.zmd"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        // The part after the final line feed is empty and is dropped, which leaves the header and
        // one row.
        const QStringList lines = QString::fromUtf8(table.readAll()).split('\n',
                                                                          Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QStringList header = lines[0].split(';', Qt::SkipEmptyParts);
        QCOMPARE(header, ZMDWriter::ColumnNames({"O1", "O2"}, {"attention"}, true));
        // Empty cells are dropped here too, so a column's position in the header fits its value
        // only while the cells before it have text.
        QStringList cells = lines[1].split(';', Qt::SkipEmptyParts);
        for (QString& cell : cells)
            cell.replace(',', '.');
        // Looks a value up by column name. An unknown column gives index -1, then an empty string,
        // then 0; as the expected values are all nonzero, a missing column fails the comparison.
        auto cell = [&](const QString& column) {
            return cells.value(int(header.indexOf(column))).toDouble();
        };
        QCOMPARE(cell(ZMDColumns::Timestamp), 1234.0);
        for (int k = 0; k < 2; ++k) {
            const StandardRhythmSample& s = samples[k];
            const QString channel = plan.channels[k];
            const QList<std::pair<QString, float>> expected = {
                {AlphaName, s.alpha},      {BetaName, s.beta},
                {GammaName, s.gamma},      {DeltaName, s.delta},
                {ThetaName, s.theta},      {ZMDColumns::SpectrumPower, s.amplitude}};
            for (const auto& [key, value] : expected)
                QCOMPARE(cell(ZMDColumns::OfChannel(key, channel)), double(value));
        }
        QCOMPARE(cell(ZMDColumns::OfChannel(ZMDColumns::Quality, "O2")), 90.0);
        QCOMPARE(cell(ZMDColumns::SpectrumPower), 26.0);
        QCOMPARE(cell(ZMDColumns::MeditationMaximum), 43.0);
        QCOMPARE(cell(ZMDColumns::ConcentrationMinimum), 52.0);
    }
};

TARVEX_TEST_MAIN(TestProcessingStages)
#include "tst_processingstages.moc"
