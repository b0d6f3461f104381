/*
 * Reads one EDF or BDF recording through the edfh_ functions. open() takes a handle and fills the
 * header, patient data, filters, montage and annotations; samples are then read on demand by
 * channel and range. The annotations come first from the recording and then from an annotation
 * file beside it, whose marks are shifted to the recording's start and merged. Damage does not
 * stop the opening but is collected for warning(), while errorText() explains an open that failed.
 * After close() the reader takes no new handle; retire() drops the header and annotations but
 * leaves the samples readable.
 */
#include "files/edf/EDFReader.h"

#include "core/console/GlobalConsole.h"
#include "core/language/LanguageContext.h"
#include "core/text/TextHelper.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/EdfHandleLayer.h"
#include "signal/channels/AmplifierChannel.h"
#include "signal/channels/Montage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTextCodec>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// Header texts are fixed-size byte fields; a field may fill its array completely.
template<std::size_t N>
QString utf8Field(const char (&field)[N])
{
    // The length is limited to the array, so a full field without a terminator is not read past
    // its end.
    return QString::fromUtf8(field, qsizetype(qstrnlen(field, N))).trimmed();
}

// Gives the bytes undecoded and untrimmed, for text that is not UTF-8; see the patient name in
// derivePatientInfo.
template<std::size_t N>
QByteArray rawField(const char (&field)[N])
{
    return QByteArray(field, qsizetype(qstrnlen(field, N)));
}

// These texts go to the debug output when an open fails. What a user reads comes from errorText().
const char* openErrorText(int code)
{
    switch (code) {
    case EDFH_ERR_GENERIC:
        return "EDFReader: malloc error";
    case EDFH_ERR_OPEN:
        return "EDFReader: can not open file, no such file or directory";
    case EDFH_ERR_FORMAT:
        return "EDFReader: the file is not EDF(+) or BDF(+) compliant\r\n"
               "(it contains format errors)";
    case EDFH_ERR_TOO_MANY_FILES:
        return "EDFReader: to many files opened";
    case EDFH_ERR_READ:
        return "EDFReader: a read error occurred";
    case EDFH_ERR_ALREADY_OPEN:
        return "EDFReader: file has already been opened";
    default:
        return "EDFReader: unknown error";
    }
}

// Old recordings of one amplifier kept a Cyrillic patient field in the legacy code page.
QTextCodec* cyrillicCodec()
{
    // Looked up once. The result is null when Qt has no such codec, so callers check it first.
    static QTextCodec* codec = QTextCodec::codecForName("CP1251");
    return codec;
}

// File lists open every recording for its figures; the console hears of each once.
bool firstWarningFor(const QString& path)
{
    // The set is shared by all readers of the process, hence the lock. Asking already marks the
    // path as told, so this may be called only when there is a warning to write.
    static QMutex lock;
    static QSet<QString> warned;
    const QMutexLocker locked(&lock);
    if (warned.contains(path))
        return false;
    warned.insert(path);
    return true;
}

// Records counted from 0 as the user counts them, from 1: runs joined ("4, 7-9"), the
// first few runs only.
QString recordNumbers(const QList<qint64>& records)
{
    constexpr int ShownRuns = 10;
    QStringList runs;
    for (qsizetype i = 0; i < records.size();) {
        // Neighbours join only in ascending order, so the list has to come sorted: 6, 7, 8 makes
        // one run, 8, 7, 6 would make three.
        qsizetype end = i + 1;
        while (end < records.size() && records[end] == records[end - 1] + 1)
            ++end;
        // Checked before a run is added: an eleventh run becomes "..." and ends the list, while
        // exactly ten runs are shown in full.
        if (runs.size() == ShownRuns) {
            runs << QStringLiteral("...");
            break;
        }
        const qint64 first = records[i] + 1;
        const qint64 last = records[end - 1] + 1;
        runs << (first == last ? QString::number(first)
                               : QStringLiteral("%1-%2").arg(first).arg(last));
        i = end;
    }
    return runs.join(QStringLiteral(", "));
}

// 0 when the text is not a decimal integer.
int toInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

}

EDFReader::EDFReader() : EDFReader(QString(), nullptr) {}

EDFReader::EDFReader(QString filePath, QObject* parent)
    : QObject(parent), montage(new Montage()), path(std::move(filePath))
{
}

// The montage is shared and can outlive the reader in the hands of a caller of getFileMontage();
// its channels are cleared all the same.
EDFReader::~EDFReader()
{
    if (montage)
        montage->clearChannel();
    if (handle >= 0)
        edfh_close(handle);
}

// Has to come before open(): a reader that is open keeps its handle and its data whatever path is
// set later.
void EDFReader::setPath(QString value)
{
    path = std::move(value);
}

