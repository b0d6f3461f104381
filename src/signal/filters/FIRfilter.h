#pragma once

#include "signal/filters/AbstractFilter.h"
#include "signal/filters/BiquadCascade.h"

// Library filter for FIR work: it runs Butterworth sections like CFIRFilter and can
// fill a tap list with an ideal (unwindowed) impulse response.
class FIRfilter : public AbstractFilter
{
    Q_OBJECT
public:
    // Window of a tap design; the design takes none of them into account yet.
    enum WindowTypeEnum : qint32 { Rectangular = 0, Hamming = 1, Hann = 2, Blackman = 3 };
    Q_ENUM(WindowTypeEnum)

    // Type 1 gives the high-pass at cutoff, any other type the low-pass; no range check
    // beyond a positive rate (without one the filter passes the signal).
    FIRfilter(FilterTypeEnum type, WindowTypeEnum window, int order, float fs, float cutoff,
              QObject* parent = nullptr);

    void Reset() override;

protected:
    float InternalProcess(float x) override { return cascade.process(x); }

    // Resizes the tap list to order + 1 and fills it with the ideal impulse response,
    // symmetric about the centre.
    void calcCoefs(FilterTypeEnum type, int order, float f1, float f2, float fs);

    QList<float> taps;
    QList<float> tapDelay;

private:
    int order = 0;
    BiquadCascade cascade;
};
