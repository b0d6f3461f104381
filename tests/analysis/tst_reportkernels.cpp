/*
 * Feeds seeded noise and synthetic signals to the report kernels and compares the results with
 * numpy/scipy or with values worked out by hand. Tests with a reference send their input as JSON
 * to a Python script through reference() and are skipped when it cannot run. The spectrum tests go
 * through ReportSpectrum in two stages: setData computes the amplitude spectrum and writes time
 * signals and amplitudes into the bands passed by pointer, then bandStats adds bin limits, sums
 * and shares to the bands it is given.
 */
#include "analysis/report/ReportKernels.h"
#include "analysis/report/ReportSpectrum.h"
#include "support/PythonReference.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>

// Resampling, FFT, taper, amplitude spectrum, band signals and band statistics of the
// spectral report, checked against numpy/scipy where a reference exists.
class ReportKernelsTest : public QObject
{
    Q_OBJECT
private slots:
    void bilinearResampling_data();
    void bilinearResampling();
    void bicubicMatchesCatmullRomSpline();
    void fftMatchesNumpy_data();
    void fftMatchesNumpy();
    void fftRejectsLengthsThatAreNoPowerOfTwo();
    void taperMatchesHannWindow_data();
    void taperMatchesHannWindow();
    void sineAtABinHasItsAmplitude();
    void spectrumBandSignalsAndStatsMatchNumpy_data();
    void spectrumBandSignalsAndStatsMatchNumpy();
    void bandNarrowerThanAStepIsEmpty();
    void bandAmplitudeAboveLimitIsZero();
    void emptyStretchGivesZeroStatistics();
};

namespace {

QJsonArray toJson(const QList<double>& values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// A missing key gives an empty list here rather than an error; the size check in the comparisons
// then reports it.
QList<double> fromJson(const QJsonValue& value)
{
    QList<double> values;
    for (const QJsonValue& v : value.toArray())
        values.append(v.toDouble());
    return values;
}

// generateDouble lies in [0, 1), so the values lie in [-scale, scale). The fixed seed makes every
// run use the same data, which keeps a failure repeatable.
QList<double> noise(int n, quint32 seed, double scale = 1.0)
{
    QRandomGenerator random(seed);
    QList<double> values;
    for (int i = 0; i < n; ++i)
        values.append((random.generateDouble() * 2 - 1) * scale);
    return values;
}

// Sum of sines (Hz, amplitude) with a little noise, like a short EEG stretch.
QList<double> eeg(int n, double rate, quint32 seed)
{
    QList<double> x = noise(n, seed, 4.0);
    const double parts[][2] = {{2.0, 30}, {6.0, 12}, {10.0, 25}, {21.0, 8}, {40.0, 5}};
    // i / rate is the time in seconds. The frequency also serves as the phase in radians, so the
    // sines do not all start at zero together.
    for (int i = 0; i < n; ++i)
        for (const auto& p : parts)
            x[i] += p[1] * std::sin(2 * std::numbers::pi * p[0] * i / rate + p[0]);
    return x;
}

// Returns false and leaves output untouched when the script could not run. The caller has to do
// the QSKIP itself, because that macro returns only from the function it stands in.
bool reference(const QString& script, const QJsonObject& input, QJsonObject& output)
{
    QJsonValue result;
    QString reason;
    if (!PythonReference::run(script, input, result, reason)) {
        qWarning("%s", qPrintable(reason));
        return false;
    }
    output = result.toObject();
    return true;
}

void compareLists(const QList<double>& actual, const QList<double>& expected, double tolerance)
{
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        // The tolerance is relative for expected values above 1 and absolute below: with 1e-9, an
        // expected 1000 may be off by 1e-6, an expected 0.001 by 1e-9.
        if (std::abs(actual[i] - expected[i]) > tolerance * std::max(1.0, std::abs(expected[i])))
            QFAIL(qPrintable(QStringLiteral("entry %1: %2, expected %3")
                                 .arg(i).arg(actual[i], 0, 'g', 17).arg(expected[i], 0, 'g', 17)));
    }
}

} // namespace

