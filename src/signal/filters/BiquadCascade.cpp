/*
 * Fills the coefficients and the per-section memory that process walks with one shared index, so
 * both vectors are replaced together and keep equal lengths. Resetting clears only the memory,
 * while an empty cascade returns its input unchanged.
 */
#include "signal/filters/BiquadCascade.h"

#include <cmath>
#include <numbers>

void BiquadCascade::design(int order, double cutoff, double fs, bool negate)
{
    clear();
    // An odd order loses its last pole: 5 gives two sections, and anything below 2 leaves the
    // cascade empty.
    const int count = order / 2;
    if (count <= 0)
        return;
    coefficients.resize(count);
    states.assign(count, {0, 0, 0, 0, 0});

    const double a = std::tan(std::numbers::pi * cutoff / fs);
    const double a2 = a * a;
    for (int k = 0; k < count; ++k) {
        const double r = std::sin((2.0 * k + 1.0) * std::numbers::pi / (4.0 * count));
        const double s = a2 + 2.0 * a * r + 1.0;
        // The feed-forward terms sum to 4 * a2, as does s minus both feedback terms, so each
        // section has gain 1 at 0 Hz.
        std::array<double, 5> c = {a2, 2.0 * a2, a2, 2.0 * (1.0 - a2), -(a2 - 2.0 * a * r + 1.0)};
        if (s != 0.0) {
            for (double& v : c)
                v /= s;
        }
        if (negate) {
            c[1] = -c[1];
            c[3] = -c[3];
        }
        coefficients[k] = c;
    }
}

void BiquadCascade::setSections(const std::vector<std::array<double, 5>>& sections)
{
    coefficients = sections;
    states.assign(sections.size(), {0, 0, 0, 0, 0});
}

void BiquadCascade::clear()
{
    coefficients.clear();
    states.clear();
}

void BiquadCascade::reset()
{
    for (auto& s : states)
        s = {0, 0, 0, 0, 0};
}

void BiquadCascade::appendSections(FilterBank::Chain& chain) const
{
    for (const std::array<double, 5>& c : coefficients)
        chain.push_back({c[0], c[1], c[2], c[3], c[4]});
}
