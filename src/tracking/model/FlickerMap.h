#pragma once

#include "video/image/UCharMat.h"

#include <QList>
#include <QPoint>

#include <cstdint>
#include <vector>

class RunningBackground;

// How often each pixel's change from the background comes and goes, counted in time from
// the frames' own stamps, so that a camera's rate does not change what flickers. An
// animal's pixels change once when it arrives and once when it leaves; a wet patch that
// shimmers, a sheen, or the edge of a dark wall in a shaking picture changes back and
// forth in place without going anywhere. Such pixels are taken out of the foreground, so
// they neither pass for the animal nor pull its centre, until they hold one state
// steadily: an animal resting on a sheen is seen again once it has covered it a moment,
// and ground that settled back is like the background.
class FlickerMap
{
public:
    // A change is a move of the pixel's state with a jump of the frame's own level (more
    // than half the threshold since the frame before): the background catching up with a
    // still change moves the state without one. Each change counts one and fades by e
    // every FadeMs: a pixel whose count passes FlickerCount flickers. Four changes within
    // about half a second, or two or more a second kept up, pass it; an animal passing
    // gives two, a shadow that comes and goes two more.
    static constexpr float FadeMs = 1600.0f;
    static constexpr float FlickerCount = 3.5f;
    // A flickering pixel is back once it has held one state this many times its usual
    // interval between changes, and at least MinHoldMs.
    static constexpr float HoldIntervals = 2.0f;
    static constexpr float MinHoldMs = 150.0f;
    // A flicker explains departures up to this many times its own recent ones: something
    // that differs far more (a dark animal stepping onto a sheen) is not cut out.
    static constexpr float FlickerReach = 1.5f;

    // Forgets every pixel's past, as for a new camera; times are counted from timeMs.
    void reset(int width, int height, qint64 timeMs);
    // Takes the frame's states in (brighter than the background lit row by row by more than
    // threshold, darker, or like it) at its time, and sets mask where the frame differs from
    // the background by more than threshold and the pixel does not flicker: the frame's
    // difference with the flicker taken out, in one pass over the pixels. A pixel leaves a
    // changed state only when it comes back within half the threshold, so the rim of a still
    // animal, whose level sits near the threshold, does not count.
    void update(const UCharMat& frame, const RunningBackground& background,
                const float* rowGains, int threshold, qint64 timeMs, UCharMat& mask);
    bool flickers(int x, int y) const { return flickering[index(x, y)] != 0; }
    // The faded count of a pixel's changes at the last update.
    float changes(int x, int y) const { return counts[index(x, y)] * scale; }
    // The mean faded count of changes over the points; a flickering pixel that something
    // else covers now (a mouse resting on a sheen) counts none, the changes being the
    // sheen's. With `changed` and own, own takes the same mean over the points set there,
    // the pixels that differ themselves, without the rim round them.
    float meanChanges(const QList<QPoint>& points, const UCharMat* changed = nullptr,
                      float* own = nullptr) const;

private:
    size_t index(int x, int y) const { return size_t(x) + size_t(y) * size_t(w); }
    // Multiplies every kept count and amplitude out by the fade so far.
    void settleScale();

    // Counts and amplitudes are kept divided by `scale`, the fade since they were last
    // settled: a frame fades them all by changing scale alone, and a pixel nothing happens
    // to costs nothing.
    std::vector<float> counts;
    // The largest departure of each pixel lately, fading as its count does.
    std::vector<float> amplitudes;
    float scale = 1.0f;
    std::vector<float> intervals;
    std::vector<int32_t> lastChange;
    std::vector<int8_t> states;
    UCharMat previousFrame;
    bool previousSeen = false;
    // 1 where a pixel flickers, Covered where it does and something beyond its flicker
    // covers it now.
    static constexpr uint8_t Covered = 2;
    std::vector<uint8_t> flickering;
    qint64 baseMs = 0;
    qint64 previousMs = 0;
    int w = 0;
    int h = 0;
};