void ReportKernelsTest::bilinearResampling_data()
{
    QTest::addColumn<QList<double>>("input");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<double>>("expected");
    // Output k is read at position k * size / count, here 0, 0.5, 1 and 1.5. The last position
    // lies beyond the final value, which is repeated and not extrapolated.
    QTest::newRow("upsample two values") << QList<double>{0, 10} << 4
                                         << QList<double>{0, 5, 10, 10};
    // Interpolation needs two values, so a single one gives an empty result and not five copies.
    QTest::newRow("single value") << QList<double>{7} << 5 << QList<double>{};
    QTest::newRow("empty") << QList<double>{} << 3 << QList<double>{};
    QTest::newRow("zero count") << QList<double>{1, 2, 3} << 0 << QList<double>{};
    // Positions 0, 2 and 4 hit input values exactly. The values between them are dropped, not
    // averaged in.
    QTest::newRow("downsample by two") << QList<double>{0, 1, 2, 3, 4, 5} << 3
                                       << QList<double>{0, 2, 4};
    // Non-integer ratio: positions 0, 0.6667, 1.3333.
    QTest::newRow("two to three") << QList<double>{0, 3} << 3 << QList<double>{0, 2, 3};
}

void ReportKernelsTest::bilinearResampling()
{
    QFETCH(QList<double>, input);
    QFETCH(int, count);
    QFETCH(QList<double>, expected);
    compareLists(interpolateBilinear(input, count), expected, 1e-12);
}

void ReportKernelsTest::bicubicMatchesCatmullRomSpline()
{
    // Catmull-Rom is the cubic Hermite spline with central-difference tangents.
    const QString script = QStringLiteral(R"(
import json, sys
import numpy as np
from scipy.interpolate import CubicHermiteSpline
d = json.load(sys.stdin)
v = np.array(d['values']); n = len(v); count = d['count']
x = np.arange(n, dtype=float)
slopes = np.zeros(n)
slopes[1:-1] = (v[2:] - v[:-2]) / 2
spline = CubicHermiteSpline(x, v, slopes)
pos = np.arange(count) / (count / n)
k = np.floor(pos).astype(int)
out = np.where((k > 0) & (k < n - 2), spline(pos), v[np.clip(k, 0, n - 1)])
print(json.dumps({'values': out.tolist()}))
)");
    // With 37 values only the intervals starting at 1 to 34 are interpolated. A tangent needs a
    // neighbour on both sides, so positions in intervals 0 and 35 and from 36 on take the value at
    // their start.
    const QList<double> values = noise(37, 11, 50.0);
    // A count of 37 lands on the input values themselves, 100 and 250 upsample by non-integer
    // ratios, and 11 downsamples.
    for (int count : {37, 100, 250, 11}) {
        QJsonObject out;
        if (!reference(script, {{"values", toJson(values)}, {"count", count}}, out))
            QSKIP("numpy/scipy reference not available");
        compareLists(interpolateBicubic(values, count), fromJson(out["values"]), 1e-10);
    }
    // As with the bilinear version, a single value gives no output.
    QVERIFY(interpolateBicubic({4}, 10).isEmpty());
    // Two values have no inner interval: every output repeats the value at its position.
    compareLists(interpolateBicubic({1, 9}, 4), {1, 1, 9, 9}, 0);
}

void ReportKernelsTest::fftMatchesNumpy_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("8") << 8;
    QTest::newRow("1024") << 1024;
    QTest::newRow("16384") << 16384;
}

