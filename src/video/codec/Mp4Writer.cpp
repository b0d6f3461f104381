#include "video/codec/Mp4Writer.h"

#include "video/codec/LibavSupport.h"
#include "video/codec/RawPicture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::atomic<int> writersOpen{0};

// What this process found each frame size and rate needs: the step of the preset ladder.
struct HeldSteps
{
    std::mutex mutex;
    QHash<QString, int> steps;
    // Probes running, by key.
    QSet<QString> probing;
    // Probes that gave way to a recording, by key: run again once no writer is open.
    QHash<QString, std::pair<QSize, double>> deferred;

    static QString key(QSize size, double frameRate)
    {
        return QStringLiteral("%1x%2@%3")
            .arg(size.width())
            .arg(size.height())
            .arg(qRound(frameRate * 100));
    }
};

HeldSteps& heldSteps()
{
    static HeldSteps held;
    return held;
}

constexpr int PresetCount = 1 + int(std::size(Mp4Writer::FasterPresets));

const char* presetAt(int step)
{
    return step == 0 ? Mp4Writer::Preset : Mp4Writer::FasterPresets[step - 1];
}

// The muxer gathers each fragment in a buffer that grows by half again at a time and is let go
// at the fragment's end. glibc hands the top of its heap back to the system once more than
// twice the largest block it mapped and let go lies free there, and the buffer's growth takes
// about three times its last size: every fragment it is handed back and faulted in again, page
// by page (at 1080p some fifty faults a frame). Mapping and letting go a block of a few
// pictures once raises that bound above the fragments' buffers, as it is raised in any
// program that lets go a large block (the ffmpeg command line does with every frame it reads).
void keepFragmentMemory(QSize size)
{
#ifdef __GLIBC__
    static std::atomic<qsizetype> raised{0};
    constexpr qsizetype Most = qsizetype(32) << 20;
    const qsizetype bytes = std::min(Most, 4 * qsizetype(size.width()) * size.height() * 3 / 2);
    if (bytes <= raised.load())
        return;
    raised = bytes;
    // Through a volatile pointer, so that the pair is not left out as doing nothing.
    void* volatile block = std::malloc(size_t(bytes));
    std::free(block);
#else
    Q_UNUSED(size);
#endif
}

} // namespace

struct Mp4Writer::Private
{
    Mp4WriterSettings settings;
    AVFormatContext* output = nullptr;
    Libav::CodecContext encoder;
    AVStream* stream = nullptr;
    Libav::Frame frame;
    Libav::Packet packet;
    // The last packet made: written once the next one, or the end, says how long it lasts.
    Libav::Packet held;
    bool holding = false;
    Libav::Scaler scaler;
    QString encoderName;
    QSize size;
    int written = 0;
    bool headerWritten = false;
    bool counted = false;
    // Step of the preset ladder the encoder runs at, and the one asked for.
    int preset = 0;
    int wantedPreset = 0;
    int firstPreset = 0;
    // The last step whose headers match the file's; lowered when a step's do not.
    int lastPreset = PresetCount - 1;
    int threads = 0;
    // Writers open when the threads were sized.
    int sharedBy = 0;
    int sinceRetune = 0;

    bool fail(QString* error, const QString& text)
    {
        if (error)
            *error = text;
        return false;
    }

