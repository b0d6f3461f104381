#pragma once

#include <QtGlobal>

#include <functional>

class QEvent;

// When a user's input was made, on the arrival clock (ArrivalClock::nowUs) that requests
// and device blocks are ordered on. The GUI thread of a loaded machine may reach a click
// seconds after it was made; the window system stamps each input event when it happens,
// on a clock of its own (milliseconds from some moment of its choosing). The offset
// between the two clocks is learnt from the input events as they come: an event handled
// at once shows it exactly, a late one shows it plus its wait, so the lowest seen is the
// best. Without a stamp, or before any calibration, an event counts as made when handled.
class InputArrival
{
public:
    // A window-system clock that seems to have jumped (restarted, wrapped) further back
    // than any GUI thread is held: the calibration starts anew from the event that shows it.
    static constexpr qint64 LongestHoldUs = 10LL * 60 * 1000 * 1000;

    // now: the arrival clock, microseconds since the epoch.
    explicit InputArrival(std::function<qint64()> now);

    // Learns from an event stamped stampMs on the window system's clock, handled now.
    void note(quint64 stampMs);
    // When the input stamped stampMs was made (0: not stamped), noting it first; never
    // later than now.
    qint64 madeUs(quint64 stampMs);

    // The application's: calibrated from every input event the application handles from
    // the first call on (an event filter on the application object).
    static InputArrival& Application();
    // When the application's input event was made; now for an event that is not input.
    static qint64 MadeUs(const QEvent* event);

private:
    std::function<qint64()> now;
    bool calibrated = false;
    // Arrival-clock microseconds minus the window system's: the lowest seen.
    qint64 offsetUs = 0;
};