void ReportKernelsTest::fftMatchesNumpy()
{
    QFETCH(int, length);
    // Different seeds keep the real and imaginary parts independent, so mixing them up in the
    // transform would show.
    const QList<double> re = noise(length, 3 + length, 100.0);
    const QList<double> im = noise(length, 5 + length, 100.0);
    QList<ReportComplex> input;
    for (int i = 0; i < length; ++i)
        input.append(ReportComplex(re[i], im[i]));

    const QString script = QStringLiteral(R"(
import json, sys
import numpy as np
d = json.load(sys.stdin)
x = np.array(d['re']) + 1j * np.array(d['im'])
f = np.fft.fft(x); b = np.fft.ifft(x)
print(json.dumps({'fre': f.real.tolist(), 'fim': f.imag.tolist(),
                  'ire': b.real.tolist(), 'iim': b.imag.tolist()}))
)");
    QJsonObject out;
    if (!reference(script, {{"re", toJson(re)}, {"im", toJson(im)}}, out))
        QSKIP("numpy reference not available");

    const QList<ReportComplex> forward = fft(input);
    const QList<ReportComplex> backward = inverseFft(input);
    QList<double> fre, fim, ire, iim;
    for (const ReportComplex& c : forward) {
        fre << c.real();
        fim << c.imag();
    }
    for (const ReportComplex& c : backward) {
        ire << c.real();
        iim << c.imag();
    }
    // Absolute tolerance scaled by the magnitude of the sums.
    const double scale = 100.0 * std::sqrt(double(length));
    for (auto [actual, key] : {std::pair{&fre, "fre"}, {&fim, "fim"}}) {
        const QList<double> expected = fromJson(out[key]);
        QCOMPARE(actual->size(), expected.size());
        // For length 1024 this allows 1e-12 * 3200 * 10, about 3e-8. The + 1 keeps the logarithm
        // at 1 for length 1, where it would otherwise be 0 and no difference could pass.
        for (int i = 0; i < length; ++i)
            QVERIFY2(std::abs((*actual)[i] - expected[i]) < 1e-12 * scale * std::log2(length + 1),
                     key);
    }
    // The inverse divides by the length, so its values stay in the range of the input and need no
    // tolerance that grows with the length.
    compareLists(ire, fromJson(out["ire"]), 1e-9);
    compareLists(iim, fromJson(out["iim"]), 1e-9);

    // The inverse undoes the forward transform.
    const QList<ReportComplex> roundTrip = inverseFft(forward);
    for (int i = 0; i < length; ++i)
        QVERIFY(std::abs(roundTrip[i] - input[i]) < 1e-9);
}

void ReportKernelsTest::fftRejectsLengthsThatAreNoPowerOfTwo()
{
    // An empty result is how the transforms report a length they cannot handle; they do not pad.
    // Padding is done by ReportSpectrum.
    QVERIFY(fft({}).isEmpty());
    QVERIFY(fft(QList<ReportComplex>(12, {1, 0})).isEmpty());
    QVERIFY(inverseFft(QList<ReportComplex>(3, {1, 0})).isEmpty());
    // Two entries give their sum and difference: (3 + 1, 1 + 2) and (3 - 1, 1 - 2). The forward
    // transform does not scale.
    const QList<ReportComplex> two = fft({{3, 1}, {1, 2}});
    QCOMPARE(two.size(), 2);
    QCOMPARE(two[0], ReportComplex(4, 3));
    QCOMPARE(two[1], ReportComplex(2, -1));
}

void ReportKernelsTest::taperMatchesHannWindow_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("percent");
    QTest::addColumn<bool>("normalise");
    QTest::addColumn<int>("window");   // L, 0 = unchanged
    // The percentage applies to each end: 20 % of 1000 is 200 samples per side, the two halves of
    // a 400 sample window.
    QTest::newRow("20 % of 1000, normalised") << 1000 << 20.0 << true << 400;
    QTest::newRow("20 % of 1000") << 1000 << 20.0 << false << 400;
    // The halves meet in the middle, so no sample keeps its full weight. The window sums to 32,
    // which makes the normalising factor 64 / 32 = 2.
    QTest::newRow("50 % tapers all") << 64 << 50.0 << true << 64;
    QTest::newRow("above 50 is capped") << 64 << 80.0 << false << 64;
    // Without a taper the data must come back unchanged even though normalising is switched on.
    QTest::newRow("zero percent") << 100 << 0.0 << true << 0;
    QTest::newRow("negative percent") << 100 << -5.0 << true << 0;
}

void ReportKernelsTest::taperMatchesHannWindow()
{
    QFETCH(int, length);
    QFETCH(double, percent);
    QFETCH(bool, normalise);
    QFETCH(int, window);
    const QList<double> x = noise(length, 17, 10.0);
    const QList<double> tapered = applyHannTaper(x, percent, normalise);
    // These rows need no reference, so they are checked even where Python is not available.
    if (window == 0) {
        QCOMPARE(tapered, x);
        return;
    }
    const QString script = QStringLiteral(R"(
import json, sys
import numpy as np
from scipy.signal import windows
d = json.load(sys.stdin)
x = np.array(d['x']); n = len(x); L = d['window']
out = x.copy()
if L > 0:
    w = windows.hann(L, sym=False)
    h = L // 2
    out[:h] *= w[:h]
    out[n - h:] *= w[:h][::-1]
    if d['normalise']:
        out *= n / (n - L + w.sum())
print(json.dumps({'y': out.tolist()}))
)");
    QJsonObject out;
    // The script gets the window length from the table and not the percentage, so the way
    // applyHannTaper derives the length is checked as well.
    if (!reference(script, {{"x", toJson(x)}, {"window", window}, {"normalise", normalise}},
                   out))
        QSKIP("numpy/scipy reference not available");
    compareLists(tapered, fromJson(out["y"]), 1e-12);
    if (length == 1000 && normalise) {
        // The middle is untouched apart from the factor n / (n - L + sum w) = 1000 / 800.
        QCOMPARE(tapered[500], x[500] * 1.25);
    }
}

