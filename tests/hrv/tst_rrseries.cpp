/*
 * Checks how Experiment turns ECG samples into R-peak times and those times into RR intervals,
 * display values and histograms. Some tests set peak times by hand on a file name that nothing
 * here writes, call recalculate, and only then read the lists. Others start from synthetic signals
 * that are written as records into a shared temporary directory, and compare the detected peaks
 * with the beat times the generator returned. The records made by initTestCase are shared by
 * several tests, and what an Experiment keeps for a record is there for the next one, so the order
 * of steps on them matters.
 */
#include "support/TestMain.h"

#include "core/numeric/NumericFunctions.h"
#include "files/offline/EDFDataProvider.h"
#include "hrv/experiment/Experiment.h"
#include "support/EcgRecord.h"
#include "support/HrvExperiment.h"
#include "support/SyntheticEcg.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using Histogram = QMap<int, int>;

namespace {

// R-peak times (ms) whose successive differences are the intervals.
QList<double> peaksOf(const QList<double>& intervals, double first = 0)
{
    // The list starts with one peak, so n intervals give n + 1 peaks: {800, 600} becomes 0, 800,
    // 1400, and an empty list gives a single peak.
    QList<double> peaks{first};
    for (double rr : intervals)
        peaks << peaks.last() + rr;
    return peaks;
}

// Every true beat found within 8 ms, and nothing else.
void compareWithBeats(const QList<double>& found, const SyntheticEcg& ecg)
{
    // The sizes are compared first because the loop indexes both lists with the same k. A failure
    // returns from this helper only, so the calling test runs on although it is marked as failed.
    QCOMPARE(found.size(), ecg.beatTimes.size());
    // Beat times are in seconds and found peaks in milliseconds, hence the factor 1000. At 250 Hz
    // the tolerance of 8 ms is two samples.
    for (int k = 0; k < found.size(); ++k)
        QVERIFY2(std::fabs(found[k] - ecg.beatTimes[k] * 1000.0) <= 8.0,
                 qPrintable(QString("beat %1: %2 ms, truly %3 ms")
                                .arg(k)
                                .arg(found[k])
                                .arg(ecg.beatTimes[k] * 1000.0)));
}

} // namespace

