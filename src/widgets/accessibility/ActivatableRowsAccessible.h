#pragma once

#include <QAccessibleWidget>
#include <QHash>

class QAbstractItemView;

// A list whose rows are picked with Enter or a click, as a screen reader meets it: each row
// is an item named by the model's accessible text, with its accessible description, that
// can be pressed to do what Enter does on it. Qt's own rows offer only to toggle their
// selection, so a row could be read but not picked from the accessibility bus. Rows are
// made when first asked for, so a list of thousands opens as fast as a short one.
class ActivatableRowsAccessible : public QAccessibleWidget
{
public:
    explicit ActivatableRowsAccessible(QAbstractItemView* view);
    ~ActivatableRowsAccessible() override;

    // Gives the view this interface; call before the view is first shown.
    static void Mark(QAbstractItemView* view);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    QAbstractItemView* view() const;

    mutable QHash<int, QAccessible::Id> rows;
};