void ReportKernelsTest::sineAtABinHasItsAmplitude()
{
    const int n = 256;
    const double rate = 128;
    const int bin = 20;
    const double amplitude = 37.5;
    QList<double> x;
    // 256 samples hold exactly 20 periods and are already a power of two, so nothing is padded and
    // the whole amplitude falls into one bin, at 20 * 0.5 = 10 Hz.
    for (int i = 0; i < n; ++i)
        x.append(amplitude * std::cos(2 * std::numbers::pi * bin * i / n + 0.3));
    ReportSpectrum spectrum;
    spectrum.init();
    spectrum.setData(x, rate, {});
    QCOMPARE(spectrum.spectrum.size(), n);
    QCOMPARE(spectrum.frequencyStep, 0.5);
    QVERIFY(std::abs(spectrum.spectrum[bin] - amplitude) < 1e-9);
    // The spectrum keeps all n entries. For real samples entry n - bin mirrors entry bin and
    // carries the same amplitude.
    QVERIFY(std::abs(spectrum.spectrum[n - bin] - amplitude) < 1e-9);
    QVERIFY(spectrum.spectrum[bin + 1] < 1e-9);

    // 1000 samples at 250 Hz pad to 1024 entries; the amplitude still divides by 1000.
    spectrum.setData(QList<double>(1000, 2.0), 250, {});
    QCOMPARE(spectrum.spectrum.size(), 1024);
    QCOMPARE(spectrum.frequencyStep, 250.0 / 1024);
    // The factor 2 applies to the zero bin too, so a constant 2 reads as 2 * 2000 / 1000 = 4.
    // Dividing by the padded length would give 3.906.
    QVERIFY(std::abs(spectrum.spectrum[0] - 4.0) < 1e-12);
}

// Band limits (from, to) in Hz.
using BandLimits = QList<std::pair<double, double>>;

// The zero bin and the middle one (half the rate) count once in the transform of real
// samples where every other bin has a mirror, and a band past half the rate reaches into the
// mirrored bins: the band signals must still be those of the complex transform's formula.
void ReportKernelsTest::spectrumBandSignalsAndStatsMatchNumpy_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<BandLimits>("limits");
    QTest::newRow("five rhythm bands, padded")
        << 1000 << BandLimits{{8, 14}, {14, 35}, {35, 50}, {0.5, 4}, {4, 8}};
    // One step is 250 / 1024 Hz, so 0 to 0.1 Hz covers only bin 0, 125 Hz is the middle bin 512,
    // and 200 Hz reaches bin 819 in the mirrored half.
    QTest::newRow("zero bin, middle bin, past half the rate")
        << 1000 << BandLimits{{0, 0.1}, {0, 4}, {100, 125}, {100, 200}};
    // Three samples pad to 4 entries with a step of 62.5 Hz. Only the middle sample has neighbours
    // on both sides, so it is the only candidate for a peak.
    QTest::newRow("three samples") << 3 << BandLimits{{0, 100}, {60, 200}};
}

