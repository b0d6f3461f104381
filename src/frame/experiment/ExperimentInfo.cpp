/*
 * Turns the line lists of an experiment description into files that exist inside its folder, and
 * appends event lines to the log beside it. Records and media are each stored as one text with an
 * entry per line, so reading parses that text and replacing or toggling entries joins it again.
 * The folder and log paths derive from the settings' own file path; while that is empty, nothing
 * resolves and nothing is logged.
 */
#include "frame/experiment/ExperimentInfo.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

const QString ExperimentInfo::Extension = QStringLiteral("exml");

ExperimentInfo::ExperimentInfo(QString filePath, QObject* parent)
    : NTSettings(filePath, true, parent, XML)
{
    // Default and value are the same moment.
    DateTimeDefault_ = DateTime_;
}

// Trimming each line also removes the CR of CR LF text: "a\r\n\r\n b" gives "a" and "b". An empty
// text gives an empty list.
QStringList ExperimentInfo::ParseList(const QString& text)
{
    QStringList entries;
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

void ExperimentInfo::setRecordList(QStringList list)
{
    setRecords(list.join(QLatin1Char('\n')));
}

bool ExperimentInfo::toggleMedia(QString item, bool add)
{
    QStringList list = mediaList();
    // Without a change the setter is not called, so the stored text keeps its exact form.
    if (!toogleItemInStringList(list, item, add))
        return false;
    setMedia(list.join(QLatin1Char('\n')));
    return true;
}

QString ExperimentInfo::recordFolder() const
{
    const QString path = getFilepath();
    if (path.isEmpty())
        return QString();
    return QFileInfo(path).absolutePath() + QLatin1Char('/');
}

QString ExperimentInfo::logPath() const
{
    const QString path = getFilepath();
    if (path.isEmpty())
        return QString();
    const QString suffix = QLatin1Char('.') + Extension;
    // The comparison is case-sensitive: "/r/a.exml" loses its last five characters and becomes
    // "/r/a.log", while "/r/a.EXML" becomes "/r/a.EXML.log".
    if (path.endsWith(suffix))
        return path.left(path.size() - suffix.size()) + QStringLiteral(".log");
    return path + QStringLiteral(".log");
}

bool ExperimentInfo::appendLog(QString text, QString detail, qint64 timeMs)
{
    const QString path = logPath();
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qDebug() << "Cannot append to the event log" << path << file.errorString();
        return false;
    }
    if (timeMs < 0)
        timeMs = QDateTime::currentMSecsSinceEpoch();
    QString line = QString::number(timeMs) + QLatin1Char('\t') + text;
    if (!detail.isEmpty())
        line += QLatin1Char('\t') + detail;
    // The file is opened without text mode, so this line end is written unchanged on every
    // platform.
    line += QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();
    // The count is compared in UTF-8 bytes, which can exceed the number of characters.
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written)
        qDebug() << "Event not fully written to" << path << file.errorString();
    return written;
}

QString ExperimentInfo::ResolveInFolder(const QString& folder, const QString& entry)
{
    // Entries written on another system may carry backslashes.
    QString file = entry.section(QLatin1Char('|'), 0, 0).trimmed();
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (file.isEmpty())
        return QString();
    // The canonical form has links resolved and no trailing slash, as the prefix test below needs;
    // it is empty when the folder does not exist.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return QString();

    // Outside Windows, Qt does not take "C:/x" for an absolute path, so drive letters are matched
    // separately.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
    QStringList candidates;
    if (QDir::isAbsolutePath(file) || drive.match(file).hasMatch()) {
        // "D:\old\a.edf|Left" is tried as "D:/old/a.edf", then as "a.edf" directly in the folder.
        candidates << file << root + QLatin1Char('/') + file.section(QLatin1Char('/'), -1);
    } else {
        candidates << root + QLatin1Char('/') + file;
    }
    for (const QString& candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (!info.isFile())
            continue;
        const QString real = info.canonicalFilePath();
        // The added slash keeps a sibling out: with root "/rec/a", the file "/rec/ab/x.edf" does
        // not match.
        if (real.startsWith(root + QLatin1Char('/')))
            return real;
    }
    return QString();
}

QStringList ExperimentInfo::resolveAll(const QStringList& entries) const
{
    const QString folder = recordFolder();
    QStringList files;
    for (const QString& entry : entries) {
        const QString path = ResolveInFolder(folder, entry);
        if (!path.isEmpty())
            files << path;
    }
    return files;
}

QStringList ExperimentInfo::recordFiles() const
{
    return resolveAll(recordList());
}

QStringList ExperimentInfo::mediaFiles() const
{
    return resolveAll(mediaList());
}

QString ExperimentInfo::folderGoneText(const QString& folder) const
{
    return tr("The record's folder %1 is gone (moved or deleted), so the change to its "
              "description could not be saved.")
        .arg(folder);
}
