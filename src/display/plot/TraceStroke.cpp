#include "display/plot/TraceStroke.h"

#include <algorithm>
#include <cmath>

double TraceStroke::yOf(float value, const Params& params, double previous)
{
    const double y = params.baseline - double(value) * params.pixelsPerUnit;
    if (std::isnan(y))
        return previous;
    return std::max(1.0, std::min(double(params.height - 1), y));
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
        const double y = yOf(samples[i], params, lastY);
        const double next = x + d;
        if (params.bars) {
            // A bar below the baseline grows downwards from it.
            const int top = int(y);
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
        if (params.sweep && next > right) {
            x = 0;
            cursor.wrapped = true;
        }
    }
    flushRun();
    cursor.x = x;
    cursor.lastY = lastY;
}
