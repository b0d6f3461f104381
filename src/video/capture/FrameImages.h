#pragma once

#include "video/codec/LibavSupport.h"

#include <QImage>

#include <array>

class QVideoFrame;

// A camera's frames as RGB32 images for a live view, converted into a few images of its own
// that are written again once nobody holds them any more: a new image for every frame is
// memory new to the process each time, a page fault per page, which at 1080p costs about as
// much as the conversion itself. An image still held (by a view, a tracker) is never written
// to; a new one takes its place. Frames in a layout it does not read, or turned or mirrored,
// are converted by the toolkit into new images. One thread at a time.
class FrameImages
{
public:
    FrameImages();
    ~FrameImages();
    FrameImages(const FrameImages&) = delete;
    FrameImages& operator=(const FrameImages&) = delete;

    // A null image when the frame cannot be read.
    QImage convert(const QVideoFrame& frame);

    // Images kept: one shown, one on its way to the view, one being written.
    static constexpr int Kept = 3;

private:
    QImage& imageFor(QSize size);

    Libav::Scaler scaler;
    std::array<QImage, Kept> images;
    int next = 0;
};
