#include "widgets/properties/WheelNeedsFocus.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

void WheelNeedsFocus::guard(QWidget* widget)
{
    if (!widget)
        return;
    QList<QWidget*> widgets = widget->findChildren<QWidget*>();
    widgets.prepend(widget);
    for (QWidget* control : std::as_const(widgets)) {
        if (!qobject_cast<QAbstractSpinBox*>(control) && !qobject_cast<QComboBox*>(control)
            && !qobject_cast<QAbstractSlider*>(control))
            continue;
        if (control->findChild<WheelNeedsFocus*>(QString(), Qt::FindDirectChildrenOnly))
            continue;
        // The wheel would otherwise give it the keyboard as it turns it.
        if (control->focusPolicy() == Qt::WheelFocus)
            control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(new WheelNeedsFocus(control));
    }
}

bool WheelNeedsFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
        // Ignored and filtered: the application hands the wheel on to the parents.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
