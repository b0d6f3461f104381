/*
 * Turns samples into whole-pixel geometry, measures what it covers and writes the simplest of it
 * straight into an image. append walks a block from the Cursor and leaves the cursor where the
 * next block goes on, so a trace stays joined across calls. It only adds to the caller's lists.
 * drawColumns removes the lines it has drawn, so bounds must run before it to cover the whole
 * stroke.
 */
#include "display/plot/TraceStroke.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// A painter's fixed-point steps move a line into the next column only at its last pixel
// while it is shorter than about 190 pixels; longer ones are left to the painter.
constexpr int LongestStep = 128;

}

void TraceStroke::append(const float* samples, qsizetype count, const Params& params,
                         Cursor& cursor, QList<QLine>& lines, QList<QRect>& bars)
{
    const double d = params.pixelsPerSample;
    const double right = params.width;
    double x = cursor.x;
    double lastY = cursor.lastY;

    // The open run of vertical segments in one column.
    bool inRun = false;
    int runX = 0;
    int runLow = 0;
    int runHigh = 0;
    auto flushRun = [&] {
        if (inRun)
            lines.append(QLine(runX, runLow, runX, runHigh));
        inRun = false;
    };

    for (qsizetype i = 0; i < count; ++i) {
        // A NaN sample repeats lastY and so draws level instead of breaking the trace.
        const double y = yOf(samples[i], params, lastY);
        const double next = x + d;
        if (params.bars) {
            // A bar below the baseline grows downwards from it.
            const int top = int(y);
            // With baseline 100, y = 80 gives top 80 and height 20; y = 130 gives -30, so the bar
            // starts at 130 - 30 = 100 and is 30 high.
            const int height = int(params.baseline - y);
            bars.append(QRect(int(std::floor(x)), height >= 0 ? top : top + height,
                              params.barWidth, std::abs(height)));
        } else {
            const int x0 = int(x);
            const int x1 = int(next);
            const int y0 = int(lastY);
            const int y1 = int(y);
            if (params.stepped) {
                lines.append(QLine(x0, y0, x1, y0));
                lines.append(QLine(x1, y0, x1, y1));
            } else if (params.mergeColumns && x0 == x1) {
                // At x = 10.2 and 0.25 pixels per sample, three segments stay in column 10 and
                // share one line; the fourth ends at 11.2 and closes the run. Each segment starts
                // at the previous y, already inside the run, so only y1 can widen it.
                if (inRun && runX == x0) {
                    runLow = std::min(runLow, y1);
                    runHigh = std::max(runHigh, y1);
                } else {
                    flushRun();
                    inRun = true;
                    runX = x0;
                    runLow = std::min(y0, y1);
                    runHigh = std::max(y0, y1);
                }
            } else {
                flushRun();
                lines.append(QLine(x0, y0, x1, y1));
            }
        }
        x = next;
        lastY = y;
        // lastY survives the wrap, so the first segment at x = 0 starts at the height where the
        // right edge was left.
        if (params.sweep && next > right) {
            x = 0;
            cursor.wrapped = true;
        }
    }
    // The cursor doesn't carry an open run, so it must be written before returning or its segments
    // would be lost.
    flushRun();
    cursor.x = x;
    cursor.lastY = lastY;
}

QRect TraceStroke::bounds(const QList<QLine>& lines, const QList<QRect>& bars)
{
    QRect all;
    if (!lines.isEmpty()) {
        int left = lines.first().x1();
        int right = left;
        int top = lines.first().y1();
        int bottom = top;
        for (const QLine& line : lines) {
            left = std::min({left, line.x1(), line.x2()});
            right = std::max({right, line.x1(), line.x2()});
            top = std::min({top, line.y1(), line.y2()});
            bottom = std::max({bottom, line.y1(), line.y2()});
        }
        all = QRect(QPoint(left, top), QPoint(right, bottom));
    }
    // A pen outlines a QRect one pixel beyond its width and height, hence the extra column and
    // row.
    for (const QRect& bar : bars)
        all |= bar.adjusted(0, 0, 1, 1);
    return all;
}

void TraceStroke::drawColumns(QImage& image, QRgb premultiplied, QList<QLine>& lines)
{
    const int width = image.width();
    const int height = image.height();
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    const auto put = [&](int x, int y) {
        // As unsigned, a negative coordinate becomes huge, so one comparison rejects both sides.
        if (unsigned(x) < unsigned(width) && unsigned(y) < unsigned(height))
            pixels[qsizetype(y) * stride + x] = premultiplied;
    };
    qsizetype kept = 0;
    for (const QLine& line : std::as_const(lines)) {
        const int x0 = line.x1();
        const int y0 = line.y1();
        const int x1 = line.x2();
        const int y1 = line.y2();
        if (x1 == x0) {
            // Every pixel from end to end.
            if (unsigned(x0) >= unsigned(width))
                continue;
            const int from = std::max(0, std::min(y0, y1));
            const int to = std::min(height - 1, std::max(y0, y1));
            QRgb* at = pixels + qsizetype(from) * stride + x0;
            for (int y = from; y <= to; ++y, at += stride)
                *at = premultiplied;
        } else if (x1 == x0 + 1 && std::abs(y1 - y0) <= LongestStep) {
            // Down the first column to the pixel before the end (the start alone when level),
            // then the end itself.
            const int step = y1 > y0 ? 1 : -1;
            put(x0, y0);
            // From y 10 to 13 this fills 11 and 12, leaving 13 to the next column. A level line
            // needs the y0 != y1 test: y would start past y1 and step away from it.
            for (int y = y0 + step; y != y1 && y0 != y1; y += step)
                put(x0, y);
            put(x1, y1);
        } else {
            // Kept lines move to the front in their order; kept never passes the line being read.
            lines[kept++] = line;
        }
    }
    lines.resize(kept);
}