    int threadsWanted(int writers) const;
    Libav::CodecContext makeEncoder(const char* name, QSize frameSize, int step, int threadCount,
                                    QString* error) const;
    bool openEncoder(const char* name, QSize frameSize, QString* error);
    bool retune(QString* error);
    bool setUp(QSize imageSize, QString* error);
    bool encode(const uint8_t* const planes[4], const int strides[4], int pixelFormat,
                QSize pictureSize, qint64 ptsMs, QString* error);
    bool drain(QString* error);
    bool writeHeld(qint64 untilPts, QString* error);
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

int Mp4Writer::threadsFor(int cores, int writers)
{
    const int all = std::max(1, cores) * 3 / 2;
    const int n = std::max(1, writers);
    return std::max(1, (all + n - 1) / n);
}

int Mp4Writer::openWriters()
{
    return writersOpen.load();
}

int Mp4Writer::Private::threadsWanted(int writers) const
{
    if (settings.threads != Mp4WriterSettings::SharedThreads)
        return std::max(0, settings.threads);
    return Mp4Writer::threadsFor(QThread::idealThreadCount(), writers);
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
    d->held = Libav::makePacket();
    d->holding = false;
    d->written = 0;
    d->headerWritten = false;
    d->preset = 0;
    d->wantedPreset = 0;
    d->firstPreset = 0;
    d->lastPreset = PresetCount - 1;
    d->threads = 0;
    d->encoderName.clear();
    d->counted = true;
    writersOpen.fetch_add(1);
    return true;
}

Libav::CodecContext Mp4Writer::Private::makeEncoder(const char* name, QSize frameSize, int step,
                                                    int threadCount, QString* error) const
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        if (error)
            *error = QStringLiteral("No %1 encoder").arg(QString::fromLatin1(name));
        return {};
    }
    Libav::CodecContext context(avcodec_alloc_context3(codec));
    if (!context) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return {};
    }
    context->width = frameSize.width();
    context->height = frameSize.height();
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Millisecond timestamps carry wall-clock times without rounding them to a rate.
    context->time_base = AVRational{1, 1000};
    context->framerate = av_d2q(settings.frameRate, 100000);
    context->gop_size = std::max(1, int(std::lround(2 * settings.frameRate)));
    context->thread_count = threadCount;
    // Frames in decoding order keep their own times: with reordered (B) frames the file's
    // length ends at an earlier frame's time, so a video whose last frame comes after a
    // gap (a camera stall, frames dropped behind a slow encoder) would end early, and a
    // player could not reach its last frame.
    context->max_b_frames = 0;
    if (!output || (output->oformat->flags & AVFMT_GLOBALHEADER))
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    const bool h264 = qstrcmp(name, "libx264") == 0;
    if (h264) {
        av_dict_set(&options, "preset", presetAt(step), 0);
        av_dict_set(&options, "x264-params", Mp4Writer::HeaderParams, 0);
        av_dict_set_int(&options, "crf", Mp4Writer::crfFor(settings.quality), 0);
    } else {
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * Mp4Writer::quantizerFor(settings.quality);
    }
    const int result = avcodec_open2(context.get(), codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        if (error)
            *error = QStringLiteral("Cannot open the %1 encoder: %2")
                         .arg(QString::fromLatin1(name), Libav::errorText(result));
        return {};
    }
    return context;
}

bool Mp4Writer::Private::openEncoder(const char* name, QSize frameSize, QString* error)
{
    sharedBy = writersOpen.load();
    const int threadCount = threadsWanted(sharedBy);
    const bool h264 = qstrcmp(name, "libx264") == 0;
    const int step = !h264 ? 0
                     : settings.startStep >= 0
                         ? std::min(settings.startStep, PresetCount - 1)
                         : Mp4Writer::heldStep(frameSize, settings.frameRate);
    Libav::CodecContext context = makeEncoder(name, frameSize, step, threadCount, error);
    if (!context)
        return false;
    encoder = std::move(context);
    encoderName = QString::fromLatin1(name);
    preset = step;
    wantedPreset = step;
    firstPreset = step;
    threads = threadCount;
    sinceRetune = 0;
    return true;
}

// A new encoder at the preset asked for, or with the threads for the writers open now, takes
// over at a key frame of its own once the old one has given all its frames to the file. Its
// headers must be those in the file; when they are not, the old encoder carries on.
bool Mp4Writer::Private::retune(QString* error)
{
    ++sinceRetune;
    if (encoderName != QLatin1String("libx264"))
        return true;
    const int writers = writersOpen.load();
    const bool faster = wantedPreset > preset;
    // Sized again only as often as key frames come, so a camera starting or stopping
    // costs the others no more than one key frame each.
    const bool resize = settings.threads == Mp4WriterSettings::SharedThreads
                        && writers != sharedBy && sinceRetune >= encoder->gop_size
                        && threadsWanted(writers) != threads;
    if (!faster && !resize)
        return true;
    const int step = faster ? wantedPreset : preset;
    const int threadCount = threadsWanted(writers);
    QString ignored;
    Libav::CodecContext next = makeEncoder("libx264", size, step, threadCount, &ignored);
    const bool sameHeaders = next && next->extradata_size == encoder->extradata_size
                             && std::memcmp(next->extradata, encoder->extradata,
                                            size_t(encoder->extradata_size))
                                    == 0;
    sharedBy = writers;
    sinceRetune = 0;
    if (!sameHeaders) {
        if (faster)
            lastPreset = preset;
        wantedPreset = preset;
        return true;
    }
    const int result = avcodec_send_frame(encoder.get(), nullptr);
    if (result < 0 && result != AVERROR_EOF)
        return fail(error, QStringLiteral("Encoding failed: %1").arg(Libav::errorText(result)));
    if (!drain(error))
        return false;
    encoder = std::move(next);
    preset = step;
    threads = threadCount;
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
    keepFragmentMemory(size);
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
        if (holding && !writeHeld(packet->pts, error))
            return false;
        av_packet_move_ref(held.get(), packet.get());
        holding = true;
    }
}

