#pragma once

#include "video/capture/FrameImages.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class VideoRecorder;

// The road of a source's frames through a capture widget, taken on whatever thread the
// source gives them: each frame goes at once to the recorder while one records, and the
// newest waits for the view, which takes it when its own thread comes to it. Frames that
// come meanwhile replace the one waiting: the view drops them, the recording never does.
// A frame the view wants as an image is converted on a thread of the feed's own, so that the
// source's thread only copies what the recorder needs and returns: a camera whose thread
// waits has no free buffer for the frames it takes meanwhile, and drops them.
// Shared by the widget and its source's connections, so a frame on its way while the widget
// goes finds nothing to reach instead of a widget gone.
class CaptureFeed : public std::enable_shared_from_this<CaptureFeed>
{
public:
    struct Frame
    {
        QImage image;
        // A source's frame in its own layout, when it gave one; image is then its
        // conversion, made only when the view wants images.
        QVideoFrame videoFrame;
        qint64 timestampMs = -1;
        // The source that gave it (beginSource).
        quint64 source = 0;
    };
    using Show = std::function<void(const Frame&)>;

    // Frames are shown on the view's thread, through show.
    CaptureFeed(QObject* view, Show show);

    // The recorder frames go to from now on; null: none. Of the frames taken from the start
    // of its record (fromMs) on that came before it was set, the newest is handed to it and
    // any before that are counted lost in it: they belong to its record but missed it. A
    // newest frame taken before the start is handed to it to open its video.
    void setRecorder(VideoRecorder* recorder, qint64 fromMs = -1);
    // No frame goes to this recorder any more (it has ended); another one set since stays.
    void releaseRecorder(VideoRecorder* ended);
    // Whether the view wants images of video frames (to draw them itself or hand them on).
    void setImagesWanted(bool wanted) { imagesWanted = wanted; }
    // The view goes: nothing more is shown or recorded through this feed.
    void detach();
    // A new source begins (or none): what the feed takes from now on is the frames given with
    // the identity returned. The frames of the sources before it say nothing of its frames;
    // those still on their way are neither recorded nor shown, wherever they wait. On the
    // view's thread, so that none is shown after the call.
    quint64 beginSource();
    quint64 currentSource() const { return current.load(); }

    // Any thread; source is the identity beginSource gave the frame's source.
    void take(const QImage& image, qint64 timestampMs, quint64 source);
    void take(const QVideoFrame& frame, qint64 timestampMs, quint64 source);

private:
    void offer(Frame frame);
    // On the conversion thread: converts the frame waiting for it, and the newer ones that
    // came meanwhile, and hands each to the view.
    void convertWaiting();
    // Posts the newest frame to the view unless a post is on its way. Called with viewLock held.
    void postNewest();
    // Called with recorderLock held.
    void noteTaken(const Frame& frame);
    void showNewest();
    QImage imageOf(const QVideoFrame& frame);

    // The source whose frames are taken; changed with both locks held, so either lock alone
    // reads it.
    std::atomic<quint64> current{0};

    std::mutex recorderLock;
    VideoRecorder* recorder = nullptr;
    // When the last frames given were taken, newest last (a ring): the stamp given, and the
    // source's own time where the frame carried one (-1 else). It holds every frame of a
    // record that comes while its file is being opened, however long a loaded computer
    // takes: a minute of frames at 60 a second.
    static constexpr int RecentFrames = 4096;
    struct Taken
    {
        qint64 stampMs = -1;
        qint64 sourceUs = -1;
    };
    std::vector<Taken> recent = std::vector<Taken>(RecentFrames);
    qint64 recentCount = 0;
    // The newest frame given, for a recorder set after it came.
    Frame last;
    // The format of the video frames for which memory was last prepared (PictureBuffer).
    QVideoFrameFormat prepared;
    std::atomic<bool> imagesWanted{false};
    std::mutex viewLock;
    QObject* view = nullptr;
    Show show;
    Frame newest;
    bool posted = false;
    // The newest frame waiting to be converted for the view, and whether the conversion
    // thread is at work.
    Frame toConvert;
    bool converting = false;
    // The view's images, written again once it has let them go; taken by one thread at a time
    // (the conversion thread, or the view's own when the source gives frames there).
    std::mutex imagesLock;
    FrameImages images;
};