QString EDFReader::getPath() const
{
    return path;
}

// A repeated call after a success returns true without touching the file; after a failure it tries
// again.
bool EDFReader::open()
{
    if (!opened)
        opened = internalOpen();
    return opened;
}

bool EDFReader::isFileOpened() const
{
    return opened;
}

// The flag is copied from the header at opening, so the answer survives retire(). It concerns the
// recording itself, not its annotation file.
bool EDFReader::wasClosedProperly() const
{
    return !unfinished;
}

namespace {

// What a user must know of a recording opened through the layer: never closed, cut short,
// longer than its header says, records with damaged annotation lists or never written.
// keptBy is the annotation file left open by the same stop as the recording: what it kept
// for the complete records is read with them, which the one notice of the stop says.
QStringList damageNotices(const QString& path, const edf_hdr_struct& header,
                          const QList<qint64>& damaged, const QList<qint64>& zeroed,
                          const QString& keptBy = QString())
{
    // The length of the file gives one notice at most, the first case that holds: not closed, then
    // cut short, then too long. Damaged and zeroed records are told in addition to it. Record
    // numbers are shown counted from 1.
    QStringList notices;
    if (header.unfinished && !keptBy.isEmpty())
        notices << EDFReader::tr("The recording %1 was not closed properly (the program stopped "
                                 "while recording): its %2 complete data records are read with "
                                 "the marks its annotation file %3 kept for them, anything after "
                                 "them is lost.")
                       .arg(path)
                       .arg(header.records_in_file)
                       .arg(keptBy);
    else if (header.unfinished)
        notices << EDFReader::tr("The recording %1 was not closed properly (the program stopped "
                                 "while recording): its %2 complete data records are read, "
                                 "anything after them is lost.")
                       .arg(path)
                       .arg(header.records_in_file);
    else if (header.records_in_file < header.records_declared)
        notices << EDFReader::tr("The recording %1 is cut short: %2 of %3 data records are "
                                 "complete and read, the rest is missing.")
                       .arg(path)
                       .arg(header.records_in_file)
                       .arg(header.records_declared);
    else if (header.extra_bytes > 0)
        notices << EDFReader::tr("The recording %1 holds more data than its header declares: "
                                 "its %2 data records are read, the %3 bytes that follow them "
                                 "are left out.")
                       .arg(path)
                       .arg(header.records_declared)
                       .arg(header.extra_bytes);
    // A record of zero bytes was never written: nothing of it is read as samples.
    QList<qint64> listDamaged;
    // A record can be in both lists; it is then told as never written and not a second time as
    // damaged.
    for (qint64 record : damaged) {
        if (!zeroed.contains(record))
            listDamaged << record;
    }
    if (listDamaged.size() == 1)
        notices << EDFReader::tr("The recording %1 has a damaged annotation list in data record "
                                 "%2: its samples are read, what could not be read of its "
                                 "annotations is left out.")
                       .arg(path)
                       .arg(listDamaged.first() + 1);
    else if (listDamaged.size() > 1)
        notices << EDFReader::tr("The recording %1 has damaged annotation lists in %2 data "
                                 "records (%3): their samples are read, what could not be read "
                                 "of their annotations is left out.")
                       .arg(path)
                       .arg(listDamaged.size())
                       .arg(recordNumbers(listDamaged));
    if (zeroed.size() == 1)
        notices << EDFReader::tr("The recording %1 holds nothing but zero bytes in data record "
                                 "%2, which was never written: it has no samples and no "
                                 "annotations.")
                       .arg(path)
                       .arg(zeroed.first() + 1);
    else if (zeroed.size() > 1)
        notices << EDFReader::tr("The recording %1 holds nothing but zero bytes in %2 data "
                                 "records (%3), which were never written: they have no samples "
                                 "and no annotations.")
                       .arg(path)
                       .arg(zeroed.size())
                       .arg(recordNumbers(zeroed));
    return notices;
}

// The same of the annotation file beside the recording, told as the recording's: the user
// knows the recording, and the file only as where some of its marks are. Its records hold
// marks alone, so what is lost of them is marks. A file left open by the stop that left the
// recording open is told by the recording's notice (stoppedWithRecording).
QStringList asideDamageNotices(const QString& recording, const QString& aside,
                               const edf_hdr_struct& header, bool stoppedWithRecording,
                               const QList<qint64>& damaged, const QList<qint64>& zeroed)
{
    QStringList notices;
    if (header.unfinished && !stoppedWithRecording)
        notices << EDFReader::tr("The annotation file %2 of the recording %1 was not closed "
                                 "properly: the marks of its %3 complete records are read, "
                                 "anything after them is lost.")
                       .arg(recording, aside)
                       .arg(header.records_in_file);
    else if (!header.unfinished && header.records_in_file < header.records_declared)
        notices << EDFReader::tr("The annotation file %2 of the recording %1 is cut short: the "
                                 "marks of %3 of its %4 records are read, the rest is missing.")
                       .arg(recording, aside)
                       .arg(header.records_in_file)
                       .arg(header.records_declared);
    else if (!header.unfinished && header.extra_bytes > 0)
        notices << EDFReader::tr("The annotation file %2 of the recording %1 holds more data "
                                 "than its header declares: the marks of its %3 records are "
                                 "read, the %4 bytes that follow them are left out.")
                       .arg(recording, aside)
                       .arg(header.records_declared)
                       .arg(header.extra_bytes);
    // Both lists are merged without duplicates and sorted, as recordNumbers needs them ascending.
    // Damaged records 4 and 9 with zeroed records 4 and 5 give 4, 5, 9, shown as "5-6, 10".
    QList<qint64> lost = damaged;
    for (qint64 record : zeroed) {
        if (!lost.contains(record))
            lost << record;
    }
    std::sort(lost.begin(), lost.end());
    if (lost.size() == 1)
        notices << EDFReader::tr("The annotation file %2 of the recording %1 is damaged in its "
                                 "record %3: what could not be read of its marks is left out.")
                       .arg(recording, aside)
                       .arg(lost.first() + 1);
    else if (lost.size() > 1)
        notices << EDFReader::tr("The annotation file %2 of the recording %1 is damaged in %3 "
                                 "of its records (%4): what could not be read of their marks is "
                                 "left out.")
                       .arg(recording, aside)
                       .arg(lost.size())
                       .arg(recordNumbers(lost));
    return notices;
}

// The layer's list of record numbers of an open file.
QList<qint64> recordList(int handle,
                         std::int64_t (*list)(int, std::int64_t*, std::int64_t))
{
    // The first call, without a buffer, asks for the number of entries, and the second fills a
    // buffer of that size. A negative answer counts as an empty list.
    std::vector<std::int64_t> records(
        std::size_t(std::max<std::int64_t>(0, list(handle, nullptr, 0))));
    list(handle, records.data(), std::int64_t(records.size()));
    return QList<qint64>(records.cbegin(), records.cend());
}

} // namespace

