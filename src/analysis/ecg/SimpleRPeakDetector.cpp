#include "analysis/ecg/SimpleRPeakDetector.h"

#include "analysis/ecg/DataFilterTool.h"
#include "analysis/ecg/RPeakRules.h"
#include "analysis/ecg/RPeakScratch.h"

#include <algorithm>
#include <cmath>
#include <utility>

SimpleRPeakDetector::SimpleRPeakDetector(float timeDivisor)
    : timeDivisor(timeDivisor > 0.0f ? timeDivisor : 1.0f)
{
}

void SimpleRPeakDetector::dominantMaxima(const BlockArray<double>& s, int radius,
                                         RPeakScratch& scratch)
{
    const int n = int(s.size());
    BlockArray<int>& maxima = scratch.maxima;
    maxima.clear();
    for (int i = 1; i + 1 < n; ++i) {
        if (s[i] > 0.0 && s[i] > s[i - 1] && s[i] >= s[i + 1])
            maxima.push_back(i);
    }
    BlockArray<int>& dominant = scratch.candidates;
    dominant.clear();
    const int count = int(maxima.size());
    for (int j = 0; j < count; ++j) {
        const int at = maxima[j];
        bool largest = true;
        for (int k = j - 1; largest && k >= 0 && at - maxima[k] <= radius; --k)
            largest = s[maxima[k]] < s[at];
        for (int k = j + 1; largest && k < count && maxima[k] - at <= radius; ++k)
            largest = s[maxima[k]] <= s[at];
        if (largest)
            dominant.push_back(at);
    }
}

void SimpleRPeakDetector::highPassed(const float* x, int n, float offset, float rate,
                                     BlockArray<float>& out)
{
    // The filter starts from rest: the electrode offset, taken away first, would otherwise
    // ring through the first second like a train of beats.
    out.resize(std::max(n, 0));
    for (int i = 0; i < n; ++i)
        out[i] = x[i] - offset;
    DataFilterTool::processInPlace(out.data(), n, rate, 0.0f, 0.5f, 0.0f);
}

QList<int> SimpleRPeakDetector::findRPeaks(const QList<float>& samples, float rate,
                                           int refractorySamples, float polarity) const
{
    RPeakScratch scratch;
    const BlockArray<int>& beats = findRPeaks(samples.constData(), int(samples.size()), rate,
                                              refractorySamples, polarity, scratch);
    return QList<int>(beats.begin(), beats.end());
}

const BlockArray<int>& SimpleRPeakDetector::findRPeaks(const float* samples, int n, float rate,
                                                       int refractorySamples, float polarity,
                                                       RPeakScratch& scratch) const
{
    if (n < 3 || !(rate > 0.0f)) {
        scratch.beats.clear();
        return scratch.beats;
    }
    highPassed(samples, n, samples[0], rate, scratch.samples);
    const RPeakRules rules(rate, timeDivisor);
    rules.qrsBand(scratch.samples.data(), n, scratch.band, scratch.smooth);
    const double sign = RPeakRules::polarity(
        scratch.band, rules.samplesOf(RPeakRules::LevelWindowSeconds), polarity);
    return detect(samples, scratch.samples.data(), n, scratch.band, rate, refractorySamples,
                  sign, scratch);
}

