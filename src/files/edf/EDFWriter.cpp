/*
 * Collects float samples per channel into fixed-length data records and writes each full one
 * through the edfh handle layer, as BDF+ for a path ending in .bdf and as EDF+ otherwise. Samples
 * pass from writeData to append, which fills the record and calls writeRecord; that in turn
 * answers the marks whose record is now in the file. Channels and rate must be set before open,
 * which refuses an unworkable plan before it touches the disk. A recording cut at a stop gets
 * endAt first, then close, which pads the last partial record and answers the marks still waiting.
 * The counters fill, recordsInFile and samplesTaken tie these steps together: they locate the next
 * sample, the marks and the end.
 */
#include "files/edf/EDFWriter.h"

#include "core/console/GlobalConsole.h"
#include "core/files/FileUtilities.h"
#include "core/language/LanguageContext.h"
#include "core/text/TextHelper.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/EdfHandleLayer.h"
#include "files/edf/EdfText.h"
#include "signal/channels/Montage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Both formats get the full signed 16-bit range. A channel of -2000 to 2000 uV then has steps of
// 4000 / 65535, about 0.061 uV.
constexpr int DigitalMinimum = -32768;
constexpr int DigitalMaximum = 32767;
constexpr double BdfLeastMinimum = -65536;
constexpr double BdfLeastMaximum = 65535;
// Counted after the conversion to ASCII, which can lengthen a text: "™" becomes "TM".
constexpr int LabelBytes = 15;
// Onsets and durations go to the file layer in units of 100 microseconds.
constexpr qint64 LayerUnitsPerMs = 10;
// Ticks of 100 nanoseconds, the unit of the header's subsecond start: 250 ms are 2500000 ticks.
constexpr qint64 TicksPerMs = 10000;
// Longest record tried for a rate that is not a whole number of hertz.
constexpr int MaxRecordSeconds = 60;
// Bytes in one data record. At 2 bytes per EDF sample and 3 per BDF sample, both limits come to
// the same 5242880 samples.
constexpr qint64 EdfRecordLimit = 10485760;
constexpr qint64 BdfRecordLimit = 15728640;

// The default for now, which setClock can replace; milliseconds since the epoch, as every
// replacement must return them.
qint64 wallClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The shortest record of whole seconds that holds a whole number of samples: 1 s for
// whole rates, 2 s for 62.5 Hz. {0, 0} when no record up to MaxRecordSeconds does.
std::pair<int, int> recordLayout(double rate)
{
    // Written as a negation so that NaN is refused too: every comparison with NaN is false.
    if (!(rate > 0) || !std::isfinite(rate))
        return {0, 0};
    // At 62.5 Hz one second gives 62.5, half a sample off its rounding, and two seconds give 125,
    // so the result is {125, 2}. At 33.3 Hz the first fit is {333, 10}.
    for (int seconds = 1; seconds <= MaxRecordSeconds; ++seconds) {
        const double samples = rate * seconds;
        const double whole = std::round(samples);
        // Rates arrive as floats: a part in ten million is their rounding, not a fraction.
        if (whole >= 1 && whole <= INT_MAX && std::fabs(samples - whole) <= 1e-7 * whole)
            return {int(whole), seconds};
    }
    // setSamplingRate stores the zero as samplesPerRecord, by which planProblem recognises a rate
    // that cannot be recorded.
    return {0, 0};
}

// The nearest ASCII of a header text: Cyrillic spelled in Latin letters, accents dropped,
// "µ" as "u". Latin-1 signs without a letter (°, ×) go to the layer's table; what has no
// likeness at all becomes ".".
QByteArray asciiHeaderText(const QString& text)
{
    // Decomposition (KD) turns "é" into "e" and a combining accent, which the loop drops as a
    // non-spacing mark. Going over to UCS-4 makes a character outside the basic plane one point,
    // so it yields one "." and not two.
    const QList<uint> points =
        TextHelper::translit(text).normalized(QString::NormalizationForm_KD).toUcs4();
    QByteArray ascii;
    ascii.reserve(points.size());
    for (const uint point : points) {
        const auto c = char32_t(point);
        if (c < 0x80)
            ascii.append(char(c));
        else if (QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        else if (c == 0x03BC || c == 0x00B5)
            ascii.append('u');
        else if (c <= 0xFF)
            ascii.append(char(c));
        else
            ascii.append('.');
    }
    return ascii;
}

// Entries come in key order with one decimal: HP 0.5 and LP 70 give "HP:0.5Hz LP:70.0Hz " with the
// trailing space. No filters at all give "0".
QByteArray prefilterText(const QMap<QString, float>& prefilter)
{
    if (prefilter.isEmpty())
        return QByteArrayLiteral("0");
    QString text;
    for (auto it = prefilter.cbegin(); it != prefilter.cend(); ++it)
        text += it.key() + QLatin1Char(':') + QString::number(double(it.value()), 'f', 1)
                + QStringLiteral("Hz ");
    return asciiHeaderText(text);
}

// The range the header gives a channel. Samples are stored negated, so the range is
// mirrored and -x fits wherever x did; BDF+ companions cover at least -65536..65535.
std::pair<double, double> storedRange(const ChannelDim& channel, bool bdf)
{
    // Negating swaps the ends: a channel of -100 to 300 is given -300 to 100, and its sample 300
    // is stored as -300.
    double minimum = -channel.physicalMaximum;
    double maximum = -channel.physicalMinimum;
    // Widens only: -2000 to 2000 becomes -65536 to 65535, while -100000 to 100000 stays as it is.
    if (bdf) {
        minimum = std::min(minimum, BdfLeastMinimum);
        maximum = std::max(maximum, BdfLeastMaximum);
    }
    return {minimum, maximum};
}

// The value a reader sees in a physical field.
double headerValue(double value)
{
    // Formats and parses back, so that planProblem compares what the header can hold. Two limits
    // that differ only in digits the field has no room for come back equal.
    const std::string text = EdfText::formatPhysical(value);
    double parsed = 0;
    EdfText::parseReal(text.c_str(), int(text.size()), parsed);
    return parsed;
}

}

