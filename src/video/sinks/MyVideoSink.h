#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>

// End of a camera pipeline: turns every frame into an image for the capture
// widget and passes the frame itself on to the toolkit's video view.
class MyVideoSink : public QVideoSink
{
    Q_OBJECT
public:
    explicit MyVideoSink(QObject* parent = nullptr);
    ~MyVideoSink() override;

    // Receives every frame after it was converted, also when the conversion failed.
    QVideoSink* forwardSink = nullptr;
    QImage lastImage;

public slots:
    void newFrame(QVideoFrame frame);

signals:
    void newImage(QImage image);

private:
    ConnectionHelper connections{QString()};
};
