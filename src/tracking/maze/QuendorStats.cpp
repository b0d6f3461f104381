#include "tracking/maze/QuendorStats.h"

#include "tracking/files/TrackPointRecord.h"
#include "tracking/files/TrackRecordFile.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

constexpr int ZoneCount = 4;

}

QuendorStats::QuendorStats(const QString& pointFilePath, QObject* parent) : QObject(parent)
{
    if (!QFileInfo::exists(pointFilePath))
        return;
    file = std::make_unique<TrackRecordFile>(pointFilePath, true);
    const uint count = file->count();
    if (count <= 1)
        return;
    TrackPointRecord record;
    if (!file->read(1, record)) {
        qDebug() << "bad" << 0;
        return;
    }
    startTime = record.timeMs;
    for (uint key = 1; key <= count; ++key) {
        if (file->read(key, record)) {
            times << record.timeMs;
            keys << key;
        } else {
            qDebug() << "bad!" << key;
            badKeys << key;
        }
    }
    if (!times.isEmpty())
        endTime = times.last();
    std::vector<qint64> intervals;
    intervals.reserve(size_t(std::max<qsizetype>(0, times.size() - 1)));
    for (qsizetype i = 1; i < times.size(); ++i)
        intervals.push_back(times[i] - times[i - 1]);
    if (!intervals.empty()) {
        // The lower middle of an even count: of two intervals the shorter is the frames'.
        const auto middle = intervals.begin() + qsizetype((intervals.size() - 1) / 2);
        std::nth_element(intervals.begin(), middle, intervals.end());
        usual = *middle;
    }
}

QuendorStats::~QuendorStats() = default;

QString QuendorStats::problem() const
{
    return file ? file->problem() : QString();
}

double QuendorStats::notFoundPercent() const
{
    return totalMs > 0 ? 100.0 * double(notFoundMs) / double(totalMs) : 0.0;
}

void QuendorStats::calc(qint64 fromMs, qint64 toMs)
{
    totalMs = 0;
    notFoundMs = 0;
    zoneMs.clear();
    if (!file)
        return;
    if (fromMs < 1)
        fromMs = startTime;
    if (toMs < 0)
        toMs = endTime;
    for (int zone = 0; zone < ZoneCount; ++zone)
        zoneMs[zone] = 0;
    qDebug() << "CALC" << startTime << endTime << fromMs << toMs;
    bool hasPrevious = false;
    qint64 previous = 0;
    uint previousKey = 0;
    for (int i = 0; i < times.size(); ++i) {
        const qint64 t = times[i];
        if (t <= fromMs)
            continue;
        if (hasPrevious) {
            const qint64 dt = t - previous;
            const bool gap = usual > 0 && dt > GapPeriods * usual;
            // The interval belongs to the record that opened it, found by its own key,
            // so that a record missing before it does not shift the zones.
            TrackPointRecord record;
            if (gap) {
                notFoundMs += dt;
            } else if (file->read(previousKey, record)) {
                if (record.zone >= 0 && record.zone < ZoneCount)
                    zoneMs[record.zone] += dt;
                if (!record.found)
                    notFoundMs += dt;
            }
            totalMs += dt;
        }
        hasPrevious = true;
        previous = t;
        previousKey = keys[i];
        if (t > toMs)
            break;
    }
}
