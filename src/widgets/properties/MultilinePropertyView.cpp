/*
 * Edits a long text in a plain text area. Each change is handed to postTextWrite, and the text is
 * read from the editor when that write runs, so it carries the latest contents.
 */
#include "widgets/properties/MultilinePropertyView.h"

#include "core/settings/AbstractMetaDescription.h"
#include "widgets/properties/PropertyValueText.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>

MultilinePropertyView::MultilinePropertyView(AbstractMetaDescription* description,
                                             QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    editor = new QPlainTextEdit();
    adoptEditor(editor);
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setPlaceholderText(placeholder());
    connect(editor, &QPlainTextEdit::textChanged, this, [this] {
        postTextWrite([this] {
            if (editor)
                this->description->setTextValue(editor->toPlainText());
        });
    });
    editingLayout->insertWidget(0, editor, 0);
    metaValueChanged(description->getValue());
}

void MultilinePropertyView::metaValueChanged(QVariant value)
{
    const QString text = PropertyValueText::fromVariant(value);
    // A pending write keeps the typed text from being replaced by an incoming value. Equal text is
    // left alone, since setPlainText would move the cursor and drop the undo history.
    if (editor && !textWritePending() && editor->toPlainText() != text) {
        const QSignalBlocker blocker(editor);
        editor->setPlainText(text);
    }
}
