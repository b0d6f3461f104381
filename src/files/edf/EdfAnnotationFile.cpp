#include "files/edf/EdfAnnotationFile.h"

#include "core/console/GlobalConsole.h"
#include "files/edf/EdfHandleLayer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int MainHeaderBytes = 256;

// The main header of an EDF+ or BDF+ file; empty for anything else.
QByteArray plusHeader(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(MainHeaderBytes);
    if (header.size() < MainHeaderBytes)
        return {};
    const QByteArray reserved = header.mid(192, 4);
    const bool edf = header.startsWith("0       ") && reserved == "EDF+";
    const bool bdf = header.startsWith("\xff" "BIOSEMI") && reserved == "BDF+";
    return edf || bdf ? header : QByteArray();
}

// Whether the recording field of a main header ends with the mark, before the annotation
// file's mark where that follows it.
bool hasFieldMark(const QByteArray& header, const char* mark)
{
    QByteArray field = header.mid(88, 80).trimmed();
    const QByteArray aside = QByteArray(" ") + EDFH_ANNOTATION_FILE_MARK;
    if (field.endsWith(aside))
        field.chop(aside.size());
    return field.startsWith("Startdate ") && field.endsWith(QByteArray(" ") + mark);
}

// Ticks of a data record of the file, 0 when it has none.
qint64 recordTicks(const QByteArray& header)
{
    bool ok = false;
    const double seconds = header.mid(244, 8).trimmed().toDouble(&ok);
    return ok && seconds > 0 ? qint64(seconds * double(EDFH_TICKS_PER_SECOND) + 0.5) : 0;
}

// The start of an EDF+ or BDF+ file in ticks, to the part of a second: the header's date and
// time, and the offset of its first data record's time-keeping annotation. Read as bytes:
// the file may be open in a viewer or being written, and the layer opens a file once.
// -1 when the header's date or time cannot be read.
qint64 startTicks(QFile& file, const QByteArray& header)
{
    const QDate date = QDate::fromString(QString::fromLatin1(header.mid(168, 8)),
                                         QStringLiteral("dd.MM.yy"));
    const QTime time = QTime::fromString(QString::fromLatin1(header.mid(176, 8)),
                                         QStringLiteral("hh.mm.ss"));
    if (!date.isValid() || !time.isValid())
        return -1;
    // Two-digit years as EDF counts them: 1985 to 2084.
    const int year = date.year() % 100 + (date.year() % 100 >= 85 ? 1900 : 2000);
    const qint64 seconds = QDateTime(QDate(year, date.month(), date.day()), time, Qt::UTC)
                               .toSecsSinceEpoch();
    const qint64 whole = seconds * EDFH_TICKS_PER_SECOND;
    bool ok = false;
    const int headerBytes = header.mid(184, 8).trimmed().toInt(&ok);
    const int signalCount = header.mid(252, 4).trimmed().toInt(&ok);
    if (!ok || signalCount < 1 || signalCount > EDFH_MAX_SIGNALS
        || headerBytes != MainHeaderBytes * (signalCount + 1) || !file.seek(MainHeaderBytes))
        return whole;
    const QByteArray signalHeaders = file.read(qint64(signalCount) * 256);
    if (signalHeaders.size() != signalCount * 256)
        return whole;
    const int sampleBytes = header.startsWith('0') ? 2 : 3;
    const QByteArray label = sampleBytes == 2 ? "EDF Annotations " : "BDF Annotations ";
    qint64 offset = 0;
    for (int i = 0; i < signalCount; ++i) {
        const int samples =
            signalHeaders.mid(signalCount * 216 + i * 8, 8).trimmed().toInt(&ok);
        if (!ok || samples < 1)
            return whole;
        if (signalHeaders.mid(i * 16, 16) != label) {
            offset += qint64(samples) * sampleBytes;
            continue;
        }
        // "+0.25" then 20 20: the first record begins that far after the header's second.
        if (!file.seek(headerBytes + offset))
            return whole;
        const QByteArray tal = file.read(std::min(samples * sampleBytes, 40));
        const int end = tal.indexOf('\x14');
        if (end < 2 || tal.at(0) != '+')
            return whole;
        const QByteArray onset = tal.mid(1, end - 1);
        const int point = onset.indexOf('.');
        const QByteArray fraction = point < 0 ? QByteArray() : onset.mid(point + 1, 7);
        const qint64 after = onset.left(point < 0 ? onset.size() : point).toLongLong(&ok);
        if (!ok)
            return whole;
        qint64 ticks = 0;
        for (int d = 0; d < 7; ++d)
            ticks = ticks * 10 + (d < fraction.size() ? fraction.at(d) - '0' : 0);
        return whole + after * EDFH_TICKS_PER_SECOND + ticks;
    }
    return whole;
}

