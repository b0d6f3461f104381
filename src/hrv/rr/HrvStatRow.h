#pragma once

#include <QString>

// One row of the HRV index table.
struct HrvStatRow
{
    QString name;
    // Shown on screen, with the interface's decimal sign in a band's range.
    QString description;
    // The same for exported files, whose numbers are written with a point.
    QString fileDescription;
    QString unit;
    float value = 0;
    bool isInteger = false;

    // The cell text: "-" for a value that is not a number, infinite, negative or at least
    // 2^31; an integer row rounds half away from zero; values above 1000 show their integer
    // part; others show precision decimals, or two significant digits where the decimals
    // would show fewer.
    QString valueText(int precision) const;
    // value with decimals, but never fewer than two significant digits: indices of the order
    // of 1e-5 must not read as zero.
    static QString numberText(double value, int decimals);
};
