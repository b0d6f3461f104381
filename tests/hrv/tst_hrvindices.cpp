/*
 * Checks the 26 HRV rows and the RR spectrum that an Experiment computes from a list of beat
 * intervals. Each interval list is turned into R-peak times and loaded into an Experiment whose
 * record does not open, so the numbers depend on the given beats alone. Short windows are compared
 * with values worked out by hand; longer ones go as JSON to a Python script that recomputes every
 * row and spectrum bin. Segment choice, smoothing and band limits are then varied to see which
 * results move. Band limits live in a process-wide registry, so a test that changes them has to
 * put them back.
 */
#include "support/TestMain.h"

#include "hrv/experiment/Experiment.h"
#include "hrv/rr/RRSpectrum.h"
#include "signal/spectrum/SpectrumAnalyzer.h"
#include "support/PythonReference.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// Several tests address rows by position in this order: 2 is SDNN, 8 to 12 run from Mo to VR, 17
// is TP, 18 is HF and 19 is LF. The reference script returns its values in the same order, so
// inserting or moving a row means changing the script and those indices together.
const QStringList HumanRowNames = {
    "HR", "RRNN", "SDNN", "RMSSD", "pNN3", "pNN5", "pNN10", "CV", "Mo",   "AMo",  "Min",  "Max", "VR",
    "TI", "VBI",  "VRI",  "ARPI",  "TP",   "HF",   "LF",    "VLF", "HF%", "LF%", "VLF%", "LF/HF", "IC"};

// R peaks (ms) whose successive differences are the intervals.
QList<double> peaksOf(const QList<int>& intervals)
{
    // The first peak sits at an arbitrary 1000 ms and only the differences matter. A list of n
    // intervals yields n + 1 peaks: {800, 810} becomes 1000, 1800, 2610, and an empty list leaves
    // the single peak at 1000.
    QList<double> peaks{1000};
    for (int rr : intervals)
        peaks << peaks.last() + rr;
    return peaks;
}

// A breathing-modulated rhythm with a little noise: base interval, a slow and a fast
// swing (amplitude in ms, frequency in Hz of elapsed time), every 37th beat ectopic.
QList<int> rhythm(int count, double base, double slow, double slowHz, double fast, double fastHz)
{
    QList<int> intervals;
    double t = 0;
    // The fixed seed makes every call with the same arguments return the same series, so a failure
    // can be repeated and two experiments can be fed equal data. The generator relies on unsigned
    // 32-bit arithmetic wrapping around.
    quint32 state = 12345;
    for (int k = 0; k < count; ++k) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 lie in [0, 1). Centred and scaled, the noise stays
        // within 1 % of the base interval: for a base of 800 ms that is between -8 and +8 ms.
        const double noise = (double(state >> 8) / double(1 << 24) - 0.5) * 0.02 * base;
        // Time is kept in ms while the frequencies are in Hz, hence the division by 1000. The
        // phase follows elapsed time and not the beat number, so a swing keeps its frequency
        // although the beats are unevenly spaced.
        double rr = base + slow * std::sin(2 * M_PI * slowHz * t / 1000)
                    + fast * std::sin(2 * M_PI * fastHz * t / 1000) + noise;
        // The first shortened beat is k = 36, then 73, 110 and so on. An 800 ms beat becomes about
        // 400 ms, and series of fewer than 37 beats contain none.
        if (k % 37 == 36)
            rr *= 0.5;
        // The stored interval is truncated to whole milliseconds, but the clock advances by the
        // untruncated value, so the list sums to slightly less than the time that drives the
        // sines.
        intervals << int(rr);
        t += rr;
    }
    return intervals;
}

// The index formulas as numpy and scipy state them, row by row in table order; the
// Baevsky indices and the pNN and histogram rules are the module's own.
const char* const ReferenceScript = R"PY(
import json, sys, math
import numpy as np
from scipy import fft, signal, stats
a = json.load(sys.stdin)
acc = np.array(a["accepted"], dtype=np.int64)
s = a["start"]; e = min(len(acc), s + 300)
w = acc[s:e].astype(np.float64)
n = len(w)
rrnn = w.mean()
sdnn = stats.tstd(w) if n > 1 else float("nan")
rmssd = math.sqrt(np.mean(np.diff(w) ** 2)) if n > 1 else 0.0
if rrnn == 0: rrnn = 0.0001
hr = 60000 / rrnn
def pnn(x, t):
    return 100.0 * np.sum(np.abs(x[1:] - np.trunc(x[:-1])) > t) / len(x)
