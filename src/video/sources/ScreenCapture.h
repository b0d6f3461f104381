/*
 * Declares a timer-driven screen source whose start() and stop() both end in setActive, which
 * emits activeChanged only when the state changes.
 */
#pragma once

#include "video/sources/FrameSource.h"

#include <QPointer>
#include <QScreen>

class QTimer;

// Frames of one screen, grabbed on a timer while active.
class ScreenCapture : public FrameSource
{
    Q_OBJECT
public:
    explicit ScreenCapture(QObject* parent = nullptr);

    QScreen* screen() const { return target; }
    void setScreen(QScreen* screen);
    double frameRate() const { return rate; }
    void setFrameRate(double framesPerSecond);

    bool isActive() const override { return active; }
    double nominalFrameRate() const override { return rate; }
    void setActive(bool active);

public slots:
    void start() override { setActive(true); }
    void stop() override { setActive(false); }

private:
    void grab();

    // Turns null when the screen object is deleted; grab() then skips its ticks while the source
    // stays active.
    QPointer<QScreen> target;
    QTimer* timer = nullptr;
    double rate = 30.0;
    bool active = false;
};
