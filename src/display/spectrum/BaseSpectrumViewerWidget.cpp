/*
 * Turns the stored settings and spectra into pixels, all of it inside paintEvent. The setters
 * store values and, where the geometry depends on them, mark the cached layout dirty; the next
 * paint then rebuilds it through computeLayout. Each paint takes a fresh value scale from the data
 * with ScaleTop and GridFor and draws from back to front: grid, axes, bars, scale texts, legend,
 * hover box. hoverLines reads the same cache, so it answers only while the layout of the last
 * paint is still valid. Channel names have to be set before the spectra, since setting names drops
 * the stored values.
 */
#include "display/spectrum/BaseSpectrumViewerWidget.h"

#include "analysis/rhythm/RhythmConstants.h"
#include "analysis/rhythm/VuriroRuduzu.h"
#include "core/language/LanguageContext.h"
#include "display/plot/PlotMath.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Both step tables must stay ascending: computeLayout and GridFor take the first entry that leaves
// enough room, which is then the finest one that fits.
const QList<float> LabelSteps = {0.1f, 0.5f, 1,  2,   2.5f, 5,   10,  20,
                                 25,   50,   100, 200, 250,  500, 1000};
const QList<double> GridSteps = {1,   2,   5,    10,   25,    50,    100,   250,
                                 500, 1000, 5000, 10000, 20000, 50000, 100000};

QString hertz()
{
    return QCoreApplication::translate("Generic", "Hz");
}

QString microvolts()
{
    return QCoreApplication::translate("Generic", "uV");
}

// Decides whether the labels of a step need a decimal place: 2.5 does, 5 does not.
bool whole(double value)
{
    return value == std::floor(value);
}

} // namespace

BaseSpectrumViewerWidget::BaseSpectrumViewerWidget(QWidget* parent) : QWidget(parent)
{
}

void BaseSpectrumViewerWidget::setChannelNames(const QStringList& names)
{
    visibleNames = names;
    allNames = names;
    // The old spectra belong to the old channels. Until setSpectra brings one list per new name,
    // the sizes differ and paintEvent fills the background and stops.
    values.clear();
    dirty = true;
    update();
}

void BaseSpectrumViewerWidget::setSpectra(const QList<QList<float>>& spectra)
{
    values = spectra;
    update();
}

void BaseSpectrumViewerWidget::setSamplingRate(float hz)
{
    if (rate == hz)
        return;
    rate = hz;
    // The shown range ends at half the rate at most, so the bins and the axis have to be computed
    // again. No repaint is requested here; the change shows with the next one.
    dirty = true;
}

void BaseSpectrumViewerWidget::setMaxFrequency(float hz)
{
    if (maximumFrequency == hz)
        return;
    maximumFrequency = hz;
    dirty = true;
    update();
}

void BaseSpectrumViewerWidget::setFrequencyStep(float hz)
{
    // The step is a divisor for the number of bins and for the label spacing, so it has to stay
    // above 0.
    step = hz <= 0 ? 0.0001f : hz;
    dirty = true;
}

void BaseSpectrumViewerWidget::setShowRhythms(bool show)
{
    if (rhythmsShown == show)
        return;
    rhythmsShown = show;
    dirty = true;
    update();
}

void BaseSpectrumViewerWidget::setUseChannelBrushes(bool use)
{
    bandColors = use;
    update();
}

void BaseSpectrumViewerWidget::setTextColor(QColor color)
{
    text = color;
    update();
}

void BaseSpectrumViewerWidget::setSubTextColor(QColor color)
{
    subText = color;
    update();
}

// Each band includes its lower limit and excludes its upper one: 4 Hz is already theta and 8 Hz
// already alpha. Below 0.5 Hz and from 50 Hz up the bars are grey.
QColor BaseSpectrumViewerWidget::BandColor(float hz)
{
    if (hz < 0.5f)
        return QColor(0x99, 0x99, 0x99);
    if (hz < 4)
        return DeltaColor;
    if (hz < 8)
        return ThetaColor;
    if (hz < 14)
        return AlphaColor;
    if (hz < 35)
        return BetaColor;
    if (hz < 50)
        return GammaColor;
    return QColor(0x99, 0x99, 0x99);
}

