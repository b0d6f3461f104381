/*
 * Maps mouse positions to a value in the range and paints the track, the fill and the handle from
 * that value. Press, left-button drag and release all go through positionFromMouse(), so a plain
 * click emits positionClicked twice, while positionChanged comes only when the value differs.
 */
#include "widgets/controls/NSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

NSlider::NSlider(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(30, 10);
    setCursor(Qt::PointingHandCursor);
}

void NSlider::positionFromMouse(QMouseEvent* event)
{
    const qint64 x = qint64(event->position().x());
    // A slider squeezed below its handle width still maps without dividing by zero.
    const qint64 travel = std::max<qint64>(1, width() - handleWidth);
    // Multiplying before the integer division keeps precision: at width 110 the travel is 100, and
    // x = 25 gives 25. A drag past either end is clamped to the limit.
    const qint64 p = std::clamp(minimum + (maximum - minimum) * x / travel, minimum, maximum);
    if (p != position) {
        position = p;
        emit positionChanged(p);
    }
    update();
    emit positionClicked(position);
}

void NSlider::mousePressEvent(QMouseEvent* event)
{
    setAttribute(Qt::WA_MouseTracking, true);
    positionFromMouse(event);
}

void NSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        positionFromMouse(event);
}

void NSlider::mouseReleaseEvent(QMouseEvent* event)
{
    positionFromMouse(event);
    setAttribute(Qt::WA_MouseTracking, false);
}

void NSlider::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(QRect(margin, h / 2, w - handleWidth, h / 2), trackColor);
    // An empty range would divide by zero below, so only the track is drawn.
    if (minimum >= maximum)
        return;
    // At width 110 and position 50 the fill is 50 * 98 / 100 = 49 pixels; the 2 taken off leave a
    // one-pixel track border at each end.
    const int f = int((position - minimum) * (w - handleWidth - 2) / (maximum - minimum));
    if (f > 0)
        painter.fillRect(QRect(margin + 1, h / 2 + 1, f, h / 2 - 2), fillColor);
    const QPolygon handle({QPoint(f, 0), QPoint(f + handleWidth, 0),
                           QPoint(f + handleWidth, h / 4 + 1), QPoint(f + margin, h / 2),
                           QPoint(f, h / 4 + 1), QPoint(f, 0)});
    painter.setBrush(handleColor);
    painter.drawPolygon(handle, Qt::OddEvenFill);
}
