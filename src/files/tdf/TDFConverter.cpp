/*
 * Copies a recording into a text table block by block: RecordingPass takes the samples from the
 * reader and hands each block to TextDataFile. The target path is settled first and the recording
 * checked next, before the target is created or emptied. A failed pass or close removes the
 * target.
 */
#include "files/tdf/TDFConverter.h"

#include "files/edf/EDFReader.h"
#include "files/edf/HeldReader.h"
#include "files/edf/RecordingPass.h"
#include "files/tdf/TextDataFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

const QString TDFConverter::CacheKey = QStringLiteral("tdf");

namespace {

const QString EdfSuffix = QStringLiteral(".edf");
const QString TdfSuffix = QStringLiteral(".tdf");

// Only the file's own suffix is replaced: ".edf" inside a folder name is no suffix.
QString targetPath(const QString& edfPath, QString tdfPath)
{
    if (tdfPath.isEmpty()) {
        tdfPath = edfPath;
        // For rec.edf, 7 characters long, the 4 from position 3 are replaced.
        if (tdfPath.endsWith(EdfSuffix, Qt::CaseInsensitive))
            tdfPath.replace(tdfPath.size() - EdfSuffix.size(), EdfSuffix.size(), TdfSuffix);
    }
    // Comparing QFileInfo also catches another spelling of the same path; opening the target would
    // otherwise empty the recording being read.
    if (tdfPath == edfPath || QFileInfo(tdfPath) == QFileInfo(edfPath))
        tdfPath += TdfSuffix;
    return tdfPath;
}

} // namespace

bool TDFConverter::convert(QString edfPath, QString tdfPath)
{
    if (!QFileInfo::exists(edfPath))
        return false;
    tdfPath = targetPath(edfPath, tdfPath);
    HeldReader reader(edfPath, CacheKey);
    QString why;
    if (!reader || RecordingPass::blockSize(reader.get(), &why) <= 0) {
        if (reader)
            qDebug().noquote() << "TDFConverter: cannot convert" << edfPath << "-" << why;
        return false;
    }
    TextDataFile target(tdfPath);
    if (!target.openForWrite(reader->getChannelNames(), double(reader->samplingRate()))) {
        QFile::remove(tdfPath);
        return false;
    }
    // gain 1: the reader's samples as they are; the text file negates them once more.
    const bool written =
        RecordingPass::run(reader.get(), 1.0, [&target](QList<QList<float>>& block) {
            return target.writeMultiSamples(block);
        });
    // Closed even after a failed pass, so that the file is released before it is removed.
    const bool closed = target.close();
    if (!written || !closed) {
        qDebug().noquote() << "TDFConverter: cannot write" << tdfPath << ", removed";
        QFile::remove(tdfPath);
        return false;
    }
    return true;
}
