/*
 * Draws a row of equal slots, each with a bar scaled between the common minimum and maximum and,
 * when shown, its value and name beneath. Parallel vectors hold the data of the bars; setBarAmount
 * sizes them together, so an index below barAmount is valid in each. paintEvent takes its geometry
 * from barRect, valueRect and nameRect, which share slotWidth and barAreaHeight and so stay in
 * line with each other.
 */
#include "widgets/charts/BarChart.h"

#include "core/language/LanguageContext.h"
#include "core/numeric/NumericFunctions.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

BarChart::BarChart(QWidget* parent) : BarChart(1, parent) {}

BarChart::BarChart(unsigned char barAmount, QWidget* parent) : QWidget(parent)
{
    setBackgroundRole(QPalette::Base);
    setMinimumHeight(50);
    setBarAmount(barAmount);
}

// Resets the bars even when the amount stays the same, so it has to come before names, colours and
// values are set. With 0 the vectors are empty, goodIndex refuses every index and paintEvent stops
// before drawing bars.
void BarChart::setBarAmount(unsigned char amount)
{
    barAmount = amount;
    barColors.assign(amount, QColor(Qt::red));
    barNames.assign(amount, QString());
    barStyles.assign(amount, Qt::SolidPattern);
    barValues.assign(amount, 0.0);
    setMinimumWidth(10 * amount);
    update();
}

void BarChart::setBar(unsigned char index, QString name, QColor color, Qt::BrushStyle style)
{
    if (!goodIndex(index))
        return;
    barNames[index] = name;
    barColors[index] = color;
    barStyles[index] = style;
}

void BarChart::setBarName(unsigned char index, QString name)
{
    if (goodIndex(index))
        barNames[index] = name;
}

void BarChart::setBarColor(unsigned char index, QColor color)
{
    if (goodIndex(index))
        barColors[index] = color;
}

void BarChart::setBarStyle(unsigned char index, Qt::BrushStyle style)
{
    if (goodIndex(index))
        barStyles[index] = style;
}

void BarChart::setBarColorToAll(QColor color)
{
    std::fill(barColors.begin(), barColors.end(), color);
    update();
}

// Reads barAmount numbers, so the array must hold at least that many. Null keeps the present
// values and only repaints.
void BarChart::setValues(const double* values)
{
    if (values)
        std::copy(values, values + barAmount, barValues.begin());
    update();
}

void BarChart::setValues(QList<double> values)
{
    // With 5 bars, a list of 3 changes the first three and a list of 7 loses its last two.
    const qsizetype count = std::min(values.size(), qsizetype(barAmount));
    std::copy(values.cbegin(), values.cbegin() + count, barValues.begin());
    update();
}

void BarChart::setMin(double min)
{
    minimum = min;
}

void BarChart::setMax(double max)
{
    maximum = max;
}

void BarChart::setMinMax(double min, double max)
{
    minimum = min;
    maximum = max;
}

void BarChart::setPrecision(unsigned char decimals)
{
    precision = decimals;
}

void BarChart::setAutoHeight(bool autoHeight)
{
    this->autoHeight = autoHeight;
}

void BarChart::setBarWidthRatio(double ratio)
{
    // NaN goes to the smallest width rather than through the clamp unchanged.
    barWidthRatio = std::isnan(ratio) ? 0.001 : std::clamp(ratio, 0.001, 1.0);
    update();
}

void BarChart::setMinBarHeight(unsigned short pixels)
{
    minBarHeight = pixels;
    update();
}

void BarChart::setShowNames(bool show)
{
    showNames = show;
    update();
}

void BarChart::setShowValues(bool show)
{
    showValues = show;
    update();
}

void BarChart::setTextColor(QColor color)
{
    textColor = color;
    update();
}

void BarChart::setBackgroundColor(QColor color)
{
    backgroundColor = color;
    update();
}

QString BarChart::getBarName(unsigned char index) const
{
    return goodIndex(index) ? barNames[index] : QString();
}

double BarChart::getBarValue(unsigned char index) const
{
    return goodIndex(index) ? barValues[index] : 0.0;
}

