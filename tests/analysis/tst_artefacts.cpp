#include "analysis/report/ReportArtifacts.h"
#include "analysis/report/ReportKernels.h"
#include "analysis/report/ReportSpectrum.h"
#include "support/TestMain.h"

#include <QObject>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <numbers>

// Artefact periods of the spectral report: the window rules, the threshold, the search
// over a whole channel and the spectrum of a stretch with the periods cut out.
class ArtefactsTest : public QObject
{
    Q_OBJECT
private slots:
    void medianOfTens_data();
    void medianOfTens();
    void periodsFromWindows_data();
    void periodsFromWindows();
    void evenCountThresholdIsTheMeanOfTheMiddleTens_data();
    void evenCountThresholdIsTheMeanOfTheMiddleTens();
    void flatRecordingIsOneArtefact();
    void burstInCleanChannelIsFound();
    void shortChannelHasNoWindow();
    void cutStretchEqualsJoinedSegments_data();
    void cutStretchEqualsJoinedSegments();
    void stretchInsideAnArtefactIsEmpty();
    void reusedSpectrumAndBandsMeasureAsFreshOnes();
    void scanInPartsMeasuresEveryWindow_data();
    void scanInPartsMeasuresEveryWindow();
};

using Periods = QList<ReportPeriod>;
Q_DECLARE_METATYPE(Periods)

namespace {

// 20 Hz sine with noise: outside the 6..14 Hz band, window totals of about 100.
QList<double> cleanChannel(int seconds, double rate, double amplitude = 12)
{
    QRandomGenerator random(7);
    QList<double> x;
    for (int i = 0; i < seconds * rate; ++i)
        x.append(amplitude * std::sin(2 * std::numbers::pi * 20 * i / rate)
                 + (random.generateDouble() - 0.5) * 4);
    return x;
}

// Each window's total and flag the plain way: the window tapered, its complex transform over
// the whole padded length and every bin summed.
void windowsOneByOne(const QList<double>& x, double rate, QList<int>& values, QList<bool>& flags)
{
    const int window = int(rate);
    const int size = nextPowerOfTwo(window);
    const double h = size / rate;
    for (double t = 0; t < x.size() / rate; t += 0.2) {
        const int first = int(std::floor(t * rate));
        if (first + window > x.size())
            break;
        const QList<double> tapered = applyHannTaper(x.mid(first, window), 20, true);
        QList<ReportComplex> transform(size);
        for (int i = 0; i < window; ++i)
            transform[i] = tapered[i];
        transform = fft(transform);
        double total = 0;
        double inBand = 0;
        double inRange = 0;
        for (int k = 0; k < size; ++k) {
            const double a = 2.0 * std::abs(transform[k]) / window;
            total += a;
            if (k >= int(6 / h) && k <= int(14 / h))
                inBand += a;
            if (k > int(2 / h) && k <= int(40 / h))
                inRange += a;
        }
        values.append(int(total));
        flags.append(inRange != 0 && inBand * 100.0 / inRange > 40);
    }
}

QString describe(const Periods& periods)
{
    QStringList parts;
    for (const ReportPeriod& p : periods)
        parts << QStringLiteral("%1..%2").arg(p.start).arg(p.end);
    return parts.join(QStringLiteral(", "));
}

} // namespace

void ArtefactsTest::medianOfTens_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty") << QList<int>{} << 0.0;
    QTest::newRow("odd count") << QList<int>{135, 120, 130} << 130.0;
    QTest::newRow("even count") << QList<int>{27, 15} << 15.0;
    QTest::newRow("rounded down") << QList<int>{59, 51, 299} << 50.0;
}

void ArtefactsTest::medianOfTens()
{
    QFETCH(QList<int>, values);
    QFETCH(double, expected);
    QCOMPARE(::medianOfTens(values), expected);
}

