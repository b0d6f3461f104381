#include "tracking/model/RegionTracks.h"

#include <algorithm>
#include <cmath>

namespace {

double distanceOf(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Where a region stands: the middle of its bounds. Its weighted centre shifts as what it
// shows changes in place, a sheen's ripples or an animal turning round; its bounds move
// only when it goes somewhere.
QPointF standing(const RegionCandidate& candidate)
{
    const QRect& b = candidate.thingBounds;
    return QPointF(b.left() + b.width() / 2.0, b.top() + b.height() / 2.0);
}

}

RegionTracks::RegionTracks()
{
    // One beyond the most: the animal's own, not seen on a frame full of others.
    tracks.reserve(MostTracks + 1);
    previous.reserve(MostTracks + 1);
    links.reserve(size_t(MostTracks) * 16);
    matchOf.reserve(MostCandidates);
    taken.reserve(MostTracks + 1);
    parted.reserve(MostTracks + 1);
    order.reserve(MostCandidates + MostTracks);
}

void RegionTracks::clear()
{
    tracks.clear();
    lastFrameMs = -1;
}

const RegionTrack* RegionTracks::find(int id) const
{
    for (const RegionTrack& track : tracks) {
        if (track.id == id)
            return &track;
    }
    return nullptr;
}

void RegionTracks::update(RegionTrack& track, const RegionCandidate& candidate, qint64 timeMs)
{
    const double area = std::max(1, candidate.area);
    const double thing = std::max(1, candidate.thingArea);
    if (track.frames > 0 && std::fabs(area - track.area) > std::max(2.0, ShapeChange * area))
        track.changedMs = timeMs;
    if (track.frames > 0 && timeMs > track.seenMs) {
        const QPointF step = (candidate.centre - track.centre) / double(timeMs - track.seenMs);
        track.velocity = track.frames > 1 ? (track.velocity + step) / 2 : step;
    }
    track.centre = candidate.centre;
    track.bounds = candidate.bounds;
    track.area = area;
    track.typicalArea = track.typicalArea > 0 ? track.typicalArea + 0.2 * (area - track.typicalArea)
                                              : area;
    track.seenMs = timeMs;
    const float lightLike = candidate.lit || candidate.lightLike ? 1.0f : 0.0f;
    track.lightShare = track.frames > 0 ? track.lightShare + LightWeight * (lightLike - track.lightShare)
                                        : lightLike;
    // Back after frames it was not seen in: where it went meanwhile was not seen go, and it
    // moves from where it is seen again.
    const bool back = track.missing > 0;
    track.missing = 0;
    ++track.frames;
    const bool resized = thing > SizeBand * track.homeArea || thing * SizeBand < track.homeArea;
    if (candidate.edge || resized || back) {
        // Coming in or out of the picture, or growing from under something: its centre
        // moves without the thing moving.
        track.home = standing(candidate);
        track.homeBounds = candidate.thingBounds;
        track.homeArea = thing;
        track.resizedMs = timeMs;
        return;
    }
    const double reach = std::max(MoveDistance, 0.2 * std::sqrt(area / M_PI));
    // Where a shaking picture or a sheen changes the pixels back and forth, the bounds jump
    // without anything going anywhere: such a region never moves. Ground that only changed
    // again lately (an animal running the same round again and again passed over it a moment
    // ago) lets a region move once it is clear of where it was. And a thing that goes
    // somewhere takes both its sides along: a still change fading into the background, or one
    // growing out from under something, has one side stay.
    const QRect& now = candidate.thingBounds;
    const QRect& then = track.homeBounds;
    const auto along = [&](int a, int b, int c, int d) {
        const int first = a - b;
        const int second = c - d;
        return (first > 0) == (second > 0) && std::min(std::abs(first), std::abs(second)) >= reach / 2;
    };
    const bool whole = along(now.left(), then.left(), now.right(), then.right())
                       || along(now.top(), then.top(), now.bottom(), then.bottom());
    const bool changesInPlace =
        candidate.ownChanges >= MovingChanges && (candidate.flickers || now.intersects(then));
    if (candidate.thing && !track.light() && !changesInPlace && whole
        && distanceOf(standing(candidate), track.home) > reach) {
        track.moved = true;
        track.movedMs = timeMs;
        track.home = standing(candidate);
        track.homeBounds = candidate.thingBounds;
        track.homeArea = thing;
    }
}

void RegionTracks::associate(std::vector<RegionCandidate>& candidates, qint64 timeMs,
                             int kernelSize, int frameWidth, int animal, double animalArea)
{
    previous.swap(tracks);
    tracks.clear();
    links.clear();
    const qint64 unseenBefore = lastFrameMs >= 0 ? std::max<qint64>(0, timeMs - lastFrameMs) : 0;
    lastFrameMs = timeMs;
    for (int c = 0; c < int(candidates.size()); ++c) {
        const RegionCandidate& candidate = candidates[size_t(c)];
        const double area = std::max(1, candidate.area);
        for (int t = 0; t < int(previous.size()); ++t) {
            const RegionTrack& track = previous[size_t(t)];
            // As far as the thing could have gone since it was seen: its own size, and as
            // far as running across the arena in a second takes it. A camera at a low rate,
            // or one that hands its frames over in bursts, shows a running animal far from
            // where it was. One that has not been seen for a few frames was hidden or cut
            // out where it was, and comes back there.
            double since = double(std::max<qint64>(0, timeMs - track.seenMs));
            if (track.missing > 0)
                since = std::min(since, double(HiddenReachMs));
            const int margin = std::max(2 * std::max(1, kernelSize),
                                        int(0.6 * std::max(track.bounds.width(),
                                                           track.bounds.height())))
                               + int(since * frameWidth / CrossingMs);
            if (!candidate.bounds.intersects(
                    track.bounds.adjusted(-margin, -margin, margin, margin)))
                continue;
            // A thing keeps its size from one frame to the next, give or take growing into
            // view, or coming back whole after it was seen cut for a moment.
            const auto fits = [&](double size) {
                return area <= GrowthBetweenFrames * size && area * GrowthBetweenFrames >= size;
            };
            if (!fits(track.area) && !fits(track.typicalArea))
                continue;
            // Nearest to where it would be now, going on as it went.
            const QPointF ahead = track.centre + track.velocity * std::min(since, double(AheadMs));
            links.push_back({c, t, distanceOf(candidate.centre, ahead)});
        }
    }
    // The animal's track goes on first, as the region nearest to where it would be now.
    const auto first = [&](const Link& link) {
        return previous[size_t(link.track)].id == animal ? 0 : 1;
    };
    std::sort(links.begin(), links.end(), [&](const Link& a, const Link& b) {
        return std::make_pair(first(a), a.distance) < std::make_pair(first(b), b.distance);
    });
    matchOf.assign(candidates.size(), -1);
    taken.assign(previous.size(), 0);
    parted.assign(previous.size(), 0);
    // The nearest pairs first: where two things part, each goes on as the one that was
    // last seen where it is, the followed one too.
    for (const Link& link : links) {
        if (taken[size_t(link.track)] || matchOf[size_t(link.candidate)] >= 0)
            continue;
        taken[size_t(link.track)] = 1;
        matchOf[size_t(link.candidate)] = link.track;
    }
    // A region left over inside the bounds of one matched to a track parted from it.
    for (const Link& link : links) {
        if (matchOf[size_t(link.candidate)] < 0 && taken[size_t(link.track)]
            && candidates[size_t(link.candidate)].bounds.intersects(
                previous[size_t(link.track)].bounds))
            parted[size_t(link.track)] = 1;
    }
    // Which regions get the tracks there is room for: the animal's first, then those most
    // like the animal in size, of two alike the one followed already.
    order.clear();
    for (int c = 0; c < int(candidates.size()); ++c) {
        const int t = matchOf[size_t(c)];
        const double area = std::max(1, candidates[size_t(c)].area);
        double unlike = animalArea > 0 ? std::fabs(std::log(area / animalArea)) : -std::log(area);
        if (t >= 0)
            unlike -= previous[size_t(t)].id == animal ? 1e9 : 0.5;
        order.push_back({unlike, c});
    }
    if (int(candidates.size()) > MostTracks)
        std::sort(order.begin(), order.end());
    for (const auto& [unlike, c] : order) {
        RegionCandidate& candidate = candidates[size_t(c)];
        const int t = matchOf[size_t(c)];
        RegionTrack track;
        if (t >= 0) {
            track = previous[size_t(t)];
            track.parted = parted[size_t(t)] != 0;
            // Parted from something while moving: which part goes on moving is the mover.
            if (track.parted && track.moved && track.movedMs >= timeMs - RecentMoveMs) {
                track.moved = false;
                track.home = standing(candidate);
                track.homeBounds = candidate.thingBounds;
                track.homeArea = std::max(1, candidate.thingArea);
                track.appearedMs = timeMs;
            }
        } else {
            candidate.track = -1;
            if (int(tracks.size()) >= MostTracks)
                continue;
            track.id = nextId++;
            track.origin = candidate.centre;
            track.firstArea = std::max(1, candidate.area);
            track.unseenBeforeMs = unseenBefore;
            track.appearedMs = timeMs;
            track.resizedMs = timeMs;
            track.changedMs = timeMs;
            track.home = standing(candidate);
            track.homeBounds = candidate.thingBounds;
            track.homeArea = std::max(1, candidate.thingArea);
        }
        if (int(tracks.size()) >= MostTracks) {
            candidate.track = -1;
            continue;
        }
        update(track, candidate, timeMs);
        candidate.track = int(tracks.size());
        tracks.push_back(track);
    }
    // Regions not seen on this frame are kept a few frames, so that one that blinks out
    // keeps its history.
    for (int t = 0; t < int(previous.size()); ++t) {
        if (taken[size_t(t)]
            || (int(tracks.size()) >= MostTracks && previous[size_t(t)].id != animal))
            continue;
        RegionTrack track = previous[size_t(t)];
        ++track.missing;
        // What moved is kept longer: an animal cut out for a moment keeps its history.
        if (track.missing > MissingFrames && !(track.moved && timeMs - track.seenMs <= KeptMovedMs))
            continue;
        track.parted = false;
        tracks.push_back(track);
    }
}
