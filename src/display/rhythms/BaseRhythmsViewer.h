#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

// The share of each standard rhythm band in every channel's spectrum, in percent: a row
// of five bars per channel, the channel name at the left and the rhythm symbols below.
class BaseRhythmsViewer : public QWidget
{
    Q_OBJECT
public:
    explicit BaseRhythmsViewer(QWidget* parent = nullptr);

    void setChannelNames(const QStringList& names);
    // One map per channel: rhythm name to percentage.
    void setValues(const QList<QMap<QString, float>>& values);

    // These take effect at the next paint.
    void setTopOffset(int pixels) { offset = pixels; }
    void setTextColor(QColor color) { text = color; }
    void setValueTextColor(QColor color) { valueText = color; }
    void setBaseLineColor(QColor color) { baseLine = color; }
    void setSeparatorColor(QColor color) { separator = color; }
    void setBackgroundColor(QColor color) { background = color; }

    int topOffset() const { return offset; }
    QColor textColor() const { return text; }
    QColor valueTextColor() const { return valueText; }
    QColor baseLineColor() const { return baseLine; }
    QColor separatorColor() const { return separator; }
    QColor backgroundColor() const { return background; }
    int maximumPlotWidth() const { return maxPlotWidth; }
    QStringList channelNames() const { return allNames; }
    QList<QMap<QString, float>> values() const { return channelValues; }
    QStringList rhythmNames() const { return names; }
    QStringList rhythmSymbols() const { return symbols; }
    QList<QBrush> rhythmBrushes() const { return brushes; }
    // Bar height in a row of this height for a percentage; the fraction is dropped.
    static int BarHeight(float percent, int rowHeight);
    // Black or white, whichever reads better on a bar of the colour.
    static QColor InkOn(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int offset = 0;
    QColor text = Qt::black;
    QColor valueText = Qt::black;
    QColor baseLine = QColor(0x99, 0x99, 0x99);
    QColor separator = QColor(0xE6, 0xE6, 0xE6);
    QColor background = Qt::transparent;
    int maxPlotWidth = 500;
    QList<QMap<QString, float>> channelValues;
    QStringList names;
    QStringList symbols;
    QList<QBrush> brushes;
    QStringList allNames;
    QStringList visibleNames;
};
