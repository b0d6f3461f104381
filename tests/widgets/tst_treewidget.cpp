/*
 * Checks the tree view that shows a model: how its rows, check boxes, selection, edits, menus and
 * drags follow the items and report back to them. Most cases build a Fixture, act on it through
 * the widget's functions, simulated clicks or signals emitted by hand, and compare the ids of the
 * selected items or what a receiver was told. A row carries the id of its item, and the item is
 * found through that id. Rows can therefore be replaced by a rebuild at any moment, even inside a
 * signal, and the cases fetch them anew by id instead of keeping them.
 */
#include "support/TestMain.h"
#include "support/WidgetThemes.h"

#include "widgets/tree/EnhancedTreeWidget.h"
#include "widgets/tree/NTreeItem.h"
#include "widgets/tree/NTreeModel.h"
#include "widgets/tree/NTreeWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>

namespace {

// root (folder) holding A (with a1, a2) and B; a second top-level item C.
struct Fixture
{
    // Fills the model completely before the widget gets it, so setModel can build all rows at
    // once. The widget is shown at a fixed size because the clicks need rows with real positions.
    explicit Fixture(bool checkable = true)
    {
        model.addColumn("title", "Title", Qt::ItemIsEditable);
        model.addColumn("Name", "Patient", 0);
        model.setCheckable(checkable);
        model.setTypeIcon("folder", ":/icons/folder.svg");
        root = add(nullptr, "root", "folder");
        // Root alone starts expanded, so a1 and a2 are hidden below A at first.
        root->setFlag(NTreeItem::Expanded, true);
        a = add(root, "A", "folder");
        a1 = add(a, "a1", "file");
        a2 = add(a, "a2", "file");
        b = add(root, "B", "file");
        c = add(nullptr, "C", "file");
        widget.resize(500, 400);
        widget.setModel(&model);
        widget.show();
    }
    // Deletes the items that are still in the model. This runs before the members are destroyed,
    // so both model and widget still exist at that point.
    ~Fixture() { model.clear(true); }

    // Makes an item whose texts follow from its id, such as "A title" and "A name", and hangs it
    // below the parent, or into the model when the parent is null.
    NTreeItem* add(NTreeItem* parent, const QString& id, const QString& type)
    {
        auto* node = new NTreeItem(id, type);
        node->setValue("title", id + " title");
        node->setValue("Name", id + " name");
        // Folders can be edited, dragged and dropped on; for files the same call clears these
        // flags.
        node->setFlag(NTreeItem::Editable | NTreeItem::DragEnabled | NTreeItem::DropEnabled,
                      type == "folder");
        if (parent)
            parent->addItem(node);
        else
            model.addItem(node);
        return node;
    }

    QTreeWidgetItem* row(const QString& id) const { return widget.rowOf(id); }
    QTreeWidget* tree() const { return widget.treeWidget(); }

    // Keeps the order in which the widget returns the items, so comparisons check that order too.
    QStringList selectedIds() const
    {
        QStringList ids;
        for (NTreeItem* item : widget.selectedItems())
            ids << item->id();
        return ids;
    }

    // Sends a left click to the viewport, so it takes the same way through the view as a user's
    // click.
    void click(const QString& id, Qt::KeyboardModifiers keys = Qt::NoModifier, int column = 0)
    {
        QTreeWidgetItem* target = row(id);
        // Expands collapsed parents as well as scrolling; a row hidden below a collapsed parent
        // has no rectangle to click on.
        tree()->scrollToItem(target);
        // A point just inside the row's corner, moved right to the start of the wanted column.
        const QPoint at = tree()->visualItemRect(target).topLeft()
            + QPoint(tree()->header()->sectionPosition(column) + 4, 4);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, keys, at);
    }

    // Declared before the widget and so destroyed after it; the widget does not outlive a model it
    // still shows.
    NTreeModel model;
    NTreeWidget widget;
    // Shortcuts to the items, which belong to the collection they hang in.
    NTreeItem* root = nullptr;
    NTreeItem* a = nullptr;
    NTreeItem* a1 = nullptr;
    NTreeItem* a2 = nullptr;
    NTreeItem* b = nullptr;
    NTreeItem* c = nullptr;
};

