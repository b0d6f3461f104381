#include "analysis/ecg/BlockArray.h"
#include "analysis/ecg/DataFilterTool.h"
#include "analysis/ecg/ECGProcessor.h"
#include "analysis/ecg/RPeakScan.h"
#include "analysis/ecg/RPeakScratch.h"
#include "analysis/ecg/SimpleRPeakDetector.h"
#include "core/numeric/NumericFunctions.h"
#include "signal/filters/ButterworthFilter.h"
#include "signal/filters/NotchFilter.h"
#include "support/SanitizerBuild.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"

#include <QFile>
#include <QObject>
#include <QTest>

#include <cmath>

#include <sys/resource.h>

// The one-channel filter tool and the heart-rate processor: early failures, the simple
// detector's rules, the RR statistics and the wavelet detector's polarity and divisor.
class EcgProcessorTest : public QObject
{
    Q_OBJECT
private slots:
    void filterToolWithoutStagesCopies();
    void filterToolRunsNotchLowPassHighPassAfresh();
    void tooLittleDataFails_data();
    void tooLittleDataFails();
    void simpleDetectorOnSpikeTrains_data();
    void simpleDetectorOnSpikeTrains();
    void simpleDetectorIgnoresWavesBesideTheQrs();
    void rrStatistics_data();
    void rrStatistics();
    void markRRArtifacts_data();
    void markRRArtifacts();
    void polarityIsReadFromTheSignal_data();
    void polarityIsReadFromTheSignal();
    void polarityDecidesWhenTheSignalCannot();
    void waveletLabelsNameTheAnnotation();
    void waveletRateAboveThousandFails();
    void shortAndOddBlocksStayInBounds();
    void keptArraysLeaveNothingBehind_data();
    void keptArraysLeaveNothingBehind();
    void warmDetectionMapsNoFreshPages_data();
    void warmDetectionMapsNoFreshPages();
};

namespace {

// Narrow spikes of 1000 at the given positions on a zero line; a position given twice
// makes a spike twice as high.
QList<float> spikes(int n, const QList<int>& at)
{
    QList<float> x(n, 0.0f);
    for (int p : at)
        for (int d = -3; d <= 3; ++d)
            if (p + d >= 0 && p + d < n)
                x[p + d] += float(1000.0 * std::exp(-0.5 * d * d));
    return x;
}

QList<int> every(int step, int from, int to)
{
    QList<int> at;
    for (int p = from; p < to; p += step)
        at.append(p);
    return at;
}

} // namespace

void EcgProcessorTest::filterToolWithoutStagesCopies()
{
    QVERIFY(DataFilterTool::process({}, 250.0, 40, 0.5, 50).isEmpty());
    const QList<float> x{1.5f, -2.0f, 3.25f, 0.0f};
    QCOMPARE(DataFilterTool::process(x, 250.0, 0, 0, 0), x);
    QCOMPARE(DataFilterTool::process(x, 250.0, -1, -0.5, -50), x);
}

void EcgProcessorTest::filterToolRunsNotchLowPassHighPassAfresh()
{
    const SyntheticEcg ecg = SyntheticEcg::make(SyntheticEcgOptions::human(250, 70));
    const QList<float>& x = ecg.samples;

    // Only a high-pass: one fourth-order Butterworth stage.
    ButterworthFilter highPass(AbstractFilter::HighPass, 4, 250.0f, 0.5f, 0.5f);
    QCOMPARE(DataFilterTool::process(x, 250.0, 0, 0.5f, 0), highPass.Process(x));

    // All three: notch, then low-pass, then high-pass, each from zero state, every call.
    NotchFilter notch(250.0f, 50.0f, 1.0f);
    ButterworthFilter lowPass(AbstractFilter::LowPass, 4, 250.0f, 40.0f, 40.0f);
    ButterworthFilter highPass2(AbstractFilter::HighPass, 4, 250.0f, 1.0f, 1.0f);
    const QList<float> expected = highPass2.Process(lowPass.Process(notch.Process(x)));
    const QList<float> first = DataFilterTool::process(x, 250.0, 40.0f, 1.0f, 50.0f);
    QCOMPARE(first, expected);
    QCOMPARE(DataFilterTool::process(x, 250.0, 40.0f, 1.0f, 50.0f), first);
    QCOMPARE(x, SyntheticEcg::make(SyntheticEcgOptions::human(250, 70)).samples);
}

