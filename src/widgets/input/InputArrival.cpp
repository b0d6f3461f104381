#include "widgets/input/InputArrival.h"

#include "core/platform/ArrivalClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputEvent>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <limits>

InputArrival::InputArrival(std::function<qint64()> clock) : now(std::move(clock)) {}

void InputArrival::note(quint64 stampMs)
{
    if (stampMs == 0 || stampMs > quint64(std::numeric_limits<qint64>::max() / 1000))
        return;
    const qint64 offset = now() - qint64(stampMs) * 1000;
    // A larger offset is this event's wait; only one far beyond any wait is a new clock.
    if (!calibrated || offset < offsetUs || offset - offsetUs > LongestHoldUs)
        offsetUs = offset;
    calibrated = true;
}

qint64 InputArrival::madeUs(quint64 stampMs)
{
    note(stampMs);
    const qint64 handled = now();
    if (!calibrated || stampMs == 0
        || stampMs > quint64(std::numeric_limits<qint64>::max() / 1000))
        return handled;
    return std::min(handled, qint64(stampMs) * 1000 + offsetUs);
}

namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

// Sees every input event the application delivers, before its receiver does.
class InputWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isInput(event->type()))
            InputArrival::Application().note(static_cast<const QInputEvent*>(event)->timestamp());
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

InputArrival& InputArrival::Application()
{
    static InputArrival shared(ArrivalClock::nowUs);
    // The application's own child: it goes with the application, and another application
    // object gets a watcher of its own.
    static QPointer<InputWatcher> watcher;
    if (!watcher && QCoreApplication::instance()) {
        watcher = new InputWatcher(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
    }
    return shared;
}

qint64 InputArrival::MadeUs(const QEvent* event)
{
    InputArrival& clock = Application();
    if (!event || !isInput(event->type()))
        return ArrivalClock::nowUs();
    return clock.madeUs(static_cast<const QInputEvent*>(event)->timestamp());
}
