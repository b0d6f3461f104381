/*
 * Checks the overlays that draw a track over a video, without a player: the tests set positions by
 * hand and look at the chosen frame, the record read and the pixels painted. Most tests first
 * write a small track file, then open it again for reading and hand it to an overlay. The blob
 * overlay reads one record per position, while the shadow overlay collects the points of the whole
 * file in a background loader, which marks the file as busy and signals when it is done. The heat
 * map is also compared with a convolution done by scipy.
 */
#include "tracking/files/BlobFrameRecord.h"
#include "tracking/files/TrackRecordFile.h"
#include "tracking/heatmap/HeatMapImage.h"
#include "tracking/playback/ShadowMapOverlayWidget.h"
#include "tracking/playback/TarvexOverlayWidget.h"
#include "support/PythonReference.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/TrackingRecord.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

// The overlay's own paint, on a clear picture of its size.
QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The empty flags leave out the window background and the child widgets, so a pixel with alpha
    // 0 is one the overlay did not paint.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Shows the overlay over a video of that size at scale 1 and waits until it has read
// the file's points.
bool showLoaded(ShadowMapOverlayWidget& overlay, TrackRecordFile& file, QSize video)
{
    overlay.setVideoSize(video);
    overlay.setPlacement(1, 0, 0);
    overlay.resize(video);
    overlay.show();
    // The spy must exist before the file is set, or a quick loader could signal unseen.
    QSignalSpy loaded(&overlay, &PlayableOverlayWithPoints::pointsLoaded);
    overlay.setRecordFile(&file);
    return loaded.wait(TestWaitGuardMs);
}

// A valid record without a picture; tests that need a mask or markers add them before writing.
BlobFrameRecord frameRecord(qint64 time, QPoint point)
{
    BlobFrameRecord record;
    record.valid = true;
    record.timeMs = time;
    record.setPoint(point);
    record.setRect(QRect(point, QSize(6, 6)));
    return record;
}

// A heat map of the visits as scipy sees it: the counts convolved with the stamp, each
// cell normalised to the largest into a palette index.
bool scipyHeatMapIndexes(const QList<QPoint>& points, QSize size, const UCharMat& stamp,
                         QList<int>& indexes, QString& reason)
{
    QJsonArray xs, ys, weights;
    for (const QPoint& p : points) {
        xs.append(p.x());
        ys.append(p.y());
    }
    // The stamp is sent as one flat list and rebuilt as n by n from its width, so it has to be
    // square.
    for (int i = 0; i < stamp.width() * stamp.height(); ++i)
        weights.append(int(stamp.constBits()[i]));
    const QJsonObject input{{"x", xs}, {"y", ys}, {"w", size.width()}, {"h", size.height()},
                            {"n", stamp.width()}, {"stamp", weights}};
    // The counts and sums are whole numbers, so no rounding enters before the scaling. Mode "same"
    // keeps the result at the size of the picture with the stamp centred on each visit. With a
    // largest sum of 500, a cell of 250 gets index 512, and the peak itself would get 1024 and is
    // clipped to 1023. Visits outside the picture are left out, and with no visits the scale is 0.
    const char* script = R"(
import json, sys
import numpy as np
from scipy.signal import convolve2d
d = json.load(sys.stdin)
w, h, n = d["w"], d["h"], d["n"]
counts = np.zeros((h, w), dtype=np.int64)
for x, y in zip(d["x"], d["y"]):
    if 0 <= x < w and 0 <= y < h:
        counts[y, x] += 1
stamp = np.array(d["stamp"], dtype=np.int64).reshape(n, n)
acc = convolve2d(counts, stamp, mode="same")
top = acc.max()
scale = 1024.0 / top if top > 0 else 0.0
index = np.clip(np.floor(acc.astype(np.float64) * scale), 0, 1023).astype(int)
json.dump(index.ravel().tolist(), sys.stdout)
)";
    QJsonValue output;
    if (!PythonReference::run(QString::fromLatin1(script), input, output, reason))
        return false;
    indexes.clear();
    for (const QJsonValue& v : output.toArray())
        indexes << v.toInt();
    return true;
}

}

