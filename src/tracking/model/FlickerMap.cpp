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
    scale = 1.0f;
    intervals.assign(count, std::numeric_limits<float>::infinity());
    lastChange.assign(count, 0);
    states.assign(count, 0);
    // Made here at the frame's size, so that no step allocates it.
    previousFrame.reset(w, h, 0);
    previousSeen = false;
    flickering.assign(count, 0);
    baseMs = timeMs;
    previousMs = timeMs;
}

void FlickerMap::settleScale()
{
    for (float& count : counts)
        count *= scale;
    for (float& amplitude : amplitudes)
        amplitude *= scale;
    scale = 1.0f;
}

void FlickerMap::update(const UCharMat& frame, const RunningBackground& background,
                        const float* rowGains, int threshold, qint64 timeMs, UCharMat& mask)
{
    if (frame.width() != w || frame.height() != h || !background.matches(frame)) {
        mask = UCharMat();
        return;
    }
    mask.reset(w, h, 0);
    // A frame stamped before the one before counts as taken with it.
    const qint64 at = std::max(timeMs, previousMs);
    scale *= std::exp(-float(at - previousMs) / FadeMs);
    previousMs = at;
    // Far below any count that matters: settled before the kept values grow out of range.
    if (scale < 1e-12f)
        settleScale();
    const float unscale = 1.0f / scale;
    const int32_t now = int32_t(std::clamp<qint64>(at - baseMs, 0, std::numeric_limits<int32_t>::max()));
    const float limit = float(threshold);
    const float back = limit / 2;
    const int jump = threshold / 2;
    const bool firstFrame = !previousSeen;
    uchar* out = mask.bits();
    const uchar* source = frame.constBits();
    const uchar* previous = firstFrame ? source : previousFrame.constBits();
    const float flickerCount = FlickerCount * unscale;
    for (int y = 0; y < h; ++y) {
        const float gain = rowGains[y];
        const size_t start = size_t(y) * size_t(w);
        const float* levels = background.row(y);
        for (size_t i = start; i < start + size_t(w); ++i) {
            const float d = float(source[i]) - gain * levels[i - start];
            const float size = std::fabs(d);
            // Like the background and nothing going on: nothing to do.
            if (size < back && states[i] == 0 && !flickering[i])
                continue;
            int8_t state = states[i];
            if (d > limit)
                state = 1;
            else if (d < -limit)
                state = -1;
            else if (size < back)
                state = 0;
            const bool jumped = std::abs(int(source[i]) - int(previous[i])) > jump;
            if (state != states[i] && !jumped) {
                // The background caught up, or the level crept over: no change in place.
                states[i] = state;
            } else if (state != states[i]) {
                states[i] = state;
                const float since = float(now - lastChange[i]);
                intervals[i] = std::isinf(intervals[i]) ? since : 0.5f * (intervals[i] + since);
                lastChange[i] = now;
                counts[i] += unscale;
                if (counts[i] > flickerCount)
                    flickering[i] = 1;
            } else if (flickering[i]
                       && float(now - lastChange[i])
                              >= std::max(MinHoldMs, HoldIntervals * intervals[i])) {
                // It has held one state a while: whatever covers it now stays.
                flickering[i] = 0;
                counts[i] = 0;
            }
            const float recent = amplitudes[i];
            const float scaled = size * unscale;
            if (flickering[i] && scaled > FlickerReach * recent) {
                // Beyond what the flicker does here: something else is there.
                flickering[i] = Covered;
                out[i] = size > limit ? 255 : 0;
                continue;
            }
            amplitudes[i] = std::max(scaled, recent);
            if (flickering[i])
                flickering[i] = 1;
            else
                out[i] = size > limit ? 255 : 0;
        }
    }
    previousSeen = true;
    std::copy(source, source + size_t(w) * size_t(h), previousFrame.bits());
}

float FlickerMap::meanChanges(const QList<QPoint>& points, const UCharMat* changed,
                              float* own) const
{
    if (own)
        *own = 0;
    if (points.isEmpty() || counts.empty())
        return 0;
    const uchar* differs = changed && changed->width() == w && changed->height() == h
                               ? changed->constBits()
                               : nullptr;
    double sum = 0;
    double ownSum = 0;
    int ownCount = 0;
    for (const QPoint& p : points) {
        const size_t i = index(p.x(), p.y());
        const float count = flickering[i] == Covered ? 0.0f : counts[i] * scale;
        sum += count;
        if (differs && differs[i]) {
            ownSum += count;
            ++ownCount;
        }
    }
    if (own)
        *own = ownCount > 0 ? float(ownSum / ownCount) : float(sum / double(points.size()));
    return float(sum / double(points.size()));
}
