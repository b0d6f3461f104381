#include "analysis/ecg/SimpleRPeakDetector.h"

#include "analysis/ecg/DataFilterTool.h"
#include "core/numeric/NumericFunctions.h"

#include <algorithm>

float SimpleRPeakDetector::candidateThreshold(const QList<float>& filtered, float polarity)
{
    // Half-way from the median to the 99th percentile of the signed signal. The bare median
    // let every P, T or noise bump and the filter's recovery just before the QRS become a
    // candidate, and the refractory period after such a candidate then hid the R peak.
    QList<float> values = filtered;
    for (float& v : values)
        v *= polarity;
    const float middle = median(values); // sorts its own copy
    const int n = int(values.size());
    const int top = std::min(n - 1, int(n * TopPercentile / 100.0));
    std::nth_element(values.begin(), values.begin() + top, values.end());
    return middle + 0.5f * (values[top] - middle);
}

QList<int> SimpleRPeakDetector::findRPeaks(const QList<float>& samples, float rate,
                                           int refractorySamples, float polarity) const
{
    QList<int> retained;
    const int n = int(samples.size());
    if (n < 2)
        return retained;

    const QList<float> x = DataFilterTool::process(samples, rate, 0.0f, 0.5f, 0.0f);
    const float threshold = candidateThreshold(x, polarity);

    QList<int> candidates;
    float previous = polarity * x[0];
    bool rising = polarity * x[1] > previous;
    int skip = 0;
    for (int i = 1; i < n; ++i) {
        const float v = polarity * x[i];
        if (skip > 0) {
            --skip;
        } else if (v > threshold) {
            if (rising && v < previous) {
                candidates.append(i);
                skip = refractorySamples;
            }
            rising = v >= previous;
        }
        previous = v;
    }

    for (int c = 1; c < candidates.size(); ++c) {
        const int interval = candidates[c] - candidates[c - 1];
        if (interval > ShortestInterval && interval < LongestInterval)
            retained.append(candidates[c]);
    }
    return retained;
}