bool Mp4Writer::Private::writeHeld(qint64 untilPts, QString* error)
{
    holding = false;
    // Each picture lasts until the next one, and the last until the video's end: a
    // player's length and its last frame are where the recording put them.
    if (untilPts > held->pts)
        held->duration = untilPts - held->pts;
    const int result = av_interleaved_write_frame(output, held.get());
    if (result < 0)
        return fail(error, QStringLiteral("Cannot write %1: %2")
                               .arg(settings.path, Libav::errorText(result)));
    return true;
}

bool Mp4Writer::write(const QImage& image, qint64 ptsMs, QString* error)
{
    if (image.isNull())
        return d->fail(error, QStringLiteral("Empty frame"));
    QImage source = image;
    int format = Libav::pixelFormatOf(source.format());
    if (format == AV_PIX_FMT_NONE) {
        source = source.convertToFormat(QImage::Format_RGB32);
        format = AV_PIX_FMT_RGB32;
    }
    const uint8_t* planes[4] = {source.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(source.bytesPerLine()), 0, 0, 0};
    return d->encode(planes, strides, format, source.size(), ptsMs, error);
}

bool Mp4Writer::write(const RawPicture& picture, qint64 ptsMs, QString* error)
{
    if (picture.isNull())
        return d->fail(error, QStringLiteral("Empty frame"));
    const auto* base = reinterpret_cast<const uint8_t*>(picture.data.constData());
    const uint8_t* planes[4] = {};
    for (int p = 0; p < 4; ++p)
        planes[p] = picture.strides[p] > 0 ? base + picture.offsets[p] : nullptr;
    return d->encode(planes, picture.strides.data(), picture.pixelFormat, picture.size, ptsMs,
                     error);
}

bool Mp4Writer::Private::encode(const uint8_t* const planes[4], const int strides[4],
                                int pixelFormat, QSize pictureSize, qint64 ptsMs, QString* error)
{
    if (!output)
        return fail(error, QStringLiteral("The writer is not open"));
    if (!encoder && !setUp(pictureSize, error))
        return false;
    if (!retune(error))
        return false;
    SwsContext* context = sws_getCachedContext(
        scaler.release(), pictureSize.width(), pictureSize.height(), AVPixelFormat(pixelFormat),
        size.width(), size.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
        nullptr);
    scaler.reset(context);
    if (!context)
        return fail(error, QStringLiteral("Cannot convert the frame"));
    int result = av_frame_make_writable(frame.get());
    if (result < 0)
        return fail(error, QStringLiteral("Out of memory"));
    sws_scale(context, planes, strides, 0, pictureSize.height(), frame->data, frame->linesize);
    frame->pts = ptsMs;
    result = avcodec_send_frame(encoder.get(), frame.get());
    if (result < 0)
        return fail(error, QStringLiteral("Encoding failed: %1").arg(Libav::errorText(result)));
    if (!drain(error))
        return false;
    ++written;
    return true;
}

int Mp4Writer::framesInFile(const QString& path)
{
    Libav::init();
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    Libav::FormatInput input(context);
    Libav::Packet packet = Libav::makePacket();
    int frames = 0;
    // Packets only, nothing decoded. A picture whose bytes the failure cut short is read
    // as a corrupt packet: it is not in the file.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == 0 && !(packet->flags & AV_PKT_FLAG_CORRUPT))
            ++frames;
        av_packet_unref(packet.get());
    }
    return frames;
}

