#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TrackRecordFile;

// Time per maze zone over a window of a recorded point file ("data.pnts"). Each
// interval between two consecutive records counts for the zone of the earlier one,
// unless it is a gap: longer than GapPeriods of the frame periods the camera delivered
// around it, it says nothing of where the animal was and counts as not found. A camera
// that slows down, or hands its frames over in bursts, delivers a stream, not gaps.
class QuendorStats : public QObject
{
    Q_OBJECT
public:
    static constexpr int GapPeriods = 4;
    // Intervals on each side of one that, with it, tell the camera's period around it.
    static constexpr int GapWindow = 8;

    // The camera's frame period over the given intervals between its frames: their mean,
    // the time they span over the frames delivered in it, which a burst of frames and the
    // pause after it keep together. 0 without intervals.
    static qint64 deliveredPeriod(const qint64* intervals, int count);
    // Whether no frame for dt is a gap in a stream delivered at period.
    static bool isGap(qint64 dt, qint64 period) { return period > 0 && dt > GapPeriods * period; }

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
    // Whether the interval ending at times[i] is a gap: longer than GapPeriods of the
    // period delivered over it and the GapWindow intervals on each side.
    std::vector<bool> gapTo;
    qint64 usual = 0;
};
