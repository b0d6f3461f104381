#include "tracking/model/FrameReduction.h"

#include <cstdint>
#include <vector>

namespace FrameReduction {

namespace {

// Bit positions of red, green and blue in a 32-bit pixel read as one native word.
struct Channels
{
    int red = 0;
    int green = 0;
    int blue = 0;
};

// False for a format that is read through a conversion.
bool channelsOf(QImage::Format format, Channels& channels)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // 0xAARRGGBB as a native word.
        channels = {16, 8, 0};
        return true;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        // The bytes r, g, b, a in memory.
        channels = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? Channels{0, 8, 16} : Channels{24, 16, 8};
        return true;
    default:
        return false;
    }
}

template <int Red, int Green, int Blue>
inline uchar luma(quint32 pixel)
{
    // ITU-R BT.601 in fixed point.
    return uchar(((pixel >> Red & 0xFF) * 77 + (pixel >> Green & 0xFF) * 150
                  + (pixel >> Blue & 0xFF) * 29) >> 8);
}

// One reduced row from the sampled columns; a frame of exactly four times the
// reduced width samples every fourth pixel from the third on, which vectorises.
template <int Red, int Green, int Blue>
void greyRow(const quint32* __restrict pixels, const int* __restrict columns,
             uchar* __restrict row, int width, bool exact)
{
    if (exact) {
        for (int x = 0; x < width; ++x)
            row[x] = luma<Red, Green, Blue>(pixels[Divisor * x + Divisor / 2]);
        return;
    }
    for (int x = 0; x < width; ++x)
        row[x] = luma<Red, Green, Blue>(pixels[columns[x]]);
}

}

QSize reducedSize(const QSize& frameSize)
{
    return frameSize.scaled(frameSize.width() / Divisor, frameSize.height() / Divisor,
                            Qt::KeepAspectRatio);
}

UCharMat reduce(const QImage& frame)
{
    if (frame.isNull() || frame.width() < Divisor || frame.height() < Divisor)
        return UCharMat();
    QImage source = frame;
    Channels channels;
    const bool grey = source.format() == QImage::Format_Grayscale8;
    if (!grey && !channelsOf(source.format(), channels)) {
        source = source.convertToFormat(QImage::Format_RGB32);
        channelsOf(source.format(), channels);
    }
    const QSize size = reducedSize(source.size());
    const int width = size.width();
    UCharMat reduced(width, size.height(), 0);
    if (reduced.isEmpty())
        return reduced;
    // Nearest pixel: the source pixel under the centre of each reduced pixel.
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[size_t(x)] = int((qint64(2 * x + 1) * source.width()) / (2 * width));
    const bool exact = source.width() == Divisor * width;
    uchar* out = reduced.bits();
    for (int y = 0; y < size.height(); ++y) {
        const int sourceRow = int((qint64(2 * y + 1) * source.height()) / (2 * size.height()));
        const uchar* line = source.constScanLine(sourceRow);
        uchar* __restrict row = out + qsizetype(y) * width;
        if (grey) {
            for (int x = 0; x < width; ++x)
                row[x] = line[columns[size_t(x)]];
            continue;
        }
        const auto* pixels = reinterpret_cast<const quint32*>(line);
        if (channels.red == 16)
            greyRow<16, 8, 0>(pixels, columns.data(), row, width, exact);
        else if (channels.red == 0)
            greyRow<0, 8, 16>(pixels, columns.data(), row, width, exact);
        else
            greyRow<24, 16, 8>(pixels, columns.data(), row, width, exact);
    }
    return reduced;
}

}
