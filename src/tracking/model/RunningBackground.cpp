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

UCharMat RunningBackground::levels() const
{
    UCharMat result(w, h, 0);
    uchar* out = result.bits();
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = uchar(std::clamp(values[i], 0.0f, 255.0f));
    return result;
}
