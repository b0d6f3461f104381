/*
 * Checks that the R peaks RPeakScan finds in blocks are at the same sample positions as those
 * ECGProcessor finds in one pass. Synthetic ECGs with known beat times go to both with the same
 * detector, rate, divisor and polarity, and the two position lists are compared. The test on long
 * records is driven by a table and shifts each record so that a block edge meets a beat; the
 * others cover the progress callback and records too short or too slow to search.
 */
#include "analysis/ecg/ECGProcessor.h"
#include "analysis/ecg/RPeakScan.h"
#include "core/numeric/NumericFunctions.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"

#include <QObject>
#include <QTest>

#include <cmath>

// R peaks of a long channel found block by block: the same peaks as the whole channel in
// one go, with progress and a way to stop.
class EcgBlocksTest : public QObject
{
    Q_OBJECT
private slots:
    void blocksFindTheWholeChannelsPeaks_data();
    void blocksFindTheWholeChannelsPeaks();
    void progressRisesAndCancelStops();
    void shortChannelsFindWhatProcessFinds();
};

void EcgBlocksTest::blocksFindTheWholeChannelsPeaks_data()
{
    QTest::addColumn<SyntheticEcgOptions>("options");
    QTest::addColumn<float>("divisor");
    QTest::addColumn<bool>("wavelets");
    QTest::addColumn<float>("sign");

    using O = SyntheticEcgOptions;
    SyntheticEcgOptions ectopic = O::human(250, 85).onTheMove();
    ectopic.ectopicEvery = 7;
    const struct
    {
        const char* name;
        SyntheticEcgOptions options;
        float divisor;
    } rows[] = {
        {"human 250 Hz on the move", O::human(250, 72).onTheMove(), 1.0f},
        {"human 250 Hz ectopic", ectopic, 1.0f},
        {"human 500 Hz 45 bpm", O::human(500, 45).onTheMove(), 1.0f},
        {"rodent 1000 Hz 450 bpm", O::rodent(1000, 450).onTheMove(), 4.0f},
    };
    // Each record gets its own seed, 101 to 104, and its four rows share it, so both detectors and
    // both signs are tried on the same signal.
    std::uint32_t seed = 101;
    for (const auto& row : rows) {
        SyntheticEcgOptions o = row.options;
        o.seed = seed++;
        o.duration = 900.0;
        for (bool wavelets : {false, true}) {
            for (float sign : {1.0f, -1.0f}) {
                QTest::addRow("%s, %s, %s", row.name, wavelets ? "wavelet" : "simple",
                              sign > 0 ? "upright" : "inverted")
                    << o << row.divisor << wavelets << sign;
            }
        }
    }
}

// The channel is cut so that a true beat falls on the first edge between two blocks.
void EcgBlocksTest::blocksFindTheWholeChannelsPeaks()
{
    QFETCH(SyntheticEcgOptions, options);
    QFETCH(float, divisor);
    QFETCH(bool, wavelets);
    QFETCH(float, sign);

    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const float rate = float(ecg.rate);
    RPeakScan scan(wavelets, rate, divisor, 1.0f);
    scan.setBlockSeconds(60.0);
    const qsizetype edge = scan.blockLength();
    qsizetype cut = -1;
    for (double t : ecg.beatTimes) {
        const qsizetype at = qsizetype(std::lround(t * ecg.rate));
        // Strictly beyond the edge, so a cut is at least 1. With an edge of 15000 and the next
        // beat at 15120, 120 samples are dropped and that beat lands on 15000.
        if (at > edge) {
            cut = at - edge;
            break;
        }
    }
    QVERIFY(cut >= 0);
    const QList<float> samples = multiplyVector(ecg.samples.mid(cut), sign);
    QVERIFY2(samples.size() > 3 * edge + 2 * scan.marginLength(), "too few blocks");

    ECGProcessor whole;
    whole.process(wavelets, samples, rate, divisor, 1.0f);
    QVERIFY(scan.run(samples.constData(), samples.size()));
    const QList<int>& blocks = scan.positions();
    // A floor against two nearly empty lists comparing equal; the slowest record, 45 bpm for 900
    // s, has about 675 beats.
    QVERIFY(whole.rPeakPositions().size() > 300);
    QCOMPARE(blocks, whole.rPeakPositions());
    // Ten milliseconds, shortened by the divisor, cut to whole samples, plus one: 2.5 gives 3
    // samples at 250 Hz with divisor 1 and also at 1000 Hz with divisor 4; 500 Hz gives 6.
    const int radius = int(0.01 * rate / divisor) + 1;
    // Shows that the cut did put a found peak at the first edge; without it the lists could agree
    // and the edge never be tried.
    QVERIFY(std::any_of(blocks.begin(), blocks.end(),
                        [&](int p) { return std::abs(p - int(edge)) <= radius; }));
}

void EcgBlocksTest::progressRisesAndCancelStops()
{
    SyntheticEcgOptions o = SyntheticEcgOptions::human(250, 70).onTheMove();
    o.duration = 1800.0;
    const SyntheticEcg ecg = SyntheticEcg::make(o);
    for (bool wavelets : {false, true}) {
        RPeakScan scan(wavelets, 250.0f, 1.0f, 1.0f);
        scan.setBlockSeconds(60.0);
        QList<double> seen;
        QVERIFY(scan.run(ecg.samples.constData(), ecg.samples.size(), [&](double done) {
            seen.append(done);
            return true;
        }));
        QVERIFY(seen.size() >= 10);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(seen.first() > 0.0);
        QCOMPARE(seen.last(), 1.0);
        QVERIFY(!scan.positions().isEmpty());

        // Stopped half way: no peaks, and no block after the refusal.
        int calls = 0;
        int callsWhenStopped = 0;
        QVERIFY(!scan.run(ecg.samples.constData(), ecg.samples.size(), [&](double done) {
            ++calls;
            if (done < 0.5)
                return true;
            callsWhenStopped = calls;
            return false;
        }));
        QCOMPARE(calls, callsWhenStopped);
        QVERIFY(calls < seen.size());
        // The same scan held the peaks of the full run above, so a stopped run has to clear old
        // results as well.
        QVERIFY(scan.positions().isEmpty());
    }
}

// A channel shorter than a block with its margins is one block: the whole channel itself;
// under a second, or with an absurd rate, there is nothing, as there is for process().
void EcgBlocksTest::shortChannelsFindWhatProcessFinds()
{
    const SyntheticEcg ecg = SyntheticEcg::make(SyntheticEcgOptions::human(250, 70));
    for (bool wavelets : {false, true}) {
        // At 250 Hz, 249 samples are just under a second and 250 exactly one, so both sides of the
        // limit are tried.
        for (qsizetype n : {qsizetype(249), qsizetype(250), qsizetype(ecg.samples.size())}) {
            const QList<float> samples = ecg.samples.first(n);
            ECGProcessor whole;
            whole.process(wavelets, samples, 250.0f, 1.0f, 1.0f);
            RPeakScan scan(wavelets, 250.0f, 1.0f, 1.0f);
            // run() has to return true even for the 249 samples that give no peaks: finding
            // nothing is not being stopped.
            QVERIFY(scan.run(samples.constData(), n));
            QCOMPARE(scan.positions(), whole.rPeakPositions());
        }
        RPeakScan slow(wavelets, 0.5f, 1.0f, 1.0f);
        QVERIFY(slow.run(ecg.samples.constData(), ecg.samples.size()));
        QVERIFY(slow.positions().isEmpty());
    }
}

TARVEX_TEST_MAIN(EcgBlocksTest)
#include "tst_ecgblocks.moc"
