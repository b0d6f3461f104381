#include "analysis/ecg/RPeakRules.h"

#include <algorithm>
#include <cmath>

namespace {

// Centred moving average of width samples; near the ends the mean of what is there.
void movingAverage(const double* x, int n, int width, double* out)
{
    const int before = width / 2;
    double sum = 0.0;
    int from = 0;
    int to = 0;
    for (int i = 0; i < n; ++i) {
        for (; to < std::min(n, i - before + width); ++to)
            sum += x[to];
        for (; from < i - before; ++from)
            sum -= x[from];
        out[i] = sum / (to - from);
    }
}

double medianOf(std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

RPeakRules::RPeakRules(double rate, double timeDivisor)
    : sampleRate(rate)
    , timeDivisor(timeDivisor > 0.0 ? timeDivisor : 1.0)
{
}

int RPeakRules::samplesOf(double humanSeconds) const
{
    return std::max(1, int(std::lround(humanSeconds * sampleRate / timeDivisor)));
}

std::vector<double> RPeakRules::qrsBand(const float* x, int n) const
{
    std::vector<double> band(x, x + n);
    if (n < 1)
        return band;
    std::vector<double> smooth(n);
    std::vector<double> slow(n);
    const int shortWidth = samplesOf(SmoothingSeconds);
    movingAverage(band.data(), n, shortWidth, smooth.data());
    movingAverage(smooth.data(), n, shortWidth, band.data());
    movingAverage(smooth.data(), n, samplesOf(SlowSeconds), slow.data());
    for (int i = 0; i < n; ++i)
        band[i] -= slow[i];
    return band;
}

double RPeakRules::polarity(const std::vector<double>& band, int window, double hint)
{
    const int n = int(band.size());
    const double fallback = hint < 0.0 ? -1.0 : 1.0;
    if (n < 1 || window < 1)
        return fallback;
    std::vector<double> highs;
    std::vector<double> lows;
    for (int from = 0; from < n; from += window) {
        const int to = std::min(n, from + window);
        // A short tail belongs to the window before it.
        if (to - from < window / 2 && !highs.empty())
            break;
        const auto [low, high] = std::minmax_element(band.begin() + from, band.begin() + to);
        highs.push_back(*high);
        lows.push_back(-*low);
    }
    const double up = medianOf(highs);
    const double down = medianOf(lows);
    if (up > 1.1 * down)
        return 1.0;
    if (down > 1.1 * up)
        return -1.0;
    return fallback;
}

int RPeakRules::peakNear(const float* x, int n, int at, int radius, double sign)
{
    const int from = std::max(0, at - radius);
    const int to = std::min(n - 1, at + radius);
    int best = std::clamp(at, 0, n - 1);
    for (int i = from; i <= to; ++i) {
        if (sign * x[i] > sign * x[best] || (i < best && sign * x[i] == sign * x[best]))
            best = i;
    }
    return best;
}

void RPeakRules::keepStrongest(std::vector<int>& beats, std::vector<double>& strengths,
                               int shortest)
{
    size_t kept = 0;
    for (size_t k = 0; k < beats.size(); ++k) {
        if (kept > 0 && beats[k] - beats[kept - 1] < shortest) {
            if (strengths[k] > strengths[kept - 1]) {
                beats[kept - 1] = beats[k];
                strengths[kept - 1] = strengths[k];
            }
            continue;
        }
        beats[kept] = beats[k];
        strengths[kept] = strengths[k];
        ++kept;
    }
    beats.resize(kept);
    strengths.resize(kept);
}

QrsLevels::QrsLevels(const std::vector<double>& envelope, int window, double noiseFactor)
    : window(std::max(1, window))
{
    const int n = int(envelope.size());
    std::vector<double> maxima;
    std::vector<double> magnitudes;
    for (int from = 0; from < n; from += this->window) {
        int to = std::min(n, from + this->window);
        // A short tail joins the last whole window, so every window sees enough beats.
        if (n - to < this->window / 2)
            to = n;
        magnitudes.assign(envelope.begin() + from, envelope.begin() + to);
        for (double& v : magnitudes)
            v = std::fabs(v);
        maxima.push_back(*std::max_element(envelope.begin() + from, envelope.begin() + to));
        noise.push_back(noiseFactor * medianOf(magnitudes));
        if (to == n)
            break;
    }
    if (maxima.empty()) {
        maxima.push_back(0.0);
        noise.push_back(0.0);
    }
    const int count = int(maxima.size());
    peaks.resize(count);
    std::vector<double> around;
    for (int k = 0; k < count; ++k) {
        around.assign(maxima.begin() + std::max(0, k - Neighbours),
                      maxima.begin() + std::min(count, k + Neighbours + 1));
        peaks[k] = medianOf(around);
    }
}

int QrsLevels::index(int i) const
{
    return std::clamp(i / window, 0, int(peaks.size()) - 1);
}

double QrsLevels::threshold(int i, double share, double floorShare) const
{
    const int k = index(i);
    return std::max(share * peaks[k], floorShare * noise[k]);
}
