/*
 * Shows beat intervals as a scrollable row of bars and lets the user pick one. rebuild() turns the
 * experiment's list into the bars to show and a map from bar to position in that list. Each paint
 * then runs layoutFor(), which only computes, applyScroll(), which stores the geometry and sets
 * the scroll bar, and draw(). Clicks, tool tips and scrollToWindow() work with the geometry stored
 * by the last paint. Three numberings must be kept apart: the bar, the position in displayRR() and
 * the number among accepted intervals.
 */
#include "hrv/views/RhythmogrammWidget.h"

#include "core/language/LanguageContext.h"
#include "core/numeric/NumericFunctions.h"
#include "core/text/TextHelper.h"
#include "hrv/rr/RRSeries.h"

#include <QActionGroup>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

// Must stay in ascending order: layoutFor() takes the first step that fits and falls back to the
// last.
const QList<int> RhythmogrammWidget::TickSteps = {1,   2,    5,    10,   25,   50,    100,  200,
                                                  250, 500, 1000, 2000, 5000, 10000, 20000, 50000};

QColor RhythmogrammWidget::BarColor(BarKind kind)
{
    switch (kind) {
    case BarKind::Normal:
        return QColor(0xCC, 0x88, 0x88);
    case BarKind::Artefact:
        return QColor(0xFF, 0x00, 0x00);
    case BarKind::Selected:
        return QColor(0x99, 0x22, 0x22);
    case BarKind::Window:
        return AccentColor;
    }
    return {};
}

RhythmogrammWidget::RhythmogrammWidget(QWidget* parent) : BaseDataSequenceWidget(parent)
{
    setMinimumSize(200, 100);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            &RhythmogrammWidget::showContextMenu);
    auto* container = new QWidget(this);
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    scroller = new QScrollBar(Qt::Horizontal, container);
    scroller->setMaximum(200);
    scroller->setAccessibleName(tr("Rhythmogram position"));
    scroller->setStyleSheet(QString());
    column->addStretch(100);
    column->addWidget(scroller);
    setContentWidget(container);
    connect(scroller, &QScrollBar::valueChanged, this, [this](int value) {
        firstBar = value;
        update();
    });
    updateLayout();
}

QString RhythmogrammWidget::title() const
{
    return tr("Intervallogramm");
}

void RhythmogrammWidget::dataChanged()
{
    if (Experiment* experiment = data()) {
        // Queued, so that the view scrolls from the event loop, after the code that emitted the
        // signal has returned.
        connections << connect(experiment, &Experiment::changedSpectrumOffset, this,
                               &RhythmogrammWidget::scrollToWindow, Qt::QueuedConnection);
        update();
    }
    rebuild();
}

// Negative intervals get a bar only in Original mode. With 800, -300, 810 in another mode, shown
// becomes 800, 810 and indexOf maps bar 0 to 0 and bar 1 to 2, the entry of the skipped interval
// being overwritten by the next.
void RhythmogrammWidget::rebuild()
{
    shown.clear();
    indexOf.clear();
    const Experiment* experiment = data();
    if (experiment && !experiment->displayRR().isEmpty()) {
        minValue = std::numeric_limits<float>::max();
        // The smallest positive float will do as a start because only magnitudes are compared.
        maxValue = std::numeric_limits<float>::min();
        const QList<int>& rr = experiment->displayRR();
        int kept = 0;
        for (int a = 0; a < rr.size(); ++a) {
            indexOf[kept] = float(a);
            const float v = float(rr[a]);
            if (v >= 0 || viewMode == Experiment::Original) {
                minValue = std::min(minValue, std::fabs(v));
                maxValue = std::max(maxValue, std::fabs(v));
                shown.append(v);
                ++kept;
            }
        }
        if (viewMode == Experiment::Smoothened) {
            // indexOf is not rebuilt, so it holds only while smoothing returns one value per input
            // in the same order. The range is taken again because the values have changed.
            shown = smoothenVector(shown, 5);
            minmax(shown, minValue, maxValue);
        }
    }
    update();
}

