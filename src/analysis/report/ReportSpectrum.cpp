#include "analysis/report/ReportSpectrum.h"

#include "analysis/report/ReportArtifacts.h"

#include <algorithm>
#include <cmath>

void ReportSpectrum::init()
{
    bands.clear();
    samplingRate = 0;
    frequencyStep = 0;
    spectrum.clear();
    transform.setSize(0);
    peaks.clear();
    power.clear();
    cuts.clear();
    pieces.clear();
    joined.clear();
}

void ReportSpectrum::setData(const QList<double>& samples, double rate,
                             const QList<ReportBand*>& bandList)
{
    samplingRate = rate;
    bands = bandList;
    const int n = int(samples.size());
    const int size = nextPowerOfTwo(n);
    if (n == 0 || !transform.setSize(size)) {
        spectrum.clear();
        transform.setSize(0);
        return;
    }
    double* x = transform.samples();
    std::copy(samples.cbegin(), samples.cend(), x);
    std::fill(x + n, x + size, 0.0);
    transform.forward();

    // The upper half of the transform of real samples mirrors the lower: X[N - k] is the
    // conjugate of X[k], of the same magnitude.
    const ReportComplex* bins = transform.bins();
    spectrum.resize(size);
    double* amplitudes = spectrum.data();
    for (int k = 0; k <= size / 2; ++k) {
        // Not std::abs: its guard against overflow (hypot) costs more than the transform.
        const double re = bins[k].real();
        const double im = bins[k].imag();
        const double a = 2.0 * std::sqrt(re * re + im * im) / n;
        amplitudes[k] = a;
        amplitudes[(size - k) % size] = a;
    }
    frequencyStep = rate / size;

    // Read through a const list: the member shares the caller's, and a loop over it as it
    // is would copy it first.
    for (ReportBand* band : std::as_const(bands)) {
        if (band)
            computeBandSignal(band, n);
    }
}

void ReportSpectrum::computeBandSignal(ReportBand* band, int n)
{
    const int size = transform.size();
    const double binWidth = samplingRate / size;
    // A rate of 0 leaves no bin in any band.
    band->binFrom = binWidth > 0 ? int(band->from / binWidth) : 0;
    band->binTo = binWidth > 0 ? int(band->to / binWidth) : -1;

    // The band signal is -2 Re(y) with y the inverse transform of the band's bins alone.
    // Of real samples, bin k above the middle contributes to Re(y) as bin N - k does and bins
    // 0 and N/2 as themselves, so y's real part is half the real inverse transform of the
    // bins folded onto the lower half: inner bins once per appearance, bins 0 and N/2 twice.
    const ReportComplex* bins = transform.bins();
    ReportComplex* folded = transform.inverseBins();
    std::fill(folded, folded + transform.binCount(), ReportComplex());
    const int last = std::min(band->binTo, size - 1);
    for (int k = std::max(band->binFrom, 0); k <= last; ++k) {
        const int m = k <= size / 2 ? k : size - k;
        folded[m] += (m == 0 || 2 * m == size) ? 2.0 * bins[m] : bins[m];
    }
    transform.inverse();

    // Negated, so the peaks found below are those of the inverted signal; the factor 2 of the
    // one-sided spectrum is in the real inverse transform already.
    QList<double>& signal = band->signal;
    signal.resize(n);
    double* s = signal.data();
    const double* values = transform.values();
    const double scale = -1.0 / size;
    for (int i = 0; i < n; ++i)
        s[i] = values[i] * scale;

    // The peaks, then the mean of those above the mean of all.
    peaks.clear();
    double peakSum = 0;
    double largest = s[0];
    for (int i = 1; i + 1 < n; ++i) {
        largest = std::max(largest, s[i]);
        if (s[i] > s[i - 1] && s[i] > s[i + 1] && s[i + 1] > 0) {
            peakSum += s[i];
            peaks.push_back(s[i]);
        }
    }
    largest = std::max(largest, s[n - 1]);
    const double m1 = peaks.empty() ? 0 : peakSum / double(peaks.size());
    double highSum = 0;
    int highCount = 0;
    for (const double peak : peaks) {
        if (peak > m1) {
            highSum += peak;
            ++highCount;
        }
    }
    const double m2 = highCount > 0 ? highSum / highCount : 0;
    band->amplitude = 2.0 * m2;
    band->maxAmplitude = 2.0 * largest;
    if (band->amplitudeLimit > 0 && band->amplitude > band->amplitudeLimit) {
        band->amplitude = 0;
        band->maxAmplitude = 0;
    }
}

