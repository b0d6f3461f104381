#pragma once

#include <climits>
#include <cmath>

namespace PlotMath {

// Truncates toward zero like int(value), but scales of 0 (or a width divided by them)
// give infinities and NaN: those land on the int range's ends and 0.
inline int toInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

} // namespace PlotMath
