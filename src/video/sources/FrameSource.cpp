/*
 * Adds the time run on a steady clock to the wall clock, which is read once, at the first call.
 */
#include "video/sources/FrameSource.h"

#include <QDateTime>
#include <QElapsedTimer>

qint64 FrameSource::timestampNow()
{
    static const qint64 epochAtStart = QDateTime::currentMSecsSinceEpoch();
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return epochAtStart + clock.elapsed();
}
