#include "widgets/properties/StringPropertyView.h"

#include "core/settings/AbstractMetaDescription.h"
#include "widgets/properties/EditableLabel.h"
#include "widgets/properties/PropertyValueText.h"

#include <QHBoxLayout>

StringPropertyView::StringPropertyView(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    if (description->specialType == QLatin1String("Stretch")) {
        editor = new QLineEdit();
    } else {
        auto* label = new EditableLabel();
        label->setFocusPolicy(Qt::ClickFocus);
        connect(label, &QLineEdit::textEdited, label, &EditableLabel::resizeByContents);
        editor = label;
    }
    adoptEditor(editor, true);
    editor->setPlaceholderText(placeholder());
    // The text is read when the write runs, so several keystrokes end in the last text.
    connect(editor, &QLineEdit::textChanged, this, [this] {
        postTextWrite([this] {
            if (editor)
                this->description->setTextValue(editor->text());
        });
    });
    editor->setMinimumWidth(50);
    editingLayout->insertWidget(0, editor, 100);
    editingLayout->setStretch(1, 0);

    // Showing the value is no edit: a write of it could overwrite a value set right after.
    const QString text = PropertyValueText::current(description);
    {
        const QSignalBlocker blocker(editor);
        editor->setText(text);
    }
    setDefaultButtonChecked(text == description->defaultText);
}

void StringPropertyView::nullifyEditor()
{
    if (!getEditor())
        return;
    // Without its editor the view stops following the property altogether.
    connections.clear();
    BasePropertyView::nullifyEditor();
    editor = nullptr;
}

void StringPropertyView::metaValueChanged(QVariant value)
{
    const QString text = PropertyValueText::fromVariant(value);
    if (editor && !textWritePending() && editor->text() != text) {
        const QSignalBlocker blocker(editor);
        editor->setText(text);
    }
    setDefaultButtonChecked(text == description->defaultText);
}
