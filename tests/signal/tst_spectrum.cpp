/*
 * Checks SpectrumAnalyzer from its settings to its band shares: window length and FFT size, the
 * amplitude spectrum, streaming, rhythm bands, dominant frequencies and signals. Expected values
 * come from a stored numpy reference, from direct Fourier sums computed here in double, or from a
 * second analyzer or SIMD target given the same samples. The usual path is configure, then
 * addRhythm, then calculateSpectrum for one exact window or addDataSample for a stream, after
 * which the getters describe the last calculation. Settings have to come before samples, since a
 * setter restarts windowing and band values are kept only if asked for beforehand.
 */
#include "support/SimdTargets.h"
#include "support/TestMain.h"

#include "SignalReference.h"

#include "signal/spectrum/SpectrumAnalyzer.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace {

// Limits are in Hz, from inclusive and to exclusive, so that neighbours such as alpha up to 14 and
// beta from 14 do not share a bin.
struct Band
{
    const char* name;
    float from;
    float to;
};

const Band StandardBands[] = {{"alpha", 8, 14}, {"beta", 14, 35}, {"gamma", 35, 50},
                              {"delta", 0.5f, 4}, {"theta", 4, 8}};

using Rhythms = QMap<QString, float>;

// Looks a band up by its exact name. An unknown name yields the first entry, alpha, so a band
// named in the reference data needs its own entry in StandardBands.
const Band& bandNamed(const QString& name)
{
    for (const Band& b : StandardBands) {
        if (name == QLatin1String(b.name))
            return b;
    }
    return StandardBands[0];
}

// Takes the rate in Hz, window and step in seconds and the taper in percent. These are four
// separate setter calls, so the analyzer passes through half-configured states on the way;
// badConfigurationsComputeNothing counts on that when it expects several warnings from one call.
void configure(SpectrumAnalyzer& a, float rate, float seconds, float percent, float step = 0.2f)
{
    a.setDataFrequency(rate);
    a.setWindowSize(seconds);
    a.setWindowStep(step);
    a.setSmoothingWindowPercent(percent);
}

// Five bands give a rhythm map of six entries, because the analyzer adds the total under "sum".
void addStandardBands(SpectrumAnalyzer& a)
{
    for (const Band& b : StandardBands)
        a.addRhythm(QString::fromLatin1(b.name), b.from, b.to);
}

// The signal of make_signal_reference.py's spectrum_input.
QList<float> referenceInput(double fs, int n)
{
    // Worked out in double and rounded to float once per sample, so the phase does not drift over
    // long inputs.
    QList<float> x(n);
    constexpr double pi = std::numbers::pi;
    for (int i = 0; i < n; ++i) {
        const double t = i / fs;
        x[i] = float(10.0 * std::sin(2 * pi * 10.0 * t) + 4.0 * std::sin(2 * pi * 21.3 * t + 0.7)
                     + 2.0 * std::sin(2 * pi * 6.1 * t + 0.2) + 1.5 * std::sin(2 * pi * 2.2 * t)
                     + 0.7 * std::sin(2 * pi * 41.0 * t + 1.3) + 5.0);
    }
    return x;
}

// f and fs are in Hz. A non-zero offset lets a test check that the mean is taken out before the
// transform.
QList<float> sine(double fs, int n, double f, double amplitude, double offset = 0)
{
    QList<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2 * std::numbers::pi * f * i / fs) + offset);
    return x;
}

// Measures the window length from outside, in samples. The analyzer must hold no samples yet, or
// the count comes out short; -1 means that 100000 samples were not enough.
int windowLength(SpectrumAnalyzer& a)
{
    // Fed one sample at a time, the first spectrum arrives with the window's last sample.
    for (int n = 1; n <= 100000; ++n) {
        // What counts is an empty list, not zero values: a constant input still yields a spectrum
        // of full size.
        if (!a.addDataSample({0.5f}).isEmpty())
            return n;
    }
    return -1;
}

}

// Keeps no state between tests: a test that needs an analyzer builds its own, so the order of the
// slots does not matter.
class TestSpectrum : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. A slot ending in _data is not a test itself but
    // fills the rows for the slot of the same name, which then runs once per row.
    void windowFollowsRateAndSeconds_data();
    void windowFollowsRateAndSeconds();
    void settersClamp();
    void spectrumMatchesNumpy_data();
    void spectrumMatchesNumpy();
    void sineOnABinGivesItsAmplitude_data();
    void sineOnABinGivesItsAmplitude();
    void streamingMovesByOneStep();
    void longStreamsGiveTheSpectraOfTheirWindows();
    void bandsCoverFromUpToButNotIncludingTo();
    void bandsAboveTheSpectrumReadZero();
    void withoutBandsTheRhythmMapIsEmpty();
    void bandValuesAndBandFrequencies();
    void dominantFrequencyTakesTheLowerOfEqualBins();
    void fftMatchesTheDirectTransform_data();
    void fftMatchesTheDirectTransform();
    void everyWindowLengthMatchesTheDirectTransform_data();
    void everyWindowLengthMatchesTheDirectTransform();
    void rhythmsAreEmittedToWhoeverListensNow();
    void badConfigurationsComputeNothing();
    void everySimdTargetGivesTheSameSpectrum();
};

