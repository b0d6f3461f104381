#pragma once

#include <QObject>

class QAbstractButton;

// When the user made the input that clicked a button, for the handlers of its clicked
// signal: a GUI thread held on a loaded machine reaches a click late, and a record's start,
// stop or mark is placed when the click was made (InputArrival), not when it was handled.
class ClickMoment : public QObject
{
public:
    // Watches the button's events; goes with the button.
    explicit ClickMoment(QAbstractButton* button);

    // While the button's clicked is handled: when the click (or key press) was made, on
    // ArrivalClock::nowUs; -1 for a click that no input made (click(), a shortcut).
    qint64 madeUs() const { return inputMadeUs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // When the input the button is handling was made; -1 when it handles none.
    qint64 inputMadeUs = -1;
};
