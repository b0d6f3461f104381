#include "widgets/input/ClickMoment.h"

#include "widgets/input/InputArrival.h"

#include <QAbstractButton>
#include <QEvent>

ClickMoment::ClickMoment(QAbstractButton* button) : QObject(button)
{
    // The clocks' offset is learnt from the input events that come from now on.
    InputArrival::Application();
    button->installEventFilter(this);
}

bool ClickMoment::eventFilter(QObject* watched, QEvent* event)
{
    // A button clicks on the release of a mouse button or of the space key, or on the press
    // of Enter, within the handling of that event; any other event in between forgets an
    // input that did not click.
    const QEvent::Type type = event->type();
    inputMadeUs = type == QEvent::MouseButtonRelease || type == QEvent::KeyPress
                          || type == QEvent::KeyRelease
                      ? InputArrival::MadeUs(event)
                      : -1;
    return QObject::eventFilter(watched, event);
}
