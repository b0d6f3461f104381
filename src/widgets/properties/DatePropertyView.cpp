/*
 * Edits a date in a box with a calendar pop-up and keeps box and description in step.
 * metaValueChanged sets the box with its signals blocked, so a date coming in is not written back.
 */
#include "widgets/properties/DatePropertyView.h"

#include "core/settings/AbstractMetaDescription.h"

#include <QDateEdit>
#include <QHBoxLayout>

DatePropertyView::DatePropertyView(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    editor = new QDateEdit();
    adoptEditor(editor);
    editor->setCalendarPopup(true);
    // Set before the connect below, so showing the stored date writes nothing.
    editor->setDate(description->getValue().toDate());
    connect(editor, &QDateEdit::dateChanged, this, [this](QDate date) {
        const QSignalBlocker blocker(editor);
        this->description->setValue(QVariant(date));
    });
    editingLayout->insertWidget(0, editor, 0);
    metaValueChanged(description->getValue());
}

void DatePropertyView::metaValueChanged(QVariant value)
{
    if (!editor)
        return;
    const QSignalBlocker blocker(editor);
    editor->setDate(value.toDate());
}
