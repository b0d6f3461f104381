/*
 * Takes device blocks through referencing, filtering, spectrum, quality and rhythms to the two
 * meta indexes, feeding each custom algorithm at the stage its data type names. rebuild must
 * follow every setMontage before the next process call, because it sizes the filters and buffers
 * that process indexes by montage position; startSpectrum then adds the analyzers. process holds
 * the mutex for the whole block, so spectrumStep and rhythmStep work under it without locking.
 * Histories are capped as they grow; the grab calls hand theirs over and empty them, while
 * filtered, raw and rawDevice return copies.
 */
#include "devices/acquisition/CortexChain.h"

#include "analysis/indices/CustomBCIAlgorithm.h"
#include "analysis/rhythm/RhythmConstants.h"
#include "analysis/rhythm/VuriroRuduzu.h"
#include "signal/filters/ButterworthFilter.h"
#include "signal/filters/CFIRFilter.h"
#include "signal/filters/NotchFilter.h"
#include "signal/filters/NotchFilter2.h"
#include "signal/spectrum/SpectrumAnalyzer.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

// Key in an analyzer's rhythm map whose square root spectrumStep takes as the channel's amplitude.
const QString SumKey = QStringLiteral("sum");
constexpr float NotchWidth = 1.1f;
constexpr float SecondNotchWidth = 1.0f;

// Empties every per-channel list and returns what they held.
QList<QList<float>> takeChannels(QList<QList<float>>& buffer)
{
    // Only the inner lists are emptied: the outer list keeps one entry per montage channel, which
    // process goes on indexing.
    QList<QList<float>> taken = buffer;
    for (QList<float>& channel : buffer)
        channel.clear();
    return taken;
}

// The montage a device gets when none is set: its own channels, or the fixed channels of
// the two-channel ECG device and the one-channel belt sensors.
QList<MontageChannel> fallbackMontage(const DeviceInfo& device, const CortexFilterDefaults& d)
{
    const QString& name = device.name;
    if (name.startsWith(QLatin1String("Sorvika-2")) && device.channelCount == 2)
        return {MontageChannel(QStringLiteral("ECG"), 0, -1, 70, 0.3, d.bsf, 1, 1, 0),
                MontageChannel(QStringLiteral("Omega"), 1, -1, 1, 0, d.bsf, 1, 0.05, 0)};
    if (name.startsWith(QLatin1String("ECG-TROV")) && device.channelCount == 1)
        return {MontageChannel(QStringLiteral("ECG"), 0, -1, 100, 0.5, 50, 1, 1, 0)};
    if (name.startsWith(QLatin1String("EMG-TROV")) && device.channelCount == 1)
        return {MontageChannel(QStringLiteral("EMG"), 0, -1, 0, 0.5, 50, 1, 1, 0)};
    // A device without channel names gets an empty montage, and process then refuses its blocks.
    QList<MontageChannel> channels;
    for (int i = 0; i < device.channelNames.size(); ++i)
        channels.append(MontageChannel(device.channelNames[i], i, -1, d.lpf, d.hpf, d.bsf, 1, 1, 0));
    return channels;
}

}

// Both entries exist from the start, so process can read Meditation and Concentration even if
// startMetaIndex was never called.
CortexChain::CortexChain() : metaIndexes(2) {}

CortexChain::~CortexChain() = default;

// Maps an amplitude to 0 to 100: rising in proportion below 10 (5 gives about 50), full from 10 up
// to 28, then falling.
int CortexChain::QualityFromAmplitude(float amplitude)
{
    if (amplitude < 10)
        return int(amplitude / 0.1f);
    if (amplitude < 28)
        return 100;
    // The fall takes two units: 29 gives (1 - 1/2) * 100 = 50, and from 30 on the result is 0.
    const float clipped = std::min(amplitude, 30.0f);
    return std::max(0, int((1 - (clipped - 28) / (30 - 28)) * 100));
}

