#include "hrv/rr/HrvStatRow.h"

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
    if (value != 0.0 && std::isfinite(value) && std::fabs(value) < std::pow(10.0, 1 - decimals))
        return QString::number(value, 'g', 2);
    return QString::number(value, 'f', decimals);
}
