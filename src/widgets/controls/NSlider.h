#pragma once

#include <QColor>
#include <QWidget>

class QMouseEvent;

// A position slider over a 64-bit range with a painted track, fill and a handle pointing
// down at the end of the fill; reports every click and drag position.
class NSlider : public QWidget
{
    Q_OBJECT
public:
    explicit NSlider(QWidget* parent = nullptr);

    qint64 getPosition() const { return position; }

signals:
    void positionChanged(qlonglong pos);
    void positionClicked(qlonglong pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void positionFromMouse(QMouseEvent* event);

    qint64 minimum = 0;
    qint64 maximum = 100;
    qint64 position = 0;
    QColor trackColor = QColor(0xCC, 0xCC, 0xCC);
    QColor fillColor = QColor(0x11, 0x55, 0x99);
    QColor handleColor = QColor(0x33, 0x33, 0x33);
    int handleWidth = 10;
    // Left inset of track and fill.
    int margin = 5;
};
