#include "devices/processing/DeviceProcessor.h"

#include "analysis/ecg/ECGProcessor.h"
#include "analysis/indices/CustomBCIAlgorithm.h"
#include "analysis/indices/CustomIndexFactory.h"
#include "analysis/indices/CustomRhythmAlgorithm.h"
#include "analysis/rhythm/RhythmConstants.h"
#include "core/console/GlobalConsole.h"
#include "core/text/TextHelper.h"
#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceSettings.h"
#include "devices/processing/ProcessingDefaults.h"
#include "files/edf/EDFWriter.h"
#include "files/zmd/ZMDWriter.h"
#include "signal/filters/CFIRFilter.h"
#include "signal/filters/NotchFilter2.h"
#include "signal/filters/SavitzkyGolayFilter.h"
#include "signal/spectrum/SpectrumAnalyzer.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

constexpr float NotchWidth = 1.1f;
constexpr int MeditationIndex = 0;
constexpr int ConcentrationIndex = 1;
constexpr float PartialQualityAbove = 80;
const QString EEGTextsKey = QStringLiteral("EEG");

ProcessingDefaults::Cutoffs cutoffsOf(DeviceProcessor::ChannelKind kind,
                                      const ProcessingDefaults& d)
{
    switch (kind) {
    case DeviceProcessor::ECG:
        return d.ecg;
    case DeviceProcessor::EMG:
        return d.emg;
    case DeviceProcessor::PPG:
        return d.ppg;
    case DeviceProcessor::GSR:
        return d.gsr;
    case DeviceProcessor::Resp:
        return d.resp;
    case DeviceProcessor::Auxiliary:
        return {d.auxiliaryHighPass, d.eeg.lowPass, d.eeg.notch};
    case DeviceProcessor::EEG:
        return d.eeg;
    case DeviceProcessor::EnvelopeEMG:
    case DeviceProcessor::Motion:
    case DeviceProcessor::Unfiltered:
        break;
    }
    return {};
}

}

DeviceProcessor::DeviceProcessor(AbstractDevice* device, QString devicesFolder, QObject* parent)
    : QObject(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    if (!device)
        return;
    m_device = device;
    m_settings = new DeviceSettings(DeviceFiles::PathInFolder(devicesFolder, device->name(),
                                                              QStringLiteral(".xml")),
                                    this);
    m_settings->reload();
    rebuildProcessing();
    connect(device, &AbstractDevice::channelsChanged, this, &DeviceProcessor::rebuildProcessing,
            Qt::QueuedConnection);
}

DeviceProcessor::~DeviceProcessor()
{
    if (recording) {
        closeWriters();
        if (m_device)
            m_device->informRecordFinished();
    }
    processingConnections.clear();
    recordConnections.clear();
    emit destroyed();
}

AbstractDevice* DeviceProcessor::device() const
{
    return m_device.data();
}

void DeviceProcessor::setClock(std::function<qint64()> clock)
{
    now = clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); };
}

int DeviceProcessor::QualityFromAmplitude(float amplitude)
{
    if (amplitude < 10)
        return int(amplitude / 0.1f);
    if (amplitude <= 30)
        return 100;
    return std::max(0, int((1 - (std::min(amplitude, 50.0f) - 30) / 20) * 100));
}

int DeviceProcessor::LedLevel(float value)
{
    const ProcessingDefaults& defaults = ProcessingDefaults::Current();
    const float low = defaults.emgLedInputMinimum;
    const float high = defaults.emgLedInputMaximum;
    const float v = std::clamp(value, low, high);
    return int(std::floor((v - low) * 245 / (high - low) + 10));
}

DeviceProcessor::ChannelKind DeviceProcessor::ClassifyChannel(const QString& name)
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

