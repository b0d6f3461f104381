#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QTreeWidget>

// A tree widget that moves rows by internal drag and drop, reports the start
// of a drag and lets its listeners veto each drop before it happens.
class EnhancedTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit EnhancedTreeWidget(QWidget* parent = nullptr);

    QTreeWidgetItem* currentDragee() const { return dragee; }
    // Takes every row out of the tree, the caller owning them from now on. A cell
    // editor open on one of them goes with its row without a close of its own.
    QList<QTreeWidgetItem*> takeAllRows();
    // Where and with which keys the last mouse press happened, in global coordinates.
    QPoint lastPressPosition() const { return pressPosition; }
    Qt::KeyboardModifiers lastPressModifiers() const { return pressModifiers; }

signals:
    // Receivers must be connected directly: accept is read right after the emission.
    void drag(QTreeWidgetItem* dragee, QTreeWidgetItem* destination, bool& accept);
    void dragStarted(QTreeWidgetItem* dragee);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void collectEditors(QTreeWidgetItem* row);

    QTreeWidgetItem* dragee = nullptr;
    QList<QPointer<QWidget>> releasedEditors;
    QPoint pressPosition;
    Qt::KeyboardModifiers pressModifiers;
};
