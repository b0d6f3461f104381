#include "devices/DataCounter.h"

#include "core/platform/ArrivalClock.h"

namespace {

// The arrival clock: a wall clock set forward would make a streaming device look silent
// (and end its connection), one set back would hide a silence for as long.
qint64 systemClock()
{
    return ArrivalClock::nowUs() / 1000;
}

DataCounter::Clock currentClock = systemClock;

} // namespace

DataCounter::DataCounter() = default;

void DataCounter::setClock(Clock clock)
{
    currentClock = clock ? clock : systemClock;
}

qint64 DataCounter::now()
{
    return currentClock();
}

void DataCounter::addFrame(int samples)
{
    if (samples < 1)
        return;
    const qint64 now = currentClock();
    lastDataTime = now;
    total += samples;
    while (!entries.isEmpty() && entries.first().first < now - interval)
        entries.removeFirst();
    entries.append({now, samples});
}

double DataCounter::dataRate()
{
    const qint64 now = currentClock();
    qint64 sum = 0;
    qint64 first = 0;
    bool any = false;
    for (const auto& entry : std::as_const(entries)) {
        if (entry.first < now - interval)
            continue;
        if (!any)
            first = entry.first;
        any = true;
        sum += entry.second;
    }
    // A window whose only entries carry the current millisecond has no duration yet.
    if (!any || now <= first)
        return 0;
    return double(sum) * 1000.0 / double(now - first);
}

void DataCounter::reset(int intervalMs)
{
    total = 0;
    entries.clear();
    lastDataTime = currentClock();
    if (intervalMs > 0)
        interval = intervalMs;
}

void DataCounter::updateTime()
{
    lastDataTime = currentClock();
}