void DeviceProcessor::rebuildProcessing()
{
    processingConnections.clear();
    chains.clear();
    analyzers.clear();
    for (CustomBCIAlgorithm* index : std::as_const(userIndices))
        index->deleteLater();
    userIndices.clear();
    indexResults.clear();
    quality.clear();
    metaIndices.clear();
    indexColors.clear();
    m_lastRhythms.clear();
    // Blocks already queued before this rebuild must find no chains to run into.
    m_channelCount = 0;
    if (!m_device)
        return;

    const int count = m_device->channelCount();
    const float rate = m_device->samplingRate();
    const QStringList names = m_device->channelNames();
    if (names.size() != count)
        return;
    m_channelCount = count;
    m_samplingRate = rate;
    m_channelNames = names;

    const ProcessingDefaults& defaults = ProcessingDefaults::Current();
    {
        QMutexLocker locker(&grabLock);
        grabBuffers = QList<QList<float>>(count);
    }
    m_isEEG = true;
    m_hasEMG = false;
    m_hasECG = false;
    m_ecgChannel = -1;
    ecgDetector.reset();
    ecgBuffer.clear();
    m_heartRate = -1;
    m_rawRecording = defaults.rawRecording;

    chains.resize(std::size_t(count));
    for (int c = 0; c < count; ++c) {
        const ChannelKind kind = ClassifyChannel(names[c]);
        switch (kind) {
        case ECG:
            m_isEEG = false;
            m_hasECG = true;
            ecgDetector = std::make_unique<ECGProcessor>();
            m_ecgChannel = c;
            break;
        case EMG:
        case EnvelopeEMG:
            m_isEEG = false;
            m_hasEMG = true;
            m_rawRecording = true;
            break;
        case Motion:
            m_isEEG = false;
            break;
        default:
            break;
        }
        buildChain(chains[std::size_t(c)], kind, names[c]);
        quality.append(0);
    }

    processingConnections << connect(m_device, &AbstractDevice::dataReady, this,
                                     &DeviceProcessor::processSamples, Qt::QueuedConnection);
    processingConnections << connect(m_device, &AbstractDevice::accelerometerDataReady, this,
                                     &DeviceProcessor::processAccelerometerSamples,
                                     Qt::QueuedConnection);

    m_windowSeconds = defaults.spectrumWindowSeconds;
    m_windowStepSeconds = defaults.spectrumStepSeconds;
    smoothingPercent = defaults.spectrumSmoothingPercent;
    for (int c = 0; c < count; ++c) {
        auto analyzer = std::make_unique<SpectrumAnalyzer>();
        analyzer->setChannelName(names[c]);
        if (m_isEEG) {
            analyzer->addRhythm(AlphaName, 8, 14);
            analyzer->addRhythm(BetaName, 14, 35);
            analyzer->addRhythm(ThetaName, 4, 8);
            analyzer->addRhythm(DeltaName, 0.5f, 4);
            analyzer->addRhythm(GammaName, 35, 50);
        }
        analyzer->setDataFrequency(rate);
        analyzer->setSmoothingWindowPercent(smoothingPercent);
        analyzer->setWindowSize(m_windowSeconds);
        analyzer->setWindowStep(m_windowStepSeconds);
        analyzers.push_back(std::move(analyzer));
    }
    if (m_isEEG)
        buildIndices();
    buildRecordColumns();
    emit deviceUpdated();
}

void DeviceProcessor::buildChain(FilterChain& chain, ChannelKind kind, const QString& name)
{
    const ProcessingDefaults& defaults = ProcessingDefaults::Current();
    const float rate = m_samplingRate;
    const ProcessingDefaults::Cutoffs cut = cutoffsOf(kind, defaults);
    const bool harmonics = kind == ECG ? defaults.ecgNotchHarmonics : defaults.notchHarmonics;
    if (cut.highPass > 0) {
        for (int i = 0; i < 2; ++i)
            chain.push_back(std::make_unique<CFIRFilter>(1, cut.highPass, 2, rate, 1));
    }
    if (cut.lowPass > 0) {
        for (int i = 0; i < 2; ++i)
            chain.push_back(std::make_unique<CFIRFilter>(0, cut.lowPass, 2, rate, 0));
    }
    if (cut.notch > 0) {
        for (float f = cut.notch; f < rate / 2; f += cut.notch) {
            chain.push_back(std::make_unique<NotchFilter2>(rate, f, NotchWidth));
            if (!harmonics)
                break;
        }
    }
    if (name.startsWith(QLatin1String("EMG"), Qt::CaseInsensitive)) {
        auto envelope = std::make_unique<SavitzkyGolayFilter>(defaults.emgEnvelopeWindow);
        envelope->useAbs(defaults.emgEnvelopeAbsolute);
        chain.push_back(std::move(envelope));
    }
}

