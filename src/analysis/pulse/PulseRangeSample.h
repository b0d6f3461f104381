#pragma once

#include <QDateTime>

// Lowest and highest pulse (beats per minute) over a group of RR intervals.
struct PulseRangeSample
{
    QDateTime time;
    qint32 min = 0;
    qint32 max = 0;
};