// Puts the text together anew at each call from the header and the lists stored at opening.
// Without a header it is empty, so whoever needs it has to fetch it before retire().
QString EDFReader::warning() const
{
    if (!header)
        return QString();
    QStringList notices = damageNotices(path, *header, damaged, zeroed, asideStoppedWith);
    if (header->plus_without_annotations)
        notices << (header->filetype == EDFH_FILETYPE_BDF
                        ? tr("The recording %1 is marked as BDF+ but has no annotation "
                             "signal: it is read as a plain BDF file, without annotations.")
                        : tr("The recording %1 is marked as EDF+ but has no annotation "
                             "signal: it is read as a plain EDF file, without annotations."))
                       .arg(path);
    notices += asideNotices;
    return notices.join(QLatin1Char(' '));
}

QString EDFReader::errorText() const
{
    if (opened)
        return QString();
    // After a failed open the layer leaves its negative error code in filetype. Without a header
    // the layer was not even asked, because the path was empty or missing or the reader had been
    // closed; this is told as a file that cannot be opened.
    const int code = header && header->filetype < 0 ? header->filetype : int(EDFH_ERR_OPEN);
    const QString text = QCoreApplication::translate("EdfHandleLayer", edfh_error_text(code));
    // Only a format error carries a reason. Some reasons have a place for the faulty item; testing
    // for it first keeps QString::arg from complaining about a text without one.
    if (code != EDFH_ERR_FORMAT || !header->format_fault)
        return text;
    QString why = QCoreApplication::translate("EdfHandleLayer", header->format_fault);
    if (why.contains(QLatin1String("%1")))
        why = why.arg(header->fault_item);
    return QCoreApplication::translate("EdfHandleLayer", "%1 Reason: %2.").arg(text, why);
}

// True only when a handle was open and the layer closed it without an error, so a second call
// returns false. The reader counts as closed in either case.
bool EDFReader::close()
{
    if (montage)
        montage->clearChannel();
    closed = true;
    if (handle < 0)
        return false;
    const int result = edfh_close(handle);
    // Marks the handle as gone: the read methods then refuse or give zeros, and the destructor
    // does not close it a second time.
    handle = -1;
    return result == EDFH_OK;
}

