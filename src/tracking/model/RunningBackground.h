#pragma once

#include "video/image/UCharMat.h"

#include <vector>

// The tracker's picture of the empty maze, blended with every frame. It keeps
// fractions of a grey level: truncated to whole levels, 5 % of a difference below
// 20 levels would never raise it again, so ground the animal once crossed would
// stay darker for good and ghost blobs would pull the track off the animal.
class RunningBackground
{
public:
    int width() const { return w; }
    int height() const { return h; }
    bool matches(const UCharMat& frame) const
    {
        return frame.width() == w && frame.height() == h && w > 0;
    }

    // Takes the frame as the background.
    void reset(const UCharMat& frame);
    // `on` where the frame differs from the background by more than threshold levels,
    // `off` elsewhere (empty when the sizes differ); then the frame is blended in:
    // background = background x weight + frame x (1 - weight), weight limited to 0..1.
    UCharMat differenceThenBlend(const UCharMat& frame, int threshold, uchar on, uchar off,
                                 double weight);
    // The same difference without the blend; changed gets the number of `on` pixels.
    UCharMat difference(const UCharMat& frame, int threshold, uchar on, uchar off,
                        int* changed = nullptr) const;
    // Blends the frame in except where held is set: ground under the animal keeps the
    // empty maze, so a resting animal stays apart from it and ground it has just left
    // shows no trail. An empty held holds nothing.
    void blend(const UCharMat& frame, double weight, const UCharMat& held);
    // Takes the frame as the background after a change of light. Where held is set the
    // animal covers the ground: there the old background is kept, scaled by the change of
    // light measured over the rest of the frame.
    void retake(const UCharMat& frame, const UCharMat& held);
    float level(int x, int y) const { return values[size_t(x) + size_t(y) * size_t(w)]; }
    // Whole levels, the fractions cut off.
    UCharMat levels() const;

private:
    std::vector<float> values;
    int w = 0;
    int h = 0;
};
