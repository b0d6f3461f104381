#include "analysis/ecg/ECGProcessor.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"

#include <QObject>
#include <QTest>

#include <cmath>

// Beat-by-beat accuracy of both R-peak detectors on synthetic ECG with known beat times:
// sensitivity and positive predictivity with a tolerance of 50 ms, over the block without
// its first and last second. Lower bounds sit a little under the figures measured when the
// detectors were written, so a regression shows. Rows with bound 0 lie outside what the
// detector can do (the simple detector judges intervals in samples: 91..209) and only
// print their figures.
class EcgAccuracyTest : public QObject
{
    Q_OBJECT
private slots:
    void detectsBeats_data();
    void detectsBeats();
    void tenSecondBlocksGiveTheHeartRate_data();
    void tenSecondBlocksGiveTheHeartRate();
};

namespace {

constexpr double Tolerance = 0.050;
constexpr double Margin = 1.0;
// Both callers pass a polarity of 1.
constexpr float Polarity = 1.0f;

SyntheticEcgOptions noisy(SyntheticEcgOptions o, int ectopicEvery = 0)
{
    o.noise = 30.0;
    o.wander = 300.0;
    o.mains = 50.0;
    o.ectopicEvery = ectopicEvery;
    return o;
}

SyntheticEcgOptions qrsOnly(SyntheticEcgOptions o)
{
    o.pAndT = 0.0;
    return o;
}

} // namespace

void EcgAccuracyTest::detectsBeats_data()
{
    QTest::addColumn<SyntheticEcgOptions>("options");
    QTest::addColumn<bool>("wavelets");
    QTest::addColumn<float>("divisor");
    QTest::addColumn<double>("minSensitivity");
    QTest::addColumn<double>("minPredictivity");

    using O = SyntheticEcgOptions;
    struct Row
    {
        const char* name;
        SyntheticEcgOptions options;
        float divisor;
        double simpleSe, simplePpv, waveletSe, waveletPpv;
    };
    // Bounds hold for the fixture's seeds 1..6. At 72 bpm and 250 Hz the intervals straddle
    // the simple detector's 209-sample limit: half the beats drop out and the rate may halve.
    const Row rows[] = {
        {"human 250 Hz 72 bpm clean", O::human(250, 72), 1, 0, 0, 0.94, 0.95},
        {"human 250 Hz 75 bpm noisy", noisy(O::human(250, 75)), 1, 0.8, 0.98, 0.94, 0.95},
        {"human 250 Hz 80 bpm ectopic", noisy(O::human(250, 80), 8), 1, 0.8, 0.97, 0.94, 0.95},
        {"human 250 Hz 90 bpm QRS only", qrsOnly(O::human(250, 90)), 1, 0.97, 0.98, 0.94, 0.95},
        {"human 500 Hz 65 bpm noisy", noisy(O::human(500, 65)), 1, 0, 0, 0.94, 0.95},
        {"human 1000 Hz 80 bpm ectopic", noisy(O::human(1000, 80), 8), 1, 0, 0, 0.94, 0.95},
        {"rodent 1000 Hz 420 bpm clean", O::rodent(1000, 420), 4, 0.97, 0.98, 0.97, 0.97},
        {"rodent 1000 Hz 450 bpm noisy", noisy(O::rodent(1000, 450)), 4, 0.95, 0.98, 0.97,
         0.97},
        {"rodent 1000 Hz 480 bpm ectopic", noisy(O::rodent(1000, 480), 10), 4, 0.8, 0.98,
         0.88, 0.97},
        {"rodent 500 Hz 400 bpm noisy", noisy(O::rodent(500, 400)), 4, 0, 0, 0.97, 0.97},
    };
    for (const Row& r : rows) {
        QTest::addRow("%s, simple", r.name)
            << r.options << false << r.divisor << r.simpleSe << r.simplePpv;
        QTest::addRow("%s, wavelet", r.name)
            << r.options << true << r.divisor << r.waveletSe << r.waveletPpv;
    }
}

void EcgAccuracyTest::detectsBeats()
{
    QFETCH(SyntheticEcgOptions, options);
    QFETCH(bool, wavelets);
    QFETCH(float, divisor);
    QFETCH(double, minSensitivity);
    QFETCH(double, minPredictivity);

    const SyntheticEcg ecg = SyntheticEcg::make(options);
    ECGProcessor processor;
    const float rate = processor.process(wavelets, ecg.samples, float(ecg.rate), divisor,
                                         Polarity);
    QList<double> detected;
    for (float ms : processor.rPeaksMs())
        detected.append(ms / 1000.0);
    const BeatMatch match = BeatMatch::compare(ecg.beatTimes, detected, Tolerance, Margin,
                                               options.duration - Margin);
    qInfo("Se %.3f  PPV %.3f  (TP %d, FN %d, FP %d)  heart rate %.1f of %.0f",
          match.sensitivity(), match.positivePredictivity(), match.truePositives,
          match.falseNegatives, match.falsePositives, rate, options.heartRate);

    QVERIFY(match.sensitivity() >= minSensitivity);
    QVERIFY(match.positivePredictivity() >= minPredictivity);
    if (minSensitivity > 0 && options.ectopicEvery == 0)
        QVERIFY(std::fabs(rate - options.heartRate) <= 0.03 * options.heartRate);
}

void EcgAccuracyTest::tenSecondBlocksGiveTheHeartRate_data()
{
    QTest::addColumn<SyntheticEcgOptions>("options");
    QTest::addColumn<float>("divisor");

    QTest::newRow("human 250 Hz") << noisy(SyntheticEcgOptions::human(250, 70)) << 1.0f;
    QTest::newRow("human 1000 Hz") << noisy(SyntheticEcgOptions::human(1000, 95)) << 1.0f;
    QTest::newRow("rodent 1000 Hz") << noisy(SyntheticEcgOptions::rodent(1000, 450)) << 4.0f;
    QTest::newRow("rodent 2000 Hz") << noisy(SyntheticEcgOptions::rodent(2000, 380)) << 4.0f;
}

// The device chain runs the wavelet detector over its last ten seconds, one second apart.
void EcgAccuracyTest::tenSecondBlocksGiveTheHeartRate()
{
    QFETCH(SyntheticEcgOptions, options);
    QFETCH(float, divisor);

    options.duration = 30.0;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const int block = int(10 * ecg.rate);
    const int step = int(ecg.rate);
    ECGProcessor processor;
    for (int from = 0; from + block <= ecg.samples.size(); from += step) {
        const float rate = processor.process(true, ecg.samples.mid(from, block),
                                             float(ecg.rate), divisor, Polarity);
        QVERIFY2(std::fabs(rate - options.heartRate) <= 0.03 * options.heartRate,
                 qPrintable(QStringLiteral("block at %1 s: %2 bpm")
                                .arg(from / ecg.rate).arg(rate)));
    }
}

TARVEX_TEST_MAIN(EcgAccuracyTest)
#include "tst_ecgaccuracy.moc"
