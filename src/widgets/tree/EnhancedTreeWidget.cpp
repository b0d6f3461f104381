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

void EnhancedTreeWidget::mousePressEvent(QMouseEvent* event)
{
    pressPosition = event->globalPosition().toPoint();
    pressModifiers = event->modifiers();
    QTreeWidget::mousePressEvent(event);
}

void EnhancedTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    clearSelection();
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
    dragee = nullptr;
    bool accept = false;
    if (moving && row)
        emit drag(moving, row, accept);
    if (accept)
        QTreeWidget::dropEvent(event);
    else
        event->ignore();
}