// samples is rate times seconds, rounded; bins is nfft / 2 + 1, with nfft the power of two that
// holds the samples. For 250 Hz and 4 s that is 1000 samples, 1024 points and 513 bins, 250 / 1024
// Hz apart.
void TestSpectrum::windowFollowsRateAndSeconds_data()
{
    QTest::addColumn<float>("rate");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("bins");
    QTest::addColumn<float>("step");
    QTest::newRow("250 Hz, 4 s") << 250.0f << 4.0f << 1000 << 513 << 0.244140625f;
    QTest::newRow("256 samples stay 256") << 256.0f << 1.0f << 256 << 129 << 1.0f;
    QTest::newRow("257 samples give 512") << 257.0f << 1.0f << 257 << 257 << 257.0f / 512;
    // 25 * 0.1 is 2.5, which becomes 3 samples. Padded to 4 points they give 3 bins, 6.25 Hz
    // apart.
    QTest::newRow("half rounds away from zero") << 25.0f << 0.1f << 3 << 3 << 25.0f / 4;
    QTest::newRow("125 Hz, 2.048 s") << 125.0f << 2.048f << 256 << 129 << 125.0f / 256;
}

void TestSpectrum::windowFollowsRateAndSeconds()
{
    QFETCH(float, rate);
    QFETCH(float, seconds);
    QFETCH(int, samples);
    QFETCH(int, bins);
    QFETCH(float, step);
    SpectrumAnalyzer a;
    configure(a, rate, seconds, 20);
    QCOMPARE(a.getFrequencies().size(), bins);
    QCOMPARE(a.getFrequencyStep(), step);
    // The last bin lies at half the rate: in the first row, 512 steps of 0.244140625 Hz make 125
    // Hz.
    QCOMPARE(a.getFrequencies().last(), step * float(bins - 1));
    QCOMPARE(SpectrumAnalyzer::CalcSpectrumFrequenciesStep(rate, samples), step);
    // The bin count cannot tell 257 samples from 512, as both use 512 points, so the real length
    // is found by feeding samples.
    QCOMPARE(windowLength(a), samples);
}

void TestSpectrum::settersClamp()
{
    SpectrumAnalyzer a;
    // The taper is held between 0 and 50 percent, the window at 0.1 s or more, the step at 0.01 s
    // or more and the rate at 0 or more. Out-of-range values move to the nearest limit instead of
    // being ignored.
    a.setSmoothingWindowPercent(80);
    QCOMPARE(a.getSmoothingWindowPercent(), 50.0f);
    a.setSmoothingWindowPercent(-1);
    QCOMPARE(a.getSmoothingWindowPercent(), 0.0f);
    a.setWindowSize(0.05f);
    QCOMPARE(a.getWindowSize(), 0.1f);
    a.setWindowStep(0);
    QCOMPARE(a.getWindowStep(), 0.01f);
    a.setDataFrequency(-5);
    QCOMPARE(a.getDataFrequency(), 0.0f);
    // NaN compares false with everything, so it can slip through a plain range check; it has to
    // end up as rate 0, the same as a negative rate.
    a.setDataFrequency(std::numeric_limits<float>::quiet_NaN());
    QCOMPARE(a.getDataFrequency(), 0.0f);
    // A length is raised to the next power of two, and one that already is a power of two stays as
    // it is.
    QCOMPARE(SpectrumAnalyzer::CalcSpectrumNFFT(250, 1000), 1024);
    QCOMPARE(SpectrumAnalyzer::CalcSpectrumNFFT(250, 1024), 1024);
    QCOMPARE(SpectrumAnalyzer::CalcSpectrumNFFT(250, 1 << 20), 1 << 20);
}

void TestSpectrum::spectrumMatchesNumpy_data()
{
    QTest::addColumn<QJsonObject>("c");
    // One row per entry of the reference's spectra array, so a case added to the data runs without
    // a change here.
    for (const QJsonValue& v : SignalReference::load().value(QStringLiteral("spectra")).toArray()) {
        const QJsonObject c = v.toObject();
        QTest::addRow("%g Hz, %g s, %g %%", c.value("fs").toDouble(), c.value("seconds").toDouble(),
                      c.value("percent").toDouble())
            << c;
    }
}

