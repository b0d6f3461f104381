#include "analysis/pulse/PulseRangeCalculator.h"

#include <QTimer>

#include <algorithm>
#include <limits>

PulseRangeCalculator::PulseRangeCalculator(QObject* parent) : QObject(parent) {}

PulseRangeCalculator::~PulseRangeCalculator()
{
    if (timer)
        timer->stop();
}

void PulseRangeCalculator::addValue(float rrMs)
{
    values.append(rrMs);
}

PulseRangeSample PulseRangeCalculator::currentRange() const
{
    // An interval of 0 ms (or less) implies no pulse; it is left out so it can neither
    // divide by zero nor turn the range into milliseconds.
    float shortest = std::numeric_limits<float>::max();
    float longest = 0;
    for (float v : values) {
        if (v > 0) {
            shortest = std::min(shortest, v);
            longest = std::max(longest, v);
        }
    }
    PulseRangeSample range;
    if (longest > 0) {
        range.min = qint32(float(60000) / longest);
        range.max = qint32(float(60000) / shortest);
    }
    return range;
}

void PulseRangeCalculator::clear()
{
    values.clear();
    samples.clear();
}
