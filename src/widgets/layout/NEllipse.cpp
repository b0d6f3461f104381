#include "widgets/layout/NEllipse.h"

#include <QPainter>
#include <QPen>

NEllipse::NEllipse(QWidget* parent)
    : QWidget(parent), brush(Qt::red, Qt::SolidPattern), strokeColor(Qt::blue)
{
    // No paint-on-screen attribute: it leaves the widget without a paint
    // engine on every platform but one.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

NEllipse::NEllipse(QBrush brush, QColor strokeColor, float strokeWidth, int width, int height,
                   QWidget* parent)
    : QWidget(parent), brush(brush), strokeColor(strokeColor), strokeWidth(strokeWidth)
{
    if (width > 0) {
        setMinimumWidth(width);
        setMaximumWidth(width);
    }
    if (height > 0) {
        setMinimumHeight(height);
        setMaximumHeight(height);
    }
}

void NEllipse::setAsCircle(bool value)
{
    circle = value;
    update();
}

void NEllipse::setBrush(QBrush value)
{
    brush = value;
    update();
}

void NEllipse::setStroke(QColor color, float width)
{
    strokeColor = color;
    strokeWidth = width;
    update();
}

void NEllipse::paintEvent(QPaintEvent*)
{
    const double w = width();
    const double h = height();
    if (w <= 0 && h <= 0)
        return;
    double rx = w / 2;
    double ry = h / 2;
    if (circle)
        rx = ry = qMin(rx, ry);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(brush);
    if (strokeWidth > 0) {
        painter.setPen(QPen(QBrush(strokeColor, Qt::SolidPattern), strokeWidth, Qt::SolidLine,
                            Qt::SquareCap, Qt::BevelJoin));
        rx -= strokeWidth;
        ry -= strokeWidth;
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.drawEllipse(QPointF(w / 2, h / 2), rx, ry);
    painter.end();
}
