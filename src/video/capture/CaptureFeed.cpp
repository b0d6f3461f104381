#include "video/capture/CaptureFeed.h"

#include "video/codec/PictureBuffer.h"
#include "video/codec/RawPicture.h"
#include "video/codec/VideoRecorder.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace {

// Threads of their own for the views' conversions: the shared pool also runs long jobs (an
// encoder's probe takes seconds) that a picture would wait behind.
QThreadPool& conversions()
{
    static QThreadPool pool;
    return pool;
}

}

CaptureFeed::CaptureFeed(QObject* view, Show show) : view(view), show(std::move(show))
{
}

void CaptureFeed::setRecorder(VideoRecorder* next, qint64 fromMs)
{
    std::lock_guard lock(recorderLock);
    recorder = next;
    if (!next || fromMs < 0)
        return;
    // The frames before the newest are gone: the recorder counts as lost those its record's
    // time holds, told as it places its frames (a source with a clock of its own stamped its
    // first frames late, until frames came sooner). The newest is handed on to be placed.
    // A stamp is never earlier than when its frame was taken, so one stamped before the start
    // was taken before it.
    const int count = int(std::min<qint64>(recentCount, RecentFrames));
    for (int back = count - 1; back >= 1; --back) {
        const Taken& taken = recent[size_t((recentCount - 1 - back) % RecentFrames)];
        if (taken.stampMs >= fromMs)
            next->addMissedFrame(taken.stampMs, taken.sourceUs);
    }
    if (recentCount > 0 && last.timestampMs >= 0) {
        if (last.videoFrame.isValid())
            next->addFrame(last.videoFrame, last.timestampMs);
        else
            next->addFrame(last.image, last.timestampMs);
    }
}

quint64 CaptureFeed::beginSource()
{
    std::scoped_lock lock(recorderLock, viewLock);
    recentCount = 0;
    last = Frame();
    // A call to show the newest may be on its way: it finds nothing.
    newest = Frame();
    toConvert = Frame();
    return ++current;
}

void CaptureFeed::noteTaken(const Frame& frame)
{
    recent[size_t(recentCount % RecentFrames)] = {
        frame.timestampMs, frame.videoFrame.isValid() ? frame.videoFrame.startTime() : -1};
    ++recentCount;
    last = frame;
}

void CaptureFeed::releaseRecorder(VideoRecorder* ended)
{
    std::lock_guard lock(recorderLock);
    if (recorder == ended)
        recorder = nullptr;
}

void CaptureFeed::detach()
{
    {
        std::lock_guard lock(viewLock);
        view = nullptr;
        newest = Frame();
        toConvert = Frame();
    }
    std::lock_guard lock(recorderLock);
    recorder = nullptr;
    last = Frame();
}

void CaptureFeed::take(const QImage& image, qint64 timestampMs, quint64 source)
{
    if (image.isNull())
        return;
    Frame frame{image, QVideoFrame(), timestampMs, source};
    {
        std::lock_guard lock(recorderLock);
        if (source != current)
            return;
        noteTaken(frame);
        if (recorder)
            recorder->addFrame(image, timestampMs);
    }
    offer(std::move(frame));
}

void CaptureFeed::take(const QVideoFrame& frame, qint64 timestampMs, quint64 source)
{
    if (!frame.isValid())
        return;
    Frame shown{QImage(), frame, timestampMs, source};
    qsizetype newPictures = 0;
    {
        std::lock_guard lock(recorderLock);
        if (source != current)
            return;
        noteTaken(shown);
        if (recorder)
            recorder->addFrame(frame, timestampMs);
        if (const QVideoFrameFormat format = frame.surfaceFormat();
            format.frameSize() != prepared.frameSize()
            || format.pixelFormat() != prepared.pixelFormat()) {
            prepared = format;
            newPictures = RawPicture::bytesOf(format);
        }
    }
    // A recording's first pictures are copied into memory made ready meanwhile, so that the
    // camera's thread does not wait for memory new to the process.
    if (newPictures > 0)
        conversions().start([newPictures] {
            PictureBuffer::prepare(newPictures, VideoRecorder::MinQueueFrames);
        });
    offer(std::move(shown));
}

void CaptureFeed::offer(Frame frame)
{
    std::unique_lock lock(viewLock);
    // A source that ended while its frame was on its way here.
    if (!view || frame.source != current)
        return;
    if (view->thread() == QThread::currentThread()) {
        // Already where the view is: shown now, converted there only if it wants an image.
        const Show showNow = show;
        lock.unlock();
        if (imagesWanted && frame.image.isNull())
            frame.image = imageOf(frame.videoFrame);
        showNow(frame);
        return;
    }
    if (imagesWanted && frame.image.isNull()) {
        // Only for frames the view will take: while a converted one waits for it, the others
        // are passed over (it takes the waiting one), so a view behind costs nothing. One
        // that a new source emptied waits for nothing: the call on its way shows this frame.
        if (posted && (!newest.image.isNull() || newest.videoFrame.isValid()))
            return;
        toConvert = std::move(frame);
        if (std::exchange(converting, true))
            return;
        std::weak_ptr<CaptureFeed> self = weak_from_this();
        conversions().start([self] {
            if (const std::shared_ptr<CaptureFeed> feed = self.lock())
                feed->convertWaiting();
        });
        return;
    }
    newest = std::move(frame);
    postNewest();
}

void CaptureFeed::convertWaiting()
{
    for (;;) {
        Frame frame;
        {
            std::lock_guard lock(viewLock);
            if (!view || !toConvert.videoFrame.isValid()) {
                toConvert = Frame();
                converting = false;
                return;
            }
            frame = std::exchange(toConvert, Frame());
        }
        frame.image = imageOf(frame.videoFrame);
        std::lock_guard lock(viewLock);
        if (!view) {
            converting = false;
            return;
        }
        if (frame.source != current)
            continue;
        newest = std::move(frame);
        postNewest();
    }
}

QImage CaptureFeed::imageOf(const QVideoFrame& frame)
{
    std::lock_guard lock(imagesLock);
    return images.convert(frame);
}

void CaptureFeed::postNewest()
{
    if (std::exchange(posted, true))
        return;
    // Posted while the view is known alive (it detaches under the same lock); a view gone by
    // the time its thread comes to it takes the call with it.
    std::weak_ptr<CaptureFeed> self = weak_from_this();
    QMetaObject::invokeMethod(view, [self] {
        if (const std::shared_ptr<CaptureFeed> feed = self.lock())
            feed->showNewest();
    }, Qt::QueuedConnection);
}

void CaptureFeed::showNewest()
{
    Frame frame;
    Show showNow;
    {
        std::lock_guard lock(viewLock);
        posted = false;
        if (!view)
            return;
        frame = std::exchange(newest, Frame());
        showNow = show;
    }
    // The view's own thread begins a source, so a frame of the one before it is never shown
    // after that.
    if ((frame.image.isNull() && !frame.videoFrame.isValid()) || frame.source != current)
        return;
    showNow(frame);
}
