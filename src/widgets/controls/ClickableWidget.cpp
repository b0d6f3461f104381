/*
 * Translates mouse and close events into signals and keeps a highlight flag together with the
 * background colour. The flag setter and the two highlight slots call each other, so either way in
 * changes both and emits changedIsHighlighted once per change.
 */
#include "widgets/controls/ClickableWidget.h"

#include "widgets/factories/UIHelper.h"

#include <QCloseEvent>
#include <QMouseEvent>

const QColor ClickableWidget::HighlightColor = QColor(0x33, 0x99, 0xFF);

ClickableWidget::ClickableWidget(QWidget* parent) : QWidget(parent) {}

void ClickableWidget::setIsHighlighted(bool value)
{
    if (highlighted == value)
        return;
    // Must be set before the calls below: highlight() and unhighlight() call back into this
    // setter, and only the equality check above ends that recursion.
    highlighted = value;
    if (value)
        highlight();
    else
        unhighlight();
    emit changedIsHighlighted(value);
}

void ClickableWidget::highlight()
{
    UIHelper::ChangeBackground(this, HighlightColor);
    setIsHighlighted(true);
}

void ClickableWidget::unhighlight()
{
    UIHelper::ChangeBackground(this, Qt::transparent);
    setIsHighlighted(false);
}

void ClickableWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        return;
    emit clicked(1);
    emit clickedWithPos(1, event->position().toPoint());
}

// Qt sends a press first, so a double click yields clicked(1) and then clicked(2).
void ClickableWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        return;
    emit clicked(2);
    emit doubleClicked();
    emit clickedWithPos(2, event->position().toPoint());
}

void ClickableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    emit released();
    if (event->button() == Qt::RightButton)
        emit rightClicked();
}

void ClickableWidget::closeEvent(QCloseEvent* event)
{
    // Passed by reference, so only directly connected listeners can change it in time.
    bool cancel = false;
    emit closing(cancel);
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}
