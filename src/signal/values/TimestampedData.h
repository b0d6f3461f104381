#pragma once

#include <QList>
#include <QtGlobal>

// A sample block with its time in milliseconds since the epoch.
struct TimestampedData
{
    TimestampedData() = default;
    TimestampedData(qint64 time, QList<QList<float>> data) : time(time), data(std::move(data)) {}

    qint64 time = 0;
    QList<QList<float>> data;
};
