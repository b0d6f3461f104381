/*
 * Shows a tree model as rows and turns clicks, edits, drops and menu choices into signals about
 * items. A rebuild replaces every row, and rows are tied to items only by id, so handlers look the
 * item up anew through itemOf. Selecting by click, check box or id runs through selectTree, which
 * applies the parent and child rules, and then syncSelection, which matches the boxes and emits
 * selectionChanged. A handler may cause a rebuild while it runs, so old rows outlive it until the
 * event loop is reached.
 */
#include "widgets/tree/NTreeWidget.h"

#include "widgets/theme/StyleHelper.h"
#include "widgets/tree/EnhancedTreeWidget.h"
#include "widgets/tree/NTreeItem.h"
#include "widgets/tree/NTreeModel.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMetaType>
#include <QPointer>
#include <QSet>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString WhiteIcon = QStringLiteral("#FFF");
const QString DarkIcon = QStringLiteral("#303030");

NTreeWidget::MenuRunner& menuRunner()
{
    static NTreeWidget::MenuRunner runner;
    return runner;
}

// A row whose theme link ends with it: rows die at every rebuild while their
// items usually live on.
class ThemedRow : public QTreeWidgetItem
{
public:
    explicit ThemedRow(const QStringList& texts) : QTreeWidgetItem(texts) {}

    void followTheme(const QString& icon)
    {
        // The lambda holds a bare pointer to the row, which is why its context object must not
        // outlive the row.
        themeOwner = std::make_unique<QObject>();
        StyleHelper::Link(themeOwner.get(), [this, icon]() {
            setIcon(0, StyleHelper::ColoredIcon(icon, WhiteIcon, DarkIcon));
        });
    }

private:
    std::unique_ptr<QObject> themeOwner;
};

// Holds the rows of the previous rebuild until control is back in the event
// loop: a rebuild may run inside a handler of one of those rows.
class RowGraveyard : public QObject
{
public:
    RowGraveyard(QList<QTreeWidgetItem*> rows, QObject* parent)
        : QObject(parent), rows(std::move(rows))
    {
    }
    ~RowGraveyard() override { qDeleteAll(rows); }

private:
    QList<QTreeWidgetItem*> rows;
};

QString rowId(const QTreeWidgetItem* row)
{
    return row ? row->data(NTreeWidget::IdColumn, NTreeWidget::IdRole).toString() : QString();
}

void registerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<NTreeItem*>("NTreeItem");
        qRegisterMetaType<NTreeItemAction>("TreeItemAction");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

NTreeWidget::NTreeWidget(QWidget* parent) : QWidget(parent)
{
    registerMetaTypes();
    tree = new EnhancedTreeWidget();
    tree->setStyleSheet(QStringLiteral(
        "QTextEdit { padding: 0 } QLineEdit { padding: 0 } QPlainTextEdit { padding: 0 }"));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setExpandsOnDoubleClick(false);
    tree->setContentsMargins(0, 0, 0, 0);
    tree->header()->setFirstSectionMovable(false);

    connect(tree, &QWidget::customContextMenuRequested, this, &NTreeWidget::handleContextMenu);
    connect(
        tree, &QTreeWidget::itemClicked, tree,
        [this](QTreeWidgetItem* row, int column) { onItemClicked(row, column); },
        Qt::DirectConnection);
    connect(
        tree, &QTreeWidget::itemDoubleClicked, tree,
        [this](QTreeWidgetItem* row, int column) { onItemDoubleClicked(row, column); },
        Qt::DirectConnection);
    connect(
        tree->header(), &QHeaderView::sectionResized, tree->header(),
        [this](int index, int, int) { applyMinimumWidth(index); }, Qt::DirectConnection);
    connect(
        tree, &QTreeWidget::itemChanged, tree,
        [this](QTreeWidgetItem* row, int column) { onItemChanged(row, column); },
        Qt::DirectConnection);
    connect(
        tree, &EnhancedTreeWidget::drag, tree,
        [this](QTreeWidgetItem* dragee, QTreeWidgetItem* destination, bool& accept) {
            onDrop(dragee, destination, accept);
        },
        Qt::DirectConnection);
    connect(
        tree, &EnhancedTreeWidget::dragStarted, tree,
        [this](QTreeWidgetItem* row) { selectTree(row, true, false, true, false); },
        Qt::DirectConnection);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(tree, 100);
    setContentsMargins(0, 0, 0, 0);
}

