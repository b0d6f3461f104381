#pragma once

#include "signal/filters/AbstractFilter.h"

#include <memory>

class IIRFilter;

// Normalised second-order notch (gain exactly 1 at 0 Hz) designed by formula and run
// in float by an IIRFilter.
class NotchFilter final : public AbstractFilter
{
    Q_OBJECT
public:
    NotchFilter(float fs, float f0, float width, QObject* parent = nullptr);
    ~NotchFilter() override;

    void Reset() override;

protected:
    float InternalProcess(float x) override;

    // Writes b and a (three values each) of a resonator peak (BandPass) or a notch
    // (BandStop). False, lists untouched, for other types and where the design has
    // no meaning (no positive rate, a centre on 0 Hz or a multiple of the rate).
    static bool Calculate(QList<float>* b, QList<float>* a, FilterTypeEnum type, float fs,
                          float f0, float width);

private:
    std::unique_ptr<IIRFilter> filter;
    int type = BandStop;
};