// Takes one reference case through the whole path: the bins, the signal, the total and the bands'
// percentages.
void TestSpectrum::spectrumMatchesNumpy()
{
    QFETCH(QJsonObject, c);
    const float fs = float(c.value("fs").toDouble());
    const int length = c.value("length").toInt();
    SpectrumAnalyzer a;
    configure(a, fs, float(c.value("seconds").toDouble()), float(c.value("percent").toDouble()));
    addStandardBands(a);
    QSignalSpy rhythmsSpy(&a, &SpectrumAnalyzer::spectrumRhythmsCalculated);

    const QList<float> spectrum = a.calculateSpectrum(referenceInput(fs, length));
    const QList<double> expected = SignalReference::doubles(c.value("spectrum"));
    QCOMPARE(spectrum.size(), expected.size());
    QCOMPARE(spectrum.size(), c.value("nfft").toInt() / 2 + 1);
    for (qsizetype i = 0; i < spectrum.size(); ++i) {
        // The fixed part covers bins near zero and the relative part the large ones: a bin
        // expected at 10 may be off by 2.2e-4.
        if (std::abs(spectrum[i] - expected[i]) > 2e-5 + 2e-5 * expected[i])
            QFAIL(qPrintable(QStringLiteral("bin %1: %2, numpy %3").arg(i).arg(spectrum[i])
                                 .arg(expected[i])));
    }

    // One calculation means one emission, and the map it carries is the one the getter returns
    // afterwards.
    QCOMPARE(rhythmsSpy.count(), 1);
    const QMap<QString, float> rhythms = a.getLastRhythms();
    // The alias is needed here: the comma in QMap<QString, float> would otherwise split the
    // macro's arguments.
    QCOMPARE(rhythmsSpy.at(0).at(0).value<Rhythms>(), rhythms);
    // "sum" is the total in the spectrum's own units, unlike the band entries, which are
    // percentages of it. Its tolerance is therefore relative, while the bands use a fixed one.
    QVERIFY(std::abs(rhythms.value("sum") - c.value("sum").toDouble()) < 1e-4 * c.value("sum").toDouble());
    const QJsonObject bands = c.value("bands").toObject();
    QCOMPARE(rhythms.size(), bands.size() + 1);
    for (auto it = bands.begin(); it != bands.end(); ++it) {
        QVERIFY2(rhythms.contains(it.key()), qPrintable(it.key()));
        QVERIFY2(std::abs(rhythms.value(it.key()) - it.value().toDouble()) < 1e-3,
                 qPrintable(QStringLiteral("%1: %2, numpy %3").arg(it.key())
                                .arg(rhythms.value(it.key())).arg(it.value().toDouble())));
        const Band& band = bandNamed(it.key());
        // calculateCustomRhythm gives a fraction of the total where the map holds percent, hence
        // the factor of 100 below.
        const float share = a.calculateCustomRhythm(band.from, band.to);
        QVERIFY(std::abs(share * 100 - rhythms.value(it.key())) < 1e-3);
    }
    // The 10-unit alpha sine dominates its band.
    QCOMPARE(a.calcMaximumDominantFrequency(8, 14, 0), float(c.value("dominantAlpha").toDouble()));
    QVERIFY(rhythms.value("alpha") > rhythms.value("beta"));
}

void TestSpectrum::sineOnABinGivesItsAmplitude_data()
{
    QTest::addColumn<float>("percent");
    QTest::newRow("no taper") << 0.0f;
    QTest::newRow("20 % taper") << 20.0f;
    QTest::newRow("Hann window") << 50.0f;
}

// A sine at a bin's frequency must read as its amplitude, 10, whatever the taper, so the analyzer
// has to make up for what the taper takes away. The offset of 3 must not show up in bin 0.
void TestSpectrum::sineOnABinGivesItsAmplitude()
{
    QFETCH(float, percent);
    SpectrumAnalyzer a;
    configure(a, 250, 4, percent);
    addStandardBands(a);
    const int bin = 41; // 10.0098 Hz
    // The frequency fits the 1024 padded points, not the 1000 samples, which hold about 40.04
    // cycles. A little of the sine therefore spreads to other bins, and the checks below leave
    // room for it.
    const double f = bin * 250.0 / 1024;
    const QList<float> spectrum = a.calculateSpectrum(sine(250, 1000, f, 10, 3));
    QVERIFY2(std::abs(spectrum[bin] - 10.0f) < 0.02f, qPrintable(QString::number(spectrum[bin])));
    QVERIFY(spectrum[0] < 0.05f);
    QCOMPARE(a.calcMaximumDominantFrequency(0, 125, 0), a.getFrequencies()[bin]);
    const QMap<QString, float> rhythms = a.getLastRhythms();
    QVERIFY2(rhythms.value("alpha") > 50, qPrintable(QString::number(rhythms.value("alpha"))));
    for (const char* other : {"beta", "gamma", "delta", "theta"})
        QVERIFY(rhythms.value(other) < rhythms.value("alpha") / 4);
}

