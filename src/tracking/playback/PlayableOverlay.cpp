/*
 * Reads the records of a track file into two parallel lists, times and keys, and picks the record
 * that belongs to a playback position. setRecordFile rebuilds the lists, and setPosition then
 * finds an index through frameAt. clearData, dataLoaded and showFrame are empty here and mark the
 * points where old data goes, new data is ready and a frame is due.
 */
#include "tracking/playback/PlayableOverlay.h"

#include "tracking/files/BlobFrameRecord.h"
#include "tracking/files/TrackRecordFile.h"

#include <QDebug>

PlayableOverlay::PlayableOverlay(QWidget* parent) : VideoOverlayWidget(parent)
{
}

void PlayableOverlay::setRecordFile(TrackRecordFile* file)
{
    // The old file is released and its data cleared before frameFile changes. With null the
    // overlay stays empty and neither dataLoaded nor showFrame is called.
    connections.clear();
    // A loader still walking the previous file takes the cleared flag as its release.
    if (frameFile)
        frameFile->setBusy(false);
    clearData();
    frameFile = file;
    times.clear();
    keys.clear();
    maskWidth = 0;
    maskHeight = 0;
    frame = 0;
    if (!file)
        return;
    const uint count = file->count();
    times.reserve(count);
    keys.reserve(count);
    bool hasOrigin = false;
    qint64 origin = 0;
    file->walkPayloads(BlobFrameRecord::HeadSize, [&](uint key, const char* bytes,
                                                      qsizetype size) {
        // The whole record is read only until one gave the mask size.
        BlobFrameRecord record;
        const bool read = maskWidth == 0 ? file->read(key, record)
                                         : BlobFrameRecord::decodeHead(bytes, size, record);
        // An unreadable record enters neither list, so times and keys stay paired by index, but an
        // index need not match the record's place in the file.
        if (!read) {
            qDebug() << "Error getting" << key - 1 << "frame of" << count;
            return true;
        }
        if (!hasOrigin) {
            origin = record.timeMs;
            hasOrigin = true;
        }
        // Times count from the first readable record: 5000 and 5040 become 0 and 40.
        times.append(record.timeMs - origin);
        keys.append(key);
        if (maskWidth == 0 && !record.png.isEmpty()) {
            // The header tells the size; the picture itself is not needed here.
            const QSize mask = record.imageSize();
            if (mask.width() > 0 && mask.height() > 0) {
                maskWidth = mask.width();
                maskHeight = mask.height();
            }
        }
        return true;
    });
    dataLoaded();
    frame = 0;
    showFrame(0);
}

void PlayableOverlay::setPosition(qint64 positionMs, qint64 durationMs)
{
    if (durationMs < 1)
        return;
    frame = frameAt(times, positionMs, durationMs);
    showFrame(frame);
}

// Finds the last frame whose time is not after the position, given ascending times. A proportional
// guess comes first and the two loops correct it for uneven spacing. For times 0, 40, 80, 200,
// position 100 and duration 240, the guess is 100 * 4 / 240 = 1, and the first loop moves it to 2.
int PlayableOverlay::frameAt(const QList<qint64>& times, qint64 positionMs, qint64 durationMs)
{
    const qint64 n = times.size();
    if (n == 0 || durationMs < 1)
        return 0;
    qint64 f = positionMs * n / durationMs;
    if (f >= n)
        return int(n - 1);
    if (f < 0)
        f = 0;
    while (f + 1 < n && times[f + 1] <= positionMs)
        ++f;
    while (f > 0 && times[f] > positionMs)
        --f;
    return int(f);
}

// An index outside the list, as with no file loaded, gives 0.
uint PlayableOverlay::frameKey(int index) const
{
    return index >= 0 && index < keys.size() ? keys[index] : 0;
}

void PlayableOverlay::showFrame(int)
{
}

void PlayableOverlay::dataLoaded()
{
}

void PlayableOverlay::clearData()
{
}
