/*
 * Plots each accepted interval of the current window against the one after it, on a square with
 * the same scale on both axes. The range is held twice, in ms and in bpm; setRange() is where both
 * pairs change, and it brings the four spin boxes along without their signals. A paint takes
 * windowValues(), has ComputeLayout() turn them into ticks and points, and draws the result. With
 * autoscale on, the paint itself finds the range and hands it back to setRange(), so the limits
 * and boxes follow the data.
 */
#include "hrv/views/PoincarePlot.h"

#include "core/language/LanguageContext.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/rr/RRSeries.h"
#include "widgets/properties/DoubleSpinBoxWithSuggestions.h"
#include "widgets/properties/NumberEntry.h"
#include "widgets/properties/WheelNeedsFocus.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

constexpr double RangeStep = 10;
constexpr double MostMs = 2000;
constexpr double MostBpm = 1000;
const QString SpinStyle = QStringLiteral(
    "QDoubleSpinBox { font-size: 12px; margin: 0; padding: 0; border: 0; "
    "background: transparent; }");

// A limit of the plot, saved program-wide: taken once typed whole, and turned by the
// wheel only once picked, as the plot under it zooms with the wheel.
QDoubleSpinBox* rangeSpin(double maximum, double value, const QString& suffix,
                          Qt::Alignment alignment, const QString& name)
{
    auto* spin = new DoubleSpinBoxWithSuggestions();
    spin->setAccessibleName(name);
    spin->setSuffix(suffix);
    spin->setRange(0, maximum);
    spin->setSingleStep(RangeStep);
    spin->setDecimals(0);
    spin->setValue(value);
    spin->setAlignment(alignment);
    spin->setStyleSheet(SpinStyle);
    WheelNeedsFocus::guard(spin);
    return spin;
}

// Sets the field's limits and value without it telling of a change of its own.
void setQuietly(QDoubleSpinBox* spin, double value, double lowest, double highest)
{
    {
        // Narrowing the limits can move the box's current value and emit valueChanged, which would
        // run spinChanged() and setRange() again from inside setRange().
        const QSignalBlocker quiet(spin);
        // An upper plot limit of 0 makes highest -1; the larger of the two then leaves the box a
        // range of 0 to 0 instead of a reversed one.
        spin->setRange(lowest, std::max(lowest, highest));
    }
    NumberEntry::showValue(spin, int(value));
}

// Gives a range at least one step.
void keepWidth(double lo, double& hi, double step)
{
    // ComputeLayout() divides by hi - lo, so an empty or reversed range must not get through: 300
    // to 300 with step 10 becomes 300 to 310.
    if (lo >= hi)
        hi = lo + step;
}

// Rounds a range outward to whole steps and gives it at least one step.
void roundRange(double& lo, double& hi, double step)
{
    // With step 10, 812 to 1047 becomes 810 to 1050. Equal values on a step, such as 800 and 800,
    // stay equal after rounding, which is why keepWidth() follows.
    lo = int(std::floor(lo / step)) * step;
    hi = int(std::ceil(hi / step)) * step;
    keepWidth(lo, hi, step);
}

} // namespace

