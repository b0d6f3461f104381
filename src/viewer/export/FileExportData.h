#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class EDFReader;
struct edf_hdr_struct;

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

    // Where its samples end in a record whose Duration is recordSeconds (0: unknown: the
    // Duration of the record description beside the file that names it, if any). The
    // samples are those its header counts; a Duration within its last data record says
    // where the recording stopped, so the zeros the writer filled the record with are
    // no samples. A Duration further back cuts only stored zeros that end the file: the
    // records of zeros a writer adds after the samples to hold late marks. A Duration
    // that would cut any other sample (a description of another record), or a longer
    // one, changes nothing: a real sample is never dropped, whatever its value.
    double samplesEndSeconds(double recordSeconds) const;
    // How far back from its end a file is looked through for the zeros that end it: the
    // records a writer may add for late marks and the one it fills up.
    static constexpr double ZeroTailSeconds = 62;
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
    // Where the stored zeros that end the file begin, in every channel, looked for in its
    // last ZeroTailSeconds; negative while unknown.
    double zerosFromSeconds = -1;
    // The Duration of the record description in the file's folder that names it; 0 when
    // none does.
    double describedSeconds = 0;
    double samplingRate = 0;
    QStringList channelNames;

private:
    // The first of the stored zeros that end the file in every channel, looked for in its
    // last ZeroTailSeconds; -1 when it could not be read.
    static qint64 zeroTailStart(EDFReader& reader, const edf_hdr_struct& header);
    // The Duration of the one record description in the file's folder, when that names the
    // file or the file it accompanies; else 0.
    static double describedDuration(const QString& path);
};
