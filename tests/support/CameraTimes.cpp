/*
 * Walks through the frames at their nominal spacing, shifts each time as the chosen rhythm asks,
 * and keeps those that fall in range, outside the drops and after the last one kept. The random
 * numbers start from a fixed state, so equal options give equal times.
 */
#include "support/CameraTimes.h"

#include <cmath>
#include <cstdint>

namespace CameraTimes {

QList<int> times(const Options& options, int durationMs)
{
    QList<int> out;
    const double period = 1000.0 / options.fps;
    uint32_t state = 12345u;
    const auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    double next = 0;
    double burstShift = 0;
    for (int n = 0; next < durationMs; ++n) {
        double t = next;
        next += period;
        switch (options.rhythm) {
        case Options::Steady:
            break;
        case Options::Jitter:
            t += (random() - 0.5) * 2 * options.jitter * period;
            break;
        case Options::Bursts:
            if (n % options.burst == 0 && options.jitter > 0 && n > 0)
                burstShift = (random() - 0.5) * 2 * options.jitter * period;
            // Integer division finds the burst's first frame: at 25 fps and bursts of 3, frames 3,
            // 4 and 5 come at 120, 123 and 126 ms plus the shift they share.
            t = (n / options.burst) * options.burst * period + burstShift
                + (n % options.burst) * 3;
            break;
        case Options::LostFrames:
            if (random() < options.lost)
                continue;
            break;
        case Options::SlowStretch:
            // Replaces the usual period step, so the next frame follows 200 ms later.
            if (t >= options.slowFromMs && t < options.slowToMs)
                next = t + 200;
            break;
        }
        const int ms = int(std::lround(t));
        bool dropped = false;
        for (const Drop& drop : options.drops)
            dropped = dropped || (ms >= drop.fromMs && ms < drop.fromMs + drop.lengthMs);
        // Jitter can bring neighbours together or swap them; the later one is then left out to
        // keep the list strictly rising.
        if (!dropped && ms >= 0 && ms < durationMs && (out.isEmpty() || ms > out.last()))
            out << ms;
    }
    return out;
}

bool spansDrop(const Options& options, int fromMs, int toMs)
{
    for (const Drop& drop : options.drops) {
        if (fromMs < drop.fromMs && toMs >= drop.fromMs + drop.lengthMs)
            return true;
    }
    return false;
}

}
