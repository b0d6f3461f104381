/*
 * Stores the current image and tells listeners about it; pixmaps and plain colours also pass
 * through setImage, so they are announced the same way.
 */
#include "widgets/images/ImageHolder.h"

ImageHolder::ImageHolder(QObject* parent)
    : QObject(parent), image(3, 2, QImage::Format_RGBA8888)
{
    image.fill(Qt::gray);
}

void ImageHolder::setWidth(int value)
{
    if (width == value)
        return;
    width = value;
    emit widthChanged(value);
}

void ImageHolder::setHeight(int value)
{
    if (height == value)
        return;
    height = value;
    emit heightChanged(value);
}

void ImageHolder::setPixmap(QPixmap pixmap)
{
    setImage(pixmap.toImage());
}

void ImageHolder::setEmptyImage(QColor color)
{
    QImage empty(10, 10, QImage::Format_RGBA8888);
    empty.fill(color);
    setImage(empty);
}

void ImageHolder::setImage(QImage value)
{
    image = value.copy(value.rect());
    // The image is already stored when the size signals go out, and imageChanged comes last, when
    // image, width and height agree.
    setWidth(image.width());
    setHeight(image.height());
    emit imageChanged();
}

QImage ImageHolder::getImage() const
{
    return image;
}