// An open file's header, closed with it.
struct OpenRead
{
    explicit OpenRead(const QString& path, int mode)
        : header(std::make_unique<edf_hdr_struct>())
    {
        if (edfh_open_read(QFile::encodeName(path).constData(), header.get(), mode) != EDFH_OK)
            header.reset();
    }
    ~OpenRead()
    {
        if (header)
            edfh_close(header->handle);
    }
    OpenRead(const OpenRead&) = delete;
    OpenRead& operator=(const OpenRead&) = delete;
    std::unique_ptr<edf_hdr_struct> header;
};

} // namespace

QString EdfAnnotationFile::NameFor(const QString& recording)
{
    return QFile::decodeName(QByteArray::fromStdString(
        edfh_annotation_file(QFile::encodeName(recording).toStdString())));
}

QString EdfAnnotationFile::PathFor(const QString& recording)
{
    QFile file(recording);
    const QByteArray header = plusHeader(file);
    if (header.isEmpty())
        return QString();
    // The recording field ends with the mark: after its subfields, a blank and the mark.
    const QByteArray field = header.mid(88, 80).trimmed();
    const QByteArray mark(EDFH_ANNOTATION_FILE_MARK);
    if (!field.startsWith("Startdate ") || !field.endsWith(" " + mark))
        return QString();
    return NameFor(recording);
}

QString EdfAnnotationFile::RawFileOf(const QString& recording)
{
    QFile file(recording);
    const QByteArray header = plusHeader(file);
    if (!header.startsWith('0'))
        return QString();
    const QFileInfo info(recording);
    const QString raw = info.path() + QLatin1Char('/') + info.completeBaseName()
                        + QStringLiteral(".bdf");
    if (raw == recording)
        return QString();
    QFile rawFile(raw);
    const QByteArray rawHeader = plusHeader(rawFile);
    if (!rawHeader.startsWith('\xff'))
        return QString();
    // The recording names it, or it says itself it is the recording's: a tool that makes
    // the recording anonymous may have rewritten the recording's field, never this one's.
    if (!hasFieldMark(header, EDFH_RAW_FILE_MARK) && !hasFieldMark(rawHeader, EDFH_OWN_RAW_FILE_MARK))
        return QString();
    // Written beside it from the same samples: each writer takes its start from the first
    // block it is given, so the two lie apart by the moments between the two calls, and may
    // lie either side of a second's boundary. Another recording started a record later.
    const qint64 own = startTicks(file, header);
    const qint64 its = startTicks(rawFile, rawHeader);
    const qint64 apart = std::max<qint64>(recordTicks(header), 1);
    return own >= 0 && its >= 0 && std::abs(own - its) < apart ? raw : QString();
}

bool EdfAnnotationFile::HoldsAnnotationsOnly(const QString& path)
{
    QFile file(path);
    const QByteArray header = plusHeader(file);
    if (header.isEmpty())
        return false;
    bool ok = false;
    const int signalCount = header.mid(252, 4).trimmed().toInt(&ok);
    if (!ok || signalCount < 1 || signalCount > EDFH_MAX_SIGNALS)
        return false;
    const QByteArray labels = file.read(qint64(signalCount) * 16);
    if (labels.size() != signalCount * 16)
        return false;
    const QByteArray label = header.startsWith('0') ? "EDF Annotations " : "BDF Annotations ";
    for (int i = 0; i < signalCount; ++i) {
        if (labels.mid(i * 16, 16) != label)
            return false;
    }
    return true;
}