void NTreeWidget::setMenuRunner(MenuRunner runner)
{
    menuRunner() = std::move(runner);
}

void NTreeWidget::setModel(NTreeModel* value)
{
    model = value;
    connections.clear();
    if (model)
        connections << connect(model, &NTreeModel::rebuilt, this, &NTreeWidget::rebuild);
    rebuild();
}

void NTreeWidget::rebuild()
{
    // onItemChanged compares this count before and after its emission to notice that its row was
    // replaced.
    ++generation;
    const QList<QTreeWidgetItem*> old = tree->takeAllRows();
    // The tree is the parent, so the rows are also freed if it dies before the event loop runs.
    if (!old.isEmpty())
        (new RowGraveyard(old, tree))->deleteLater();
    checkBoxes.clear();
    tree->clearSelection();
    // Emitted while no rows exist, so a listener that asks for selectedItems gets an empty list.
    emit selectionChanged();
    if (!model)
        return;

    const QStringList titles = model->columnTitles();
    const QStringList ids = model->columnIds();
    const QList<int> flags = model->columnFlags();
    tree->setColumnCount(int(titles.size()));
    tree->setHeaderLabels(titles);

    QList<QTreeWidgetItem*> rows;
    for (NTreeItem* item : model->items())
        rows.append(createTreeItem(item, ids, flags));
    // Rows are built detached and inserted together. Boxes and expansion follow, because both take
    // effect only on rows inside a tree.
    tree->insertTopLevelItems(0, rows);

    tree->setSelectionMode(model->isCheckable() ? QAbstractItemView::MultiSelection
                                                : QAbstractItemView::SingleSelection);
    if (model->isCheckable())
        for (QTreeWidgetItem* row : std::as_const(rows))
            addCheckBoxes(row);
    for (QTreeWidgetItem* row : std::as_const(rows)) {
        const NTreeItem* item = itemOf(row);
        // An unflagged row ends the descent: a flagged row below it stays folded.
        if (!item || !item->hasFlag(NTreeItem::Expanded))
            continue;
        row->setExpanded(true);
        for (int i = 0; i < row->childCount(); ++i)
            expandFlagged(row->child(i));
    }
}

QTreeWidgetItem* NTreeWidget::createTreeItem(NTreeItem* item, const QStringList& columns,
                                             const QList<int>& columnFlags)
{
    auto* row = new ThemedRow(item->valueTexts(columns));
    row->setData(IdColumn, IdRole, item->id());

    QString icon = item->icon();
    if (icon.isEmpty() && model)
        icon = model->typeIcon(item->type());
    if (!icon.isEmpty())
        row->followTheme(icon);

    Qt::ItemFlags flags = row->flags();
    // Column flags 2, 0 leave the row not editable, while 0, 2 make it editable. A check-box
    // column ends the list with 0, so such rows start out not editable until a double click
    // decides anew.
    const qsizetype described = qMin(columns.size(), columnFlags.size());
    // The flag is the row's: the last described column decides.
    for (qsizetype c = 0; c < described; ++c)
        flags.setFlag(Qt::ItemIsEditable, (columnFlags.at(c) & Qt::ItemIsEditable) != 0);
    // A new row has both of these flags set, so they must be cleared as well as set.
    flags.setFlag(Qt::ItemIsDragEnabled, item->hasFlag(NTreeItem::DragEnabled));
    flags.setFlag(Qt::ItemIsDropEnabled, item->hasFlag(NTreeItem::DropEnabled));
    row->setFlags(flags);

    for (NTreeItem* child : item->items())
        row->addChild(createTreeItem(child, columns, columnFlags));
    return row;
}

