#include "widgets/properties/DoubleSpinBoxWithSuggestions.h"

#include <algorithm>
#include <cmath>
#include <limits>

DoubleSpinBoxWithSuggestions::DoubleSpinBoxWithSuggestions(QWidget* parent)
    : QDoubleSpinBox(parent)
{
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
    const qsizetype target = std::clamp<qsizetype>(nearest + steps, 0, suggestions.size() - 1);
    setValue(suggestions[target]);
}
