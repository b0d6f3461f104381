/*
 * Keeps a sliding window of recent values for each named series and derives from it the top of a
 * chart's value axis; reset() must create the series before append() or maximum() may index one.
 */
#include "live/deviceview/IndexHistory.h"

#include <algorithm>
#include <cmath>

void IndexHistory::reset(const QStringList& names)
{
    series.clear();
    for (const QString& name : names)
        series.append({name, {}});
}

void IndexHistory::append(int index, float value)
{
    QList<float>& values = series[index].second;
    values.append(value);
    if (values.size() > length)
        values.remove(0, values.size() - length);
}

QStringList IndexHistory::names() const
{
    QStringList result;
    for (const auto& entry : series)
        result.append(entry.first);
    return result;
}

QList<QList<float>> IndexHistory::values() const
{
    QList<QList<float>> result;
    for (const auto& entry : series)
        result.append(entry.second);
    return result;
}

float IndexHistory::maximum(int index) const
{
    const QList<float>& values = series[index].second;
    if (values.isEmpty())
        return 0;
    float largest = values.first();
    // A NaN start gives way to the next value and a NaN v fails v > largest, so {NaN, 3, 5} gives
    // 5.
    for (float v : values)
        largest = std::isnan(largest) || v > largest ? v : largest;
    return std::isfinite(largest) ? largest : 0.0f;
}

float IndexHistory::top() const
{
    float result = 100;
    for (int i = 0; i < size(); ++i)
        result = std::max(result, maximum(i));
    return result;
}
