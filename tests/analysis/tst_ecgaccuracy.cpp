#include "analysis/ecg/ECGProcessor.h"
#include "analysis/ecg/EcgAnnotation.h"
#include "core/numeric/NumericFunctions.h"
#include "support/PythonReference.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

// Beat-by-beat accuracy of both R-peak detectors on synthetic ECG with known beat times:
// sensitivity and positive predictivity within 50 ms (10 ms for rodents), over the block
// without its first and last second. Every case has about 300 beats, so the 99.5 % bounds
// allow one missed and one extra beat.
class EcgAccuracyTest : public QObject
{
    Q_OBJECT
private slots:
    void detectsBeats_data();
    void detectsBeats();
    void detectsBeatsThroughArtefacts_data();
    void detectsBeatsThroughArtefacts();
    void scoresBeatsByTheirTrueTime_data();
    void scoresBeatsByTheirTrueTime();
    void clippedStretchHoldsNoBeat_data();
    void clippedStretchHoldsNoBeat();
    void tenSecondBlocksGiveTheHeartRate_data();
    void tenSecondBlocksGiveTheHeartRate();
    void agreesWithAReferenceDetectorOnRealEcg();
    void marksRealComplexesOnTheirPeaks();
};

namespace {

constexpr double Margin = 1.0;
constexpr double MinSensitivity = 0.995;
constexpr double MinPredictivity = 0.995;
constexpr int BeatsPerCase = 300;

enum Species { Human, Rodent };

// On the move, with every n-th beat ectopic.
SyntheticEcgOptions withEctopics(const SyntheticEcgOptions& options, int every)
{
    SyntheticEcgOptions o = options.onTheMove();
    o.ectopicEvery = every;
    return o;
}

// On the move, with the electrodes swapped.
SyntheticEcgOptions upsideDown(const SyntheticEcgOptions& options)
{
    SyntheticEcgOptions o = options.onTheMove();
    o.polarity = -1.0;
    return o;
}

double toleranceOf(Species species)
{
    return species == Rodent ? 0.010 : 0.050;
}

float divisorOf(Species species)
{
    return species == Rodent ? 4.0f : 1.0f;
}

// Every case runs through both detectors for both callers; it is made once. Cases differ
// by their seeds.
const SyntheticEcg& ecgOf(const SyntheticEcgOptions& options)
{
    static std::map<std::uint32_t, SyntheticEcg> made;
    auto it = made.find(options.seed);
    if (it == made.end())
        it = made.emplace(options.seed, SyntheticEcg::make(options)).first;
    return it->second;
}

enum Path { SimplePath, WaveletPath, AnnotationPath };

// The wavelet annotation on its own, as it is called step by step: its beats are those
// that bound an RR interval (the last of a run only ends one).
QList<int> annotationBeats(const QList<float>& samples, float rate, float divisor)
{
    const std::vector<double> x(samples.cbegin(), samples.cend());
    const double workingRate = rate / divisor;
    const QString folder = ECGProcessor::filterFolder();
    EcgAnnotation annotation;
    AnnotationEntry* qrs = annotation.detectQrs(x.data(), int(x.size()), workingRate, folder);
    if (!qrs)
        return {};
    annotation.markEctopicBeats(qrs, annotation.qrsCount(), workingRate);
    const AnnotationEntry* entries = annotation.annotateWaves(
        x.data(), int(x.size()), workingRate, folder, qrs, annotation.qrsCount());
    QList<double> rates;
    QList<int> positions;
    if (entries)
        annotation.buildRRSequence(entries, annotation.waveCount(), workingRate, rates,
                                   positions);
    QList<int> beats;
    for (qsizetype k = 0; k < positions.size(); ++k) {
        if (beats.isEmpty() || beats.back() != positions[k])
            beats.append(positions[k]);
        const int end = positions[k] + int(std::lround(60.0 / rates[k] * workingRate));
        if (k + 1 == positions.size() || positions[k + 1] != end)
            beats.append(end);
    }
    return beats;
}

// Beats to the truth, over the block without its first and last second; the median
// distance of the matched ones in ms.
BeatMatch matchBeats(const QList<double>& truth, const QList<double>& detected,
                     double tolerance, double duration, double& medianErrorMs)
{
    QList<double> errors;
    for (double d : detected) {
        double best = 1e9;
        for (double t : truth)
            best = std::min(best, std::fabs(t - d));
        if (best <= tolerance)
            errors.append(best * 1000.0);
    }
    medianErrorMs = errors.isEmpty() ? 1e9 : median(errors);
    return BeatMatch::compare(truth, detected, tolerance, Margin, duration - Margin);
}

// A signal of a table and whose it is.
struct Row
{
    const char* name;
    SyntheticEcgOptions options;
    Species species;
};

// The columns of a table of signals through both detectors, as they come or inverted.
void addDetectorColumns()
{
    QTest::addColumn<SyntheticEcgOptions>("options");
    QTest::addColumn<int>("species");
    QTest::addColumn<bool>("wavelets");
    QTest::addColumn<bool>("invertedByCaller");
}

} // namespace

