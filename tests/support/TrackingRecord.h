#pragma once

// A tracking record folder as the tracking page leaves it: "quendor.exp", "data.pnts",
// "data.track" and, when ffmpeg is there, "video.mp4", for a track that follows the
// tracking scene's figure eight one frame every frameMs.

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace TrackingRecord {

struct Options
{
    int frames = 60;
    int frameMs = 40;
    qint64 startMs = 1700000000000;
    // The camera frame; records hold points of the frame reduced to a quarter.
    QSize cameraSize{640, 480};
    // The size of the clip; its frames show their index as a bar code.
    QSize videoSize{320, 240};
    bool video = true;
    bool track = true;
    bool points = true;
    // Every frame record carries the tracker's mask picture.
    bool masks = true;
    QString subject;
    QString comment;
};

// Where the animal is in a frame, in reduced-frame pixels; (0, 0) while it is not there.
QPoint point(int frame, const Options& options = Options());
// The quadrant holding it, -1 while it is not there.
int zone(int frame, const Options& options = Options());

// Writes the folder's files (the folder is created); false with the reason.
bool write(const QString& folder, const Options& options, QString* error = nullptr);
// Only "data.track", one valid record per point, frameMs apart.
bool writeTrack(const QString& path, const QList<QPoint>& points, const Options& options,
                QString* error = nullptr);

}
