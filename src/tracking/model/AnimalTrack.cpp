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

}

void AnimalTrack::reset()
{
    last = QPointF();
    known = false;
    usual = 0;
    missed = 0;
    foundSince = 0;
    followed = -1;
    lostValid = false;
    substitute = false;
    still = false;
    takenBackMs = -1;
    animalSeen = false;
    history.clear();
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
    candidate.changes = scene.flicker ? scene.flicker->meanChanges(region.points) : 0.0f;
    candidate.flickers = candidate.changes >= FlickerChanges;
    candidate.lit = showsLight(region, scene);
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

bool AnimalTrack::showsLight(const UCharMatRegion& region, const Scene& scene) const
{
    // Under a change of light the frame is the floor's own pattern times one factor; a
    // thing shows a pattern of its own. Only a floor with a pattern tells the two apart.
    const qsizetype count = region.points.size();
    if (count == 0)
        return false;
    const qsizetype stride = std::max<qsizetype>(1, count / LightSamples);
    const int width = scene.frame.width();
    std::vector<float>& lit = scratchA;
    std::vector<float>& seen = scratchB;
    std::vector<float>& work = scratchC;
    lit.clear();
    seen.clear();
    for (qsizetype i = 0; i < count; i += stride) {
        const QPoint& p = region.points[i];
        const float level = scene.background.level(p.x(), p.y()) * scene.rowGains[p.y()];
        if (level < RunningBackground::DarkLevel)
            continue;
        lit.push_back(level);
        seen.push_back(float(scene.frame.constBits()[p.x() + qsizetype(p.y()) * width]));
    }
    if (lit.size() < 16)
        return false;
    const auto spread = [&work](const std::vector<float>& values, float middle) {
        work.clear();
        for (const float v : values)
            work.push_back(std::fabs(v - middle));
        return RunningBackground::medianOf(work, 0.0f);
    };
    work = lit;
    const float litMiddle = RunningBackground::medianOf(work, 0.0f);
    if (spread(lit, litMiddle) < PatternLevels)
        return false;
    work.clear();
    for (size_t i = 0; i < lit.size(); ++i)
        work.push_back(seen[i] / lit[i]);
    const float factor = RunningBackground::medianOf(work, 1.0f);
    work.clear();
    for (size_t i = 0; i < lit.size(); ++i)
        work.push_back(std::fabs(seen[i] - factor * lit[i]));
    const float lightMisses = RunningBackground::medianOf(work, 0.0f);
    work = seen;
    const float seenMiddle = RunningBackground::medianOf(work, 0.0f);
    const float flatMisses = spread(seen, seenMiddle);
    return 3 * lightMisses <= flatMisses && 4 * lightMisses <= float(scene.threshold);
}

void AnimalTrack::gather(const UCharMat& mask, const Scene& scene, double largest)
{
    const int width = mask.width();
    const int height = mask.height();
    const int k = scene.kernelSize;
    const qsizetype count = std::min<qsizetype>(mask.regionsInto(2 * k, regions),
                                                RegionTracks::MostCandidates);
    // Regions far larger than the animal: a shadow or a change of light over the animal
    // changes the ground around it by about one amount, and the animal stands out from
    // that. A shadow that moves darkens ahead of it and lights again behind it: either
    // side larger than an animal is a change of light of its own. The standing-out pixels
    // are gathered on one mask and told apart after. While the animal is followed, a region
    // larger than all its parts make may hold it touching something else (a hand it runs
    // over, a thing set down): it is looked into as well, and stays a candidate as a whole
    // where it can be the animal itself. (Lost, the animal is not looked for so: the newest
    // part of a thing that grows in, a hand reaching down, stands out from its older parts
    // the background has begun to take in, and goes somewhere as the thing grows.)
    const double lookInside =
        followed >= 0 && usual > 0 ? std::min(largest, PartsFactor * usual) : largest;
    bool anyLarge = false;
    bases.clear();
    for (qsizetype r = 0; r < count; ++r) {
        const UCharMatRegion& region = regions[r];
        const bool whole = double(region.points.size()) <= largest;
        if (whole && candidates.size() < candidates.capacity())
            candidates.push_back(measure(region, scene, 0.0f));
        if (double(region.points.size()) <= lookInside)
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

bool AnimalTrack::showsThing(const RegionCandidate& candidate, const Scene& scene) const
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
    // And a thing stands out from its own ground as much as anything the frame shows apart
    // from the background: the ragged edge of a change fading into the background does not.
    return inFrame >= inBackground && inFrame > double(scene.threshold);
}

bool AnimalTrack::atRest(const RegionCandidate& candidate) const
{
    const RegionTrack* track = trackOf(candidate);
    return track && !track->moved && track->id != followed && track->id != lostTrack
           && timeNow - std::max(track->appearedMs, track->changedMs) >= RestMs;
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
    if (lostValid && track->id == lostTrack)
        return true;
    // Something of the lost animal's size right where it was lost is it, seen again after a
    // shadow or a flicker cut it out, or back out of where it hid, moving or not; a thing
    // that was there already and never moved is not.
    if (lostValid && !candidate.lit && !candidate.flickers
        && (track->moved || track->appearedMs >= lostMs)
        && distanceOf(candidate.centre, lostPlace) <= 2 * lostRadius + 2 * std::max(1, kernel)
        && candidate.area * RetakeSize >= usual && candidate.area <= RetakeSize * usual)
        return true;
    if (candidate.lit || candidate.flickers)
        return false;
    // Nothing has moved yet: what appears in the open where nothing changed lately is taken
    // at once, for a while.
    if (!animalSeen && !track->moved)
        return !candidate.edge && candidate.changes < ProvisionalChanges
               && track->seenMs - track->appearedMs <= ProvisionalMs;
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
        const double distance = near ? distanceOf(candidate.centre, *near) : 0;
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
    const double largest = largestArea(width, height, k);
    if (candidates.capacity() < size_t(RegionTracks::MostCandidates)) {
        // Room made once: what a frame's regions take is kept from frame to frame.
        candidates.reserve(RegionTracks::MostCandidates);
        regions.reserve(RegionTracks::MostCandidates);
        insideRegions.reserve(RegionTracks::MostCandidates);
        result.regions.reserve(RegionTracks::MostCandidates);
        absorbed.reserve(RegionTracks::MostCandidates);
        bases.reserve(510);
    }
    const size_t pixels = size_t(width) * size_t(height);
    if (scratchA.capacity() < pixels) {
        scratchA.reserve(pixels);
        scratchB.reserve(pixels);
        scratchC.reserve(pixels);
    }
    gather(mask, scene, largest);
    for (RegionCandidate& candidate : candidates)
        candidate.thing = showsThing(candidate, scene);
    history.associate(candidates, now, k, width);

    if (lostValid && now - lostMs > LostPlaceMs)
        lostValid = false;
    // What was followed in the lost animal's stead long enough is the animal: the first
    // thing lost may not have been it.
    if (substitute && followed >= 0 && now - substituteSince > TrustedMs) {
        substitute = false;
        lostValid = false;
    }
    const double reach = LostReach * lostRadius + 2 * std::max(1, k);
    const RegionCandidate* chosen = nullptr;
    // The thing followed, seen on this frame.
    for (const RegionCandidate& candidate : candidates) {
        const RegionTrack* track = trackOf(candidate);
        if (followed >= 0 && track && track->id == followed && candidate.thing
            && double(candidate.area) <= largest)
            chosen = &candidate;
    }
    dropped = false;
    if (chosen && !animalSeen && !trackOf(*chosen)->moved
        && now - trackOf(*chosen)->appearedMs > ProvisionalMs) {
        chosen = nullptr;
        dropped = true;
    }
    if (chosen) {
        const RegionTrack* track = trackOf(*chosen);
        if (!track->moved && animalSeen) {
            // It has not moved since it parted from something: what moves off from there is
            // taken instead.
            const double beside = LostReach * std::sqrt(std::max(usual, 1.0) / M_PI) + 2 * k;
            if (const RegionCandidate* mover = best(largest, &last, beside, chosen, true))
                chosen = mover;
        } else if (substitute && lostValid) {
            // The animal comes out where it was lost: what was followed meanwhile was not it.
            if (const RegionCandidate* back = best(largest, &lostPlace, reach, chosen)) {
                chosen = back;
                substitute = false;
                lostValid = false;
            }
        }
    } else {
        if (followed >= 0 && !substitute && animalSeen) {
            lostValid = true;
            lostTrack = followed;
            lostPlace = last;
            lostRadius = std::sqrt(std::max(usual, 1.0) / M_PI);
            lostMs = now;
        }
        if (lostValid) {
            chosen = best(largest, &lostPlace, reach, nullptr);
            if (chosen) {
                substitute = false;
                lostValid = false;
            }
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
        for (const RegionCandidate& candidate : candidates) {
            if (candidate.lit || atRest(candidate))
                absorbed.push_back(candidate.region);
        }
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
    double parts = chosen->area;
    for (const RegionCandidate& candidate : candidates) {
        if (&candidate != chosen) {
            const RegionTrack* track = trackOf(candidate);
            // Part of the animal coming into view or going out of it changes its size as
            // the animal moves; a thing set down keeps it.
            const bool atRest = track && !track->moved
                                && now - std::max(track->appearedMs, track->changedMs) >= AtRestMs;
            if (!near.intersects(candidate.bounds) || !candidate.thing || candidate.lit
                || candidate.flickers || atRest
                || (usual > 0 && parts + candidate.area > PartsFactor * usual))
                continue;
            parts += candidate.area;
        }
        sumX += candidate.centre.x() * candidate.weight;
        sumY += candidate.centre.y() * candidate.weight;
        weight += candidate.weight;
        result.regions.append(*candidate.region);
    }
    // What only the light changed, and things at rest, the animal's regions apart.
    for (const RegionCandidate& candidate : candidates) {
        if ((candidate.lit || atRest(candidate)) && &candidate != chosen
            && !(near.intersects(candidate.bounds) && candidate.thing && !atRest(candidate)))
            absorbed.push_back(candidate.region);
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
    followed = track ? track->id : -1;
    animalSeen = animalSeen || (track && track->moved);
    // Taken back after it was lost for a while, what is followed has to move again to be
    // vouched for: a thing set down where the animal went out of sight is taken back as it.
    if (missed > LostFrames)
        takenBackMs = now;
    const bool movedSince = track && track->moved && track->movedMs >= takenBackMs;
    still = track && !movedSince;
    stillSince = track && !track->moved ? track->appearedMs : takenBackMs;
    last = result.centre;
    known = true;
    missed = 0;
}