void ReportKernelsTest::spectrumBandSignalsAndStatsMatchNumpy()
{
    QFETCH(int, length);
    QFETCH(BandLimits, limits);
    const double rate = 250;
    const QList<double> x = eeg(length, rate, 23);
    std::vector<std::unique_ptr<ReportBand>> owned;
    QList<ReportBand*> bands;
    QJsonArray bandJson;
    for (const auto& [from, to] : limits) {
        // owned keeps the bands alive for the whole test; the spectrum only receives the raw
        // pointers and writes its results through them.
        owned.push_back(std::make_unique<ReportBand>(QStringLiteral("b"), from, to));
        bands.append(owned.back().get());
        bandJson.append(QJsonArray{from, to});
    }
    // Independent of the kernels: numpy's FFT and the documented formulas.
    const QString script = QStringLiteral(R"(
import json, math, sys
import numpy as np
d = json.load(sys.stdin)
x = np.array(d['x']); r = d['rate']; n = len(x)
N = 1 << (n - 1).bit_length()
X = np.fft.fft(x, N)
mag = 2 * np.abs(X) / n
step = r / N
res = {'spectrum': mag.tolist(), 'step': step, 'bands': []}
lo, hi = int(0.5 / step), int(60 / step)
stats = []
for f, t in d['bands']:
    keep = np.zeros(N, complex)
    a, b = int(f / step), int(t / step)
    keep[a:b + 1] = X[a:b + 1]
    s = -2 * np.real(np.fft.ifft(keep))[:n]
    i = np.arange(1, n - 1)
    peaks = s[i][(s[i] > s[i - 1]) & (s[i] > s[i + 1]) & (s[i + 1] > 0)]
    m1 = peaks.mean() if len(peaks) else 0.0
    high = peaks[peaks > m1]
    m2 = high.mean() if len(high) else 0.0
    bf, bt = math.ceil(f / step), math.floor(t / step)
    lo, hi = min(lo, bf), max(hi, bt)
    stats.append((bf, bt, s, 2 * m2, 2 * s.max()))
total = mag[lo:hi + 1].sum(); ptotal = (mag[lo:hi + 1] ** 2).sum()
for bf, bt, s, amp, ampmax in stats:
    part = mag[bf:bt + 1]
    dom = (bf + int(np.argmax(part))) * step
    res['bands'].append({'signal': s.tolist(), 'amplitude': amp, 'maxAmplitude': ampmax,
        'sum': part.sum(), 'sumSquares': (part ** 2).sum(), 'percent': part.sum() / total * 100,
        'power': (part ** 2).sum() / step, 'powerIndex': (part ** 2).sum() * 100 / ptotal,
        'average': part.mean(), 'maxValue': part.max(), 'dominant': dom,
        'binFrom': bf, 'binTo': bt})
res['amplitudeSum'] = total; res['powerSum'] = ptotal
print(json.dumps(res))
)");
    QJsonObject out;
    if (!reference(script, {{"x", toJson(x)}, {"rate", rate}, {"bands", bandJson}}, out))
        QSKIP("numpy reference not available");

    ReportSpectrum spectrum;
    spectrum.init();
    spectrum.setData(x, rate, bands);
    compareLists(spectrum.spectrum, fromJson(out["spectrum"]), 1e-9);
    QCOMPARE(spectrum.frequencyStep, out["step"].toDouble());
    for (int b = 0; b < bands.size(); ++b) {
        const QJsonObject e = out["bands"].toArray()[b].toObject();
        // The signal is the inverse transform of the band's bins alone, cut to the unpadded
        // length. The factor -2 inverts it and makes up for the mirrored half that a band below
        // half the rate leaves out.
        compareLists(bands[b]->signal, fromJson(e["signal"]), 1e-9);
        // The amplitude is twice the mean of those peaks that exceed the mean of all peaks. Peaks
        // of 10, 20 and 30 have the mean 20, only 30 lies above it, and the result is 60.
        // maxAmplitude is twice the highest sample.
        QVERIFY(std::abs(bands[b]->amplitude - e["amplitude"].toDouble()) < 1e-9);
        QVERIFY(std::abs(bands[b]->maxAmplitude - e["maxAmplitude"].toDouble()) < 1e-9);
    }

    ReportBandStats stats = spectrum.bandStats(bands);
    // The total covers the bins from 0.5 to 60 Hz, widened to the outermost band limits. It is not
    // the sum of the bands, so their percentages need not add up to 100.
    QVERIFY(std::abs(stats.amplitudeSum - out["amplitudeSum"].toDouble()) < 1e-9);
    // This sum is built from squared amplitudes and is much larger than the one above, hence the
    // wider absolute tolerance.
    QVERIFY(std::abs(stats.powerSum - out["powerSum"].toDouble()) < 1e-6);
    QCOMPARE(stats.power.size(), stats.spectrum.size());
    for (int b = 0; b < bands.size(); ++b) {
        const QJsonObject e = out["bands"].toArray()[b].toObject();
        const ReportBand& band = *bands[b];
        // The statistics round the lower limit up, the signal rounds it down. For 8 to 14 Hz the
        // limits are 32.77 and 57.34 steps: the sums use bins 33 to 57, the signal bins 32 to 57.
        QCOMPARE(band.binFrom, e["binFrom"].toInt());
        QCOMPARE(band.binTo, e["binTo"].toInt());
        // Percent and power index are shares of the two totals, while power is the sum of squares
        // divided by the step. The dominant frequency is the strongest bin times the step, for
        // example 41 * 250 / 1024 = 10.01 Hz.
        for (auto [value, key] : {std::pair{band.sum, "sum"}, {band.sumSquares, "sumSquares"},
                                  {band.percent, "percent"}, {band.power, "power"},
                                  {band.powerIndex, "powerIndex"}, {band.average, "average"},
                                  {band.maxValue, "maxValue"},
                                  {band.dominantFrequency, "dominant"}}) {
            const double expected = e[key].toDouble();
            QVERIFY2(std::abs(value - expected) < 1e-9 * std::max(1.0, std::abs(expected)), key);
        }
    }
    // Releasing empties the lists of the result; the band objects still belong to owned.
    stats.release();
    QVERIFY(stats.spectrum.isEmpty() && stats.power.isEmpty() && stats.bands.isEmpty());
}

