#pragma once

#include "video/image/UCharMat.h"

#include <QImage>

// The tracker works on the camera frame reduced to a quarter of its width and
// height in grey levels; points, boxes and areas of the track records are pixels of
// that reduced frame, the reduced point (x, y) standing for the camera point
// (4x, 4y). A reduced pixel covers a 4 x 4 block of camera pixels and takes the mean
// of the 2 x 2 pixels at the block's centre: one camera pixel alone lies half a
// camera pixel off the centre, and the animal's point would follow it.
namespace FrameReduction {

constexpr int Divisor = 4;

// The size the reduced frame of a camera frame gets (aspect ratio kept).
QSize reducedSize(const QSize& frameSize);
// The first of the two camera columns (or rows) that reduced column (row) index takes,
// for a camera side of `side` reduced to `reduced`.
int firstSample(int index, int side, int reduced);
// Grey is the BT.601 luma of the pixels' mean; empty for an image without pixels.
UCharMat reduce(const QImage& frame);
// The same into out, whose bytes are reused while the frame's size stays.
void reduceInto(const QImage& frame, UCharMat& out);

}
