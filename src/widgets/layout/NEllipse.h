#pragma once

#include <QBrush>
#include <QColor>
#include <QWidget>

// A painted ellipse, or a circle of the smaller half-extent, with a fill and
// an optional stroke.
class NEllipse : public QWidget
{
    Q_OBJECT
public:
    explicit NEllipse(QWidget* parent = nullptr);
    // A positive width or height becomes that side's fixed size.
    NEllipse(QBrush brush, QColor strokeColor, float strokeWidth, int width, int height,
             QWidget* parent = nullptr);

    void setAsCircle(bool circle);
    void setBrush(QBrush value);
    void setStroke(QColor color, float width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush brush;
    QColor strokeColor;
    float strokeWidth = 0;
    bool circle = false;
};
