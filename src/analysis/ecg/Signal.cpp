/*
 * Denoises bands of values in place by thresholding, with the statistics that needs. denoiseBand
 * splits a band into windows, and each window's threshold is its own standard deviation times a
 * factor chosen by rule and length. Nothing is kept between calls.
 */
#include "analysis/ecg/Signal.h"

#include <cmath>

double Signal::mean(const double* p, int n)
{
    if (!p || n <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += p[i];
    return sum / n;
}

double Signal::standardDeviation(const double* p, int n)
{
    if (!p || n < 2)
        return 0.0;
    const double m = mean(p, n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (p[i] - m) * (p[i] - m);
    return std::sqrt(sum / (n - 1));
}

void Signal::minMax(const double* p, int n, double& min, double& max)
{
    if (!p || n <= 0)
        return;
    // Starting from the first value keeps the extremes right when all values share a sign.
    min = max = p[0];
    for (int i = 1; i < n; ++i) {
        if (p[i] < min)
            min = p[i];
        if (p[i] > max)
            max = p[i];
    }
}

void Signal::hardThreshold(double* p, int n, double threshold, double factor)
{
    for (int i = 0; i < n; ++i) {
        if (std::fabs(p[i]) <= threshold)
            p[i] *= factor;
    }
}

void Signal::softThreshold(double* p, int n, double threshold, double factor)
{
    // Meets the scaled branch at the threshold, so there is no jump: with threshold 3 and factor
    // 0, 5 becomes 2 and 3 becomes 0.
    const double shift = (1.0 - factor) * threshold;
    for (int i = 0; i < n; ++i) {
        if (std::fabs(p[i]) <= threshold)
            p[i] *= factor;
        else
            p[i] += p[i] > 0 ? -shift : shift;
    }
}

namespace {

double lambda(int window, int rule)
{
    const double w = window;
    // For w = 100 about 1.24, 3.03 and 3.50; other rules count as 2.
    switch (rule) {
    case 0:
        return 0.3936 + 0.1829 * std::log(w);
    case 1:
        return std::sqrt(2.0 * std::log(w));
    default:
        return std::sqrt(2.0 * std::log(w * std::log(w)));
    }
}

void thresholdWindow(double* p, int n, int rule, bool soft)
{
    const double threshold = Signal::standardDeviation(p, n) * lambda(n, rule);
    if (soft)
        Signal::softThreshold(p, n, threshold, 0.0);
    else
        Signal::hardThreshold(p, n, threshold, 0.0);
}

} // namespace

void Signal::denoiseBand(double* p, int n, int window, int rule, bool soft)
{
    if (!p || n <= 0 || window <= 0)
        return;
    const int windows = n / window;
    for (int k = 0; k < windows; ++k)
        thresholdWindow(p + k * window, window, rule, soft);
    // With n = 905 and window 300, the last 5 values stay unchanged; a band shorter than one
    // window is all rest.
    const int rest = n % window;
    if (rest >= 6)
        thresholdWindow(p + windows * window, rest, rule, soft);
}