// Searches the model on each call, so a row whose item has left the model yields null instead of a
// stale pointer. Of items sharing an id, the first that findItem meets is returned.
NTreeItem* NTreeWidget::itemOf(QTreeWidgetItem* row) const
{
    if (!row || !model)
        return nullptr;
    return model->findItem(rowId(row));
}

QCheckBox* NTreeWidget::checkBoxOf(QTreeWidgetItem* row) const
{
    return row ? checkBoxes.value(rowId(row)) : nullptr;
}

QTreeWidgetItem* NTreeWidget::rowOf(const QString& id) const
{
    return findRow(id, nullptr);
}

// A null row means the whole tree. The search is pre-order, unlike findItem's level-first one; the
// two agree as long as ids are unique.
QTreeWidgetItem* NTreeWidget::findRow(const QString& id, QTreeWidgetItem* row) const
{
    if (!row) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* found = findRow(id, tree->topLevelItem(i)))
                return found;
        return nullptr;
    }
    if (rowId(row) == id)
        return row;
    for (int i = 0; i < row->childCount(); ++i)
        if (QTreeWidgetItem* found = findRow(id, row->child(i)))
            return found;
    return nullptr;
}

// Selects cell by cell, since a command without the Rows flag covers only the given index. The
// view's selection mode does not limit this, so several rows can be selected even in
// single-selection mode.
void NTreeWidget::selectRow(QTreeWidgetItem* row, bool select)
{
    QItemSelectionModel* selection = tree->selectionModel();
    const auto command = select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
    for (int c = 0; c < tree->columnCount(); ++c)
        selection->select(tree->indexFromItem(row, c), command);
    if (select)
        for (QTreeWidgetItem* up = row->parent(); up; up = up->parent())
            up->setExpanded(true);
}

// Changes the row, then its children if the rules ask for it, then corrects the direct parent.
// keep spares the rest of the selection, and force takes in the children whatever the flags say.
void NTreeWidget::selectTree(QTreeWidgetItem* row, bool select, bool keep, bool notify,
                             bool force)
{
    if (!row)
        return;
    if (!keep)
        tree->clearSelection();
    selectRow(row, select);
    if (row->childCount() > 0) {
        const NTreeItem* item = itemOf(row);
        // The children are called with keep, or each would wipe its siblings, and without notify,
        // so one signal covers them all. They get no force either: grandchildren follow only if
        // selectChildren or the child's own flag asks for it.
        if (selectChildren || force || (item && item->hasFlag(NTreeItem::SelectChildren)))
            for (int i = 0; i < row->childCount(); ++i)
                selectTree(row->child(i), select, true, false, false);
        if (select)
            row->setExpanded(true);
    }
    if (QTreeWidgetItem* parent = row->parent()) {
        // A parent is selected only if all its children are. With two of three selected, adding
        // the third selects the parent, and deselecting one deselects it. While the loop above
        // selects a branch, the parent may drop out in between, but the last child brings it back.
        bool all = select;
        for (int i = 0; all && i < parent->childCount(); ++i)
            all = parent->child(i)->isSelected();
        selectRow(parent, all);
    }
    if (notify)
        syncSelection();
}

void NTreeWidget::syncSelection()
{
    QItemSelectionModel* selection = tree->selectionModel();
    const QModelIndexList remembered = selection->selectedIndexes();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (QCheckBox* box = checkBoxOf(*it)) {
            // Without the blocker, setChecked would fire toggled, which calls selectTree and leads
            // back here.
            const QSignalBlocker blocker(box);
            box->setChecked(false);
        }
    }
    selection->clearSelection();
    for (const QModelIndex& index : remembered) {
        selection->select(index, QItemSelectionModel::Select);
        if (QCheckBox* box = checkBoxOf(tree->itemFromIndex(index))) {
            const QSignalBlocker blocker(box);
            box->setChecked(true);
        }
    }
    emit selectionChanged();
}

