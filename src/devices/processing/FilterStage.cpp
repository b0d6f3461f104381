/*
 * Builds a filter chain for each channel from its name and runs blocks of samples through them in
 * place. build classifies the names, collects the filters and gives their sections to the bank;
 * process then runs the bank, the filters that follow it and the baseline, in that order. The
 * filter objects own what the later steps point to, and one channel index serves all the lists, so
 * build and clear replace them together.
 */
#include "devices/processing/FilterStage.h"

#include "signal/filters/AbstractFilter.h"
#include "signal/filters/CFIRFilter.h"
#include "signal/filters/NotchFilter2.h"
#include "signal/filters/SavitzkyGolayFilter.h"

#include <algorithm>

namespace {

constexpr float NotchWidth = 1.1f;

ProcessingDefaults::Cutoffs cutoffsOf(FilterStage::ChannelKind kind,
                                      const ProcessingDefaults& d)
{
    switch (kind) {
    case FilterStage::ECG:
        return d.ecg;
    case FilterStage::EMG:
        return d.emg;
    case FilterStage::PPG:
        return d.ppg;
    case FilterStage::GSR:
        return d.gsr;
    case FilterStage::Resp:
        return d.resp;
    case FilterStage::Auxiliary:
        // Auxiliary channels differ from EEG in the high-pass alone.
        return {d.auxiliaryHighPass, d.eeg.lowPass, d.eeg.notch};
    case FilterStage::EEG:
        return d.eeg;
    case FilterStage::EnvelopeEMG:
    case FilterStage::Motion:
    case FilterStage::Unfiltered:
        break;
    }
    return {};
}

} // namespace

FilterStage::FilterStage() = default;
FilterStage::~FilterStage() = default;

// The order of the tests matters: "EMGX" is EMG and not Motion, and "AX" is Motion and not
// Auxiliary. The axis letters are matched in upper case, so "Fz" stays EEG while "FZ" would be
// Motion.
FilterStage::ChannelKind FilterStage::Classify(const QString& name)
{
    if (name.startsWith(QLatin1String("ECG"), Qt::CaseInsensitive) || name == QLatin1String("R"))
        return ECG;
    if (name.startsWith(QLatin1String("EMG"), Qt::CaseInsensitive))
        return EMG;
    if (name.startsWith(QLatin1String("eEMG"), Qt::CaseInsensitive))
        return EnvelopeEMG;
    if (name == QLatin1String("PPG"))
        return PPG;
    if (name == QLatin1String("GSR"))
        return GSR;
    if (name == QLatin1String("Resp"))
        return Resp;
    if (name.endsWith(QLatin1Char('X')) || name.endsWith(QLatin1Char('Y'))
        || name.endsWith(QLatin1Char('Z')))
        return Motion;
    if (name.startsWith(QLatin1Char('A')))
        return Auxiliary;
    static const QStringList unfiltered = {QStringLiteral("EP"), QStringLiteral("ET"),
                                           QStringLiteral("EE"), QStringLiteral("VE"),
                                           QStringLiteral("VI")};
    if (unfiltered.contains(name))
        return Unfiltered;
    return EEG;
}

// afterBank points at filters that chains owns, so neither may be emptied without the other.
void FilterStage::clear()
{
    chains.clear();
    afterBank.clear();
    bank.clear();
}

ChannelProfile FilterStage::build(const QStringList& names, float rate,
                                  const ProcessingDefaults& defaults)
{
    ChannelProfile profile;
    profile.rawRecording = defaults.rawRecording;
    clear();
    std::vector<FilterBank::Chain> sections;
    for (int c = 0; c < names.size(); ++c) {
        const ChannelKind kind = Classify(names[c]);
        switch (kind) {
        case ECG:
            profile.isEEG = false;
            profile.hasECG = true;
            profile.ecgChannel = c;
            break;
        case EMG:
        case EnvelopeEMG:
            profile.isEEG = false;
            profile.hasEMG = true;
            profile.rawRecording = true;
            break;
        case Motion:
            profile.isEEG = false;
            break;
        default:
            break;
        }
        Built built;
        buildChain(built, kind, names[c], rate, defaults);
        // Moving the chain moves the owning pointers and not the filters, so the plain pointers in
        // built.after stay valid.
        chains.push_back(std::move(built.filters));
        sections.push_back(std::move(built.sections));
        afterBank.push_back(std::move(built.after));
    }
    bank.configure(sections);
    return profile;
}

