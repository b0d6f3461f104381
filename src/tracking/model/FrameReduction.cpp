#include "tracking/model/FrameReduction.h"

#include <algorithm>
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

// ITU-R BT.601 in fixed point of the sum of four pixels: their mean's luma, rounded.
template <int Red, int Green, int Blue>
inline uchar luma4(quint32 a, quint32 b, quint32 c, quint32 d)
{
    const quint32 red = (a >> Red & 0xFF) + (b >> Red & 0xFF) + (c >> Red & 0xFF)
                        + (d >> Red & 0xFF);
    const quint32 green = (a >> Green & 0xFF) + (b >> Green & 0xFF) + (c >> Green & 0xFF)
                          + (d >> Green & 0xFF);
    const quint32 blue = (a >> Blue & 0xFF) + (b >> Blue & 0xFF) + (c >> Blue & 0xFF)
                         + (d >> Blue & 0xFF);
    return uchar((red * 77 + green * 150 + blue * 29 + 512) >> 10);
}

// One reduced row from two camera rows; a frame of exactly four times the reduced
// width takes columns 4x + 1 and 4x + 2, which vectorises.
template <int Red, int Green, int Blue>
void greyRow(const quint32* __restrict upper, const quint32* __restrict lower,
             const int* __restrict columns, uchar* __restrict row, int width, bool exact)
{
    if (exact) {
        for (int x = 0; x < width; ++x) {
            const int c = Divisor * x + 1;
            row[x] = luma4<Red, Green, Blue>(upper[c], upper[c + 1], lower[c], lower[c + 1]);
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const int c = columns[x];
        row[x] = luma4<Red, Green, Blue>(upper[c], upper[c + 1], lower[c], lower[c + 1]);
    }
}

}

QSize reducedSize(const QSize& frameSize)
{
    return frameSize.scaled(frameSize.width() / Divisor, frameSize.height() / Divisor,
                            Qt::KeepAspectRatio);
}

int firstSample(int index, int side, int reduced)
{
    // The two camera pixels nearest to the reduced pixel's centre, (index + 0.5) x
    // side / reduced: floor(centre - 0.5) and the one after it.
    const qint64 first = (qint64(2 * index + 1) * side - reduced) / (2 * qint64(reduced));
    return int(std::clamp<qint64>(first, 0, side - 2));
}

UCharMat reduce(const QImage& frame)
{
    UCharMat reduced;
    reduceInto(frame, reduced);
    return reduced;
}

void reduceInto(const QImage& frame, UCharMat& reduced)
{
    if (frame.isNull() || frame.width() < Divisor || frame.height() < Divisor) {
        reduced = UCharMat();
        return;
    }
    QImage source = frame;
    Channels channels;
    const bool grey = source.format() == QImage::Format_Grayscale8;
    if (!grey && !channelsOf(source.format(), channels)) {
        source = source.convertToFormat(QImage::Format_RGB32);
        channelsOf(source.format(), channels);
    }
    const QSize size = reducedSize(source.size());
    const int width = size.width();
    reduced.reset(width, size.height(), 0);
    if (reduced.isEmpty())
        return;
    // Kept by each thread: this runs on every camera frame.
    thread_local std::vector<int> columns;
    columns.resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[size_t(x)] = firstSample(x, source.width(), width);
    const bool exact = source.width() == Divisor * width;
    uchar* out = reduced.bits();
    for (int y = 0; y < size.height(); ++y) {
        const int sourceRow = firstSample(y, source.height(), size.height());
        const uchar* upper = source.constScanLine(sourceRow);
        const uchar* lower = source.constScanLine(sourceRow + 1);
        uchar* __restrict row = out + qsizetype(y) * width;
        if (grey) {
            for (int x = 0; x < width; ++x) {
                const int c = columns[size_t(x)];
                row[x] = uchar((upper[c] + upper[c + 1] + lower[c] + lower[c + 1] + 2) >> 2);
            }
            continue;
        }
        const auto* top = reinterpret_cast<const quint32*>(upper);
        const auto* bottom = reinterpret_cast<const quint32*>(lower);
        if (channels.red == 16)
            greyRow<16, 8, 0>(top, bottom, columns.data(), row, width, exact);
        else if (channels.red == 0)
            greyRow<0, 8, 16>(top, bottom, columns.data(), row, width, exact);
        else
            greyRow<24, 16, 8>(top, bottom, columns.data(), row, width, exact);
    }
}

}
