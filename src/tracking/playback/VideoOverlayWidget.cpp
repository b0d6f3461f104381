/*
 * Stores where the video picture lies and prepares the painter from it before each call of draw.
 */
#include "tracking/playback/VideoOverlayWidget.h"

#include <QPainter>

VideoOverlayWidget::VideoOverlayWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VideoOverlayWidget::setVideoSize(QSize size)
{
    video = size;
    updateGeometry();
    update();
}

void VideoOverlayWidget::setPlacement(float scale, int leftOffset, int topOffset)
{
    scaleFactor = scale;
    left = leftOffset;
    top = topOffset;
    update();
}

void VideoOverlayWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Translating before scaling keeps the offset in widget pixels: with offset 10 and scale 2,
    // video pixel 5 lands at 20.
    painter.translate(left, top);
    painter.scale(scaleFactor, scaleFactor);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::blue);
    painter.fillRect(QRect(QPoint(0, 0), video), Qt::transparent);
    draw(&painter);
}
