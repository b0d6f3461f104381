/*
 * Ties devices, the processing chain and the recorder together: a block from a device's dataReady
 * signal goes through the chain, then to the recorder, then out as signals. Filter settings are
 * held as defaults and in the montage, and most setters can put off the rebuild that
 * recreateDataAndFilters does. A search fills a map from name to device, and startDevice looks
 * devices up there, so a real or virtual device has to be found before it can run. Starting
 * releases the former device, settles rate and channel names, builds the montage and then connects
 * and opens the new device. A lost connection pauses the recording and begins a new search, which
 * starts the device of the same name when it turns up.
 */
#include "devices/acquisition/CortexCore.h"

#include "analysis/indices/CustomBCIAlgorithm.h"
#include "core/console/GlobalConsole.h"
#include "core/text/TextHelper.h"
#include "devices/AbstractDevice.h"
#include "devices/acquisition/CortexBCIProcessing.h"
#include "devices/belt/BeltDefaults.h"
#include "devices/virtual/EDFVirtualDevice.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "signal/channels/MontageList.h"
#include "signal/filters/AbstractFilter.h"
#include "signal/spectrum/SpectrumAnalyzer.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMetaEnum>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

// Marks the infos made by reportVirtualDevices; startDevice compares the model with it to choose
// between the real and the virtual path.
const QString VirtualModel = QStringLiteral("Virtual");
const QString SorvikaTwo = QStringLiteral("Sorvika-2");
// Names with this first letter are worth a line when the search refuses them.
const QString CalyoPrefix = QStringLiteral("Calyo");
// Reported as the generator's maxChannels; its present channel count comes from the configured
// names instead.
constexpr int GeneratorMaxChannels = 10;

// The time source until setClock gives another one, and again after setClock receives an empty
// function.
qint64 wallClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A static inside the function is built on first use, so the catalog exists even when another
// static object asks for it before main starts.
CortexBluetoothCatalog& catalogStore()
{
    static CortexBluetoothCatalog catalog;
    return catalog;
}

// Joins the headset and belt names into the prefix list isAllowedDevice searches. A list that
// already has entries is left as it is.
void fillAllowedDevices()
{
    if (!CortexCore::ALLOWED_DEVICES.isEmpty())
        return;
    const CortexBluetoothCatalog& catalog = catalogStore();
    CortexCore::ALLOWED_DEVICES = catalog.headsetNames + catalog.beltNames;
}

// The initialiser of the static runs once per process, however many cores are created. The
// registration lets these types travel as arguments of queued signals.
void registerValueTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<DeviceInfo>("DeviceInfo");
        qRegisterMetaType<CortexDataResult>("CortexDataResult");
        qRegisterMetaType<PatientInfo>("PatientInfo");
        return true;
    }();
    Q_UNUSED(registered);
}

bool startsWithAny(const QString& name, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes) {
        if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The rate a found Bluetooth device gets for its own channel count; 0 for none.
float rateForChannelCount(int count)
{
    // One rate serves a group of counts: 4, 6, 8 and 19 channels all give 125. A count without a
    // case, such as 3, gives 0; addDevice then enters no channel mode, and startDevice refuses a
    // real device that has no modes.
    switch (count) {
    case 1: return 1000;
    case 2: return 500;
    case 4:
    case 6:
    case 8:
    case 19: return 125;
    case 16:
    case 21: return 250;
    default: return 0;
    }
}

// Writes 40 as 40.0 and 0.3 as 0.3, with a point in every locale, for the filter text in the
// recording.
QString oneDecimal(float value)
{
    return QString::number(value, 'f', 1);
}

}

// The new catalog has to be in place before the prefix list is filled from it.
void CortexCore::setBluetoothCatalog(CortexBluetoothCatalog catalog)
{
    catalogStore() = std::move(catalog);
    fillAllowedDevices();
}

const CortexBluetoothCatalog& CortexCore::bluetoothCatalog()
{
    return catalogStore();
}

// The recorder is a child of the core, and its signals are passed on as the core's own, so users
// of the core need not know the recorder.
CortexCore::CortexCore(QObject* parent)
    : QObject(parent), now(wallClock), recorder(new CortexRecorder(this))
{
    registerValueTypes();
    fillAllowedDevices();
    // The enum's value picks the slot and its key text becomes the index's name, so the enum
    // values have to be valid positions in metaIndexes.
    const QMetaEnum keys = QMetaEnum::fromType<MetaIndexes>();
    for (int i = 0; i < keys.keyCount() && i < int(chain.metaIndexes.size()); ++i)
        chain.metaIndexes[keys.value(i)].name = QString::fromLatin1(keys.key(i));

    connect(recorder, &CortexRecorder::isRecordingChanged, this, &CortexCore::isRecordingChanged);
    connect(recorder, &CortexRecorder::recordStarted, this, &CortexCore::recordStarted);
    connect(recorder, &CortexRecorder::recordPaused, this, &CortexCore::recordPaused);
    connect(recorder, &CortexRecorder::recordContinued, this, &CortexCore::recordContinued);
    connect(recorder, &CortexRecorder::recordStopped, this, &CortexCore::recordStopped);
    connect(recorder, &CortexRecorder::recordDurationChanged, this,
            &CortexCore::recordDurationChanged);
    // The three direct connections pass the signal on inside the recorder's own emit, so directly
    // connected receivers have answered before the recorder goes on. A queued hop would deliver it
    // after the recorder had moved on.
    connect(recorder, &CortexRecorder::fillPatientInfoBeforeRecord, this,
            &CortexCore::fillPatientInfoBeforeRecord, Qt::DirectConnection);
    connect(recorder, &CortexRecorder::fillZMDHeaders, this, &CortexCore::fillZMDHeaders,
            Qt::DirectConnection);
    connect(recorder, &CortexRecorder::fillZMDValues, this, &CortexCore::fillZMDValues,
            Qt::DirectConnection);
    connect(recorder, &CortexRecorder::newAnnotation, this, &CortexCore::newAnnotation);
}

// The recording ends first, while the device is still the current one. stopDevice and
// stopDeviceSearch emit their signals here too, so receivers may hear from a core that is being
// destroyed.
CortexCore::~CortexCore()
{
    recorder->stopRecord();
    stopDevice();
    stopDeviceSearch();
    searchConnections.clear();
    settingsConnections.clear();
    postToAgent("stop");
}

