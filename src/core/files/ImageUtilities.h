#pragma once

#include <QColor>
#include <QImage>

class ImageUtilities
{
public:
    ImageUtilities() = delete;

    // An image filled with one colour; a null image when either side is 0.
    static QImage cleanImage(uint width, uint height, QColor color,
                             QImage::Format format = QImage::Format_ARGB32);
};
