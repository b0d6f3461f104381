#pragma once

#include "widgets/layout/CellLayout.h"

// A fixed number of columns and rows of square cells, as large as fit,
// centred. Items beyond columns times rows are left where they are.
class SquareLayout : public CellLayout
{
    Q_OBJECT
public:
    // columns and rows must be positive.
    SquareLayout(int columns, int rows, QWidget* parent = nullptr);

    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return false; }

private:
    void doLayout(const QRect& rect);

    int columns;
    int rows;
};
