/*
 * Lays named labels out in a two-column grid widget and checks which column each one lands in, who
 * its parent is and whether it shows. Views keeps the labels in unique_ptrs and hands the grid raw
 * pointers by name, so the grid borrows them and the tests can look at them after it has let go.
 * column() turns a layout back into names for comparison. The grid is sized before it gets its
 * views, because the height per view decides between one column and two.
 */
#include "display/grid/GridViewWidget.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

// Named views the test owns, as the pages own their device views.
struct Views
{
    explicit Views(const QStringList& names)
    {
        for (const QString& name : names) {
            // owned keeps the order of the given names, while map sorts them by key. With C, A, B
            // the label A is owned[1], yet it comes first in the map and first in the grid.
            owned.push_back(std::make_unique<QLabel>(name));
            map.insert(name, owned.back().get());
        }
    }
    std::vector<std::unique_ptr<QLabel>> owned;
    QMap<QString, QWidget*> map;
};

// The names of a column's views, "filler" for the grid's empty cell.
QStringList column(const GridViewWidget& grid, QVBoxLayout* layout)
{
    QStringList names;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (widget == grid.fillerLabel())
            names.append(QStringLiteral("filler"));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            names.append(label->text());
    }
    return names;
}

} // namespace

class TestGridView : public QObject
{
    Q_OBJECT
private slots:
    void columnsByHeight_data();
    void columnsByHeight();
    void onlyVisibleNamesAreShown();
    void clearGivesViewsBack();
    void viewsOutliveTheGrid();
    void theColumnsFollowTheHeightTheGridGets();
};

void TestGridView::columnsByHeight_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("right");
    // The height per view decides: 300 / 3 = 100 and 600 / 4 = 150 give two columns, 400 / 2 = 200
    // gives one, so exactly 150 still counts as low. In two columns the sorted names go left and
    // right in turn, and an odd count leaves the last right cell to the filler.
    QTest::newRow("three low views") << QStringList{"C", "A", "B"} << 300
                                     << QStringList{"A", "C"} << QStringList{"B", "filler"};
    QTest::newRow("two tall views") << QStringList{"A", "B"} << 400 << QStringList{"A", "B"}
                                    << QStringList{};
    QTest::newRow("four at exactly 150") << QStringList{"A", "B", "C", "D"} << 600
                                         << QStringList{"A", "C"} << QStringList{"B", "D"};
    QTest::newRow("one low view") << QStringList{"A"} << 100 << QStringList{"A"}
                                  << QStringList{"filler"};
}

void TestGridView::columnsByHeight()
{
    QFETCH(QStringList, names);
    QFETCH(int, height);
    Views views(names);
    GridViewWidget grid;
    grid.resize(500, height);
    grid.setWidgets(views.map);
    QTEST(column(grid, grid.leftColumn()), "left");
    QTEST(column(grid, grid.rightColumn()), "right");
    QCOMPARE(grid.visibleNames(), views.map.keys());
    for (const auto& view : views.owned) {
        QCOMPARE(view->parentWidget(), &grid);
        QVERIFY(!view->isHidden());
    }
    // A second layout at another height changes columns and moves the filler away.
    grid.resize(500, 10000);
    grid.relayout();
    QCOMPARE(grid.rightColumn()->count(), 0);
    if (grid.fillerLabel())
        QVERIFY(!grid.fillerLabel()->parentWidget());
}

void TestGridView::onlyVisibleNamesAreShown()
{
    Views views({"A", "B", "C"});
    GridViewWidget grid;
    grid.resize(500, 1000);
    grid.setWidgets(views.map);
    // The grid keeps the map's order, not the order asked for, and passes over a name it has no
    // view for. B loses both its place and its parent.
    grid.setVisibleNames({"C", "missing", "A"});
    QCOMPARE(column(grid, grid.leftColumn()), (QStringList{"A", "C"}));
    QLabel* hidden = views.owned[1].get();
    QVERIFY(hidden->isHidden());
    QVERIFY(!hidden->parentWidget());
    grid.setVisibleNames({});
    QCOMPARE(grid.leftColumn()->count(), 0);
}

void TestGridView::clearGivesViewsBack()
{
    Views views({"A", "B", "C"});
    GridViewWidget grid;
    grid.resize(500, 300);
    grid.setWidgets(views.map);
    QVERIFY(grid.fillerLabel());
    grid.clear(true);
    QVERIFY(grid.widgets().isEmpty());
    QCOMPARE(grid.leftColumn()->count() + grid.rightColumn()->count(), 1);
    for (const auto& view : views.owned) {
        QVERIFY(!view->parentWidget());
        QVERIFY(view->isHidden());
    }
}

void TestGridView::viewsOutliveTheGrid()
{
    Views views({"A", "B"});
    {
        // The inner block destroys the grid first. A QWidget deletes its children, so the grid has
        // to drop its views before that, or the unique_ptrs would delete them a second time.
        GridViewWidget grid;
        grid.resize(500, 200);
        grid.setWidgets(views.map);
        QCOMPARE(views.owned[0]->parentWidget(), &grid);
        // A view deleted by its owner is skipped at the next layout.
        views.owned.pop_back();
        // B's old address is still in views.map, so the map must not be given to a grid again
        // after the pop_back.
        grid.relayout();
        QCOMPARE(column(grid, grid.leftColumn()), QStringList{"A"});
    }
    QVERIFY(views.owned[0]);
    QVERIFY(!views.owned[0]->parentWidget());
}

void TestGridView::theColumnsFollowTheHeightTheGridGets()
{
    // A page fills its grid before it is shown, while the grid has a size no layout gave it.
    Views views({"A"});
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new GridViewWidget();
    layout->addWidget(grid);
    grid->resize(100, 30);
    grid->setWidgets(views.map);
    // 30 px for one view is low, so the filler takes the right column. Once the page is 400 high
    // the grid gets the full 400, because the margins are 0, and one column is enough.
    QCOMPARE(column(*grid, grid->rightColumn()), QStringList{"filler"});
    page.resize(500, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(column(*grid, grid->leftColumn()), QStringList{"A"});
    QCOMPARE(grid->rightColumn()->count(), 0);
    QVERIFY(views.owned[0]->isVisible());
    // Lower and higher again: the choice changes with the height, the view stays shown.
    page.resize(500, 100);
    // The resize reaches the grid through the event loop, so the test polls for the new columns
    // instead of comparing at once.
    QTRY_COMPARE(column(*grid, grid->rightColumn()), QStringList{"filler"});
    page.resize(500, 400);
    QTRY_COMPARE(grid->rightColumn()->count(), 0);
    QCOMPARE(column(*grid, grid->leftColumn()), QStringList{"A"});
    QVERIFY(views.owned[0]->isVisible());
}

TARVEX_TEST_MAIN(TestGridView)
#include "tst_gridview.moc"