void ArtefactsTest::periodsFromWindows_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QList<bool>>("flags");
    QTest::addColumn<Periods>("expected");
    // m = 130, T = 210: only the last window is marked, and one window is no period.
    QTest::newRow("single high window") << QList<int>{120, 130, 135, 400} << QList<bool>{}
                                        << Periods{};
    QTest::newRow("all typical") << QList<int>(20, 150) << QList<bool>{} << Periods{};
    // Gap closed, run reaches the end: 0.5 .. 2 * 0.2 + 0.5, start moved to 0.
    QTest::newRow("gap closed at the end") << QList<int>{400, 100, 400} << QList<bool>{}
                                           << Periods{{0, 0.9, {}}};
    // m = 125, T = 202: a dominated window of 300 stays below 2T, one of 420 is above.
    const QList<int> typical{120, 130, 120, 130, 120, 130, 120, 130};
    QTest::newRow("dominated below twice the threshold")
        << (typical + QList<int>{300, 300, 300} + typical)
        << (QList<bool>(8, false) + QList<bool>{true, true, true}) << Periods{};
    QTest::newRow("dominated above twice the threshold")
        << (typical + QList<int>{420, 420, 420} + typical)
        << (QList<bool>(8, false) + QList<bool>{true, true, true})
        << Periods{{8 * 0.2 + 0.5, 11 * 0.2 + 0.5, {}}};
    // Runs of two are dropped; a run followed by a clean window ends one step later.
    QTest::newRow("short runs dropped")
        << (typical + QList<int>{20, 20, 125, 125, 20, 20, 20, 20, 125} + typical)
        << QList<bool>{} << Periods{{12 * 0.2 + 0.5, 16 * 0.2 + 0.5, {}}};
    // Nothing in 51..299: the threshold is 300.
    QTest::newRow("no typical value")
        << QList<int>{310, 310, 310, 290, 290, 290, 290, 290, 290, 290}
        << QList<bool>{} << Periods{{0, 3 * 0.2 + 0.5, {}}};
}

void ArtefactsTest::periodsFromWindows()
{
    QFETCH(QList<int>, values);
    QFETCH(QList<bool>, flags);
    QFETCH(Periods, expected);
    const Periods periods = artifactIntervalsFromWindows(values, 1.0, 0.2, flags);
    QCOMPARE(periods.size(), expected.size());
    for (int i = 0; i < periods.size(); ++i) {
        QVERIFY2(std::abs(periods[i].start - expected[i].start) < 1e-9, qPrintable(describe(periods)));
        QVERIFY2(std::abs(periods[i].end - expected[i].end) < 1e-9, qPrintable(describe(periods)));
        QVERIFY(periods[i].name.isEmpty());
    }
}

void ArtefactsTest::evenCountThresholdIsTheMeanOfTheMiddleTens_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("threshold");
    // The middle pair (110) gives 1.618 * 110 = 177.98, cut to 177; either middle value
    // alone would give 161 or 194.
    QTest::newRow("100 and 120") << 107 << 123 << 177;
    // Every pair of middle tens whose threshold stays among the typical values, each taken
    // a few units above its ten, as window totals come.
    for (int lower = 60; lower <= 180; lower += 10) {
        for (int upper = lower + 10; upper <= lower + 90; upper += 10) {
            const int threshold = int(1.618 * (lower + upper) / 2.0);
            if (threshold + 1 > 299)
                continue;
            QTest::addRow("%d and %d", lower, upper)
                << lower + (upper % 7) << upper + (lower % 9) << threshold;
        }
    }
}

