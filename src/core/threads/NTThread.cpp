/*
 * Runs startwork() once on the new thread, then cycles until `working` is cleared, calling
 * process() or sleeping and handling the thread's pending events each time. finish() calls
 * endwork() on its caller's thread and returns without waiting for the loop.
 */
#include "core/threads/NTThread.h"

#include <QCoreApplication>
#include <QEventLoop>

NTThread::NTThread(QObject* parent) : QThread(parent) {}

NTThread::~NTThread()
{
    working = false;
    wait();
}

void NTThread::init()
{
    // Set before the thread starts, because run() leaves its loop at once when it finds the flag
    // clear.
    working = true;
    start(QThread::InheritPriority);
}

void NTThread::initAndStart()
{
    init();
    processing = true;
}

void NTThread::finish()
{
    endwork();
    working = false;
}

void NTThread::run()
{
    startwork();
    while (working) {
        if (processing) {
            currentlyProcessing = true;
            process();
            currentlyProcessing = false;
            const int pause = processingSleep;
            if (sleepAfterProcessing && pause != 0) {
                QThread::msleep(pause);
                QCoreApplication::processEvents(QEventLoop::AllEvents, pause);
            }
        } else {
            QThread::msleep(idleSleep);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, processingSleep);
        emit idle();
    }
}
