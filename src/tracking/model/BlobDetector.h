#pragma once

#include "video/image/UCharMat.h"
#include "video/image/UCharMatRegion.h"

#include <QList>
#include <QPoint>
#include <QRect>

// What the tracker found on one frame. A blob whose median lies in column 0 or
// row 0 counts as not found.
struct BlobResult
{
    // The foreground after erosion and dilation, all of which the overlay tints.
    UCharMat mask;
    // The regions the point and box were taken from.
    QList<UCharMatRegion> regions;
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
// The pixels of the blob's regions, with a margin of the kernel size all round, that the
// background must not take in: all of them but a region that stands still while another
// one moves, more than twice the kernel size away from it. Such a region is ground the
// animal stood on when the background was taken, and it must fade; a resting animal
// alone, or parts of one animal, stay held.
UCharMat heldMask(const BlobResult& blob, const UCharMat& frame, const UCharMat& previous,
                  int threshold, int kernelSize);

}