// Opens nothing: the path, the channels and the rate have to be set before open() is called.
EDFWriter::EDFWriter() : QObject(nullptr), now(wallClock) {}

// Opens the file at once. No slot can be connected yet when recordStarted is emitted, so a caller
// learns the outcome from isFileOpen() and errorString().
EDFWriter::EDFWriter(const QString& path, QList<ChannelDim> channelList, double rate)
    : QObject(nullptr), now(wallClock)
{
    initialise(path, std::move(channelList), rate);
}

// Channels from bare labels, all with the same prefilter and in uV. A range r means -r to r: three
// labels with ranges {500} give one channel of -500 to 500 and two of the default -2000 to 2000.
// Ranges beyond the labels are ignored.
EDFWriter::EDFWriter(const QString& path, QList<QString> labelList, double rate,
                     QMap<QString, float> prefilter, QList<double> ranges)
    : QObject(nullptr), now(wallClock)
{
    QList<ChannelDim> channelList;
    for (const QString& label : labelList) {
        ChannelDim channel;
        channel.label = label;
        channel.physicalMinimum = -2000;
        channel.physicalMaximum = 2000;
        channel.unit = QStringLiteral("uV");
        channel.prefilter = prefilter;
        channelList.append(channel);
    }
    for (int i = 0; i < ranges.size() && i < channelList.size(); ++i) {
        channelList[i].physicalMinimum = -ranges[i];
        channelList[i].physicalMaximum = ranges[i];
    }
    initialise(path, std::move(channelList), rate);
}

EDFWriter::~EDFWriter()
{
    // The blocker silences signals only. Callbacks of marks still waiting are run by close(), so
    // whatever they refer to must outlive the writer.
    if (fileOpen || handle >= 0) {
        // Whoever destroys the writer is not listening for its stop any more.
        const QSignalBlocker blocker(this);
        close(true);
    }
}

// The order matters: open() plans the record from the channels and the rate and describes the
// channels to the layer as they are at that moment.
void EDFWriter::initialise(const QString& path, QList<ChannelDim> channelList, double rate)
{
    filePath = path;
    setChannels(channelList);
    setSamplingRate(rate);
    open();
}

// The record is stored channel after channel, not interleaved: with 250 samples per record,
// channel 1 starts at index 250. Negative counts are taken as 0.
void EDFWriter::resizeBuffer()
{
    record.resize(qsizetype(std::max(samplesPerRecord, 0)) * std::max(channelCount, 0));
    record.fill(0.0f);
}

// Bytes kept for annotations in one data record. The setting is per second, so a 2 s record at 200
// bytes per second asks for 400 before the layer's bounds are applied; a setting of 0 means the
// default.
int EDFWriter::annotationRoom() const
{
    const qint64 room =
        qint64(roomPerSecond > 0 ? roomPerSecond : AnnotationRoomPerSecond) * recordSeconds;
    return int(std::clamp<qint64>(room, EDFH_ANNOTATION_BYTES, EDFH_MAX_ANNOTATION_ROOM));
}

// Returns the reason why the current plan cannot be recorded, or an empty string. It reads bdf,
// which decides the ranges and the sample width, so open() sets that first.
QString EDFWriter::planProblem() const
{
    if (samplesPerRecord < 1)
        return tr("A sampling rate of %1 Hz cannot be recorded: no data record of 1 to %2 s "
                  "holds a whole number of samples.")
            .arg(LanguageContext::decimalText(samplingRate, 'g', QLocale::FloatingPointShortest))
            .arg(MaxRecordSeconds);
    for (int i = 0; i < channelCount && i < channels.size(); ++i) {
        const ChannelDim& channel = channels[i];
        const auto [minimum, maximum] = storedRange(channel, bdf);
        // The limits are compared as a reader will see them: equal ends would leave no scale
        // between digital and physical values.
        if (!EdfText::fitsPhysicalField(minimum) || !EdfText::fitsPhysicalField(maximum)
            || !(headerValue(minimum) < headerValue(maximum)))
            return tr("Channel %1 cannot be recorded: its range %2 to %3 %4 does not fit the "
                      "8 characters of the file header.")
                .arg(i + 1)
                .arg(LanguageContext::decimalText(channel.physicalMinimum, 'g',
                                                  QLocale::FloatingPointShortest),
                     LanguageContext::decimalText(channel.physicalMaximum, 'g',
                                                  QLocale::FloatingPointShortest))
                .arg(channel.unit);
    }
    // Computed in 64 bits, since the product can exceed an int. 32 channels of 500 samples take
    // 32000 bytes in EDF and 48000 in BDF. The closing 1 or 2 is the most that rounding the
    // annotation room up to whole samples can add.
    const qint64 recordBytes = qint64(samplesPerRecord) * channelCount * (bdf ? 3 : 2)
                               + annotationRoom() + (bdf ? 2 : 1);
    const qint64 limit = bdf ? BdfRecordLimit : EdfRecordLimit;
    if (recordBytes > limit)
        return tr("A data record of %1 bytes exceeds the limit of %2 bytes of the format.")
            .arg(recordBytes).arg(limit);
    return QString();
}

