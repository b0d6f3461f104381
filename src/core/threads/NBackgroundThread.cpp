/*
 * Runs the emit-and-pause cycle and lets it be stopped and restarted from outside. startWorking()
 * and the end of run() meet under runLock, stopWorking() and the pause under pauseLock. The atomic
 * flags carry the state between the threads.
 */
#include "core/threads/NBackgroundThread.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

NBackgroundThread::NBackgroundThread(unsigned period, bool autostart)
    : QThread(nullptr), sleep(period)
{
    if (autostart)
        startWorking();
}

NBackgroundThread::~NBackgroundThread()
{
    stopWorking();
    wait();
}

void NBackgroundThread::startWorking()
{
    QMutexLocker lock(&runLock);
    working = true;
    if (running)
        return;
    // A run that has just left its loop may still be returning; start() on it
    // would do nothing.
    QThread::wait();
    running = true;
    start(QThread::InheritPriority);
}

void NBackgroundThread::stopWorking()
{
    {
        // Clearing the flag under the lock keeps it from falling between the pause's check and its
        // wait, where the wake-up would be lost.
        QMutexLocker lock(&pauseLock);
        working = false;
    }
    pauseEnd.wakeAll();
}

void NBackgroundThread::run()
{
    running = true;
    for (;;) {
        while (working) {
            currentlyProcessing = true;
            emit doWork();
            currentlyProcessing = false;
            const unsigned pause = sleep;
            if (pause != 0) {
                const QDeadlineTimer until(pause);
                QMutexLocker lock(&pauseLock);
                while (working && !until.hasExpired())
                    pauseEnd.wait(&pauseLock, until);
            }
        }
        // A startWorking() that got the lock first is served by another round of this loop; a
        // later one finds `running` clear and starts a new run.
        QMutexLocker lock(&runLock);
        if (!working) {
            running = false;
            currentlyProcessing = false;
            return;
        }
    }
}
