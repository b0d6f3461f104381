/*
 * Computes heart rate variability indices from a window of intervals or from their histogram; the
 * functions are static and work on their arguments alone.
 */
#include "hrv/rr/HrvIndices.h"

#include "core/numeric/NumericFunctions.h"

#include <cmath>

HrvTimeDomain HrvTimeDomain::of(const QList<float>& window)
{
    HrvTimeDomain d;
    m_d_cko(window, &d.rrnn, nullptr, &d.sdnn);
    if (window.size() > 1) {
        double squares = 0;
        for (qsizetype i = 1; i < window.size(); ++i) {
            const double step = double(window[i]) - double(window[i - 1]);
            squares += step * step;
        }
        // The mean is taken over the n - 1 steps: 800, 810, 790 give (100 + 400) / 2 = 250, so
        // RMSSD is about 15.8.
        d.rmssd = float(std::sqrt(squares / double(window.size() - 1)));
    }
    if (d.rrnn == 0.0f)
        d.rrnn = 0.0001f;
    d.heartRate = 60000.0f / d.rrnn;
    d.pnn3 = float(pNN(window, 3));
    d.pnn5 = float(pNN(window, 5));
    d.pnn10 = float(pNN(window, 10));
    d.cv = d.sdnn * 100.0f / d.rrnn;
    return d;
}

double HrvTimeDomain::pNN(const QList<float>& rr, float threshold)
{
    if (rr.isEmpty())
        return 0;
    int count = 0;
    for (qsizetype i = 1; i < rr.size(); ++i) {
        if (std::fabs(rr[i] - float(int(rr[i - 1]))) > threshold)
            ++count;
    }
    // 800, 810, 812 with threshold 5 have one larger step among three values: 33.3 %.
    return count * 100.0 / double(rr.size());
}

HrvPulsogram HrvPulsogram::of(const QMap<int, int>& histogramMs)
{
    HrvPulsogram p;
    if (histogramMs.size() < 2)
        return p;
    p.valid = true;
    int modeCount = 0;
    for (auto it = histogramMs.cbegin(); it != histogramMs.cend(); ++it) {
        // Keys ascend and the comparison is strict, so of equally frequent values the smallest
        // becomes the mode.
        if (it.value() > modeCount) {
            modeCount = it.value();
            p.mo = float(it.key());
        }
    }
    p.amo = float(modeCount);
    p.min = float(histogramMs.firstKey());
    p.max = float(histogramMs.lastKey());
    // Two distinct keys make the range at least 1, so dividing by it is defined.
    p.vr = p.max - p.min;
    const float d = (p.vr + p.vr) * p.mo;
    p.tensionIndex = p.amo * 1000000.0f / d;
    p.tensionIndexRodent = p.amo / d * 6.4102564f * 1000.0f;
    p.vegBalanceIndex = p.amo / p.vr;
    p.vegRhythmIndex = 1.0f / (p.vr * p.mo);
    p.adaptProcRegIndex = p.amo / p.mo;
    return p;
}
