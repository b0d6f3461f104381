#include "signal/filters/CFIRFilter.h"

CFIRFilter::CFIRFilter(int type, float cutoff, int order, float fs, int mirror)
    : AbstractFilter(FIR, QStringLiteral("CFIR"), nullptr)
{
    // Written as a positive test so that a NaN cut-off or rate also stays disabled.
    if (!(cutoff >= 0.01f && cutoff < fs * 0.5f))
        return;
    const bool mirrored = type == 1 && mirror != 0;
    if (mirrored)
        cutoff = fs * 0.5f - cutoff;
    this->type = type;
    this->order = order;
    this->mirror = mirror;
    this->cutoff = cutoff;
    cascade.design(order, cutoff, fs, mirrored);
}

void CFIRFilter::Reset()
{
    cascade.reset();
}
