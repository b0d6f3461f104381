#include "tracking/model/BlobDetector.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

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
    result.regions = regions;
    UCharMat::findBlobs(result.mask.width(), result.mask.height(), regions, 2 * kernelSize, 255,
                        0, &result.point, &result.box, &result.area, true);
    result.found = result.point.x() > 0 && result.point.y() > 0;
    return result;
}

UCharMat heldMask(const BlobResult& blob, const UCharMat& frame, const UCharMat& previous,
                  int threshold, int kernelSize)
{
    const int width = blob.mask.width();
    const int height = blob.mask.height();
    UCharMat held(width, height, 0);
    if (blob.regions.isEmpty() || held.isEmpty())
        return held;
    const bool compare = frame.width() == width && frame.height() == height
                         && previous.width() == width && previous.height() == height;
    struct Extent
    {
        int minX, maxX, minY, maxY;
        bool moving;
    };
    // Scratch kept from frame to frame: this runs on every camera frame.
    thread_local std::vector<Extent> extents;
    thread_local std::vector<uchar> rows;
    extents.clear();
    // A few changed pixels are the edge of a moving body; camera noise stays far below
    // the threshold.
    const int movingPixels = std::max(2, kernelSize);
    for (const UCharMatRegion& region : blob.regions) {
        Extent extent{width, -1, height, -1, false};
        int changed = 0;
        for (const QPoint& point : region.points) {
            extent.minX = std::min(extent.minX, point.x());
            extent.maxX = std::max(extent.maxX, point.x());
            extent.minY = std::min(extent.minY, point.y());
            extent.maxY = std::max(extent.maxY, point.y());
            if (compare && std::abs(int(frame.at(point.x(), point.y()))
                                    - int(previous.at(point.x(), point.y()))) > threshold)
                ++changed;
        }
        extent.moving = changed >= movingPixels;
        extents.push_back(extent);
    }
    const int gap = 2 * std::max(1, kernelSize);
    uchar* out = held.bits();
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (qsizetype i = 0; i < blob.regions.size(); ++i) {
        const Extent& still = extents[size_t(i)];
        bool stoodHere = false;
        for (const Extent& other : extents) {
            if (!other.moving || still.moving)
                continue;
            const int apartX = std::max(other.minX - still.maxX, still.minX - other.maxX);
            const int apartY = std::max(other.minY - still.maxY, still.minY - other.maxY);
            if (std::max(apartX, apartY) > gap) {
                stoodHere = true;
                break;
            }
        }
        if (stoodHere)
            continue;
        for (const QPoint& point : blob.regions[i].points)
            out[point.x() + point.y() * width] = 1;
        left = std::min(left, still.minX);
        right = std::max(right, still.maxX);
        top = std::min(top, still.minY);
        bottom = std::max(bottom, still.maxY);
    }
    if (right < 0)
        return held;
    // The erosion took the animal's rim off and the dilation gave it back only in part:
    // the rim would be blended in, eaten a little more on every frame. A margin of the
    // kernel size all round keeps the whole animal out.
    const int margin = std::max(1, kernelSize);
    left = std::max(0, left - margin);
    right = std::min(width - 1, right + margin);
    top = std::max(0, top - margin);
    bottom = std::min(height - 1, bottom + margin);
    const int span = right - left + 1;
    rows.assign(size_t(span) * size_t(bottom - top + 1), 0);
    for (int y = top; y <= bottom; ++y) {
        const uchar* line = out + qsizetype(y) * width;
        uchar* row = rows.data() + qsizetype(y - top) * span;
        // Set pixels within the margin, counted over a window that slides along the row.
        int count = 0;
        for (int x = left; x <= std::min(right, left + margin - 1); ++x)
            count += line[x];
        for (int x = left; x <= right; ++x) {
            if (x + margin <= right)
                count += line[x + margin];
            if (x - margin - 1 >= left)
                count -= line[x - margin - 1];
            row[x - left] = count > 0 ? 1 : 0;
        }
    }
    for (int x = 0; x < span; ++x) {
        int count = 0;
        for (int y = top; y <= std::min(bottom, top + margin - 1); ++y)
            count += rows[size_t(y - top) * size_t(span) + size_t(x)];
        for (int y = top; y <= bottom; ++y) {
            if (y + margin <= bottom)
                count += rows[size_t(y + margin - top) * size_t(span) + size_t(x)];
            if (y - margin - 1 >= top)
                count -= rows[size_t(y - margin - 1 - top) * size_t(span) + size_t(x)];
            out[qsizetype(y) * width + left + x] = count > 0 ? 1 : 0;
        }
    }
    return held;
}

}
