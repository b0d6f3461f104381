/*
 * Reads the points of a whole record on a worker thread and hands them to the GUI thread when
 * complete. dataLoaded creates the loader, which starts at once if the widget is visible,
 * otherwise in showEvent. Each doWork signal runs loadPoints, which fills a list of its own and
 * moves it into pointList under the mutex. Readers test the atomic loading flag before they use
 * that list, and clearData ends the loader before it empties it.
 */
#include "tracking/playback/PlayableOverlayWithPoints.h"

#include "core/threads/NBackgroundThread.h"
#include "tracking/files/BlobFrameRecord.h"
#include "tracking/files/TrackRecordFile.h"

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
    // A running pass uses members of this object, so the loader has to end before they are
    // destroyed.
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

void PlayableOverlayWithPoints::dataLoaded()
{
    if (!recordFile())
        return;
    loading = true;
    loader = std::make_unique<NBackgroundThread>(LoaderPeriodMs, false);
    // The direct connection runs loadPoints in the thread that emits doWork; a queued one would
    // run it in the thread the loader object belongs to.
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
    // The loader goes first: it appends to the points until it has ended.
    stopLoader();
    connections.clear();
    QMutexLocker locker(&pointLock);
    pointList.clear();
}

void PlayableOverlayWithPoints::stopLoader()
{
    if (!loader)
        return;
    loader->stopWorking();
    // Each pass looks at the working flag between records, so this ends soon.
    loader->wait();
    loader.reset();
}

void PlayableOverlayWithPoints::loadPoints()
{
    if (!loading || !loader)
        return;
    TrackRecordFile* file = recordFile();
    // When the file is taken already, loading stays true, so a later pass can try again.
    if (!file || !file->tryMarkBusy())
        return;
    QList<QPoint> read;
    const uint count = file->count();
    read.reserve(count);
    bool released = false;
    file->walkPayloads(BlobFrameRecord::HeadSize, [&](uint, const char* bytes, qsizetype size) {
        if (!loader->isWorking())
            return false;
        if (!file->isBusy()) {
            released = true;
            return false;
        }
        BlobFrameRecord record;
        if (!BlobFrameRecord::decodeHead(bytes, size, record)) {
            // A head that cannot be decoded still adds a point, so that it does not shift the
            // records after it.
            read.append(QPoint(MissingCoordinate, MissingCoordinate));
            return true;
        }
        if (record.valid) {
            const QPoint p = record.point();
            read.append(p.x() > 0 && p.y() >= 0 ? p
                                                : QPoint(MissingCoordinate, MissingCoordinate));
        }
        return true;
    });
    if (released) {
        loading = false;
        return;
    }
    if (!loader->isWorking()) {
        file->setBusy(false);
        return;
    }
    {
        // The lock is held just for the move, not for the long read.
        QMutexLocker locker(&pointLock);
        pointList = std::move(read);
    }
    file->setBusy(false);
    // Cleared after the move, because readers take a false flag as leave to use the list.
    loading = false;
    // Widgets may be repainted from the GUI thread only, so this part is queued to it.
    QMetaObject::invokeMethod(this, [this] {
        // A file set meanwhile is loading its own points.
        if (loading)
            return;
        update();
        emit pointsLoaded();
    }, Qt::QueuedConnection);
}