void RhythmogrammWidget::setMode(Experiment::RhythmogrammMode mode)
{
    if (mode == viewMode)
        return;
    viewMode = mode;
    rebuild();
}

void RhythmogrammWidget::setFromZero(bool on)
{
    heightFromZero = on;
    update();
}

// index is a position in displayRR(), not a bar number, so the selection stays on its interval
// when the mode changes.
void RhythmogrammWidget::setSelected(int index)
{
    selectedIndex = index;
    update();
}

RhythmogrammWidget::Layout RhythmogrammWidget::layoutFor(QSize size, double th,
                                                         int offset) const
{
    Layout layout;
    const double W = size.width();
    const double b = size.height() - headerHeight();
    layout.barAreaHeight = b;
    const double f = heightFromZero ? 0.0 : minValue;
    const double g = maxValue;
    layout.from = f;
    layout.to = g;
    const Experiment* experiment = data();
    const int count = int(shown.size());
    if (!experiment || count == 0 || g <= 0)
        return layout;
    layout.hasData = true;

    // Whole pixels between 2 and 10: in 600 pixels, 100 intervals get 6 each and all fit, while
    // 500 would get 1.2, are raised to 2, and only 300 show.
    const int bw = int(std::floor(std::max(2.0, std::min(10.0, (W - BarsLeft) / count))));
    const int visibleBars = std::max(0, std::min(int((W - BarsLeft) / bw), count));
    layout.barWidth = bw;
    layout.visibleCount = visibleBars;
    layout.scrollVisible = visibleBars < count;
    // Keeps the row full at its right end: with 500 bars, 300 of them visible, an offset of 250
    // becomes 200.
    if (count < visibleBars + offset)
        offset = count - visibleBars;
    offset = std::max(0, offset);
    layout.offset = offset;

    int negatives = 0;
    if (viewMode == Experiment::Original) {
        const QList<int>& rr = experiment->displayRR();
        for (int i = 0; i < offset && i < rr.size(); ++i)
            negatives += rr[i] <= 0 ? 1 : 0;
    }

    // The densest labelling that keeps labels a font height apart; the largest step
    // otherwise.
    double step = TickSteps.last();
    // For a range of 400, labels 15 high and an area of 200, step 25 needs 240 and step 50 needs
    // 120, so 50 is taken.
    for (int candidate : TickSteps) {
        if (b > (g - f) * th / candidate) {
            step = candidate;
            break;
        }
    }
    layout.tickStep = step;
    // Two pixels are held back for the strip added to each bar below, so the tallest bar ends
    // exactly at the top. The strip keeps the smallest interval visible when the scale starts at
    // it, and is all that remains when both ends of the range are equal.
    const double ppu = g > f ? (b - 2) / (g - f) : 0.0;
    layout.pixelsPerUnit = ppu;
    for (double E = std::floor(g / step) * step; E >= std::ceil(f / step) * step; E -= step) {
        if (E == 0)
            continue;
        const QString text = step <= 1000 ? QString::number(qint64(E))
                                          : QString::number(qint64(E) / 1000) + QLatin1Char('K');
        layout.ticks.append({E, int(b - (E - f) * ppu), text});
    }

    const int windowStart = experiment->segmentStart();
    for (int i = 0; i < visibleBars; ++i) {
        const int idx = offset + i;
        const float v = shown[idx];
        if (v < 0)
            ++negatives;
        Layout::Bar bar;
        bar.index = idx;
        // Turns the bar number into the number among accepted intervals, in which the window is
        // placed: in 800, -300, 810, bar 2 is accepted interval 1.
        const int accepted = idx - negatives;
        if (int(indexOf.value(idx, 0)) == selectedIndex)
            bar.kind = BarKind::Selected;
        else if (v > 0 && windowStart <= accepted && accepted < windowStart + RRSeries::WindowLength)
            bar.kind = BarKind::Window;
        else
            bar.kind = v > 0 ? BarKind::Normal : BarKind::Artefact;
        const double height = (std::fabs(v) - f) * ppu;
        bar.rect = QRectF(i * bw + BarsLeft, b - height - 2, bw, height + 2);
        // A jump in the positions means intervals were left out before this bar. Ahead of bar 0
        // the position counts as -1, so intervals left out at the very start are marked too.
        const float previous = idx > 0 ? indexOf.value(idx - 1, -1) : -1.0f;
        bar.gapBefore = indexOf.contains(idx) && indexOf.value(idx) - previous > 1;
        layout.bars.append(bar);
    }
    layout.negativeCount = negatives;
    return layout;
}