// Returns false without a recording when the plan, the file or the layer refuses, with the reason
// in error. Settings made earlier, such as the patient data, are applied here.
bool EDFWriter::open()
{
    // Returns before error is cleared and before any state is reset, so a second call leaves the
    // running recording as it is.
    if (fileOpen) {
        qDebug() << "EDFWriter: already open" << filePath;
        return false;
    }
    error.clear();
    // close() sets this for good: a new path does not make the writer usable again, a new
    // recording needs a new writer.
    if (finished) {
        error = tr("The file %1 is finished; it is not opened again, so it is not overwritten.")
                    .arg(filePath);
        qDebug().noquote() << "EDFWriter:" << error;
        return false;
    }
    bdf = filePath.endsWith(QLatin1String(".bdf"), Qt::CaseInsensitive);
    // Checked before the file is created, so a plan that cannot work leaves nothing behind.
    const QString problem = planProblem();
    if (!problem.isEmpty()) {
        error = tr("Cannot record to %1: %2").arg(filePath, problem);
        qDebug().noquote() << "EDFWriter:" << error;
        return false;
    }
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    FileUtilities::createIfNotExists(QFileInfo(absolute).absolutePath());
    // The recording this one replaces takes its annotation file along; a file of that name
    // the recording does not name is another's and stays.
    const QString replacedAside = EdfAnnotationFile::CompanionOf(filePath);
    // The lookup comes before the truncation below, which would erase the name the old recording
    // holds. A failed removal is only logged and does not stop the recording.
    if (!replacedAside.isEmpty() && !QFile::remove(replacedAside))
        qDebug().noquote() << "EDFWriter: cannot remove" << replacedAside;
    {
        // Creating the file through QFile first gives the system's own error text when the path
        // cannot be written. The scope closes it again before the layer opens the same path.
        QFile file(filePath);
        if (filePath.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = tr("Cannot create the file %1: %2").arg(filePath, file.errorString());
            qDebug() << "EDFWriter:" << error;
            return false;
        }
        // A value other than 0 also tells addAnnotationR that a recording has begun.
        segmentStart = now();
        paused = false;
        started = true;
        emit recordStarted(filePath);
    }
    handle = edfh_open_write(QFile::encodeName(filePath).constData(),
                             bdf ? EDFH_FILETYPE_BDFPLUS : EDFH_FILETYPE_EDFPLUS, channelCount);
    if (handle < 0) {
        error = tr("Cannot open the file %1: %2")
                    .arg(filePath, QCoreApplication::translate("EdfHandleLayer",
                                                            edfh_error_text(handle)));
        qDebug() << "EDFWriter:" << error;
        handle = -1;
        return false;
    }
    // These settings shape the header and the layout of every record, so they go to the layer
    // before the first samples do.
    edfh_set_annotation_signals(handle, 1);
    edfh_set_annotation_room(handle, annotationRoom());
    edfh_set_names_raw_file(handle, namesRawFile ? 1 : 0);
    edfh_set_raw_file_of(handle, rawFileOf ? 1 : 0);
    edfh_set_datarecord_duration(handle, qint64(recordSeconds) * EDFH_TICKS_PER_SECOND);
    // From here on the state describes a new, empty file. startFixed has to be cleared before
    // applyPatientInfo runs, because a start time in the patient data sets it again.
    fileOpen = true;
    fill = 0;
    recordsWritten = 0;
    recordsInFile = 0;
    samplesTaken = 0;
    // -1 means that no end is set; 0 is a real end that admits no samples.
    sampleLimit = -1;
    startFixed = false;
    writeFailed = false;
    asideCount = 0;
    lastMarkError.clear();
    resizeBuffer();
    for (int i = 0; i < channelCount; ++i)
        describeChannel(i);
    if (patientSet)
        applyPatientInfo();
    emit recordStarted(filePath);
    return true;
}

// Sends one channel's header fields to the layer. A label from setChannelLabels wins over the
// channel's own, and an index past the channel list gets the values of a default ChannelDim.
void EDFWriter::describeChannel(int i)
{
    const ChannelDim channel = i < channels.size() ? channels[i] : ChannelDim();
    const QString label = i < labels.size() ? labels[i] : channel.label;
    edfh_set_label(handle, i, asciiHeaderText(label).left(LabelBytes).constData());
    edfh_set_prefilter(handle, i, prefilterText(channel.prefilter).constData());
    edfh_set_unit(handle, i, asciiHeaderText(channel.unit).constData());
    const auto [minimum, maximum] = storedRange(channel, bdf);
    edfh_set_physical_min(handle, i, minimum);
    edfh_set_physical_max(handle, i, maximum);
    edfh_set_digital_min(handle, i, DigitalMinimum);
    edfh_set_digital_max(handle, i, DigitalMaximum);
    edfh_set_samples_per_record(handle, i, samplesPerRecord);
}

