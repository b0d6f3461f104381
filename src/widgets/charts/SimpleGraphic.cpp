/*
 * Plots channels of numbers over one vertical scale, as lines or as bars, with grid, labels,
 * header and tooltips. The setters store data and style; fillLayout turns these and a size into
 * geometry, which paintEvent computes afresh for each repaint before it draws background, grid,
 * data and text in that order. layoutFor runs the same calculation without painting. Points,
 * colours and line widths are kept by channel number, with defaults for a channel that has no
 * colour or width.
 */
#include "widgets/charts/SimpleGraphic.h"

#include "core/language/LanguageContext.h"
#include "core/text/TextHelper.h"

#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

// Stands in for a channel, or a separate bar, whose number has no entry in graphicColors.
const QColor SimpleGraphic::DefaultColor = QColor(0x11, 0x55, 0x99);

namespace {

// Grid and label steps below one pixel are drawn as one pixel: the picture is the same
// and a tiny or huge tick scale cannot make the loops run without end.
constexpr float MinimumStep = 1.0f;

// NaN fails the first test and infinity the second, so only a positive, finite step gets grid
// lines; other values switch them off.
bool isUsableStep(float step)
{
    return step > 0 && std::isfinite(step);
}

} // namespace

SimpleGraphic::SimpleGraphic(QWidget* parent) : SimpleGraphic(QString(), parent) {}

SimpleGraphic::SimpleGraphic(QString header, QWidget* parent)
    : QWidget(parent), headerText(header)
{
    clearGraphicColors();
}

// Replaces the channel's whole list; a negative channel is ignored. With update false the new data
// waits for the next repaint, so several channels can be changed before one call to update.
void SimpleGraphic::setPoints(int channel, QList<float> values, bool update)
{
    if (channel < 0)
        return;
    points.insert(channel, values);
    if (update)
        this->update();
}

void SimpleGraphic::setPoints(QList<float> values, bool update)
{
    setPoints(0, values, update);
}

// Overwrites channels from 0 upwards and leaves higher ones alone: two lists given to a graph of
// four channels keep channels 2 and 3. Call clear first to be rid of them.
void SimpleGraphic::setMultiPoints(QList<QList<float>> channels, bool update)
{
    for (int i = 0; i < channels.size(); ++i)
        points.insert(i, channels.at(i));
    if (update)
        this->update();
}

void SimpleGraphic::clear()
{
    clearGraphicColors();
    points.clear();
    update();
}

// Also drops colours set through setGraphicColor, so after clear they must be set again.
void SimpleGraphic::clearGraphicColors()
{
    graphicColors.clear();
    graphicColors.insert(0, QColor(0x11, 0x55, 0x99));
    graphicColors.insert(1, QColor(0x99, 0x55, 0x11));
    graphicColors.insert(2, QColor(0x55, 0x99, 0x11));
    graphicColors.insert(3, QColor(0xCC, 0x33, 0x00));
}

int SimpleGraphic::countChannels() const
{
    // Counts the channels that have a list, even an empty one, not the highest number: channels 0
    // and 5 give 2.
    return int(points.size());
}

void SimpleGraphic::setBackgroundColor(QColor color)
{
    backgroundColor = color;
    update();
}

void SimpleGraphic::setTextColor(QColor color)
{
    textColor = color;
    update();
}

void SimpleGraphic::setTextFontSize(float pixels)
{
    textFontSize = pixels;
    update();
}

void SimpleGraphic::setTextGridStyle(TextGridStyle style)
{
    textGridStyle = style;
    update();
}

void SimpleGraphic::setDrawingStyle(DrawingStyle style)
{
    drawingStyle = style;
    update();
}

void SimpleGraphic::setTextVisible(bool x, bool y)
{
    textXVisible = x;
    textYVisible = y;
    update();
}

void SimpleGraphic::setTextXVisible(bool visible)
{
    textXVisible = visible;
    update();
}

void SimpleGraphic::setTextYVisible(bool visible)
{
    textYVisible = visible;
    update();
}

void SimpleGraphic::setZeroYTextVisible(bool visible)
{
    zeroYTextVisible = visible;
    update();
}

void SimpleGraphic::setBottomLineVisible(bool visible)
{
    bottomLineVisible = visible;
    update();
}

void SimpleGraphic::setTextXAlignment(Qt::Alignment alignment)
{
    textXAlignment = alignment;
    update();
}

void SimpleGraphic::setHeaderTextAlignment(Qt::Alignment alignment)
{
    headerTextAlignment = alignment;
    update();
}

// Unlike setDrawingStyle this does not ask for a repaint, nor do the range, colour, width, pen,
// tick scale and tooltip setters below.
void SimpleGraphic::setDrawAsBars(bool bars)
{
    drawingStyle = bars ? Drawing_Bars : Drawing_Lines;
}

