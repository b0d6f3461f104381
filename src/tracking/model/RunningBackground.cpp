/*
 * Holds a grey image of the floor in floating-point levels and compares camera frames with it.
 * reset() sets its size, and the methods that take a frame give a neutral result or change nothing
 * when the frame has another size. Light is measured as the median of frame-to-background ratios;
 * the comparison multiplies the background by such factors, while blend() and absorb() write the
 * background itself. Pixels set in the held mask never take the frame's levels there, only a
 * change of light.
 */
#include "tracking/model/RunningBackground.h"

#include "tracking/model/RectEdge.h"

#include <algorithm>
#include <cmath>

namespace {

// Pixels of the grid that the light is measured on, about this many along the
// shorter side.
constexpr int LightGridSide = 30;

}

float RunningBackground::medianOf(std::vector<float>& values, float none)
{
    if (values.empty())
        return none;
    // Only the middle element has to land in its sorted place, so a full sort is not needed. The
    // caller's values are left in another order, which suits the scratch lists passed here.
    const auto middle = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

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

float RunningBackground::lightGain(const UCharMat& frame, const UCharMat& held) const
{
    if (!matches(frame))
        return 1.0f;
    const bool holds = held.width() == w && held.height() == h;
    const uchar* kept = holds ? held.constBits() : nullptr;
    const uchar* source = frame.constBits();
    // A 640 x 480 frame gives a step of 16, so 40 x 30 points are read. A shorter side below 30
    // divides to 0, and the lower limit of 1 keeps the loops advancing.
    const int step = std::max(1, std::min(w, h) / LightGridSide);
    // Scratch kept from frame to frame: this runs on every camera frame.
    thread_local std::vector<float> ratios;
    ratios.clear();
    for (int y = step / 2; y < h; y += step) {
        for (int x = step / 2; x < w; x += step) {
            const size_t i = size_t(x) + size_t(y) * size_t(w);
            // Leaving out dark ground also keeps the division below away from zero.
            if ((kept && kept[i]) || values[i] < DarkLevel)
                continue;
            ratios.push_back(float(source[i]) / values[i]);
        }
    }
    return medianOf(ratios, 1.0f);
}

UCharMat RunningBackground::difference(const UCharMat& frame, float gain, int threshold,
                                       uchar on, uchar off) const
{
    UCharMat mask;
    if (!matches(frame))
        return mask;
    const std::vector<float> rows(size_t(h), gain);
    differenceInto(frame, rows.data(), threshold, on, off, mask);
    return mask;
}

void RunningBackground::differenceInto(const UCharMat& frame, const float* rowGains,
                                       int threshold, uchar on, uchar off, UCharMat& mask) const
{
    if (!matches(frame)) {
        mask = UCharMat();
        return;
    }
    mask.reset(w, h, 0);
    const float limit = float(threshold);
    uchar* outBase = mask.bits();
    const uchar* sourceBase = frame.constBits();
    for (int y = 0; y < h; ++y) {
        const size_t start = size_t(y) * size_t(w);
        // The restrict promise means the mask must not share its pixels with the frame or the
        // background.
        uchar* __restrict out = outBase + start;
        const uchar* __restrict source = sourceBase + start;
        const float* __restrict background = values.data() + start;
        const float gain = rowGains[y];
        // Background 100 under gain 1.5 is expected at 150: with threshold 10, frame levels 140 to
        // 160 are off and 161 is on.
        for (int x = 0; x < w; ++x)
            out[x] = std::fabs(gain * background[x] - float(source[x])) > limit ? on : off;
    }
}

void RunningBackground::absorb(const UCharMat& frame, const QList<QPoint>& points,
                               const float* rowGains, const UCharMat& held)
{
    if (!matches(frame))
        return;
    const uchar* source = frame.constBits();
    const uchar* kept = held.width() == w && held.height() == h ? held.constBits() : nullptr;
    // The held ground under it (the animal resting in a shadow) takes the light the region
    // shows, not the frame's levels, which are the animal's.
    thread_local std::vector<float> ratios;
    ratios.clear();
    bool holdsAny = false;
    for (const QPoint& p : points) {
        // Points are not checked against the frame, so the caller must pass only ones inside it.
        const size_t i = size_t(p.x()) + size_t(p.y()) * size_t(w);
        const float lit = values[i] * rowGains[p.y()];
        if (kept && kept[i])
            holdsAny = true;
        else if (lit >= DarkLevel)
            ratios.push_back(float(source[i]) / lit);
    }
    // This has to be settled before the next loop overwrites the levels it was measured from. A
    // region that is held throughout leaves no ratios, so its light is 1 and its levels stay.
    const float light = holdsAny ? medianOf(ratios, 1.0f) : 1.0f;
    for (const QPoint& p : points) {
        const size_t i = size_t(p.x()) + size_t(p.y()) * size_t(w);
        const float gain = rowGains[p.y()];
        // A held point listed twice would be scaled twice; repeating one that is not held does no
        // harm.
        if (kept && kept[i])
            values[i] = std::min(values[i] * light, 255.0f);
        else if (gain > 0)
            values[i] = std::min(float(source[i]) / gain, 255.0f);
    }
}

float RunningBackground::gainAround(const UCharMat& frame, const UCharMat& held,
                                    const QRect& box, int margin, const float* rowGains) const
{
    if (!matches(frame) || held.width() != w || held.height() != h || box.isEmpty())
        return 1.0f;
    // Clipping keeps the indices below inside the image; a box wholly outside leaves an empty ring
    // and so a gain of 1.
    const QRect around = box.adjusted(-margin, -margin, margin, margin) & QRect(0, 0, w, h);
    const uchar* kept = held.constBits();
    const uchar* source = frame.constBits();
    thread_local std::vector<float> ratios;
    ratios.clear();
    // The ring round the box is the ground next to the animal.
    forEachOnEdge(around, [&](int x, int y) {
        const size_t i = size_t(x) + size_t(y) * size_t(w);
        // The lower limit keeps a row gain of 0 from dividing by zero.
        const float row = rowGains ? std::max(rowGains[y], 0.05f) : 1.0f;
        if (!kept[i] && values[i] >= DarkLevel)
            ratios.push_back(float(source[i]) / (values[i] * row));
    });
    return medianOf(ratios, 1.0f);
}

void RunningBackground::blend(const UCharMat& frame, double weight, const UCharMat& held,
                              float heldGain, const float* rowGains)
{
    if (!matches(frame))
        return;
    const bool holds = held.width() == w && held.height() == h;
    const uchar* __restrict source = frame.constBits();
    const uchar* __restrict kept = holds ? held.constBits() : nullptr;
    const float old = float(std::clamp(weight, 0.0, 1.0));
    const float taken = 1.0f - old;
    // With weight 0.95 and heldGain 1.2 the factor is 1.01, so held ground at 100 goes to 101 on
    // this frame.
    const float followed = old + taken * heldGain;
    const size_t count = size_t(w) * size_t(h);
    float* __restrict background = values.data();
    if (!kept) {
        for (size_t i = 0; i < count; ++i)
            background[i] = background[i] * old + float(source[i]) * taken;
        return;
    }
    if (!rowGains) {
        for (size_t i = 0; i < count; ++i) {
            const float blended = background[i] * old + float(source[i]) * taken;
            // Held levels are multiplied on each call and could climb without end, hence the cap;
            // the blended ones lie between two grey levels.
            const float lit = std::min(background[i] * followed, 255.0f);
            background[i] = kept[i] ? lit : blended;
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        const size_t start = size_t(y) * size_t(w);
        const float rowFollowed = old + taken * heldGain * rowGains[y];
        for (size_t i = start; i < start + size_t(w); ++i) {
            const float blended = background[i] * old + float(source[i]) * taken;
            const float lit = std::min(background[i] * rowFollowed, 255.0f);
            background[i] = kept[i] ? lit : blended;
        }
    }
}

UCharMat RunningBackground::levels() const
{
    UCharMat result(w, h, 0);
    uchar* out = result.bits();
    // Clamped before the cast, since converting a float outside the range of uchar is undefined.
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = uchar(std::clamp(values[i], 0.0f, 255.0f));
    return result;
}