// The header takes whole seconds and the fraction apart: 12:30:15.250 is sent as 12:30:15 and
// 2500000 ticks. Once this succeeds, startFixed keeps the first block or annotation from setting
// another start. If the layer refuses, the flag stays as it was.
bool EDFWriter::setHeaderStart(const QDateTime& start)
{
    const QDate date = start.date();
    const QTime time = start.time();
    if (edfh_set_start_datetime(handle, date.year(), date.month(), date.day(), time.hour(),
                                time.minute(), time.second())
        != EDFH_OK)
        return false;
    edfh_set_subsecond_starttime(handle, time.msec() * TicksPerMs);
    startFixed = true;
    return true;
}

void EDFWriter::applyPatientInfo()
{
    // The layer refuses values outside its ranges; the header then keeps its defaults.
    edfh_set_equipment(handle, asciiHeaderText(patient.equipment).constData());
    // Year 0 means that no start was given; the first block or annotation then sets it.
    if (patient.startYear != 0) {
        const QDate date(patient.startYear, patient.startMonth, patient.startDay);
        // QTime is invalid with milliseconds outside 0 to 999, which would lose the whole start
        // time, so 1000 becomes 999. An impossible date such as 31 February fails the test below
        // and sets nothing.
        const QTime time(patient.startHour, patient.startMinute, patient.startSecond,
                         std::clamp(patient.startMillisecond, 0, 999));
        if (date.isValid() && time.isValid())
            setHeaderStart(QDateTime(date, time));
    }
    edfh_set_patient_name(handle, asciiHeaderText(patient.patientName).constData());
    edfh_set_patient_code(handle, asciiHeaderText(patient.patientCode).constData());
    edfh_set_patient_additional(handle, asciiHeaderText(patient.patientAdditional).constData());
    edfh_set_birthdate(handle, patient.birthYear, patient.birthMonth, patient.birthDay);
    edfh_set_sex(handle, patient.sex);
    edfh_set_recording_additional(handle,
                                  asciiHeaderText(patient.recordingAdditional).constData());
    edfh_set_admincode(handle, asciiHeaderText(patient.adminCode).constData());
}

// One list per channel, all of equal length. A block that does not fit is dropped whole, so the
// channels cannot drift apart.
void EDFWriter::writeData(const QList<QList<float>>& block)
{
    if (block.size() != channelCount) {
        qDebug() << "EDFWriter: Wrong number of channels provided -" << block.size()
                 << ", should be" << channelCount;
        return;
    }
    // An empty block passes the test above when channelCount is 0, and first() needs an element.
    if (block.isEmpty())
        return;
    const qsizetype n = block.first().size();
    for (int c = 1; c < block.size(); ++c) {
        if (block[c].size() != n) {
            qDebug() << "EDFWriter: non homogenous data on channel" << c << ", it has length"
                     << block[c].size() << ", should be" << n;
            return;
        }
    }
    append(int(n), [&block](int c) { return block[c].constData(); });
}

// Flat data in channel order: six samples for two channels are three of channel 0, then three of
// channel 1. The zero test comes first because the remainder would divide by zero.
void EDFWriter::writeData(const QList<float>& samples)
{
    if (channelCount <= 0 || samples.size() % channelCount != 0) {
        qDebug() << "EDFWriter: sample count" << samples.size() << "does not divide into"
                 << channelCount << "channels";
        return;
    }
    writeData(int(samples.size() / channelCount), samples.constData());
}

// n counts samples per channel, so the array must hold n times channelCount values.
void EDFWriter::writeData(int n, const float* samples)
{
    if (n <= 0 || !samples)
        return;
    append(n, [samples, n](int c) { return samples + qsizetype(c) * n; });
}

