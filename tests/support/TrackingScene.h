#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>

// A maze seen from above for the tracker's tests: a grey floor with camera noise
// and a dark disk that runs a figure eight through all four quadrants, lap after
// lap, so that it crosses ground it crossed before (or a circle round the middle,
// which crosses a border every quarter lap). The floor is empty for the first frames,
// as when the camera starts before the animal is put in. Shadows, flashes, an unevenly
// lit floor and a second moving thing can be added, and the light, sheens, things set
// down and places to hide of the scenes below.
namespace TrackingScene {

// Frame indexes of options that last the whole scene.
inline constexpr int Always = 1 << 30;

// The animal stands still from frame `from` (counted from the first frame) for `frames`
// frames, then runs on from where it stood.
struct Rest
{
    int from = 0;
    int frames = 0;
};

// Light on a part of the floor (fractions of the frame) times `gain` over the frames
// from `from` on, as a shadow falls.
struct Shadow
{
    QRectF area;
    double gain = 0.7;
    int from = 0;
    int frames = 0;
    // The area moves this much (fractions of the frame) per frame index, as the shadow of
    // someone walking past.
    QPointF drift {};
};

// Something else in the arena: a disk going from `start` to `end` (fractions of the
// frame) and back, a run each way every `runFrames`, over the frames from `from` on.
struct Mover
{
    int from = 0;
    int frames = 0;
    QPointF start;
    QPointF end;
    int runFrames = 50;
    double radius = 14;
    int level = 70;
};

// An arm reaching down from the top edge to where the animal is first seen, as the
// experimenter's hand brings it in: the arm's tip comes down from frame `from` to
// frame `reach`, stays until `leave` and is out of the picture at `gone`.
struct Arm
{
    int from = 0;
    int reach = 0;
    int leave = 0;
    int gone = 0;
    double width = 90;
    int level = 60;
    // Above the animal the hand hides what it covers, as one that lies on a resting animal;
    // it reaches to where the animal is at frame `target` (-1: where it is first seen), or
    // to `place` (fractions of the frame) when that is in the frame, and `beyond` camera
    // pixels further down.
    bool above = false;
    int target = -1;
    double beyond = 0;
    QPointF place{-1, -1};
};

// A wet patch whose light shimmers in place: its level departs from the floor's by
// up to `amplitude`, in ripples `wavelength` camera pixels apart that run through it
// once every `period` frames; it never moves. With a pace, the ripples jump instead, a
// good part of a ripple every `pace` frames, as a sheen that changes every so often.
struct Shimmer
{
    QPointF centre;
    double radius = 0;
    double amplitude = 45;
    double period = 130;
    double wavelength = 90;
    double pace = 0;
};

// The bands a lamp on the mains leaves on a camera that reads its rows one after
// another: each row lit 1 + depth x sin(2 pi (y / rowsPerCycle - cyclesPerIndex x index))
// times, over the frames from `from` for `frames`. The bands move by the fraction of a
// cycle the lamp is ahead on each frame.
struct Bands
{
    double depth = 0;
    double rowsPerCycle = 120;
    double cyclesPerIndex = 0;
    int from = 0;
    int frames = Always;
};

// Something set down in the arena: a rectangle (or the disk inside it) of one level, there
// for the frames from `from` on, moving `drift` (fractions of the frame) per frame index.
// Above the animal it hides what it covers, as a lid does; below, the animal walks over it.
struct Thing
{
    QRectF area;
    int level = 90;
    int from = 0;
    int frames = Always;
    QPointF drift {};
    bool round = false;
    bool above = false;
    // It drifts over this many frame indexes from `from`, then stays where it got to, as a
    // thing slid across the arena and left.
    int driftFrames = Always;
};

// A nest box the animal goes into: from frame `from` it leaves its path for the box over
// `walk` frames, stays inside for `hide` frames, walks back as long and runs on where it
// left. The box stands over the floor from the first frame, `side` camera pixels wide
// (0: three and a half radii), centred on `shelter` (fractions of the frame).
struct Excursion
{
    int from = 0;
    int walk = 0;
    int hide = 0;
    QPointF shelter;
    double side = 0;
};

struct Options
{
    QSize size{640, 480};
    int lapFrames = 120;
    // Above 0 the animal runs a circle of this radius (camera pixels) round the middle,
    // starting half way into the top right quadrant, instead of the figure eight.
    double circleRadius = 0;
    // At 0 or above the animal goes round that circle (of 110 pixels without a radius) at
    // this steady pace, in camera pixels per 1000 frame indexes (a second, where an index is
    // the millisecond a frame was taken), instead of a lap every lapFrames: a larva crawls
    // a pixel or two a second, a mouse runs a few hundred.
    double pace = -1;
    int emptyFrames = 8;
    double radius = 16;
    int floor = 150;
    int animal = 50;
    // Uniform noise of +- this many levels, new on every frame.
    int noise = 4;
    QList<Rest> rests;
    // Frames whose light is `flashGain` times as bright, as a lamp flickers; with
    // flashGains the flashes take their gains in turn.
    QList<int> flashes;
    double flashGain = 1.12;
    QList<double> flashGains;
    // The middle of the floor lit this much brighter than its corners (0.2: 20 %).
    double middleLight = 0;
    QList<Shadow> shadows;
    QList<Mover> movers;
    // The figure eight's reach from the middle, as fractions of the width and height.
    QPointF reach{0.34, 0.33};
    // Above 0 the animal walks in from this point (fractions of the frame, off the
    // picture) to the start of its path over these frames before it runs it.
    int enterFrames = 0;
    QPointF enterFrom;
    // Dark walls this share of the width and height deep along each edge.
    double walls = 0;
    int wallLevel = 40;
    // The camera shakes by up to this many pixels each way on the frames before
    // shakeUntil: the whole picture moves, the arena does not.
    int shake = 0;
    int shakeUntil = 0;
    QList<Arm> arms;
    Shimmer shimmer;
    // Things over the floor (fractions of the frame) that hide the animal where it runs
    // under them, such as a bar across the arena.
    QList<QRectF> covers;
    int coverLevel = 110;
    QList<Bands> bands;
    QList<Thing> things;
    QList<Excursion> excursions;
    // A floor of bedding: a fixed pattern of up to this many levels either way.
    double texture = 0;
};

// Where the disk's centre is on a frame, in camera pixels (pixel i covers i .. i + 1);
// no point while the floor is empty. The laps count only the frames the animal runs.
bool hasAnimal(int index, const Options& options = Options());
QPointF centre(int index, const Options& options = Options());
// The same point in the tracker's quarter-size frame, where reduced point x stands for
// camera point 4x.
QPointF reducedCentre(int index, const Options& options = Options());
// How much of the animal the camera sees, 0 to 1: a box or a lid over it hides it; and,
// when any is seen, the centre of what is seen (camera pixels).
double visibleShare(int index, const Options& options = Options(),
                    QPointF* visibleCentre = nullptr);
// Index of the quadrant (TopLeft, TopRight, BottomLeft, BottomRight) holding the centre.
int quadrant(int index, const Options& options = Options());
// The quadrant that holds the centre where the tracker's frame puts it: its zones are
// fractions of the reduced frame, whose point x stands for camera point 4x.
int reducedQuadrant(int index, const Options& options = Options());
QImage frame(int index, const Options& options = Options());

}
