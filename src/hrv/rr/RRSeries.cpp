/*
 * Turns R-peak times into whole intervals, separates artifacts from accepted values and derives
 * the display lists, histogram and rhythmogram. build has to run first: buildHistogram counts the
 * accepted intervals it leaves and buildRhythmogram copies its display list, and build refreshes
 * neither of the two results itself.
 */
#include "hrv/rr/RRSeries.h"

#include "analysis/ecg/ECGProcessor.h"
#include "hrv/SorvikaCommon.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

int RRSeries::wholeMs(double fromMs, double toMs)
{
    // The rounding error grows with the times themselves, not with their difference, so the larger
    // time sets the slack.
    return truncatedMs(toMs - fromMs, std::max(std::fabs(fromMs), std::fabs(toMs)));
}

int RRSeries::truncatedMs(double ms, double magnitude)
{
    // Times are sample positions times a sampling period: 279 samples at 360 Hz lie 775 ms
    // apart, yet the difference of their times may fall a rounding error short of it. The
    // error, a few units in the last place of the times, is taken off before truncating.
    const double slack = 16 * std::numeric_limits<double>::epsilon() * std::fabs(magnitude);
    // The slack points away from zero on either side. For times near 1,000,000 ms it is about
    // 3.6e-9 ms: 774.999999999 becomes 775, while 774.6 still gives 774.
    const double whole = std::trunc(ms + std::copysign(slack, ms));
    // NaN is the one value that differs from itself; it must be caught before the cast to int,
    // which is undefined for it.
    if (!(whole == whole))
        return 0;
    return int(std::clamp(whole, double(INT_MIN), double(INT_MAX)));
}

int RRSeries::inDimension(int ms, HrvOptions::DimensionRR dimension)
{
    if (dimension == HrvOptions::MS)
        return ms;
    return int(SorvikaCommon::msToDimension(float(ms), dimension));
}

RRSeries::Reliability RRSeries::reliabilityOf(qsizetype intervals, qsizetype accepted)
{
    if (intervals <= 0)
        return Reliability::NoBeats;
    // 5 accepted of 10 still pass, 4 of 10 do not.
    if (accepted * 2 < intervals)
        return Reliability::FewAccepted;
    return Reliability::Reliable;
}

void RRSeries::build(const QList<double>& rPeaksMs, HrvOptions::DimensionRR dimension)
{
    rawRR.clear();
    for (qsizetype i = 1; i < rPeaksMs.size(); ++i)
        rawRR.append(wholeMs(rPeaksMs[i - 1], rPeaksMs[i]));
    minRR = maxRR = 0;
    minRRDisplay = maxRRDisplay = 0;
    markedRR = ECGProcessor::markRRArtifacts(rawRR);
    acceptedRR.clear();
    // Lists of an earlier record state would otherwise outlive the peaks they came from.
    displayRR.clear();
    displayAcceptedRR.clear();
    if (markedRR.isEmpty())
        return;
    // A negative entry is an artifact. Dropping it here means that positions in acceptedRR no
    // longer match those in markedRR, while displayRR keeps an entry for each marked interval.
    for (int value : std::as_const(markedRR)) {
        if (value >= 0)
            acceptedRR.append(value);
    }
    if (acceptedRR.isEmpty()) {
        qDebug() << "Filtered values is empty!";
        return;
    }
    const auto [low, high] = std::minmax_element(acceptedRR.cbegin(), acceptedRR.cend());
    minRR = float(*low);
    maxRR = float(*high);
    displayAcceptedRR.reserve(acceptedRR.size());
    for (int value : std::as_const(acceptedRR))
        displayAcceptedRR.append(inDimension(value, dimension));
    displayRR.reserve(markedRR.size());
    for (int value : std::as_const(markedRR))
        displayRR.append(inDimension(value, dimension));
    minRRDisplay = SorvikaCommon::msToDimension(minRR, dimension);
    maxRRDisplay = SorvikaCommon::msToDimension(maxRR, dimension);
}

void RRSeries::buildHistogram(int start, HrvOptions::DimensionRR dimension)
{
    histogramMinCount = histogramMaxCount = 0;
    histogram = histogramOf(acceptedRR, start, dimension, &histogramMinCount, &histogramMaxCount);
}

void RRSeries::buildRhythmogram()
{
    rhythmogram.clear();
    rhythmogram.reserve(displayRR.size());
    for (int value : std::as_const(displayRR))
        rhythmogram.append(float(value));
}

QMap<int, int> RRSeries::histogramOf(const QList<int>& rr, int start,
                                     HrvOptions::DimensionRR dimension, float* minCount,
                                     float* maxCount)
{
    QMap<int, int> counts;
    // A negative start counts as 0; one past the end of the list leaves the loop without a pass
    // and the histogram empty.
    const qsizetype first = std::max(0, start);
    const qsizetype end = std::min<qsizetype>(rr.size(), first + WindowLength);
    // Only values that occur keep a key, so counting them is the whole histogram.
    for (qsizetype i = first; i < end; ++i)
        ++counts[inDimension(rr[i], dimension)];
    if (counts.isEmpty())
        return counts;

    int smallest = INT_MAX;
    int largest = 0;
    for (int count : std::as_const(counts)) {
        smallest = std::min(smallest, count);
        largest = std::max(largest, count);
    }
    if (minCount)
        *minCount = float(smallest);
    if (maxCount)
        *maxCount = float(largest);

    // A largest count of 120 gives ceil(1.2) = 2, so end values seen once or twice go. Cutting
    // stops at the first larger count, hence a rare value between frequent ones stays. If no count
    // exceeds 1, the whole map is emptied.
    const int threshold = int(std::ceil(float(largest) / 100.0f));
    while (!counts.isEmpty() && counts.first() <= threshold)
        counts.erase(counts.begin());
    while (!counts.isEmpty() && counts.last() <= threshold)
        counts.erase(std::prev(counts.end()));
    return counts;
}
