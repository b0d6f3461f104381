/*
 * Writes the files of a tracking record straight from the scene's known path, without running a
 * tracker. point() and zone() work out where the animal is on a frame, and write() stores those
 * same values, so a reader of the files can be checked against the two functions. The experiment
 * is written first, then the points, the track and the clip as the options ask; the first failure
 * ends the work and leaves what was written before it.
 */
#include "support/TrackingRecord.h"

#include "support/TrackingScene.h"
#include "support/VideoClips.h"
#include "tracking/files/BlobFrameRecord.h"
#include "tracking/files/QuendorExperiment.h"
#include "tracking/files/TrackPointRecord.h"
#include "tracking/files/TrackRecordFile.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace TrackingRecord {

namespace {

// Only the size is passed on; the rest of the scene keeps its defaults, so point() and zone()
// speak of the same path.
TrackingScene::Options sceneOf(const Options& options)
{
    TrackingScene::Options scene;
    scene.size = options.cameraSize;
    return scene;
}

QSize reducedSize(const Options& options)
{
    return QSize(options.cameraSize.width() / 4, options.cameraSize.height() / 4);
}

// A point of (0, 0) means no animal and gives a wholly transparent mask; otherwise a
// half-transparent disk of radius 4 marks it.
QImage maskOf(const QPoint& p, const Options& options)
{
    QImage mask(reducedSize(options), QImage::Format_RGBA8888);
    mask.fill(Qt::transparent);
    if (p.x() > 0 && p.y() > 0) {
        QPainter painter(&mask);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xCC, 0x33, 0x00, 128));
        painter.drawEllipse(QPointF(p), 4, 4);
    }
    return mask;
}

QString fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return text;
}

}

// Rounds to whole reduced pixels: a centre at (320.37, 240.29) in the camera frame is (80.09,
// 60.07) reduced and gives (80, 60).
QPoint point(int frame, const Options& options)
{
    const TrackingScene::Options scene = sceneOf(options);
    if (!TrackingScene::hasAnimal(frame, scene))
        return QPoint(0, 0);
    const QPointF c = TrackingScene::reducedCentre(frame, scene);
    return QPoint(int(std::lround(c.x())), int(std::lround(c.y())));
}

// Taken from the unrounded camera position, so near a border it may differ from the quadrant the
// rounded point() falls in.
int zone(int frame, const Options& options)
{
    const TrackingScene::Options scene = sceneOf(options);
    return TrackingScene::hasAnimal(frame, scene) ? TrackingScene::quadrant(frame, scene) : -1;
}

bool writeTrack(const QString& path, const QList<QPoint>& points, const Options& options,
                QString* error)
{
    TrackRecordFile file(path, false);
    for (int i = 0; i < points.size(); ++i) {
        BlobFrameRecord record;
        record.valid = true;
        record.timeMs = options.startMs + qint64(i) * options.frameMs;
        record.setPoint(points[i]);
        // The box is 9 pixels wide with the point in its middle: x = 80 gives columns 76 to 84.
        record.setRect(QRect(points[i] - QPoint(4, 4), QSize(9, 9)));
        record.area = 50;
        if (options.masks)
            record.setImage(maskOf(points[i], options));
        if (!file.write(uint(i + 1), record, false)) {
            fail(error, QStringLiteral("cannot write frame %1 of %2").arg(i).arg(path));
            return false;
        }
    }
    return true;
}

bool write(const QString& folder, const Options& options, QString* error)
{
    if (!QDir().mkpath(folder)) {
        fail(error, QStringLiteral("cannot make ") + folder);
        return false;
    }
    const QString base = QDir(folder).absolutePath() + QLatin1Char('/');
    {
        QuendorExperiment experiment(base + QString::fromLatin1(QuendorExperiment::FileName));
        experiment.setAutoSave(false);
        experiment.setFrameSize(options.cameraSize);
        experiment.setMazeTitle(QStringLiteral("Клетка 2x2"));
        experiment.setStartTimeStamp(options.startMs);
        // The end lies one frame interval after the last frame's time: 60 frames of 40 ms end at
        // 2400 ms, the last one being taken at 2360.
        experiment.setEndTimeStamp(options.startMs + qint64(options.frames) * options.frameMs);
        experiment.setSubject(options.subject);
        experiment.setComment(options.comment);
        if (!experiment.save()) {
            fail(error, QStringLiteral("cannot write the experiment of ") + folder);
            return false;
        }
    }
    if (options.points) {
        TrackRecordFile file(base + QStringLiteral("data.pnts"), false);
        // Record 1 holds the camera frame's size as its rectangle, so the frames follow from
        // number 2, while in the track file they start at 1.
        TrackPointRecord size;
        size.timeMs = options.startMs;
        size.found = true;
        size.setRect(QRect(QPoint(0, 0), options.cameraSize));
        bool written = file.write(1, size, false);
        for (int i = 0; i < options.frames && written; ++i) {
            TrackPointRecord record;
            record.timeMs = options.startMs + qint64(i) * options.frameMs;
            const QPoint p = point(i, options);
            record.found = p.x() > 0 && p.y() > 0;
            record.x = p.x();
            record.y = p.y();
            record.zone = zone(i, options);
            written = file.write(uint(i + 2), record, false);
        }
        if (!written) {
            fail(error, QStringLiteral("cannot write the points of ") + folder);
            return false;
        }
    }
    if (options.track) {
        QList<QPoint> points;
        for (int i = 0; i < options.frames; ++i)
            points << point(i, options);
        if (!writeTrack(base + QStringLiteral("data.track"), points, options, error))
            return false;
    }
    if (options.video
        && !VideoClips::makeClip(base + QStringLiteral("video.mp4"), options.frames,
                                 1000.0 / options.frameMs, options.videoSize, error))
        return false;
    return true;
}

}