bool EDFReader::internalOpen()
{
    // A reader that gave up its handle must never take another one.
    if (closed || path.isEmpty() || !QFile::exists(path))
        return false;
    // A header left from an earlier failed try is used again, so errorText() speaks of the latest
    // one.
    if (!header)
        header = std::make_unique<edf_hdr_struct>();
    const QByteArray localPath = QFile::encodeName(path);
    if (edfh_open_read(localPath.constData(), header.get(), EDFH_ANNOTATIONS_ALL) != EDFH_OK) {
        qDebug().noquote() << openErrorText(header->filetype);
        return false;
    }
    // Kept outside the header because samples are still read through it after retire() has dropped
    // the header.
    handle = header->handle;
    unfinished = header->unfinished != 0;
    // The lists are copied while the handle is open, so that warning() can still name the records
    // after close().
    damaged = recordList(handle, edfh_damaged_records);
    zeroed = recordList(handle, edfh_zeroed_records);
    channelCount = header->data_signals;
    duration = double(header->file_duration / EDFH_TICKS_PER_SECOND);
    derivePatientInfo();
    parsePrefilters();
    if (channelCount != 0) {
        // The first signal stands for the whole file: its unit, length and rate are what
        // dimension(), lengthSamples() and samplingRate() report.
        const edf_hdr_signal& first = header->signal_info[0];
        m_dimension = utf8Field(first.unit);
        length = first.samples_in_file;
        // The record duration is in ticks. 125 samples in a record of half a second make 250 Hz. A
        // duration of 0 gives a rate of 0 instead of a division by it.
        m_samplingRate = header->record_duration > 0
                             ? float(double(first.samples_per_record)
                                     / double(header->record_duration)
                                     * double(EDFH_TICKS_PER_SECOND))
                             : 0.0f;
        montage->clearChannel();
        montage->setCurrentSampleFreq(m_samplingRate);
        for (int i = 0; i < channelCount; ++i) {
            auto* channel = new AmplifierChannel(unsigned(i), 0, ChannelType::EEG);
            const edf_hdr_signal& signal = header->signal_info[i];
            channel->setChannelName(
                QString::fromUtf8(signal.label, qsizetype(qstrnlen(signal.label, 17))));
            montage->push_back(channel);
        }
        // The recording's own marks have to be in the list first, since takeAsideAnnotations
        // compares the marks of the other file with them. A file without data signals gets
        // neither.
        takeCurrentAnnotations();
        if (header->filetype == EDFH_FILETYPE_EDFPLUS || header->filetype == EDFH_FILETYPE_BDFPLUS)
            takeAsideAnnotations();
    }
    // Comes last because takeAsideAnnotations adds to the warning. The text is tested before
    // firstWarningFor, which would otherwise mark a recording without damage as already told.
    if (!warning().isEmpty() && firstWarningFor(path))
        GlobalConsole::writeItem(warning());
    return true;
}

void EDFReader::derivePatientInfo()
{
    const edf_hdr_struct& h = *header;
    patient = PatientInfo();
    // A header divided into subfields gives the name by itself; if that is empty, the whole
    // patient field is taken.
    QString name = utf8Field(h.patient_name);
    if (name.isEmpty()) {
        name = utf8Field(h.patient);
        const QString recording = utf8Field(h.recording);
        // The decoding starts again from the raw bytes, because reading them as UTF-8 has already
        // replaced those that are not valid in it.
        if (!name.isEmpty() && recording.contains(QLatin1String("Vantrelle"), Qt::CaseInsensitive)
            && cyrillicCodec())
            name = cyrillicCodec()->toUnicode(rawField(h.patient)).trimmed();
    }
    patient.patientName = name;
    patient.patientCode = utf8Field(h.patient_code);
    patient.patientAdditional = utf8Field(h.patient_additional);
    patient.adminCode = utf8Field(h.admin_code);
    patient.equipment = utf8Field(h.equipment);
    patient.recordingAdditional = utf8Field(h.recording_additional);
    if (patient.recordingAdditional.isEmpty())
        patient.recordingAdditional = utf8Field(h.recording);

    // Two forms are understood, each with exactly three parts: numbers separated by dots, or day,
    // month name and year separated by spaces. The month is matched by its first three letters in
    // any case, so "March" gives 3. A part that is not a number becomes 0, and any other form
    // leaves the fresh PatientInfo values in place.
    const QString birth = utf8Field(h.birthdate);
    if (birth.contains(QLatin1Char('.'))) {
        const QStringList parts = birth.split(QLatin1Char('.'), TextHelper::KeepEmptyParts());
        if (parts.size() == 3) {
            patient.birthDay = toInt(parts[0]);
            patient.birthMonth = toInt(parts[1]);
            patient.birthYear = toInt(parts[2]);
        }
    } else if (birth.contains(QLatin1Char(' '))) {
        const QStringList parts = birth.split(QLatin1Char(' '), TextHelper::KeepEmptyParts());
        if (parts.size() == 3) {
            static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
            patient.birthDay = toInt(parts[0]);
            patient.birthYear = toInt(parts[2]);
            const QString month = parts[1].toLower();
            for (int m = 0; m < 12; ++m) {
                if (month.startsWith(QLatin1String(months[m]))) {
                    patient.birthMonth = m + 1;
                    break;
                }
            }
        }
    }

    // The first character decides, so "Male" and "m" give the same result. Latin and Cyrillic
    // letters and the digits 1 and 0 are accepted; anything else, an empty field included, is -1.
    QString sex = utf8Field(h.sex_copy).toLower();
    if (sex.size() > 1)
        sex.truncate(1);
    if (sex == QLatin1String("1") || sex == QLatin1String("m") || sex == QStringLiteral("м"))
        patient.sex = 1;
    else if (sex == QLatin1String("0") || sex == QLatin1String("f") || sex == QStringLiteral("ж"))
        patient.sex = 0;
    else
        patient.sex = -1;

    patient.startYear = h.start_year;
    patient.startMonth = h.start_month;
    patient.startDay = h.start_day;
    patient.startHour = h.start_hour;
    patient.startMinute = h.start_minute;
    patient.startSecond = h.start_second;
    // The first sample's part of a second, so a copy starts where the recording did.
    patient.startMillisecond = int(h.start_subsecond / 10000);
    // The header's clock is read as local time. There are 10000 subsecond units in a millisecond,
    // so 5000000 of them are 500 ms; the finer part is dropped here.
    m_startDate = QDateTime(QDate(h.start_year, h.start_month, h.start_day),
                            QTime(h.start_hour, h.start_minute, h.start_second,
                                  patient.startMillisecond),
                            Qt::LocalTime);
}

