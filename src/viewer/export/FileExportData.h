#pragma once

#include <QObject>

class EDFReader;
#include <QString>
#include <QStringList>

// One recorded file offered to the table export: what its header says, and whether the
// person ticked it.
class FileExportData : public QObject
{
    Q_OBJECT
public:
    // The key under which exports hold the file's reader.
    static inline const QString ReaderKey = QStringLiteral("export");

    explicit FileExportData(QObject* parent = nullptr) : QObject(parent) {}

    // The file's row when it opens with channels, a duration and a sampling rate, else
    // null. The reader is given back before this returns.
    static FileExportData* Read(const QString& path, QObject* parent = nullptr);
    // Where the samples of an open file end: a writer that stops within a data record
    // fills the rest of it with zeros, which are no samples. Only that record is looked
    // at, so a flat line earlier on stays.
    static double HeldSeconds(EDFReader& reader);

    // The samples and marks it holds end there.
    double endSeconds() const;
    // Ticked, with a rate and channels.
    bool exportable() const { return selected && samplingRate > 0 && !channelNames.isEmpty(); }

    QString path;
    // The file name without its last suffix.
    QString name;
    bool selected = true;
    // The length of its data records.
    double durationSeconds = 0;
    // Where its samples end: its length less the zeros that fill its last data record when
    // the recording stopped within it; negative while unknown (its whole length then).
    double heldSeconds = -1;
    // The onset of its last annotation; negative without any.
    double lastMarkSeconds = -1;
    double samplingRate = 0;
    QStringList channelNames;
};
