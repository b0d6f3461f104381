/*
 * Checks the ECG annotation chain, from the QRS search to beat rates, on signals whose right
 * answer is known beforehand. Blocks on a zero line give marks that can be counted off by hand;
 * synthetic heartbeats come with a list of beat times. detectQrs yields onset and offset entries
 * in pairs, markEctopicBeats recodes onsets, annotateWaves builds a longer list with waves, peaks
 * and noise, and buildRRSequence turns entries into rates. The EcgAnnotation object keeps the
 * counts and noise positions between calls, so qrsCount() and noise() are read after detectQrs,
 * waveCount() after annotateWaves. Some tests enter the chain midway with hand-made entries.
 */
#include "analysis/ecg/AnnotationCodes.h"
#include "analysis/ecg/EcgAnnotation.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"

#include <QObject>
#include <QTest>

#include <cmath>
#include <vector>

using namespace AnnotationCodes;

// The wavelet annotation: QRS search, ectopic beats, P and T waves, Q/R/S peaks and the RR
// sequence.
class WaveletAnnotationTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it
    // fills the rows over which the slot of the same name is then repeated.
    void codeNames();
    void flatSignalHasNoComplex();
    void searchAcceptsRejectsAndDropsCandidates_data();
    void searchAcceptsRejectsAndDropsCandidates();
    void filteredSearchFramesEveryBeat_data();
    void filteredSearchFramesEveryBeat();
    void lowRatesFindNothing_data();
    void lowRatesFindNothing();
    void qrsFilterNeedsNoFilterFile();
    void ectopicBeats_data();
    void ectopicBeats();
    void wavesAndPeaksOfCleanBeats();
    void fastRhythmGetsNoWaves();
    void complexWithoutPeakIsArtefact();
    void rejectedCandidateLeavesNoiseEntry();
    void singleComplex();
    void rrSequence_data();
    void rrSequence();
    void foreignComplexListsStayInBounds();
};

using Ranges = QList<QPair<int, int>>;

namespace {

const QString Filters = QStringLiteral(":/ECG/filters");

// The annotation calls take pointers to double while the synthetic ECG stores float, so the
// samples are widened once and the vector has to stay alive during the calls.
std::vector<double> toDouble(const QList<float>& samples)
{
    return std::vector<double>(samples.cbegin(), samples.cend());
}

// A signal that is zero but for blocks of ones: what the QRS filter leaves of an ECG.
std::vector<double> blocks(int n, const Ranges& ranges)
{
    // Ranges are half-open: {100, 120} fills samples 100 to 119. They are not checked against n,
    // so each row must keep its ranges inside the signal.
    std::vector<double> y(n, 0.0);
    for (const auto& r : ranges)
        for (int i = r.first; i < r.second; ++i)
            y[i] = 1000.0;
    return y;
}

QList<int> positionsOf(const AnnotationEntry* entries, int count)
{
    // The count is one of entries, not of complexes. A complex takes two entries, so callers with
    // a list from detectQrs pass twice qrsCount().
    QList<int> positions;
    for (int k = 0; k < count; ++k)
        positions.append(entries[k].position);
    return positions;
}

QList<int> codesOf(const AnnotationEntry* entries, int count)
{
    QList<int> codes;
    for (int k = 0; k < count; ++k)
        codes.append(entries[k].code);
    return codes;
}

} // namespace

