#pragma once

#include "core/connections/ConnectionHelper.h"
#include "tracking/playback/VideoOverlayWidget.h"

#include <QList>
#include <QSize>

class TrackRecordFile;

// An overlay that follows the playback of a tracking record through the times of
// its frame file ("data.track"): frame f is the record read f-th, in key order, and
// is shown from its time after the first record's on. The file is borrowed.
class PlayableOverlay : public VideoOverlayWidget
{
    Q_OBJECT
public:
    explicit PlayableOverlay(QWidget* parent = nullptr);

    // Reads the time of every record, the size of the first mask picture, and shows
    // frame 0. Null releases the previous file only.
    void setRecordFile(TrackRecordFile* file);
    // Shows the last frame whose time is at or before the position.
    void setPosition(qint64 positionMs, qint64 durationMs);

    // The last index whose time is at or before the position, found from the
    // proportional estimate; 0 before every time.
    static int frameAt(const QList<qint64>& times, qint64 positionMs, qint64 durationMs);

    TrackRecordFile* recordFile() const { return frameFile; }
    int currentFrame() const { return frame; }
    const QList<qint64>& frameTimes() const { return times; }
    // Width and height of the first record picture that decodes; 0 x 0 without one.
    QSize maskSize() const { return QSize(maskWidth, maskHeight); }

protected:
    virtual void showFrame(int frame);
    virtual void dataLoaded();
    virtual void clearData();

    // The key of a frame's record; 0 when there is no such frame.
    uint frameKey(int frame) const;

    ConnectionHelper connections{QStringLiteral("PlayableOverlay")};

private:
    TrackRecordFile* frameFile = nullptr;
    int frame = 0;
    QList<qint64> times;
    // The key each time was read from, so a key that cannot be read shifts nothing.
    QList<uint> keys;
    int maskWidth = 0;
    int maskHeight = 0;
};