// Reads the filter text of the first signal as parts separated by spaces. "HP:0.1Hz" loses its
// unit, the text after the colon gives 0.1, and the first two characters, "HP", are the key. A
// number that cannot be read is stored as 0, and a later part with the same key replaces the
// earlier one.
void EDFReader::parsePrefilters()
{
    const edf_hdr_signal& first = header->signal_info[0];
    const QString text =
        QString::fromUtf8(first.prefilter, qsizetype(qstrnlen(first.prefilter, 81)));
    for (QString part : text.split(QLatin1Char(' '), TextHelper::KeepEmptyParts())) {
        if (part.isEmpty())
            continue;
        part.chop(2); // the unit "Hz"
        bool ok = false;
        const float value = part.section(QLatin1Char(':'), 1, 1).toFloat(&ok);
        prefilters.insert(part.left(2), ok ? value : 0.0f);
    }
}

bool EDFReader::takeCurrentAnnotations()
{
    if (handle < 0)
        return false;
    // Every annotation stands alone, as the separators of its list say.
    const qsizetype before = annotations.size();
    edf_annotation_struct annotation;
    // The layer is asked for index after index until it has no more. The marks are added to the
    // list without clearing it, and the result tells whether there were any.
    for (int i = 0; edfh_get_annotation(handle, i, &annotation) == EDFH_OK; ++i)
        annotations.append({annotation.onset, annotation.duration,
                            QString::fromUtf8(annotation.text)});
    return annotations.size() > before;
}

