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

namespace {

// Intervals of the processing (the spectra's steps, the LED's pace) are measured on the
// arrival clock: a wall clock set back would stop them for as long.
qint64 arrivalClockMs()
{
    return ArrivalClock::nowUs() / 1000;
}

} // namespace

DeviceProcessor::DeviceProcessor(AbstractDevice* device, QString devicesFolder, QObject* parent)
    : QObject(parent), spectra(new SpectrumStage(this)), recorder(new DeviceRecorder(this)),
      now(arrivalClockMs)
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
    now = clock ? std::move(clock) : std::function<qint64()>(arrivalClockMs);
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
    // The device noted the block as it sent it: the start and the stop may now be settled,
    // before any sample of after them is taken.
    settleWindows();
    // A held GUI thread delivers blocks sent before the start after it, and blocks sent
    // before the stop after that.
    const std::pair<qint64, qint64> recorded = sent.take(count);
    sent.lastBlockUs = ArrivalClock::nowUs();
    sent.lastBlock = count;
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
        // A row is dated as the user's clock shows its time.
        recorder->writeRhythmRow(ArrivalClock::wallUs(time * 1000) / 1000,
                                 spectra->rhythmSamples(), spectra->quality(), meditation(),
                                 concentration(), spectra->indices(), spectra->results());
    if (profile.hasECG && ecgDetector && profile.ecgChannel >= 0
        && profile.ecgChannel < filtered.size())
        detectHeartRate(filtered);
    if (profile.hasEMG && !filtered.isEmpty())
        sendLedFeedback(filtered, time);
    if (recorder->isRecording() && recorded.second > 0)
        recorder->writeFiltered(slice(filtered, recorded, count));
    else if (!recorder->isRecording())
        keep(kept, sent.arrived - count, raw, filtered, sent.arrived, m_samplingRate);
    placeMarks(false);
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
    settleWindows();
    const std::pair<qint64, qint64> recorded = motionSent.take(count);
    motionSent.lastBlockUs = ArrivalClock::nowUs();
    motionSent.lastBlock = count;
    if (recorder->isRecording() && recorded.second > 0)
        recorder->writeMotion(slice(samples, recorded, count));
    else if (!recorder->isRecording())
        keep(keptMotion, motionSent.arrived - count, {}, samples, motionSent.arrived,
             DeviceRecorder::MotionSamplingRate);
    placeMarks(false);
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
    firstWaiting = 0;
    // Blocks sent before the start that are still queued are left out; those sent since
    // that were handled already come from what was kept, from its oldest on. Where the
    // start falls is settled by the first block sent after it: blocks handled before that
    // one hold nothing of after the start, whatever it settles to.
    const auto open = [this, fromUs](SentWindow& window, bool motion, qint64 all,
                                     const KeptSamples& blocks) {
        const AbstractDevice::SamplesAt at =
            fromUs > 0 ? samplesAt(fromUs, motion) : AbstractDevice::SamplesAt{all, true};
        window.fromFloor = blocks.isEmpty() ? 0 : blocks.first();
        window.from = std::max(at.samples, window.fromFloor);
        window.fromUs = fromUs;
        window.fromSettled = at.settled;
        window.until = SentWindow::Open;
        window.untilSettled = true;
    };
    open(sent, false, m_device->samplesEmitted(), kept);
    open(motionSent, true, m_device->motionSamplesEmitted(), keptMotion);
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
    // Marks still waiting for a block after them lie at most at the files' last sample.
    if (wasRecording)
        placeMarks(true);
    qint64 endMs = 0;
    for (const EDFWriter* writer : {edfWriter(), rawWriter(), accWriter()}) {
        if (writer && wasRecording)
            endMs = std::max(endMs, writer->sampleClockMs());
    }
    recorder->stop();
    marksMade.clear();
    firstWaiting = 0;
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
    // The stop is placed by the map that places the marks, so it never lands before a
    // mark made earlier; until a block after it was sent, at the count grown at the rate,
    // which that block lowers when the device's samples fell behind.
    const qint64 stopUs = untilUs > 0 ? untilUs : ArrivalClock::nowUs();
    for (auto [window, motion] : {std::pair{&sent, false}, std::pair{&motionSent, true}}) {
        const AbstractDevice::SamplesAt at = samplesAt(stopUs, motion);
        window->untilUs = stopUs;
        window->until = std::max(window->from, at.samples);
        window->untilSettled = at.settled;
    }
    // A mark belongs to the record when it was made before the stop. One made after it but
    // handled before it (the stop waited on a busy GUI thread) is not the record's: it is
    // taken back from the files that were given it and answered as a mark with no record
    // running is, unless it was answered written already (every file had its record before
    // the stop came): the record keeps it, at its last sample at the latest.
    QList<std::pair<MarkPlace, QString>> withdrawn;
    for (auto it = marksMade.begin(); it != marksMade.end();) {
        if (it->madeUs <= stopUs || it->join.answeredWritten()) {
            ++it;
            continue;
        }
        if (it->place.dataMs >= 0 || it->place.motionMs >= 0)
            withdrawn.append({it->place, it->text});
        dropShares(*it, tr("The mark was made after the end of the record."));
        it = marksMade.erase(it);
        firstWaiting = 0;
    }
    recorder->endAt(sent.until - sent.from, motionSent.until - motionSent.from, withdrawn);
    placeMarks(false);
    finishing = true;
    closeWhenComplete();
    if (!finishing)
        return;
    if ((sent.untilSettled || sent.until <= emitted)
        && (motionSent.untilSettled || motionSent.until <= motionEmitted)) {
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

AbstractDevice::SamplesAt DeviceProcessor::samplesAt(qint64 us, bool motion) const
{
    if (!m_device)
        return {};
    return motion ? m_device->motionSamplesAt(us, DeviceRecorder::MotionSamplingRate)
                  : m_device->samplesAt(us);
}

void DeviceProcessor::settleWindows()
{
    if (!recorder->isRecording() || !m_device)
        return;
    bool ended = false;
    for (auto [window, motion] : {std::pair{&sent, false}, std::pair{&motionSent, true}}) {
        if (!window->fromSettled) {
            const AbstractDevice::SamplesAt at = samplesAt(window->fromUs, motion);
            if (at.settled) {
                window->from = std::max(at.samples, window->fromFloor);
                window->fromSettled = true;
            }
        }
        if (window->until != SentWindow::Open && !window->untilSettled) {
            const AbstractDevice::SamplesAt at = samplesAt(window->untilUs, motion);
            if (at.settled) {
                window->until = std::max(window->from, at.samples);
                window->untilSettled = true;
                ended = true;
            }
        }
    }
    if (ended)
        recorder->endAt(sent.until - sent.from, motionSent.until - motionSent.from);
}

namespace {

qint64 msOfSamples(qint64 samples, double rate)
{
    return rate > 0 ? qint64(std::llround(double(std::max<qint64>(samples, 0)) * 1000.0 / rate))
                    : qint64(0);
}

} // namespace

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
    const qint64 moment = arrivalUs > 0 ? arrivalUs : ArrivalClock::nowUs();
    place.dataMs = msOfSamples(samplesAt(moment, false).samples - sent.from,
                               double(m_samplingRate));
    place.motionMs = msOfSamples(samplesAt(moment, true).samples - motionSent.from,
                                 DeviceRecorder::MotionSamplingRate);
    return place;
}