// With an even count of typical windows the threshold is 1.618 times the mean of the two
// middle values counted by their tens: a run of three windows just above it is an artefact,
// one at it is none.
void ArtefactsTest::evenCountThresholdIsTheMeanOfTheMiddleTens()
{
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(int, threshold);
    constexpr int Half = 12;
    constexpr int Run = 3;
    for (int probe : {threshold, threshold + 1}) {
        // The lower half, and the upper half with the run at its top: the two middle values
        // are lower and upper, and the run counts among the typical values.
        QList<int> values = QList<int>(Half, lower) + QList<int>(Half - Run, upper)
                            + QList<int>(Run, probe);
        const Periods periods = artifactIntervalsFromWindows(values, 1.0, 0.2, {});
        QCOMPARE(periods.size(), probe > threshold ? 1 : 0);
        if (!periods.isEmpty())
            QVERIFY(std::abs(periods[0].end - ((2 * Half - 1) * 0.2 + 0.5)) < 1e-9);
    }
}

void ArtefactsTest::flatRecordingIsOneArtefact()
{
    ReportSpectrum spectrum;
    spectrum.init();
    const Periods periods = spectrum.findArtifactIntervals(QList<double>(250 * 10, 0.0), 250);
    // 46 windows (starts 0 .. 9 s), all below 50: one period from 0 to the last window.
    QCOMPARE(periods.size(), 1);
    QCOMPARE(periods[0].start, 0.0);
    QVERIFY(std::abs(periods[0].end - (45 * 0.2 + 0.5)) < 1e-9);
    QCOMPARE(spectrum.samplingRate, 250.0);
    QCOMPARE(spectrum.spectrum.size(), 256);
}

void ArtefactsTest::burstInCleanChannelIsFound()
{
    const double rate = 250;
    QList<double> x = cleanChannel(30, rate);
    ReportSpectrum spectrum;
    spectrum.init();
    QVERIFY2(spectrum.findArtifactIntervals(x, rate).isEmpty(),
             qPrintable(describe(spectrum.findArtifactIntervals(x, rate))));

    // A 3 s burst of 60 Hz at ten times the amplitude from 12 s on.
    for (int i = int(12 * rate); i < int(15 * rate); ++i)
        x[i] += 150 * std::sin(2 * std::numbers::pi * 60 * i / rate);
    const Periods periods = spectrum.findArtifactIntervals(x, rate);
    QCOMPARE(periods.size(), 1);
    // Windows overlapping the burst start 1 s before it; periods are placed at window
    // centres, so the edges lie within half a window of the burst.
    QVERIFY2(std::abs(periods[0].start - 12) <= 0.5 + 1e-9, qPrintable(describe(periods)));
    QVERIFY2(std::abs(periods[0].end - 15) <= 0.7 + 1e-9, qPrintable(describe(periods)));
}

void ArtefactsTest::shortChannelHasNoWindow()
{
    ReportSpectrum spectrum;
    QVERIFY(spectrum.findArtifactIntervals(QList<double>(249, 0.0), 250).isEmpty());
    QVERIFY(spectrum.findArtifactIntervals({}, 250).isEmpty());
}

void ArtefactsTest::cutStretchEqualsJoinedSegments_data()
{
    QTest::addColumn<Periods>("periods");
    QTest::addColumn<QList<int>>("segmentBounds");   // local [from, to) pairs kept
    // Rate 100, stretch of 500 samples from 10 s (absolute samples 1000..1499).
    QTest::newRow("no periods") << Periods{} << QList<int>{0, 500};
    QTest::newRow("periods outside") << Periods{{2, 9.99, {}}, {15.0, 20, {}}}
                                     << QList<int>{0, 500};
    // Samples 1100..1200 are cut: both remaining runs are long enough and tapered.
    QTest::newRow("cut in the middle") << Periods{{11.0, 12.005, {}}}
                                       << QList<int>{0, 100, 201, 500, -1, -1};
    // The first run (30 samples) is shorter than 0.5 s and dropped.
    QTest::newRow("short first run") << Periods{{10.3, 10.8, {}}} << QList<int>{81, 500, -1, -1};
    // The last run needs only 0.2 s: 20 samples are kept, 19 would not be.
    QTest::newRow("short last run kept") << Periods{{10.0, 14.79, {}}}
                                         << QList<int>{480, 500, -1, -1};
    QTest::newRow("shorter last run dropped") << Periods{{10.0, 14.8, {}}} << QList<int>{};
    // Two periods: the one that ends before the stretch is passed over.
    QTest::newRow("two periods") << Periods{{1, 3, {}}, {13.0, 13.5, {}}}
                                 << QList<int>{0, 300, 351, 500, -1, -1};
}

