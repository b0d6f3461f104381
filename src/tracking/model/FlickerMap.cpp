#include "tracking/model/FlickerMap.h"

#include "tracking/model/RunningBackground.h"

#include <algorithm>
#include <cmath>
#include <limits>

void FlickerMap::reset(int width, int height, qint64 timeMs)
{
    w = std::max(0, width);
    h = std::max(0, height);
    const size_t count = size_t(w) * size_t(h);
    counts.assign(count, 0.0f);
    amplitudes.assign(count, 0.0f);
    intervals.assign(count, std::numeric_limits<float>::infinity());
    lastChange.assign(count, 0);
    states.assign(count, 0);
    previousLevels.assign(count, 0);
    flickering.assign(count, 0);
    baseMs = timeMs;
    previousMs = timeMs;
}

void FlickerMap::update(const UCharMat& frame, const RunningBackground& background,
                        const float* rowGains, int threshold, qint64 timeMs, UCharMat& mask)
{
    if (frame.width() != w || frame.height() != h || mask.width() != w || mask.height() != h
        || !background.matches(frame))
        return;
    // A frame stamped before the one before counts as taken with it.
    const qint64 at = std::max(timeMs, previousMs);
    const float fade = std::exp(-float(at - previousMs) / FadeMs);
    previousMs = at;
    const int32_t now = int32_t(std::clamp<qint64>(at - baseMs, 0, std::numeric_limits<int32_t>::max()));
    const float limit = float(threshold);
    const float back = limit / 2;
    const int jump = threshold / 2;
    uchar* out = mask.bits();
    const uchar* source = frame.constBits();
    for (int y = 0; y < h; ++y) {
        const float gain = rowGains[y];
        const size_t start = size_t(y) * size_t(w);
        for (size_t i = start; i < start + size_t(w); ++i) {
            const float d = float(source[i]) - gain * background.level(int(i - start), y);
            int8_t state = states[i];
            if (d > limit)
                state = 1;
            else if (d < -limit)
                state = -1;
            else if (d < back && d > -back)
                state = 0;
            float count = counts[i] * fade;
            const bool jumped = std::abs(int(source[i]) - int(previousLevels[i])) > jump;
            previousLevels[i] = source[i];
            if (state != states[i] && !jumped) {
                // The background caught up, or the level crept over: no change in place.
                states[i] = state;
            } else if (state != states[i]) {
                states[i] = state;
                const float since = float(now - lastChange[i]);
                intervals[i] = std::isinf(intervals[i]) ? since : 0.5f * (intervals[i] + since);
                lastChange[i] = now;
                count += 1.0f;
                if (count > FlickerCount)
                    flickering[i] = 1;
            } else if (flickering[i]
                       && float(now - lastChange[i])
                              >= std::max(MinHoldMs, HoldIntervals * intervals[i])) {
                // It has held one state a while: whatever covers it now stays.
                flickering[i] = 0;
                count = 0;
            }
            counts[i] = count;
            const float size = std::fabs(d);
            const float recent = amplitudes[i] * fade;
            if (flickering[i] && size > FlickerReach * recent) {
                // Beyond what the flicker does here: something else is there.
                amplitudes[i] = recent;
                continue;
            }
            amplitudes[i] = std::max(size, recent);
            if (flickering[i])
                out[i] = 0;
        }
    }
}

float FlickerMap::meanChanges(const QList<QPoint>& points) const
{
    if (points.isEmpty() || counts.empty())
        return 0;
    double sum = 0;
    for (const QPoint& p : points)
        sum += counts[index(p.x(), p.y())];
    return float(sum / double(points.size()));
}