// The tests share one folder, so each track file needs a name of its own.
class TestPlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void frameAtFindsTheLastFrameAtOrBeforeThePosition_data();
    void frameAtFindsTheLastFrameAtOrBeforeThePosition();
    void frameTimesCountFromTheFirstRecord();
    void blobOverlayReadsTheFrameOfThePosition();
    void blobOverlayDrawsTheMaskAndTheMarkers_data();
    void blobOverlayDrawsTheMaskAndTheMarkers();
    void trailAndHeatMapTakeTheFramesBefore_data();
    void trailAndHeatMapTakeTheFramesBefore();
    void hiddenOverlayLoadsOnlyOnceShown();
    void heatMapIsTheConvolutionOfTheVisits();
    void heatMapWithoutMasksTakesTheVideoSize();
    void pathDrawsTheNewestSegmentsThickest();
    void newFileStopsTheLoaderOfTheOldOne();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

void TestPlayback::frameAtFindsTheLastFrameAtOrBeforeThePosition_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<int>("frame");
    const QList<qint64> even{0, 40, 80, 120, 160};
    // Frames that bunch at the end make the proportional estimate land too early.
    const QList<qint64> uneven{0, 10, 20, 900, 910, 920, 930};
    QTest::newRow("on a frame") << even << qint64(80) << qint64(200) << 2;
    // The frame that began at 80 holds until the next begins at 120, so 119 still belongs to frame
    // 2.
    QTest::newRow("between frames") << even << qint64(119) << qint64(200) << 2;
    QTest::newRow("at zero") << even << qint64(0) << qint64(200) << 0;
    // After the last time the last frame stays, also when the position is beyond the duration.
    QTest::newRow("past the last time") << even << qint64(190) << qint64(200) << 4;
    QTest::newRow("past the duration") << even << qint64(900) << qint64(200) << 4;
    // 915 lies between 910 and 920, so the answer is frame 4, however the times are spread.
    QTest::newRow("estimate too early") << uneven << qint64(915) << qint64(1000) << 4;
    // 500 falls in the long gap between 20 and 900, which belongs to frame 2.
    QTest::newRow("estimate too late") << uneven << qint64(500) << qint64(1000) << 2;
    QTest::newRow("before every time") << QList<qint64>{100, 200} << qint64(50) << qint64(300)
                                       << 0;
    // Without frames the answer is 0 and not a negative number, so a caller must check for an
    // empty list before using it as an index.
    QTest::newRow("no frames") << QList<qint64>{} << qint64(50) << qint64(300) << 0;
}

void TestPlayback::frameAtFindsTheLastFrameAtOrBeforeThePosition()
{
    QFETCH(QList<qint64>, times);
    QFETCH(qint64, position);
    QFETCH(qint64, duration);
    QFETCH(int, frame);
    QCOMPARE(PlayableOverlay::frameAt(times, position, duration), frame);
}

void TestPlayback::frameTimesCountFromTheFirstRecord()
{
    const QString trackPath = path("times.track");
    {
        // The writer lives in its own block, so it is gone before the file is cut and opened
        // again.
        TrackRecordFile file(trackPath, false);
        // The first record has no picture; the mask size comes from the first that has one.
        QVERIFY(file.write(1, frameRecord(5000, QPoint(10, 10)), false));
        BlobFrameRecord second = frameRecord(5040, QPoint(11, 10));
        QImage mask(80, 60, QImage::Format_RGBA8888);
        mask.fill(Qt::red);
        second.setImage(mask);
        QVERIFY(file.write(2, second, false));
        QVERIFY(file.write(3, frameRecord(5100, QPoint(12, 10)), false));
        // Key 4 is counted but its chunk is cut off below.
        QVERIFY(file.write(4, frameRecord(5140, QPoint(13, 10)), false));
    }
    QFile cut(trackPath);
    QVERIFY(cut.open(QIODevice::ReadWrite));
    // Takes the last 10 bytes off the file, which damages only the record written last.
    QVERIFY(cut.resize(cut.size() - 10));
    cut.close();

    // Declared before the overlay, so it outlives the overlay that keeps a pointer to it.
    TrackRecordFile file(trackPath, true);
    TarvexOverlayWidget overlay;
    overlay.setRecordFile(&file);
    // Times are counted from the first record: 5000, 5040 and 5100 become 0, 40 and 100. The
    // damaged fourth record adds none.
    QCOMPARE(overlay.frameTimes(), (QList<qint64>{0, 40, 100}));
    QCOMPARE(overlay.maskSize(), QSize(80, 60));
    QCOMPARE(overlay.currentFrame(), 0);
    // A duration below 1 ms leaves the frame alone.
    overlay.setPosition(60, 0);
    QCOMPARE(overlay.currentFrame(), 0);
    overlay.setPosition(60, 200);
    // 60 lies between the frame times 40 and 100, so frame 1 is current.
    QCOMPARE(overlay.currentFrame(), 1);

    // Taking the file away must also clear what was read from it.
    overlay.setRecordFile(nullptr);
    QVERIFY(overlay.frameTimes().isEmpty());
    QCOMPARE(overlay.maskSize(), QSize(0, 0));
}

