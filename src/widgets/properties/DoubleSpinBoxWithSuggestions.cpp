/*
 * A spin box that steps along a list and lets a NumberEntry helper take part in reading typed
 * text. The base class calls validate, valueFromText and textFromValue as it needs them; each
 * override consults the helper and otherwise relies on QDoubleSpinBox.
 */
#include "widgets/properties/DoubleSpinBoxWithSuggestions.h"

#include "widgets/properties/NumberEntry.h"

#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <limits>

DoubleSpinBoxWithSuggestions::DoubleSpinBoxWithSuggestions(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    entry = new NumberEntry(this, lineEdit(), true);
}

QString DoubleSpinBoxWithSuggestions::refusal() const
{
    return entry->refusal();
}

void DoubleSpinBoxWithSuggestions::stepBy(int steps)
{
    if (suggestions.isEmpty()) {
        QDoubleSpinBox::stepBy(steps);
        return;
    }
    // Steps start from the suggestion nearest to the value, however far it is.
    const double current = value();
    qsizetype nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < suggestions.size(); ++i) {
        const double distance = std::abs(suggestions[i] - current);
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    // With 1, 2, 5 and a value of 3, the nearest is 2: one step up gives 5, ten steps up still 5.
    // On a tie the earlier entry wins.
    const qsizetype target = std::clamp<qsizetype>(nearest + steps, 0, suggestions.size() - 1);
    setValue(suggestions[target]);
}

QValidator::State DoubleSpinBoxWithSuggestions::validate(QString& input, int& pos) const
{
    // A call made while the helper is still being built finds entry null and gets the plain
    // behaviour.
    if (!entry)
        return QDoubleSpinBox::validate(input, pos);
    entry->unifyDecimalSign(input);
    return entry->widen(QDoubleSpinBox::validate(input, pos), input);
}

double DoubleSpinBoxWithSuggestions::valueFromText(const QString& text) const
{
    QString unified = text;
    if (entry)
        entry->unifyDecimalSign(unified);
    return QDoubleSpinBox::valueFromText(unified);
}

QString DoubleSpinBoxWithSuggestions::textFromValue(double value) const
{
    const QString typed = entry ? entry->textBeingTyped(value) : QString();
    // Only a null string means there is no typed text to keep.
    return typed.isNull() ? QDoubleSpinBox::textFromValue(value) : typed;
}