PoincarePlot::PoincarePlot(QWidget* parent) : BaseDataSequenceWidget(parent)
{
    setMinimumWidth(160);
    setFontSize(10);
    const QString suffixMs =
        QLatin1Char(' ') + QCoreApplication::translate("DimensionRR", "MS");
    const QString suffixBpm =
        QLatin1Char(' ') + QCoreApplication::translate("DimensionRR", "BPM");
    const QString lower = tr("Poincare: lower limit");
    const QString upper = tr("Poincare: upper limit");
    minMsSpin = rangeSpin(MostMs, msMin, QString(), Qt::AlignRight, lower);
    minBpmSpin = rangeSpin(MostBpm, bpmMin, QString(), Qt::AlignRight, lower);
    dash = new QLabel(QStringLiteral("-"));
    maxMsSpin = rangeSpin(MostMs, msMax, suffixMs, Qt::Alignment(), upper);
    maxBpmSpin = rangeSpin(MostBpm, bpmMax, suffixBpm, Qt::Alignment(), upper);
    autoButton = new QPushButton();
    StyleHelper::SetButtonIcon(autoButton, QStringLiteral(":/Images/autoscale.svg"),
                               QStringLiteral("#FFF"));
    autoButton->setToolTip(tr("Auto scale min and max"));
    autoButton->setIconSize(QSize(16, 16));
    autoButton->setCheckable(true);
    autoButton->setChecked(autoScaleOn);
    autoButton->setFixedSize(20, 20);
    autoButton->setStyleSheet(QStringLiteral("padding: 0"));
    for (QWidget* control : {static_cast<QWidget*>(minMsSpin), static_cast<QWidget*>(minBpmSpin),
                             static_cast<QWidget*>(dash), static_cast<QWidget*>(maxMsSpin),
                             static_cast<QWidget*>(maxBpmSpin),
                             static_cast<QWidget*>(autoButton)})
        addHeaderWidget(control);
    // Connected only after rangeSpin() has set the starting values, so filling the boxes does not
    // call setRange() during construction.
    for (QDoubleSpinBox* spin : {minMsSpin, minBpmSpin, maxMsSpin, maxBpmSpin})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &PoincarePlot::spinChanged);
    connect(autoButton, &QPushButton::toggled, this, &PoincarePlot::setAutoScale);
    updateControls();
    updateLayout();
}

QString PoincarePlot::title() const
{
    return tr("Poincare");
}

void PoincarePlot::setAutoScale(bool on)
{
    autoScaleOn = on;
    // This also runs as the slot of the button's toggled signal. When it is called from code
    // instead, setChecked() would emit toggled and enter it a second time.
    const bool blocked = autoButton->blockSignals(true);
    autoButton->setChecked(on);
    autoButton->blockSignals(blocked);
    emit autoScaleOnChanged(on);
    update();
    // Switching autoscale off brings back the boxes with the range last found by a paint, since
    // layoutFor() has stored it in the limits.
    updateControls();
}

void PoincarePlot::updateControls()
{
    const bool manual = !autoScaleOn;
    const bool ms = dimension() == SorvikaCommon::MS;
    dash->setVisible(manual);
    minMsSpin->setVisible(manual && ms);
    maxMsSpin->setVisible(manual && ms);
    minBpmSpin->setVisible(manual && !ms);
    maxBpmSpin->setVisible(manual && !ms);
}

// Reads just the pair of boxes in the plot's own unit; setRange() converts the other pair from it.
void PoincarePlot::spinChanged()
{
    if (dimension() == SorvikaCommon::MS)
        setRange(int(minMsSpin->value()), int(maxMsSpin->value()), true);
    else
        setRange(int(minBpmSpin->value()), int(maxBpmSpin->value()), true);
}

void PoincarePlot::setRangeBpm(double minBpmValue, double maxBpmValue)
{
    const auto toView = [this](double bpm) {
        return int(SorvikaCommon::convertDimension(float(bpm), SorvikaCommon::BPM, dimension()));
    };
    setRange(toView(minBpmValue), toView(maxBpmValue), true);
}

void PoincarePlot::setRange(int min, int max, bool repaint)
{
    // A negative upper limit leaves the limits, the boxes and the listeners as they were.
    if (max < 0)
        return;
    const auto convert = [](double value, SorvikaCommon::DimensionRR from) {
        const SorvikaCommon::DimensionRR to =
            from == SorvikaCommon::BPM ? SorvikaCommon::MS : SorvikaCommon::BPM;
        return double(SorvikaCommon::convertDimension(float(value), from, to));
    };
    if (dimension() == SorvikaCommon::BPM) {
        bpmMin = min;
        bpmMax = max;
        msMin = convert(min, SorvikaCommon::BPM);
        msMax = convert(max, SorvikaCommon::BPM);
    } else {
        msMin = min;
        msMax = max;
        bpmMin = convert(min, SorvikaCommon::MS);
        bpmMax = convert(max, SorvikaCommon::MS);
    }
    // The limits of the plot's own unit stay as the user set them, so the range a refusal
    // names is the one taken; the pair converted from them is rounded to whole steps.
    if (dimension() == SorvikaCommon::BPM) {
        keepWidth(bpmMin, bpmMax, RangeStep);
        roundRange(msMin, msMax, RangeStep);
    } else {
        keepWidth(msMin, msMax, RangeStep);
        roundRange(bpmMin, bpmMax, RangeStep);
    }
    // Both signals go out on each accepted call, even if nothing changed. The limits are already
    // final here, but the spin boxes still show the old ones.
    emit rangeMsChanged(msMin, msMax);
    emit rangeBpmChanged(bpmMin, bpmMax);
    // Each limit keeps to its side of the other, so one typed past it is refused with the
    // reason instead of being saved as a number the user did not type.
    setQuietly(minMsSpin, msMin, 0, std::min(MostMs, msMax - 1));
    // A lower limit of 300 lets this box go down to 301. At a lower limit of 2000 the inner
    // minimum holds the bound at 2000, so it does not pass the box's highest value.
    setQuietly(maxMsSpin, msMax, std::min(MostMs, msMin + 1), MostMs);
    setQuietly(minBpmSpin, bpmMin, 0, std::min(MostBpm, bpmMax - 1));
    setQuietly(maxBpmSpin, bpmMax, std::min(MostBpm, bpmMin + 1), MostBpm);
    // layoutFor() passes false because it runs within a paint; an update() from there would ask
    // for the next paint each time and never come to rest.
    if (repaint)
        update();
}

