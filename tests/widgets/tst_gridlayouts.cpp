/*
 * Checks how three layouts divide a rectangle into cells, by comparing child geometries with fixed
 * figures. Placed builds a host, a layout and its cells; a test then calls place() and reads
 * rectangles back with at(). No test shows a window or waits for events, because setGeometry() is
 * called directly. A slot with a _data partner runs once per row of its table. The last slot
 * exercises the item list itself.
 */
#include "support/TestMain.h"

#include "widgets/layout/FixedGridLayout.h"
#include "widgets/layout/SquareLayout.h"
#include "widgets/layout/UniformGridLayout.h"

#include <QPointer>
#include <QWidget>
#include <QWidgetItem>

namespace {

// A layout on a hidden host, filled with plain widgets and placed in a rectangle.
template <typename Layout>
struct Placed
{
    // The host is passed last, so args must match the layout's constructor up to its parent.
    // Margins and spacing start at zero; a test that needs others sets them before place().
    template <typename... Args>
    Placed(int items, Args... args) : layout(new Layout(args..., &host))
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int i = 0; i < items; ++i) {
            auto* cell = new QWidget(&host);
            cells.append(cell);
            layout->addWidget(cell);
        }
    }
    void place(QRect rect) { layout->setGeometry(rect); }
    QRect at(int i) const { return cells.at(i)->geometry(); }

    // Declared before the layout because members are built in this order, and the layout's
    // constructor needs a finished widget.
    QWidget host;
    Layout* layout;
    QList<QWidget*> cells;
};

} // namespace

