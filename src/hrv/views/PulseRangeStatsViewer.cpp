/*
 * Draws a pair of bars for each pulse range sample, on a scale that starts at 0 and grows with the
 * highest maximum. Samples come in through setSamples(), either on binding an experiment or when
 * the bound one reports a new calculation, and that call refreshes both the picture and the
 * tooltip. Painting has ComputeLayout() work out all positions for the given size and font, and
 * draw() then pairs bar i with sample i. The y coordinates count from below the header, so a
 * negative one lies in the header band.
 */
#include "hrv/views/PulseRangeStatsViewer.h"

#include "hrv/experiment/Experiment.h"
#include "widgets/factories/RichToolTip.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

// Each outline is its fill with the channels at about four fifths, such as 0xCC to 0xA3; change
// the two together.
const QColor PulseRangeStatsViewer::MaxFill = QColor(0xCC, 0x33, 0x00);
const QColor PulseRangeStatsViewer::MaxOutline = QColor(0xA3, 0x29, 0x00);
const QColor PulseRangeStatsViewer::MinFill = QColor(0x88, 0x11, 0x44);
const QColor PulseRangeStatsViewer::MinOutline = QColor(0x6D, 0x0E, 0x36);

PulseRangeStatsViewer::PulseRangeStatsViewer(QWidget* parent) : BaseDataSequenceWidget(parent)
{
    setMinimumSize(100, 80);
}

QString PulseRangeStatsViewer::title() const
{
    return tr("Pulse range");
}

// Meant to be called once: each call adds another connection, and a right click would then open
// one menu after another.
void PulseRangeStatsViewer::enableRecalcMenu()
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        QMenu* menu = createRecalcMenu();
        if (!menu)
            return;
        menu->exec(mapToGlobal(pos));
        // Each request builds a new menu with this widget as parent; without this they would pile
        // up until the widget goes.
        menu->deleteLater();
    });
}

QMenu* PulseRangeStatsViewer::createRecalcMenu()
{
    Experiment* experiment = data();
    if (!experiment)
        return nullptr;
    auto* menu = new QMenu(this);
    // The menu stays tied to the experiment it was opened for. If that one is deleted while the
    // menu is open, the pointer turns null and the action does nothing.
    const QPointer<Experiment> bound = experiment;
    connect(menu->addAction(tr("Recalc")), &QAction::triggered, this, [bound] {
        if (bound)
            bound->writePulseRangeFile();
    });
    return menu;
}

void PulseRangeStatsViewer::dataChanged()
{
    Experiment* experiment = data();
    if (!experiment) {
        // Clears the bars and the tooltip of the experiment shown before.
        setSamples({});
        return;
    }
    const QPointer<Experiment> bound = experiment;
    connections << connect(
        experiment, &Experiment::pulseRangeCalculated, this,
        [this, bound] {
            // The connection is queued, so this runs some time after the signal. By then the
            // experiment may be gone or another one bound, and its result must not replace the
            // samples on show.
            if (bound && bound == data())
                setSamples(bound->pulseRanges());
        },
        Qt::QueuedConnection);
    // Shows the ranges the experiment already has, without waiting for the next calculation.
    setSamples(experiment->pulseRanges());
}

void PulseRangeStatsViewer::setSamples(const QList<PulseRangeSample>& list)
{
    ranges = list;
    update();
    updateToolTip();
}

QString PulseRangeStatsViewer::ToolTipFor(const QList<PulseRangeSample>& samples)
{
    // An empty text rather than a table without rows. Otherwise each sample gives one row, such as
    // 92 / 61, with the maximum first.
    if (samples.isEmpty())
        return QString();
    QString text = QStringLiteral("<table cellpadding=\"1\">");
    for (const PulseRangeSample& sample : samples)
        text += QStringLiteral("<tr><td style=\"text-align: right\">")
                + QString::number(sample.max) + QStringLiteral("</td><td>/</td><td>")
                + QString::number(sample.min) + QStringLiteral("</td></tr>");
    return text + QStringLiteral("</table>");
}

void PulseRangeStatsViewer::updateToolTip()
{
    RichToolTip::set(this, ToolTipFor(ranges));
}

