#include "devices/processing/DeviceProcessor.h"

#include "analysis/ecg/ECGProcessor.h"
#include "core/text/TextHelper.h"
#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceRecorder.h"
#include "devices/processing/DeviceSettings.h"
#include "devices/processing/ProcessingDefaults.h"
#include "devices/processing/SpectrumStage.h"
#include "files/edf/EDFWriter.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

DeviceProcessor::DeviceProcessor(AbstractDevice* device, QString devicesFolder, QObject* parent)
    : QObject(parent), spectra(new SpectrumStage(this)), recorder(new DeviceRecorder(this)),
      now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    connect(spectra, &SpectrumStage::newSignalQuality, this, &DeviceProcessor::newSignalQuality);
    connect(spectra, &SpectrumStage::newRhythmsData, this, &DeviceProcessor::newRhythmsData);
    connect(spectra, &SpectrumStage::newMetaIndexReady, this,
            &DeviceProcessor::newMetaIndexReady);
    connect(spectra, &SpectrumStage::newSpectrumData, this, &DeviceProcessor::newSpectrumData);
    connect(spectra, &SpectrumStage::newCustomAlgsReady, this,
            &DeviceProcessor::newCustomAlgsReady);
    connect(recorder, &DeviceRecorder::recordStarted, this, &DeviceProcessor::recordStarted);
    connect(recorder, &DeviceRecorder::recordStopped, this, &DeviceProcessor::recordStopped);
    connect(recorder, &DeviceRecorder::recordDurationChanged, this,
            &DeviceProcessor::recordDurationChanged);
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
    stopRecord();
    processingConnections.clear();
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

DeviceProcessor::ChannelKind DeviceProcessor::ClassifyChannel(const QString& name)
{
    return FilterStage::Classify(name);
}

int DeviceProcessor::QualityFromAmplitude(float amplitude)
{
    return SpectrumStage::QualityFromAmplitude(amplitude);
}

int DeviceProcessor::LedLevel(float value)
{
    const ProcessingDefaults& defaults = ProcessingDefaults::Current();
    const float low = defaults.emgLedInputMinimum;
    const float high = defaults.emgLedInputMaximum;
    const float v = std::clamp(value, low, high);
    return int(std::floor((v - low) * 245 / (high - low) + 10));
}

void DeviceProcessor::rebuildProcessing()
{
    processingConnections.clear();
    filters.clear();
    spectra->clear();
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
    {
        QMutexLocker locker(&grabLock);
        grabBuffers = QList<QList<float>>(count);
    }

    const ProcessingDefaults& defaults = ProcessingDefaults::Current();
    profile = filters.build(names, rate, defaults);
    ecgDetector.reset();
    if (profile.hasECG)
        ecgDetector = std::make_unique<ECGProcessor>();
    ecgBuffer.clear();
    m_heartRate = -1;

    // Blocks sent before this connection never arrive.
    sent.arrived = m_device->samplesEmitted();
    motionSent.arrived = m_device->motionSamplesEmitted();
    processingConnections << connect(m_device, &AbstractDevice::dataReady, this,
                                     &DeviceProcessor::processSamples, Qt::QueuedConnection);
    processingConnections << connect(m_device, &AbstractDevice::accelerometerDataReady, this,
                                     &DeviceProcessor::processAccelerometerSamples,
                                     Qt::QueuedConnection);
    spectra->build(names, rate, profile.isEEG, defaults);
    emit deviceUpdated();
}

std::pair<qint64, qint64> DeviceProcessor::SentWindow::take(qint64 count)
{
    const qint64 begin = arrived;
    arrived += count;
    const qint64 first = std::clamp<qint64>(from - begin, 0, count);
    const qint64 end = until == Open ? count : std::clamp<qint64>(until - begin, 0, count);
    return {first, std::max<qint64>(0, end - first)};
}

QList<QList<float>> DeviceProcessor::slice(const QList<QList<float>>& block,
                                           std::pair<qint64, qint64> part, qint64 count)
{
    const auto [first, taken] = part;
    if (first == 0 && taken == count)
        return block;
    QList<QList<float>> kept;
    kept.reserve(block.size());
    for (const QList<float>& channel : block)
        kept.append(channel.mid(first, taken));
    return kept;
}

