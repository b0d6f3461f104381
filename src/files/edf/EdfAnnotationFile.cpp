#include "files/edf/EdfAnnotationFile.h"

#include "core/console/GlobalConsole.h"
#include "files/edf/EdfHandleLayer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstring>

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
    return !named.isEmpty() && QFileInfo(named).isFile() && HoldsAnnotationsOnly(named)
               ? named
               : QString();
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