void ArtefactsTest::cutStretchEqualsJoinedSegments()
{
    QFETCH(Periods, periods);
    QFETCH(QList<int>, segmentBounds);
    const double rate = 100;
    const QList<double> x = cleanChannel(5, rate, 30);

    // A trailing -1 pair marks cases where the runs are tapered (cut stretches).
    const bool cut = segmentBounds.size() > 2 || segmentBounds.isEmpty()
                     || segmentBounds.endsWith(-1);
    QList<double> joined;
    for (int i = 0; i + 1 < segmentBounds.size(); i += 2) {
        if (segmentBounds[i] < 0)
            continue;
        const QList<double> run = x.mid(segmentBounds[i], segmentBounds[i + 1] - segmentBounds[i]);
        joined += cut ? applyHannTaper(run, 10.0 / (run.size() / rate), false) : run;
    }
    ReportBand expectedBand(QStringLiteral("a"), 15, 25);
    ReportSpectrum expected;
    expected.setData(joined, rate, {&expectedBand});

    ReportBand band(QStringLiteral("a"), 15, 25);
    ReportSpectrum spectrum;
    spectrum.init();
    spectrum.setDataWithoutArtifacts(x, rate, periods, {&band}, 10.0);
    QCOMPARE(spectrum.bands, QList<ReportBand*>{&band});
    QCOMPARE(spectrum.spectrum, expected.spectrum);
    QCOMPARE(band.signal, expectedBand.signal);
    QCOMPARE(band.amplitude, expectedBand.amplitude);
}

void ArtefactsTest::stretchInsideAnArtefactIsEmpty()
{
    ReportBand band(QStringLiteral("a"), 8, 14);
    ReportSpectrum spectrum;
    spectrum.init();
    spectrum.setDataWithoutArtifacts(cleanChannel(2, 250), 250, {{4, 9, {}}}, {&band}, 5.0);
    QVERIFY(spectrum.spectrum.isEmpty());
    spectrum.bandStats({&band});
    QCOMPARE(band.percent, 0.0);
    QCOMPARE(band.sum, 0.0);
}

TARVEX_TEST_MAIN(ArtefactsTest)
#include "tst_artefacts.moc"

namespace {

// Every measure of a band and its signal, to be compared exactly; the bins only with them.
QList<double> measuresOf(const ReportBand& band, bool withBins)
{
    QList<double> values{band.percent,   band.power,          band.powerIndex,
                         band.average,   band.sum,            band.sumSquares,
                         band.amplitude, band.maxAmplitude,   band.maxValue,
                         band.dominantFrequency, double(band.signal.size())};
    if (withBins)
        values << band.binFrom << band.binTo;
    return values + band.signal;
}

}

