/*
 * Turns filtered blocks into one spectrum per channel and, for an EEG device, into band values, a
 * quality figure, two meta indices and named index results. build has to come first: it makes the
 * analyzers, and process turns away a block whose channel count differs from theirs. process lets
 * computeSpectra fill the per-block lists, then hands those lists to the index objects through
 * runIndices. Signals go out while this runs, so a directly connected slot sees the state as it
 * stands at that moment.
 */
#include "devices/processing/SpectrumStage.h"

#include "analysis/indices/CustomBCIAlgorithm.h"
#include "analysis/indices/CustomIndexFactory.h"
#include "analysis/indices/CustomRhythmAlgorithm.h"
#include "analysis/rhythm/RhythmConstants.h"
#include "analysis/rhythm/VuriroRuduzu.h"
#include "signal/spectrum/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace {

// Compared with a strict greater-than against whole numbers, so quality 81 is the least that
// passes: amplitudes from about 8.1 to 33.8.
constexpr float PartialQualityAbove = 80;
const QString EEGTextsKey = QStringLiteral("EEG");

// The bands every EEG analyzer gets, in this order, with the limits of the standard
// rhythm table.
void addStandardBands(SpectrumAnalyzer& analyzer)
{
    // The limits come from the table but the order from the name list, hence the nested loops. A
    // name the table lacks adds no band.
    const QList<RhythmRef> table = VuriroRuduzu::StandardRhythms();
    for (const QString& name : {AlphaName, BetaName, ThetaName, DeltaName, GammaName}) {
        for (const RhythmRef& rhythm : table) {
            if (rhythm.name == name)
                analyzer.addRhythm(rhythm.name, rhythm.from, rhythm.to);
        }
    }
}

} // namespace

SpectrumStage::SpectrumStage(QObject* parent) : QObject(parent) {}

SpectrumStage::~SpectrumStage() = default;

// Rises by 10 per unit up to amplitude 10, stays at 100 up to 30, then falls to 0 at 50: 40 gives
// (1 - 10 / 20) * 100 = 50. Anything above 50 is capped first and gives 0.
int SpectrumStage::QualityFromAmplitude(float amplitude)
{
    if (amplitude < 10)
        return int(amplitude / 0.1f);
    if (amplitude <= 30)
        return 100;
    return std::max(0, int((1 - (std::min(amplitude, 50.0f) - 30) / 20) * 100));
}

// The user's index texts are left alone, which is how the next build finds them again.
void SpectrumStage::clear()
{
    analyzers.clear();
    // The list is emptied right after, so indices() hands out no object that is waiting for its
    // deletion.
    for (CustomBCIAlgorithm* index : std::as_const(userIndices))
        index->deleteLater();
    userIndices.clear();
    indexResults.clear();
    m_quality.clear();
    metaIndices.clear();
    indexColors.clear();
    m_lastRhythms.clear();
}

// May be called again at any time, as it starts from clear. A device that is not EEG gets neither
// bands nor indices, so process announces its spectra but returns false for each of its blocks.
void SpectrumStage::build(const QStringList& names, float rate, bool isEEG,
                          const ProcessingDefaults& defaults)
{
    clear();
    eeg = isEEG;
    m_quality = QList<int>(names.size(), 0);
    m_windowSeconds = defaults.spectrumWindowSeconds;
    m_windowStepSeconds = defaults.spectrumStepSeconds;
    m_smoothingPercent = defaults.spectrumSmoothingPercent;
    for (const QString& name : names) {
        auto analyzer = std::make_unique<SpectrumAnalyzer>();
        analyzer->setChannelName(name);
        if (eeg)
            addStandardBands(*analyzer);
        analyzer->setDataFrequency(rate);
        analyzer->setSmoothingWindowPercent(m_smoothingPercent);
        analyzer->setWindowSize(m_windowSeconds);
        analyzer->setWindowStep(m_windowStepSeconds);
        analyzers.push_back(std::move(analyzer));
    }
    if (eeg)
        buildIndices(names);
}

void SpectrumStage::buildIndices(const QStringList& names)
{
    // Sized before the references below are taken: growing the vector afterwards could move its
    // elements and leave them dangling.
    metaIndices.resize(2);
    MetaIndex& meditation = metaIndices[Meditation];
    // These are channel positions, not names. On a device with fewer channels the missing
    // positions match no channel in computeSpectra and add nothing.
    meditation.channels = {0, 5};
    meditation.normaliser.init(12, 16, 0, 45, 1000, 5, 80, 100, 16, 1, true);
    MetaIndex& concentration = metaIndices[Concentration];
    concentration.channels = {2, 3};
    concentration.normaliser.init(1.5f, 22, 0, 45, 1000, 1, 80, 100, 16, 1, true);
    for (MetaIndex& index : metaIndices) {
        index.quietSince = -1;
        index.quietLimit = 1000;
    }

    // Built-ins enter first and runIndices keeps this order, so a user index that works on results
    // already sees what the built-ins stored for the same block.
    for (CustomBCIAlgorithm* index : CustomIndexFactory::BuiltIns(this))
        enter(index, names);
    const QString texts = userIndexTexts.value(EEGTextsKey);
    if (!texts.isEmpty()) {
        for (CustomBCIAlgorithm* index : CustomIndexFactory::FromDefinitions(texts, this)) {
            index->setVisibleToControl(true);
            enter(index, names);
        }
    }
}

void SpectrumStage::enter(CustomBCIAlgorithm* index, const QStringList& names)
{
    userIndices.append(index);
    if (index->visibleToControl()) {
        // A second visible index of the same name replaces the colour and keeps the first one's
        // place, so the colour list holds a name once.
        auto known = std::find_if(indexColors.begin(), indexColors.end(),
                                  [index](const QPair<QString, QString>& entry) {
                                      return entry.first == index->name();
                                  });
        if (known != indexColors.end())
            known->second = index->color();
        else
            indexColors.append({index->name(), index->color()});
    }
    if (auto* band = qobject_cast<CustomRhythmAlgorithm*>(index))
        band->updateChannelInfo(names);
}

