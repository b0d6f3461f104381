/*
 * Passes the squared intervals of a window to a spectrum analyzer, adds up squared amplitudes per
 * frequency band and derives powers, percentages and ratios from the sums. The caller's analyzer
 * is reconfigured on the way: rate and window length are set before its step is read and the
 * spectrum calculated.
 */
#include "hrv/rr/RRSpectrum.h"

#include "core/numeric/NumericFunctions.h"
#include "signal/spectrum/SpectrumAnalyzer.h"

#include <QMap>

RRSpectrum RRSpectrum::of(const QList<int>& windowMs, bool smoothing, SpectrumAnalyzer* analyzer,
                          const HrvBandTable& bands)
{
    RRSpectrum result;
    const QList<int> values = smoothing ? smoothenVector(windowMs, SmoothingLength) : windowMs;
    const qsizetype n = values.size();
    double total = 0;
    QList<float> squares;
    squares.reserve(n);
    for (int value : values) {
        total += value;
        // Multiplied in 64 bits, since the square of anything above 46340 overflows an int.
        squares.append(float(qint64(value) * qint64(value)));
    }
    const double seconds = total / 1000.0;

    // 300 intervals of 800 ms last 240 s, which makes a rate of 1.25 Hz.
    analyzer->setDataFrequency(float(double(n) / seconds));
    analyzer->setWindowSize(float(seconds));
    const float step = analyzer->getFrequencyStep();

    QMap<QString, double> power;
    for (const HrvBand& band : bands)
        power.insert(band.first, 0.0);
    if (n > 2) {
        result.spectrum = analyzer->calculateSpectrum(squares);
        result.frequencies = analyzer->getFrequencies();
        // Bands may overlap: a bin on a shared edge counts for both. Bin frequencies and
        // limits compare in single precision, so a bin computed at an edge lies on it.
        for (qsizetype i = 0; i < result.spectrum.size(); ++i) {
            const float f = float(i) * step;
            const float amplitude = result.spectrum[i];
            for (const HrvBand& band : bands) {
                if (float(band.second.x()) <= f && f <= float(band.second.y()))
                    power[band.first] += double(amplitude * amplitude);
            }
        }
    }
    // A band the table does not hold reads as 0 here.
    const double p_tp = power.value(QStringLiteral("TP"));
    const double p_hf = power.value(QStringLiteral("HF"));
    const double p_lf = power.value(QStringLiteral("LF"));
    const double p_vlf = power.value(QStringLiteral("VLF"));
    result.tp = step * p_tp;
    result.hf = step * p_hf;
    result.lf = step * p_lf;
    result.vlf = step * p_vlf;
    // With a total of 0, as for two intervals or fewer, the percentages are NaN.
    result.hfPercent = result.hf * 100.0 / result.tp;
    result.lfPercent = result.lf * 100.0 / result.tp;
    result.vlfPercent = result.vlf * 100.0 / result.tp;
    result.lfToHf = p_lf / p_hf;
    // The floor of 0.0001 keeps the divisor away from zero.
    result.ic = (result.hf + result.lf) / (result.vlf <= 0.0001 ? 0.0001 : result.vlf);
    return result;
}
