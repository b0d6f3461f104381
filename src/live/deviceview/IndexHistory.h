#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The recent values of named index series, each kept to the newest `length` values, and
// the value range a chart of them needs: 0..100, or up to the largest finite value kept.
struct IndexHistory
{
    explicit IndexHistory(int length = 50) : length(length) {}

    // Starts every series of the names over, empty.
    void reset(const QStringList& names);
    void clear() { series.clear(); }
    // Appends to the series at index; its oldest values go beyond the length.
    void append(int index, float value);

    int size() const { return int(series.size()); }
    QStringList names() const;
    QList<QList<float>> values() const;
    // The largest value of a series; 0 when it is not finite or the series is empty.
    float maximum(int index) const;
    // The top of the chart: at least 100.
    float top() const;

    int length;
    QList<QPair<QString, QList<float>>> series;
};
