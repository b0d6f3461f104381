/*
 * Checks how NListBox keeps its widgets and its selection in step with an ObservableCollection.
 * The collection holds plain objects; for each one the box asks itemCreateDelegate for a widget
 * and puts it into a ClickableWidget wrapper in a grid. A change of the collection rebuilds the
 * wrappers and drops the selection, while clicks on a wrapper set it. Replaced wrappers outlive
 * the call that replaced them and go in the event loop, so tests watch them through QPointer and
 * wait with QTRY_VERIFY. Signal spies are created after the setup steps whose signals should not
 * count.
 */
#include "support/TestMain.h"

#include "support/WidgetGrab.h"

#include "core/connections/ObservableCollection.h"
#include "widgets/controls/ClickableWidget.h"
#include "widgets/listbox/NListBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>

#include <memory>

namespace {

// A list box over three named objects, each shown as a label with its name.
struct ListFixture
{
    ListFixture()
    {
        for (const char* name : {"first", "second", "third"}) {
            auto* object = new QObject(&owner);
            object->setObjectName(name);
            objects.append(object);
        }
        // The delegate is a signal with a return value, so it needs a direct connection to hand
        // the widget back. It is connected before setItems(), which already builds the wrappers.
        QObject::connect(&box, &NListBox::itemCreateDelegate, &box,
                         [](QObject* data) -> QWidget* {
                             auto* label = new QLabel(data->objectName());
                             // The object name lets a test find the label inside its wrapper with
                             // findChild.
                             label->setObjectName(data->objectName());
                             return label;
                         });
        collection.add(objects);
        box.setItems(&collection);
        box.resize(200, 200);
    }

    // Members are destroyed in reverse order: the box goes first, then the collection, and the
    // objects last together with their owner.
    QObject owner;
    QList<QObject*> objects;
    ObservableCollection collection;
    NListBox box;
};

// Returns x as the column and y as the row, the reverse of the order getItemPosition uses. The
// wrapper must be in the grid.
QPoint gridCell(NListBox& box, QWidget* wrapper)
{
    auto* grid = qobject_cast<QGridLayout*>(box.scrollArea()->widget()->layout());
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(wrapper), &row, &column, &rowSpan, &columnSpan);
    return QPoint(column, row);
}

} // namespace

class TestListBox : public QObject
{
    Q_OBJECT
private slots:
    void delegateWidgetsAreWrapped();
    void withoutDelegateWrappersAreEmpty();
    void changingCountRebuildsAndClearsSelection();
    void outOfRangeSelectionSelectsNothing_data();
    void outOfRangeSelectionSelectsNothing();
    void selectionHighlightsOneWrapper();
    void doubleClickSelectsAndReports();
    void nullObjectLeavesEmptyRow();
    void horizontalListUsesColumns();
    void contextMustBeCollection();
    void emptyTextFollowsCount();
    void removingItemInsideItsOwnClick();
    void backgroundStyleSheet_data();
    void backgroundStyleSheet();
};

void TestListBox::delegateWidgetsAreWrapped()
{
    ListFixture f;
    QCOMPARE(f.box.count(), 3);
    for (int i = 0; i < 3; ++i) {
        ClickableWidget* wrapper = f.box.wrapperAt(i);
        QVERIFY(wrapper);
        auto* label = wrapper->findChild<QLabel*>(f.objects.at(i)->objectName());
        QVERIFY(label);
        QCOMPARE(wrapper->layout()->contentsMargins(), QMargins(1, 1, 1, 1));
        // A vertical list is the default: one column, with the row equal to the index.
        QCOMPARE(gridCell(f.box, wrapper), QPoint(0, i));
    }
    // An index past the end gives null, both for wrappers and for items.
    QVERIFY(!f.box.wrapperAt(3));
    QCOMPARE(f.box.at(1), f.objects.at(1));
    QVERIFY(!f.box.at(7));
    f.box.show();
    f.box.setSelectedIndex(1);
    f.box.grab().save(WidgetGrab::path("listbox-selected"));
}

void TestListBox::withoutDelegateWrappersAreEmpty()
{
    ObservableCollection collection;
    QObject a, b;
    collection.add(QList<QObject*>{&a, &b});
    NListBox box;
    box.setItems(&collection);
    QVERIFY(box.wrapperAt(0));
    QVERIFY(box.wrapperAt(1));
    // With no delegate connected a wrapper still exists for each item, but nothing is put inside,
    // not even a layout.
    QVERIFY(!box.wrapperAt(0)->layout());
}