// The window is 1000 samples and the step 50. The windows start at samples 0, 50, 100 and so on,
// and the test follows the buffer across those borders.
void TestSpectrum::streamingMovesByOneStep()
{
    SpectrumAnalyzer a;
    configure(a, 250, 4, 20, 0.2f);
    QSignalSpy spy(&a, &SpectrumAnalyzer::spectrumCalculated);
    const QList<float> x = sine(250, 2000, 10, 1);

    // 999 samples are one short of a window, so there is neither a result nor a signal.
    QVERIFY(a.addDataSample(x.mid(0, 999)).isEmpty());
    QCOMPARE(spy.count(), 0);
    const QList<float> first = a.addDataSample(x.mid(999, 1));
    QCOMPARE(first.size(), 513);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QList<float>>(), first);
    // The window moved by 50 samples: 49 more are not enough, the 50th is.
    QVERIFY(a.addDataSample(x.mid(1000, 49)).isEmpty());
    const QList<float> second = a.addDataSample(x.mid(1049, 1));
    // Calling calculateSpectrum here leaves the stream's buffer alone; otherwise the 200 samples
    // fed next could not complete a window.
    QCOMPARE(second, a.calculateSpectrum(x.mid(50, 1000)));

    // One window per call: a long block yields one spectrum and keeps the rest.
    QVERIFY(!a.addDataSample(x.mid(1050, 200)).isEmpty());
    // By now 1250 samples are in. The call before used the window from 100 to 1099; the one from
    // 150 to 1149 was already complete, so a call without new samples delivers it.
    QVERIFY(!a.addDataSample({}).isEmpty());

    // A setter restarts windowing.
    a.setWindowStep(0.2f);
    // Setting the step to the value it already had still drops the buffered samples: 999 new ones
    // are again one short.
    QVERIFY(a.addDataSample(x.mid(0, 999)).isEmpty());
    QVERIFY(!a.addDataSample(x.mid(999, 1)).isEmpty());
}

void TestSpectrum::longStreamsGiveTheSpectraOfTheirWindows()
{
    // 1 s of 1000 Hz moved by 50 samples, fed in uneven blocks: the buffer is reused from
    // its front many times over, each time moving a window's worth of samples.
    SpectrumAnalyzer streamed;
    SpectrumAnalyzer single;
    for (SpectrumAnalyzer* a : {&streamed, &single}) {
        configure(*a, 1000, 1, 20, 0.05f);
        addStandardBands(*a);
    }
    QList<float> x = sine(1000, 20000, 10, 10, 500);
    // The phase grows with the square of the index, so the windows differ from one another and a
    // spectrum taken from a wrong position would not match.
    for (qsizetype i = 0; i < x.size(); ++i)
        x[i] += float(std::sin(0.013 * i * i));
    qsizetype fed = 0;
    qsizetype windowStart = 0;
    // The samples hold (20000 - 1000) / 50 + 1 = 381 windows. Counting the compared ones makes the
    // test fail if the stream falls silent early.
    int windows = 0;
    for (int block = 0; fed < x.size(); ++block) {
        // Blocks hold 7 to 66 samples, starting 7, 44, 21, with a mean of 36.5 over a full cycle.
        // That is below the step of 50, so one window per call roughly keeps pace. The minimum
        // trims the last block to what is left.
        const qsizetype length = std::min<qsizetype>(7 + (block * 37) % 60, x.size() - fed);
        const QList<float> spectrum = streamed.addDataSample(x.mid(fed, length));
        fed += length;
        if (spectrum.isEmpty())
            continue;
        QCOMPARE(spectrum, single.calculateSpectrum(x.mid(windowStart, 1000)));
        QCOMPARE(streamed.getLastRhythms(), single.getLastRhythms());
        // Moves on only when a spectrum came out, so result k, counted from 0, is compared with
        // the window starting at sample 50 * k.
        windowStart += 50;
        ++windows;
    }
    // One window per call: the stream ends behind, with its last windows still buffered.
    QVERIFY2(windows > 300, qPrintable(QString::number(windows)));
}

void TestSpectrum::bandsCoverFromUpToButNotIncludingTo()
{
    SpectrumAnalyzer a;
    configure(a, 125, 2.048f, 20); // 256 points, step 125/256 Hz
    a.addRhythm("gamma", 35, 50);
    a.setOutputRhythmsValues(true);
    const QList<float> f = a.getFrequencies();
    // Returns the index of the first bin at or above the limit, or the number of bins if there is
    // none, which makes it usable as an exclusive end.
    const auto firstAtOrAbove = [&](float limit) {
        return int(std::find_if(f.cbegin(), f.cend(), [=](float v) { return v >= limit; })
                   - f.cbegin());
    };
    // 35 / 0.48828125 is 71.68 and 50 / 0.48828125 is 102.4, so the band holds bins 72 to 102, 31
    // values.
    const int first = firstAtOrAbove(35);
    const int end = firstAtOrAbove(50);
    const QList<float> spectrum = a.calculateSpectrum(referenceInput(125, 256));
    const QList<float> values = a.getLastRhythmsValues().value("gamma");
    QCOMPARE(values, spectrum.mid(first, end - first));
    QCOMPARE(a.getLastRhythmsValues().value("sum"), spectrum);
}