// Keeps the newest maxCount values: with 5 held, 3 added and a limit of 6, the 2 oldest go. A
// negative limit counts as 0 and empties the list.
void CortexChain::AppendAndCrop(QList<float>& target, const QList<float>& source, int maxCount)
{
    target.append(source);
    const qsizetype excess = target.size() - std::max(0, maxCount);
    if (excess > 0)
        target.remove(0, excess);
}

// The cap of the sample histories, with any fraction cut off: 10 seconds at 250 Hz keep 2500
// values per channel.
int CortexChain::storageSamples() const
{
    return int(storageSeconds * frequency);
}

QList<QString> CortexChain::montageNames() const
{
    QList<QString> names;
    for (const MontageChannel& channel : montage)
        names.append(channel.name);
    return names;
}

// Only the raw history is resized here. Filters and filtered buffers still fit the former montage
// until rebuild runs.
void CortexChain::setMontage(QList<MontageChannel> channels)
{
    QMutexLocker lock(&mutex);
    montage = std::move(channels);
    rawData = QList<QList<float>>(montage.size());
}

std::vector<std::unique_ptr<AbstractFilter>>
CortexChain::buildFilters(const MontageChannel& channel) const
{
    std::vector<std::unique_ptr<AbstractFilter>> chain;
    const float fs = frequency;
    // A cascade of one or two sections, or one Butterworth filter of the channel's order.
    const auto addPass = [&](AbstractFilter::FilterTypeEnum type, double cutoff, int order) {
        // A cutoff of 0 or less switches the stage off.
        if (cutoff <= 0)
            return;
        const float f = float(cutoff);
        if (!useFir) {
            chain.push_back(std::make_unique<ButterworthFilter>(type, order, fs, f, f));
            return;
        }
        const int mirror = type == AbstractFilter::HighPass ? 1 : 0;
        // The order becomes a number of sections, held to one or two: order 4 still gives two,
        // order 0 gives one.
        for (int i = 0; i < std::clamp(order, 1, 2); ++i)
            chain.push_back(std::make_unique<CFIRFilter>(int(type), f, 2, fs, mirror));
    };
    // process applies the filters in the order they are added here: high pass, low pass, then the
    // notches.
    addPass(AbstractFilter::HighPass, channel.hp, channel.hpOrder);
    addPass(AbstractFilter::LowPass, channel.lp, channel.lpOrder);
    if (channel.bs > 0)
        chain.push_back(std::make_unique<NotchFilter2>(fs, float(channel.bs), NotchWidth));
    // A second notch at the first one's frequency would cut the same band twice, so it is left
    // out.
    if (channel.bs2 > 0 && channel.bs2 != channel.bs)
        chain.push_back(std::make_unique<NotchFilter>(fs, float(channel.bs2), SecondNotchWidth));
    return chain;
}

// Needs frequency and channelCount set beforehand: the first shapes the filters, the second sizes
// the per-device-channel lists.
void CortexChain::rebuild(const CortexFilterDefaults& defaults, const DeviceInfo& device)
{
    QMutexLocker lock(&mutex);
    useFir = defaults.useFir;
    if (montage.isEmpty())
        montage = fallbackMontage(device, defaults);
    // The defaults replace each channel's own cutoffs and orders, whether the montage was set or
    // is the fallback. Names, sources, scale and offset stay.
    for (MontageChannel& channel : montage) {
        channel.lp = defaults.lpf;
        channel.hp = defaults.hpf;
        channel.bs = defaults.bsf;
        channel.bs2 = defaults.bsf2;
        channel.lpOrder = defaults.lowPassOrder();
        channel.hpOrder = defaults.highPassOrder();
    }
    // These lists share the montage's index and are rebuilt together, so a rebuild drops the
    // filtered and spectrum histories along with the filters.
    filteredData.clear();
    grabFilteredBuffer.clear();
    grabUnfilteredBuffer.clear();
    spectrumData.clear();
    filters.clear();
    for (const MontageChannel& channel : montage) {
        grabUnfilteredBuffer.append(QList<float>());
        filteredData.append(QList<float>());
        grabFilteredBuffer.append(QList<float>());
        filters.push_back(buildFilters(channel));
    }
    // With an unchanged number of channels the raw history outlives the rebuild, so new filter
    // settings do not cost it.
    if (rawData.size() != montage.size())
        rawData = QList<QList<float>>(montage.size());
    rawDeviceData = QList<QList<float>>(channelCount);
    // Quality starts at 0 and stays there until a channel's first spectrum arrives.
    signalQuality = QList<int>(channelCount, 0);
    const QList<QString> names = montageNames();
    for (CustomBCIAlgorithm* algorithm : std::as_const(customAlgorithms))
        algorithm->updateChannelInfo(names);
}