// Makes the drag handlers callable from a case, which hands them events it has built itself.
class ProbeTree : public EnhancedTreeWidget
{
public:
    using EnhancedTreeWidget::dragEnterEvent;
    using EnhancedTreeWidget::dragMoveEvent;
    using EnhancedTreeWidget::dropEvent;
};

// A drag event at the centre of a row, or below every row.
QPoint centreOf(QTreeWidget* tree, QTreeWidgetItem* row)
{
    // The point near the lower edge is free of rows only while the rows do not fill the viewport.
    return row ? tree->visualItemRect(row).center() : QPoint(5, tree->viewport()->height() - 2);
}

} // namespace

class TestTreeWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WidgetThemes::select("light"); }
    // Runs after each case. The menu runner is shared by all widgets and refers to local variables
    // of the case that set it, so it must be gone before the next one starts.
    void cleanup() { NTreeWidget::setMenuRunner({}); }

    void checkableModelGetsACheckBoxColumn()
    {
        Fixture f;
        // The two columns of the model and the one for the check boxes, which has no title.
        QCOMPARE(f.tree()->columnCount(), 3);
        QCOMPARE(f.tree()->headerItem()->text(0), QString("Title"));
        QCOMPARE(f.tree()->headerItem()->text(1), QString("Patient"));
        QCOMPARE(f.tree()->headerItem()->text(2), QString());
        QCOMPARE(f.tree()->selectionMode(), QAbstractItemView::MultiSelection);
        for (const QString id : {"root", "A", "a1", "a2", "B", "C"}) {
            QCheckBox* box = f.widget.checkBoxOf(f.row(id));
            QVERIFY2(box, qPrintable(id));
            QCOMPARE(box->toolTip(), id);
            QCOMPARE(f.tree()->itemWidget(f.row(id), 2), box);
            // The item's id is stored in the row under column 100 and role 100, far outside the
            // visible columns. A later case builds a stray row in the same way.
            QCOMPARE(f.row(id)->data(100, 100).toString(), id);
        }
        QCOMPARE(f.row("a1")->text(0), QString("a1 title"));
        QCOMPARE(f.row("a1")->text(1), QString("a1 name"));
        // The model's order is kept at the top level; flagged rows are expanded.
        QCOMPARE(f.tree()->topLevelItem(0), f.row("root"));
        QVERIFY(f.row("root")->isExpanded());
        QVERIFY(!f.row("A")->isExpanded());
        // The check-box column decides last: rows start not editable.
        QVERIFY(!(f.row("A")->flags() & Qt::ItemIsEditable));
        // The drop and drag flags of an item reach its row: A is a folder and accepts drops, B is
        // a file and cannot be dragged.
        QVERIFY(f.row("A")->flags() & Qt::ItemIsDropEnabled);
        QVERIFY(!(f.row("B")->flags() & Qt::ItemIsDragEnabled));
    }

    void checkBoxSelectsAndDeselectsASubtree()
    {
        Fixture f;
        f.widget.selectItem("C");
        QSignalSpy changed(&f.widget, &NTreeWidget::selectionChanged);
        // Checking adds the row and everything below it to the selection and leaves C selected.
        f.widget.checkBoxOf(f.row("A"))->setChecked(true);
        // Ids are ordered by code unit, so capitals come before small letters.
        QCOMPARE(f.selectedIds(), QStringList({"A", "C", "a1", "a2"}));
        QVERIFY(f.widget.checkBoxOf(f.row("a2"))->isChecked());
        QVERIFY(f.row("A")->isExpanded());
        // One signal for the whole subtree, not one for each of the three rows.
        QCOMPARE(changed.count(), 1);

        // Unchecking a1 also deselects its parent A, which is no longer complete, but not its
        // sibling a2.
        f.widget.checkBoxOf(f.row("a1"))->setChecked(false);
        QCOMPARE(f.selectedIds(), QStringList({"C", "a2"}));
        QVERIFY(!f.widget.checkBoxOf(f.row("A"))->isChecked());
        QVERIFY(f.widget.checkBoxOf(f.row("a2"))->isChecked());
    }

    void clicksFollowTheSubtreeRules()
    {
        Fixture f;
        f.widget.selectItem("C");
        QSignalSpy changed(&f.widget, &NTreeWidget::selectionChanged);
        // A plain click replaces the selection, so C is dropped, and it takes the children of A
        // along because that is the default.
        f.click("A");
        QCOMPARE(f.selectedIds(), QStringList({"A", "a1", "a2"}));
        QCOMPARE(changed.count(), 1);

        // From here on a click affects the clicked row without its children.
        f.widget.setSelectChildren(false);
        f.click("B");
        QCOMPARE(f.selectedIds(), QStringList({"B"}));
        // A Ctrl-click on a selected row deselects it.
        f.click("B", Qt::ControlModifier);
        QCOMPARE(f.selectedIds(), QStringList());

        // Selecting every child by Ctrl-clicks selects the parent as well.
        f.click("a1", Qt::ControlModifier);
        QCOMPARE(f.selectedIds(), QStringList({"a1"}));
        f.click("a2", Qt::ControlModifier);
        // A has no unselected child left and joins in. Root does not, because its child B is not
        // selected.
        QCOMPARE(f.selectedIds(), QStringList({"A", "a1", "a2"}));
        QVERIFY(f.widget.checkBoxOf(f.row("A"))->isChecked());
    }

    void clicksOfAPlainTreeAreQtsOwn()
    {
        // Without check boxes the view keeps Qt's single selection. A click then changes the
        // selection without the widget's own signal, so a receiver that needs to know must not
        // rely on it here.
        Fixture f(false);
        QCOMPARE(f.tree()->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(f.tree()->columnCount(), 2);
        QVERIFY(!f.widget.checkBoxOf(f.row("A")));
        QSignalSpy changed(&f.widget, &NTreeWidget::selectionChanged);
        f.click("A");
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.selectedIds(), QStringList({"A"}));
    }

    void selectedItemsAreOrderedById()
    {
        Fixture f;
        f.widget.setSelectChildren(false);
        f.widget.selectItem("a2");
        // With children left out, the two Ctrl-clicks add B and A to a2, and a1 stays unselected.
        f.click("B", Qt::ControlModifier);
        f.click("A", Qt::ControlModifier);
        // Both children of the root are selected now, so the root is too.
        QCOMPARE(f.selectedIds(), QStringList({"A", "B", "a2", "root"}));
        // An unknown id leaves the selection as it is.
        f.widget.selectItem("missing");
        QCOMPARE(f.selectedIds(), QStringList({"A", "B", "a2", "root"}));
    }

    void editIsKeptOnlyWhenAReceiverAgrees()
    {
        Fixture f;
        bool agree = false;
        QStringList edits;
        connect(&f.widget, &NTreeWidget::itemEdited, &f.widget,
                [&](NTreeItem* item, QString column, QString value, bool& good) {
                    edits << item->id() + ":" + column + "=" + value;
                    good = agree;
                });
        // Changing the text of a row from code is reported like an edit by the user. As the
        // receiver refuses, the row gets its old text back.
        f.row("A")->setText(0, "renamed");
        QCOMPARE(edits.first(), QString("A:title=renamed"));
        QCOMPARE(f.row("A")->text(0), QString("A title"));

        agree = true;
        edits.clear();
        f.row("A")->setText(1, "kept");
        // The column is reported by its id "Name", not by the title "Patient" that the user sees.
        QCOMPARE(edits, QStringList({"A:Name=kept"}));
        QCOMPARE(f.row("A")->text(1), QString("kept"));
    }

    void doubleClickOpensOnlyEditableCells()
    {
        Fixture f;
        // Emits Qt's own signal in place of a real double click. Column 0 was added as editable
        // and column 1 was not.
        emit f.tree()->itemDoubleClicked(f.row("A"), 0);
        QVERIFY(f.row("A")->flags() & Qt::ItemIsEditable);
        emit f.tree()->itemDoubleClicked(f.row("A"), 1);
        // Qt keeps the editable flag for the whole row, not for a cell, so a double click on
        // another column has to take it away again.
        QVERIFY(!(f.row("A")->flags() & Qt::ItemIsEditable));
        // The column would allow it, but the item B is not editable; both have to agree.
        emit f.tree()->itemDoubleClicked(f.row("B"), 0);
        QVERIFY(!(f.row("B")->flags() & Qt::ItemIsEditable));
    }

    void rebuildInsideAnEditLeavesTheNewRows()
    {
        Fixture f;
        // The receiver replaces all rows while the widget is still handling the edit of one of
        // them. The widget must not go back to the old row afterwards, and the new one must keep
        // the text.
        connect(&f.widget, &NTreeWidget::itemEdited, &f.widget,
                [&](NTreeItem* item, QString, QString value, bool&) {
                    // Reacts to this one text, so a further report with another value does not
                    // start a second rebuild.
                    if (value == "renamed") {
                        item->setValue("title", value);
                        emit f.model.rebuilt();
                    }
                });
        QPointer<QCheckBox> oldBox = f.widget.checkBoxOf(f.row("A"));
        f.row("A")->setText(0, "renamed");
        QCOMPARE(f.row("A")->text(0), QString("renamed"));
        // The old check box is deleted later through the event loop, so the check waits for it.
        QTRY_VERIFY(!oldBox);
    }

    void contextMenuOffersTypeThenItemActions()
    {
        Fixture f;
        NTreeItemAction open("open", "Open", ":/icons/eye.svg");
        f.model.addTypeAction("folder", &open);
        f.a->addAction("own", "Own");
        QStringList offered;
        int index = 1;
        // Takes the place of showing the menu, which would wait for a user. It notes what is
        // offered and returns the chosen action.
        NTreeWidget::setMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
            for (QAction* action : menu.actions())
                offered << action->text();
            // An index beyond the last action gives null, which stands for a menu closed without a
            // choice.
            return menu.actions().value(index);
        });
        QSignalSpy invoked(&f.widget, &NTreeWidget::actionInvoked);
        f.widget.handleContextMenu(centreOf(f.tree(), f.row("A")));
        // Actions of the type come before those of the item, so index 1 chooses "Own".
        QCOMPARE(offered, QStringList({"Open", "Own"}));
        QCOMPARE(invoked.count(), 1);
        QCOMPARE(invoked.at(0).at(0).value<NTreeItem*>(), f.a);
        QCOMPARE(invoked.at(0).at(1).value<NTreeItemAction*>()->id, QString("own"));

        // Nothing for a row without actions.
        offered.clear();
        // B has the type "file", for which no actions are set, and none of its own. The menu is
        // not shown, so the list stays empty.
        f.widget.handleContextMenu(centreOf(f.tree(), f.row("B")));
        QVERIFY(offered.isEmpty());
        QCOMPARE(invoked.count(), 1);
    }

    void contextChoiceSurvivesARebuildWhileTheMenuIsOpen()
    {
        Fixture f;
        f.a->addAction("own", "Own");
        NTreeWidget::setMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
            // Another part of the program replaces the items meanwhile.
            NTreeItem* replacement = new NTreeItem("A", "folder");
            replacement->addAction("own", "Own");
            // Takes A and B out of root without deleting them, so both have to be deleted by hand.
            f.root->clear(false);
            // Deletes A alone. Its children a1 and a2 live on and are deleted at the end of the
            // case.
            delete f.a;
            f.a = replacement;
            f.root->addItem(replacement);
            emit f.model.rebuilt();
            // The menu and its actions must still be valid after the rebuild, though the item they
            // were made for is gone.
            return menu.actions().value(0);
        });
        QSignalSpy invoked(&f.widget, &NTreeWidget::actionInvoked);
        NTreeItem* a1 = f.a1;
        NTreeItem* a2 = f.a2;
        f.widget.handleContextMenu(centreOf(f.tree(), f.row("A")));
        QCOMPARE(invoked.count(), 1);
        // The item is looked up again by its id after the choice, so the replacement for A is
        // reported, together with its own action.
        QCOMPARE(invoked.at(0).at(0).value<NTreeItem*>(), f.a);
        QCOMPARE(invoked.at(0).at(1).value<NTreeItemAction*>(), f.a->actions().first());
        // The items the rebuild took out of the tree, which no longer owns them.
        delete a1;
        delete a2;
        delete f.b;
    }

    void dropsNeedAReceiverThatAccepts()
    {
        // Outside a real drag the application routes no move or drop events to
        // a view that refused the enter event, so the handlers are called directly.
        ProbeTree tree;
        tree.setColumnCount(1);
        auto* folder = new QTreeWidgetItem(QStringList{"folder"});
        auto* file = new QTreeWidgetItem(QStringList{"file"});
        auto* moving = new QTreeWidgetItem(QStringList{"moving"});
        folder->setFlags(folder->flags() | Qt::ItemIsDropEnabled);
        // Qt lets a new row accept drops by default, so the flag has to be cleared for the file.
        file->setFlags(file->flags() & ~Qt::ItemIsDropEnabled);
        tree.addTopLevelItems({folder, file, moving});
        tree.resize(300, 200);
        tree.show();
        QSignalSpy started(&tree, &EnhancedTreeWidget::dragStarted);
        QStringList asked;
        bool agree = false;
        connect(&tree, &EnhancedTreeWidget::drag, &tree,
                [&](QTreeWidgetItem* dragee, QTreeWidgetItem* destination, bool& accept) {
                    asked << dragee->text(0) + "->" + destination->text(0);
                    accept = agree;
                });
        QMimeData mime;
        const QPoint onFolder = centreOf(&tree, folder);

        QDragMoveEvent stray(onFolder, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // No drag has begun yet, so there is no dragged row and the move is refused.
        tree.dragMoveEvent(&stray);
        QVERIFY(!stray.isAccepted());

        // Selects another row first, to show that the start of a drag replaces the selection.
        file->setSelected(true);
        QDragEnterEvent enter(centreOf(&tree, moving), Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        tree.dragEnterEvent(&enter);
        // The row under the enter event becomes the dragged one and is kept until the drop.
        QCOMPARE(tree.currentDragee(), moving);
        QCOMPARE(started.count(), 1);
        QCOMPARE(tree.selectedItems(), QList<QTreeWidgetItem*>({moving}));

        QDragMoveEvent overFile(centreOf(&tree, file), Qt::MoveAction, &mime, Qt::LeftButton,
                                Qt::NoModifier);
        // The row must accept drops by its flags. Refusing also sets the action to ignore.
        tree.dragMoveEvent(&overFile);
        QVERIFY(!overFile.isAccepted());
        QCOMPARE(overFile.dropAction(), Qt::IgnoreAction);
        QDragMoveEvent overFolder(onFolder, Qt::MoveAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
        tree.dragMoveEvent(&overFolder);
        QVERIFY(overFolder.isAccepted());
        QCOMPARE(overFolder.dropAction(), Qt::MoveAction);

        QDropEvent drop(onFolder, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        tree.dropEvent(&drop);
        // The single entry comes from the drop; the moves before it asked nobody.
        QCOMPARE(asked, QStringList({"moving->folder"}));
        QVERIFY(!drop.isAccepted());
        // The dragged row is forgotten after a refused drop as well, and the rows stay where they
        // were.
        QCOMPARE(tree.currentDragee(), nullptr);
        QCOMPARE(tree.topLevelItemCount(), 3);
        QCOMPARE(folder->childCount(), 0);

        // A drop outside any row asks nobody.
        tree.dragEnterEvent(&enter);
        QDropEvent nowhere(QPoint(5, tree.viewport()->height() - 2), Qt::MoveAction, &mime,
                           Qt::LeftButton, Qt::NoModifier);
        tree.dropEvent(&nowhere);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(tree.currentDragee(), nullptr);
    }

    void dragsAreReportedWithTheirItems()
    {
        Fixture f;
        f.row("A")->setExpanded(true);
        // The cast relies on the widget creating its tree as an EnhancedTreeWidget, whose signals
        // are not visible through QTreeWidget.
        auto* tree = static_cast<EnhancedTreeWidget*>(f.tree());
        emit tree->dragStarted(f.row("A"));
        // Starting a drag selects the row with its children, as a click does.
        QCOMPARE(f.selectedIds(), QStringList({"A", "a1", "a2"}));

        QStringList asked;
        // The tree speaks of rows and the widget of items. The answer given here has to pass
        // through both signals back to the variable below.
        connect(&f.widget, &NTreeWidget::drag, &f.widget,
                [&](NTreeItem* dragee, NTreeItem* destination, bool& accept) {
                    asked << dragee->id() + "->" + destination->id();
                    accept = true;
                });
        bool accept = false;
        emit tree->drag(f.row("a1"), f.row("root"), accept);
        QCOMPARE(asked, QStringList({"a1->root"}));
        QVERIFY(accept);

        // A row whose item the model no longer knows asks nobody.
        QTreeWidgetItem stranger(QStringList{"stranger"});
        // Carries an id in the usual place that belongs to no item in the model.
        stranger.setData(100, 100, "unknown");
        accept = false;
        emit tree->drag(&stranger, f.row("root"), accept);
        QCOMPARE(asked.size(), 1);
        QVERIFY(!accept);
    }

    void columnsKeepTheirMinimumWidth()
    {
        Fixture f;
        QHeaderView* header = f.tree()->header();
        header->resizeSection(0, 80);
        // Sets the width and also the lower limit for later changes.
        f.widget.setColumnWidth(0, 200);
        QCOMPARE(header->sectionSize(0), 200);
        header->resizeSection(0, 120);
        // The attempt to shrink to 120 is set back to 200, while 260 is above the limit and stays.
        QCOMPARE(header->sectionSize(0), 200);
        header->resizeSection(0, 260);
        QCOMPARE(header->sectionSize(0), 260);
        // A column that does not exist must be ignored.
        f.widget.setColumnWidth(9, 50);
    }

    void updateItemRewritesAllButTheFirstColumn()
    {
        Fixture f;
        f.a->setValue("title", "new title");
        f.a->setValue("Name", "new name");
        f.widget.updateItem(f.a);
        // The first column keeps its old text although the item has a new title, so after a change
        // of title the rows have to be rebuilt.
        QCOMPARE(f.row("A")->text(0), QString("A title"));
        QCOMPARE(f.row("A")->text(1), QString("new name"));
    }

    void rowIconsFollowTheThemeUntilTheRowsGo()
    {
        Fixture f;
        const QIcon light = f.row("A")->icon(0);
        QVERIFY(!light.isNull());
        const QColor lightInk = WidgetThemes::ink(light.pixmap(16, 16).toImage());
        WidgetThemes::select("dark");
        // The icon is read from the row again. No rebuild took place, so the theme change itself
        // must have replaced it.
        const QColor darkInk = WidgetThemes::ink(f.row("A")->icon(0).pixmap(16, 16).toImage());
        QCOMPARE(darkInk, QColor(Qt::white));
        QVERIFY(lightInk != darkInk);
        // Old rows are gone after a rebuild; a theme change must not reach them.
        f.widget.rebuild();
        // Carries out pending deletions now instead of waiting for the event loop, so the old
        // rows' objects are gone before the theme changes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WidgetThemes::select("light");
        QCOMPARE(WidgetThemes::ink(f.row("A")->icon(0).pixmap(16, 16).toImage()), lightInk);
        // No icon is set for the type "file".
        QVERIFY(f.row("C")->icon(0).isNull());
    }

    void aDeletedModelLeavesNoDanglingLookups()
    {
        NTreeWidget widget;
        auto* model = new NTreeModel;
        model->addColumn("title", "Title");
        model->addItem(new NTreeItem("only", "file"));
        widget.setModel(model);
        QVERIFY(widget.rowOf("only"));
        // Items go first, then the model, and the widget is told to do nothing in between. It must
        // notice the deletion by itself.
        model->clear(true);
        delete model;
        QCOMPARE(widget.getModel(), nullptr);
        // The calls from here on run without a model and must simply find nothing.
        QVERIFY(widget.selectedItems().isEmpty());
        widget.selectItem("only");
        widget.rebuild();
        QCOMPARE(widget.treeWidget()->topLevelItemCount(), 0);
    }

    void withoutAModelTheTreeIsEmpty()
    {
        Fixture f;
        QSignalSpy changed(&f.widget, &NTreeWidget::selectionChanged);
        f.widget.setModel(nullptr);
        QCOMPARE(f.tree()->topLevelItemCount(), 0);
        // Taking the model away is reported once, as the rows vanish and the selection with them.
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.widget.selectedItems().isEmpty());
        // The widget must no longer listen to the model it has given up, which still holds its
        // items here.
        emit f.model.rebuilt();
        QCOMPARE(f.tree()->topLevelItemCount(), 0);
        f.widget.handleContextMenu(QPoint(5, 5));
    }
};

TARVEX_TEST_MAIN(TestTreeWidget)
#include "tst_treewidget.moc"
