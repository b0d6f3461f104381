#pragma once

#include "video/image/UCharMatRegion.h"

#include <QPointF>
#include <QtGlobal>
#include <QRect>

#include <vector>

// One region of a frame's cleaned foreground that may be the animal, as measured on that
// frame.
struct RegionCandidate
{
    // Its pixels, in the frame's region lists.
    const UCharMatRegion* region = nullptr;
    // Each pixel weighs as much as it differs from the background (beyond the change of a
    // larger region it was found in): pixels the animal covers in part weigh in part, so
    // the centre moves smoothly rather than in steps of half a pixel.
    QPointF centre;
    double weight = 0;
    QRect bounds;
    int area = 0;
    // The bounds and count of its pixels unlike the ground around them in the frame: the
    // thing itself, without ground the background remembers something on.
    QRect thingBounds;
    int thingArea = 0;
    // It shows a thing in the frame, not ground the background still remembers a thing on;
    // how far its level stands from the ground round it in the frame.
    bool thing = true;
    float contrast = 0;
    // Its change is the light's: the floor's own pattern seen brighter or darker; or it
    // follows that pattern better than a thing would, without telling so for sure.
    bool lit = false;
    bool lightLike = false;
    // How much brighter the frame is than the floor there (on the side most of it lies on),
    // 0 where the floor has no pattern to tell.
    float lightFactor = 0;
    // How often its pixels changed lately (the flicker's faded count, on average), and
    // whether that is back and forth in place; and how often those that differ themselves
    // did, without the rim the dilation gave them (which may lie on a sheen beside it).
    float changes = 0;
    bool flickers = false;
    float ownChanges = 0;
    // The level of the ground just round it, in the frame and in the background as lit.
    float groundInFrame = 0;
    float groundInBackground = 0;
    // It touches the picture's border: something coming in or going out.
    bool edge = false;
    // It lies over the ground held for the animal while the animal is lost.
    bool overLost = false;
    // Its history, an index into RegionTracks::all().
    int track = -1;
};

// What each region did over time: where it appeared, whether it ever moved away from there
// as a whole (not by growing out of the picture's edge or from under something, and not
// by flickering in place), how its size went. Regions are followed from frame to frame by
// where they are; one that parts into several goes on as the nearest, the others appear
// anew.
struct RegionTrack
{
    int id = 0;
    qint64 appearedMs = 0;
    qint64 seenMs = 0;
    // The last time it moved, -1 when it never did; the last time its size changed or it
    // touched the picture's border.
    qint64 movedMs = -1;
    qint64 resizedMs = 0;
    // The last time its area changed from one frame to the next by more than ShapeChange.
    qint64 changedMs = 0;
    QPointF centre;
    QRect bounds;
    double area = 0;
    // Its area over the last frames it was seen in, and how fast its centre went (pixels a
    // millisecond).
    double typicalArea = 0;
    QPointF velocity;
    // Where it first appeared, and its area then: a thing that comes out from under something
    // or into the picture shows a part of itself first, one set down shows whole; and how long
    // the camera gave no frame before, in which it may have come out unseen.
    QPointF origin;
    double firstArea = 0;
    qint64 unseenBeforeMs = 0;
    // Where it was, and its size there, when it last appeared, changed its size or moved.
    QPointF home;
    QRect homeBounds;
    double homeArea = 0;
    bool moved = false;
    // Frames it has not been seen in.
    int missing = 0;
    // Frames it has been seen in.
    int frames = 0;
    // It parted from another region on this frame.
    bool parted = false;
    // The share of the frames lately where it followed the floor's pattern more than a thing
    // would (light on the floor, brighter ahead of a reflection and darker behind it):
    // above a half it is light that may go somewhere, not a thing.
    float lightShare = 0;
    bool light() const { return lightShare > 0.5f; }
};

class RegionTracks
{
public:
    // A region that has not been seen for more frames than this is forgotten; one that has
    // moved, after this time. Back within it, it goes on from where it was last seen, as
    // far as it could have got in HiddenReachMs.
    static constexpr int MissingFrames = 3;
    static constexpr qint64 KeptMovedMs = 2000;
    static constexpr qint64 HiddenReachMs = 100;
    // A region moved when its centre went this far (pixels of the reduced frame), or a
    // fifth of its radius if that is more, from where it was, its size kept within a half
    // either way and clear of the picture's border.
    static constexpr double MoveDistance = 1.5;
    static constexpr double SizeBand = 1.5;
    static constexpr double ShapeChange = 0.05;
    // How much of the light share each frame's judgement makes.
    static constexpr float LightWeight = 0.3f;
    static constexpr float MovingChanges = 1.5f;
    // A region that parts from another within this time of moving starts again as one that
    // has not moved: which part the moving thing went on in, its moves will tell.
    static constexpr qint64 RecentMoveMs = 1000;
    static constexpr int MostTracks = 64;
    // How fast a thing may cross the frame's width, and how much its size may change,
    // between two frames it is seen in.
    static constexpr double CrossingMs = 1000;
    // How far ahead a region is looked for where its going on would take it.
    static constexpr qint64 AheadMs = 500;
    static constexpr double GrowthBetweenFrames = 3;
    // Regions of a frame that are followed; a frame of more is noise beyond them.
    static constexpr int MostCandidates = 256;

    // Room for the most regions is made at once, so that following them allocates nothing.
    RegionTracks();

    // Follows the candidates from the regions of the frames before: each gets its track,
    // the nearest pairs first, the animal's (track `animal`, -1 for none) before all. When
    // there are more regions than tracks, those most like the animal (of its usual area,
    // 0 when none is known: the largest) get one first, and of two alike the one followed
    // already.
    void associate(std::vector<RegionCandidate>& candidates, qint64 timeMs, int kernelSize,
                   int frameWidth, int animal = -1, double animalArea = 0);
    void clear();
    const std::vector<RegionTrack>& all() const { return tracks; }
    // The track with this id, null when there is none.
    const RegionTrack* find(int id) const;

private:
    // The candidate's pairing with a track of the frame before.
    struct Link
    {
        int candidate;
        int track;
        double distance;
    };
    void update(RegionTrack& track, const RegionCandidate& candidate, qint64 timeMs);

    std::vector<RegionTrack> tracks;
    // Scratch kept from frame to frame.
    std::vector<RegionTrack> previous;
    std::vector<Link> links;
    std::vector<int> matchOf;
    std::vector<uchar> taken;
    std::vector<uchar> parted;
    std::vector<std::pair<double, int>> order;
    int nextId = 1;
    // The time of the frame before, -1 before the first.
    qint64 lastFrameMs = -1;
};
