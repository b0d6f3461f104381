#pragma once

#include "tracking/model/BlobDetector.h"
#include "tracking/model/RegionTracks.h"

#include <QPointF>
#include <QRect>

#include <array>
#include <limits>
#include <vector>

class FlickerMap;
class RunningBackground;

// The animal followed from frame to frame: which of the regions of a frame's cleaned
// foreground is the animal, told by what each region does over time. Not every region is:
// ground the animal stood on when the background was taken (the frame shows the floor
// there, the background the animal), a change of light over part of the floor, a sheen
// that changes in place, a thing set down that stays where it appeared, the hand that
// reaches in from the picture's edge, something else that moves in the arena. The animal
// is a thing in the frame that has moved as a whole since it appeared, no larger than a
// few times the animal's size learnt while following it (once lost, no larger than an
// animal can be in the arena). The one followed goes on being the animal while it is seen,
// also at rest; one taken without anything seen vouching for it (in the stead of one lost)
// is judged again on every frame, and gives way to a thing that moves. Lost, it is looked for
// first where it was lost, and along the way what lay over it there has gone since (a hand
// that carries it off): anything that moves elsewhere meanwhile is followed only until the
// animal comes out again there, and what lay over it is never it. A region far larger than
// the animal is searched for the animal inside it, by the pixels that stand out from the
// region's own change.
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
    // animal was put in, its first part in view), and the animal is looked for at any
    // size it can have.
    static constexpr int LostFrames = 10;
    // Frames after the animal is found anew in which its usual area follows it up at
    // once, as one that walks into view or out from under a shelter grows.
    static constexpr int GrowingFrames = 25;
    // A region whose pixels changed this many times each on average lately (faded as the
    // flicker counts them) changes in place: an animal's change once as it arrives, and a
    // shadow passing over it adds one.
    static constexpr float FlickerChanges = 2.5f;
    // The ground round a lost animal where it is looked for first, in its radii (a nest
    // box holds it with room to turn), and how long that place is kept.
    static constexpr double LostReach = 4.0;
    static constexpr qint64 LostPlaceMs = 60000;
    // A thing of about the lost animal's size (within this factor) on the ground where it was
    // lost is taken back without having to move first; before anything has moved, a thing of
    // about the size of the one followed could as well be the animal.
    static constexpr double RetakeSize = 3.0;
    // ... and stands out from the ground round it by at least this share of what the animal
    // did.
    static constexpr float RetakeContrast = 0.5f;
    // How long an animal out of sight takes at least to cross the picture's width: under
    // covers, or while the camera gives no frames, it goes no faster than an animal running
    // through an arena; farther off, what appears is something else.
    static constexpr double UnseenCrossingMs = 2000;
    // Coming out from under something, the animal shows first no more than this share of its
    // usual area.
    static constexpr double ComingOutShare = 2.0 / 3.0;
    // Followed this long in the lost animal's stead, a thing is taken for the animal.
    static constexpr qint64 TrustedMs = 10000;
    // What appears within this time of the animal going out of sight, and is taken in its
    // stead, is the animal coming out rather than a thing slid in meanwhile.
    static constexpr qint64 ComingOutMs = 1000;
    // A change of light over a region shows the floor's own pattern: told only where the
    // pattern, as lit now, varies by this many levels.
    static constexpr float PatternLevels = 2.5f;
    // A thing that has stayed as it appeared this long (set down, a still hand, a shadow
    // that stays, ground the background remembers the animal on) is taken into the
    // background, so that the animal crossing it is seen against it.
    static constexpr qint64 RestMs = 500;
    // Light taken in is remembered this long: a change beside it lit by about its factor
    // (within LightLikeness) is the light gone on, a reflection that travels.
    static constexpr qint64 LightGoesOnMs = 1000;
    static constexpr float LightLikeness = 0.1f;
    // The parts of the animal seen apart (under a bar across the arena) add up to no more
    // than this many times its usual area.
    static constexpr double PartsFactor = 1.5;
    // Until something has been seen to move, what appears in the open is taken, however long
    // it stays still, as an animal put in is; what changed there lately, beyond its own
    // coming, is not.
    static constexpr float ProvisionalChanges = 1.2f;
    // What the frame's regions are measured against.
    struct Scene
    {
        const UCharMat& frame;
        const RunningBackground& background;
        // The light on each row of the frame as a factor of the background's.
        const float* rowGains = nullptr;
        int threshold = 20;
        int kernelSize = 3;
        const FlickerMap* flicker = nullptr;
        qint64 timeMs = 0;
        // What differed from the background before the mask was cleaned.
        const UCharMat* changed = nullptr;
        // The ground held for the animal, kept while it is lost.
        const UCharMat* animalGround = nullptr;
    };

    // The animal among the regions of the result's mask (the cleaned foreground), its
    // centre, box and area, into result, whose storage is reused.
    void find(const Scene& scene, BlobResult& result);
    // Forgets the animal and every region's history, as for a new camera.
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
    // Whether the thing followed may not be the animal (taken in the stead of one lost,
    // parted from something like it, another still thing could as well be it, or it went
    // somewhere only while the animal was out of sight) and has not moved since; since when.
    bool followsStill() const { return still; }
    qint64 stillSinceMs() const
    {
        if (!vouched)
            return stillSince;
        return doubted ? doubtedSince : standInSince;
    }
    // Whether something followed has been seen to move since the last reset, or since the
    // animal last went out of the picture: from then on only what moves, or what comes back
    // where the animal was lost, is taken for it, and a thing that stays is floor.
    bool animalEstablished() const { return animalSeen; }
    // What was followed turned out, on this frame, to be light: the ground held for it is
    // to be let go.
    bool followedLight() const { return forget; }
    // The regions the background must not take in besides the animal's: before the animal is
    // established, every thing that may still be it; while it is lost in the arena, what
    // appeared since.
    const QList<UCharMatRegion>& waitingRegions() const { return waiting; }
    // The regions of the last frame whose change was the light's, or that are things at
    // rest: the background takes them in at once.
    const std::vector<const UCharMatRegion*>& absorbedRegions() const { return absorbed; }
    const RegionTracks& tracks() const { return history; }

