#pragma once

#include <QImage>
#include <QString>

#include <memory>

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
}

// Small pieces every libav user of the video subsystem shares: error texts,
// owning handles and the conversion of decoded frames into images.
namespace Libav {

// Quiets libav's own console output once per process; errors still reach the
// callers through return codes.
void init();

QString errorText(int code);

struct FormatInputDeleter { void operator()(AVFormatContext* context) const; };
struct CodecContextDeleter { void operator()(AVCodecContext* context) const; };
struct FrameDeleter { void operator()(AVFrame* frame) const; };
struct PacketDeleter { void operator()(AVPacket* packet) const; };
struct ScalerDeleter { void operator()(SwsContext* context) const; };

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;

Frame makeFrame();
Packet makePacket();

// Converts a decoded frame into a new RGB32 image; the scaler is created or
// reused for the frame's size and format. A null image when it cannot convert.
QImage toImage(const AVFrame* frame, Scaler& scaler);

// Image format libav reads directly for an image of this format, or -1 (AV_PIX_FMT_NONE)
// when the image must be converted to RGB32 first.
int pixelFormatOf(QImage::Format format);

}