// The common path of all writeData forms; channel(c) returns a pointer to the n samples of channel
// c. While paused, blocks are dropped and samplesTaken stands still, so the samples after a pause
// follow directly on those before it.
template<typename Channel>
void EDFWriter::append(int n, Channel channel)
{
    if (paused || samplesPerRecord <= 0 || channelCount <= 0)
        return;
    // Takes only what lies before the end set by endAt: with a limit of 1000 and 900 taken, a
    // block of 250 gives 100 samples and later blocks give none.
    if (sampleLimit >= 0)
        n = int(std::clamp<qint64>(sampleLimit - samplesTaken, 0, n));
    if (n <= 0)
        return;
    // setChannels and setSamplingRate change the dimensions without touching the buffer, and the
    // copy below relies on its size.
    if (record.size() != qsizetype(samplesPerRecord) * channelCount)
        resizeBuffer();
    // Done before the first record is written. A block of 50 samples at 250 Hz lasts 200 ms, so
    // the start is set 200 ms before now.
    if (!startFixed && fileOpen && recordsInFile == 0) {
        // The block ends now; its first sample is the recording's first.
        const qint64 blockMs = qint64(std::llround(n * 1000.0 * recordSeconds / samplesPerRecord));
        setHeaderStart(QDateTime::fromMSecsSinceEpoch(now() - blockMs));
    }
    // Counted before the loop, so a slot or mark callback run from inside it sees sampleClockMs()
    // at the end of the whole block.
    samplesTaken += n;
    // A block may complete any number of records (the GUI thread may have stalled).
    int done = 0;
    // With 250 samples per record, 200 buffered and a block of 600, the steps take 50, 250, 250
    // and 50: three records are written and 50 samples stay buffered.
    while (done < n) {
        const int take = std::min(samplesPerRecord - fill, n - done);
        for (int c = 0; c < channelCount; ++c) {
            const float* from = channel(c) + done;
            std::copy(from, from + take, record.data() + qsizetype(c) * samplesPerRecord + fill);
        }
        fill += take;
        done += take;
        if (fill == samplesPerRecord) {
            writeRecord();
            fill = 0;
            // Counts complete records for the duration shown and starts again at clearShift.
            // recordsInFile counts what the file holds, padded records included.
            ++recordsWritten;
            emit recordDurationChanged(recordsWritten * recordSeconds);
        }
    }
}

// Writes the channels one after another in header order. EDF_STORED_SIGN applies the negation that
// the mirrored range of storedRange expects. A failure does not stop the other channels; it is
// logged once, and writeFailed then makes markRefusal turn down new marks and close() report
// failure.
void EDFWriter::writeRecord()
{
    bool written = true;
    for (int c = 0; c < channelCount; ++c) {
        const int result = edfh_write_physical_float(
            handle, record.constData() + qsizetype(c) * samplesPerRecord, EDF_STORED_SIGN);
        if (result != EDFH_OK) {
            written = false;
            if (!writeFailed)
                qDebug() << "EDFWriter: cannot write to" << filePath << "-"
                         << edfh_error_text(result);
            writeFailed = true;
        }
    }
    // Raised before the marks are settled, because records count from 0: a mark in record 4 is due
    // once five records are in the file. A failed record is counted too.
    ++recordsInFile;
    settleMarks(false, written, written ? QString()
                                  : tr("The samples of data record %1 of %2 could not be "
                                       "written.")
                                        .arg(QString::number(recordsInFile), filePath));
}

// Answers waiting marks with one verdict: those whose record is in the file, or every one when all
// is set or a write failed. A failure therefore also answers marks placed in later records.
void EDFWriter::settleMarks(bool all, bool written, const QString& why)
{
    // At the close a mark is answered only once every write that places it is done.
    if (closing && !all && written)
        return;
    // A callback may add marks; those wait for a later record.
    std::deque<WaitingMark> due;
    for (auto it = waitingMarks.begin(); it != waitingMarks.end();) {
        if (all || !written || it->record < recordsInFile) {
            due.push_back(std::move(*it));
            it = waitingMarks.erase(it);
        } else {
            ++it;
        }
    }
    // Runs only after the walk over waitingMarks is over, so no callback can change the list while
    // it is being iterated.
    for (WaitingMark& mark : due) {
        if (mark.done)
            mark.done(written, why);
    }
}

// Ends the recording at a number of samples per channel and takes back the marks made after the
// stop. The limit also holds for later blocks when the end is not reached yet. Marks given here
// are withdrawn from the layer even if they were answered before.
void EDFWriter::endAt(qint64 samples, const QList<QPair<qint64, QString>>& withdrawn)
{
    sampleLimit = std::max<qint64>(samples, 0);
    if (fileOpen && samplesPerRecord > 0 && samplesTaken > sampleLimit) {
        const qint64 written = qint64(recordsInFile) * samplesPerRecord;
        // With records of 250 samples, four written and 100 buffered, an end at 1050 only lowers
        // fill to 50.
        if (sampleLimit >= written) {
            // Only buffered samples lie past the end.
            fill = int(sampleLimit - written);
        } else {
            // The end lies inside the written records, so everything buffered is past it.
            fill = 0;
            if (edfh_cut_samples(handle, sampleLimit) != EDFH_OK && !writeFailed) {
                writeFailed = true;
                qDebug() << "EDFWriter: cannot cut" << filePath << "at its end";
            }
            // Rounded up, as a partly used record still counts: an end at 700 with 250 samples per
            // record leaves 3. An end at 0 still leaves one.
            recordsInFile = int(std::max<qint64>(1, (sampleLimit + samplesPerRecord - 1)
                                                         / samplesPerRecord));
            recordsWritten = std::min(recordsWritten, recordsInFile);
        }
        samplesTaken = sampleLimit;
    }
    if (!fileOpen)
        return;
    // After the cut, so that the marks of the records cut are taken back too.
    for (const auto& [positionMs, text] : withdrawn) {
        // This call takes microseconds, while storeAnnotation passes units of 100 microseconds.
        edfh_withdraw_annotation(handle, positionMs * 1000, text.toUtf8().constData());
        // Of marks alike (a double click across the stop, placed at one sample while the
        // samples fell behind) the one made after the stop came last: the earlier one is
        // the record's and waits on.
        const auto waiting =
            std::find_if(waitingMarks.rbegin(), waitingMarks.rend(), [&](const WaitingMark& m) {
                return m.positionMs == positionMs && m.text == text;
            });
        if (waiting == waitingMarks.rend())
            continue;
        // The callback is moved out and called only after the mark has left the list, so it finds
        // the list already up to date.
        const MarkDone done = std::move(waiting->done);
        // The base of a reverse iterator points one past its element, so it is advanced by one to
        // erase the mark that was found.
        waitingMarks.erase(std::next(waiting).base());
        if (done)
            done(false, tr("The mark was made after the end of %1.").arg(filePath));
    }
}

