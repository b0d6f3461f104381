#include "analysis/ecg/EcgDenoise.h"

#include <algorithm>
#include <cmath>

void EcgDenoise::initialize(const QString& folder, double* samples, int n, double rate,
                            bool mirror)
{
    this->folder = folder;
    this->rate = rate;
    target = samples;
    count = blockLength = samples && n > 0 ? n : 0;
    extendedTotal = 0;
    filled = false;
    if (count == 0 || !(rate > 0.0)) {
        inputArray(0);
        return;
    }

    edge = int(std::floor(rate));
    const int total = int(std::floor(2.0 * rate + count));
    extendedTotal = total;
    filled = true;
    // The inverse rebuilds only a multiple of 2^levels values; the tail is padded with the
    // last value so that every sample of the block lies inside the rebuilt part.
    const int levels = baselineLevels(rate);
    const int block = levels >= 1 && levels <= 24 ? 1 << levels : 1;
    const int padded = (total + block - 1) / block * block;
    // Written straight into the transform's spectrum; every value is written below, and a
    // block as long as the last costs no clearing.
    double* extended = inputArray(padded);
    const bool reflect = mirror && rate <= count;
    // Reflected indexes are clamped: with about one second of samples the reflection would
    // otherwise run past either end of the block.
    auto sampleAt = [&](int i) { return samples[std::clamp(i, 0, count - 1)]; };
    for (int i = 0; i < edge; ++i)
        extended[i] = reflect ? sampleAt(edge - i) : samples[0];
    std::copy(samples, samples + count, extended + edge);
    for (int t = 0; edge + count + t < total; ++t)
        extended[edge + count + t] = reflect ? sampleAt(count - 2 - t) : samples[count - 1];
    std::fill(extended + total, extended + padded, extended[total - 1]);
}

int EcgDenoise::baselineLevels(double rate)
{
    return int(std::ceil(std::log(rate / 0.8) / std::log(2.0))) - 1;
}

bool EcgDenoise::removeBaseline()
{
    if (!filled || !target)
        return false;
    const int levels = baselineLevels(rate);
    if (levels < 1 || levels > 24)
        return false;

    if (!initializeFilled(folder + QStringLiteral("/daub2.flt")))
        return false;
    const int padded = spectrumLength();
    // The spectrum is the extended block only once.
    filled = false;
    forward(levels);
    int detailTotal = 0;
    int approximation = 0;
    approximationLength(levels, padded, detailTotal, approximation);
    std::fill(spectrumData(), spectrumData() + approximation, 0.0);
    inverse(levels);
    const double* rebuilt = spectrumData();
    for (int i = 0; i < blockLength; ++i)
        target[i] = rebuilt[edge + i];
    // The transform's arrays stay for the next block; only their contents are done with.
    count = blockLength;
    return true;
}