QColor BaseSpectrumViewerWidget::PlainBarColor()
{
    return QColor(0x11, 0x55, 0x99);
}

// Rounds up to a whole multiple of a power of ten, at least 10, chosen so that at most ten units
// are needed: 37 gives 40, 230 gives 300, and 100 stays 100. With nothing above 0 the result is 0,
// which leaves out the grid and makes the bars flat.
double BaseSpectrumViewerWidget::ScaleTop(double largest)
{
    const double v = std::max(largest, 0.0);
    double unit = 10;
    while (v > 10 * unit)
        unit *= 10;
    return std::ceil(v / unit) * unit;
}

BaseSpectrumViewerWidget::ValueGrid BaseSpectrumViewerWidget::GridFor(double top, int rowHeight,
                                                                     int lineHeight)
{
    ValueGrid grid;
    const int span = rowHeight - 2;
    for (double candidate : GridSteps) {
        grid.step = candidate;
        grid.count = PlotMath::toInt(top / candidate);
        if (grid.count == 0 || span / grid.count >= lineHeight)
            break;
    }
    grid.spacing = grid.count > 0 ? double(span) / grid.count : 0;
    return grid;
}

// The limit itself is not shortened: 1000 stays "1000", 1500 becomes "1.5K". The flag belongs to
// the caller and is only ever set here, so it carries over to the labels that follow.
QString BaseSpectrumViewerWidget::GridLabel(double value, bool fractionalStep, bool& oneDecimal)
{
    QString suffix;
    if (value > 1000) {
        value /= 1000;
        suffix = QStringLiteral("K");
        if (value > 1000) {
            value /= 1000;
            suffix = QStringLiteral("M");
        }
        oneDecimal = true;
    }
    if (fractionalStep)
        oneDecimal = true;
    return LanguageContext::decimalText(value, 'f', oneDecimal ? 1 : 0) + suffix;
}

bool BaseSpectrumViewerWidget::event(QEvent* event)
{
    // Only the flag changes and no repaint is requested, so the hover box comes, moves and goes
    // with the next paint, for instance when new spectra arrive.
    if (event->type() == QEvent::Enter)
        mouseInside = true;
    else if (event->type() == QEvent::Leave)
        mouseInside = false;
    return QWidget::event(event);
}

void BaseSpectrumViewerWidget::drawBacked(QPainter& painter, const QRect& box,
                                          const QString& label) const
{
    QColor backing = background;
    // The backing is capped at an alpha of 200 so that bars still show faintly through it. With a
    // fully transparent background, the default, there is none.
    backing.setAlpha(std::min(background.alpha(), 200));
    if (backing.alpha() > 0) {
        const QRect used = painter.boundingRect(box, Qt::AlignLeft, label);
        painter.fillRect(used.adjusted(-1, 0, 1, 0), backing);
    }
    painter.drawText(box, Qt::AlignLeft, label);
}

void BaseSpectrumViewerWidget::setTopOffset(int pixels)
{
    if (pixels == offset)
        return;
    offset = pixels;
    dirty = true;
    update();
}

void BaseSpectrumViewerWidget::resizeEvent(QResizeEvent* event)
{
    dirty = true;
    QWidget::resizeEvent(event);
}

