#pragma once

#include "signal/filters/AbstractFilter.h"
#include "signal/filters/FilterBank.h"

// One second-order mains notch in double precision, not normalised: its gain at
// 0 Hz is slightly above 1. The notch of the live channel chains.
class NotchFilter2 final : public AbstractFilter
{
    Q_OBJECT
public:
    // Without a positive sampling rate there is no notch to place: the filter passes
    // the signal.
    NotchFilter2(float fs, float f0, float width, QObject* parent = nullptr);

    void Reset() override;
    // Its section for a filter bank; none when it only passes the signal.
    void appendSections(FilterBank::Chain& chain) const;

protected:
    float InternalProcess(float x) override
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return float(y);
    }

private:
    bool designed = false;
    double fs = 0;
    double f0 = 0;
    double r = 0;
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;
    double x1 = 0;
    double x2 = 0;
    double y1 = 0;
    double y2 = 0;
};
