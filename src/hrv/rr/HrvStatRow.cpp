/*
 * Turns index values into cell text, choosing a dash, a whole number or decimals by the value's
 * size.
 */
#include "hrv/rr/HrvStatRow.h"

#include "core/language/LanguageContext.h"

#include <cmath>

QString HrvStatRow::valueText(int precision) const
{
    if (!std::isfinite(value) || value < 0.0f || value >= 2147483648.0f)
        return QStringLiteral("-");
    if (isInteger)
        return QString::number(qint64(std::round(value)));
    if (value > 1000.0f)
        return QString::number(qint64(value));
    return numberText(double(value), precision);
}

QString HrvStatRow::numberText(double value, int decimals)
{
    // Shown to a person: with the decimal sign of the interface language.
    if (value != 0.0 && std::isfinite(value) && std::fabs(value) < std::pow(10.0, 1 - decimals))
        return LanguageContext::decimalText(value, 'g', 2);
    // With 2 decimals the limit above is 0.1: 0.034 keeps two significant digits, while 0.25 and 0
    // come here.
    return LanguageContext::decimalText(value, 'f', decimals);
}
