#pragma once

#include "signal/numeric/AlignedVector.h"
#include "signal/spectrum/Radix2Fft.h"
#include "signal/spectrum/RealFft.h"
#include "signal/spectrum/SpectrumKernels.h"
#include "signal/spectrum/SpectrumRhythm.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <complex>
#include <utility>
#include <vector>

// Amplitude spectrum of one channel over a sliding window, and the share of each
// configured rhythm band in it, in percent of the whole. A sine of amplitude A on a
// bin frequency gives that bin the value A.
class SpectrumAnalyzer : public QObject
{
    Q_OBJECT
public:
    // The key of the total power beside the rhythm shares of getLastRhythms().
    static inline const QString SumKey = QStringLiteral("sum");

    explicit SpectrumAnalyzer(QObject* parent = nullptr);

    // Each setter clamps, then restarts windowing (the sample buffer is emptied).
    void setDataFrequency(float rate);
    void setWindowSize(float seconds);
    void setWindowStep(float seconds);
    void setSmoothingWindowPercent(float percent);
    void addRhythm(QString name, float from, float to);
    void addRhythm(SpectrumRhythm rhythm);

    void setChannelName(QString name) { channel = std::move(name); }
    // How the transforms' plans are made from the next configuration on; measured unless
    // told otherwise (see RealFft::Planning).
    void setPlanning(RealFft::Planning value) { planning = value; }
    void setOutputRhythmsValues(bool on) { outputRhythmValues = on; }

    QString channelName() const { return channel; }
    float getDataFrequency() const { return rate; }
    QList<float> getFrequencies() const { return frequencies; }
    float getFrequencyStep() const;
    QList<float> getLastSpectrum() const { return lastSpectrum; }
    QMap<QString, float> getLastRhythms() const;
    QMap<QString, QList<float>> getLastRhythmsValues() const { return lastRhythmValues; }
    float getWindowSize() const { return windowSize; }
    float getWindowStep() const { return windowStep; }
    float getSmoothingWindowPercent() const { return smoothingPercent; }

    // Streaming entry: the new spectrum when a whole window was buffered, else an empty
    // list. At most one window per call; the window then moves on by one step.
    QList<float> addDataSample(QList<float> samples);
    // Spectrum of exactly one window of the configured length; empty for any other length.
    QList<float> calculateSpectrum(const QList<float>& window);
    // Band name -> percent of the total, plus "sum" -> total; empty without bands.
    QMap<QString, float> calculateRhythms(QList<float> spectrum);
    // Share (0..1) of the last spectrum between from (inclusive) and to (exclusive).
    float calculateCustomRhythm(float from, float to) const;
    // Frequency of the first largest bin in [from, to). A width is not used: the search
    // is bin by bin.
    float calcMaximumDominantFrequency(double from, double to, double width) const;
    // The same over a band's kept bin values (setOutputRhythmsValues); 0 without them.
    float calcMaximumDominantFrequency(QString band, double width) const;
    float calcWeightedAverageFrequency(QString band) const;

    static int CalcSpectrumNFFT(float rate, int n);
    static QList<float> CalcSpectrumFrequencies(float rate, int n);
    static float CalcSpectrumFrequenciesStep(float rate, int n);
    static float CalcSpectrumFrequenciesStepFromNFFT(float rate, int nfft);
    // Sample j goes to the real part of entry j; out holds at least max(n, data) entries,
    // all others zero.
    static void ConvertDataForFFt(int n, QList<float>& data, QList<std::complex<float>>& out);
    static void make_w(int k, int n, std::complex<float>& w);
    // Unnormalised FFT of n points (a power of two); in and out may be the same array.
    static void fft(int n, std::complex<float>* in, std::complex<float>* out);

    // Windows beyond this many samples are refused (the analyzer stays unconfigured).
    static constexpr int MaximumWindowSamples = 1 << 22;

signals:
    void spectrumCalculated(QList<float> values);
    void spectrumRhythmsCalculated(QMap<QString, float> rhythms);

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;
    void refreshData();
    void rebuildRhythms();
    std::pair<int, int> rhythmArrayIndexes(float from, float to);

private:
    // How the bands are summed over a spectrum of some length: the band edges inside it cut
    // the bins into segments, summed in the pass that makes the amplitudes.
    struct BandPlan
    {
        int length = -1;
        // The lowest and highest band bins lie in the spectrum: the bands are measured.
        bool measurable = false;
        // Ascending band edges; segment j covers [breaks[j - 1], breaks[j]).
        std::vector<int> breaks;
        // Per band the segments [first, end) it covers; first < 0 for a band outside.
        std::vector<std::pair<int, int>> segments;
        std::vector<float> sums;
    };

    // First bin >= from and first bin >= to; (found first, found end) report the hits.
    std::pair<int, int> binRange(float from, float to, bool* foundFirst, bool* foundEnd) const;
    void computeSpectrum(const float* window, int length);
    // Per sample of a window: the taper's weight times the gain that restores the
    // window's mean weight to 1.
    void buildWeights();
    void planBands(int length, BandPlan& plan) const;
    // Shares of the bands and the total of a spectrum from its segment sums, and the bands'
    // bin values when they are kept; the rhythm map is made from them when someone asks.
    void measureBands(const QList<float>& spectrum, const BandPlan& plan, float total);
    // Someone listens to spectrumRhythmsCalculated; asked of Qt only after a change.
    bool rhythmsListened();
    QMap<QString, float> rhythmMap() const;
    int bandIndex(const QString& band) const;

    QString channel;
    QList<SpectrumRhythm> rhythms;
    QList<std::pair<int, int>> rhythmBins;
    int lowestBandBin = 0;
    int highestBandBin = 0;
    QList<float> frequencies;
    mutable QMap<QString, float> lastRhythms;
    // lastRhythms must be made anew from the band shares below.
    mutable bool rhythmsPending = false;
    // The last spectrum had bands to measure and a positive total.
    bool bandsMeasured = false;
    // Per band its share in percent; NaN for a band outside the spectrum.
    std::vector<float> bandShares;
    // The plan for the configured spectrum.
    BandPlan bandPlan;
    QMap<QString, QList<float>> lastRhythmValues;
    QList<float> lastSpectrum;
    float lastTotal = 0;
    float rate = 0;
    float windowSize = 0;
    int windowSamples = 0;
    float windowStep = 0;
    float smoothingPercent = 0;
    int stepSamples = 0;
    double taperGain = 0;
    int nfft = 0;
    bool outputRhythmValues = false;

    // Samples not yet consumed live in buffer[bufferStart, end); the consumed front is
    // reclaimed when appending would otherwise grow the buffer.
    std::vector<float> buffer;
    std::size_t bufferStart = 0;
    // Prepared once per configuration: the weights, the transform and the factor that
    // turns a bin into an amplitude.
    AlignedVector<float> weights;
    SpectrumKernels::Taper taper;
    RealFft transformer;
    RealFft::Planning planning = RealFft::Planning::Measured;
    float magnitudeScale = 0;
    // Connections may be made from other threads.
    std::atomic<bool> listenersKnown{false};
    bool rhythmsListeners = false;
};
