#include "widgets/charts/GaugeWidget.h"

#include "core/numeric/NumericFunctions.h"

#include <QFont>
#include <QFontInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int StartAngle = 225 * 16;
constexpr int FullSpan = -270 * 16;

} // namespace

GaugeWidget::GaugeWidget(QWidget* parent) : QWidget(parent) {}

void GaugeWidget::setValue(float value)
{
    this->value = value;
    shownValue = float(cropToMinMax(double(value), double(minimum), double(maximum)));
    update();
}

void GaugeWidget::setRange(float min, float max)
{
    minimum = min;
    maximum = max;
    update();
}

void GaugeWidget::setBackgroundColor(QColor color)
{
    backgroundColor = color;
}

void GaugeWidget::setBarColor(QColor color)
{
    barColor = color;
}

void GaugeWidget::setRoundColor(QColor color)
{
    roundColor = color;
}

void GaugeWidget::setTextColor(QColor color)
{
    textColor = color;
}

void GaugeWidget::setTitle(const QString& text)
{
    titleText = text;
    setAccessibleName(text);
    update();
}

int GaugeWidget::SpanAngle(float shown, float minimum, float maximum)
{
    const float span = (shown - minimum) * float(FullSpan) / (maximum - minimum);
    if (!std::isfinite(span))
        return 0;
    // The shown value may predate a range change; the arc never runs past its track.
    return int(std::clamp(span, float(FullSpan), 0.0f));
}

void GaugeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    const int s = std::min(w, h);
    const QRect square((w - s) / 2 + 1, (h - s) / 2 + 1, s - 2, s - 2);

    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor);
    painter.drawPie(square, StartAngle, FullSpan);
    painter.setBrush(barColor);
    painter.drawPie(square, StartAngle, SpanAngle(shownValue, minimum, maximum));
    painter.setBrush(roundColor);
    painter.drawEllipse(QPoint(w / 2, h / 2), s / 4, s / 4);

    if (h > 69) {
        painter.setPen(textColor);
        // Saturating conversion: a huge or NaN value must not overflow the integer.
        const float shown = std::isfinite(value) ? std::clamp(value, -2e9f, 2e9f) : 0.0f;
        painter.drawText(square, Qt::AlignCenter, QString::number(int(shown)) + QLatin1Char('%'));
        if (!titleText.isEmpty()) {
            // Below the inner round the open quarter of the arc widens downwards: the title
            // sits where it is wide enough, shortened when it is not, on the page's own
            // background and so in the page's text colour.
            painter.setPen(palette().color(QPalette::WindowText));
            QFont small = painter.font();
            small.setPixelSize(std::clamp(s / 10, 9, std::max(9, QFontInfo(small).pixelSize())));
            painter.setFont(small);
            const int top = h / 2 + s / 4 + 2;
            const QRect place(w / 2 - s * 7 / 20, top, s * 7 / 10, square.bottom() - top);
            painter.drawText(place, Qt::AlignHCenter | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(titleText, Qt::ElideRight,
                                                              place.width()));
        }
    }
}
