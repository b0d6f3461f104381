/*
 * Holds the process-wide waits and a nested event loop that blocks its caller while timers and
 * slots still run.
 */
#include "devices/ble/BleWaits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

BleWaits& BleWaits::Current()
{
    static BleWaits waits;
    return waits;
}

qint64 BleWaits::PumpEvents(int totalMs, int sliceMs, const std::function<bool()>& done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Sleeps between events instead of spinning; the timer bounds each sleep.
    QTimer wake;
    // A slice of 100 is cut to 10, so done() is checked about every 10 ms.
    wake.start(qBound(1, sliceMs, 10));
    while (!(done && done()) && elapsed.elapsed() <= totalMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return elapsed.elapsed();
}
