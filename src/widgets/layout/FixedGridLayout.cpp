#include "widgets/layout/FixedGridLayout.h"

#include <cmath>

FixedGridLayout::FixedGridLayout(Qt::Orientation orientation, int count, QSize cellSize,
                                 QWidget* parent)
    : CellLayout(parent), orientation(orientation), cellsPerLine(qMax(1, count)),
      cellSize(cellSize)
{
}

void FixedGridLayout::addItem(QLayoutItem* item)
{
    setWidgetMinimum(item, cellSize);
    CellLayout::addItem(item);
}

void FixedGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (items.isEmpty())
        return;
    const QRect r = rect.marginsRemoved(contentsMargins());
    const int space = spacing();
    const int lines = int(std::ceil(float(items.size()) / float(cellsPerLine)));
    const bool rowsAreLines = orientation == Qt::Vertical;
    const int columns = rowsAreLines ? cellsPerLine : lines;
    const int rows = rowsAreLines ? lines : cellsPerLine;
    const int pitchW = qMax(r.width() / columns, cellSize.width() + 2 * space);
    const int pitchH = qMax(r.height() / rows, cellSize.height() + 2 * space);
    for (int i = 0; i < items.size(); ++i) {
        const int line = i / cellsPerLine;
        const int position = i % cellsPerLine;
        const int column = rowsAreLines ? position : line;
        const int row = rowsAreLines ? line : position;
        items.at(i)->setGeometry(QRect(r.x() + space + column * pitchW,
                                       r.y() + space + row * pitchH, pitchW - 2 * space,
                                       pitchH - 2 * space));
    }
}
