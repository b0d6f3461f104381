#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Worker loop: emits doWork() on its own thread over and over, pausing `sleep`
// ms after each cycle, until stopWorking(), which also ends a pause at once (so a
// program closing never waits out a pause). Receivers connected directly run on
// the worker thread.
class NBackgroundThread : public QThread
{
    Q_OBJECT
public:
    explicit NBackgroundThread(unsigned period = 1000, bool autostart = true);
    // Stops the loop and waits for it, so destroying a working thread is safe.
    ~NBackgroundThread() override;

    void startWorking();
    void stopWorking();
    void setSleep(unsigned ms) { sleep = ms; }

    bool isWorking() const { return working; }
    bool isRunning() const { return running; }
    bool isCurrentlyProcessing() const { return currentlyProcessing; }

signals:
    void doWork();

protected:
    void run() override;

private:
    std::atomic<unsigned> sleep;
    std::atomic<bool> working{false};
    std::atomic<bool> running{false};
    std::atomic<bool> currentlyProcessing{false};
    // Orders a restart against the end of a run that has already seen `working` clear.
    QMutex runLock;
    // A stop clears `working` under this lock and wakes the pause.
    QMutex pauseLock;
    QWaitCondition pauseEnd;
};
