#pragma once

#include "widgets/charts/SimpleGraphicLayout.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QWidget>

class QFont;

// A light self-painted chart for small live plots: channels of values drawn as lines or
// bars over one vertical scale, with optional grid, tick labels, scale values and a header.
class SimpleGraphic : public QWidget
{
    Q_OBJECT
public:
    enum DrawingStyle {
        Drawing_Lines = 0,
        Drawing_Bars = 1,
        Drawing_SeparateBars = 2,
        Drawing_SeparateBarsLocalValue = 3
    };
    Q_ENUM(DrawingStyle)

    enum TextGridStyle { TextGrid_Numeric = 0, TextGrid_Time = 1, TextGrid_CustomText = 2 };
    Q_ENUM(TextGridStyle)

    static const QColor DefaultColor;

    explicit SimpleGraphic(QWidget* parent = nullptr);
    explicit SimpleGraphic(QString header, QWidget* parent = nullptr);

    void setPoints(int channel, QList<float> values, bool update = true);
    void setPoints(QList<float> values, bool update = true);
    // List i replaces channel i; channels beyond the list stay.
    void setMultiPoints(QList<QList<float>> channels, bool update = true);
    void clear();
    void clearGraphicColors();
    int countChannels() const;

    void setBackgroundColor(QColor color);
    void setTextColor(QColor color);
    void setTextFontSize(float pixels);
    void setTextGridStyle(TextGridStyle style);
    void setDrawingStyle(DrawingStyle style);
    void setTextVisible(bool x, bool y);
    void setTextXVisible(bool visible);
    void setTextYVisible(bool visible);
    void setZeroYTextVisible(bool visible);
    void setBottomLineVisible(bool visible);
    void setTextXAlignment(Qt::Alignment alignment);
    void setHeaderTextAlignment(Qt::Alignment alignment);

    // These take effect at the next repaint.
    void setDrawAsBars(bool bars);
    void setFixedYRange(float min, float max);
    void setGraphicColor(QColor color, int channel);
    void setGraphicWidth(int width, int channel);
    void setGridPen(QPen pen);
    // Points per vertical grid line and X label; 0 or less draws neither.
    void setHorizontalPointTickScale(float points);
    // Value step between horizontal grid lines; 0 or less draws none.
    void setVerticalPointTickScale(float step);
    void showTooltips(bool show);

    // One label per point, key i for text i.
    void setCustomTextGrid(QList<QString> labels);
    void setCustomTextGrid(QMap<float, QString> labels);

    DrawingStyle getDrawingStyle() const { return drawingStyle; }
    TextGridStyle getTextGridStyle() const { return textGridStyle; }
    float getHorizontalPointTickScale() const { return horizontalPointTickScale; }
    QList<float> getPoints(int channel) const { return points.value(channel); }
    QColor getGraphicColor(int channel) const { return graphicColors.value(channel, DefaultColor); }

    // The scale, grid and labels a repaint would draw at the given size.
    SimpleGraphicLayout layoutFor(QSize size) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    void fillLayout(SimpleGraphicLayout& out, QSize size, const QFont& font) const;
    QString xLabel(int tick) const;

    QMap<int, QList<float>> points;
    QMap<int, QColor> graphicColors;
    QMap<int, float> graphicWidths;
    QMap<float, QString> customLabels;
    bool mouseInside = false;
    bool tooltipsShown = false;
    bool textXVisible = true;
    bool textYVisible = true;
    bool bottomLineVisible = true;
    bool zeroYTextVisible = true;
    QPen gridPen = QPen(QColor(0xAA, 0xAA, 0xAA), 1, Qt::SolidLine);
    QColor backgroundColor = QColor(0xFF, 0xFF, 0xFF);
    QColor textColor = Qt::black;
    float textFontSize = 14;
    Qt::Alignment textXAlignment = Qt::AlignLeft;
    Qt::Alignment headerTextAlignment = Qt::AlignRight;
    DrawingStyle drawingStyle = Drawing_Lines;
    TextGridStyle textGridStyle = TextGrid_Numeric;
    QString headerText;
    bool fixedYRange = false;
    float fixedMinimum = 0;
    float fixedMaximum = 0;
    float horizontalPointTickScale = 0;
    float verticalPointTickScale = 0;

    // Reused by every paint so that painting does not allocate once sizes settle.
    SimpleGraphicLayout layout;
    QPolygonF polyline;
};
