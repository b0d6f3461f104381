#include "widgets/layout/CellLayout.h"

#include <QWidget>

CellLayout::~CellLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CellLayout::addItem(QLayoutItem* item)
{
    items.append(item);
}

QLayoutItem* CellLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem* CellLayout::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

QSize CellLayout::minimumSize() const
{
    QSize size(-1, -1);
    for (const QLayoutItem* item : items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void CellLayout::setWidgetMinimum(QLayoutItem* item, QSize size)
{
    if (item && item->widget())
        item->widget()->setMinimumSize(size);
}
