#pragma once

#include <QList>
#include <QPoint>

// One connected region of a byte mask: its pixels in raster order and, once
// UCharMat::findBlobs has filtered it, its bounds.
struct UCharMatRegion
{
    QList<QPoint> points;
    int minX = 0;
    int maxX = 0;
    int minY = 0;
    int maxY = 0;
};
