/*
 * Lays out widgets in a row or column and keeps a matching list, so they can be reached by index.
 * An inner box layout holds the items, and an outer one adds a stretch after it that takes the
 * spare room. The list does not own the items: they are children of the panel, and their destroyed
 * signal, remove or clear takes the entries out.
 */
#include "widgets/layout/NStackPanel.h"

NStackPanel::NStackPanel(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), currentOrientation(orientation)
{
    setContentsMargins(0, 0, 0, 0);
    outer = new QBoxLayout(boxOrientation(), this);
    outer->setContentsMargins(0, 0, 0, 0);
    inner = new QBoxLayout(boxOrientation());
    inner->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(inner, 0);
    outer->addStretch(100);
}

NStackPanel::~NStackPanel()
{
    // The items die after this part of the panel; they must not reach the list.
    for (QWidget* widget : std::as_const(items))
        disconnect(widget, &QObject::destroyed, this, nullptr);
}

void NStackPanel::add(QWidget* widget)
{
    if (!widget)
        return;
    inner->addWidget(widget, 0);
    items.append(widget);
    // An item deleted by its owner must not stay in the list.
    connect(widget, &QObject::destroyed, this, [this, widget]() { items.removeAll(widget); });
}

NStackPanel& NStackPanel::operator<<(QWidget* widget)
{
    add(widget);
    return *this;
}

QWidget* NStackPanel::at(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

void NStackPanel::forget(QWidget* widget)
{
    // Cut first, so a widget that has left the panel cannot edit the list when it dies later.
    disconnect(widget, &QObject::destroyed, this, nullptr);
    items.removeAll(widget);
}

void NStackPanel::remove(QWidget* widget)
{
    if (!widget || !items.contains(widget))
        return;
    forget(widget);
    // Losing the parent also takes the widget out of the layout.
    widget->setParent(nullptr);
}

void NStackPanel::clear()
{
    // forget edits items, so the loop runs over a copy.
    const QList<QWidget*> old = items;
    for (QWidget* widget : old) {
        forget(widget);
        widget->hide();
        widget->setParent(nullptr);
        // Deferred, so clear can be called from a signal of one of the items.
        widget->deleteLater();
    }
    items.clear();
}

void NStackPanel::setItemAlignment(QWidget* widget, Qt::Alignment alignment)
{
    if (widget)
        inner->setAlignment(widget, alignment);
}

void NStackPanel::setItemAlignmentByIndex(int index, Qt::Alignment alignment)
{
    if (QWidget* widget = at(index))
        inner->setAlignment(widget, alignment);
}

void NStackPanel::setItemPadding(int padding)
{
    setItemPadding(padding, padding, padding, padding);
}

void NStackPanel::setItemPadding(int left, int top, int right, int bottom)
{
    for (QWidget* widget : std::as_const(items))
        widget->setContentsMargins(left, top, right, bottom);
}

void NStackPanel::setPadding(int padding)
{
    setPadding(padding, padding, padding, padding);
}

void NStackPanel::setPadding(int left, int top, int right, int bottom)
{
    // These margins belong to the layout, so they hold for items added later too.
    inner->setContentsMargins(left, top, right, bottom);
}

void NStackPanel::setSpacing(int spacing)
{
    inner->setSpacing(spacing);
}

void NStackPanel::setOrientation(Qt::Orientation value)
{
    currentOrientation = value;
    // Both layouts turn together; otherwise the stretch would lie across the run instead of after
    // it.
    outer->setDirection(boxOrientation());
    inner->setDirection(boxOrientation());
}

QBoxLayout::Direction NStackPanel::boxOrientation() const
{
    return currentOrientation == Qt::Vertical ? QBoxLayout::TopToBottom
                                              : QBoxLayout::LeftToRight;
}
