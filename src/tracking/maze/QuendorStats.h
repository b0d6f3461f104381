#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

class TrackRecordFile;

// Time per maze zone over a window of a recorded point file ("data.pnts"). Each
// interval between two consecutive records counts for the zone of the earlier one,
// unless it is a gap: longer than GapPeriods of the camera's frame period, it says
// nothing of where the animal was and counts as not found. The period is the longer of
// what the camera was set to give (its nominal rate, kept in the record's experiment
// file) and what it delivered around the interval, so that a camera that slows down, or
// hands its frames over in bursts, delivers a stream, not gaps.
class QuendorStats : public QObject
{
    Q_OBJECT
public:
    // A burst of four frames leaves four periods between bursts, and jitter more.
    static constexpr int GapPeriods = 6;
    // Intervals on each side of one that, with it, tell the camera's period around it.
    static constexpr int GapWindow = 8;
    // Nominal rates outside these frames a second say nothing of the camera.
    static constexpr double LowestRate = 0.1;
    static constexpr double HighestRate = 1000;

    // The camera's frame period over the given intervals between its frames: their mean,
    // the time they span over the frames delivered in it, which a burst of frames and the
    // pause after it keep together. 0 without intervals.
    static qint64 deliveredPeriod(const qint64* intervals, int count);
    // The period of a nominal rate in frames a second, 0 when the rate says nothing.
    static qint64 nominalPeriod(double framesPerSecond);
    // Whether no frame for dt is a gap in a stream delivered at period from a camera of
    // the nominal period (0 when unknown): longer than GapPeriods of the longer of both.
    static bool isGap(qint64 dt, qint64 period, qint64 nominal = 0)
    {
        const qint64 allowed = std::max(period, nominal);
        return allowed > 0 && dt > GapPeriods * allowed;
    }

    // Reads the times of every record, and the camera's nominal rate from the experiment
    // file beside it; a missing file leaves everything empty.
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
    // The camera's nominal frame period the record tells, 0 when it does not.
    qint64 cameraPeriod() const { return nominal; }

private:
    std::unique_ptr<TrackRecordFile> file;
    QList<uint> badKeys;
    // Whether the interval ending at times[i] is a gap: longer than GapPeriods of the
    // nominal period and of the period delivered over it and the GapWindow intervals on
    // each side, it counting there for no more than the longest of those.
    std::vector<bool> gapTo;
    qint64 usual = 0;
    qint64 nominal = 0;
};
