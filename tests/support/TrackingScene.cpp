/*
 * Draws grey camera frames of an animal, a plain disk on an arena floor, and gives the truth that
 * belongs to them. Both come from the same options and frame index: centre() places the disk, and
 * the quadrants, the visible share and the picture are worked out from it. The path is recounted
 * from the index, and noise and shake are seeded by it, so frames can be asked for in any order
 * and come out the same. What stays between calls is the bedding pattern, cached per thread.
 * Places in the options are mostly shares of the picture's size, while radii are camera pixels.
 */
#include "support/TrackingScene.h"

#include "tracking/model/FrameReduction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace TrackingScene {

// The empty frames come first: with 10 of them, frames 0 to 9 are empty and frame 10 is the first
// with the animal.
bool hasAnimal(int index, const Options& options)
{
    return index >= options.emptyFrames;
}

namespace {

// Frames the animal has run before this one: its path stands still while it rests and
// while it is away in a nest box.
int runFrames(int index, const Options& options)
{
    // The clamp takes off just the part of a pause that has passed. With 10 empty frames and a
    // rest of 20 from frame 50, frames 50 to 70 give 40 and frame 80 gives 50. Pauses must not
    // overlap, or the shared frames are taken off twice and the path runs backwards. Before the
    // animal appears the count is negative.
    int run = index - options.emptyFrames;
    for (const Rest& rest : options.rests)
        run -= std::clamp(index - rest.from, 0, rest.frames);
    for (const Excursion& away : options.excursions)
        run -= std::clamp(index - away.from, 0, 2 * away.walk + away.hide);
    return run;
}

// The box of a nest in camera pixels.
QRectF shelterBox(const Excursion& away, const Options& options)
{
    // Without a side of its own the box is sized to hide the whole disk: a radius of 10 gives a
    // side of 35.
    const double side = away.side > 0 ? away.side : 3.5 * options.radius;
    const QPointF c(away.shelter.x() * options.size.width(),
                    away.shelter.y() * options.size.height());
    return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

// Where a thing is on a frame, in camera pixels.
QRectF thingArea(const Thing& thing, int index, const QSize& size)
{
    // The drift is a share of the picture per frame and stops growing after driftFrames, where the
    // thing comes to rest. Nothing guards against a frame before the thing's start, so callers
    // check during() first.
    const QPointF moved = thing.drift * double(std::min(index - thing.from, thing.driftFrames));
    return QRectF((thing.area.x() + moved.x()) * size.width(),
                  (thing.area.y() + moved.y()) * size.height(), thing.area.width() * size.width(),
                  thing.area.height() * size.height());
}

bool inside(const QRectF& area, bool round, double x, double y)
{
    // The right and bottom edges are left out, so two areas side by side do not share a pixel; the
    // ellipse keeps its edge.
    if (!round)
        return x >= area.left() && x < area.right() && y >= area.top() && y < area.bottom();
    const double rx = area.width() / 2;
    const double ry = area.height() / 2;
    const double dx = (x - area.center().x()) / rx;
    const double dy = (y - area.center().y()) / ry;
    return dx * dx + dy * dy <= 1;
}

bool during(int index, int from, int frames)
{
    return index >= from && index < from + frames;
}

// Where a mover is on a frame, in camera pixels.
QPointF moverCentre(const Mover& mover, int index, const QSize& size)
{
    // The mover goes back and forth, one way in runFrames frames. With 10 of them, steps 0 to 9
    // give t from 0 to 0.9, step 10 gives 1, step 19 gives 0.1 and step 20 is at the start again.
    // The whole-number division tells the odd legs, which run backwards.
    const int step = index - mover.from;
    const int run = std::max(1, mover.runFrames);
    const double along = double(step % run) / run;
    const double t = (step / run) % 2 == 0 ? along : 1.0 - along;
    const QPointF p = mover.start + (mover.end - mover.start) * t;
    return QPointF(p.x() * size.width(), p.y() * size.height());
}

}

namespace {

QPointF pathPoint(int index, const Options& options);

}

// An excursion goes before the path: with a walk of 10 and 20 frames hidden, frames 0 to 9 of it
// lead straight to the nest, 10 to 29 stay there and 30 to 39 lead back. On frame 40 the path
// takes over where it was left, because runFrames() has taken off the same 40 frames.
QPointF centre(int index, const Options& options)
{
    for (const Excursion& away : options.excursions) {
        const int t = index - away.from;
        if (t < 0 || t >= 2 * away.walk + away.hide)
            continue;
        const QPointF left = pathPoint(away.from, options);
        const QPointF nest = shelterBox(away, options).center();
        if (t < away.walk)
            return left + (nest - left) * (double(t) / std::max(1, away.walk));
        if (t < away.walk + away.hide)
            return nest;
        return nest + (left - nest) * (double(t - away.walk - away.hide) / std::max(1, away.walk));
    }
    return pathPoint(index, options);
}

namespace {

QPointF pathPoint(int index, const Options& options)
{
    // The paths run round a point a fraction of a pixel off the frame's middle, so that
    // no frame puts the animal exactly on a zone border, where its quadrant is a tie.
    const double w = options.size.width();
    const double h = options.size.height();
    const double middleX = w / 2 + 0.37;
    const double middleY = h / 2 + 0.29;
    // Counts only running frames, so the phases below stand still through rests and excursions.
    int run = runFrames(index, options);
    if (options.enterFrames > 0) {
        if (run < options.enterFrames) {
            const QPointF from(options.enterFrom.x() * w, options.enterFrom.y() * h);
            const QPointF to(middleX, middleY);
            return from + (to - from) * (double(std::max(run, 0)) / options.enterFrames);
        }
        // The walk in from enterFrom is not part of the laps. Taking it off starts them at phase
        // zero, which for the figure eight is the middle, where the walk ended.
        run -= options.enterFrames;
    }
    if (options.pace >= 0) {
        const double radius = options.circleRadius > 0 ? options.circleRadius : 110;
        // With the index counting milliseconds the pace is in pixels per second: 110 on a radius
        // of 110 turns the animal by one radian in 1000 frames. A pace of zero keeps it at the
        // starting point; a negative one leaves the path to lapFrames.
        const double angle = options.pace * double(std::max(run, 0)) / 1000.0 / radius - M_PI / 4;
        return QPointF(middleX + radius * std::cos(angle), middleY + radius * std::sin(angle));
    }
    const double phase = 2.0 * M_PI * double(run) / options.lapFrames;
    if (options.circleRadius > 0) {
        // Clockwise on the screen from the top right quadrant's middle.
        const double angle = phase - M_PI / 4;
        return QPointF(middleX + options.circleRadius * std::cos(angle),
                       middleY + options.circleRadius * std::sin(angle));
    }
    // The vertical swing has twice the frequency of the horizontal one, which makes the figure
    // eight. A quarter lap in, the animal is farthest right and back at middle height.
    return QPointF(middleX + options.reach.x() * w * std::sin(phase),
                   middleY + options.reach.y() * h * std::sin(2 * phase));
}

}

QPointF reducedCentre(int index, const Options& options)
{
    return centre(index, options) / 4.0;
}

// Numbers the quadrants by row: 0 top left, 1 top right, 2 bottom left, 3 bottom right. A centre
// on a border counts as right or bottom; in a 640 by 480 picture (400, 100) gives 1.
int quadrant(int index, const Options& options)
{
    const QPointF c = centre(index, options);
    const bool right = c.x() >= options.size.width() / 2.0;
    const bool bottom = c.y() >= options.size.height() / 2.0;
    return (bottom ? 2 : 0) + (right ? 1 : 0);
}

// The border is half of the size FrameReduction gives, while the centre is divided by exactly
// four. Where that size is not an exact quarter, the answer can differ from quadrant() close to a
// border.
int reducedQuadrant(int index, const Options& options)
{
    const QPointF c = reducedCentre(index, options);
    const QSize reduced = FrameReduction::reducedSize(options.size);
    return (c.y() / reduced.height() >= 0.5 ? 2 : 0) + (c.x() / reduced.width() >= 0.5 ? 1 : 0);
}

namespace {

// The arm's rectangle on a frame, empty when it is out of the picture.
QRectF armArea(const Arm& arm, int index, const Options& options)
{
    if (index < arm.from || index >= arm.gone)
        return QRectF();
    // The share of its full reach the arm has: it grows from arm.from to arm.reach, stays at 1
    // until arm.leave and shrinks to nothing by arm.gone.
    double tip = 1;
    if (index < arm.reach)
        tip = double(index - arm.from) / std::max(1, arm.reach - arm.from);
    else if (index >= arm.leave)
        tip = 1.0 - double(index - arm.leave) / std::max(1, arm.gone - arm.leave);
    // It reaches the animal's middle where the animal is first seen, or where it is then.
    const QPointF target =
        arm.place.x() >= 0 ? QPointF(arm.place.x() * options.size.width(),
                                     arm.place.y() * options.size.height())
                           : centre(arm.target >= 0 ? arm.target : options.emptyFrames, options);
    // The arm hangs from one pixel above the picture, hence the extra 1 in its height. With the
    // target at y = 240, 20 pixels beyond it and a tip of 0.5, the height is 131 and the arm ends
    // at y = 130. The target belongs to a fixed place or frame, so the arm does not follow the
    // animal as it moves.
    return QRectF(target.x() - arm.width / 2, -1, arm.width, 1 + tip * (target.y() + arm.beyond));
}

}

// Counts the disk's pixels one by one instead of working with areas, so the share fits what
// frame() draws. Covers, nest boxes, and things and arms marked above can hide it. It reckons
// without the camera's shake. When nothing can be seen, visibleCentre is left as the caller set
// it.
double visibleShare(int index, const Options& options, QPointF* visibleCentre)
{
    if (!hasAnimal(index, options))
        return 0;
    // The two lists run in step: an entry in one needs its partner in the other, since inside() is
    // given both by the same index.
    QList<QRectF> hiding;
    QList<bool> round;
    for (const QRectF& cover : options.covers) {
        hiding << QRectF(cover.x() * options.size.width(), cover.y() * options.size.height(),
                         cover.width() * options.size.width(),
                         cover.height() * options.size.height());
        round << false;
    }
    for (const Excursion& away : options.excursions) {
        hiding << shelterBox(away, options);
        round << false;
    }
    for (const Thing& thing : options.things) {
        if (thing.above && during(index, thing.from, thing.frames)) {
            hiding << thingArea(thing, index, options.size);
            round << thing.round;
        }
    }
    for (const Arm& arm : options.arms) {
        const QRectF area = arm.above ? armArea(arm, index, options) : QRectF();
        if (!area.isEmpty()) {
            hiding << area;
            round << false;
        }
    }
    // The disk's pixels as the frame draws them: pixel centres within the radius.
    const QPointF c = centre(index, options);
    const double r = options.radius;
    int all = 0;
    int seen = 0;
    QPointF sum;
    for (int y = int(std::floor(c.y() - r)); y <= int(std::ceil(c.y() + r)); ++y) {
        for (int x = int(std::floor(c.x() - r)); x <= int(std::ceil(c.x() + r)); ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            if ((px - c.x()) * (px - c.x()) + (py - c.y()) * (py - c.y()) > r * r)
                continue;
            // Counted before the test against the picture's edge, so the part of the animal
            // outside the picture lowers the share: a disk half out gives about 0.5.
            ++all;
            if (x < 0 || y < 0 || x >= options.size.width() || y >= options.size.height())
                continue;
            bool hidden = false;
            for (qsizetype i = 0; i < hiding.size() && !hidden; ++i)
                hidden = inside(hiding[i], round[i], px, py);
            if (!hidden) {
                ++seen;
                sum += QPointF(px, py);
            }
        }
    }
    if (visibleCentre && seen > 0)
        *visibleCentre = sum / seen;
    return all > 0 ? double(seen) / all : 0;
}

namespace {

// The bedding's pattern for a picture size, empty without texture: three ripples across
// each other at odd angles and lengths, which no two nearby pixels share.
const std::vector<int>& textureOf(const QSize& size, double amplitude)
{
    // Kept for the last size and amplitude asked for on this thread. The reference handed out is
    // overwritten by the next call with other values, so it must not be held beyond one frame.
    thread_local std::vector<int> pattern;
    thread_local QSize patternSize;
    thread_local double patternAmplitude = 0;
    if (amplitude <= 0) {
        static const std::vector<int> none;
        return none;
    }
    if (patternSize == size && patternAmplitude == amplitude)
        return pattern;
    pattern.resize(size_t(size.width()) * size_t(size.height()));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Three sines add up to at most 3 either way, so dividing by 3 below keeps the pattern
            // within the amplitude.
            const double v = std::sin(2.0 * M_PI * (x / 41.0 + y / 97.0))
                             + std::sin(2.0 * M_PI * (x / 73.0 - y / 31.0) + 1.3)
                             + std::sin(2.0 * M_PI * (0.6 * x + 0.8 * y) / 23.0 + 2.1);
            pattern[size_t(x) + size_t(y) * size_t(size.width())] =
                int(std::lround(amplitude * v / 3.0));
        }
    }
    patternSize = size;
    patternAmplitude = amplitude;
    return pattern;
}