void WaveletAnnotationTest::codeNames()
{
    QCOMPARE(name(0), QStringLiteral("notQRS"));
    QCOMPARE(name(Normal), QStringLiteral("N"));
    QCOMPARE(name(Noise), QStringLiteral("NOISE"));
    QCOMPARE(name(Artefact), QStringLiteral("ARFCT"));
    QCOMPARE(name(QrsOffset), QStringLiteral(")"));
    QCOMPARE(name(41), QStringLiteral("RONT"));
    QCOMPARE(name(POnset), QStringLiteral("(p"));
    QCOMPARE(name(TEnd), QStringLiteral("t)"));
    QCOMPARE(name(Ectopic), QStringLiteral("ECT"));
    QCOMPARE(name(SLarge), QStringLiteral("S"));
    // 51 and -1 have no name and must give an empty string. The next check counts 51 as a beat all
    // the same, so isBeat does not depend on a code having a name.
    QVERIFY(name(51).isEmpty());
    QVERIFY(name(-1).isEmpty());
    QVERIFY(isBeat(Ectopic) && isBeat(13) && isBeat(51) && !isBeat(Noise) && !isBeat(RLarge));
}

void WaveletAnnotationTest::flatSignalHasNoComplex()
{
    // Ten seconds of zeros at 250 Hz. The search must return null with the filter, without it, and
    // for a null pointer of length 0, so a caller can test the pointer alone.
    const std::vector<double> flat(2500, 0.0);
    EcgAnnotation annotation;
    QVERIFY(!annotation.detectQrs(flat.data(), 2500, 250.0, Filters));
    QCOMPARE(annotation.qrsCount(), 0);
    QVERIFY(!annotation.detectQrs(flat.data(), 2500, 250.0, QString()));
    QVERIFY(!annotation.detectQrs(nullptr, 0, 250.0, Filters));
}

// Without a filter folder the search runs on the samples as they are, so blocks stand for
// the filtered complexes. At 250 Hz: gap 25, widest complex 50 samples.
void WaveletAnnotationTest::searchAcceptsRejectsAndDropsCandidates_data()
{
    // Marks alternate between onset and offset. A block {a, b} is expected at a - 1 and b + 1, so
    // {100, 120} gives 99 and 121; noise holds the onsets of rejected candidates.
    QTest::addColumn<int>("n");
    QTest::addColumn<Ranges>("ranges");
    QTest::addColumn<QList<int>>("marks");
    QTest::addColumn<QList<int>>("noise");

    using R = Ranges;
    QTest::newRow("three complexes") << 1000 << R{{100, 120}, {350, 370}, {600, 620}}
                                     << QList<int>{99, 121, 349, 371, 599, 621} << QList<int>{};
    // The first block covers samples 100 to 108 and would be marked 99 and 110. It is dropped
    // without trace: no complex and no noise position either.
    QTest::newRow("ten samples from the onset are too narrow")
        << 1000 << R{{100, 109}, {350, 370}} << QList<int>{349, 371} << QList<int>{};
    // Blocks of 100 samples exceed the widest complex of 50. The one at 100 comes before any
    // accepted complex and leaves no noise, while the one at 650 follows a complex and leaves its
    // onset 649.
    QTest::newRow("wide candidates, the first at the start")
        << 1400 << R{{100, 200}, {400, 420}, {650, 750}, {900, 920}}
        << QList<int>{399, 421, 899, 921} << QList<int>{649};
    // The blocks at 300 and 500 are both too wide, with no accepted complex between them. The
    // position of the first, 299, stands for the whole run.
    QTest::newRow("a run of wide candidates gives one noise position")
        << 1600 << R{{100, 120}, {300, 400}, {500, 600}, {900, 920}}
        << QList<int>{99, 121, 899, 921} << QList<int>{299};
    // The offset lies at 971, which leaves 29 samples before the end at 1000. That is more than
    // the gap of 25, so the complex is known to be over.
    QTest::newRow("a complex near the end counts once it has ended")
        << 1000 << R{{100, 120}, {950, 970}} << QList<int>{99, 121, 949, 971} << QList<int>{};
    // Here the offset would lie at 981, with 19 samples left. The gap of 25 cannot be completed,
    // so the last block yields no marks.
    QTest::newRow("a complex not yet followed by a gap is left out")
        << 1000 << R{{100, 120}, {960, 980}} << QList<int>{99, 121} << QList<int>{};
    // The quiet stretch covers samples 115 to 124, ten samples and so shorter than the gap, yet
    // the second block gets marks of its own at 124 and 161 instead of widening the first.
    QTest::newRow("activity soon after a complex is a candidate of its own")
        << 1000 << R{{100, 115}, {125, 160}, {400, 420}}
        << QList<int>{99, 116, 124, 161, 399, 421} << QList<int>{};
    QTest::newRow("complexes follow at once after the gap")
        << 1000 << R{{100, 120}, {160, 180}, {220, 240}}
        << QList<int>{99, 121, 159, 181, 219, 241} << QList<int>{};
    // The block of 60 samples has no quiet sample before it and is wider than 50. It must yield
    // neither marks nor noise, and the search must still find the block at 300.
    QTest::newRow("signal active from the first sample")
        << 1000 << R{{0, 60}, {300, 320}} << QList<int>{299, 321} << QList<int>{};
}

