#include "tracking/model/BlobDetector.h"

#include <algorithm>

namespace BlobDetector {

int kernelSizeFor(int width, int height)
{
    return std::min(std::min(width, height) / 25, MaxKernelSize);
}

BlobResult detect(const UCharMat& foreground, int kernelSize)
{
    BlobResult result;
    result.mask = foreground.erode(ErosionSize).dilate(kernelSize);
    QList<UCharMatRegion> regions = result.mask.regions(2 * kernelSize);
    UCharMat::findBlobs(result.mask.width(), result.mask.height(), regions, 2 * kernelSize, 255,
                        0, &result.point, &result.box, &result.area, true);
    result.found = result.point.x() > 0 && result.point.y() > 0;
    return result;
}

}