void CortexCore::setClock(std::function<qint64()> clock)
{
    // The core takes its copy before the function is moved on to the recorder; the other way round
    // it would find an empty one and fall back to the wall clock.
    now = clock ? clock : wallClock;
    recorder->setClock(std::move(clock));
}

// Setting the same agent again keeps its connections. For a new one only the flag is reset here;
// the next search makes the connections through connectSearchSignals.
void CortexCore::setDiscoveryAgent(QBluetoothDeviceDiscoveryAgent* agent)
{
    if (agent == discoveryAgent)
        return;
    searchConnections.clear();
    searchSignalsConnected = false;
    discoveryAgent = agent;
}

void CortexCore::postToAgent(const char* method)
{
    // The agent belongs to the application's thread; the call runs there.
    if (!discoveryAgent || !QCoreApplication::instance())
        return;
    // The lambda needs its own copy of the name, because from another thread the call is queued
    // and runs after this method has returned. On the application's thread it runs at once.
    const QByteArray name(method);
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              [agent = discoveryAgent, name] {
                                  // Checked a second time because a queued call may run long after
                                  // the check above.
                                  if (!agent)
                                      return;
                                  if (name == "start")
                                      agent->start(
                                          QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
                                  else
                                      agent->stop();
                              });
}

// ---- Data path ----

void CortexCore::appendAndCropDataVector(QList<float>& target, QList<float>& source,
                                         int maxCount)
{
    CortexChain::AppendAndCrop(target, source, maxCount);
}

CortexDataResult CortexCore::addDataChannelWise(QList<QList<float>> block)
{
    // Read once, so the chain and the rhythm row below carry the same time for this block.
    const qint64 time = now();
    CortexChain::BlockOutput out = chain.process(block, time);
    if (!out.processed)
        return out.result;
    // The lock is gone: receivers may call any getter.
    for (const QList<int>& quality : std::as_const(out.qualityUpdates))
        emit newSignalQuality(quality);
    // Handed to the recorder before the data signals go out, so a receiver that stops the
    // recording from one of those signals does so after this block was written.
    recorder->writeBlock(out.result.filteredData, out.montageSignals);
    if (!out.rhythmSamples.isEmpty()) {
        CortexRhythmRow row;
        row.time = time;
        row.rhythms = out.rhythmSamples;
        row.channelNames = getCurrentMontageChannelNames();
        row.quality = out.quality;
        row.meditation = out.meditation;
        row.concentration = out.concentration;
        // Names are listed in the order the algorithms were added, the same order startRecord uses
        // for its columns. The results are a map sorted by key, so positions in the two need not
        // agree.
        for (CustomBCIAlgorithm* algorithm : std::as_const(chain.customAlgorithms))
            row.customNames.append(algorithm->name());
        row.customResults = out.customResults;
        recorder->writeRhythmRow(row);
    }
    // Sent just for blocks that brought a new spectrum; the two signals after it follow every
    // processed block.
    if (out.spectrumCame)
        emit newCortexDataResult(out.result);
    emit newDataByChannel(out.result.filteredData);
    emit newRawDataByChannel(out.montageSignals);
    if (!bciProcessings.isEmpty()) {
        // A separate list, so a processing that takes it by reference can't alter the result
        // returned below.
        QList<QList<float>> filtered = out.result.filteredData;
        for (CortexBCIProcessing* processing : std::as_const(bciProcessings))
            processing->processSamples(filtered, out.quality);
    }
    return out.result;
}

// Takes the samples channel after channel, not interleaved. With 4 channels and 1003 values n is
// 250, channel 2 starts at value 500, and the last 3 values are dropped. Without channels, or with
// fewer values than channels, the result is empty and the chain isn't called.
CortexDataResult CortexCore::addData(QList<float> data)
{
    const int channels = chain.channelCount;
    const qsizetype n = channels > 0 ? data.size() / channels : 0;
    if (n == 0)
        return CortexDataResult();
    QList<QList<float>> block;
    block.reserve(channels);
    for (int k = 0; k < channels; ++k)
        block.append(data.mid(k * n, n));
    return addDataChannelWise(std::move(block));
}

void CortexCore::recreateDataAndFilters(bool)
{
    // Copied before the rebuild, because the defaults choose between FIR and IIR orders by this
    // flag.
    defaults.useFir = Use_FIR;
    chain.rebuild(defaults, m_currentDeviceInfo);
    // A running recording gets a note of the new cut-offs, since its samples are filtered
    // differently from here on. The initial defaults give LP:40.0;HP:2.0;BS:50.0; and a second
    // band-stop is added when it isn't 0.
    if (recorder->isRecording()) {
        QString text = QStringLiteral("LP:") + oneDecimal(defaults.lpf) + QStringLiteral(";HP:")
            + oneDecimal(defaults.hpf) + QStringLiteral(";BS:") + oneDecimal(defaults.bsf) + u';';
        if (defaults.bsf2 != 0)
            text += QStringLiteral("BS2:") + oneDecimal(defaults.bsf2) + u';';
        recorder->annotateFiles(text);
    }
    // Emitted after the rebuild, so receivers that read the buffers or filters find the new ones.
    emit dataRecreated();
}

bool CortexCore::startSpectrumCalculation(float windowSeconds, float stepSeconds,
                                          float hanningPercent)
{
    return chain.startSpectrum(windowSeconds, stepSeconds, hanningPercent);
}

// The limits go to the chain in this same order. It takes them as plain floats and ints, so a
// swapped pair would compile without a warning.
bool CortexCore::startMetaIndexMetering(int index, QList<int> channels, float startLow,
                                        float startTop, float lowMin, float lowMax,
                                        float topMin, float topMax, int history, int lowHistory,
                                        int topHistory, int partialLimit, bool limitTo100)
{
    chain.startMetaIndex(index, std::move(channels), startLow, startTop, lowMin, lowMax, topMin,
                         topMax, history, lowHistory, topHistory, partialLimit, limitTo100);
    return true;
}

// The names are turned into positions in the montage as it is now; renaming channels later doesn't
// change a metering that already runs. Unknown names are left out.
bool CortexCore::startMetaIndexMetering(int index, QString channelNames, float startLow,
                                        float startTop, float lowMin, float lowMax,
                                        float topMin, float topMax, int history, int lowHistory,
                                        int topHistory, int partialLimit, bool limitTo100)
{
    return startMetaIndexMetering(index, channelIndexesFromNameString(channelNames), startLow,
                                  startTop, lowMin, lowMax, topMin, topMax, history, lowHistory,
                                  topHistory, partialLimit, limitTo100);
}

