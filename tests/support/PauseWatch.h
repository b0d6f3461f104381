#pragma once

// Header-only: the watch of a thread's pauses and the control it is compared with.

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

// Microseconds the calling thread has waited for a CPU while it could run (the kernel's run
// delay), or 0 where the kernel does not tell.
inline qint64 threadRunDelayUs()
{
    unsigned long long ran = 0;
    unsigned long long waited = 0;
    FILE* stat = std::fopen("/proc/thread-self/schedstat", "r");
    if (!stat)
        return 0;
    const bool read = std::fscanf(stat, "%llu %llu", &ran, &waited) == 2;
    std::fclose(stat);
    return read ? qint64(waited / 1000) : 0;
}

// The longest the thread it lives in went without running its 10 ms timer while watched.
class TimerGaps : public QObject
{
public:
    TimerGaps()
    {
        connect(&timer, &QTimer::timeout, this, [this]() { note(since.restart()); });
    }
    void begin()
    {
        since.start();
        delayed = threadRunDelayUs();
        timer.start(10);
    }
    // Ends the watch, counting the time since the last tick.
    void end()
    {
        timer.stop();
        note(since.elapsed());
    }
    qint64 longest() const { return worst.load(); }
    // The longest gap less the time the thread waited in it for a CPU while it could run:
    // what its own work and waits took, whatever a loaded machine's queue added to it.
    qint64 ownLongest() const { return ownWorst.load(); }

private:
    void note(qint64 gap)
    {
        worst.store(std::max(worst.load(), gap));
        const qint64 delayedNow = threadRunDelayUs();
        const qint64 queued = (delayedNow - std::exchange(delayed, delayedNow)) / 1000;
        ownWorst.store(std::max(ownWorst.load(), std::max<qint64>(0, gap - queued)));
    }

    QTimer timer{this};
    QElapsedTimer since;
    qint64 delayed = 0;
    std::atomic<qint64> worst{0};
    std::atomic<qint64> ownWorst{0};
};

// The longest pause of the thread that makes it, beside the longest pause of an idle thread
// over the same time: a loaded machine holds up every thread now and then, so what a test
// bounds is how much longer the watched thread paused than the idle one did meanwhile.
class PauseWatch
{
public:
    PauseWatch() : idle(std::make_unique<TimerGaps>())
    {
        idle->moveToThread(&idleThread);
        idleThread.start();
        QMetaObject::invokeMethod(idle.get(), [gaps = idle.get()]() { gaps->begin(); },
                                  Qt::BlockingQueuedConnection);
        watched.begin();
    }
    ~PauseWatch()
    {
        stop();
        idleThread.quit();
        idleThread.wait();
    }
    // Ends both watches, counting the time since each one's last tick.
    void stop()
    {
        if (stopped)
            return;
        stopped = true;
        watched.end();
        QMetaObject::invokeMethod(idle.get(), [gaps = idle.get()]() { gaps->end(); },
                                  Qt::BlockingQueuedConnection);
    }
    // The watched thread's longest pause.
    qint64 longest() const { return watched.longest(); }
    // The idle thread's, in the same time.
    qint64 idleLongest() const { return idle->longest(); }
    // The same, less the time each thread waited for a CPU while it could run.
    qint64 ownLongest() const { return watched.ownLongest(); }
    qint64 idleOwnLongest() const { return idle->ownLongest(); }

private:
    TimerGaps watched;
    QThread idleThread;
    std::unique_ptr<TimerGaps> idle;
    bool stopped = false;
};

// CPU time the calling thread has run, in microseconds: what a load beside takes from a
// thread's wall time leaves this as it is.
inline qint64 threadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