// Appends the stages in the order they run: high-pass, low-pass, notches, envelope. A cutoff of 0
// or less leaves its stage out.
void FilterStage::buildChain(Built& built, ChannelKind kind, const QString& name, float rate,
                             const ProcessingDefaults& defaults)
{
    const ProcessingDefaults::Cutoffs cut = cutoffsOf(kind, defaults);
    const bool harmonics = kind == ECG ? defaults.ecgNotchHarmonics : defaults.notchHarmonics;
    const auto cascade = [&built](int type, float cutoff, float fs, int mirror) {
        auto filter = std::make_unique<CFIRFilter>(type, cutoff, 2, fs, mirror);
        filter->appendSections(built.sections);
        built.filters.push_back(std::move(filter));
    };
    if (cut.highPass > 0) {
        // Two equal filters in series double the attenuation in decibels.
        for (int i = 0; i < 2; ++i)
            cascade(1, cut.highPass, rate, 1);
    }
    if (cut.lowPass > 0) {
        for (int i = 0; i < 2; ++i)
            cascade(0, cut.lowPass, rate, 0);
    }
    if (cut.notch > 0) {
        // Stops below half the rate, the highest frequency the samples can hold. With harmonics, a
        // notch of 50 at 250 Hz gives 50 and 100, as 150 is past 125; without them, just 50.
        for (float f = cut.notch; f < rate / 2; f += cut.notch) {
            auto notch = std::make_unique<NotchFilter2>(rate, f, NotchWidth);
            notch->appendSections(built.sections);
            built.filters.push_back(std::move(notch));
            if (!harmonics)
                break;
        }
    }
    // An "eEMG" name does not start with "EMG", so such a channel gets no second envelope.
    if (name.startsWith(QLatin1String("EMG"), Qt::CaseInsensitive)) {
        auto envelope = std::make_unique<SavitzkyGolayFilter>(defaults.emgEnvelopeWindow);
        envelope->useAbs(defaults.emgEnvelopeAbsolute);
        // The plain pointer is taken before the move below, which leaves envelope null. The
        // envelope adds no sections, so process has to run it after the bank.
        built.after.push_back(envelope.get());
        built.filters.push_back(std::move(envelope));
    }
}

// The envelope is included, as the last filter. A channel out of range gives an empty list. The
// pointers hold until the next build or clear.
std::vector<const AbstractFilter*> FilterStage::chain(int channel) const
{
    std::vector<const AbstractFilter*> filters;
    if (channel < 0 || channel >= channelCount())
        return filters;
    for (const auto& filter : chains[std::size_t(channel)])
        filters.push_back(filter.get());
    return filters;
}

void FilterStage::process(QList<QList<float>>& block, float baseline)
{
    const int count = std::min(int(block.size()), channelCount());
    const qsizetype length = block.isEmpty() ? 0 : block.first().size();
    const auto ofLength = [length](const QList<float>& c) { return c.size() == length; };
    // The joint run takes one length for all channels and needs data for each of them; a block
    // with missing or uneven channels goes through the bank channel by channel.
    const bool even = count == channelCount()
                      && std::all_of(block.cbegin(), block.cbegin() + count, ofLength);
    if (even && length > 0) {
        channelData.resize(std::size_t(count));
        // The non-const data() detaches a list that shares its samples, so filtering in place
        // leaves other copies unchanged.
        for (int c = 0; c < count; ++c)
            channelData[std::size_t(c)] = block[c].data();
        bank.process(channelData.data(), int(length));
    } else {
        for (int c = 0; c < count; ++c) {
            if (!block[c].isEmpty())
                bank.processChannel(c, block[c].data(), int(block[c].size()));
        }
    }
    for (int c = 0; c < count; ++c) {
        if (block[c].isEmpty())
            continue;
        for (AbstractFilter* filter : afterBank[std::size_t(c)])
            filter->Process(block[c].data(), int(block[c].size()));
    }
    // Comes after the envelope, so the baseline is taken from the smoothed values and not from the
    // filter's input.
    if (baseline == 0)
        return;
    for (QList<float>& channel : block) {
        for (float& value : channel)
            value -= baseline;
    }
}
