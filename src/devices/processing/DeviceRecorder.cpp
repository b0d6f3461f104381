/*
 * Turns a recording plan into a set of files and carries them from opening to closing. The
 * filtered file leads: its writer's signals become this object's own, while the motion, raw and
 * rhythm-table files follow without signals. The write methods drop their data unless start has
 * run and stop has not. A mark is first checked with the writers and then given to them, so a
 * refusal leaves no file marked. Marks and the end come on two clocks, because the motion file
 * runs at its own rate.
 */
#include "devices/processing/DeviceRecorder.h"

#include "analysis/indices/CustomBCIAlgorithm.h"
#include "analysis/rhythm/RhythmConstants.h"
#include "core/console/GlobalConsole.h"
#include "devices/processing/DeviceFiles.h"
#include "files/edf/EDFWriter.h"
#include "files/zmd/ZMDColumns.h"
#include "files/zmd/ZMDWriter.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Accelerometer axes come before gyro axes. writeMotion passes its blocks on without reordering,
// so a block has to hold its channels in this order; with gyros alone, gX is channel 0.
QList<ChannelDim> motionChannels(bool accelerometer, bool gyros)
{
    QList<ChannelDim> motion;
    auto axis = [&motion](const char* label, const char* unit) {
        ChannelDim channel;
        channel.label = QLatin1String(label);
        channel.unit = QLatin1String(unit);
        channel.physicalMinimum = -16384;
        channel.physicalMaximum = 16383;
        motion.append(channel);
    };
    if (accelerometer) {
        axis("X", "mg");
        axis("Y", "mg");
        axis("Z", "mg");
    }
    if (gyros) {
        axis("gX", "mdps");
        axis("gY", "mdps");
        axis("gZ", "mdps");
    }
    return motion;
}

} // namespace

DeviceRecorder::DeviceRecorder(QObject* parent) : QObject(parent) {}

DeviceRecorder::~DeviceRecorder()
{
    // Runs while the members still exist, which the writers' relays use as the files close.
    stop();
}

// Sets the writer up without opening it: start has to connect the relays and give the header
// first. The writer becomes a child of the recorder, which would delete it if nothing else had.
EDFWriter* DeviceRecorder::openWriter(const QString& path, const QList<ChannelDim>& channels,
                                      double samplingRate)
{
    auto* writer = new EDFWriter();
    writer->setParent(this);
    writer->setPath(path);
    writer->setChannels(channels);
    // The writer picks records that hold a whole number of samples (2 s at 62.5 Hz).
    writer->setSamplingRate(samplingRate);
    return writer;
}

void DeviceRecorder::start(const RecordingPlan& plan)
{
    if (recording)
        return;
    m_basePath = DeviceFiles::Companion(plan.path, QString());
    // Cleared here and not in stop, so the warnings of a recording can be read until the next one
    // starts.
    closeWarnings.clear();
    QList<ChannelDim> channels;
    for (const QString& name : plan.channels) {
        ChannelDim channel;
        channel.label = name;
        channels.append(channel);
    }
    auto report = [&plan](EDFWriter* writer) {
        // The header's start is set before a sample comes, so samples of before this call
        // that it writes at once count from it.
        if (plan.hasHeader)
            writer->setPatientInfo(plan.header);
        // A failed open does not end start: the writer stays in its member until closeWriters
        // removes it.
        if (!writer->open())
            GlobalConsole::writeItem(tr("Recording failed: %1").arg(writer->errorString()),
                                     QString(), QDateTime::currentDateTime());
    };

    startAnnounced = false;
    edf = openWriter(plan.path, channels, plan.samplingRate);
    // The writer announces its start while it opens, so the relays come first.
    connections << connect(edf, &EDFWriter::recordStarted, this, [this](QString file) {
        if (startAnnounced)
            return;
        startAnnounced = true;
        emit recordStarted(file);
    });
    EDFWriter* filtered = edf;
    // The relay holds its own copy of the pointer, so it clears edf only while edf is still this
    // writer. The deletion is deferred because the writer is in the middle of emitting its signal
    // here.
    connections << connect(edf, &EDFWriter::recordStopped, this, [this, filtered](QString) {
        emit recordStopped();
        filtered->deleteLater();
        if (edf == filtered)
            edf = nullptr;
    });
    connections << connect(edf, &EDFWriter::recordDurationChanged, this,
                           [this](int seconds) { emit recordDurationChanged(seconds); });
    // The recording names its unfiltered samples' file, so that file moves with it and a
    // user's file of that name does not.
    edf->setNamesRawFile(plan.raw);
    report(edf);

    if (plan.accelerometer || plan.gyros) {
        acc = openWriter(DeviceFiles::Companion(plan.path, QStringLiteral("-acc.bdf")),
                         motionChannels(plan.accelerometer, plan.gyros),
                         MotionSamplingRate);
        report(acc);
    }
    if (plan.raw) {
        raw = openWriter(DeviceFiles::Companion(plan.path, QStringLiteral(".bdf")), channels,
                         plan.samplingRate);
        // It says itself whose it is, which stays when a tool rewrites the recording's header.
        raw->setRawFileOf(true);
        report(raw);
    }
    channelColumns.clear();
    if (plan.rhythmTable) {
        // In the order writeRhythmRow takes the values, whatever the header's order.
        const QStringList keys = {AlphaName, BetaName,  GammaName, DeltaName,
                                  ThetaName, ZMDColumns::SpectrumPower, ZMDColumns::Quality};
        // The lists follow the order of plan.channels, so writeRhythmRow needs samples[k] to
        // belong to channel k of the plan.
        for (const QString& channel : plan.channels) {
            QStringList columns;
            for (const QString& key : keys)
                columns.append(ZMDColumns::OfChannel(key, channel));
            channelColumns.append(columns);
        }
        rhythmTable = std::make_unique<ZMDWriter>();
        rhythmTable->init(DeviceFiles::Companion(plan.path, QStringLiteral(".zmd")),
                          plan.channels, plan.indexColumns, true);
    }
    // Set last: a slot that recordStarted calls directly while the file opens still finds
    // isRecording() false.
    recording = true;
}

