#pragma once

#include <QSlider>

// A horizontal slider that jumps to the clicked position and never moves on
// the mouse wheel.
class DirectJumpSlider : public QSlider
{
    Q_OBJECT
public:
    explicit DirectJumpSlider(QWidget* parent = nullptr);

    // With the wheel disabled the wheel event goes on to the parent (a scroll area scrolls).
    void disableMouseWheel(bool disable) { mouseWheelDisabled = disable; }
    bool isMouseWheelDisabled() const { return mouseWheelDisabled; }

signals:
    void rightButtonPressed();
    void sliderJump(int pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool mouseWheelDisabled = false;
};
