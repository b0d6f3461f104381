#include "support/TrackingScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace TrackingScene {

bool hasAnimal(int index, const Options& options)
{
    return index >= options.emptyFrames;
}

namespace {

// Frames the animal has run before this one.
int runFrames(int index, const Options& options)
{
    int run = index - options.emptyFrames;
    for (const Rest& rest : options.rests)
        run -= std::clamp(index - rest.from, 0, rest.frames);
    return run;
}

}

QPointF centre(int index, const Options& options)
{
    const double w = options.size.width();
    const double h = options.size.height();
    const double phase = 2.0 * M_PI * double(runFrames(index, options)) / options.lapFrames;
    return QPointF(w / 2 + 0.34 * w * std::sin(phase), h / 2 + 0.33 * h * std::sin(2 * phase));
}

QPointF reducedCentre(int index, const Options& options)
{
    const QPointF c = centre(index, options);
    return QPointF((c.x() - 2.5) / 4.0, (c.y() - 2.5) / 4.0);
}

int quadrant(int index, const Options& options)
{
    const QPointF c = centre(index, options);
    const bool right = c.x() >= options.size.width() / 2.0;
    const bool bottom = c.y() >= options.size.height() / 2.0;
    return (bottom ? 2 : 0) + (right ? 1 : 0);
}

QImage frame(int index, const Options& options)
{
    QImage image(options.size, QImage::Format_RGB32);
    // A small generator of its own, so that every run sees the same noise.
    uint32_t state = 2654435761u * uint32_t(index + 1);
    const int span = 2 * options.noise + 1;
    const bool animal = hasAnimal(index, options);
    const QPointF c = centre(index, options);
    const double r2 = options.radius * options.radius;
    const double light = options.flashes.contains(index) ? options.flashGain : 1.0;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const double dy = y + 0.5 - c.y();
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise =
                options.noise > 0 ? int((state >> 16) % uint32_t(span)) - options.noise : 0;
            const double dx = x + 0.5 - c.x();
            const int base = animal && dx * dx + dy * dy <= r2 ? options.animal : options.floor;
            const int lit = light == 1.0 ? base + noise : int(std::lround((base + noise) * light));
            const uint32_t level = uint32_t(std::clamp(lit, 0, 255));
            line[x] = 0xFF000000u | (level << 16) | (level << 8) | level;
        }
    }
    return image;
}

}
