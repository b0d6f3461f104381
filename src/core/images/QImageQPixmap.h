#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>

// One picture kept both as an image (for pixel access) and as a pixmap (for drawing).
struct QImageQPixmap
{
    QImageQPixmap() = default;
    explicit QImageQPixmap(QImage& image);
    explicit QImageQPixmap(QPixmap& pixmap);

    QImage image;
    QPixmap pixmap;
    // Invalid (-1 x -1) for an empty entry.
    QSize size;
};
