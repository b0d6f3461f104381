#include "analysis/report/ReportKernels.h"

#include "signal/spectrum/Radix2Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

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
    result.reserve(count);
    const double ratio = double(count) / double(n);
    for (int i = 0; i < count; ++i) {
        const double x = i / ratio;
        const int k = int(x);
        result.append(interpolate(k, x - k));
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
    return resample(values, count, [&](int k, double t) {
        if (k >= 0 && k < n - 1)
            return (1.0 - t) * values[k] + t * values[k + 1];
        return valueAt(values, k);
    });
}

QList<double> interpolateBicubic(const QList<double>& values, int count)
{
    const int n = int(values.size());
    return resample(values, count, [&](int k, double t) {
        if (k > 0 && k < n - 2) {
            const double p0 = values[k - 1];
            const double p1 = values[k];
            const double p2 = values[k + 1];
            const double p3 = values[k + 2];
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
    result.reserve(n);
    for (const ReportComplex& v : values)
        result.append(std::conj(v));
    if (!fftInPlace(result.data(), n))
        return {};
    for (ReportComplex& v : result)
        v = {v.real() / n, -v.imag() / n};
    return result;
}

QList<double> applyHannTaper(const QList<double>& samples, double percent, bool normalise)
{
    QList<double> result = samples;
    if (percent <= 0)
        return result;
    percent = std::min(percent, 50.0);
    const int n = int(result.size());
    const double length = 2.0 * n * percent / 100.0;
    if (length == 0 || length > n)
        return result;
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
        result[j] *= w;
        result[n - 1 - j] *= w;
    }
    if (normalise) {
        const double d = n - length + windowSum;
        const double factor = d == 0 ? 1.0 : n / d;
        for (double& v : result)
            v *= factor;
    }
    return result;
}
