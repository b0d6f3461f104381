#include "tracking/playback/PlayableOverlayWithPoints.h"

#include "core/threads/NBackgroundThread.h"
#include "tracking/files/BlobFrameRecord.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace {

constexpr unsigned LoaderPeriodMs = 100;

}

PlayableOverlayWithPoints::PlayableOverlayWithPoints(QWidget* parent) : PlayableOverlay(parent)
{
}

PlayableOverlayWithPoints::~PlayableOverlayWithPoints()
{
    loading = false;
    connections.clear();
    stopLoader();
}

bool PlayableOverlayWithPoints::isLoaderWorking() const
{
    return loader && loader->isWorking();
}

QList<QPoint> PlayableOverlayWithPoints::points() const
{
    if (loading)
        return {};
    QMutexLocker locker(&pointLock);
    return pointList;
}

void PlayableOverlayWithPoints::recordWalked(const char* head, qsizetype size)
{
    constexpr QPoint Missing(MissingCoordinate, MissingCoordinate);
    BlobFrameRecord record;
    if (!BlobFrameRecord::decodeHead(head, size, record)) {
        walkedPoints.append(Missing);
        return;
    }
    if (!record.valid)
        return;
    const QPoint p = record.point();
    walkedPoints.append(p.x() > 0 && p.y() >= 0 ? p : Missing);
}

void PlayableOverlayWithPoints::dataLoaded()
{
    if (!recordFile())
        return;
    loading = true;
    loader = std::make_unique<NBackgroundThread>(LoaderPeriodMs, false);
    connections << connect(loader.get(), &NBackgroundThread::doWork, loader.get(),
                           [this] { loadPoints(); }, Qt::DirectConnection);
    if (isVisible())
        loader->startWorking();
}

void PlayableOverlayWithPoints::showEvent(QShowEvent* event)
{
    PlayableOverlay::showEvent(event);
    if (loading && loader && !loader->isWorking())
        loader->startWorking();
}

void PlayableOverlayWithPoints::clearData()
{
    loading = false;
    // The loader goes first: it may be handing on the points.
    stopLoader();
    connections.clear();
    walkedPoints.clear();
    QMutexLocker locker(&pointLock);
    pointList.clear();
}

void PlayableOverlayWithPoints::stopLoader()
{
    if (!loader)
        return;
    loader->stopWorking();
    // A pass only hands on a list, so this ends soon.
    loader->wait();
    loader.reset();
}

void PlayableOverlayWithPoints::loadPoints()
{
    if (!loading || !loader || !recordFile())
        return;
    {
        QMutexLocker locker(&pointLock);
        pointList = std::move(walkedPoints);
        walkedPoints = QList<QPoint>();
    }
    loading = false;
    QMetaObject::invokeMethod(this, [this] {
        // A file set meanwhile is loading its own points.
        if (loading)
            return;
        update();
        emit pointsLoaded();
    }, Qt::QueuedConnection);
}
