#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

#include "analysis/rhythm/MetaIndex.h"
#include "signal/channels/MontageChannel.h"
#include "signal/values/CortexDataResult.h"
#include "signal/values/DeviceInfo.h"
#include "signal/values/StandardRhythmSample.h"
#include "signal/values/TimestampedData.h"

class AbstractFilter;
class CustomBCIAlgorithm;
class SpectrumAnalyzer;

// The cut-offs and orders the acquisition core gives every channel it builds.
struct CortexFilterDefaults
{
    float lpf = 40;
    float hpf = 2;
    float bsf = 50;
    float bsf2 = 0;
    int lpfOrder = 4;
    int hpfOrder = 4;
    int lpfOrderFIR = 1;
    int hpfOrderFIR = 2;
    // The cascade orders instead of the IIR ones.
    bool useFir = true;

    int lowPassOrder() const { return useFir ? lpfOrderFIR : lpfOrder; }
    int highPassOrder() const { return useFir ? hpfOrderFIR : hpfOrder; }
};

// The data path of the acquisition core: per block the montage signals, their filters,
// bounded sample buffers, spectra, rhythm values, signal quality, the two meta indices
// and the user-defined indices. Its buffers are guarded by one mutex, held while a block
// is processed and while a reader copies; it emits nothing, so the core can announce a
// block's results after the lock is gone.
class CortexChain
{
public:
    static constexpr int Meditation = 0;
    static constexpr int Concentration = 1;
    static constexpr int RhythmHistoryLimit = 10000;
    // Channels of a quality above this feed the meta indices.
    static constexpr int PartialQualityAbove = 80;

    // Everything one block produced, for the recording and the signals that follow it.
    struct BlockOutput
    {
        // False for a refused block: no side effects, nothing to write or announce.
        bool processed = false;
        CortexDataResult result;
        QList<QList<float>> montageSignals;
        // The quality after each montage channel's spectrum step, one per announcement.
        QList<QList<int>> qualityUpdates;
        bool spectrumCame = false;
        QList<StandardRhythmSample> rhythmSamples;
        QList<int> quality;
        RhythmNormSample meditation;
        RhythmNormSample concentration;
        QMap<QString, double> customResults;
    };

    CortexChain();
    ~CortexChain();

    // Quality 0..100 from a spectrum's amplitude (square root of its total).
    static int QualityFromAmplitude(float amplitude);
    static void AppendAndCrop(QList<float>& target, const QList<float>& source, int maxCount);

    BlockOutput process(const QList<QList<float>>& block, qint64 now);

    // The montage's cut-offs and orders become the defaults, filters start afresh and the
    // buffers empty; an empty montage is first made from the device description.
    void rebuild(const CortexFilterDefaults& defaults, const DeviceInfo& device);
    void setMontage(QList<MontageChannel> channels);

    bool startSpectrum(float windowSeconds, float stepSeconds, float hanningPercent);
    bool startMetaIndex(int index, QList<int> channels, float a1, float a2, float a3, float a4,
                        float a5, float a6, int i1, int i2, int i3, int i4, bool limit);

    QList<QList<float>> grabFiltered();
    QList<QList<float>> grabOriginal();
    QList<TimestampedData> grabSpectrum();
    QList<QList<StandardRhythmSample>> grabRhythms();
    QList<RhythmNormSample> grabMetaIndex(int index);

    QList<QList<float>> filtered();
    QList<QList<float>> raw();
    QList<QList<float>> rawDevice();

private:
    friend class CortexCore;

    int storageSamples() const;
    std::vector<std::unique_ptr<AbstractFilter>> buildFilters(const MontageChannel& channel) const;
    QList<float> montageSignal(const MontageChannel& channel, const QList<QList<float>>& block,
                               qsizetype n) const;
    // Spectra, rhythm values and quality of every channel, then the indices.
    void spectrumStep(BlockOutput& out, qint64 now);
    // What a block with a new spectrum adds: meta-index steps and the grab histories.
    void rhythmStep(BlockOutput& out, qint64 now);
    QList<QString> montageNames() const;

    mutable QMutex mutex;
    int channelCount = 0;
    float frequency = 0;
    float storageSeconds = 10;
    bool useFir = true;
    bool grabMode = false;
    QList<MontageChannel> montage;
    std::vector<std::vector<std::unique_ptr<AbstractFilter>>> filters;
    std::vector<std::unique_ptr<SpectrumAnalyzer>> analyzers;
    float spectrumFrequencyStep = 0;
    float spectrumWindowSeconds = 0;
    float spectrumWindowStepSeconds = 0;
    float spectrumHanningPercent = 0;
    std::vector<MetaIndex> metaIndexes;
    double meditationLow = 8.0;
    double meditationHigh = 14.0;
    double concentrationLow = 14.0;
    double concentrationHigh = 35.0;
    bool meditationRangeChanged = false;
    bool concentrationRangeChanged = false;
    QList<CustomBCIAlgorithm*> customAlgorithms;
    QMap<QString, double> customResults;

    QList<QList<float>> rawDeviceData;
    QList<QList<float>> rawData;
    QList<QList<float>> filteredData;
    QList<QList<float>> grabFilteredBuffer;
    QList<QList<float>> grabUnfilteredBuffer;
    QList<TimestampedData> spectrumData;
    QList<int> signalQuality;
    QList<QList<StandardRhythmSample>> grabRhythmsBuffer;
    QList<StandardRhythmSample> lastStandardRhythms;
};