void WaveletAnnotationTest::searchAcceptsRejectsAndDropsCandidates()
{
    QFETCH(int, n);
    QFETCH(Ranges, ranges);
    QFETCH(QList<int>, marks);
    QFETCH(QList<int>, noise);

    const std::vector<double> y = blocks(n, ranges);
    EcgAnnotation annotation;
    const AnnotationEntry* qrs = annotation.detectQrs(y.data(), n, 250.0, QString());
    QCOMPARE(annotation.qrsCount() * 2, int(marks.size()));
    QCOMPARE(positionsOf(qrs, 2 * annotation.qrsCount()), marks);
    // Even entries are onsets and odd ones offsets. The casts turn the code constants into int,
    // since QCOMPARE wants both sides of one type.
    for (int k = 0; k < 2 * annotation.qrsCount(); ++k)
        QCOMPARE(qrs[k].code, k % 2 == 0 ? int(Normal) : int(QrsOffset));
    QCOMPARE(annotation.noise(), noise);
}

void WaveletAnnotationTest::filteredSearchFramesEveryBeat_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("qrsSquared");
    QTest::newRow("250 Hz") << 250.0 << 0;
    QTest::newRow("500 Hz") << 500.0 << 0;
    QTest::newRow("1000 Hz") << 1000.0 << 0;
    QTest::newRow("250 Hz squared") << 250.0 << 1;
}

void WaveletAnnotationTest::filteredSearchFramesEveryBeat()
{
    QFETCH(double, rate);
    QFETCH(int, qrsSquared);
    SyntheticEcgOptions options = SyntheticEcgOptions::human(rate, 75);
    options.duration = 20;
    options.noise = 20;
    options.wander = 200;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const std::vector<double> x = toDouble(ecg.samples);

    // The squared row differs from the first one in this parameter alone, so both ways of
    // filtering are held to the same frames and widths.
    AnnotationParameters parameters;
    parameters.qrsSquared = qrsSquared;
    EcgAnnotation annotation(&parameters);
    const AnnotationEntry* qrs = annotation.detectQrs(x.data(), int(x.size()), rate, Filters);
    QVERIFY(qrs);
    QVERIFY(annotation.noise().isEmpty());
    // Every beat lies inside one complex, and every complex holds a beat; only a beat too
    // close to the end for its complex to be known as over is left out.
    int framed = 0;
    for (double t : ecg.beatTimes) {
        if (t > options.duration - 0.2)
            continue;
        // Beat times are in seconds and marks in samples: a beat at 1.5 s falls on sample 375 at
        // 250 Hz and on 1500 at 1000 Hz.
        const int r = int(std::lround(t * rate));
        for (int k = 0; k < annotation.qrsCount(); ++k) {
            if (qrs[2 * k].position <= r && r <= qrs[2 * k + 1].position) {
                ++framed;
                // Dividing by the rate gives seconds, so one pair of limits serves all rows. At
                // 250 Hz the width must lie between 10 and 50 samples, both ends excluded.
                const double width = (qrs[2 * k + 1].position - qrs[2 * k].position) / rate;
                QVERIFY2(width > 0.04 && width < 0.2, qPrintable(QString::number(width)));
            }
        }
    }
    // The two checks work against each other: a complex without a beat makes qrsCount() larger
    // than framed, and the next line catches missed beats, with one allowed for the end of the
    // signal.
    QCOMPARE(framed, annotation.qrsCount());
    QVERIFY(framed >= ecg.beatTimes.size() - 1);
}