// Writes the buffered samples as a full record padded with zeros. It leaves fill and
// recordsWritten alone; clearShift resets them itself.
void EDFWriter::flushPartialRecord()
{
    // A file needs at least one record; after that, only buffered samples are worth a record.
    if (fill == 0 && recordsInFile > 0)
        return;
    if (recordsInFile == 0)
        GlobalConsole::writeItem(tr("%1 ended before its first complete data record: its %2 "
                                    "samples per channel were padded with zeros to one record "
                                    "of %3 s.")
                                     .arg(filePath, QString::number(fill),
                                          LanguageContext::decimalText(
                                              double(recordSeconds), 'g',
                                              QLocale::FloatingPointShortest)));
    for (int c = 0; c < channelCount; ++c) {
        float* channel = record.data() + qsizetype(c) * samplesPerRecord;
        // Past fill the buffer still holds samples of the record before, which would otherwise be
        // written a second time.
        std::fill(channel + fill, channel + samplesPerRecord, 0.0f);
    }
    writeRecord();
}

// Writes what is left, closes the handle and answers every waiting mark. True only when a file was
// open and all records and marks went in; a second call finds no handle and returns false. With
// flush false, buffered samples are dropped unless the file has no record yet.
bool EDFWriter::close(bool flush)
{
    // A recording that ends at a stop (endAt) holds its marks within its samples (those
    // made after the stop were taken back): a mark placed where the sample after the last
    // would have been, or one answered written before the stop was handled, lies at the last
    // sample, not past the end, where readers drop it, or in the padding.
    int brought = EDFH_OK;
    if (fileOpen && handle >= 0 && samplesPerRecord > 0 && sampleLimit >= 0) {
        // In microseconds: after 1050 samples at 250 Hz the last is number 1049, at 4196000.
        const qint64 lastSample = std::max<qint64>(0, samplesTaken - 1);
        brought = edfh_bring_pending_within(
            handle, lastSample * 1000000 * recordSeconds / samplesPerRecord);
    }
    // Set before the partial record is written: its success must not answer marks yet, since
    // placing them and closing the file can still fail.
    closing = true;
    // Without a complete record readers refuse the file, so the partial one goes in.
    if (fileOpen && (flush || recordsInFile == 0) && samplesPerRecord > 0 && channelCount > 0)
        flushPartialRecord();
    const bool wasOpen = handle >= 0;
    // Cleared before the final settleMarks, so a callback that tries to add another mark is
    // refused and does not reach a closed handle.
    fileOpen = false;
    // Marks past the last sample go into the last record, or beside it, before the close.
    int pending = EDFH_OK;
    if (wasOpen) {
        const qint64 asideBefore = edfh_annotations_aside(handle);
        pending = edfh_place_pending_annotations(handle);
        asideCount += std::max<qint64>(0, edfh_annotations_aside(handle) - asideBefore);
    }
    const int result = wasOpen ? edfh_close(handle) : EDFH_ERR_GENERIC;
    handle = -1;
    closing = false;
    // The earliest failure is the one reported: bringing marks within the end, then placing them,
    // then closing.
    const int marksResult = brought != EDFH_OK ? brought : pending != EDFH_OK ? pending : result;
    const bool placed = marksResult == EDFH_OK && !writeFailed;
    settleMarks(true, placed,
                placed ? QString()
                       : tr("%1 could not take the mark at its close: %2")
                             .arg(filePath, QCoreApplication::translate(
                                                "EdfHandleLayer",
                                                edfh_error_text(marksResult == EDFH_OK
                                                                    ? EDFH_ERR_GENERIC
                                                                    : marksResult))));
    if (wasOpen) {
        finished = true;
        if (writeFailed)
            error = tr("Not every data record could be written to %1.").arg(filePath);
        else if (marksResult != EDFH_OK && result == EDFH_OK)
            error = tr("%1 could not take every mark at its close: %2")
                        .arg(filePath, QCoreApplication::translate("EdfHandleLayer",
                                                                edfh_error_text(marksResult)));
        else if (result != EDFH_OK)
            error = tr("Cannot close the file %1: %2")
                        .arg(filePath, QCoreApplication::translate("EdfHandleLayer",
                                                                edfh_error_text(result)));
        if (!error.isEmpty())
            GlobalConsole::writeItem(error);
    }
    // Tied to started, not to the handle, so each stop answers a start and repeated calls emit
    // nothing more.
    if (started) {
        started = false;
        emit recordStopped(filePath);
    }
    return wasOpen && marksResult == EDFH_OK && !writeFailed;
}

