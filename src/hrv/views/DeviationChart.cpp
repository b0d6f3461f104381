/*
 * Draws a histogram of integer keys as a bar chart with a percentage axis, and lists the same
 * figures in a tooltip. ComputeLayout turns the counts, size and font metrics into bars, ticks and
 * labels without touching a painter, and draw paints that result both on screen and in the report.
 * TopPercent sets the scale for the axis, the bars and the tooltip, so the three agree. The
 * geometry has its origin below the header, so a caller moves the painter there first.
 */
#include "hrv/views/DeviationChart.h"

#include "core/language/LanguageContext.h"
#include "hrv/experiment/Experiment.h"
#include "widgets/factories/RichToolTip.h"

#include <QPainter>

#include <algorithm>

namespace {

int countSum(const QMap<int, int>& histogram)
{
    int sum = 0;
    for (int count : histogram)
        sum += count;
    return sum;
}

} // namespace

DeviationChart::DeviationChart(QWidget* parent) : BaseDataSequenceWidget(parent)
{
    setMinimumWidth(100);
    setFontSize(10);
}

QString DeviationChart::title() const
{
    return tr("Deviation");
}

// Gives the share of the tallest bar, cut to a whole percent when it reaches 1: 30 of 70 gives 42.
// Smaller shares keep their fraction, so 1 of 200 gives 0.5 and not 0. An empty histogram gives 0.
double DeviationChart::TopPercent(const QMap<int, int>& histogram, int maxCount)
{
    const int sum = countSum(histogram);
    if (sum < 1)
        return 0;
    const int whole = maxCount * 100 / sum;
    return whole >= 1 ? whole : maxCount * 100.0 / sum;
}

QString DeviationChart::ToolTipFor(const QMap<int, int>& histogram, int maxCount)
{
    // Also keeps maxCount from being a zero divisor below.
    if (histogram.isEmpty() || maxCount < 1)
        return QString();
    const double top = TopPercent(histogram, maxCount);
    QString rows;
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
        rows += QStringLiteral("<tr><td><b>") + QString::number(it.key())
                + QStringLiteral("</b>:</td><td style=\"text-align: right\">")
                + LanguageContext::decimalText(it.value() * top / maxCount, 'f', 2)
                + QStringLiteral("%</td><td style=\"text-align: right\">(")
                + QString::number(it.value()) + QStringLiteral(")</td></tr>");
    }
    return QStringLiteral("<table cellpadding=\"2\">") + rows + QStringLiteral("</table>");
}

void DeviationChart::dataChanged()
{
    const Experiment* experiment = data();
    // Without an experiment the empty text takes away the tooltip of the previous one.
    RichToolTip::set(this, experiment ? ToolTipFor(experiment->histogram(),
                                                           int(experiment->histogramMaxCount()))
                                              : QString());
    update();
}