void RhythmogrammWidget::applyScroll(const Layout& layout)
{
    barWidth = layout.barWidth;
    visible = layout.visibleCount;
    negativeCount = layout.negativeCount;
    if (!layout.hasData)
        return;
    scroller->setVisible(layout.scrollVisible);
    if (layout.scrollVisible) {
        // setMaximum() and setValue() may emit valueChanged, whose handler would write firstBar
        // and ask for another repaint during this one.
        const bool blocked = scroller->blockSignals(true);
        scroller->setMaximum(int(shown.size()) - layout.visibleCount);
        scroller->setPageStep(layout.visibleCount);
        scroller->blockSignals(blocked);
    }
    if (layout.offset != firstBar) {
        firstBar = layout.offset;
        const bool blocked = scroller->blockSignals(true);
        scroller->setValue(firstBar);
        scroller->blockSignals(blocked);
    }
}

void RhythmogrammWidget::draw(QPainter& painter, const Layout& layout, QSize size)
{
    const double b = layout.barAreaHeight;
    const double W = size.width();
    painter.setPen(gridPen);
    painter.translate(0, headerHeight());
    painter.drawLine(BarsLeft - 1, 0, BarsLeft - 1, int(b));
    painter.drawLine(BarsLeft, int(b), int(W), int(b));
    if (!layout.hasData) {
        painter.setPen(textPen);
        painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), tr("No data to display"),
                         CenterOption);
        return;
    }
    const double th = painter.fontMetrics().height();
    for (const Layout::Tick& tick : layout.ticks) {
        painter.setPen(subGridPen);
        painter.drawLine(26, tick.y, int(W), tick.y);
        painter.setPen(textPen);
        painter.drawText(QRectF(0, int(tick.y - th * 0.5), 25, int(th)), tick.text, RightOption);
    }
    for (const Layout::Bar& bar : layout.bars) {
        // Set anew for every bar, since a gap line leaves its own pen behind.
        painter.setPen(Qt::NoPen);
        painter.setBrush(BarColor(bar.kind));
        painter.drawRect(bar.rect);
        if (bar.gapBefore) {
            painter.setPen(subTextPen);
            const int x = int(bar.rect.left() - 1);
            painter.drawLine(x, 0, x, int(b));
        }
    }
}

void RhythmogrammWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    // The scroll bar is as the last paint left it; applyScroll() shows or hides it only after this
    // layout.
    const int scrollHeight = scroller->isVisible() ? scroller->height() : 0;
    const QSize area(width(), height() - scrollHeight);
    const Layout layout = layoutFor(area, painter.fontMetrics().height(), firstBar);
    applyScroll(layout);
    draw(painter, layout, area);
}

void RhythmogrammWidget::paintReport(QPainter* painter)
{
    const QRect cell = beginReportCell(painter, ReportCell::Rhythmogram);
    painter->save();
    // Goes without applyScroll(): the bar width of the report cell must not replace the one that
    // clicks on the widget are measured with.
    const Layout layout = layoutFor(cell.size(), painter->fontMetrics().height(), firstBar);
    draw(*painter, layout, cell.size());
    painter->restore();
    drawTitle(painter, cell, TopCenterOption);
}

