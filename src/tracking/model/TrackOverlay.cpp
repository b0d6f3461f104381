/*
 * Turns a detection's foreground mask into the see-through RGBA picture laid over the video.
 * paint() takes a free picture from a small ring and fills it pixel by pixel, from the mask alone
 * or, with a maze, from zone layers painted in advance; the blob's box and dot go on top. The
 * layers are rebuilt when the size or the maze pointer changes, so an ordinary frame needs no
 * QPainter. The ring position and the layers live in the object from one call to the next.
 */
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
        // Opacity stays set on the painter from one zone to the next, so both branches have to set
        // it.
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

namespace {

// A colour as the four bytes r, g, b, a that a pixel of the overlay holds in memory.
quint32 packed(const QColor& colour)
{
    const QRgb rgba = colour.rgba();
    // Laid out as bytes and then copied, so the order in memory does not depend on the machine's
    // byte order; BlobColor gives 33 CC 00 FF in hex.
    const uchar bytes[4] = {uchar(qRed(rgba)), uchar(qGreen(rgba)), uchar(qBlue(rgba)),
                            uchar(qAlpha(rgba))};
    quint32 value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The dot's pixels round its centre as a pen and brush of one colour fill a circle of
// radius 2 without antialiasing: painted once.
const QList<QPoint>& dotPixels()
{
    // Runs on the first call and is kept for later ones. The stamp is 16 by 16 with its centre at
    // (8, 8), so a painted pixel found at (9, 7) is stored as the offset (1, -1).
    static const QList<QPoint> pixels = [] {
        constexpr int Middle = 8;
        QImage stamp(2 * Middle, 2 * Middle, QImage::Format_RGBA8888);
        stamp.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the stamp's pixels are read.
            QPainter painter(&stamp);
            painter.setPen(TrackOverlay::BlobColor);
            painter.setBrush(TrackOverlay::BlobColor);
            painter.drawEllipse(QPointF(Middle, Middle), 2, 2);
        }
        QList<QPoint> found;
        for (int y = 0; y < stamp.height(); ++y)
            for (int x = 0; x < stamp.width(); ++x)
                if (qAlpha(stamp.pixel(x, y)) != 0)
                    found << QPoint(x - Middle, y - Middle);
        return found;
    }();
    return pixels;
}

}

void TrackOverlay::paintBlob(QImage& picture, const BlobResult& blob)
{
    // Pixels are written below as whole 32-bit values in r, g, b, a order, which holds for this
    // format alone.
    if (!blob.found || picture.isNull() || picture.format() != QImage::Format_RGBA8888)
        return;
    const quint32 colour = packed(BlobColor);
    const QRect inside(QPoint(0, 0), picture.size());
    const auto set = [&](int x, int y) {
        // A box or dot at the border reaches past the picture, so each pixel is clipped here
        // before its line is addressed.
        if (inside.contains(x, y))
            reinterpret_cast<quint32*>(picture.scanLine(y))[x] = colour;
    };
    // A stroked rectangle covers its size plus the pen's width.
    const QRect& box = blob.box;
    if (!box.isNull()) {
        // With x 10 and width 5 the columns 10 to 15 are spanned, six in all.
        const int right = box.x() + box.width();
        const int bottom = box.y() + box.height();
        for (int x = box.x(); x <= right; ++x) {
            set(x, box.y());
            set(x, bottom);
        }
        for (int y = box.y(); y <= bottom; ++y) {
            set(box.x(), y);
            set(right, y);
        }
    }
    for (const QPoint& offset : dotPixels())
        set(blob.point.x() + offset.x(), blob.point.y() + offset.y());
}

QImage& TrackOverlay::nextPicture(QSize size)
{
    for (size_t n = 0; n < pictures.size(); ++n) {
        QImage& picture = pictures[(nextKept + n) % pictures.size()];
        // Detached means that no other QImage shares these pixels. Writing into a shared picture
        // would make scanLine() copy it first.
        if (picture.size() == size && picture.isDetached()) {
            nextKept = (nextKept + n + 1) % pictures.size();
            return picture;
        }
    }
    // All still shown (or of another size): the oldest makes way for a new one.
    QImage& picture = pictures[nextKept];
    nextKept = (nextKept + 1) % pictures.size();
    // The new pixels are uninitialised, which is fine because paint() writes every one of them.
    picture = QImage(size, QImage::Format_RGBA8888);
    return picture;
}

const TrackOverlay::Layers& TrackOverlay::layersFor(QSize size, const QuendorMaze* maze,
                                                     const QuendorZone* current)
{
    if (size != layerSize || maze != layerMaze) {
        // Every zone's layers (and those of none) at once: a frame then only picks.
        layers.clear();
        layerSize = size;
        layerMaze = maze;
        // The null entry stands for a frame in which no zone is current.
        QList<const QuendorZone*> all{nullptr};
        for (const QuendorZone* zone : maze->zones())
            all << zone;
        for (const QuendorZone* zone : all) {
            Layers made;
            made.clear = QImage(size, QImage::Format_RGBA8888);
            made.clear.fill(Qt::transparent);
            paintZones(made.clear, maze, zone);
            made.tinted = QImage(size, QImage::Format_RGBA8888);
            made.tinted.fill(MaskTint);
            paintZones(made.tinted, maze, zone);
            layers.insert(zone, made);
        }
    }
    const auto found = layers.constFind(current);
    // A zone that is not in this maze falls back to the null entry, which each rebuild inserts.
    return found != layers.constEnd() ? found.value() : layers.constFind(nullptr).value();
}

QImage TrackOverlay::paint(const BlobResult& blob, const QuendorMaze* maze,
                           const QuendorZone* current)
{
    const int w = blob.mask.width();
    const int h = blob.mask.height();
    if (blob.mask.isEmpty())
        return QImage();
    QImage& overlay = nextPicture(QSize(w, h));
    const uchar* mask = blob.mask.constBits();
    if (!maze) {
        const quint32 set = packed(MaskTint);
        for (int y = 0; y < h; ++y) {
            // The mask holds one byte per pixel with no padding between rows; the row number is
            // widened before the multiplication so that the offset does not overflow an int.
            const uchar* __restrict row = mask + qsizetype(y) * w;
            auto* __restrict line = reinterpret_cast<quint32*>(overlay.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = row[x] ? set : 0u;
        }
    } else {
        // What painting the zones over the tinted mask gives, taken from the two layers.
        const Layers& picked = layersFor(QSize(w, h), maze, current);
        for (int y = 0; y < h; ++y) {
            const uchar* __restrict row = mask + qsizetype(y) * w;
            const auto* __restrict clear =
                reinterpret_cast<const quint32*>(picked.clear.constScanLine(y));
            const auto* __restrict tinted =
                reinterpret_cast<const quint32*>(picked.tinted.constScanLine(y));
            auto* __restrict line = reinterpret_cast<quint32*>(overlay.scanLine(y));
            // A row without foreground is copied whole, four bytes per pixel.
            if (!std::any_of(row, row + w, [](uchar v) { return v != 0; })) {
                std::memcpy(line, clear, size_t(w) * 4);
                continue;
            }
            for (int x = 0; x < w; ++x)
                line[x] = row[x] ? tinted[x] : clear[x];
        }
    }
    paintBlob(overlay, blob);
    // The returned copy shares its pixels with the kept picture, which nextPicture() therefore
    // passes over until the caller lets go of it.
    return overlay;
}
