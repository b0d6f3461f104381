#include "widgets/buttons/DoubleClickButton.h"

#include <QMouseEvent>

DoubleClickButton::DoubleClickButton(QWidget* parent) : QPushButton(parent) {}

DoubleClickButton::DoubleClickButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
}

DoubleClickButton::DoubleClickButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent)
{
}

void DoubleClickButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Never handed on, so the second press does not click the button again.
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}
