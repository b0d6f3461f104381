#pragma once

#include <QList>
#include <QMap>

// The time-domain indices of one window of accepted RR intervals (ms).
struct HrvTimeDomain
{
    float rrnn = 0;
    float sdnn = 0;
    float rmssd = 0;
    float heartRate = 0;
    float pnn3 = 0;
    float pnn5 = 0;
    float pnn10 = 0;
    float cv = 0;

    // A mean of exactly 0 stands as 0.0001, so that the heart rate stays finite; one
    // interval gives SDNN and CV that are not a number.
    static HrvTimeDomain of(const QList<float>& window);
    // Percent of the values that differ by more than threshold from the previous one (taken
    // truncated to whole ms), counted over all values, not over the differences.
    static double pNN(const QList<float>& rr, float threshold);
};

// The variation-pulsogram indices (mode, mode amplitude, range and the indices built from
// them) of a trimmed histogram in ms, all in single precision.
struct HrvPulsogram
{
    // Fewer than two histogram values leave every index 0.
    bool valid = false;
    float mo = 0;
    float amo = 0;
    float min = 0;
    float max = 0;
    float vr = 0;
    float tensionIndex = 0;
    float tensionIndexRodent = 0;
    float vegBalanceIndex = 0;
    float vegRhythmIndex = 0;
    float adaptProcRegIndex = 0;

    static HrvPulsogram of(const QMap<int, int>& histogramMs);
};
