/*
 * Turns a stream of values into a smoothed level telling where each value lies between two moving
 * bounds, 0 at low and 100 at top. Parts gathered by addPartialValue are averaged by
 * addValueFromPartial and passed to addValue, which extends the history, has both bounds derived
 * again from it, scales the value and records the outcome in lastSample.
 */
#include "analysis/rhythm/RhythmNormalizer.h"

#include <cmath>

namespace {

int clampHistorySize(int size)
{
    return qBound(1, size, 100000);
}

// Confines a freshly derived bound: above the maximum gives the maximum, anything
// not above the minimum gives the minimum.
float confine(float value, float minimum, float maximum)
{
    if (value > maximum)
        value = maximum;
    if (value <= minimum)
        value = minimum;
    return value;
}

} // namespace

RhythmNormalizer::RhythmNormalizer(float initialLow, float initialTop, float minLow,
                                   float maxLow, int nLow, float minTop, float maxTop,
                                   int nTop, int historySize, int smoothing, bool limitTo100)
{
    // The -1 marks mean that no value has come yet, as addValue records no negative value or
    // level. A later init leaves lastSample alone.
    lastSample.value = -1;
    lastSample.low = -1;
    lastSample.top = -1;
    lastSample.level = -1;
    lastSample.current = false;
    lastSample.time = 0;
    init(initialLow, initialTop, minLow, maxLow, nLow, minTop, maxTop, nTop, historySize,
         smoothing, limitTo100);
}

void RhythmNormalizer::init(float initialLow, float initialTop, float minLow, float maxLow,
                            int nLow, float minTop, float maxTop, int nTop, int historySize,
                            int smoothing, bool limitTo100)
{
    historySizeLow = nLow;
    this->historySize = historySize;
    historySizeTop = nTop;
    this->minLow = minLow;
    this->maxLow = maxLow;
    this->minTop = minTop;
    this->maxTop = maxTop;

    low = minLow > initialLow ? minLow : initialLow;
    top = minTop > initialTop ? minTop : initialTop;

    history.clear();
    normalizedHistory.clear();
    smoothingWindow.clear();
    partialValues.clear();

    // The history starts as if low and top had alternated, so the bounds move slowly.
    if (historySize > 0) {
        // Rounded up to whole pairs: a size of 5 seeds 6 entries, and the next addValue trims them
        // to 5. The extra reserved place is for the value appended before trimming.
        const int pairs = (historySize + 1) / 2;
        history.reserve(pairs * 2 + 1);
        for (int i = 0; i < pairs; ++i) {
            history.append(initialLow);
            history.append(initialTop);
        }
    }

    this->smoothing = quint8(smoothing & 0xFF);
    limitedTo100 = limitTo100;
}

// Low becomes the mean of the recent values lying below their own mean: 10, 20, 30, 40 have mean
// 25, so low is 15. If all are equal none lies below, and low stays. A window longer than the
// history also leaves it unchanged.
void RhythmNormalizer::updateLow()
{
    if (historySizeLow <= 0 || history.size() < historySizeLow)
        return;
    const qsizetype first = history.size() - historySizeLow;
    float sum = 0;
    for (qsizetype i = first; i < history.size(); ++i)
        sum += history.at(i);
    const float mean = sum / historySizeLow;

    float belowSum = 0;
    int belowCount = 0;
    for (qsizetype i = first; i < history.size(); ++i) {
        if (history.at(i) < mean) {
            belowSum += history.at(i);
            ++belowCount;
        }
    }
    if (belowCount > 0)
        low = confine(belowSum / belowCount, minLow, maxLow);
}