void ReportKernelsTest::bandNarrowerThanAStepIsEmpty()
{
    ReportSpectrum spectrum;
    spectrum.init();
    spectrum.setData(eeg(500, 250, 5), 250, {});   // step 250 / 512
    // In steps the limits are 20.68 and 20.89. Rounding inwards gives binFrom 21 and binTo 20, a
    // range without a bin.
    ReportBand narrow(QStringLiteral("n"), 10.1, 10.2);
    ReportBandStats stats = spectrum.bandStats({&narrow});
    QVERIFY(narrow.binTo < narrow.binFrom);
    QCOMPARE(narrow.sum, 0.0);
    QCOMPARE(narrow.percent, 0.0);
    // With no bins the mean would be 0 / 0, so it has to be set to 0.
    QCOMPARE(narrow.average, 0.0);
    QCOMPARE(narrow.powerIndex, 0.0);
    // The total still covers 0.5 to 60 Hz, so an empty band does not empty it.
    QVERIFY(stats.amplitudeSum > 0);
}

void ReportKernelsTest::bandAmplitudeAboveLimitIsZero()
{
    QList<double> x;
    for (int i = 0; i < 500; ++i)
        x.append(900 * std::sin(2 * std::numbers::pi * 10 * i / 250.0));
    ReportBand limited(QStringLiteral("a"), 8, 14);
    ReportBand unlimited(QStringLiteral("a"), 8, 14);
    // A limit of 0 switches the check off. The other band keeps its default.
    unlimited.amplitudeLimit = 0;
    ReportSpectrum spectrum;
    spectrum.setData(x, 250, {&limited, &unlimited});
    // Peak to peak of the inverted 900 sine is about 1800: above the limit of 1000.
    QVERIFY(unlimited.amplitude > 1500);
    QVERIFY(unlimited.maxAmplitude > 1500);
    QCOMPARE(limited.amplitude, 0.0);
    QCOMPARE(limited.maxAmplitude, 0.0);
    // Exceeding the limit zeroes only the two amplitudes; the signal is still filled in for all
    // samples.
    QCOMPARE(limited.signal.size(), 500);
}

void ReportKernelsTest::emptyStretchGivesZeroStatistics()
{
    ReportBand band(QStringLiteral("a"), 8, 14);
    ReportSpectrum spectrum;
    spectrum.init();
    // A fresh record has no step: the statistics must not divide by it.
    ReportBandStats fresh = spectrum.bandStats({&band});
    QCOMPARE(band.percent, 0.0);
    QCOMPARE(band.power, 0.0);
    QCOMPARE(fresh.amplitudeSum, 0.0);

    spectrum.setData(eeg(256, 128, 1), 128, {});
    // Empty data must clear the spectrum left by the call before, while the step of 128 / 256 =
    // 0.5 stays as it was.
    spectrum.setData({}, 128, {&band});
    QVERIFY(spectrum.spectrum.isEmpty());
    QCOMPARE(spectrum.frequencyStep, 0.5);
    // The totals are 0 now although the step is not, so this reaches the divisions by the totals,
    // which the fresh record alone would not single out.
    ReportBandStats stats = spectrum.bandStats({&band});
    for (double v : {band.percent, band.power, band.powerIndex, band.average, band.sum,
                     stats.amplitudeSum, stats.powerSum})
        QCOMPARE(v, 0.0);
    QVERIFY(std::isfinite(band.percent));
}

TARVEX_TEST_MAIN(ReportKernelsTest)
#include "tst_reportkernels.moc"