void EcgProcessorTest::tooLittleDataFails_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<float>("rate");
    QTest::addColumn<bool>("wavelets");
    QTest::newRow("249 samples at 250 Hz, simple") << 249 << 250.0f << false;
    QTest::newRow("249 samples at 250 Hz, wavelet") << 249 << 250.0f << true;
    QTest::newRow("rate of 0.5 Hz") << 1000 << 0.5f << false;
    QTest::newRow("rate of 0") << 1000 << 0.0f << true;
    QTest::newRow("no samples") << 0 << 250.0f << true;
}

void EcgProcessorTest::tooLittleDataFails()
{
    QFETCH(int, count);
    QFETCH(float, rate);
    QFETCH(bool, wavelets);
    // A good run first: a failed one must not leave its results behind.
    ECGProcessor processor;
    const QList<float> good = spikes(2500, every(100, 50, 2500));
    QCOMPARE(processor.process(false, good, 250.0f, 1.0f, 1.0f), 150.0f);
    QVERIFY(!processor.rPeaksMs().isEmpty());

    QCOMPARE(processor.process(wavelets, good.mid(0, count), rate, 1.0f, 1.0f), -1.0f);
    QVERIFY(processor.rPeaksMs().isEmpty());
    QVERIFY(processor.rrIntervals().isEmpty());
    QVERIFY(processor.labels().isEmpty());
    QCOMPARE(processor.heartRate(), -1.0f);
    QCOMPARE(processor.meanRR(), 0.0f);
}

void EcgProcessorTest::simpleDetectorOnSpikeTrains_data()
{
    QTest::addColumn<QList<int>>("at");
    QTest::addColumn<float>("rate");
    QTest::addColumn<float>("divisor");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<float>("heartRate");

    // Peaks are the maxima themselves, the first one included.
    const QList<int> train = every(100, 50, 2500);
    QTest::newRow("every 100 samples at 250 Hz") << train << 250.0f << 1.0f << train << 150.0f;
    // 91 .. 209 samples once bounded the intervals, whatever the rate: 72 .. 165 beats per
    // minute at 250 Hz, no human rhythm at 1000 Hz.
    const QList<int> fast = every(80, 50, 2500);
    QTest::newRow("187.5 bpm at 250 Hz") << fast << 250.0f << 1.0f << fast << 187.5f;
    const QList<int> slow = every(1300, 400, 12000);
    QTest::newRow("46 bpm at 1000 Hz") << slow << 1000.0f << 1.0f << slow
                                       << 60000.0f / 1300.0f;
    const QList<int> rodent = every(100, 50, 5000);
    QTest::newRow("600 bpm of a rodent at 1000 Hz") << rodent << 1000.0f << 4.0f << rodent
                                                   << 600.0f;

    // Within the refractory period (120 ms) only the larger maximum is a candidate; of two
    // candidates closer than the shortest interval (250 ms) the stronger one stays.
    QList<int> echo20 = train + train;
    echo20.append(570);
    std::sort(echo20.begin(), echo20.end());
    QTest::newRow("smaller second maximum within the refractory period")
        << echo20 << 250.0f << 1.0f << train << 150.0f;
    QList<int> echo40 = train;
    echo40.append(590);
    std::sort(echo40.begin(), echo40.end());
    QTest::newRow("equal second maximum after the refractory period")
        << echo40 << 250.0f << 1.0f << train << 150.0f;
    const QList<int> steady = every(150, 50, 2500);
    QList<int> larger = steady + QList<int>{690, 690};
    std::sort(larger.begin(), larger.end());
    QList<int> moved = steady;
    moved.replace(moved.indexOf(650), 690);
    QTest::newRow("larger second maximum after the refractory period")
        << larger << 250.0f << 1.0f << moved << 100.0f;
}

