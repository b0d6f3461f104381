#pragma once

#include "video/image/UCharMat.h"

#include <QList>
#include <QPoint>
#include <QRect>

#include <vector>

// The tracker's picture of the empty maze, blended with every frame. It keeps
// fractions of a grey level: truncated to whole levels, 5 % of a difference below
// 20 levels would never raise it again, so ground the animal once crossed would
// stay darker for good and ghost blobs would pull the track off the animal.
class RunningBackground
{
public:
    // Ground darker than this says nothing of the light on it.
    static constexpr float DarkLevel = 8.0f;

    int width() const { return w; }
    int height() const { return h; }
    bool matches(const UCharMat& frame) const
    {
        return frame.width() == w && frame.height() == h && w > 0;
    }

    // Takes the frame as the background.
    void reset(const UCharMat& frame);
    // How much brighter the frame's floor is than the background: the median of their
    // ratio over a grid of pixels, leaving out the held ones. A lamp that flickers, or
    // a camera that sets its exposure, changes every level by about one factor, while
    // an animal or a shadow covers less than half of the floor. 1 when nothing tells.
    float lightGain(const UCharMat& frame, const UCharMat& held) const;
    // `on` where the frame differs from the background lit by gain by more than
    // threshold levels, `off` elsewhere; empty when the sizes differ.
    UCharMat difference(const UCharMat& frame, float gain, int threshold, uchar on,
                        uchar off) const;
    // The same against the background lit row by row (rowGains holds one factor per row),
    // into out.
    void differenceInto(const UCharMat& frame, const float* rowGains, int threshold, uchar on,
                        uchar off, UCharMat& out) const;
    // The frame's level less the lit background's at pixel index i.
    float departure(const UCharMat& frame, qsizetype i, float gain) const
    {
        return float(frame.constBits()[i]) - gain * values[size_t(i)];
    }
    // The light on the ground around the held pixels (on the edge of box widened by
    // margin) as a factor of the background's there, beyond the light of its row where
    // rowGains gives one factor per row; 1 when nothing tells.
    float gainAround(const UCharMat& frame, const UCharMat& held, const QRect& box,
                     int margin, const float* rowGains = nullptr) const;
    // Blends the frame in: background = background x weight + frame x (1 - weight),
    // weight limited to 0..1, except where held is set. Ground under the animal keeps
    // the empty maze, so a resting animal stays apart from it and ground it has just
    // left shows no trail; it follows the light only, blended towards itself times
    // heldGain, and by the light of its row where rowGains gives one factor per row: ground
    // held for long follows the rows' light as the ground beside it does, and drifts from it
    // no more under bands that roll than under steady light. An empty held holds nothing.
    void blend(const UCharMat& frame, double weight, const UCharMat& held, float heldGain = 1,
               const float* rowGains = nullptr);
    // Takes the frame's levels, unlit by the row's gain, at the given pixels at once but the
    // held ones: what they show is the floor, and the floor is to be seen so from now on.
    void absorb(const UCharMat& frame, const QList<QPoint>& points, const float* rowGains,
                const UCharMat& held);
    float level(int x, int y) const { return values[size_t(x) + size_t(y) * size_t(w)]; }
    const float* row(int y) const { return values.data() + size_t(y) * size_t(w); }
    // Whole levels, the fractions cut off.
    UCharMat levels() const;

    // The value at the middle of values (reordered; the upper of the two middle ones for
    // an even count), or none when there are no values.
    static float medianOf(std::vector<float>& values, float none);

private:
    std::vector<float> values;
    int w = 0;
    int h = 0;
};
