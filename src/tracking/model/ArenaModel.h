#pragma once

#include "tracking/model/AnimalTrack.h"
#include "tracking/model/BlobDetector.h"
#include "tracking/model/FlickerMap.h"
#include "tracking/model/LightField.h"
#include "tracking/model/RunningBackground.h"

// What the tracker made of one frame of the arena.
struct ArenaFrame
{
    BlobResult blob;
    // How long the animal has not been seen, from the frames' own times: 0 while it is,
    // since the first frame before it ever was.
    qint64 unseenMs = 0;
    // The thing followed has not moved since it appeared, for stillMs.
    bool followsStill = false;
    qint64 stillMs = 0;
};

// The tracker's picture of the arena, one frame after another on the reduced grey frame:
// the light on the floor (its overall level and the bands of a lamp on the mains) is
// measured and taken out first; what then differs from the running background is cleared
// of pixels that flicker in place; the remaining regions are followed over time, and the
// animal is the one that moves as the animal does (AnimalTrack). A region whose change is
// only the light's is taken into the background at once. The ground under the animal is
// held out of the background, so that it stays apart at rest. Every buffer is kept from
// frame to frame: a step allocates nothing once the frames keep their size.
class ArenaModel
{
public:
    static constexpr int DifferenceThreshold = 20;
    static constexpr double BackgroundWeight = 0.95;

    bool matches(const UCharMat& frame) const { return background.matches(frame); }
    // The frame becomes the background; everything learnt is forgotten.
    void reset(const UCharMat& frame, qint64 timeMs);
    const ArenaFrame& step(const UCharMat& frame, qint64 timeMs);

    int kernelSize() const { return kernel; }
    const RunningBackground& runningBackground() const { return background; }
    const LightField& light() const { return lightField; }
    const AnimalTrack& animal() const { return track; }

private:
    RunningBackground background;
    LightField lightField;
    FlickerMap flicker;
    AnimalTrack track;
    // The animal's ground, kept while it is lost, and with it what else is held this frame.
    HeldGround animalGround;
    HeldGround held;
    const HeldGround* heldNow = &animalGround;
    UCharMat changed;
    UCharMat eroded;
    ArenaFrame result;
    int kernel = 3;
    qint64 firstMs = 0;
    qint64 seenMs = -1;
};
