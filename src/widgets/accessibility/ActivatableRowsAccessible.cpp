#include "widgets/accessibility/ActivatableRowsAccessible.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QStringList>
#include <QWindow>

namespace {

constexpr char MarkProperty[] = "activatableRows";

QAccessibleInterface* rowsFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType() || !object->property(MarkProperty).toBool())
        return nullptr;
    auto* view = qobject_cast<QAbstractItemView*>(object);
    return view ? new ActivatableRowsAccessible(view) : nullptr;
}

// One row of the view, read live from its model.
class ActivatableRow : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ActivatableRow(QAbstractItemView* view, int row) : view(view), row(row) {}

    int rowNumber() const { return row; }

    bool isValid() const override { return index().isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return view ? view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        const QModelIndex at = index();
        if (!at.isValid())
            return QString();
        switch (kind) {
        case QAccessible::Name: {
            const QString name = at.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? at.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return at.data(Qt::AccessibleDescriptionRole).toString();
        case QAccessible::Help:
            return at.data(Qt::WhatsThisRole).toString();
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        const QModelIndex at = index();
        if (!at.isValid())
            return QRect();
        const QRect area = view->visualRect(at);
        return QRect(view->viewport()->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QModelIndex at = index();
        if (!at.isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = view->selectionModel() && view->selectionModel()->isSelected(at);
        state.focused = view->hasFocus() && view->currentIndex() == at;
        state.offscreen = !view->viewport()->rect().intersects(view->visualRect(at));
        state.disabled = !view->isEnabled();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QStringList keyBindingsForAction(const QString& action) const override
    {
        return action == pressAction() ? QStringList{QStringLiteral("Return")} : QStringList();
    }
    void doAction(const QString& action) override
    {
        const QModelIndex at = index();
        if (!at.isValid() || !view->isEnabled())
            return;
        if (action == setFocusAction()) {
            view->setFocus(Qt::OtherFocusReason);
            view->setCurrentIndex(at);
        } else if (action == pressAction()) {
            // What Enter does: the row becomes current and is activated.
            view->setCurrentIndex(at);
            emit view->activated(at);
        }
    }

private:
    QModelIndex index() const
    {
        if (!view || !view->model())
            return QModelIndex();
        return view->model()->index(row, 0, view->rootIndex());
    }

    QPointer<QAbstractItemView> view;
    int row;
};

} // namespace

ActivatableRowsAccessible::ActivatableRowsAccessible(QAbstractItemView* view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

ActivatableRowsAccessible::~ActivatableRowsAccessible()
{
    for (const QAccessible::Id id : std::as_const(rows))
        QAccessible::deleteAccessibleInterface(id);
}

void ActivatableRowsAccessible::Mark(QAbstractItemView* view)
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(rowsFactory);
    }
    view->setProperty(MarkProperty, true);
}

QAbstractItemView* ActivatableRowsAccessible::view() const
{
    return static_cast<QAbstractItemView*>(widget());
}

int ActivatableRowsAccessible::childCount() const
{
    const QAbstractItemModel* model = view()->model();
    return model ? model->rowCount(view()->rootIndex()) : 0;
}

QAccessibleInterface* ActivatableRowsAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    const auto known = rows.constFind(index);
    if (known != rows.constEnd())
        return QAccessible::accessibleInterface(known.value());
    auto* row = new ActivatableRow(view(), index);
    rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

int ActivatableRowsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
        return -1;
    const int row = static_cast<const ActivatableRow*>(child)->rowNumber();
    return row < childCount() ? row : -1;
}

QAccessibleInterface* ActivatableRowsAccessible::childAt(int x, int y) const
{
    const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return at.isValid() ? child(at.row()) : nullptr;
}

QAccessibleInterface* ActivatableRowsAccessible::focusChild() const
{
    const QModelIndex current = view()->currentIndex();
    return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
}