void CortexCore::stopMetaIndexMetering(int) {}

// This and the other buffer readers below leave the locking to the chain. Its mutex isn't
// recursive, so holding it here around a chain method that takes it would block for good.
QList<QList<float>> CortexCore::grabFilteredData()
{
    return chain.grabFiltered();
}

QList<QList<float>> CortexCore::grabOriginalData()
{
    return chain.grabOriginal();
}

QList<TimestampedData> CortexCore::grabSpectrumData()
{
    return chain.grabSpectrum();
}

QList<QList<StandardRhythmSample>> CortexCore::grabLastStandardRhythms()
{
    return chain.grabRhythms();
}

QList<RhythmNormSample> CortexCore::grabMetaIndexData(int index)
{
    return chain.grabMetaIndex(index);
}

QList<QList<float>> CortexCore::getFilteredData()
{
    return chain.filtered();
}

QList<QList<float>> CortexCore::getRawData()
{
    return chain.raw();
}

QList<QList<float>> CortexCore::getRawDeviceData()
{
    return chain.rawDevice();
}

// ---- Accessors ----

void CortexCore::getFilters(float& lpf, float& hpf, float& bsf, float& bsf2) const
{
    // These are the shared defaults; the cut-offs of a single channel come from getFilter, which
    // reads the montage.
    lpf = defaults.lpf;
    hpf = defaults.hpf;
    bsf = defaults.bsf;
    bsf2 = defaults.bsf2;
}

QList<StandardRhythmSample> CortexCore::getLastStandardRhythms() const
{
    return chain.lastStandardRhythms;
}

// The pointers stay owned by the chain. Don't keep them past a rebuild, which replaces the
// filters. A channel out of range gives an empty list.
QList<AbstractFilter*> CortexCore::getFilters(int channel) const
{
    QList<AbstractFilter*> filters;
    if (channel < 0 || channel >= int(chain.filters.size()))
        return filters;
    for (const std::unique_ptr<AbstractFilter>& filter : chain.filters[channel])
        filters.append(filter.get());
    return filters;
}

// The first analyzer speaks for all channels. Before a spectrum is set up the answer is a single
// 1.0 and not an empty list, so callers can always read a first entry.
QList<float> CortexCore::getCurrentSpectrumFrequencies() const
{
    if (chain.analyzers.empty())
        return {1.0f};
    return chain.analyzers.front()->getFrequencies();
}

QList<QList<float>> CortexCore::getLastSpectrum() const
{
    QList<QList<float>> spectra;
    for (const std::unique_ptr<SpectrumAnalyzer>& analyzer : chain.analyzers)
        spectra.append(analyzer->getLastSpectrum());
    return spectra;
}

// The last normalised value, or 0 for an index out of range, which a caller can't tell from a real
// level of 0.
float CortexCore::getCurrentMetaIndexLevel(int index) const
{
    if (index < 0 || index >= int(chain.metaIndexes.size()))
        return 0;
    return chain.metaIndexes[index].normaliser.getLastValue();
}

RhythmNormSample CortexCore::getLastMetaIndexResult(int index) const
{
    if (index < 0 || index >= int(chain.metaIndexes.size()))
        return RhythmNormSample();
    return chain.metaIndexes[index].normaliser.lastSample;
}

// 0 answers both a channel outside the montage and a selector without a case in the switch.
float CortexCore::getFilter(Filters which, int channel) const
{
    if (channel < 0 || channel >= chain.montage.size())
        return 0;
    const MontageChannel& c = chain.montage[channel];
    switch (which) {
    case HPF: return float(c.hp);
    case LPF: return float(c.lp);
    case BSF: return float(c.bs);
    }
    return 0;
}

double CortexCore::getChannelOffset(int channel) const
{
    // 1, not 0, outside the montage, like the scales.
    if (channel < 0 || channel >= chain.montage.size())
        return 1.0;
    return chain.montage[channel].offset;
}

double CortexCore::getChannelScale(int channel) const
{
    return montageChannel(channel).scale;
}

double CortexCore::getChannelVisualScale(int channel) const
{
    return montageChannel(channel).visualScale;
}

// Gives a copy, so changes have to go through the setters. A channel out of range gives a
// default-constructed one, whose fields the two scale getters then return.
MontageChannel CortexCore::montageChannel(int channel) const
{
    if (channel < 0 || channel >= chain.montage.size())
        return MontageChannel();
    return chain.montage[channel];
}

QList<QString> CortexCore::getCurrentMontageChannelNames() const
{
    return chain.montageNames();
}

