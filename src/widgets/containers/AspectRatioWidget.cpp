/*
 * Keeps an inner rectangle at a given ratio of width to height, as large as the widget allows, and
 * gives the widget placed inside it the same fixed size. Resizing, a new ratio and a new inner
 * widget all lead to rebuild(), which computes the size and emits the signals about it. If the
 * ratio was given as a width and a height, that pair also serves as the original size from which
 * the scale is reported.
 */
#include "widgets/containers/AspectRatioWidget.h"

#include "widgets/factories/UIHelper.h"
#include "widgets/layout/NRectangle.h"

#include <QGridLayout>
#include <QScrollArea>

AspectRatioWidget::AspectRatioWidget(QWidget* parent) : QWidget(parent)
{
    init();
}

AspectRatioWidget::AspectRatioWidget(double ratio, QWidget* parent) : QWidget(parent)
{
    // Must come before the ratio is set, since that calls rebuild(), which uses innerRect.
    init();
    setAspectRatio(ratio);
}

AspectRatioWidget::AspectRatioWidget(double width, double height, QWidget* parent)
    : QWidget(parent)
{
    init();
    setAspectRatio(width, height);
}

void AspectRatioWidget::init()
{
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The scroll area keeps the fixed size of the content from becoming a minimum size of this
    // widget, which could then grow but not shrink again.
    auto* scroll = new QScrollArea();
    scroll->setStyleSheet(QStringLiteral("background: transparent; border: 0;"));
    scroll->setContentsMargins(0, 0, 0, 0);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    innerRect = new NRectangle(QColor(0x33, 0x33, 0x33));
    contentLayout = new QGridLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // A fixed-size rectangle in the only cell sits centred in the space.
    contentLayout->addWidget(innerRect, 0, 0);
    innerLayout = new QGridLayout(innerRect);
    innerLayout->setContentsMargins(0, 0, 0, 0);
}

void AspectRatioWidget::rebuild()
{
    int w = width();
    int h = height();
    if (w == 0 || h == 0 || aspectRatio == 0)
        return;
    // The side that would overflow is cut. With ratio 2, a 300 by 100 widget is too wide and gives
    // 200 by 100, while a 100 by 100 widget gives 100 by 50.
    if (aspectRatio < double(w) / double(h))
        w = int(h * aspectRatio);
    else
        h = int(w / aspectRatio);
    innerRect->setFixedSize(w, h);
    if (inner)
        inner->setFixedSize(w, h);
    if (hasOriginalSize && originalSize.width() != 0) {
        // An original width of 400 shown at 200 gives a scale of 0.5; the signal is sent only when
        // the value differs from the last one.
        const double scale = double(w) / double(originalSize.width());
        if (scale != currentScale) {
            currentScale = scale;
            emit changedScale(scale);
        }
    }
    emit resized(w, h);
}

void AspectRatioWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

void AspectRatioWidget::setAspectRatio(double ratio)
{
    if (ratio == aspectRatio)
        return;
    aspectRatio = ratio;
    emit changedAspectRatio(ratio);
    rebuild();
}

void AspectRatioWidget::setAspectRatio(double width, double height)
{
    if (width == 0 || height == 0)
        return;
    // Stored before the ratio is set, so that the rebuild() this triggers already measures the
    // scale against the new size.
    originalSize = QSize(int(width), int(height));
    hasOriginalSize = true;
    emit changedOriginalSize(width, height);
    setAspectRatio(width / height);
}

void AspectRatioWidget::setAspectRatio(QSize size)
{
    setAspectRatio(double(size.width()), double(size.height()));
}

void AspectRatioWidget::setInnerWidget(QWidget* widget)
{
    // Setting the same widget again only refreshes its size and leaves the layout untouched.
    if (widget && widget == inner) {
        rebuild();
        return;
    }
    if (inner)
        UIHelper::ClearLayout(innerLayout, false);
    inner = widget;
    if (widget)
        innerLayout->addWidget(widget);
    rebuild();
}

void AspectRatioWidget::setInnerAlignment(Qt::Alignment alignment)
{
    // Decides where the rectangle sits in the space that the ratio leaves free.
    contentLayout->setAlignment(innerRect, alignment);
}

void AspectRatioWidget::setInnerBackground(QColor color)
{
    innerRect->setBackground(color);
}

void AspectRatioWidget::setCommonBackground(QColor color)
{
    UIHelper::ChangeBackground(this, color);
}