void DeviceProcessor::dropShares(MadeMark& mark, const QString& why)
{
    for (QList<DeviceRecorder::Share>* shares : {&mark.dataShares, &mark.motionShares}) {
        for (const DeviceRecorder::Share& share : std::exchange(*shares, {}))
            share.done(false, why);
    }
}

bool DeviceProcessor::placeMark(MadeMark& mark, bool closing, QString* why)
{
    bool taken = true;
    for (const bool motion : {false, true}) {
        QList<DeviceRecorder::Share>& shares = motion ? mark.motionShares : mark.dataShares;
        if (shares.isEmpty())
            continue;
        const SentWindow& window = motion ? motionSent : sent;
        const double rate = motion ? DeviceRecorder::MotionSamplingRate : double(m_samplingRate);
        const AbstractDevice::SamplesAt at = samplesAt(mark.madeUs, motion);
        const bool known = at.settled && window.fromSettled;
        // A stream gone silent is, for the mark, as at the close: its file holds the mark at
        // the last sample it took, in the record it is still filling (written once the
        // stream sends again, or at the close). The mark is answered for that file now, as
        // the file would answer it at the close: a kill loses it there only with the samples
        // of that record.
        const bool silent = !closing && !known && silentFor(window, mark.handledUs, rate);
        if (!closing && !known && !silent)
            continue;
        // The record ends at the stop's sample, or at the close with the samples the files
        // took: a mark lies at its last sample at the latest (one made just before the stop
        // falls where the next sample would have been).
        qint64 end = SentWindow::Open;
        if (closing || silent)
            end = std::min(window.arrived, window.until);
        else if (window.until != SentWindow::Open && window.untilSettled)
            end = window.until;
        const qint64 samples = end == SentWindow::Open ? at.samples
                                                       : std::min(at.samples, end - 1);
        const qint64 ms = msOfSamples(samples - window.from, rate);
        (motion ? mark.place.motionMs : mark.place.dataMs) = ms;
        // The files may answer at once, and an answer start another mark: nothing of mark
        // is used after this.
        QList<DeviceRecorder::Share> given = std::exchange(shares, {});
        const QString text = mark.text;
        QString refusal;
        QList<DeviceRecorder::Share> answered;
        if (silent) {
            answered = std::exchange(given, {});
            for (const DeviceRecorder::Share& share : std::as_const(answered))
                given.append({share.file, [](bool, const QString&) {}});
        }
        const bool kept = DeviceRecorder::giveMark(text, ms, given, &refusal);
        for (const DeviceRecorder::Share& share : std::as_const(answered))
            share.done(kept, refusal);
        if (!kept) {
            taken = false;
            if (why)
                *why = refusal;
            qDebug().noquote() << "Mark not recorded:" << refusal;
        }
        if (!taken)
            break;
    }
    return taken;
}

