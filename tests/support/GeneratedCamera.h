#pragma once

// Header-only, for tests and benchmarks that link the video library.

#include "support/VideoClips.h"
#include "video/sinks/MyVideoSink.h"
#include "video/sources/FrameSource.h"

#include <QList>
#include <QSize>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A camera of the computer as a multimedia back end delivers one, made up: a thread of its
// own hands a frame to a sink (or to whatever takes it) every frame period, in a camera's
// layout, each frame carrying the time it was taken as its start time (microseconds of
// FrameSource::timestampNow), as a camera's frames carry their capture time. It keeps the
// list of the frames it gave.
// By default it hands each frame over itself and waits for the taker, so a taker held up
// gets every frame, late. With buffers (setBuffers), it is a camera and its driver: frames
// are taken on the camera's own clock whatever the taker does, into a few buffers that a
// thread of their own hands over; a frame that finds every buffer still on its way to the
// taker is not kept (dropped()), as a driver with no free buffer drops it.
class GeneratedCamera
{
public:
    struct Given
    {
        int index = 0;
        qint64 takenMs = 0;
    };
    // The picture of frame index, in the camera's layout.
    using Pictures = std::function<QVideoFrame(int index)>;
    // Takes each frame on the camera's thread.
    using Delivery = std::function<void(const QVideoFrame& frame, int index, qint64 takenMs)>;

    GeneratedCamera(MyVideoSink* sink, double framesPerSecond, Pictures pictures)
        : GeneratedCamera(framesPerSecond, std::move(pictures),
                          [sink](const QVideoFrame& frame, int, qint64) {
                              sink->setVideoFrame(frame);
                          })
    {
    }
    GeneratedCamera(double framesPerSecond, Pictures pictures, Delivery delivery)
        : fps(framesPerSecond), pictures(std::move(pictures)), delivery(std::move(delivery))
    {
    }
    ~GeneratedCamera() { stop(); }

    // Before start: 0 hands each frame over on the camera's thread; more, that many buffers.
    void setBuffers(int count) { buffers = std::max(0, count); }

    void start()
    {
        if (thread.joinable())
            return;
        running = true;
        thread = std::thread([this] { run(); });
    }
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    QList<Given> given() const
    {
        std::lock_guard lock(mutex);
        return frames;
    }
    // Frames taken while every buffer was still on its way (with buffers only).
    QList<Given> dropped() const
    {
        std::lock_guard lock(mutex);
        return notKept;
    }

    // Frames showing their index as a bar code (VideoClips::barcodeFrame), converted to the
    // layout: NV12, YUYV, YUV420P (BT.601, limited range, as cameras give them) or BGRX.
    static Pictures barcodes(QSize size, QVideoFrameFormat::PixelFormat layout)
    {
        return [size, layout](int index) {
            return inLayout(VideoClips::barcodeFrame(index, size), layout);
        };
    }

