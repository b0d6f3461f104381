/*
 * Turns a list of points into a coloured picture of how often each place was visited. render
 * counts the points per pixel, optionally gathers them into cells, spreads each count with the
 * round stamp from setRadius and has paint map the sums, relative to the largest, to the table
 * from setPalette. The spreading runs either through HeatMapBlur or directly in stampSums; both
 * use the same weights and the same reach, so the choice affects cost, not the sums. blurLock
 * guards the shared blur object, whose buffers change even in the const render.
 */
#include "tracking/heatmap/HeatMapImage.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Position 0 colours the places without visits, 1 the most visited. Palettes 1 and 5 are therefore
// covers that clear where visits gather, and palette 2 is opaque blue even at zero, since a
// gradient extends its first stop down to 0.
QGradientStops paletteStops(int palette)
{
    const QColor clear(0, 0, 0, 0);
    switch (palette) {
    case 1:
        return {{0, QColor(Qt::black)}, {1, clear}};
    case 2:
        return {{0.05, QColor(Qt::blue)}, {0.3, QColor(Qt::green)}, {0.6, QColor(Qt::yellow)},
                {0.95, QColor(Qt::red)}};
    case 3:
        return {{0.05, QColor(0, 0, 255, 0)}, {0.2, QColor(0, 0, 255, 128)},
                {0.4, QColor(Qt::green)}, {0.6, QColor(Qt::yellow)}, {0.95, QColor(Qt::red)}};
    case 4:
        return {{0, clear}, {1, QColor(Qt::white)}};
    case 5:
        return {{0, QColor(Qt::white)}, {1, clear}};
    default:
        return {{0, clear}, {1, QColor(Qt::black)}};
    }
}

}

HeatMapImage::HeatMapImage(int radius, int palette, float opacity)
{
    setRadius(radius);
    paletteNumber = palette;
    // Must be set before setPalette, which multiplies it into the tables.
    alphaFactor = std::clamp(double(opacity), 0.0, 1.0);
    setPalette(palette);
}

void HeatMapImage::setRadius(int value)
{
    if (value == stampRadius)
        return;
    stampRadius = value;
    if (value < 0) {
        stampWeights = UCharMat();
        const std::lock_guard<std::mutex> locked(blurLock);
        blur.setStamp(nullptr, value);
        return;
    }
    const int n = 2 * value + 1;
    QImage picture(n, n, QImage::Format_RGBA8888);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        // The red channel carries the weight: 255 at the centre, falling to 0 at the radius and
        // staying 0 in the corners, where the gradient extends its last colour. Both stops are
        // opaque so that blending leaves red unscaled.
        QRadialGradient gradient(QPointF(value, value), value);
        gradient.setColorAt(0, QColor(255, 0, 0, 255));
        gradient.setColorAt(1, QColor(0, 0, 0, 255));
        painter.setPen(Qt::NoPen);
        painter.fillRect(QRect(0, 0, n, n), gradient);
    }
    stampWeights = UCharMat(n, n, 0);
    uchar* weights = stampWeights.bits();
    for (int y = 0; y < n; ++y) {
        // RGBA8888 fixes the byte order in memory, so byte 4 * x is red on any platform.
        const uchar* line = picture.constScanLine(y);
        for (int x = 0; x < n; ++x)
            weights[x + y * n] = line[4 * x];
    }
    const std::lock_guard<std::mutex> locked(blurLock);
    blur.setStamp(stampWeights.constBits(), value);
}

void HeatMapImage::setPalette(int value)
{
    paletteNumber = value;
    QImage strip(PaletteSize, 10, QImage::Format_RGBA8888);
    strip.fill(Qt::transparent);
    {
        QPainter painter(&strip);
        QLinearGradient gradient(0, 0, PaletteSize, 0);
        gradient.setStops(paletteStops(value));
        painter.fillRect(strip.rect(), gradient);
    }
    colorTable.clear();
    rgbaTable.clear();
    for (int i = 0; i < PaletteSize; ++i) {
        QColor c = strip.pixelColor(i, 1);
        // The product is truncated: an alpha of 255 at a factor of 0.5 gives 127.
        c.setAlpha(int(c.alpha() * alphaFactor));
        colorTable.append(c);
        const uchar bytes[4] = {uchar(c.red()), uchar(c.green()), uchar(c.blue()),
                                uchar(c.alpha())};
        uint packed = 0;
        // Copying the bytes in memory order lets paint store a whole pixel as one uint, whatever
        // the byte order of the machine.
        std::memcpy(&packed, bytes, 4);
        rgbaTable.append(packed);
    }
}

