#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class TrackRecordFile;

// Time per maze zone over a window of a recorded point file ("data.pnts"). Each
// interval between two consecutive records counts for the zone of the earlier one,
// unless it is a gap: longer than GapPeriods usual intervals, it says nothing of where
// the animal was and counts as not found.
class QuendorStats : public QObject
{
    Q_OBJECT
public:
    static constexpr int GapPeriods = 4;

    // Reads the times of every record; a missing file leaves everything empty.
    explicit QuendorStats(const QString& pointFilePath, QObject* parent = nullptr);
    ~QuendorStats() override;

    // Recounts totalMs, zoneMs and notFoundMs; fromMs below 1 means startTime, toMs below
    // 0 endTime.
    void calc(qint64 fromMs, qint64 toMs);

    bool hasFile() const { return file != nullptr; }
    // Keys whose records could not be read at construction.
    const QList<uint>& unreadKeys() const { return badKeys; }
    // What of the file is damaged, empty when it is whole.
    QString problem() const;

    qint64 startTime = 0;
    qint64 endTime = 0;
    // Times of the records read, in key order, and the key of each.
    QList<qint64> times;
    QList<uint> keys;
    qint64 totalMs = 0;
    QMap<int, qint64> zoneMs;
    // The time of intervals opened by a record without the animal.
    qint64 notFoundMs = 0;
    // notFoundMs in percent of totalMs; 0 without time.
    double notFoundPercent() const;
    // The median interval between consecutive records, 0 with fewer than two.
    qint64 usualInterval() const { return usual; }

private:
    std::unique_ptr<TrackRecordFile> file;
    QList<uint> badKeys;
    qint64 usual = 0;
};