bool DeviceProcessor::silentFor(const SentWindow& window, qint64 handledUs, double rate) const
{
    const qint64 now = ArrivalClock::nowUs();
    const qint64 blockUs = rate > 0 ? qint64(2e6 * double(window.lastBlock) / rate) : 0;
    const qint64 waitUs = std::max<qint64>(qint64(MarkWaitMs) * 1000, blockUs);
    return now - handledUs >= waitUs && now - window.lastBlockUs >= waitUs;
}

void DeviceProcessor::awaitSilence()
{
    const auto waits = [](const MadeMark& mark) {
        return !mark.dataShares.isEmpty() || !mark.motionShares.isEmpty();
    };
    const bool waiting =
        recorder->isRecording()
        && std::any_of(marksMade.cbegin() + std::min(firstWaiting, marksMade.size()),
                       marksMade.cend(), waits);
    if (!waiting) {
        if (markWait)
            markWait->stop();
        return;
    }
    if (!markWait) {
        markWait = new QTimer(this);
        markWait->setSingleShot(true);
        connect(markWait, &QTimer::timeout, this, [this] { placeMarks(false); });
    }
    if (!markWait->isActive())
        markWait->start(MarkWaitMs / 4);
}

void DeviceProcessor::placeMarks(bool closing)
{
    if (!recorder->isRecording())
        return;
    // A file's answer may start a new mark or end the record, which changes the list: each
    // mark is taken out while it is given, and found again by its number.
    // Marks are placed about in the order they were made: those before the first one still
    // waiting are not looked at again.
    const auto isWaiting = [](const MadeMark& mark) {
        return !mark.dataShares.isEmpty() || !mark.motionShares.isEmpty();
    };
    firstWaiting = std::min(firstWaiting, marksMade.size());
    while (firstWaiting < marksMade.size() && !isWaiting(marksMade[firstWaiting]))
        ++firstWaiting;
    QList<quint64> waiting;
    for (qsizetype i = firstWaiting; i < marksMade.size(); ++i) {
        if (isWaiting(marksMade[i]))
            waiting.append(marksMade[i].serial);
    }
    // From the newest, as those waiting are.
    const auto find = [this](quint64 serial) {
        const auto found = std::find_if(marksMade.rbegin(), marksMade.rend(),
                                        [serial](const MadeMark& m) { return m.serial == serial; });
        return found == marksMade.rend() ? marksMade.end() : std::prev(found.base());
    };
    for (const quint64 serial : std::as_const(waiting)) {
        auto it = find(serial);
        if (it == marksMade.end() || !recorder->isRecording())
            continue;
        MadeMark mark = *it;
        it->dataShares.clear();
        it->motionShares.clear();
        QString why;
        if (!placeMark(mark, closing, &why))
            dropShares(mark, why);
        it = find(serial);
        if (it == marksMade.end()) {
            dropShares(mark, tr("The mark was made after the end of the record."));
            continue;
        }
        // Where it went, and the shares it still waits with.
        it->place = mark.place;
        it->dataShares = mark.dataShares;
        it->motionShares = mark.motionShares;
    }
    awaitSilence();
}

