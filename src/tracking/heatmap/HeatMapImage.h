#pragma once

#include "tracking/heatmap/HeatMapBlur.h"
#include "video/image/UCharMat.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>

#include <mutex>
#include <vector>

// A colour picture of how often each place was visited: every point adds a soft
// disk-shaped stamp, the sums are normalised to the largest and mapped through a
// palette of 1024 colours.
class HeatMapImage
{
public:
    static constexpr int PaletteSize = 1024;

    HeatMapImage(int radius, int palette, float opacity);

    // Rebuilds the stamp when the radius changes.
    void setRadius(int value);
    // Rebuilds the colour table with the current opacity.
    void setPalette(int value);

    int radius() const { return stampRadius; }
    int palette() const { return paletteNumber; }
    double opacity() const { return alphaFactor; }
    const QList<QColor>& colors() const { return colorTable; }
    // The colours as the bytes r, g, b, a in memory order.
    const QList<uint>& rgba() const { return rgbaTable; }
    // (2 x radius + 1) square of weights 0..255, 255 nearest the centre.
    const UCharMat& stamp() const { return stampWeights; }

    // RGBA8888 of width x height; null when either is below 1. Points outside the
    // area do not count; with cells above 1 the counts of a cell block gather at its
    // centre first.
    QImage render(const QList<QPoint>& points, int width, int height, int cellWidth = 1,
                  int cellHeight = 1) const;

private:
    template <class Sum>
    std::vector<Sum> stampSums(const std::vector<int>& counts, int width, int height) const;
    template <class Sum>
    QImage paint(const Sum* sums, size_t stride, int width, int height) const;

    int paletteNumber = 0;
    QList<QColor> colorTable;
    QList<uint> rgbaTable;
    int stampRadius = 0;
    UCharMat stampWeights;
    double alphaFactor = 1.0;
    // Kept between pictures, so that a picture of the same size plans and allocates nothing.
    mutable std::mutex blurLock;
    mutable HeatMapBlur blur;
};
