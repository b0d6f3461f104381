/*
 * Turns a local video file into a sequence of images with millisecond positions, using libavformat
 * to read packets and libavcodec to decode them. Opening picks one video stream and works out its
 * rate, duration and size; reading then pulls frames through a receive-or-feed loop, derives a
 * start time for each and converts it to an image. Seeking jumps to a key frame, decodes forward
 * to the wanted frame and leaves what it decoded in a small queue that reading empties first. The
 * time of an unstamped frame depends on the frame before it, so frames must be timed in the order
 * they are shown.
 */
#include "video/codec/VideoFileDecoder.h"

#include "video/codec/LibavSupport.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <deque>

namespace {

// A stream whose nominal rate differs from its average by more than this share has a
// variable rate.
constexpr double VariableRateTolerance = 0.05;

}

struct VideoFileDecoder::Private
{
    Libav::FormatInput input;
    Libav::CodecContext decoder;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    // In the stream's time base: subtracted from frame timestamps and added to seek targets, so
    // positions count from zero.
    int64_t startPts = 0;
    Libav::Packet packet;
    Libav::Scaler scaler;
    // Frames already decoded by a seek, handed out before decoding goes on.
    std::deque<Libav::Frame> held;
    bool inputEnded = false;
    // Start of the frame timed last, in microseconds; -1 after opening or seeking, when there is
    // none to count on from.
    int64_t lastUs = -1;
    double rate = 0;
    qint64 duration = 0;
    QSize size;

    bool decodeNext(AVFrame* frame);
    int64_t startUs(const AVFrame* frame);
    bool seekStream(int64_t timestamp);
};

VideoFileDecoder::VideoFileDecoder() : d(std::make_unique<Private>())
{
    Libav::init();
}

VideoFileDecoder::~VideoFileDecoder() = default;

bool VideoFileDecoder::open(const QString& path, QString* error)
{
    close();
    auto fail = [&](const QString& text) {
        close();
        if (error)
            *error = text;
        return false;
    };
    // "file:" keeps a colon in the path from being read as a protocol name.
    const QByteArray url = "file:" + QFile::encodeName(path);
    AVFormatContext* context = nullptr;
    int result = avformat_open_input(&context, url.constData(), nullptr, nullptr);
    if (result < 0)
        return fail(QStringLiteral("Cannot open %1: %2").arg(path, Libav::errorText(result)));
    // Owned from here on, so the later failure paths release it through close(). A failed
    // avformat_open_input leaves nothing to free.
    d->input.reset(context);
    result = avformat_find_stream_info(context, nullptr);
    if (result < 0)
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, Libav::errorText(result)));
    const AVCodec* codec = nullptr;
    d->streamIndex = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d->streamIndex < 0 || !codec)
        return fail(QStringLiteral("No video stream in %1").arg(path));
    d->stream = context->streams[d->streamIndex];
    d->decoder.reset(avcodec_alloc_context3(codec));
    if (!d->decoder)
        return fail(QStringLiteral("Out of memory"));
    avcodec_parameters_to_context(d->decoder.get(), d->stream->codecpar);
    d->decoder->thread_count = 2;
    result = avcodec_open2(d->decoder.get(), codec, nullptr);
    if (result < 0)
        return fail(QStringLiteral("Cannot decode %1: %2").arg(path, Libav::errorText(result)));

    d->startPts = d->stream->start_time != AV_NOPTS_VALUE ? d->stream->start_time : 0;
    const AVRational guessed = av_guess_frame_rate(context, d->stream, nullptr);
    d->rate = guessed.num > 0 && guessed.den > 0 ? av_q2d(guessed) : 0.0;
    // The timestamps of a variable-rate stream tick faster than its frames come: its
    // average says how often a frame comes.
    const AVRational average = d->stream->avg_frame_rate;
    // With a guess of 90 and an average of 30 the difference of 60 exceeds 1.5, so 30 is used;
    // 29.97 against 30 keeps the guess. An unknown guess gives way to the average too.
    if (average.num > 0 && average.den > 0) {
        const double mean = av_q2d(average);
        if (d->rate <= 0 || std::abs(d->rate - mean) > VariableRateTolerance * mean)
            d->rate = mean;
    }
    // The container's duration counts in AV_TIME_BASE units, so 2500000 becomes 2500 ms. The
    // stream's own is the fallback, and with neither the duration stays 0.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        d->duration = context->duration / (AV_TIME_BASE / 1000);
    else if (d->stream->duration != AV_NOPTS_VALUE && d->stream->duration > 0)
        d->duration = av_rescale_q(d->stream->duration, d->stream->time_base, AVRational{1, 1000});
    d->size = QSize(d->stream->codecpar->width, d->stream->codecpar->height);
    d->packet = Libav::makePacket();
    return true;
}

void VideoFileDecoder::close()
{
    d->held.clear();
    d->scaler.reset();
    d->packet.reset();
    d->decoder.reset();
    d->input.reset();
    // Pointed into the format context released just above, so it must not outlive it.
    d->stream = nullptr;
    d->streamIndex = -1;
    d->startPts = 0;
    d->inputEnded = false;
    d->lastUs = -1;
    d->rate = 0;
    d->duration = 0;
    d->size = QSize();
}