// Replaces all analyzers, so samples they had gathered are lost. It makes one per device channel,
// while process runs the spectrum stage only if their number equals the montage's: 4 analyzers
// with 3 montage channels give no spectra.
bool CortexChain::startSpectrum(float windowSeconds, float stepSeconds, float hanningPercent)
{
    QMutexLocker lock(&mutex);
    analyzers.clear();
    spectrumFrequencyStep = 0;
    spectrumWindowSeconds = 0;
    spectrumWindowStepSeconds = 0;
    spectrumHanningPercent = 0;
    const QList<RhythmRef> bands = VuriroRuduzu::StandardRhythms();
    for (int i = 0; i < channelCount; ++i) {
        auto analyzer = std::make_unique<SpectrumAnalyzer>();
        analyzer->setChannelName(i < montage.size() ? montage[i].name : QString());
        // Picks the five named bands out of the standard ones. A name without a standard band is
        // not added.
        for (const QString& name : {AlphaName, BetaName, ThetaName, DeltaName, GammaName}) {
            for (const RhythmRef& band : bands) {
                if (band.name == name)
                    analyzer->addRhythm(band.name, band.from, band.to);
            }
        }
        analyzer->setDataFrequency(frequency);
        analyzer->setSmoothingWindowPercent(hanningPercent);
        analyzer->setWindowSize(windowSeconds);
        analyzer->setWindowStep(stepSeconds);
        // All analyzers get the same settings, so the last one's step stands for all; without
        // channels it stays 0.
        spectrumFrequencyStep = analyzer->getFrequencyStep();
        analyzers.push_back(std::move(analyzer));
    }
    spectrumWindowSeconds = windowSeconds;
    spectrumWindowStepSeconds = stepSeconds;
    spectrumHanningPercent = hanningPercent;
    return true;
}

bool CortexChain::startMetaIndex(int index, QList<int> channels, float a1, float a2, float a3,
                                 float a4, float a5, float a6, int i1, int i2, int i3, int i4,
                                 bool limit)
{
    QMutexLocker lock(&mutex);
    // A refused index changes nothing.
    if (index < 0 || index >= int(metaIndexes.size()))
        return false;
    MetaIndex& meta = metaIndexes[index];
    // An empty list switches the index off: rhythmStep passes over it.
    meta.channels = std::move(channels);
    // The arguments do not go on in the order they came: i2 moves between a4 and a5, and i1 comes
    // after i3. Check both signatures by position before changing either.
    meta.normaliser.init(a1, a2, a3, a4, i2, a5, a6, i3, i1, i4, limit);
    return true;
}

// Computes (g1 - g2) * scale + offset per sample: 12 against a reference of 2, with scale 0.5 and
// offset 1, gives 6. Every channel of the block must hold n values, which process checks first.
QList<float> CortexChain::montageSignal(const MontageChannel& channel,
                                        const QList<QList<float>>& block, qsizetype n) const
{
    // Device channels beyond the block would be read past its end: they stay silent.
    const int sources = std::min(channelCount, int(block.size()));
    // A missing source gives plain zeros, without the offset. A missing reference, by contrast,
    // only skips the subtraction below.
    if (channel.g1 < 0 || channel.g1 >= sources)
        return QList<float>(n, 0.0f);
    QList<float> signal = block[channel.g1];
    // data() detaches the list from the block it was copied from, so the in-place arithmetic
    // leaves the caller's samples alone.
    float* values = signal.data();
    if (channel.g2 >= 0 && channel.g2 < sources) {
        const float* reference = block[channel.g2].constData();
        for (qsizetype t = 0; t < n; ++t)
            values[t] -= reference[t];
    }
    if (channel.scale != 1) {
        const float scale = float(channel.scale);
        for (qsizetype t = 0; t < n; ++t)
            values[t] *= scale;
    }
    if (channel.offset != 0) {
        const float offset = float(channel.offset);
        for (qsizetype t = 0; t < n; ++t)
            values[t] += offset;
    }
    return signal;
}

