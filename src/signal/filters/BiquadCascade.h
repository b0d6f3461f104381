#pragma once

#include "signal/filters/FilterBank.h"

#include <array>
#include <vector>

// Butterworth sections in double precision, shared by CFIRFilter and FIRfilter:
// coefficients c0, c1, c2 (feed-forward) and c3, c4 (feedback, added), and per
// section the current input, the two previous inputs and the two previous outputs.
class BiquadCascade
{
public:
    // K = order / 2 sections of the bilinear Butterworth low-pass at cutoff; with
    // negate set, c1 and c3 change sign (z -> -z), which turns a low-pass at
    // fs/2 - f into the high-pass at f.
    void design(int order, double cutoff, double fs, bool negate);
    // Sections given as c0, c1, c2, c3, c4; state starts at zero.
    void setSections(const std::vector<std::array<double, 5>>& sections);
    void clear();
    void reset();
    bool isEmpty() const { return coefficients.empty(); }
    int sectionCount() const { return int(coefficients.size()); }
    // The sections in the form a filter bank runs them.
    void appendSections(FilterBank::Chain& chain) const;

    float process(float x)
    {
        const std::size_t count = coefficients.size();
        for (std::size_t k = 0; k < count; ++k) {
            const std::array<double, 5>& c = coefficients[k];
            std::array<double, 5>& s = states[k];
            s[0] = x;
            const double y = c[0] * s[0] + c[1] * s[1] + c[2] * s[2] + c[3] * s[3] + c[4] * s[4];
            s[4] = s[3];
            s[2] = s[1];
            s[1] = s[0];
            s[3] = y;
            x = float(y);
        }
        return x;
    }

private:
    std::vector<std::array<double, 5>> coefficients;
    std::vector<std::array<double, 5>> states;
};
