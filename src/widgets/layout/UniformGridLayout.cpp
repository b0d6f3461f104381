/*
 * Arranges items in equal cells, choosing the column count afresh at each setGeometry from the
 * item count and the room inside the margins. Column counts from 1 to the item count are tried
 * with ratio-keeping cells, and the winner fixes the rows. The mode affects only the final cell
 * size, not that choice.
 */
#include "widgets/layout/UniformGridLayout.h"

#include <cmath>

namespace {

int rowsFor(int itemCount, int columns)
{
    return qMax(1, int(std::ceil(float(itemCount) / float(columns))));
}

// Cells of the ratio as wide as the columns allow, or as tall as the rows allow.
QSize keptCell(QSize area, int columns, int rows, float ratio)
{
    int w = area.width() / columns;
    int h = int(w / ratio);
    // Ratio 1, area 300 by 100, 2 columns and 2 rows: w and h start at 150, 2 * 150 exceeds 100,
    // so the cell becomes 50 by 50.
    if (rows * h > area.height()) {
        h = area.height() / rows;
        w = int(h * ratio);
    }
    return QSize(w, h);
}

// The column count whose cells cover the largest area; the fewer columns on a tie.
int bestColumnCount(int itemCount, QSize area, float ratio)
{
    int best = 1;
    qint64 bestArea = -1;
    // Four square cells in 300 by 100 cover 2500, 10000, 10000 and 22500 for k = 1 to 4, so 4
    // wins.
    for (int k = 1; k <= itemCount; ++k) {
        const QSize cell = keptCell(area, k, rowsFor(itemCount, k), ratio);
        const qint64 covered = qint64(cell.width()) * cell.height() * itemCount;
        if (covered > bestArea) {
            bestArea = covered;
            best = k;
        }
    }
    return best;
}

} // namespace

UniformGridLayout::UniformGridLayout(QSize cellSize, Qt::AspectRatioMode mode, QWidget* parent)
    : CellLayout(parent), cellSize(cellSize), mode(mode)
{
}

void UniformGridLayout::addItem(QLayoutItem* item)
{
    setWidgetMinimum(item, cellSize);
    CellLayout::addItem(item);
}

void UniformGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (items.isEmpty() || cellSize.height() == 0)
        return;
    const QRect r = rect.marginsRemoved(contentsMargins());
    const float ratio = float(cellSize.width()) / float(cellSize.height());
    const int count = int(items.size());
    const int columns = bestColumnCount(count, r.size(), ratio);
    const int rows = rowsFor(count, columns);
    const QSize cell = mode == Qt::KeepAspectRatio
        ? keptCell(r.size(), columns, rows, ratio)
        : QSize(r.width() / columns, r.height() / rows);
    const int space = spacing();
    for (int i = 0; i < count; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // Spacing is taken from inside each cell: with 5, a 100-wide cell holds a 90-wide item and
        // neighbours are 10 apart.
        items.at(i)->setGeometry(QRect(r.x() + space + column * cell.width(),
                                       r.y() + space + row * cell.height(),
                                       cell.width() - 2 * space, cell.height() - 2 * space));
    }
}