// Adds the marks of the annotation file once it has passed the checks in turn: it exists, it can
// be opened, it belongs to this recording and it holds no samples. A file refused leaves the
// recording's own marks as they are. Each return after the file has been opened has to close
// asideHandle first.
void EDFReader::takeAsideAnnotations()
{
    asideNotices.clear();
    asideStoppedWith.clear();
    const QString aside = EdfAnnotationFile::NameFor(path);
    // Earlier versions left the annotation file beside the recording without naming it.
    const bool unnamed = !header->names_annotation_file;
    // When the recording names no file, one that is absent or is not a pure annotation file is no
    // loss, so nothing is told. A named file that is missing is told below.
    if (unnamed
        && (aside == path || !QFileInfo(aside).isFile()
            || !EdfAnnotationFile::HoldsAnnotationsOnly(aside)))
        return;
    if (!QFileInfo(aside).isFile()) {
        asideNotices << tr("The recording %1 names the annotation file %2, which holds the "
                           "annotations its data records had no room for, but it is missing: "
                           "they are not read.")
                            .arg(path, aside);
        return;
    }
    const auto asideHeader = std::make_unique<edf_hdr_struct>();
    if (edfh_open_read(QFile::encodeName(aside).constData(), asideHeader.get(),
                       EDFH_ANNOTATIONS_ALL)
        != EDFH_OK) {
        asideNotices << tr("The annotations of %1 that its data records had no room for, in "
                           "%2, could not be read: %3")
                            .arg(path, aside,
                                 QCoreApplication::translate(
                                     "EdfHandleLayer", edfh_error_text(asideHeader->filetype)));
        return;
    }
    const int asideHandle = asideHeader->handle;
    if (unnamed) {
        // One that says itself it is a recording's annotation file needs only the
        // recording's kind and start: a tool that made the recording anonymous rewrote the
        // recording's header and with it the name, not the file's.
        const QString mismatch =
            asideHeader->is_annotation_file_of
                ? EdfAnnotationFile::NamedMismatch(*header, *asideHeader)
                : EdfAnnotationFile::UnnamedMismatch(*header, asideHandle, *asideHeader);
        // An empty text means that the two belong together; otherwise it is the reason, worded to
        // fit into the notice.
        if (!mismatch.isEmpty()) {
            asideNotices << tr("%1 lies beside the recording %2 as its annotation file would, "
                               "but the recording does not name it and %3: its marks are not "
                               "read with the recording.")
                                .arg(aside, path, mismatch);
            edfh_close(asideHandle);
            return;
        }
    }
    if (asideHeader->data_signals != 0) {
        // A file of that name with samples is a recording of its own.
        asideNotices << tr("The recording %1 names the annotation file %2, but that file holds "
                           "samples: it is a recording of its own and is not read with it.")
                            .arg(path, aside);
        edfh_close(asideHandle);
        return;
    }
    // A file the recording does not name comes through here as well, after its own test above.
    if (const QString mismatch = EdfAnnotationFile::NamedMismatch(*header, *asideHeader);
        !mismatch.isEmpty()) {
        asideNotices << tr("The recording %1 names the annotation file %2, but %3: it is "
                           "another record's, and its marks are not read with the recording.")
                            .arg(path, aside, mismatch);
        edfh_close(asideHandle);
        return;
    }
    // Told as a damaged recording is: what could not be read of it is not there.
    const bool stoppedWithRecording = asideHeader->unfinished && header->unfinished;
    // Hands the file name to damageNotices, which then tells of both open files in one notice;
    // asideDamageNotices leaves this case out in return.
    if (stoppedWithRecording)
        asideStoppedWith = aside;
    asideNotices += asideDamageNotices(path, aside, *asideHeader, stoppedWithRecording,
                                       recordList(asideHandle, edfh_damaged_records),
                                       recordList(asideHandle, edfh_zeroed_records));
    // Its onsets count from its own start, which is normally the recording's.
    const auto startOf = [](const edf_hdr_struct& h) {
        const QDateTime start(QDate(h.start_year, h.start_month, h.start_day),
                              QTime(h.start_hour, h.start_minute, h.start_second),
                              Qt::LocalTime);
        // Milliseconds are brought to units of a ten-thousandth of a millisecond, and the
        // subsecond is added in full, so that nothing is rounded.
        return start.toMSecsSinceEpoch() * 10000 + h.start_subsecond;
    };
    // Positive when the file started after the recording. If it started 2 seconds later, the shift
    // is 20000000, and a mark 5 seconds into the file lies 7 seconds into the recording.
    const qint64 shift = startOf(*asideHeader) - startOf(*header);
    // Its writer closed it with just what the records had no room for. One never closed
    // (a process killed while recording) holds what waited for a data record, some of which
    // reached the records before the kill: each of those is read once. Only the recording's
    // own marks are matched so; marks of one onset and text within either file all stay.
    std::map<std::tuple<qint64, qint64, QString>, int> held;
    // Counts how often the recording holds each mark. For a file closed properly the map stays
    // empty, so all its marks are added, even those equal to one of the recording's.
    if (asideHeader->unfinished) {
        for (const EdfAnnotation& own : std::as_const(annotations))
            ++held[{own.onset, own.duration, own.text}];
    }
    edf_annotation_struct annotation;
    for (int i = 0; edfh_get_annotation(asideHandle, i, &annotation) == EDFH_OK; ++i) {
        // The shift has to come before the comparisons below, as both the recording's duration and
        // its own marks count from the recording's start.
        EdfAnnotation read{annotation.onset + shift, annotation.duration,
                           QString::fromUtf8(annotation.text)};
        // A mark of a data record the kill took is lost with its samples, as the recording
        // says of what lies after its complete records.
        if (asideHeader->unfinished && read.onset >= header->file_duration)
            continue;
        const auto own = held.find({read.onset, read.duration, read.text});
        // Each match uses up one of the recording's marks: if the recording holds a mark twice and
        // the file three times, two are skipped and the third is added.
        if (own != held.end() && own->second > 0) {
            --own->second;
            continue;
        }
        // Goes to the end of the list, after the recording's own marks; the list is not sorted by
        // onset.
        annotations.append(read);
    }
    edfh_close(asideHandle);
}

