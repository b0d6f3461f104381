/*
 * Converts incoming frames to images, announces them and passes the frames on; one that cannot be
 * mapped leaves lastImage unchanged but is still forwarded.
 */
#include "video/sinks/CustomVideoSink.h"

CustomVideoSink::CustomVideoSink(QObject* parent) : QVideoSink(parent)
{
    connect(this, &QVideoSink::videoFrameChanged, this, &CustomVideoSink::newFrame);
}

void CustomVideoSink::newFrame(QVideoFrame frame)
{
    QVideoFrame copy(frame);
    if (copy.map(QVideoFrame::ReadOnly)) {
        lastImage = copy.toImage();
        emit newImage(lastImage);
        copy.unmap();
    }
    if (forwardSink)
        forwardSink->setVideoFrame(frame);
}
