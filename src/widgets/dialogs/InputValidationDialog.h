#pragma once

#include "widgets/dialogs/ConfirmDialog.h"

#include <QString>
#include <QVariant>

class QLabel;
class QVBoxLayout;

// A confirm dialog with an input area and a red error line; the accept button
// is enabled only while the receivers of validate() report no error.
class InputValidationDialog : public ConfirmDialog
{
    Q_OBJECT
public:
    InputValidationDialog(QWidget* parent, QString labelText, QString acceptText,
                          QString cancelText);

    virtual QVariant value() = 0;

    QLabel* label() const { return labelWidget; }
    QLabel* errorLabel() const { return error; }
    QVBoxLayout* inputLayout() const { return input; }
    QWidget* inputWidget() const { return inputWidgetPtr; }

signals:
    // Directly connected receivers write a message into error to refuse.
    void validate(QVariant value, QString& error);

public slots:
    void validation();

protected:
    void setInputWidget(QWidget* widget) { inputWidgetPtr = widget; }

private:
    QVBoxLayout* input = nullptr;
    QLabel* labelWidget = nullptr;
    QLabel* error = nullptr;
    QWidget* inputWidgetPtr = nullptr;
};
