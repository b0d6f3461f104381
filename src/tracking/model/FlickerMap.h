#pragma once

#include "video/image/UCharMat.h"

#include <cstdint>
#include <vector>

class RunningBackground;

// How often each pixel's change from the background comes and goes. An animal's pixels
// change once when it arrives and once when it leaves; a wet patch that shimmers, or the
// edge of a dark wall in a shaking picture, changes back and forth in place, frame after
// frame, without going anywhere. Such pixels are taken out of the foreground, so they
// neither pass for the animal nor pull its centre, until they are like the background
// again: a background taken while the camera shook stays blurred at the walls for a
// while after it stopped.
class FlickerMap
{
public:
    // A pixel that changed state on more than this share of the recent frames flickers:
    // three changes in a row or nearly so, where an animal passing gives two.
    static constexpr float FlickerRate = 0.3f;

    // Forgets every pixel's past, as for a new camera.
    void reset(int width, int height);
    // Takes the frame's states in (brighter than the lit background by more than threshold,
    // darker, or like it) and clears the pixels that flicker from the difference mask.
    // A pixel leaves a changed state only when it comes back within half the threshold,
    // so the rim of a still animal, whose level sits near the threshold, does not count.
    void update(const UCharMat& frame, const RunningBackground& background, float gain,
                int threshold, UCharMat& mask);
    float rate(int x, int y) const { return rates[size_t(x) + size_t(y) * size_t(w)]; }

private:
    std::vector<float> rates;
    std::vector<int8_t> states;
    std::vector<uint8_t> flickering;
    int w = 0;
    int h = 0;
};
