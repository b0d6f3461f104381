/*
 * Draws an experiment's power spectrum as one bar per frequency bin, coloured by band. Each paint
 * takes the same path: input() gathers the data, ComputeLayout() turns it into ticks and
 * rectangles without a painter, and draw() puts them on the widget or into a report cell. No
 * result is kept between paints, so a change of data or smoothing only has to ask for a repaint.
 * The painter's font must be set before draw(), since its metrics size the labels and through them
 * the plot.
 */
#include "hrv/views/RRSpectrumWidget.h"

#include "core/language/LanguageContext.h"
#include "hrv/experiment/Experiment.h"

#include <QCheckBox>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Between a power label and the axis.
constexpr int PowerLabelGap = 4;

// The largest power of two not above max(1, value).
int powerOfTwoBelow(int value)
{
    int result = 1;
    while (result * 2 <= value)
        result *= 2;
    return result;
}

} // namespace

QColor RRSpectrumWidget::BandColor(int position)
{
    static const QList<QColor> colors = {QColor(0x99, 0x99, 0x99), QColor(0xB3, 0x44, 0x2B),
                                         QColor(0xEE, 0x66, 0x55), QColor(0xCC, 0xCC, 0xCC)};
    return position >= 0 && position < colors.size() ? colors[position] : QColor();
}

// Rounds up to one leading digit by scaling with a power of ten: 37 gives p = 10, ceil(3.7) = 4
// and 40, while 0.0068 gives p = 1000, ceil(6.8) = 7 and 0.007. For zero or a negative x the
// second loop never ends, so callers test the value first.
float RRSpectrumWidget::niceCeil(float x)
{
    float p = 1;
    float a = x;
    if (x > 1) {
        while (a > 10) {
            a /= 10;
            p *= 10;
        }
        return std::ceil(x / p) * p;
    }
    while (a < 1) {
        a *= 10;
        p *= 10;
    }
    return std::ceil(p * x) / p;
}

RRSpectrumWidget::RRSpectrumWidget(QWidget* parent) : BaseDataSequenceWidget(parent)
{
    setMinimumSize(200, 100);
    smoothing = new QCheckBox(tr("Use Smoothing"));
    // Checked before the connection is made, so that the initial state does not run the handler.
    smoothing->setChecked(true);
    addHeaderWidget(smoothing);
    connect(smoothing, &QCheckBox::toggled, this, [this](bool on) {
        if (Experiment* experiment = data())
            experiment->setSpectrumSmoothing(on);
        update();
    });
}

QString RRSpectrumWidget::title() const
{
    return tr("Spectrum");
}

void RRSpectrumWidget::dataChanged()
{
    update();
}

std::optional<RRSpectrumWidget::Input> RRSpectrumWidget::input() const
{
    const Experiment* experiment = data();
    if (!experiment)
        return std::nullopt;
    return Input{experiment->acceptedRR().size(), experiment->spectrum(),
                 experiment->spectrumFrequencies(), experiment->bands()};
}

