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

// How long a test lets a loaded machine's encoder take to complete a video file before it
// takes the wait for a hang.
inline constexpr int VideoFileGuardMs = 120000;

// Video widgets made from now on tell a recording stopped only once its file is complete,
// however long the encoder takes: their own wait for it becomes a guard against a hang.
inline void waitForWholeVideoFiles()
{
    VideoWidget::Timing timing = VideoWidget::timing();
    timing.stopWaitMs = VideoFileGuardMs;
    VideoWidget::setTiming(timing);
}