void DeviceProcessor::buildIndices()
{
    metaIndices.resize(2);
    MetaIndex& meditation = metaIndices[MeditationIndex];
    meditation.channels = {0, 5};
    meditation.normaliser.init(12, 16, 0, 45, 1000, 5, 80, 100, 16, 1, true);
    MetaIndex& concentration = metaIndices[ConcentrationIndex];
    concentration.channels = {2, 3};
    concentration.normaliser.init(1.5f, 22, 0, 45, 1000, 1, 80, 100, 16, 1, true);
    for (MetaIndex& index : metaIndices) {
        index.quietSince = -1;
        index.quietLimit = 1000;
    }

    auto enter = [this](CustomBCIAlgorithm* index) {
        userIndices.append(index);
        if (index->visibleToControl()) {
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
            band->updateChannelInfo(m_channelNames);
    };
    for (CustomBCIAlgorithm* index : CustomIndexFactory::BuiltIns(this))
        enter(index);
    const QString texts = userIndexTexts.value(EEGTextsKey);
    if (!texts.isEmpty()) {
        for (CustomBCIAlgorithm* index : CustomIndexFactory::FromDefinitions(texts, this)) {
            index->setVisibleToControl(true);
            enter(index);
        }
    }
}

void DeviceProcessor::buildRecordColumns()
{
    // Built once per rebuild so that the per-spectrum table row formats no names.
    rhythmColumns.clear();
    static const QStringList keys = {AlphaName,
                                     BetaName,
                                     GammaName,
                                     DeltaName,
                                     ThetaName,
                                     QStringLiteral("spectrum_power"),
                                     QStringLiteral("Q")};
    for (const QString& channel : std::as_const(m_channelNames)) {
        QStringList columns;
        for (const QString& key : keys)
            columns.append(key + QLatin1Char('_') + channel);
        rhythmColumns.append(columns);
    }
}

void DeviceProcessor::processSamples(QList<QList<float>> samples)
{
    if (samples.size() != m_channelCount) {
        qDebug() << "Channels different" << samples.size() << m_channelCount;
        return;
    }
    if (recording && raw)
        raw->writeData(samples);

    // The block was copied into this call; filtering detaches and rewrites it in place.
    QList<QList<float>>& filtered = samples;
    for (int c = 0; c < m_channelCount; ++c) {
        const FilterChain& chain = chains[std::size_t(c)];
        if (chain.empty() || filtered[c].isEmpty())
            continue;
        float* data = filtered[c].data();
        const int n = int(filtered[c].size());
        for (const auto& filter : chain)
            filter->Process(data, n);
    }
    if (m_hasEMG && m_settings) {
        const float baseline = float(m_settings->getConstantValue());
        if (baseline != 0) {
            for (QList<float>& channel : filtered) {
                for (float& value : channel)
                    value -= baseline;
            }
        }
    }
    {
        QMutexLocker locker(&grabLock);
        for (int c = 0; c < m_channelCount && c < grabBuffers.size(); ++c) {
            QList<float>& buffer = grabBuffers[c];
            buffer.append(filtered[c]);
            if (buffer.size() > GrabBufferSamples)
                buffer.remove(0, buffer.size() - GrabBufferSamples);
        }
    }

    const qint64 time = now();
    rhythmSamples.clear();
    if (!analyzers.empty() && filtered.size() == qsizetype(analyzers.size()))
        computeSpectra(filtered, time);
    if (!rhythmSamples.isEmpty() && !userIndices.isEmpty())
        runUserIndices(filtered);
    if (m_isEEG && !rhythmSamples.isEmpty() && recording && rhythmTable)
        writeRhythmRow(time);
    if (m_hasECG && ecgDetector && m_ecgChannel >= 0 && m_ecgChannel < filtered.size())
        detectHeartRate(filtered);
    if (m_hasEMG && !filtered.isEmpty())
        sendLedFeedback(filtered, time);
    if (recording && edf)
        edf->writeData(filtered);
    emit dataReady(filtered);
}

void DeviceProcessor::computeSpectra(const QList<QList<float>>& filtered, qint64 time)
{
    blockSpectra.clear();
    blockRhythms.clear();
    bool newSpectrum = false;
    for (int j = 0; j < filtered.size(); ++j) {
        SpectrumAnalyzer& analyzer = *analyzers[std::size_t(j)];
        blockSpectra.append(analyzer.addDataSample(filtered[j]));
        if (blockSpectra.last().isEmpty())
            continue;
        newSpectrum = true;
        if (!m_isEEG)
            continue;
        const QMap<QString, float> rhythms = analyzer.getLastRhythms();
        const float alpha = rhythms.value(AlphaName);
        const float beta = rhythms.value(BetaName);
        const float theta = rhythms.value(ThetaName);
        const float amplitude = std::sqrt(std::max(rhythms.value(QStringLiteral("sum")), 0.0f));
        rhythmSamples.append({alpha, beta, rhythms.value(GammaName), rhythms.value(DeltaName),
                              theta, amplitude, time});
        quality[j] = QualityFromAmplitude(amplitude);
        if (quality[j] > PartialQualityAbove) {
            if (metaIndices[MeditationIndex].channels.contains(j))
                metaIndices[MeditationIndex].normaliser.addPartialValue(alpha);
            if (metaIndices[ConcentrationIndex].channels.contains(j))
                metaIndices[ConcentrationIndex].normaliser.addPartialValue(beta - theta);
        }
        blockRhythms.append(rhythms);
        emit newSignalQuality(quality);
        m_lastRhythms = blockRhythms;
        emit newRhythmsData();
    }
    if (!newSpectrum)
        return;
    for (MetaIndex& index : metaIndices) {
        if (index.channels.isEmpty())
            continue;
        const bool partial = index.normaliser.partialValuesCount() > 0;
        index.step(time);
        index.normaliser.lastSample.current = partial;
    }
    if (m_isEEG)
        emit newMetaIndexReady();
    emit newSpectrumData();
}

void DeviceProcessor::runUserIndices(QList<QList<float>>& filtered)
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
            result = index->processRhythms(rhythmSamples, noQuality);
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
            continue;
        }
        indexResults.insert(index->name(), result);
    }
    emit newCustomAlgsReady();
}

