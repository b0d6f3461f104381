#pragma once

#include "video/sources/VideoFrameSource.h"

#include <QCameraDevice>
#include <QList>
#include <QSize>
#include <QVideoFrameFormat>

class QCamera;

// What the format choice reads of a camera format.
struct CameraFormatInfo
{
    QSize resolution;
    float minFrameRate = 0;
    float maxFrameRate = 0;
    QVideoFrameFormat::PixelFormat pixelFormat = QVideoFrameFormat::Format_Invalid;
};

// Frames of a camera of the computer: the camera delivers video frames into
// its sink (the application's own), from which they go on as they came. The owner
// puts camera and sink into a capture session.
class CameraFrameSource : public VideoFrameSource
{
    Q_OBJECT
public:
    explicit CameraFrameSource(const QCameraDevice& device, QObject* parent = nullptr);

    QCamera* camera() const { return cam; }
    bool isActive() const override;
    // The highest rate of the camera's format.
    double nominalFrameRate() const override;

    // Sets the camera format that matches; false leaves the format as it is.
    bool trySelectFormat(int width, int height, int minFrameRate,
                         QVideoFrameFormat::PixelFormat pixelFormat);
    // Tries the capture formats in their order of preference, the wanted
    // resolution first; the camera keeps its format when none fits.
    void selectFormat(QSize resolution);

    // Index of the first format that a try takes, or -1. Formats wider than
    // 1920 or narrower than 640 are never taken; NV12 always fits the pixel format.
    static int findFormat(const QList<CameraFormatInfo>& formats, int width, int height,
                          int minFrameRate, QVideoFrameFormat::PixelFormat pixelFormat);
    // The format the whole order of tries settles on, or -1.
    static int chooseFormat(const QList<CameraFormatInfo>& formats, QSize resolution);

public slots:
    void start() override;
    void stop() override;

private:
    QList<CameraFormatInfo> formats() const;

    QCamera* cam = nullptr;
};
