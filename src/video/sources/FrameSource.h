#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVideoFrame>

// Where the frames of a capture come from: a camera, a screen, a network
// stream, or frames that a program makes itself. Every frame carries the time
// it was taken, in milliseconds of timestampNow(). A source may give its frames
// on a thread of its own: whoever takes them must be ready for that.
class FrameSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isActive() const = 0;
    // The frames a second the source is set to give, 0 when it does not say; what it
    // delivers may be slower or come in bursts.
    virtual double nominalFrameRate() const { return 0; }

    // Milliseconds since the epoch as a steady clock counts them: later
    // changes of the system clock do not move it.
    static qint64 timestampNow();

public slots:
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void frameReady(const QImage& image, qint64 timestampMs);
    // A frame still in its source's own layout (a camera's): the taker converts only what
    // it needs of it, and lets go of it soon, since the source may have few such buffers.
    void videoFrameReady(const QVideoFrame& frame, qint64 timestampMs);
    void activeChanged(bool active);
    void errorOccurred(const QString& message);
};
