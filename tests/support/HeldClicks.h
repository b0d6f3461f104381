#pragma once

// Clicks a user makes while the GUI thread is held, as a loaded machine holds it: mouse
// events stamped by a window system's clock of its own when they are made, and handled
// when the thread gets to them; the devices meanwhile send in step with the clock, as far
// as the held thread lets them. Header-only, so only tests that link the devices library
// pull it in.

#include "support/FakeDevice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <functional>
#include <thread>

class HeldClicks
{
public:
    // Each device sends blocks of blockSamples samples at rate a second from now on.
    HeldClicks(QList<FakeDevice*> devices, int rate, int blockSamples)
        : devices(std::move(devices)), rate(rate), blockSamples(blockSamples)
    {
    }

    // The window system's stamp of a moment (ms since the epoch): milliseconds from a
    // moment of its own, one for the whole run as the window system's clock is.
    static quint64 stampOf(qint64 ms)
    {
        static const qint64 originMs = QDateTime::currentMSecsSinceEpoch() - 5000000;
        return quint64(ms - originMs);
    }

    // The blocks due by now: those the held thread could not send go at once.
    void catchUp()
    {
        const qint64 due = (QDateTime::currentMSecsSinceEpoch() - startMs) * rate / 1000;
        for (; pushed + blockSamples <= due; pushed += blockSamples) {
            for (FakeDevice* device : std::as_const(devices))
                device->push(QList<QList<float>>(device->channelCount(),
                                                 QList<float>(blockSamples, 20.0f)));
        }
    }

    // A mouse event made at madeMs (ms since the epoch), handled now.
    static void input(QEvent::Type type, qint64 madeMs, QWidget* target)
    {
        const QPointF at = QRectF(target->rect()).center();
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        event.setTimestamp(stampOf(madeMs));
        QCoreApplication::sendEvent(target, &event);
    }

    // The pointer moves over the target, handled as it is made (unless stamped aheadMs
    // ahead): what the clocks' offset is learnt from.
    static void hover(QWidget* target, qint64 aheadMs = 0)
    {
        input(QEvent::MouseMove, QDateTime::currentMSecsSinceEpoch() + aheadMs, target);
    }

    // A key event made at madeMs (ms since the epoch), handled now by the focused target.
    static void key(QEvent::Type type, Qt::Key key, qint64 madeMs, QWidget* target)
    {
        QKeyEvent event(type, key, Qt::NoModifier);
        event.setTimestamp(stampOf(madeMs));
        QCoreApplication::sendEvent(target, &event);
    }

    // Holds the thread for heldMs, then hands it the blocks due and the click made before
    // the hold (with the mouse, or with the space bar on the focused target); returns when
    // the click was made.
    qint64 click(int heldMs, QWidget* target, bool byKey = false)
    {
        const qint64 madeMs = QDateTime::currentMSecsSinceEpoch();
        hold(heldMs);
        if (byKey) {
            key(QEvent::KeyPress, Qt::Key_Space, madeMs, target);
            key(QEvent::KeyRelease, Qt::Key_Space, madeMs, target);
        } else {
            input(QEvent::MouseButtonPress, madeMs, target);
            input(QEvent::MouseButtonRelease, madeMs, target);
        }
        return madeMs;
    }

    // Holds the thread for heldMs; the blocks due are then handed to it at once.
    void hold(int heldMs)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
        catchUp();
    }

    // The thread runs free for about ms: the devices send each block in its time.
    void run(int ms, const std::function<void()>& deliver)
    {
        for (int i = 0; i < ms / 100; ++i) {
            hold(100);
            deliver();
        }
    }

private:
    QList<FakeDevice*> devices;
    int rate = 0;
    int blockSamples = 0;
    // When the devices began to send.
    qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    qint64 pushed = 0;
};
