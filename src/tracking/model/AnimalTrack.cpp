#include "tracking/model/AnimalTrack.h"

#include "tracking/model/FlickerMap.h"
#include "tracking/model/RectEdge.h"
#include "tracking/model/RunningBackground.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How fast the usual area follows the animal's, per frame it is found.
constexpr double UsualAreaWeight = 0.05;
// Only areas up to this many times the usual one teach it: a frame where the animal
// touches something else tells nothing of its size.
constexpr double TeachingFactor = 2.0;
// A region that has neither moved nor changed its size for this long is at rest where it
// appeared: a thing set down, not a part of the animal coming into view.
constexpr qint64 AtRestMs = 100;
// Pixels a region's light is judged on at most.
constexpr int LightSamples = 256;

double distanceOf(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Scratch of the measures below, kept by the tracker's thread.
thread_local std::vector<float> scratchA;
thread_local std::vector<float> scratchB;
thread_local std::vector<float> scratchC;
struct LightSample
{
    float lit;
    float seen;
    int x;
    int y;
};
thread_local std::vector<LightSample> lightSamples;
// Departures from their row's mean: x holds the side.
thread_local std::vector<LightSample> residuals;

}

void AnimalTrack::reset()
{
    last = QPointF();
    known = false;
    usual = 0;
    contrast = 0;
    missed = 0;
    foundSince = 0;
    followed = -1;
    lostValid = false;
    coverTrack = -1;
    carried = QPointF();
    substitute = false;
    still = false;
    vouched = false;
    doubted = false;
    animalSeen = false;
    waiting.clear();
    lights.fill(LightSeen());
    others.fill(OtherThing());
    standIn = false;
    history.clear();
}

void AnimalTrack::rememberOthers(int animalTrack, qint64 now)
{
    for (const RegionTrack& track : history.all()) {
        if (track.id == animalTrack || !track.moved || track.movedMs < lostMs)
            continue;
        // The oldest makes way.
        OtherThing& slot = *std::min_element(others.begin(), others.end(),
                                             [](const OtherThing& a, const OtherThing& b) {
                                                 return a.ms < b.ms;
                                             });
        slot = {track.id, track.bounds, now};
    }
}

bool AnimalTrack::mayBeOther(const RegionTrack* track, const QPointF& centre, qint64* since) const
{
    if (!track)
        return false;
    // Taken in the stead of the animal lost in the arena, it went somewhere, but so does a
    // thing slid across by a hand: once it stays, nothing tells it is the animal. (Lost at
    // the border, the animal may have gone out, and what comes is put in.)
    // What comes into view moments after the animal went out of sight (past a bar across the
    // arena, frames lost meanwhile) is the animal coming out.
    const qint64 stayed = std::max(track->movedMs, substituteSince);
    if (substitute && lostValid && !lostAtBorder && track->appearedMs > lostMs + ComingOutMs) {
        *since = stayed;
        return true;
    }
    // The animal, back, passed over a thing that went somewhere while it was away, and what
    // is followed now stays where that thing was left: the two may have traded places. They
    // did only if something went on from there since, the animal: the thing itself, or
    // something that appeared there. Alone there, the animal rests on the thing.
    const QPoint at(int(centre.x()), int(centre.y()));
    for (const OtherThing& other : others) {
        if (other.track >= 0 && other.track != track->id && other.bounds.contains(at)
            && track->movedMs <= timeNow - RestMs && wentOnFrom(other, track->id)) {
            *since = std::max(track->movedMs, other.ms);
            return true;
        }
    }
    return false;
}

bool AnimalTrack::wentOnFrom(const OtherThing& other, int followedTrack) const
{
    for (const RegionTrack& track : history.all()) {
        if (track.id == followedTrack || !track.moved || track.light())
            continue;
        if (track.id == other.track ? track.movedMs > other.ms
                                    : track.appearedMs >= other.ms
                                          && other.bounds.contains(track.origin.toPoint()))
            return true;
    }
    return false;
}

double AnimalTrack::largestArea(int width, int height, int kernelSize) const
{
    // A disk of the largest share with the rim that the mask's dilation adds round it.
    const double radius = std::sqrt(double(width) * double(height) / LargestShareOfFrame / M_PI)
                          + std::max(1, kernelSize);
    const double arena = M_PI * radius * radius;
    if (usual <= 0 || missed > LostFrames)
        return arena;
    return std::min(arena, LargeFactor * usual);
}

