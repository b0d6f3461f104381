/*
 * Paints a switch and flips it on a left-button release. Both ways of changing the state emit
 * isCheckedChanged, but only the mouse also emits clicked, after the new state is in place. When
 * themed, a linked callback loads the colours from the theme.
 */
#include "widgets/controls/RoundToggle.h"

#include "widgets/theme/StyleHelper.h"

#include <QMouseEvent>
#include <QPainter>

RoundToggle::RoundToggle(QWidget* parent, bool themed) : QWidget(parent)
{
    setMinimumSize(48, 24);
    if (!themed)
        return;
    StyleHelper::Link(
        this,
        [this]() {
            // Overwrites colours given through the setters each time it runs.
            untoggledColor = StyleHelper::ThemeColor("--n-btn-bg", QColor(0x77, 0x77, 0x77));
            toggledColor = StyleHelper::ThemeColor("--n-accent", QColor(0x00, 0xCC, 0xFF));
            emit toggledColorChanged(toggledColor);
            emit untoggledColorChanged(untoggledColor);
            update();
        },
        true);
}

void RoundToggle::setIsChecked(bool value)
{
    if (checked == value)
        return;
    checked = value;
    emit isCheckedChanged(value);
    update();
}

void RoundToggle::setUntoggledColor(QColor color)
{
    untoggledColor = color;
    emit untoggledColorChanged(color);
}

void RoundToggle::setToggledColor(QColor color)
{
    toggledColor = color;
    emit toggledColorChanged(color);
}

void RoundToggle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    checked = !checked;
    emit isCheckedChanged(checked);
    update();
    emit clicked();
}

void RoundToggle::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setPen(Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(1, 1);
    const QColor color = checked ? toggledColor : untoggledColor;
    painter.setBrush(color);
    painter.setPen(color.darker(200));
    // The one-pixel shift and the 2 taken off here leave room for the outline. At height 24 the
    // knob is 22 wide and the track 22 / 3 = 7 high; at height 20, 18 / 3 = 6 falls under 7 and
    // the track gets its lowest height, 6.
    const int a = h - 2;
    const int track = a / 3 < 7 ? 6 : a / 3;
    painter.drawRoundedRect(QRect(0, (a - track) / 2, w - 3, track), track / 2, track / 2,
                            Qt::AbsoluteSize);
    // At 48 by 24 the checked knob runs from 24 to 46, or 25 to 47 after the shift.
    painter.drawEllipse(checked ? QRect(w - h, 0, a, a) : QRect(0, 0, a, a));
}