QImage HeatMapImage::render(const QList<QPoint>& points, int width, int height, int cellWidth,
                            int cellHeight) const
{
    if (width < 1 || height < 1)
        return QImage();
    const size_t cells = size_t(width) * size_t(height);
    std::vector<int> counts(cells, 0);
    for (const QPoint& p : points) {
        if (p.x() >= 0 && p.x() < width && p.y() >= 0 && p.y() < height)
            ++counts[size_t(p.x()) + size_t(p.y()) * size_t(width)];
    }
    if (cellWidth > 1 || cellHeight > 1) {
        std::vector<int> binned(cells, 0);
        for (int i = 0; i < height; ++i) {
            // Each count moves to the middle of its cell: with a height of 4, rows 4 to 7 all go
            // to row 6. A cut-off last cell whose middle lies outside the picture is left out by
            // the check below.
            const int y = cellHeight > 1 ? i - (i % cellHeight) + cellHeight / 2 : i;
            for (int j = 0; j < width; ++j) {
                const int count = counts[size_t(j) + size_t(i) * size_t(width)];
                const int x = cellWidth > 1 ? j - (j % cellWidth) + cellWidth / 2 : j;
                if (count && x < width && y < height)
                    binned[size_t(x) + size_t(y) * size_t(width)] += count;
            }
        }
        counts.swap(binned);
    }
    qint64 visits = 0;
    qint64 occupied = 0;
    for (const int count : counts) {
        visits += count;
        occupied += count > 0;
    }
    // Direct stamping costs 4 x r x r additions per occupied cell. For 480 x 480 and radius 20
    // that is 1600, against 16 x 500 x 500 = 4,000,000 for the transforms, so these take over
    // above 2500 occupied cells.
    const qint64 r = std::max(stampRadius, 0);
    // By FFT when stamping cell by cell would cost more, and while the visits weigh little
    // enough that the transforms' rounding error stays far below one half, so that
    // rounding gives the exact sums.
    const bool byTransform = occupied * 4 * r * r > 16 * (width + r) * (height + r)
                             && double(visits) * 255.0 * double(2 * r) < 0x1p40;
    if (byTransform) {
        const std::lock_guard<std::mutex> locked(blurLock);
        // The sums lie in blur's own grid, so they are painted while the lock is held. On null the
        // direct way below takes over.
        if (const double* sums = blur.blur(counts, width, height))
            return paint(sums, size_t(blur.stride()), width, height);
    }
    // Sums of 32 bits while every visit's full weight fits them: twice the lanes per
    // vector instruction of 64-bit sums.
    if (visits * 255 <= std::numeric_limits<qint32>::max())
        return paint(stampSums<qint32>(counts, width, height).data(), size_t(width), width,
                     height);
    // Reached above 8,421,504 visits, where 255 per visit could exceed 32 bits if all fell on one
    // place.
    return paint(stampSums<qint64>(counts, width, height).data(), size_t(width), width, height);
}

// Adds the stamp, times the count, around every occupied cell, clipped to the picture. A stamp
// without width leaves all sums zero.
template <class Sum>
std::vector<Sum> HeatMapImage::stampSums(const std::vector<int>& counts, int width,
                                         int height) const
{
    // Each stamp row is added to an accumulator row at once.
    std::vector<Sum> sums(counts.size(), 0);
    const int r = stampRadius;
    const int n = stampWeights.width();
    const uchar* weights = stampWeights.constBits();
    for (int y = 0; y < height && n > 0; ++y) {
        for (int x = 0; x < width; ++x) {
            const int count = counts[size_t(x) + size_t(y) * size_t(width)];
            if (count <= 0)
                continue;
            // The end is exclusive, as in HeatMapBlur: x = 2 with radius 5 covers columns 0 to 6,
            // which read stampRow[-2] to stampRow[4].
            const int x0 = std::max(x - r, 0);
            const int x1 = std::min(x + r, width);
            for (int dy = -r; dy < r; ++dy) {
                const int row = y + dy;
                if (row < 0 || row >= height)
                    continue;
                Sum* target = sums.data() + size_t(row) * size_t(width);
                const uchar* stampRow = weights + size_t(r + dy) * size_t(n) + r;
                for (int column = x0; column < x1; ++column)
                    target[column] += Sum(count) * Sum(stampRow[column - x]);
            }
        }
    }
    return sums;
}

template <class Sum>
QImage HeatMapImage::paint(const Sum* sums, size_t stride, int width, int height) const
{
    Sum largest = 0;
    for (int y = 0; y < height; ++y) {
        const Sum* row = sums + size_t(y) * stride;
        // Only width values count; in blur's wider rows the rest is spill from stamps over the
        // edge.
        largest = std::max(largest, *std::max_element(row, row + width));
    }
    QImage picture(width, height, QImage::Format_RGBA8888);
    const double scale = largest > 0 ? double(PaletteSize) / double(largest) : 0.0;
    for (int y = 0; y < height; ++y) {
        uint* line = reinterpret_cast<uint*>(picture.scanLine(y));
        const Sum* row = sums + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            // The largest sum scales to PaletteSize itself, one past the table, hence the clamp.
            // With no visits the scale is 0 and every pixel takes entry 0.
            const int index = std::clamp(int(double(row[x]) * scale), 0, PaletteSize - 1);
            line[x] = rgbaTable.value(index);
        }
    }
    return picture;
}