CortexChain::BlockOutput CortexChain::process(const QList<QList<float>>& block, qint64 now)
{
    BlockOutput out;
    QMutexLocker lock(&mutex);
    if (channelCount == 0)
        return out;
    // A refused block returns with processed still false and leaves filters and histories as they
    // were.
    if (block.size() != montage.size() || block.isEmpty()) {
        qDebug() << "Montage" << montage.size() << "vs" << block.size();
        return out;
    }
    const qsizetype n = block.first().size();
    if (n == 0)
        return out;
    // The loops below read n values from every channel through raw pointers, so a shorter one
    // would be read past its end.
    for (const QList<float>& channel : block) {
        if (channel.size() != n) {
            qDebug() << "Block channels of unequal length:" << n << "vs" << channel.size();
            return out;
        }
    }
    out.processed = true;
    const int keep = storageSamples();
    // rawDeviceData has the size of the last rebuild; the minimum keeps the index inside it if
    // channelCount has changed since.
    const int sources = std::min({channelCount, int(block.size()), int(rawDeviceData.size())});
    for (int k = 0; k < sources; ++k)
        AppendAndCrop(rawDeviceData[k], block[k], keep);

    QList<QList<float>>& filteredBlock = out.result.filteredData;
    filteredBlock.reserve(montage.size());
    out.montageSignals.reserve(montage.size());
    for (int m = 0; m < montage.size(); ++m) {
        QList<float> signal = montageSignal(montage[m], block, n);
        AppendAndCrop(rawData[m], signal, keep);
        // The filters work on a copy, because the unfiltered signal is still needed for the grab
        // buffer and montageSignals.
        QList<float> values = signal;
        for (const std::unique_ptr<AbstractFilter>& filter : filters[m])
            filter->Process(values, int(n));
        AppendAndCrop(filteredData[m], values, keep);
        // Nobody may come to collect these, so they are cropped like the other histories and lose
        // their oldest values first.
        if (grabMode) {
            AppendAndCrop(grabFilteredBuffer[m], values, keep);
            AppendAndCrop(grabUnfilteredBuffer[m], signal, keep);
        }
        filteredBlock.append(std::move(values));
        out.montageSignals.append(std::move(signal));
    }

    // Runs before spectrumStep, so that the algorithms working on results find this block's values
    // in customResults. That map outlives the block: an entry stays until its algorithm runs
    // again.
    for (CustomBCIAlgorithm* algorithm : std::as_const(customAlgorithms)) {
        if (algorithm->dataType() == CustomBCIAlgorithm::DataType_Data)
            customResults[algorithm->name()] = algorithm->processData(filteredBlock, {});
    }

    if (analyzers.size() == size_t(montage.size()))
        spectrumStep(out, now);

    // Copied only now, after spectrumStep may have changed it.
    out.result.signalQuality = signalQuality;
    // These algorithms are handed no data here; their current result is simply read on every
    // block.
    for (CustomBCIAlgorithm* algorithm : std::as_const(customAlgorithms)) {
        if (algorithm->dataType() == CustomBCIAlgorithm::DataType_None)
            customResults[algorithm->name()] = algorithm->result();
    }
    // The first channel speaks for all, as the analyzers share their settings and get equally long
    // blocks.
    if (!out.result.spectra.isEmpty() && !out.result.spectra.first().isEmpty()) {
        out.result.hasSpectrum = true;
        out.result.hasRhythms = true;
        for (const std::unique_ptr<SpectrumAnalyzer>& analyzer : analyzers)
            out.result.rhythms.append(analyzer->getLastRhythms());
        out.result.hasMeditation = true;
        out.result.meditation = metaIndexes[Meditation].normaliser.lastSample;
        out.result.hasConcentration = true;
        out.result.concentration = metaIndexes[Concentration].normaliser.lastSample;
    }
    // Blocks without a spectrum leave the last rhythms in place.
    if (!out.rhythmSamples.isEmpty())
        lastStandardRhythms = out.rhythmSamples;
    // Filled for every processed block, so between two spectra the former values are repeated.
    out.quality = signalQuality;
    out.meditation = metaIndexes[Meditation].normaliser.lastSample;
    out.concentration = metaIndexes[Concentration].normaliser.lastSample;
    out.customResults = customResults;
    return out;
}