// Gives memory back while the handle stays open: samples, names, patient data and figures remain
// available. Afterwards the annotations and warning() are empty, and channelRange() and
// channelDimension() answer as for an unknown channel. squeeze() is there because clearing alone
// need not release the storage.
void EDFReader::retire()
{
    header.reset();
    annotations.clear();
    annotations.squeeze();
}

// Gives a copy. Without a header it is all zeros but for the handle: 0 could be a real one, so -1
// says there is none.
edf_hdr_struct EDFReader::edfHeader() const
{
    if (header)
        return *header;
    edf_hdr_struct empty{};
    empty.handle = -1;
    return empty;
}

PatientInfo EDFReader::patientInfo() const
{
    return patient;
}

QDateTime EDFReader::startDate() const
{
    return m_startDate;
}

double EDFReader::getSeconds() const
{
    return duration;
}

qint64 EDFReader::lengthSamples() const
{
    return length;
}

float EDFReader::samplingRate() const
{
    return m_samplingRate;
}

int EDFReader::channelAmount() const
{
    return channelCount;
}

QString EDFReader::dimension() const
{
    return m_dimension;
}

QMap<QString, float> EDFReader::getFilters() const
{
    return prefilters;
}

QSharedPointer<Montage> EDFReader::getFileMontage() const
{
    return montage;
}

std::pair<double, double> EDFReader::channelRange(int i) const
{
    if (!header || i < 0 || i >= channelCount)
        return {0.0, 0.0};
    const edf_hdr_signal& signal = header->signal_info[i];
    // Samples are handed out with their sign turned, so the limits are negated and change places:
    // a physical range of -100 to 300 becomes -300 to 100.
    return {-signal.phys_max, -signal.phys_min};
}

QString EDFReader::channelDimension(int i) const
{
    if (!header || i < 0 || i >= channelCount)
        return QString();
    return utf8Field(header->signal_info[i].unit);
}

QString EDFReader::getChannelName(int i) const
{
    const AmplifierChannel* channel = montage ? (*montage)[i] : nullptr;
    return channel ? channel->getName() : QString();
}

// Trims each name, while getChannelName gives it as the montage has it; a search by name has to
// allow for that.
QStringList EDFReader::getChannelNames() const
{
    QStringList names;
    names.reserve(channelCount);
    for (int i = 0; i < channelCount; ++i)
        names.append(getChannelName(i).trimmed());
    return names;
}

template<typename Sample>
qint64 EDFReader::readInto(unsigned channel, qint64 first, qint64 count, Sample* out)
{
    // Seeking first makes each call independent of where the last read stopped. The result is the
    // number of samples read, fewer than asked at the end of the data, or -1 after an error.
    if (edfh_seek(handle, int(channel), first, SEEK_SET) < 0)
        return -1;
    qint64 done = 0;
    while (done < count) {
        // The layer counts in int, so a larger request goes in pieces: 3000000000 samples are read
        // as 2147483647 and then 852516353.
        const int chunk = int(std::min<qint64>(count - done, INT_MAX));
        int read = 0;
        if constexpr (std::is_same_v<Sample, float>)
            read = edfh_read_physical_float(handle, int(channel), chunk, out + done,
                                            EDF_STORED_SIGN);
        else
            read = edfh_read_physical(handle, int(channel), chunk, out + done);
        if (read < 0)
            return -1;
        // Double values get their sign turned here. The float call is given EDF_STORED_SIGN
        // instead, and its values stay as they come. A change to either has to be matched in
        // channelRange().
        if constexpr (!std::is_same_v<Sample, float>) {
            for (int k = 0; k < read; ++k)
                out[done + k] = -out[done + k];
        }
        done += read;
        // Fewer samples than asked means that the data has ended.
        if (read < chunk)
            break;
    }
    return done;
}

template<typename Sample>
QList<Sample> EDFReader::readList(unsigned channel, qint64 first, qint64 count)
{
    // The list has the requested length whatever happens, filled with zeros beforehand. Asking for
    // 1000 samples 200 before the end gives 200 samples and 800 zeros; an unknown channel or a
    // closed reader gives zeros alone, and a negative count an empty list.
    QList<Sample> result(std::max<qint64>(count, 0), Sample(0));
    if (!opened || handle < 0 || channel >= unsigned(channelCount) || count <= 0)
        return result;
    // A failed read leaves nothing but zeros.
    if (readInto(channel, first, count, result.data()) < 0)
        result.fill(Sample(0));
    return result;
}

QList<double> EDFReader::getChannelData(unsigned channel, qint64 first, qint64 count)
{
    return readList<double>(channel, first, count);
}

QList<float> EDFReader::getChannelDataFloat(unsigned channel, qint64 first, qint64 count)
{
    return readList<float>(channel, first, count);
}

