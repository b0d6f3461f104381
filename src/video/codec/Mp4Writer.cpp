#include "video/codec/Mp4Writer.h"

#include "video/codec/LibavSupport.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

struct Mp4Writer::Private
{
    Mp4WriterSettings settings;
    AVFormatContext* output = nullptr;
    Libav::CodecContext encoder;
    AVStream* stream = nullptr;
    Libav::Frame frame;
    Libav::Packet packet;
    Libav::Scaler scaler;
    QString encoderName;
    QSize size;
    int written = 0;
    bool headerWritten = false;

    bool fail(QString* error, const QString& text)
    {
        if (error)
            *error = text;
        return false;
    }

    bool openEncoder(const char* name, QSize frameSize, QString* error);
    bool setUp(QSize imageSize, QString* error);
    bool drain(QString* error);
    void closeOutput();
};

Mp4Writer::Mp4Writer() : d(std::make_unique<Private>())
{
    Libav::init();
}

Mp4Writer::~Mp4Writer()
{
    if (d->output)
        finish(nullptr);
}

int Mp4Writer::crfFor(QMediaRecorder::Quality quality)
{
    switch (quality) {
    case QMediaRecorder::VeryLowQuality: return 35;
    case QMediaRecorder::LowQuality: return 28;
    case QMediaRecorder::NormalQuality: return 23;
    case QMediaRecorder::HighQuality: return 20;
    case QMediaRecorder::VeryHighQuality: return 17;
    }
    return 28;
}

int Mp4Writer::quantizerFor(QMediaRecorder::Quality quality)
{
    switch (quality) {
    case QMediaRecorder::VeryLowQuality: return 16;
    case QMediaRecorder::LowQuality: return 9;
    case QMediaRecorder::NormalQuality: return 5;
    case QMediaRecorder::HighQuality: return 3;
    case QMediaRecorder::VeryHighQuality: return 2;
    }
    return 9;
}

bool Mp4Writer::open(const Mp4WriterSettings& settings, QString* error)
{
    if (d->output)
        return d->fail(error, QStringLiteral("The writer is already open"));
    d->settings = settings;
    if (!(d->settings.frameRate > 0))
        d->settings.frameRate = 30.0;
    // "file:" keeps a colon in the path from being read as a protocol name.
    const QByteArray url = "file:" + QFile::encodeName(settings.path);
    int result = avformat_alloc_output_context2(&d->output, nullptr, "mp4", url.constData());
    if (result < 0 || !d->output)
        return d->fail(error, QStringLiteral("Cannot prepare %1: %2")
                                  .arg(settings.path, Libav::errorText(result)));
    result = avio_open(&d->output->pb, url.constData(), AVIO_FLAG_WRITE);
    if (result < 0) {
        avformat_free_context(d->output);
        d->output = nullptr;
        return d->fail(error, QStringLiteral("Cannot create %1: %2")
                                  .arg(settings.path, Libav::errorText(result)));
    }
    d->packet = Libav::makePacket();
    d->written = 0;
    d->headerWritten = false;
    return true;
}

bool Mp4Writer::Private::openEncoder(const char* name, QSize frameSize, QString* error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        return fail(error, QStringLiteral("No %1 encoder").arg(QString::fromLatin1(name)));
    Libav::CodecContext context(avcodec_alloc_context3(codec));
    if (!context)
        return fail(error, QStringLiteral("Out of memory"));
    context->width = frameSize.width();
    context->height = frameSize.height();
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Millisecond timestamps carry wall-clock times without rounding them to a rate.
    context->time_base = AVRational{1, 1000};
    context->framerate = av_d2q(settings.frameRate, 100000);
    context->gop_size = std::max(1, int(std::lround(2 * settings.frameRate)));
    context->thread_count = std::max(0, settings.threads);
    // Frames in decoding order keep their own times: with reordered (B) frames the file's
    // length ends at an earlier frame's time, so a video whose last frame comes after a
    // gap (a camera stall, frames dropped behind a slow encoder) would end early, and a
    // player could not reach its last frame.
    context->max_b_frames = 0;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    const bool h264 = qstrcmp(name, "libx264") == 0;
    if (h264) {
        av_dict_set(&options, "preset", Mp4Writer::Preset, 0);
        av_dict_set_int(&options, "crf", Mp4Writer::crfFor(settings.quality), 0);
    } else {
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * Mp4Writer::quantizerFor(settings.quality);
    }
    const int result = avcodec_open2(context.get(), codec, &options);
    av_dict_free(&options);
    if (result < 0)
        return fail(error, QStringLiteral("Cannot open the %1 encoder: %2")
                               .arg(QString::fromLatin1(name), Libav::errorText(result)));
    encoder = std::move(context);
    encoderName = QString::fromLatin1(name);
    return true;
}