void CortexChain::spectrumStep(BlockOutput& out, qint64 now)
{
    const QList<QList<float>>& filteredBlock = out.result.filteredData;
    MetaIndex& meditation = metaIndexes[Meditation];
    MetaIndex& concentration = metaIndexes[Concentration];
    for (int i = 0; i < montage.size(); ++i) {
        SpectrumAnalyzer& analyzer = *analyzers[i];
        // An empty spectrum means this block brought none for the channel, which then keeps its
        // former quality and feeds neither index.
        const QList<float> spectrum = analyzer.addDataSample(filteredBlock[i]);
        out.result.spectra.append(spectrum);
        if (!spectrum.isEmpty()) {
            out.spectrumCame = true;
            const QMap<QString, float> rhythms = analyzer.getLastRhythms();
            StandardRhythmSample sample;
            sample.alpha = rhythms.value(AlphaName);
            sample.beta = rhythms.value(BetaName);
            sample.gamma = rhythms.value(GammaName);
            sample.delta = rhythms.value(DeltaName);
            sample.theta = rhythms.value(ThetaName);
            // The sum is a power, the quality scale takes an amplitude: a sum of 400 gives 20 and
            // quality 100, a sum of 841 gives 29 and quality 50.
            sample.amplitude = std::sqrt(rhythms.value(SumKey));
            sample.time = now;
            out.rhythmSamples.append(sample);
            const int quality = QualityFromAmplitude(sample.amplitude);
            if (i < signalQuality.size())
                signalQuality[i] = quality;
            // Channels at or below the threshold are kept out of both indexes. The index channel
            // lists hold montage positions, like i.
            if (quality > PartialQualityAbove) {
                if (meditation.channels.contains(i)) {
                    const float partial = meditationRangeChanged
                        ? 100 * analyzer.calculateCustomRhythm(meditationLow, meditationHigh)
                        : sample.alpha;
                    meditation.normaliser.addPartialValue(partial);
                }
                if (concentration.channels.contains(i)) {
                    // The index is fed the band less theta, so a partial value can be negative: 18
                    // - 25 gives -7.
                    const float band = concentrationRangeChanged
                        ? 100 * analyzer.calculateCustomRhythm(concentrationLow,
                                                               concentrationHigh)
                        : sample.beta;
                    concentration.normaliser.addPartialValue(band - sample.theta);
                }
            }
        }
        // One snapshot per channel, with or without a new spectrum: entry i already holds the new
        // quality of channels 0 to i, while later channels still show the former one.
        out.qualityUpdates.append(signalQuality);
    }
    // Waits until every channel has added its partial values, so that each index steps once per
    // block.
    if (out.spectrumCame)
        rhythmStep(out, now);
    // Runs last, and on blocks without a spectrum too. The algorithms go in list order, so a later
    // one sees what an earlier one has just written.
    for (CustomBCIAlgorithm* algorithm : std::as_const(customAlgorithms)) {
        if (algorithm->dataType() == CustomBCIAlgorithm::DataType_Results)
            customResults[algorithm->name()] = algorithm->processResults(customResults);
    }
}

