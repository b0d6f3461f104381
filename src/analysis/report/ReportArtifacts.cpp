#include "analysis/report/ReportArtifacts.h"

#include <algorithm>

namespace {

constexpr int TypicalFrom = 51;
constexpr int TypicalTo = 299;
constexpr int LowerLimit = 50;
constexpr double ThresholdFactor = 1.618;
constexpr int ThresholdCap = 300;
constexpr int ShortestRun = 3;
constexpr double MoveToStartWithin = 1.0;

}

double medianOfTens(const QList<int>& values)
{
    if (values.isEmpty())
        return 0;
    QList<int> tens;
    tens.reserve(values.size());
    for (int v : values)
        tens.append(v / 10 * 10);
    std::sort(tens.begin(), tens.end());
    const qsizetype n = tens.size();
    if (n % 2 == 1)
        return tens[n / 2];
    return (double(tens[n / 2 - 1]) + double(tens[n / 2])) / 2.0;
}

QList<ReportPeriod> artifactIntervalsFromWindows(const QList<int>& values, double windowSeconds,
                                                 double stepSeconds, const QList<bool>& flags)
{
    QList<int> typical;
    for (int v : values) {
        if (v >= TypicalFrom && v <= TypicalTo)
            typical.append(v);
    }
    const double scaled = ThresholdFactor * medianOfTens(typical);
    const int threshold = (scaled > 0 && scaled < ThresholdCap) ? int(scaled) : ThresholdCap;

    const int count = int(values.size());
    QList<bool> marked(count, false);
    for (int j = 0; j < count; ++j) {
        const int v = values[j];
        bool mark = v > threshold || v < LowerLimit;
        if (mark && j < flags.size() && flags[j])
            mark = v >= 2 * threshold;
        marked[j] = mark;
    }
    for (int j = 0; j + 2 < count; ++j) {
        if (marked[j] && marked[j + 2] && !marked[j + 1])
            marked[j + 1] = true;
    }

    QList<ReportPeriod> periods;
    const double half = windowSeconds / 2;
    int j = 0;
    while (j < count) {
        if (!marked[j]) {
            ++j;
            continue;
        }
        const int first = j;
        while (j + 1 < count && marked[j + 1])
            ++j;
        const int last = j;
        if (last - first + 1 >= ShortestRun) {
            ReportPeriod period;
            period.start = first * stepSeconds + half;
            period.end = (last + 1 < count ? (last + 1) : last) * stepSeconds + half;
            periods.append(period);
        }
        ++j;
    }
    if (!periods.isEmpty() && periods.first().start <= MoveToStartWithin)
        periods.first().start = 0;
    return periods;
}
