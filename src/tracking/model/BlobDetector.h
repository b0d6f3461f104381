#pragma once

#include "video/image/UCharMat.h"

#include <QPoint>
#include <QRect>

// What the tracker found on one frame. A blob whose median lies in column 0 or
// row 0 counts as not found.
struct BlobResult
{
    // The foreground after erosion and dilation, all of which the overlay tints.
    UCharMat mask;
    QPoint point;
    QRect box;
    int area = 0;
    bool found = false;
};

// Turns the foreground mask of a frame into one blob: erosion with the diamond,
// dilation by the kernel size, regions of more than twice the kernel size, and
// their median point and box.
namespace BlobDetector {

constexpr int ErosionSize = 5;
constexpr int MaxKernelSize = 10;

// min(width, height) / 25, at most 10; no lower bound.
int kernelSizeFor(int width, int height);
BlobResult detect(const UCharMat& foreground, int kernelSize);

}
