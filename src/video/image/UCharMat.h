#pragma once

#include "video/image/UCharMatRegion.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>

// A one-byte-per-pixel image with the mask operations of the video tracker:
// difference against a background, erosion and dilation, connected regions,
// reduction of the regions to one blob, tinting and background blending.
// Copies share their bytes until one of them is written. Any nonzero byte
// counts as set.
class UCharMat
{
public:
    UCharMat() = default;
    UCharMat(int width, int height, uchar fill);

    int width() const { return w; }
    int height() const { return h; }
    bool isEmpty() const { return w <= 0 || h <= 0; }
    // Writable bytes, row-major; the buffer is made this matrix's own first.
    uchar* bits();
    const uchar* constBits() const;
    uchar at(int x, int y) const { return constBits()[x + y * w]; }

    // The 3 x 3 cross and the 5 x 5 diamond (|dx| + |dy| <= 2), cells 0 or 1.
    static const UCharMat& crossElement();
    static const UCharMat& diamondElement();

    // The grey levels of an 8-bit grayscale image; other formats are converted first.
    static UCharMat fromImage(QImage image);
    // RGBA8888: the foreground where a byte is set, the background elsewhere.
    QImage toImage(QColor foreground, QColor background) const;

    // Per pixel of the common size: v = |a - b| for operation 0 (and any unknown code),
    // a - b clipped at 0 for operations 1 and 2; `above` where v > threshold, else `other`.
    static UCharMat combine(const UCharMat& a, const UCharMat& b, uchar threshold,
                            int operation, uchar above, uchar other);
    // 1 where the whole element (cross up to size 3, diamond from 4) lies inside and set.
    UCharMat erode(int size) const;
    // Every set pixel with x < width - size and y < height - size sets the square
    // x - size/2 .. x + size/2 - 1 by y - size/2 .. y + size/2 - 1 to 1.
    UCharMat dilate(int size) const;
    // Every set pixel sets the square x - size/2 .. x + size/2 by y - size/2 .. y + size/2
    // (clipped), centred on it, so that a shape keeps its centre; values 0/1.
    UCharMat dilateCentred(int size) const;
    // 4-connected regions with more than minCount pixels, in the order of the labels
    // that a raster scan which renames a merged label to its neighbour's leaves them.
    QList<UCharMatRegion> regions(int minCount) const;
    // Paints the regions of at least minPoints pixels; with centre, reports the median
    // column and row of the painted pixels and, with rect, the box from the 1/8 to the
    // 6/8 quantiles; with filter, stores each region's bounds and keeps only the regions
    // whose box centre lies within width / 3 of the centre.
    static UCharMat findBlobs(int width, int height, QList<UCharMatRegion>& regions,
                              int minPoints, uchar paint, uchar fill, QPoint* centre,
                              QRect* rect, int* area, bool filter);
    // b * (1 - weight) + a * weight per byte, weight limited to 0..1, truncated; all 0
    // when the sizes differ.
    static UCharMat blend(const UCharMat& a, const UCharMat& b, double weight);

    bool operator==(const UCharMat& other) const
    {
        return w == other.w && h == other.h && data == other.data;
    }

private:
    QByteArray data;
    int w = 0;
    int h = 0;
};
