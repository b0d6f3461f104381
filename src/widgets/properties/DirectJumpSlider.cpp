/*
 * Replaces a slider's press and wheel handling: a left press jumps to the value under the pointer
 * and reports it, and the wheel leaves the value alone.
 */
#include "widgets/properties/DirectJumpSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

DirectJumpSlider::DirectJumpSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void DirectJumpSlider::mousePressEvent(QMouseEvent* event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QPoint pos = event->position().toPoint();

    if (event->button() == Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        const double span = double(maximum()) - double(minimum());
        // At x = 50 of 200 pixels with a range of 0 to 100 the offset is 25: value 25, or 75 when
        // inverted.
        const double offset = width() > 0 ? span * pos.x() / width() : 0.0;
        const int value = invertedAppearance() ? int(maximum() - offset) : int(minimum() + offset);
        setValue(value);
        emit sliderJump(value);
        emit sliderReleased();
        return;
    }
    if (event->button() == Qt::RightButton && !handle.contains(pos)) {
        QSlider::mousePressEvent(event);
        emit rightButtonPressed();
        return;
    }
    // Other presses, such as a right press on the handle, stop here.
    event->accept();
}

void DirectJumpSlider::wheelEvent(QWheelEvent* event)
{
    if (mouseWheelDisabled)
        event->ignore();
    else
        event->accept();
}
