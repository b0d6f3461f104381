#pragma once

#include <QtGlobal>

#include <chrono>
#include <cmath>
#include <functional>

// Paces a device that runs on a timer: each tick delivers the samples that the time
// since the previous tick holds at the sampling rate, carrying the fraction to the next
// tick. Real is the precision the fraction is kept in. The clock is injectable; by default
// a clock that a wall clock set back or forward does not move (a step would otherwise
// deliver the hour it jumped at one tick, or nothing for the hour it went back), and that
// stands while the machine sleeps: a device sends nothing meanwhile, as a real one, rather
// than the whole night at one tick (gigabytes at a high rate).
template<typename Real>
class TickPacer
{
public:
    TickPacer() : clock(SystemClock) {}

    void setClock(std::function<qint64()> value)
    {
        clock = value ? std::move(value) : std::function<qint64()>(SystemClock);
        // A time of the old clock means nothing on the new one: the next tick starts anew.
        lastTick = 0;
    }
    // Starts the timing again now: what was due before is dropped, what falls due from
    // here on is delivered, even when the first tick comes late (the GUI thread was busy).
    void restart()
    {
        lastTick = clock();
        fraction = 0;
    }

    // Samples due at this tick since the one before or the restart.
    int next(Real samplesPerMs)
    {
        const qint64 now = clock();
        // Nothing before a first tick, nor when an injected clock went back.
        if (lastTick == 0 || now < lastTick) {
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
    static qint64 SystemClock()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    qint64 lastTick = 0;
    Real fraction = 0;
    std::function<qint64()> clock;
};