void EcgProcessorTest::simpleDetectorOnSpikeTrains()
{
    QFETCH(QList<int>, at);
    QFETCH(float, rate);
    QFETCH(float, divisor);
    QFETCH(QList<int>, expected);
    QFETCH(float, heartRate);
    const int n = at.last() + 50;
    const QList<float> x = spikes(n, at);
    const int refractory = int(std::lround(0.12 * rate / divisor));
    const SimpleRPeakDetector detector(divisor);
    QCOMPARE(detector.findRPeaks(x, rate, refractory, 1.0f), expected);

    ECGProcessor processor;
    QVERIFY(std::fabs(processor.process(false, x, rate, divisor, 1.0f) - heartRate) < 0.5f);
    QCOMPARE(processor.rPeaksMs().size(), expected.size());
    QCOMPARE(processor.rPeaksMs().first(), expected.first() * 1000.0f / rate);
    // Negative peaks are found the same way, whatever the polarity says.
    const QList<float> down = multiplyVector(x, -1.0f);
    QCOMPARE(detector.findRPeaks(down, rate, refractory, -1.0f), expected);
    QCOMPARE(detector.findRPeaks(down, rate, refractory, 1.0f), expected);
}

// P and T waves and the filter's recovery before the QRS are local maxima too; only the
// R peaks may become beats.
void EcgProcessorTest::simpleDetectorIgnoresWavesBesideTheQrs()
{
    SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 90);
    options.rrJitter = 0.0;
    options.duration = 20;
    options.noise = 20;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const QList<int> peaks = SimpleRPeakDetector().findRPeaks(ecg.samples, 250.0f, 30, 1.0f);
    QCOMPARE(peaks.size(), ecg.beatTimes.size());
    for (int k = 0; k < peaks.size(); ++k)
        QVERIFY(std::fabs(peaks[k] / 250.0 - ecg.beatTimes[k]) <= 0.008);
}

void EcgProcessorTest::rrStatistics_data()
{
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QList<float>>("marked");
    QTest::addColumn<float>("meanRR");
    QTest::addColumn<float>("heartRate");

    // At 1000 Hz, positions are milliseconds.
    QTest::newRow("one long interval")
        << QList<int>{0, 800, 1610, 3210} << QList<float>{800, 810, -1600} << 805.0f
        << 60000.0f / 805.0f;
    QTest::newRow("even count, inclusive window [510, 1190]")
        << QList<int>{0, 509, 1019, 1869, 2719, 3909, 5100}
        << QList<float>{-509, 510, 850, 850, 1190, -1191} << 850.0f << 60000.0f / 850.0f;
    QTest::newRow("no interval") << QList<int>{100} << QList<float>{} << 0.0f << 60000000.0f;
}

void EcgProcessorTest::rrStatistics()
{
    QFETCH(QList<int>, positions);
    QFETCH(QList<float>, marked);
    QFETCH(float, meanRR);
    QFETCH(float, heartRate);
    ECGProcessor processor;
    QCOMPARE(processor.computeRRStatistics(positions, 1000.0f), heartRate);
    QCOMPARE(processor.markedRR(), marked);
    QCOMPARE(processor.meanRR(), meanRR);
    QCOMPARE(processor.rrIntervals().size(), std::max<qsizetype>(positions.size() - 1, 0));
    QCOMPARE(processor.rPeaksMs().size(), positions.size());
    float low = 0, high = 0;
    for (float d : marked)
        if (d > 0 && (low == 0 || d < low))
            low = d;
    for (float d : marked)
        high = std::max(high, d);
    QCOMPARE(processor.minRR(), low);
    QCOMPARE(processor.maxRR(), high);
}

