/*
 * Places items row by row in a fixed grid of square cells and centres the grid.
 */
#include "widgets/layout/SquareLayout.h"

SquareLayout::SquareLayout(int columns, int rows, QWidget* parent)
    : CellLayout(parent), columns(qMax(1, columns)), rows(qMax(1, rows))
{
}

void SquareLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect);
}

void SquareLayout::doLayout(const QRect& rect)
{
    const QRect r = rect.marginsRemoved(contentsMargins());
    // A 300 by 200 rectangle without margins, with 4 columns and 2 rows, gives min(75, 100) = 75,
    // so x0 is 0 and y0 is 25.
    const int side = qMin(r.width() / columns, r.height() / rows);
    // Measured from the parent's origin over the full rectangle, margins included.
    const int x0 = (rect.width() - side * columns) / 2;
    const int y0 = (rect.height() - side * rows) / 2;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            // Ends this row only; later rows stop at their first cell.
            if (index >= items.size())
                break;
            items.at(index)->setGeometry(
                QRect(x0 + column * side, y0 + row * side, side, side));
        }
    }
}