void EcgAccuracyTest::detectsBeats_data()
{
    addDetectorColumns();
    using O = SyntheticEcgOptions;
    const Row rows[] = {
        {"human 250 Hz 40 bpm noisy", O::human(250, 40).onTheMove(), Human},
        {"human 250 Hz 60 bpm clean", O::human(250, 60), Human},
        {"human 250 Hz 72 bpm noisy", O::human(250, 72).onTheMove(), Human},
        {"human 250 Hz 85 bpm ectopic", withEctopics(O::human(250, 85), 7), Human},
        {"human 250 Hz 110 bpm upside down", upsideDown(O::human(250, 110)), Human},
        {"human 250 Hz 150 bpm noisy", O::human(250, 150).onTheMove(), Human},
        {"human 250 Hz 200 bpm noisy", O::human(250, 200).onTheMove(), Human},
        {"human 500 Hz 55 bpm noisy", O::human(500, 55).onTheMove(), Human},
        {"human 500 Hz 100 bpm ectopic", withEctopics(O::human(500, 100), 9), Human},
        {"human 500 Hz 180 bpm noisy", O::human(500, 180).onTheMove(), Human},
        {"human 1000 Hz 45 bpm noisy", O::human(1000, 45).onTheMove(), Human},
        {"human 1000 Hz 80 bpm ectopic", withEctopics(O::human(1000, 80), 8), Human},
        {"human 1000 Hz 130 bpm upside down", upsideDown(O::human(1000, 130)), Human},
        {"human 1000 Hz 195 bpm noisy", O::human(1000, 195).onTheMove(), Human},
        {"rodent 1000 Hz 250 bpm noisy", O::rodent(1000, 250).onTheMove(), Rodent},
        {"rodent 1000 Hz 420 bpm clean", O::rodent(1000, 420), Rodent},
        {"rodent 1000 Hz 480 bpm ectopic", withEctopics(O::rodent(1000, 480), 10), Rodent},
        {"rodent 1000 Hz 600 bpm upside down", upsideDown(O::rodent(1000, 600)), Rodent},
        {"rodent 1000 Hz 700 bpm noisy", O::rodent(1000, 700).onTheMove(), Rodent},
        {"rodent 2000 Hz 300 bpm noisy", O::rodent(2000, 300).onTheMove(), Rodent},
        {"rodent 2000 Hz 550 bpm ectopic", withEctopics(O::rodent(2000, 550), 8), Rodent},
        {"rodent 2000 Hz 690 bpm noisy", O::rodent(2000, 690).onTheMove(), Rodent},
    };
    std::uint32_t seed = 1;
    for (Row r : rows) {
        r.options.seed = seed++;
        r.options.duration = std::max(20.0, BeatsPerCase * 60.0 / r.options.heartRate);
        for (bool wavelets : {false, true}) {
            const char* detector = wavelets ? "wavelet" : "simple";
            // The device chain passes the samples as they come; the heart-rate-variability
            // module passes them inverted. Both give a polarity of 1.
            QTest::addRow("%s, %s, live", r.name, detector)
                << r.options << int(r.species) << wavelets << false;
            QTest::addRow("%s, %s, inverted", r.name, detector)
                << r.options << int(r.species) << wavelets << true;
        }
    }
}

