#include "tracking/model/FlickerMap.h"

#include "tracking/model/RunningBackground.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

constexpr size_t QuietRun = 16;

// Whether each of a run of pixels is within half the threshold of its lit background, in no
// state and not flickering: the test that lets update() pass a pixel over, on the same values
// computed the same way (a product, then a difference), so that a run passed over is one the
// pixels one by one would have left alone.
inline bool quietRun(const uchar* source, const float* levels, const int8_t* states,
                     const uint8_t* flickering, float gain, float back)
{
#ifdef __SSE2__
    __m128i marks;
    std::memcpy(&marks, states, QuietRun);
    __m128i flicker;
    std::memcpy(&flicker, flickering, QuietRun);
    marks = _mm_or_si128(marks, flicker);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(marks, _mm_setzero_si128())) != 0xFFFF)
        return false;
    __m128i bytes;
    std::memcpy(&bytes, source, QuietRun);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                              _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
    const __m128 gains = _mm_set1_ps(gain);
    const __m128 limits = _mm_set1_ps(back);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    int within = 0xF;
    for (int part = 0; part < 4; ++part) {
        const __m128 d = _mm_sub_ps(_mm_cvtepi32_ps(words[part]),
                                    _mm_mul_ps(gains, _mm_loadu_ps(levels + 4 * part)));
        // Not below the limit, NaN included, is not quiet.
        within &= _mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(d, magnitude), limits));
    }
    return within == 0xF;
#else
    for (size_t j = 0; j < QuietRun; ++j) {
        if (!(std::fabs(float(source[j]) - gain * levels[j]) < back) || states[j] != 0
            || flickering[j] != 0)
            return false;
    }
    return true;
#endif
}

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
        const size_t end = start + size_t(w);
        for (size_t i = start; i < end; ++i) {
            // Most of a frame is like the background with nothing going on: a run of such
            // pixels, told apart at once, is passed over whole.
            if ((i - start) % QuietRun == 0 && i + QuietRun <= end
                && quietRun(source + i, levels + (i - start), states.data() + i,
                            flickering.data() + i, gain, back)) {
                i += QuietRun - 1;
                continue;
            }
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
