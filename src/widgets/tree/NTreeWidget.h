#pragma once

#include "core/connections/ConnectionHelper.h"
#include "widgets/tree/NTreeModel.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class EnhancedTreeWidget;
class NTreeItem;
class QAction;
class QCheckBox;
class QMenu;
class QTreeWidgetItem;

// Shows an NTreeModel: a column per model column, a row per item with a theme-
// following icon, a check box per row when the model is checkable, each item's
// context actions, editing with a veto for the listener and subtree selection.
// Rows carry only their item's id; items are found again through the model.
class NTreeWidget : public QWidget
{
    Q_OBJECT
public:
    // The column and role under which every row keeps its item's id.
    static constexpr int IdColumn = 100;
    static constexpr int IdRole = 100;

    explicit NTreeWidget(QWidget* parent = nullptr);

    // Not owned; null empties the tree.
    void setModel(NTreeModel* model);
    NTreeModel* getModel() const { return model; }
    void setSelectChildren(bool value) { selectChildren = value; }
    // Also the column's minimum width from now on.
    void setColumnWidth(int column, int width);
    void selectItem(const QString& id);
    // Ordered by id, each item once.
    QList<NTreeItem*> selectedItems() const;
    // Rewrites the texts of columns 1 and later from the item's values.
    void updateItem(NTreeItem* item);

    EnhancedTreeWidget* treeWidget() const { return tree; }
    QCheckBox* checkBoxOf(QTreeWidgetItem* row) const;
    QTreeWidgetItem* rowOf(const QString& id) const;

    // Runs a context menu and returns the chosen action; the default runs it
    // modally. Tests install one that answers at once; empty restores the default.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPosition)>;
    static void setMenuRunner(MenuRunner runner);

signals:
    void actionInvoked(NTreeItem* item, NTreeItemAction* action);
    void selectionChanged();
    // Receivers must be connected directly and set good to keep the new text;
    // every data change of a row arrives here, so an unchanged text means nothing.
    void itemEdited(NTreeItem* item, QString column, QString newValue, bool& good);
    void drag(NTreeItem* dragee, NTreeItem* destination, bool& accept);

public slots:
    void rebuild();
    void handleContextMenu(QPoint pos);

protected:
    QTreeWidgetItem* createTreeItem(NTreeItem* item, const QStringList& columns,
                                    const QList<int>& columnFlags);

private:
    NTreeItem* itemOf(QTreeWidgetItem* row) const;
    QTreeWidgetItem* findRow(const QString& id, QTreeWidgetItem* row) const;
    void selectRow(QTreeWidgetItem* row, bool select);
    void selectTree(QTreeWidgetItem* row, bool select, bool keep, bool notify, bool force);
    void syncSelection();
    void addCheckBoxes(QTreeWidgetItem* row);
    void expandFlagged(QTreeWidgetItem* row);
    void applyMinimumWidth(int column);
    void onItemClicked(QTreeWidgetItem* row, int column);
    void onItemDoubleClicked(QTreeWidgetItem* row, int column);
    void onItemChanged(QTreeWidgetItem* row, int column);
    void onDrop(QTreeWidgetItem* dragee, QTreeWidgetItem* destination, bool& accept);

    EnhancedTreeWidget* tree = nullptr;
    QPointer<NTreeModel> model;
    QMap<QString, QCheckBox*> checkBoxes;
    bool selectChildren = true;
    QMap<int, int> minColumnWidths;
    ConnectionHelper connections;
    // Counts rebuilds, so a handler can tell that its row was replaced meanwhile.
    quint64 generation = 0;
};