// From now on the data no longer decides the range. The setting outlasts clear, which resets only
// colours and points.
void SimpleGraphic::setFixedYRange(float min, float max)
{
    fixedYRange = true;
    fixedMinimum = min;
    fixedMaximum = max;
}

void SimpleGraphic::setGraphicColor(QColor color, int channel)
{
    if (channel >= 0)
        graphicColors.insert(channel, color);
}

void SimpleGraphic::setGraphicWidth(int width, int channel)
{
    if (channel >= 0)
        graphicWidths.insert(channel, float(width));
}

void SimpleGraphic::setGridPen(QPen pen)
{
    gridPen = pen;
}

void SimpleGraphic::setHorizontalPointTickScale(float points)
{
    horizontalPointTickScale = points;
}

void SimpleGraphic::setVerticalPointTickScale(float step)
{
    verticalPointTickScale = step;
}

void SimpleGraphic::showTooltips(bool show)
{
    tooltipsShown = show;
}

void SimpleGraphic::setCustomTextGrid(QList<QString> labels)
{
    customLabels.clear();
    for (int i = 0; i < labels.size(); ++i)
        customLabels.insert(float(i), labels.at(i));
    // One tick per point, so that label i stands at point i.
    horizontalPointTickScale = 1;
    textGridStyle = TextGrid_CustomText;
    update();
}

// Keys are tick numbers, and the tick scale stays as it is: with a scale of 5, key 2 labels point
// 10. xLabel looks up whole numbers only, so a key such as 1.5 is not found.
void SimpleGraphic::setCustomTextGrid(QMap<float, QString> labels)
{
    customLabels = labels;
    textGridStyle = TextGrid_CustomText;
    update();
}

SimpleGraphicLayout SimpleGraphic::layoutFor(QSize size) const
{
    SimpleGraphicLayout result;
    fillLayout(result, size, textFont());
    return result;
}

bool SimpleGraphic::event(QEvent* event)
{
    // Only notes where the mouse is; paintEvent puts the tooltip up. It has to be hidden here, as
    // paintEvent never takes one down.
    if (event->type() == QEvent::Enter) {
        mouseInside = true;
    } else if (event->type() == QEvent::Leave) {
        mouseInside = false;
        QToolTip::hideText();
    }
    return QWidget::event(event);
}

QFont SimpleGraphic::textFont() const
{
    QFont result = font();
    // Fractions are cut off, and the size stays at least 1 because Qt refuses a pixel size of 0 or
    // less.
    result.setPixelSize(std::max(1, int(textFontSize)));
    return result;
}

QString SimpleGraphic::xLabel(int tick) const
{
    switch (textGridStyle) {
    case TextGrid_Time:
        return TextHelper::TimeToText(tick, false);
    case TextGrid_CustomText:
        // A tick without an entry gets an empty text.
        return customLabels.value(float(tick));
    case TextGrid_Numeric:
        break;
    }
    return QString::number(tick);
}

