#include "analysis/ecg/RPeakScan.h"

#include "analysis/ecg/ECGProcessor.h"
#include "analysis/ecg/EcgDenoise.h"
#include "analysis/ecg/RPeakRules.h"
#include "analysis/ecg/RPeakScratch.h"
#include "analysis/ecg/SimpleRPeakDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// Four megabytes of samples per block, about 100 MB of working copies; the margins reach
// well past every window, filter transient and run of intervals the detectors look at
// around a beat.
constexpr qsizetype BlockSamples = 1 << 20;
constexpr double MarginSeconds = 60.0;
// Share of the work the polarity pass takes.
constexpr double PolarityShare = 0.2;

} // namespace

RPeakScan::RPeakScan(bool useWavelets, float rate, float timeDivisor, float polarity)
    : wavelets(useWavelets)
    , rate(rate)
    , timeDivisor(timeDivisor)
    , polarity(polarity)
{
    const RPeakRules rules(rate, timeDivisor);
    qsizetype a = rules.samplesOf(RPeakRules::LevelWindowSeconds);
    if (wavelets && timeDivisor > 0.0f) {
        // The annotation's levels window and the baseline transform's decimation grid.
        const double workingRate = rate / timeDivisor;
        const qsizetype window = std::max<qsizetype>(1, qsizetype(std::floor(2.0 * workingRate)));
        const int levels = std::clamp(EcgDenoise::baselineLevels(workingRate), 0, 24);
        a = std::lcm(window, qsizetype(1) << levels);
    }
    align = std::max<qsizetype>(1, a);
}

RPeakScan::~RPeakScan()
{
    RPeakScratch::keep(std::move(scratch));
}

void RPeakScan::setBlockSeconds(double seconds)
{
    blockSeconds = seconds;
}

qsizetype RPeakScan::blockLength() const
{
    const double wanted = blockSeconds > 0.0 ? blockSeconds * rate : double(BlockSamples);
    return align * std::max<qsizetype>(1, qsizetype(std::ceil(wanted / double(align))));
}

qsizetype RPeakScan::marginLength() const
{
    return align * std::max<qsizetype>(1, qsizetype(std::ceil(MarginSeconds * rate / align)));
}

bool RPeakScan::run(const float* samples, qsizetype n, const Progress& progress)
{
    found.clear();
    // As process(): under a second of samples, a rate below 1 Hz or a rodent divisor that
    // is no number find nothing. Sample positions are ints.
    if (!(rate >= 1.0f) || rate > float(n) || n > std::numeric_limits<int>::max()
        || (wavelets && !(timeDivisor > 0.0f)))
        return !progress || progress(1.0);

    // One block when the margins would cover most of the channel anyway.
    const qsizetype margin = marginLength();
    const qsizetype block = n <= blockLength() + 2 * margin ? n : blockLength();
    const RPeakRules rules(rate, timeDivisor);
    const float offset = samples[0];
    if (!scratch)
        scratch = RPeakScratch::take(std::size_t(std::min(n, block + 2 * margin)));
    RPeakScratch& work = *scratch;
    // The band of a block into work.band; the simple detector's high-passed samples stay
    // in work.samples.
    auto blockBand = [&](qsizetype from, qsizetype to) {
        const int length = int(to - from);
        if (wavelets) {
            // The wavelet detector fills work.signal anew from the samples, so it serves
            // as the band's working array: one block-long array fewer to fault in.
            rules.qrsBand(samples + from, length, work.band, work.signal);
            return;
        }
        SimpleRPeakDetector::highPassed(samples + from, length, offset, rate, work.samples);
        rules.qrsBand(work.samples.data(), length, work.band, work.smooth);
    };
    // Every stretch [start, end) with its block [from, to); false when cancelled.
    auto forEachBlock = [&](double shareFrom, double share, const auto& take) {
        for (qsizetype start = 0; start < n; start += block) {
            const qsizetype end = std::min(n, start + block);
            const qsizetype from = block == n ? 0 : std::max<qsizetype>(0, start - margin);
            const qsizetype to = block == n ? n : std::min(n, end + margin);
            take(start, end, from, to);
            if (progress && !progress(shareFrom + share * double(end) / double(n)))
                return false;
        }
        return true;
    };

    PolarityVotes votes(rules.samplesOf(RPeakRules::LevelWindowSeconds));
    const bool polled = forEachBlock(0.0, PolarityShare, [&](qsizetype start, qsizetype end,
                                                             qsizetype from, qsizetype to) {
        blockBand(from, to);
        votes.add(work.band, from, start, end, n);
    });
    if (!polled)
        return false;
    // The wavelet detector is told the sign of -R (see ECGProcessor::process).
    const double sign = votes.decide(wavelets ? -polarity : polarity);

    const SimpleRPeakDetector simple(timeDivisor);
    const int refractory = rules.samplesOf(RPeakRules::RefractorySeconds);
    ECGProcessor processor;
    const bool detected = forEachBlock(PolarityShare, 1.0 - PolarityShare,
                                       [&](qsizetype start, qsizetype end, qsizetype from,
                                           qsizetype to) {
        const int length = int(to - from);
        BlockArray<int>& beats = work.beats;
        if (wavelets) {
            processor.waveletBeats(samples + from, length, rate, timeDivisor, sign, beats,
                                   nullptr, work);
        } else {
            // A single block's band is still there from the polarity pass.
            if (block != n)
                blockBand(from, to);
            simple.detect(samples + from, work.samples.data(), length, work.band, rate,
                          refractory, sign, work);
        }
        for (int b : beats) {
            if (from + b >= start && from + b < end)
                found.append(int(from + b));
        }
    });
    if (!detected) {
        found.clear();
        return false;
    }
    return true;
}
