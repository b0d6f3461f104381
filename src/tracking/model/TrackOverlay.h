#pragma once

#include <QColor>
#include <QImage>
#include <QMap>
#include <QSize>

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

    QImage paint(const BlobResult& blob, const QuendorMaze* maze, const QuendorZone* current);

    // The zones painted over a picture, the current one solid.
    static void paintZones(QImage& picture, const QuendorMaze* maze, const QuendorZone* current);
    // The box outline and the point's dot.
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

    QSize layerSize;
    const QuendorMaze* layerMaze = nullptr;
    QMap<const QuendorZone*, Layers> layers;
};
