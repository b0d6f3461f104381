/*
 * Wraps the libav calls that the video code shares: process-wide setup, error texts, release of
 * libav objects and conversion between libav and Qt pictures. The deleters run when the owning
 * handles go out of scope, so callers need no free calls on their error paths. A decoding caller
 * keeps one scaler handle and passes it to each conversion, which replaces its content as needed.
 */
#include "video/codec/LibavSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <mutex>

namespace Libav {

void init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_FATAL);
        avformat_network_init();
    });
}

QString errorText(int code)
{
    // An unknown code still gets a generic text from av_strerror, so its result is not checked.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

// Only for contexts opened as input; an output context is freed with avformat_free_context
// instead.
void FormatInputDeleter::operator()(AVFormatContext* context) const
{
    avformat_close_input(&context);
}

void CodecContextDeleter::operator()(AVCodecContext* context) const
{
    avcodec_free_context(&context);
}

void FrameDeleter::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void PacketDeleter::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void ScalerDeleter::operator()(SwsContext* context) const
{
    sws_freeContext(context);
}

Frame makeFrame()
{
    return Frame(av_frame_alloc());
}

Packet makePacket()
{
    return Packet(av_packet_alloc());
}

QImage toImage(const AVFrame* frame, Scaler& scaler)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return QImage();
    // sws_getCachedContext returns the old context if size and format still match, else frees it
    // and makes another. The handle must let go first, or it would free the old one a second time.
    SwsContext* context = sws_getCachedContext(
        scaler.release(), frame->width, frame->height, AVPixelFormat(frame->format),
        frame->width, frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr,
        nullptr);
    scaler.reset(context);
    if (!context)
        return QImage();
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

int pixelFormatOf(QImage::Format format)
{
    switch (format) {
    // Premultiplied pixels are read as they are: a video has no alpha, and a premultiplied
    // pixel is that pixel over black. Converting a frame first costs a whole picture's copy
    // into fresh memory on every frame.
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // Both libraries define RGB32 as a 32-bit word in the machine's byte order, so this match
        // holds on either endianness.
        return AV_PIX_FMT_RGB32;
    case QImage::Format_RGB888:
        return AV_PIX_FMT_RGB24;
    case QImage::Format_BGR888:
        return AV_PIX_FMT_BGR24;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return AV_PIX_FMT_RGBA;
    case QImage::Format_Grayscale8:
        return AV_PIX_FMT_GRAY8;
    default:
        return AV_PIX_FMT_NONE;
    }
}

}
