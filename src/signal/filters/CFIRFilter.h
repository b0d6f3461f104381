#pragma once

#include "signal/filters/AbstractFilter.h"
#include "signal/filters/BiquadCascade.h"

// Butterworth low-pass (type 0) or high-pass (type 1) of even order as a cascade of
// second-order sections in double precision; the filter of the live channel chains.
// A cut-off below 0.01 Hz or at or above half the rate leaves it disabled: it then
// passes every sample unchanged.
class CFIRFilter final : public AbstractFilter
{
    Q_OBJECT
public:
    // With type 1 and mirror set, the high-pass is the low-pass at fs/2 - cutoff with
    // z replaced by -z; type 1 without mirror designs the low-pass at the cut-off.
    CFIRFilter(int type, float cutoff, int order, float fs, int mirror);

    void Reset() override;
    // Its sections for a filter bank; none while disabled.
    void appendSections(FilterBank::Chain& chain) const { cascade.appendSections(chain); }

protected:
    float InternalProcess(float x) override { return cascade.process(x); }

private:
    int type = 0;
    int order = 2;
    int mirror = 1;
    float cutoff = 0;
    BiquadCascade cascade;
};
