#pragma once

#include "widgets/layout/CellLayout.h"

#include <QSize>

// Equal cells of the cell size's width-to-height ratio; the number of columns
// is the one whose cells cover the largest area (the fewer columns on a tie).
// Modes other than Qt::KeepAspectRatio let the cells fill the grid.
class UniformGridLayout : public CellLayout
{
    Q_OBJECT
public:
    // The cell height must not be 0.
    explicit UniformGridLayout(QSize cellSize, Qt::AspectRatioMode mode = Qt::KeepAspectRatio,
                               QWidget* parent = nullptr);

    void addItem(QLayoutItem* item) override;
    void setGeometry(const QRect& rect) override;

private:
    QSize cellSize;
    Qt::AspectRatioMode mode;
};
