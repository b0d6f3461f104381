/*
 * Derives a channel's pen and brush from its colour and hands out default colours. The constructor
 * goes through setLineWidth, so a new style is ready to draw with.
 */
#include "display/plot/ChannelStyle.h"

ChannelStyle::ChannelStyle(QString name, QColor color)
    : name(std::move(name)), color(color)
{
    setLineWidth(1.0);
}

void ChannelStyle::setLineWidth(double width)
{
    // Pen and brush are copies of the colour: after changing color, call this again or they keep
    // the old one.
    pen = QPen(color);
    pen.setWidthF(width > 0 ? width : 1.0);
    brush = QBrush(color, Qt::SolidPattern);
}

const QList<QColor>& ChannelStyle::Palette()
{
    static const QList<QColor> palette{QColor(0x11, 0x55, 0x99), QColor(0x11, 0x99, 0x99),
                                       QColor(0x11, 0x99, 0x44), QColor(0x88, 0x55, 0x44),
                                       QColor(0x99, 0x11, 0x55), QColor(0x66, 0x11, 0x99)};
    return palette;
}

QList<QColor> ChannelStyle::DefaultColors(const QStringList& names)
{
    QList<QColor> colors;
    colors.reserve(names.size());
    const QList<QColor>& palette = Palette();
    // Advances just for names without a fixed colour: "Fp1", "ECG", "Fp2" use palette entries 0
    // and 1, and a seventh such name wraps to entry 0.
    int next = 0;
    for (const QString& name : names) {
        if (name == QLatin1String("ECG"))
            colors.append(QColor(0xCC, 0x44, 0x44));
        else if (name == QLatin1String("X"))
            colors.append(QColor(0xBD, 0x14, 0x14));
        else if (name == QLatin1String("Y"))
            colors.append(QColor(0x20, 0xBD, 0x14));
        else if (name == QLatin1String("Z"))
            colors.append(QColor(0x00, 0x19, 0xD6));
        else
            colors.append(palette[next++ % palette.size()]);
    }
    return colors;
}
