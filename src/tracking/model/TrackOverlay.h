#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QSize>

#include <array>

class QuendorMaze;
class QuendorZone;
struct BlobResult;

// The picture the camera panel lays over the live video: the tinted foreground,
// the maze zones (the one holding the animal solid at half opacity, the others
// hatched at a fifth) and the blob's box and point.
class TrackOverlay
{
public:
    static const QColor MaskTint;
    static const QColor BlobColor;

    // A picture of its own for every frame, taken from a few kept ones that nobody else
    // holds any more: the panel shows each while the next is painted, and painting
    // allocates nothing once the kept pictures have the size.
    QImage paint(const BlobResult& blob, const QuendorMaze* maze, const QuendorZone* current);

    // The zones painted over a picture, the current one solid.
    static void paintZones(QImage& picture, const QuendorMaze* maze, const QuendorZone* current);
    // The box outline and the point's dot, pixel for pixel as a one-pixel pen without
    // antialiasing strokes them.
    static void paintBlob(QImage& picture, const BlobResult& blob);

private:
    // The zones painted once over a clear and once over a tinted picture: every pixel
    // of an overlay is one or the other, so a frame only picks, pixel by pixel.
    struct Layers
    {
        QImage clear;
        QImage tinted;
    };
    const Layers& layersFor(QSize size, const QuendorMaze* maze, const QuendorZone* current);
    QImage& nextPicture(QSize size);

    QSize layerSize;
    const QuendorMaze* layerMaze = nullptr;
    QMap<const QuendorZone*, Layers> layers;
    std::array<QImage, 3> pictures;
    size_t nextKept = 0;
};