private:
    // base: the change of the ground around, which the pixels' differences are taken
    // beyond.
    RegionCandidate measure(const UCharMatRegion& region, const Scene& scene, float base) const;
    // Also sets the candidate's contrast.
    bool showsThing(RegionCandidate& candidate, const Scene& scene) const;
    // The ground round the candidate's bounds, in the frame and in the background.
    void measureGround(RegionCandidate& candidate, const Scene& scene) const;
    // lightLike: whether it follows the floor's pattern better than a thing would, told
    // apart or not.
    // factor: how much brighter the frame is than the floor there, on the side most of it
    // lies on.
    bool showsLight(const UCharMatRegion& region, const Scene& scene, bool* lightLike = nullptr,
                    float* factor = nullptr) const;
    // Whether the candidate lies beside light taken in lately and is lit by about as much.
    bool followsLight(const RegionCandidate& candidate, const Scene& scene) const;
    void rememberLights(qint64 now);
    // Adds the regions of the mask that are not larger than largest, and those found
    // inside the larger ones, to candidates.
    void gather(const UCharMat& mask, const Scene& scene, double largest);
    // Whether a candidate can be taken for the animal when it is not the one followed.
    bool eligible(const RegionCandidate& candidate, double largest) const;
    const RegionTrack* trackOf(const RegionCandidate& candidate) const;
    // Neither moved nor changed its size for RestMs since it appeared, not the animal, and
    // the animal established elsewhere: a thing that stays.
    bool atRest(const RegionCandidate& candidate, double largest) const;
    // The regions to keep apart from the floor besides the animal's, into waiting.
    void gatherWaiting(const RegionCandidate* chosen, double largest, const Scene& scene);
    // Whether a track is something that appeared while the animal is lost in the arena: not
    // the floor until the animal is followed again.
    bool heldWhileLost(const RegionTrack& track) const;
    static bool touchesEdge(const UCharMatRegion& region, const Scene& scene);
    // Whether the region lies over the ground held for the animal while it is lost.
    bool liesOverLost(const UCharMatRegion& region, const Scene& scene) const;
    // While the animal is lost, what lies over where it was lost, and how far that has gone
    // since it came over it, into carried.
    void followCover(double largest);
    // The point of the lost place nearest to the given one: of the way from where the animal
    // was lost to where what lay over it has gone since, for what may have come out from
    // under it (the track of the point, when known, appeared since or is the animal's own).
    QPointF nearestLost(const QPointF& point, const RegionTrack* track = nullptr) const;
    double fromLost(const QPointF& point, const RegionTrack* track = nullptr) const;
    // While the animal is lost, what lies over the ground held for it, into waiting.
    void gatherCovers(const Scene& scene);
    // Before anything has moved: a mover to take in the still thing's stead, nearest to where
    // the animal was; and whether another still thing apart from it could as well be the
    // animal (into rival).
    const RegionCandidate* betterThanStill(const RegionCandidate& followedNow, double largest,
                                           bool* rival) const;
    // The best of the eligible candidates: nearest to `near` when given, else the largest;
    // within reach of it when reach is above 0, or (fromOrigin) having appeared within reach
    // of it.
    const RegionCandidate* best(double largest, const QPointF* near, double reach,
                                const RegionCandidate* besides, bool fromOrigin = false) const;

    // Scratch kept from frame to frame.
    QList<UCharMatRegion> regions;
    qsizetype regionCount = 0;
    QList<UCharMatRegion> insideRegions;
    UCharMat apart;
    UCharMat apartEroded;
    UCharMat apartCleaned;
    std::vector<float> bases;
    std::vector<uchar> enclosing;
    std::vector<RegionCandidate> candidates;
    std::vector<const UCharMatRegion*> absorbed;
    std::vector<const RegionCandidate*> parts;
    RegionTracks history;
    // Light taken in lately: where, by how much, when.
    struct LightSeen
    {
        QRect bounds;
        float factor = 0;
        qint64 ms = std::numeric_limits<qint64>::min() / 2;
    };
    std::array<LightSeen, 8> lights{};
    // Things that went somewhere while the animal was lost, before it came back where it was
    // lost (slid across by a hand, say), and where they were then: not the animal, whatever
    // their moves looked like.
    struct OtherThing
    {
        int track = -1;
        QRect bounds;
        qint64 ms = std::numeric_limits<qint64>::min() / 2;
    };
    std::array<OtherThing, 8> others{};
    void rememberOthers(int animalTrack, qint64 now);
    // Whether the thing followed may be something else that only went somewhere while the
    // animal was out of sight, and has stayed since; since when.
    bool mayBeOther(const RegionTrack* track, const QPointF& centre, qint64* since) const;
    // Whether something other than the followed track has gone on from where the thing was
    // left since it was remembered.
    bool wentOnFrom(const OtherThing& other, int followedTrack) const;
    bool standIn = false;
    qint64 standInSince = 0;

    QPointF last;
    bool known = false;
    double usual = 0;
    // How far the animal's level stands from the ground round it, as it was lately.
    float contrast = 0;
    int missed = 0;
    // Frames the animal was found since it was found anew.
    int foundSince = 0;
    // The track followed, -1 for none.
    int followed = -1;
    // The animal was lost here and has not been seen since; what is followed meanwhile is
    // taken in its stead.
    bool lostValid = false;
    // The track of the animal lost, which goes on being it when it is seen again, flicker
    // round it or not.
    int lostTrack = -1;
    QPointF lostPlace;
    // What lay over the animal where it was lost (a hand, a lid), where it was then, and how
    // far it has gone since as a whole: the animal under it may have gone along, as far.
    int coverTrack = -1;
    QPointF coverFrom;
    QPointF carried;
    // It had not moved for RestMs when it was lost: covered where it rested, not gone out of
    // sight on its way.
    bool lostAtRest = false;
    double lostRadius = 0;
    qint64 lostMs = 0;
    bool substitute = false;
    qint64 substituteSince = 0;
    bool still = false;
    qint64 stillSince = 0;
    // The thing followed is the animal as far as what was seen tells: it moved since it was
    // taken, came back where the animal was lost, or was the first thing put in.
    bool vouched = false;
    // Nothing has moved yet and another thing apart from the one followed could as well be
    // the animal: the one followed keeps the track, as nothing seen tells against it, but it
    // is not vouched for; since when.
    bool doubted = false;
    qint64 doubtedSince = 0;
    // The animal's box when last found, and when lost: a thing seen again within it is the
    // animal itself.
    QRect lastBox;
    QRect lostBox;
    bool lostAtBorder = false;
    // Something followed has moved since the last reset or since the animal went out of the
    // picture: from then on only what moves is taken.
    bool animalSeen = false;
    bool forget = false;
    QList<UCharMatRegion> waiting;
    // The frame's time and kernel, for the measures of its candidates.
    qint64 timeNow = 0;
    int kernel = 3;
    int frameWidth = 0;
};
