#include "widgets/layout/NRectangle.h"

#include "widgets/factories/UIHelper.h"

#include <QGridLayout>
#include <QPainter>

NRectangle::NRectangle(QColor background, QWidget* parent) : QFrame(parent)
{
    setBackground(background);
}

NRectangle::NRectangle(QColor background, int width, int height, QWidget* parent)
    : NRectangle(background, parent)
{
    if (width > 0)
        setFixedWidth(width);
    if (height > 0)
        setFixedHeight(height);
}

NRectangle::NRectangle(QColor background, QColor border, unsigned short borderWidth,
                       QWidget* parent)
    : NRectangle(background, parent)
{
    setBorder(border, borderWidth);
}

void NRectangle::setBackground(QColor color)
{
    backgroundColor = color;
    brush = QBrush(color, Qt::SolidPattern);
    update();
}

void NRectangle::setBorder(QColor color, unsigned short borderWidth)
{
    border = color;
    borderLineWidth = borderWidth;
    pen = QPen(color);
    update();
}

void NRectangle::setBorderColor(QColor color)
{
    border = color;
    pen = QPen(color);
    update();
}

void NRectangle::setBorderRadius(int radius)
{
    setBorderRadius(radius, radius, radius, radius);
}

void NRectangle::setBorderRadius(int topLeftRadius, int topRightRadius, int bottomRightRadius,
                                 int bottomLeftRadius)
{
    topLeft = qMax(topLeftRadius, 0);
    topRight = qMax(topRightRadius, 0);
    bottomRight = qMax(bottomRightRadius, 0);
    bottomLeft = qMax(bottomLeftRadius, 0);
    rounded = topLeft + topRight + bottomRight + bottomLeft > 0;
    uniform = topLeft == topRight && topRight == bottomRight && bottomRight == bottomLeft;
    // The cached shape belongs to the old radii.
    pathSize = QSize();
    update();
}

void NRectangle::addWidget(QWidget* widget)
{
    if (!inner) {
        inner = new QGridLayout(this);
        inner->setContentsMargins(0, 0, 0, 0);
    }
    // The new widget must survive if it is the old content.
    if (widget && widget == content)
        inner->removeWidget(widget);
    UIHelper::ClearLayout(inner, false);
    content = widget;
    if (widget)
        inner->addWidget(widget, 0, 0);
}

const QPainterPath& NRectangle::cornerPath(int w, int h)
{
    const QSize size(w, h);
    if (pathSize == size)
        return path;
    const double W = w - 1;
    const double H = h - 1;
    const int left = qMax(topLeft, bottomLeft);
    const int right = qMax(topRight, bottomRight);
    const int top = qMax(topLeft, topRight);
    const int bottom = qMax(bottomLeft, bottomRight);
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    if (left > 0) {
        shape.addRect(QRectF(0, topLeft, left, H - bottomLeft - topLeft));
        if (topLeft > 0)
            shape.addEllipse(QRectF(0, 0, 2 * topLeft, 2 * topLeft));
        if (bottomLeft > 0)
            shape.addEllipse(QRectF(0, H - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft));
    }
    if (right > 0) {
        shape.addRect(QRectF(W - right, topRight, right, H - bottomRight - topRight));
        if (topRight > 0)
            shape.addEllipse(QRectF(W - 2 * topRight, 0, 2 * topRight, 2 * topRight));
        if (bottomRight > 0)
            shape.addEllipse(QRectF(W - 2 * bottomRight, H - 2 * bottomRight, 2 * bottomRight,
                                    2 * bottomRight));
    }
    shape.addRect(QRectF(topLeft, 0, W - topRight - topLeft, top));
    shape.addRect(QRectF(bottomLeft, H - bottom, W - bottomRight - bottomLeft, bottom));
    shape.addRect(QRectF(left, top, W - right - left, H - bottom - top));
    path = shape.simplified();
    pathSize = size;
    return path;
}

void NRectangle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!painter.isActive())
        return;
    const int w = width();
    const int h = height();
    if (w <= 1 && h <= 1)
        return;
    painter.setPen(pen);
    painter.setBrush(brush);
    const QRect shape(0, 0, w - 1, h - 1);
    if (!rounded) {
        painter.drawRects(&shape, 1);
        return;
    }
    painter.translate(0.5, 0.5);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (uniform)
        painter.drawRoundedRect(shape, topLeft, topLeft, Qt::AbsoluteSize);
    else
        painter.drawPath(cornerPath(w, h));
}