void ArtefactsTest::reusedSpectrumAndBandsMeasureAsFreshOnes()
{
    // Long and short stretches, loud and quiet, with and without cuts, and one cut away
    // whole: a spectrum and bands kept from one to the next measure each as new ones do,
    // and a result still held keeps its values.
    struct Stretch
    {
        int seconds;
        double amplitude;
        Periods periods;
    };
    const QList<Stretch> stretches = {
        {30, 40, {{11.0, 12.005, {}}}},
        {5, 10, {}},
        {30, 20, {{10.3, 10.8, {}}}},
        {12, 5, {{1, 3, {}}, {13.0, 13.5, {}}}},
        {5, 30, {{10.0, 14.8, {}}}},
        {30, 40, {{11.0, 12.005, {}}}},
        {20, 3, {{25, 26, {}}}},
    };
    const double rate = 100;
    ReportSpectrum reused;
    ReportBand alpha(QStringLiteral("a"), 15, 25);
    ReportBand theta(QStringLiteral("t"), 4, 8);
    theta.amplitudeLimit = 15;
    ReportBandStats held;
    QList<double> heldSpectrum;
    QList<double> heldPower;
    for (const Stretch& stretch : stretches) {
        const QList<double> x = cleanChannel(stretch.seconds, rate, stretch.amplitude);
        ReportBand freshAlpha(QStringLiteral("a"), 15, 25);
        ReportBand freshTheta(QStringLiteral("t"), 4, 8);
        freshTheta.amplitudeLimit = 15;
        ReportSpectrum fresh;
        fresh.setDataWithoutArtifacts(x, rate, stretch.periods, {&freshAlpha, &freshTheta}, 10);
        const ReportBandStats expected = fresh.bandStats({&freshAlpha, &freshTheta});

        alpha.reset();
        theta.reset();
        reused.setDataWithoutArtifacts(x, rate, stretch.periods, {&alpha, &theta}, 10);
        const ReportBandStats result = reused.bandStats({&alpha, &theta});
        QCOMPARE(held.spectrum, heldSpectrum);
        QCOMPARE(held.power, heldPower);
        held = result;
        heldSpectrum = expected.spectrum;
        heldPower = expected.power;
        QCOMPARE(result.spectrum, expected.spectrum);
        QCOMPARE(result.power, expected.power);
        QCOMPARE((QList<double>{result.amplitudeSum, result.powerSum}),
                 (QList<double>{expected.amplitudeSum, expected.powerSum}));
        // A stretch cut away whole keeps the step of the one before, and with it the bins.
        const bool left = !expected.spectrum.isEmpty();
        if (left)
            QCOMPARE(result.frequencyStep, expected.frequencyStep);
        QCOMPARE(measuresOf(alpha, left), measuresOf(freshAlpha, left));
        QCOMPARE(measuresOf(theta, left), measuresOf(freshTheta, left));
        QCOMPARE(theta.amplitudeLimit, 15.0);
    }
}

void ArtefactsTest::scanInPartsMeasuresEveryWindow_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("part");
    for (double rate : {250.0, 256.0, 500.0, 100.0}) {
        for (int part : {0, 1, 7, 250, 4096})
            QTest::addRow("%.0f Hz, parts of %d", rate, part) << rate << part;
    }
}

// Fed a sample, a few, a window or many at a time (0: all at once), the scan measures every
// window as a window taken out and transformed whole does, and finds the search's periods.
void ArtefactsTest::scanInPartsMeasuresEveryWindow()
{
    QFETCH(double, rate);
    QFETCH(int, part);
    QList<double> x = cleanChannel(40, rate);
    for (int i = int(10 * rate); i < int(13 * rate); ++i)
        x[i] += 150 * std::sin(2 * std::numbers::pi * 60 * i / rate);
    for (int i = int(25 * rate); i < int(27 * rate); ++i)
        x[i] += 40 * std::sin(2 * std::numbers::pi * 7 * i / rate);
    // Not a whole number of windows.
    x.resize(x.size() - 37);
    QList<int> values;
    QList<bool> flags;
    windowsOneByOne(x, rate, values, flags);
    QVERIFY(flags.contains(true));

    ArtefactScan scan(rate, x.size());
    const qsizetype step = part > 0 ? part : x.size();
    for (qsizetype at = 0; at < x.size(); at += step)
        scan.feed(x.constData() + at, std::min(step, x.size() - at));
    QCOMPARE(scan.windowValues(), values);
    QCOMPARE(scan.windowFlags(), flags);
    ReportSpectrum spectrum;
    const Periods periods = scan.periods();
    QVERIFY2(!periods.isEmpty(), qPrintable(describe(periods)));
    QCOMPARE(describe(periods), describe(spectrum.findArtifactIntervals(x, rate)));
}