int BarChart::rowHeight() const
{
    int points = font().pointSize();
    // A font sized in pixels has no point size of its own.
    if (points <= 0)
        points = QFontInfo(font()).pointSize();
    // A 9 point font gives 2 * 9 + 2 = 20 pixels.
    return 2 * points + 2;
}

int BarChart::barAreaHeight(int height) const
{
    // With 20 pixel rows and both shown, a height of 140 leaves 100 for the bars.
    const int row = rowHeight();
    return height - (showNames ? row : 0) - (showValues ? row : 0);
}

// Whole pixels only, so a rest may stay free at the right: 5 bars in 103 pixels get 20 each and
// leave 3. The result is at least 1, even with no bars or more bars than pixels.
int BarChart::slotWidth(int width) const
{
    const int slot = barAmount > 0 ? width / barAmount : 0;
    return slot < 2 ? 1 : slot;
}

// Example with 5 bars, ratio 0.8, an area 100 high and a width of 100: the slot is 20 and the bar
// 16 wide, so index 2 starts at (20 - 16) / 2 + 40 = 42. A value of 0.25 between 0 and 1 gives r =
// 25, so the bar reaches from 75 down to the area's bottom at 100.
QRect BarChart::barRect(int index, QSize size) const
{
    const int area = barAreaHeight(size.height());
    const int slot = slotWidth(size.width());
    const int barWidth = int(std::max(1.0, slot * barWidthRatio));
    const int x = (slot - barWidth) / 2 + slot * index;
    const double value = barValues[size_t(index)];
    const double m = cropToMinMax(value, minimum, maximum);
    const double fraction = (m - minimum) / (maximum - minimum);
    // A range without width, or a value that is not a number, gives no height of its own.
    const int r = std::isfinite(fraction) ? int(fraction * area) : 0;
    // The least height also holds for a value at the minimum and for the case without a height of
    // its own, so such bars can still be seen.
    const int barHeight = std::max(r, int(minBarHeight));
    return QRect(x, area - barHeight, barWidth, barHeight);
}

QRect BarChart::valueRect(int index, QSize size) const
{
    const int slot = slotWidth(size.width());
    return QRect(slot * index, barAreaHeight(size.height()) + 1, slot, rowHeight());
}

QRect BarChart::nameRect(int index, QSize size) const
{
    const int slot = slotWidth(size.width());
    const int area = barAreaHeight(size.height());
    const int row = rowHeight();
    // The row below the values, or below the bars; kept inside the widget's last pixel row.
    const int top = showValues ? area + row : area;
    // The 5 pixels taken off the slot keep a gap between a cut-off name and the next one.
    return QRect(slot * index, top, slot - 5, row);
}

void BarChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect viewport = painter.viewport();
    painter.fillRect(viewport, Qt::transparent);
    if (barAmount == 0)
        return;
    const QSize size = viewport.size();
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int area = barAreaHeight(size.height());
    const int slot = slotWidth(size.width());
    painter.fillRect(QRect(0, 0, size.width(), area), backgroundColor);
    const bool anyText = showValues || showNames;
    if (anyText)
        painter.setBrush(QBrush(textColor, Qt::SolidPattern));

    for (int i = 0; i < barAmount; ++i) {
        const QRect bar = barRect(i, size);
        painter.setPen(barColors[size_t(i)]);
        painter.drawRects(&bar, 1);
        painter.fillRect(bar, QBrush(barColors[size_t(i)], barStyles[size_t(i)]));
        if (anyText)
            painter.setPen(textColor);
        if (showValues)
            painter.drawText(valueRect(i, size), Qt::AlignCenter,
                             LanguageContext::decimalText(barValues[size_t(i)], 'f', precision));
        if (showNames) {
            const QString& name = barNames[size_t(i)];
            // In a slot of 20 a name 16 pixels wide is still centred. A wider one starts at the
            // left, because centring would cut off its beginning as well as its end.
            const bool fits = metrics.horizontalAdvance(name) + 4 <= slot;
            painter.drawText(nameRect(i, size),
                             fits ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter),
                             name);
        }
    }
}