// At 64 Hz the spectrum ends at 32 Hz. Gamma lies wholly above that, while beta, 14 to 35, only
// reaches past it; both read 0, so a band is not counted by the part that fits.
void TestSpectrum::bandsAboveTheSpectrumReadZero()
{
    SpectrumAnalyzer a;
    configure(a, 64, 4, 20);
    addStandardBands(a);
    a.calculateSpectrum(referenceInput(64, 256));
    const QMap<QString, float> rhythms = a.getLastRhythms();
    // The default of -1 tells a band reported as 0 from one that is missing.
    QCOMPARE(rhythms.value("beta", -1), 0.0f);
    QCOMPARE(rhythms.value("gamma", -1), 0.0f);
    QVERIFY(rhythms.value("alpha") > 0);
    QVERIFY(rhythms.contains("sum"));
}

// With no band added, not even "sum" is reported, and calculateCustomRhythm gives 0 although the
// input has a strong sine at 10 Hz.
void TestSpectrum::withoutBandsTheRhythmMapIsEmpty()
{
    SpectrumAnalyzer a;
    configure(a, 250, 4, 20);
    QVERIFY(!a.calculateSpectrum(referenceInput(250, 1000)).isEmpty());
    QVERIFY(a.getLastRhythms().isEmpty());
    QCOMPARE(a.calculateCustomRhythm(8, 14), 0.0f);
    // Asking for a custom band does not make the band-less analyzer report one.
    a.calculateSpectrum(referenceInput(250, 1000));
    QVERIFY(a.getLastRhythms().isEmpty());
}

// The lookups by band name work on the kept band values, so they give 0 unless
// setOutputRhythmsValues was on when the spectrum was calculated.
void TestSpectrum::bandValuesAndBandFrequencies()
{
    SpectrumAnalyzer a;
    configure(a, 250, 4, 20);
    addStandardBands(a);
    const QList<float> x = sine(250, 1000, 41 * 250.0 / 1024, 10);

    a.calculateSpectrum(x);
    QVERIFY(a.getLastRhythmsValues().isEmpty());
    QCOMPARE(a.calcMaximumDominantFrequency("alpha", 0), 0.0f);
    QCOMPARE(a.calcWeightedAverageFrequency("alpha"), 0.0f);

    a.setOutputRhythmsValues(true);
    a.calculateSpectrum(x);
    // The five bands and "sum".
    QCOMPARE(a.getLastRhythmsValues().size(), 6);
    const float peak = a.getFrequencies()[41];
    QCOMPARE(a.calcMaximumDominantFrequency("alpha", 0), peak);
    // 0.3 Hz is a little more than one bin, 0.244 Hz: the average is pulled slightly by the other
    // bins of the band.
    QVERIFY(std::abs(a.calcWeightedAverageFrequency("alpha") - peak) < 0.3f);
    QCOMPARE(a.calcMaximumDominantFrequency("kappa", 0), 0.0f);
}

void TestSpectrum::dominantFrequencyTakesTheLowerOfEqualBins()
{
    // An RR series resampled at 4 Hz over 64 s; a flat series leaves every bin equal.
    SpectrumAnalyzer a;
    // The step of 0 is raised to its minimum and plays no part here, as calculateSpectrum takes
    // one whole window.
    configure(a, 4, 64, 20, 0);
    a.addRhythm("hf", 0.15f, 0.4f);
    a.calculateSpectrum(QList<float>(256, 0.8f));
    const float step = a.getFrequencyStep();
    QCOMPARE(step, 1.0f / 64);
    // 0.1 / 0.015625 is 6.4 and the answer is bin 6, at 0.09375 Hz. This search can thus start on
    // a bin just below its limit, while a rhythm band starts at the first bin at or above it.
    QCOMPARE(a.calcMaximumDominantFrequency(0.1, 0.35, 0), 6 * step);
    // Reversed limits, a negative limit and a limit beyond the 2 Hz end of the spectrum give 0
    // instead of a frequency.
    QCOMPARE(a.calcMaximumDominantFrequency(0.35, 0.1, 0), 0.0f);
    QCOMPARE(a.calcMaximumDominantFrequency(-1, 0.35, 0), 0.0f);
    QCOMPARE(a.calcMaximumDominantFrequency(0.1, 500, 0), 0.0f);
}

void TestSpectrum::fftMatchesTheDirectTransform_data()
{
    QTest::addColumn<int>("n");
    for (int n = 1; n <= 8192; n *= 2)
        QTest::addRow("%d points", n) << n;
}

