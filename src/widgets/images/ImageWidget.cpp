/*
 * Paints an image of its own, scaled to fit and centred, without a holder; each setter requests
 * the repaint that makes its change visible.
 */
#include "widgets/images/ImageWidget.h"

#include "widgets/images/ImageFit.h"

#include <QPainter>

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent) {}

void ImageWidget::setImage(QImage value)
{
    image = value;
    update();
}

void ImageWidget::setTransformationMode(Qt::TransformationMode mode)
{
    transformationMode = mode;
    update();
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    // Without an image only the background fill is done, and fitting is not attempted.
    if (image.isNull())
        return;
    const QRect target = fitImageRect(image.size(), size());
    if (target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          transformationMode == Qt::SmoothTransformation);
    painter.drawImage(target, image);
}
