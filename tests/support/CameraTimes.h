#pragma once

#include <QList>

// The times a camera hands its frames over at, for the tracker's tests: a rate, a rhythm
// (steady, jittered, in bursts, with single frames lost, slowing down for a while) and
// stretches in which no frame comes at all.
namespace CameraTimes {

// No frame from fromMs for lengthMs.
struct Drop
{
    int fromMs = 0;
    int lengthMs = 0;
};

struct Options
{
    enum Rhythm { Steady, Jitter, Bursts, LostFrames, SlowStretch };
    Rhythm rhythm = Steady;
    double fps = 25;
    // Jitter: each frame early or late by up to this share of a period. Bursts: each
    // burst so, its frames handed over together a few milliseconds apart.
    double jitter = 0.4;
    int burst = 3;
    // LostFrames: the share of frames that never come.
    double lost = 0.25;
    // SlowStretch: 5 frames a second over this stretch.
    int slowFromMs = 3000;
    int slowToMs = 8000;
    QList<Drop> drops;
};

// The frames' times, rising, from 0 to below durationMs (milliseconds).
QList<int> times(const Options& options, int durationMs);

// Whether a drop lies between two consecutive frames taken at fromMs and toMs.
bool spansDrop(const Options& options, int fromMs, int toMs);

}
