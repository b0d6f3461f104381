#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// A tick label under the plot of a SimpleGraphic.
struct SimpleGraphicLabel
{
    QRectF rect;
    QString text;
};

// Where a SimpleGraphic draws its scale, grid and tick labels for one widget size,
// in painter coordinates (the painter is moved down by one pixel).
struct SimpleGraphicLayout
{
    // False when the widget is too small or has no channel: only the background is drawn.
    bool drawable = false;
    int fontHeight = 0;
    // Bottom of the plot area; the tick labels sit below it.
    int plotBottom = 0;
    int pointCount = 0;
    // Bottom and top of the vertical scale.
    float minimum = 0;
    float maximum = 0;
    // Pixels per unit; 0 for a scale without height, negative for a range given upside down.
    float scale = 0;
    // The y of the scale's bottom: the plot bottom, or the middle for a scale without height.
    float base = 0;
    // Horizontal space per point.
    float pitch = 0;
    bool zeroLine = false;
    float zeroY = 0;
    QList<int> verticalGrid;
    QList<float> horizontalGrid;
    QList<SimpleGraphicLabel> xLabels;

    float y(float value) const { return base - (value - minimum) * scale; }
};
