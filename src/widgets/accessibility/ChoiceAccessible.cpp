#include "widgets/accessibility/ChoiceAccessible.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QComboBox>
#include <QLineEdit>

namespace {

QAccessibleInterface* choiceFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType())
        return nullptr;
    return new ChoiceAccessible(static_cast<QComboBox*>(object));
}

} // namespace

ChoiceAccessible::ChoiceAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox)
{
    // A screen reader tells the value by the entry selected in the box's list, which the
    // box itself selects only while its list is open.
    const auto selectChosen = [box] {
        QItemSelectionModel* selection = box->view() ? box->view()->selectionModel() : nullptr;
        if (!selection)
            return;
        const QModelIndex chosen =
            box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
        if (chosen.isValid())
            selection->select(chosen, QItemSelectionModel::ClearAndSelect);
        else
            selection->clearSelection();
    };
    selectChosen();
    QObject::connect(box, &QComboBox::currentIndexChanged, box, selectChosen);
}

void ChoiceAccessible::Install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(choiceFactory);
}

QComboBox* ChoiceAccessible::box() const
{
    return static_cast<QComboBox*>(widget());
}

QString ChoiceAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text()
                                                        : box()->currentText();
    // The name: the box's own, or its label's.
    return QAccessibleWidget::text(kind);
}

// The list of entries, and the field of a box one may type into.
int ChoiceAccessible::childCount() const
{
    return box()->isEditable() ? 2 : 1;
}

QAccessibleInterface* ChoiceAccessible::child(int index) const
{
    if (index == 0)
        return QAccessible::queryAccessibleInterface(box()->view());
    if (index == 1 && box()->isEditable())
        return QAccessible::queryAccessibleInterface(box()->lineEdit());
    return nullptr;
}

int ChoiceAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    if (child->object() == box()->view())
        return 0;
    if (box()->isEditable() && child->object() == box()->lineEdit())
        return 1;
    return -1;
}

QAccessibleInterface* ChoiceAccessible::childAt(int x, int y) const
{
    QLineEdit* field = box()->isEditable() ? box()->lineEdit() : nullptr;
    if (field && QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(x, y))
        return child(1);
    return nullptr;
}

QAccessibleInterface* ChoiceAccessible::focusChild() const
{
    // The box is its field's focus proxy; what takes the keys is the field.
    return box()->isEditable() ? child(1) : nullptr;
}

QStringList ChoiceAccessible::actionNames() const
{
    return {showMenuAction(), increaseAction(), decreaseAction()};
}

void ChoiceAccessible::doAction(const QString& action)
{
    QComboBox* choice = box();
    if (action == showMenuAction() || action == pressAction()) {
        if (choice->view()->isVisible())
            choice->hidePopup();
        else
            choice->showPopup();
    } else if (action == increaseAction()) {
        if (choice->currentIndex() < choice->count() - 1)
            choice->setCurrentIndex(choice->currentIndex() + 1);
    } else if (action == decreaseAction()) {
        if (choice->currentIndex() > 0)
            choice->setCurrentIndex(choice->currentIndex() - 1);
    }
}