    static QVideoFrame inLayout(const QImage& rgb, QVideoFrameFormat::PixelFormat layout)
    {
        const QImage image = rgb.convertToFormat(QImage::Format_RGB32);
        const int w = image.width() & ~1;
        const int h = image.height() & ~1;
        QVideoFrame frame(QVideoFrameFormat(QSize(w, h), layout));
        if (!frame.map(QVideoFrame::WriteOnly))
            return {};
        const auto pixel = [&](int x, int y) { return image.pixel(x, y); };
        const auto luma = [](QRgb c) {
            return uchar(16 + (66 * qRed(c) + 129 * qGreen(c) + 25 * qBlue(c) + 128) / 256);
        };
        const auto cb = [](QRgb c) {
            return uchar(128 + (-38 * qRed(c) - 74 * qGreen(c) + 112 * qBlue(c) + 128) / 256);
        };
        const auto cr = [](QRgb c) {
            return uchar(128 + (112 * qRed(c) - 94 * qGreen(c) - 18 * qBlue(c) + 128) / 256);
        };
        switch (layout) {
        case QVideoFrameFormat::Format_NV12:
        case QVideoFrameFormat::Format_YUV420P:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    frame.bits(0)[y * frame.bytesPerLine(0) + x] = luma(pixel(x, y));
            for (int y = 0; y < h / 2; ++y) {
                for (int x = 0; x < w / 2; ++x) {
                    const QRgb c = pixel(2 * x, 2 * y);
                    if (layout == QVideoFrameFormat::Format_NV12) {
                        uchar* line = frame.bits(1) + y * frame.bytesPerLine(1);
                        line[2 * x] = cb(c);
                        line[2 * x + 1] = cr(c);
                    } else {
                        frame.bits(1)[y * frame.bytesPerLine(1) + x] = cb(c);
                        frame.bits(2)[y * frame.bytesPerLine(2) + x] = cr(c);
                    }
                }
            }
            break;
        case QVideoFrameFormat::Format_YUYV:
            for (int y = 0; y < h; ++y) {
                uchar* line = frame.bits(0) + y * frame.bytesPerLine(0);
                for (int x = 0; x < w; x += 2) {
                    line[2 * x] = luma(pixel(x, y));
                    line[2 * x + 1] = cb(pixel(x, y));
                    line[2 * x + 2] = luma(pixel(x + 1, y));
                    line[2 * x + 3] = cr(pixel(x, y));
                }
            }
            break;
        default:
            for (int y = 0; y < h; ++y)
                std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y),
                            size_t(w) * 4);
            break;
        }
        frame.unmap();
        return frame;
    }

private:
    void run()
    {
        std::thread handing;
        if (buffers > 0)
            handing = std::thread([this] { handOver(); });
        using namespace std::chrono;
        const auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / fps));
        const auto first = steady_clock::now();
        const qint64 firstMs = FrameSource::timestampNow();
        for (int index = 0; running; ++index) {
            // A camera takes its frames on its own clock; a loaded machine may hand them over
            // late, and then several at once, each with the time it was taken.
            std::this_thread::sleep_until(first + index * period);
            const Given taken{index, firstMs + std::llround(index * 1000.0 / fps)};
            if (buffers > 0) {
                std::lock_guard lock(mutex);
                if (inFlight >= buffers) {
                    notKept.append(taken);
                    continue;
                }
                ++inFlight;
            }
            QVideoFrame frame = pictures(index);
            frame.setStartTime(taken.takenMs * 1000);
            {
                std::lock_guard lock(mutex);
                frames.append(taken);
                if (buffers > 0)
                    waiting.push_back({frame, taken});
            }
            if (buffers > 0)
                ready.notify_one();
            else
                delivery(frame, index, taken.takenMs);
        }
        if (handing.joinable()) {
            {
                std::lock_guard lock(mutex);
                closing = true;
            }
            ready.notify_one();
            handing.join();
        }
    }

    struct Buffered
    {
        QVideoFrame frame;
        Given taken;
    };

    // The buffers taken, handed over in order; each is free again once its taker returns.
    void handOver()
    {
        for (;;) {
            Buffered next;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [this] { return closing || !waiting.empty(); });
                if (waiting.empty()) {
                    closing = false;
                    return;
                }
                next = std::move(waiting.front());
                waiting.pop_front();
            }
            delivery(next.frame, next.taken.index, next.taken.takenMs);
            next.frame = QVideoFrame();
            std::lock_guard lock(mutex);
            --inFlight;
        }
    }

    double fps;
    Pictures pictures;
    Delivery delivery;
    std::atomic<bool> running{false};
    std::thread thread;
    int buffers = 0;
    mutable std::mutex mutex;
    QList<Given> frames;
    QList<Given> notKept;
    std::condition_variable ready;
    std::deque<Buffered> waiting;
    int inFlight = 0;
    bool closing = false;
};
