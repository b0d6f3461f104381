/*
 * Routes the spin box's checking and formatting of text through a NumberEntry, which decides what
 * may stay in the field while the user types.
 */
#include "widgets/properties/IntSpinBox.h"

#include "widgets/properties/NumberEntry.h"

#include <QLineEdit>

IntSpinBox::IntSpinBox(QWidget* parent) : QSpinBox(parent)
{
    entry = new NumberEntry(this, lineEdit(), false);
}

QString IntSpinBox::refusal() const
{
    return entry->refusal();
}

QValidator::State IntSpinBox::validate(QString& input, int& pos) const
{
    // The base class may ask for a check before the constructor has set the entry.
    if (!entry)
        return QSpinBox::validate(input, pos);
    entry->unifyDecimalSign(input);
    return entry->widen(QSpinBox::validate(input, pos), input);
}

QString IntSpinBox::textFromValue(int value) const
{
    const QString typed = entry ? entry->textBeingTyped(value) : QString();
    return typed.isNull() ? QSpinBox::textFromValue(value) : typed;
}
