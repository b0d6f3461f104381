#include "tracking/model/LightField.h"

#include "tracking/model/RunningBackground.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Pixels of a row the row's light is measured on.
constexpr int SamplesPerRow = 64;
// A row with fewer floor samples than this share of them takes its neighbours' light.
constexpr int LeastShare = 4;

}

void LightField::setUniform(int height, float gain)
{
    gains.assign(size_t(std::max(height, 0)), gain);
    uniform = gain;
    depth = 0;
}

void LightField::measure(const UCharMat& frame, const RunningBackground& background,
                         const UCharMat& held, const QRect& heldBox)
{
    const int w = background.width();
    const int h = background.height();
    if (!background.matches(frame)) {
        setUniform(frame.height(), 1.0f);
        return;
    }
    uniform = background.lightGain(frame, held);
    gains.resize(size_t(h));
    measured.resize(size_t(h));
    const bool holds = held.width() == w && held.height() == h;
    const uchar* kept = holds ? held.constBits() : nullptr;
    const uchar* source = frame.constBits();
    const int step = std::max(1, w / SamplesPerRow);
    const int possible = (w + step - 1) / step;
    const float none = std::numeric_limits<float>::quiet_NaN();
    const auto measureRow = [&](int y) {
        samples.clear();
        const bool crossed = y >= heldBox.top() && y <= heldBox.bottom() && !heldBox.isEmpty();
        for (int x = step / 2; x < w; x += step) {
            const size_t i = size_t(x) + size_t(y) * size_t(w);
            const float level = background.level(x, y);
            if (level < RunningBackground::DarkLevel || (kept && kept[i])
                || (crossed && x >= heldBox.left() && x <= heldBox.right()))
                continue;
            samples.push_back(float(source[i]) / level);
        }
        if (int(samples.size()) * LeastShare < possible || samples.empty()) {
            measured[size_t(y)] = none;
            return;
        }
        const float light = RunningBackground::medianOf(samples, uniform);
        measured[size_t(y)] = light;
        departures.push_back(std::fabs(light / uniform - 1.0f));
    };
    // A few rows first: bands a lamp leaves span many rows, and under steady light the rows
    // need no light of their own.
    departures.clear();
    for (int y = ProbeRows / 2; y < h; y += ProbeRows)
        measureRow(y);
    depth = RunningBackground::medianOf(departures, 0.0f);
    if (depth < NoBands) {
        // Rows measured apart differ by their noise alone.
        std::fill(gains.begin(), gains.end(), uniform);
        return;
    }
    departures.clear();
    for (int y = 0; y < h; ++y)
        measureRow(y);
    depth = RunningBackground::medianOf(departures, 0.0f);
    if (depth < NoBands) {
        std::fill(gains.begin(), gains.end(), uniform);
        return;
    }
    const float limit = std::max(SteadyDeparture, BandSpread * depth);
    // Rows lit as no band lights them take the light between their nearest measured
    // neighbours (the nearest one's at either end, the overall light without any).
    int previous = -1;
    for (int y = 0; y < h; ++y) {
        const float light = measured[size_t(y)];
        if (std::isnan(light) || std::fabs(light / uniform - 1.0f) > limit)
            continue;
        for (int gap = previous + 1; gap < y; ++gap) {
            gains[size_t(gap)] =
                previous < 0 ? light
                             : measured[size_t(previous)]
                                   + (light - measured[size_t(previous)]) * float(gap - previous)
                                         / float(y - previous);
        }
        gains[size_t(y)] = light;
        previous = y;
    }
    const float last = previous < 0 ? uniform : measured[size_t(previous)];
    for (int gap = previous + 1; gap < h; ++gap)
        gains[size_t(gap)] = last;
}
