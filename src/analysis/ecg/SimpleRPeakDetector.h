#pragma once

#include "analysis/ecg/BlockArray.h"

#include <QList>

#include <vector>

struct RPeakScratch;

// R peaks as the dominant maxima of the QRS band of the 0.5 Hz high-passed signal, judged in
// time for the species: a peak counts as a beat when it reaches a share of the level the
// complexes around it reach; an interval far longer than its neighbours is searched again
// with half that share; of two beats closer than the shortest interval the stronger stays.
// Which way R points is read from the signal.
class SimpleRPeakDetector
{
public:
    // timeDivisor: 1 for human ECG, 4 for rodent ECG (every time limit divided by it).
    explicit SimpleRPeakDetector(float timeDivisor = 1.0f);

    // Sample positions of the R peaks (the maxima themselves), increasing. refractorySamples:
    // of two maxima closer than this only the larger is a candidate. polarity: the sign R
    // peaks have in the samples when the signal cannot tell.
    QList<int> findRPeaks(const QList<float>& samples, float rate, int refractorySamples,
                          float polarity) const;
    // The same with the working arrays of the caller, into scratch.beats.
    const BlockArray<int>& findRPeaks(const float* samples, int n, float rate,
                                      int refractorySamples, float polarity,
                                      RPeakScratch& scratch) const;

    // The steps of findRPeaks, for a channel walked in blocks. The 0.5 Hz high-pass of x
    // with offset taken away first (the channel's first sample), into out.
    static void highPassed(const float* x, int n, float offset, float rate,
                           BlockArray<float>& out);
    // The beats of the n high-passed samples x and their QRS band, R pointing to sign; the
    // band is turned R up in place. R is placed on the samples as they came, raw: the
    // high-pass bends the top of a wide complex. The beats go to scratch.beats.
    const BlockArray<int>& detect(const float* raw, const float* x, int n,
                                  BlockArray<double>& band, float rate, int refractorySamples,
                                  double sign, RPeakScratch& scratch) const;

    // Shares of the surrounding QRS level a peak must reach: always, and inside a gap.
    static constexpr double BeatShare = 0.4;
    static constexpr double SearchBackShare = 0.2;
    // A gap this many times longer than the intervals around it is searched again.
    static constexpr double SearchBackGap = 1.5;
    // Peaks below this many times the median magnitude of the band are noise (4.5 is three
    // standard deviations of Gaussian noise).
    static constexpr double NoiseFloor = 4.5;
    // Inside a gap, where a beat is due, the floor is lowered by this factor.
    static constexpr double SearchBackFloor = 0.5;

private:
    // Maxima of the signal that are the largest within radius of themselves, into
    // scratch.candidates.
    static void dominantMaxima(const BlockArray<double>& s, int radius, RPeakScratch& scratch);

    float timeDivisor;
};
