#include "analysis/report/ReportKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

bool isPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Twiddles and bit-reversed order of one transform size. The butterflies are those of
// the recursive even/odd split, evaluated stage by stage.
struct FftPlan
{
    int n = 0;
    std::vector<int> reversed;
    // Stage with half size h keeps its h twiddles at [h - 1, 2h - 1).
    std::vector<ReportComplex> twiddles;

    void setSize(int size)
    {
        n = size;
        int bits = 0;
        while ((1 << bits) < n)
            ++bits;
        reversed.assign(n, 0);
        for (int i = 0; i < n; ++i) {
            int value = i;
            int r = 0;
            for (int b = 0; b < bits; ++b) {
                r = (r << 1) | (value & 1);
                value >>= 1;
            }
            reversed[i] = r;
        }
        twiddles.assign(n > 1 ? n - 1 : 0, ReportComplex());
        for (int h = 1; h < n; h *= 2) {
            for (int j = 0; j < h; ++j) {
                if (j == 0) {
                    twiddles[h - 1] = {1.0, 0.0};
                    continue;
                }
                const double angle = -2.0 * std::numbers::pi * j / (2.0 * h);
                twiddles[h - 1 + j] = {std::cos(angle), std::sin(angle)};
            }
        }
    }

    void run(ReportComplex* data) const
    {
        for (int i = 0; i < n; ++i) {
            if (reversed[i] > i)
                std::swap(data[i], data[reversed[i]]);
        }
        for (int h = 1; h < n; h *= 2) {
            const ReportComplex* w = twiddles.data() + (h - 1);
            for (int start = 0; start < n; start += 2 * h) {
                ReportComplex* even = data + start;
                ReportComplex* odd = even + h;
                for (int j = 0; j < h; ++j) {
                    // Written out: std::complex's product checks for infinities per call.
                    const double ore = odd[j].real();
                    const double oim = odd[j].imag();
                    const double tre = w[j].real() * ore - w[j].imag() * oim;
                    const double tim = w[j].real() * oim + w[j].imag() * ore;
                    const double ere = even[j].real();
                    const double eim = even[j].imag();
                    even[j] = {ere + tre, eim + tim};
                    odd[j] = {ere - tre, eim - tim};
                }
            }
        }
    }
};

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
    if (!isPowerOfTwo(n) || !data)
        return false;
    thread_local FftPlan plan;
    if (plan.n != n)
        plan.setSize(n);
    plan.run(data);
    return true;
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