// From a record's ECG channel to R peaks and from R peaks to the RR series: intervals,
// artifacts, accepted values, the display dimension, histogram and rhythmogram.
class TestRRSeries : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The generated signals stay in memory beside their records because their beat times are the
    // truth the detected peaks are measured against.
    SyntheticEcg human;
    SyntheticEcg slower;
    QString humanRecord;
    QString twoChannelRecord;

    // Gives the caller sole ownership of the Experiment. Tests reset the pointer before they open
    // the same record again, so that a second object can know only what the file kept.
    std::unique_ptr<Experiment> open(const QString& path)
    {
        return HrvExperiment::detected(path, SorvikaCommon::MS, true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 72);
        options.duration = 30;
        human = SyntheticEcg::make(options);
        humanRecord = dir.filePath("human.edf");
        QVERIFY(EcgRecord::write(humanRecord, {human.samples}, 250));

        // The options are reused, so both signals have the same duration and sampling rate and fit
        // into one record. At 55 beats a minute, 30 s hold about 27 beats against about 36 at 72,
        // which lets compareWithBeats tell which channel was read.
        options.heartRate = 55;
        options.seed = 5;
        slower = SyntheticEcg::make(options);
        twoChannelRecord = dir.filePath("two.edf");
        QVERIFY(EcgRecord::write(twoChannelRecord, {human.samples, slower.samples}, 250));
    }

    void intervalsFromPeaks_data()
    {
        QTest::addColumn<QList<double>>("peaks");
        QTest::addColumn<QList<int>>("raw");
        QTest::addColumn<QList<int>>("marked");
        // The differences are 800, 800.7 and 800.3 ms, and each must come out as 800.
        QTest::newRow("truncated to whole ms")
            << QList<double>{0, 800, 1600.7, 2401} << QList<int>{800, 800, 800}
            << QList<int>{800, 800, 800};
        // The median is 800, so intervals from 480 to 1120 ms are accepted. 300 and 1500 fall
        // outside and are negated, which marks them while keeping their place and length.
        QTest::newRow("artifacts outside 0.6 .. 1.4 of the median")
            << peaksOf({800, 810, 300, 790, 1500}) << QList<int>{800, 810, 300, 790, 1500}
            << QList<int>{800, 810, -300, 790, -1500};
        QTest::newRow("one peak") << QList<double>{500} << QList<int>{} << QList<int>{};
        // Only the rounding error of the times is forgiven, not a short interval.
        QTest::newRow("a microsecond short stays short")
            << QList<double>{97 * 1000.0 / 360, 376 * 1000.0 / 360, 376 * 1000.0 / 360 + 774.999}
            << QList<int>{775, 774} << QList<int>{775, 774};
    }
    void intervalsFromPeaks()
    {
        QFETCH(QList<double>, peaks);
        QFETCH(QList<int>, raw);
        QFETCH(QList<int>, marked);
        Experiment experiment(dir.filePath("none.edf"), false);
        experiment.setRPeaks(peaks);
        experiment.recalculate(SorvikaCommon::MS);
        QCOMPARE(experiment.rawRR(), raw);
        QCOMPARE(experiment.markedRR(), marked);
        // The accepted list is derived from the marked one by dropping negative entries, so the
        // data rows need no fourth column.
        QList<int> accepted;
        for (int value : marked) {
            if (value >= 0)
                accepted << value;
        }
        QCOMPARE(experiment.acceptedRR(), accepted);
        QCOMPARE(experiment.displayRR(), marked);
        QCOMPARE(experiment.displayAcceptedRR(), accepted);
        // The rhythmogram keeps artifacts as negative values, so it has one entry for each
        // interval.
        QList<float> rhythmogram;
        for (int value : marked)
            rhythmogram << float(value);
        QCOMPARE(experiment.rhythmogram(), rhythmogram);
        // For an empty list min_element returns the end iterator, which must not be dereferenced;
        // the "one peak" row gets here with nothing accepted.
        if (!accepted.isEmpty()) {
            QCOMPARE(experiment.minRR(), float(*std::min_element(accepted.cbegin(), accepted.cend())));
            QCOMPARE(experiment.maxRR(), float(*std::max_element(accepted.cbegin(), accepted.cend())));
        }
    }

    void beatsPerMinute()
    {
        Experiment experiment(dir.filePath("none.edf"), false);
        // The median is 790, which leaves only 300 ms as an artifact.
        experiment.setRPeaks(peaksOf({800, 789, 300, 805, 790}));
        experiment.recalculate(SorvikaCommon::BPM);
        QCOMPARE(experiment.acceptedRR(), QList<int>({800, 789, 805, 790}));
        // Rates are 60000 divided by the interval and truncated: 60000 / 790 = 75.9 gives 75, and
        // 60000 / 805 = 74.5 gives 74. The artifact of 300 ms keeps its minus sign and shows as
        // -200.
        QCOMPARE(experiment.displayAcceptedRR(), QList<int>({75, 76, 74, 75}));
        QCOMPARE(experiment.displayRR(), QList<int>({75, 76, -200, 74, 75}));
        // In beats per minute the shortest interval is the largest value.
        QCOMPARE(experiment.minRRDisplay(), SorvikaCommon::msToDimension(789, SorvikaCommon::BPM));
        QCOMPARE(experiment.maxRRDisplay(), SorvikaCommon::msToDimension(805, SorvikaCommon::BPM));
        // 800 and 790 ms both count as 75, while 74 and 76 occur once each and are left out.
        QCOMPARE(experiment.histogram(), (Histogram{{75, 2}}));
    }

    // The series follows every change of dimension and of R peaks, also when only the
    // segment window moved in between.
    void recalculationFollowsEveryChange()
    {
        Experiment experiment(dir.filePath("none.edf"), false);
        // All four intervals lie within 0.6 to 1.4 of their median 775, so no sign change disturbs
        // the comparison of dimensions.
        experiment.setRPeaks(peaksOf({800, 600, 750, 800}));
        experiment.recalculate(SorvikaCommon::MS);
        QCOMPARE(experiment.displayRR(), QList<int>({800, 600, 750, 800}));
        experiment.recalculate(SorvikaCommon::BPM);
        QCOMPARE(experiment.displayRR(), QList<int>({75, 100, 80, 75}));
        QCOMPARE(experiment.rhythmogram(), QList<float>({75, 100, 80, 75}));
        // Repeating the same dimension changes nothing. The new peaks that follow are then the
        // only change, and the next recalculation has to notice them although the dimension is
        // still BPM.
        experiment.recalculate(SorvikaCommon::BPM);
        experiment.setRPeaks(peaksOf({1000, 1000}));
        experiment.recalculate(SorvikaCommon::BPM);
        QCOMPARE(experiment.displayRR(), QList<int>({60, 60}));
        experiment.recalculate(SorvikaCommon::MS);
        QCOMPARE(experiment.rhythmogram(), QList<float>({1000, 1000}));
    }

    // Fewer than two peaks leave no series behind, not the one of the last recalculation.
    void noPeaksLeaveEmptyLists()
    {
        Experiment experiment(dir.filePath("none.edf"), false);
        experiment.setRPeaks(peaksOf({800, 810, 790}));
        experiment.recalculate(SorvikaCommon::MS);
        // Shows that a series existed, so the empty lists below can only come from clearing it.
        QCOMPARE(experiment.rhythmogram().size(), 3);
        // One peak is used rather than none, because an empty list starts a new detection, as
        // editedPeaks shows.
        experiment.setRPeaks({1000});
        experiment.recalculate(SorvikaCommon::MS);
        QVERIFY(experiment.rawRR().isEmpty());
        QVERIFY(experiment.displayRR().isEmpty());
        QVERIFY(experiment.displayAcceptedRR().isEmpty());
        QVERIFY(experiment.rhythmogram().isEmpty());
        QVERIFY(experiment.histogram().isEmpty());
        QCOMPARE(experiment.minRR(), 0.0f);
        QCOMPARE(experiment.maxRRDisplay(), 0.0f);
    }

    void histogram_data()
    {
        // In the rows, dimension 1 gives values in milliseconds and 0 in beats per minute.
        QTest::addColumn<QList<int>>("rr");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("dimension");
        QTest::addColumn<Histogram>("expected");
        QTest::addColumn<float>("minCount");
        QTest::addColumn<float>("maxCount");
        // The single 805 is missing from the expected histogram but still sets the smallest count
        // to 1, so the counts are taken before trimming.
        QList<int> steady(299, 800);
        steady << 805;
        QTest::newRow("lone value trimmed") << steady << 0 << 1 << Histogram{{800, 299}}
                                            << 1.0f << 299.0f;
        // The 40 rounds give 80 times 800 and 40 times each other value. The lone 700 and 900 sit
        // at opposite ends, and both have to go.
        QList<int> spread;
        for (int k = 0; k < 40; ++k)
            spread << 790 << 800 << 800 << 810 << 820;
        spread << 700 << 900;
        QTest::newRow("both tails")
            << spread << 0 << 1 << Histogram{{790, 40}, {800, 80}, {810, 40}, {820, 40}}
            << 1.0f << 80.0f;
        // From index 10 the window of 300 values covers indices 10 to 309: 290 times 600 and 10
        // times 900.
        QList<int> window(300, 600);
        window << QList<int>(50, 900);
        QTest::newRow("at most 300 from the start")
            << window << 10 << 1 << Histogram{{600, 290}, {900, 10}} << 10.0f << 290.0f;
        // The list has 300 values, so index 300 is already past its end: the histogram is empty
        // and both counts are expected as -1.
        QTest::newRow("start beyond the values") << steady << 300 << 1 << Histogram{}
                                                 << -1.0f << -1.0f;
        QTest::newRow("no value twice") << QList<int>{700, 800, 900} << 0 << 1
                                        << Histogram{} << 1.0f << 1.0f;
        QTest::newRow("beats per minute") << QList<int>{800, 800, 789, 600} << 0 << 0
                                          << Histogram{{75, 2}} << 1.0f << 2.0f;
    }
    void histogram()
    {
        QFETCH(QList<int>, rr);
        QFETCH(int, start);
        QFETCH(int, dimension);
        QFETCH(Histogram, expected);
        QFETCH(float, minCount);
        QFETCH(float, maxCount);
        // No count can be -1, so a row that expects a real count cannot pass on the starting
        // value.
        float smallest = -1;
        float largest = -1;
        QCOMPARE(Experiment::rrHistogram(rr, start, SorvikaCommon::DimensionRR(dimension),
                                         &smallest, &largest),
                 expected);
        QCOMPARE(smallest, minCount);
        QCOMPARE(largest, maxCount);
        // Both count outputs are optional: null pointers must be accepted and leave the histogram
        // the same.
        QCOMPARE(Experiment::rrHistogram(rr, start, SorvikaCommon::DimensionRR(dimension),
                                         nullptr, nullptr),
                 expected);
    }

    // A record without R peaks in its file gets them detected on its ECG channel, and the
    // file keeps them for the next time.
    void peaksAreDetectedAndKept_data()
    {
        QTest::addColumn<int>("detector");
        QTest::newRow("wavelet") << int(Experiment::ECG);
        QTest::newRow("peak detector") << int(Experiment::PeakDetector);
    }
    void peaksAreDetectedAndKept()
    {
        QFETCH(int, detector);
        // Both rows use the same record, so the second one starts from what the first left kept
        // for it.
        auto experiment = open(humanRecord);
        experiment->setRRDetector(Experiment::RRAlgorithm(detector));
        compareWithBeats(experiment->rPeaks(), human);
        // Copied because the experiment is destroyed before the comparison with the reloaded
        // peaks.
        const QList<double> detected = experiment->rPeaks();
        experiment->recalculate(SorvikaCommon::MS);
        QCOMPARE(experiment->rawRR().size(), detected.size() - 1);
        QVERIFY(!experiment->getRRData().isEmpty());
        experiment.reset();

        Experiment again(humanRecord, false);
        again.reload();
        // The comparison has no tolerance of its own, unlike the one with the true beats: storing
        // and reading must not shift the times.
        QCOMPARE(again.rPeaks(), detected);
    }

    void rodentRecord()
    {
        SyntheticEcgOptions options = SyntheticEcgOptions::rodent(1000, 420);
        options.duration = 10;
        const SyntheticEcg rodent = SyntheticEcg::make(options);
        const QString path = dir.filePath("rodent.edf");
        QVERIFY(EcgRecord::write(path, {rodent.samples}, 1000));
        QFile::remove(path + ".settings");
        auto experiment = std::make_unique<Experiment>(path, false);
        // The template is set before reload, so that the detection made while loading already
        // works with the rodent settings.
        experiment->setECGTemplate(HrvOptions::Rodent);
        experiment->reload();
        compareWithBeats(experiment->rPeaks(), rodent);
    }

    void editedPeaks()
    {
        auto experiment = open(humanRecord);
        const QList<double> detected = experiment->rPeaks();
        // Dropping the last three peaks gives a list the detector would not return, so reading it
        // back shows that the edit is taken as it stands.
        QList<double> edited = detected.mid(0, detected.size() - 3);
        experiment->setRPeaks(edited);
        QCOMPARE(experiment->rPeaks(), edited);
        experiment->recalculate(SorvikaCommon::MS);
        QCOMPARE(experiment->rawRR().size(), edited.size() - 1);
        // An empty edit detects anew.
        experiment->setRPeaks({});
        QCOMPARE(experiment->rPeaks(), detected);
        QVERIFY(!experiment->getRRData().isEmpty());
    }

    void channelChoice()
    {
        auto experiment = open(twoChannelRecord);
        compareWithBeats(experiment->rPeaks(), human);
        QSignalSpy channel(experiment.get(), &Experiment::channelChanged);
        // Index 2 selects the second channel, whose beats are those of slower, while the signal
        // carries 1 for it. The peaks follow without a reload.
        experiment->setChannelIndex(2);
        QCOMPARE(channel.count(), 1);
        QCOMPARE(channel[0][0].toInt(), 1);
        compareWithBeats(experiment->rPeaks(), slower);
        experiment.reset();

        // A channel beyond the record's detects on the first one.
        QFile::remove(twoChannelRecord + ".settings");
        Experiment beyond(twoChannelRecord, false);
        // The index is set before loading, so reload meets index 5 in a record of two channels.
        beyond.setChannelIndex(5);
        beyond.reload();
        compareWithBeats(beyond.rPeaks(), human);
    }

    // Values read from the file start no detection of their own: the file's R peaks stay.
    void reloadKeepsTheFilesPeaks()
    {
        auto experiment = open(twoChannelRecord);
        // Choosing a channel detects anew, so the hand-set peaks have to come last or they would
        // be replaced.
        experiment->setChannelIndex(2);
        experiment->setRRDetector(Experiment::PeakDetector);
        // Four evenly spaced peaks cannot be the result of detecting on 30 s of this signal, so
        // finding them again proves that they were read and not computed.
        experiment->setRPeaks({100, 900, 1700, 2500});
        experiment.reset();
        Experiment again(twoChannelRecord, true);
        again.reload();
        QCOMPARE(again.getChannelIndex(), 2);
        QCOMPARE(again.rPeaks(), QList<double>({100, 900, 1700, 2500}));
    }

    // Times come from sample positions: twenty hours into a record a float would put the
    // intervals on an 8 ms grid.
    void longRecordsKeepWholeMilliseconds()
    {
        SyntheticEcgOptions options = SyntheticEcgOptions::human(500, 75);
        options.duration = 20;
        const SyntheticEcg ecg = SyntheticEcg::make(options);
        const QList<double> peaks = Experiment::detectRPeaks(
            multiplyVector(ecg.samples, -1.0f), 500.0f, Experiment::ECG, HrvOptions::Human);
        compareWithBeats(peaks, ecg);
        QList<double> late;
        QList<int> intervals;
        for (int k = 0; k < peaks.size(); ++k) {
            // At 500 Hz a sample lasts 2 ms, so peaks taken from sample positions are even whole
            // numbers, and the int conversion below loses nothing.
            QCOMPARE(std::fmod(peaks[k], 2.0), 0.0);
            // 72000000 ms are twenty hours. The sum lies between 2^26 and 2^27, where neighbouring
            // floats are 8 apart, while a double still holds it exactly.
            late << peaks[k] + 72000000.0;
            if (k > 0)
                intervals << int(peaks[k] - peaks[k - 1]);
        }
        Experiment experiment(dir.filePath("none.edf"), false);
        experiment.setRPeaks(late);
        experiment.recalculate(SorvikaCommon::MS);
        // Shifting all peaks by the same time must leave every interval as it was.
        QCOMPARE(experiment.rawRR(), intervals);
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included below, after the full definition.
TARVEX_TEST_MAIN(TestRRSeries)
#include "tst_rrseries.moc"
