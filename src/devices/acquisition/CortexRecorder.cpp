/*
 * Opens, feeds and closes the set of files that make up one record, all named from a shared base
 * path. startRecord creates the writers, turns recording on, then writes the opening log and the
 * queued items; writeBlock and writeRhythmRow feed whichever writers exist, and stopRecord closes
 * them and reports paths. The filtered EDF file is mandatory, while a raw or text file that fails
 * to open is dropped and the record goes on. The recording flag and the base path decide whether a
 * log item reaches the log file or waits in the pending list.
 */
#include "devices/acquisition/CortexRecorder.h"

#include "core/console/GlobalConsole.h"
#include "core/files/FileUtilities.h"
#include "core/text/TextHelper.h"
#include "files/edf/EDFWriter.h"
#include "files/tdf/TextDataFile.h"
#include "files/zmd/ZMDColumns.h"
#include "files/zmd/ZMDWriter.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

const QString EdfSuffix = QStringLiteral(".edf");
const QString RawSuffix = QStringLiteral(".raw.bdf");
const QString TdfSuffix = QStringLiteral(".tdf");
const QString ZmdSuffix = QStringLiteral(".zmd");
const QString LogSuffix = QStringLiteral(".log");
const QString AnnotationKey = QStringLiteral("Annotation");

// Fixed notation with two decimals, so 0.5 becomes "0.50".
QString filterText(double value)
{
    return QString::number(value, 'f', 2);
}

QDateTime timeOf(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms);
}

}

CortexRecorder::CortexRecorder(QObject* parent)
    : QObject(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

// Defined here because the unique_ptr members need the complete writer types to destroy them.
// stopRecord returns early when not recording, so the delete covers a table writer still held;
// after a normal stop the pointer is null.
CortexRecorder::~CortexRecorder()
{
    stopRecord();
    delete zmdWriter;
}

// An empty function restores the system clock, so now can be called at any time.
void CortexRecorder::setClock(std::function<qint64()> clock)
{
    now = clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); };
}

void CortexRecorder::setRecording(bool on)
{
    recording = on;
    emit isRecordingChanged(on);
}

QString CortexRecorder::logPath() const
{
    return baseName + LogSuffix;
}

// Returns the EDF path, or an empty string when the frequency is not positive or the EDF file does
// not open. A running record is stopped before either check, so it ends even if the new one fails.
// The flag must be set for the raw file and the rhythm table, on top of their own switches.
QString CortexRecorder::startRecord(QString path, bool flag, const CortexRecordSetup& setup)
{
    stopRecord();
    paused = false;
    if (setup.frequency <= 0)
        return QString();

    // One reading serves the default file name, the EDF start time and the patient info, so the
    // three agree.
    const qint64 openedAt = now();
    if (path.isEmpty())
        path = folder + TextHelper::DateTimeFileString(timeOf(openedAt), true);
    FileUtilities::createIfNotExists(QFileInfo(path).absolutePath());
    // The base path carries no suffix: "rec/run1.EDF" becomes "rec/run1", from which
    // "rec/run1.edf", "rec/run1.raw.bdf" and "rec/run1.log" are built.
    if (path.endsWith(EdfSuffix, Qt::CaseInsensitive))
        path.chop(EdfSuffix.size());
    baseName = path;
    recordFiles.clear();

    QMap<QString, float> prefilters;
    const std::pair<const char*, float> filters[] = {
        {"HP", setup.hpf}, {"LP", setup.lpf}, {"BS", setup.bsf}, {"BS2", setup.bsf2}};
    // A cutoff of zero or less means the filter is left out: with hpf 0.5 and the others 0, the
    // map holds HP alone.
    for (const auto& [label, value] : filters) {
        if (value > 0)
            prefilters.insert(QString::fromLatin1(label), value);
    }
    QStringList names;
    for (const MontageChannel& channel : setup.montage)
        names.append(channel.name);
    const double rate = setup.frequency;

    edfWriter = std::make_unique<EDFWriter>(baseName + EdfSuffix, names, rate, prefilters,
                                            QList<double>());
    if (!edfWriter->isFileOpen()) {
        // Nothing can be recorded: no record is open, and nothing is put beside it.
        qWarning() << "Record not started:" << edfWriter->path() << edfWriter->errorString();
        edfWriter.reset();
        // An empty base path makes addLogItem queue its items and addFileToRecord refuse.
        baseName.clear();
        return QString();
    }
    edfWriter->takeStartTime(openedAt);

    PatientInfo info;
    info.equipment = setup.deviceName;
    info.setStart(timeOf(openedAt));
    // Slots change info in place and it is handed to the writer right after, so they must run
    // directly. Items they log are queued, since recording is still off, and writePendingItems
    // picks them up below.
    emit fillPatientInfoBeforeRecord(info);
    edfWriter->setPatientInfo(info);

    if (recordRawEDF && flag) {
        // Gets an empty prefilter map because writeBlock feeds it the unfiltered samples.
        rawEdfWriter = std::make_unique<EDFWriter>(baseName + RawSuffix, names, rate,
                                                   QMap<QString, float>(), QList<double>());
        if (!rawEdfWriter->isFileOpen()) {
            qWarning() << "Raw record file not written:" << rawEdfWriter->errorString();
            rawEdfWriter.reset();
        }
    }
    if (recordTDF) {
        QMap<QString, QVariant> header;
        for (const MontageChannel& channel : setup.montage) {
            // A channel Fp1 with lp 35 gives the entry "Fp1_LPF" = "35.00".
            header.insert(channel.name + QStringLiteral("_LPF"), filterText(channel.lp));
            header.insert(channel.name + QStringLiteral("_HPF"), filterText(channel.hp));
            header.insert(channel.name + QStringLiteral("_BSF"), filterText(channel.bs));
        }
        tdfFile = std::make_unique<TextDataFile>(baseName + TdfSuffix);
        if (!tdfFile->openForWrite(names, setup.frequency, header)) {
            qWarning() << "Text data file not written:" << tdfFile->path();
            tdfFile.reset();
        }
    }
    if (recordZMD && flag) {
        zmdWriter = new ZMDWriter();
        // A copy, so slots can add columns without touching the caller's setup.
        QStringList columns = setup.customColumns;
        emit fillZMDHeaders(columns);
        zmdWriter->init(baseName + ZmdSuffix, names, columns, true);
    }

    // Has to come before the two log steps: with recording off, addLogItem would queue the opening
    // lines instead of writing them.
    setRecording(true);
    const qint64 startMs = now();
    writeOpeningLog(setup, startMs);
    writePendingItems(startMs);
    // Taken before the signal, because a slot that stops the record resets edfWriter.
    const QString edfPath = edfWriter->path();
    emit recordStarted(edfPath);
    return edfPath;
}