// The position of the next sample, taken from the sample count and not from the wall clock, so it
// stands still during a pause: 1050 samples at 250 Hz give 4200 ms.
qint64 EDFWriter::sampleClockMs() const
{
    if (samplesPerRecord <= 0)
        return 0;
    return qint64(std::llround(double(samplesTaken) * 1000.0 * recordSeconds / samplesPerRecord));
}

// Hands a text to the layer and returns its result code. The position is given in ms and converted
// here, 4200 ms to 42000 units, while the duration must already be in those units. placed may be
// null.
int EDFWriter::storeAnnotation(const QByteArray& text, qint64 positionMs, qint64 durationUnits,
                               edf_annotation_placement* placed)
{
    if (!fileOpen)
        return EDFH_ERR_GENERIC;
    // Onsets count from the header's start, which the first one fixes if no sample has.
    if (!startFixed)
        setHeaderStart(QDateTime::fromMSecsSinceEpoch(now()));
    // Set even if the layer refused the start: the onset counts from the start the header has now,
    // and a later block must not move it.
    startFixed = true;
    edf_annotation_placement where;
    const int result = edfh_write_annotation(handle, positionMs * LayerUnitsPerMs,
                                             durationUnits, text.constData(), &where);
    if (placed)
        *placed = where;
    return result;
}

// A closed file is the reason given whatever the code says.
QString EDFWriter::refusalText(int code) const
{
    if (!fileOpen)
        return tr("The file %1 is not being recorded.").arg(filePath);
    return tr("%1 did not take it: %2")
        .arg(filePath, QCoreApplication::translate("EdfHandleLayer", edfh_error_text(code)));
}

// A negative position means the current sample clock, a negative duration none. The position used
// is returned even when the text was refused; the refusal goes to the console.
qint64 EDFWriter::addAnnotation(const QString& text, int positionMs, int durationMs)
{
    const qint64 position = positionMs < 0 ? sampleClockMs() : positionMs;
    const qint64 duration = durationMs >= 0 ? durationMs : 0;
    const int result = storeAnnotation(text.toUtf8(), position, duration * LayerUnitsPerMs);
    if (result != EDFH_OK)
        GlobalConsole::writeItem(tr("The annotation \"%1\" at %2 s was not recorded: %3")
                                     .arg(text.left(40),
                                          LanguageContext::decimalText(
                                              position / 1000.0, 'g',
                                              QLocale::FloatingPointShortest),
                                          refusalText(result)));
    return position;
}

// A trial run of addMark: returns why the mark would be refused, or an empty string, and writes
// nothing. The length limit counts UTF-8 bytes, in which a Cyrillic letter takes two.
QString EDFWriter::markRefusal(const QString& text, qint64 positionMs) const
{
    if (!fileOpen)
        return refusalText(EDFH_ERR_GENERIC);
    if (writeFailed)
        return tr("%1 could not be written to.").arg(filePath);
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > EDFH_WRITE_ANNOTATION_LIMIT)
        return refusalText(EDFH_ERR_TEXT_TOO_LONG);
    const qint64 position = positionMs < 0 ? sampleClockMs() : positionMs;
    const int planned =
        edfh_plan_annotation(handle, position * LayerUnitsPerMs, 0, bytes.constData());
    return planned == EDFH_OK ? QString() : refusalText(planned);
}

// False means the mark was refused, lastMarkError says why, and done is not called. After true,
// done gets its answer either before this returns or later from writeRecord, endAt or close.
bool EDFWriter::addMark(const QString& text, qint64 positionMs, MarkDone done)
{
    // Resolved once, so the check, the stored onset and the waiting entry share one position;
    // endAt later finds the mark by it.
    const qint64 position = positionMs < 0 ? sampleClockMs() : positionMs;
    lastMarkError = markRefusal(text, position);
    if (!lastMarkError.isEmpty())
        return false;
    edf_annotation_placement placed;
    const int result = storeAnnotation(text.toUtf8(), position, 0, &placed);
    if (result != EDFH_OK) {
        lastMarkError = refusalText(result);
        GlobalConsole::writeItem(tr("The mark \"%1\" at %2 s was not recorded: %3")
                                     .arg(text.left(40),
                                          LanguageContext::decimalText(
                                              position / 1000.0, 'g',
                                              QLocale::FloatingPointShortest),
                                          lastMarkError));
        return false;
    }
    // Its record is in the file: so is the mark.
    if (placed.record < recordsInFile) {
        if (done)
            done(true, QString());
        return true;
    }
    // The record that holds the mark is still being filled or lies ahead, so success cannot be
    // reported yet.
    waitingMarks.push_back({placed.record, position, text, std::move(done)});
    return true;
}

QString EDFWriter::asideNotice() const
{
    if (asideCount == 0)
        return QString();
    return tr("Annotations of %1 that its data records had no room for (%2) are in %3, which "
              "the recording names and which is read with it.")
        .arg(filePath, QString::number(asideCount), EdfAnnotationFile::NameFor(filePath));
}

// Marks the current sample position and returns whether it was stored, along with that position.
// Without a start time, as after resetStartTime, the answer is {false, 0}. The duration passed is
// one unit, 100 microseconds.
std::pair<bool, qint64> EDFWriter::addAnnotationR(const QString& text)
{
    if (segmentStart == 0)
        return {false, 0};
    lastAnnotationPosition = sampleClockMs();
    const bool stored = storeAnnotation(text.toLocal8Bit(), lastAnnotationPosition, 1) == EDFH_OK;
    return {stored, lastAnnotationPosition};
}

