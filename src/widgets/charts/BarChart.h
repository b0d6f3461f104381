#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

// A chart of a fixed number of bars (at most 255) over a common minimum and maximum, with
// optional rows of values and names under the bars.
class BarChart : public QWidget
{
public:
    explicit BarChart(QWidget* parent = nullptr);
    explicit BarChart(unsigned char barAmount, QWidget* parent = nullptr);

    // Starts all bars afresh: red, unnamed, solid, 0.
    void setBarAmount(unsigned char amount);
    // Indexes outside the bars are ignored; these take effect at the next repaint.
    void setBar(unsigned char index, QString name, QColor color, Qt::BrushStyle style);
    void setBarName(unsigned char index, QString name);
    void setBarColor(unsigned char index, QColor color);
    void setBarStyle(unsigned char index, Qt::BrushStyle style);
    void setBarColorToAll(QColor color);
    // One value per bar from the array.
    void setValues(const double* values);
    // As many values as both the list and the bars have; the other bars keep theirs.
    void setValues(QList<double> values);
    void setMin(double min);
    void setMax(double max);
    void setMinMax(double min, double max);
    void setPrecision(unsigned char decimals);
    void setAutoHeight(bool autoHeight);
    void setBarWidthRatio(double ratio);
    void setMinBarHeight(unsigned short pixels);
    void setShowNames(bool show);
    void setShowValues(bool show);
    void setTextColor(QColor color);
    void setBackgroundColor(QColor color);

    unsigned char getBarAmount() const { return barAmount; }
    QString getBarName(unsigned char index) const;
    double getBarValue(unsigned char index) const;
    double getBarWidthRatio() const { return barWidthRatio; }
    double getMin() const { return minimum; }
    double getMax() const { return maximum; }
    unsigned char getPrecision() const { return precision; }
    bool getShowNames() const { return showNames; }
    bool getShowValues() const { return showValues; }
    bool getAutoHeight() const { return autoHeight; }
    QColor getBackgroundColor() const { return backgroundColor; }
    QColor getTextColor() const { return textColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

    bool goodIndex(unsigned char index) const { return index < barAmount; }
    // Height of a text row under the bars, from the font's point size.
    int rowHeight() const;
    // Height of the bar area for a widget height, after the shown text rows.
    int barAreaHeight(int height) const;
    // The bar's rectangle and its value and name cells for a widget size.
    QRect barRect(int index, QSize size) const;
    QRect valueRect(int index, QSize size) const;
    QRect nameRect(int index, QSize size) const;

private:
    int slotWidth(int width) const;

    std::vector<QColor> barColors;
    std::vector<QString> barNames;
    std::vector<Qt::BrushStyle> barStyles;
    std::vector<double> barValues;
    bool showNames = true;
    bool showValues = true;
    unsigned char barAmount = 0;
    double barWidthRatio = 0.8;
    double minimum = 0;
    double maximum = 1.0;
    bool autoHeight = false;
    unsigned char precision = 2;
    unsigned short minBarHeight = 0;
    QColor backgroundColor = Qt::transparent;
    QColor textColor = Qt::black;
};
