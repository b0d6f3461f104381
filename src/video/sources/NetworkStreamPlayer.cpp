/*
 * Reads and decodes a network video stream on a thread made by play() and hands the images to the
 * player's own thread. play() creates a Reader that the player and the thread share; Reader::read
 * opens the stream, decodes it and sends images and failures through post(), which queues a call
 * on the player. That call has an effect only while the same Reader is still the player's current
 * one, so nothing from a stopped stream reaches frameArrived or readerFailed. stop() must come
 * before play() can start anew, also when reading has ended by itself.
 */
#include "video/sources/NetworkStreamPlayer.h"

#include "video/codec/LibavSupport.h"

#include <QMetaObject>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Only network protocols: a stream address must not reach local files or
// programs, also not through a playlist that a server sends.
const char* const ProtocolWhitelist =
    "http,https,tcp,tls,udp,rtp,srtp,rtsp,rtsps,rtmp,rtmps,httpproxy,crypto";

// Decoded frames waiting for the GUI thread; more are dropped, so a slow
// receiver sees the newest frames instead of a growing backlog.
constexpr int MaxFramesInFlight = 2;

}

// State shared by one reading thread and the player. The thread holds a shared pointer to it, so
// it outlives the player if the thread has to be left behind. Both sides use stopping and inFlight
// without the mutex, which guards owner and finished.
struct NetworkStreamPlayer::Reader
{
    std::atomic<bool> stopping{false};
    std::atomic<int> inFlight{0};
    std::atomic<qint64> openDeadline{0};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Cleared by the player when it lets the reader go; guarded by mutex.
    NetworkStreamPlayer* owner = nullptr;
    std::thread thread;

    // libav calls this while it blocks; 1 makes the blocking call give up. A deadline of 0 means
    // none. With 10000 ms allowed and opening begun at 50000, calls are broken off once the clock
    // is past 60000.
    static int interrupt(void* opaque)
    {
        auto* reader = static_cast<Reader*>(opaque);
        if (reader->stopping)
            return 1;
        const qint64 deadline = reader->openDeadline;
        return deadline > 0 && FrameSource::timestampNow() > deadline ? 1 : 0;
    }

    // Holding the mutex keeps the player alive between the check of owner and the queuing, since
    // stop(), which the destructor runs, needs the mutex to clear owner. The queued call holds the
    // Reader weakly and compares it again, as stop() or a new play() may have come in between.
    template<typename Call>
    void post(const std::shared_ptr<Reader>& self, Call call)
    {
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        NetworkStreamPlayer* target = owner;
        std::weak_ptr<Reader> weak = self;
        QMetaObject::invokeMethod(target, [target, weak, call] {
            const std::shared_ptr<Reader> current = weak.lock();
            if (current && target->reader == current)
                call(target, current.get());
        }, Qt::QueuedConnection);
    }

    void fail(const std::shared_ptr<Reader>& self, const QString& message)
    {
        // Stopping breaks off a blocking call with an error of its own, which is no failure to
        // report.
        if (stopping)
            return;
        post(self, [message](NetworkStreamPlayer* player, Reader*) {
            player->readerFailed(message);
        });
    }

    void run(const std::shared_ptr<Reader>& self, const QByteArray& address, int openTimeoutMs)
    {
        read(self, address, openTimeoutMs);
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }

