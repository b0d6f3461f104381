/*
 * Computes the target rectangle the image widgets paint into.
 */
#include "widgets/images/ImageFit.h"

QRect fitImageRect(QSize image, QSize widget, Qt::Alignment alignment)
{
    const double iw = image.width();
    const double ih = image.height();
    const int w = widget.width();
    const int h = widget.height();
    if (iw < 1 || ih < 1 || w < 1 || h < 1)
        return QRect();
    // The tighter side sets the scale: 400 x 200 in 200 x 200 has ratio 2 against 1, so k is 0.5
    // and the size 200 x 100; y is 50 centred, 100 at the bottom.
    const double k = iw / ih > double(w) / double(h) ? w / iw : h / ih;
    const int sw = int(iw * k);
    const int sh = int(ih * k);
    int x = 0;
    if (!(alignment & Qt::AlignLeft)) {
        x = (w - sw) / 2;
        if (alignment & Qt::AlignRight)
            x *= 2;
    }
    int y = 0;
    if (!(alignment & Qt::AlignTop)) {
        y = (h - sh) / 2;
        if (alignment & Qt::AlignBottom)
            y *= 2;
    }
    return QRect(x, y, sw, sh);
}
