#pragma once

#include <QList>

// R peaks as local maxima of the 0.5 Hz high-passed signal that reach half-way from its
// median to its 99th percentile, with a refractory period. Intervals are judged in samples
// (91 .. 209), whatever the rate: the detector suits human ECG at 250 Hz and rodent ECG at
// 1000 Hz.
class SimpleRPeakDetector
{
public:
    // Sample positions of the retained peaks, each one sample after its maximum, increasing;
    // the first candidate is never retained since it has no interval.
    QList<int> findRPeaks(const QList<float>& samples, float rate, int refractorySamples,
                          float polarity) const;

    // The level a local maximum of the signed, filtered signal must exceed.
    static float candidateThreshold(const QList<float>& filtered, float polarity);

    static constexpr int ShortestInterval = 90;
    static constexpr int LongestInterval = 210;
    static constexpr double TopPercentile = 99.0;
};
