#pragma once

#include "core/settings/NTSettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The experiment description of a record folder ("Experiment.exml"): when and
// how long it was recorded, its title and subject, and the recording and media
// files it holds. Beside it, a plain-text event log with the suffix ".log".
//
// Record folders travel between computers, so the files an entry names are
// only ever looked up inside the description's own folder.
class ExperimentInfo : public NTSettings
{
    Q_OBJECT

    NT_SETTING(QDateTime, DateTime, QDateTime::currentDateTime())
    NT_SETTING(double, Duration, 0)
    NT_SETTING(double, MaxDuration, -1)
    NT_SETTING(QString, Title, "")
    NT_SETTING(QString, Comment, "")
    NT_SETTING(QString, SubjectGuid, "")
    NT_SETTING(QString, Records, "")
    NT_SETTING(QString, Media, "")
    NT_SETTING(bool, HasStimPack, false)

public:
    // The description's file suffix, without dot.
    static const QString Extension;

    // Autosaving XML; does not read the file, a reader calls reload().
    explicit ExperimentInfo(QString filePath, QObject* parent = nullptr);

    QStringList recordList() const { return ParseList(getRecords()); }
    void setRecordList(QStringList list);
    QStringList mediaList() const { return ParseList(getMedia()); }
    // Adds or removes one media entry; true when the list changed.
    bool toggleMedia(QString item, bool add);

    // The folder of the description, ending with "/".
    QString recordFolder() const;
    // The description's path with its final ".exml" replaced by ".log"; a path
    // without that suffix gets ".log" appended, so the log never overwrites it.
    QString logPath() const;
    // Appends one event line (milliseconds since the epoch, TAB, text, and TAB
    // and detail when there is one, CR LF); a negative time means now.
    bool appendLog(QString text, QString detail = QString(), qint64 timeMs = -1);

    // The existing files inside the record folder that the entries name, in
    // entry order; entries naming nothing there are skipped.
    QStringList recordFiles() const;
    QStringList mediaFiles() const;

    // The trimmed, non-empty lines of a list text.
    static QStringList ParseList(const QString& text);
    // The file an entry (a path, optionally followed by "|" and labels) names
    // inside the folder: a relative path below the folder, or an absolute path
    // that lies in it, else the absolute path's file name in the folder. Empty
    // when that is no existing file inside the folder (".." and links out too).
    static QString ResolveInFolder(const QString& folder, const QString& entry);

private:
    QStringList resolveAll(const QStringList& entries) const;

protected:
    QString folderGoneText(const QString& folder) const override;
};
