#pragma once

#include "tracking/model/QuendorModel.h"

#include <QImage>

// A tracker whose per-frame step runs on the caller's thread, one frame at a time,
// for tests and benchmarks that must know which frame was processed.
class SteppedTracker : public QuendorModel
{
public:
    using QuendorModel::QuendorModel;

    // timeMs is when the frame was taken; -1 takes the tracker's clock.
    void step(const QImage& frame, qint64 timeMs = -1)
    {
        image = frame;
        imageTimeMs = timeMs;
        processFrame();
    }
};
