#include "devices/processing/DeviceProcessor.h"

#include "core/platform/ArrivalClock.h"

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
#include <QTimer>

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
    // Shares the block's samples when they are to be kept unfiltered; filtering below gives
    // the filtered block its own.
    const QList<QList<float>> raw = profile.rawRecording ? samples : QList<QList<float>>();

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
        keep(kept, sent.arrived - count, raw, filtered, sent.arrived, m_samplingRate);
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
        keep(keptMotion, motionSent.arrived - count, {}, samples, motionSent.arrived,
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

void DeviceProcessor::keep(KeptSamples& blocks, qint64 first, const QList<QList<float>>& raw,
                           const QList<QList<float>>& filtered, qint64 arrived, double rate)
{
    if (!blocks.add(first, raw, filtered))
        return;
    blocks.dropBefore(arrived
                      - qint64(std::ceil(std::max(rate, 1.0) * AbstractDevice::EmissionsKeptMs
                                         / 1000)));
}

void DeviceProcessor::recordKept(KeptSamples& blocks, const SentWindow& window, bool motion)
{
    blocks.forEachFrom(window.from, [&](qint64 first, const QList<QList<float>>& raw,
                                        const QList<QList<float>>& filtered) {
        const qint64 count = filtered.first().size();
        const qint64 skipped = std::clamp<qint64>(window.from - first, 0, count);
        const std::pair<qint64, qint64> part{skipped, count - skipped};
        if (motion) {
            recorder->writeMotion(slice(filtered, part, count));
            return;
        }
        if (!raw.isEmpty())
            recorder->writeRaw(slice(raw, part, count));
        recorder->writeFiltered(slice(filtered, part, count));
    });
    blocks.clear();
}

void DeviceProcessor::startRecord(QString path, qint64 fromUs,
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
    marksMade.clear();
    // Blocks sent before the start that are still queued are left out; those sent since
    // that were handled already come from what was kept, from its oldest on.
    const auto from = [fromUs](qint64 by, qint64 all, const KeptSamples& blocks) {
        const qint64 asked = fromUs > 0 ? by : all;
        return blocks.isEmpty() ? asked : std::max(asked, blocks.first());
    };
    sent.from = from(m_device->samplesBy(fromUs), m_device->samplesEmitted(), kept);
    sent.until = SentWindow::Open;
    motionSent.from = from(m_device->motionSamplesBy(fromUs, DeviceRecorder::MotionSamplingRate),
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
    if (finishWait)
        finishWait->stop();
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

namespace {

int finishWaitMs = 2000;

} // namespace

void DeviceProcessor::setFinishWait(int ms)
{
    finishWaitMs = std::max(ms, 0);
}

void DeviceProcessor::finishRecord(qint64 untilUs)
{
    if (!recorder->isRecording() || !m_device) {
        stopRecord();
        return;
    }
    const qint64 emitted = m_device->samplesEmitted();
    const qint64 motionEmitted = m_device->motionSamplesEmitted();
    sent.until = std::max(sent.from, untilUs > 0 ? m_device->samplesBy(untilUs) : emitted);
    motionSent.until = std::max(
        motionSent.from,
        untilUs > 0 ? m_device->motionSamplesBy(untilUs, DeviceRecorder::MotionSamplingRate)
                    : motionEmitted);
    // Blocks of after the stop that were written before it was handled are cut. A mark
    // belongs to the record when it was made before the stop: it lies within the files'
    // samples, also one placed past the stop's sample (the device's samples fell behind the
    // time after it was placed). One made after the stop but handled before it (the stop
    // waited on a busy GUI thread) is not the record's: it is taken back and answered as a
    // mark with no record running is, unless it was answered written already (every file
    // had its record before the stop came); then it stays within the samples, as written.
    const qint64 stopUs = untilUs > 0 ? untilUs : ArrivalClock::nowUs();
    QList<std::pair<MarkPlace, QString>> withdrawn;
    for (const MadeMark& mark : std::as_const(marksMade)) {
        if (mark.madeUs > stopUs && !mark.join.answeredWritten())
            withdrawn.append({mark.place, mark.text});
    }
    recorder->endAt(sent.until - sent.from, motionSent.until - motionSent.from, withdrawn);
    finishing = true;
    closeWhenComplete();
    if (!finishing)
        return;
    if (sent.until <= emitted && motionSent.until <= motionEmitted) {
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
        return;
    }
    // Samples of before the stop are still to be sent (the device's blocks come a moment
    // after the time they hold): the files wait for them, but not for a device that stopped.
    if (!finishWait) {
        finishWait = new QTimer(this);
        finishWait->setSingleShot(true);
        connect(finishWait, &QTimer::timeout, this, [this] {
            if (finishing)
                stopRecord();
        });
    }
    finishWait->start(finishWaitMs);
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

MarkPlace DeviceProcessor::markPlace(qint64 arrivalUs, qint64 atMs) const
{
    MarkPlace place;
    if (atMs >= 0) {
        place.dataMs = atMs;
        place.motionMs = atMs;
        return place;
    }
    if (!m_device)
        return place;
    // One map from time to samples places the start, the marks and the stop: the sample the
    // device had sent by the moment the mark arrived, however late it is handled.
    const qint64 moment = arrivalUs > 0 ? arrivalUs : ArrivalClock::nowUs();
    const auto msOf = [](qint64 samples, double rate) {
        return rate > 0 ? qint64(std::llround(double(std::max<qint64>(samples, 0)) * 1000.0 / rate))
                        : qint64(0);
    };
    place.dataMs = msOf(m_device->samplesBy(moment) - sent.from, double(m_samplingRate));
    place.motionMs = msOf(m_device->motionSamplesBy(moment, DeviceRecorder::MotionSamplingRate)
                              - motionSent.from,
                          DeviceRecorder::MotionSamplingRate);
    return place;
}

bool DeviceProcessor::addAnnotation(const QString& text, qint64 arrivalUs, qint64 atMs,
                                    const MarkJoin& join, QString* why)
{
    QString refusal;
    const qint64 madeUs = arrivalUs > 0 ? arrivalUs : ArrivalClock::nowUs();
    const MarkPlace place = markPlace(madeUs, atMs);
    const bool taken = recorder->addAnnotation(text, place, join, &refusal);
    if (why)
        *why = refusal;
    if (taken) {
        // A stop is placed by the moment it was asked for, as far back as the device's
        // moments are kept: marks made longer ago came before any stop handled later.
        constexpr qint64 KeptUs = 2 * AbstractDevice::EmissionsKeptMs * 1000;
        while (!marksMade.isEmpty() && marksMade.first().madeUs < madeUs - KeptUs)
            marksMade.removeFirst();
        marksMade.append({madeUs, place, text, join});
    }
    if (!taken) {
        qDebug().noquote() << "Mark not recorded:" << refusal;
        return false;
    }
    emit onAddAnnotation(text);
    return true;
}

QString DeviceProcessor::annotationRefusal(const QString& text, qint64 arrivalUs,
                                           qint64 atMs) const
{
    return recorder->annotationRefusal(text, markPlace(arrivalUs, atMs));
}
