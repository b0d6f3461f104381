#pragma once

#include <QLine>
#include <QList>
#include <QRect>
#include <QRgb>

#include <algorithm>
#include <cmath>

class QImage;

// Turns one channel's pending samples into the line segments or bars of its trace.
// Consecutive vertical segments that fall into one pixel column become one line
// covering the same pixels, so a dense trace costs about two lines per column.
class TraceStroke
{
public:
    struct Params
    {
        double pixelsPerSample = 1;
        // Pixels per signal unit times the channel's own factor.
        double pixelsPerUnit = 1;
        double baseline = 0;
        int width = 0;
        int height = 0;
        bool sweep = true;
        bool stepped = false;
        bool bars = false;
        int barWidth = 1;
        bool mergeColumns = true;
    };

    // Where the trace goes on from: x and last y are updated by append; wrapped turns
    // true when a sweep passed the right edge and went on at x = 0.
    struct Cursor
    {
        double x = 0;
        double lastY = 0;
        bool wrapped = false;
    };

    // The y of a value: below the baseline for positive values, inside [1, height - 1];
    // a value that is not a number keeps the previous y. Inline: it runs once per sample.
    static double yOf(float value, const Params& params, double previous)
    {
        const double y = params.baseline - double(value) * params.pixelsPerUnit;
        if (std::isnan(y))
            return previous;
        return std::max(1.0, std::min(double(params.height - 1), y));
    }

    // Appends the samples' segments to lines (or their bars to bars).
    static void append(const float* samples, qsizetype count, const Params& params,
                       Cursor& cursor, QList<QLine>& lines, QList<QRect>& bars);

    // The pixels the lines and bars cover (before a pen's width); empty when there are none.
    static QRect bounds(const QList<QLine>& lines, const QList<QRect>& bars);

    // Writes the lines that run straight down a column or, no more than 128 pixels down,
    // into the next column to the right (nearly all of a dense trace) into image, each pixel as QPainter sets it drawing them
    // with an opaque solid pen one pixel wide, without antialiasing; a painter's clipping,
    // state and cost per line are left out. Those lines are taken out of lines; the rest
    // stay for a painter. image: 32 bits per pixel, device pixel ratio 1, its painter ended.
    static void drawColumns(QImage& image, QRgb premultiplied, QList<QLine>& lines);
};
