#include "analysis/ecg/CWT.h"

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
    if (rate != 0.0)
        this->rate = rate;
    count = this->size;
    output.assign(this->size, 0.0);
    realTable.clear();
    imagTable.clear();
    supportFound = false;
    support = 0;
}

double CWT::scaleFactor(int kind, double w0)
{
    static const double factors[] = {0.22222, 0.15833, 1.0, 1.0, 0.0, 0.2, 0.16,
                                     0.224, 0.272, 0.316, 0.354, 0.388, 0.42};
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

double* CWT::transform(const double* samples, double frequency, bool mirror, double leftValue,
                       double rightValue)
{
    this->samples = samples;
    this->mirror = mirror;
    this->leftValue = leftValue;
    this->rightValue = rightValue;
    if (size == 0 || !samples)
        return output.data();

    const double scale = rate * scaleFactor(kind, w0) / frequency;
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        // Unknown kind or a frequency of 0: no wavelet to correlate with.
        output.assign(size, 0.0);
        return output.data();
    }
    const bool complex = kind == 3 || kind == 4;

    // Positive offsets until the wavelet has decayed (more than 15 tiny values seen).
    std::vector<double> re, im;
    re.reserve(64);
    im.reserve(complex ? 64 : 0);
    supportFound = false;
    support = size;
    int tiny = 0;
    for (int i = 0; i < size; ++i) {
        double r, m;
        sample(i / scale, r, m);
        re.push_back(r);
        if (complex)
            im.push_back(m);
        if (std::fabs(r) < TinyValue && ++tiny > TinyValuesBeforeCut) {
            support = i;
            supportFound = true;
            break;
        }
    }

    const int width = 2 * support - 1;
    const int center = support - 1;
    realTable.assign(width, 0.0);
    imagTable.assign(complex ? width : 0, 0.0);
    for (int i = 0; i < support; ++i) {
        realTable[center + i] = re[i];
        if (complex)
            imagTable[center + i] = im[i];
    }
    for (int i = 1; i < support; ++i) {
        double r, m;
        sample(-i / scale, r, m);
        realTable[center - i] = r;
        if (complex)
            imagTable[center - i] = m;
    }

    // Mirroring stays inside the array: |p - a| < support <= size.
    padded.resize(size + 2 * center);
    for (int j = 0; j < int(padded.size()); ++j)
        padded[j] = edgeSample(j - center);

    const double norm = 1.0 / std::sqrt(scale);
    const double* rt = realTable.data();
    const double* it = imagTable.data();
    for (int a = 0; a < size; ++a) {
        const double* x = padded.data() + a;
        double r = 0.0;
        for (int k = 0; k < width; ++k)
            r += x[k] * rt[k];
        double value = r;
        if (complex) {
            double m = 0.0;
            for (int k = 0; k < width; ++k)
                m += x[k] * it[k];
            value = std::sqrt(r * r + m * m) / (kind == 3 ? std::sqrt(TwoPi)
                                                          : std::pow(3.14, 0.25));
        } else if (kind == 2) {
            value = r / std::sqrt(TwoPi);
        }
        output[a] = value * norm;
    }
    return output.data();
}

void CWT::release()
{
    output = {};
    realTable = {};
    imagTable = {};
    padded = {};
    samples = nullptr;
    size = 0;
    count = 0;
}
