#pragma once

#include "video/image/UCharMat.h"
#include "video/image/UCharMatRegion.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>

// What the tracker found on one frame. A blob whose point lies in column 0 or row 0
// counts as not found.
struct BlobResult
{
    // The foreground after erosion and dilation, all of which the overlay tints.
    UCharMat mask;
    // The animal's regions, which the point and box were taken from.
    QList<UCharMatRegion> regions;
    // The centre of the animal's pixels in reduced-frame coordinates, where pixel x
    // spans x .. x + 1; point is it rounded.
    QPointF centre;
    QPoint point;
    QRect box;
    int area = 0;
    bool found = false;
};

// The ground the background must not take in: the animal's pixels with a margin.
struct HeldGround
{
    UCharMat mask;
    // The bounds of the set pixels; empty when none is.
    QRect box;
};

// The mask operations of the tracker on the foreground of a frame: erosion with the
// diamond and a dilation by the kernel size centred on each pixel, so that a blob
// keeps the centre of the pixels it grew from.
namespace BlobDetector {

constexpr int ErosionSize = 5;
constexpr int MaxKernelSize = 10;

// min(width, height) / 25, at most 10; no lower bound.
int kernelSizeFor(int width, int height);
UCharMat clean(const UCharMat& foreground, int kernelSize);
// The same into out, eroded through the caller's scratch: both are kept from frame to frame.
void cleanInto(const UCharMat& foreground, int kernelSize, UCharMat& eroded, UCharMat& out);
// The pixels of the regions with a margin of the kernel size all round: the erosion took
// the animal's rim off and the dilation gives it back only in part, and a rim blended
// into the background would be eaten a little more on every frame.
HeldGround heldGround(const QList<UCharMatRegion>& regions, int width, int height,
                      int kernelSize);
// Adds the ground held by `from` to `to`, of the same size.
void addGround(const HeldGround& from, HeldGround& to);
// The same for the regions of both lists into held, whose mask is reused.
void heldGroundInto(const QList<UCharMatRegion>& regions, const QList<UCharMatRegion>& more,
                    int width, int height, int kernelSize, HeldGround& held);

}
