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
};

// A wet patch whose light shimmers in place: its level departs from the floor's by
// up to `amplitude`, in ripples `wavelength` camera pixels apart that run through it
// once every `period` frames; it never moves.
struct Shimmer
{
    QPointF centre;
    double radius = 0;
    double amplitude = 45;
    double period = 130;
    double wavelength = 90;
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
// The quadrant that holds the centre where the tracker's frame puts it: its zones are
// fractions of the reduced frame, whose point x stands for camera point 4x.
int reducedQuadrant(int index, const Options& options = Options());
QImage frame(int index, const Options& options = Options());

}