void TestSpectrum::fftMatchesTheDirectTransform()
{
    QFETCH(int, n);
    std::vector<std::complex<float>> in(n);
    for (int j = 0; j < n; ++j)
        in[j] = {float(std::sin(j * 0.37) + 0.1 * j / n), float(std::cos(j * 1.13))};
    std::vector<std::complex<float>> out(n);
    std::vector<std::complex<float>> inPlace = in;
    SpectrumAnalyzer::fft(n, in.data(), out.data());
    SpectrumAnalyzer::fft(n, inPlace.data(), inPlace.data());
    // Input and output may be the same array, and the result must then be equal, not merely close.
    QVERIFY(inPlace == out);

    double norm = 0;
    for (const auto& v : in)
        norm += std::norm(std::complex<double>(v));
    // Rounding errors grow with the size of the input and the number of passes, log2(n). The 2
    // inside the logarithm keeps the factor at 1 for a single point, where log2(n) would be 0 and
    // leave no tolerance.
    const double tolerance = 1e-6 * std::sqrt(norm) * std::log2(2.0 * n);
    // Large sizes are checked on a sample of bins to keep the direct sums short.
    const int stride = n > 1024 ? 61 : 1;
    for (int k = 0; k < n; k += stride) {
        std::complex<double> x;
        for (int j = 0; j < n; ++j)
            x += std::complex<double>(in[j]) * std::polar(1.0, -2 * std::numbers::pi * j * k / n);
        QVERIFY2(std::abs(x - std::complex<double>(out[k])) < tolerance, qPrintable(QString::number(k)));
    }

    std::complex<float> w;
    // w starts as 0, so make_w has to write it, and a full turn must come out as exactly 1.
    SpectrumAnalyzer::make_w(n, n, w);
    QCOMPARE(w, std::complex<float>(1, 0));
}

void TestSpectrum::everyWindowLengthMatchesTheDirectTransform_data()
{
    QTest::addColumn<int>("length");
    // Pairs of bin numbers, from inclusive and to exclusive: {1, 2, 2, 4} is one band of bin 1 and
    // one of bins 2 and 3.
    QTest::addColumn<QList<int>>("bands");
    // Lengths below, at and past a SIMD vector of bins, padded or not; bands edges
    // together in one vector, apart, and at the last bin.
    QTest::newRow("1 sample") << 1 << QList<int>{0, 1};
    QTest::newRow("2 samples") << 2 << QList<int>{0, 1};
    QTest::newRow("3 samples") << 3 << QList<int>{1, 2};
    QTest::newRow("7 samples, 5 bins") << 7 << QList<int>{1, 2, 2, 4};
    QTest::newRow("9 samples, 9 bins") << 9 << QList<int>{0, 3, 3, 8};
    QTest::newRow("16 samples") << 16 << QList<int>{1, 4, 4, 8, 2, 6};
    // 17 samples are padded to 32 points. The pair 16, 16 is an empty band, which must still be
    // reported, with no values and a share of 0.
    QTest::newRow("17 samples, 17 bins") << 17 << QList<int>{1, 16, 16, 16};
    // Bands may overlap: bins 33 to 39 also belong to two other bands here, so shares need not add
    // up to 100. The last band ends at bin 63, just before the final one.
    QTest::newRow("100 samples")
        << 100 << QList<int>{1, 4, 4, 8, 8, 14, 14, 35, 35, 50, 33, 40, 60, 64};
    QTest::newRow("1000 samples") << 1000 << QList<int>{2, 16, 16, 32, 500, 512};
    QTest::newRow("8192 samples") << 8192 << QList<int>{7, 8, 9, 4000, 4095, 4096};
}