QString EdfAnnotationFile::CompanionOf(const QString& recording)
{
    const QString named = PathFor(recording);
    if (!named.isEmpty()) {
        if (named == recording || !QFileInfo(named).isFile() || !HoldsAnnotationsOnly(named))
            return QString();
        // Read as bytes: the recording may be open in a viewer, and the layer opens a file
        // once. Its start date and time, and its kind, are the recording's; the reader
        // checks the part of a second too.
        QFile own(recording);
        QFile aside(named);
        const QByteArray ownHeader = plusHeader(own);
        const QByteArray asideHeader = plusHeader(aside);
        return ownHeader.left(8) == asideHeader.left(8)
                       && ownHeader.mid(168, 16) == asideHeader.mid(168, 16)
                   ? named
                   : QString();
    }
    const QString unnamed = NameFor(recording);
    if (unnamed == recording || !QFileInfo(unnamed).isFile() || !HoldsAnnotationsOnly(unnamed))
        return QString();
    {
        // One that says itself it is a recording's annotation file is this one's when it
        // has its kind and its start, to the part of a second: the recording no longer names
        // it when a tool rewrote its header.
        QFile own(recording);
        QFile aside(unnamed);
        const QByteArray ownHeader = plusHeader(own);
        const QByteArray asideHeader = plusHeader(aside);
        if (hasFieldMark(asideHeader, EDFH_OWN_ANNOTATION_FILE_MARK)) {
            const qint64 start = startTicks(own, ownHeader);
            return ownHeader.left(8) == asideHeader.left(8) && start >= 0
                           && start == startTicks(aside, asideHeader)
                       ? unnamed
                       : QString();
        }
    }
    const OpenRead own(recording, EDFH_ANNOTATIONS_NONE);
    const OpenRead aside(unnamed, EDFH_ANNOTATIONS_ALL);
    return own.header && aside.header
                   && UnnamedMismatch(*own.header, aside.header->handle, *aside.header).isEmpty()
               ? unnamed
               : QString();
}

QString EdfAnnotationFile::NamedMismatch(const edf_hdr_struct& recording,
                                         const edf_hdr_struct& file)
{
    if (file.data_signals != 0)
        return tr("it holds samples: it is a recording of its own");
    if (file.filetype != recording.filetype)
        return tr("it is not of the recording's kind (EDF+ or BDF+)");
    // The writer copies the start, to the tick, from the recording.
    if (file.start_year != recording.start_year || file.start_month != recording.start_month
        || file.start_day != recording.start_day || file.start_hour != recording.start_hour
        || file.start_minute != recording.start_minute
        || file.start_second != recording.start_second
        || file.start_subsecond != recording.start_subsecond)
        return tr("it starts at another time than the recording");
    return QString();
}

QString EdfAnnotationFile::UnnamedMismatch(const edf_hdr_struct& recording, int fileHandle,
                                           const edf_hdr_struct& file)
{
    if (const QString named = NamedMismatch(recording, file); !named.isEmpty())
        return named;
    // ...and every subfield of the patient and recording fields.
    const auto same = [](const char* a, const char* b) { return std::strcmp(a, b) == 0; };
    if (!same(file.patient_code, recording.patient_code) || !same(file.sex, recording.sex)
        || !same(file.birthdate, recording.birthdate)
        || !same(file.patient_name, recording.patient_name)
        || !same(file.patient_additional, recording.patient_additional))
        return tr("it names another patient than the recording");
    if (!same(file.admin_code, recording.admin_code)
        || !same(file.technician, recording.technician)
        || !same(file.equipment, recording.equipment)
        || !same(file.recording_additional, recording.recording_additional))
        return tr("its recording field is not the recording's");
    // A mark sent at the stop may lie in the last data record, which a file cut at its
    // samples' end may hold only in part: one record's time past the end is still the
    // recording's, nothing later.
    const std::int64_t end = recording.file_duration + recording.record_duration;
    edf_annotation_struct annotation;
    for (int i = 0; edfh_get_annotation(fileHandle, i, &annotation) == EDFH_OK; ++i) {
        if (annotation.onset < 0 || annotation.onset > end)
            return tr("it holds marks outside the recording's time");
    }
    return QString();
}

bool EdfAnnotationFile::IsCompanionSuffix(const QString& suffix)
{
    return suffix.compare(QLatin1String("-annotations.edf"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("-annotations.bdf"), Qt::CaseInsensitive) == 0;
}

bool EdfAnnotationFile::Rename(const QString& from, const QString& to)
{
    const QString fromAside = CompanionOf(from);
    const QString toAside = NameFor(to);
    // Nothing at either target is replaced: a file there is another's.
    if (QFileInfo::exists(to) || (!fromAside.isEmpty() && QFileInfo::exists(toAside)))
        return false;
    if (!QFile::rename(from, to))
        return false;
    if (fromAside.isEmpty() || QFile::rename(fromAside, toAside))
        return true;
    // The two stay together under the old names.
    if (!QFile::rename(to, from))
        GlobalConsole::writeItem(
            QCoreApplication::translate("EdfAnnotationFile",
                                        "%1 was renamed to %2, but its annotation file %3 "
                                        "could not follow it, nor could it get its name back.")
                .arg(from, to, fromAside));
    return false;
}

bool EdfAnnotationFile::Remove(const QString& recording)
{
    const QString aside = CompanionOf(recording);
    const bool removed = !QFile::exists(recording) || QFile::remove(recording);
    return (aside.isEmpty() || !QFile::exists(aside) || QFile::remove(aside)) && removed;
}
