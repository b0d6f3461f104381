#pragma once

#include "video/image/UCharMat.h"

#include <QImage>

// The tracker works on the camera frame reduced to a quarter of its width and
// height (nearest pixel) in grey levels; points, boxes and areas of the track
// records are pixels of that reduced frame.
namespace FrameReduction {

constexpr int Divisor = 4;

// The size the reduced frame of a camera frame gets (aspect ratio kept).
QSize reducedSize(const QSize& frameSize);
// Empty for an image without pixels.
UCharMat reduce(const QImage& frame);

}