void EcgAccuracyTest::detectsBeats()
{
    QFETCH(SyntheticEcgOptions, options);
    QFETCH(int, species);
    QFETCH(bool, wavelets);
    QFETCH(bool, invertedByCaller);

    const SyntheticEcg& ecg = ecgOf(options);
    const QList<float> samples = invertedByCaller ? multiplyVector(ecg.samples, -1.0f)
                                                  : ecg.samples;
    ECGProcessor processor;
    const float rate = processor.process(wavelets, samples, float(ecg.rate),
                                         divisorOf(Species(species)), 1.0f);
    QList<double> detected;
    for (float ms : processor.rPeaksMs())
        detected.append(ms / 1000.0);
    // R, not S: the matched peaks sit on the R wave itself.
    double medianError = 0.0;
    const BeatMatch match = matchBeats(ecg.beatTimes, detected, toleranceOf(Species(species)),
                                       options.duration, medianError);
    qInfo("Se %.4f  PPV %.4f  (TP %d, FN %d, FP %d)  median error %.1f ms  rate %.1f of %.0f",
          match.sensitivity(), match.positivePredictivity(), match.truePositives,
          match.falseNegatives, match.falsePositives, medianError, rate, options.heartRate);

    QVERIFY(match.sensitivity() >= MinSensitivity);
    QVERIFY(match.positivePredictivity() >= MinPredictivity);
    QVERIFY(medianError <= (species == Rodent ? 2.0 : 6.0));
}

// The signal on the move with strong muscle noise, tall T waves and motion bumps, at 250 Hz,
// and the same samples read as a rodent's at 1000 Hz (everything four times as fast),
// through the simple detector, the wavelet detector and the annotation alone.
void EcgAccuracyTest::detectsBeatsThroughArtefacts_data()
{
    QTest::addColumn<SyntheticEcgOptions>("options");
    QTest::addColumn<int>("species");
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("inverted");

    // Every base gives three sets of its own seeds, one at each rate; the bumps land beside,
    // on and between the complexes differently in each. Among them: complexes sunk into
    // bumps the other way, and R waves lost in muscle noise and a bump at once.
    const double heartRates[] = {62, 78, 115};
    std::uint32_t firstBase = 300;
    std::uint32_t lastBase = 2300;
    // "first:last" gives other bases, for a sweep over seeds the detectors were not tuned
    // on, run by hand.
    const QStringList sweep = qEnvironmentVariable("TARVEX_ECG_ARTEFACT_BASES").split(u':');
    if (sweep.size() == 2) {
        firstBase = sweep[0].toUInt();
        lastBase = sweep[1].toUInt();
    }
    std::vector<std::pair<std::uint32_t, int>> sets;
    for (std::uint32_t base = firstBase; base <= lastBase; base += 100) {
        for (int set = 0; set < 3; ++set)
            sets.emplace_back(base, set);
    }
    if (sweep.size() != 2) {
        // Muscle noise at the marks of a complex holds both its extremes.
        sets.emplace_back(5200, 2);
        // R waves sunk below the line by a bump the other way.
        sets.emplace_back(6500, 2);
        // The last beat scored only ends an RR interval.
        sets.emplace_back(6800, 0);
        // A stray as like a complex as the beat it follows, inside the refractory span.
        sets.emplace_back(9000, 0);
    }
    for (const auto& [base, set] : sets) {
        SyntheticEcgOptions o =
            SyntheticEcgOptions::human(250, heartRates[set]).withArtefacts();
        o.seed = base + std::uint32_t(set) + 1;
        o.duration = BeatsPerCase * 60.0 / heartRates[set];
        for (Species species : {Human, Rodent}) {
            for (Path path : {SimplePath, WaveletPath, AnnotationPath}) {
                for (bool inverted : {false, true}) {
                    QTest::addRow("%s %.0f bpm seed %u, %s, %s",
                                  species == Human ? "human 250 Hz" : "rodent 1000 Hz",
                                  heartRates[set], o.seed,
                                  path == SimplePath    ? "simple"
                                  : path == WaveletPath ? "wavelet"
                                                        : "annotation",
                                  inverted ? "inverted" : "upright")
                        << o << int(species) << int(path) << inverted;
                }
            }
        }
    }
}

