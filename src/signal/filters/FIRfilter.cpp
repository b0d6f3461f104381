/*
 * Filters each sample through a biquad cascade that the constructor designs once. calcCoefs is a
 * separate path: it fills the tap list with an ideal response, which the sample path does not
 * read. Reset clears the cascade and zeroes a delay line as long as the tap list.
 */
#include "signal/filters/FIRfilter.h"

#include <cmath>
#include <numbers>

FIRfilter::FIRfilter(FilterTypeEnum type, WindowTypeEnum window, int order, float fs,
                     float cutoff, QObject* parent)
    : AbstractFilter(FIR, QStringLiteral("FIRFilter"), parent)
{
    Q_UNUSED(window);
    if (order % 2)
        ++order;
    this->order = order;
    if (!(fs > 0.0f) || !std::isfinite(fs))
        return;
    const bool high = type == HighPass;
    // A high-pass cut-off is handed on mirrored about a quarter of the rate: at fs 500, 100 Hz
    // becomes 150 Hz.
    if (high)
        cutoff = fs * 0.5f - cutoff;
    cascade.design(order, cutoff, fs, high);
}

void FIRfilter::Reset()
{
    tapDelay.fill(0.0f, taps.size());
    cascade.reset();
}

void FIRfilter::calcCoefs(FilterTypeEnum type, int order, float f1, float f2, float fs)
{
    taps.resize(std::max(0, order + 1));
    if (order < 0 || !(fs > 0.0f))
        return;
    // Odd orders have no centre tap, so a band-stop has no meaningful ideal response.
    if (type == BandStop && order % 2)
        return;
    constexpr double pi = std::numbers::pi;
    const double w1 = 2.0 * pi * f1 / fs;
    const double w2 = 2.0 * pi * f2 / fs;
    const double centre = order / 2.0;
    for (int i = 0; i <= order; ++i) {
        // Order 4 gives distances 2, 1, 0, 1, 2; order 3 gives 1.5, 0.5, 0.5, 1.5 and never takes
        // the n == 0 branch.
        const double n = std::abs(i - centre);
        double tap = 0.0;
        if (n == 0.0) {
            switch (type) {
            case LowPass: tap = 2.0 * f1 / fs; break;
            case HighPass: tap = 1.0 - 2.0 * f2 / fs; break;
            case BandPass: tap = 2.0 * (f2 - f1) / fs; break;
            case BandStop: tap = 1.0 - 2.0 * (f2 - f1) / fs; break;
            }
        } else {
            switch (type) {
            case LowPass: tap = std::sin(n * w1) / (pi * n); break;
            // The sin(pi * n) term vanishes for whole n but not for the half distances of odd
            // orders.
            case HighPass: tap = (std::sin(pi * n) - std::sin(n * w2)) / (pi * n); break;
            case BandPass: tap = (std::sin(n * w2) - std::sin(n * w1)) / (pi * n); break;
            case BandStop: tap = (std::sin(n * w1) - std::sin(n * w2)) / (pi * n); break;
            }
        }
        taps[i] = float(tap);
    }
}