// When drawable comes out false, range, scale and pitch keep whatever they held before, so a
// caller must test drawable first. In the same way zeroY is set only together with zeroLine.
void SimpleGraphic::fillLayout(SimpleGraphicLayout& out, QSize size, const QFont& font) const
{
    const QFontMetrics metrics(font);
    const int width = size.width();
    // paintEvent moves the picture down by one pixel, so taking off 2 leaves a free row above and
    // below.
    const int height = size.height() - 2;
    out.verticalGrid.clear();
    out.horizontalGrid.clear();
    out.xLabels.clear();
    out.fontHeight = metrics.height();
    out.plotBottom = textXVisible ? height - out.fontHeight : height;
    // The longest channel sets the spacing for all; shorter ones end earlier.
    out.pointCount = 0;
    for (const QList<float>& values : points)
        out.pointCount = std::max(out.pointCount, int(values.size()));
    out.drawable = width > 9 && height > 9 && !points.isEmpty() && out.pointCount > 0;
    out.zeroLine = false;
    if (!out.drawable)
        return;

    const float g = float(out.plotBottom);
    if (fixedYRange) {
        out.minimum = fixedMinimum;
        out.maximum = fixedMaximum;
    } else {
        // NaN compares false either way, so gaps in the data do not spoil the range.
        float low = INFINITY;
        float high = -INFINITY;
        for (const QList<float>& values : points) {
            for (float v : values) {
                if (v < low)
                    low = v;
                if (v > high)
                    high = v;
            }
        }
        out.minimum = low;
        out.maximum = high;
    }
    // Data made up of NaN alone leaves low at infinity and high at minus infinity, so the span is
    // not finite and takes the flat case, as equal values do. Otherwise scale is pixels per unit:
    // a plot 100 high over values from 0 to 50 gives 2.
    const float span = out.maximum - out.minimum;
    if (std::isfinite(span) && span != 0 && std::isfinite(g / span)) {
        out.scale = g / span;
        out.base = g;
    } else {
        // A flat line through the middle for a scale without height.
        out.scale = 0;
        out.base = g / 2;
    }
    out.pitch = float(width) / float(out.pointCount);

    float gridStart = g;
    // For values from -20 to 30 in a plot 100 high, scale is 2 and zero lies at 100 - 40 = 60. The
    // horizontal grid then starts there, so that one of its lines falls on zero.
    if (out.minimum < 0 && out.maximum > 0 && out.scale > 0) {
        out.zeroLine = true;
        out.zeroY = g + out.minimum * out.scale;
        gridStart = out.zeroY;
    }

    const float tickWidth = out.pitch * horizontalPointTickScale;
    const bool ticks = isUsableStep(horizontalPointTickScale) && isUsableStep(tickWidth);
    if (ticks) {
        const float step = std::max(tickWidth, MinimumStep);
        // Each position is computed from k rather than added up, so rounding errors do not gather.
        // A width of 200 and a step of 20 give 11 lines, both edges included.
        for (int k = 0; k * step <= float(width); ++k)
            out.verticalGrid.append(int(float(k) * step));
    }

    const float rowStep = out.scale * verticalPointTickScale;
    if (isUsableStep(verticalPointTickScale) && isUsableStep(rowStep)) {
        const float step = std::max(rowStep, MinimumStep);
        float y = gridStart;
        // Runs upwards from gridStart: a start of 60 and a step of 20 give lines at 60, 40 and 20,
        // and the 0 that follows ends the loop. Written as a negation, the test would stop on NaN
        // too.
        for (int k = 1; ; ++k) {
            out.horizontalGrid.append(y);
            y = gridStart - float(k) * step;
            if (!(y > 0))
                break;
        }
    }

    if (ticks && textXVisible) {
        const float step = std::max(tickWidth, MinimumStep);
        int k = 0;
        float x = 0;
        while (x < float(width)) {
            const QString text = xLabel(k);
            // With ticks 20 pixels apart, a text 43 wide needs ceil(45 / 20) = 3 places, so the
            // label after tick 0 is that of tick 3.
            const int advance = metrics.horizontalAdvance(text);
            out.xLabels.append({QRectF(x + 1, out.plotBottom, std::max(float(advance + 2), step),
                                       out.fontHeight),
                                text});
            // A label wider than its tick takes the places of as many next ticks as it
            // covers, so narrow ticks do not run their numbers together.
            k += std::max(1, int(std::ceil(float(advance + 2) / step)));
            x = float(k) * step;
        }
    }
}

