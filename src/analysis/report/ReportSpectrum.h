#pragma once

#include <QList>

#include "analysis/report/ReportBand.h"
#include "analysis/report/ReportBandStats.h"
#include "analysis/report/ReportKernels.h"
#include "analysis/report/ReportPeriod.h"
#include "analysis/report/ReportTransform.h"

#include <vector>

// Working record of the spectral report: the amplitude spectrum of the last stretch
// given to setData and, for the attached bands, their band-limited signals. One
// object serves many calls and keeps its buffers between them, so a call on a stretch
// no longer than an earlier one allocates nothing; the bands belong to the caller.
class ReportSpectrum
{
public:
    ReportSpectrum() = default;

    // Empties everything.
    void init();

    // Amplitude spectrum 2|X[k]|/n over the zero-padded transform of N points (both
    // halves), frequency step rate / N, and the band signals of the given bands.
    // Empty samples empty the spectrum and keep the step.
    void setData(const QList<double>& samples, double rate, const QList<ReportBand*>& bands);
    // Fills the statistics of the bands from the current spectrum.
    ReportBandStats bandStats(const QList<ReportBand*>& bands);

    // Artefact periods of a whole channel from the spectra of overlapping 1 s windows.
    QList<ReportPeriod> findArtifactIntervals(const QList<double>& samples, double rate);
    // As setData, with the samples inside the periods cut out; firstSampleTime is the
    // stretch's start in the periods' time base, in seconds.
    void setDataWithoutArtifacts(const QList<double>& samples, double rate,
                                 const QList<ReportPeriod>& periods,
                                 const QList<ReportBand*>& bands, double firstSampleTime);

    QList<ReportBand*> bands;
    double samplingRate = 0;
    double frequencyStep = 0;
    QList<double> spectrum;

private:
    void computeBandSignal(ReportBand* band, int n);

    // The transforms of the last stretch and its band signals, and the peaks of a band
    // signal, reused.
    ReportTransform transform;
    std::vector<double> peaks;
    // The squares bandStats hands out, shared with its result: once the caller lets go
    // of it, the next call writes it in place.
    QList<double> power;
    // The stretch with its artefacts cut out: the cuts, the pieces kept between them and
    // the tapered pieces joined, reused from one stretch to the next.
    struct Cut
    {
        qint64 first;
        qint64 last;
    };
    struct Piece
    {
        int first;
        int count;
    };
    QList<Cut> cuts;
    QList<Piece> pieces;
    HannTaper taper;
    QList<double> joined;
};