const BlockArray<int>& SimpleRPeakDetector::detect(const float* raw, const float* x, int n,
                                                   BlockArray<double>& s, float rate,
                                                   int refractorySamples, double sign,
                                                   RPeakScratch& scratch) const
{
    // Kept from call to call, as the block-long arrays are: a list of the beats made afresh
    // for each would land elsewhere on the heap every time, on pages not touched before.
    BlockArray<int>& beats = scratch.beats;
    beats.clear();
    if (n < 3 || int(s.size()) != n)
        return beats;
    const RPeakRules rules(rate, timeDivisor);
    const int window = rules.samplesOf(RPeakRules::LevelWindowSeconds);
    for (double& v : s)
        v *= sign;

    dominantMaxima(s, std::max(1, refractorySamples), scratch);
    const BlockArray<int>& candidates = scratch.candidates;
    const QrsLevels levels(s, window, NoiseFloor);
    BlockArray<double> strengths;
    for (int c : candidates) {
        if (s[c] >= levels.threshold(c, BeatShare)) {
            beats.push_back(c);
            strengths.push_back(s[c]);
        }
    }
    // Motion bumps pass the band as well as complexes do; their shape gives them away.
    QrsShapes shapes(rules, x, n, sign);
    shapes.learn(beats);
    shapes.keepQrsLike(beats, strengths);
    shapes.moveToNarrowerPeaks(beats);
    shapes.matchTemplate(beats, s);
    shapes.keepMatched(beats, strengths, s);
    const int shortest = rules.samplesOf(RPeakRules::ShortestRRSeconds);
    RPeakRules::keepStrongest(beats, strengths, shortest);
    const BlockArray<int> matched = shapes.fillGaps(beats, s);
    beats.insert(beats.end(), matched.begin(), matched.end());
    std::sort(beats.begin(), beats.end());

    // A beat lower than the share (a breath, a lead shift) leaves a gap about twice as long
    // as the intervals around it: the best candidate inside it is taken at a lower share.
    if (beats.size() >= 3) {
        BlockArray<int> intervals;
        for (size_t k = 1; k < beats.size(); ++k)
            intervals.push_back(beats[k] - beats[k - 1]);
        auto typicalAround = [&](int k) {
            constexpr int Reach = 8;
            BlockArray<int> near(intervals.begin() + std::max(0, k - Reach),
                                  intervals.begin() + std::min(int(intervals.size()), k + Reach));
            std::nth_element(near.begin(), near.begin() + near.size() / 2, near.end());
            return near[near.size() / 2];
        };
        auto bestBetween = [&](int from, int to) {
            int best = -1;
            auto it = std::lower_bound(candidates.begin(), candidates.end(), from);
            for (; it != candidates.end() && *it <= to; ++it) {
                if (s[*it] >= levels.threshold(*it, SearchBackShare, SearchBackFloor)
                    && (best < 0 || s[*it] > s[best]) && shapes.qrsLike(*it))
                    best = *it;
            }
            return best;
        };
        // Spans between two beats, or between a beat and an end of the block, which counts
        // as half an interval; every find splits its span in two, searched again alike.
        struct Span
        {
            int left, right;
            bool leftEdge, rightEdge;
        };
        BlockArray<int> found;
        const int last = int(beats.size()) - 1;
        for (int k = -1; k <= last; ++k) {
            const int typical = typicalAround(std::clamp(k, 0, last - 1));
            std::vector<Span> pending{{k < 0 ? 0 : beats[k], k < last ? beats[k + 1] : n, k < 0,
                                       k == last}};
            while (!pending.empty()) {
                const Span span = pending.back();
                pending.pop_back();
                const bool edge = span.leftEdge || span.rightEdge;
                if (span.right - span.left <= (edge ? 1.0 : SearchBackGap) * typical)
                    continue;
                const int best = bestBetween(span.leftEdge ? 0 : span.left + shortest,
                                             span.rightEdge ? n - 1 : span.right - shortest);
                if (best < 0)
                    continue;
                found.push_back(best);
                pending.push_back({span.left, best, span.leftEdge, false});
                pending.push_back({best, span.right, false, span.rightEdge});
            }
        }
        beats.insert(beats.end(), found.begin(), found.end());
        std::sort(beats.begin(), beats.end());
    }

    // The high-pass turns a step onto a flat level into a peak: flat tops are judged on the
    // samples as they came, whose complexes it leaves as they were.
    QrsShapes asTheyCame(rules, raw, n, sign);
    asTheyCame.learnFrom(shapes);
    asTheyCame.dropFlatTops(beats);
    const int radius = rules.samplesOf(RPeakRules::SmoothingSeconds) + 1;
    const int reach = rules.samplesOf(RPeakRules::TopSeconds);
    for (int& b : beats)
        b = RPeakRules::topOf(raw, n, RPeakRules::peakNear(raw, n, b, radius, sign), reach,
                              sign);
    std::sort(beats.begin(), beats.end());
    beats.erase(std::unique(beats.begin(), beats.end()), beats.end());
    return beats;
}
