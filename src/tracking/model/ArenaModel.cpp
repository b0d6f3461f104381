#include "tracking/model/ArenaModel.h"

#include <algorithm>

void ArenaModel::reset(const UCharMat& frame, qint64 timeMs)
{
    background.reset(frame);
    kernel = BlobDetector::kernelSizeFor(frame.width(), frame.height());
    track.reset();
    flicker.reset(frame.width(), frame.height(), timeMs);
    lightField.setUniform(frame.height(), 1.0f);
    held = HeldGround();
    result = ArenaFrame();
    firstMs = timeMs;
    seenMs = -1;
}

const ArenaFrame& ArenaModel::step(const UCharMat& frame, qint64 timeMs)
{
    const int k = kernel;
    lightField.measure(frame, background, held.mask, held.box);
    const float* rows = lightField.rows();
    background.differenceInto(frame, rows, DifferenceThreshold, 255, 0, changed);
    flicker.update(frame, background, rows, DifferenceThreshold, timeMs, changed);
    BlobDetector::cleanInto(changed, k, eroded, result.blob.mask);
    const AnimalTrack::Scene scene{frame, background, rows, DifferenceThreshold, k, &flicker,
                                   timeMs, &changed};
    track.find(scene, result.blob);
    const BlobResult& blob = result.blob;
    if (blob.found || track.missedFrames() > HoldFrames || track.letGo())
        BlobDetector::heldGroundInto(blob.regions, frame.width(), frame.height(), k, held);
    // What only the light changed is the floor as it is now lit, and a thing at rest is
    // part of the floor now; never the animal's ground.
    for (const UCharMatRegion* region : track.absorbedRegions())
        background.absorb(frame, region->points, rows, held.mask);
    const float heldGain = background.gainAround(frame, held.mask, held.box, std::max(1, k));
    background.blend(frame, BackgroundWeight, held.mask, heldGain);

    if (blob.found)
        seenMs = timeMs;
    result.unseenMs = std::max<qint64>(0, timeMs - (seenMs >= 0 ? seenMs : firstMs));
    result.followsStill = blob.found && track.followsStill();
    result.stillMs = result.followsStill ? std::max<qint64>(0, timeMs - track.stillSinceMs()) : 0;
    return result;
}