bool Mp4Writer::finish(QString* error, qint64 endPtsMs)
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
        if (ok && d->holding) {
            const AVRational milliseconds{1, 1000};
            const qint64 period = std::llround(1000.0 / d->settings.frameRate);
            const qint64 end = av_rescale_q(endPtsMs, milliseconds, d->stream->time_base);
            const qint64 until = endPtsMs >= 0 && end > d->held->pts
                                     ? end
                                     : d->held->pts + av_rescale_q(period, milliseconds,
                                                                   d->stream->time_base);
            ok = d->writeHeld(until, &message);
        }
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
    // What the muxer wrote, to be checked against what the file holds: a write the disk took
    // only part of (full, or over a size limit) is not an error to the writer, and the last one
    // is followed by none that would fail.
    const qint64 meant = d->output && d->output->pb ? avio_tell(d->output->pb) : -1;
    d->closeOutput();
    std::error_code unknown;
    const std::string where = QFile::encodeName(d->settings.path).toStdString();
    if (ok && !empty && meant > 0 && std::filesystem::is_regular_file(where, unknown)) {
        const auto held = std::filesystem::file_size(where, unknown);
        if (!unknown && qint64(held) < meant) {
            ok = false;
            message = QStringLiteral("Cannot complete %1: the disk took %2 of its %3 bytes")
                          .arg(d->settings.path).arg(qint64(held)).arg(meant);
        }
    }
    if (std::exchange(d->counted, false) && writersOpen.fetch_sub(1) == 1) {
        // The last recording ended: the probes that gave way to recordings run now.
        QHash<QString, std::pair<QSize, double>> waiting;
        {
            HeldSteps& held = heldSteps();
            std::lock_guard lock(held.mutex);
            waiting = std::exchange(held.deferred, {});
        }
        for (const auto& [size, rate] : std::as_const(waiting))
            probeHeldStepSoon(size, rate);
    }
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
    holding = false;
    held.reset();
    encoder.reset();
    frame.reset();
    scaler.reset();
    headerWritten = false;
}

bool Mp4Writer::speedUp()
{
    if (!d->encoder || d->encoderName != QLatin1String("libx264")
        || std::max(d->wantedPreset, d->preset) >= d->lastPreset)
        return false;
    d->wantedPreset = std::max(d->wantedPreset, d->preset) + 1;
    return true;
}

QString Mp4Writer::presetName() const
{
    return d->encoderName == QLatin1String("libx264") ? presetNameAt(d->preset) : QString();
}

int Mp4Writer::presetStep() const
{
    return d->preset;
}

int Mp4Writer::startStep() const
{
    return d->firstPreset;
}

QString Mp4Writer::presetNameAt(int step)
{
    return QString::fromLatin1(presetAt(std::clamp(step, 0, PresetCount - 1)));
}

int Mp4Writer::presetSteps()
{
    return PresetCount;
}

int Mp4Writer::heldStep(QSize size, double frameRate)
{
    HeldSteps& held = heldSteps();
    std::lock_guard lock(held.mutex);
    const QString key = HeldSteps::key(size, frameRate);
    // A record that starts while the probe is still finding out starts where nothing is lost.
    const bool finding = held.probing.contains(key) || held.deferred.contains(key);
    return held.steps.value(key, finding ? PresetCount - 1 : 0);
}

bool Mp4Writer::knowsHeldStep(QSize size, double frameRate)
{
    HeldSteps& held = heldSteps();
    std::lock_guard lock(held.mutex);
    return held.steps.contains(HeldSteps::key(size, frameRate));
}

void Mp4Writer::rememberHeldStep(QSize size, double frameRate, int step)
{
    HeldSteps& held = heldSteps();
    std::lock_guard lock(held.mutex);
    held.steps.insert(HeldSteps::key(size, frameRate), std::clamp(step, 0, PresetCount - 1));
}