void WaveletAnnotationTest::lowRatesFindNothing_data()
{
    QTest::addColumn<double>("rate");
    QTest::newRow("46 Hz") << 46.0;
    QTest::newRow("30 Hz") << 30.0;
    QTest::newRow("0 Hz") << 0.0;
}

// Below twice the QRS frequency and a margin the transform has nothing to go by.
void WaveletAnnotationTest::lowRatesFindNothing()
{
    QFETCH(double, rate);
    // The samples are made at 250 Hz in each row. What changes is the rate told to the search, and
    // that alone must make it refuse.
    const SyntheticEcg ecg = SyntheticEcg::make(SyntheticEcgOptions::human(250, 70));
    std::vector<double> x = toDouble(ecg.samples);
    EcgAnnotation annotation;
    QVERIFY(!annotation.detectQrs(x.data(), int(x.size()), rate, Filters));
    // filterForQrs writes its result over the samples it is given. When it refuses, it must leave
    // them untouched, so a copy is kept and compared value by value.
    const std::vector<double> before = x;
    QVERIFY(!annotation.filterForQrs(x.data(), int(x.size()), rate, Filters));
    QVERIFY(x == before);
}

// The QRS filter reads no filter file: without the folder the complexes are still found,
// only the peaks inside them, which need the baseline removal, are not marked.
void WaveletAnnotationTest::qrsFilterNeedsNoFilterFile()
{
    SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 70);
    options.duration = 20;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const std::vector<double> x = toDouble(ecg.samples);
    // A folder that is not there differs from an empty string: the empty string turns the
    // filtering off, this one keeps the QRS filter on and leaves the file-based filters without
    // their files.
    const QString missing = QStringLiteral("/none");
    EcgAnnotation annotation;
    AnnotationEntry* qrs = annotation.detectQrs(x.data(), int(x.size()), 250.0, missing);
    QVERIFY(qrs);
    QCOMPARE(annotation.qrsCount(), int(ecg.beatTimes.size()));
    const int qrsCount = annotation.qrsCount();
    const AnnotationEntry* entries = annotation.annotateWaves(x.data(), int(x.size()), 250.0,
                                                              missing, qrs, qrsCount);
    QVERIFY(entries);
    // Artefact is excluded too. A complex in which the peak search could not run must not be taken
    // for one that was searched and had no peak.
    for (int k = 0; k < annotation.waveCount(); ++k)
        QVERIFY(!isR(entries[k].code) && !isS(entries[k].code) && entries[k].code != Artefact);
}

void WaveletAnnotationTest::ectopicBeats_data()
{
    // Intervals are seconds between onsets and ectopic lists the complexes, counted from 0, that
    // must be recoded. Five intervals make six complexes.
    QTest::addColumn<QList<double>>("intervals");
    QTest::addColumn<QList<int>>("ectopic");
    // The onsets fall on samples 250, 450, 650, 800, 1050 and 1250. Complex 3, at 800, comes 0.6 s
    // after its forerunner and is followed by 1.0 s, the short-long pattern of an early beat.
    QTest::newRow("premature beat with a pause")
        << QList<double>{0.8, 0.8, 0.6, 1.0, 0.8} << QList<int>{3};
    // Complexes 1 and 2 both come after 0.3 s, but complex 1 is followed by another short interval
    // and complex 2 by 1.45 s. The early beat is the one right before the pause.
    QTest::newRow("two short beats before a long pause")
        << QList<double>{0.3, 0.3, 1.45, 0.3} << QList<int>{2};
    QTest::newRow("steady rhythm") << QList<double>{0.8, 0.82, 0.79, 0.8} << QList<int>{};
    // Complex 3 has the short-long pattern as well, but an interval of 2.0 s means 30 beats per
    // minute, so the pattern must not be judged there.
    QTest::newRow("implausible rate is skipped")
        << QList<double>{2.0, 2.0, 0.6, 2.0, 2.0} << QList<int>{};
    // A beat is judged by the interval before and the one after it. With two complexes none has
    // both.
    QTest::newRow("two complexes") << QList<double>{0.4} << QList<int>{};
}

