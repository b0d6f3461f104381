#include "video/image/ImageThread.h"

#include "video/sources/FrameSource.h"

#include <QMutexLocker>

#include <cstring>

namespace NCV {

ImageThread::ImageThread(QObject* parent) : QThread(parent)
{
}

ImageThread::~ImageThread()
{
    finishThread();
}

void ImageThread::finishThread()
{
    stopWorking();
    wait();
}

void ImageThread::startWorking(int period)
{
    periodMs = period;
    running = true;
    start(QThread::InheritPriority);
}

void ImageThread::stopWorking()
{
    running = false;
}

void ImageThread::setImage(QImage newImage, qint64 timestampMs)
{
    const qint64 taken = timestampMs >= 0 ? timestampMs : FrameSource::timestampNow();
    {
        QMutexLocker lock(&handOver);
        if (!ready)
            return;
    }
    // Copied outside the lock and checked again: the worker may have taken a pending
    // image meanwhile, and then this one arrived while it is busy. The copy goes into the
    // spare picture, whose bytes are reused while frames keep their size and nobody else
    // holds it: a camera's frames are large, and each new one would be fresh pages.
    QMutexLocker copying(&spareLock);
    if (spare.size() == newImage.size() && spare.format() == newImage.format()
        && spare.isDetached() && newImage.bytesPerLine() == spare.bytesPerLine()) {
        for (int y = 0; y < newImage.height(); ++y)
            std::memcpy(spare.scanLine(y), newImage.constScanLine(y), size_t(newImage.bytesPerLine()));
        spare.setColorTable(newImage.colorTable());
    } else {
        spare = newImage.copy();
    }
    QMutexLocker lock(&handOver);
    if (!ready)
        return;
    std::swap(image, spare);
    imageTimeMs = taken;
    hasImage = true;
}

void ImageThread::run()
{
    while (running) {
        bool take = false;
        {
            QMutexLocker lock(&handOver);
            if (hasImage) {
                ready = false;
                take = true;
            }
        }
        if (take) {
            processFrame();
            emit onProcessImage();
            QMutexLocker lock(&handOver);
            ready = true;
            hasImage = false;
        }
        const int pause = periodMs;
        if (pause > 0)
            QThread::msleep(unsigned(pause));
        else
            QThread::yieldCurrentThread();
    }
}

}