cv = sdnn * 100 / rrnn
# Histogram of the window in ms with both tails trimmed at ceil(max / 100).
keys, counts = np.unique(acc[s:e], return_counts=True)
t = math.ceil(np.float32(counts.max()) / np.float32(100))
lo, hi = 0, len(keys)
while lo < hi and counts[lo] <= t: lo += 1
while hi > lo and counts[hi - 1] <= t: hi -= 1
keys, counts = keys[lo:hi], counts[lo:hi]
f32 = np.float32
if len(keys) >= 2:
    amo = f32(counts.max()); mo = f32(keys[np.argmax(counts)])
    mn = f32(keys[0]); mx = f32(keys[-1]); vr = mx - mn
    d = (vr + vr) * mo
    ti = amo * f32(1000000) / d
    tirod = amo / d * f32(6.4102564) * f32(1000)
    vbi = amo / vr; vri = f32(1) / (vr * mo); arpi = amo / mo
else:
    mo = amo = mn = mx = vr = ti = tirod = vbi = vri = arpi = 0.0
# Spectrum: squared (smoothed) intervals as samples at their mean rate, mean removed,
# raised-cosine ends over 20 % of each side, zero padded, single-sided amplitude.
v = acc[s:e].copy()
if a["smoothing"] and 5 < len(v):
    m = np.array([np.sum(v[i:i + 5]) // 5 for i in range(len(v) - 4)])
    v = np.concatenate([m, np.repeat(m[-1], 4)])
T = np.sum(v) / 1000.0
x = (v.astype(np.int64) ** 2).astype(np.float64)
rate = f32(n / T)
nfft = 1
while nfft < n: nfft *= 2
step = f32(rate / f32(nfft))
power = {b: 0.0 for b in a["bands"]}
spectrum = []
if n > 2:
    x = signal.detrend(x, type="constant")
    count = int(2 * n * 0.2)
    if count > 0:
        taper = signal.windows.hann(count, sym=False)
        rising = count // 2
        x[:rising] *= taper[:rising]
        x[n - count + rising:] *= taper[rising:]
        x *= n / (n - count + taper.sum())
    spectrum = 2 * np.abs(fft.rfft(x, nfft)) / n
    for i, amp in enumerate(spectrum):
        f = f32(i) * step
        for b, (l, u) in a["bands"].items():
            if f32(l) <= f <= f32(u):
                power[b] += float(f32(amp) * f32(amp))
tp, hf, lf, vlf = (float(step) * power[b] for b in ("TP", "HF", "LF", "VLF"))
nan = float("nan")
div = lambda p, q: p / q if q != 0 else (nan if p == 0 else math.copysign(math.inf, p))
rows = [hr, rrnn, sdnn, rmssd, pnn(w, 3), pnn(w, 5), pnn(w, 10), cv, mo, amo, mn, mx, vr,
        ti if a["human"] else tirod, vbi, vri, arpi, tp, hf, lf, vlf,
        div(hf * 100, tp), div(lf * 100, tp), div(vlf * 100, tp),
        div(power["LF"], power["HF"]), (hf + lf) / (vlf if vlf > 0.0001 else 0.0001)]
print(json.dumps({"rows": [None if math.isnan(r) else float(r) for r in rows],
                  "spectrum": [float(y) for y in spectrum]}))
)PY";

} // namespace