void DeviceRecorder::closeWriters()
{
    const auto closeWriter = [this](EDFWriter* writer) {
        // Asked before close, so that a file that never opened adds no warning; start has reported
        // it already.
        const bool opened = writer->isFileOpen();
        if (!writer->close(true) && opened)
            closeWarnings.append(writer->errorString());
        // Marks that did not fit the records are in the file the recording names: the user
        // hears of it once the record ends.
        if (opened && !writer->asideNotice().isEmpty())
            closeWarnings.append(writer->asideNotice());
    };
    if (edf) {
        // The recordStopped relay may run inside this call, which schedules the deletion and sets
        // edf to null; that is why edf is tested again afterwards.
        closeWriter(edf);
        // A writer whose file never opened announces no stop, so its relay cannot let go.
        if (edf) {
            edf->deleteLater();
            edf = nullptr;
        }
    }
    // These two have no relay to delete them, so it happens here. The loop goes over the addresses
    // of the members to be able to null them.
    for (EDFWriter** writer : {&acc, &raw}) {
        if (*writer) {
            closeWriter(*writer);
            (*writer)->deleteLater();
            *writer = nullptr;
        }
    }
    if (rhythmTable) {
        rhythmTable->stopWriting();
        rhythmTable.reset();
    }
}

void DeviceRecorder::stop()
{
    if (recording) {
        // Reset before the files close, so a slot called by recordStopped sees no recording, and
        // blocks it sends are dropped.
        recording = false;
        closeWriters();
    }
    // Comes after closeWriters, which still needs the recordStopped relay; dropped sooner,
    // listeners would not hear of the stop.
    connections.clear();
}

void DeviceRecorder::endAt(qint64 dataSamples, qint64 motionSamples,
                           const QList<std::pair<MarkPlace, QString>>& withdrawn)
{
    if (!recording)
        return;
    QList<QPair<qint64, QString>> data;
    QList<QPair<qint64, QString>> motion;
    // One withdrawn mark lies at a time of its own on either clock, so its text goes into both
    // lists.
    for (const auto& [place, text] : withdrawn) {
        data.append({place.dataMs, text});
        motion.append({place.motionMs, text});
    }
    // Filtered and raw files share a rate, so one count ends both. At 250 Hz, 10 s are 2500
    // samples here and 1000 in the motion file.
    for (EDFWriter* writer : {edf, raw}) {
        if (writer)
            writer->endAt(dataSamples, data);
    }
    if (acc)
        acc->endAt(motionSamples, motion);
}

void DeviceRecorder::writeRaw(const QList<QList<float>>& block)
{
    if (recording && raw)
        raw->writeData(block);
}

