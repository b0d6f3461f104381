#pragma once

#include "video/capture/VideoWidget.h"

// Video widgets made from now on never look for a camera by themselves: their
// first selection and their camera check wait an hour, so a test's own frame
// sources are the only ones.
inline void holdVideoWidgetTimers()
{
    VideoWidget::Timing timing = VideoWidget::timing();
    timing.firstSelectMs = 3600 * 1000;
    timing.cameraCheckMs = 3600 * 1000;
    VideoWidget::setTiming(timing);
}