void EcgAccuracyTest::detectsBeatsThroughArtefacts()
{
    QFETCH(SyntheticEcgOptions, options);
    QFETCH(int, species);
    QFETCH(int, path);
    QFETCH(bool, inverted);

    const SyntheticEcg& ecg = ecgOf(options);
    const QList<float> samples = inverted ? multiplyVector(ecg.samples, -1.0f) : ecg.samples;
    // Read as a rodent's, the samples come four times as fast.
    const double speed = species == Rodent ? 4.0 : 1.0;
    const float rate = float(ecg.rate * speed);
    const float divisor = divisorOf(Species(species));
    QList<int> positions;
    if (path == AnnotationPath) {
        positions = annotationBeats(samples, rate, divisor);
    } else {
        ECGProcessor processor;
        processor.process(path == WaveletPath, samples, rate, divisor, 1.0f);
        positions = processor.rPeakPositions();
    }
    QList<double> detected;
    for (int p : positions)
        detected.append(p / double(rate));
    QList<double> truth;
    for (double t : ecg.beatTimes)
        truth.append(t / speed);
    double medianError = 0.0;
    const BeatMatch match = matchBeats(truth, detected, toleranceOf(Species(species)),
                                       options.duration / speed, medianError);
    qInfo("Se %.4f  PPV %.4f  (TP %d, FN %d, FP %d)  median error %.1f ms",
          match.sensitivity(), match.positivePredictivity(), match.truePositives,
          match.falseNegatives, match.falsePositives, medianError);
    QVERIFY(match.sensitivity() >= MinSensitivity);
    QVERIFY(match.positivePredictivity() >= MinPredictivity);
    QVERIFY(medianError <= (species == Rodent ? 2.0 : 6.0));
}

// The figures above count a beat by where it truly lies: a detection just across the edge
// of the scored span from its beat is no error.
void EcgAccuracyTest::scoresBeatsByTheirTrueTime_data()
{
    QTest::addColumn<QList<double>>("truth");
    QTest::addColumn<QList<double>>("detected");
    QTest::addColumn<int>("truePositives");
    QTest::addColumn<int>("falseNegatives");
    QTest::addColumn<int>("falsePositives");

    // Span [1, 9], tolerance 50 ms.
    QTest::newRow("detection inside, beat outside") << QList<double>{0.98, 5.0}
                                                    << QList<double>{1.02, 5.0} << 1 << 0 << 0;
    QTest::newRow("beat inside, detection outside") << QList<double>{1.02, 5.0}
                                                    << QList<double>{0.98, 5.0} << 2 << 0 << 0;
    QTest::newRow("stray detection inside") << QList<double>{5.0} << QList<double>{1.02, 5.0}
                                            << 1 << 0 << 1;
    QTest::newRow("stray detection outside") << QList<double>{5.0} << QList<double>{0.9, 5.0}
                                             << 1 << 0 << 0;
    QTest::newRow("missed beat inside, then outside")
        << QList<double>{5.0, 8.99, 9.01} << QList<double>{5.0} << 1 << 1 << 0;
    QTest::newRow("nearest free beat taken")
        << QList<double>{5.0, 5.04} << QList<double>{5.01, 5.02} << 2 << 0 << 0;
}

void EcgAccuracyTest::scoresBeatsByTheirTrueTime()
{
    QFETCH(QList<double>, truth);
    QFETCH(QList<double>, detected);
    QFETCH(int, truePositives);
    QFETCH(int, falseNegatives);
    QFETCH(int, falsePositives);

    const BeatMatch match = BeatMatch::compare(truth, detected, 0.05, 1.0, 9.0);
    QCOMPARE(match.truePositives, truePositives);
    QCOMPARE(match.falseNegatives, falseNegatives);
    QCOMPARE(match.falsePositives, falsePositives);
}

void EcgAccuracyTest::clippedStretchHoldsNoBeat_data()
{
    addDetectorColumns();
    using O = SyntheticEcgOptions;
    const Row rows[] = {
        {"human 250 Hz 72 bpm noisy", O::human(250, 72).onTheMove(), Human},
        {"human 500 Hz 60 bpm clean", O::human(500, 60), Human},
        {"human 360 Hz 110 bpm noisy", O::human(360, 110).onTheMove(), Human},
        {"rodent 1000 Hz 420 bpm noisy", O::rodent(1000, 420).onTheMove(), Rodent},
    };
    std::uint32_t seed = 7100;
    for (Row r : rows) {
        r.options.seed = seed++;
        r.options.duration = 30.0;
        for (bool wavelets : {false, true}) {
            for (bool inverted : {false, true}) {
                QTest::addRow("%s, %s, %s", r.name, wavelets ? "wavelet" : "simple",
                              inverted ? "inverted" : "upright")
                    << r.options << int(r.species) << wavelets << inverted;
            }
        }
    }
}

