#include "video/capture/FrameImages.h"

#include "video/codec/RawPicture.h"
#include "video/sinks/MyVideoSink.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The scaler converts YUV to RGB quickly only from planes of their own; from a semi-planar or
// packed layout (NV12, YUYV, as webcams give) it takes the general way, several times as long.
// Such a picture is laid out in planes first, a quick copy. The planar layout of the same
// subsampling, or AV_PIX_FMT_NONE for a layout the scaler reads as it is.
AVPixelFormat planarOf(AVPixelFormat layout, const AVPixFmtDescriptor* described)
{
    if ((described->flags & AV_PIX_FMT_FLAG_RGB) || described->nb_components < 3
        || av_pix_fmt_count_planes(layout) >= 3 || described->log2_chroma_w != 1)
        return AV_PIX_FMT_NONE;
    switch (described->log2_chroma_h) {
    case 0: return AV_PIX_FMT_YUV422P;
    case 1: return AV_PIX_FMT_YUV420P;
    default: return AV_PIX_FMT_NONE;
    }
}

}

FrameImages::FrameImages()
{
    Libav::init();
}

FrameImages::~FrameImages() = default;

QImage& FrameImages::imageFor(QSize size)
{
    for (QImage& image : images)
        if (image.size() == size && image.isDetached())
            return image;
    // Every image of this size is still held: the one whose turn it is goes to its holder.
    QImage& taken = images[size_t(next)];
    next = (next + 1) % Kept;
    taken = QImage(size, QImage::Format_RGB32);
    return taken;
}

QImage FrameImages::convert(const QVideoFrame& frame)
{
    const AVPixelFormat layout = AVPixelFormat(RawPicture::layoutOf(frame.pixelFormat()));
    const QVideoFrameFormat format = frame.surfaceFormat();
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(layout);
    // What the toolkit's own conversion does beyond reading the layout, it does itself.
    if (!described || (described->flags & AV_PIX_FMT_FLAG_ALPHA) || frame.mirrored()
        || frame.rotationAngle() != QVideoFrame::Rotation0
        || format.isMirrored() || format.scanLineDirection() != QVideoFrameFormat::TopToBottom)
        return MyVideoSink::toImage(frame);
    const QSize size = frame.size();
    if (size.isEmpty())
        return {};
    // The scaler's quick planar converters write lines in runs of pixels and leave the last
    // few columns of a width out of step with them unwritten, which in a kept image would
    // show an earlier frame there. A planar frame of such a width goes through the toolkit;
    // a semi-planar or packed one takes the scaler's general way from its own layout, which
    // writes every pixel (the toolkit leaves the last line of an odd height unwritten).
    const bool quickMissesColumns = size.width() % 16 != 0;
    const AVPixelFormat planar =
        quickMissesColumns ? AV_PIX_FMT_NONE : planarOf(layout, described);
    if (!(described->flags & AV_PIX_FMT_FLAG_RGB) && av_pix_fmt_count_planes(layout) >= 3
        && quickMissesColumns)
        return MyVideoSink::toImage(frame);
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return MyVideoSink::toImage(frame);
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    std::array<qsizetype, 4> planeBytes{};
    bool fits = RawPicture::readablePlanes(mapped, layout, planeBytes);
    for (int p = 0; fits && p < mapped.planeCount(); ++p) {
        planes[p] = mapped.bits(p);
        strides[p] = mapped.bytesPerLine(p);
    }
    if (fits && planar != AV_PIX_FMT_NONE) {
        const AVFrame* laidOut = inPlanes(planes, strides, layout, planar, size);
        fits = laidOut != nullptr;
        for (int p = 0; fits && p < 4; ++p) {
            planes[p] = laidOut->data[p];
            strides[p] = laidOut->linesize[p];
        }
    }
    SwsContext* context = nullptr;
    if (fits) {
        const AVPixelFormat from = planar != AV_PIX_FMT_NONE ? planar : layout;
        context = sws_getCachedContext(scaler.release(), size.width(), size.height(), from,
                                       size.width(), size.height(), AV_PIX_FMT_RGB32,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
        scaler.reset(context);
    }
    QImage result;
    if (context) {
        QImage& image = imageFor(size);
        if (!image.isNull()) {
            uint8_t* out[4] = {image.bits(), nullptr, nullptr, nullptr};
            const int outStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
            if (sws_scale(context, planes, strides, 0, size.height(), out, outStrides)
                == size.height())
                result = image;
        }
    }
    mapped.unmap();
    // Planes shorter than the layout needs (an odd height's last chroma row), or a scaler
    // that would not take them: the toolkit still makes a picture of the frame.
    return result.isNull() ? MyVideoSink::toImage(frame) : result;
}

const AVFrame* FrameImages::inPlanes(const uint8_t* const planes[4], const int strides[4],
                                     int layout, int planar, QSize size)
{
    if (!laidOut || laidOut->format != planar || laidOut->width != size.width()
        || laidOut->height != size.height()) {
        laidOut = Libav::makeFrame();
        if (!laidOut)
            return nullptr;
        laidOut->format = planar;
        laidOut->width = size.width();
        laidOut->height = size.height();
        if (av_frame_get_buffer(laidOut.get(), 0) < 0) {
            laidOut.reset();
            return nullptr;
        }
    }
    SwsContext* context = sws_getCachedContext(
        unpacker.release(), size.width(), size.height(), AVPixelFormat(layout), size.width(),
        size.height(), AVPixelFormat(planar), SWS_BILINEAR, nullptr, nullptr, nullptr);
    unpacker.reset(context);
    if (!context
        || sws_scale(context, planes, strides, 0, size.height(), laidOut->data, laidOut->linesize)
               != size.height())
        return nullptr;
    return laidOut.get();
}