void TestPlayback::blobOverlayReadsTheFrameOfThePosition()
{
    const QString trackPath = path("blob.track");
    {
        TrackRecordFile file(trackPath, false);
        // Record i has the time 1000 + 40 * i and the x value i + 1, so either one tells which
        // record was read.
        for (int i = 0; i < 10; ++i)
            QVERIFY(file.write(uint(i + 1), frameRecord(1000 + 40 * i, QPoint(i + 1, 5)), false));
    }
    TrackRecordFile file(trackPath, true);
    TarvexOverlayWidget overlay;
    overlay.setRecordFile(&file);
    // Hidden, it reads nothing.
    overlay.setPosition(200, 400);
    QVERIFY(!overlay.currentRecord().valid);

    overlay.show();
    // Showing the overlay reads the record for the position set while it was hidden: 200 ms is
    // frame 5, whose x is 6.
    QCOMPARE(overlay.currentRecord().x, 6);
    overlay.setPosition(90, 400);
    QCOMPARE(overlay.currentFrame(), 2);
    QCOMPARE(overlay.currentRecord().timeMs, qint64(1080));
    // While the point loader holds the file, the record shown stays.
    file.setBusy(true);
    overlay.setPosition(300, 400);
    // The frame number moves on to 7, since 280 is the last time at or before 300, but the record
    // of frame 2 stays because the file may not be read.
    QCOMPARE(overlay.currentFrame(), 7);
    QCOMPARE(overlay.currentRecord().timeMs, qint64(1080));
    file.setBusy(false);
    // Setting the same position again is enough to read the record that was missed.
    overlay.setPosition(300, 400);
    QCOMPARE(overlay.currentRecord().timeMs, qint64(1280));
}

void TestPlayback::blobOverlayDrawsTheMaskAndTheMarkers_data()
{
    QTest::addColumn<QPoint>("markerA");
    QTest::addColumn<QPoint>("markerB");
    QTest::newRow("tracker's record: no markers") << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("both markers") << QPoint(30, 20) << QPoint(100, 80);
    // A marker with one coordinate at 0 counts as absent, and the other marker must still be
    // drawn.
    QTest::newRow("a marker on the edge is absent") << QPoint(30, 0) << QPoint(100, 80);
}