void WaveletAnnotationTest::ectopicBeats()
{
    QFETCH(QList<double>, intervals);
    QFETCH(QList<int>, ectopic);
    const double rate = 250.0;
    std::vector<AnnotationEntry> qrs;
    double t = 1.0;
    // The loop runs once more than there are intervals, because the last interval needs a complex
    // at its end as well.
    for (int k = 0; k <= intervals.size(); ++k) {
        const int onset = int(std::lround(t * rate));
        qrs.push_back({onset, Normal, -1});
        qrs.push_back({onset + 20, QrsOffset, -1});
        if (k < intervals.size())
            t += intervals[k];
    }
    EcgAnnotation annotation;
    annotation.markEctopicBeats(qrs.data(), int(qrs.size() / 2), rate);
    QList<int> marked;
    for (int k = 0; k < int(qrs.size() / 2); ++k) {
        if (qrs[2 * k].code == Ectopic)
            marked.append(k);
        // Marking changes the code of onsets. The offset entries have to keep theirs, as later
        // steps find the end of a complex by it.
        QCOMPARE(qrs[2 * k + 1].code, int(QrsOffset));
    }
    QCOMPARE(marked, ectopic);
}

void WaveletAnnotationTest::wavesAndPeaksOfCleanBeats()
{
    const double rate = 250.0;
    SyntheticEcgOptions options = SyntheticEcgOptions::human(rate, 60);
    // Without jitter the beats come evenly, one a second, so markEctopicBeats should leave the
    // onsets Normal. The loop below relies on this, since it takes the latest onset from Normal
    // entries.
    options.rrJitter = 0.0;
    options.duration = 10;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const std::vector<double> x = toDouble(ecg.samples);
    const int n = int(x.size());

    EcgAnnotation annotation;
    AnnotationEntry* qrs = annotation.detectQrs(x.data(), n, rate, Filters);
    QVERIFY(qrs);
    const int qrsCount = annotation.qrsCount();
    annotation.markEctopicBeats(qrs, qrsCount, rate);
    const AnnotationEntry* entries = annotation.annotateWaves(x.data(), n, rate, Filters, qrs,
                                                              qrsCount);
    QVERIFY(entries);
    const int count = annotation.waveCount();

    // Returns the signed distance in seconds to the nearest beat, positive behind it. With a beat
    // at 1.0 s, position 325 gives 1.3 - 1.0 = 0.3, so the sign tells a T wave from a P wave.
    auto nearestBeat = [&](int position) {
        double best = 1e9;
        for (double t : ecg.beatTimes)
            if (std::fabs(position / rate - t) < std::fabs(best))
                best = position / rate - t;
        return best;
    };
    int tWaves = 0, pWaves = 0, rPeaks = 0, onset = -1;
    for (int k = 0; k < count; ++k) {
        const AnnotationEntry& e = entries[k];
        QCOMPARE(e.aux, -1);
        // Each entry is compared with the one before it. R and S marks are exempt, as they may be
        // listed behind an entry that lies later in the signal.
        if (k > 0 && e.code != Noise)
            QVERIFY2(e.position >= entries[k - 1].position || isS(e.code) || isR(e.code),
                     "entries run in time order");
        switch (e.code) {
        case Normal:
            onset = e.position;
            break;
        case RLarge:
            ++rPeaks;
            // At 250 Hz 0.008 s are two samples, so the R mark must sit practically on the beat.
            QVERIFY(std::fabs(nearestBeat(e.position)) <= 0.008);
            break;
        case TOnset:
            QVERIFY(e.position >= onset);
            break;
        case TPeak:
            ++tWaves;
            // The T peak is expected 0.24 to 0.36 s after the beat; the P peak further down 0.16
            // to 0.24 s before it, hence the plus sign there.
            QVERIFY2(std::fabs(nearestBeat(e.position) - 0.3) <= 0.06,
                     qPrintable(QString::number(nearestBeat(e.position))));
            break;
        case TEnd:
            // Counted from the onset of the complex, the end of T must lie between 52.5 and 120
            // samples at this rate.
            QVERIFY(e.position - onset >= 0.21 * rate);
            QVERIFY(e.position - onset <= 0.48 * rate);
            break;
        case PPeak:
            ++pWaves;
            QVERIFY2(std::fabs(nearestBeat(e.position) + 0.2) <= 0.04,
                     qPrintable(QString::number(nearestBeat(e.position))));
            break;
        case Artefact:
        case Noise:
            // QFAIL returns from the test function, so the case needs no break and does not run on
            // into the default.
            QFAIL("a clean beat is neither artefact nor noise");
        default:
            break;
        }
    }
    QCOMPARE(rPeaks, qrsCount);
    // Each complex needs its R mark, but two may lack a wave, since those at the ends of the
    // signal have no neighbour on one side.
    QVERIFY(tWaves >= qrsCount - 2);
    QVERIFY(pWaves >= qrsCount - 2);
}