// Writes the setup as key and value lines at the head of the log. The Timestamp value is startMs,
// while each line's own stamp is read from the clock as it is written.
void CortexRecorder::writeOpeningLog(const CortexRecordSetup& setup, qint64 startMs)
{
    QStringList names;
    for (const MontageChannel& channel : setup.montage)
        names.append(channel.name);
    QList<std::pair<QString, QVariant>> items;
    if (setup.hasDevice)
        items.append({QStringLiteral("Device"), setup.deviceName});
    items.append({QStringLiteral("Date"), timeOf(now())});
    items.append({QStringLiteral("Timestamp"), startMs});
    items.append({QStringLiteral("Frequency"), setup.frequency});
    items.append({QStringLiteral("Channels"), names.join(u',')});
    items.append({QStringLiteral("ChannelCount"), int(names.size())});
    items.append({QStringLiteral("HPF"), setup.hpf});
    items.append({QStringLiteral("LPF"), setup.lpf});
    items.append({QStringLiteral("BSF"), setup.bsf});
    items.append({QStringLiteral("BSF2"), setup.bsf2});
    for (const auto& [key, value] : items)
        addLogItem(value, key, timeOf(now()));
}

void CortexRecorder::writePendingItems(qint64 startMs)
{
    // Emptying the member first lets addLogItem queue an item again, if the log cannot be opened,
    // without changing the list being walked. It also discards items outside the window.
    const QList<PendingLogItem> items = std::exchange(pending, {});
    for (const PendingLogItem& item : items) {
        // With a start at 100000, an item from 95001 is 4999 ms away and kept; one from 95000 is
        // 5000 ms away and skipped.
        if (qAbs(item.timeMs - startMs) >= PendingWindowMs)
            continue;
        // The line is stamped with the present time, not the time the item was queued. Annotations
        // also go to the very start of the EDF file, at onset 0.
        addLogItem(item.value, item.key, timeOf(now()));
        if (item.isAnnotation && edfWriter)
            edfWriter->addAnnotation(item.value, 0, item.duration);
    }
}

// Lists the path even when closing fails, and leaves the writer alive so that stopRecord can still
// ask it for the duration.
void CortexRecorder::closeWriter(std::unique_ptr<EDFWriter>& writer, QList<QString>& paths)
{
    if (!writer)
        return;
    paths.append(writer->path());
    if (!writer->close(true))
        qWarning() << "Record file not closed cleanly:" << writer->path();
}