    void read(const std::shared_ptr<Reader>& self, const QByteArray& address, int openTimeoutMs)
    {
        Libav::init();
        AVFormatContext* context = avformat_alloc_context();
        if (!context)
            return fail(self, QStringLiteral("Out of memory"));
        context->interrupt_callback.callback = &Reader::interrupt;
        context->interrupt_callback.opaque = this;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", ProtocolWhitelist, 0);
        av_dict_set(&options, "rw_timeout", "5000000", 0);
        openDeadline = FrameSource::timestampNow() + openTimeoutMs;
        int result = avformat_open_input(&context, address.constData(), nullptr, &options);
        av_dict_free(&options);
        // A failed avformat_open_input has already freed the context, so nothing may use it on
        // this path.
        if (result < 0)
            return fail(self, Libav::errorText(result));
        Libav::FormatInput input(context);
        result = avformat_find_stream_info(context, nullptr);
        // Cleared once the stream is open, or later reads would be broken off when the opening
        // time has passed.
        openDeadline = 0;
        if (result < 0)
            return fail(self, Libav::errorText(result));
        const AVCodec* codec = nullptr;
        const int streamIndex = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (streamIndex < 0 || !codec)
            return fail(self, QStringLiteral("The stream has no video"));
        Libav::CodecContext decoder(avcodec_alloc_context3(codec));
        if (!decoder)
            return fail(self, QStringLiteral("Out of memory"));
        avcodec_parameters_to_context(decoder.get(), context->streams[streamIndex]->codecpar);
        decoder->thread_count = 1;
        result = avcodec_open2(decoder.get(), codec, nullptr);
        if (result < 0)
            return fail(self, Libav::errorText(result));

        Libav::Packet packet = Libav::makePacket();
        Libav::Frame frame = Libav::makeFrame();
        Libav::Scaler scaler;
        while (!stopping) {
            result = av_read_frame(context, packet.get());
            if (result < 0)
                return fail(self, result == AVERROR_EOF ? QStringLiteral("The stream ended")
                                                        : Libav::errorText(result));
            if (packet->stream_index == streamIndex
                && avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
                while (!stopping && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                    // Frames over the limit are still taken out of the decoder but not converted:
                    // with two waiting, the third is dropped here, until frameArrived lowers
                    // inFlight.
                    if (inFlight >= MaxFramesInFlight)
                        continue;
                    const QImage image = Libav::toImage(frame.get(), scaler);
                    if (image.isNull())
                        continue;
                    ++inFlight;
                    const qint64 taken = FrameSource::timestampNow();
                    post(self, [image, taken](NetworkStreamPlayer* player, Reader*) {
                        player->frameArrived(image, taken);
                    });
                }
            }
            av_packet_unref(packet.get());
        }
    }
};

NetworkStreamPlayer::NetworkStreamPlayer(QObject* parent) : FrameSource(parent)
{
}

NetworkStreamPlayer::~NetworkStreamPlayer()
{
    stop();
}

bool NetworkStreamPlayer::isSupported(const QUrl& address)
{
    static const QStringList schemes = {
        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtsp"),
        QStringLiteral("rtsps"), QStringLiteral("rtmp"), QStringLiteral("rtmps"),
        QStringLiteral("rtp"), QStringLiteral("udp"), QStringLiteral("tcp")};
    return address.isValid() && !address.host().isEmpty()
           && schemes.contains(address.scheme().toLower());
}

void NetworkStreamPlayer::setSource(const QUrl& source)
{
    stop();
    url = source;
}

bool NetworkStreamPlayer::isActive() const
{
    return reader != nullptr;
}

void NetworkStreamPlayer::play()
{
    if (reader || url.isEmpty())
        return;
    if (!isSupported(url)) {
        readerFailed(QStringLiteral("Unsupported stream address"));
        return;
    }
    auto next = std::make_shared<Reader>();
    // Set before the thread starts, since post() drops everything without an owner. The thread's
    // copy of next keeps the Reader alive until run() returns.
    next->owner = this;
    reader = next;
    const QByteArray address = url.toEncoded();
    const int timeout = openTimeoutMs;
    next->thread = std::thread([next, address, timeout] { next->run(next, address, timeout); });
    emit activeChanged(true);
}

void NetworkStreamPlayer::stop()
{
    if (!reader)
        return;
    // The player lets go first, so calls already queued no longer match. Then stopping ends the
    // loops and the blocking libav calls, and clearing owner prevents new posts. wait_for gives
    // the mutex up while it waits, as run() needs it to set finished.
    std::shared_ptr<Reader> leaving = std::move(reader);
    reader.reset();
    leaving->stopping = true;
    bool finished;
    {
        std::unique_lock lock(leaving->mutex);
        leaving->owner = nullptr;
        // Reading stops within a fraction of a second; only a name lookup can
        // hold it longer, and then the thread is left to end by itself.
        finished = leaving->done.wait_for(lock, std::chrono::seconds(1),
                                          [&] { return leaving->finished; });
    }
    if (finished)
        leaving->thread.join();
    else
        leaving->thread.detach();
    emit activeChanged(false);
}

void NetworkStreamPlayer::frameArrived(const QImage& image, qint64 timestampMs)
{
    // Lowers the count that read() raised for this image, which lets it convert another.
    if (reader)
        --reader->inFlight;
    lastReportedError.clear();
    emit frameReady(image, timestampMs);
}

void NetworkStreamPlayer::readerFailed(const QString& message)
{
    // The same failure at the same address is told once.
    const QString key = url.toString() + QLatin1Char('\n') + message;
    if (key == lastReportedError)
        return;
    lastReportedError = key;
    emit errorOccurred(message);
}
