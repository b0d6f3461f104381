#include "video/capture/FrameImages.h"

#include "video/codec/RawPicture.h"
#include "video/sinks/MyVideoSink.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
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
    // show an earlier frame there: such frames go through the toolkit.
    if (!(described->flags & AV_PIX_FMT_FLAG_RGB) && av_pix_fmt_count_planes(layout) >= 3
        && size.width() % 16 != 0)
        return MyVideoSink::toImage(frame);
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return MyVideoSink::toImage(frame);
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    std::array<qsizetype, 4> planeBytes{};
    const bool fits = RawPicture::readablePlanes(mapped, layout, planeBytes);
    for (int p = 0; fits && p < mapped.planeCount(); ++p) {
        planes[p] = mapped.bits(p);
        strides[p] = mapped.bytesPerLine(p);
    }
    SwsContext* context = nullptr;
    if (fits) {
        context = sws_getCachedContext(scaler.release(), size.width(), size.height(), layout,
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
