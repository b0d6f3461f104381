/*
 * Emits frames that the program supplies: a timer asks the generator for one image per tick and
 * hands it to push(), which outside callers use too, so both kinds are dropped while inactive or
 * when the image is null. The index counts on across stop() and a new generator.
 */
#include "video/sources/SyntheticFrameSource.h"

#include <QTimer>

#include <cmath>

SyntheticFrameSource::SyntheticFrameSource(QObject* parent) : FrameSource(parent)
{
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &SyntheticFrameSource::generate);
}

void SyntheticFrameSource::setGenerator(Generator value, double frameRate)
{
    generator = std::move(value);
    rate = frameRate > 0 ? frameRate : 0;
    timer->setInterval(frameRate > 0 ? int(std::lround(1000.0 / frameRate)) : 33);
    if (active && generator)
        timer->start();
}

void SyntheticFrameSource::start()
{
    if (active)
        return;
    active = true;
    if (generator)
        timer->start();
    emit activeChanged(true);
}

void SyntheticFrameSource::stop()
{
    if (!active)
        return;
    active = false;
    timer->stop();
    emit activeChanged(false);
}

void SyntheticFrameSource::push(const QImage& image, qint64 timestampMs)
{
    if (!active || image.isNull())
        return;
    emit frameReady(image, timestampMs >= 0 ? timestampMs : timestampNow());
}

void SyntheticFrameSource::generate()
{
    // An empty generator set while active leaves the timer running, so a tick can find none.
    if (!generator)
        return;
    push(generator(index++));
}
