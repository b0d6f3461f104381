/*
 * Turns plot size, scale and channel names into coordinates. compute starts from an empty layout
 * and lets three helpers fill separate fields of it. Grid and time lines need a positive
 * pixelsPerCm, which compute checks before calling them, and are left out of a transparent plot;
 * the rows are placed either way.
 */
#include "display/plot/PlotLayout.h"

#include <QTime>

#include <cmath>

namespace {

void gridLines(PlotLayout& layout, const PlotLayout::Input& in, double c)
{
    const double w = in.width;
    const double h = in.height;
    // The last dashed line can lie past the right edge: width 90 and c = 40 give solid lines at 0,
    // 40, 80 and dashed ones at 20, 60, 100.
    for (int k = 0; k <= w / c; ++k) {
        layout.gridX.append(int(k * c));
        layout.subGridX.append(int(k * c + 0.5 * c));
    }
    const bool fromTop = in.channelLayout == PlotLayout::BottomRow;
    for (int k = 0; k <= h / c; ++k) {
        const double y = fromTop ? k * c : h - k * c;
        layout.gridY.append(int(y));
        layout.subGridY.append(int(fromTop ? y - 0.5 * c : y + 0.5 * c));
    }
}

void timeLines(PlotLayout& layout, const PlotLayout::Input& in, double c)
{
    // Pixels per second, from millimetres per second at 10 mm per cm: c = 40 and speed 30 give
    // 120. The negated test below also stops on NaN.
    const double s = c * in.speed / 10;
    // Below a quarter pixel per second the lines would fill every column many times.
    if (!(s >= 0.25))
        return;
    int lastLabelX = 0;
    double h = s;
    for (int k = 1; k * s <= in.width; ++k, h += s) {
        const int x = int(h);
        layout.timeLineX.append(x);
        // Spacing is measured from the last label drawn, at first from the left edge: 40 pixels
        // per second and a spacing of 100 label seconds 3 and 6, at 120 and 240.
        if (h >= in.labelSpacing + lastLabelX) {
            const QString text = PlotLayout::timeLabel(in.startSecond + k, in.secondsLabels,
                                                       in.secondsSuffix);
            layout.timeLabels.append({QPoint(x + 3, int(in.height - 3)), text});
            lastLabelX = x;
        }
    }
}

void rows(PlotLayout& layout, const PlotLayout::Input& in, double c)
{
    const qsizetype n = in.visibleNames.size();
    if (n == 0)
        return;
    const double h = in.height;
    layout.tickLength = int(0.25 * c);
    if (in.channelLayout == PlotLayout::BottomRow) {
        layout.rowHeight = h / double(n);
        for (qsizetype k = 0; k < n; ++k)
            layout.baselines.append(h);
        if (in.showNames) {
            layout.tickY.append(in.height);
            layout.names.append({QPoint(3, in.height - 3), in.visibleNames.join(QStringLiteral(", "))});
        }
        return;
    }
    // Several rows leave three quarters of a row above the first baseline and below the last:
    // height 450 with 4 names gives r = 100 and baselines 75, 175, 275, 375. A single row sits in
    // the middle.
    const double r = n >= 2 ? h / (double(n) + 0.5) : h * 0.5;
    const double y0 = n >= 2 ? 0.75 * r : r;
    const bool snap = in.channelLayout == PlotLayout::GridRows && r > 2 * c;
    const double half = 0.5 * c;
    layout.rowHeight = r;
    for (qsizetype k = 0; k < n; ++k) {
        const double raw = y0 + double(k) * r;
        double y = raw;
        // Snapping moves a baseline down in an opaque plot and up in a transparent one: for height
        // 450, c = 40 and raw 75 it gives 90 or 60.
        if (snap) {
            // Counted from the bottom like the grid, or from the top in a transparent plot
            // that has no grid of its own.
            y = in.transparent ? std::floor(raw / half) * half
                               : h - std::floor((h - raw) / half) * half;
            y = std::round(y);
        }
        if (in.showNames) {
            layout.tickY.append(int(y));
            layout.names.append({QPoint(3, int(y) - 3), in.visibleNames[k]});
        }
        layout.baselines.append(y);
    }
}

} // namespace

PlotLayout PlotLayout::compute(const Input& in)
{
    PlotLayout layout;
    if (in.width < 1 || in.height < 1)
        return layout;
    const double c = in.pixelsPerCm;
    if (!in.transparent && c > 0) {
        gridLines(layout, in, c);
        timeLines(layout, in, c);
    }
    rows(layout, in, c);
    return layout;
}

QString PlotLayout::timeLabel(int second, bool secondsLabels, const QString& secondsSuffix)
{
    if (secondsLabels)
        return QString::number(double(second), 'f', 0) + secondsSuffix;
    // The pattern has no hours, so minutes restart each hour: 3725 gives 02:05.
    return QTime(0, 0, 0, 0).addSecs(second).toString(QStringLiteral("mm:ss"));
}
