#include "files/edf/EdfAnnotationFile.h"

#include "core/console/GlobalConsole.h"
#include "files/edf/EdfHandleLayer.h"

#include <QCoreApplication>
#include <QFile>

QString EdfAnnotationFile::PathFor(const QString& recording)
{
    return QFile::decodeName(QByteArray::fromStdString(
        edfh_annotation_file(QFile::encodeName(recording).toStdString())));
}

bool EdfAnnotationFile::IsCompanionSuffix(const QString& suffix)
{
    return suffix.compare(QLatin1String("-annotations.edf"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("-annotations.bdf"), Qt::CaseInsensitive) == 0;
}

bool EdfAnnotationFile::Rename(const QString& from, const QString& to)
{
    if (!QFile::rename(from, to))
        return false;
    const QString fromAside = PathFor(from);
    const QString toAside = PathFor(to);
    QFile::remove(toAside);
    if (QFile::exists(fromAside) && !QFile::rename(fromAside, toAside))
        GlobalConsole::writeItem(
            QCoreApplication::translate("EdfAnnotationFile",
                                        "The marks of %1 stay in %2: they could not be moved "
                                        "to %3.")
                .arg(to, fromAside, toAside));
    return true;
}

bool EdfAnnotationFile::Remove(const QString& recording)
{
    const QString aside = PathFor(recording);
    const bool removed = !QFile::exists(recording) || QFile::remove(recording);
    return (!QFile::exists(aside) || QFile::remove(aside)) && removed;
}
