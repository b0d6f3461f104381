#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <mutex>

// End of a camera pipeline: turns every frame into an image for the capture
// widget and passes the frame itself on to the toolkit's video view. Frames are
// taken on the thread that delivers them, so that a busy GUI thread holds no
// camera frame back.
class MyVideoSink : public QVideoSink
{
    Q_OBJECT
public:
    explicit MyVideoSink(QObject* parent = nullptr);
    ~MyVideoSink() override;

    // Receives every frame after it was converted, also when the conversion failed. Set it
    // directly while no frame can arrive, else through setForwardSink.
    QVideoSink* forwardSink = nullptr;
    QImage lastImage;

    // Safe while frames arrive on another thread. A view on another thread than the frames'
    // gets the newest frame when its thread comes to it; frames that came meanwhile are
    // passed over, as a view shows only the newest. Called on the last view's thread, no
    // frame given before the call reaches that view after it, even one already on its way.
    void setForwardSink(QVideoSink* sink);
    // Off: frames are only passed on, and whoever takes them from videoFrameChanged converts
    // what it needs (a camera source hands them on unconverted).
    void setConvertsFrames(bool on) { convertsFrames = on; }

    // The frame as an image; a null image when it cannot be mapped.
    static QImage toImage(const QVideoFrame& frame);

public slots:
    void newFrame(QVideoFrame frame);

signals:
    void newImage(QImage image);

private:
    struct Forwarding;

    void forward(const QVideoFrame& frame);

    ConnectionHelper connections{QString()};
    bool convertsFrames = true;
    std::mutex forwardLock;
    std::shared_ptr<Forwarding> forwarding;
};
