#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPen>
#include <QString>
#include <QStringList>

// How the trace plot draws one channel: its colour, an extra vertical factor and lines
// or bars.
struct ChannelStyle
{
    enum DrawMode { Lines = 0, Bars = 1 };

    ChannelStyle() = default;
    // Scale 1, lines, a pen of width 1 and a solid brush in the colour.
    ChannelStyle(QString name, QColor color);

    // Pen and brush in the style's colour; widths at or below 0 give 1.
    void setLineWidth(double width);

    QString name;
    QColor color;
    double scale = 1;
    int drawMode = Lines;
    QPen pen;
    QBrush brush;

    // The colour of each channel by its name: "ECG" and the axes "X", "Y", "Z" have
    // their own; every other name takes the next colour of the palette.
    static QList<QColor> DefaultColors(const QStringList& names);
    static const QList<QColor>& Palette();
    static QColor CursorColor() { return QColor(0x00, 0xCC, 0xFF); }
};
