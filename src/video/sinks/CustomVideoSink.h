#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>

// A frame sink like MyVideoSink that hands its converted image out by reference.
class CustomVideoSink : public QVideoSink
{
    Q_OBJECT
public:
    explicit CustomVideoSink(QObject* parent = nullptr);

    QVideoSink* forwardSink = nullptr;
    QImage lastImage;

public slots:
    void newFrame(QVideoFrame frame);

signals:
    // The receiver gets the sink's own image; it is replaced by the next frame.
    void newImage(QImage& image);
};
