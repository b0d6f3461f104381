#pragma once

#include "video/image/UCharMat.h"

#include <QImage>

// The tracker works on the camera frame reduced to a quarter of its width and
// height (nearest pixel) in grey levels; points, boxes and areas of the track
// records are pixels of that reduced frame. Reduced pixel x takes the camera pixel
// under its centre, (2x + 1) x width / (2 x reduced width): 4x + 2 at a quarter.
namespace FrameReduction {

constexpr int Divisor = 4;

// The size the reduced frame of a camera frame gets (aspect ratio kept).
QSize reducedSize(const QSize& frameSize);
// Grey is the BT.601 luma of the pixel; empty for an image without pixels.
UCharMat reduce(const QImage& frame);

}
