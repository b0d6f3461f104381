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
    // Makes this matrix width x height filled with `fill`, keeping its bytes when it has
    // that size and shares them with no copy: a matrix kept from frame to frame takes each
    // frame's values without a new allocation.
    void reset(int width, int height, uchar fill);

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
    // The same into out (reset to this size), for a caller that keeps out.
    void erodeInto(int size, UCharMat& out) const;
    // Every set pixel with x < width - size and y < height - size sets the square
    // x - size/2 .. x + size/2 - 1 by y - size/2 .. y + size/2 - 1 to 1.
    UCharMat dilate(int size) const;
    // Every set pixel sets the square x - size/2 .. x + size/2 by y - size/2 .. y + size/2
    // (clipped), centred on it, so that a shape keeps its centre; values 0/1.
    UCharMat dilateCentred(int size) const;
    void dilateCentredInto(int size, UCharMat& out) const;
    // 4-connected regions with more than minCount pixels, in the order of the labels
    // that a raster scan which renames a merged label to its neighbour's leaves them.
    QList<UCharMatRegion> regions(int minCount) const;
    // The same, largest first, into the first regions of out, which returns their number:
    // out only grows, and its regions and point lists are reused where they are this
    // caller's alone, so nothing is allocated once they have held as many points.
    qsizetype regionsInto(int minCount, QList<UCharMatRegion>& out) const;
    // Paints the regions of at least minPoints pixels; with centre, reports the median
    // column and row of the painted pixels and, with rect, the box from the 1/8 to the
    // 6/8 quantiles; with filter, stores each region's bounds and keeps only the regions
    // whose box centre lies within width / 3 of the centre.
    // The median, box and pixel count findBlobs reports, without painting: nothing is
    // allocated once a thread has measured a blob of the size.
    static void blobExtent(const QList<UCharMatRegion>& regions, int minPoints, int width,
                           int height, QPoint* centre, QRect* rect, int* area);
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
