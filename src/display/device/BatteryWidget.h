#pragma once

#include <QPushButton>
#include <QRect>

// A device's battery charge: an outline with a cyan fill and a percentage.
// A negative level means no reading and draws nothing.
class BatteryWidget : public QPushButton
{
    Q_OBJECT
public:
    explicit BatteryWidget(QWidget* parent = nullptr);

    int level() const { return currentLevel; }
    void setLevel(int level);

    // Width of the charge fill for a widget of width w: the inner width scaled by the
    // level in integer arithmetic, at least 2 pixels.
    static int fillWidth(int width, int level);
    static QRect textRect(int width, int height) { return {5, 3, width - 11, height - 5}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int currentLevel = 100;
};
