#include "video/sinks/MyVideoSink.h"

MyVideoSink::MyVideoSink(QObject* parent) : QVideoSink(parent)
{
    connections << connect(this, &QVideoSink::videoFrameChanged, this, &MyVideoSink::newFrame);
}

MyVideoSink::~MyVideoSink()
{
    forwardSink = nullptr;
    connections.clear();
}

void MyVideoSink::newFrame(QVideoFrame frame)
{
    QVideoFrame copy(frame);
    if (copy.map(QVideoFrame::ReadOnly)) {
        if (copy.isMapped() && copy.isValid()) {
            lastImage = copy.toImage();
            emit newImage(lastImage);
        }
        copy.unmap();
    }
    if (forwardSink)
        forwardSink->setVideoFrame(frame);
}