// The HRV indices and the RR spectrum of a segment window, checked against the module's own
// formulas where they are its own and against numpy and scipy where they are standard.
class TestHrvIndices : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Builds an experiment without a recording: no file is written under that name, and the peaks
    // are handed over directly. The template is set before the recalculation because it decides
    // which tension index the rows hold. The directory only supplies a path, and the caller owns
    // the result.
    std::unique_ptr<Experiment> experimentOf(const QList<int>& intervals,
                                             HrvOptions::ECGProcessingTemplate templ =
                                                 HrvOptions::Human)
    {
        auto experiment = std::make_unique<Experiment>(dir.filePath("none.edf"), false);
        experiment->setECGTemplate(templ);
        experiment->setRPeaks(peaksOf(intervals));
        experiment->recalculate(SorvikaCommon::MS);
        return experiment;
    }

    // Finds a row by its name and returns its value. A missing name gives -12345 instead of 0,
    // because 0 is a legitimate value for many rows and would let a missing row pass; the template
    // test also uses this number to prove that a row is absent.
    static float row(const Experiment& experiment, const QString& name)
    {
        for (const HrvStatRow& r : experiment.stats()) {
            if (r.name == name)
                return r.value;
        }
        return -12345;
    }

private slots:
    // When this check fails, Qt Test does not run the other test functions, so they may assume a
    // valid directory.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void timeDomainOfAShortWindow()
    {
        // The sum is 3205, so the mean is 3205 / 4 = 801.25 ms and the heart rate 60000 / 801.25 =
        // 74.883.
        auto experiment = experimentOf({800, 810, 790, 805});
        QCOMPARE(experiment->acceptedRR(), QList<int>({800, 810, 790, 805}));
        QCOMPARE(experiment->stats().size(), 26);
        QCOMPARE(row(*experiment, "RRNN"), 801.25f);
        QVERIFY(qFuzzyCompare(row(*experiment, "HR"), 74.8830f));
        // SDNN divides by n - 1: the squared deviations add up to 218.75, and the root of 218.75 /
        // 3 is 8.5391.
        QVERIFY(std::fabs(row(*experiment, "SDNN") - 8.5391f) < 1e-3f);
        // The successive differences are 10, -20 and 15, so the root of (100 + 400 + 225) / 3
        // gives 15.5456.
        QVERIFY(std::fabs(row(*experiment, "RMSSD") - 15.5456f) < 1e-3f);
        // The pNN rows divide by the number of intervals, 4, and not by the 3 differences. All
        // three exceed 3 and 5 ms, giving 75 %. The limit is strict, so the difference of exactly
        // 10 is left out of pNN10 and 2 of 4 gives 50 %.
        QCOMPARE(row(*experiment, "pNN3"), 75.0f);
        QCOMPARE(row(*experiment, "pNN5"), 75.0f);
        QCOMPARE(row(*experiment, "pNN10"), 50.0f);
        QVERIFY(std::fabs(row(*experiment, "CV") - 1.06572f) < 1e-4f);
    }

    void rowsComeInTableOrderWithTheirUnits()
    {
        auto experiment = experimentOf(rhythm(200, 800, 40, 0.1, 25, 0.3));
        QStringList names;
        QStringList units;
        QList<bool> integers;
        for (const HrvStatRow& r : experiment->stats()) {
            names << r.name;
            units << r.unit;
            integers << r.isInteger;
        }
        QCOMPARE(names, HumanRowNames);
        QCOMPARE(units, QStringList({"BPM", "MS", "MS", "MS", "%", "%", "%", "%", "MS", "",
                                     "MS", "MS", "MS", "", "", "", "", "ms²", "ms²", "ms²",
                                     "ms²", "%", "%", "%", "", ""}));
        // Only Mo, AMo, Min, Max and VR, rows 8 to 12, are flagged as integers, which makes their
        // text come out without decimals.
        for (int i = 0; i < integers.size(); ++i)
            QCOMPARE(integers[i], i >= 8 && i <= 12);
        // The band descriptions carry the current band limits, so these texts hold only while the
        // registry has its default ranges.
        QCOMPARE(experiment->stats()[19].description, QString("Low frequency range 0.04-0.15 Hz"));
        QCOMPARE(experiment->stats()[17].description,
                 QString("Observed spectrum frequency range (for TP) 0.003-0.4 Hz"));
        QCOMPARE(experiment->calcTypeText(Experiment::BreathsPerMinute, false),
                 QString("BreathsPerMinute"));
    }

    void templateChoosesTheTensionIndex_data()
    {
        QTest::addColumn<int>("templ");
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("absent");
        // One index replaces the other in the same place, so the row count stays at 26 for both
        // templates.
        QTest::newRow("human") << int(HrvOptions::Human) << "TI" << "TIrod";
        QTest::newRow("rodent") << int(HrvOptions::Rodent) << "TIrod" << "TI";
    }
    void templateChoosesTheTensionIndex()
    {
        QFETCH(int, templ);
        QFETCH(QString, present);
        QFETCH(QString, absent);
        auto experiment =
            experimentOf(rhythm(150, 800, 30, 0.1, 20, 0.3), HrvOptions::ECGProcessingTemplate(templ));
        QCOMPARE(experiment->stats().size(), 26);
        QVERIFY(row(*experiment, present) > 0);
        QCOMPARE(row(*experiment, absent), -12345.0f);
    }

    // Mode is the first of equal maxima; the indices follow from mode, amplitude and range.
    void pulsogramOfAHistogram()
    {
        // The nine rounds give 800 and 801 nine times each, 799 four times and 802 three times.
        // The tails of the histogram lose values seen at most ceil(9 / 100) = 1 time, so all four
        // values survive and the range is 802 - 799 = 3.
        QList<int> intervals;
        for (int k = 0; k < 9; ++k) {
            intervals << 800 << 801;
            if (k < 4)
                intervals << 799;
            if (k < 3)
                intervals << 802;
        }
        auto experiment = experimentOf(intervals);
        QCOMPARE(experiment->histogram(), (QMap<int, int>{{799, 4}, {800, 9}, {801, 9}, {802, 3}}));
        QCOMPARE(row(*experiment, "Mo"), 800.0f);
        QCOMPARE(row(*experiment, "AMo"), 9.0f);
        QCOMPARE(row(*experiment, "Min"), 799.0f);
        QCOMPARE(row(*experiment, "Max"), 802.0f);
        QCOMPARE(row(*experiment, "VR"), 3.0f);
        // With amplitude 9, range 3 and mode 800 the index is 9 * 1000000 / (2 * 3 * 800) = 1875.
        // VBI is 9 / 3, VRI is 1 / (3 * 800) and ARPI is 9 / 800.
        QCOMPARE(row(*experiment, "TI"), 9.0f * 1000000.0f / (6.0f * 800.0f));
        QCOMPARE(row(*experiment, "VBI"), 3.0f);
        QCOMPARE(row(*experiment, "VRI"), 1.0f / 2400.0f);
        QCOMPARE(row(*experiment, "ARPI"), 9.0f / 800.0f);
    }

    void againstNumpyAndScipy_data()
    {
        QTest::addColumn<QList<int>>("intervals");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("smoothing");
        QTest::addColumn<int>("templ");
        const QList<int> human = rhythm(460, 820, 45, 0.03, 30, 0.25);
        QTest::newRow("human") << human << 0 << true << int(HrvOptions::Human);
        // The reference takes at most 300 intervals from the start index. Starting at 280, a
        // series of 460 has at most 180 left if none is added or dropped, so this row covers a
        // window cut short by the end of the data.
        QTest::newRow("second segment of 400") << human << 280 << true << int(HrvOptions::Human);
        QTest::newRow("without smoothing") << human << 0 << false << int(HrvOptions::Human);
        QTest::newRow("rodent") << rhythm(350, 150, 8, 0.5, 5, 1.5) << 20 << true
                                << int(HrvOptions::Rodent);
        // Five is the edge of the smoothing rule: the reference averages over five neighbours only
        // when there are more than five intervals, so here the values must reach the spectrum
        // unsmoothed even though smoothing is on.
        QTest::newRow("five intervals") << QList<int>{800, 790, 805, 812, 798} << 0 << true
                                        << int(HrvOptions::Human);
    }
    void againstNumpyAndScipy()
    {
        QFETCH(QList<int>, intervals);
        QFETCH(int, start);
        QFETCH(bool, smoothing);
        QFETCH(int, templ);
        auto experiment = experimentOf(intervals, HrvOptions::ECGProcessingTemplate(templ));
        // A record that did not open has no segments of its own.
        experiment->addSegment();
        // Two segments are added so that index 1 exists. The offset set below goes to the current
        // segment, so the segment has to be selected first.
        experiment->addSegment();
        experiment->setCurrentSegment(1);
        experiment->setSegmentOffset(start);
        experiment->setSpectrumSmoothing(smoothing);
        experiment->recalculate(SorvikaCommon::MS);
        QCOMPARE(experiment->stats().size(), 26);

        // The script receives the accepted intervals, not the raw list, so both sides start from
        // the same beats and the comparison covers the formulas, not the selection of beats.
        QJsonObject input;
        QJsonArray accepted;
        for (int value : experiment->acceptedRR())
            accepted << value;
        input["accepted"] = accepted;
        input["start"] = start;
        input["smoothing"] = smoothing;
        // Selects which of the two tension indices the script puts into row 13; it must match the
        // template given to the experiment.
        input["human"] = templ == HrvOptions::Human;
        QJsonObject bands;
        for (const HrvBand& band : experiment->bands())
            bands[band.first] = QJsonArray{band.second.x(), band.second.y()};
        input["bands"] = bands;
        QJsonValue output;
        QString reason;
        // A reference that cannot be run skips this data row with the reason given, so a machine
        // without the Python packages does not report a failure.
        if (!PythonReference::run(ReferenceScript, input, output, reason))
            QSKIP(qPrintable(reason));

        const QJsonArray expected = output.toObject()["rows"].toArray();
        QCOMPARE(expected.size(), 26);
        for (int i = 0; i < 26; ++i) {
            const HrvStatRow& r = experiment->stats()[i];
            const QString where = QString("%1: %2, reference %3")
                                      .arg(r.name)
                                      .arg(r.value)
                                      .arg(expected[i].toVariant().toString());
            // JSON has no NaN, so the script writes null for it. A null therefore demands NaN from
            // the experiment, and the numeric comparison is passed over because it could never
            // succeed with NaN.
            if (expected[i].isNull()) {
                QVERIFY2(std::isnan(r.value), qPrintable(where));
                continue;
            }
            const double want = expected[i].toDouble();
            // Time-domain and pulsogram values agree to float precision, band powers to the
            // rounding of a single-precision transform.
            const double tolerance = i < 17 ? 2e-5 : 2e-3;
            QVERIFY2(std::fabs(r.value - want) <= tolerance * std::max(1.0, std::fabs(want)),
                     qPrintable(where));
        }
        const QJsonArray spectrum = output.toObject()["spectrum"].toArray();
        QCOMPARE(experiment->spectrum().size(), spectrum.size());
        // The bins are judged against the largest one. A relative tolerance per bin would fail on
        // bins near zero, where rounding alone outweighs the value.
        double largest = 0;
        for (const QJsonValue& value : spectrum)
            largest = std::max(largest, value.toDouble());
        for (int i = 0; i < spectrum.size(); ++i)
            QVERIFY2(std::fabs(experiment->spectrum()[i] - spectrum[i].toDouble())
                         <= 1e-4 * largest,
                     qPrintable(QString("bin %1").arg(i)));
    }

    // One interval has no deviation; a window of at most two no spectrum.
    void oneIntervalWindow()
    {
        // With one interval there are no differences, so RMSSD and pNN are 0. The only histogram
        // value occurs once and is trimmed away, which leaves the mode at 0. The band shares and
        // LF/HF become 0 / 0, hence NaN, while IC has a lower bound on its divisor and stays 0.
        auto experiment = experimentOf({800});
        QCOMPARE(experiment->stats().size(), 26);
        QVERIFY(std::isnan(row(*experiment, "SDNN")));
        QVERIFY(std::isnan(row(*experiment, "CV")));
        QCOMPARE(row(*experiment, "RMSSD"), 0.0f);
        QCOMPARE(row(*experiment, "pNN5"), 0.0f);
        QCOMPARE(row(*experiment, "Mo"), 0.0f);
        QCOMPARE(row(*experiment, "TP"), 0.0f);
        QVERIFY(std::isnan(row(*experiment, "LF%")));
        QVERIFY(std::isnan(row(*experiment, "LF/HF")));
        QCOMPARE(row(*experiment, "IC"), 0.0f);
        QVERIFY(experiment->spectrum().isEmpty());
        QCOMPARE(experiment->stats()[2].valueText(1), QString("-"));
    }

    // A segment that starts beyond the accepted intervals has no rows and no spectrum; the
    // rows of the segment shown before must not pass for its own.
    void segmentBeyondTheIntervalsHasNoRows()
    {
        auto experiment = experimentOf(rhythm(120, 800, 30, 0.1, 20, 0.3));
        QCOMPARE(experiment->stats().size(), 26);
        QVERIFY(!experiment->spectrum().isEmpty());
        // A record that did not open has no segments of its own.
        experiment->addSegment();
        experiment->addSegment();
        experiment->setCurrentSegment(1);
        // The offset equals the number of accepted intervals, the first index past the end, so the
        // window is empty.
        experiment->setSegmentOffset(int(experiment->acceptedRR().size()));
        // The spy starts just before the recalculation, so it counts that run alone. The signal
        // has to come even without rows, because listeners would otherwise keep showing the
        // earlier segment.
        QSignalSpy updated(experiment.get(), &Experiment::statsUpdated);
        experiment->recalculate(SorvikaCommon::MS);
        QCOMPARE(updated.count(), 1);
        QVERIFY(experiment->stats().isEmpty());
        QVERIFY(experiment->spectrum().isEmpty());
        QVERIFY(experiment->spectrumFrequencies().isEmpty());
        QVERIFY(experiment->histogram().isEmpty());
        // The first segment still has its own offset, so going back to it brings all 26 rows back.
        experiment->setCurrentSegment(0);
        experiment->recalculate(SorvikaCommon::MS);
        QCOMPARE(experiment->stats().size(), 26);
    }

    // A steady rhythm: 300 intervals of 800 ms are samples at 1.25 Hz over 240 s, and the
    // spectrum of a constant holds no power.
    void steadyRhythmHasNoSpectralPower()
    {
        auto experiment = experimentOf(QList<int>(300, 800));
        QCOMPARE(experiment->spectrumAnalyzer()->getDataFrequency(), 1.25f);
        QCOMPARE(experiment->spectrumAnalyzer()->getWindowSize(), 240.0f);
        // The 300 samples are padded to the next power of two, 512, and a single-sided spectrum of
        // 512 points has 512 / 2 + 1 = 257 bins.
        QCOMPARE(experiment->spectrumFrequencies().size(), 257);
        for (const char* band : {"TP", "HF", "LF", "VLF"})
            QCOMPARE(row(*experiment, band), 0.0f);
        QVERIFY(std::isnan(row(*experiment, "HF%")));
        QCOMPARE(row(*experiment, "SDNN"), 0.0f);
    }

    // The setter alone refreshes the rows: they are read without a call to recalculate. Rows 0 to
    // 16 come from the unsmoothed intervals and stay equal. Averaging over five beats damps fast
    // swings, so HF, row 18, has to grow when smoothing is off.
    void smoothingChangesOnlyTheSpectrum()
    {
        auto experiment = experimentOf(rhythm(300, 800, 40, 0.1, 25, 0.3));
        const QList<HrvStatRow> smoothed = experiment->stats();
        experiment->setSpectrumSmoothing(false);
        QVERIFY(!experiment->spectrumSmoothing());
        for (int i = 0; i < 17; ++i)
            QCOMPARE(experiment->stats()[i].value, smoothed[i].value);
        QVERIFY(experiment->stats()[18].value > smoothed[18].value);
    }

    // Bands overlap freely: a bin on the edge two bands share counts for both.
    void aBinOnASharedEdgeCountsTwice()
    {
        SpectrumAnalyzer analyzer;
        analyzer.setSmoothingWindowPercent(20);
        const QList<int> window = rhythm(300, 800, 40, 0.1, 25, 0.3);
        // The first run uses one wide band just to learn the bin frequencies. The second takes the
        // frequency of bin 20 as the upper limit of LF and the lower limit of HF, and both limits
        // are inclusive.
        const RRSpectrum open = RRSpectrum::of(window, true, &analyzer, {{"TP", {0, 10}}});
        const int k = 20;
        const double edge = open.frequencies[k];
        const RRSpectrum split = RRSpectrum::of(
            window, true, &analyzer, {{"TP", {0, 10}}, {"LF", {0, edge}}, {"HF", {edge, 10}}});
        const double step = open.frequencies[1];
        // A bin contributes its squared amplitude times the bin width. LF and HF together cover
        // the whole of TP and share one bin, so their sum exceeds TP by exactly this amount, up to
        // rounding.
        const double edgeBin = step * double(open.spectrum[k] * open.spectrum[k]);
        QVERIFY(edgeBin > 0);
        QVERIFY(std::fabs(split.lf + split.hf - (split.tp + edgeBin)) < 1e-9 * split.tp);
        QCOMPARE(split.tp, open.tp);
    }

    // The registry's band tables reach open experiments at once.
    void bandChangesRecalculate()
    {
        auto experiment = experimentOf(rhythm(300, 800, 40, 0.1, 25, 0.3));
        const float lf = row(*experiment, "LF");
        // Nothing below calls recalculate: the registry change itself must reach the experiment,
        // update the LF value and its description, and emit the signal.
        QSignalSpy updated(experiment.get(), &Experiment::statsUpdated);
        SorvikaCommon::Instance()->setBandRange(HrvOptions::Human, "LF", QPointF(0.05, 0.2));
        QVERIFY(updated.count() >= 1);
        QVERIFY(row(*experiment, "LF") != lf);
        QCOMPARE(experiment->stats()[19].description, QString("Low frequency range 0.05-0.2 Hz"));
        // Puts the default range back, since the registry is shared by every test in the process.
        // It also shows that the change can be undone: the same limits give the same power.
        SorvikaCommon::Instance()->setBandRange(HrvOptions::Human, "LF", QPointF(0.04, 0.15));
        QCOMPARE(row(*experiment, "LF"), lf);
    }

    void valueText_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("isInteger");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("text");
        // From this size on the decimals are cut off and not rounded: 1234.56 reads 1234.
        QTest::newRow("above 1000") << 1234.56f << false << 1 << "1234";
        QTest::newRow("decimals") << 12.34f << false << 1 << "12.3";
        QTest::newRow("integer rounds half up") << 7.5f << true << 1 << "8";
        QTest::newRow("integer") << 801.2f << true << 2 << "801";
        QTest::newRow("not a number") << float(NAN) << false << 1 << "-";
        QTest::newRow("infinite") << float(INFINITY) << true << 1 << "-";
        QTest::newRow("negative") << -0.5f << false << 1 << "-";
        // This is 2^31, one more than a signed 32-bit integer can hold; like NaN, infinity and
        // negative values it is shown as a dash.
        QTest::newRow("too large") << 2147483648.0f << false << 1 << "-";
        QTest::newRow("zero") << 0.0f << false << 2 << "0.00";
        // Vegetative rhythm and regulation indices are of these orders.
        QTest::newRow("order 1e-5") << 1.234e-5f << false << 1 << "1.2e-05";
        // One decimal would turn 0.0134 into 0.0, so two significant digits are shown instead.
        // With three decimals, as in the next row, the ordinary format already shows them.
        QTest::newRow("hundredths") << 0.0134f << false << 1 << "0.013";
        QTest::newRow("enough decimals") << 0.0134f << false << 3 << "0.013";
        QTest::newRow("below one at two decimals") << 0.5f << false << 2 << "0.50";
    }
    void valueText()
    {
        QFETCH(float, value);
        QFETCH(bool, isInteger);
        QFETCH(int, precision);
        QFETCH(QString, text);
        HrvStatRow r;
        r.value = value;
        r.isInteger = isInteger;
        QCOMPARE(r.valueText(precision), text);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the generated moc source has to be included
// after it.
TARVEX_TEST_MAIN(TestHrvIndices)
#include "tst_hrvindices.moc"
