#include "tracking/maze/QuendorStats.h"

#include "tracking/files/QuendorExperiment.h"
#include "tracking/files/TrackPointRecord.h"
#include "tracking/files/TrackRecordFile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int ZoneCount = 4;

}

QuendorStats::QuendorStats(const QString& pointFilePath, QObject* parent) : QObject(parent)
{
    if (!QFileInfo::exists(pointFilePath))
        return;
    file = std::make_unique<TrackRecordFile>(pointFilePath, true);
    const QString experimentPath =
        QFileInfo(pointFilePath).dir().filePath(QLatin1String(QuendorExperiment::FileName));
    if (QFileInfo::exists(experimentPath)) {
        QuendorExperiment experiment(experimentPath);
        experiment.setAutoSave(false);
        experiment.reload();
        nominal = nominalPeriod(experiment.getFrameRate());
    }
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
    // The interval from the frame-size record, written at the start, to the first frame
    // is no period of the camera's.
    const qsizetype firstFrame = !keys.isEmpty() && keys.first() == 1 ? 2 : 1;
    gapTo.assign(size_t(times.size()), false);
    for (qsizetype i = firstFrame; i < times.size(); ++i) {
        // The interval weighs in the period around it no more than the longest of the
        // others there: a pause that recurs, as between bursts, is the camera's rhythm; one
        // that stands alone is not, however few frames the record holds.
        std::array<qint64, 2 * GapWindow + 1> around{};
        int count = 0;
        qint64 longestOther = 0;
        const qsizetype from = std::max(firstFrame, i - GapWindow);
        const qsizetype to = std::min(times.size() - 1, i + GapWindow);
        for (qsizetype j = from; j <= to; ++j) {
            const qint64 interval = times[j] - times[j - 1];
            around[size_t(count++)] = interval;
            if (j != i)
                longestOther = std::max(longestOther, interval);
        }
        const qint64 dt = times[i] - times[i - 1];
        around[size_t(i - from)] = std::min(dt, longestOther);
        gapTo[size_t(i)] = isGap(dt, deliveredPeriod(around.data(), count), nominal);
    }
    if (!intervals.empty()) {
        // The lower middle of an even count: of two intervals the shorter is the frames'.
        const auto middle = intervals.begin() + qsizetype((intervals.size() - 1) / 2);
        std::nth_element(intervals.begin(), middle, intervals.end());
        usual = *middle;
    }
}

qint64 QuendorStats::deliveredPeriod(const qint64* intervals, int count)
{
    if (count <= 0)
        return 0;
    qint64 sum = 0;
    for (int i = 0; i < count; ++i)
        sum += intervals[i];
    return sum / count;
}

qint64 QuendorStats::nominalPeriod(double framesPerSecond)
{
    if (!(framesPerSecond >= LowestRate && framesPerSecond <= HighestRate))
        return 0;
    return std::llround(1000.0 / framesPerSecond);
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
    bool hasPrevious = false;
    qint64 previous = 0;
    uint previousKey = 0;
    for (int i = 0; i < times.size(); ++i) {
        const qint64 t = times[i];
        if (t <= fromMs)
            continue;
        if (hasPrevious) {
            const qint64 dt = t - previous;
            const bool gap = gapTo[size_t(i)];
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