int RhythmogrammWidget::indexAt(double x) const
{
    if (barWidth <= 0)
        return -1;
    // With firstBar 200 and bars 6 wide, 20 pixels right of BarsLeft give int(3.33 + 200) = 203.
    // The result may lie past the last bar, so callers have to allow for it.
    return int((x - BarsLeft) / barWidth + firstBar);
}

QString RhythmogrammWidget::toolTipText(int index) const
{
    if (index < 0 || index >= shown.size())
        return QString();
    const Experiment* experiment = data();
    // The values are in the dimension the experiment was last recalculated in.
    const QString unit = experiment ? SorvikaCommon::dimensionText(experiment->displayDimension())
                                    : dimensionText();
    // Negative values are shown by magnitude. The number is that of the bar, while the time below
    // is looked up by position in displayRR().
    QStringList lines{LanguageContext::decimalText(std::fabs(shown[index]), 'f', 2)
                          + QLatin1Char(' ') + unit,
                      tr("#") + QString::number(index)};
    if (experiment) {
        const int peak = int(indexOf.value(index, float(index)));
        lines << TextHelper::TimeToText(experiment->rPeakSeconds(peak), true);
    }
    return lines.join(QLatin1Char('\n'));
}

bool RhythmogrammWidget::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return BaseDataSequenceWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = toolTipText(indexAt(help->pos().x()));
    if (text.isEmpty()) {
        QToolTip::hideText();
        return BaseDataSequenceWidget::event(event);
    }
    QToolTip::showText(help->globalPos(), text);
    return true;
}

void RhythmogrammWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (barWidth <= 0)
        return;
    const int idx = indexAt(event->position().x());
    const int original = int(indexOf.value(idx, 0));
    selectedIndex = original;
    update();
    emit rrClicked(idx, original);
}

// start counts accepted intervals, so negativeCount from the last paint is added to reach a bar.
// With 300 visible bars and a negativeCount of 4, room is 296: a window ending at 400 scrolls from
// bar 0 to 104, which puts bar 404 at the right edge.
void RhythmogrammWidget::scrollToWindow(int start)
{
    const int room = visible - negativeCount;
    if (start + RRSeries::WindowLength > firstBar + room)
        scroller->setValue(start + RRSeries::WindowLength - room);
    // Tested second, after setValue() above has already updated firstBar: where the window is
    // wider than the view, its start wins.
    if (negativeCount + start < firstBar)
        scroller->setValue(negativeCount + start);
    update();
}

QMenu* RhythmogrammWidget::createContextMenu()
{
    auto* menu = new QMenu(this);
    auto* modes = new QActionGroup(menu);
    modes->setExclusive(true);
    const std::pair<QString, Experiment::RhythmogrammMode> entries[] = {
        {tr("Filtered and smoothened"), Experiment::Smoothened},
        {tr("Filtered"), Experiment::Filtered},
        {tr("Original (default)"), Experiment::Original}};
    for (const auto& [text, mode] : entries) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(mode == viewMode);
        modes->addAction(action);
        // Unlike toggled, triggered is not sent when the group unchecks the previous entry. mode
        // is copied by an init capture because C++17 lambdas cannot capture a structured binding
        // directly.
        connect(action, &QAction::triggered, this, [this, mode = mode] { setMode(mode); });
    }
    menu->addSeparator();
    QAction* zero = menu->addAction(tr("Show height from 0"));
    zero->setCheckable(true);
    zero->setChecked(heightFromZero);
    connect(zero, &QAction::toggled, this, &RhythmogrammWidget::setFromZero);
    return menu;
}

void RhythmogrammWidget::showContextMenu(QPoint pos)
{
    QMenu* menu = createContextMenu();
    menu->exec(mapToGlobal(pos));
    // The widget is the menu's parent and would otherwise keep each opened menu until its own end.
    menu->deleteLater();
}
