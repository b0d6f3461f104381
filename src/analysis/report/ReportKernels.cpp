/*
 * Resamples value lists, moves samples between time and frequency, and weights the ends of a
 * stretch. Both interpolators hand their formula to one position loop, both complex transforms run
 * through fftInPlace, and the tapers are worked out in hannTaperInto. RealAmplitudes keeps its
 * tables between calls: setSize builds what compute reads, so it has to succeed first.
 */
#include "analysis/report/ReportKernels.h"

#include "signal/spectrum/Radix2Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The clamp covers the border positions that the interpolation formulas leave out. The list must
// not be empty, which resample ensures by refusing fewer than two values.
double valueAt(const QList<double>& values, int k)
{
    return values[std::clamp(k, 0, int(values.size()) - 1)];
}

template<typename Interpolate>
QList<double> resample(const QList<double>& values, int count, Interpolate interpolate)
{
    const int n = int(values.size());
    QList<double> result;
    if (n < 2 || count <= 0)
        return result;
    // Written through a pointer: appending checks the capacity at every value.
    result.resize(count);
    double* out = result.data();
    // With 4 values and count 8 the ratio is 2, so output 7 reads position 3.5: k is 3 and the
    // fraction is 0.5.
    const double ratio = double(count) / double(n);
    for (int i = 0; i < count; ++i) {
        const double x = i / ratio;
        const int k = int(x);
        out[i] = interpolate(k, x - k);
    }
    return result;
}

}

int nextPowerOfTwo(int n)
{
    int size = 1;
    while (size < n)
        size *= 2;
    return size;
}

QList<double> interpolateBilinear(const QList<double>& values, int count)
{
    const int n = int(values.size());
    const double* v = values.constData();
    return resample(values, count, [&](int k, double t) {
        if (k >= 0 && k < n - 1)
            return (1.0 - t) * v[k] + t * v[k + 1];
        return valueAt(values, k);
    });
}

QList<double> interpolateBicubic(const QList<double>& values, int count)
{
    const int n = int(values.size());
    const double* v = values.constData();
    return resample(values, count, [&](int k, double t) {
        // The cubic needs one value before k and two after it. It gives p1 at t = 0 and p2 at t =
        // 1, so inner intervals meet without a jump.
        if (k > 0 && k < n - 2) {
            const double p0 = v[k - 1];
            const double p1 = v[k];
            const double p2 = v[k + 1];
            const double p3 = v[k + 2];
            return p1 + t / 2.0
                   * (p2 - p0
                      + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3
                             + t * (3.0 * (p1 - p2) + p3 - p0)));
        }
        return valueAt(values, k);
    });
}

bool fftInPlace(ReportComplex* data, int n)
{
    return BasicRadix2Fft<double>::transform(n, data, data);
}

QList<ReportComplex> fft(const QList<ReportComplex>& values)
{
    QList<ReportComplex> result = values;
    if (result.isEmpty())
        return result;
    if (!fftInPlace(result.data(), int(result.size())))
        return {};
    return result;
}

QList<ReportComplex> inverseFft(const QList<ReportComplex>& values)
{
    const int n = int(values.size());
    QList<ReportComplex> result;
    if (n == 0)
        return result;
    // The inverse comes from the forward transform as conj(fft(conj(X))) / n; the last loop does
    // the outer conjugate and the division together.
    result.reserve(n);
    for (const ReportComplex& v : values)
        result.append(std::conj(v));
    if (!fftInPlace(result.data(), n))
        return {};
    for (ReportComplex& v : result)
        v = {v.real() / n, -v.imag() / n};
    return result;
}

HannTaper hannTaper(int n, double percent, bool normalise)
{
    HannTaper taper;
    hannTaperInto(n, percent, normalise, taper);
    return taper;
}

void hannTaperInto(int n, double percent, bool normalise, HannTaper& taper)
{
    taper.edge.assign(std::size_t(std::max(n, 0)), 1.0);
    taper.factor = 1.0;
    if (percent <= 0)
        return;
    percent = std::min(percent, 50.0);
    // Length of both edges together, as one Hann window: 100 samples at 10 percent give 20, so 10
    // per edge. The cap at 50 percent keeps the edges from overlapping.
    const double length = 2.0 * n * percent / 100.0;
    if (length == 0 || length > n)
        return;
    const int whole = int(length);
    double windowSum = 0;
    auto weight = [length](int i) {
        return (1.0 - std::cos(2.0 * std::numbers::pi * i / length)) / 2.0;
    };
    for (int i = 0; i < whole; ++i)
        windowSum += weight(i);
    const int edge = int(length / 2);
    for (int j = 0; j < edge; ++j) {
        const double w = weight(j);
        taper.edge[std::size_t(j)] = w;
        taper.edge[std::size_t(n - 1 - j)] = w;
    }
    if (normalise) {
        // Untapered samples count 1 each and the edges count as the window's sum: in the same
        // example d = 100 - 20 + 10 = 90 and the factor is about 1.11. One sample at 50 percent
        // gives d = 0 and keeps factor 1.
        const double d = n - length + windowSum;
        taper.factor = d == 0 ? 1.0 : n / d;
    }
}

QList<double> applyHannTaper(const QList<double>& samples, double percent, bool normalise)
{
    QList<double> result = samples;
    const HannTaper taper = hannTaper(int(result.size()), percent, normalise);
    for (qsizetype i = 0; i < result.size(); ++i)
        result[i] = result[i] * taper.edge[std::size_t(i)] * taper.factor;
    return result;
}

bool RealAmplitudes::setSize(int n)
{
    if (n < 4 || !BasicRadix2Fft<double>::isPowerOfTwo(n)) {
        points = 0;
        return false;
    }
    if (n == points)
        return true;
    points = n;
    half.setSize(n / 2);
    pairs.assign(std::size_t(n / 2), ReportComplex());
    twiddles.resize(std::size_t(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
        twiddles[std::size_t(k)] = BasicRadix2Fft<double>::twiddle(k, n);
    return true;
}

void RealAmplitudes::compute(const double* samples, int count, double* out)
{
    const int h = points / 2;
    count = std::clamp(count, 0, points);
    // A std::complex is two adjacent doubles, so a plain copy makes even samples real parts and
    // odd ones imaginary parts. The tail is zeroed on each call because the transform overwrites
    // pairs.
    auto* z = reinterpret_cast<double*>(pairs.data());
    std::copy(samples, samples + count, z);
    std::fill(z + count, z + points, 0.0);
    half.transform(pairs.data(), pairs.data());
    // X[k] = (E - i w^k O) / 2 with E = Z[k] + conj(Z[h - k]), O = Z[k] - conj(Z[h - k]),
    // Z[h] = Z[0].
    for (int k = 0; k <= h; ++k) {
        // Z has h entries and repeats after them, so index h wraps to 0. Bin 0 thus becomes |Re
        // Z[0] + Im Z[0]| and bin h |Re Z[0] - Im Z[0]|.
        const ReportComplex a = pairs[std::size_t(k == h ? 0 : k)];
        const ReportComplex b = pairs[std::size_t(k == 0 ? 0 : h - k)];
        const double er = a.real() + b.real();
        const double ei = a.imag() - b.imag();
        const double orr = a.real() - b.real();
        const double oi = a.imag() + b.imag();
        const double c = twiddles[std::size_t(k)].real();
        const double s = twiddles[std::size_t(k)].imag();
        const double re = er + (c * oi + s * orr);
        const double im = ei - (c * orr - s * oi);
        out[k] = 0.5 * std::sqrt(re * re + im * im);
    }
}
