#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

// Where the trace plot's background goes: millimetre grid, one-second time lines with
// their labels, and the channel rows with their baselines and names. Computed apart
// from the painting so that the geometry can be checked without looking at pixels.
struct PlotLayout
{
    // Channel layouts: evenly spaced rows, the same snapped to the half-centimetre
    // grid when rows are tall, or one shared row at the bottom edge.
    enum ChannelLayout { EvenRows = 0, GridRows = 1, BottomRow = 2 };

    struct Input
    {
        int width = 0;
        int height = 0;
        double pixelsPerCm = 1;
        // Millimetres per second.
        double speed = 1;
        // Second of the recording at the left edge.
        int startSecond = 0;
        int channelLayout = GridRows;
        bool transparent = false;
        bool showNames = true;
        bool secondsLabels = false;
        QStringList visibleNames;
        // Labels closer than this to the previous one are left out.
        int labelSpacing = 0;
        // The unit after a time label in seconds form.
        QString secondsSuffix;
    };

    struct Text
    {
        QPoint at;
        QString text;
    };

    // Grid: solid 1 cm lines and dashed lines halfway between them.
    QList<int> gridX;
    QList<int> subGridX;
    QList<int> gridY;
    QList<int> subGridY;
    // Whole seconds and the labels of those that have room.
    QList<int> timeLineX;
    QList<Text> timeLabels;

    // One baseline per visible name, in order.
    QList<double> baselines;
    double rowHeight = 0;
    // Each name's two ticks, at y and y - 1, from x = 0 to tickLength.
    QList<int> tickY;
    int tickLength = 0;
    QList<Text> names;

    static PlotLayout compute(const Input& input);
    static QString timeLabel(int second, bool secondsLabels, const QString& secondsSuffix);
};
