#pragma once

#include "video/image/UCharMat.h"

#include <QRect>

#include <vector>

class RunningBackground;

// The light on each row of the floor as a factor of the background's. A lamp that
// flickers, or a camera that sets its exposure, changes every row by one factor; a lamp on
// the mains seen by a camera that reads its rows one after another lights the rows in
// bands that move from frame to frame. Both are measured on the floor, away from the
// animal, and taken out before anything is looked for. A row whose floor departs from the
// others by far more than the bands do is not lit so: the animal, a shadow or a lamp over
// part of it took its measure, and the light there is the neighbouring rows'.
class LightField
{
public:
    // Rows whose median departure from the overall light is below this share are lit
    // alike: what they differ by is the noise of their measure.
    static constexpr float NoBands = 0.01f;
    // Rows within this share of the overall light are always taken as measured.
    static constexpr float SteadyDeparture = 0.03f;
    // A row may depart from the overall light by this many times the median departure of
    // the rows: sine bands never depart by more than 1.6 times it.
    static constexpr float BandSpread = 3.0f;
    // Every this many rows are looked at first for bands: the bands of a lamp on the mains
    // are many more rows apart.
    static constexpr int ProbeRows = 8;

    // Measures the frame's light: the overall factor on a grid of the floor leaving out
    // the held pixels, and each row's on the row's floor leaving out the held pixels and
    // the box round them.
    void measure(const UCharMat& frame, const RunningBackground& background, const UCharMat& held,
                 const QRect& heldBox);
    // Every row lit by one factor.
    void setUniform(int height, float gain);
    float overall() const { return uniform; }
    float row(int y) const { return gains[size_t(y)]; }
    const float* rows() const { return gains.data(); }
    int height() const { return int(gains.size()); }
    // The median departure of the rows from the overall light: 0 under steady light, about
    // 0.7 of the bands' depth under rolling bands.
    float bandDepth() const { return depth; }

private:
    std::vector<float> gains;
    // Scratch kept from frame to frame: this runs on every camera frame.
    std::vector<float> samples;
    std::vector<float> measured;
    std::vector<float> departures;
    float uniform = 1.0f;
    float depth = 0.0f;
};
