#include "tracking/model/RunningBackground.h"

#include <algorithm>
#include <cmath>

void RunningBackground::reset(const UCharMat& frame)
{
    w = frame.width();
    h = frame.height();
    const size_t count = size_t(w) * size_t(h);
    values.resize(count);
    const uchar* source = frame.constBits();
    for (size_t i = 0; i < count; ++i)
        values[i] = float(source[i]);
}

UCharMat RunningBackground::differenceThenBlend(const UCharMat& frame, int threshold, uchar on,
                                                uchar off, double weight)
{
    if (!matches(frame))
        return UCharMat();
    UCharMat mask(w, h, 0);
    uchar* __restrict out = mask.bits();
    const uchar* __restrict source = frame.constBits();
    const float limit = float(threshold);
    const float kept = float(std::clamp(weight, 0.0, 1.0));
    const float taken = 1.0f - kept;
    const size_t count = size_t(w) * size_t(h);
    float* __restrict background = values.data();
    for (size_t i = 0; i < count; ++i) {
        const float level = float(source[i]);
        out[i] = std::fabs(background[i] - level) > limit ? on : off;
        background[i] = background[i] * kept + level * taken;
    }
    return mask;
}

UCharMat RunningBackground::difference(const UCharMat& frame, int threshold, uchar on,
                                       uchar off, int* changed) const
{
    if (changed)
        *changed = 0;
    if (!matches(frame))
        return UCharMat();
    UCharMat mask(w, h, 0);
    uchar* __restrict out = mask.bits();
    const uchar* __restrict source = frame.constBits();
    const float* __restrict background = values.data();
    const float limit = float(threshold);
    const size_t count = size_t(w) * size_t(h);
    int set = 0;
    for (size_t i = 0; i < count; ++i) {
        const bool above = std::fabs(background[i] - float(source[i])) > limit;
        out[i] = above ? on : off;
        set += above ? 1 : 0;
    }
    if (changed)
        *changed = set;
    return mask;
}

void RunningBackground::blend(const UCharMat& frame, double weight, const UCharMat& held)
{
    if (!matches(frame))
        return;
    const bool holds = held.width() == w && held.height() == h;
    const uchar* __restrict source = frame.constBits();
    const uchar* __restrict kept = holds ? held.constBits() : nullptr;
    const float old = float(std::clamp(weight, 0.0, 1.0));
    const float taken = 1.0f - old;
    const size_t count = size_t(w) * size_t(h);
    float* __restrict background = values.data();
    for (size_t i = 0; i < count; ++i) {
        const float blended = background[i] * old + float(source[i]) * taken;
        background[i] = kept && kept[i] ? background[i] : blended;
    }
}

void RunningBackground::retake(const UCharMat& frame, const UCharMat& held)
{
    if (!matches(frame)) {
        reset(frame);
        return;
    }
    const bool holds = held.width() == w && held.height() == h;
    const uchar* source = frame.constBits();
    const uchar* kept = holds ? held.constBits() : nullptr;
    const size_t count = size_t(w) * size_t(h);
    double lit = 0;
    double before = 0;
    for (size_t i = 0; i < count; ++i) {
        if (kept && kept[i])
            continue;
        lit += source[i];
        before += values[i];
    }
    const float gain = before > 0 ? float(lit / before) : 1.0f;
    for (size_t i = 0; i < count; ++i)
        values[i] = kept && kept[i] ? std::clamp(values[i] * gain, 0.0f, 255.0f)
                                    : float(source[i]);
}

UCharMat RunningBackground::levels() const
{
    UCharMat result(w, h, 0);
    uchar* out = result.bits();
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = uchar(std::clamp(values[i], 0.0f, 255.0f));
    return result;
}