void SimpleGraphic::paintEvent(QPaintEvent*)
{
    const QPoint globalCursor = QCursor::pos();
    const QPoint cursor = mapFromGlobal(globalCursor);
    const int width = this->width();
    const int height = this->height() - 2;
    QPainter painter(this);
    if (!painter.isActive())
        return;
    painter.translate(0, 1);
    const QFont font = textFont();
    painter.setFont(font);
    // Filling the member instead of a local lets its lists keep their memory from one repaint to
    // the next.
    fillLayout(layout, size(), font);
    // Starts at -1 to undo the shift of the painter, and comes before the test so that a graph
    // without data still shows its background.
    painter.fillRect(QRect(0, -1, width, this->height()), backgroundColor);
    if (!layout.drawable)
        return;

    const int plotBottom = layout.plotBottom;
    const float g = float(plotBottom);
    // Drawn before gridPen is set, so the zero line has the painter's initial pen and stands apart
    // from the grid.
    if (layout.zeroLine)
        painter.drawLine(QLineF(0, layout.zeroY, width, layout.zeroY));
    painter.setPen(gridPen);
    for (int x : std::as_const(layout.verticalGrid))
        painter.drawLine(x, 0, x, plotBottom);
    if (bottomLineVisible)
        painter.drawLine(0, plotBottom - 1, width, plotBottom - 1);
    for (float y : std::as_const(layout.horizontalGrid))
        painter.drawLine(QLineF(0, y, width, y));

    painter.setRenderHint(QPainter::Antialiasing, drawingStyle == Drawing_Lines);
    const float h = layout.pitch;
    // A slot of 10 pixels holds a bar of 8 with one pixel free on each side. At 4 or less the bar
    // fills its slot, since a gap would take half of it or more.
    const float inset = h > 4 ? 1 : 0;
    const float barWidth = h > 4 ? h - 2 : h;
    // Starts as done when no tooltip is wanted, so the loops need to test only one flag. The first
    // hit sets it, so where channels overlap, the one drawn first supplies the text.
    bool tooltipDone = !(tooltipsShown && mouseInside);
    auto showTooltip = [&](const QString& text) {
        QToolTip::showText(globalCursor, text, this);
        tooltipDone = true;
    };

    for (auto channel = points.cbegin(); channel != points.cend(); ++channel) {
        const QList<float>& values = channel.value();
        if (values.isEmpty())
            continue;
        const QColor color = graphicColors.value(channel.key(), DefaultColor);
        switch (drawingStyle) {
        case Drawing_Bars: {
            // With 1000 points in 500 pixels the pitch is 0.5; bars then stay one pixel wide and
            // overlap rather than fade out.
            const float w = std::max(1.0f, barWidth);
            for (int i = 0; i < values.size(); ++i) {
                const float v = values.at(i);
                const float left = inset + float(i) * h;
                if (std::isfinite(v)) {
                    const float y = layout.y(v);
                    painter.fillRect(QRectF(left, y, w, g - y), color);
                }
                // The whole column counts, not just the filled part, so a low bar is easy to hit
                // and a gap in the data can be pointed at too.
                if (!tooltipDone && QRect(int(left), 0, int(w), plotBottom).contains(cursor))
                    showTooltip(LanguageContext::decimalText(v));
            }
            break;
        }
        case Drawing_SeparateBars:
        case Drawing_SeparateBarsLocalValue: {
            // Both styles colour by position in the list, not by channel, so here
            // setGraphicColor's channel argument means the number of the bar.
            const bool localValue = drawingStyle == Drawing_SeparateBarsLocalValue;
            for (int i = 0; i < values.size(); ++i) {
                const float v = values.at(i);
                const float left = inset + float(i) * h;
                if (std::isfinite(v)) {
                    const float y = layout.y(v);
                    painter.fillRect(QRectF(left, y, barWidth, g - y),
                                     graphicColors.value(i, DefaultColor));
                }
                if (localValue) {
                    painter.setPen(textColor);
                    painter.drawText(QRectF(left, 0, barWidth, plotBottom), Qt::AlignCenter,
                                     QString::number(v, 'f', 0) + QLatin1Char('%'));
                }
                if (!tooltipDone && QRect(int(left), 0, int(barWidth), plotBottom).contains(cursor))
                    showTooltip(QString::number(v, 'f', 0)
                                + (localValue ? QStringLiteral("%") : QString()));
            }
            break;
        }
        case Drawing_Lines: {
            // A single point has no line to draw, and dx below would divide by zero.
            if (layout.pointCount < 2)
                break;
            painter.setPen(QPen(color, int(graphicWidths.value(channel.key(), 2))));
            painter.setBrush(Qt::NoBrush);
            // Spreads the points from edge to edge: 11 points in 200 pixels lie 20 apart, the
            // first at 0 and the last at 200.
            const float dx = float(width) / float(layout.pointCount - 1);
            polyline.clear();
            for (int i = 0; i < values.size(); ++i) {
                const float v = values.at(i);
                const float x = float(i) * dx;
                const float y = layout.y(v);
                if (std::isfinite(y)) {
                    // A value outside a fixed range runs along the edge instead of leaving the
                    // picture.
                    polyline.append(QPointF(x, std::clamp(y, 0.0f, float(height))));
                } else {
                    // A gap in the data breaks the line instead of joining across it.
                    if (polyline.size() > 1)
                        painter.drawPolyline(polyline);
                    polyline.clear();
                }
                // A point is hit only in its own pixel column, at whatever height the cursor is.
                if (!tooltipDone && qRound(x) == cursor.x())
                    showTooltip(LanguageContext::decimalText(v));
            }
            // The last stretch has no gap after it that would draw it. A lone point between two
            // gaps stays invisible, as a line needs two.
            if (polyline.size() > 1)
                painter.drawPolyline(polyline);
            break;
        }
        }
    }

    // Text comes after the data so that bars and lines do not cover it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(textColor);
    for (const SimpleGraphicLabel& label : std::as_const(layout.xLabels))
        painter.drawText(label.rect, int(textXAlignment), label.text);

    const int fontHeight = layout.fontHeight;
    // Left out where the values already stand in the bars themselves.
    if (textYVisible && drawingStyle != Drawing_SeparateBarsLocalValue) {
        painter.drawText(QRect(0, 0, 200, fontHeight), Qt::AlignLeft | Qt::AlignTop,
                         LanguageContext::decimalText(layout.maximum, 'f', 2));
        // The lower text is the minimum of the range, which need not be 0.
        if (zeroYTextVisible)
            painter.drawText(QRect(0, plotBottom - fontHeight, 200, fontHeight),
                             Qt::AlignLeft | Qt::AlignTop,
                             LanguageContext::decimalText(layout.minimum, 'f', 2));
    }
    // Shares the top row with the maximum, so a header aligned to the left is drawn over that
    // number when both are shown.
    if (!headerText.isEmpty())
        painter.drawText(QRect(0, 0, width, fontHeight), int(headerTextAlignment), headerText);
}