bool Mp4Writer::Private::setUp(QSize imageSize, QString* error)
{
    // 4:2:0 needs even sides.
    size = QSize(std::max(2, imageSize.width() & ~1), std::max(2, imageSize.height() & ~1));
    const bool wantsMpeg4 = settings.codec == QMediaFormat::VideoCodec::MPEG4;
    QString h264Error;
    if (wantsMpeg4 || !openEncoder("libx264", size, &h264Error)) {
        if (!openEncoder("mpeg4", size, error)) {
            if (error && !h264Error.isEmpty())
                *error = h264Error + QStringLiteral("; ") + *error;
            return false;
        }
    }
    stream = avformat_new_stream(output, nullptr);
    if (!stream)
        return fail(error, QStringLiteral("Cannot add a video stream"));
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = encoder->framerate;
    int result = avcodec_parameters_from_context(stream->codecpar, encoder.get());
    // Fragments, each from a key frame with its own index, reach the file as they are
    // made: a program killed while recording leaves a file that plays up to its last
    // fragment, where an index written at the end would leave nothing playable.
    AVDictionary* muxing = nullptr;
    av_dict_set(&muxing, "movflags", Mp4Writer::FragmentFlags, 0);
    output->flush_packets = 1;
    if (result >= 0)
        result = avformat_write_header(output, &muxing);
    av_dict_free(&muxing);
    if (result < 0)
        return fail(error, QStringLiteral("Cannot start %1: %2")
                               .arg(settings.path, Libav::errorText(result)));
    headerWritten = true;

    frame = Libav::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    result = av_frame_get_buffer(frame.get(), 0);
    if (result < 0)
        return fail(error, QStringLiteral("Out of memory"));
    return true;
}

bool Mp4Writer::Private::drain(QString* error)
{
    for (;;) {
        int result = avcodec_receive_packet(encoder.get(), packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return fail(error, QStringLiteral("Encoding failed: %1").arg(Libav::errorText(result)));
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        result = av_interleaved_write_frame(output, packet.get());
        if (result < 0)
            return fail(error, QStringLiteral("Cannot write %1: %2")
                                   .arg(settings.path, Libav::errorText(result)));
    }
}

bool Mp4Writer::write(const QImage& image, qint64 ptsMs, QString* error)
{
    if (!d->output)
        return d->fail(error, QStringLiteral("The writer is not open"));
    if (image.isNull())
        return d->fail(error, QStringLiteral("Empty frame"));
    if (!d->encoder && !d->setUp(image.size(), error))
        return false;

    QImage source = image;
    int format = Libav::pixelFormatOf(source.format());
    if (format == AV_PIX_FMT_NONE) {
        source = source.convertToFormat(QImage::Format_RGB32);
        format = AV_PIX_FMT_RGB32;
    }
    SwsContext* scaler = sws_getCachedContext(
        d->scaler.release(), source.width(), source.height(), AVPixelFormat(format),
        d->size.width(), d->size.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
        nullptr, nullptr);
    d->scaler.reset(scaler);
    if (!scaler)
        return d->fail(error, QStringLiteral("Cannot convert the frame"));
    int result = av_frame_make_writable(d->frame.get());
    if (result < 0)
        return d->fail(error, QStringLiteral("Out of memory"));
    const uint8_t* planes[4] = {source.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(source.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, planes, strides, 0, source.height(), d->frame->data, d->frame->linesize);
    d->frame->pts = ptsMs;
    result = avcodec_send_frame(d->encoder.get(), d->frame.get());
    if (result < 0)
        return d->fail(error, QStringLiteral("Encoding failed: %1").arg(Libav::errorText(result)));
    if (!d->drain(error))
        return false;
    ++d->written;
    return true;
}

bool Mp4Writer::finish(QString* error)
{
    if (!d->output)
        return true;
    bool ok = true;
    QString message;
    if (d->encoder) {
        const int result = avcodec_send_frame(d->encoder.get(), nullptr);
        if (result < 0 && result != AVERROR_EOF) {
            ok = false;
            message = QStringLiteral("Encoding failed: %1").arg(Libav::errorText(result));
        }
        if (ok)
            ok = d->drain(&message);
    }
    if (d->headerWritten) {
        const int result = av_write_trailer(d->output);
        if (result < 0 && ok) {
            ok = false;
            message = QStringLiteral("Cannot complete %1: %2")
                          .arg(d->settings.path, Libav::errorText(result));
        }
    }
    const bool empty = d->written == 0;
    d->closeOutput();
    if (empty) {
        QFile::remove(d->settings.path);
        if (ok) {
            ok = false;
            message = QStringLiteral("No frames were recorded into %1").arg(d->settings.path);
        }
    }
    if (!ok && error)
        *error = message;
    return ok;
}

void Mp4Writer::Private::closeOutput()
{
    if (output) {
        avio_closep(&output->pb);
        avformat_free_context(output);
        output = nullptr;
    }
    stream = nullptr;
    encoder.reset();
    frame.reset();
    scaler.reset();
    headerWritten = false;
}

bool Mp4Writer::isOpen() const
{
    return d->output != nullptr;
}

QString Mp4Writer::encoderName() const
{
    return d->encoderName;
}

QSize Mp4Writer::frameSize() const
{
    return d->size;
}

int Mp4Writer::framesWritten() const
{
    return d->written;
}