void CortexChain::rhythmStep(BlockOutput& out, qint64 now)
{
    const int keep = storageSamples();
    for (MetaIndex& meta : metaIndexes) {
        if (meta.channels.isEmpty())
            continue;
        // Counted before the step, to tell whether any channel fed the index. If none was good
        // enough, the sample is still recorded, but marked as not current.
        const bool fresh = meta.normaliser.partialValuesCount() > 0;
        meta.step(now);
        meta.normaliser.lastSample.current = fresh;
        if (grabMode) {
            meta.history.append(meta.normaliser.lastSample);
            if (meta.history.size() > keep)
                meta.history.remove(0, meta.history.size() - keep);
        }
    }
    if (grabMode) {
        // Adds one entry holding all channels' samples; this history is capped by number of
        // entries, not by seconds.
        grabRhythmsBuffer.append(out.rhythmSamples);
        if (grabRhythmsBuffer.size() > RhythmHistoryLimit)
            grabRhythmsBuffer.remove(0, grabRhythmsBuffer.size() - RhythmHistoryLimit);
    }
    const QList<int> quality = signalQuality;
    // Reached only when a spectrum came, so there is at least one analyzer for front() to return.
    for (CustomBCIAlgorithm* algorithm : std::as_const(customAlgorithms)) {
        if (algorithm->dataType() == CustomBCIAlgorithm::DataType_Rhythms)
            customResults[algorithm->name()] = algorithm->processRhythms(out.rhythmSamples, quality);
        else if (algorithm->dataType() == CustomBCIAlgorithm::DataType_Spectrum)
            customResults[algorithm->name()] = algorithm->processSpectrumData(
                out.result.spectra, analyzers.front()->getFrequencyStep(), quality);
    }
    if (grabMode) {
        // Trimmed by age, not by count: with 10 seconds of storage an entry 10000 ms old stays and
        // an older one goes. Entries lie in time order, so checking the front is enough.
        const qint64 limitMs = qint64(storageSeconds * 1000);
        while (!spectrumData.isEmpty() && now - spectrumData.first().time > limitMs)
            spectrumData.removeFirst();
        QList<QList<float>> spectra;
        // Takes each analyzer's last spectrum instead of this block's, so a channel that brought
        // none now still has an entry.
        for (const std::unique_ptr<SpectrumAnalyzer>& analyzer : analyzers)
            spectra.append(analyzer->getLastSpectrum());
        spectrumData.append(TimestampedData(now, spectra));
    }
}

// Returns what has gathered since the previous grab, or empty channel lists if grabMode was off.
QList<QList<float>> CortexChain::grabFiltered()
{
    QMutexLocker lock(&mutex);
    return takeChannels(grabFilteredBuffer);
}

QList<QList<float>> CortexChain::grabOriginal()
{
    QMutexLocker lock(&mutex);
    return takeChannels(grabUnfilteredBuffer);
}

QList<TimestampedData> CortexChain::grabSpectrum()
{
    QMutexLocker lock(&mutex);
    // The exchange empties the history under the lock, so no entry is handed out twice.
    return std::exchange(spectrumData, {});
}

QList<QList<StandardRhythmSample>> CortexChain::grabRhythms()
{
    QMutexLocker lock(&mutex);
    return std::exchange(grabRhythmsBuffer, {});
}

QList<RhythmNormSample> CortexChain::grabMetaIndex(int index)
{
    QMutexLocker lock(&mutex);
    // An unknown index gives an empty list, the same as an index without history.
    if (index < 0 || index >= int(metaIndexes.size()))
        return {};
    return std::exchange(metaIndexes[index].history, {});
}

// Unlike grabFiltered, this leaves the history in place, so repeated calls overlap.
QList<QList<float>> CortexChain::filtered()
{
    QMutexLocker lock(&mutex);
    return filteredData;
}

QList<QList<float>> CortexChain::raw()
{
    QMutexLocker lock(&mutex);
    return rawData;
}

// Samples per device channel as they came in, whereas raw() holds the montage signals after
// reference, scale and offset.
QList<QList<float>> CortexChain::rawDevice()
{
    QMutexLocker lock(&mutex);
    return rawDeviceData;
}
