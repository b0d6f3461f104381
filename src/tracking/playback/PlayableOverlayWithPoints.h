#pragma once

#include "tracking/playback/PlayableOverlay.h"

#include <QList>
#include <QMutex>
#include <QPoint>

#include <atomic>
#include <memory>

class NBackgroundThread;

// An overlay that needs the animal's point in every frame: a loader thread reads
// all records of the frame file once, while the file is marked busy, into a list
// of points in the tracker's reduced-frame pixels. A position that is missing
// is the point (-100, -100), outside every picture.
class PlayableOverlayWithPoints : public PlayableOverlay
{
    Q_OBJECT
public:
    static constexpr int MissingCoordinate = -100;

    explicit PlayableOverlayWithPoints(QWidget* parent = nullptr);
    // Stops the loader and waits for it.
    ~PlayableOverlayWithPoints() override;

    // One pass of the loader, run on its thread; does nothing once the points are read.
    void loadPoints();

    bool isLoading() const { return loading; }
    bool hasLoader() const { return loader != nullptr; }
    bool isLoaderWorking() const;
    // A copy of the points; empty while loading.
    QList<QPoint> points() const;

signals:
    // The loader has read every record (queued to the widget's thread).
    void pointsLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void dataLoaded() override;
    void clearData() override;

    // The points, for painting on the GUI thread while nothing is loading.
    const QList<QPoint>& loadedPoints() const { return pointList; }

private:
    void stopLoader();

    QList<QPoint> pointList;
    mutable QMutex pointLock;
    std::unique_ptr<NBackgroundThread> loader;
    std::atomic<bool> loading{false};
};