ReportBandStats ReportSpectrum::bandStats(const QList<ReportBand*>& bandList)
{
    ReportBandStats stats;
    stats.spectrum = spectrum;
    stats.frequencyStep = frequencyStep;
    stats.bands = bandList;
    const double step = frequencyStep;
    const bool hasStep = step > 0 && std::isfinite(step);

    // Without a step no entry has a frequency: every band and the total range are empty.
    int rangeFrom = hasStep ? int(0.5 / step) : 0;
    int rangeTo = hasStep ? int(60.0 / step) : -1;
    for (ReportBand* band : bandList) {
        if (!band)
            continue;
        band->binFrom = hasStep ? int(std::ceil(band->from / step)) : 0;
        band->binTo = hasStep ? int(std::floor(band->to / step)) : -1;
        band->sum = 0;
        band->sumSquares = 0;
        if (hasStep) {
            rangeFrom = std::min(rangeFrom, band->binFrom);
            rangeTo = std::max(rangeTo, band->binTo);
        }
    }

    const int count = int(spectrum.size());
    const double* a = spectrum.constData();
    power.resize(count);
    double* squares = power.data();
    for (int k = 0; k < count; ++k)
        squares[k] = a[k] * a[k];
    // Each sum runs over its entries in ascending order, as one pass over the spectrum
    // adding every entry to the ranges that hold it would.
    for (int k = std::max(rangeFrom, 0); k <= std::min(rangeTo, count - 1); ++k) {
        stats.amplitudeSum += a[k];
        stats.powerSum += squares[k];
    }
    for (ReportBand* band : bandList) {
        if (!band)
            continue;
        for (int k = std::max(band->binFrom, 0); k <= std::min(band->binTo, count - 1); ++k) {
            band->sum += a[k];
            band->sumSquares += squares[k];
            // Strictly greater: the lowest entry wins a tie.
            if (a[k] > band->maxValue) {
                band->maxValue = a[k];
                band->dominantFrequency = k * step;
            }
        }
    }

    for (ReportBand* band : bandList) {
        if (!band)
            continue;
        band->percent = stats.amplitudeSum != 0 ? band->sum / stats.amplitudeSum * 100.0 : 0;
        band->power = hasStep ? band->sumSquares / step : 0;
        band->powerIndex = stats.powerSum != 0 ? band->sumSquares * 100.0 / stats.powerSum : 0;
        const int entries = band->binTo - band->binFrom + 1;
        band->average = entries > 0 ? band->sum / entries : 0;
    }
    stats.power = power;
    return stats;
}

QList<ReportPeriod> ReportSpectrum::findArtifactIntervals(const QList<double>& samples,
                                                          double rate)
{
    const int n = int(samples.size());
    if (n == 0 || int(rate) <= 0)
        return {};
    ArtefactScan scan(rate, n);
    scan.feed(samples.constData(), n);
    // The spectrum is left as the last window's, as a search through setData leaves it.
    if (!scan.lastWindow().isEmpty() && !scan.windowValues().isEmpty())
        setData(scan.lastWindow(), rate, bands);
    return scan.periods();
}

void ReportSpectrum::setDataWithoutArtifacts(const QList<double>& samples, double rate,
                                             const QList<ReportPeriod>& periods,
                                             const QList<ReportBand*>& bandList,
                                             double firstSampleTime)
{
    bands = bandList;
    const int n = int(samples.size());
    if (periods.isEmpty() || n == 0 || rate <= 0) {
        setData(samples, rate, bandList);
        return;
    }
    const double o = firstSampleTime;
    cuts.clear();
    for (const ReportPeriod& p : periods) {
        if (n / rate + o > p.start && o < p.end)
            cuts.append({qint64(std::ceil(p.start * rate)), qint64(std::floor(p.end * rate))});
    }
    if (cuts.isEmpty()) {
        setData(samples, rate, bandList);
        return;
    }

    // The runs of samples between the cuts: one ended by a cut is kept from half a second
    // on, the last from a fifth of a second on.
    pieces.clear();
    const qint64 base = qint64(std::floor(rate * o));
    int next = 0;
    int runFirst = 0;
    int runCount = 0;
    for (int i = 0; i < n; ++i) {
        const qint64 j = base + i;
        while (next < cuts.size() && cuts[next].last < j)
            ++next;
        if (next >= cuts.size() || j < cuts[next].first) {
            if (runCount == 0)
                runFirst = i;
            ++runCount;
            continue;
        }
        if (j == cuts[next].last)
            ++next;
        if (runCount >= 0.5 * rate)
            pieces.append({runFirst, runCount});
        runCount = 0;
    }
    if (runCount > 0 && runCount >= int(0.2 * rate))
        pieces.append({runFirst, runCount});

    // Each piece with a Hann edge of a tenth of a second at both ends, as applyHannTaper
    // gives it.
    qsizetype total = 0;
    for (const Piece& piece : std::as_const(pieces))
        total += piece.count;
    joined.resize(total);
    double* out = joined.data();
    for (const Piece& piece : std::as_const(pieces)) {
        const double seconds = piece.count / rate;
        hannTaperInto(piece.count, 10.0 / seconds, false, taper);
        const double* in = samples.constData() + piece.first;
        for (int i = 0; i < piece.count; ++i)
            out[i] = in[i] * taper.edge[std::size_t(i)] * taper.factor;
        out += piece.count;
    }
    setData(joined, rate, bandList);
}