PulseRangeStatsViewer::Layout PulseRangeStatsViewer::ComputeLayout(
    const QList<PulseRangeSample>& samples, QSize size, int headerHeight,
    const QFontMetrics& metrics)
{
    Layout layout;
    const int W = size.width();
    const int a = metrics.horizontalAdvance(QStringLiteral("XXX"));
    const int e = a + 2;
    const int th = metrics.height();
    // One text row is kept free below the bars for their ordinal numbers.
    const double h = size.height() - headerHeight - th;
    layout.labelWidth = a;
    layout.column = e;
    layout.textHeight = th;
    layout.areaHeight = h;
    int top = 0;
    for (const PulseRangeSample& sample : samples)
        top = std::max(top, sample.max);
    // The scale ends at the next full ten and at 70 or more: a top of 143 gives 150, a top of 60
    // gives 70. Dividing by 10.0 keeps the fraction that ceil() needs.
    const int c = std::max(70, int(std::ceil(top / 10.0)) * 10);
    layout.scaleTop = c;
    const double k = h / c;
    layout.pixelsPerUnit = k;
    const int n = int(samples.size());
    // Bars share the width but take at most e + 2 pixels each. With W 400 and a 24, e is 26: 5
    // samples get a pitch of 28, 60 samples about 6.2. Without samples the full pitch stands,
    // which avoids a division by zero.
    const double p = n > 0 ? std::min(double(W - a - 2) / n, double(e + 2)) : double(e + 2);
    layout.pitch = p;
    // A pitch below one pixel still gives a visible bar. Bars wider than 3 pixels give up 2 as a
    // gap to the next.
    const int width = int(std::max(1.0, p));
    layout.barWidth = width <= 3 ? width : width - 2;

    int s = 10;
    double d = 10 * k;
    // A scale without height would never space its labels apart.
    while (th > d && d > 0) {
        s *= 2;
        d *= 2;
    }
    layout.scaleStep = s;
    int steps = 0;
    // With h and c both 150 and a text height of 16, the step doubles once to 20 and the ticks run
    // from 0 to 140. Without height d is not positive and there are none.
    for (int V = 0; V <= c && d > 0; V += s) {
        const double y = h - steps * d;
        if (y >= 0) {
            layout.ticks.append({V, int(y)});
            ++steps;
        }
    }
    for (int j = 1; j <= n; ++j)
        layout.gridX.append(e + 1 + j * p);
    for (int i = 0; i < n; ++i) {
        const PulseRangeSample& sample = samples[i];
        const double x = e + 1 + i * p;
        Layout::Bar bar;
        bar.maxRect = QRectF(x, h - sample.max * k, layout.barWidth, sample.max * k);
        bar.minRect = QRectF(x, h - sample.min * k, layout.barWidth, sample.min * k);
        // Since the pitch is capped at e + 2, this holds only when the samples fit at full pitch,
        // so either all bars are labelled or none.
        bar.labelled = layout.barWidth >= e;
        if (bar.labelled) {
            bar.minLabel = bar.minRect;
            // Compares the strip of the maximum bar left uncovered with the text height. At one
            // pixel per unit and height 16, 92 over 61 leaves 31 and the label goes inside; 70
            // over 61 leaves 9 and it goes above.
            bar.maxLabelAbove = bar.minRect.top() - bar.maxRect.top() < th;
            // The rectangle above the bar reaches from the widget's top edge to the bar's top;
            // draw() aligns the text to its bottom, so it rests on the bar.
            bar.maxLabel = bar.maxLabelAbove
                               ? QRectF(int(x), -headerHeight, layout.barWidth,
                                        int(headerHeight + bar.maxRect.top()))
                               : bar.maxRect;
            bar.ordinalLabel = QRectF(int(x), h, layout.barWidth, th);
        }
        layout.bars.append(bar);
    }
    return layout;
}

void PulseRangeStatsViewer::draw(QPainter& painter, QSize size)
{
    const Layout layout = ComputeLayout(ranges, size, headerHeight(), painter.fontMetrics());
    const int W = size.width();
    const int e = layout.column;
    const double h = layout.areaHeight;
    const int th = layout.textHeight;
    painter.setPen(gridPen);
    painter.drawLine(e - 1, 0, e - 1, int(h));
    painter.drawLine(e - 1, int(h), W, int(h));
    for (const Layout::Tick& tick : layout.ticks) {
        // The zero line is drawn without a number.
        if (tick.value != 0) {
            painter.setPen(textPen);
            painter.drawText(QRect(0, tick.y - th / 2, e - 3, th),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(tick.value));
        }
        painter.setPen(gridPen);
        painter.drawLine(layout.labelWidth, tick.y, W, tick.y);
    }
    painter.setPen(subGridPen);
    for (double x : layout.gridX)
        painter.drawLine(int(x), 0, int(x), int(h + 2));
    for (int i = 0; i < layout.bars.size(); ++i) {
        const Layout::Bar& bar = layout.bars[i];
        // The maximum has to come first: both bars stand on the same base line, and it would cover
        // the minimum.
        painter.setPen(MaxOutline);
        painter.setBrush(MaxFill);
        painter.drawRect(bar.maxRect);
        painter.setPen(MinOutline);
        painter.setBrush(MinFill);
        painter.drawRect(bar.minRect);
        if (!bar.labelled)
            continue;
        // White reads on both bar colours whatever the theme's background; above the
        // bar a dark background takes the lighter red.
        const bool darkBackground = backgroundBrush.color().lightness() < 128;
        painter.setPen(QColor(Qt::white));
        painter.drawText(bar.minLabel, Qt::AlignTop | Qt::AlignHCenter,
                         QString::number(ranges[i].min));
        if (bar.maxLabelAbove) {
            painter.setPen(darkBackground ? MaxFill : MaxOutline);
            painter.drawText(bar.maxLabel, Qt::AlignBottom | Qt::AlignHCenter,
                             QString::number(ranges[i].max));
        } else {
            // Still uses the white pen set for the minimum's label, as this text lies on the bar.
            painter.drawText(bar.maxLabel, Qt::AlignTop | Qt::AlignHCenter,
                             QString::number(ranges[i].max));
        }
        painter.setPen(textPen);
        painter.drawText(bar.ordinalLabel, Qt::AlignTop | Qt::AlignHCenter,
                         QString::number(i + 1));
    }
}

void PulseRangeStatsViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(0, headerHeight());
    // Set before draw(), which takes the metrics for the whole layout from the painter.
    painter.setFont(font());
    draw(painter, size());
}

void PulseRangeStatsViewer::paintReport(QPainter* painter)
{
    const QRect cell = beginReportCell(painter, ReportCell::PulseRange);
    // draw() leaves its own pen and brush behind; the restore keeps them from the title.
    painter->save();
    draw(*painter, cell.size());
    painter->restore();
    drawTitle(painter, cell, TopCenterOption);
}