void DeviceProcessor::writeRhythmRow(qint64 time)
{
    const int row = rhythmTable->count();
    rhythmTable->setValue(row, QStringLiteral("timestamp"), time);
    double power = 0;
    for (int k = 0; k < rhythmSamples.size() && k < rhythmColumns.size(); ++k) {
        const StandardRhythmSample& s = rhythmSamples[k];
        const QStringList& columns = rhythmColumns[k];
        rhythmTable->setValue(row, columns[0], s.alpha);
        rhythmTable->setValue(row, columns[1], s.beta);
        rhythmTable->setValue(row, columns[2], s.gamma);
        rhythmTable->setValue(row, columns[3], s.delta);
        rhythmTable->setValue(row, columns[4], s.theta);
        rhythmTable->setValue(row, columns[5], s.amplitude);
        rhythmTable->setValue(row, columns[6], k < quality.size() ? quality[k] : 0);
        power += s.amplitude;
    }
    rhythmTable->setValue(row, QStringLiteral("spectrum_power"),
                          power / double(rhythmSamples.size()));
    const RhythmNormSample meditation = metaSample(MeditationIndex);
    rhythmTable->setValue(row, QStringLiteral("meditation"), meditation.level);
    rhythmTable->setValue(row, QStringLiteral("meditation_thr_min"), meditation.low);
    rhythmTable->setValue(row, QStringLiteral("meditation_thr_max"), meditation.top);
    const RhythmNormSample concentration = metaSample(ConcentrationIndex);
    rhythmTable->setValue(row, QStringLiteral("concentration"), concentration.level);
    rhythmTable->setValue(row, QStringLiteral("concentration_thr_min"), concentration.low);
    rhythmTable->setValue(row, QStringLiteral("concentration_thr_max"), concentration.top);
    for (CustomBCIAlgorithm* index : std::as_const(userIndices))
        rhythmTable->setValue(row, index->name(), indexResults.value(index->name()));
    rhythmTable->writeLastLine();
}

