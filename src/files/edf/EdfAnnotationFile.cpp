#include "files/edf/EdfAnnotationFile.h"

#include "core/console/GlobalConsole.h"
#include "files/edf/EdfHandleLayer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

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
    if (header.isEmpty())
        return QString();
    QByteArray field = header.mid(88, 80).trimmed();
    const QByteArray aside = QByteArray(" ") + EDFH_ANNOTATION_FILE_MARK;
    if (field.endsWith(aside))
        field.chop(aside.size());
    if (!field.startsWith("Startdate ") || !field.endsWith(QByteArray(" ") + EDFH_RAW_FILE_MARK))
        return QString();
    const QFileInfo info(recording);
    const QString raw = info.path() + QLatin1Char('/') + info.completeBaseName()
                        + QStringLiteral(".bdf");
    if (raw == recording)
        return QString();
    QFile rawFile(raw);
    if (!rawFile.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray rawHeader = rawFile.read(MainHeaderBytes);
    // Written beside it from the same start.
    return rawHeader.size() == MainHeaderBytes && rawHeader.startsWith("\xff" "BIOSEMI")
                   && rawHeader.mid(168, 16) == header.mid(168, 16)
               ? raw
               : QString();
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
