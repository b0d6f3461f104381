#include "tracking/model/ArenaModel.h"

#include <algorithm>

void ArenaModel::reset(const UCharMat& frame, qint64 timeMs)
{
    background.reset(frame);
    kernel = BlobDetector::kernelSizeFor(frame.width(), frame.height());
    track.reset();
    flicker.reset(frame.width(), frame.height(), timeMs);
    lightField.setUniform(frame.height(), 1.0f);
    // Both masks are made here at the frame's size: a step that first holds something later
    // finds its room made.
    held = HeldGround();
    held.mask.reset(frame.width(), frame.height(), 0);
    animalGround = HeldGround();
    animalGround.mask.reset(frame.width(), frame.height(), 0);
    heldNow = &animalGround;
    result = ArenaFrame();
    firstMs = timeMs;
    seenMs = -1;
}

const ArenaFrame& ArenaModel::step(const UCharMat& frame, qint64 timeMs)
{
    const int k = kernel;
    lightField.measure(frame, background, heldNow->mask, heldNow->box);
    const float* rows = lightField.rows();
    flicker.update(frame, background, rows, DifferenceThreshold, timeMs, changed);
    BlobDetector::cleanInto(changed, k, eroded, result.blob.mask);
    const AnimalTrack::Scene scene{frame, background, rows, DifferenceThreshold, k, &flicker,
                                   timeMs, &changed, &animalGround.mask};
    track.find(scene, result.blob);
    const BlobResult& blob = result.blob;
    // The animal's ground is held while it is followed and, once lost, until it is found
    // again: under a hand or a lid it keeps the floor it rests on, to be seen against when
    // it is uncovered. Things that may still be the animal are held too.
    if (blob.found || track.followedLight())
        BlobDetector::heldGroundInto(blob.regions, {}, frame.width(), frame.height(), k,
                                     animalGround);
    const HeldGround* kept = &animalGround;
    if (!track.waitingRegions().isEmpty()) {
        BlobDetector::heldGroundInto(track.waitingRegions(), {}, frame.width(), frame.height(),
                                     k, held);
        BlobDetector::addGround(animalGround, held);
        kept = &held;
    }
    // What only the light changed is the floor as it is now lit, and a thing at rest is
    // part of the floor now; never the animal's ground.
    for (const UCharMatRegion* region : track.absorbedRegions())
        background.absorb(frame, region->points, rows, kept->mask);
    const float heldGain =
        background.gainAround(frame, kept->mask, kept->box, std::max(1, k), rows);
    // Nothing held: the plain blend, without looking at a mask of zeros.
    static const UCharMat none;
    background.blend(frame, BackgroundWeight, kept->box.isEmpty() ? none : kept->mask, heldGain,
                     rows);
    heldNow = kept;

    if (blob.found)
        seenMs = timeMs;
    result.unseenMs = std::max<qint64>(0, timeMs - (seenMs >= 0 ? seenMs : firstMs));
    result.followsStill = blob.found && track.followsStill();
    result.stillMs = result.followsStill ? std::max<qint64>(0, timeMs - track.stillSinceMs()) : 0;
    return result;
}