void DeviceProcessor::detectHeartRate(const QList<QList<float>>& filtered)
{
    ecgBuffer.append(filtered[m_ecgChannel]);
    const int window = int(m_samplingRate * 10);
    if (ecgBuffer.size() <= window)
        return;
    m_heartRate = ecgDetector->process(true, ecgBuffer, m_samplingRate,
                                       ProcessingDefaults::Current().ecgTimeDivisor, 1.0f);
    ecgBuffer.remove(0, std::min<qsizetype>(int(m_samplingRate), ecgBuffer.size()));
    emit heartRateUpdated(m_heartRate);
}

void DeviceProcessor::sendLedFeedback(const QList<QList<float>>& filtered, qint64 time)
{
    const ProcessingDefaults& defaults = ProcessingDefaults::Current();
    if (!defaults.emgLedFeedback || filtered.first().isEmpty() || !m_device
        || time - lastLedTime <= LedIntervalMs)
        return;
    m_device->customCommand(QStringLiteral("led=0,0,")
                            + QString::number(LedLevel(filtered.first().last()))
                            + QStringLiteral(",0"));
    lastLedTime = time;
}

void DeviceProcessor::processAccelerometerSamples(QList<QList<float>> samples)
{
    if (recording && acc)
        acc->writeData(samples);
    emit accDataReady(samples);
}

QList<QList<float>> DeviceProcessor::grabFilteredData()
{
    QMutexLocker locker(&grabLock);
    QList<QList<float>> result = grabBuffers;
    for (QList<float>& buffer : grabBuffers)
        buffer = QList<float>();
    return result;
}

QList<QList<float>> DeviceProcessor::lastSpectrums() const
{
    QList<QList<float>> spectra;
    for (const auto& analyzer : analyzers)
        spectra.append(analyzer->getLastSpectrum());
    return spectra;
}

double DeviceProcessor::frequencyStep() const
{
    return analyzers.empty() ? 0.0 : double(analyzers.front()->getFrequencyStep());
}

RhythmNormSample DeviceProcessor::metaSample(int index) const
{
    if (index < 0 || index >= int(metaIndices.size())) {
        RhythmNormSample none;
        none.value = none.low = none.top = none.level = -1;
        none.current = false;
        none.time = 0;
        return none;
    }
    return metaIndices[std::size_t(index)].normaliser.lastSample;
}

EDFWriter* DeviceProcessor::openWriter(const QString& path, const QList<ChannelDim>& channels,
                                       int samplesPerRecord)
{
    auto* writer = new EDFWriter();
    writer->setParent(this);
    writer->setPath(path);
    writer->setChannels(channels);
    writer->setInternalBuffSize(samplesPerRecord, unsigned(channels.size()));
    return writer;
}

