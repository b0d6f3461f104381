/*
 * Calculates second-order coefficients once and leaves the filtering and its state to an owned
 * IIRFilter. If the design is refused, the coefficients 1, 0, 0 make that filter pass its input.
 */
#include "signal/filters/NotchFilter.h"

#include "signal/filters/IIRFilter.h"

#include <cmath>
#include <numbers>

NotchFilter::NotchFilter(float fs, float f0, float width, QObject* parent)
    : AbstractFilter(IIR, QStringLiteral("NotchFilter"), parent)
{
    QList<float> b(3, 0.0f);
    QList<float> a(3, 0.0f);
    if (!Calculate(&b, &a, BandStop, fs, f0, width)) {
        b = {1, 0, 0};
        a = {1, 0, 0};
    }
    filter = std::make_unique<IIRFilter>(&b, &a);
}

NotchFilter::~NotchFilter() = default;

float NotchFilter::InternalProcess(float x)
{
    return filter->Process(x);
}

void NotchFilter::Reset()
{
    filter->Reset();
}

bool NotchFilter::Calculate(QList<float>* b, QList<float>* a, FilterTypeEnum type, float fs,
                            float f0, float width)
{
    if (!b || !a || (type != BandPass && type != BandStop))
        return false;
    if (!(fs > 0.0f) || !std::isfinite(fs))
        return false;
    // The pole radius: a width of 2 Hz at 500 Hz gives 1 - 6 / 500 = 0.988.
    const float r = float(1.0 - 3.0 * std::abs(width) / fs);
    const double omega = 2.0 * std::numbers::pi * f0 / fs;
    const double c = std::cos(omega);
    // 2 - 2 cos(omega) vanishes for a centre on 0 Hz (or a multiple of the rate).
    if (!(2.0 - 2.0 * c > 1e-12))
        return false;
    // Scales the notch so that the sums of b and a are equal, which makes the gain at 0 Hz 1.
    const float k = float((1.0 - 2.0 * r * c + double(r) * r) / (2.0 - 2.0 * c));

    // The peak is one minus the notch, so both share the same a.
    if (type == BandPass)
        *b = {float(1.0 - k), float(2.0 * c * (k - r)), float(double(r) * r - k)};
    else
        *b = {k, float(-2.0 * k * c), k};
    *a = {1.0f, float(-2.0 * r * c), float(double(r) * r)};
    return true;
}