int Mp4Writer::probeHeldStep(QSize size, double frameRate)
{
    Libav::init();
    const QSize even(std::max(2, size.width() & ~1), std::max(2, size.height() & ~1));
    if (!(frameRate > 0))
        frameRate = 30.0;
    Private scratch;
    scratch.settings.frameRate = frameRate;
    const int threadCount = scratch.threadsWanted(writersOpen.load() + 1);
    // Distinct noise in every picture, as a camera's sensor gives: the same picture again
    // would cost the encoder nothing and say nothing of what it can hold.
    constexpr int Pictures = 8;
    // In the memory kept for a camera's pictures of this size (the same bytes as an NV12
    // picture's): the probe runs as the camera's first frames come, when that memory is made
    // ready, and gives it back for the recording that follows instead of faulting in its own.
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, even.width(), even.height(), 1);
    std::vector<PictureBuffer> memory(Pictures);
    std::vector<Libav::Frame> pictures;
    quint32 noise = 0x9E3779B9u;
    for (int i = 0; i < Pictures; ++i) {
        Libav::Frame picture = Libav::makeFrame();
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = even.width();
        picture->height = even.height();
        if (bytes <= 0)
            return heldStep(size, frameRate);
        memory[size_t(i)].resize(bytes);
        auto* data = reinterpret_cast<uint8_t*>(memory[size_t(i)].data());
        // Held by memory until the encoders are gone: the frames only point at it.
        picture->buf[0] = av_buffer_create(data, size_t(bytes), [](void*, uint8_t*) {}, nullptr,
                                           0);
        if (!data || !picture->buf[0]
            || av_image_fill_arrays(picture->data, picture->linesize, data, AV_PIX_FMT_YUV420P,
                                    even.width(), even.height(), 1) < 0)
            return heldStep(size, frameRate);
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? even.width() : even.width() / 2;
            const int h = plane == 0 ? even.height() : even.height() / 2;
            for (int y = 0; y < h; ++y) {
                uint8_t* line = picture->data[plane] + y * picture->linesize[plane];
                for (int x = 0; x < w; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    const int base = plane == 0 ? 60 + 120 * x / w + 40 * y / h : 128;
                    line[x] = uint8_t(std::clamp(base + int(noise >> 27) - 16, 0, 255));
                }
            }
        }
        pictures.push_back(std::move(picture));
    }
    // Enough pictures that the encoder's threads are all at work, and their start and
    // end count for little.
    const int count = std::max(24, 2 * threadCount + 12);
    int held = PresetCount - 1;
    for (int step = 0; step < PresetCount; ++step) {
        Libav::CodecContext encoder =
            scratch.makeEncoder("libx264", even, step, threadCount, nullptr);
        if (!encoder)
            return heldStep(size, frameRate);
        Libav::Packet packet = Libav::makePacket();
        QElapsedTimer clock;
        clock.start();
        bool ok = true;
        for (int i = 0; i <= count && ok; ++i) {
            // A recording began: its encoder gets the CPU, and what the probe would measure
            // now is the two of them sharing it.
            if (writersOpen.load() > 0)
                return -1;
            AVFrame* picture = nullptr;
            if (i < count) {
                picture = pictures[size_t(i % Pictures)].get();
                picture->pts = qint64(std::llround(i * 1000.0 / frameRate));
            }
            ok = avcodec_send_frame(encoder.get(), picture) >= 0;
            while (ok && avcodec_receive_packet(encoder.get(), packet.get()) == 0)
                av_packet_unref(packet.get());
        }
        const double seconds = std::max(1e-3, clock.nsecsElapsed() * 1e-9);
        if (!ok)
            return heldStep(size, frameRate);
        if (count / seconds >= frameRate * HoldMargin) {
            held = step;
            break;
        }
    }
    rememberHeldStep(even, frameRate, held);
    return held;
}

void Mp4Writer::probeHeldStepSoon(QSize size, double frameRate)
{
    const QSize even(std::max(2, size.width() & ~1), std::max(2, size.height() & ~1));
    if (!(frameRate > 0) || size.isEmpty() || knowsHeldStep(even, frameRate))
        return;
    {
        HeldSteps& held = heldSteps();
        std::lock_guard lock(held.mutex);
        const QString key = HeldSteps::key(even, frameRate);
        if (held.probing.contains(key))
            return;
        held.probing.insert(key);
    }
    // A writer completed while the program ends finds no pool to run a probe on.
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool) {
        HeldSteps& held = heldSteps();
        std::lock_guard lock(held.mutex);
        held.probing.remove(HeldSteps::key(even, frameRate));
        return;
    }
    pool->start([even, frameRate] {
        QElapsedTimer clock;
        clock.start();
        const int step = probeHeldStep(even, frameRate);
        if (step >= 0)
            qInfo().noquote() << QStringLiteral("Video encoder at %1x%2: %3 holds %4 fps "
                                                "(found in %5 ms)")
                                     .arg(even.width())
                                     .arg(even.height())
                                     .arg(presetNameAt(step))
                                     .arg(frameRate)
                                     .arg(clock.elapsed());
        bool again = false;
        {
            HeldSteps& held = heldSteps();
            std::lock_guard lock(held.mutex);
            const QString key = HeldSteps::key(even, frameRate);
            held.probing.remove(key);
            // The recording it gave way to may have ended since: its close has then already
            // taken the waiting probes, and this one would wait for a close that never comes.
            // A close counts itself out before it takes them under this lock, so reading
            // the count here leaves no gap between the two.
            if (step < 0) {
                if (writersOpen.load() > 0)
                    held.deferred.insert(key, {even, frameRate});
                else
                    again = true;
            }
        }
        if (again)
            probeHeldStepSoon(even, frameRate);
    });
}

int Mp4Writer::encoderThreads() const
{
    return d->threads;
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

double Mp4Writer::frameRate() const
{
    return d->settings.frameRate;
}

int Mp4Writer::framesWritten() const
{
    return d->written;
}
