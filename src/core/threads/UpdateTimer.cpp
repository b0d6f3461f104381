#include "core/threads/UpdateTimer.h"

#include <QTimer>

UpdateTimer::UpdateTimer(uint8_t timeout, uint8_t maxUpdates, QObject* parent)
    : QObject(parent), maxUpdates(maxUpdates), timeout(timeout)
{
    init();
}

void UpdateTimer::init()
{
    if (!timer) {
        // Owned by this object so it goes with it; queued so update() is never
        // emitted from inside the timer's own dispatch.
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &UpdateTimer::timerTimeout, Qt::QueuedConnection);
    }
    timer->stop();
    timer->setInterval(timeout);
}

void UpdateTimer::setTimeout(uint8_t value)
{
    timeout = value;
    init();
}

void UpdateTimer::setMaxUpdates(uint8_t value)
{
    maxUpdates = value;
}

void UpdateTimer::start()
{
    ++pendingUpdates;
    // A cancelled wait keeps its count; without the activity check a request
    // after it could never start a new wait.
    if (pendingUpdates < maxUpdates || !timer->isActive())
        restartTimer();
}

void UpdateTimer::cancel()
{
    timer->stop();
}

void UpdateTimer::timerTimeout()
{
    // A cancel between the timeout and this queued call ends the wait too.
    if (!timer->isActive())
        return;
    timer->stop();
    pendingUpdates = 0;
    emit update();
}

void UpdateTimer::restartTimer()
{
    timer->stop();
    timer->start();
}