void DeviceRecorder::writeFiltered(const QList<QList<float>>& block)
{
    // edf is null once its writer has announced its stop, so later blocks are dropped.
    if (recording && edf)
        edf->writeData(block);
}

void DeviceRecorder::writeMotion(const QList<QList<float>>& block)
{
    if (recording && acc)
        acc->writeData(block);
}

void DeviceRecorder::writeRhythmRow(qint64 time, const QList<StandardRhythmSample>& samples,
                                    const QList<int>& quality,
                                    const RhythmNormSample& meditation,
                                    const RhythmNormSample& concentration,
                                    const QList<CustomBCIAlgorithm*>& indices,
                                    const QMap<QString, double>& results)
{
    // The check for empty samples also keeps the mean below from dividing by zero.
    if (!recording || !rhythmTable || samples.isEmpty())
        return;
    // The count of rows so far is the index of the new one, so the first setValue begins a row.
    const int row = rhythmTable->count();
    rhythmTable->setValue(row, ZMDColumns::Timestamp, time);
    double power = 0;
    for (int k = 0; k < samples.size() && k < channelColumns.size(); ++k) {
        const StandardRhythmSample& s = samples[k];
        const QStringList& columns = channelColumns[k];
        // The same order as the keys in start: columns 0 to 4 are the rhythms, 5 the amplitude and
        // 6 the quality. A change in one place needs the same in the other.
        const float values[] = {s.alpha, s.beta, s.gamma, s.delta, s.theta, s.amplitude};
        for (int i = 0; i < 6; ++i)
            rhythmTable->setValue(row, columns[i], values[i]);
        rhythmTable->setValue(row, columns[6], k < quality.size() ? quality[k] : 0);
        power += s.amplitude;
    }
    // The mean over the channels: amplitudes of 4, 6 and 8 give 18 / 3 = 6.
    rhythmTable->setValue(row, ZMDColumns::SpectrumPower, power / double(samples.size()));
    rhythmTable->setValue(row, ZMDColumns::Meditation, meditation.level);
    rhythmTable->setValue(row, ZMDColumns::MeditationMinimum, meditation.low);
    rhythmTable->setValue(row, ZMDColumns::MeditationMaximum, meditation.top);
    rhythmTable->setValue(row, ZMDColumns::Concentration, concentration.level);
    rhythmTable->setValue(row, ZMDColumns::ConcentrationMinimum, concentration.low);
    rhythmTable->setValue(row, ZMDColumns::ConcentrationMaximum, concentration.top);
    // An index without an entry in results is written as 0, the default of QMap::value.
    for (CustomBCIAlgorithm* index : indices)
        rhythmTable->setValue(row, index->name(), results.value(index->name()));
    // Comes after the last setValue, so the line goes out with its values complete.
    rhythmTable->writeLastLine();
}

QString DeviceRecorder::annotationRefusal(const QString& text, const MarkPlace& at) const
{
    if (!recording)
        return tr("Not recording.");
    bool open = false;
    for (const EDFWriter* writer : {edf, acc, raw}) {
        if (!writer)
            continue;
        // The motion file is asked about its own time, the others about the data time. The first
        // refusal of an open file, or of the filtered one even when closed, decides the answer.
        const QString why = writer->markRefusal(text, writer == acc ? at.motionMs : at.dataMs);
        // A companion that never opened was told at the start; the others record.
        if (why.isEmpty())
            open = true;
        else if (writer->isFileOpen() || writer == edf)
            return why;
    }
    return open ? QString() : tr("No file of this device is being recorded.");
}

bool DeviceRecorder::addAnnotation(const QString& text, const MarkPlace& at,
                                   const MarkJoin& join, QString* why)
{
    // Asks all the files before the first is given the mark, so that a refusal by the last does
    // not leave it in the others.
    QString refusal = annotationRefusal(text, at);
    bool taken = refusal.isEmpty();
    for (EDFWriter* writer : {edf, acc, raw}) {
        if (!taken || !writer || !writer->isFileOpen())
            continue;
        // Taken only for a file that will be given the mark; a part is either handed to addMark or
        // answered with the failure below.
        const MarkJoin::Done part = join.part();
        // A file that fails now (a disk error) is named; the mark is not answered as written.
        if (!writer->addMark(text, writer == acc ? at.motionMs : at.dataMs, part)) {
            refusal = writer->markError();
            part(false, refusal);
            taken = false;
        }
    }
    // On success this sets an empty text, so a caller's earlier reason does not linger.
    if (why)
        *why = refusal;
    return taken;
}
