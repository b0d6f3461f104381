#pragma once

#include "tracking/files/TrackRecordFile.h"

#include <QSize>
#include <QString>

#include <memory>

struct BlobFrameRecord;
struct TrackPointRecord;

// The two record files of a tracking recording: "data.pnts" made anew and opened
// with its frame-size record already under key 1, and "data.track" kept. Each
// processed frame appends one record to each under the next key.
class TrackRecorder
{
public:
    static constexpr const char* PointFileName = "data.pnts";
    static constexpr const char* TrackFileName = "data.track";

    TrackRecorder() = default;
    ~TrackRecorder();

    // The folder path ends with a separator. False, with the files closed, when
    // either file cannot be opened for writing.
    bool open(const QString& folder, const QSize& frameSize, qint64 nowMs);
    void close();
    bool isOpen() const { return pointFile != nullptr; }

    // True when both records were stored.
    bool write(const TrackPointRecord& point, const BlobFrameRecord& frame);
    int failedWrites() const { return failures; }

    // The first record of a point file: the full camera frame size in the box.
    static TrackPointRecord frameSizeRecord(const QSize& frameSize, qint64 nowMs);

private:
    std::unique_ptr<TrackRecordFile> pointFile;
    std::unique_ptr<TrackRecordFile> trackFile;
    int failures = 0;
};