// Returns an empty list and emits nothing when no record is running, which lets startRecord and
// the destructor call it unconditionally.
QList<QString> CortexRecorder::stopRecord()
{
    QList<QString> paths;
    if (!recording)
        return paths;
    // Must be logged while recording is still on; later it would be queued for the next record.
    addLogItem(QString(), QStringLiteral("StopRecord"), timeOf(now()));
    float duration = 0;
    if (edfWriter) {
        closeWriter(edfWriter, paths);
        duration = edfWriter->getDurationSeconds();
        edfWriter.reset();
    }
    closeWriter(rawEdfWriter, paths);
    rawEdfWriter.reset();
    if (tdfFile) {
        if (!tdfFile->close())
            qWarning() << "Text data file not closed cleanly:" << tdfFile->path();
        tdfFile.reset();
    }
    // The log is opened separately for each item, so it may not exist if every attempt failed.
    if (QFile::exists(logPath()))
        paths.append(logPath());
    setRecording(false);
    if (zmdWriter) {
        zmdWriter->stopWriting();
        paths.append(baseName + ZmdSuffix);
        // Destruction waits for the event loop, while the pointer is cleared at once so that
        // writeRhythmRow stops using it.
        zmdWriter->deleteLater();
        zmdWriter = nullptr;
    }
    paths += recordFiles;
    emit recordStopped(paths, duration);
    paused = false;
    return paths;
}

bool CortexRecorder::pauseRecord()
{
    if (!recording || paused)
        return false;
    if (edfWriter)
        edfWriter->pauseRecord();
    if (rawEdfWriter)
        rawEdfWriter->pauseRecord();
    // continueRecord measures the length of the pause from here.
    pauseStartMs = now();
    addLogItem(QString(), QStringLiteral("RECORD_PAUSE"), timeOf(now()));
    paused = true;
    emit recordPaused();
    return true;
}

bool CortexRecorder::continueRecord(QString reason)
{
    if (!recording || !paused)
        return false;
    paused = false;
    // A pause of 12340 ms reads "12.3s".
    const QString length = QString::number((now() - pauseStartMs) / 1000.0, 'f', 1) + u's';
    if (reason.isEmpty())
        reason = QStringLiteral("PAUSED");
    // The reason serves as the log key here and as the start of the annotation below, for example
    // "PAUSED 12.3s".
    addLogItem(length, reason, timeOf(now()));
    addLogItem(QString(), QStringLiteral("RECORD_CONTINUE"), timeOf(now()));
    if (edfWriter)
        edfWriter->continueRecord();
    if (rawEdfWriter)
        rawEdfWriter->continueRecord();
    addAnnotation(reason + u' ' + length, -1, -1);
    emit recordContinued();
    return true;
}

// The log and the signal carry the text as given, while the EDF files get its transliteration. The
// onset in the signal is the one the filtered writer returns, so without that writer no signal is
// sent.
int CortexRecorder::addAnnotation(QString text, int onsetMs, int durationMs)
{
    addLogItem(text, AnnotationKey, timeOf(now()));
    const QString fileText = TextHelper::translit(text);
    if (edfWriter) {
        const qint64 onset = edfWriter->addAnnotation(fileText, onsetMs, durationMs);
        emit newAnnotation(text, int(onset));
    }
    if (rawEdfWriter)
        rawEdfWriter->addAnnotation(fileText, onsetMs, durationMs);
    return -1;
}

void CortexRecorder::annotateFiles(const QString& text)
{
    if (edfWriter)
        edfWriter->addAnnotation(text, -1, -1);
    if (rawEdfWriter)
        rawEdfWriter->addAnnotation(text, -1, -1);
}

// Returns true once the line has gone to the log, and false when the item was queued, which also
// happens during a record if the log cannot be opened. A line looks like "1000", tab, "Frequency",
// tab, "250".
bool CortexRecorder::addLogItem(QVariant value, QString key, QDateTime time)
{
    if (recording && !baseName.isEmpty()) {
        // Opened in append mode and closed on return, so earlier lines stay and no handle is held
        // between items.
        QFile file(logPath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QString line = QString::number(time.toMSecsSinceEpoch()) + u'\t' + key + u'\t'
                + value.toString();
            GlobalConsole::writeLine(line);
            file.write((line + QStringLiteral("\r\n")).toUtf8());
            return true;
        }
    }
    PendingLogItem item;
    // Queued items are dated by the clock, not by the time argument; writePendingItems compares
    // this value with the record's start.
    item.timeMs = now();
    item.value = value.toString();
    item.key = key;
    item.isAnnotation = key == AnnotationKey;
    pending.append(item);
    qWarning().nospace() << "Unable to put log: REC - " << int(recording)
                         << ", FILE: " << baseName;
    return false;
}

