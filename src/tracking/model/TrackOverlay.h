#pragma once

#include <QColor>
#include <QImage>

class QuendorMaze;
class QuendorZone;
struct BlobResult;

// The picture the camera panel lays over the live video: the tinted foreground,
// the maze zones (the one holding the animal solid, the others hatched) and the
// blob's box and point.
namespace TrackOverlay {

const QColor MaskTint(0xCC, 0x33, 0x00, 128);
const QColor BlobColor(0x33, 0xCC, 0x00);

QImage paint(const BlobResult& blob, const QuendorMaze* maze, const QuendorZone* current);

}
