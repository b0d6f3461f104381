#include "widgets/input/InputArrival.h"

#include "core/platform/ArrivalClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QInputEvent>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <limits>

InputArrival::InputArrival(std::function<qint64()> clock) : now(std::move(clock)) {}

namespace {

bool stamped(quint64 stampMs)
{
    return stampMs != 0 && stampMs <= quint64(std::numeric_limits<qint64>::max() / 1000);
}

} // namespace

void InputArrival::note(quint64 stampMs)
{
    if (!stamped(stampMs))
        return;
    const qint64 stampUs = qint64(stampMs) * 1000;
    const qint64 offset = now() - stampUs;
    // A larger offset is this event's wait. One that puts the event well before the thread
    // last waited is a clock that went back or runs slow, or an earlier stamp of another
    // clock that lowered it: this event, handled after the wait, shows the clock anew.
    if (!calibrated || offset < offsetUs || stampUs + offsetUs < waitedUs - TransitUs)
        offsetUs = offset;
    calibrated = true;
}

qint64 InputArrival::madeUs(quint64 stampMs)
{
    note(stampMs);
    const qint64 handled = now();
    if (!calibrated || !stamped(stampMs))
        return handled;
    return std::clamp(qint64(stampMs) * 1000 + offsetUs, std::min(waitedUs, handled), handled);
}

void InputArrival::waiting()
{
    waitedUs = now();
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
    QCoreApplication* app = QCoreApplication::instance();
    if (!watcher && app) {
        watcher = new InputWatcher(app);
        app->installEventFilter(watcher);
        // The application's thread waiting for events: an input it handles next was made
        // after this.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, watcher,
                             [] { shared.waiting(); });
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
