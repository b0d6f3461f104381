/*
 * Asks for one line of text through the inherited validation dialog; value() returns the answer as
 * a QVariant, and lineEdit() exposes the input field itself.
 */
#pragma once

#include "widgets/dialogs/InputValidationDialog.h"

class QLineEdit;

// A single-line text input with validation.
class TextInputValidationDialog : public InputValidationDialog
{
    Q_OBJECT
public:
    explicit TextInputValidationDialog(QWidget* parent = nullptr, QString text = QString(),
                                       QString labelText = QString(),
                                       QString acceptText = QString(),
                                       QString cancelText = QString());

    QVariant value() override;
    QLineEdit* lineEdit() const { return edit; }

private:
    // Null until assigned; lineEdit() returns it without a check.
    QLineEdit* edit = nullptr;
};
