#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>

// A maze seen from above for the tracker's tests: a grey floor with camera noise
// and a dark disk that runs a figure eight through all four quadrants, lap after
// lap, so that it crosses ground it crossed before. The floor is empty for the
// first frames, as when the camera starts before the animal is put in.
namespace TrackingScene {

// The animal stands still from frame `from` (counted from the first frame) for `frames`
// frames, then runs on from where it stood.
struct Rest
{
    int from = 0;
    int frames = 0;
};

struct Options
{
    QSize size{640, 480};
    int lapFrames = 120;
    int emptyFrames = 8;
    double radius = 16;
    int floor = 150;
    int animal = 50;
    // Uniform noise of +- this many levels, new on every frame.
    int noise = 4;
    QList<Rest> rests;
    // Frames whose light is `flashGain` times as bright, as a lamp flickers.
    QList<int> flashes;
    double flashGain = 1.12;
};

// Where the disk's centre is on a frame, in camera pixels (pixel i covers i .. i + 1);
// no point while the floor is empty. The laps count only the frames the animal runs.
bool hasAnimal(int index, const Options& options = Options());
QPointF centre(int index, const Options& options = Options());
// The same point in pixels of the tracker's quarter-size frame, whose pixel x
// samples camera pixel 4x + 2.
QPointF reducedCentre(int index, const Options& options = Options());
// Index of the quadrant (TopLeft, TopRight, BottomLeft, BottomRight) holding the centre.
int quadrant(int index, const Options& options = Options());
QImage frame(int index, const Options& options = Options());

}