void TestListBox::changingCountRebuildsAndClearsSelection()
{
    ListFixture f;
    f.box.setSelectedIndex(2);
    QPointer<ClickableWidget> old = f.box.wrapperAt(0);
    QSignalSpy index(&f.box, &NListBox::changedSelectedIndex);
    QSignalSpy start(&f.box, &NListBox::internalRebuildStart);
    QSignalSpy end(&f.box, &NListBox::internalRebuildEnd);
    QObject fourth;
    fourth.setObjectName("fourth");
    f.collection.add(&fourth);
    // Index 2 would still be valid among four items, yet the selection is dropped because the
    // rebuild replaces every wrapper.
    QCOMPARE(f.box.getSelectedIndex(), -1);
    QVERIFY(!f.box.getSelectedItem());
    QCOMPARE(index.count(), 1);
    QCOMPARE(index.first().at(0).toInt(), -1);
    QCOMPARE(start.count(), 1);
    QCOMPARE(end.count(), 1);
    QVERIFY(f.box.wrapperAt(3));
    QVERIFY(f.box.wrapperAt(0) != old);
    // Old wrappers go once control is back in the event loop.
    QVERIFY(old && old->isHidden());
    QTRY_VERIFY(!old);
}

void TestListBox::outOfRangeSelectionSelectsNothing_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("past the end") << 5;
    QTest::newRow("negative") << -7;
}

void TestListBox::outOfRangeSelectionSelectsNothing()
{
    QFETCH(int, index);
    ListFixture f;
    QSignalSpy changed(&f.box, &NListBox::changedSelectedIndex);
    f.box.setSelectedIndex(index);
    QCOMPARE(f.box.getSelectedIndex(), -1);
    // Nothing was selected before, so -1 stays -1 and no change is signalled.
    QCOMPARE(changed.count(), 0);

    f.box.setSelectedIndex(1);
    QSignalSpy anything(&f.box, &NListBox::anythingSelected);
    QSignalSpy item(&f.box, &NListBox::changedSelectedItem);
    // This time an item was selected, so the same call clears it and reports false and a null
    // item.
    f.box.setSelectedIndex(index);
    QCOMPARE(f.box.getSelectedIndex(), -1);
    QCOMPARE(anything.count(), 1);
    QCOMPARE(anything.first().at(0).toBool(), false);
    QCOMPARE(item.first().at(0).value<QObject*>(), nullptr);
}

void TestListBox::selectionHighlightsOneWrapper()
{
    ListFixture f;
    QSignalSpy item(&f.box, &NListBox::changedSelectedItem);
    f.box.setSelectedItem(f.objects.at(2));
    QCOMPARE(f.box.getSelectedIndex(), 2);
    QCOMPARE(item.count(), 1);
    QCOMPARE(item.first().at(0).value<QObject*>(), f.objects.at(2));
    QVERIFY(f.box.wrapperAt(2)->getIsHighlighted());

    QObject stranger;
    // An object outside the list leaves the selection as it is, unlike an index out of range,
    // which clears it.
    f.box.setSelectedItem(&stranger);
    QCOMPARE(f.box.getSelectedIndex(), 2);
    QCOMPARE(item.count(), 1);

    // setProperty returns true for a declared property alone, so this also proves that
    // SelectedIndex exists in the meta-object.
    QVERIFY(f.box.setProperty("SelectedIndex", 0));
    QVERIFY(f.box.wrapperAt(0)->getIsHighlighted());
    QVERIFY(!f.box.wrapperAt(2)->getIsHighlighted());
    QCOMPARE(f.box.property("SelectedItem").value<QObject*>(), f.objects.at(0));
}

void TestListBox::doubleClickSelectsAndReports()
{
    ListFixture f;
    f.box.show();
    QSignalSpy doubled(&f.box, &NListBox::selectedItemDoubleClicked);
    // The events go to the wrapper, not to the label inside. A double click has to select the item
    // as well as report it.
    QTest::mouseDClick(f.box.wrapperAt(1), Qt::LeftButton);
    QCOMPARE(f.box.getSelectedIndex(), 1);
    QCOMPARE(doubled.count(), 1);
    QCOMPARE(doubled.first().at(0).value<QObject*>(), f.objects.at(1));

    // The right button leaves the selection alone; a single left click moves it without a further
    // double-click report.
    QTest::mouseClick(f.box.wrapperAt(0), Qt::RightButton);
    QCOMPARE(f.box.getSelectedIndex(), 1);
    QTest::mouseClick(f.box.wrapperAt(0), Qt::LeftButton);
    QCOMPARE(f.box.getSelectedIndex(), 0);
    QCOMPARE(doubled.count(), 1);
}

void TestListBox::nullObjectLeavesEmptyRow()
{
    ListFixture f;
    QObject last;
    last.setObjectName("last");
    f.collection.add(QList<QObject*>{nullptr, &last});
    // The null entry counts as an item and keeps its row, but has no wrapper. Index, row and
    // collection position therefore stay equal: index 4 sits in row 4.
    QCOMPARE(f.box.count(), 5);
    QVERIFY(!f.box.wrapperAt(3));
    QCOMPARE(gridCell(f.box, f.box.wrapperAt(4)), QPoint(0, 4));
    // Clicking the item after the gap selects that very item.
    f.box.show();
    QTest::mouseClick(f.box.wrapperAt(4), Qt::LeftButton);
    QCOMPARE(f.box.getSelectedIndex(), 4);
    QCOMPARE(f.box.getSelectedItem(), &last);
}

