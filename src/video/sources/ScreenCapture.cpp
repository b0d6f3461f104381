/*
 * Grabs a screen whenever a timer fires and emits the picture, stamped after the grab. The timer
 * fires on the thread the object lives on, so that thread is busy during each grab. Ticks without
 * a screen, or with a null picture, give no frame.
 */
#include "video/sources/ScreenCapture.h"

#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cmath>

ScreenCapture::ScreenCapture(QObject* parent) : FrameSource(parent)
{
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(int(std::lround(1000.0 / rate)));
    connect(timer, &QTimer::timeout, this, &ScreenCapture::grab);
}

void ScreenCapture::setScreen(QScreen* screen)
{
    target = screen;
}

void ScreenCapture::setFrameRate(double framesPerSecond)
{
    // Written so that NaN is refused along with zero and negative rates.
    if (!(framesPerSecond > 0))
        return;
    rate = framesPerSecond;
    timer->setInterval(int(std::lround(1000.0 / rate)));
}

void ScreenCapture::setActive(bool value)
{
    if (active == value)
        return;
    active = value;
    if (active)
        timer->start();
    else
        timer->stop();
    emit activeChanged(active);
}

void ScreenCapture::grab()
{
    if (!target)
        return;
    const QImage image = target->grabWindow(0).toImage();
    if (!image.isNull())
        emit frameReady(image, timestampNow());
}
