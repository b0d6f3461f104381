#include "tracking/model/FlickerMap.h"

#include "tracking/model/RunningBackground.h"

#include <algorithm>

namespace {

// How fast a pixel's rate follows its changes, per frame.
constexpr float RateWeight = 0.15f;

}

void FlickerMap::reset(int width, int height)
{
    w = std::max(0, width);
    h = std::max(0, height);
    rates.assign(size_t(w) * size_t(h), 0.0f);
    states.assign(size_t(w) * size_t(h), 0);
    flickering.assign(size_t(w) * size_t(h), 0);
}

void FlickerMap::update(const UCharMat& frame, const RunningBackground& background, float gain,
                        int threshold, UCharMat& mask)
{
    if (frame.width() != w || frame.height() != h || mask.width() != w || mask.height() != h
        || !background.matches(frame))
        return;
    const float limit = float(threshold);
    const float back = limit / 2;
    const size_t count = size_t(w) * size_t(h);
    uchar* out = mask.bits();
    for (size_t i = 0; i < count; ++i) {
        const float d = background.departure(frame, qsizetype(i), gain);
        int8_t state = states[i];
        if (d > limit)
            state = 1;
        else if (d < -limit)
            state = -1;
        else if (d < back && d > -back)
            state = 0;
        const float changed = state != states[i] ? 1.0f : 0.0f;
        states[i] = state;
        rates[i] += RateWeight * (changed - rates[i]);
        if (rates[i] > FlickerRate)
            flickering[i] = 1;
        else if (state == 0)
            flickering[i] = 0;
        if (flickering[i])
            out[i] = 0;
    }
}