DeviationChart::Layout DeviationChart::ComputeLayout(const QMap<int, int>& histogram,
                                                     int maxC, QSize size, int headerHeight,
                                                     const QFontMetrics& metrics)
{
    Layout layout;
    const double P = TopPercent(histogram, maxC);
    // The early return leaves drawable unset, which makes draw paint nothing. It also keeps zero
    // away from the divisions by the bar count, maxC and P.
    if (histogram.isEmpty() || histogram.firstKey() == 0 || maxC < 1 || P <= 0)
        return layout;
    layout.drawable = true;
    layout.topPercent = P;
    const int W = size.width();
    const int H = size.height();
    const int n = int(histogram.size());
    // The left margin is as wide as a sample axis label plus 2, whatever labels are used later.
    const int c = metrics.horizontalAdvance(QStringLiteral("10.25")) + 2;
    layout.left = c;
    // Whole pixels per bar: a width of 200 with a margin of 32 and 20 bars gives 8. With more bars
    // than pixels the pitch is held at 1, and the bars run past the right edge.
    int e = (W - c) / n;
    if (e == 0)
        e = 1;
    layout.pitch = e;
    // Bars wider than 5 pixels give up one on each side as a gap, so a pitch of 8 draws 6;
    // narrower ones touch.
    layout.barWidth = e <= 5 ? e : e - 2;
    layout.shift = e > 5 ? 1 : 0;
    const int lw = std::max(metrics.horizontalAdvance(QString::number(histogram.firstKey())),
                            metrics.horizontalAdvance(QString::number(histogram.lastKey())))
                   + 4;
    layout.labelWidth = lw;
    int every = 1;
    if (lw > e) {
        // Finds the smallest number of bars whose joint width holds a label: a label of 22 at a
        // pitch of 8 gives 3, so bars 0, 3, 6 and so on are labelled.
        while (every * e < lw)
            ++every;
    }
    layout.every = every;
    const int t = metrics.height() + 2;
    layout.textHeight = t;
    // What remains for the bars after the label row, a gap of 5 and the header. The size passed in
    // includes the header.
    const double u = H - t - 5 - headerHeight;
    layout.areaHeight = u;
    const double v = u / P;
    double w = 0.5;
    int decimals = 1;
    // Half-percent ticks are used only if a text line fits between them. Otherwise the step
    // doubles until one does, or until it passes 10. With t 16, u 247 and P 42 the steps 0.5, 1
    // and 2 are too tight, and 4 gives about 23 pixels. Doubled steps are whole numbers, so they
    // need no decimals.
    if (t > u / (2 * P)) {
        decimals = 0;
        while (w < 10 && t > u * w / P)
            w *= 2;
    }
    layout.percentStep = w;
    layout.decimals = decimals;
    if (P > w) {
        // Stops short of the top, which gets no tick. In the same example the ticks are 4, 8 up to
        // 40, the first at y 223.
        for (double E = w; E < P; E += w)
            layout.ticks.append({E, int(u - E * v), LanguageContext::decimalText(E, 'f', decimals)});
    }
    int j = 0;
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it, ++j) {
        const double x = j * e + c;
        // Reduces to the count's share of maxC times the area height: 10 of 30 in 247 pixels is
        // about 82, and the tallest bar fills the area.
        const double height = it.value() * P / maxC * v;
        Layout::Bar bar;
        bar.key = it.key();
        bar.rect = QRectF(x + layout.shift, u - height, layout.barWidth, height);
        if (every == 1) {
            bar.labelled = true;
            bar.label = QRectF(int(x), int(u), e, c);
        } else if (j % every == 0) {
            bar.labelled = true;
            bar.label = QRectF(int(x), int(u), lw, c);
        }
        layout.bars.append(bar);
    }
    return layout;
}

void DeviationChart::draw(QPainter& painter, QSize size)
{
    const Experiment* experiment = data();
    if (!experiment)
        return;
    // Measured with the view's own font, on screen and in the report alike.
    const Layout layout = ComputeLayout(experiment->histogram(),
                                        int(experiment->histogramMaxCount()), size,
                                        headerHeight(), fontMetrics());
    if (!layout.drawable)
        return;
    const int W = size.width();
    const int c = layout.left;
    const double u = layout.areaHeight;
    const double t = layout.textHeight;
    painter.fillRect(QRect(QPoint(0, 0), size), backgroundBrush);
    painter.setBrush(accentPen.brush());
    painter.setPen(gridPen);
    painter.drawLine(c, int(u), W, int(u));
    painter.drawLine(c, 0, c, int(u));
    painter.setPen(textPen);
    painter.drawText(QRect(0, int(-t * 0.5), c - 2, int(t)), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%"));
    for (const Layout::Tick& tick : layout.ticks) {
        painter.setPen(subGridPen);
        painter.drawLine(c, tick.y, W, tick.y);
        painter.drawLine(c - 2, tick.y, c, tick.y);
        painter.setPen(textPen);
        // Centres the text on its grid line, using the unrounded position.
        painter.drawText(QRect(0, int(u - tick.percent * (u / layout.topPercent) - t * 0.5),
                               c - 3, int(t)),
                         Qt::AlignRight | Qt::AlignVCenter, tick.text);
    }
    for (const Layout::Bar& bar : layout.bars) {
        // The previous bar's label left a pen set, and it would outline this bar.
        painter.setPen(Qt::NoPen);
        painter.drawRect(bar.rect);
        if (!bar.labelled)
            continue;
        if (layout.every == 1) {
            painter.setPen(textPen);
            painter.drawText(bar.label, Qt::AlignCenter, QString::number(bar.key));
            continue;
        }
        painter.setPen(gridPen);
        painter.drawLine(int(bar.label.x()), int(u), int(bar.label.x()), int(u + 5));
        painter.setPen(textPen);
        painter.drawText(bar.label, Qt::AlignLeft | Qt::AlignVCenter, QString::number(bar.key));
    }
}

void DeviationChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Matches the header height that ComputeLayout subtracts, so the bars and their labels end
    // inside the widget.
    painter.translate(0, headerHeight());
    painter.setFont(font());
    draw(painter, size());
}

void DeviationChart::paintReport(QPainter* painter)
{
    const QRect cell = beginReportCell(painter, ReportCell::Deviation);
    // Saved after the cell's transform is set: restoring drops the pens and brush of the chart but
    // keeps the origin that drawTitle needs.
    painter->save();
    draw(*painter, cell.size());
    painter->restore();
    drawTitle(painter, cell, TopCenterOption);
}
