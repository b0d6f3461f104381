/*
 * Cleans the tracker's foreground mask and builds the mask of ground to keep out of the
 * background. Held ground starts as the bare pixels of the given regions, whose bounds grow by a
 * margin and are clipped to the frame; two sliding-window passes, along rows and then down
 * columns, widen the pixels to match. Mask and box go together: no pixel outside the box is set,
 * so a merge walks the box alone.
 */
#include "tracking/model/BlobDetector.h"

#include <algorithm>
#include <vector>

namespace BlobDetector {

int kernelSizeFor(int width, int height)
{
    // Whole-number division: 320 by 240 gives 240 / 25 = 9, a shorter side of 250 or more gives
    // 10, and one below 25 gives 0.
    return std::min(std::min(width, height) / 25, MaxKernelSize);
}

UCharMat clean(const UCharMat& foreground, int kernelSize)
{
    UCharMat eroded;
    UCharMat cleaned;
    cleanInto(foreground, kernelSize, eroded, cleaned);
    return cleaned;
}

void cleanInto(const UCharMat& foreground, int kernelSize, UCharMat& eroded, UCharMat& out)
{
    // Eroding first removes specks before the dilation could grow them into regions.
    foreground.erodeInto(ErosionSize, eroded);
    eroded.dilateCentredInto(kernelSize, out);
}

HeldGround heldGround(const QList<UCharMatRegion>& regions, int width, int height,
                      int kernelSize)
{
    HeldGround held;
    heldGroundInto(regions, {}, width, height, kernelSize, held);
    return held;
}

void addGround(const HeldGround& from, HeldGround& to)
{
    // Rows are addressed by one shared width, so masks of different sizes are left unmerged.
    if (from.box.isEmpty() || from.mask.width() != to.mask.width()
        || from.mask.height() != to.mask.height())
        return;
    const int width = from.mask.width();
    const uchar* in = from.mask.constBits();
    uchar* out = to.mask.bits();
    for (int y = from.box.top(); y <= from.box.bottom(); ++y) {
        const qsizetype row = qsizetype(y) * width;
        for (int x = from.box.left(); x <= from.box.right(); ++x)
            out[row + x] |= in[row + x];
    }
    to.box = to.box.isEmpty() ? from.box : (to.box | from.box);
}

void heldGroundInto(const QList<UCharMatRegion>& regions, const QList<UCharMatRegion>& more,
                    int width, int height, int kernelSize, HeldGround& held)
{
    held.mask.reset(width, height, 0);
    held.box = QRect();
    if ((regions.isEmpty() && more.isEmpty()) || held.mask.isEmpty())
        return;
    uchar* out = held.mask.bits();
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (const QList<UCharMatRegion>* list : {&regions, &more}) {
        for (const UCharMatRegion& region : *list) {
            for (const QPoint& point : region.points) {
                // Points index the mask directly and must lie inside the frame.
                out[point.x() + point.y() * width] = 1;
                left = std::min(left, point.x());
                right = std::max(right, point.x());
                top = std::min(top, point.y());
                bottom = std::max(bottom, point.y());
            }
        }
    }
    // Regions without points leave right at -1: the mask stays zero and the box empty.
    if (right < 0)
        return;
    // A kernel size of 0 still gets a margin of one pixel.
    const int margin = std::max(1, kernelSize);
    left = std::max(0, left - margin);
    right = std::min(width - 1, right + margin);
    top = std::max(0, top - margin);
    bottom = std::min(height - 1, bottom + margin);
    held.box = QRect(QPoint(left, top), QPoint(right, bottom));
    const int span = right - left + 1;
    // Scratch kept from frame to frame: this runs on every camera frame.
    thread_local std::vector<uchar> rows;
    // Room for a whole frame is reserved at once, so a box that grows later needs no new
    // allocation.
    if (rows.capacity() < size_t(width) * size_t(height))
        rows.reserve(size_t(width) * size_t(height));
    rows.assign(size_t(span) * size_t(bottom - top + 1), 0);
    for (int y = top; y <= bottom; ++y) {
        const uchar* line = out + qsizetype(y) * width;
        uchar* row = rows.data() + qsizetype(y - top) * span;
        // Set pixels within the margin, counted over a window that slides along the row.
        int count = 0;
        // The window starts one column short, as the loop adds x + margin before it counts. With
        // margin 2 and left 3 it holds columns 3 and 4, takes in 5 at x = 3, and at x = 6 adds 8
        // and drops 3.
        for (int x = left; x <= std::min(right, left + margin - 1); ++x)
            count += line[x];
        for (int x = left; x <= right; ++x) {
            if (x + margin <= right)
                count += line[x + margin];
            if (x - margin - 1 >= left)
                count -= line[x - margin - 1];
            // Written to scratch, since the window still has to subtract the mask's original
            // pixels further on.
            row[x - left] = count > 0 ? 1 : 0;
        }
    }
    // Widening the row result down each column makes a square: with margin 2, a lone pixel away
    // from the frame's edge becomes 5 by 5.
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
}

}