void TestPlayback::blobOverlayDrawsTheMaskAndTheMarkers()
{
    QFETCH(QPoint, markerA);
    QFETCH(QPoint, markerB);
    const QString trackPath = path("markers.track");
    {
        TrackRecordFile file(trackPath, false);
        BlobFrameRecord record = frameRecord(1000, QPoint(60, 50));
        QImage mask(160, 120, QImage::Format_RGBA8888);
        mask.fill(Qt::transparent);
        // The painter is a temporary that ends with this statement, so the strip is finished
        // before the mask is put into the record. Only rows 100 to 119 are filled.
        QPainter(&mask).fillRect(QRect(0, 100, 160, 20), QColor(0, 0, 255));
        record.setImage(mask);
        record.auxPointAX = markerA.x();
        record.auxPointAY = markerA.y();
        record.auxPointBX = markerB.x();
        record.auxPointBY = markerB.y();
        QVERIFY(file.write(1, record, false));
    }
    TrackRecordFile file(trackPath, true);
    TarvexOverlayWidget overlay;
    overlay.setVideoSize(QSize(320, 240));
    // At half scale the 320 by 240 video just fills the widget, and a mask pixel falls on one
    // widget pixel.
    overlay.setPlacement(0.5f, 0, 0);
    overlay.resize(160, 120);
    overlay.show();
    overlay.setRecordFile(&file);
    const QImage image = rendered(overlay);

    // The mask is the whole frame's, so it covers the video at half opacity.
    const QColor mask = image.pixelColor(80, 110);
    QVERIFY2(std::abs(mask.alpha() - 128) <= 2, qPrintable(mask.name(QColor::HexArgb)));
    // pixelColor() takes the alpha back out of the premultiplied colour, so the blue is nearly
    // full again.
    QVERIFY(mask.blue() >= 250);
    QCOMPARE(image.pixelColor(80, 10).alpha(), 0);
    // Markers have five screen pixels of radius: ten video pixels at half scale.
    auto marker = [&](QPoint p) { return image.pixelColor(p / 2); };
    // Seven pixels to the right of the middle is outside the radius of five, so a marker drawn too
    // large shows up here.
    auto clear = [&](QPoint p) { return image.pixelColor(p / 2 + QPoint(7, 0)).alpha() == 0; };
    if (BlobFrameRecord::isPresent(markerA))
        QCOMPARE(marker(markerA), TarvexOverlayWidget::MarkerAColor);
    else if (markerA.x() > 0)
        QCOMPARE(marker(markerA).alpha(), 0);
    if (BlobFrameRecord::isPresent(markerB)) {
        QCOMPARE(marker(markerB), TarvexOverlayWidget::MarkerBColor);
        QVERIFY(clear(markerB));
    } else {
        // With no marker B there must be nothing at the place where the other rows have theirs.
        QCOMPARE(marker(QPoint(100, 80)).alpha(), 0);
    }
}

void TestPlayback::trailAndHeatMapTakeTheFramesBefore_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("trailFirst");
    QTest::addColumn<int>("trailEnd");
    QTest::addColumn<int>("heatFirst");
    QTest::addColumn<int>("heatEnd");
    // At frame 0 the heat map is the whole record and the trail its first 100 points.
    QTest::newRow("frame 0") << 0 << 0 << 100 << 0 << 400;
    // The second number of each range is the first frame left out. The trail covers frames 0 to
    // 29, while the heat map ends one frame earlier, at 28.
    QTest::newRow("frame 30") << 30 << 0 << 30 << 0 << 29;
    // Only the newest part is kept: the trail starts 100 frames back, at 150, and the heat map
    // starts there too.
    QTest::newRow("frame 250") << 250 << 150 << 250 << 150 << 249;
}

void TestPlayback::trailAndHeatMapTakeTheFramesBefore()
{
    QFETCH(int, frame);
    QFETCH(int, trailFirst);
    QFETCH(int, trailEnd);
    QFETCH(int, heatFirst);
    QFETCH(int, heatEnd);
    QCOMPARE(ShadowMapOverlayWidget::trailRange(frame), std::make_pair(trailFirst, trailEnd));
    QCOMPARE(ShadowMapOverlayWidget::heatMapRange(frame, 400),
             std::make_pair(heatFirst, heatEnd));
    // Newer segments are thicker: up to 9 px for the newest of a full trail.
    QCOMPARE(ShadowMapOverlayWidget::trailWidth(2), 1);
    QCOMPARE(ShadowMapOverlayWidget::trailWidth(50), 5);
    QCOMPARE(ShadowMapOverlayWidget::trailWidth(99), 9);
}

void TestPlayback::hiddenOverlayLoadsOnlyOnceShown()
{
    const QString trackPath = path("hidden.track");
    {
        TrackRecordFile file(trackPath, false);
        QVERIFY(file.write(1, frameRecord(1000, QPoint(10, 20)), false));
        // No animal found: the point is (0, 0), which counts as missing.
        QVERIFY(file.write(2, frameRecord(1040, QPoint(0, 0)), false));
        QVERIFY(file.write(3, frameRecord(1080, QPoint(12, 0)), false));
        QVERIFY(file.write(4, BlobFrameRecord(), false));
        QVERIFY(file.write(5, frameRecord(1120, QPoint(14, 22)), false));
    }
    TrackRecordFile file(trackPath, true);
    ShadowMapOverlayWidget overlay;
    overlay.resize(160, 120);
    QSignalSpy loaded(&overlay, &PlayableOverlayWithPoints::pointsLoaded);
    overlay.setRecordFile(&file);
    // The loader exists but has not started, so the file stays free for others to read.
    QVERIFY(overlay.isLoading());
    QVERIFY(overlay.hasLoader());
    QVERIFY(!overlay.isLoaderWorking());
    QVERIFY(!file.isBusy());
    QVERIFY(overlay.points().isEmpty());

    overlay.show();
    QVERIFY(loaded.wait(TestWaitGuardMs));
    QVERIFY(!overlay.isLoading());
    QVERIFY(!file.isBusy());
    // The record marked invalid adds no point.
    const QPoint missing(-100, -100);
    QCOMPARE(overlay.points(),
             (QList<QPoint>{QPoint(10, 20), missing, QPoint(12, 0), QPoint(14, 22)}));
}