// Runs from within a paint because it needs the metrics of the painter's font. Everything that
// depends on size, names, rate, range or step belongs here; what depends on the spectra is worked
// out in paintEvent, as it changes with each set.
void BaseSpectrumViewerWidget::computeLayout(const QFontMetrics& metrics)
{
    Layout& l = cached;
    // A spectrum holds nothing above half the sampling rate. With the defaults, a rate of 125
    // allows 62.5 Hz, so the maximum of 60 Hz decides, and a step of 0.2 gives 300 bins.
    l.range = std::min(maximumFrequency, rate / 2);
    l.bins = PlotMath::toInt(l.range / step);
    const int height = this->height() - offset;
    int widest = 0;
    for (const QString& name : std::as_const(allNames))
        widest = std::max(widest, metrics.horizontalAdvance(name));
    l.labelWidth = widest + 2;
    l.lineHeight = metrics.height() + 1;
    l.plotBottom = height - metrics.height() - 1;
    l.plotWidth = width() - l.labelWidth;
    l.pixelsPerBin = l.bins > 0 ? float(l.plotWidth) / float(l.bins) : 0;
    // The division drops the remainder, so a few pixels can stay free below the last row;
    // hoverLines has to reject them.
    l.rowHeight = visibleNames.isEmpty() ? 0 : l.plotBottom / int(visibleNames.size());

    l.labelStep = LabelSteps.last();
    // A step fits when its widest label plus 5 pixels goes into the distance between two labels.
    // With 600 pixels for 60 Hz, a step of 2 leaves 20 - 5 = 15 pixels and a step of 5 leaves 45.
    // The sample text gets a third digit for steps above 50 and a decimal for fractional ones. If
    // nothing fits, the largest step stays.
    for (float candidate : LabelSteps) {
        const QString widestLabel = QString(candidate > 50 ? QStringLiteral("1") : QString())
                                    + QStringLiteral("99.")
                                    + (whole(candidate) ? QString() : QStringLiteral("9"));
        if (metrics.horizontalAdvance(widestLabel)
            <= float(l.plotWidth) / (l.range / candidate) - 5) {
            l.labelStep = candidate;
            break;
        }
    }
    l.fractionalLabelStep = !whole(l.labelStep);
    // Hertz to pixels by way of bins: 5 Hz at 2 pixels per bin of 0.2 Hz is 50 pixels.
    l.labelSpacing = l.labelStep * l.pixelsPerBin / step;

    l.binColors.clear();
    // The second condition ends the loop when the step is too small to move a float: at 2048,
    // adding 0.0001 changes nothing, and the loop would run forever.
    for (float f = 0; f < l.range && f + step > f; f += step)
        l.binColors.append(BandColor(f));

    dirty = false;
    l.unitWidth = metrics.horizontalAdvance(hertz()) + 2;
    l.unitX = l.labelWidth + l.plotWidth - l.unitWidth - 2;
    // Bins of 3 pixels or more give up one pixel as a gap between bars; narrower ones are drawn
    // side by side, at least 1 pixel wide.
    const float bar = l.pixelsPerBin >= 3 ? l.pixelsPerBin - 1 : l.pixelsPerBin;
    l.barWidth = std::max(1, int(bar));
    // The highest bar ends one pixel below the line along the top of its row.
    l.highestBar = l.rowHeight - 2;
    l.unitSuffix = QLatin1Char(' ') + microvolts();
}

void BaseSpectrumViewerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background);
    painter.translate(0, offset);
    if (visibleNames.isEmpty() || allNames.size() != values.size() || step <= 0)
        return;
    if (dirty)
        computeLayout(painter.fontMetrics());
    const Layout& l = cached;
    // Without a bin to show (a rate or range of 0) there is no axis to draw on.
    if (l.bins < 1 || l.rowHeight < 1)
        return;
    const int L = l.labelWidth;
    const int W = l.plotWidth;
    const int B = l.plotBottom;
    const int R = l.rowHeight;
    const int h = l.lineHeight;

    working = values;
    double largest = 0;
    for (const QList<float>& spectrum : std::as_const(working)) {
        for (float v : spectrum) {
            // One infinite or NaN value would spoil the scale for all rows, so such values are
            // skipped here and drawn with height 0 below. Bins beyond the shown range count
            // towards the scale too.
            if (std::isfinite(v))
                largest = std::max(largest, double(v));
        }
    }
    const double top = ScaleTop(largest);
    const ValueGrid grid = GridFor(top, R, h);
    const int k = grid.count;

    const QFont normal = painter.font();
    QFont small = normal;
    small.setPixelSize(std::max(1, QFontInfo(normal).pixelSize() - 1));
    painter.setFont(small);
    painter.setPen(valueGrid);
    for (int r = 0; r < visibleNames.size(); ++r) {
        const int rowBottom = (r + 1) * R;
        // The line of the last step is left out, as it marks the scale top; the label with the
        // unit is drawn there further down.
        for (int j = 1; j < k; ++j) {
            const int y = PlotMath::toInt(rowBottom - grid.spacing * j);
            painter.drawLine(L, y, L + W, y);
        }
    }
    painter.setFont(normal);

    painter.setPen(text);
    painter.drawText(QRect(l.unitX, B, l.unitWidth, h), Qt::AlignRight | Qt::AlignTop, hertz());

    const int spacing = PlotMath::toInt(l.labelSpacing);
    float x = float(L);
    for (int i = 0;; ++i) {
        const float f = float(i) * l.labelStep;
        if (f > l.range)
            break;
        // A label whose slot would run into the "Hz" at the right end is left out, while its grid
        // line is still drawn.
        if (float(l.unitX) > x + l.labelSpacing) {
            painter.setPen(text);
            painter.drawText(QRect(int(x), B, spacing, h), Qt::AlignLeft | Qt::AlignTop,
                             LanguageContext::decimalText(f, 'f', l.fractionalLabelStep ? 1 : 0));
        }
        painter.setPen(i == 0 ? axis : frequencyGrid);
        painter.drawLine(int(x), 0, int(x), B);
        x += l.labelSpacing;
    }

    int row = 0;
    // The channel index c finds the values, while row counts just the channels drawn; the two must
    // not be mixed up when some are hidden.
    for (qsizetype c = 0; c < allNames.size(); ++c) {
        if (!visibleNames.contains(allNames[c]))
            continue;
        const int rowTop = row * R;
        const int rowBottom = rowTop + R - 1;
        painter.setPen(text);
        painter.drawText(QRect(0, rowTop, L - 2, R), Qt::AlignRight | Qt::AlignVCenter,
                         allNames[c]);
        painter.setPen(axis);
        painter.drawLine(L, rowBottom, L + W, rowBottom);
        painter.fillRect(L, rowTop, W, 1, axis);

        const QList<float>& spectrum = working[c];
        const qsizetype count = std::min<qsizetype>(l.bins, spectrum.size());
        // The position keeps its fraction and is cut to a pixel only when drawn. At 2.5 pixels per
        // bin, bars start 1, 3, 6 and 8 pixels into the plot, and no error builds up along the
        // row.
        float barX = float(L + 1);
        for (qsizetype b = 0; b < count; ++b, barX += l.pixelsPerBin) {
            const float v = spectrum[b];
            const int height =
                top > 0 && std::isfinite(v)
                    ? std::min(R, PlotMath::toInt(l.highestBar * double(v) / top))
                    : 0;
            QColor color = PlainBarColor();
            // The cached colours come from repeated float addition and can end a bin short of
            // l.bins; such a bin gets its colour from its own frequency.
            if (bandColors)
                color = b < l.binColors.size() ? l.binColors[b] : BandColor(float(b) * step);
            painter.fillRect(int(barX), rowBottom - height, l.barWidth, height, color);
        }
        ++row;
    }

    // The scale texts go over the bars, each on a backing of the plot's colour, so a
    // peak under them does not hide them.
    painter.setFont(small);
    painter.setPen(subText);
    bool oneDecimal = false;
    const bool fractionalGrid = !whole(grid.step);
    for (int r = 0; r < visibleNames.size(); ++r) {
        const int rowBottom = (r + 1) * R;
        for (int j = 1; j < k; ++j) {
            const int y = PlotMath::toInt(rowBottom - grid.spacing * j);
            drawBacked(painter, QRect(L + 2, y, 100, h),
                       GridLabel(grid.step * j, fractionalGrid, oneDecimal));
        }
    }
    painter.setFont(normal);
    painter.setPen(text);
    for (int r = 0; r < visibleNames.size() && k > 0; ++r) {
        const int rowBottom = (r + 1) * R - 1;
        drawBacked(painter, QRect(L + 2, PlotMath::toInt(rowBottom - grid.spacing * k), 100, h),
                   LanguageContext::decimalText(top) + l.unitSuffix);
    }

    if (rhythmsShown)
        drawLegend(painter, h);
    if (mouseInside)
        drawHover(painter);
}