void EcgProcessorTest::markRRArtifacts_data()
{
    QTest::addColumn<QList<int>>("rr");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("median 1005, window 603..1407")
        << QList<int>{1000, 1010, 400, 2000} << QList<int>{1000, 1010, -400, -2000};
    QTest::newRow("bounds are inclusive")
        << QList<int>{599, 600, 1000, 1400, 1401} << QList<int>{-599, 600, 1000, 1400, -1401};
    // An even count takes the two middle values' half sum, truncated: 800 and 900 give 850
    // and the window 510..1190; 1000 and 1001 give 1000, not 1001, so 1401 is out.
    QTest::newRow("even count, median 850")
        << QList<int>{509, 1191, 700, 800, 900, 510, 1190, 1000}
        << QList<int>{-509, -1191, 700, 800, 900, 510, 1190, 1000};
    QTest::newRow("even count, half sum truncated")
        << QList<int>{600, 1000, 1001, 1401} << QList<int>{600, 1000, 1001, -1401};
    QTest::newRow("empty") << QList<int>{} << QList<int>{};
}

void EcgProcessorTest::markRRArtifacts()
{
    QFETCH(QList<int>, rr);
    QFETCH(QList<int>, expected);
    QCOMPARE(ECGProcessor::markRRArtifacts(rr), expected);
}

void EcgProcessorTest::polarityIsReadFromTheSignal_data()
{
    QTest::addColumn<bool>("wavelets");
    QTest::newRow("simple") << false;
    QTest::newRow("wavelet") << true;
}

// Upright or upside down, with either polarity: the same R peaks, on the R waves. The
// heart-rate-variability module hands the samples over inverted, the device chain as they
// come, both with a polarity of 1.
void EcgProcessorTest::polarityIsReadFromTheSignal()
{
    QFETCH(bool, wavelets);
    SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 70);
    options.duration = 20;
    options.noise = 20;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const QList<float> inverted = multiplyVector(ecg.samples, -1.0f);

    ECGProcessor reference;
    const float rate = reference.process(wavelets, ecg.samples, 250.0f, 1.0f, 1.0f);
    QVERIFY(std::fabs(rate - 70.0f) < 3.0f);
    QCOMPARE(reference.rPeaksMs().size(), ecg.beatTimes.size());
    for (int k = 0; k < ecg.beatTimes.size(); ++k)
        QVERIFY(std::fabs(reference.rPeaksMs()[k] - ecg.beatTimes[k] * 1000.0) <= 6.0);
    for (const QList<float>& samples : {ecg.samples, inverted}) {
        for (float polarity : {1.0f, -1.0f}) {
            ECGProcessor processor;
            QCOMPARE(processor.process(wavelets, samples, 250.0f, 1.0f, polarity), rate);
            QCOMPARE(processor.rPeaksMs(), reference.rPeaksMs());
        }
    }
}

// Complexes whose two deflections are equal give the signal no direction: then the simple
// detector takes R to point the way of the polarity, the wavelet detector the other way
// (it works on the samples times -polarity).
void EcgProcessorTest::polarityDecidesWhenTheSignalCannot()
{
    QList<int> up = every(200, 100, 5000);
    QList<int> down;
    for (int p : up)
        down.append(p + 10);
    QList<float> x = spikes(5000, up);
    const QList<float> negative = spikes(5000, down);
    for (int i = 0; i < x.size(); ++i)
        x[i] -= negative[i];
    auto peaksOf = [&](bool wavelets, float polarity) {
        ECGProcessor processor;
        processor.process(wavelets, x, 250.0f, 1.0f, polarity);
        QList<int> at;
        for (float ms : processor.rPeaksMs())
            at.append(int(std::lround(ms / 4.0f)));
        return at;
    };
    // A record's scan in blocks takes the hint the same way.
    for (bool wavelets : {false, true}) {
        for (float polarity : {1.0f, -1.0f}) {
            ECGProcessor processor;
            processor.process(wavelets, x, 250.0f, 1.0f, polarity);
            RPeakScan scan(wavelets, 250.0f, 1.0f, polarity);
            QVERIFY(scan.run(x.constData(), x.size()));
            QCOMPARE(scan.positions(), processor.rPeakPositions());
        }
    }
    QCOMPARE(peaksOf(false, 1.0f), up);
    QCOMPARE(peaksOf(false, -1.0f), down);
    QCOMPARE(peaksOf(true, -1.0f).mid(1, 10), up.mid(1, 10));
    QCOMPARE(peaksOf(true, 1.0f).mid(1, 10), down.mid(1, 10));
}

