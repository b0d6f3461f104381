#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <cmath>
#include <functional>

// Paces a device that runs on a timer: each tick delivers the samples that the time
// since the previous tick holds at the sampling rate, carrying the fraction to the next
// tick. Real is the precision the fraction is kept in. The clock is injectable.
template<typename Real>
class TickPacer
{
public:
    TickPacer() : clock(SystemClock) {}

    void setClock(std::function<qint64()> value)
    {
        clock = value ? std::move(value) : std::function<qint64()>(SystemClock);
    }
    // The next tick starts the timing again and delivers nothing.
    void restart() { lastTick = 0; }

    // Samples due at this tick; none at the first one.
    int next(Real samplesPerMs)
    {
        const qint64 now = clock();
        if (lastTick == 0) {
            lastTick = now;
            return 0;
        }
        const Real due = Real(now - lastTick) * samplesPerMs + fraction;
        const Real whole = std::floor(due);
        fraction = due - whole;
        lastTick = now;
        return int(whole);
    }

private:
    static qint64 SystemClock() { return QDateTime::currentMSecsSinceEpoch(); }

    qint64 lastTick = 0;
    Real fraction = 0;
    std::function<qint64()> clock;
};
