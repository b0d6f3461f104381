/*
 * Correlates a signal with a wavelet tuned to one frequency and gives one value per sample, signed
 * for the real kinds and a magnitude for the two complex ones. The length, kind and rate set by
 * initialize() have to be in place before transform(), which derives a scale from them and the
 * frequency. It then lays out the wavelet around a centre, extends the samples at both ends and
 * takes a dot product at each position. The sampled wavelet outlives the call and is remade only
 * when kind, w0 or scale changes or it is too short for the window.
 */
#include "analysis/ecg/CWT.h"

#include "analysis/ecg/EcgKernels.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double TwoPi = 6.28;
constexpr double TinyValue = 1e-7;
constexpr int TinyValuesBeforeCut = 15;
} // namespace

void CWT::initialize(int size, int kind, double w0, double rate)
{
    this->size = size > 0 ? size : 0;
    this->kind = kind;
    this->w0 = w0;
    // A rate of 0 leaves the rate set earlier in force.
    if (rate != 0.0)
        this->rate = rate;
    count = this->size;
    // Every transform writes all of it.
    output.resize(this->size);
    realTable.clear();
    imagTable.clear();
    supportFound = false;
    support = 0;
}

double CWT::scaleFactor(int kind, double w0)
{
    static const double factors[] = {0.22222, 0.15833, 1.0, 1.0, 0.0, 0.2, 0.16,
                                     0.224, 0.272, 0.316, 0.354, 0.388, 0.42};
    // The factor of kind 4 grows with w0, so its slot in the table is only a placeholder: w0 = 6
    // gives 0.9534.
    if (kind == 4)
        return 0.1589 * w0;
    if (kind < 0 || kind > 12)
        return 0.0;
    return factors[kind];
}

void CWT::sample(double t, double& re, double& im) const
{
    const double g = std::exp(-t * t / 2.0);
    const double t2 = t * t;
    im = 0.0;
    switch (kind) {
    case 0: re = (1.0 - t2) * g; break;
    case 1: re = t * g; break;
    case 2: re = (std::cos(TwoPi * t) - std::sin(TwoPi * t)) * g; break;
    case 3:
        re = std::cos(TwoPi * t) * g;
        im = std::sin(TwoPi * t) * g;
        break;
    case 4: {
        const double c = std::exp(-w0 * w0 / 2.0);
        re = (std::cos(w0 * t) - c) * g;
        im = (std::sin(w0 * t) - c) * g;
        break;
    }
    case 5: re = g; break;
    case 6: re = -t * g; break;
    case 7: re = (t2 - 1.0) * g; break;
    case 8: re = (3.0 * t - t2 * t) * g; break;
    case 9: re = (3.0 - 6.0 * t2 + t2 * t2) * g; break;
    case 10: re = (10.0 * t2 * t - 15.0 * t - t2 * t2 * t) * g; break;
    case 11: re = (45.0 * t2 - 15.0 - 15.0 * t2 * t2 + t2 * t2 * t2) * g; break;
    case 12: re = (105.0 * t - 105.0 * t2 * t + 21.0 * t2 * t2 * t - t2 * t2 * t2 * t) * g; break;
    default: re = 0.0; break;
    }
}

// Mirroring does not repeat the edge sample: p = -1 reads samples[1] and p = size reads
// samples[size - 2]. Without it, an edge value of exactly 0 cannot be asked for, as 0 selects the
// first or last sample.
double CWT::edgeSample(int p) const
{
    if (p < 0) {
        if (mirror)
            return samples[-p];
        return leftValue != 0.0 ? leftValue : samples[0];
    }
    if (p >= size) {
        if (mirror)
            return samples[2 * (size - 1) - p];
        return rightValue != 0.0 ? rightValue : samples[size - 1];
    }
    return samples[p];
}

void CWT::tabulate(double scale, bool complex)
{
    Tabulated& t = tabulated;
    t.kind = kind;
    t.w0 = w0;
    t.scale = scale;
    t.decayed = false;
    t.re.clear();
    t.im.clear();
    // Positive offsets until the wavelet has decayed (more than 15 tiny values seen).
    int tiny = 0;
    for (int i = 0; i < size; ++i) {
        double r, m;
        sample(i / scale, r, m);
        t.re.push_back(r);
        if (complex)
            t.im.push_back(m);
        // Tiny values are counted over the whole run, not in a row, and the 16th ends the table. A
        // single one must not end it, since a wavelet also passes through zero near its middle:
        // kind 1 is 0 at i = 0.
        if (std::fabs(r) < TinyValue && ++tiny > TinyValuesBeforeCut) {
            t.decayed = true;
            break;
        }
    }
    const int count = int(t.re.size());
    t.negativeRe.assign(count, 0.0);
    t.negativeIm.assign(complex ? count : 0, 0.0);
    // The negative side takes the length of the positive one. Its index 0 stays 0 and is never
    // read, as offset 0 comes from the positive side.
    for (int i = 1; i < count; ++i) {
        double r, m;
        sample(-i / scale, r, m);
        t.negativeRe[i] = r;
        if (complex)
            t.negativeIm[i] = m;
    }
}

