#pragma once

#include "video/codec/PictureBuffer.h"

#include <QSize>
#include <QVideoFrameFormat>

#include <array>

class QVideoFrame;

// A camera's picture in the layout the camera gave it (NV12, YUYV, planar YUV, packed RGB),
// copied out of the camera's buffer so that the buffer goes back to the camera at once. The
// encoder converts it to its own layout itself: a camera frame is never turned into an RGB
// image only to be turned back into YUV.
struct RawPicture
{
    // An AVPixelFormat; -1 (AV_PIX_FMT_NONE) when empty.
    int pixelFormat = -1;
    QSize size;
    PictureBuffer data;
    // Where each plane starts in data, and its bytes per line; unused planes are 0.
    std::array<int, 4> offsets{};
    std::array<int, 4> strides{};

    bool isNull() const { return pixelFormat < 0 || data.isEmpty(); }
    qsizetype bytes() const { return data.size(); }

    // The frame's planes, copied into memory used before where there is some (PictureBuffer);
    // a null picture when its layout is not one the encoder reads directly (the caller then
    // takes the frame as an image).
    static RawPicture fromVideoFrame(const QVideoFrame& frame);
    // The bytes of a picture of this format without padding between its lines; 0 for a layout
    // the encoder does not read directly.
    static qsizetype bytesOf(const QVideoFrameFormat& format);
    // The AVPixelFormat of a camera layout libav reads as it is (names give the byte order);
    // -1 (AV_PIX_FMT_NONE) for any other.
    static int layoutOf(QVideoFrameFormat::PixelFormat format);
    // Whether every plane of a frame mapped for reading holds what the layout (an
    // AVPixelFormat) needs at its size and line lengths; the bytes of each plane.
    static bool readablePlanes(const QVideoFrame& mapped, int layout,
                               std::array<qsizetype, 4>& bytes);
};
