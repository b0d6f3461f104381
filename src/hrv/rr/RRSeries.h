#pragma once

#include "frame/gridstudio/HrvOptions.h"

#include <QList>
#include <QMap>

// The RR intervals of one record as the HRV views and indices use them: whole
// milliseconds between successive R peaks, artifacts (outside 0.6 .. 1.4 of the median)
// carried negated, and the same values in the display dimension. Rebuilt from scratch at
// every recalculation.
struct RRSeries
{
    // At most this many intervals make one statistics window.
    static constexpr int WindowLength = 300;

    QList<int> rawRR;
    QList<int> markedRR;
    QList<int> acceptedRR;
    QList<int> displayRR;
    QList<int> displayAcceptedRR;
    float minRR = 0;
    float maxRR = 0;
    float minRRDisplay = 0;
    float maxRRDisplay = 0;
    QMap<int, int> histogram;
    float histogramMinCount = 0;
    float histogramMaxCount = 0;
    QList<float> rhythmogram;

    // Every list and extreme from the R-peak times (ms, in the order given). With fewer
    // than two peaks or no accepted interval the lists that follow from them are empty.
    void build(const QList<double>& rPeaksMs, HrvOptions::DimensionRR dimension);
    // The window of accepted intervals from start, counted in the dimension.
    void buildHistogram(int start, HrvOptions::DimensionRR dimension);
    // displayRR as floats, artifacts negative.
    void buildRhythmogram();

    // Whether indices computed from the intervals describe a heart rhythm: not without any
    // interval, nor when fewer than half of them were accepted (noise found as R peaks).
    enum class Reliability { Reliable, NoBeats, FewAccepted };
    static Reliability reliabilityOf(qsizetype intervals, qsizetype accepted);
    Reliability reliability() const { return reliabilityOf(rawRR.size(), acceptedRR.size()); }

    // The interval between two R peaks truncated toward zero to whole ms; the one place
    // where times become intervals (bounded to the int range).
    static int wholeMs(double fromMs, double toMs);
    // ms truncated toward zero after the rounding error of a sum or difference of times up
    // to magnitude ms is taken off (bounded to the int range, 0 for no number).
    static int truncatedMs(double ms, double magnitude);
    // The value counted in the dimension and truncated toward zero.
    static int inDimension(int ms, HrvOptions::DimensionRR dimension);

    // Value -> count over rr[start .. start + 300) in the dimension, with both tails
    // trimmed while a count is at most ceil(largest count / 100). minCount and maxCount
    // (either may be null) get the smallest and largest count before the trimming; both
    // stay untouched when the window is empty.
    static QMap<int, int> histogramOf(const QList<int>& rr, int start,
                                      HrvOptions::DimensionRR dimension, float* minCount,
                                      float* maxCount);
};
