/*
 * Adds an input area and an error line to the confirm dialog and ties the accept button to a check
 * of the current value. The button starts disabled, so validation() has to run once without an
 * error before the dialog can be accepted.
 */
#include "widgets/dialogs/InputValidationDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

InputValidationDialog::InputValidationDialog(QWidget* parent, QString labelText,
                                             QString acceptText, QString cancelText)
    : ConfirmDialog(parent, acceptText, cancelText, QString())
{
    if (!labelText.isEmpty()) {
        labelWidget = new QLabel(labelText);
        contentLayout()->addWidget(labelWidget);
    }
    input = new QVBoxLayout();
    input->setContentsMargins(0, 0, 0, 0);
    contentLayout()->addLayout(input);
    error = new QLabel();
    error->setStyleSheet(QStringLiteral("color: #C30"));
    contentLayout()->addWidget(error);
}

// Cannot run from this class's constructor, because value() is pure virtual until the derived part
// exists. With no receiver the message stays empty and the button is enabled.
void InputValidationDialog::validation()
{
    const QVariant current = value();
    QString message;
    emit validate(current, message);
    error->setText(message);
    setAcceptEnabled(message.isEmpty());
}
