#pragma once

#include <QList>

#include "analysis/report/ReportKernels.h"
#include "analysis/report/ReportPeriod.h"

#include <vector>

// Median after rounding every value down to a multiple of ten; 0 for an empty list.
double medianOfTens(const QList<int>& values);

// Artefact periods from per-window spectral totals. A window is an artefact when its
// value lies above a threshold derived from the channel's typical values or below 50;
// a window dominated by the 6..14 Hz band (its flag) needs twice the threshold. Runs of
// at least three windows become periods; windowSeconds and stepSeconds place them.
QList<ReportPeriod> artifactIntervalsFromWindows(const QList<int>& values, double windowSeconds,
                                                 double stepSeconds, const QList<bool>& flags);

// The artefact search over one channel, fed its samples in parts of any length, so that a
// record can be read a block of all its channels at a time: the spectral total of every 1 s
// window, windows every 0.2 s, Hann-tapered at 20 % and zero-padded to a power of two,
// and whether its 6..14 Hz band dominates 2..40 Hz.
class ArtefactScan
{
public:
    // A channel of total samples at rate.
    ArtefactScan(double rate, qint64 total);

    // The channel's next samples, in order.
    void feed(const double* samples, qint64 count);
    // The periods, once every sample has been fed.
    QList<ReportPeriod> periods() const;

    // Per window its total spectral amplitude (whole units) and its flag.
    const QList<int>& windowValues() const { return values; }
    const QList<bool>& windowFlags() const { return flags; }
    // The last window as tapered, empty before any.
    const QList<double>& lastWindow() const { return last; }

private:
    // The window from first on, the samples before from taken from pending.
    void measure(const double* samples, qint64 from, qint64 first);
    qint64 nextFirst() const;

    double rate;
    qint64 total;
    int window = 0;
    // Window starts follow t's rounding: t grows by adding the step.
    double t = 0;
    bool finished = false;
    // Samples received so far; those from pendingStart on that a window still needs.
    qint64 received = 0;
    qint64 pendingStart = 0;
    std::vector<double> pending;
    HannTaper taper;
    RealAmplitudes transform;
    std::vector<double> amplitudes;
    QList<double> last;
    QList<int> values;
    QList<bool> flags;
    int size = 0;
    int bandFrom = 0;
    int bandTo = 0;
    int rangeFrom = 0;
    int rangeTo = 0;
};
