#include "tracking/model/TrackOverlay.h"

#include "tracking/maze/QuendorMaze.h"
#include "tracking/maze/QuendorZone.h"
#include "tracking/model/BlobDetector.h"

#include <QPainter>
#include <QPainterPath>

namespace TrackOverlay {

QImage paint(const BlobResult& blob, const QuendorMaze* maze, const QuendorZone* current)
{
    QImage overlay = blob.mask.toImage(MaskTint, Qt::transparent);
    if (overlay.isNull())
        return overlay;
    QPainter painter(&overlay);
    if (maze) {
        // Zone coordinates 0..1 cover the picture.
        painter.scale(overlay.width(), overlay.height());
        painter.setPen(Qt::NoPen);
        for (const QuendorZone* zone : maze->zones()) {
            QBrush brush(zone->color);
            if (zone == current) {
                painter.setOpacity(0.5);
            } else {
                brush.setStyle(Qt::Dense6Pattern);
                painter.setOpacity(0.2);
            }
            QPainterPath path;
            path.addPolygon(zone->polygon);
            painter.fillPath(path, brush);
        }
        painter.setBrush(Qt::NoBrush);
        painter.resetTransform();
        painter.setOpacity(1);
    }
    if (blob.found) {
        painter.setPen(BlobColor);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(blob.box);
        painter.setBrush(BlobColor);
        painter.drawEllipse(QPointF(blob.point), 2, 2);
    }
    return overlay;
}

}