void NTreeWidget::addCheckBoxes(QTreeWidgetItem* row)
{
    const QString id = rowId(row);
    auto* box = new QCheckBox();
    box->setToolTip(id);
    // Focus on an index widget makes its row current and selected behind the
    // selection rules; the box is for the mouse only.
    box->setFocusPolicy(Qt::NoFocus);
    tree->setItemWidget(row, tree->columnCount() - 1, box);
    // keep and force are both true: a box adds or removes its row with the children and leaves
    // other branches alone. The box is the context object, so the captured row is not used after
    // the box is gone.
    connect(box, &QCheckBox::toggled, box,
            [this, row](bool checked) { selectTree(row, checked, true, true, true); });
    checkBoxes.insert(id, box);
    for (int i = 0; i < row->childCount(); ++i)
        addCheckBoxes(row->child(i));
}

void NTreeWidget::expandFlagged(QTreeWidgetItem* row)
{
    const NTreeItem* item = itemOf(row);
    if (!item || !item->hasFlag(NTreeItem::Expanded))
        return;
    row->setExpanded(true);
    for (int i = 0; i < row->childCount(); ++i)
        expandFlagged(row->child(i));
}

void NTreeWidget::setColumnWidth(int column, int width)
{
    // The width is a lower bound. It is stored even if the column does not exist yet and then
    // applies when that section is resized.
    minColumnWidths.insert(column, width);
    applyMinimumWidth(column);
}

void NTreeWidget::applyMinimumWidth(int column)
{
    QHeaderView* header = tree->header();
    const auto minimum = minColumnWidths.constFind(column);
    if (!header || minimum == minColumnWidths.constEnd() || column >= header->count())
        return;
    // resizeSection emits sectionResized and so comes back here. With a minimum of 120, a drag to
    // 80 is set to 120, and the second pass finds 120 not below 120 and stops.
    if (header->sectionSize(column) < minimum.value())
        header->resizeSection(column, minimum.value());
}

void NTreeWidget::selectItem(const QString& id)
{
    if (!model)
        return;
    const NTreeItem* item = model->findItem(id);
    if (!item)
        return;
    if (QTreeWidgetItem* row = findRow(item->id(), nullptr))
        selectTree(row, true, false, true, item->hasFlag(NTreeItem::SelectChildren));
}

QList<NTreeItem*> NTreeWidget::selectedItems() const
{
    QStringList ids;
    for (const QModelIndex& index : tree->selectionModel()->selectedIndexes()) {
        const QString id = rowId(tree->itemFromIndex(index));
        if (!ids.contains(id))
            ids.append(id);
    }
    // The result is ordered by id as text, not by position in the tree: 10 comes before 9.
    std::sort(ids.begin(), ids.end());
    QList<NTreeItem*> items;
    if (!model)
        return items;
    for (const QString& id : std::as_const(ids))
        if (NTreeItem* item = model->findItem(id))
            items.append(item);
    return items;
}

void NTreeWidget::updateItem(NTreeItem* item)
{
    if (!item || !model)
        return;
    QTreeWidgetItem* row = findRow(item->id(), nullptr);
    if (!row)
        return;
    const QStringList ids = model->columnIds();
    // Refreshes the texts from column 1 on; column 0, the icon and the flags stay as they are.
    for (int c = 1; c < ids.size(); ++c)
        row->setText(c, item->value(ids.at(c)).toString());
}

void NTreeWidget::onItemClicked(QTreeWidgetItem* row, int column)
{
    if (!model || !model->isCheckable() || !row)
        return;
    if (column == tree->columnCount() - 1) {
        QCheckBox* box = checkBoxOf(row);
        if (!box)
            return;
        // A press on the box itself is the box's to handle.
        const QPoint local = box->mapFromGlobal(tree->lastPressPosition());
        // A square at the left end, as wide as the box is high, counts as the box. With a height
        // of 20, a press at x 12 is left to it and one at x 50 goes on to select the row.
        if (QRect(0, 0, box->height(), box->height()).contains(local))
            return;
    }
    const Qt::KeyboardModifiers keys = tree->lastPressModifiers();
    const bool keep = keys & (Qt::ControlModifier | Qt::ShiftModifier);
    // By now the view has toggled the row itself. With Ctrl or Shift that outcome is taken over;
    // without them the row is selected, even if the toggle has just deselected it.
    const bool select = keep ? row->isSelected() : true;
    selectTree(row, select, keep, true, false);
}