// A motion artefact drives the amplifier into saturation: the signal climbs for 300 ms to
// the rail, stays there for a second, complexes and all, and falls back over 300 ms. No
// beat lies on the rail, and the beats around it are found as anywhere else.
void EcgAccuracyTest::clippedStretchHoldsNoBeat()
{
    QFETCH(SyntheticEcgOptions, options);
    QFETCH(int, species);
    QFETCH(bool, wavelets);
    QFETCH(bool, invertedByCaller);

    const SyntheticEcg ecg = SyntheticEcg::make(options);
    QList<float> samples = ecg.samples;
    const float rail = float(median(samples) + 2.5 * options.amplitude);
    const int start = int(12.0 * ecg.rate);
    const int climb = int(0.3 * ecg.rate);
    const int hold = int(ecg.rate);
    int first = -1;
    int last = -1;
    for (int i = start; i < start + 2 * climb + hold; ++i) {
        const int since = i - start;
        const double share = since < climb          ? double(since) / climb
                             : since < climb + hold ? 1.0
                                                    : 1.0 - double(since - climb - hold) / climb;
        samples[i] = std::min(rail, float(samples[i] + share * 4.0 * options.amplitude));
        if (samples[i] == rail) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    QVERIFY(last - first > hold);
    if (invertedByCaller)
        samples = multiplyVector(samples, -1.0f);

    ECGProcessor processor;
    processor.process(wavelets, samples, float(ecg.rate), divisorOf(Species(species)), 1.0f);
    const QList<int> positions = processor.rPeakPositions();
    for (int p : positions)
        QVERIFY2(p < first || p > last, qPrintable(QStringLiteral("beat at %1 s on the rail")
                                                       .arg(p / ecg.rate)));
    // Beats cut by the climb or the fall are neither counted nor missed.
    const double from = (start - 0.25 * ecg.rate) / ecg.rate;
    const double to = (start + 2 * climb + hold + 0.25 * ecg.rate) / ecg.rate;
    QList<double> truth;
    for (double t : ecg.beatTimes) {
        if (t < from || t > to)
            truth.append(t);
    }
    QList<double> detected;
    for (int p : positions) {
        if (p / ecg.rate < from || p / ecg.rate > to)
            detected.append(p / ecg.rate);
    }
    const BeatMatch match = BeatMatch::compare(truth, detected, toleranceOf(Species(species)),
                                               Margin, options.duration - Margin);
    qInfo("Se %.4f  PPV %.4f  (TP %d, FN %d, FP %d)", match.sensitivity(),
          match.positivePredictivity(), match.truePositives, match.falseNegatives,
          match.falsePositives);
    QVERIFY(match.sensitivity() >= 0.99);
    QVERIFY(match.positivePredictivity() >= 0.99);
}

void EcgAccuracyTest::tenSecondBlocksGiveTheHeartRate_data()
{
    QTest::addColumn<SyntheticEcgOptions>("options");
    QTest::addColumn<float>("divisor");

    using O = SyntheticEcgOptions;
    QTest::newRow("human 250 Hz 45 bpm") << O::human(250, 45).onTheMove() << 1.0f;
    QTest::newRow("human 250 Hz 70 bpm") << O::human(250, 70).onTheMove() << 1.0f;
    // Early enough for the RR statistics to reject the interval before it and the pause
    // after it, which a difference of one sample can otherwise decide.
    SyntheticEcgOptions ectopic = withEctopics(O::human(250, 90), 7);
    ectopic.prematurity = 0.45;
    QTest::newRow("human 250 Hz 90 bpm ectopic") << ectopic << 1.0f;
    QTest::newRow("human 250 Hz 160 bpm") << O::human(250, 160).onTheMove() << 1.0f;
    QTest::newRow("human 1000 Hz 95 bpm") << O::human(1000, 95).onTheMove() << 1.0f;
    QTest::newRow("rodent 1000 Hz 450 bpm") << O::rodent(1000, 450).onTheMove() << 4.0f;
    QTest::newRow("rodent 1000 Hz 650 bpm") << O::rodent(1000, 650).onTheMove() << 4.0f;
    QTest::newRow("rodent 2000 Hz 380 bpm") << O::rodent(2000, 380).onTheMove() << 4.0f;
}

// The device chain runs the wavelet detector over its last ten seconds, one second apart.
// The truth of a block is the same RR statistics over the true beats whose complexes it
// holds whole: one cut by the start of the block, or too close to its end to be known as
// over, is no beat of the block yet.
void EcgAccuracyTest::tenSecondBlocksGiveTheHeartRate()
{
    QFETCH(SyntheticEcgOptions, options);
    QFETCH(float, divisor);

    options.duration = 120.0;
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    const int block = int(10 * ecg.rate);
    const int step = int(ecg.rate);
    ECGProcessor processor;
    ECGProcessor reference;
    int blocks = 0;
    int within = 0;
    for (int from = 0; from + block <= ecg.samples.size(); from += step) {
        const float rate = processor.process(true, ecg.samples.mid(from, block),
                                             float(ecg.rate), divisor, 1.0f);
        QList<int> inside;
        for (double t : ecg.beatTimes) {
            const int at = int(std::lround(t * ecg.rate)) - from;
            if (at >= 0.1 * ecg.rate / divisor && at < block - 0.15 * ecg.rate / divisor)
                inside.append(at);
        }
        const double truth = reference.computeRRStatistics(inside, float(ecg.rate));
        ++blocks;
        if (std::fabs(rate - truth) <= 0.02 * truth)
            ++within;
        else
            qInfo("block at %.0f s: %.1f bpm of %.1f", from / ecg.rate, rate, truth);
    }
    qInfo("%d of %d blocks within 2 %%", within, blocks);
    QVERIFY(within >= 0.99 * blocks);
}

namespace {

// Five minutes of a real ambulatory ECG (360 Hz, millivolts) bundled with Debian's scipy,
// with many wide ventricular beats, and the beats MNE's QRS detector finds in it.
const char* RealEcgScript = R"(
import json, warnings
warnings.filterwarnings("ignore")
from scipy.misc import electrocardiogram
from mne.preprocessing.ecg import qrs_detector
x = electrocardiogram()
beats = qrs_detector(360.0, x.astype(float), verbose=False)
print(json.dumps({"samples": [round(float(v), 4) for v in x],
                  "reference": [int(b) for b in beats]}))
)";

struct RealEcg
{
    QList<float> samples; // microvolts, as the devices deliver
    QList<double> reference; // s
    QString reason; // why there is none
};

// The recording and its reference beats, made once for every test that needs them.
const RealEcg& realEcg()
{
    static const RealEcg ecg = [] {
        RealEcg made;
        QJsonValue output;
        if (!PythonReference::run(QString::fromLatin1(RealEcgScript), QJsonValue(), output,
                                  made.reason))
            return made;
        for (const QJsonValue& v : output[QStringLiteral("samples")].toArray())
            made.samples.append(float(v.toDouble() * 1000.0));
        for (const QJsonValue& v : output[QStringLiteral("reference")].toArray())
            made.reference.append(v.toInt() / 360.0);
        return made;
    }();
    return ecg;
}

// Detected beats that match no reference beat within the tolerance.
QList<double> unmatched(const QList<double>& detected, const QList<double>& reference,
                        double tolerance)
{
    QList<double> extra;
    for (double d : detected) {
        const auto it = std::lower_bound(reference.begin(), reference.end(), d - tolerance);
        if (it == reference.end() || *it > d + tolerance)
            extra.append(d);
    }
    return extra;
}

} // namespace

