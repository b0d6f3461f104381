/*
 * Fills both forms of a picture from either one, converting at construction.
 */
#include "core/images/QImageQPixmap.h"

QImageQPixmap::QImageQPixmap(QImage& image)
    : image(image), pixmap(QPixmap::fromImage(image)), size(image.size())
{
}

QImageQPixmap::QImageQPixmap(QPixmap& pixmap)
    : image(pixmap.toImage()), pixmap(pixmap), size(pixmap.size())
{
}
