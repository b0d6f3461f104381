/*
 * Creates images filled with one colour.
 */
#include "core/files/ImageUtilities.h"

QImage ImageUtilities::cleanImage(uint width, uint height, QColor color, QImage::Format format)
{
    // QImage takes int sides, so larger unsigned values are refused before the casts.
    if (width == 0 || height == 0 || width > uint(INT_MAX) || height > uint(INT_MAX))
        return QImage();
    QImage image(int(width), int(height), format);
    if (!image.isNull())
        image.fill(color);
    return image;
}