void RhythmNormalizer::updateTop(float v)
{
    if (historySizeTop <= 0 || history.size() < historySizeTop)
        return;
    const int n = historySizeTop;
    const qsizetype first = history.size() - n;
    float sum = 0;
    for (qsizetype i = first; i < history.size(); ++i)
        sum += history.at(i);
    float mean = sum / n;
    // A high new value, already in the history, is weighed in once more to raise the threshold.
    // With 10, 26, 24, 40 and wide limits the mean 25 becomes (100 + 40) / 5 = 28, so 26 drops out
    // and top is 40 instead of 33.
    if (v > mean) {
        const float pull = qBound(minTop, v, maxTop);
        mean = (n * mean + pull) / (n + 1);
    }

    float aboveSum = 0;
    int aboveCount = 0;
    for (qsizetype i = first; i < history.size(); ++i) {
        const float h = history.at(i);
        if (h >= mean && h >= minTop) {
            aboveSum += h;
            ++aboveCount;
        }
    }
    // With no value reaching both the threshold and minTop, top sinks step by step: for n = 10,
    // top 100 and minTop 20 it becomes 1020 / 11, about 92.7.
    if (aboveCount > 0)
        top = aboveSum / aboveCount;
    else
        top = (n * top + minTop) / (n + 1);
    top = confine(top, minTop, maxTop);
}

float RhythmNormalizer::addValue(float x, qint64 timeMs)
{
    // NaN (a share of zero total power) counts like a negative input, so it
    // cannot poison the history.
    float v = x >= 0 ? x : 0;
    if (limitedTo100 && v > 100)
        v = 100;

    // The value joins the history before the bounds are derived, so it influences its own scaling.
    // With a history size of 0 the call ends with 0 and leaves lastSample unchanged.
    history.append(v);
    if (historySize <= 0)
        history.clear();
    while (history.size() > historySize)
        history.removeFirst();
    if (history.isEmpty())
        return 0;

    updateLow();
    updateTop(v);
    if (top <= low)
        top = low + 0.01f;

    // Bounds so large that +0.01 is lost in float precision would divide by zero.
    const float span = top - low;
    float n = span > 0 ? (v - low) * 100 / span : 0;
    if (limitedTo100 && n > 100)
        n = 100;
    else if (n < 0)
        n = 0;

    normalizedHistory.append(n);
    lastValue = n;

    // At least the newest value must stay in the window, or the average below would divide by
    // zero.
    if (smoothing == 0)
        smoothing = 1;
    // The cap keeps the conversion within qint32 when the limit to 100 is off. Fractions are cut
    // here and again in the average: 50.9 and 51.2 give 101 / 2 = 50.
    smoothingWindow.append(qint32(qMin(n, 2.0e9f)));
    while (smoothingWindow.size() > smoothing)
        smoothingWindow.removeFirst();
    qint64 windowSum = 0;
    for (qint32 part : std::as_const(smoothingWindow))
        windowSum += part;
    float level = float(windowSum / smoothingWindow.size());

    lastSample.value = v;
    lastSample.low = low;
    lastSample.top = top;
    lastSample.level = level;
    lastSample.time = timeMs;

    // Matters when the limit was switched on while larger values were still in the window;
    // lastSample.level keeps the uncapped average.
    if (limitedTo100 && level > 100)
        level = 100;
    return level;
}

void RhythmNormalizer::addPartialValue(float x)
{
    partialValues.append(x);
}

int RhythmNormalizer::partialValuesCount() const
{
    return int(partialValues.size());
}

void RhythmNormalizer::clearPartialValues()
{
    partialValues.clear();
}

bool RhythmNormalizer::addValueFromPartial(qint64 timeMs)
{
    if (partialValues.isEmpty())
        return false;
    float sum = 0;
    for (float part : std::as_const(partialValues))
        sum += part;
    const float mean = sum / partialValues.size();
    // Emptied so that the next block starts afresh; MetaIndex::step takes an empty list as a quiet
    // block.
    partialValues.clear();
    addValue(mean, timeMs);
    return true;
}

void RhythmNormalizer::setHistorySize(int size)
{
    // Takes effect at the next addValue, which trims a longer history. A larger size adds no seed
    // values; the history grows into it.
    historySize = clampHistorySize(size);
}

void RhythmNormalizer::setHistorySizeLow(int size)
{
    historySizeLow = clampHistorySize(size);
}

void RhythmNormalizer::setHistorySizeTop(int size)
{
    historySizeTop = clampHistorySize(size);
}

void RhythmNormalizer::setLimitTo100(bool on)
{
    limitedTo100 = on;
}

void RhythmNormalizer::setName(QString text)
{
    name = text;
}