void PoincarePlot::dataChanged()
{
    updateControls();
    update();
}

QList<int> PoincarePlot::WindowOf(const QList<int>& values, int start)
{
    if (values.isEmpty() || start < 0 || start >= values.size())
        return {};
    // mid() stops at the end of the list, so a start near the end gives a shorter window.
    return values.mid(start, RRSeries::WindowLength);
}

QList<int> PoincarePlot::windowValues() const
{
    if (!data())
        return {};
    // From the intervals in ms, so the plot keeps its dimension whatever the experiment was
    // last recalculated in.
    QList<int> values = WindowOf(data()->acceptedRR(), data()->segmentStart());
    // WindowOf() returned a list of its own, so converting in place leaves the experiment's
    // intervals in ms.
    for (int& value : values)
        value = RRSeries::inDimension(value, dimension());
    return values;
}

PoincarePlot::Layout PoincarePlot::ComputeLayout(const QList<int>& window, QSize size,
                                                 int headerHeight, const QFontMetrics& metrics,
                                                 double lo, double hi, double step,
                                                 bool autoScale)
{
    Layout layout;
    // Measured from a fixed text, not from the actual labels, so the plot keeps its place when the
    // range changes.
    layout.adv = metrics.horizontalAdvance(QStringLiteral("1000"));
    layout.lw = layout.adv + 2;
    layout.th = metrics.height() + 4;
    layout.hw = layout.lw / 2;
    // The bottom labels are centred on their ticks, so the last one reaches half a label past the
    // square; that half is kept free on the right.
    const int width = size.width() - layout.hw;
    const int height = size.height() - headerHeight;
    const int square = std::min(width, height);
    // With lw 40, th 20 and a header of 30, a 300 by 400 widget has width 280 and height 370. The
    // side is the smaller of 240 and 350, so 240, and shift is 370 - 280 = 90.
    layout.side = std::min(width - layout.lw, height - layout.th);
    layout.shift = height - square;
    // Past this point the window has a smallest and a largest value to dereference and the scale
    // is positive. An early return leaves ticks and points empty.
    if (window.isEmpty() || layout.side <= 0)
        return layout;
    if (autoScale) {
        const auto [low, high] = std::minmax_element(window.cbegin(), window.cend());
        lo = *low;
        hi = *high;
    }
    // A range found in the data gets whole steps; one the user set is drawn as set.
    if (autoScale)
        roundRange(lo, hi, step);
    else
        keepWidth(lo, hi, step);
    layout.lo = lo;
    layout.hi = hi;
    layout.drawable = true;
    const int P = layout.side;
    const double k = P / (hi - lo);
    layout.k = k;
    double tickStep = step;
    // Doubles the step until a label fits between two ticks. With side 250 and a range of 600 to
    // 1000, k is 0.625; for lw 40 the step goes 10, 20, 40, 80, where 80 takes 50 pixels. The
    // count limits it to ten doublings.
    for (int i = 0; i < 10 && layout.lw > k * tickStep; ++i)
        tickStep *= 2;
    layout.tickStep = tickStep;
    // Ticks count from lo, so hi gets one only when it lies a whole number of steps away.
    for (double D = lo; D <= hi; D += tickStep) {
        // Painter y grows downwards, so values are measured up from the bottom edge: with side 250
        // and 600 to 1000, 600 lies at y 250 and 1000 at y 0.
        const int y = int(P - (D - lo) * k);
        const int x = int(layout.lw + (D - lo) * k);
        layout.ticks.append({D, x, y, LanguageContext::decimalText(D, 'g', 6)});
    }
    const double right = layout.lw + P;
    // n values make n - 1 points; a window of one value still draws the axes, but no cross.
    for (qsizetype i = 0; i + 1 < window.size(); ++i) {
        // Values outside a range set by hand are moved to the edge, not dropped. With lw 40, side
        // 250 and 600 to 1000, the pair 800, 1100 has x 352.5, which becomes 290, and y 125.
        const double X = std::clamp((window[i + 1] - lo) * k + layout.lw, double(layout.lw), right);
        const double Y = std::clamp(P - (window[i] - lo) * k, 0.0, double(P));
        layout.points.append(QPointF(X, Y));
    }
    return layout;
}

