/*
 * Draws the holder's current image whenever Qt asks for a repaint, and requests one when the
 * holder announces a new image. The connection to the holder exists only while the widget is shown
 * and viewing, so a hidden viewer causes no work. The image is fetched from the holder at paint
 * time and not kept here.
 */
#include "widgets/images/ImageHolderViewer.h"

#include "widgets/images/ImageFit.h"

#include <QDebug>
#include <QPainter>

ImageHolderViewer::ImageHolderViewer(QWidget* parent) : QWidget(parent) {}

ImageHolderViewer::~ImageHolderViewer()
{
    connections.clear();
    imageHolder = nullptr;
}

void ImageHolderViewer::setImageHolder(ImageHolder* holder)
{
    connections.clear();
    imageHolder = holder;
    emit imageHolderChanged(holder);
    connectToHolder();
}

void ImageHolderViewer::setIsViewing(bool value)
{
    viewing = value;
    emit isViewingChanged(value);
}

void ImageHolderViewer::setImageAlignment(Qt::Alignment alignment)
{
    imageAlignment = alignment;
    update();
}

// False cuts the viewer off from new images until the next show, holder change or reconnect.
void ImageHolderViewer::reconnectToImageHolder(bool reconnect)
{
    connections.clear();
    if (reconnect)
        connectToHolder();
}

void ImageHolderViewer::reconnectToImageHolder()
{
    reconnectToImageHolder(true);
}

void ImageHolderViewer::holderImageChanged()
{
    update();
}

void ImageHolderViewer::connectToHolder()
{
    // Clearing first keeps repeated calls from stacking up connections, which would call the slot
    // several times per image.
    connections.clear();
    if (!imageHolder || !shown || !viewing)
        return;
    connections.append(connect(imageHolder, &ImageHolder::imageChanged, this,
                               &ImageHolderViewer::holderImageChanged),
                       imageHolder, this);
    // Images set while disconnected went unnoticed, so a repaint catches up with the holder.
    update();
}

void ImageHolderViewer::showEvent(QShowEvent* event)
{
    // Must be set before connecting, since connectToHolder does nothing while it is false.
    shown = true;
    connectToHolder();
    QWidget::showEvent(event);
}

void ImageHolderViewer::hideEvent(QHideEvent* event)
{
    shown = false;
    connections.clear();
    QWidget::hideEvent(event);
}

void ImageHolderViewer::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    if (w == 0 && h == 0)
        return;
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, w, h), Qt::transparent);

    QImage image;
    if (imageHolder) {
        image = imageHolder->getImage();
        if (image.isNull() || image.width() < 1 || image.height() < 1
            || !image.valid(image.width() - 1, image.height() - 1))
            return;
    } else {
        // Without a holder a black 4:3 picture is fitted like a real image. Being static, it is
        // built once and shared by all viewers.
        static const QImage black = []() {
            QImage placeholder(320, 240, QImage::Format_RGB32);
            placeholder.fill(Qt::black);
            return placeholder;
        }();
        image = black;
    }

    const QRect target = fitImageRect(image.size(), size(), imageAlignment);
    if (target.width() <= 0 || target.height() <= 0)
        return;
    // Drawing into the target rectangle scales without an intermediate copy per frame.
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          transformationMode == Qt::SmoothTransformation);
    painter.drawImage(target, image);
    if (!painter.isActive()) {
        qDebug() << "Error in imageholderviewer";
        return;
    }
    // The painter lives only until this function returns, so listeners must be connected directly
    // and must not keep the pointer.
    emit redrawn(&painter, target.x(), target.y(), target.width(), target.height());
}
