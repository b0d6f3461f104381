/*
 * Passes valid frames from its sink on as a signal, on the thread that delivers them. For that
 * thread's sake active is atomic and a mutex guards the clock tie.
 */
#include "video/sources/VideoFrameSource.h"

#include "video/sinks/MyVideoSink.h"

VideoFrameSource::VideoFrameSource(QObject* parent) : FrameSource(parent)
{
    videoSink = new MyVideoSink(this);
    // The taker converts what it needs; the sink only passes the frames on.
    videoSink->setConvertsFrames(false);
    connect(videoSink, &QVideoSink::videoFrameChanged, this, &VideoFrameSource::frameArrived,
            Qt::DirectConnection);
}

void VideoFrameSource::start()
{
    if (active.exchange(true))
        return;
    emit activeChanged(true);
}

void VideoFrameSource::stop()
{
    if (!active.exchange(false))
        return;
    emit activeChanged(false);
}

qint64 VideoFrameSource::stampOf(const QVideoFrame& frame)
{
    const qint64 arrivalUs = timestampNow() * 1000;
    const qint64 startUs = frame.startTime();
    if (startUs < 0)
        return arrivalUs / 1000;
    std::lock_guard lock(clockTie);
    // Start 0 arriving at 1000000 ties the offset to 1000000. Start 33000 arriving at 1043000 is
    // stamped 1033 ms, 10 ms before its arrival. Start 66000 arriving at 1061000 lowers the offset
    // to 995000 and is stamped 1061.
    if (!tied || startUs < lastStartUs || arrivalUs - startUs < offsetUs) {
        tied = true;
        offsetUs = arrivalUs - startUs;
    }
    lastStartUs = startUs;
    return (startUs + offsetUs) / 1000;
}

void VideoFrameSource::frameArrived(const QVideoFrame& frame)
{
    if (!active || !frame.isValid())
        return;
    emit videoFrameReady(frame, stampOf(frame));
}