PoincarePlot::Layout PoincarePlot::layoutFor(QSize size, const QFontMetrics& metrics)
{
    const bool ms = dimension() == SorvikaCommon::MS;
    const Layout layout =
        ComputeLayout(windowValues(), size, headerHeight(), metrics, ms ? msMin : bpmMin,
                      ms ? msMax : bpmMax, RangeStep, autoScaleOn);
    // The found range shows in the spin boxes and goes out with the range signals.
    if (layout.drawable && autoScaleOn)
        setRange(int(layout.lo), int(layout.hi), false);
    return layout;
}

void PoincarePlot::draw(QPainter& painter, QSize size)
{
    // Without an experiment not even the background is filled; with an empty window it is.
    if (!data())
        return;
    painter.fillRect(QRect(QPoint(0, 0), size), backgroundBrush);
    // Measured with the painter's current font, so a caller must set the font before calling
    // draw().
    const Layout layout = layoutFor(size, painter.fontMetrics());
    if (!layout.drawable)
        return;
    painter.translate(0, layout.shift);
    const int P = layout.side;
    const int lw = layout.lw;
    for (const Layout::Tick& tick : layout.ticks) {
        painter.setPen(textPen);
        // The first tick is exactly lo, so the comparison is exact. Its value is written only
        // below the plot, not a second time beside the corner.
        if (tick.value != layout.lo)
            painter.drawText(QRectF(0, tick.y - layout.th / 2.0, layout.adv, layout.th),
                             tick.text, RightOption);
        painter.drawText(QRectF(tick.x - layout.hw, P + 2, layout.lw, layout.th), tick.text,
                         TopCenterOption);
        painter.setPen(gridPen);
        painter.drawLine(lw - 1, tick.y, lw, tick.y);
        painter.drawLine(tick.x, P, tick.x, P + 2);
        painter.setPen(subGridPen);
        painter.drawLine(lw, tick.y, int(layout.k * (layout.hi - layout.lo) + lw), tick.y);
        painter.drawLine(tick.x, 0, tick.x, P);
    }
    painter.setPen(gridPen);
    painter.drawLine(lw, 0, lw, P);
    painter.drawLine(lw, P, lw + P, P);
    painter.setPen(accentPen);
    // Turned on after the grid, so the smoothing applies to the small crosses and not to the
    // straight lines.
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const QPointF& point : layout.points) {
        painter.drawLine(QPointF(point.x() - 1, point.y()), QPointF(point.x() + 1, point.y()));
        painter.drawLine(QPointF(point.x(), point.y() - 1), QPointF(point.x(), point.y() + 1));
    }
}

void PoincarePlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(0, headerHeight());
    painter.setFont(font());
    draw(painter, size());
}

void PoincarePlot::paintReport(QPainter* painter)
{
    const QRect cell = beginReportCell(painter, ReportCell::Poincare);
    // draw() moves the painter down by the layout's shift and does not undo it; without the
    // restore the title would be drawn shifted too.
    painter->save();
    draw(*painter, cell.size());
    painter->restore();
    drawTitle(painter, cell, TopCenterOption);
}