void TestPlayback::heatMapIsTheConvolutionOfTheVisits()
{
    // Visits crowd around a few places, some cells many times, some points outside.
    QList<QPoint> points;
    // A fixed seed gives the same visits in every run.
    QRandomGenerator random(7);
    for (int i = 0; i < 1500; ++i) {
        // One visit in three goes to the first place and the rest to the second, which gives two
        // hills of different height.
        const QPoint centre = i % 3 == 0 ? QPoint(40, 30) : QPoint(110, 80);
        points << centre + QPoint(random.bounded(-25, 26), random.bounded(-20, 21));
    }
    // Both are outside the mask of 160 by 120, one to the left and one to the right, and must add
    // nothing.
    points << QPoint(-3, 4) << QPoint(200, 10);
    TrackingRecord::Options options;
    const QString trackPath = path("heat.track");
    QString error;
    QVERIFY2(TrackingRecord::writeTrack(trackPath, points, options, &error), qPrintable(error));

    TrackRecordFile file(trackPath, true);
    ShadowMapOverlayWidget overlay;
    QVERIFY(showLoaded(overlay, file, QSize(320, 240)));
    QCOMPARE(overlay.maskSize(), QSize(160, 120));
    // The overlay is painted before its heat map picture is asked for. It is still at frame 0,
    // where the map covers the whole record.
    const QImage painted = rendered(overlay);
    const QImage heat = overlay.heatMapPicture();
    QCOMPARE(heat.size(), QSize(160, 120));
    // Scaled twice to the video and laid over it.
    QCOMPARE(painted.pixelColor(221, 161).red() > 0, heat.pixelColor(110, 80).red() > 0);

    QList<int> indexes;
    QString reason;
    if (!scipyHeatMapIndexes(points, heat.size(), overlay.heatMapImage().stamp(), indexes,
                             reason))
        QSKIP(qPrintable(reason));
    QCOMPARE(indexes.size(), 160 * 120);
    const QList<uint>& rgba = overlay.heatMapImage().rgba();
    int differing = 0;
    for (int y = 0; y < heat.height(); ++y) {
        for (int x = 0; x < heat.width(); ++x) {
            uint pixel = 0;
            std::memcpy(&pixel, heat.constScanLine(y) + 4 * x, 4);
            // Compared through the palette, as the picture holds colours and no indexes.
            // Differences are counted, so a failure tells how many cells are wrong.
            if (pixel != rgba[indexes[y * heat.width() + x]])
                ++differing;
        }
    }
    QCOMPARE(differing, 0);

    // Further on, only the frames before the current one count.
    overlay.setPosition(400, 1000000);
    // 400 ms at 40 ms a frame is frame 10; the long duration only keeps the position inside the
    // video.
    QCOMPARE(overlay.currentFrame(), 10);
    // The returned picture is not needed; the paint is, before the map of the new frame is read.
    rendered(overlay);
    // At frame 10 the range is 0 to 9 with the end left out, so the first nine points count.
    QCOMPARE(overlay.heatMapPicture(),
             overlay.heatMapImage().render(points.mid(0, 9), 160, 120, 1, 1));
}

void TestPlayback::heatMapWithoutMasksTakesTheVideoSize()
{
    TrackingRecord::Options options;
    options.masks = false;
    const QString trackPath = path("nomask.track");
    QVERIFY(TrackingRecord::writeTrack(trackPath, {QPoint(30, 30), QPoint(31, 30)}, options));
    TrackRecordFile file(trackPath, true);
    ShadowMapOverlayWidget overlay;
    QVERIFY(showLoaded(overlay, file, QSize(200, 150)));
    // No record has a mask, so there is no mask size to build the map on and the video's size
    // takes its place.
    QCOMPARE(overlay.maskSize(), QSize(0, 0));
    rendered(overlay);
    QCOMPARE(overlay.heatMapPicture().size(), QSize(200, 150));
}