// Qt emits the double click before it tries to open an editor, so the flag set here decides
// whether this cell can be edited. Both the column and the item must allow it.
void NTreeWidget::onItemDoubleClicked(QTreeWidgetItem* row, int column)
{
    if (!model || !row || column < 0 || column >= model->columns().size())
        return;
    const NTreeItem* item = itemOf(row);
    const bool editable = (model->columnFlags().at(column) & Qt::ItemIsEditable)
        && item && item->hasFlag(NTreeItem::Editable);
    Qt::ItemFlags flags = row->flags();
    flags.setFlag(Qt::ItemIsEditable, editable);
    row->setFlags(flags);
}

void NTreeWidget::onItemChanged(QTreeWidgetItem* row, int column)
{
    if (!model || !row || column < 0 || column >= model->columns().size())
        return;
    NTreeItem* item = itemOf(row);
    if (!item)
        return;
    const QString columnId = model->columns().at(column)->id;
    const QString newValue = row->data(column, Qt::DisplayRole).toString();
    const quint64 before = generation;
    // Starts false, so an edit that no receiver accepts is undone below.
    bool good = false;
    emit itemEdited(item, columnId, newValue, good);
    // A receiver that rebuilt the tree has replaced this row and must set good.
    if (good || generation != before)
        return;
    row->setData(column, Qt::DisplayRole, item->value(columnId));
}

void NTreeWidget::onDrop(QTreeWidgetItem* dragee, QTreeWidgetItem* destination, bool& accept)
{
    if (!model)
        return;
    NTreeItem* moving = itemOf(dragee);
    NTreeItem* target = itemOf(destination);
    // A drop outside the rows has no target item, so accept then keeps the value the sender gave
    // it.
    if (moving && target)
        emit drag(moving, target, accept);
}

void NTreeWidget::handleContextMenu(QPoint pos)
{
    QTreeWidgetItem* row = tree->itemAt(pos);
    NTreeItem* item = itemOf(row);
    if (!item)
        return;
    const QList<NTreeItemAction*> actions = model->typeActions(item->type()) + item->actions();
    if (actions.isEmpty())
        return;
    QMenu menu;
    QMap<QAction*, int> indexes;
    QStringList actionIds;
    for (int i = 0; i < actions.size(); ++i) {
        const NTreeItemAction* action = actions.at(i);
        actionIds.append(action->id);
        const QIcon icon = action->icon.isEmpty()
            ? QIcon()
            : StyleHelper::ColoredIcon(action->icon, WhiteIcon, DarkIcon);
        QAction* entry = menu.addAction(icon, action->title);
        indexes.insert(entry, i);
    }
    StyleHelper::ShowIconsInMenu(&menu);
    // An open menu runs its own event loop, in which the tree may be rebuilt and the item deleted.
    // The id, the action ids and the guard are therefore taken before it opens.
    const QString id = item->id();
    QPointer<NTreeItem> guard(item);
    const QPoint at = tree->viewport()->mapToGlobal(pos);
    QAction* chosen = menuRunner() ? menuRunner()(menu, at) : menu.exec(at);
    if (!chosen || !indexes.contains(chosen))
        return;
    // Only the pointer is copied here. It must not be followed before the guard is checked, since
    // an item deletes its own actions.
    NTreeItemAction* action = actions.at(indexes.value(chosen));
    if (!guard) {
        // The tree was rebuilt while the menu was open, and the item's own
        // actions went with it: the same ids stand for the choice in the new tree.
        const QString chosenId = actionIds.at(indexes.value(chosen));
        item = model ? model->findItem(id) : nullptr;
        if (!item)
            return;
        action = nullptr;
        for (NTreeItemAction* candidate : model->typeActions(item->type()) + item->actions())
            if (candidate->id == chosenId) {
                action = candidate;
                break;
            }
        if (!action)
            return;
    }
    emit actionInvoked(item, action);
}
