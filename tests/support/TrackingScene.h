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
// lit floor and a second moving thing can be added.
namespace TrackingScene {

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

struct Options
{
    QSize size{640, 480};
    int lapFrames = 120;
    // Above 0 the animal runs a circle of this radius (camera pixels) round the middle,
    // starting half way into the top right quadrant, instead of the figure eight.
    double circleRadius = 0;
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
};

// Where the disk's centre is on a frame, in camera pixels (pixel i covers i .. i + 1);
// no point while the floor is empty. The laps count only the frames the animal runs.
bool hasAnimal(int index, const Options& options = Options());
QPointF centre(int index, const Options& options = Options());
// The same point in the tracker's quarter-size frame, where reduced point x stands for
// camera point 4x.
QPointF reducedCentre(int index, const Options& options = Options());
// Index of the quadrant (TopLeft, TopRight, BottomLeft, BottomRight) holding the centre.
int quadrant(int index, const Options& options = Options());
QImage frame(int index, const Options& options = Options());

}