RRSpectrumWidget::Layout RRSpectrumWidget::ComputeLayout(const Input& input, QSize size,
                                                         int headerHeight,
                                                         const QFontMetrics& metrics)
{
    Layout layout;
    if (input.intervals < MinimumIntervals) {
        layout.state = Layout::TooFewIntervals;
        return layout;
    }
    const QList<float>& frequencies = input.frequencies;
    const QList<float>& spectrum = input.spectrum;
    // A bin width needs two frequencies.
    if (frequencies.size() < 2 || spectrum.isEmpty() || frequencies[1] <= 0)
        return layout;
    layout.state = Layout::Chart;
    const double df = frequencies[1];
    const int n = int(spectrum.size());
    int i0 = 0;
    const HrvBandTable& bands = input.bands;
    if (!bands.isEmpty()) {
        // Bins below the first band must not set the power scale: with bins 0.02 apart and a band
        // from 0.05, i0 = int(2.5) = 2. A start outside the spectrum falls back to bin 0, which
        // keeps the range of max_element non-empty.
        i0 = int(bands.first().second.x() / df);
        if (i0 >= n || i0 < 0)
            i0 = 0;
    }
    layout.firstBin = i0;
    const double emax = *std::max_element(spectrum.cbegin() + i0, spectrum.cend());
    const double fmax = n * df;
    layout.powerTop = emax;
    layout.frequencyTop = fmax;
    const double fn = fmax == 0 ? 0 : niceCeil(float(fmax));
    const double en = emax <= 0 ? 0 : niceCeil(float(emax));

    const int adv = metrics.horizontalAdvance(QStringLiteral("#####"));
    const int th = metrics.height() + 1;
    layout.adv = adv;
    layout.th = th;
    const int H = size.height() - headerHeight - th - 4;
    layout.height = H;
    // With H = 150 and th = 16, 150 / 26 gives 5 and so 4 divisions. A very low widget gets one,
    // which means no power ticks.
    const int ny = powerOfTwoBelow(std::max(1, H / (th + 10)));

    // The power scale first: its labels decide how much room the chart leaves on its
    // left, so that the longest of them ("0,0075", "12,5K") is drawn whole in the font and
    // the language in use.
    int widestPower = 0;
    // Without power above the first band there is no power scale to draw.
    if (emax > 0) {
        for (int i = 1; i <= ny - 1; ++i) {
            // en is rounded up, so a tick can lie above the tallest bar: a top of 11 gives en =
            // 20, and the third of four divisions is 15, whose y is negative. Such ticks are
            // dropped.
            const double F = i * en / ny;
            const double y = H - F / emax * H;
            if (y < headerHeight)
                continue;
            Layout::Tick tick;
            tick.value = F;
            tick.position = int(y);
            // A label that would reach the top edge is left out; the tick keeps its line, and its
            // empty text tells draw() to write nothing.
            if (int(y - th / 2.0) > 0) {
                tick.text = F > 1000 ? LanguageContext::decimalText(F / 1000, 'f', 1)
                                           + QLatin1Char('K')
                                     : LanguageContext::decimalText(F, 'g', 6);
                widestPower = std::max(widestPower, metrics.horizontalAdvance(tick.text));
            }
            layout.powerTicks.append(tick);
        }
    }
    const int labelWidth = std::max(adv - PowerLabelGap, widestPower + 1);
    layout.left = labelWidth + PowerLabelGap;
    // The label rectangles need the final width, so they are filled in a second pass. They end
    // PowerLabelGap left of the axis, which is x = 0 here.
    for (Layout::Tick& tick : layout.powerTicks)
        tick.label = QRectF(-PowerLabelGap - labelWidth, int(tick.position - th / 2.0),
                            labelWidth, th);

    const int W = size.width() - layout.left - 18;
    layout.width = W;
    const double bw = double(W) / n;
    const int nx = powerOfTwoBelow(std::max(1, W / (adv + 10)));

    for (int i = 1; i <= nx; ++i) {
        const double F = i * fn / nx;
        Layout::Tick tick;
        tick.value = F;
        tick.position = int(F / fmax * W);
        tick.label = QRectF(int(F / fmax * W - adv / 2.0), H, adv, th);
        tick.text = LanguageContext::decimalText(F, 'f', 2);
        layout.frequencyTicks.append(tick);
    }
    // Kept across bins: a bin in a gap between two bands takes the band before it, and bins ahead
    // of the first match stay at -1.
    int band = -1;
    for (int i = 0; i < n; ++i) {
        const double f = i * df;
        // The last entry of the table is left out. There is no break, so a frequency on an edge
        // shared by two bands gets the later one.
        for (int j = 0; j + 1 < bands.size(); ++j) {
            if (bands[j].second.x() <= f && f <= bands[j].second.y())
                band = j;
        }
        const double height = emax > 0 ? spectrum[i] / emax * H : 0.0;
        layout.bars.append({QRectF(bw * i, H - height, bw, height), band});
    }
    return layout;
}

void RRSpectrumWidget::draw(QPainter& painter, QSize size)
{
    painter.fillRect(QRect(QPoint(0, 0), size), backgroundBrush);
    const std::optional<Input> shown = input();
    if (!shown)
        return;
    const Layout layout = ComputeLayout(*shown, size, headerHeight(), painter.fontMetrics());
    if (layout.state == Layout::TooFewIntervals) {
        painter.setPen(QColor(0x99, 0x99, 0x99));
        painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), tr("Недостаточно данных"),
                         CenterOption);
        return;
    }
    if (layout.state != Layout::Chart)
        return;
    // From here x = 0 is the power axis, as the layout assumes. The shift is not undone, so a
    // caller that goes on painting must save and restore the painter.
    painter.translate(layout.left, 0);
    const int W = layout.width;
    const int H = layout.height;
    for (const Layout::Tick& tick : layout.frequencyTicks) {
        painter.setPen(gridPen);
        painter.drawLine(tick.position, H, tick.position, H + 2);
        painter.setPen(textPen);
        painter.drawText(tick.label, tick.text, CenterOption);
        painter.setPen(subGridPen);
        painter.drawLine(tick.position, 0, tick.position, H);
    }
    for (const Layout::Tick& tick : layout.powerTicks) {
        painter.setPen(gridPen);
        painter.drawLine(0, tick.position, -2, tick.position);
        if (!tick.text.isEmpty()) {
            painter.setPen(textPen);
            painter.drawText(tick.label, tick.text, RightOption);
        }
        painter.setPen(gridPen);
        painter.drawLine(0, tick.position, W + 10, tick.position);
    }
    painter.setPen(gridPen);
    painter.drawLine(0, H, W + 20, H);
    painter.drawLine(0, 0, 0, H);
    painter.setPen(Qt::NoPen);
    for (const Layout::Bar& bar : layout.bars) {
        // Without a band a bar gets neither pen nor brush and stays invisible. It may be taller
        // than the chart, since bins below firstBin do not count for its top.
        painter.setBrush(bar.band < 0 ? QBrush(Qt::NoBrush) : QBrush(BandColor(bar.band)));
        painter.drawRect(bar.rect);
    }
}

void RRSpectrumWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(0, headerHeight());
    painter.setFont(font());
    draw(painter, size());
}

void RRSpectrumWidget::paintReport(QPainter* painter)
{
    const QRect cell = beginReportCell(painter, ReportCell::Spectrum);
    // draw() moves the origin, and the title below needs the one that beginReportCell() left.
    painter->save();
    draw(*painter, cell.size());
    painter->restore();
    drawTitle(painter, cell.translated(-ReportMargin - cell.x(), 0), TopCenterOption);
}