// How far the picture is moved on a frame of a shaking camera.
QPointF shakeOffset(int index, const Options& options)
{
    if (options.shake <= 0 || index >= options.shakeUntil)
        return QPointF();
    // Seeded by the index alone, so visits to the same frame agree on the offset.
    uint32_t state = 747796405u * uint32_t(index + 7) + 2891336453u;
    const int span = 2 * options.shake + 1;
    state = state * 1664525u + 1013904223u;
    // The remainder is 0 to span - 1: a shake of 2 has a span of 5 and gives offsets from -2 to 2.
    // They are whole pixels, so the disk keeps its exact shape when moved.
    const int dx = int((state >> 16) % uint32_t(span)) - options.shake;
    state = state * 1664525u + 1013904223u;
    const int dy = int((state >> 16) % uint32_t(span)) - options.shake;
    return QPointF(dx, dy);
}

// The columns a box between `left` and `right` (camera pixels, in either order: a box may
// be given with a negative width) may touch, with a pixel to spare on each side for the
// rounding of the exact test, which is made on these columns alone.
struct Columns
{
    int from = 0;
    int to = -1;
};

Columns columnsNear(double left, double right, int width)
{
    // Ordering the ends first lets a box of negative width through. A box away from the picture
    // gets the default range, whose end lies before its start, so loops over it do nothing.
    const double low = std::min(left, right);
    const double high = std::max(left, right);
    if (!(low <= high) || high < -1 || low > width + 1)
        return {};
    // A box from 10.3 to 20.6 gives columns 9 to 22, cut to the picture, so callers can index a
    // row with them unchecked.
    return {int(std::max(0.0, std::floor(low) - 1)),
            int(std::min(width - 1.0, std::ceil(high) + 1))};
}

