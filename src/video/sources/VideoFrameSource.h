#pragma once

#include "video/sources/FrameSource.h"

#include <QVideoFrame>

#include <atomic>
#include <mutex>

class MyVideoSink;

// Frames that arrive as video frames in a sink, on whatever thread the one who delivers
// them uses: a camera's, whose multimedia back end hands every frame to the sink. Each frame
// goes on at once on that thread, unconverted (videoFrameReady), stamped with the time its
// source took it, so that no frame waits for the GUI thread and none is converted that
// nobody needs.
class VideoFrameSource : public FrameSource
{
    Q_OBJECT
public:
    explicit VideoFrameSource(QObject* parent = nullptr);

    MyVideoSink* sink() const { return videoSink; }
    bool isActive() const override { return active; }
    double nominalFrameRate() const override { return rate; }
    void setNominalFrameRate(double value) { rate = value; }

    // When a frame was taken, in milliseconds of timestampNow(): its own start time placed on
    // that clock, where it carries one, never later than its arrival; else its arrival. The
    // clocks are tied where a frame came soonest after its start, and again when the frames'
    // times begin anew (a restarted stream).
    qint64 stampOf(const QVideoFrame& frame);

public slots:
    void start() override;
    void stop() override;

protected:
    // Whether frames go on; a camera says itself when it is active.
    void setDelivering(bool on) { active = on; }

private:
    void frameArrived(const QVideoFrame& frame);

    MyVideoSink* videoSink = nullptr;
    std::atomic<bool> active{false};
    double rate = 0;
    std::mutex clockTie;
    bool tied = false;
    qint64 offsetUs = 0;
    qint64 lastStartUs = -1;
};
