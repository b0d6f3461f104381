#include "widgets/charts/GaugeWidget.h"

#include "core/numeric/NumericFunctions.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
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

QRect GaugeWidget::TitlePlace(QSize size, const QFontMetrics& metrics, const QString& title,
                              QString* shown)
{
    const int w = size.width();
    const int h = size.height();
    const int s = std::min(w, h);
    // Below the inner round the open quarter of the arc widens downwards: the title sits
    // there when it is wide enough.
    const int top = h / 2 + s / 4 + 2;
    const int squareBottom = (h - s) / 2 + s - 2;
    const QRect wedge(w / 2 - s * 7 / 20, top, s * 7 / 10, squareBottom - top);
    const int needed = metrics.horizontalAdvance(title);
    if (needed <= wedge.width()) {
        *shown = title;
        return wedge;
    }
    // Else below the ends of the arc, where the whole width is free; shortened only when
    // even that is too narrow.
    const int below = h / 2 + int(std::ceil((s - 2) / 2.0 * std::sqrt(0.5))) + 1;
    *shown = metrics.elidedText(title, Qt::ElideRight, w);
    return QRect(0, below, w, std::max(h - below, metrics.height()));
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
            // On the page's own background and so in the page's text colour.
            painter.setPen(palette().color(QPalette::WindowText));
            QFont small = painter.font();
            small.setPixelSize(std::clamp(s / 10, 9, std::max(9, QFontInfo(small).pixelSize())));
            painter.setFont(small);
            QString shown;
            const QRect place = TitlePlace(size(), painter.fontMetrics(), titleText, &shown);
            painter.drawText(place, Qt::AlignHCenter | Qt::AlignVCenter, shown);
        }
    }
}