void BaseSpectrumViewerWidget::drawLegend(QPainter& painter, int h)
{
    const QList<RhythmRef> rhythms = VuriroRuduzu::StandardRhythms();
    const QFontMetrics metrics = painter.fontMetrics();
    QStringList lefts;
    QStringList rights;
    int widest = 0;
    for (const RhythmRef& rhythm : rhythms) {
        lefts.append(QCoreApplication::translate("Generic", rhythm.name.toUtf8().constData())
                     + QStringLiteral(" [") + rhythm.symbol + QStringLiteral("] "));
        rights.append(LanguageContext::decimalText(rhythm.from) + QLatin1Char('-')
                      + LanguageContext::decimalText(rhythm.to) + QLatin1Char(' ') + hertz());
        widest = std::max(widest, metrics.horizontalAdvance(lefts.last())
                                      + metrics.horizontalAdvance(rights.last()));
    }
    // The legend may cover at most about a third of the width: with a widest text of 150 pixels it
    // shows only in a widget wider than 456.
    if (3 * (widest + 2) >= width())
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int circle = h - 4;
    const int boxWidth = 16 + 3 + circle + widest + 2;
    const int boxLeft = width() - boxWidth - 1;
    painter.setPen(QColor(Qt::gray));
    painter.setBrush(background);
    painter.drawRect(boxLeft, 0, boxWidth, int(rhythms.size()) * h + 16);
    const int x0 = boxLeft + 8;
    int rowTop = 8;
    for (qsizetype i = 0; i < rhythms.size(); ++i, rowTop += h) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(rhythms[i].color);
        painter.drawEllipse(x0, rowTop + 2, circle, circle);
        painter.setPen(text);
        painter.drawText(QRect(x0 + circle + 3, rowTop, boxWidth, h), Qt::AlignLeft, lefts[i]);
        painter.drawText(QRect(x0, rowTop, boxWidth - 16, h), Qt::AlignRight, rights[i]);
    }
    // drawHover may use the same painter next, so the brush and the antialiasing are put back.
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// A dirty or not yet computed layout gives no lines, since the point could not be matched to what
// is on screen. With the plot starting at 40 and 2 pixels per bin, x = 140 is bin 50, told as 10
// Hz at a step of 0.2. Bin 0 has no readout.
QStringList BaseSpectrumViewerWidget::hoverLines(QPoint position) const
{
    const Layout& l = cached;
    const int x = position.x();
    const int y = position.y() - offset;
    if (dirty || l.rowHeight < 1 || l.pixelsPerBin <= 0 || x <= l.labelWidth || y < 0
        || y >= l.plotBottom)
        return {};
    // In a plot of 200 pixels with three rows of 66, y = 199 gives row 3, which does not exist;
    // the check below catches it.
    const int row = y / l.rowHeight;
    if (row >= visibleNames.size())
        return {};
    const qsizetype c = allNames.indexOf(visibleNames[row]);
    if (c < 0 || c >= values.size())
        return {};
    const QList<float>& spectrum = values[c];
    const int b = PlotMath::toInt((x - l.labelWidth) / l.pixelsPerBin);
    if (b <= 0 || b >= spectrum.size())
        return {};
    return {LanguageContext::decimalText(spectrum[b], 'f', 2) + l.unitSuffix,
            QLatin1Char('@') + LanguageContext::decimalText(b * step, 'f', 2) + hertz(),
            allNames[c]};
}

void BaseSpectrumViewerWidget::drawHover(QPainter& painter)
{
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    const QStringList lines = hoverLines(cursor);
    if (lines.isEmpty())
        return;
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineHeight = metrics.height();
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int x = cursor.x();
    // The painter is shifted down by the offset, so the cursor's y is brought into the same
    // coordinates. The box sits above and to the right of the cursor.
    int top = cursor.y() - offset - 3 * lineHeight - 10;
    int left = x;
    // The box moves to the left of the cursor when it would pass the right edge, or when it would
    // rise above the plot and there is room on the left.
    if ((top < 0 && x > widest) || x + widest > width()) {
        top = std::max(top, 0);
        left = x - widest - 10;
    }
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(left, top, widest + 10, 3 * lineHeight + 10);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPoint(left + 5, int(top + 10 + (i + 0.5) * lineHeight)), lines[i]);
}