void TestPlayback::pathDrawsTheNewestSegmentsThickest()
{
    // A walk to the right along one row, then a step down: the oldest segment is skipped.
    QList<QPoint> points;
    for (int i = 0; i < 120; ++i)
        points << QPoint(10 + i, 60);
    TrackingRecord::Options options;
    const QString trackPath = path("path.track");
    QVERIFY(TrackingRecord::writeTrack(trackPath, points, options));
    TrackRecordFile file(trackPath, true);
    ShadowMapOverlayWidget overlay;
    overlay.setView(ShadowMapOverlayWidget::Path);
    QVERIFY(showLoaded(overlay, file, QSize(320, 240)));

    // Frame 110: points 10 to 109, drawn at twice the mask's scale.
    overlay.setPosition(110 * 40, 1000000);
    // The trail then covers points 10 to 109. Point i has the x value 10 + i, so it reaches from
    // mask x 20 to 119.
    QCOMPARE(overlay.currentFrame(), 110);
    const QImage image = rendered(overlay);
    // Counts the painted rows in the column of a mask x, which is doubled because the video is
    // twice as large as the mask. The limit of 60 leaves out faint edge pixels.
    auto thickness = [&](int maskX) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += image.pixelColor(2 * maskX, y).alpha() > 60 ? 1 : 0;
        return rows;
    };
    const QColor trail = image.pixelColor(2 * 115, 120);
    QVERIFY(trail.blue() >= 250);
    QVERIFY(trail.green() > 190);
    // Column 115 is close to the newest point and column 30 close to the oldest.
    QVERIFY2(thickness(115) > thickness(30), qPrintable(QString::number(thickness(115))));
    // Nothing before point 10 of the list (mask x 20), nor past the newest point (x 119).
    QCOMPARE(thickness(16), 0);
    QCOMPARE(thickness(125), 0);
    // Screen row 60 is mask row 30, far above the walk along row 60.
    QCOMPARE(image.pixelColor(2 * 70, 60).alpha(), 0);
}

void TestPlayback::newFileStopsTheLoaderOfTheOldOne()
{
    TrackingRecord::Options options;
    options.masks = false;
    QList<QPoint> many;
    // So many records keep the loader at work long enough for the file to be changed under it.
    for (int i = 0; i < 20000; ++i)
        many << QPoint(1 + i % 150, 1 + i % 100);
    const QString bigPath = path("big.track");
    QVERIFY(TrackingRecord::writeTrack(bigPath, many, options));
    const QString smallPath = path("small.track");
    QVERIFY(TrackingRecord::writeTrack(smallPath, {QPoint(5, 5)}, options));

    auto big = std::make_unique<TrackRecordFile>(bigPath, true);
    TrackRecordFile small(smallPath, true);
    ShadowMapOverlayWidget overlay;
    overlay.show();
    QSignalSpy loaded(&overlay, &PlayableOverlayWithPoints::pointsLoaded);
    overlay.setRecordFile(big.get());
    // Either state will do: on a fast machine the loader may have finished before it is ever seen
    // at work.
    QTRY_VERIFY_WITH_TIMEOUT(big->isBusy() || !loaded.isEmpty(), TestWaitGuardMs);
    // Taking the file away waits for the loader, so the file can go at once.
    overlay.setRecordFile(&small);
    // Destroys the old file object at once; a loader still reading from it would use freed memory.
    big.reset();
    QVERIFY(loaded.wait(TestWaitGuardMs));
    // Only the new file's point may be there, and none that the stopped loader had collected.
    QCOMPARE(overlay.points(), QList<QPoint>{QPoint(5, 5)});
    // Without a file there is no loader left, and the small file is not left marked as busy.
    overlay.setRecordFile(nullptr);
    QVERIFY(!overlay.hasLoader());
    QVERIFY(!overlay.isLoading());
    QVERIFY(!small.isBusy());
}

TARVEX_TEST_MAIN(TestPlayback)

#include "tst_playback.moc"
