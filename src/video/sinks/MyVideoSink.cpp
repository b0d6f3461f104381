#include "video/sinks/MyVideoSink.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

// The newest frame waiting for a view on another thread, and whether a call to hand it over
// is on its way there. Let go once the view is set again: a call still on its way then hands
// nothing over, so a view kept for the next source never shows a frame of this one.
struct MyVideoSink::Forwarding
{
    std::mutex mutex;
    QVideoFrame newest;
    bool posted = false;
    bool letGo = false;
};

MyVideoSink::MyVideoSink(QObject* parent)
    : QVideoSink(parent), forwarding(std::make_shared<Forwarding>())
{
    connections << connect(this, &QVideoSink::videoFrameChanged, this, &MyVideoSink::newFrame,
                           Qt::DirectConnection);
}

MyVideoSink::~MyVideoSink()
{
    setForwardSink(nullptr);
    connections.clear();
}

void MyVideoSink::setForwardSink(QVideoSink* sink)
{
    std::lock_guard lock(forwardLock);
    forwardSink = sink;
    {
        // A hand-over still on its way to the last view is void: that view may be the next
        // one too, and this frame is no longer what it shows.
        std::lock_guard going(forwarding->mutex);
        forwarding->letGo = true;
        forwarding->newest = QVideoFrame();
    }
    forwarding = std::make_shared<Forwarding>();
}

QImage MyVideoSink::toImage(const QVideoFrame& frame)
{
    QVideoFrame copy(frame);
    QImage image;
    if (copy.map(QVideoFrame::ReadOnly)) {
        if (copy.isMapped() && copy.isValid())
            image = copy.toImage();
        copy.unmap();
    }
    return image;
}

void MyVideoSink::newFrame(QVideoFrame frame)
{
    if (convertsFrames) {
        const QImage image = toImage(frame);
        if (!image.isNull()) {
            lastImage = image;
            emit newImage(lastImage);
        }
    }
    forward(frame);
}

void MyVideoSink::forward(const QVideoFrame& frame)
{
    std::lock_guard lock(forwardLock);
    QVideoSink* target = forwardSink;
    if (!target)
        return;
    if (target->thread() == QThread::currentThread()) {
        target->setVideoFrame(frame);
        return;
    }
    const std::shared_ptr<Forwarding> shared = forwarding;
    std::lock_guard waiting(shared->mutex);
    shared->newest = frame;
    if (std::exchange(shared->posted, true))
        return;
    // Posted while the target is known alive (clearing it takes the same lock); a target
    // gone by the time its thread comes to it takes the call with it. Whoever sets the view
    // again does so on the view's thread, so a call that finds its hand-over still current
    // hands the frame over before the view is set again.
    QMetaObject::invokeMethod(target, [target, shared] {
        QVideoFrame newest;
        {
            std::lock_guard lock(shared->mutex);
            newest = std::exchange(shared->newest, QVideoFrame());
            shared->posted = false;
            if (shared->letGo)
                return;
        }
        target->setVideoFrame(newest);
    }, Qt::QueuedConnection);
}