// Ignores case, and the first match wins when two channels share a name. Without a match the
// answer is -1.
int CortexCore::getMontageChannelIndex(QString name) const
{
    for (int i = 0; i < chain.montage.size(); ++i) {
        if (chain.montage[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Keeps the order and the repeats of the names given: in a montage of Fp1, Fp2 and O1 the text
// o1,X,Fp1 gives 2 and 0. Parts aren't trimmed, so names have to follow the comma without a blank.
QList<int> CortexCore::channelIndexesFromNameString(QString names) const
{
    QList<int> indexes;
    for (const QString& part : names.split(u',', Qt::KeepEmptyParts)) {
        const int index = getMontageChannelIndex(part);
        if (index >= 0)
            indexes.append(index);
    }
    return indexes;
}

// ---- Setters ----

void CortexCore::storeCutOff(float& field, float value, bool rebuild)
{
    // Negative cut-offs become 0. Without the rebuild the value just waits in the defaults, which
    // lets several changes share one rebuild.
    field = std::max(0.0f, value);
    if (rebuild)
        recreateDataAndFilters();
}

void CortexCore::storeOrder(int& field, int value, int highest, bool rebuild)
{
    // Keeps the order between 1 and the highest given: with a highest of 8, a 0 becomes 1 and a 12
    // becomes 8.
    field = std::clamp(value, 1, highest);
    if (rebuild)
        recreateDataAndFilters();
}

void CortexCore::setLPF(float value, bool rebuild)
{
    storeCutOff(defaults.lpf, value, rebuild);
}

void CortexCore::setHPF(float value, bool rebuild)
{
    storeCutOff(defaults.hpf, value, rebuild);
}

void CortexCore::setBSF(float value, bool rebuild)
{
    storeCutOff(defaults.bsf, value, rebuild);
}

void CortexCore::setBSF2(float value, bool rebuild)
{
    storeCutOff(defaults.bsf2, value, rebuild);
}

// The IIR orders reach up to 8, the FIR cascade orders below up to 2. Both pairs are stored
// whatever the mode, and Use_FIR decides which one the next rebuild takes.
void CortexCore::setLPFOrder(int value, bool rebuild)
{
    storeOrder(defaults.lpfOrder, value, 8, rebuild);
}

void CortexCore::setHPFOrder(int value, bool rebuild)
{
    storeOrder(defaults.hpfOrder, value, 8, rebuild);
}

void CortexCore::setLPFOrderFIR(int value, bool rebuild)
{
    storeOrder(defaults.lpfOrderFIR, value, 2, rebuild);
}

void CortexCore::setHPFOrderFIR(int value, bool rebuild)
{
    storeOrder(defaults.hpfOrderFIR, value, 2, rebuild);
}

void CortexCore::setFilters(float lpf, float hpf, float bsf, float bsf2)
{
    // Just the last of the four calls rebuilds, so the filters aren't built from a mix of old and
    // new cut-offs, and dataRecreated is emitted once.
    storeCutOff(defaults.lpf, lpf, false);
    storeCutOff(defaults.hpf, hpf, false);
    storeCutOff(defaults.bsf, bsf, false);
    storeCutOff(defaults.bsf2, bsf2, true);
}

// Changes one channel of the montage and leaves the defaults alone. The value is stored as given,
// and a channel out of range is ignored without a rebuild.
void CortexCore::setFilter(Filters which, int channel, float value, bool rebuild)
{
    if (channel < 0 || channel >= chain.montage.size())
        return;
    MontageChannel& c = chain.montage[channel];
    switch (which) {
    case HPF: c.hp = value; break;
    case LPF: c.lp = value; break;
    case BSF: c.bs = value; break;
    }
    if (rebuild)
        recreateDataAndFilters();
}

void CortexCore::setChannelOffset(int channel, double value, bool rebuild)
{
    if (channel < 0 || channel >= chain.montage.size())
        return;
    chain.montage[channel].offset = value;
    if (rebuild)
        recreateDataAndFilters();
}

void CortexCore::setChannelScale(int channel, double value, bool rebuild)
{
    if (channel < 0 || channel >= chain.montage.size())
        return;
    chain.montage[channel].scale = value;
    if (rebuild)
        recreateDataAndFilters();
}

void CortexCore::setChannelVisualScale(int channel, double value, bool rebuild)
{
    if (channel < 0 || channel >= chain.montage.size())
        return;
    chain.montage[channel].visualScale = value;
    if (rebuild)
        recreateDataAndFilters();
    // Emitted with or without a rebuild, and after it, so receivers find the new scale in the
    // montage.
    emit channelVisualScaleChanged(channel, value);
}

// Names are assigned by position, so their count has to match the montage exactly; otherwise
// nothing changes and the answer is false. montageChanged comes after the rebuild, so its
// receivers see the renamed channels in place.
bool CortexCore::setMontageChannelNames(QList<QString> names)
{
    if (names.size() != chain.montage.size())
        return false;
    for (int i = 0; i < names.size(); ++i)
        chain.montage[i].name = names[i];
    recreateDataAndFilters();
    emit montageChanged();
    return true;
}

void CortexCore::setMeditationRange(float low, float high)
{
    chain.meditationLow = std::max(0.5, double(low));
    chain.meditationHigh = std::max(chain.meditationLow, double(high));
    chain.meditationRangeChanged = std::abs(chain.meditationLow - 8) > 0.05
        || std::abs(chain.meditationHigh - 14) > 0.05;
}

// Same rules as setMeditationRange, measured against the initial range of 14 to 35.
void CortexCore::setConcentrationRange(float low, float high)
{
    chain.concentrationLow = std::max(0.5, double(low));
    chain.concentrationHigh = std::max(chain.concentrationLow, double(high));
    chain.concentrationRangeChanged = std::abs(chain.concentrationLow - 14) > 0.05
        || std::abs(chain.concentrationHigh - 35) > 0.05;
}

void CortexCore::setStorageTimeSeconds(int seconds)
{
    // The chain holds this mutex while it processes a block, so the new length can't arrive in the
    // middle of one.
    QMutexLocker lock(&chain.mutex);
    chain.storageSeconds = float(seconds);
}

void CortexCore::setDataFolder(QString folder)
{
    recorder->setDataFolder(std::move(folder));
}

void CortexCore::enableDataGrabMode(bool on)
{
    // Locked for the same reason: a block is handled in one mode from start to end.
    QMutexLocker lock(&chain.mutex);
    chain.grabMode = on;
}

void CortexCore::enableRecordRawEDF(bool on)
{
    recorder->enableRecordRawEDF(on);
}

void CortexCore::enableRecordTDF(bool on)
{
    recorder->enableRecordTDF(on);
}

void CortexCore::enableRecordZMD(bool on)
{
    recorder->enableRecordZMD(on);
}

void CortexCore::setIsRecording(bool on)
{
    recorder->setRecording(on);
}

// Earlier connections go first, so an old settings object no longer reaches the generator, and
// passing the same object again, as each search does, doesn't connect it twice. Null detaches the
// core and leaves the generator with the settings it last got.
void CortexCore::setVirtualDeviceSettings(VirtualDevicesSettings* settings)
{
    settingsConnections.clear();
    virtualDevicesSettings = settings;
    if (!settings)
        return;
    settingsConnections.append(connect(
                                   settings, &AbstractSettings::propertyChanged, this,
                                   [this] {
                                       // The call is queued, so either object may be gone or
                                       // replaced by the time it runs. It reads the member, which
                                       // holds the latest settings.
                                       if (generatorDevice && virtualDevicesSettings)
                                           generatorDevice->setSettings(virtualDevicesSettings);
                                   },
                                   Qt::QueuedConnection),
                               settings, this);
    if (generatorDevice)
        generatorDevice->setSettings(settings);
}

void CortexCore::addCustomBCIAlgorithm(CustomBCIAlgorithm* algorithm)
{
    if (!algorithm)
        return;
    // Done before the algorithm joins the list, so the first block it sees finds it knowing its
    // channels. The list doesn't take ownership: removing or clearing drops the pointer without
    // deleting the algorithm.
    algorithm->updateChannelInfo(getCurrentMontageChannelNames());
    QMutexLocker lock(&chain.mutex);
    chain.customAlgorithms.append(algorithm);
}

// Removes the first algorithm of that name, compared with case; another one with the same name
// stays. False means there was none.
bool CortexCore::removeCustomBCIAlgorithm(QString name)
{
    QMutexLocker lock(&chain.mutex);
    for (int i = 0; i < chain.customAlgorithms.size(); ++i) {
        if (chain.customAlgorithms[i]->name() == name) {
            chain.customAlgorithms.removeAt(i);
            return true;
        }
    }
    return false;
}

void CortexCore::clearCustomBCIAlgorithms()
{
    QMutexLocker lock(&chain.mutex);
    chain.customAlgorithms.clear();
    chain.customResults.clear();
}

// ---- Recording ----

QString CortexCore::startRecord(QString path, bool flag)
{
    // A snapshot for the recorder: changes to the montage, algorithms or defaults made afterwards
    // don't reach it. A recording may start without a device, with hasDevice false and an empty
    // device name.
    CortexRecordSetup setup;
    setup.hasDevice = m_currentDevice != nullptr;
    setup.deviceName = m_currentDevice ? m_currentDevice->name() : QString();
    setup.frequency = chain.frequency;
    setup.montage = chain.montage;
    for (CustomBCIAlgorithm* algorithm : std::as_const(chain.customAlgorithms))
        setup.customColumns.append(algorithm->name());
    // The shared defaults are noted here; each channel's own cut-offs go along in the montage
    // copied above.
    setup.lpf = defaults.lpf;
    setup.hpf = defaults.hpf;
    setup.bsf = defaults.bsf;
    setup.bsf2 = defaults.bsf2;
    return recorder->startRecord(std::move(path), flag, setup);
}

QString CortexCore::startRecordWithMedia(QString path, bool, bool, bool flag)
{
    return startRecord(std::move(path), flag);
}

QList<QString> CortexCore::stopRecord()
{
    return recorder->stopRecord();
}

bool CortexCore::pauseRecord()
{
    return recorder->pauseRecord();
}

bool CortexCore::continueRecord(QString reason)
{
    return recorder->continueRecord(std::move(reason));
}

int CortexCore::addAnnotation(QString text, int onsetMs, int durationMs)
{
    return recorder->addAnnotation(std::move(text), onsetMs, durationMs);
}

bool CortexCore::addLogItem(QVariant value, QString key, QDateTime time)
{
    return recorder->addLogItem(std::move(value), std::move(key), std::move(time));
}

bool CortexCore::addFileToRecord(QString suffix, QByteArray data)
{
    return recorder->addFileToRecord(std::move(suffix), std::move(data));
}

// ---- Device search ----

bool CortexCore::startDeviceSearch()
{
    GlobalConsole::writeLine(QStringLiteral("START DEVICE SEARCH"));
    // The running device is released before the device map that startDevice reads is emptied
    // below.
    stopDevice();
    searchingDevices = true;
    // Comes before the first deviceFound, so a receiver can clear its own list here without losing
    // the virtual devices reported a few steps later.
    emit deviceSearchStarted();
    devices.clear();
    foundDevices.clear();
    reportVirtualDevices();
    // Ends a scan that may still be running, so the start further down begins a new one.
    postToAgent("stop");
    connectSearchSignals();

    bluetoothOn = false;
    QBluetoothLocalDevice adapter;
    if (adapter.isValid()) {
        adapter.powerOn();
        // Scanning needs a valid adapter that isn't powered off and an agent. In every other case
        // bluetoothOn stays false and the search is ended below at once, since no agent will
        // report its end. The virtual devices have been announced by then, and the method still
        // answers true.
        if (adapter.hostMode() != QBluetoothLocalDevice::HostPoweredOff && discoveryAgent) {
            bluetoothOn = true;
            postToAgent("start");
        }
    } else {
        qDebug() << "No local BLE device";
    }
    if (!bluetoothOn) {
        qDebug() << "NO BLE!";
        searchingDevices = false;
        emit deviceSearchFinished();
    }
    return true;
}

// Offers up to two devices independently: the generator when channel names are configured, and the
// replay when its file exists and yields at least one channel. Disabled settings offer neither.
void CortexCore::reportVirtualDevices()
{
    if (!virtualDevicesSettings || !virtualDevicesSettings->getIsEnabled())
        return;
    const QList<QString> names = TextHelper::splitAndTrim(
        virtualDevicesSettings->getGeneratorChannelNames(), QStringLiteral(","));
    if (!names.isEmpty()) {
        DeviceInfo info;
        info.name = GeneratorVirtualDevice::deviceName;
        info.model = VirtualModel;
        info.channelCount = int(names.size());
        info.preferredChannelCount = int(names.size());
        info.maxChannels = GeneratorMaxChannels;
        info.channelNames = names;
        // The one mode is keyed by the number of names: three names at 250 give a mode of 3
        // channels at 250.
        info.channelModes.insert(int(names.size()),
                                 float(virtualDevicesSettings->getGeneratorSamplingRate()));
        // One generator serves all searches, but the map was emptied, so it has to be entered
        // again each time.
        if (!generatorDevice)
            generatorDevice = new GeneratorVirtualDevice(this);
        devices.insert(info.name, generatorDevice);
        // Gives the settings to the generator, which may have been created just now, before
        // deviceFound lets a receiver start it.
        setVirtualDeviceSettings(virtualDevicesSettings);
        foundDevices.append(info);
        emit deviceFound(info);
    }

    const QString path = virtualDevicesSettings->getEDFPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // Each replay holds its whole file: the one of an earlier search goes.
    if (replayDevice && replayDevice != m_currentDevice)
        replayDevice->deleteLater();
    replayDevice = new EDFVirtualDevice(this);
    replayDevice->setPath(path);
    // The channel count depends on the file, so it can be checked only after setPath. A replay
    // without channels is dropped before it reaches the map.
    if (replayDevice->channelCount() < 1) {
        replayDevice->deleteLater();
        replayDevice = nullptr;
        return;
    }
    DeviceInfo info;
    info.name = EDFVirtualDevice::deviceName;
    info.model = VirtualModel;
    // Stands for no battery level, the same value startDevice announces for virtual devices.
    info.battery = -1;
    info.channelCount = replayDevice->channelCount();
    info.preferredChannelCount = info.channelCount;
    info.maxChannels = info.channelCount;
    info.channelNames = replayDevice->channelNames();
    info.channelModes.insert(info.channelCount, replayDevice->samplingRate());
    // Entered before the signal, because a receiver may call startDevice straight from
    // deviceFound.
    devices.insert(info.name, replayDevice);
    foundDevices.append(info);
    emit deviceFound(info);
}

void CortexCore::connectSearchSignals()
{
    // Connects once per agent. Without the flag each new search would add another set, and every
    // found device would be parsed several times.
    if (!discoveryAgent || searchSignalsConnected)
        return;
    QBluetoothDeviceDiscoveryAgent* agent = discoveryAgent;
    searchConnections.append(connect(agent, &QBluetoothDeviceDiscoveryAgent::finished, this,
                                     &CortexCore::onDeviceSearchFinished, Qt::QueuedConnection),
                             agent, this);
    searchConnections.append(connect(agent, &QBluetoothDeviceDiscoveryAgent::canceled, this,
                                     &CortexCore::onDeviceSearchCanceled, Qt::QueuedConnection),
                             agent, this);
    searchConnections.append(
        connect(
            agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            [this](const QBluetoothDeviceInfo& info) {
                // The name is checked before anything is built, so no device object is made for a
                // foreign device.
                const QString name = info.name();
                if (isAllowedDevice(name))
                    parseFoundDevice(info);
                else if (name.startsWith(CalyoPrefix.front()))
                    qDebug() << "REFUSED" << name;
            },
            Qt::QueuedConnection),
        agent, this);
    searchSignalsConnected = true;
}

// Announces the end at once without waiting for the agent, whose own canceled signal may arrive
// later. Receivers have to cope with deviceSearchFinished coming twice.
void CortexCore::stopDeviceSearch()
{
    searchingDevices = false;
    postToAgent("stop");
    emit deviceSearchFinished();
}

void CortexCore::onDeviceSearchFinished()
{
    searchingDevices = false;
    emit deviceSearchFinished();
    // While a reconnect is pending, a search that ends by itself begins anew, until startDevice
    // clears the name. A canceled search doesn't restart, which is how stopping a search also ends
    // this loop.
    if (!pendingReconnectName.isEmpty())
        startDeviceSearch();
}

void CortexCore::onDeviceSearchCanceled()
{
    searchingDevices = false;
    emit deviceSearchFinished();
}

// Entries of the list are prefixes and case is ignored, so an entry SVK would accept svk-12. Empty
// names and those beginning with Bluetooth are refused before the list is looked at.
bool CortexCore::isAllowedDevice(QString deviceName)
{
    if (deviceName.isEmpty() || deviceName.startsWith(QLatin1String("Bluetooth")))
        return false;
    for (const QString& prefix : std::as_const(ALLOWED_DEVICES)) {
        if (deviceName.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Three name prefixes lead to the belt maker and all other allowed names to the headset maker. A
// maker that isn't set, or that returns null, means the device is logged and not offered.
void CortexCore::parseFoundDevice(QBluetoothDeviceInfo info)
{
    const CortexBluetoothCatalog& catalog = catalogStore();
    const bool belt = startsWithAny(info.name(), {"OV2", "EMG-TROV", "ECG-TROV"});
    const CortexBluetoothCatalog::DeviceMaker& make = belt ? catalog.makeBelt : catalog.makeHeadset;
    AbstractDevice* device = make ? make(info, this) : nullptr;
    if (!device) {
        qDebug() << logTag << "no device class for" << info.name();
        return;
    }
    addDevice(device);
}

void CortexCore::addDevice(AbstractDevice* device)
{
    if (!device)
        return;
    const QString name = device->name();
    // The name is the key, so a later device of the same name takes over the entry.
    devices.insert(name, device);
    DeviceInfo info;
    info.name = name;
    info.model = device->deviceType();
    info.serialNumber = device->serialNumber();
    info.channelCount = device->channelCount();
    info.maxChannels = info.channelCount;
    info.preferredChannelCount = info.channelCount;
    // Tested by class name through the meta object, which also covers derived classes and needs no
    // header of that class.
    if (device->inherits("AbstractBleDevice")) {
        connect(
            device, &AbstractDevice::modelDiscovered, this,
            [this] {
                // The level is read when this queued call runs and belongs to the device that is
                // current then; without one it is 0.
                emit deviceBatteryLevelUpdated(m_currentDevice ? m_currentDevice->batteryLevel()
                                                               : 0);
            },
            Qt::QueuedConnection);
    }
    const float rate = rateForChannelCount(info.channelCount);
    if (rate > 0)
        info.channelModes.insert(info.channelCount, rate);
    // Has to come before the shorter prefix below, which matches these names too and would make
    // the preferred count 1 instead of 2.
    if (name.startsWith(SorvikaTwo, Qt::CaseInsensitive)) {
        info.preferredChannelCount = 2;
    } else if (startsWithAny(name, {"SVK", "Sorvika"})) {
        info.preferredChannelCount = 1;
        qDebug() << "SVK prefer 1" << name;
    }
    foundDevices.append(info);
    emit deviceFound(info);
    // The name must match exactly, case included. The start is queued so that this handler and the
    // receivers of deviceFound finish first; -1 asks for the preferred channel count and the empty
    // montage for a default one.
    if (!pendingReconnectName.isEmpty() && pendingReconnectName == name) {
        GlobalConsole::writeLine(QStringLiteral("RESTART DEVICE ") + name);
        QMetaObject::invokeMethod(
            this, [this, info] { startDevice(info, {}, -1); }, Qt::QueuedConnection);
    }
}

void CortexCore::reconnectToDevice(QString name)
{
    // Queued because the callers are handlers of the device's own signals, and the search begins
    // by stopping that very device.
    QMetaObject::invokeMethod(
        this,
        [this, name] {
            pendingReconnectName = name;
            startDeviceSearch();
        },
        Qt::QueuedConnection);
}

// ---- Devices ----

QList<QString> CortexCore::channelNamesForCount(const QString& deviceName, int count) const
{
    const CortexBluetoothCatalog& catalog = catalogStore();
    // Matters for one and two channels only; larger counts take the same names for every device.
    // Counts without a case give an empty list, and 19 shares the list of 21.
    const bool ecgHeadset = startsWithAny(deviceName, {"Sorvika", "SVK"});
    switch (count) {
    case 1:
        if (ecgHeadset)
            return catalog.ecgHeadset1;
        if (startsWithAny(deviceName, {"ECG", "EMG"}))
            return {QStringLiteral("EMG")};
        return catalog.headset1;
    case 2: return ecgHeadset ? catalog.ecgHeadset2 : catalog.headset2;
    case 4: return catalog.headset4;
    case 6: return catalog.headset6;
    case 8: return catalog.headset8;
    case 16: return catalog.belt16;
    case 19:
    case 21: return catalog.belt21;
    default: return {};
    }
}

MontageChannel CortexCore::defaultChannel(const QString& name, int position) const
{
    // Everything comes from the defaults. The orders follow Use_FIR: with the initial values 1 and
    // 2 for the FIR cascade, 4 and 4 for IIR.
    MontageChannel channel(name, position, -1, defaults.lpf, defaults.hpf, defaults.bsf, 1, 1, 0);
    channel.bs2 = defaults.bsf2;
    channel.lpOrder = Use_FIR ? defaults.lpfOrderFIR : defaults.lpfOrder;
    channel.hpOrder = Use_FIR ? defaults.hpfOrderFIR : defaults.hpfOrder;
    return channel;
}

void CortexCore::buildMontage(QList<MontageChannel> given, QList<QString> names,
                              const QList<QString>& defaultNames)
{
    // The first source that applies wins: the montage given, the fixed pair of a two-channel
    // Sorvika-2, the names given or else the current device's, and last the default names. It
    // reads m_currentDeviceInfo and m_currentDevice, so what those hold at the time of the call
    // decides the outcome.
    QList<MontageChannel> result;
    if (!given.isEmpty()) {
        result = std::move(given);
    } else if (m_currentDeviceInfo.name.startsWith(SorvikaTwo)
               && m_currentDeviceInfo.channelCount == 2) {
        result = {MontageChannel(QStringLiteral("ECG"), 0, -1, 70, 0.3, defaults.bsf, 1, 1, 0),
                  MontageChannel(QStringLiteral("Omega"), 1, -1, 1, 0, defaults.bsf, 0.05, 1, 0)};
    } else {
        if (names.isEmpty() && m_currentDevice)
            names = m_currentDevice->channelNames();
        for (int i = 0; i < names.size(); ++i)
            result.append(defaultChannel(names[i], i));
    }
    // Reached when neither the caller nor a current device supplied names, as in a first start
    // from startDevice.
    if (result.isEmpty()) {
        for (int i = 0; i < defaultNames.size(); ++i)
            result.append(defaultChannel(defaultNames[i], i));
    }
    // The montage has to be set before the rebuild, which makes the filters from it.
    chain.setMontage(std::move(result));
    recreateDataAndFilters();
}

// Needs a current device; both callers check for one. The device object isn't deleted and stays in
// the map, so it can be started again.
void CortexCore::releaseCurrentDevice()
{
    AbstractDevice* device = m_currentDevice;
    device->stop();
    device->close();
    m_deviceStarted = false;
    m_currentDeviceInfo = DeviceInfo();
    {
        // The lock ends with this block, before deviceStopped is emitted, because a receiver that
        // calls a locking getter would otherwise block.
        QMutexLocker lock(&chain.mutex);
        chain.frequency = 0;
        chain.montage.clear();
        chain.signalQuality.clear();
    }
    emit deviceStopped();
    // Cleared after the signal, so receivers of deviceStopped still find the device, though its
    // info and montage are already empty. Clearing the starting name allows the same device to be
    // started again.
    m_currentDevice = nullptr;
    startingDeviceName.clear();
}

void CortexCore::stopDevice()
{
    // Dropped before the device is closed; otherwise a disconnected signal caused by closing it
    // would pause the recording and start a reconnect.
    deviceConnections.clear();
    if (m_currentDevice)
        releaseCurrentDevice();
}

bool CortexCore::startDevice(DeviceInfo info, QList<MontageChannel> montage, int channelCount)
{
    // Any start ends a pending reconnect, also when another device was chosen meanwhile.
    pendingReconnectName.clear();
    // The name stays set until releaseCurrentDevice clears it, so a device that already runs is
    // refused as well. An info without a name, as createDevice passes, skips this check.
    if (!info.name.isEmpty() && startingDeviceName == info.name) {
        qDebug() << logTag << "ALREADY CONNECTING TO THIS DEVICE" << info.name;
        return false;
    }
    deviceConnections.clear();
    if (m_currentDevice)
        releaseCurrentDevice();
    qDebug() << logTag << "START DEVICE" << info.name << channelCount;
    startingDeviceName = info.name;
    emit deviceStarting();
    // A negative count asks for the preferred one. For a virtual device the number of its own
    // channel names replaces it below.
    chain.channelCount = channelCount < 0 ? info.preferredChannelCount : channelCount;

    const bool isVirtual = info.model == VirtualModel;
    QList<QString> defaultNames;
    if (!isVirtual) {
        if (info.channelModes.isEmpty())
            return false;
        // Picks the mode that gives rate and names. A count the device has no mode for falls back
        // to the largest one, since the map is sorted: with the single mode 8 at 125, asking for 4
        // gives 8 and 125.
        int chosen = channelCount < 1 ? info.preferredChannelCount : channelCount;
        if (!info.channelModes.contains(chosen))
            chosen = info.channelModes.lastKey();
        QMap<int, float>& modes = info.channelModes;
        const auto setAllRates = [&modes](float rate) {
            for (float& value : modes)
                value = rate;
        };
        // These overrides run before the rate is read, and the later one wins: a name that begins
        // with OV2 and contains 6E ends with the OV2 rate. They change this call's copy of the
        // info, not the entry in foundDevices.
        if (info.name.contains(QLatin1String("6E")))
            setAllRates(250);
        if (info.name.startsWith(QLatin1String("ECG"), Qt::CaseInsensitive))
            setAllRates(float(BeltDefaults::DefaultEcgTrovFrequency));
        else if (info.name.startsWith(QLatin1String("EMG"), Qt::CaseInsensitive))
            setAllRates(float(BeltDefaults::DefaultEmgTrovFrequency));
        else if (info.name.startsWith(QLatin1String("OV2"), Qt::CaseInsensitive))
            setAllRates(float(BeltDefaults::DefaultOV2Frequency));
        chain.frequency = modes.value(chosen, 0);
        defaultNames = channelNamesForCount(info.name, chosen);
    } else if (AbstractDevice* device = devices.value(info.name)) {
        // Both virtual devices know their own channels and rate, so names, count and rate are
        // taken from the object and not from the info.
        if (info.name.contains(QLatin1String("EDF"))
            || info.name.contains(QLatin1String("Generator"))) {
            defaultNames = device->channelNames();
            chain.channelCount = int(defaultNames.size());
            chain.frequency = device->samplingRate();
        }
    }
    // buildMontage looks at name and channel count, so they are set ahead of the full info.
    // m_currentDevice is still null at this point, which is why the default names are used and not
    // the device's.
    m_currentDeviceInfo.name = info.name;
    m_currentDeviceInfo.channelCount = info.channelCount;
    buildMontage(std::move(montage), {}, defaultNames);

    AbstractDevice* device = devices.value(info.name);
    // By now the chain has its rate, channel count and montage. createDevice relies on this: it
    // ends here and leaves a chain ready for blocks without a device.
    if (!device)
        return false;
    m_currentDevice = device;
    m_currentDeviceInfo = info;
    // Connected before the device is opened, so signals sent while opening aren't lost.
    connectDevice(device, info.name, isVirtual);
    if (!isVirtual) {
        qDebug() << "STARTING DEVICE WITH MONTAGE" << chain.montage.size();
        device->open();
        device->start(int(chain.frequency));
        // Runs inside the device's emit. With all three arguments empty, buildMontage takes the
        // names of the current device, apart from the fixed two-channel pair.
        deviceConnections.append(connect(
                                     device, &AbstractDevice::channelsChanged, device,
                                     [this] { buildMontage({}, {}, {}); }, Qt::DirectConnection),
                                 device, this);
    } else {
        // A virtual device sends the start signals from here, as nothing has to be found or
        // connected over the air. A real one announces deviceStarted when its connected signal
        // arrives.
        device->open();
        m_currentDeviceInfo.battery = -1;
        stopDeviceSearch();
        emit deviceStarted();
        emit deviceStartedInfo(m_currentDeviceInfo);
        emit deviceBatteryLevelUpdated(-1);
    }
    return true;
}

void CortexCore::connectDevice(AbstractDevice* device, const QString& name, bool)
{
    deviceConnections.append(connect(
                                 device, &AbstractDevice::dataReady, this,
                                 [this](QList<QList<float>> block) {
                                     // Turns true with the first block that arrives, not when the
                                     // device is opened. The queued connection brings the block to
                                     // the core's thread.
                                     m_deviceStarted = true;
                                     addDataChannelWise(std::move(block));
                                 },
                                 Qt::QueuedConnection),
                             device, this);
    deviceConnections.append(connect(
                                 device, &AbstractDevice::connected, this,
                                 [this] {
                                     // The scan isn't needed once the device is connected. A
                                     // recording paused when the connection was lost goes on from
                                     // here, with the reason noted.
                                     postToAgent("stop");
                                     if (recorder->isRecording() && recorder->isPaused())
                                         continueRecord(QStringLiteral("Device reconnect"));
                                     emit deviceStarted();
                                 },
                                 Qt::QueuedConnection),
                             device, this);
    // Direct, so the stored level is up to date and announced before the device's emit returns.
    deviceConnections.append(connect(
                                 device, &AbstractDevice::batteryLevelUpdated, device,
                                 [this](int value) {
                                     m_currentDeviceInfo.battery = value;
                                     emit deviceBatteryLevelUpdated(value);
                                 },
                                 Qt::DirectConnection),
                             device, this);
    deviceConnections.append(connect(device, &AbstractDevice::impedanceFetched, this,
                                     &CortexCore::newImpedances, Qt::QueuedConnection),
                             device, this);
    // The name is captured by value because releasing the device empties m_currentDeviceInfo
    // before the search needs it. Pausing and not stopping keeps the recording open for the
    // connected handler to continue.
    deviceConnections.append(connect(
                                 device, &AbstractDevice::disconnected, this,
                                 [this, name] {
                                     pauseRecord();
                                     reconnectToDevice(name);
                                 },
                                 Qt::QueuedConnection),
                             device, this);
    // A wrong rate reconnects in the same way but leaves the recording running.
    deviceConnections.append(connect(
                                 device, &AbstractDevice::wrongDataRate, this,
                                 [this, name] { reconnectToDevice(name); }, Qt::QueuedConnection),
                             device, this);
}

bool CortexCore::startDeviceBySerialNumber(QString, QList<MontageChannel>)
{
    qDebug() << "not impl";
    return false;
}

// Makes up the names Z0, Z1 and so on and passes them to the overload below. A rate of 0 is
// accepted, a negative one isn't.
bool CortexCore::createDevice(int channelCount, float samplingRate)
{
    if (channelCount <= 0 || samplingRate < 0)
        return false;
    QList<QString> names;
    for (int i = 0; i < channelCount; ++i)
        names.append(QStringLiteral("Z") + QString::number(i));
    return createDevice(names, samplingRate);
}

bool CortexCore::createDevice(QList<QString> channelNames, float samplingRate)
{
    if (channelNames.isEmpty() || samplingRate < 0)
        return false;
    const int count = int(channelNames.size());
    DeviceInfo info;
    info.channelCount = count;
    info.preferredChannelCount = count;
    info.maxChannels = count;
    info.channelModes.insert(count, samplingRate);
    QList<MontageChannel> montage;
    for (int i = 0; i < count; ++i)
        montage.append(defaultChannel(channelNames[i], i));
    // The info has no name, so no device is found and startDevice answers false; that result is
    // ignored because the chain is set up by then. Samples are then supplied through addData or
    // addDataChannelWise. A device that was running has been released.
    startDevice(info, montage, -1);
    return true;
}

// Builds one montage with a channel per name in the info, using the cut-offs given and not the
// core's defaults. The list has no parent and no pointer to it is kept here, so it belongs to the
// caller.
QList<MontageList*> CortexCore::defaultMontages(DeviceInfo info, float lpf, float hpf, float bsf)
{
    auto* list = new MontageList();
    list->setTitle(QCoreApplication::translate("Generic", "Automontage"));
    // Takes the rate of the smallest channel count, as the map is sorted: 2 at 500 and 8 at 125
    // give 500. The check is needed because first() requires a map that isn't empty.
    if (!info.channelModes.isEmpty())
        list->setFrequency(info.channelModes.first());
    for (int i = 0; i < info.channelNames.size(); ++i)
        list->addChannel(MontageChannel(info.channelNames[i], i, -1, lpf, hpf, bsf, 1, 1, 0));
    return {list};
}