void WaveletAnnotationTest::fastRhythmGetsNoWaves()
{
    // Complexes 0.25 s apart (240 beats per minute) exceed maxRate - 20.
    const double rate = 250.0;
    SyntheticEcgOptions options = SyntheticEcgOptions::human(rate, 60);
    options.duration = 10;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const std::vector<double> x = toDouble(ecg.samples);
    std::vector<AnnotationEntry> qrs;
    // The samples hold a rhythm of 60 beats per minute; the fast one exists in this list alone. A
    // step of 62 samples is 0.248 s, about 242 beats per minute, and the last onset is 2332.
    for (int onset = 100; onset + 20 < 2400; onset += 62) {
        qrs.push_back({onset, Normal, -1});
        qrs.push_back({onset + 15, QrsOffset, -1});
    }
    EcgAnnotation annotation;
    const AnnotationEntry* entries = annotation.annotateWaves(
        x.data(), int(x.size()), rate, Filters, qrs.data(), int(qrs.size() / 2));
    QVERIFY(entries);
    for (int code : codesOf(entries, annotation.waveCount()))
        QVERIFY(code != TPeak && code != PPeak);
}

void WaveletAnnotationTest::complexWithoutPeakIsArtefact()
{
    // Beats of 0.1 microvolt: the complexes are found, but no peak reaches 0.2.
    SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 70);
    options.duration = 10;
    options.amplitude = 0.1;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const std::vector<double> x = toDouble(ecg.samples);
    EcgAnnotation annotation;
    AnnotationEntry* qrs = annotation.detectQrs(x.data(), int(x.size()), 250.0, Filters);
    QVERIFY(qrs);
    const int qrsCount = annotation.qrsCount();
    const AnnotationEntry* entries = annotation.annotateWaves(x.data(), int(x.size()), 250.0,
                                                              Filters, qrs, qrsCount);
    QVERIFY(entries);
    const QList<int> codes = codesOf(entries, annotation.waveCount());
    // Each onset is recoded from Normal to Artefact, so there are as many artefacts as complexes,
    // and the loop below shows that no waves are set between them.
    QCOMPARE(codes.count(int(Artefact)), qrsCount);
    for (int code : codes)
        QVERIFY(code == Artefact || code == QrsOffset);
    // annotateWaves also writes the new code into the list it was given, so whoever goes on using
    // that list sees the artefact.
    QCOMPARE(name(qrs[0].code), QStringLiteral("ARFCT"));
    QList<double> rates;
    QList<int> positions;
    // Artefacts are no beats to measure from. Without an interval the call returns false.
    QVERIFY(!annotation.buildRRSequence(entries, annotation.waveCount(), 250.0, rates,
                                        positions));
}

