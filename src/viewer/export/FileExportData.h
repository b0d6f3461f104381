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

    // Ticked, with a rate and channels.
    bool exportable() const { return selected && samplingRate > 0 && !channelNames.isEmpty(); }

    QString path;
    // The file name without its last suffix.
    QString name;
    bool selected = true;
    double durationSeconds = 0;
    double samplingRate = 0;
    QStringList channelNames;
};