void EcgProcessorTest::waveletLabelsNameTheAnnotation()
{
    SyntheticEcgOptions options = SyntheticEcgOptions::rodent(1000, 420);
    options.duration = 10;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    ECGProcessor processor;
    const float rate = processor.process(true, ecg.samples, 1000.0f, 4.0f, 1.0f);
    QVERIFY(std::fabs(rate - 420.0f) < 10.0f);
    const QList<QString> names = processor.labels().values();
    for (const char* name : {"N", ")", "R", "S", "(t", "T", "t)"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
    // The simple detector leaves no labels.
    QVERIFY(processor.process(false, ecg.samples, 1000.0f, 4.0f, 1.0f) > 0);
    QVERIFY(processor.labels().isEmpty());
    QVERIFY(processor.lowPassHz() == 0 && processor.highPassHz() == 0);
    QCOMPARE(processor.notchHz(), 100.0f);
}

void EcgProcessorTest::waveletRateAboveThousandFails()
{
    // 1200 beats per minute look like 120 to the annotation with a divisor of 10.
    SyntheticEcgOptions options = SyntheticEcgOptions::human(2000, 1200);
    options.waveScale = 0.1;
    options.rrJitter = 0.0;
    options.duration = 10;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    ECGProcessor processor;
    QCOMPARE(processor.process(true, ecg.samples, 2000.0f, 10.0f, 1.0f), -1.0f);
    QVERIFY(!processor.rPeaksMs().isEmpty());
    QVERIFY(std::fabs(processor.meanRR() - 50.0f) < 2.0f);
    QCOMPARE(processor.process(true, ecg.samples, 2000.0f, 0.0f, 1.0f), -1.0f);
}

// Short blocks, odd rates and odd contents must end in a result or -1, never outside an
// array (the sanitizer build checks the latter).
void EcgProcessorTest::shortAndOddBlocksStayInBounds()
{
    const SyntheticEcg ecg = SyntheticEcg::make(SyntheticEcgOptions::human(1000, 80));
    const float rates[] = {1.0f, 47.0f, 93.0f, 250.0f, 1000.0f};
    const float divisors[] = {1.0f, 4.0f};
    for (int n : {1, 2, 3, 47, 93, 94, 250, 256, 1001, 1500}) {
        for (float rate : rates) {
            for (float divisor : divisors) {
                for (bool wavelets : {false, true}) {
                    ECGProcessor processor;
                    const float result = processor.process(wavelets, ecg.samples.mid(300, n),
                                                           rate, divisor, 1.0f);
                    QVERIFY(result == -1.0f || (result > 0 && std::isfinite(result)));
                    if (rate > n)
                        QCOMPARE(result, -1.0f);
                    QList<float> constant(n, 7.0f);
                    QVERIFY(processor.process(wavelets, constant, rate, divisor, 1.0f) == -1.0f);
                }
            }
        }
    }
}

void EcgProcessorTest::warmDetectionMapsNoFreshPages_data()
{
    QTest::addColumn<bool>("wavelets");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<SyntheticEcgOptions>("options");
    // Blocks whose per-beat arrays lie below, around and above the mapping threshold: a
    // block's beats run from about a thousand to well past the 4,500 where they begin to
    // be mapped, at a human and a rodent rate.
    struct Record
    {
        const char* name;
        SyntheticEcgOptions options;
        double minutes;
    };
    const Record records[] = {
        {"human 250 Hz 75 bpm 15 min", SyntheticEcgOptions::human(250, 75), 15},
        {"human 250 Hz 150 bpm 30 min", SyntheticEcgOptions::human(250, 150), 30},
        {"human 250 Hz 180 bpm 35 min", SyntheticEcgOptions::human(250, 180), 35},
        {"rodent 1000 Hz 450 bpm 8 min", SyntheticEcgOptions::rodent(1000, 450), 8},
        {"rodent 1000 Hz 480 bpm 13 min", SyntheticEcgOptions::rodent(1000, 480), 13},
        {"human 250 Hz 90 bpm 2 h", SyntheticEcgOptions::human(250, 90), 120},
        {"rodent 1000 Hz 600 bpm 20 min", SyntheticEcgOptions::rodent(1000, 600), 20},
    };
    for (const Record& record : records) {
        SyntheticEcgOptions options = record.options.onTheMove();
        options.duration = record.minutes * 60.0;
        options.ectopicEvery = 20;
        for (bool wavelets : {false, true}) {
            for (bool scan : {false, true})
                QTest::addRow("%s %s %s", record.name, wavelets ? "wavelet" : "simple",
                              scan ? "scan" : "processor")
                    << wavelets << scan << options;
        }
    }
}

// While an analysis is open, a detector that runs again on a record, block after block,
// finds the pages of its arrays still mapped, however many beats a block holds: no call
// after the first maps anything, all find the same beats, and once the heap has settled
// (the first calls), a call touches no page it did not touch before.
void EcgProcessorTest::warmDetectionMapsNoFreshPages()
{
    QFETCH(bool, wavelets);
    QFETCH(bool, scan);
    QFETCH(SyntheticEcgOptions, options);
    const bool rodent = options.waveScale < 1.0;
    const float divisor = rodent ? 4.0f : 1.0f;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const RPeakScratch::Keeping open;
    ECGProcessor processor;
    RPeakScan blocks(wavelets, float(ecg.rate), divisor, 1.0f);
    // Blocks of five minutes, so a scan's every block after the first reuses the pages.
    blocks.setBlockSeconds(300.0);
    const auto detect = [&] {
        if (scan) {
            blocks.run(ecg.samples.constData(), ecg.samples.size());
            return blocks.positions();
        }
        processor.process(wavelets, ecg.samples, float(ecg.rate), divisor, 1.0f);
        return processor.rPeakPositions();
    };
    // A copy of its own: one sharing the detector's list would make the detector's next
    // call write its beats to a new one.
    QList<int> first = detect();
    first.detach();
    QVERIFY(first.size() > ecg.beatTimes.size() / 2);
    const long mappedBefore = BlockMappings::made();
    QCOMPARE(detect(), first);
    QCOMPARE(BlockMappings::made() - mappedBefore, 0L);
    QCOMPARE(detect(), first);
    // Faults of this thread only: the detection runs on it, and nothing else does.
    const auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return long(usage.ru_minflt);
    };
    // Pages the kernel has moved on this machine so far, to make room for others' huge
    // pages (millions in a few hours on a busy machine); the next touch of a moved page is
    // a fault that no allocation of ours made. -1 where the kernel does not say.
    const auto movedPages = [] {
        QFile file(QStringLiteral("/proc/vmstat"));
        if (!file.open(QIODevice::ReadOnly))
            return -1LL;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("pgmigrate_success "))
                return line.mid(18).trimmed().toLongLong();
        }
        return -1LL;
    };
    // Two calls in a row fault nothing; failing that, every call that faulted did so while
    // the kernel was moving pages. Arrays made afresh fault in every call, and arrays taken
    // in turn in every other one, so on a machine whose kernel moves nothing meanwhile
    // either is caught.
    // AddressSanitizer holds freed heap memory back a while and hands out other pages
    // meanwhile, so there only the mappings tell.
    const int mostCalls = SanitizerBuild ? 0 : 6;
    QString calls;
    int cleanInARow = 0;
    int unexplained = 0;
    long long moved = movedPages();
    for (int call = 0; cleanInARow < 2 && call < mostCalls; ++call) {
        const long before = faults();
        const QList<int> again = detect();
        const long faulted = faults() - before;
        QCOMPARE(again, first);
        const long long movedNow = movedPages();
        const bool pagesMoved = moved >= 0 && movedNow > moved;
        moved = movedNow;
        cleanInARow = faulted == 0 ? cleanInARow + 1 : 0;
        unexplained += faulted > 0 && !pagesMoved;
        calls += QString::number(faulted) + (faulted > 0 && pagesMoved ? "(moved) " : " ");
    }
    if (!SanitizerBuild && cleanInARow < 2)
        qInfo("faults per call: %s", qPrintable(calls));
    QVERIFY2(unexplained == 0 || cleanInARow == 2,
             qPrintable("faults per call: " + calls));
    QCOMPARE(BlockMappings::made() - mappedBefore, 0L);
}

