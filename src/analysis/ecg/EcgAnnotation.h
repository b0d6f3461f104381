#pragma once

#include "analysis/ecg/AnnotationEntry.h"
#include "analysis/ecg/AnnotationParameters.h"
#include "analysis/ecg/BlockArray.h"
#include "analysis/ecg/CWT.h"
#include "analysis/ecg/EcgDenoise.h"
#include "analysis/ecg/RPeakRules.h"
#include "analysis/ecg/Signal.h"

#include <QList>
#include <QString>

#include <vector>

// Wavelet annotation of one block of ECG: QRS complexes (onset, offset), ectopic beats,
// P and T waves, Q/R/S peaks and the RR sequence. The steps run in the order detectQrs,
// markEctopicBeats, annotateWaves, buildRRSequence. Result arrays stay owned by the object
// and are valid until the step runs again or the object goes; null means nothing found.
class EcgAnnotation : public Signal
{
public:
    // Null takes the default parameters.
    explicit EcgAnnotation(const AnnotationParameters* parameters = nullptr);
    ~EcgAnnotation() override = default;
    // Starts over with these parameters (null: the defaults) for another block, keeping
    // the memory of the working arrays.
    void restart(const AnnotationParameters* parameters = nullptr);

    // Onset, offset, onset, offset ... (2 * qrsCount() entries) or null when no complex was
    // found or the rate is 46 Hz or lower. An empty folder searches the samples without
    // filtering them first. The samples stay unchanged.
    AnnotationEntry* detectQrs(const double* samples, int n, double rate, const QString& folder);
    // +1 when the R waves of the samples detectQrs last searched point up, -1 when they
    // point down (then annotateWaves names the waves of the samples turned R up).
    double rPolarity() const { return rSign; }
    // Changes the onset code of premature beats to 46 (ECT).
    void markEctopicBeats(AnnotationEntry* qrs, int qrsCount, double rate);
    // The complete annotation (waveCount() entries) or null when there is no complex. Onsets
    // of complexes without any peak get code 16 (ARFCT) in qrs.
    AnnotationEntry* annotateWaves(const double* samples, int n, double rate,
                                   const QString& folder, AnnotationEntry* qrs, int qrsCount);
    // Heart rates (beats per minute) of the plausible intervals and the R (or S) position of
    // the beat that starts each; false when no interval is plausible.
    bool buildRRSequence(const AnnotationEntry* entries, int count, double rate,
                         QList<double>& rates, QList<int>& positions) const;
    // Leaves the samples zero everywhere except inside QRS complexes, where they become the
    // envelope of their wavelet transform: stretches above QrsExtentShare of the level the
    // complexes around them reach that rise above QrsShare of it somewhere. False when the
    // rate is 46 Hz or lower. The filter needs no file of the folder.
    bool filterForQrs(double* samples, int n, double rate, const QString& folder);

    static constexpr double QrsShare = 0.4;
    static constexpr double QrsExtentShare = 0.15;
    // The envelope of mains hum in the band is flat, that of random noise seldom reaches
    // twice its median: complexes must rise above this many times the median envelope.
    static constexpr double QrsNoiseFloor = 2.5;
    // A complex in noise is measured down to this share of that floor.
    static constexpr double QrsExtentFloor = 0.6;
    // Silence after a complex-sized stretch that ends it when what follows would make it
    // too wide, seconds.
    static constexpr double PauseSeconds = 0.02;
    static constexpr double MinimumRate = 46.0;

    // The QRS band of the samples detectQrs last searched, R up (see rPolarity()), when it
    // needed it to judge its complexes; else empty.
    const BlockArray<double>& qrsBand() const { return band; }
    // The shapes the search measured on the samples given to detectQrs, for the caller's
    // own shape rules on the same unchanged samples until the next search.
    QrsShapes::Memo& shapeMemo() { return measuredShapes; }
    int qrsCount() const { return int(qrs.size() / 2); }
    int waveCount() const { return int(waves.size()); }
    // Onsets of rejected (too wide) QRS candidates.
    const QList<int>& noise() const { return noisePositions; }
    const AnnotationParameters& parameters() const { return params; }
    // Bytes its working arrays hold.
    std::size_t heldBytes() const;

private:
    struct Triplet
    {
        int onset = 0;
        int peak = 0;
        int end = 0;
        bool present() const { return onset || peak || end; }
    };
    struct Peaks
    {
        int q = 0, r = 0, s = 0;
        int qCode = 0, rCode = 0, sCode = 0;
    };

    // Where the transform of a window has its extremes (lo < hi, sample positions) and
    // where it crosses zero between them; balance is the smaller part over the larger.
    struct WaveShape
    {
        bool valid = false;
        int lo = 0, hi = 0, crossing = -1;
        double balance = 0.0;
    };
    // cwt is reused from window to window, so its wavelet table is made once.
    static WaveShape waveShape(CWT& cwt, const double* x, int start, int length, int kind,
                               double frequency, double rate);
    Triplet findT(CWT& cwt, const double* x, int onset, int offset, int nextOnset,
                  double rate) const;
    Triplet findP(CWT& cwt, const double* x, int offset, int nextOnset, int tEnd,
                  double rate) const;
    bool findPeaks(const double* d, int onset, int offset, Peaks& peaks) const;
    // The R mark moves onto the wave of d that holds the peak the shape rules settled on
    // (a bump or noise beside the complex can top it in d); Q and S follow.
    void settleR(const double* d, int onset, int offset, int settled, Peaks& peaks) const;
    bool noiseBetween(int from, int to, int* position = nullptr) const;
    // Drops the onset, offset pairs of marks whose deflection is no QRS complex.
    // envelope: the filtered samples the complexes were found in.
    void keepQrsLike(const double* samples, const double* envelope, int n, double rate,
                     BlockArray<int>& marks);

    AnnotationParameters params;
    BlockArray<AnnotationEntry> waves;
    BlockArray<AnnotationEntry> qrs;
    QList<int> noisePositions;
    BlockArray<double> band;
    // The peak the shape rules settled on for each complex of qrs, when they ran.
    BlockArray<int> settledPeaks;
    double rSign = 1.0;
    // Working arrays, kept from block to block: the samples as filtered for the search,
    // later free of baseline; their envelope, later the samples turned R up; and the
    // transforms that make them.
    BlockArray<double> filtered;
    BlockArray<double> qrsEnvelope;
    // The QRS band of the samples as they came, from the polarity vote.
    BlockArray<double> polarityBand;
    CWT qrsTransform;
    EcgDenoise denoise;
    QrsShapes::Memo measuredShapes;
};