// Buffered samples stay in place, and the same record is filled further after the pause.
void EDFWriter::pauseRecord()
{
    paused = true;
}

void EDFWriter::continueRecord()
{
    segmentStart = now();
    paused = false;
}

// Like continueRecord but with the caller's time; it ends a pause as well.
void EDFWriter::takeStartTime(qint64 msSinceEpoch)
{
    segmentStart = msSinceEpoch;
    paused = false;
}

// Affects addAnnotationR, which refuses until a start time is set again; samples are still taken.
void EDFWriter::resetStartTime()
{
    segmentStart = 0;
}

// Whole records only: five records of 2 s give 10, whatever is buffered.
float EDFWriter::getDurationSeconds() const
{
    return float(recordsWritten) * float(recordSeconds);
}

// Before open() the data is kept and applied there; on an open file it goes to the layer at once.
void EDFWriter::setPatientInfo(const PatientInfo& info)
{
    patient = info;
    patientSet = true;
    if (fileOpen)
        applyPatientInfo();
}

QString EDFWriter::getPatientName() const
{
    return patient.patientName;
}

QString EDFWriter::path() const
{
    return filePath;
}

// Does not move a file that is already open. The format is chosen from the path's ending in
// open().
void EDFWriter::setPath(const QString& path)
{
    filePath = path;
}

bool EDFWriter::isFileOpen() const
{
    return fileOpen;
}

QString EDFWriter::errorString() const
{
    return error;
}

// Also replaces the labels and the channel count, so setChannelLabels has to be called after this
// to have an effect.
void EDFWriter::setChannels(const QList<ChannelDim>& channelList)
{
    channels = channelList;
    channelCount = int(channels.size());
    labels.clear();
    for (const ChannelDim& channel : channelList)
        labels.append(channel.label);
}

// Used when open() describes the channels. Channels past the end of this list keep their own
// labels.
void EDFWriter::setChannelLabels(const QList<QString>& labelList)
{
    labels = labelList;
}

// A null montage gives an empty list, which brings back the channels' own labels; a null entry
// gives that channel an empty label.
void EDFWriter::setChannelLabels(QSharedPointer<Montage> montage)
{
    QStringList names;
    if (montage) {
        for (int i = 0; i < montage->size(); ++i)
            names.append((*montage)[i] ? (*montage)[i]->getName() : QString());
    }
    labels = names;
}

// Symmetric ranges, r meaning -r to r. Entries added for surplus ranges do not raise channelCount,
// and channels without a range here keep theirs.
void EDFWriter::setChannelPhysicalDimensions(const QList<double>& ranges)
{
    while (channels.size() < ranges.size())
        channels.append(ChannelDim());
    for (int i = 0; i < ranges.size(); ++i) {
        channels[i].physicalMinimum = -ranges[i];
        channels[i].physicalMaximum = ranges[i];
    }
}

void EDFWriter::setChannelPhysicalDimensions(const QList<std::pair<double, double>>& ranges)
{
    while (channels.size() < ranges.size())
        channels.append(ChannelDim());
    for (int i = 0; i < ranges.size(); ++i) {
        channels[i].physicalMinimum = ranges[i].first;
        channels[i].physicalMaximum = ranges[i].second;
    }
}

// Sets the layout without a channel list: perRecord samples in a record of one second, so the
// number is the rate as well.
void EDFWriter::setInternalBuffSize(int perRecord, unsigned count)
{
    samplingRate = perRecord;
    samplesPerRecord = perRecord;
    recordSeconds = 1;
    channelCount = int(count);
    record.resize(qsizetype(std::max(perRecord, 0)) * channelCount, 0.0f);
}

// An unusable rate leaves samplesPerRecord at 0, for which append takes nothing and open()
// refuses. recordSeconds is kept at 1 or more, as the annotation room is multiplied by it.
void EDFWriter::setSamplingRate(double hz)
{
    samplingRate = hz;
    const auto [samples, seconds] = recordLayout(hz);
    samplesPerRecord = samples;
    recordSeconds = std::max(seconds, 1);
}

// The room is part of the record layout, so the layer is told only while no record is written;
// later values are merely stored. Negative values become 0, which selects the default.
void EDFWriter::setAnnotationRoom(int bytesPerSecond)
{
    roomPerSecond = std::max(bytesPerSecond, 0);
    if (fileOpen && recordsInFile == 0)
        edfh_set_annotation_room(handle, annotationRoom());
}

// Writes buffered samples as a padded record and restarts the duration count at zero.
// recordsInFile is not reset, because the records stay in the file.
void EDFWriter::clearShift()
{
    if (fileOpen && samplesPerRecord > 0 && channelCount > 0)
        flushPartialRecord();
    fill = 0;
    recordsWritten = 0;
}

// An empty function brings back the wall clock, since calling an empty std::function throws.
void EDFWriter::setClock(std::function<qint64()> clock)
{
    now = clock ? std::move(clock) : std::function<qint64()>(wallClock);
}
