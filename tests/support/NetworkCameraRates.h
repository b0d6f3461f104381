#pragma once

// Header-only, for tests that link the video library.

#include "support/MjpegServer.h"
#include "video/capture/VideoWidget.h"

#include <QSignalSpy>
#include <QTest>

// The camera rates a network camera's recording is checked at: slower, equal to and
// faster than the rate it is recorded at.
inline void addNetworkCameraRates()
{
    QTest::addColumn<int>("cameraRate");
    for (int rate : {5, 12, 25, 30})
        QTest::addRow("%d fps", rate) << rate;
}

// Shows the server's stream in the widget; true once its first frames arrived.
inline bool showNetworkCamera(VideoWidget* widget, const MjpegServer& server)
{
    QSignalSpy frames(widget, &VideoWidget::fetchFrame);
    widget->setPreferredCamera(QStringLiteral("network:") + server.url());
    widget->selectCam();
    return QTest::qWaitFor([&] { return frames.count() >= 3; }, TestWaitGuardMs);
}