double* CWT::transform(const double* samples, double frequency, bool mirror, double leftValue,
                       double rightValue)
{
    this->samples = samples;
    this->mirror = mirror;
    this->leftValue = leftValue;
    this->rightValue = rightValue;
    if (size == 0 || !samples) {
        std::fill(output.begin(), output.end(), 0.0);
        return output.data();
    }

    // The scale is the number of samples per unit of t: kind 0 at 1000 Hz and a frequency of 10
    // gives 22.222. The negated test below also catches NaN, which a plain scale <= 0 would let
    // through.
    const double scale = rate * scaleFactor(kind, w0) / frequency;
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        // Unknown kind or a frequency of 0: no wavelet to correlate with.
        output.assign(size, 0.0);
        return output.data();
    }
    const bool complex = kind == 3 || kind == 4;
    const Tabulated& t = tabulated;
    // A decayed table fits any size, but one cut at a smaller size lacks the outer offsets a
    // longer window needs. The reference t sees the remade table.
    if (t.kind != kind || t.w0 != w0 || t.scale != scale
        || (!t.decayed && int(t.re.size()) < size))
        tabulate(scale, complex);

    // The table as it would be made for this size: cut where it decayed, or at the size.
    const int decayedAt = int(t.re.size()) - 1;
    supportFound = t.decayed && decayedAt < size;
    // The last tiny value is left out: a decayed table of 200 entries gives support 200 - 1 = 199,
    // so offsets -198 to 198 and a width of 397.
    support = supportFound ? decayedAt : size;
    const int width = 2 * support - 1;
    const int center = support - 1;
    realTable.assign(width, 0.0);
    imagTable.assign(complex ? width : 0, 0.0);
    for (int i = 0; i < support; ++i) {
        realTable[center + i] = t.re[i];
        if (complex)
            imagTable[center + i] = t.im[i];
    }
    for (int i = 1; i < support; ++i) {
        realTable[center - i] = t.negativeRe[i];
        if (complex)
            imagTable[center - i] = t.negativeIm[i];
    }

    // Mirroring stays inside the array: |p - a| < support <= size.
    padded.resize(size + 2 * center);
    std::copy(samples, samples + size, padded.begin() + center);
    // With size 5 and center 2 the padded array reads s2 s1, s0 to s4, s3 s2.
    if (mirror) {
        for (int j = 0; j < center; ++j) {
            padded[j] = samples[center - j];
            padded[center + size + j] = samples[size - 2 - j];
        }
    } else {
        for (int j = 0; j < center; ++j) {
            padded[j] = edgeSample(j - center);
            padded[center + size + j] = edgeSample(size + j);
        }
    }

    // Dividing by the root of the scale keeps the wavelet's energy alike at every scale, so
    // results at different frequencies can be compared.
    const double norm = 1.0 / std::sqrt(scale);
    const double* rt = realTable.data();
    const double* it = imagTable.data();
    int a = 0;
    // Kind 2 is real too but needs a divisor of its own, so it goes through the loop below, which
    // a = size skips for the others.
    if (!complex && kind != 2) {
        // Most wavelets are real: a plain correlation.
        EcgKernels::correlate(padded.data(), rt, width, size, norm, output.data());
        a = size;
    }
    for (; a < size; ++a) {
        // The window starting at padded[a] has samples[a] under offset 0 of the wavelet; the last
        // one ends exactly at the end of padded.
        const double* x = padded.data() + a;
        const double r = EcgKernels::dot(x, rt, width);
        double value = r;
        if (complex) {
            const double m = EcgKernels::dot(x, it, width);
            value = std::sqrt(r * r + m * m) / (kind == 3 ? std::sqrt(TwoPi)
                                                          : std::pow(3.14, 0.25));
        } else if (kind == 2) {
            value = r / std::sqrt(TwoPi);
        }
        output[a] = value * norm;
    }
    return output.data();
}

std::size_t CWT::heldBytes() const
{
    // Capacities are counted, not sizes, because an array that shrinks keeps its room.
    const Tabulated& t = tabulated;
    return sizeof(double)
           * (output.capacity() + realTable.capacity() + imagTable.capacity() + padded.capacity()
              + t.re.capacity() + t.im.capacity() + t.negativeRe.capacity()
              + t.negativeIm.capacity());
}

void CWT::release()
{
    output = {};
    realTable = {};
    imagTable = {};
    padded = {};
    // The fresh table has kind -1, which matches no valid kind, so the next real transform samples
    // the wavelet again. With size 0, transform() returns early until initialize() is called.
    tabulated = {};
    samples = nullptr;
    size = 0;
    count = 0;
}
