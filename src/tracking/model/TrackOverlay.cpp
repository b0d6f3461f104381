#include "tracking/model/TrackOverlay.h"

#include "tracking/maze/QuendorMaze.h"
#include "tracking/maze/QuendorZone.h"
#include "tracking/model/BlobDetector.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstring>

const QColor TrackOverlay::MaskTint(0xCC, 0x33, 0x00, 128);
const QColor TrackOverlay::BlobColor(0x33, 0xCC, 0x00);

void TrackOverlay::paintZones(QImage& picture, const QuendorMaze* maze,
                              const QuendorZone* current)
{
    if (!maze || picture.isNull())
        return;
    QPainter painter(&picture);
    // Zone coordinates 0..1 cover the picture.
    painter.scale(picture.width(), picture.height());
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
}

void TrackOverlay::paintBlob(QImage& picture, const BlobResult& blob)
{
    if (!blob.found || picture.isNull())
        return;
    QPainter painter(&picture);
    painter.setPen(BlobColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(blob.box);
    painter.setBrush(BlobColor);
    painter.drawEllipse(QPointF(blob.point), 2, 2);
}

const TrackOverlay::Layers& TrackOverlay::layersFor(QSize size, const QuendorMaze* maze,
                                                     const QuendorZone* current)
{
    if (size != layerSize || maze != layerMaze) {
        layers.clear();
        layerSize = size;
        layerMaze = maze;
    }
    auto found = layers.find(current);
    if (found != layers.end())
        return found.value();
    Layers made;
    made.clear = QImage(size, QImage::Format_RGBA8888);
    made.clear.fill(Qt::transparent);
    paintZones(made.clear, maze, current);
    made.tinted = QImage(size, QImage::Format_RGBA8888);
    made.tinted.fill(MaskTint);
    paintZones(made.tinted, maze, current);
    return layers.insert(current, made).value();
}

QImage TrackOverlay::paint(const BlobResult& blob, const QuendorMaze* maze,
                           const QuendorZone* current)
{
    const int w = blob.mask.width();
    const int h = blob.mask.height();
    if (blob.mask.isEmpty())
        return QImage();
    QImage overlay;
    if (!maze) {
        overlay = blob.mask.toImage(MaskTint, Qt::transparent);
    } else {
        // What painting the zones over the tinted mask gives, taken from the two layers.
        const Layers& picked = layersFor(QSize(w, h), maze, current);
        overlay = QImage(w, h, QImage::Format_RGBA8888);
        const uchar* mask = blob.mask.constBits();
        for (int y = 0; y < h; ++y) {
            const uchar* __restrict row = mask + qsizetype(y) * w;
            const auto* __restrict clear =
                reinterpret_cast<const quint32*>(picked.clear.constScanLine(y));
            const auto* __restrict tinted =
                reinterpret_cast<const quint32*>(picked.tinted.constScanLine(y));
            auto* __restrict line = reinterpret_cast<quint32*>(overlay.scanLine(y));
            if (!std::any_of(row, row + w, [](uchar v) { return v != 0; })) {
                std::memcpy(line, clear, size_t(w) * 4);
                continue;
            }
            for (int x = 0; x < w; ++x)
                line[x] = row[x] ? tinted[x] : clear[x];
        }
    }
    paintBlob(overlay, blob);
    return overlay;
}
