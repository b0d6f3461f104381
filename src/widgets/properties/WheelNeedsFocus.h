#pragma once

#include <QObject>

class QWidget;

// A number, choice or slider of a saved setting turns with the wheel only once the user
// has picked it: a wheel meant to scroll the page passes it by and scrolls on, instead
// of changing the setting that happened to pass under the pointer.
class WheelNeedsFocus : public QObject
{
    Q_OBJECT
public:
    // Guards every such control inside the widget, the widget included.
    static void guard(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