void DeviceProcessor::processSamples(QList<QList<float>> samples)
{
    const qint64 count = samples.isEmpty() ? 0 : samples.first().size();
    // A held GUI thread delivers blocks sent before the start after it, and blocks sent
    // before the stop after that.
    const std::pair<qint64, qint64> recorded = sent.take(count);
    if (samples.size() != m_channelCount) {
        qDebug() << "Channels different" << samples.size() << m_channelCount;
        closeWhenComplete();
        return;
    }
    if (recorded.second > 0)
        recorder->writeRaw(slice(samples, recorded, count));
    // Shares the block's samples; filtering below gives the filtered block its own.
    const QList<QList<float>> raw = samples;

    // The block was copied into this call; filtering detaches and rewrites it in place.
    QList<QList<float>>& filtered = samples;
    const float baseline =
        profile.hasEMG && m_settings ? float(m_settings->getConstantValue()) : 0.0f;
    filters.process(filtered, baseline);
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
    if (spectra->process(filtered, time) && profile.isEEG)
        recorder->writeRhythmRow(time, spectra->rhythmSamples(), spectra->quality(),
                                 meditation(), concentration(), spectra->indices(),
                                 spectra->results());
    if (profile.hasECG && ecgDetector && profile.ecgChannel >= 0
        && profile.ecgChannel < filtered.size())
        detectHeartRate(filtered);
    if (profile.hasEMG && !filtered.isEmpty())
        sendLedFeedback(filtered, time);
    if (recorder->isRecording() && recorded.second > 0)
        recorder->writeFiltered(slice(filtered, recorded, count));
    else if (!recorder->isRecording())
        keep(kept, {sent.arrived - count, profile.rawRecording ? raw : QList<QList<float>>(),
                    filtered},
             sent.arrived, m_samplingRate);
    closeWhenComplete();
    emit dataReady(filtered);
}

