#include "analysis/ecg/DataFilterTool.h"
#include "analysis/ecg/ECGProcessor.h"
#include "analysis/ecg/SimpleRPeakDetector.h"
#include "core/numeric/NumericFunctions.h"
#include "signal/filters/ButterworthFilter.h"
#include "signal/filters/NotchFilter.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"

#include <QObject>
#include <QTest>

#include <cmath>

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
    void waveletPolarityInvertsTheSamples();
    void waveletLabelsNameTheAnnotation();
    void waveletRateAboveThousandFails();
    void shortAndOddBlocksStayInBounds();
};

namespace {

// Narrow spikes of 1000 at the given positions on a zero line.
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
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<float>("heartRate");

    const QList<int> train = every(100, 50, 2500);
    // Peaks are reported one sample after the maximum; the first has no interval.
    QList<int> all;
    for (int p : train.mid(1))
        all.append(p + 1);
    QTest::newRow("every 100 samples") << train << all << 150.0f;
    QTest::newRow("every 80 samples") << every(80, 50, 2500) << QList<int>{} << -1.0f;

    QList<int> echo20 = train;
    echo20.append(570);
    std::sort(echo20.begin(), echo20.end());
    QTest::newRow("second maximum within the refractory period") << echo20 << all << 150.0f;

    // A maximum 40 samples after a peak is a candidate: its interval (40) and that of the
    // next peak (60, measured from it) are both dropped.
    QList<int> echo40 = train;
    echo40.append(590);
    std::sort(echo40.begin(), echo40.end());
    QList<int> without = all;
    without.removeOne(651);
    QTest::newRow("second maximum after the refractory period") << echo40 << without << 150.0f;
}

void EcgProcessorTest::simpleDetectorOnSpikeTrains()
{
    QFETCH(QList<int>, at);
    QFETCH(QList<int>, expected);
    QFETCH(float, heartRate);
    const QList<float> x = spikes(2500, at);
    QCOMPARE(SimpleRPeakDetector().findRPeaks(x, 250.0f, 30, 1.0f), expected);

    ECGProcessor processor;
    QCOMPARE(processor.process(false, x, 250.0f, 1.0f, 1.0f), heartRate);
    QCOMPARE(processor.rPeaksMs().size(), expected.size());
    if (!expected.isEmpty()) {
        QCOMPARE(processor.rPeaksMs().first(), expected.first() * 4.0f);
        QCOMPARE(processor.meanRR(), 400.0f);
    }
    // Negative peaks with a polarity of -1 are found the same way.
    QCOMPARE(SimpleRPeakDetector().findRPeaks(multiplyVector(x, -1.0f), 250.0f, 30, -1.0f),
             expected);
}

// P and T waves and the filter's recovery before the QRS are local maxima too; only the
// R peaks may become candidates, or the refractory period hides them.
void EcgProcessorTest::simpleDetectorIgnoresWavesBesideTheQrs()
{
    SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 90);
    options.rrJitter = 0.0;
    options.duration = 20;
    options.noise = 20;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const QList<int> peaks = SimpleRPeakDetector().findRPeaks(ecg.samples, 250.0f, 30, 1.0f);
    QCOMPARE(peaks.size(), ecg.beatTimes.size() - 1);
    for (int k = 0; k < peaks.size(); ++k)
        QVERIFY(std::fabs(peaks[k] / 250.0 - ecg.beatTimes[k + 1]) <= 0.012);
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
    QTest::newRow("empty") << QList<int>{} << QList<int>{};
}

void EcgProcessorTest::markRRArtifacts()
{
    QFETCH(QList<int>, rr);
    QFETCH(QList<int>, expected);
    QCOMPARE(ECGProcessor::markRRArtifacts(rr), expected);
}

void EcgProcessorTest::waveletPolarityInvertsTheSamples()
{
    SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 70);
    options.duration = 20;
    options.noise = 20;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const QList<float> inverted = multiplyVector(ecg.samples, -1.0f);

    ECGProcessor a, b, c;
    const float rateA = a.process(true, ecg.samples, 250.0f, 1.0f, 1.0f);
    const float rateB = b.process(true, inverted, 250.0f, 1.0f, -1.0f);
    QVERIFY(rateA > 0);
    QCOMPARE(rateB, rateA);
    QCOMPARE(b.labels(), a.labels());
    QCOMPARE(b.rPeaksMs(), a.rPeaksMs());
    // Upright samples with a polarity of -1 put the R marks on the R waves themselves.
    QVERIFY(c.process(true, ecg.samples, 250.0f, 1.0f, -1.0f) > 0);
    QVERIFY(c.labels() != a.labels());
    for (float ms : c.rPeaksMs()) {
        double best = 1e9;
        for (double t : ecg.beatTimes)
            best = std::min(best, std::fabs(t * 1000.0 - ms));
        QVERIFY(best <= 8.0);
    }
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

TARVEX_TEST_MAIN(EcgProcessorTest)
#include "tst_ecgprocessor.moc"