// The reference misses most wide ventricular beats, so its beats are checked as a floor:
// both detectors find them, and what they find beyond them lies where the reference leaves
// an interval half as long again as usual. The two detectors agree with each other.
void EcgAccuracyTest::agreesWithAReferenceDetectorOnRealEcg()
{
    const RealEcg& ecg = realEcg();
    if (ecg.samples.isEmpty())
        QSKIP(qPrintable(ecg.reason));
    constexpr double Rate = 360.0;
    constexpr double Tolerance = 0.050;
    const QList<float>& samples = ecg.samples;
    const QList<double>& reference = ecg.reference;
    QVERIFY(reference.size() > 300);
    QList<double> referenceRR;
    for (int k = 1; k < reference.size(); ++k)
        referenceRR.append(reference[k] - reference[k - 1]);
    const double usualRR = median(referenceRR);
    const double end = samples.size() / Rate;

    QList<double> found[2];
    for (bool wavelets : {false, true}) {
        ECGProcessor processor;
        QVERIFY(processor.process(wavelets, samples, float(Rate), 1.0f, 1.0f) > 0);
        for (float ms : processor.rPeaksMs())
            found[wavelets].append(ms / 1000.0);
        const BeatMatch match = BeatMatch::compare(reference, found[wavelets], Tolerance, 0, end);
        const QList<double> extra = unmatched(found[wavelets], reference, Tolerance);
        int inGaps = 0;
        for (double t : extra) {
            const auto next = std::upper_bound(reference.begin(), reference.end(), t);
            if (next != reference.begin() && next != reference.end()
                && *next - *(next - 1) > 1.5 * usualRR)
                ++inGaps;
        }
        qInfo("%s: %d beats, %d of %d reference beats found, %d more, %d of them in its gaps",
              wavelets ? "wavelet" : "simple", int(found[wavelets].size()), match.truePositives,
              int(reference.size()), int(extra.size()), inGaps);
        QVERIFY(match.sensitivity() >= 0.99);
        QVERIFY(inGaps >= 0.95 * extra.size());
    }
    const BeatMatch between = BeatMatch::compare(found[0], found[1], Tolerance, 0, end);
    qInfo("simple and wavelet share %d beats; %d and %d apart", between.truePositives,
          between.falseNegatives, between.falsePositives);
    QVERIFY(between.sensitivity() >= 0.98);
    QVERIFY(between.positivePredictivity() >= 0.98);
}

