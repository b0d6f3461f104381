#pragma once

#include "widgets/layout/CellLayout.h"

#include <QSize>

// A given number of cells per line (a row for Qt::Vertical, a column for
// Qt::Horizontal), lines added as needed; cells share the space but never
// shrink below the cell size, so a small rectangle lets the grid overflow.
class FixedGridLayout : public CellLayout
{
    Q_OBJECT
public:
    // count and the cell size must be positive.
    FixedGridLayout(Qt::Orientation orientation, int count, QSize cellSize,
                    QWidget* parent = nullptr);

    void addItem(QLayoutItem* item) override;
    void setGeometry(const QRect& rect) override;

private:
    Qt::Orientation orientation;
    int cellsPerLine;
    QSize cellSize;
};