// Whether the row through `py` may cross a box between `top` and `bottom`, with a pixel to
// spare.
bool rowNear(double py, double top, double bottom)
{
    // Only a quick refusal: it may let a row through that misses the box, but must never refuse
    // one that the exact test would take.
    return py >= std::floor(std::min(top, bottom)) - 1
           && py <= std::ceil(std::max(top, bottom)) + 1;
}

}

// Lays levels into one row at a time, from the floor up to the covers, then adds noise and light
// and writes grey pixels. The lists prepared first hold what is present on this frame, so the row
// loop does not ask about time again.
QImage frame(int index, const Options& options)
{
    QImage image(options.size, QImage::Format_RGB32);
    const double w = options.size.width();
    const double h = options.size.height();
    // A small generator of its own, so that every run sees the same noise.
    uint32_t state = 2654435761u * uint32_t(index + 1);
    // A noise of 2 gives a span of 5, the levels from -2 to 2.
    const int span = 2 * options.noise + 1;
    const bool animal = hasAnimal(index, options);
    // Everything in the arena appears moved by the camera's shake.
    const QPointF moved = shakeOffset(index, options);
    // The shake is subtracted from places in the arena to get places in the picture; the wall and
    // cover tests below add it back to go the other way.
    const QPointF c = centre(index, options) - moved;
    QList<QRectF> armAreas;
    QList<int> armLevels;
    QList<bool> armsAbove;
    for (const Arm& arm : options.arms) {
        const QRectF area = armArea(arm, index, options);
        if (area.isEmpty())
            continue;
        armAreas << area.translated(-moved);
        armLevels << arm.level;
        armsAbove << arm.above;
    }
    const double wallX = options.walls * w;
    const double wallY = options.walls * h;
    const Shimmer& shimmer = options.shimmer;
    const QPointF shimmerCentre(shimmer.centre.x() * w - moved.x(),
                                shimmer.centre.y() * h - moved.y());
    // A paced sheen jumps by 0.37 of a ripple each time, so that no two states repeat soon.
    const double shimmerPhase =
        shimmer.pace > 0 ? 2.0 * M_PI * 0.37 * std::floor(index / shimmer.pace)
                         : 2.0 * M_PI * index / std::max(1.0, shimmer.period);
    const double r2 = options.radius * options.radius;
    // The flash's position in the list picks its gain, and the gains repeat when there are fewer
    // of them: with flashes at 40, 80 and 120 and gains 1.5 and 0.5, frame 120 is third and gets
    // 1.5 again.
    const qsizetype flashIndex = options.flashes.indexOf(index);
    const double flash = flashIndex < 0 ? 1.0
                         : options.flashGains.isEmpty()
                             ? options.flashGain
                             : options.flashGains[flashIndex % options.flashGains.size()];
    // Shadows are light, not things in the arena: they are not moved by the shake, and they drift
    // for as long as they last.
    QList<QRectF> shaded;
    QList<double> shadeGains;
    for (const Shadow& shadow : options.shadows) {
        if (!during(index, shadow.from, shadow.frames))
            continue;
        const QPointF drift = shadow.drift * double(index - shadow.from);
        shaded << QRectF((shadow.area.x() + drift.x()) * w, (shadow.area.y() + drift.y()) * h,
                         shadow.area.width() * w, shadow.area.height() * h);
        shadeGains << shadow.gain;
    }
    QList<QPointF> movers;
    QList<double> moverRadii;
    QList<int> moverLevels;
    for (const Mover& mover : options.movers) {
        if (!during(index, mover.from, mover.frames))
            continue;
        movers << moverCentre(mover, index, options.size) - moved;
        moverRadii << mover.radius;
        moverLevels << mover.level;
    }
    // The pointers lead into the caller's options, which outlive this call. Each list of areas is
    // filled in step with its list of things, since the row loop reads both by one index.
    QList<const Thing*> below;
    QList<const Thing*> above;
    QList<QRectF> belowAreas;
    QList<QRectF> aboveAreas;
    for (const Thing& thing : options.things) {
        if (!during(index, thing.from, thing.frames))
            continue;
        (thing.above ? above : below) << &thing;
        (thing.above ? aboveAreas : belowAreas) << thingArea(thing, index, options.size).translated(-moved);
    }
    QList<QRectF> shelters;
    for (const Excursion& away : options.excursions)
        shelters << shelterBox(away, options).translated(-moved);
    QList<const Bands*> bands;
    for (const Bands& band : options.bands) {
        // Bands of no depth are left out, as they would switch on the light for the row without
        // changing it.
        if (band.depth != 0 && during(index, band.from, band.frames))
            bands << &band;
    }
    const std::vector<int>& bedding = textureOf(options.size, options.texture);
    // The noise is the generator's upper half modulo the span, taken by one multiplication
    // (exact for any 32-bit value): a division, or a table of every value, would cost more
    // than the rest of the pixel.
    const uint64_t spanInverse =
        span > 0 ? std::numeric_limits<uint64_t>::max() / uint64_t(span) + 1 : 0;
    // Multiplying by the inverse leaves the remainder as a fraction of 64 bits, and multiplying
    // that by the span brings it back. For a span of 5, the value 7 leaves two fifths, which gives
    // 2, and taking off the 2 noise levels gives 0. The second product needs 128 bits.
    const auto noiseOf = [spanInverse, span, levels = options.noise](uint32_t value) {
        const uint64_t fraction = spanInverse * value;
        return int((static_cast<unsigned __int128>(fraction) * uint64_t(span)) >> 64) - levels;
    };
    // Locals, so that the writes to the picture need not reload them.
    const int width = image.width();
    const int floorLevel = options.floor;
    const int animalLevel = options.animal;
    const bool noisy = options.noise > 0;
    // The middle's light falls off to nothing at the corners.
    const double corner2 = (w * w + h * h) / 4.0;
    std::vector<double> light(static_cast<size_t>(width));
    // A row's levels before noise and light. Each layer, from the floor up to the covers,
    // is laid over the columns its box reaches, in the order that lets an upper one win.
    std::vector<int> row(static_cast<size_t>(width));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const double py = y + 0.5;
        const double dy = py - c.y();
        // The light along the row, worked out once per row.
        bool lit = flash != 1.0 || options.middleLight != 0;
        for (int x = 0; lit && x < width; ++x) {
            const double mx = x + 0.5 - w / 2;
            const double my = py - h / 2;
            // With a middleLight of 0.2 the gain is 1.2 in the middle and 1 in the corners, before
            // the flash.
            light[size_t(x)] =
                flash * (1.0 + options.middleLight * (1.0 - (mx * mx + my * my) / corner2));
        }
        for (const Bands* band : bands) {
            // The vector is shared by the rows, so when nothing has lit this row yet it still
            // holds an earlier row's gains and must be reset before it is multiplied.
            if (!lit)
                std::fill(light.begin(), light.end(), 1.0);
            lit = true;
            // The wave runs down the picture as the index grows. With 40 rows per cycle and 0.25
            // cycles per index, the brightest row is at 10 on frame 0 and at 20 on frame 1.
            const double gain = 1.0 + band->depth * std::sin(2.0 * M_PI
                                                             * (py / band->rowsPerCycle
                                                                - band->cyclesPerIndex * index));
            for (double& l : light)
                l *= gain;
        }
        for (qsizetype s = 0; s < shaded.size(); ++s) {
            if (py < shaded[s].top() || py >= shaded[s].bottom())
                continue;
            if (!lit)
                std::fill(light.begin(), light.end(), 1.0);
            lit = true;
            const Columns near = columnsNear(shaded[s].left(), shaded[s].right(), width);
            for (int x = near.from; x <= near.to; ++x)
                if (x + 0.5 >= shaded[s].left() && x + 0.5 < shaded[s].right())
                    light[size_t(x)] *= shadeGains[s];
        }
        if (bedding.empty())
            std::fill(row.begin(), row.end(), floorLevel);
        else
            for (int x = 0; x < width; ++x)
                row[size_t(x)] = floorLevel + bedding[size_t(x + y * width)];
        if (wallX > 0) {
            // Back to arena coordinates, so that the walls move with the shake like the rest.
            const double ay = py + moved.y();
            const bool wallRow = ay < wallY || ay >= h - wallY;
            for (int x = 0; x < width; ++x) {
                const double ax = x + 0.5 + moved.x();
                if (wallRow || ax < wallX || ax >= w - wallX)
                    row[size_t(x)] = options.wallLevel;
            }
        }
        if (shimmer.radius > 0 && rowNear(py, shimmerCentre.y() - shimmer.radius,
                                          shimmerCentre.y() + shimmer.radius)) {
            const Columns near = columnsNear(shimmerCentre.x() - shimmer.radius,
                                             shimmerCentre.x() + shimmer.radius, width);
            for (int x = near.from; x <= near.to; ++x) {
                const double sx = x + 0.5 - shimmerCentre.x();
                const double sy = py - shimmerCentre.y();
                if (sx * sx + sy * sy <= shimmer.radius * shimmer.radius) {
                    const double ripple = 2.0 * M_PI * (sx + sy) / shimmer.wavelength;
                    // Added to the level below instead of replacing it, so the sheen lies on the
                    // floor and walls. It has to come before the things and the animal, which are
                    // then drawn over it.
                    row[size_t(x)] += int(std::lround(shimmer.amplitude
                                                      * std::sin(shimmerPhase + ripple)));
                }
            }
        }
        const auto layRect = [&](const QRectF& area, bool round, int level) {
            if (!rowNear(py, area.top(), area.bottom()))
                return;
            const Columns near = columnsNear(area.left(), area.right(), width);
            for (int x = near.from; x <= near.to; ++x) {
                if (inside(area, round, x + 0.5, py))
                    row[size_t(x)] = level;
            }
        };
        // Unlike inside(), QRectF::contains also takes the right and bottom edges and accepts a
        // box of negative width, so the two helpers are not interchangeable to the pixel.
        const auto layBox = [&](const QRectF& area, int level) {
            if (!rowNear(py, area.top(), area.bottom()))
                return;
            const Columns near = columnsNear(area.left(), area.right(), width);
            for (int x = near.from; x <= near.to; ++x) {
                if (area.contains(x + 0.5, py))
                    row[size_t(x)] = level;
            }
        };
        const auto layDisk = [&](const QPointF& centre, double radius, int level) {
            if (!rowNear(py, centre.y() - radius, centre.y() + radius))
                return;
            const Columns near = columnsNear(centre.x() - radius, centre.x() + radius, width);
            for (int x = near.from; x <= near.to; ++x) {
                const double mx = x + 0.5 - centre.x();
                const double my = py - centre.y();
                if (mx * mx + my * my <= radius * radius)
                    row[size_t(x)] = level;
            }
        };
        // From here later layers replace earlier ones, so the order decides what hides what: low
        // things and arms go under the animal, movers over it, then high things and arms, nest
        // boxes and covers.
        for (qsizetype t = 0; t < below.size(); ++t)
            layRect(belowAreas[t], below[t]->round, below[t]->level);
        for (qsizetype a = 0; a < armAreas.size(); ++a)
            if (!armsAbove[a])
                layBox(armAreas[a], armLevels[a]);
        // Only the pixels near the disk's row span are tested against it.
        if (animal && dy * dy <= r2) {
            // Half the disk's width on this row: a radius of 10 at 6 rows from the centre gives 8.
            // The test around it keeps the root's argument from being negative.
            const double half = std::sqrt(r2 - dy * dy);
            const int diskFrom = std::max(0, int(std::floor(c.x() - half - 0.5)) - 1);
            const int diskTo = std::min(width - 1, int(std::ceil(c.x() + half - 0.5)) + 1);
            for (int x = diskFrom; x <= diskTo; ++x) {
                const double dx = x + 0.5 - c.x();
                // The same test as in visibleShare(), pixel centres with the edge included;
                // changing one alone would make the truth differ from the picture.
                if (dx * dx + dy * dy <= r2)
                    row[size_t(x)] = animalLevel;
            }
        }
        for (qsizetype m = 0; m < movers.size(); ++m)
            layDisk(movers[m], moverRadii[m], moverLevels[m]);
        for (qsizetype t = 0; t < above.size(); ++t)
            layRect(aboveAreas[t], above[t]->round, above[t]->level);
        for (qsizetype a = 0; a < armAreas.size(); ++a)
            if (armsAbove[a])
                layBox(armAreas[a], armLevels[a]);
        // Nest boxes stand on frames without an excursion too; the animal disappears simply by
        // being drawn beneath one.
        for (const QRectF& shelter : shelters)
            layBox(shelter, options.coverLevel);
        for (const QRectF& cover : options.covers) {
            const double top = cover.top() * h - moved.y();
            const double bottom = cover.bottom() * h - moved.y();
            if (!rowNear(py, top, bottom))
                continue;
            const Columns near =
                columnsNear(cover.left() * w - moved.x(), cover.right() * w - moved.x(), width);
            for (int x = near.from; x <= near.to; ++x) {
                const double px = x + 0.5;
                if (px + moved.x() >= cover.left() * w && px + moved.x() < cover.right() * w
                    && py + moved.y() >= cover.top() * h && py + moved.y() < cover.bottom() * h)
                    row[size_t(x)] = options.coverLevel;
            }
        }
        for (int x = 0; x < width; ++x) {
            // The generator steps once per pixel even without noise, so a pixel's noise depends on
            // the frame and its position, not on what is drawn there. Skipping a step would shift
            // the noise of the pixels after it.
            state = state * 1664525u + 1013904223u;
            const int noise = noisy ? noiseOf(state >> 16) : 0;
            const int base = row[size_t(x)];
            // Levels are positive: adding a half and cutting rounds them.
            const int level = lit ? int((base + noise) * light[size_t(x)] + 0.5) : base + noise;
            // Cut to a byte before the shifts, since a level above 255 would spill into the next
            // colour channel.
            const uint32_t grey = uint32_t(std::clamp(level, 0, 255));
            line[x] = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
        }
    }
    return image;
}

}
