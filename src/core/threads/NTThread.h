#pragma once

#include <QThread>

#include <atomic>

// Base of a processing loop on its own thread: process() runs each cycle while
// processing is on, idle cycles sleep, and idle() follows every cycle.
class NTThread : public QThread
{
    Q_OBJECT
public:
    explicit NTThread(QObject* parent = nullptr);
    // Ends the loop and waits for it; endwork() is left to finish().
    ~NTThread() override;

    void init();
    void initAndStart();
    void startProcessing() { processing = true; }
    void stopProcessing() { processing = false; }
    void setIsProcessing(bool value) { processing = value; }
    void finish();

    bool isWorking() const { return working; }
    bool isProcessing() const { return processing; }
    bool isCurrentlyProcessing() const { return currentlyProcessing; }

signals:
    void idle();

protected:
    void run() override;
    virtual void startwork() {}
    virtual void process() = 0;
    virtual void endwork() {}

    std::atomic<bool> sleepAfterProcessing{true};
    std::atomic<int> processingSleep{10};
    std::atomic<int> idleSleep{100};

private:
    std::atomic<bool> processing{false};
    std::atomic<bool> working{false};
    std::atomic<bool> currentlyProcessing{false};
};
