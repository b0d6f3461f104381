#pragma once

// Drives a modal window the code under test runs: polls every 10 ms for the active modal
// widget of a class and hands it to the step until the step says it is done. A step that
// never finishes is given up after the timeout, and the window is rejected so the test
// does not hang.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

template<class Window>
void driveModal(std::function<bool(Window*)> step, int timeoutMs = 5000)
{
    auto* timer = new QTimer();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, clock, timeoutMs] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (window && step(window)) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        }
    });
    timer->start(10);
}

// While it lives, closes every modal window as soon as it is seen and remembers that one
// was: code that must not wait in a nested event loop fails its test instead of hanging it.
class ModalWatch
{
public:
    ModalWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            if (QWidget* window = QApplication::activeModalWidget()) {
                seen = true;
                window->close();
            }
        });
        timer.start(10);
    }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    // Whether a modal window opened.
    bool seen = false;

private:
    QTimer timer;
};
