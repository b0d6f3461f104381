/*
 * Passes starts straight on to QTimer and logs a stop when the timer has an object name.
 */
#include "core/threads/NTimer.h"

#include <QDebug>

NTimer::NTimer(QObject* parent) : QTimer(parent) {}

NTimer::~NTimer()
{
    qDebug() << "Destroy ntimer";
}

void NTimer::start(int msec)
{
    QTimer::start(msec);
}

void NTimer::start()
{
    QTimer::start();
}

void NTimer::stop()
{
    if (!objectName().isEmpty())
        qDebug() << objectName() << "stopped";
    QTimer::stop();
}
