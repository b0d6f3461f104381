#pragma once

#include "tracking/model/BlobDetector.h"

#include <QPointF>
#include <QRect>

#include <vector>

class RunningBackground;

// The animal followed from frame to frame: which of the regions of a frame's cleaned
// foreground is the animal. Not every region is: ground the animal stood on when the
// background was taken (the frame shows the floor there, the background the animal),
// a shadow or a change of light over much of the floor, something else that moves
// in the arena. The animal is the region that shows a thing in the frame, not in the
// background, no larger than a few times the animal's size learnt while following it
// (once lost, no larger than an animal can be in the arena), and nearest to where the
// animal was last; before it was ever seen, the largest such region. A region far larger
// than the animal is searched for the animal inside it, by the pixels that stand out
// from the region's own change.
class AnimalTrack
{
public:
    // While the animal is followed, a region more than this many times its usual area is
    // not the animal; a region more than a quarter of the frame never is, as a single
    // animal covers no more of any arena a camera is set over.
    static constexpr double LargeFactor = 4.0;
    static constexpr int LargestShareOfFrame = 4;
    // Frames without the animal after which its learnt size no longer bounds the search:
    // what was taken for it may have been something else (a small thing before the
    // animal was put in, the hand that brought it, its first part in view), and the
    // animal is looked for at any size it can have.
    static constexpr int LostFrames = 10;
    // Frames after the animal is found anew in which its usual area follows it up at
    // once, as one that walks into view or out from under a shelter grows.
    static constexpr int GrowingFrames = 25;

    // What the frame's regions are measured against.
    struct Scene
    {
        const UCharMat& frame;
        const RunningBackground& background;
        // The light on the frame as a factor of the background's.
        float gain = 1;
        int threshold = 20;
        int kernelSize = 3;
    };

    // The animal among the regions of mask (the cleaned foreground, kept as the result's
    // mask), its centre, box and area.
    BlobResult find(const UCharMat& mask, const Scene& scene);
    // Forgets the animal, as for a new camera.
    void reset();
    // Frames since the animal was last found.
    int missedFrames() const { return missed; }
    // The animal's usual area in pixels of the cleaned mask, 0 before it was found.
    double usualArea() const { return usual; }
    // The largest region of the cleaned mask that can be the animal on a frame of this
    // size now.
    double largestArea(int width, int height, int kernelSize) const;
    bool hasPosition() const { return known; }
    QPointF lastCentre() const { return last; }

private:
    struct Candidate
    {
        UCharMatRegion region;
        // Each pixel weighs as much as it differs from the background (beyond the change
        // of the region it was found in): pixels the animal covers in part weigh in part,
        // so the centre moves smoothly rather than in steps of half a pixel.
        QPointF centre;
        double weight = 0;
        QRect bounds;
    };

    // base: the change of the ground around, which the pixels' differences are taken
    // beyond.
    Candidate measure(UCharMatRegion region, const Scene& scene, float base) const;
    // Adds the regions of a frame that are not larger than largest, and those found
    // inside the larger ones, to candidates.
    void gather(QList<UCharMatRegion> regions, const Scene& scene, double largest);
    void searchInside(const UCharMatRegion& region, const Scene& scene, double largest);
    bool showsThing(const Candidate& candidate, const Scene& scene) const;

    // Scratch kept from frame to frame.
    std::vector<Candidate> candidates;

    QPointF last;
    bool known = false;
    double usual = 0;
    int missed = 0;
    // Frames the animal was found since it was found anew.
    int foundSince = 0;
};