void TestListBox::horizontalListUsesColumns()
{
    ListFixture f;
    QSignalSpy orientation(&f.box, &NListBox::changedOrientation);
    f.box.setOrientation(Qt::Horizontal);
    // Setting the same orientation again must not signal, hence a count of 1.
    f.box.setOrientation(Qt::Horizontal);
    QCOMPARE(orientation.count(), 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(gridCell(f.box, f.box.wrapperAt(i)), QPoint(i, 0));
}

void TestListBox::contextMustBeCollection()
{
    ListFixture f;
    f.box.setSelectedIndex(1);
    QObject notACollection;
    // An object that is not a collection is ignored, and both the items and the selection stay.
    f.box.setContext(&notACollection);
    QCOMPARE(f.box.getItems(), &f.collection);
    QCOMPARE(f.box.getSelectedIndex(), 1);

    ObservableCollection other;
    QObject only;
    other.add(&only);
    QSignalSpy context(&f.box, &NListBox::contextChanged);
    f.box.setContext(&other);
    QCOMPARE(context.count(), 1);
    QCOMPARE(f.box.getItems(), &other);
    QCOMPARE(f.box.count(), 1);
    // A new collection resets the selection, even though the box held a valid one before.
    QCOMPARE(f.box.getSelectedIndex(), -1);
    // The old collection no longer drives the list.
    f.collection.clear();
    QCOMPARE(f.box.count(), 1);
    QVERIFY(f.box.wrapperAt(0));
}

void TestListBox::emptyTextFollowsCount()
{
    NListBox box;
    box.setEmptyListText("Nothing here");
    QCOMPARE(box.emptyListLabel()->text(), QString("Nothing here"));
    QVERIFY(!box.emptyListLabel()->isHidden());
    QObject item;
    // The box has a collection of its own before setItems() is called, so getItems() can be used
    // at once.
    box.getItems()->add(&item);
    // After a change inside the collection the label may follow later, so this waits while events
    // are processed.
    QTRY_VERIFY(box.emptyListLabel()->isHidden());
    // The item lives on the stack and is used again below, so clear() must not delete it.
    box.clear();
    QTRY_VERIFY(!box.emptyListLabel()->isHidden());

    // A collection handed over with items hides the text at once.
    ObservableCollection filled;
    filled.add(&item);
    box.setItems(&filled);
    QVERIFY(box.emptyListLabel()->isHidden());
}

void TestListBox::removingItemInsideItsOwnClick()
{
    ListFixture f;
    f.box.show();
    connect(&f.box, &NListBox::changedSelectedItem, &f.collection, [&f](QObject* item) {
        // Removing the item clears the selection, which reports null through this same signal. The
        // check keeps that nested call from removing anything.
        if (item)
            f.collection.remove(item);
    });
    QPointer<ClickableWidget> clicked = f.box.wrapperAt(1);
    // The list is rebuilt while the clicked wrapper is still handling its mouse event. Deleting
    // the wrapper at once would leave that handler running on a destroyed object, so it has to
    // survive until the event loop.
    QTest::mouseClick(clicked, Qt::LeftButton);
    QCOMPARE(f.box.count(), 2);
    QCOMPARE(f.box.getSelectedIndex(), -1);
    QTRY_VERIFY(!clicked);
}

void TestListBox::backgroundStyleSheet_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<int>("border");
    QTest::addColumn<QString>("colorText");
    QTest::addColumn<QString>("borderText");
    QTest::newRow("transparent") << QColor(Qt::transparent) << 0 << "transparent" << "0";
    QTest::newRow("framed") << QColor(0xEE, 0xEE, 0xEE) << 2 << "#eeeeee" << "2px solid #115599";
}

void TestListBox::backgroundStyleSheet()
{
    QFETCH(QColor, background);
    QFETCH(int, border);
    QFETCH(QString, colorText);
    QFETCH(QString, borderText);
    NListBox box;
    // The transparent row goes through the shortcut setter, which must give the same style sheet
    // as a transparent color with border 0.
    if (border == 0 && background == QColor(Qt::transparent))
        box.setTransparentBackground();
    else
        box.setBackgroundAndBorder(background, border, QColor(0x11, 0x55, 0x99));
    // The text is compared exactly, including the run of 29 spaces, so even a change of
    // indentation in the widget's style sheet fails here. A border of 0 gives a bare "0"; a width
    // of 2 gives "2px solid" and the color.
    QCOMPARE(box.scrollArea()->styleSheet(),
             "QScrollArea { background: " + colorText + "; border: " + borderText
                 + "; } QScrollArea > QWidget > QWidget { background: " + colorText + "; }"
                 + QString(29, QLatin1Char(' '))
                 + "QScrollArea > QWidget > QScrollBar { background: palette(base)}");
    // The color also has to reach the palette, not just the style sheet.
    QCOMPARE(box.scrollArea()->palette().color(QPalette::Window), background);
}

TARVEX_TEST_MAIN(TestListBox)
#include "tst_listbox.moc"
