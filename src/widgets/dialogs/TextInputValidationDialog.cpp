#include "widgets/dialogs/TextInputValidationDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TextInputValidationDialog::TextInputValidationDialog(QWidget* parent, QString text,
                                                     QString labelText, QString acceptText,
                                                     QString cancelText)
    : InputValidationDialog(parent, labelText, acceptText, cancelText)
{
    edit = new QLineEdit(text);
    connect(edit, &QLineEdit::textChanged, this, &InputValidationDialog::validation);
    setInputWidget(edit);
    inputLayout()->addWidget(edit);
    // The label says what the field asks for; a screen reader names the field by it.
    if (QLabel* shown = label())
        shown->setBuddy(edit);
    edit->setFocus(Qt::OtherFocusReason);
}

QVariant TextInputValidationDialog::value()
{
    return edit->text();
}