// The base path outlives stopRecord, so files can still be added after a record ends. A suffix
// "notes.txt" on the base "rec/run1" gives "rec/run1.notes.txt"; an existing file is overwritten.
bool CortexRecorder::addFileToRecord(QString suffix, QByteArray data)
{
    if (baseName.isEmpty())
        return false;
    // The suffix names a file beside the record, never one in another folder.
    if (suffix.contains(u'/') || suffix.contains(u'\\') || suffix.contains(QChar(0))) {
        qWarning() << "Record file suffix refused:" << suffix;
        return false;
    }
    const QString path = baseName + u'.' + suffix;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "Record file not written:" << path << file.errorString();
        return false;
    }
    // flush brings out errors that buffering would hide, so the path is listed only after the data
    // was handed over in full.
    if (file.write(data) != data.size() || !file.flush()) {
        qWarning() << "Record file not written:" << path << file.errorString();
        return false;
    }
    recordFiles.append(path);
    return true;
}

void CortexRecorder::writeBlock(const QList<QList<float>>& filtered,
                                const QList<QList<float>>& raw)
{
    if (paused)
        return;
    if (edfWriter) {
        edfWriter->writeData(filtered);
        // The cast drops the fraction, so 12.9 s is stored and signalled as 12.
        m_durationSeconds = int(edfWriter->getDurationSeconds());
        emit recordDurationChanged(float(m_durationSeconds));
    }
    if (rawEdfWriter)
        rawEdfWriter->writeData(raw);
    if (tdfFile)
        tdfFile->writeMultiSamples(filtered);
}

void CortexRecorder::writeRhythmRow(const CortexRhythmRow& row)
{
    if (!zmdWriter || paused)
        return;
    // Index of the row being built; every cell below and the fill signal use it.
    const int r = zmdWriter->count();
    zmdWriter->setValue(r, ZMDColumns::Timestamp, row.time);
    double amplitudeSum = 0;
    for (int j = 0; j < row.rhythms.size(); ++j) {
        const StandardRhythmSample& s = row.rhythms[j];
        // value() gives an empty name, or a quality of 0 below, when those lists are shorter than
        // rhythms.
        const QString channel = row.channelNames.value(j);
        // Must stay in the order of ChannelKeys, which may not hold more than these six entries,
        // since the loop indexes both by k.
        const double values[] = {s.alpha, s.beta, s.gamma, s.delta, s.theta, s.amplitude};
        const QStringList& keys = ZMDColumns::ChannelKeys();
        for (int k = 0; k < keys.size(); ++k)
            zmdWriter->setValue(r, ZMDColumns::OfChannel(keys[k], channel), values[k]);
        zmdWriter->setValue(r, ZMDColumns::OfChannel(ZMDColumns::Quality, channel),
                            row.quality.value(j));
        amplitudeSum += s.amplitude;
    }
    // Mean amplitude over the channels, so 4 and 8 give 6. The check avoids dividing by zero on a
    // row without rhythms.
    if (!row.rhythms.isEmpty())
        zmdWriter->setValue(r, ZMDColumns::SpectrumPower, amplitudeSum / row.rhythms.size());
    const struct
    {
        const QString& name;
        const QString& low;
        const QString& top;
        const RhythmNormSample& sample;
    } indices[] = {{ZMDColumns::Meditation, ZMDColumns::MeditationMinimum,
                    ZMDColumns::MeditationMaximum, row.meditation},
                   {ZMDColumns::Concentration, ZMDColumns::ConcentrationMinimum,
                    ZMDColumns::ConcentrationMaximum, row.concentration}};
    for (const auto& index : indices) {
        zmdWriter->setValue(r, index.name, index.sample.level);
        zmdWriter->setValue(r, index.low, index.sample.low);
        zmdWriter->setValue(r, index.top, index.sample.top);
    }
    // A name without a result is written as 0.
    for (const QString& name : row.customNames)
        zmdWriter->setValue(r, name, row.customResults.value(name));
    // Slots add their own cells here, before the row is written out.
    emit fillZMDValues(zmdWriter, r);
    if (!zmdWriter->writeLastLine())
        qWarning() << "Rhythm table row not written:" << zmdWriter->path();
}
