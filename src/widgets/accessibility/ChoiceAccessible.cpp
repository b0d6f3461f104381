#include "widgets/accessibility/ChoiceAccessible.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QItemSelectionModel>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPersistentModelIndex>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

QAccessibleInterface* choiceFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType())
        return nullptr;
    return new ChoiceAccessible(static_cast<QComboBox*>(object));
}

// What stands before item i of the layout: the item before it in its line, or the cell
// left of it in a grid. False for the first of a line, which has nothing before it there.
bool placedBefore(QLayout* layout, int i, QWidget** before)
{
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QLayoutItem* left = column > 0 ? grid->itemAtPosition(row, column - 1) : nullptr;
        *before = left ? left->widget() : nullptr;
        return column > 0;
    }
    if (i > 0 && qobject_cast<QBoxLayout*>(layout)) {
        *before = layout->itemAt(i - 1)->widget();
        return true;
    }
    return false;
}

// Whether the layout, or one nested in it, holds the widget.
bool holds(QLayout* layout, QWidget* widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || (item->layout() && holds(item->layout(), widget)))
            return true;
    }
    return false;
}

// The widget laid out just before the given one: before it in its line or left of it in a
// grid; for the first of a nested line, what stands before that line.
QWidget* laidOutBefore(QLayout* layout, QWidget* widget, bool* placed)
{
    *placed = false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() != widget && !(item->layout() && holds(item->layout(), widget)))
            continue;
        if (item->layout()) {
            QWidget* inner = laidOutBefore(item->layout(), widget, placed);
            if (*placed)
                return inner;
        }
        QWidget* before = nullptr;
        *placed = placedBefore(layout, i, &before);
        return before;
    }
    return nullptr;
}

// The text of a label laid out just before the box: how a form that links no label to its
// box still shows the box's name (the file dialogs' "Look in:" and "Files of type:").
QString labelBefore(QComboBox* box)
{
    QWidget* parent = box->parentWidget();
    QLayout* layout = parent ? parent->layout() : nullptr;
    bool placed = false;
    QWidget* before = layout ? laidOutBefore(layout, box, &placed) : nullptr;
    auto* label = qobject_cast<QLabel*>(before);
    if (!label || label->isHidden() || (label->buddy() && label->buddy() != box))
        return QString();
    QString text = label->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return Qt::mightBeRichText(text) ? QString() : text.trimmed();
}

// Calls the step whenever the watched widget is drawn.
class OnPaint : public QObject
{
public:
    OnPaint(QWidget* watched, std::function<void()> step) : QObject(watched), step(std::move(step))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            step();
        return false;
    }

private:
    std::function<void()> step;
};

} // namespace

ChoiceAccessible::ChoiceAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox)
{
    // A screen reader tells the value by the entry selected in the box's list, which the
    // box itself selects only while its list is open. The list tells the bus of a change
    // of selection only while it is shown, so a reader keeps the mark it saw last unless
    // told here: the entry that lost the mark and the one that took it.
    // Marked already when this interface is made: nothing to tell of then.
    auto marked = std::make_shared<QPersistentModelIndex>(
        box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex()));
    const auto selectChosen = [box, marked] {
        QAbstractItemView* list = box->view();
        QItemSelectionModel* selection = list ? list->selectionModel() : nullptr;
        if (!selection)
            return;
        const QModelIndex chosen =
            box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
        if (chosen.isValid())
            selection->select(chosen, QItemSelectionModel::ClearAndSelect);
        else
            selection->clearSelection();
        const QPersistentModelIndex before = *marked;
        *marked = chosen;
        if (list->isVisible() || before == chosen)
            return;
        const auto tell = [list](const QModelIndex& index, QAccessible::Event kind) {
            QAccessibleEvent event(list, kind);
            event.setChild(index.row());
            QAccessible::updateAccessibility(&event);
        };
        if (before.isValid())
            tell(before, QAccessible::SelectionRemove);
        if (chosen.isValid())
            tell(chosen, QAccessible::SelectionAdd);
    };
    selectChosen();
    QObject::connect(box, &QComboBox::currentIndexChanged, box, selectChosen);
    // A form that sets the box with its signals blocked changes the entry shown without a
    // word; the box is drawn anew with it, and the mark follows then.
    new OnPaint(box, selectChosen);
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

QString ChoiceAccessible::entry() const
{
    return box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text()
                                                    : box()->currentText();
}

QString ChoiceAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return entry();
    // The name: the box's own, or its label's.
    const QString name = QAccessibleWidget::text(kind);
    if (kind == QAccessible::Name && name.isEmpty())
        return labelBefore(box());
    return name;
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

void* ChoiceAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // A box one may type into has its field for text, as its second child.
    if (type == QAccessible::TextInterface && !box()->isEditable())
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void ChoiceAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
}

int ChoiceAccessible::selectionCount() const
{
    return 0;
}

void ChoiceAccessible::addSelection(int, int) {}

void ChoiceAccessible::removeSelection(int) {}

void ChoiceAccessible::setSelection(int, int, int) {}

int ChoiceAccessible::cursorPosition() const
{
    return 0;
}

void ChoiceAccessible::setCursorPosition(int) {}

QString ChoiceAccessible::text(int startOffset, int endOffset) const
{
    const QString shown = entry();
    if (startOffset < 0 || startOffset > shown.size())
        return QString();
    if (endOffset < 0 || endOffset > shown.size())
        endOffset = int(shown.size());
    return shown.mid(startOffset, std::max(0, endOffset - startOffset));
}

int ChoiceAccessible::characterCount() const
{
    return int(entry().size());
}

QRect ChoiceAccessible::characterRect(int) const
{
    return QRect();
}

int ChoiceAccessible::offsetAtPoint(const QPoint&) const
{
    return -1;
}

void ChoiceAccessible::scrollToSubstring(int, int) {}

QString ChoiceAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