void DeviceProcessor::detectHeartRate(const QList<QList<float>>& filtered)
{
    ecgBuffer.append(filtered[profile.ecgChannel]);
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
    const qint64 count = samples.isEmpty() ? 0 : samples.first().size();
    const std::pair<qint64, qint64> recorded = motionSent.take(count);
    if (recorder->isRecording() && recorded.second > 0)
        recorder->writeMotion(slice(samples, recorded, count));
    else if (!recorder->isRecording())
        keep(keptMotion, {motionSent.arrived - count, {}, samples}, motionSent.arrived,
             DeviceRecorder::MotionSamplingRate);
    closeWhenComplete();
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

EDFWriter* DeviceProcessor::edfWriter() const
{
    return recorder->edfWriter();
}

EDFWriter* DeviceProcessor::accWriter() const
{
    return recorder->accWriter();
}

EDFWriter* DeviceProcessor::rawWriter() const
{
    return recorder->rawWriter();
}

QList<CustomBCIAlgorithm*> DeviceProcessor::customAlgorithms() const
{
    return spectra->indices();
}

QMap<QString, double> DeviceProcessor::customResults() const
{
    return spectra->results();
}

QList<QPair<QString, QString>> DeviceProcessor::customColors() const
{
    return spectra->colors();
}

QList<QMap<QString, float>> DeviceProcessor::lastRhythms() const
{
    return spectra->lastRhythms();
}

QList<QList<float>> DeviceProcessor::lastSpectrums() const
{
    return spectra->lastSpectrums();
}

double DeviceProcessor::hanningPercent() const
{
    return spectra->smoothingPercent();
}

double DeviceProcessor::windowSeconds() const
{
    return spectra->windowSeconds();
}

double DeviceProcessor::windowStepSeconds() const
{
    return spectra->windowStepSeconds();
}

double DeviceProcessor::frequencyStep() const
{
    return spectra->frequencyStep();
}

QList<int> DeviceProcessor::signalQuality() const
{
    return spectra->quality();
}

bool DeviceProcessor::isRecording() const
{
    return recorder->isRecording();
}

RhythmNormSample DeviceProcessor::meditation() const
{
    return spectra->metaSample(SpectrumStage::Meditation);
}

RhythmNormSample DeviceProcessor::concentration() const
{
    return spectra->metaSample(SpectrumStage::Concentration);
}

QString DeviceProcessor::recordBasePath() const
{
    return recorder->basePath();
}

void DeviceProcessor::setUserIndexTexts(const QMap<QString, QString>& texts)
{
    spectra->setUserIndexTexts(texts);
}

QMap<QString, QString> DeviceProcessor::getUserIndexTexts() const
{
    return spectra->getUserIndexTexts();
}

void DeviceProcessor::keep(std::deque<KeptBlock>& blocks, KeptBlock block, qint64 arrived,
                           double rate)
{
    if (block.filtered.isEmpty() || block.filtered.first().isEmpty())
        return;
    blocks.push_back(std::move(block));
    const qint64 oldest =
        arrived - qint64(std::ceil(std::max(rate, 1.0) * AbstractDevice::EmissionsKeptMs / 1000));
    while (!blocks.empty()
           && blocks.front().first + blocks.front().filtered.first().size() < oldest)
        blocks.pop_front();
}

void DeviceProcessor::recordKept(std::deque<KeptBlock>& blocks, const SentWindow& window,
                                 bool motion)
{
    for (const KeptBlock& block : blocks) {
        const qint64 count = block.filtered.first().size();
        const qint64 first = std::clamp<qint64>(window.from - block.first, 0, count);
        if (first >= count)
            continue;
        const std::pair<qint64, qint64> part{first, count - first};
        if (motion) {
            recorder->writeMotion(slice(block.filtered, part, count));
            continue;
        }
        if (!block.raw.isEmpty())
            recorder->writeRaw(slice(block.raw, part, count));
        recorder->writeFiltered(slice(block.filtered, part, count));
    }
    blocks.clear();
}

void DeviceProcessor::startRecord(QString path, qint64 fromMs,
                                  const std::optional<PatientInfo>& header)
{
    if (recorder->isRecording() || !m_device)
        return;
    if (path.isEmpty()) {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        path = documents + QLatin1Char('/')
               + TextHelper::DateTimeFileString(QDateTime::currentDateTime(), true)
               + QStringLiteral(".edf");
    }
    RecordingPlan plan;
    plan.path = path;
    plan.channels = m_channelNames;
    plan.samplingRate = m_samplingRate;
    plan.accelerometer = m_device->hasAccelerometer();
    plan.gyros = m_device->hasGyros();
    plan.raw = profile.rawRecording;
    plan.rhythmTable = profile.isEEG;
    plan.indexColumns = spectra->visibleIndexNames();
    plan.hasHeader = header.has_value();
    plan.header = header.value_or(PatientInfo());
    recorder->start(plan);
    // Blocks sent before the start that are still queued are left out; those sent since
    // that were handled already come from what was kept, from its oldest on.
    const auto from = [fromMs](qint64 by, qint64 all, const std::deque<KeptBlock>& blocks) {
        const qint64 asked = fromMs > 0 ? std::min(by, all) : all;
        return blocks.empty() ? asked : std::max(asked, blocks.front().first);
    };
    sent.from = from(m_device->samplesEmittedBy(fromMs), m_device->samplesEmitted(), kept);
    sent.until = SentWindow::Open;
    motionSent.from = from(m_device->motionSamplesEmittedBy(fromMs),
                           m_device->motionSamplesEmitted(), keptMotion);
    motionSent.until = SentWindow::Open;
    recordKept(kept, sent, false);
    recordKept(keptMotion, motionSent, true);
    finishing = false;
    m_device->informRecordStarted(path);
    emit recordingPrepared();
}

void DeviceProcessor::stopRecord()
{
    const bool wasRecording = recorder->isRecording();
    finishing = false;
    qint64 endMs = 0;
    for (const EDFWriter* writer : {edfWriter(), rawWriter(), accWriter()}) {
        if (writer && wasRecording)
            endMs = std::max(endMs, writer->sampleClockMs());
    }
    recorder->stop();
    if (!wasRecording)
        return;
    if (m_device)
        m_device->informRecordFinished();
    emit recordClosed(endMs, recorder->warnings());
}

void DeviceProcessor::finishRecord()
{
    if (!recorder->isRecording() || !m_device) {
        stopRecord();
        return;
    }
    sent.until = m_device->samplesEmitted();
    motionSent.until = m_device->motionSamplesEmitted();
    finishing = true;
    closeWhenComplete();
    if (!finishing)
        return;
    // The device sends from this thread, so its blocks of before now are queued ahead of
    // this call: were one lost on the way (the chain rebuilt meanwhile), the files close
    // here all the same.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (finishing)
                stopRecord();
        },
        Qt::QueuedConnection);
}

void DeviceProcessor::closeWhenComplete()
{
    if (finishing && sent.complete() && motionSent.complete())
        stopRecord();
}

QStringList DeviceProcessor::recordWarnings() const
{
    return recorder->warnings();
}

bool DeviceProcessor::addAnnotation(QString text, qint64 ageMs, qint64 atMs, QString* why)
{
    // The files' clock stands at the last sample they took, which the device may have sent
    // long before now while its blocks waited behind a busy GUI thread: a mark's age counts
    // back from when that sample was sent, so that it lies where its request arrived on the
    // record's own time, whatever is still queued.
    if (atMs < 0 && ageMs > 0 && m_device) {
        const qint64 lastSentMs = m_device->samplesEmittedAt(sent.arrived);
        if (lastSentMs >= 0)
            ageMs = std::max<qint64>(
                0, ageMs - std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - lastSentMs));
    }
    QString refusal;
    const bool taken = recorder->addAnnotation(text, ageMs, atMs, &refusal);
    if (why)
        *why = refusal;
    if (!taken) {
        qDebug().noquote() << "Mark not recorded:" << refusal;
        return false;
    }
    emit onAddAnnotation(text);
    return true;
}

QString DeviceProcessor::annotationRefusal(const QString& text) const
{
    return recorder->annotationRefusal(text);
}
