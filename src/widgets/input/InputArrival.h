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
//
// The stamps themselves are not trusted: another source's clock, a clock that jumped, wrapped
// or runs slow, a synthetic event's made-up stamp. What is known for certain is that an input
// handled after the thread last waited for input was made after that wait began (but for
// the moment it took to reach the thread). So an input counts as made between that wait and
// its handling, and a calibration that puts one well before the wait is wrong and is learnt
// anew from that input.
class InputArrival
{
public:
    // How long an input may take from its stamp to the thread that waits for it.
    static constexpr qint64 TransitUs = 50 * 1000;

    // now: the arrival clock, microseconds since the epoch.
    explicit InputArrival(std::function<qint64()> now);

    // Learns from an event stamped stampMs on the window system's clock, handled now.
    void note(quint64 stampMs);
    // When the input stamped stampMs was made (0: not stamped), noting it first; never
    // later than now, nor before the thread last waited for input.
    qint64 madeUs(quint64 stampMs);
    // The thread that handles the input waits for more from now.
    void waiting();

    // The application's: calibrated from every input event the application handles from
    // the first call on (an event filter on the application object).
    static InputArrival& Application();
    // When the application's input event was made; now for an event that is not input.
    static qint64 MadeUs(const QEvent* event);

private:
    std::function<qint64()> now;
    bool calibrated = false;
    // Arrival-clock microseconds minus the window system's: the lowest seen since it was
    // last learnt anew.
    qint64 offsetUs = 0;
    // When the thread last began to wait for input; 0 while it has not.
    qint64 waitedUs = 0;
};
