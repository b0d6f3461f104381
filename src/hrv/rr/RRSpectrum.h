#pragma once

#include "hrv/SorvikaCommon.h"

#include <QList>

class SpectrumAnalyzer;

// The spectrum of one window of accepted RR intervals and the power of each band. The
// intervals are not resampled: they count as equally spaced samples at their mean rate,
// squared (ms²), smoothed over 5 values first when asked.
struct RRSpectrum
{
    // Spectrum amplitudes and the frequency of each bin in Hz; empty for a window of at
    // most two intervals.
    QList<float> spectrum;
    QList<float> frequencies;
    double tp = 0;
    double hf = 0;
    double lf = 0;
    double vlf = 0;
    double hfPercent = 0;
    double lfPercent = 0;
    double vlfPercent = 0;
    double lfToHf = 0;
    double ic = 0;

    static constexpr int SmoothingLength = 5;

    // The analyzer is configured for the window's rate and length on the way.
    static RRSpectrum of(const QList<int>& windowMs, bool smoothing, SpectrumAnalyzer* analyzer,
                         const HrvBandTable& bands);
};
