/*
 * Places a pair of zeros on the unit circle at f0 and poles at the same angle with radius r; a
 * bank can take over the section.
 */
#include "signal/filters/NotchFilter2.h"

#include <cmath>
#include <numbers>

NotchFilter2::NotchFilter2(float fs, float f0, float width, QObject* parent)
    : AbstractFilter(IIR, QStringLiteral("N2"), parent), fs(fs), f0(f0)
{
    if (!(fs > 0.0f) || !std::isfinite(fs))
        return;
    // An earlier return leaves the defaults, b0 = 1 and the rest 0.
    designed = true;
    r = 1.0 - 3.0 * width / fs;
    const double omega = 2.0 * std::numbers::pi * f0 / fs;
    const double c = std::cos(omega);
    b0 = 1.0;
    b1 = -2.0 * c;
    b2 = 1.0;
    a1 = -2.0 * r * c;
    a2 = r * r;
}

void NotchFilter2::Reset()
{
    x1 = x2 = y1 = y2 = 0.0;
}

void NotchFilter2::appendSections(FilterBank::Chain& chain) const
{
    // Subtracting a1 y1 rounds exactly like adding (-a1) y1.
    if (designed)
        chain.push_back({b0, b1, b2, -a1, -a2});
}