bool DeviceProcessor::addAnnotation(const QString& text, qint64 arrivalUs, qint64 atMs,
                                    const MarkJoin& join, QString* why)
{
    const qint64 madeUs = arrivalUs > 0 ? arrivalUs : ArrivalClock::nowUs();
    QString refusal = recorder->annotationRefusal(text, markPlace(madeUs, atMs));
    if (why)
        *why = refusal;
    if (!refusal.isEmpty()) {
        qDebug().noquote() << "Mark not recorded:" << refusal;
        return false;
    }
    // A stop is placed by the moment it was asked for, as far back as the device's
    // moments are kept: marks made longer ago came before any stop handled later.
    constexpr qint64 KeptUs = 2 * AbstractDevice::EmissionsKeptMs * 1000;
    while (!marksMade.isEmpty() && marksMade.first().madeUs < madeUs - KeptUs
           && marksMade.first().dataShares.isEmpty() && marksMade.first().motionShares.isEmpty()) {
        marksMade.removeFirst();
        firstWaiting = std::max<qsizetype>(0, firstWaiting - 1);
    }
    MadeMark mark{madeUs, ArrivalClock::nowUs(), MarkPlace(), text, join, recorder->shares(join, false),
                  recorder->shares(join, true), ++marksCounted};
    bool taken = true;
    if (atMs >= 0) {
        // Its place is given: no block settles it.
        mark.place = markPlace(madeUs, atMs);
        for (QList<DeviceRecorder::Share>* shares : {&mark.dataShares, &mark.motionShares}) {
            if (taken && !DeviceRecorder::giveMark(text, atMs, *shares, &refusal))
                taken = false;
        }
        dropShares(mark, refusal);
    } else {
        // Given to a stream's files once it sent a block after the mark's moment: at once
        // when it did (a held GUI thread gets to the mark late), else with that block.
        taken = placeMark(mark, false, &refusal);
        if (!taken)
            dropShares(mark, refusal);
    }
    marksMade.append(mark);
    awaitSilence();
    if (why)
        *why = refusal;
    if (!taken)
        return false;
    emit onAddAnnotation(text);
    return true;
}

QString DeviceProcessor::annotationRefusal(const QString& text, qint64 arrivalUs,
                                           qint64 atMs) const
{
    return recorder->annotationRefusal(text, markPlace(arrivalUs, atMs));
}
