/*
 * Paints either a trail or a density picture from the loaded points, as the view selects. A frame
 * change just asks for a repaint; draw then works out the slice of points from the current frame.
 * The heat map is cached in two stages, the rendered picture by slice and size and its scaled copy
 * by video size, so a repaint that changes none of them renders nothing anew. clearData has to
 * reset this cache along with the points.
 */
#include "tracking/playback/ShadowMapOverlayWidget.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

const QColor TrailColor(0x00, 0xCC, 0xFF, 180);

}

ShadowMapOverlayWidget::ShadowMapOverlayWidget(QWidget* parent)
    : PlayableOverlayWithPoints(parent)
{
}

// Frame 30 gives [0, 30) and frame 250 gives [150, 250); frame 0 gives the first 100 points.
std::pair<int, int> ShadowMapOverlayWidget::trailRange(int frame)
{
    if (frame < 1)
        return {0, TrailFrames};
    return {std::max(frame - TrailFrames, 0), frame};
}

std::pair<int, int> ShadowMapOverlayWidget::heatMapRange(int frame, int pointCount)
{
    if (frame < 1)
        return {0, pointCount};
    return {std::max(frame - TrailFrames, 0), frame - 1};
}

// Widens toward the newest point: i = 2 gives 1, i = 12 gives 2 and i = 99 gives 9, as the
// fraction is cut off.
int ShadowMapOverlayWidget::trailWidth(int i)
{
    return int(float(i) * 9.0f / 100.0f + 1.0f);
}

QSize ShadowMapOverlayWidget::heatMapSize() const
{
    const QSize mask = maskSize();
    return QSize(mask.width() > 0 ? mask.width() : videoSize().width(),
                 mask.height() > 0 ? mask.height() : videoSize().height());
}

void ShadowMapOverlayWidget::showFrame(int)
{
    update();
}

void ShadowMapOverlayWidget::clearData()
{
    PlayableOverlayWithPoints::clearData();
    heatMap = QImage();
    scaledHeatMap = QImage();
    // No real slice is negative, so the next draw renders again even at the same frame and size.
    heatMapSlice = {-1, -1};
}

void ShadowMapOverlayWidget::draw(QPainter* painter)
{
    if (!recordFile())
        return;
    if (isLoading()) {
        painter->setPen(Qt::white);
        painter->drawText(rect(), QCoreApplication::translate("Generic", "Loading data"));
        return;
    }
    const QList<QPoint>& points = loadedPoints();
    if (view == HeatMap)
        drawHeatMap(painter, points);
    else
        drawPath(painter, points);
}

void ShadowMapOverlayWidget::drawHeatMap(QPainter* painter, const QList<QPoint>& points)
{
    const int count = int(points.size());
    std::pair<int, int> slice = heatMapRange(currentFrame(), count);
    // With 120 points at frame 300, [200, 299) becomes the empty [120, 120). The start is cut
    // first because clamp needs its lower bound at or below the upper one.
    slice.first = std::min(slice.first, count);
    slice.second = std::clamp(slice.second, slice.first, count);
    const QSize size = heatMapSize();
    if (slice != heatMapSlice || heatMap.size() != size) {
        heatMap = generator.render(points.mid(slice.first, slice.second - slice.first),
                                   size.width(), size.height(), 1, 1);
        heatMapSlice = slice;
        scaledHeatMap = QImage();
    }
    if (heatMap.isNull())
        return;
    if (scaledHeatMap.isNull() || scaledFor != videoSize()) {
        scaledHeatMap = heatMap.scaled(videoSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaledFor = videoSize();
    }
    painter->drawImage(QPoint(0, 0), scaledHeatMap);
}

void ShadowMapOverlayWidget::drawPath(QPainter* painter, const QList<QPoint>& points)
{
    const auto [first, end] = trailRange(currentFrame());
    const int s = std::min(first, int(points.size()));
    const int e = std::min(end, int(points.size()));
    if (s >= e || e <= 0)
        return;
    const int maskWidth = maskSize().width();
    if (maskWidth > 0) {
        // The points are in mask pixels: a mask 320 wide under a video 1280 wide gives 4, which
        // scales the pen width too.
        const qreal factor = qreal(videoSize().width()) / maskWidth;
        painter->scale(factor, factor);
    }
    QPen pen(TrailColor);
    pen.setCapStyle(Qt::RoundCap);
    const int m = e - s;
    for (int i = m - 1; i >= 2; --i) {
        pen.setWidth(trailWidth(i));
        painter->setPen(pen);
        painter->drawLine(points[s + i], points[s + i - 1]);
    }
}