void TestSpectrum::everyWindowLengthMatchesTheDirectTransform()
{
    QFETCH(int, length);
    QFETCH(QList<int>, bands);
    // One sample per second: bin k lies at k / nfft Hz.
    const int nfft = SpectrumAnalyzer::CalcSpectrumNFFT(float(length), length);
    SpectrumAnalyzer a;
    // With a window of 1 s the rate is the length in samples, so any length can be set directly. A
    // taper of 0 lets the direct sum use the samples unweighted.
    configure(a, float(length), 1, 0);
    a.setOutputRhythmsValues(true);
    // 100 samples in 128 points put the bins 0.78125 Hz apart. As nfft is a power of two, the band
    // edges below are exact in float and fall right on their bins.
    const float binHz = float(length) / float(nfft);
    for (qsizetype b = 0; b + 1 < bands.size(); b += 2)
        a.addRhythm(QString::number(b), float(bands[b]) * binHz, float(bands[b + 1]) * binHz);

    // A large offset under small waves: what is left after the mean is the signal.
    constexpr double offset = 1000;
    QList<float> x(length);
    double mean = 0;
    for (int j = 0; j < length; ++j) {
        x[j] = float(offset + std::sin(0.37 * j) + 0.5 * std::cos(2.1 * j + 0.3)
                     + 0.25 * ((j * 7919) % 13 - 6) / 6.0);
        // Summed from the rounded float samples rather than the formula, so the expected values
        // remove the mean of the very data the analyzer gets.
        mean += x[j];
    }
    mean /= length;

    const QList<float> spectrum = a.calculateSpectrum(x);
    QCOMPARE(spectrum.size(), nfft / 2 + 1);
    double peak = 0;
    QList<double> expected(spectrum.size());
    for (int k = 0; k < spectrum.size(); ++k) {
        std::complex<double> sum;
        for (int j = 0; j < length; ++j)
            sum += (double(x[j]) - mean) * std::polar(1.0, -2 * std::numbers::pi * j * k / nfft);
        // Divided by the number of samples, not by nfft, because the padding adds no signal. The 2
        // turns the magnitude of one bin into the amplitude of a sine.
        expected[k] = 2 * std::abs(sum) / length;
        peak = std::max(peak, expected[k]);
    }
    // Float rounding of the transform, and of the mean, summed in float, which leaves a
    // trace of the offset; both far below what a misplaced term would give.
    const double tolerance = 2e-5 * (1 + peak) + 4e-7 * offset;
    double total = 0;
    for (int k = 0; k < spectrum.size(); ++k) {
        total += spectrum[k];
        if (std::abs(spectrum[k] - expected[k]) > tolerance)
            QFAIL(qPrintable(QStringLiteral("bin %1: %2, expected %3").arg(k).arg(spectrum[k])
                                 .arg(expected[k])));
    }

    // The bands' shares are their bins' sums, which the band values hold.
    const QMap<QString, float> rhythms = a.getLastRhythms();
    const QMap<QString, QList<float>> values = a.getLastRhythmsValues();
    // A single sample minus its mean is 0, so there is no total to take shares of; the map is then
    // empty even though bands were added.
    if (!(total > 0)) {
        QVERIFY(rhythms.isEmpty());
        return;
    }
    QVERIFY(std::abs(rhythms.value(SpectrumAnalyzer::SumKey) - total) < 1e-5 * total);
    for (qsizetype b = 0; b + 1 < bands.size(); b += 2) {
        const QString name = QString::number(b);
        QCOMPARE(values.value(name), spectrum.mid(bands[b], bands[b + 1] - bands[b]));
        double sum = 0;
        for (const float v : values.value(name))
            sum += v;
        QVERIFY2(std::abs(rhythms.value(name, -1) - sum * 100 / total) < 1e-4,
                 qPrintable(QStringLiteral("%1: %2, expected %3").arg(name)
                                .arg(rhythms.value(name)).arg(sum * 100 / total)));
    }
    // Summed from a list, the same spectrum gives the same shares.
    const QMap<QString, float> again = a.calculateRhythms(spectrum);
    QCOMPARE(again.keys(), rhythms.keys());
    for (auto it = rhythms.cbegin(); it != rhythms.cend(); ++it)
        QVERIFY(std::abs(again.value(it.key()) - it.value()) < 1e-4f * (1 + it.value()));
}

void TestSpectrum::rhythmsAreEmittedToWhoeverListensNow()
{
    SpectrumAnalyzer a;
    configure(a, 250, 4, 20);
    addStandardBands(a);
    const QList<float> x = referenceInput(250, 1000);
    int heard = 0;
    const auto count = [&heard] { ++heard; };

    a.calculateSpectrum(x);
    // A connection to a lambda without a receiver object can be undone only through this handle.
    const QMetaObject::Connection first =
        QObject::connect(&a, &SpectrumAnalyzer::spectrumRhythmsCalculated, count);
    a.calculateSpectrum(x);
    QCOMPARE(heard, 1);
    QObject::disconnect(first);
    a.calculateSpectrum(x);
    QCOMPARE(heard, 1);
    {
        // Going out of scope destroys the receiver, and Qt drops its connection with it; the next
        // calculation must not be heard.
        QObject receiver;
        QObject::connect(&a, &SpectrumAnalyzer::spectrumRhythmsCalculated, &receiver, count);
        a.calculateSpectrum(x);
        QCOMPARE(heard, 2);
    }
    a.calculateSpectrum(x);
    QCOMPARE(heard, 2);
    // A listener to another signal does not count.
    QObject::connect(&a, &SpectrumAnalyzer::spectrumCalculated, count);
    a.calculateSpectrum(x);
    // The counter now hangs on spectrumCalculated and still stays at 2: calculateSpectrum does not
    // emit that signal, while addDataSample does.
    QCOMPARE(heard, 2);
    QObject::connect(&a, &SpectrumAnalyzer::spectrumRhythmsCalculated, count);
    a.calculateSpectrum(x);
    QCOMPARE(heard, 3);
}

