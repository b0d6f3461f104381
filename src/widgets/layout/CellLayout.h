#pragma once

#include <QLayout>
#include <QList>

// The item list shared by the grid layouts: items in insertion order, placed
// by index. The minimum size is that of one cell, not of the whole grid.
class CellLayout : public QLayout
{
    Q_OBJECT
public:
    using QLayout::QLayout;
    // Deletes the layout items, not their widgets.
    ~CellLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items.size()); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

protected:
    // Gives the item's widget, when it has one, this minimum size.
    static void setWidgetMinimum(QLayoutItem* item, QSize size);

    QList<QLayoutItem*> items;
};
