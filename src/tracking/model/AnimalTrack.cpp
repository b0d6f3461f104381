#include "tracking/model/AnimalTrack.h"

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

}

void AnimalTrack::reset()
{
    last = QPointF();
    known = false;
    usual = 0;
    missed = 0;
    foundSince = 0;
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

AnimalTrack::Candidate AnimalTrack::measure(UCharMatRegion region, const Scene& scene,
                                            float base) const
{
    Candidate candidate;
    int left = std::numeric_limits<int>::max();
    int right = -1;
    int top = std::numeric_limits<int>::max();
    int bottom = -1;
    double sumX = 0;
    double sumY = 0;
    double weight = 0;
    const int width = scene.frame.width();
    for (const QPoint& point : std::as_const(region.points)) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
        const double w = std::fabs(
            scene.background.departure(scene.frame,
                                       qsizetype(point.x()) + qsizetype(point.y()) * width,
                                       scene.gain)
            - base);
        sumX += w * point.x();
        sumY += w * point.y();
        weight += w;
    }
    // Pixel x spans x .. x + 1.
    candidate.centre = weight > 0 ? QPointF(sumX / weight + 0.5, sumY / weight + 0.5)
                                  : QPointF(double(left + right + 1) / 2,
                                            double(top + bottom + 1) / 2);
    candidate.weight = std::max(weight, 1e-9);
    candidate.bounds = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    candidate.region = std::move(region);
    return candidate;
}

void AnimalTrack::gather(QList<UCharMatRegion> regions, const Scene& scene, double largest)
{
    for (UCharMatRegion& region : regions) {
        if (double(region.points.size()) > largest)
            searchInside(region, scene, largest);
        else
            candidates.push_back(measure(std::move(region), scene, 0.0f));
    }
}

void AnimalTrack::searchInside(const UCharMatRegion& region, const Scene& scene, double largest)
{
    // A shadow or a change of light over the animal changes the ground around it by
    // about one amount; the animal stands out from that.
    const int width = scene.frame.width();
    thread_local std::vector<float> departures;
    departures.clear();
    departures.reserve(size_t(region.points.size()));
    for (const QPoint& point : region.points)
        departures.push_back(scene.background.departure(
            scene.frame, qsizetype(point.x()) + qsizetype(point.y()) * width, scene.gain));
    thread_local std::vector<float> sorted;
    sorted = departures;
    const float usualChange = RunningBackground::medianOf(sorted, 0.0f);
    UCharMat apart(width, scene.frame.height(), 0);
    uchar* out = apart.bits();
    bool any = false;
    for (qsizetype i = 0; i < region.points.size(); ++i) {
        if (std::fabs(departures[size_t(i)] - usualChange) <= float(scene.threshold))
            continue;
        const QPoint& point = region.points[i];
        out[point.x() + point.y() * width] = 255;
        any = true;
    }
    if (!any)
        return;
    const int k = scene.kernelSize;
    for (UCharMatRegion& inside : BlobDetector::clean(apart, k).regions(2 * k)) {
        if (double(inside.points.size()) <= largest)
            candidates.push_back(measure(std::move(inside), scene, usualChange));
    }
}

bool AnimalTrack::showsThing(const Candidate& candidate, const Scene& scene) const
{
    // The region against the ground just around it, in the frame and in the background:
    // a thing in the frame differs from its surroundings there, ground the background
    // still remembers a thing on differs in the background instead.
    const UCharMat& frame = scene.frame;
    const RunningBackground& background = scene.background;
    const int width = frame.width();
    double frameInside = 0;
    double backgroundInside = 0;
    for (const QPoint& point : candidate.region.points) {
        frameInside += frame.at(point.x(), point.y());
        backgroundInside += background.level(point.x(), point.y());
    }
    const double count = double(std::max<qsizetype>(1, candidate.region.points.size()));
    frameInside /= count;
    backgroundInside *= double(scene.gain) / count;

    const int reach = std::max(2, scene.kernelSize);
    const QRect ring = candidate.bounds.adjusted(-reach, -reach, reach, reach)
                       & QRect(0, 0, width, frame.height());
    thread_local std::vector<float> frameAround;
    thread_local std::vector<float> backgroundAround;
    frameAround.clear();
    backgroundAround.clear();
    forEachOnEdge(ring, [&](int x, int y) {
        frameAround.push_back(float(frame.at(x, y)));
        backgroundAround.push_back(background.level(x, y) * scene.gain);
    });
    const double inFrame =
        std::fabs(frameInside - double(RunningBackground::medianOf(frameAround, 0.0f)));
    const double inBackground = std::fabs(
        backgroundInside - double(RunningBackground::medianOf(backgroundAround, 0.0f)));
    return inFrame >= inBackground;
}

BlobResult AnimalTrack::find(const UCharMat& mask, const Scene& scene)
{
    BlobResult result;
    result.mask = mask;
    const int width = mask.width();
    const int height = mask.height();
    const int k = scene.kernelSize;
    if (mask.isEmpty() || scene.frame.width() != width || scene.frame.height() != height
        || !scene.background.matches(scene.frame)) {
        ++missed;
        return result;
    }
    const double largest = largestArea(width, height, k);
    candidates.clear();
    gather(mask.regions(2 * k), scene, largest);
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const Candidate& c) { return !showsThing(c, scene); }),
                     candidates.end());

    const Candidate* chosen = nullptr;
    double best = 0;
    for (const Candidate& candidate : candidates) {
        const double score = known ? -std::hypot(candidate.centre.x() - last.x(),
                                                 candidate.centre.y() - last.y())
                                   : double(candidate.region.points.size());
        if (!chosen || score > best) {
            chosen = &candidate;
            best = score;
        }
    }
    if (!chosen) {
        ++missed;
        return result;
    }
    // Parts of one animal lie close together.
    const int gap = 2 * std::max(1, k);
    const QRect near = chosen->bounds.adjusted(-gap, -gap, gap, gap);
    double sumX = 0;
    double sumY = 0;
    double weight = 0;
    for (const Candidate& candidate : candidates) {
        if (&candidate != chosen && !near.intersects(candidate.bounds))
            continue;
        sumX += candidate.centre.x() * candidate.weight;
        sumY += candidate.centre.y() * candidate.weight;
        weight += candidate.weight;
        result.regions.append(candidate.region);
    }
    result.centre = QPointF(sumX / weight, sumY / weight);
    result.point = QPoint(int(std::lround(result.centre.x())), int(std::lround(result.centre.y())));
    QPoint median;
    QList<UCharMatRegion> kept = result.regions;
    UCharMat::findBlobs(width, height, kept, 0, 255, 0, &median, &result.box, &result.area, false);
    result.found = result.point.x() > 0 && result.point.y() > 0;
    if (!result.found) {
        result.box = QRect();
        result.regions.clear();
        ++missed;
        return result;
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
    last = result.centre;
    known = true;
    missed = 0;
    return result;
}
