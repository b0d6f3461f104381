/*
 * Turns the times of successive nextFrame calls into a rate and announces it with each frame.
 */
#include "widgets/images/FrameRateCounter.h"

FrameRateCounter::FrameRateCounter(QObject* parent) : QObject(parent)
{
    startTime = QDateTime::currentDateTime();
    emit frameRateChanged(0);
}

void FrameRateCounter::restart()
{
    frameCount = 0;
    startTime = QDateTime::currentDateTime();
    frameRate = 0;
    emit frameRateChanged(0);
}

void FrameRateCounter::nextFrame()
{
    ++frameCount;
    const qint64 time = now();
    // A loop, so that a smaller accumulator takes effect at once.
    while (frameTimes.size() > accumulator)
        frameTimes.removeFirst();
    // Trimming first leaves at most accumulator times, so this one makes accumulator + 1: by
    // default 11 times enclosing 10 intervals.
    frameTimes.append(time);
    qint64 span = frameTimes.last() - frameTimes.first();
    // Same millisecond, or a clock set back.
    if (span < 1)
        span = 1;
    // 11 times spanning 400 ms give 10 * 1000 / 400 = 25. A single time has no interval and gives
    // 0.
    setFrameRate(double(frameTimes.size() - 1) * 1000.0 / double(span));
}

void FrameRateCounter::setFrameRate(double value)
{
    frameRate = value;
    emit frameRateChanged(value);
}

void FrameRateCounter::setAccumulator(int intervals)
{
    accumulator = intervals < 1 ? 1 : intervals;
}

qint64 FrameRateCounter::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}
