#pragma once

#include <QImage>
#include <QMutex>
#include <QThread>

#include <atomic>

namespace NCV {

// A worker thread that processes camera images one at a time: the newest image
// handed over while it is idle is taken, images that arrive while it is busy are
// dropped, so a slow step lowers the processed rate and no queue builds up.
class ImageThread : public QThread
{
    Q_OBJECT
public:
    explicit ImageThread(QObject* parent = nullptr);
    // Stops the loop and waits for it to end.
    ~ImageThread() override;

    // Starts the loop, which looks for a new image every periodMs milliseconds.
    void startWorking(int periodMs);
    // Lets the loop end after its current pass; does not wait for it.
    void stopWorking();
    // Takes a deep copy of the image when the worker is idle; drops it otherwise. The
    // time is when the frame was taken (FrameSource::timestampNow milliseconds); -1 takes
    // the time of the hand-over.
    void setImage(QImage newImage, qint64 timestampMs = -1);

    bool isWorking() const { return running; }
    int period() const { return periodMs; }

signals:
    // Emitted on the worker thread after every processFrame.
    void onProcessImage();

protected:
    void run() override;
    // Runs on the worker thread with the taken image in `image`.
    virtual void processFrame() = 0;
    // For destructors of derived classes: their processFrame must not run on a
    // half-destroyed object, so they end the loop before their members go.
    void finishThread();

    // The taken image and the time it was taken; owned by processFrame while the worker
    // is busy.
    QImage image;
    qint64 imageTimeMs = -1;

private:
    std::atomic<bool> running{false};
    std::atomic<int> periodMs{10};
    // Guards the hand-over of `image` and the two flags.
    QMutex handOver;
    // The picture the next frame is copied into, swapped with `image` at the hand-over.
    QMutex spareLock;
    QImage spare;
    bool ready = true;
    bool hasImage = false;
};

}