// Where two independent detectors and ours parted on the recording: a wide ventricular beat
// in an interval twice the usual length is a beat; the edge of a stretch where the signal
// climbs to 2.9 mV and stays there, falling slowly over seconds with no complex in it, is
// none; and every R mark sits on the top of its complex, the largest deviation from the
// line through the ends of 60 ms either side (a wide complex has two humps, and the
// high-passed copy of the signal bends its top).
void EcgAccuracyTest::marksRealComplexesOnTheirPeaks()
{
    const RealEcg& ecg = realEcg();
    if (ecg.samples.isEmpty())
        QSKIP(qPrintable(ecg.reason));
    constexpr double Rate = 360.0;
    const int reach = int(std::lround(0.060 * Rate));
    const QList<float>& x = ecg.samples;
    const int n = int(x.size());
    for (bool wavelets : {false, true}) {
        const char* detector = wavelets ? "wavelet" : "simple";
        ECGProcessor processor;
        QVERIFY(processor.process(wavelets, x, float(Rate), 1.0f, 1.0f) > 0);
        const QList<int> marks = processor.rPeakPositions();
        auto marksIn = [&](double from, double to) {
            return std::count_if(marks.begin(), marks.end(), [&](int m) {
                return m >= from * Rate && m <= to * Rate;
            });
        };
        // The wide beat's top lies at 104.63 s.
        QVERIFY2(marksIn(104.58, 104.68) == 1, detector);
        QVERIFY2(marksIn(209.2, 209.7) == 0, detector);
        // Of the complex at 87.1 s the second hump is the higher, 1.53 mV against 1.28 mV
        // 119 ms before it.
        QVERIFY2(marksIn(87.08, 87.1) == 1, detector);

        QStringList off;
        for (int m : marks) {
            const int from = std::max(0, m - reach);
            const int to = std::min(n - 1, m + reach);
            int top = from;
            double deepest = -1.0;
            for (int i = from; i <= to; ++i) {
                const double line = x[from] + (x[to] - x[from]) * (i - from) / double(to - from);
                if (std::fabs(x[i] - line) > deepest) {
                    deepest = std::fabs(x[i] - line);
                    top = i;
                }
            }
            if (std::abs(top - m) > 3)
                off << QStringLiteral("%1 (top %2)").arg(m).arg(top);
        }
        QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(detector),
                                                                       off.join(u", "))));
    }
}

TARVEX_TEST_MAIN(EcgAccuracyTest)
#include "tst_ecgaccuracy.moc"