// Returns 0 on success, -2 when the reader is not open or has no such channel, and -1 when the
// count is out of range or the read fails. The buffer belongs to the caller and needs room for
// count values.
int EDFReader::getChannelBuffData(unsigned channel, qint64 first, qint64 count, double* out)
{
    if (!opened || handle < 0 || channel >= unsigned(channelCount))
        return -2;
    if (count < 0 || count > INT_MAX || readInto(channel, first, count, out) < 0)
        return -1;
    return 0;
}

int EDFReader::getChannelBuffDataFloat(unsigned channel, qint64 first, qint64 count, float* out)
{
    if (!opened || handle < 0 || channel >= unsigned(channelCount))
        return -2;
    const qint64 done = count < 0 || count > INT_MAX ? -1 : readInto(channel, first, count, out);
    if (done < 0)
        return -1;
    // A read that ended early leaves the rest of the buffer untouched, so it is filled with zeros
    // here.
    std::fill(out + done, out + count, 0.0f);
    return 0;
}

// Puts the channels one after another: with a count of 500, channel 2 starts at index 1000, and
// the buffer needs room for channelCount times count values. The first channel that fails ends the
// call with -1, the ones before it already being written.
int EDFReader::getBuffData(unsigned first, qint64 count, double* out)
{
    if (!opened || handle < 0)
        return -2;
    for (int i = 0; i < channelCount; ++i) {
        if (getChannelBuffData(unsigned(i), first, count, out ? out + qsizetype(i) * count : out)
            != 0)
            return -1;
    }
    return 0;
}

void EDFReader::getAnnotationList(QList<EdfAnnotation>& list) const
{
    list = annotations;
}

QMap<qint64, QString> EDFReader::getAnnotations() const
{
    QMap<qint64, QString> map;
    for (const EdfAnnotation& annotation : annotations) {
        // Onsets become milliseconds: 12345678 gives 1234. A map holds one text per key, so a
        // second mark in the same millisecond moves on to the next free one, 1235. Keys can
        // therefore be a little late, and durations are left out; getAnnotationList() has the
        // exact values.
        qint64 key = annotation.onset / 10000;
        while (map.contains(key))
            ++key;
        map.insert(key, annotation.text);
    }
    return map;
}

QString EDFReader::infoShort() const
{
    return TextHelper::TimeToText(std::max(duration, 0.0), false) + QStringLiteral(", ")
           + QString::number(channelCount) + QStringLiteral("ch, ")
           + LanguageContext::decimalText(double(std::max(m_samplingRate, 0.0f)), 'f', 2) + tr("Hz");
}

QString EDFReader::infoFull() const
{
    // The map orders the lines by their translated names, so the order can differ from language to
    // language.
    QMap<QString, QString> entries;
    entries.insert(tr("Duration"), TextHelper::TimeToText(duration, false));
    entries.insert(tr("Channels"), QString::number(channelCount));
    entries.insert(tr("Sampling rate"),
                   LanguageContext::decimalText(double(m_samplingRate), 'f', 2) + tr("Hz"));
    entries.insert(tr("Subject"), patient.patientName);
    entries.insert(tr("Start time"), m_startDate.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    qsizetype longest = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        longest = std::max(longest, it.key().size());
    QString text;
    // The values are lined up behind the longest name. In English that is "Sampling rate" with 13
    // characters, so "Subject" with 7 gets 7 spaces after its colon.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        text += it.key() + QLatin1Char(':')
                + QString(longest - it.key().size() + 1, QLatin1Char(' '))
                + it.value() + QStringLiteral("\r\n");
    return text.trimmed();
}

EDFInfo EDFReader::fileInfo(QString filePath)
{
    EDFInfo info;
    info.path = filePath;
    if (!QFile::exists(filePath))
        return info;
    // Shared by both ways below. It alone marks the info as valid, so a file that is missing or
    // cannot be opened returns with little more than its path.
    auto fill = [&info](const EDFReader& reader) {
        info.valid = true;
        info.startDateTime = reader.startDate();
        info.channelCount = reader.channelAmount();
        info.samplingRate = reader.samplingRate();
        info.durationSeconds = float(reader.getSeconds());
        info.dimension = reader.dimension();
    };
    // The layer refuses a second handle on a file a viewer already holds open.
    if (const EDFReader* cached = EDFReaderDepo::Instance()->openedReader(filePath)) {
        // This reader belongs to its viewer, so it is asked for its figures and left open.
        fill(*cached);
        return info;
    }
    EDFReader reader(filePath);
    if (reader.open())
        fill(reader);
    reader.close();
    return info;
}

QString EDFReader::timeToText(double seconds, bool withMilliseconds)
{
    return TextHelper::TimeToText(seconds, withMilliseconds);
}
