#include "tracking/model/FrameReduction.h"

namespace FrameReduction {

QSize reducedSize(const QSize& frameSize)
{
    return frameSize.scaled(frameSize.width() / Divisor, frameSize.height() / Divisor,
                            Qt::KeepAspectRatio);
}

UCharMat reduce(const QImage& frame)
{
    if (frame.isNull() || frame.width() < Divisor || frame.height() < Divisor)
        return UCharMat();
    const QImage small = frame.scaled(frame.width() / Divisor, frame.height() / Divisor,
                                      Qt::KeepAspectRatio, Qt::FastTransformation);
    return UCharMat::fromImage(small.convertToFormat(QImage::Format_Grayscale8));
}

}