TARVEX_TEST_MAIN(EcgProcessorTest)
#include "tst_ecgprocessor.moc"

void EcgProcessorTest::keptArraysLeaveNothingBehind_data()
{
    QTest::addColumn<bool>("wavelets");
    QTest::addColumn<bool>("scan");
    for (bool wavelets : {false, true}) {
        for (bool scan : {false, true})
            QTest::addRow("%s %s", wavelets ? "wavelet" : "simple", scan ? "scan" : "processor")
                << wavelets << scan;
    }
}

// A detector takes the arrays the last one left, which held another signal; it finds what a
// detector with arrays of its own finds. The arrays kept are at most the last record's and
// go with the last keeper.
void EcgProcessorTest::keptArraysLeaveNothingBehind()
{
    QFETCH(bool, wavelets);
    QFETCH(bool, scan);
    SyntheticEcgOptions longer = SyntheticEcgOptions::human(500, 110).withArtefacts();
    longer.duration = 120.0;
    longer.seed = 17;
    SyntheticEcgOptions shorter = SyntheticEcgOptions::human(250, 64).onTheMove();
    shorter.duration = 40.0;
    shorter.ectopicEvery = 5;
    shorter.seed = 18;
    const SyntheticEcg first = SyntheticEcg::make(longer);
    const SyntheticEcg second = SyntheticEcg::make(shorter);
    const auto detect = [&](const SyntheticEcg& ecg) {
        if (scan) {
            RPeakScan blocks(wavelets, float(ecg.rate), 1.0f, 1.0f);
            blocks.setBlockSeconds(15.0);
            blocks.run(ecg.samples.constData(), ecg.samples.size());
            return blocks.positions();
        }
        ECGProcessor processor;
        processor.process(wavelets, ecg.samples, float(ecg.rate), 1.0f, 1.0f);
        return processor.rPeakPositions();
    };
    // Nothing keeps arrays yet: each detector has its own.
    const QList<int> own = detect(first);
    QVERIFY(own.size() > 100);
    QCOMPARE(RPeakScratch::keptBytes(), std::size_t(0));
    {
        RPeakScratch::Keeping keeping;
        QVERIFY(detect(second).size() > 30);
        const std::size_t shorterArrays = RPeakScratch::keptBytes();
        QVERIFY(shorterArrays > 0);
        QCOMPARE(detect(first), own);
        const std::size_t longerArrays = RPeakScratch::keptBytes();
        QVERIFY(longerArrays > shorterArrays);
        // The longer record's arrays are more than the shorter one needs.
        QVERIFY(detect(second).size() > 30);
        QVERIFY(RPeakScratch::keptBytes() < longerArrays);
    }
    QCOMPARE(RPeakScratch::keptBytes(), std::size_t(0));
}