void DeviceProcessor::startRecord(QString path)
{
    if (recording || !m_device)
        return;
    if (path.isEmpty()) {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        path = documents + QLatin1Char('/')
               + TextHelper::DateTimeFileString(QDateTime::currentDateTime(), true)
               + QStringLiteral(".edf");
    }
    m_recordBasePath = DeviceFiles::Companion(path, QString());
    const int perRecord = int(m_samplingRate);
    QList<ChannelDim> channels;
    for (const QString& name : std::as_const(m_channelNames)) {
        ChannelDim channel;
        channel.label = name;
        channels.append(channel);
    }

    startAnnounced = false;
    edf = openWriter(path, channels, perRecord);
    // The writer announces its start while it opens, so the relays come first.
    recordConnections << connect(edf, &EDFWriter::recordStarted, this, [this](QString file) {
        if (startAnnounced)
            return;
        startAnnounced = true;
        emit recordStarted(file);
    });
    EDFWriter* filteredWriter = edf;
    recordConnections << connect(edf, &EDFWriter::recordStopped, this,
                                 [this, filteredWriter](QString) {
                                     emit recordStopped();
                                     filteredWriter->deleteLater();
                                     if (edf == filteredWriter)
                                         edf = nullptr;
                                 });
    recordConnections << connect(edf, &EDFWriter::recordDurationChanged, this,
                                 [this](int seconds) { emit recordDurationChanged(seconds); });
    auto report = [](EDFWriter* writer) {
        if (!writer->open())
            GlobalConsole::writeItem(tr("Recording failed: %1").arg(writer->errorString()),
                                     QString(), QDateTime::currentDateTime());
    };
    report(edf);

    if (m_device->hasAccelerometer() || m_device->hasGyros()) {
        QList<ChannelDim> motion;
        auto axis = [&motion](const char* label, const char* unit) {
            ChannelDim channel;
            channel.label = QLatin1String(label);
            channel.unit = QLatin1String(unit);
            channel.physicalMinimum = -16384;
            channel.physicalMaximum = 16383;
            motion.append(channel);
        };
        if (m_device->hasAccelerometer()) {
            axis("X", "mg");
            axis("Y", "mg");
            axis("Z", "mg");
        }
        if (m_device->hasGyros()) {
            axis("gX", "mdps");
            axis("gY", "mdps");
            axis("gZ", "mdps");
        }
        acc = openWriter(DeviceFiles::Companion(path, QStringLiteral("-acc.bdf")), motion, 100);
        report(acc);
    }
    if (m_rawRecording) {
        raw = openWriter(DeviceFiles::Companion(path, QStringLiteral(".bdf")), channels,
                         perRecord);
        report(raw);
    }
    if (m_isEEG) {
        QStringList extra;
        for (CustomBCIAlgorithm* index : std::as_const(userIndices)) {
            if (index->visibleToControl())
                extra.append(index->name());
        }
        rhythmTable = std::make_unique<ZMDWriter>();
        rhythmTable->init(DeviceFiles::Companion(path, QStringLiteral(".zmd")), m_channelNames,
                          extra, true);
    }
    m_device->informRecordStarted(path);
    emit recordingPrepared();
    recording = true;
}

void DeviceProcessor::closeWriters()
{
    if (edf) {
        edf->close(true);
        // A writer whose file never opened announces no stop, so its relay cannot let go.
        if (edf) {
            edf->deleteLater();
            edf = nullptr;
        }
    }
    for (EDFWriter** writer : {&acc, &raw}) {
        if (*writer) {
            (*writer)->close(true);
            (*writer)->deleteLater();
            *writer = nullptr;
        }
    }
    if (rhythmTable) {
        rhythmTable->stopWriting();
        rhythmTable.reset();
    }
}

void DeviceProcessor::stopRecord()
{
    if (recording) {
        recording = false;
        closeWriters();
        if (m_device)
            m_device->informRecordFinished();
    }
    recordConnections.clear();
}

void DeviceProcessor::addAnnotation(QString text)
{
    if (!recording) {
        qDebug() << "Not recording";
        return;
    }
    for (EDFWriter* writer : {edf, acc, raw}) {
        if (writer && writer->isFileOpen())
            writer->addAnnotation(text, -1, -1);
    }
    emit onAddAnnotation(text);
}