void WaveletAnnotationTest::rejectedCandidateLeavesNoiseEntry()
{
    const int n = 1400;
    // The block at 650 is too wide and follows an accepted complex, so detectQrs keeps 649 as
    // noise. annotateWaves must later place it among the entries by its position.
    const std::vector<double> y = blocks(n, {{100, 120}, {400, 420}, {650, 750}, {900, 920}});
    EcgAnnotation annotation;
    AnnotationEntry* qrs = annotation.detectQrs(y.data(), n, 250.0, QString());
    QCOMPARE(annotation.qrsCount(), 3);
    QCOMPARE(annotation.noise(), QList<int>{649});
    const AnnotationEntry* entries = annotation.annotateWaves(y.data(), n, 250.0, Filters, qrs,
                                                              annotation.qrsCount());
    QVERIFY(entries);
    const QList<int> codes = codesOf(entries, annotation.waveCount());
    const qsizetype noise = codes.indexOf(int(Noise));
    // indexOf gives -1 when nothing is found. The check also keeps the reading of entries[noise -
    // 1] below inside the list.
    QVERIFY(noise > 0);
    QCOMPARE(entries[noise].position, 649);
    QCOMPARE(codes.count(int(Noise)), 1);
    // The noisy interval lies between the second and the third complex and has no waves.
    QCOMPARE(entries[noise - 1].code, int(QrsOffset));
    QCOMPARE(entries[noise - 1].position, 421);
    QCOMPARE(entries[noise + 1].position, 899);
}

void WaveletAnnotationTest::singleComplex()
{
    const int n = 1400;
    const std::vector<double> y = blocks(n, {{100, 120}, {400, 500}});
    // The list is made by hand and detectQrs has not run on this object, so no noise position is
    // held and the wide block at 400 must not show up as Noise.
    AnnotationEntry qrs[] = {{99, Normal, -1}, {121, QrsOffset, -1}};
    EcgAnnotation annotation;
    const AnnotationEntry* entries = annotation.annotateWaves(y.data(), n, 250.0, Filters,
                                                              qrs, 1);
    QVERIFY(entries);
    const QList<int> codes = codesOf(entries, annotation.waveCount());
    // Waves belong to the interval between two complexes. With one complex there is none, so the
    // list starts with its onset and ends with its offset.
    QCOMPARE(codes.first(), int(Normal));
    QCOMPARE(codes.last(), int(QrsOffset));
    QVERIFY(!codes.contains(int(Noise)));
    QVERIFY(!annotation.annotateWaves(y.data(), n, 250.0, Filters, qrs, 0));
}

