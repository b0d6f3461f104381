/*
 * Copies a mapped camera frame into memory of its own, in the frame's pixel layout, so that it can
 * be used after the frame is unmapped. The Qt pixel format is first turned into libavutil's, which
 * then gives the plane sizes. Those sizes are checked against what the frame has mapped before a
 * byte is copied. A format without a counterpart, a failed map or a plane that is too short yields
 * a default-constructed picture.
 */
#include "video/codec/RawPicture.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

namespace {

AVPixelFormat pixelFormatOf(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_NV12: return AV_PIX_FMT_NV12;
    case QVideoFrameFormat::Format_NV21: return AV_PIX_FMT_NV21;
    case QVideoFrameFormat::Format_YUV420P: return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_YUV422P: return AV_PIX_FMT_YUV422P;
    case QVideoFrameFormat::Format_YUYV: return AV_PIX_FMT_YUYV422;
    case QVideoFrameFormat::Format_UYVY: return AV_PIX_FMT_UYVY422;
    case QVideoFrameFormat::Format_Y8: return AV_PIX_FMT_GRAY8;
    case QVideoFrameFormat::Format_BGRA8888: return AV_PIX_FMT_BGRA;
    case QVideoFrameFormat::Format_BGRX8888: return AV_PIX_FMT_BGR0;
    case QVideoFrameFormat::Format_RGBA8888: return AV_PIX_FMT_RGBA;
    case QVideoFrameFormat::Format_RGBX8888: return AV_PIX_FMT_RGB0;
    case QVideoFrameFormat::Format_ARGB8888: return AV_PIX_FMT_ARGB;
    case QVideoFrameFormat::Format_XRGB8888: return AV_PIX_FMT_0RGB;
    case QVideoFrameFormat::Format_ABGR8888: return AV_PIX_FMT_ABGR;
    case QVideoFrameFormat::Format_XBGR8888: return AV_PIX_FMT_0BGR;
    default: return AV_PIX_FMT_NONE;
    }
}

}

int RawPicture::layoutOf(QVideoFrameFormat::PixelFormat format)
{
    return pixelFormatOf(format);
}

// Counts rows without padding: NV12 at 640x480 gives 307200 + 153600 = 460800. A copied frame
// whose rows are padded takes more. libavutil reports errors as negative numbers, which become 0
// here.
qsizetype RawPicture::bytesOf(const QVideoFrameFormat& format)
{
    const AVPixelFormat layout = pixelFormatOf(format.pixelFormat());
    const QSize size = format.frameSize();
    if (layout == AV_PIX_FMT_NONE || size.isEmpty())
        return 0;
    return qMax(0, av_image_get_buffer_size(layout, size.width(), size.height(), 1));
}

// The frame must be mapped already. The sizes in bytes mean something only when this returns true,
// since the loop stops at the first plane that fails.
bool RawPicture::readablePlanes(const QVideoFrame& mapped, int layout,
                                std::array<qsizetype, 4>& bytes)
{
    const int planes = mapped.planeCount();
    ptrdiff_t lines[4] = {};
    for (int p = 0; p < planes && p < 4; ++p)
        lines[p] = mapped.bytesPerLine(p);
    size_t planeBytes[4] = {};
    bool fits = planes >= 1 && planes <= 4
                && av_image_fill_plane_sizes(planeBytes, AVPixelFormat(layout),
                                             mapped.height(), lines) >= 0;
    // A plane the layout doesn't have was given size 0, so a frame with more planes than its
    // layout is refused here.
    for (int p = 0; fits && p < planes; ++p) {
        // A plane shorter than its layout needs is not read past its end.
        fits = lines[p] > 0 && mapped.bits(p) && planeBytes[p] > 0
               && qsizetype(planeBytes[p]) <= mapped.mappedBytes(p);
        bytes[size_t(p)] = qsizetype(planeBytes[p]);
    }
    return fits;
}

RawPicture RawPicture::fromVideoFrame(const QVideoFrame& frame)
{
    const AVPixelFormat format = pixelFormatOf(frame.pixelFormat());
    const QSize size = frame.size();
    if (format == AV_PIX_FMT_NONE || size.isEmpty())
        return {};
    // Mapping needs a non-const frame; this copy shares the picture's memory with the original.
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return {};
    RawPicture picture;
    const int planes = mapped.planeCount();
    std::array<qsizetype, 4> planeBytes{};
    bool fits = readablePlanes(mapped, format, planeBytes);
    qsizetype total = 0;
    for (int p = 0; fits && p < planes; ++p)
        total += planeBytes[size_t(p)];
    if (fits) {
        picture.data.resize(total);
        // The buffer stays empty when no memory could be had.
        fits = !picture.data.isEmpty();
    }
    if (fits) {
        picture.pixelFormat = format;
        picture.size = size;
        // Planes lie back to back with their row padding kept: NV12 at 640x480 with 704-byte rows
        // puts the second plane at 704 * 480 = 337920.
        int offset = 0;
        for (int p = 0; p < planes; ++p) {
            std::memcpy(picture.data.data() + offset, mapped.bits(p), size_t(planeBytes[p]));
            picture.offsets[p] = offset;
            picture.strides[p] = mapped.bytesPerLine(p);
            offset += int(planeBytes[p]);
        }
    }
    mapped.unmap();
    return picture;
}