class TestGridLayouts : public QObject
{
    Q_OBJECT
private slots:
    void fixedGridSharesTheSpace_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QRect>("item1");
        QTest::addColumn<QRect>("item4");
        // Seven items at three per line make three lines, so a cell is 600 / 3 = 200 by 400 / 3 =
        // 133. Vertical fills row by row: item 1 is column 1 of row 0, item 4 column 1 of row 1.
        QTest::newRow("rows") << int(Qt::Vertical) << QSize(600, 400)
                              << QRect(200, 0, 200, 133) << QRect(200, 133, 200, 133);
        // Filled down the columns, item 1 moves to row 1 of column 0, while item 4 stays on the
        // diagonal.
        QTest::newRow("columns") << int(Qt::Horizontal) << QSize(600, 400)
                                 << QRect(0, 133, 200, 133) << QRect(200, 133, 200, 133);
        // A share of 100 / 3 = 33 is below the 50 by 50 cell, so cells stay at 50 and the grid
        // runs past the rectangle.
        QTest::newRow("overflowing") << int(Qt::Vertical) << QSize(100, 100)
                                     << QRect(50, 0, 50, 50) << QRect(50, 50, 50, 50);
    }

    void fixedGridSharesTheSpace()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, area);
        QFETCH(QRect, item1);
        QFETCH(QRect, item4);
        Placed<FixedGridLayout> grid(7, Qt::Orientation(orientation), 3, QSize(50, 50));
        grid.place(QRect(QPoint(0, 0), area));
        QCOMPARE(grid.at(1), item1);
        QCOMPARE(grid.at(4), item4);
        QCOMPARE(grid.cells.first()->minimumSize(), QSize(50, 50));
    }

    void fixedGridKeepsSpacingAroundEachCell()
    {
        Placed<FixedGridLayout> grid(2, Qt::Vertical, 2, QSize(10, 10));
        grid.layout->setSpacing(5);
        grid.layout->setContentsMargins(10, 20, 0, 0);
        grid.place(QRect(0, 0, 210, 120));
        // Pitch 100 by 100 inside the margins, each cell inset by the spacing.
        QCOMPARE(grid.at(0), QRect(15, 25, 90, 90));
        QCOMPARE(grid.at(1), QRect(115, 25, 90, 90));
    }

    void uniformGridChoosesTheLargestCells_data()
    {
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<int>("items");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("lastAt");
        QTest::newRow("16:9 in two columns") << QSize(16, 9) << 4 << QSize(1600, 900)
                                             << QSize(800, 450) << QPoint(800, 450);
        // Two columns by three rows and three by two both allow squares of 333. Two columns win,
        // so the fifth item opens the third row at (0, 666).
        QTest::newRow("tie goes to fewer columns") << QSize(1, 1) << 5 << QSize(1000, 1000)
                                                   << QSize(333, 333) << QPoint(0, 666);
        QTest::newRow("one row of three") << QSize(1, 1) << 3 << QSize(1000, 600)
                                          << QSize(333, 333) << QPoint(666, 0);
    }

    void uniformGridChoosesTheLargestCells()
    {
        QFETCH(QSize, cell);
        QFETCH(int, items);
        QFETCH(QSize, area);
        QFETCH(QSize, size);
        QFETCH(QPoint, lastAt);
        Placed<UniformGridLayout> grid(items, cell, Qt::KeepAspectRatio);
        grid.place(QRect(QPoint(0, 0), area));
        QCOMPARE(grid.at(0).size(), size);
        QCOMPARE(grid.at(items - 1).topLeft(), lastAt);
        QCOMPARE(grid.cells.first()->minimumSize(), cell);
    }

    void uniformGridMayFillTheGrid()
    {
        // Keeping 16:9 would give 800 by 450 here; ignoring it stretches the cells to 800 by 500.
        Placed<UniformGridLayout> grid(4, QSize(16, 9), Qt::IgnoreAspectRatio);
        grid.place(QRect(0, 0, 1600, 1000));
        QCOMPARE(grid.at(3), QRect(800, 500, 800, 500));
    }

    void squareLayoutCentresItsCells()
    {
        // Three columns and two rows: the side is the smaller of 400 / 3 = 133 and 200 / 2 = 100.
        // The grid is 300 wide, so 50 stays free on the left, and item 3 opens the second row.
        Placed<SquareLayout> squares(4, 3, 2);
        squares.place(QRect(0, 0, 400, 200));
        QCOMPARE(squares.at(0), QRect(50, 0, 100, 100));
        QCOMPARE(squares.at(3), QRect(50, 100, 100, 100));
        QCOMPARE(squares.cells.first()->minimumSize(), QSize(0, 0));
        QCOMPARE(squares.layout->expandingDirections(), Qt::Horizontal);
        QVERIFY(!squares.layout->hasHeightForWidth());
    }

    void squareLayoutLeavesExtraItemsAlone()
    {
        Placed<SquareLayout> squares(5, 2, 2);
        // A 2 by 2 grid has no cell for the fifth widget; this rectangle reveals whether placing
        // touched it.
        squares.cells.last()->setGeometry(7, 7, 3, 3);
        squares.place(QRect(0, 0, 200, 200));
        QCOMPARE(squares.at(3), QRect(100, 100, 100, 100));
        QCOMPARE(squares.at(4), QRect(7, 7, 3, 3));
    }

    void itemListsBehaveAlike()
    {
        QWidget host;
        FixedGridLayout grid(Qt::Vertical, 2, QSize(30, 20), &host);
        grid.setContentsMargins(1, 2, 3, 4);
        QCOMPARE(grid.count(), 0);
        QCOMPARE(grid.itemAt(0), nullptr);
        QCOMPARE(grid.takeAt(-1), nullptr);
        QPointer<QWidget> a = new QWidget(&host);
        auto* b = new QWidget(&host);
        grid.addWidget(a);
        grid.addWidget(b);
        QCOMPARE(b->minimumSize(), QSize(30, 20));
        // Largest width and largest height count separately: 40 from this cell plus 1 + 3 is 44,
        // and 20 from the other plus 2 + 4 is 26.
        b->setMinimumSize(40, 5);
        // One cell's minimum plus the margins, not the whole grid's.
        QCOMPARE(grid.minimumSize(), QSize(44, 26));
        QCOMPARE(grid.sizeHint(), grid.minimumSize());
        QLayoutItem* taken = grid.takeAt(0);
        QCOMPARE(taken->widget(), a.data());
        QCOMPARE(grid.count(), 1);
        QCOMPARE(grid.itemAt(5), nullptr);
        // takeAt() hands the item to the caller. Deleting it must leave the widget alive, which
        // the QPointer shows.
        delete taken;
        QVERIFY(a);
        // An empty grid places nothing.
        FixedGridLayout empty(Qt::Vertical, 2, QSize(30, 20));
        empty.setGeometry(QRect(0, 0, 100, 100));
        UniformGridLayout none(QSize(1, 1));
        none.setGeometry(QRect(0, 0, 100, 100));
    }
};

TARVEX_TEST_MAIN(TestGridLayouts)
#include "tst_gridlayouts.moc"