void WaveletAnnotationTest::rrSequence_data()
{
    // Codes are written as numbers: in these rows 1 opens a complex and 40 closes it. Each rate
    // has a start, the position from which its interval is measured.
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QList<double>>("rates");
    QTest::addColumn<QList<int>>("starts");

    // 250 Hz: 250 samples are 60 beats per minute.
    QTest::newRow("onsets only") << QList<int>{100, 110, 350, 360, 600, 610}
                                 << QList<int>{1, 40, 1, 40, 1, 40}
                                 << QList<double>{60, 60} << QList<int>{100, 350};
    // The complex at 350 is an artefact, so both intervals that touch it go. Only 600 to 850 is
    // left, 250 samples or 60 beats per minute.
    QTest::newRow("artefact breaks the chain")
        << QList<int>{100, 110, 350, 360, 600, 610, 850, 860}
        << QList<int>{1, 40, 16, 40, 1, 40, 1, 40} << QList<double>{60} << QList<int>{600};
    QTest::newRow("noise entry breaks the chain")
        << QList<int>{100, 110, 200, 350, 360} << QList<int>{1, 40, 14, 1, 40}
        << QList<double>{} << QList<int>{};
    // From 100 to 162 are 62 samples, about 242 beats per minute, too fast to keep. From 162 to
    // 287 are 125 samples or 120 per minute, and the onset coded 46 still closes that interval.
    QTest::newRow("240 beats per minute is dropped")
        << QList<int>{100, 110, 162, 172, 287, 297} << QList<int>{1, 40, 1, 40, 46, 40}
        << QList<double>{120} << QList<int>{162};
    // The interval runs between the R marks at 110 and 360, not between the onsets. The Q mark at
    // 104 must not hide the R mark behind it.
    QTest::newRow("R marks, also behind a Q mark")
        << QList<int>{100, 104, 110, 120, 350, 360, 370}
        << QList<int>{1, 17, 48, 40, 1, 47, 40} << QList<double>{60} << QList<int>{110};
    // All three complexes have an S mark, at 110, 360 and 610, and one also has an R mark at 105.
    // Measuring from one kind of mark throughout gives two even intervals of 250 samples.
    QTest::newRow("mostly S marks use them")
        << QList<int>{100, 105, 110, 120, 350, 360, 370, 600, 610, 620}
        << QList<int>{1, 48, 50, 40, 1, 49, 40, 1, 50, 40}
        << QList<double>{60, 60} << QList<int>{110, 360};
}

void WaveletAnnotationTest::rrSequence()
{
    QFETCH(QList<int>, positions);
    QFETCH(QList<int>, codes);
    QFETCH(QList<double>, rates);
    QFETCH(QList<int>, starts);
    std::vector<AnnotationEntry> entries;
    for (int k = 0; k < positions.size(); ++k)
        entries.push_back({positions[k], codes[k], -1});
    EcgAnnotation annotation;
    // Both lists start with a stray value, so a call that appends without clearing them first
    // fails, also in the row that expects nothing.
    QList<double> gotRates{1.0};
    QList<int> gotStarts{1};
    QCOMPARE(annotation.buildRRSequence(entries.data(), int(entries.size()), 250.0, gotRates,
                                        gotStarts),
             !rates.isEmpty());
    QCOMPARE(gotRates, rates);
    QCOMPARE(gotStarts, starts);
}

// Complex lists that detectQrs would never make: out of range, reversed, overlapping.
void WaveletAnnotationTest::foreignComplexListsStayInBounds()
{
    const SyntheticEcg ecg = SyntheticEcg::make(SyntheticEcgOptions::human(250, 70));
    const std::vector<double> x = toDouble(ecg.samples);
    const int n = 600;
    // The length handed over is 600. The first complex starts before the signal, the second ends
    // before it starts, the third ends at 900, past the end, and the fourth goes back to 100.
    AnnotationEntry qrs[] = {{-5, Normal, -1},  {10, QrsOffset, -1}, {300, Normal, -1},
                             {290, QrsOffset, -1}, {550, Normal, -1}, {900, QrsOffset, -1},
                             {100, Normal, -1}, {120, QrsOffset, -1}};
    EcgAnnotation annotation;
    QVERIFY(annotation.annotateWaves(x.data(), n, 250.0, Filters, qrs, 4));
    annotation.markEctopicBeats(qrs, 4, 250.0);
    QList<double> rates;
    QList<int> positions;
    // This call counts entries, so the four complexes are passed as 8, unlike in the two calls
    // above. Whatever intervals come out must still give rates from 40 to 200.
    annotation.buildRRSequence(qrs, 8, 250.0, rates, positions);
    for (double r : rates)
        QVERIFY(r >= 40 && r <= 200);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// behind it for its meta-object to be built.
TARVEX_TEST_MAIN(WaveletAnnotationTest)
#include "tst_waveletannotation.moc"