void TestSpectrum::badConfigurationsComputeNothing()
{
    const QList<float> x = sine(250, 1000, 10, 1);

    SpectrumAnalyzer unset;
    QVERIFY(unset.addDataSample(x).isEmpty());
    QVERIFY(unset.calculateSpectrum({}).isEmpty());
    QVERIFY(unset.getFrequencies().isEmpty());
    QCOMPARE(unset.getFrequencyStep(), 0.0f);
    QCOMPARE(unset.calcMaximumDominantFrequency(0, 10, 0), 0.0f);

    SpectrumAnalyzer zeroRate;
    configure(zeroRate, 0, 4, 20);
    QVERIFY(zeroRate.addDataSample(x).isEmpty());
    QVERIFY(zeroRate.getFrequencies().isEmpty());

    SpectrumAnalyzer huge;
    // Must come before configure. An ignored message stands for one warning, and Qt Test fails the
    // test if it does not arrive, so three of configure's four setters have to warn: 1e9 Hz for 4
    // s would be 4e9 samples.
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("too long"));
    configure(huge, 1e9f, 4, 20);
    QVERIFY(huge.getFrequencies().isEmpty());
    QVERIFY(huge.addDataSample(x).isEmpty());

    // A window of another length gives an empty spectrum and no signal.
    SpectrumAnalyzer a;
    configure(a, 250, 4, 20);
    QSignalSpy spy(&a, &SpectrumAnalyzer::spectrumRhythmsCalculated);
    QVERIFY(!a.calculateSpectrum(x).isEmpty());
    QVERIFY(a.calculateSpectrum(x.mid(0, 999)).isEmpty());
    // The refused call also clears the spectrum left by the good one, so an old result cannot be
    // taken for a new one.
    QVERIFY(a.getLastSpectrum().isEmpty());
    QCOMPARE(spy.count(), 1);

    // A step below one sample still moves the window on.
    SpectrumAnalyzer slow;
    // 0.01 s at 20 Hz is 0.2 samples, and the window still moves by one whole sample. Without
    // that, the empty call below would give the same window again.
    configure(slow, 20, 1, 0, 0.01f);
    QVERIFY(!slow.addDataSample(x.mid(0, 20)).isEmpty());
    QVERIFY(slow.addDataSample({}).isEmpty());
    QVERIFY(!slow.addDataSample(x.mid(20, 1)).isEmpty());

    QList<std::complex<float>> buffer = {{5, 5}, {5, 5}, {5, 5}};
    QList<float> two = {1, 2};
    // The buffer grows from 3 to 4 entries. The samples become real parts, and the old fives are
    // overwritten with zeros in the imaginary parts and the padding.
    SpectrumAnalyzer::ConvertDataForFFt(4, two, buffer);
    QCOMPARE(buffer, (QList<std::complex<float>>{{1, 0}, {2, 0}, {0, 0}, {0, 0}}));
    std::vector<std::complex<float>> odd(3, {1, 1});
    std::vector<std::complex<float>> untouched(3, {7, 7});
    // 3 is not a power of two, so fft returns without writing to the output.
    SpectrumAnalyzer::fft(3, odd.data(), untouched.data());
    QCOMPARE(untouched[0], std::complex<float>(7, 7));
}

void TestSpectrum::everySimdTargetGivesTheSameSpectrum()
{
    // Odd lengths leave samples and bins beyond the last whole vector.
    QList<float> x = sine(250, 999, 10, 10, 3);
    for (qsizetype i = 0; i < x.size(); ++i)
        x[i] += float(std::sin(0.7 * i * i));
    QList<QList<float>> spectra;
    QList<QMap<QString, float>> rhythms;
    QStringList names;
    // A new analyzer per target keeps anything prepared under one target from being used under the
    // next.
    forEachSimdTarget([&](const QString& target) {
        SpectrumAnalyzer a;
        // 999 / 250 is 3.996 s, which rounds back to 999 samples, the length calculateSpectrum
        // demands.
        configure(a, 250, 999 / 250.0f, 20);
        addStandardBands(a);
        spectra.append(a.calculateSpectrum(x));
        rhythms.append(a.getLastRhythms());
        names.append(target);
    });
    // The first target is the yardstick. The comparison stands outside the callback because a
    // failing QCOMPARE returns from the function it is in, which there would be only the lambda.
    for (qsizetype t = 1; t < spectra.size(); ++t) {
        QCOMPARE(spectra[t].size(), spectra[0].size());
        for (qsizetype i = 0; i < spectra[0].size(); ++i) {
            // Sums in other orders: the same to float rounding.
            if (std::abs(spectra[t][i] - spectra[0][i]) > 1e-5f * (1 + spectra[0][i]))
                QFAIL(qPrintable(QStringLiteral("%1, bin %2: %3, %4 %5").arg(names[t]).arg(i)
                                     .arg(spectra[t][i]).arg(names[0]).arg(spectra[0][i])));
        }
        for (auto it = rhythms[0].cbegin(); it != rhythms[0].cend(); ++it)
            QVERIFY(std::abs(rhythms[t].value(it.key()) - it.value()) < 1e-4f * (1 + it.value()));
    }
}

TARVEX_TEST_MAIN(TestSpectrum)
#include "tst_spectrum.moc"
