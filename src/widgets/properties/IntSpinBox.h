#pragma once

#include <QSpinBox>

class NumberEntry;

// The whole-number field of a saved setting: a typed number counts once it is whole
// (see NumberEntry), so "15" is never saved as 1 on its way.
class IntSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit IntSpinBox(QWidget* parent = nullptr);

    // Why the last number typed was not saved; empty once one was.
    QString refusal() const;

    QValidator::State validate(QString& input, int& pos) const override;
    QString textFromValue(int value) const override;

private:
    NumberEntry* entry = nullptr;
};