bool VideoFileDecoder::isOpen() const
{
    return d->decoder != nullptr;
}

QSize VideoFileDecoder::size() const
{
    return d->size;
}

double VideoFileDecoder::frameRate() const
{
    return d->rate;
}

qint64 VideoFileDecoder::durationMs() const
{
    return d->duration;
}

bool VideoFileDecoder::Private::decodeNext(AVFrame* frame)
{
    // Asks the decoder first and feeds it one packet only when it wants more, since a packet may
    // yield no frame or several.
    for (;;) {
        int result = avcodec_receive_frame(decoder.get(), frame);
        if (result == 0)
            return true;
        if (result != AVERROR(EAGAIN) || inputEnded)
            return false;
        result = av_read_frame(input.get(), packet.get());
        if (result < 0) {
            inputEnded = true;
            // A null packet starts draining: the frames the decoder still holds back come out on
            // the next rounds, until it reports its end. A read error takes this path as well.
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        // A damaged packet is skipped; the decoder recovers at the next key frame.
        if (packet->stream_index == streamIndex)
            avcodec_send_packet(decoder.get(), packet.get());
        // Packets of other streams pass through here too; the reference must be dropped before the
        // packet is reused.
        av_packet_unref(packet.get());
    }
}

int64_t VideoFileDecoder::Private::startUs(const AVFrame* frame)
{
    int64_t timestamp = frame->best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE)
        timestamp = frame->pts;
    int64_t us;
    if (timestamp == AV_NOPTS_VALUE) {
        // No timestamp at all: the frame follows the previous one at the frame rate.
        us = lastUs < 0 ? 0 : lastUs + (rate > 0 ? int64_t(1e6 / rate) : 40000);
    } else {
        // With a time base of 1/90000 and a start of 9000, timestamp 12000 gives 33333 us.
        us = av_rescale_q(timestamp - startPts, stream->time_base, AVRational{1, 1000000});
    }
    lastUs = us;
    return us;
}

bool VideoFileDecoder::read(QImage& image, qint64& positionMs)
{
    if (!isOpen())
        return false;
    Libav::Frame frame;
    if (!d->held.empty()) {
        frame = std::move(d->held.front());
        d->held.pop_front();
    } else {
        frame = Libav::makeFrame();
        if (!d->decodeNext(frame.get()))
            return false;
    }
    const int64_t us = d->startUs(frame.get());
    image = Libav::toImage(frame.get(), d->scaler);
    // Rounded up, so that seeking to the reported position finds this frame again.
    positionMs = (us + 999) / 1000;
    // The frame is used up even when its conversion fails, so another call goes on with the one
    // after it.
    return !image.isNull();
}

bool VideoFileDecoder::Private::seekStream(int64_t timestamp)
{
    held.clear();
    inputEnded = false;
    lastUs = -1;
    const int result = av_seek_frame(input.get(), streamIndex, timestamp, AVSEEK_FLAG_BACKWARD);
    // Drops frames and references from the old position, and lets a decoder already drained at the
    // end of the file accept packets again.
    avcodec_flush_buffers(decoder.get());
    return result >= 0;
}

bool VideoFileDecoder::seek(qint64 positionMs)
{
    if (!isOpen())
        return false;
    // A frame at 33333 us is reported by read() as 34 ms; that comes back as 34000 us, at or past
    // its start, whereas 33 ms would select the frame before.
    const int64_t targetUs = std::max<qint64>(0, positionMs) * 1000;
    const int64_t target =
        d->startPts + av_rescale_q(targetUs, AVRational{1, 1000000}, d->stream->time_base);
    // The key frame before the target, then decoding forward; when the index
    // lands after the target, once more from the start of the stream.
    for (const int64_t from : {target, d->startPts}) {
        // A failed jump to the target falls through to the start of the stream; there, decoding is
        // tried even if the jump failed.
        if (!d->seekStream(from) && from != d->startPts)
            continue;
        Libav::Frame shown;
        bool first = true;
        bool restart = false;
        for (;;) {
            Libav::Frame frame = Libav::makeFrame();
            if (!d->decodeNext(frame.get()))
                break;
            const int64_t us = d->startUs(frame.get());
            // Each frame not past the target replaces the one before. At 25 frames a second and a
            // target of 100 ms, 0, 40 and 80 are taken in turn and 120 ends the search. If the
            // stream ends first, the last frame decoded stays.
            if (us <= targetUs) {
                shown = std::move(frame);
                first = false;
                continue;
            }
            if (first && from != d->startPts) {
                restart = true;
                break;
            }
            // Reached with nothing kept only when decoding from the start: the target lies before
            // the first frame, which is then the one to show.
            if (!shown)
                shown = std::move(frame);
            else
                d->held.push_back(std::move(frame));
            break;
        }
        if (restart)
            continue;
        if (!shown)
            return false;
        // Goes ahead of the later frame that ended the search, so read() returns both in order
        // before decoding resumes.
        d->held.push_front(std::move(shown));
        d->lastUs = -1;
        return true;
    }
    return false;
}
