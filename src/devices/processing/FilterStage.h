#pragma once

#include "devices/processing/ProcessingDefaults.h"
#include "signal/filters/FilterBank.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class AbstractFilter;

// What a device's channel names make of it: which analyses and files apply.
struct ChannelProfile
{
    // No ECG, EMG, eEMG or motion channel: spectra with rhythm bands, quality, meta
    // indices, indices and the rhythm table apply.
    bool isEEG = true;
    bool hasEMG = false;
    bool hasECG = false;
    // Unfiltered samples go to the ".bdf" file (EMG devices, or when switched on for all).
    bool rawRecording = false;
    // The channel that feeds the heart rate: the last ECG channel, -1 when none.
    int ecgChannel = -1;
};

// The first stage of a device processor: one filter chain per channel, chosen by the
// channel's name, and the baseline that EMG devices subtract afterwards. A block runs
// through it in place. The chains' second-order sections run together in one filter
// bank, all channels per sample; what follows them (the EMG envelope) runs per channel.
class FilterStage
{
    Q_GADGET
public:
    enum ChannelKind { ECG, EMG, EnvelopeEMG, PPG, GSR, Resp, Motion, Auxiliary, Unfiltered, EEG };
    Q_ENUM(ChannelKind)

    FilterStage();
    FilterStage(const FilterStage&) = delete;
    FilterStage& operator=(const FilterStage&) = delete;
    ~FilterStage();

    // The kind of a channel by its name; first matching rule wins.
    static ChannelKind Classify(const QString& name);

    // Builds one chain per channel from the process-wide parameters; the chains of an
    // earlier build go.
    ChannelProfile build(const QStringList& names, float rate, const ProcessingDefaults& defaults);
    void clear();
    int channelCount() const { return int(chains.size()); }
    // The filters of one channel's chain, first to last.
    std::vector<const AbstractFilter*> chain(int channel) const;

    // Filters every channel of a block of channelCount() channels in place, then
    // subtracts the baseline from every sample (0 leaves the samples alone).
    void process(QList<QList<float>>& block, float baseline);

private:
    using FilterChain = std::vector<std::unique_ptr<AbstractFilter>>;

    // The filter objects of one channel, their sections for the bank and the filters
    // that run after the bank.
    struct Built
    {
        FilterChain filters;
        FilterBank::Chain sections;
        std::vector<AbstractFilter*> after;
    };
    static void buildChain(Built& built, ChannelKind kind, const QString& name, float rate,
                           const ProcessingDefaults& defaults);

    // They describe each chain; the bank and the filters after it do the filtering.
    std::vector<FilterChain> chains;
    std::vector<std::vector<AbstractFilter*>> afterBank;
    FilterBank bank;
    std::vector<float*> channelData;
};
