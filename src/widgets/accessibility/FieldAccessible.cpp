#include "widgets/accessibility/FieldAccessible.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

QAccessibleInterface* fieldFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QLineEdit") || !object || !object->isWidgetType())
        return nullptr;
    auto* field = static_cast<QLineEdit*>(object);
    // A number or choice box speaks for its own field; an editable field keeps Qt's
    // interface, which edits through the bus too.
    QWidget* box = field->parentWidget();
    if (!field->isReadOnly() || qobject_cast<QAbstractSpinBox*>(box)
        || qobject_cast<QComboBox*>(box))
        return nullptr;
    return new FieldAccessible(field);
}

} // namespace

FieldAccessible::FieldAccessible(QLineEdit* field)
    : QAccessibleWidget(field, QAccessible::EditableText)
{
}

void FieldAccessible::Install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(fieldFactory);
}

void FieldAccessible::Refresh(QLineEdit* field)
{
    // Qt makes a field's interface as the field is made, editable; the one that fits its
    // state now is made at the next question.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
    const bool ours = dynamic_cast<FieldAccessible*>(face) != nullptr;
    if (face && ours != field->isReadOnly())
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

QLineEdit* FieldAccessible::field() const
{
    return static_cast<QLineEdit*>(widget());
}

void* FieldAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State FieldAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = field()->isReadOnly();
    state.editable = !state.readOnly;
    state.selectableText = true;
    state.passwordEdit = field()->echoMode() != QLineEdit::Normal;
    return state;
}

QString FieldAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return field()->displayText();
    const QString text = QAccessibleWidget::text(kind);
    return kind == QAccessible::Name && text.isEmpty() ? field()->placeholderText() : text;
}

void FieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !field()->hasSelectedText())
        return;
    *startOffset = field()->selectionStart();
    *endOffset = field()->selectionEnd();
}

int FieldAccessible::selectionCount() const
{
    return field()->hasSelectedText() ? 1 : 0;
}

void FieldAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void FieldAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        field()->deselect();
}

void FieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        field()->setSelection(startOffset, endOffset - startOffset);
}

int FieldAccessible::cursorPosition() const
{
    return field()->cursorPosition();
}

void FieldAccessible::setCursorPosition(int position)
{
    field()->setCursorPosition(position);
}

QString FieldAccessible::text(int startOffset, int endOffset) const
{
    if (startOffset > endOffset)
        return QString();
    return field()->displayText().mid(startOffset, endOffset - startOffset);
}

int FieldAccessible::characterCount() const
{
    return int(field()->displayText().size());
}

QRect FieldAccessible::characterRect(int offset) const
{
    const QString shown = field()->displayText();
    if (offset < 0 || offset >= shown.size())
        return QRect();
    // Measured from the start of the text; a field scrolled sideways shifts it.
    const QFontMetrics metrics = field()->fontMetrics();
    const QRect area = field()->contentsRect();
    const int x = area.left() + field()->textMargins().left()
                  + metrics.horizontalAdvance(shown.left(offset));
    const QRect local(x, area.top(), metrics.horizontalAdvance(shown.at(offset)), area.height());
    return QRect(field()->mapToGlobal(local.topLeft()), local.size());
}

int FieldAccessible::offsetAtPoint(const QPoint& point) const
{
    return field()->cursorPositionAt(field()->mapFromGlobal(point));
}

void FieldAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    field()->setCursorPosition(endIndex);
    field()->setCursorPosition(startIndex);
}

QString FieldAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
