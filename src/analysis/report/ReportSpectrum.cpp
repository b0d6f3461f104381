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
    transform.clear();
    scratch.clear();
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
    if (n == 0) {
        spectrum.clear();
        transform.clear();
        return;
    }
    const int size = nextPowerOfTwo(n);
    transform.resize(size);
    for (int i = 0; i < n; ++i)
        transform[i] = {samples[i], 0.0};
    std::fill(transform.begin() + n, transform.end(), ReportComplex());
    fftInPlace(transform.data(), size);

    spectrum.resize(size);
    for (int k = 0; k < size; ++k)
        spectrum[k] = 2.0 * std::abs(transform[k]) / n;
    frequencyStep = rate / size;

    for (ReportBand* band : bands) {
        if (band)
            computeBandSignal(band, n);
    }
}

void ReportSpectrum::computeBandSignal(ReportBand* band, int n)
{
    const int size = int(transform.size());
    const double binWidth = samplingRate / size;
    // A rate of 0 leaves no bin in any band.
    band->binFrom = binWidth > 0 ? int(band->from / binWidth) : 0;
    band->binTo = binWidth > 0 ? int(band->to / binWidth) : -1;

    // Inverse transform of the band's positive-frequency bins, conjugated in place.
    scratch.resize(size);
    for (int k = 0; k < size; ++k) {
        scratch[k] = (k >= band->binFrom && k <= band->binTo) ? std::conj(transform[k])
                                                              : ReportComplex();
    }
    fftInPlace(scratch.data(), size);

    // Negated, so the peaks found below are those of the inverted signal; the factor 2
    // restores the amplitude of the one-sided spectrum.
    QList<double>& s = band->signal;
    s.resize(n);
    for (int i = 0; i < n; ++i)
        s[i] = -2.0 * scratch[i].real() / size;

    double peakSum = 0;
    int peakCount = 0;
    for (int i = 1; i + 1 < n; ++i) {
        if (s[i] > s[i - 1] && s[i] > s[i + 1] && s[i + 1] > 0) {
            peakSum += s[i];
            ++peakCount;
        }
    }
    const double m1 = peakCount > 0 ? peakSum / peakCount : 0;
    double highSum = 0;
    int highCount = 0;
    for (int i = 1; i + 1 < n; ++i) {
        if (s[i] > s[i - 1] && s[i] > s[i + 1] && s[i + 1] > 0 && s[i] > m1) {
            highSum += s[i];
            ++highCount;
        }
    }
    const double m2 = highCount > 0 ? highSum / highCount : 0;
    band->amplitude = 2.0 * m2;
    band->maxAmplitude = 2.0 * *std::max_element(s.cbegin(), s.cend());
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

    power.resize(spectrum.size());
    double* squares = power.data();
    for (int k = 0; k < spectrum.size(); ++k) {
        const double a = spectrum[k];
        const double a2 = a * a;
        squares[k] = a2;
        if (k >= rangeFrom && k <= rangeTo) {
            stats.amplitudeSum += a;
            stats.powerSum += a2;
        }
        for (ReportBand* band : bandList) {
            if (!band || k < band->binFrom || k > band->binTo)
                continue;
            band->sum += a;
            band->sumSquares += a2;
            if (a > band->maxValue) {
                band->maxValue = a;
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
