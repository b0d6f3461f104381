/*
 * Drives one camera of the computer and picks the format it captures in. The frames do not pass
 * through this code: the camera is made as a child of the base class's sink, and the base class
 * emits what that sink receives while delivering is on. The format choice walks over Tries in
 * order and searches the camera's list for each entry through findFormat; trySelectFormat sets the
 * hit on the camera, while chooseFormat only returns its index.
 */
#include "video/sources/CameraFrameSource.h"

#include "video/sinks/MyVideoSink.h"

#include <QCamera>
#include <QCameraFormat>
#include <QDebug>

namespace {

struct FormatTry
{
    bool wanted; // the wanted resolution, else 1920 x 1080
    int minFrameRate;
    QVideoFrameFormat::PixelFormat pixelFormat;
};

// The order is the preference: the first entry with a match wins. Say 1280 x 720 is wanted and the
// camera offers 1280 x 720 and 1920 x 1080, both NV12 at 30: the four tries at 60 fail and the
// last takes 1920 x 1080.
const FormatTry Tries[] = {
    {true, 60, QVideoFrameFormat::Format_YUYV},
    {true, 60, QVideoFrameFormat::Format_NV12},
    {false, 60, QVideoFrameFormat::Format_YUYV},
    {true, 60, QVideoFrameFormat::Format_YUV420P},
    {false, 30, QVideoFrameFormat::Format_YUV420P},
};

}

CameraFrameSource::CameraFrameSource(const QCameraDevice& device, QObject* parent)
    : VideoFrameSource(parent)
{
    cam = new QCamera(device, sink());
    connect(cam, &QCamera::activeChanged, this, &FrameSource::activeChanged);
}

bool CameraFrameSource::isActive() const
{
    return cam->isActive();
}

double CameraFrameSource::nominalFrameRate() const
{
    return double(cam->cameraFormat().maxFrameRate());
}

void CameraFrameSource::start()
{
    // Delivering is on before the camera starts, else frameArrived would drop frames that come at
    // once. activeChanged comes from the camera, not from here.
    setDelivering(true);
    cam->start();
}

void CameraFrameSource::stop()
{
    cam->stop();
    setDelivering(false);
}

QList<CameraFormatInfo> CameraFrameSource::formats() const
{
    QList<CameraFormatInfo> list;
    for (const QCameraFormat& format : cam->cameraDevice().videoFormats())
        list.append({format.resolution(), format.minFrameRate(), format.maxFrameRate(),
                     format.pixelFormat()});
    return list;
}

int CameraFrameSource::findFormat(const QList<CameraFormatInfo>& formats, int width, int height,
                                  int minFrameRate, QVideoFrameFormat::PixelFormat pixelFormat)
{
    // Zero or less falls back for each side on its own, so an invalid QSize (-1 x -1) asks for
    // 1920 x 1080.
    const int w = width > 0 ? width : 1920;
    const int h = height > 0 ? height : 1080;
    qDebug() << "TRY SELECT" << w << h << minFrameRate << pixelFormat;
    for (int i = 0; i < formats.size(); ++i) {
        const CameraFormatInfo& format = formats[i];
        if (format.resolution.width() > 1920 || format.resolution.width() < 640)
            continue;
        qDebug() << "CAM res" << format.resolution << format.maxFrameRate << format.pixelFormat;
        if (format.resolution.width() == w && format.resolution.height() == h
            && format.maxFrameRate >= minFrameRate
            && (format.pixelFormat == QVideoFrameFormat::Format_NV12
                || format.pixelFormat == pixelFormat))
            return i;
    }
    return -1;
}

int CameraFrameSource::chooseFormat(const QList<CameraFormatInfo>& formats, QSize resolution)
{
    for (const FormatTry& attempt : Tries) {
        const QSize size = attempt.wanted ? resolution : QSize(1920, 1080);
        const int found = findFormat(formats, size.width(), size.height(), attempt.minFrameRate,
                                     attempt.pixelFormat);
        if (found >= 0)
            return found;
    }
    return -1;
}

bool CameraFrameSource::trySelectFormat(int width, int height, int minFrameRate,
                                        QVideoFrameFormat::PixelFormat pixelFormat)
{
    const int found = findFormat(formats(), width, height, minFrameRate, pixelFormat);
    if (found < 0)
        return false;
    // The index found in formats() holds for videoFormats() too, since formats() copies that list
    // entry by entry in the same order.
    const QCameraFormat format = cam->cameraDevice().videoFormats().at(found);
    qDebug() << "SET CAMERA FORMAT 2" << format.resolution() << format.minFrameRate() << "-"
             << format.maxFrameRate() << "fps" << format.pixelFormat();
    cam->setCameraFormat(format);
    return true;
}

void CameraFrameSource::selectFormat(QSize resolution)
{
    int attempt = 0;
    for (const FormatTry& next : Tries) {
        if (++attempt == 4) {
            const QCameraFormat current = cam->cameraFormat();
            qDebug() << "SEL!" << current.resolution() << current.minFrameRate() << "-"
                     << current.maxFrameRate() << "fps" << current.pixelFormat();
        }
        const QSize size = next.wanted ? resolution : QSize(1920, 1080);
        if (trySelectFormat(size.width(), size.height(), next.minFrameRate, next.pixelFormat))
            return;
    }
}