RegionCandidate AnimalTrack::measure(const UCharMatRegion& region, const Scene& scene,
                                     float base) const
{
    RegionCandidate candidate;
    int left = std::numeric_limits<int>::max();
    int right = -1;
    int top = std::numeric_limits<int>::max();
    int bottom = -1;
    for (const QPoint& point : region.points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    const int width = scene.frame.width();
    const int height = scene.frame.height();
    candidate.bounds = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    candidate.area = int(region.points.size());
    candidate.region = &region;
    measureGround(candidate, scene);
    // Each pixel weighs as much as it differs from the background (beyond the change of a
    // larger region it was found in), in the floor's own light: rows lit brighter by a band
    // would pull it their way. A pixel that looks like the ground around in the frame is
    // none of the thing: ground the background remembers a thing on, or the rim the
    // dilation added.
    double sumX = 0;
    double sumY = 0;
    double weight = 0;
    const float like = float(scene.threshold);
    int thingLeft = std::numeric_limits<int>::max();
    int thingRight = -1;
    int thingTop = std::numeric_limits<int>::max();
    int thingBottom = -1;
    int thingArea = 0;
    for (const QPoint& point : region.points) {
        const qsizetype at = qsizetype(point.x()) + qsizetype(point.y()) * width;
        if (std::fabs(float(scene.frame.constBits()[at]) - candidate.groundInFrame) <= like)
            continue;
        thingLeft = std::min(thingLeft, point.x());
        thingRight = std::max(thingRight, point.x());
        thingTop = std::min(thingTop, point.y());
        thingBottom = std::max(thingBottom, point.y());
        ++thingArea;
        const float gain = scene.rowGains[point.y()];
        const double w = std::fabs(scene.background.departure(scene.frame, at, gain) - base)
                         / std::max(gain, 0.05f);
        sumX += w * point.x();
        sumY += w * point.y();
        weight += w;
    }
    // Pixel x spans x .. x + 1.
    candidate.centre = weight > 0 ? QPointF(sumX / weight + 0.5, sumY / weight + 0.5)
                                  : QPointF(double(left + right + 1) / 2,
                                            double(top + bottom + 1) / 2);
    candidate.weight = std::max(weight, 1e-9);
    // Where the thing itself is: a region that holds ground the background remembers the
    // animal on as well goes somewhere only as far as the animal does.
    candidate.thingBounds = thingRight < 0 ? candidate.bounds
                                           : QRect(QPoint(thingLeft, thingTop),
                                                   QPoint(thingRight, thingBottom));
    candidate.thingArea = thingRight < 0 ? candidate.area : thingArea;
    candidate.edge = right >= 0
                     && (left <= 0 || top <= 0 || right >= width - 1 || bottom >= height - 1);
    candidate.changes = scene.flicker ? scene.flicker->meanChanges(region.points, scene.changed,
                                                                   &candidate.ownChanges)
                                      : 0.0f;
    candidate.flickers = candidate.changes >= FlickerChanges;
    candidate.lit = showsLight(region, scene, &candidate.lightLike, &candidate.lightFactor);
    candidate.lightLike = candidate.lightLike || followsLight(candidate, scene);
    candidate.overLost = liesOverLost(region, scene);
    return candidate;
}

void AnimalTrack::measureGround(RegionCandidate& candidate, const Scene& scene) const
{
    // The ground just around the region, in the frame and in the background as lit.
    const UCharMat& frame = scene.frame;
    const RunningBackground& background = scene.background;
    const int reach = std::max(2, scene.kernelSize);
    const QRect ring = candidate.bounds.adjusted(-reach, -reach, reach, reach)
                       & QRect(0, 0, frame.width(), frame.height());
    std::vector<float>& frameAround = scratchA;
    std::vector<float>& backgroundAround = scratchB;
    frameAround.clear();
    backgroundAround.clear();
    forEachOnEdge(ring, [&](int x, int y) {
        frameAround.push_back(float(frame.at(x, y)));
        backgroundAround.push_back(background.level(x, y) * scene.rowGains[y]);
    });
    candidate.groundInFrame = RunningBackground::medianOf(frameAround, 0.0f);
    candidate.groundInBackground = RunningBackground::medianOf(backgroundAround, 0.0f);
}

bool AnimalTrack::showsLight(const UCharMatRegion& region, const Scene& scene,
                             bool* lightLike, float* factorSeen) const
{
    if (lightLike)
        *lightLike = false;
    if (factorSeen)
        *factorSeen = 0;
    // Under a change of light the frame is the floor's own pattern times one factor; a
    // thing shows a pattern of its own. Only a floor with a pattern tells the two apart, and
    // it is read along the rows, from each pixel to the next: what lights whole rows (a
    // lamp's bands, which light a thing on the floor as well) and what changes the factor
    // slowly across the region (light that came a moment ago, on ground the background has
    // begun to take in) leave no difference between neighbours.
    const qsizetype count = region.points.size();
    if (count == 0)
        return false;
    const qsizetype stride = std::max<qsizetype>(1, count / LightSamples);
    const int width = scene.frame.width();
    std::vector<LightSample>& samples = lightSamples;
    std::vector<float>& work = scratchC;
    // Judged inside the pixels that changed themselves: the rim the dilation added round a
    // thin change (the leading edge of a reflection that travels) shows the floor unlit, and
    // the pixels on its own border are lit in part.
    const uchar* changed = scene.changed ? scene.changed->constBits() : nullptr;
    const int height = scene.frame.height();
    const auto inside = [&](const QPoint& p, qsizetype at) {
        return changed[at] && p.x() > 0 && p.y() > 0 && p.x() < width - 1 && p.y() < height - 1
               && changed[at - 1] && changed[at + 1] && changed[at - width] && changed[at + width];
    };
    samples.clear();
    for (int pass = changed ? 0 : 1; pass < 2 && samples.size() < 16; ++pass) {
        samples.clear();
        for (qsizetype i = 0; i < count; i += stride) {
            const QPoint& p = region.points[i];
            const qsizetype at = p.x() + qsizetype(p.y()) * width;
            const float level = scene.background.level(p.x(), p.y()) * scene.rowGains[p.y()];
            if (level < RunningBackground::DarkLevel || (pass == 0 && !inside(p, at)))
                continue;
            samples.push_back({level, float(scene.frame.constBits()[at]), p.x(), p.y()});
        }
    }
    if (samples.size() < 16)
        return false;
    // One factor on the side brighter than the floor and one on the darker side: light that
    // travels brightens ahead and leaves ground darker than the background behind it.
    float factors[2] = {1.0f, 1.0f};
    int brighter = 0;
    for (const int side : {0, 1}) {
        work.clear();
        for (const LightSample& sample : samples) {
            if ((sample.seen > sample.lit) == (side == 1))
                work.push_back(sample.seen / sample.lit);
        }
        if (side == 1)
            brighter = int(work.size());
        factors[side] = RunningBackground::medianOf(work, 1.0f);
    }
    const float factor = factors[2 * brighter >= int(samples.size()) ? 1 : 0];
    // Each pixel against the others of its row on its side: what lights whole rows, and
    // the factor both sides' pixels of a row share, drop out.
    residuals.clear();
    for (size_t first = 0; first < samples.size();) {
        size_t end = first;
        float sumLit[2] = {0, 0};
        float sumSeen[2] = {0, 0};
        int n[2] = {0, 0};
        for (; end < samples.size() && samples[end].y == samples[first].y; ++end) {
            const int side = samples[end].seen > samples[end].lit ? 1 : 0;
            sumLit[side] += samples[end].lit;
            sumSeen[side] += samples[end].seen;
            ++n[side];
        }
        for (size_t i = first; i < end; ++i) {
            const int side = samples[i].seen > samples[i].lit ? 1 : 0;
            if (n[side] < 2)
                continue;
            residuals.push_back({samples[i].lit - sumLit[side] / float(n[side]),
                                 samples[i].seen - sumSeen[side] / float(n[side]), side, 0});
        }
        first = end;
    }
    if (residuals.size() < 16)
        return false;
    work.clear();
    for (const LightSample& r : residuals)
        work.push_back(std::fabs(r.lit));
    const float pattern = RunningBackground::medianOf(work, 0.0f);
    // The floor's pattern as the light would show it must stand out from the camera's noise:
    // on a dark thing the faint pattern of a floor would not be seen at all.
    if (factor * pattern < PatternLevels)
        return false;
    if (factorSeen)
        *factorSeen = factor;
    work.clear();
    for (const LightSample& r : residuals)
        work.push_back(std::fabs(r.seen - factors[r.x] * r.lit));
    const float lightMisses = RunningBackground::medianOf(work, 0.0f);
    work.clear();
    for (const LightSample& r : residuals)
        work.push_back(std::fabs(r.seen));
    const float flatMisses = RunningBackground::medianOf(work, 0.0f);
    // A thing differs from the floor's pattern at least as much as it differs within itself;
    // what follows the floor's pattern better is more like light than a thing.
    if (lightLike)
        *lightLike = lightMisses < flatMisses;
    return 2 * lightMisses <= flatMisses && 4 * lightMisses <= float(scene.threshold);
}

void AnimalTrack::gather(const UCharMat& mask, const Scene& scene, double largest)
{
    const int width = mask.width();
    const int height = mask.height();
    const int k = scene.kernelSize;
    const qsizetype count = std::min<qsizetype>(mask.regionsInto(2 * k, regions),
                                                RegionTracks::MostCandidates);
    regionCount = count;
    // Regions far larger than the animal: a shadow or a change of light over the animal
    // changes the ground around it by about one amount, and the animal stands out from
    // that. A shadow that moves darkens ahead of it and lights again behind it: either
    // side larger than an animal is a change of light of its own. The standing-out pixels
    // are gathered on one mask and told apart after. While the animal is followed, a region
    // larger than all its parts make may hold it touching something else (a hand it runs
    // over, a thing set down): it is looked into as well, and stays a candidate as a whole
    // where it can be the animal itself. Lost, the animal is looked for so only where it was
    // lost: the ground held for it stands out from a cover lifted off it, which the
    // background had begun to take in; elsewhere the newest part of a thing that grows in, a
    // hand reaching down, would stand out from its older parts and go somewhere as it grows.
    const double lookInside =
        followed >= 0 && usual > 0 ? std::min(largest, PartsFactor * usual) : largest;
    const double lookWhereLost = lostValid ? std::min(largest, RetakeSize * usual) : largest;
    bool anyLarge = false;
    bases.clear();
    for (qsizetype r = 0; r < count; ++r) {
        const UCharMatRegion& region = regions[r];
        const double size = double(region.points.size());
        const bool whole = size <= largest;
        if (whole && candidates.size() < candidates.capacity())
            candidates.push_back(measure(region, scene, 0.0f));
        if (size <= lookInside
            && (size <= lookWhereLost
                || std::none_of(region.points.cbegin(), region.points.cend(),
                                [this](const QPoint& p) { return lostBox.contains(p); })))
            continue;
        if (bases.size() >= 254)
            continue;
        if (!anyLarge) {
            apart.reset(width, height, 0);
            enclosing.assign(size_t(width) * size_t(height), 0);
            anyLarge = true;
        }
        std::vector<float>& departures = scratchA;
        std::vector<float>& darker = scratchB;
        std::vector<float>& brighter = scratchC;
        departures.clear();
        darker.clear();
        brighter.clear();
        for (const QPoint& point : region.points) {
            const float departure = scene.background.departure(
                scene.frame, qsizetype(point.x()) + qsizetype(point.y()) * width,
                scene.rowGains[point.y()]);
            departures.push_back(departure);
            (departure < 0 ? darker : brighter).push_back(departure);
        }
        // A side of the change too small to be light over the floor is measured against the
        // whole region's change, which the larger side sets.
        const bool darkLight = double(darker.size()) > largest;
        const bool brightLight = double(brighter.size()) > largest;
        float usualDarker = RunningBackground::medianOf(darker, 0.0f);
        float usualBrighter = RunningBackground::medianOf(brighter, 0.0f);
        if (!darkLight || !brightLight) {
            const float whole = darker.size() >= brighter.size() ? usualDarker : usualBrighter;
            if (!darkLight)
                usualDarker = whole;
            if (!brightLight)
                usualBrighter = whole;
        }
        bases.push_back(usualDarker);
        bases.push_back(usualBrighter);
        uchar* out = apart.bits();
        const uchar tag = uchar(bases.size() / 2);
        // The rim the dilation added stands out from a change over the floor by the whole
        // change: only pixels that changed themselves are looked at.
        const uchar* changed = scene.changed ? scene.changed->constBits() : nullptr;
        for (qsizetype i = 0; i < region.points.size(); ++i) {
            const QPoint& point = region.points[i];
            const size_t at = size_t(point.x()) + size_t(point.y()) * size_t(width);
            enclosing[at] = tag;
            const float departure = departures[size_t(i)];
            const float usual = departure < 0 ? usualDarker : usualBrighter;
            if ((!changed || changed[at]) && std::fabs(departure - usual) > float(scene.threshold))
                out[at] = 255;
        }
    }
    if (!anyLarge)
        return;
    BlobDetector::cleanInto(apart, k, apartEroded, apartCleaned);
    const qsizetype inside = apartCleaned.regionsInto(2 * k, insideRegions);
    for (qsizetype r = 0; r < inside && candidates.size() < candidates.capacity(); ++r) {
        const UCharMatRegion& region = insideRegions[r];
        if (double(region.points.size()) > largest)
            continue;
        // The dilation may reach past the large region; its first pixel in it tells which,
        // and the sign of its change which change it stands out from.
        uchar tag = 0;
        float sum = 0;
        for (const QPoint& point : region.points) {
            const size_t at = size_t(point.x()) + size_t(point.y()) * size_t(width);
            if (!tag)
                tag = enclosing[at];
            sum += scene.background.departure(scene.frame, qsizetype(at),
                                              scene.rowGains[point.y()]);
        }
        const float base = tag ? bases[size_t(2 * (tag - 1) + (sum < 0 ? 0 : 1))] : 0.0f;
        candidates.push_back(measure(region, scene, base));
    }
}

bool AnimalTrack::showsThing(RegionCandidate& candidate, const Scene& scene) const
{
    // The region against the ground just around it, in the frame and in the background:
    // a thing in the frame differs from its surroundings there, ground the background
    // still remembers a thing on differs in the background instead.
    const UCharMat& frame = scene.frame;
    const RunningBackground& background = scene.background;
    double frameInside = 0;
    double backgroundInside = 0;
    for (const QPoint& point : candidate.region->points) {
        frameInside += frame.at(point.x(), point.y());
        backgroundInside += background.level(point.x(), point.y()) * scene.rowGains[point.y()];
    }
    const double count = double(std::max<qsizetype>(1, candidate.region->points.size()));
    frameInside /= count;
    backgroundInside /= count;
    const double inFrame = std::fabs(frameInside - double(candidate.groundInFrame));
    const double inBackground = std::fabs(backgroundInside - double(candidate.groundInBackground));
    candidate.contrast = float(inFrame);
    // And a thing stands out from its own ground as much as anything the frame shows apart
    // from the background: the ragged edge of a change fading into the background does not.
    return inFrame >= inBackground && inFrame > double(scene.threshold);
}

bool AnimalTrack::atRest(const RegionCandidate& candidate, double largest) const
{
    const RegionTrack* track = trackOf(candidate);
    return track && !track->moved && track->id != followed && track->id != lostTrack
           && (animalSeen || !eligible(candidate, largest)) && !heldWhileLost(*track)
           && timeNow - std::max(track->appearedMs, track->changedMs) >= RestMs;
}

bool AnimalTrack::heldWhileLost(const RegionTrack& track) const
{
    return animalSeen && followed < 0 && lostValid && !lostAtBorder && track.appearedMs >= lostMs;
}

const RegionTrack* AnimalTrack::trackOf(const RegionCandidate& candidate) const
{
    return candidate.track >= 0 ? &history.all()[size_t(candidate.track)] : nullptr;
}

bool AnimalTrack::eligible(const RegionCandidate& candidate, double largest) const
{
    const RegionTrack* track = trackOf(candidate);
    if (!track || !candidate.thing || double(candidate.area) > largest)
        return false;
    // What went somewhere while the animal was lost, and was still there when it came back,
    // is something else, however it moves after (the animal runs over it, the two part).
    for (const OtherThing& other : others)
        if (other.track == track->id)
            return false;
    const bool animalSized =
        candidate.area * RetakeSize >= usual && candidate.area <= RetakeSize * usual;
    // Far larger than the lost animal over where it was lost, or gone on from there: what
    // covers it, or carried it off.
    if ((candidate.overLost || (lostValid && track->id == coverTrack)) && !animalSized)
        return false;
    if (candidate.lit || track->light())
        return false;
    // Seen again, the animal stands out from the ground round it about as it did: not a
    // patch of ground held for it that a shadow or a cover lies over.
    const bool asDistinct = candidate.contrast >= RetakeContrast * contrast;
    if (lostValid && track->id == lostTrack && animalSized && asDistinct)
        return true;
    // Something of the lost animal's size on the ground where it was lost is taken for it,
    // seen again after a shadow or a flicker cut it out, or back out of where it hid (on any
    // side of a nest box), moving or not; a thing that was there already and never moved is
    // not. Taken so, it is vouched for only if it is as it was or it moves.
    if (lostValid && !candidate.flickers
        && (track->moved || track->appearedMs >= lostMs)
        && fromLost(candidate.centre, track) <= LostReach * lostRadius + 2 * std::max(1, kernel)
        && animalSized && asDistinct)
        return true;
    if (candidate.flickers)
        return false;
    // While the animal is lost in the arena, something else is taken in its stead only where
    // the animal could have got unseen since: what was there already, or appeared farther
    // off than it could run meanwhile, is something else, whatever it does (a thing slid
    // across while the animal hides). An animal lost at the picture's border may have gone
    // out of it, and what comes after may be put in anywhere.
    // Nor is what appeared whole in the open, away from where the animal was lost: the animal,
    // out of sight while the camera went on seeing the floor, was under something, and comes
    // out from under it a part at a time; a thing that shows whole at once was set down there.
    // Unless the camera gave no frame before it for as long as the animal takes to come out and
    // get beyond where it is looked for round the place it was lost (the camera paused), or it
    // came a moment after the animal went out of sight: a running animal comes out of the far
    // side of a tunnel or a bar whole between two frames.
    const double reachOut = LostReach * lostRadius + 2 * std::max(1, kernel);
    const bool shownWhole =
        track->firstArea > ComingOutShare * usual && track->appearedMs > lostMs + ComingOutMs
        && double(track->unseenBeforeMs) * frameWidth / UnseenCrossingMs < reachOut;
    if (lostValid && !lostAtBorder
        && (track->appearedMs < lostMs
            || fromLost(track->origin)
                   > lostRadius + 2 * std::max(1, kernel)
                         + double(track->appearedMs - lostMs) * frameWidth / UnseenCrossingMs
            || (shownWhole && fromLost(track->origin) > reachOut)))
        return false;
    // Nothing has moved yet: what appears in the open where nothing changed lately may be the
    // animal put in, moving or not, for as long as it is seen.
    if (!animalSeen && !track->moved)
        return !candidate.edge && candidate.ownChanges < ProvisionalChanges;
    return track->moved;
}

const RegionCandidate* AnimalTrack::best(double largest, const QPointF* near, double reach,
                                         const RegionCandidate* besides, bool fromOrigin) const
{
    const RegionCandidate* chosen = nullptr;
    double score = 0;
    for (const RegionCandidate& candidate : candidates) {
        if (&candidate == besides || !eligible(candidate, largest))
            continue;
        // The lost place is the way what lay over the animal went since.
        const double distance = !near ? 0
                                : near == &lostPlace
                                    ? fromLost(candidate.centre, trackOf(candidate))
                                    : distanceOf(candidate.centre, *near);
        const double within =
            fromOrigin && near ? std::min(distance, distanceOf(trackOf(candidate)->origin, *near))
                               : distance;
        if (reach > 0 && within > reach)
            continue;
        const double value = near ? -distance : double(candidate.area);
        if (!chosen || value > score) {
            chosen = &candidate;
            score = value;
        }
    }
    return chosen;
}

bool AnimalTrack::followsLight(const RegionCandidate& candidate, const Scene& scene) const
{
    // Beside light taken in a moment ago, brighter or darker by about its factor (ahead of it
    // or where it left): the light has gone on.
    if (candidate.lightFactor <= 0)
        return false;
    for (const LightSeen& light : lights) {
        const qint64 since = scene.timeMs - light.ms;
        if (since < 0 || since > LightGoesOnMs)
            continue;
        const int reach = 2 * std::max(1, scene.kernelSize)
                          + int(double(since) * scene.frame.width() / RegionTracks::CrossingMs);
        if (!light.bounds.adjusted(-reach, -reach, reach, reach).intersects(candidate.bounds))
            continue;
        const float ahead = candidate.lightFactor / light.factor;
        const float behind = candidate.lightFactor * light.factor;
        if (std::fabs(ahead - 1.0f) <= LightLikeness || std::fabs(behind - 1.0f) <= LightLikeness)
            return true;
    }
    return false;
}

bool AnimalTrack::touchesEdge(const UCharMatRegion& region, const Scene& scene)
{
    const int right = scene.frame.width() - 1;
    const int bottom = scene.frame.height() - 1;
    return std::any_of(region.points.cbegin(), region.points.cend(), [&](const QPoint& p) {
        return p.x() <= 0 || p.y() <= 0 || p.x() >= right || p.y() >= bottom;
    });
}

bool AnimalTrack::liesOverLost(const UCharMatRegion& region, const Scene& scene) const
{
    const UCharMat* held = scene.animalGround;
    if (!lostValid || !held || held->width() != scene.frame.width()
        || held->height() != scene.frame.height())
        return false;
    const uchar* ground = held->constBits();
    const int width = held->width();
    return std::any_of(region.points.cbegin(), region.points.cend(), [&](const QPoint& p) {
        return lostBox.contains(p) && ground[p.x() + qsizetype(p.y()) * width];
    });
}

void AnimalTrack::followCover(double largest)
{
    // Far larger than the animal and over where it was lost: a hand or a lid on it. Only what
    // it does as a whole moves the place (not a hand growing in from the edge or shrinking out
    // of the picture as it is lifted), and only the first cover does: one set down after the
    // first went somewhere lies over ground the animal was no longer under.
    const RegionCandidate* cover = nullptr;
    for (const RegionCandidate& candidate : candidates) {
        const RegionTrack* track = trackOf(candidate);
        if (!track || !candidate.thing || candidate.lit || track->light()
            || double(candidate.area) > largest)
            continue;
        if (track->id == coverTrack) {
            cover = &candidate;
            break;
        }
        if (candidate.overLost && candidate.area > RetakeSize * usual && carried.isNull()
            && (!cover || candidate.area > cover->area))
            cover = &candidate;
    }
    if (!cover)
        return;
    const RegionTrack* track = trackOf(*cover);
    if (track->id != coverTrack) {
        coverTrack = track->id;
        coverFrom = track->centre;
    } else if (track->moved && track->movedMs >= lostMs) {
        carried = track->centre - coverFrom;
    }
}

QPointF AnimalTrack::nearestLost(const QPointF& point, const RegionTrack* track) const
{
    // What was seen apart from the animal before it was lost was never under what lay over
    // it, and cannot have been carried along with it (a second animal walking where the lid
    // is slid to): that is looked for where the animal was lost alone.
    const double length2 = QPointF::dotProduct(carried, carried);
    if (length2 <= 0 || (track && track->appearedMs < lostMs && track->id != lostTrack))
        return lostPlace;
    const double along =
        std::clamp(QPointF::dotProduct(point - lostPlace, carried) / length2, 0.0, 1.0);
    return lostPlace + along * carried;
}

double AnimalTrack::fromLost(const QPointF& point, const RegionTrack* track) const
{
    return distanceOf(point, nearestLost(point, track));
}

void AnimalTrack::rememberLights(qint64 now)
{
    for (const RegionCandidate& candidate : candidates) {
        const RegionTrack* track = trackOf(candidate);
        if (!(candidate.lit || (track && track->light())) || candidate.lightFactor <= 0)
            continue;
        // The oldest makes way.
        LightSeen& slot = *std::min_element(lights.begin(), lights.end(),
                                            [](const LightSeen& a, const LightSeen& b) {
                                                return a.ms < b.ms;
                                            });
        slot = {candidate.bounds, candidate.lightFactor, now};
    }
}

void AnimalTrack::gatherCovers(const Scene& scene)
{
    // A hand or a lid lying on the lost animal is kept apart from the floor while it lies
    // there: the background never takes it in, so that the animal is seen as soon as it is
    // uncovered, and no part of the cover stands out over the held ground as if it were the
    // animal. Light over it is the floor's, and followed there.
    for (qsizetype r = 0; r < regionCount; ++r) {
        const UCharMatRegion& region = regions[r];
        if (liesOverLost(region, scene) && !showsLight(region, scene))
            waiting.append(region);
    }
}

void AnimalTrack::gatherWaiting(const RegionCandidate* chosen, double largest,
                                const Scene& scene)
{
    waiting.clear();
    // While the animal is lost in the arena, what has appeared since is not taken for it, but
    // nor is it floor: that it becomes only once the animal is followed again. Taken in
    // meanwhile, it would hide the animal that later rests on it, of its level, pixel for pixel.
    if (animalSeen) {
        for (const RegionCandidate& candidate : candidates) {
            const RegionTrack* track = trackOf(candidate);
            if (track && heldWhileLost(*track) && candidate.thing && !candidate.lit
                && !candidate.flickers && !track->light() && double(candidate.area) <= largest)
                waiting.append(*candidate.region);
        }
        return;
    }
    // Until the animal is established, every other thing that may be it, or that brings it
    // in from the picture's edge, stays apart from the floor however long it stays still.
    for (const RegionCandidate& candidate : candidates) {
        if (&candidate == chosen || std::find(parts.begin(), parts.end(), &candidate) != parts.end())
            continue;
        const bool bringing =
            candidate.edge && candidate.thing && !candidate.lit && !candidate.flickers;
        if (bringing || eligible(candidate, largest))
            waiting.append(*candidate.region);
    }
    // A hand larger than any animal, reaching in from the edge, is held whole: were its
    // still parts taken in, the rest would part from the edge and go somewhere as it leaves.
    for (qsizetype r = 0; r < regionCount; ++r) {
        const UCharMatRegion& region = regions[r];
        if (double(region.points.size()) > largest && touchesEdge(region, scene)
            && !showsLight(region, scene))
            waiting.append(region);
    }
}

const RegionCandidate* AnimalTrack::betterThanStill(const RegionCandidate& followedNow,
                                                    double largest, bool* rival) const
{
    // Only a move tells an animal from a thing set down: of two still things, which came
    // first says nothing (a toy put in beside the animal, or the animal put in beside a toy),
    // so the one followed keeps the track until another moves. A thing of about its size
    // apart from it (not a part of it seen apart, nor a speck) leaves it in doubt.
    const int gap = 2 * std::max(1, kernel);
    const QRect beside = followedNow.bounds.adjusted(-gap, -gap, gap, gap);
    const RegionCandidate* mover = nullptr;
    *rival = false;
    for (const RegionCandidate& candidate : candidates) {
        if (&candidate == &followedNow || !eligible(candidate, largest))
            continue;
        if (trackOf(candidate)->moved) {
            if (!mover || distanceOf(candidate.centre, last) < distanceOf(mover->centre, last))
                mover = &candidate;
        } else if (candidate.area * RetakeSize >= followedNow.area
                   && !beside.intersects(candidate.bounds)) {
            *rival = true;
        }
    }
    return mover;
}

void AnimalTrack::find(const Scene& scene, BlobResult& result)
{
    result.regions.clear();
    result.found = false;
    result.centre = QPointF();
    result.point = QPoint();
    result.box = QRect();
    result.area = 0;
    const UCharMat& mask = result.mask;
    const int width = mask.width();
    const int height = mask.height();
    const int k = scene.kernelSize;
    candidates.clear();
    absorbed.clear();
    // The last frame's regions kept apart share their points with the lists the regions of
    // this frame are found into: let go of them first, or finding them copies those lists,
    // and a frame that ends early would hand on the last frame's regions.
    waiting.clear();
    if (mask.isEmpty() || scene.frame.width() != width || scene.frame.height() != height
        || !scene.background.matches(scene.frame) || !scene.rowGains) {
        ++missed;
        followed = -1;
        still = false;
        return;
    }
    const qint64 now = scene.timeMs;
    timeNow = now;
    kernel = k;
    frameWidth = width;
    const double largest = largestArea(width, height, k);
    if (candidates.capacity() < size_t(RegionTracks::MostCandidates)) {
        // Room made once: what a frame's regions take is kept from frame to frame.
        candidates.reserve(RegionTracks::MostCandidates);
        regions.reserve(RegionTracks::MostCandidates);
        insideRegions.reserve(RegionTracks::MostCandidates);
        result.regions.reserve(RegionTracks::MostCandidates);
        absorbed.reserve(RegionTracks::MostCandidates);
        parts.reserve(RegionTracks::MostCandidates);
        waiting.reserve(RegionTracks::MostCandidates);
        bases.reserve(510);
    }
    const size_t pixels = size_t(width) * size_t(height);
    if (scratchA.capacity() < pixels) {
        lightSamples.reserve(pixels);
        residuals.reserve(pixels);
        scratchA.reserve(pixels);
        scratchB.reserve(pixels);
        scratchC.reserve(pixels);
    }
    gather(mask, scene, largest);
    for (RegionCandidate& candidate : candidates)
        candidate.thing = showsThing(candidate, scene);
    // Until something has moved, what is followed may be a speck of litter or a toy set down:
    // its size is no measure of the animal's, and the largest regions get tracks first.
    history.associate(candidates, now, k, width,
                      followed >= 0 ? followed : (lostValid ? lostTrack : -1),
                      animalSeen ? usual : 0);

    if (lostValid && now - lostMs > LostPlaceMs)
        lostValid = false;
    // What was followed in the lost animal's stead long enough is the animal: the first
    // thing lost may not have been it.
    if (substitute && followed >= 0 && now - substituteSince > TrustedMs) {
        substitute = false;
        lostValid = false;
    }
    const double reach = LostReach * lostRadius + 2 * std::max(1, k);
    if (lostValid)
        followCover(largest);
    const RegionCandidate* chosen = nullptr;
    // The thing followed, seen on this frame.
    for (const RegionCandidate& candidate : candidates) {
        const RegionTrack* track = trackOf(candidate);
        if (followed >= 0 && track && track->id == followed && candidate.thing && !candidate.lit
            && !track->light() && double(candidate.area) <= largest)
            chosen = &candidate;
    }
    // Whether what is taken on this frame is the animal seen again where it was lost.
    bool backHome = false;
    // Whether, nothing having moved yet, something else could as well be the animal.
    bool rival = false;
    forget = false;
    if (chosen) {
        const RegionTrack* track = trackOf(*chosen);
        if (!track->moved && !animalSeen) {
            // Nothing has been seen to move yet: what moves is the animal rather than a thing
            // that stays.
            if (const RegionCandidate* mover = betterThanStill(*chosen, largest, &rival)) {
                chosen = mover;
                rival = false;
            }
        } else if (!track->moved && !vouched) {
            // It has not moved since it parted from something: what moves off from there is
            // taken instead. (Seen again as it was where it was lost, it is the animal at rest,
            // and what moves beside it something else.)
            const double beside = LostReach * std::sqrt(std::max(usual, 1.0) / M_PI) + 2 * k;
            if (const RegionCandidate* mover = best(largest, &last, beside, chosen, true))
                chosen = mover;
        } else if (substitute && lostValid) {
            // The animal comes out where it was lost: what was followed meanwhile was not it.
            if (const RegionCandidate* back = best(largest, &lostPlace, reach, chosen)) {
                chosen = back;
                backHome = true;
            }
        }
        // Taken without being vouched for, and not moved since: what was seen so far does not
        // tell it is the animal, and the pick is judged again on every frame. A thing that
        // moves, wherever it is, is the animal rather than it.
        if (trackOf(*chosen) == track && !vouched && track->moved && track->movedMs < stillSince) {
            bool stillRival = false;
            if (const RegionCandidate* mover = betterThanStill(*chosen, largest, &stillRival))
                chosen = mover;
        }
    } else {
        // What was followed turned out to be light gone on: there is nothing to look for
        // where it went.
        const RegionTrack* gone = followed >= 0 ? history.find(followed) : nullptr;
        forget = gone && gone->light();
        if (forget)
            followed = -1;
        if (followed >= 0 && !substitute) {
            lostValid = true;
            lostAtRest = gone && now - gone->movedMs >= RestMs;
            lostTrack = followed;
            lostPlace = last;
            lostRadius = std::sqrt(std::max(usual, 1.0) / M_PI);
            lostBox = lastBox;
            lostAtBorder = lastBox.left() <= k || lastBox.top() <= k
                           || lastBox.right() >= width - 1 - k || lastBox.bottom() >= height - 1 - k;
            lostMs = now;
            coverTrack = -1;
            carried = QPointF();
            // Lost at the picture's border, the animal may have gone out of it (carried out by
            // a hand, run out of a camera that sees only part of the arena): what is put in
            // next is a candidate for as long as it is seen, moving or not, as before anything
            // was put in. Or it is still there, resting against the edge under a hand, a lid or
            // a shadow: the place where it was lost is kept, and it is taken again there.
            if (lostAtBorder)
                animalSeen = false;
        }
        if (lostValid) {
            chosen = best(largest, &lostPlace, reach, nullptr);
            backHome = chosen != nullptr;
        }
        if (!chosen) {
            chosen = best(largest, known ? &last : nullptr, 0, nullptr);
            substitute = chosen && lostValid;
            substituteSince = now;
        }
    }
    if (!chosen) {
        ++missed;
        followed = -1;
        still = false;
        parts.clear();
        gatherWaiting(nullptr, largest, scene);
        if (lostValid)
            gatherCovers(scene);
        for (const RegionCandidate& candidate : candidates) {
            if (candidate.lit || atRest(candidate, largest))
                absorbed.push_back(candidate.region);
        }
        rememberLights(now);
        return;
    }

    // Parts of one animal lie close together; a thing at rest beside it is not one.
    const int gap = 2 * std::max(1, k);
    const QRect near = chosen->bounds.adjusted(-gap, -gap, gap, gap);
    double sumX = 0;
    double sumY = 0;
    double weight = 0;
    // All the parts of the animal make no more than the animal: what would swell it past
    // its usual size beside it is something else.
    double partsArea = chosen->area;
    parts.clear();
    for (const RegionCandidate& candidate : candidates) {
        if (&candidate != chosen) {
            const RegionTrack* track = trackOf(candidate);
            // Part of the animal coming into view or going out of it changes its size as
            // the animal moves; a thing set down keeps it.
            const bool atRest = track && !track->moved
                                && now - std::max(track->appearedMs, track->changedMs) >= AtRestMs;
            if (!near.intersects(candidate.bounds) || !candidate.thing || candidate.lit
                || candidate.flickers || atRest
                || (usual > 0 && partsArea + candidate.area > PartsFactor * usual))
                continue;
            partsArea += candidate.area;
        }
        parts.push_back(&candidate);
        sumX += candidate.centre.x() * candidate.weight;
        sumY += candidate.centre.y() * candidate.weight;
        weight += candidate.weight;
        result.regions.append(*candidate.region);
    }
    result.centre = QPointF(sumX / weight, sumY / weight);
    result.point = QPoint(int(std::lround(result.centre.x())), int(std::lround(result.centre.y())));
    UCharMat::blobExtent(result.regions, 0, width, height, nullptr, &result.box, &result.area);
    result.found = result.point.x() > 0 && result.point.y() > 0;
    if (!result.found) {
        result.box = QRect();
        result.regions.clear();
        ++missed;
        followed = -1;
        still = false;
        return;
    }
    contrast = contrast > 0 && missed <= LostFrames
                   ? contrast + float(UsualAreaWeight) * (chosen->contrast - contrast)
                   : chosen->contrast;
    if (usual <= 0 || missed > LostFrames) {
        usual = result.area;
        foundSince = 0;
    } else if (foundSince < GrowingFrames && result.area > usual) {
        usual = result.area;
    } else if (result.area <= TeachingFactor * usual) {
        usual += UsualAreaWeight * (result.area - usual);
    }
    ++foundSince;
    const RegionTrack* track = trackOf(*chosen);
    const int id = track ? track->id : -1;
    if (id != followed) {
        // Taken anew, the lost animal's own track too (a thing set down where it went out
        // of sight takes that up). The animal is vouched for when it has moved since it was
        // lost, is seen again as it was where it was lost at rest (a hand or a lid lifted off
        // it, a flicker let it go) or where the hand lying on it took it, or is the first
        // thing put in. One that went out of sight on its way (into a nest box, under a
        // shelter) may come out anywhere round it, and what stands where it was last seen
        // may be a thing set down there: it has to move.
        const QPointF taken = nearestLost(chosen->centre, track) - lostPlace;
        const bool asItWas = backHome && lostAtRest
                             && lostBox.translated(taken.toPoint())
                                    .adjusted(-k, -k, k, k)
                                    .contains(chosen->thingBounds)
                             && fromLost(chosen->centre, track) <= lostRadius;
        // What is taken in its stead after it was lost at the border is the first thing put
        // in, and vouched for as such.
        vouched = !lostValid || (lostAtBorder && !backHome) || asItWas
                  || (track && track->moved && track->movedMs >= lostMs);
        stillSince = now;
    } else if (track && !track->moved && track->parted) {
        // Parted from something like it: which of the two it is, its moves will tell.
        vouched = false;
        stillSince = now;
    }
    if (track && track->moved && track->movedMs >= stillSince)
        vouched = true;
    if (backHome) {
        // Found again where it was lost: the lost place is done with, and what went somewhere
        // meanwhile was something else.
        rememberOthers(id, now);
        substitute = false;
        lostValid = false;
    }
    followed = id;
    animalSeen = animalSeen || (track && track->moved);
    if (rival && !doubted)
        doubtedSince = now;
    doubted = rival;
    standIn = mayBeOther(track, result.centre, &standInSince);
    still = !vouched || doubted || standIn;
    gatherWaiting(chosen, largest, scene);
    // What only the light changed, and things that stay where the animal is established
    // elsewhere, the animal's regions apart.
    for (const RegionCandidate& candidate : candidates) {
        if ((candidate.lit || atRest(candidate, largest)) && &candidate != chosen
            && !(near.intersects(candidate.bounds) && candidate.thing
                 && !atRest(candidate, largest)))
            absorbed.push_back(candidate.region);
    }
    lastBox = result.box;
    rememberLights(now);
    last = result.centre;
    known = true;
    missed = 0;
}
