/*
 * Puts the tabs on the left and turns their labels back to horizontal, by swapping each tab's
 * width and height and painting the labels under a quarter turn.
 */
#include "widgets/containers/VerticalTabWidget.h"

#include <QStyleOptionTab>
#include <QStylePainter>

VerticalTabBar::VerticalTabBar() : QTabBar(nullptr) {}

QSize VerticalTabBar::tabSizeHint(int index) const
{
    return QTabBar::tabSizeHint(index).transposed();
}

void VerticalTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QStyleOptionTab option;
    for (int i = 0; i < count(); ++i) {
        initStyleOption(&option, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        painter.save();
        QSize size = option.rect.size().transposed();
        // A tab of 100 by 30 gets a 30 by 100 label rectangle on the same centre; the 90 degree
        // turn about that centre brings it back over the tab.
        QRect rect(QPoint(), size);
        rect.moveCenter(option.rect.center());
        option.rect = rect;
        const QPoint center = tabRect(i).center();
        painter.translate(center);
        painter.rotate(90);
        painter.translate(-center);
        painter.drawControl(QStyle::CE_TabBarTabLabel, option);
        painter.restore();
    }
}

VerticalTabWidget::VerticalTabWidget(QWidget* parent) : QTabWidget(parent)
{
    // Qt wants a custom tab bar set before the first tab is added.
    setTabBar(new VerticalTabBar());
    setTabPosition(QTabWidget::West);
}
