#pragma once

#include <QLineEdit>

// A line edit as wide as its text: it grows and shrinks while the user types.
class EditableLabel : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void resizeByContents();
};
