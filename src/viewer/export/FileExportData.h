#pragma once

#include <QObject>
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

    // Where its samples end in a record whose Duration is recordSeconds (0: unknown). The
    // samples are those its header counts; a Duration within its last data record says
    // where the recording stopped, so the zeros the writer filled the record with are
    // no samples. A Duration further off (a description of another record, or a longer
    // one) changes nothing: a real sample is never dropped, whatever its value.
    double samplesEndSeconds(double recordSeconds) const;
    // Ticked, with a rate and channels.
    bool exportable() const { return selected && samplingRate > 0 && !channelNames.isEmpty(); }

    QString path;
    // The file name without its last suffix.
    QString name;
    bool selected = true;
    // Its length in whole seconds, as the table shows it.
    double durationSeconds = 0;
    // Where its samples end: the samples its header counts (data records times samples
    // per record) over its rate; negative while unknown (durationSeconds then).
    double heldSeconds = -1;
    // The length of one of its data records.
    double dataRecordSeconds = 1;
    double samplingRate = 0;
    QStringList channelNames;
};