QStringList SpectrumStage::visibleIndexNames() const
{
    QStringList names;
    for (CustomBCIAlgorithm* index : userIndices) {
        if (index->visibleToControl())
            names.append(index->name());
    }
    return names;
}

bool SpectrumStage::process(QList<QList<float>>& filtered, qint64 now)
{
    // Emptied before the checks, so a refused block leaves no rhythm samples of an earlier one
    // behind.
    blockRhythmSamples.clear();
    if (analyzers.empty() || filtered.size() != qsizetype(analyzers.size()))
        return false;
    computeSpectra(filtered, now);
    // Indices run only on blocks that brought a new spectrum, those that take the filtered data
    // included.
    if (blockRhythmSamples.isEmpty())
        return false;
    if (!userIndices.isEmpty())
        runIndices(filtered);
    return true;
}

void SpectrumStage::computeSpectra(const QList<QList<float>>& filtered, qint64 time)
{
    blockSpectra.clear();
    blockRhythms.clear();
    bool newSpectrum = false;
    for (int j = 0; j < filtered.size(); ++j) {
        SpectrumAnalyzer& analyzer = *analyzers[std::size_t(j)];
        // An empty list means the channel has no new spectrum yet. It is appended all the same to
        // keep blockSpectra indexed by channel; the two rhythm lists hold only the channels that
        // have one.
        blockSpectra.append(analyzer.addDataSample(filtered[j]));
        if (blockSpectra.last().isEmpty())
            continue;
        newSpectrum = true;
        if (!eeg)
            continue;
        const QMap<QString, float> rhythms = analyzer.getLastRhythms();
        const float alpha = rhythms.value(AlphaName);
        const float beta = rhythms.value(BetaName);
        const float theta = rhythms.value(ThetaName);
        // The floor of 0 keeps a slightly negative sum from making the root NaN, which could not
        // be converted to a quality.
        const float amplitude = std::sqrt(std::max(rhythms.value(SpectrumAnalyzer::SumKey), 0.0f));
        blockRhythmSamples.append({alpha, beta, rhythms.value(GammaName),
                                   rhythms.value(DeltaName), theta, amplitude, time});
        m_quality[j] = QualityFromAmplitude(amplitude);
        if (m_quality[j] > PartialQualityAbove) {
            if (metaIndices[Meditation].channels.contains(j))
                metaIndices[Meditation].normaliser.addPartialValue(alpha);
            if (metaIndices[Concentration].channels.contains(j))
                metaIndices[Concentration].normaliser.addPartialValue(beta - theta);
        }
        blockRhythms.append(rhythms);
        // Sent once for each channel with a new spectrum, not once a block. m_lastRhythms is set
        // before newRhythmsData, so a slot reading lastRhythms finds this channel's values already
        // there.
        emit newSignalQuality(m_quality);
        m_lastRhythms = blockRhythms;
        emit newRhythmsData();
    }
    if (!newSpectrum)
        return;
    for (MetaIndex& index : metaIndices) {
        if (index.channels.isEmpty())
            continue;
        // Read before step and written to lastSample after it, so current tells whether partial
        // values were waiting when step was called.
        const bool partial = index.normaliser.partialValuesCount() > 0;
        index.step(time);
        index.normaliser.lastSample.current = partial;
    }
    if (eeg)
        emit newMetaIndexReady();
    emit newSpectrumData();
}

// indexResults outlives the block. An index working on results therefore sees this block's values
// from the indices before it and the previous values from those after it.
void SpectrumStage::runIndices(QList<QList<float>>& filtered)
{
    const QList<int> noQuality;
    const float step = analyzers.empty() ? 0.0f : analyzers.front()->getFrequencyStep();
    for (CustomBCIAlgorithm* index : std::as_const(userIndices)) {
        double result = 0;
        switch (index->dataType()) {
        case CustomBCIAlgorithm::DataType_Data:
            result = index->processData(filtered, noQuality);
            break;
        case CustomBCIAlgorithm::DataType_Rhythms:
            result = index->processRhythms(blockRhythmSamples, noQuality);
            break;
        case CustomBCIAlgorithm::DataType_Spectrum:
            if (analyzers.empty())
                continue;
            result = index->processSpectrumData(blockSpectra, step, noQuality);
            break;
        case CustomBCIAlgorithm::DataType_Results:
            result = index->processResults(indexResults);
            break;
        case CustomBCIAlgorithm::DataType_None:
            // Continues the loop, not just the switch, so such an index gets no entry in the
            // results.
            continue;
        }
        indexResults.insert(index->name(), result);
    }
    emit newCustomAlgsReady();
}

QList<QList<float>> SpectrumStage::lastSpectrums() const
{
    QList<QList<float>> spectra;
    for (const auto& analyzer : analyzers)
        spectra.append(analyzer->getLastSpectrum());
    return spectra;
}

double SpectrumStage::frequencyStep() const
{
    // The first analyzer speaks for all, since build gives each the same rate and window.
    return analyzers.empty() ? 0.0 : double(analyzers.front()->getFrequencyStep());
}

RhythmNormSample SpectrumStage::metaSample(int index) const
{
    // Also the way out for a device that is not EEG, whose metaIndices is empty.
    if (index < 0 || index >= int(metaIndices.size())) {
        RhythmNormSample none;
        none.value = none.low = none.top = none.level = -1;
        none.current = false;
        none.time = 0;
        return none;
    }
    return metaIndices[std::size_t(index)].normaliser.lastSample;
}
