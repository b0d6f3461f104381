/*
 * Lets rows be rearranged by dragging, with a signal handler deciding on each drop, and lets the
 * rows be taken out while one is being edited. Drag enter picks the dragged row, drag move shows
 * whether the target takes drops, and the drop asks through the drag signal. Editors gathered by
 * takeAllRows are recognised later in closeEditor.
 */
#include "widgets/tree/EnhancedTreeWidget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>

EnhancedTreeWidget::EnhancedTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    viewport()->setAcceptDrops(true);
}

QList<QTreeWidgetItem*> EnhancedTreeWidget::takeAllRows()
{
    releasedEditors.removeAll(nullptr);
    // A rebuild while an edit is committed: the delegate closes the editor
    // after the rows are gone, and the view no longer knows it by then.
    if (state() == QAbstractItemView::EditingState)
        for (int i = 0; i < topLevelItemCount(); ++i)
            collectEditors(topLevelItem(i));
    // The rows are detached, not deleted; the caller now owns them.
    return invisibleRootItem()->takeChildren();
}

// Must run while the rows are still in the tree, since itemWidget finds an editor through the
// row's place there.
void EnhancedTreeWidget::collectEditors(QTreeWidgetItem* row)
{
    for (int column = 0; column < columnCount(); ++column)
        if (QWidget* editor = itemWidget(row, column))
            releasedEditors.append(editor);
    for (int i = 0; i < row->childCount(); ++i)
        collectEditors(row->child(i));
}

void EnhancedTreeWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor && releasedEditors.removeAll(editor) > 0) {
        // The base class is bypassed for such an editor, so the editing state is reset here; the
        // view starts no new edit while it lasts.
        if (state() == QAbstractItemView::EditingState)
            setState(QAbstractItemView::NoState);
        return;
    }
    QTreeWidget::closeEditor(editor, hint);
}

void EnhancedTreeWidget::mousePressEvent(QMouseEvent* event)
{
    pressPosition = event->globalPosition().toPoint();
    pressModifiers = event->modifiers();
    QTreeWidget::mousePressEvent(event);
}

void EnhancedTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    clearSelection();
    // Over empty space this is null, and both the move and the drop are then refused.
    dragee = itemAt(event->position().toPoint());
    if (dragee) {
        dragee->setSelected(true);
        emit dragStarted(dragee);
    }
    QTreeWidget::dragEnterEvent(event);
}

void EnhancedTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!dragee) {
        event->ignore();
        return;
    }
    QTreeWidget::dragMoveEvent(event);
    // Comes after the base class so that this decision on the row overrides its own.
    if (QTreeWidgetItem* row = itemAt(event->position().toPoint())) {
        if (row->flags().testFlag(Qt::ItemIsDropEnabled)) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->setDropAction(Qt::IgnoreAction);
            event->ignore();
        }
    }
}

void EnhancedTreeWidget::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* row = itemAt(event->position().toPoint());
    QTreeWidgetItem* moving = dragee;
    // Cleared before the signal, so no stale pointer remains if a handler rebuilds the rows.
    dragee = nullptr;
    // Refusal is the default: without a handler that sets accept, or with no row under the
    // pointer, the event is ignored and nothing moves.
    bool accept = false;
    if (moving && row)
        emit drag(moving, row, accept);
    if (accept)
        QTreeWidget::dropEvent(event);
    else
        event->ignore();
}
