/*
 * Drives the tracker with drawn scenes whose true animal position is known, and checks what it
 * sees and what it writes to disk. The tests climb in layers: frame reduction, background, held
 * ground and overlay on small matrices first, then whole runs through a stepped model, then the
 * record files read back by an independent reader and summed by the statistics. In whole runs the
 * first frame only becomes the background, so a test feeds at least one frame before it starts a
 * recording, and stops the recording before it reads the files. Positions come in two scales:
 * scenes are drawn in camera pixels, while tracked points, boxes and areas are in the frame
 * reduced to a quarter.
 */
#include "tracking/files/QuendorExperiment.h"
#include "tracking/files/TrackPointRecord.h"
#include "tracking/files/TrackRecordFile.h"
#include "tracking/maze/QuendorStats.h"
#include "tracking/model/BlobDetector.h"
#include "tracking/model/FrameReduction.h"
#include "tracking/model/QuendorModel.h"
#include "tracking/model/RunningBackground.h"
#include "tracking/model/TrackOverlay.h"
#include "tracking/maze/QuendorMaze.h"
#include "tracking/maze/QuendorZone.h"
#include "tracking/settings/QuendorModelSettings.h"
#include "support/SteppedTracker.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/TrackFileReader.h"
#include "support/TrackingScene.h"

#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// A clock that the test moves: each frame is 40 ms after the one before.
struct TestClock
{
    // Shared rather than plain, because the tests declare the model before the clock: the clock is
    // destroyed first, and the function the model still holds keeps the counter alive.
    std::shared_ptr<std::atomic<qint64>> now = std::make_shared<std::atomic<qint64>>(1000000);
    std::function<qint64()> function() const
    {
        // The closure takes its own copy of the pointer, so it reads later changes of now without
        // referring to this object.
        auto shared = now;
        return [shared] { return shared->load(); };
    }
};

// Euclidean distance, in whatever scale both points share; the callers bring the truth into
// reduced pixels before they compare.
double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}

// Lets QTest::addColumn and QFETCH carry a whole scene as one table column.
Q_DECLARE_METATYPE(TrackingScene::Options)

class TestTracker : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this first and skips the tests if it fails, so no test tries to record into a
    // temporary folder that could not be made.
    void initTestCase() { QVERIFY(dir.isValid()); }
    // Qt Test pairs slots by name: the one ending in _data fills a table, and its partner then
    // runs once per row. Renaming one of them alone breaks the pair.
    void reducedFrameSetsTheKernel_data();
    void reducedFrameSetsTheKernel();
    void reductionAveragesTheCentrePixelsInGrey_data();
    void reductionAveragesTheCentrePixelsInGrey();
    void fractionalBackgroundForgetsWhereTheAnimalWas();
    void lightIsMeasuredOnTheFloorAndFollowedUnderTheAnimal();
    void heldGroundKeepsAMarginOfTheKernelRoundTheAnimal_data();
    void heldGroundKeepsAMarginOfTheKernelRoundTheAnimal();
    void overlayIsTheMaskWithZonesAndBlob_data();
    void overlayIsTheMaskWithZonesAndBlob();
    void firstFrameOnlyTakesTheBackground();
    void followsTheAnimalOverGroundItCrossedBefore();
    void centreOfAnAnimalSeenInPartsIsTheCentreOfAllParts_data();
    void centreOfAnAnimalSeenInPartsIsTheCentreOfAllParts();
    void findsTheAnimalRestingRunningAndUnderFlashes_data();
    void findsTheAnimalRestingRunningAndUnderFlashes();
    void recordsEveryFrameWithItsZone();
    void recordsCarryTheTimeTheirFrameWasTaken();
    void anOutageIsAGapNotTimeInAZone();
    void gapsAreJudgedByTheFramesAroundThem_data();
    void gapsAreJudgedByTheFramesAroundThem();
    void frameSizeRecordKeepsKeyOneWhileFramesArrive();
    void refusedStartsLeaveNothingAndStopTwice();

private:
    // Makes a folder inside the temporary one. The slash at the end is part of the result because
    // callers append file names such as data.pnts directly to it.
    QString newFolder(const QString& name)
    {
        const QString folder = dir.filePath(name) + "/";
        QDir().mkpath(folder);
        return folder;
    }
    // Deletes itself with its content when the test object goes, so recordings need no clean-up of
    // their own.
    QTemporaryDir dir;
    // The models get the address of these settings, not a copy made here. It is a member so that
    // it outlives the models, which are locals of the tests.
    QuendorModelSettings entry;
};

// The expected kernels agree with the shorter reduced side divided by 25, rounded down and capped
// at 10: 120 / 25 gives 4, 270 / 25 gives 10, 360 / 25 would give 14 and is capped, and 24 / 25
// gives 0.
void TestTracker::reducedFrameSetsTheKernel_data()
{
    QTest::addColumn<QSize>("camera");
    QTest::addColumn<QSize>("reduced");
    QTest::addColumn<int>("kernel");
    QTest::newRow("640x480") << QSize(640, 480) << QSize(160, 120) << 4;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(480, 270) << 10;
    QTest::newRow("2560x1440 caps at 10") << QSize(2560, 1440) << QSize(640, 360) << 10;
    QTest::newRow("side below 25") << QSize(320, 96) << QSize(80, 24) << 0;
    // A quarter of 642x483 is 160.5 by 120.75. With the height cut to 120, the width that keeps
    // the aspect is 120 * 642 / 483 = 159.5, hence 159 and not 160.
    QTest::newRow("odd size keeps the aspect") << QSize(642, 483) << QSize(159, 120) << 4;
}

void TestTracker::reducedFrameSetsTheKernel()
{
    QFETCH(QSize, camera);
    QFETCH(QSize, reduced);
    QFETCH(int, kernel);
    QImage frame(camera, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    // The size is checked twice, as computed and as produced, so that the two cannot drift apart:
    // other code sizes its matrices from one and fills them from the other.
    QCOMPARE(FrameReduction::reducedSize(camera), reduced);
    const UCharMat grey = FrameReduction::reduce(frame);
    QCOMPARE(QSize(grey.width(), grey.height()), reduced);
    SteppedTracker model(&entry);
    // One step is enough: the kernel and frame size are set by the frame that becomes the
    // background. The frame size stays in camera pixels, while the background is kept at the
    // reduced size.
    model.step(frame);
    QCOMPARE(model.kernelSize(), kernel);
    QCOMPARE(model.frameSize(), camera);
    QCOMPARE(model.background().width(), reduced.width());
}

// The rows cover the pixel layouts, sizes that do not divide by four, and a one-channel picture,
// for which the expected value is computed in a different way.
void TestTracker::reductionAveragesTheCentrePixelsInGrey_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::newRow("RGB32, four times") << QSize(64, 48) << int(QImage::Format_RGB32);
    QTest::newRow("ARGB32 premultiplied") << QSize(64, 48)
                                          << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("RGBA8888") << QSize(64, 48) << int(QImage::Format_RGBA8888);
    QTest::newRow("RGB888, converted first") << QSize(64, 48) << int(QImage::Format_RGB888);
    QTest::newRow("odd size") << QSize(67, 51) << int(QImage::Format_RGB32);
    QTest::newRow("grey") << QSize(66, 49) << int(QImage::Format_Grayscale8);
}

void TestTracker::reductionAveragesTheCentrePixelsInGrey()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    QImage colour(size, QImage::Format_RGB32);
    // A fixed seed makes the same noise on each run, so a failing pixel can be found again. Noise
    // is used because on a smooth picture a sample taken one pixel off could go unnoticed.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            colour.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
    // The expected values are read from this converted frame and not from the colour original, so
    // rounding done by the format conversion does not count as an error of the reduction.
    const QImage frame = colour.convertToFormat(QImage::Format(format));
    const UCharMat grey = FrameReduction::reduce(frame);
    const QSize reduced = FrameReduction::reducedSize(size);
    QCOMPARE(QSize(grey.width(), grey.height()), reduced);
    // The two camera pixels on each side of the reduced pixel's centre, (i + 0.5) times
    // the scale: 4i + 1 and 4i + 2 at a quarter.
    const auto first = [](int i, int side, int small) {
        // For i = 5 at 64 to 16 this is 5.5 * 4 - 0.5 = 21.5, floored to 21, so pixels 21 and 22
        // are averaged. The upper limit is side - 2 because the caller also reads the pixel after
        // the one returned.
        return std::clamp(int(std::floor((i + 0.5) * side / small - 0.5)), 0, side - 2);
    };
    // Checks the helper itself against a value worked out by hand, since the expected pixels below
    // depend on it.
    QCOMPARE(first(5, 64, 16), 21);
    for (int y = 0; y < reduced.height(); ++y) {
        for (int x = 0; x < reduced.width(); ++x) {
            const int left = first(x, size.width(), reduced.width());
            const int top = first(y, size.height(), reduced.height());
            int red = 0;
            int green = 0;
            int blue = 0;
            int levels = 0;
            for (const QPoint at : {QPoint(left, top), QPoint(left + 1, top),
                                    QPoint(left, top + 1), QPoint(left + 1, top + 1)}) {
                const QColor c = frame.pixelColor(at);
                red += c.red();
                green += c.green();
                blue += c.blue();
                // Grey levels are summed from the raw bytes, so the grey case does not pass
                // through the luma weights. Other formats add nothing here.
                levels += frame.format() == QImage::Format_Grayscale8
                              ? frame.constScanLine(at.y())[at.x()]
                              : 0;
            }
            // BT.601 luma of the mean; a grey frame averages its levels.
            const int expected = frame.format() == QImage::Format_Grayscale8
                                     ? (levels + 2) >> 2
                                     : (red * 77 + green * 150 + blue * 29 + 512) >> 10;
            // The weights 77, 150 and 29 add up to 256 and the sums hold four pixels, so the
            // divisor is 1024, a shift by 10, with 512 added to round. For white that is (1020 *
            // 256 + 512) >> 10 = 255.
            QCOMPARE(int(grey.at(x, y)), expected);
        }
    }
    // A quarter of three pixels is less than one, so there is no reduced picture; the result is an
    // empty matrix that callers can test for.
    QVERIFY(FrameReduction::reduce(QImage(3, 3, QImage::Format_RGB32)).isEmpty());
}

// Runs the fractional background beside a blend in whole levels to show why fractions are kept:
// with whole levels a trace of the animal would stay in the floor for good. The second half pins
// down the threshold, the gain and what happens to frames of another size.
void TestTracker::fractionalBackgroundForgetsWhereTheAnimalWas()
{
    // The animal (30) stays one frame on a floor of 100, which then shows again.
    RunningBackground background;
    background.reset(UCharMat(1, 1, 100));
    // The weight belongs to the old background: 0.95 * 100 + 0.05 * 30 = 96.5. The empty matrix at
    // the end means that no ground is held back from the blend.
    background.blend(UCharMat(1, 1, 30), 0.95, UCharMat());
    UCharMat whole = UCharMat::blend(UCharMat(1, 1, 100), UCharMat(1, 1, 30), 0.95);
    QCOMPARE(int(whole.at(0, 0)), 96);
    QVERIFY(std::abs(background.level(0, 0) - 96.5f) < 1e-3f);
    // Each blend leaves 95 % of the gap. After 60 of them the 3.5 levels have shrunk to about
    // 0.16, giving 99.84, while the whole-level copy computes 0.95 * 96 + 5 = 96.2 and falls back
    // to 96 each time.
    for (int i = 0; i < 60; ++i) {
        background.blend(UCharMat(1, 1, 100), 0.95, UCharMat());
        whole = UCharMat::blend(whole, UCharMat(1, 1, 100), 0.95);
    }
    // Whole levels never rise by 5 % of less than 20 levels.
    QCOMPARE(int(whole.at(0, 0)), 96);
    QVERIFY(background.level(0, 0) > 99.8f);
    // The whole-level view cuts the fraction off and does not round: 99.84 reads as 99.
    QCOMPARE(int(background.levels().at(0, 0)), 99);

    // Strictly more than the threshold is foreground, against the background as lit.
    RunningBackground flat;
    flat.reset(UCharMat(3, 1, 100));
    UCharMat frame(3, 1, 100);
    // Against a floor of 100 the first pixel differs by exactly 20 and the second by 21, one on
    // each side of the limit. The second is darker, so the check also covers differences
    // downwards.
    frame.bits()[0] = 120;
    frame.bits()[1] = 79;
    const UCharMat mask = flat.difference(frame, 1.0f, 20, 255, 0);
    // The length is given because the expected bytes contain zeros, at which a plain C string
    // would end.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(mask.constBits()), 3),
             QByteArray("\x00\xff\x00", 3));
    // The gain scales the background, not the frame. At 1.2 the floor counts as 120, so the first
    // pixel now matches it and the second is 41 too dark.
    const UCharMat lit = flat.difference(frame, 1.2f, 20, 255, 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(lit.constBits()), 3),
             QByteArray("\x00\xff\xff", 3));
    // Equal weights give (100 + 79) / 2 = 89.5, a value that whole levels could not hold.
    flat.blend(frame, 0.5, UCharMat());
    QCOMPARE(flat.level(1, 0), 89.5f);
    // A matrix of another size cannot be compared pixel by pixel. The difference comes back empty,
    // and the blend that follows leaves the background as it was.
    QVERIFY(flat.difference(UCharMat(2, 1, 0), 1.0f, 20, 255, 0).isEmpty());
    flat.blend(UCharMat(2, 1, 0), 0.5, UCharMat());
    QCOMPARE(flat.level(1, 0), 89.5f);
}

// Separates two uses of light: one gain for the whole floor, which a local shadow must not pull
// down, and one for the ring round the animal, which keeps the hidden floor in step with the floor
// beside it.
void TestTracker::lightIsMeasuredOnTheFloorAndFollowedUnderTheAnimal()
{
    // A floor lit brighter in the middle; the lamp then gives 10 % more everywhere while
    // a shadow takes 30 % off the left 40 % and the animal covers the middle.
    const int w = 100;
    const int h = 60;
    UCharMat floor(w, h, 0);
    // Levels run from 110 in the top left corner to 190 at (50, 30). Even with 10 % more light the
    // brightest is 209, so nothing is cut off at 255 and the ratios stay true.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            floor.bits()[x + y * w] = uchar(150 + 40 - std::abs(x - 50) - std::abs(y - 30));
    RunningBackground background;
    background.reset(floor);
    UCharMat frame = floor;
    UCharMat held(w, h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Shadowed columns get 1.1 * 0.7 = 0.77 of their old light, the others 1.1. A plain
            // mean of these ratios would be about 0.97, so the check for 1.1 fails if the shadow
            // is averaged in.
            const double light = 1.1 * (x < 40 ? 0.7 : 1.0);
            uchar& level = frame.bits()[x + y * w];
            level = uchar(std::lround(level * light));
            // The animal is a square of 15 by 15 pixels, columns 48 to 62 and rows 23 to 37. The
            // same pixels are marked as held, so neither the gain nor the blend takes the animal
            // for floor.
            if (std::abs(x - 55) < 8 && std::abs(y - 30) < 8) {
                level = 20;
                held.bits()[x + y * w] = 1;
            }
        }
    }
    // The tolerance leaves room for rounding the lit levels: half a level on a floor of 110 is
    // less than 0.005.
    const float gain = background.lightGain(frame, held);
    QVERIFY2(std::abs(gain - 1.1f) < 0.01f, qPrintable(QString::number(gain)));
    // Against the floor as lit, only the animal and the shadow differ.
    const UCharMat changed = background.difference(frame, gain, 20, 1, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 40; x < w; ++x)
            QCOMPARE(changed.at(x, y), uchar(held.at(x, y)));
    // The held ground follows the light of the ground around it, blended as fast as
    // that ground is.
    const QRect box(47, 22, 16, 16);
    const float around = background.gainAround(frame, held, box, 3);
    QVERIFY2(std::abs(around - 1.1f) < 0.01f, qPrintable(QString::number(around)));
    const float before = background.level(55, 30);
    background.blend(frame, 0.95, held, around);
    // A held pixel never sees the animal's level of 20. It is blended with its own level times the
    // gain instead: 185 * (0.95 + 0.05 * 1.1) = 185.925.
    QVERIFY(std::abs(background.level(55, 30) - before * (0.95f + 0.05f * around)) < 1e-3f);
    // Free ground takes the frame as usual: 150 on the floor and 165 in the frame give 150.75.
    QVERIFY(std::abs(background.level(90, 30) - (0.95f * floor.at(90, 30)
                                                  + 0.05f * frame.at(90, 30))) < 1e-3f);
}

// The positions near the corners put part of the cross and much of the margin outside the 40 by 30
// matrix, where writing without a limit would leave the buffer or wrap to a neighbouring row.
void TestTracker::heldGroundKeepsAMarginOfTheKernelRoundTheAnimal_data()
{
    QTest::addColumn<int>("kernel");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("kernel 4") << 4 << QPoint(20, 15);
    QTest::newRow("kernel 0 keeps one pixel") << 0 << QPoint(20, 15);
    QTest::newRow("kernel 10") << 10 << QPoint(20, 15);
    QTest::newRow("clipped at the corner") << 4 << QPoint(2, 1);
    QTest::newRow("clipped at the far corner") << 6 << QPoint(37, 28);
}

// Builds the expected mask the slow way, one square per region pixel, and requires the detector's
// mask and box to be identical to it.
void TestTracker::heldGroundKeepsAMarginOfTheKernelRoundTheAnimal()
{
    QFETCH(int, kernel);
    QFETCH(QPoint, at);
    const int w = 40;
    const int h = 30;
    // A cross and a dot apart from it, as two parts of one animal.
    QList<UCharMatRegion> regions(2);
    // The centre goes in twice, once for each arm. A pixel listed twice must not change the mask.
    for (int d = -2; d <= 2; ++d) {
        regions[0].points << QPoint(at.x() + d, at.y()) << QPoint(at.x(), at.y() + d);
    }
    regions[1].points << QPoint(at.x() + 1, at.y() - 1);
    // Regions hold only pixels of the matrix, so the parts of the cross beyond its edge are
    // dropped first. At (2, 1) that is the pixel at (2, -1).
    for (UCharMatRegion& region : regions)
        region.points.removeIf([&](const QPoint& p) {
            return p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h;
        });
    const HeldGround held = BlobDetector::heldGround(regions, w, h, kernel);
    // Every pixel within the margin (a square) of a region's pixel, and nothing else.
    const int margin = std::max(1, kernel);
    UCharMat expected(w, h, 0);
    QRect bounds;
    for (const UCharMatRegion& region : regions) {
        for (const QPoint& p : region.points) {
            for (int y = std::max(0, p.y() - margin); y <= std::min(h - 1, p.y() + margin); ++y)
                for (int x = std::max(0, p.x() - margin); x <= std::min(w - 1, p.x() + margin);
                     ++x)
                    expected.bits()[x + y * w] = 1;
            // The bounds may reach outside here and are cut to the matrix once, at the comparison.
            // At (2, 1) with kernel 4 they run from (-4, -4) to (8, 7), which leaves a box of 9 by
            // 8 pixels at the origin.
            bounds |= QRect(p - QPoint(margin, margin), p + QPoint(margin, margin));
        }
    }
    QCOMPARE(held.mask, expected);
    QCOMPARE(held.box, bounds & QRect(0, 0, w, h));
    // Without regions nothing is held, and the empty box is how a caller can tell.
    QVERIFY(BlobDetector::heldGround({}, w, h, kernel).box.isEmpty());
}

// The number in the first column is an index into the maze's zones, with -1 for none. The boxes
// include shapes where a hand-written outline easily departs from a painter's: no height, touching
// the origin, and reaching past the edge.
void TestTracker::overlayIsTheMaskWithZonesAndBlob_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QRect>("box");
    QTest::newRow("no zone, no blob") << -1 << false << QPoint(60, 20) << QRect(55, 15, 10, 9);
    QTest::newRow("top right, blob") << 1 << true << QPoint(60, 20) << QRect(55, 15, 10, 9);
    QTest::newRow("bottom left, blob") << 2 << true << QPoint(60, 20) << QRect(55, 15, 10, 9);
    QTest::newRow("a flat box") << 0 << true << QPoint(10, 10) << QRect(5, 10, 12, 0);
    QTest::newRow("at the top left corner") << 0 << true << QPoint(1, 1) << QRect(0, 0, 4, 3);
    // The box ends at 92 by 72 on a picture of 90 by 70, and the point is the last pixel, so both
    // the outline and the dot have to be clipped.
    QTest::newRow("over the bottom right edge")
        << 3 << true << QPoint(89, 69) << QRect(80, 60, 12, 12);
}

// Holds the overlay to a picture painted with plain QPainter calls, pixel for pixel, and then
// checks that reusing its pictures never changes one that somebody still holds.
void TestTracker::overlayIsTheMaskWithZonesAndBlob()
{
    QFETCH(int, current);
    QFETCH(bool, found);
    QFETCH(QPoint, point);
    QFETCH(QRect, box);
    // The test owns the maze returned here. The zone below is a plain pointer taken from it, so
    // the maze has to live until the last paint.
    std::unique_ptr<QuendorMaze> maze(QuendorMaze::Quadrants());
    const QuendorZone* zone = current >= 0 ? maze->zones()[current] : nullptr;
    BlobResult blob;
    blob.mask = UCharMat(90, 70, 0);
    QRandomGenerator random(11);
    // Marks about one pixel in four, so that zones and marks are painted over both tinted and
    // clear ground.
    for (int i = 0; i < 90 * 70; ++i)
        blob.mask.bits()[i] = random.bounded(4) == 0 ? 1 : 0;
    blob.found = found;
    blob.point = point;
    blob.box = box;
    // Painted step by step: the tinted mask, the zones over it, then the box and point as
    // a painter strokes them.
    const auto marks = [&](QImage& picture) {
        // The first row does carry a box and a point, so this shows that found alone decides
        // whether they are drawn.
        if (!found)
            return;
        QPainter painter(&picture);
        painter.setPen(TrackOverlay::BlobColor);
        painter.setBrush(Qt::NoBrush);
        // With a one-pixel pen the outline reaches one pixel beyond the QRect to the right and
        // below: a box at 55 that is 10 wide is stroked from 55 to 65.
        painter.drawRect(box);
        painter.setBrush(TrackOverlay::BlobColor);
        painter.drawEllipse(QPointF(point), 2, 2);
    };
    // The order counts: zones painted before the tint, or marks before the zones, would blend into
    // different colours.
    QImage expected = blob.mask.toImage(TrackOverlay::MaskTint, Qt::transparent);
    TrackOverlay::paintZones(expected, maze.get(), zone);
    marks(expected);
    TrackOverlay overlay;
    // Kept pictures are painted over again, also while an earlier one is still shown.
    QList<QImage> shown;
    // QImage shares its pixels between copies, so each entry in the list keeps a picture in use.
    // Two remain held while the next one is painted, and a repaint that added to old content would
    // show up from one round to the next.
    for (int round = 0; round < 5; ++round) {
        shown << overlay.paint(blob, maze.get(), zone);
        QCOMPARE(shown.last(), expected);
        if (shown.size() > 2)
            shown.removeFirst();
    }
    // A picture still shown is never painted over by the frames after it.
    const QImage kept = overlay.paint(blob, maze.get(), zone);
    // Without the random mask the picture has to differ from the kept one, so painting over the
    // kept one would be noticed.
    BlobResult empty;
    empty.mask = UCharMat(90, 70, 0);
    for (int round = 0; round < 4; ++round)
        overlay.paint(empty, maze.get(), zone);
    QCOMPARE(kept, expected);
    // Found, the point is drawn in the blob's colour.
    QCOMPARE(expected.pixelColor(point) == TrackOverlay::BlobColor, found);
    // With neither maze nor zone only the tint and the marks remain. Painting this last also shows
    // that no zone is left over from the earlier rounds.
    QImage plain = blob.mask.toImage(TrackOverlay::MaskTint, Qt::transparent);
    marks(plain);
    QCOMPARE(overlay.paint(blob, nullptr, nullptr), plain);
}

// Counts the frameProcessed signals to tell frames that are tracked from the ones that only set
// the background, both at the start and after a change of size.
void TestTracker::firstFrameOnlyTakesTheBackground()
{
    SteppedTracker model(&entry);
    QSignalSpy processed(&model, &QuendorModel::frameProcessed);
    // A null image is passed over and does not become the background: the frame after it still
    // gives no signal, and the one after that gives the first.
    model.step(QImage());
    model.step(TrackingScene::frame(20));
    QCOMPARE(processed.count(), 0);
    // No overlay exists until a frame has been compared with a background.
    QVERIFY(model.overlayImage().isNull());
    model.step(TrackingScene::frame(21));
    QCOMPARE(processed.count(), 1);
    const QImage overlay = model.overlayImage();
    QCOMPARE(overlay.size(), QSize(160, 120));
    QCOMPARE(overlay.format(), QImage::Format_RGBA8888);

    // A camera of another size starts over.
    TrackingScene::Options larger;
    larger.size = QSize(800, 600);
    model.step(TrackingScene::frame(22, larger));
    // The count stays at 1 because the larger frame serves as a new background. The old one has
    // another size and could not be compared with it. The kernel follows: 600 / 4 = 150, and 150 /
    // 25 = 6.
    QCOMPARE(processed.count(), 1);
    QCOMPARE(model.frameSize(), QSize(800, 600));
    QCOMPARE(model.kernelSize(), 6);
}

// Crossing old ground is the hard case: if the background had taken in the animal on an earlier
// lap, the place would show up as a second blob or pull the point aside.
void TestTracker::followsTheAnimalOverGroundItCrossedBefore()
{
    // Two and a half laps of the figure eight: every stretch of floor is crossed again.
    const TrackingScene::Options scene;
    SteppedTracker model(&entry);
    QList<double> errors;
    int zoneChecks = 0;
    for (int i = 0; i < scene.emptyFrames + 300; ++i) {
        // The camera's frames 40 ms apart.
        model.step(TrackingScene::frame(i, scene), 40 * i);
        if (!TrackingScene::hasAnimal(i, scene))
            continue;
        const TrackedFrame tracked = model.lastFrame();
        QVERIFY2(tracked.found, qPrintable(QString("frame %1").arg(i)));
        const QPointF truth = TrackingScene::reducedCentre(i, scene);
        errors << distance(QPointF(tracked.point), truth);
        // Away from the borders of the quadrants, the zone is the true quadrant.
        const QPointF c = TrackingScene::centre(i, scene);
        // Twelve camera pixels are three reduced ones, more than the largest error of two accepted
        // below, so a point within that error cannot fall into the neighbouring quadrant.
        if (std::abs(c.x() - 320) > 12 && std::abs(c.y() - 240) > 12) {
            QCOMPARE(tracked.zone, TrackingScene::quadrant(i, scene));
            ++zoneChecks;
        }
        QVERIFY2(tracked.box.contains(tracked.point), qPrintable(QString("frame %1: (%2, %3) outside (%4, %5, %6, %7)").arg(i).arg(tracked.point.x()).arg(tracked.point.y()).arg(tracked.box.x()).arg(tracked.box.y()).arg(tracked.box.width()).arg(tracked.box.height())));
        // The limits are in reduced pixels and catch a blob that has shrunk to a fragment or grown
        // over a trail or a shadow.
        QVERIFY(tracked.area > 20 && tracked.area < 120);
    }
    // Sorted so that positions in the list are percentiles: of 300 errors, index 150 is the median
    // and index 285 the 95th percentile.
    std::sort(errors.begin(), errors.end());
    const double p95 = errors[int(errors.size() * 0.95)];
    qInfo("tracking error: median %.2f px, p95 %.2f px, largest %.2f px",
          errors[errors.size() / 2], p95, errors.last());
    QVERIFY2(errors.last() <= 2.0, qPrintable(QString("largest error %1 px, p95 %2 px")
                                                  .arg(errors.last())
                                                  .arg(p95)));
    // The zone is compared only away from the borders, so this makes sure that enough frames were
    // compared for the result to mean something.
    QVERIFY(zoneChecks > 200);
}

void TestTracker::centreOfAnAnimalSeenInPartsIsTheCentreOfAllParts_data()
{
    QTest::addColumn<double>("radius");
    // How high the bar the animal runs under is, in camera pixels.
    QTest::addColumn<double>("bar");
    // Two sizes of animal under three heights of bar make six rows.
    for (const double radius : {44.0, 52.0}) {
        for (const double bar : {16.0, 20.0, 24.0})
            QTest::addRow("radius %g, bar %g", radius, bar) << radius << bar;
    }
}

// Computes the true centre by counting the visible pixels of the disc and compares it with the
// tracker's fractional centre, only on frames where the bar really cuts the animal in two.
void TestTracker::centreOfAnAnimalSeenInPartsIsTheCentreOfAllParts()
{
    // A bar across the arena hides the animal's middle as it runs under: the tracker sees
    // two blobs, and the point is the centre of both, not of one.
    QFETCH(double, radius);
    QFETCH(double, bar);
    TrackingScene::Options scene;
    scene.radius = radius;
    // Slow enough to be seen in parts on a few frames at each crossing.
    scene.lapFrames = 480;
    // The bar is centred at 30 % of the height. On 480 rows a bar of 16 covers rows 136 to 151.
    // Covers are given as fractions of the frame, hence the divisions in the next statement.
    const double barTop = scene.size.height() * 0.3 - bar / 2;
    scene.covers = {QRectF(0, barTop / scene.size.height(), 1, bar / scene.size.height())};
    SteppedTracker model(&entry);
    int split = 0;
    double largest = 0;
    QString worst;
    for (int i = 0; i < scene.emptyFrames + scene.lapFrames; ++i) {
        model.step(TrackingScene::frame(i, scene), 40 * i);
        const QPointF c = TrackingScene::centre(i, scene);
        // Only frames where each part is tall enough to outlast the mask's erosion.
        const double part = 6 * FrameReduction::Divisor;
        // The disc must stand out by 24 camera pixels above and below the bar. With radius 44 and
        // a bar of 24 that leaves only 88 - 24 - 48 = 16 pixels of travel, which is why the lap is
        // slow.
        if (!TrackingScene::hasAnimal(i, scene) || c.y() - radius > barTop - part
            || c.y() + radius < barTop + bar + part)
            continue;
        ++split;
        // The centre of what shows of the animal, in the tracker's quarter-size frame.
        QPointF sum;
        int count = 0;
        for (int y = int(c.y() - radius); y <= int(c.y() + radius); ++y) {
            for (int x = int(c.x() - radius); x <= int(c.x() + radius); ++x) {
                // The centre of the pixel is tested, not its corner; otherwise the true centre
                // would be half a camera pixel off.
                const QPointF p(x + 0.5, y + 0.5);
                if (std::hypot(p.x() - c.x(), p.y() - c.y()) > radius
                    || (p.y() >= barTop && p.y() < barTop + bar))
                    continue;
                sum += p;
                ++count;
            }
        }
        // The count cannot be zero here, since the condition above guarantees a visible part on
        // both sides. The second division turns camera pixels into reduced ones.
        const QPointF shown = sum / count / FrameReduction::Divisor;
        const TrackedFrame tracked = model.lastFrame();
        QVERIFY2(tracked.found, qPrintable(QString("frame %1").arg(i)));
        // Uses the fractional centre, because the whole-pixel point would add its own rounding to
        // the error.
        const double error = distance(tracked.centre, shown);
        if (error > largest) {
            largest = error;
            worst = QString("frame %1: (%2, %3), both parts' centre (%4, %5)")
                        .arg(i)
                        .arg(tracked.centre.x())
                        .arg(tracked.centre.y())
                        .arg(shown.x())
                        .arg(shown.y());
        }
    }
    qInfo("%d frames seen in parts, largest error %.2f px", split, largest);
    // If the path or the bar changed so that the animal was hardly ever split, the error would
    // stay small without anything being tested.
    QVERIFY(split >= 4);
    // Following one part only would miss by far more than this: the centre of half a disc of
    // radius 44 lies about 19 camera pixels from the middle, nearly 5 reduced ones.
    QVERIFY2(largest <= 1.0, qPrintable(worst));
}

// Rests, flashes, shadows and movers are placed by frame number, at 40 ms a frame. Each row sets
// up one way in which the background could take in the animal or the light could be mistaken for
// it.
void TestTracker::findsTheAnimalRestingRunningAndUnderFlashes_data()
{
    QTest::addColumn<TrackingScene::Options>("scene");
    QTest::addColumn<int>("frames");
    // Frames after the animal's first before the checks and the record start.
    QTest::addColumn<int>("settle");
    TrackingScene::Options resting;
    // Each pair is the first frame of a rest and its length: 8 frames are 0.32 s and 150 frames
    // are 6 s.
    resting.rests = {{30, 8}, {90, 25}, {170, 150}, {360, 50}, {450, 100}, {600, 75}};
    QTest::newRow("rests of 0.3 to 6 s") << resting << 720 << 0;
    TrackingScene::Options wide;
    wide.size = QSize(1280, 720);
    wide.radius = 32;
    wide.rests = {{40, 100}, {200, 50}};
    QTest::newRow("rests at 1280x720") << wide << 300 << 0;
    // Slow enough that ground it has just left would be taken in, and stay dark behind it.
    TrackingScene::Options walking;
    walking.lapFrames = 240;
    walking.radius = 24;
    QTest::newRow("walking across the zone borders") << walking << 300 << 0;
    TrackingScene::Options fast;
    fast.lapFrames = 60;
    fast.radius = 24;
    QTest::newRow("fast laps across the zone borders") << fast << 240 << 0;
    TrackingScene::Options flashes;
    // Bright, yet 12 % more gives 235 and stays below 255, so the flash is not flattened by the
    // limit of a byte.
    flashes.floor = 210;
    flashes.flashes = {60, 141, 232, 330};
    flashes.rests = {{300, 60}};
    QTest::newRow("flashes of 12 % on a bright floor") << flashes << 400 << 0;
    TrackingScene::Options brighter;
    brighter.floor = 210;
    brighter.rests = {{180, 60}};
    // The light rises 20 frames into the rest and stays up for 80 frames after it, so the animal
    // both rests and leaves under the new light.
    for (int frame = 200; frame < 320; ++frame)
        brighter.flashes << frame;
    QTest::newRow("the light stays brighter while it rests") << brighter << 300 << 0;
    TrackingScene::Options inView;
    inView.emptyFrames = 0;
    inView.rests = {{150, 60}};
    // The 50 frames of settling give the place taken in with the first frame 2 s to fade before
    // anything is checked or recorded.
    QTest::newRow("in view from the first frame") << inView << 300 << 50;
    // The background takes the animal in with the first frame; that place must not pull
    // the point during a rest soon after.
    TrackingScene::Options startInView;
    startInView.emptyFrames = 0;
    startInView.rests = {{40, 150}};
    QTest::newRow("a rest soon after starting in view") << startInView << 260 << 3;
    // It rests in the bottom right quadrant (frames 23 to 223) while the light changes
    // elsewhere or over it, or something else moves.
    TrackingScene::Options shadowed;
    shadowed.rests = {{23, 200}};
    shadowed.shadows = {{QRectF(0, 0, 0.4, 1), 0.7, 60, 150}};
    QTest::newRow("a shadow over the left 40 % while it rests") << shadowed << 300 << 0;
    TrackingScene::Options shadowOver;
    shadowOver.rests = {{23, 200}};
    shadowOver.shadows = {{QRectF(0.5, 0.5, 0.5, 0.5), 0.7, 60, 120}};
    QTest::newRow("a shadow over it while it rests") << shadowOver << 300 << 0;
    TrackingScene::Options mover;
    mover.rests = {{23, 200}};
    // 125 frames from frame 60 on are the 5 s of the row's name, and they end at 185, well within
    // the rest.
    mover.movers = {{60, 125, QPointF(0.1, 0.15), QPointF(0.45, 0.35)}};
    QTest::newRow("a second thing moves for 5 s while it rests") << mover << 300 << 0;
    // A lamp flickers over a floor lit 20 % brighter in the middle: the bright middle
    // alone rises above the threshold.
    TrackingScene::Options uneven;
    uneven.floor = 190;
    // The middle is at 190 * 1.2 = 228. A gain of 1.10 adds 19 levels to the outer floor but
    // almost 23 to the middle.
    uneven.middleLight = 0.2;
    uneven.flashGains = {1.09, 1.10, 1.11};
    uneven.flashes = {40, 61, 83, 104, 130, 151, 177, 199, 222, 250, 271, 290};
    uneven.rests = {{120, 60}};
    QTest::newRow("flashes of 9 to 11 % on an uneven floor") << uneven << 300 << 0;
    // A circle round the middle meets a border every 4 s at 25 frames a second.
    TrackingScene::Options circle;
    circle.circleRadius = 90;
    circle.lapFrames = 400;
    QTest::newRow("a border crossed every 4 s") << circle << 440 << 0;
}

// Checks each scene at two levels: frame by frame against the true position, and as time per zone
// computed from the recorded file. A fault in writing or summing thus shows even when the tracking
// was right.
void TestTracker::findsTheAnimalRestingRunningAndUnderFlashes()
{
    QFETCH(TrackingScene::Options, scene);
    QFETCH(int, frames);
    QFETCH(int, settle);
    SteppedTracker model(&entry);
    TestClock clock;
    model.setClock(clock.function());
    // The first frame that is checked and recorded. Scenes with the animal in view from the start
    // have no empty frames, so the loops use at least 1 to leave a frame for the background.
    const int first = scene.emptyFrames + settle;
    // The background is taken first: a recording needs a processed frame. Each frame is
    // taken 40 ms after the one before.
    for (int i = 0; i < std::max(first, 1); ++i, *clock.now += 40)
        model.step(TrackingScene::frame(i, scene));
    const QString folder = newFolder(QString("scene%1").arg(QTest::currentDataTag()));
    QVERIFY(model.startRecording(folder));
    const double radius = scene.radius / FrameReduction::Divisor;
    int found = 0;
    int checked = 0;
    double largest = 0;
    QPointF offsets;
    QString worst;
    QList<int> truthZones;
    for (int i = std::max(first, 1); i < first + frames; ++i) {
        *clock.now += 40;
        model.step(TrackingScene::frame(i, scene));
        const TrackedFrame tracked = model.lastFrame();
        // Added before the test for found, so that the list keeps one entry per recorded frame and
        // the intervals below stay aligned with the file.
        truthZones << TrackingScene::reducedQuadrant(i, scene);
        ++checked;
        if (!tracked.found)
            continue;
        ++found;
        // Clear of the borders, the zone is the true quadrant.
        const QPointF c = TrackingScene::centre(i, scene);
        // Farther from both borders than its radius, the whole animal lies in one quadrant, and
        // any point on it gives the same zone.
        if (std::abs(c.x() - scene.size.width() / 2.0) > scene.radius
            && std::abs(c.y() - scene.size.height() / 2.0) > scene.radius)
            QCOMPARE(tracked.zone, TrackingScene::quadrant(i, scene));
        const double error =
            distance(QPointF(tracked.point), TrackingScene::reducedCentre(i, scene));
        // Summed with their signs, so that random errors cancel out and a steady shift, such as
        // half a pixel to one side, remains.
        offsets += tracked.centre - TrackingScene::reducedCentre(i, scene);
        if (error > largest) {
            largest = error;
            worst = QString("frame %1: (%2, %3), truth (%4, %5)")
                        .arg(i)
                        .arg(tracked.point.x())
                        .arg(tracked.point.y())
                        .arg(TrackingScene::reducedCentre(i, scene).x())
                        .arg(TrackingScene::reducedCentre(i, scene).y());
        }
    }
    model.stopRecording();
    // Avoids a division by zero when nothing was found, so that the test goes on to fail with the
    // message about the count.
    const QPointF bias = offsets / std::max(found, 1);
    qInfo("found %d of %d, largest error %.2f px (%s), mean offset (%.2f, %.2f) px", found,
          checked, largest, qPrintable(worst), bias.x(), bias.y());
    // Of 300 frames at most 3 may be missed.
    QVERIFY2(found >= 0.99 * checked,
             qPrintable(QString("found %1 of %2").arg(found).arg(checked)));
    // An error within the radius means that the point still lies on the animal.
    QVERIFY2(largest <= radius, qPrintable(worst));
    // The point is the animal's centre, not a pixel's corner beside it: within a quarter
    // of a reduced pixel (one camera pixel) on average.
    QVERIFY2(std::abs(bias.x()) <= 0.25 && std::abs(bias.y()) <= 0.25,
             qPrintable(QString("mean offset (%1, %2)").arg(bias.x()).arg(bias.y())));

    // Every interval counts for the zone of the frame that opened it, as the zone times do.
    QMap<int, qint64> truth{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // The last frame opens no interval, so 300 frames give 299 intervals or 11960 ms.
    for (int n = 0; n + 1 < truthZones.size(); ++n)
        truth[truthZones[n]] += 40;
    QuendorStats stats(folder + "data.pnts");
    stats.calc(0, -1);
    qInfo("zone times %lld / %lld / %lld / %lld ms, truth %lld / %lld / %lld / %lld ms",
          stats.zoneMs.value(0), stats.zoneMs.value(1), stats.zoneMs.value(2),
          stats.zoneMs.value(3), truth[0], truth[1], truth[2], truth[3]);
    for (int zone = 0; zone < 4; ++zone) {
        const qint64 measured = stats.zoneMs.value(zone);
        // The tolerance is relative: 3000 ms may be off by 60 ms, but a zone the animal never
        // entered has to come out as exactly 0.
        QVERIFY2(std::abs(measured - truth[zone]) <= 0.02 * truth[zone],
                 qPrintable(QString("zone %1: %2 ms, truth %3 ms")
                                .arg(zone)
                                .arg(measured)
                                .arg(truth[zone])));
    }
}

// Compares three files of one recording with what the model reported live: points, track and
// experiment. The clock stands still between steps, so the times can be compared exactly.
void TestTracker::recordsEveryFrameWithItsZone()
{
    const TrackingScene::Options scene;
    SteppedTracker model(&entry);
    TestClock clock;
    model.setClock(clock.function());
    QSignalSpy started(&model, &QuendorModel::recordStarted);
    QSignalSpy stopping(&model, &QuendorModel::recordStopping);
    QSignalSpy stopped(&model, &QuendorModel::recordStopped);
    for (int i = 0; i < scene.emptyFrames; ++i, *clock.now += 40)
        model.step(TrackingScene::frame(i, scene));

    const QString folder = newFolder("record");
    QVERIFY(model.startRecording(folder));
    QCOMPARE(started.count(), 1);
    QVERIFY(model.experiment());
    const qint64 start = clock.now->load();
    const int frames = 150;
    QList<int> zones;
    QList<QPoint> points;
    for (int n = 0; n < frames; ++n) {
        *clock.now += 40;
        model.step(TrackingScene::frame(scene.emptyFrames + n, scene));
        zones << model.lastFrame().zone;
        points << model.lastFrame().point;
    }
    *clock.now += 2500;
    // The clock has moved on by 2.5 s since the last frame, so the end time shows whether the stop
    // itself or the last frame ends the experiment.
    model.stopRecording();
    QCOMPARE(stopping.count(), 1);
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!model.experiment());
    QVERIFY(!model.isRecording());

    const TrackFileReader::File pointFile = TrackFileReader::read(folder + "data.pnts");
    QVERIFY(pointFile.ok);
    // One record more than there were frames: key 1 holds the frame size, with the start time and
    // zone -1, and the first tracked frame has key 2.
    QCOMPARE(pointFile.count, quint32(frames + 1));
    TrackFileReader::Point p;
    QVERIFY(TrackFileReader::point(pointFile.byKey.value(1).payload, p));
    QCOMPARE(p.timeMs, start);
    QCOMPARE(p.rect(), QRect(0, 0, 640, 480));
    QCOMPARE(p.zone, -1);
    QVERIFY(p.found);
    for (int n = 0; n < frames; ++n) {
        QVERIFY(TrackFileReader::point(pointFile.byKey.value(n + 2).payload, p));
        QCOMPARE(p.timeMs, start + 40 * (n + 1));
        QCOMPARE(p.zone, zones[n]);
        QCOMPARE(QPoint(p.x, p.y), points[n]);
    }

    const TrackFileReader::File trackFile = TrackFileReader::read(folder + "data.track");
    QVERIFY(trackFile.ok);
    // The track has no record for the frame size, so its keys run from 1 to the number of frames,
    // one behind the point file.
    QCOMPARE(trackFile.count, quint32(frames));
    TrackFileReader::Blob b;
    QVERIFY(TrackFileReader::blob(trackFile.byKey.value(frames).payload, b));
    QVERIFY(b.valid);
    QCOMPARE(b.timeMs, start + 40 * frames);
    QCOMPARE(QPoint(b.point[0], b.point[1]), points.last());
    QVERIFY(b.area > 0);
    // The stored picture has the size of the reduced frame, not that of the camera.
    QCOMPARE(QImage::fromData(b.png, "PNG").size(), QSize(160, 120));

    QuendorExperiment experiment(folder + "quendor.exp");
    QVERIFY(experiment.reload());
    QCOMPARE(experiment.getFrameSize(), QSize(640, 480));
    QCOMPARE(experiment.getMazeTitle(), QStringLiteral("Клетка 2x2"));
    QCOMPARE(experiment.getStartTimeStamp(), start);
    QCOMPARE(experiment.getEndTimeStamp(), start + 40 * frames + 2500);
    // Whole seconds, cut and not rounded: 6000 + 2500 ms give 8.
    QCOMPARE(experiment.getDurationSeconds(), (40 * frames + 2500) / 1000);

    // The time per zone follows the path: every 40 ms interval counts for the zone of
    // the frame that opened it, the first frame only opening the window.
    QuendorStats stats(folder + "data.pnts");
    stats.calc(0, -1);
    QMap<int, qint64> expected{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    for (int n = 0; n < frames - 1; ++n)
        if (zones[n] >= 0)
            expected[zones[n]] += 40;
    QCOMPARE(stats.zoneMs, expected);
    // The 40 ms between the record of the frame size and the first frame are not counted: 149
    // intervals give 5960 ms.
    QCOMPARE(stats.totalMs, 40 * (frames - 1));
    // More than 20 intervals in each zone show that the path visited all four; a comparison of
    // zeros would prove little.
    for (int zone = 0; zone < 4; ++zone)
        QVERIFY2(expected[zone] > 800, qPrintable(QString::number(zone)));
}

// The model's clock and the time given with a frame are made to disagree on purpose, so that a
// record stamped on arrival would be caught.
void TestTracker::recordsCarryTheTimeTheirFrameWasTaken()
{
    const TrackingScene::Options scene;
    SteppedTracker model(&entry);
    TestClock clock;
    model.setClock(clock.function());
    for (int i = 0; i < scene.emptyFrames; ++i, *clock.now += 40)
        model.step(TrackingScene::frame(i, scene));
    const QString folder = newFolder("late");
    QVERIFY(model.startRecording(folder));
    const qint64 start = clock.now->load();
    // Taken before the start, handed over after it: not this record's.
    model.step(TrackingScene::frame(scene.emptyFrames, scene), start - 10);
    // Frames taken 40 ms apart reach the tracker late and unevenly, as on a busy machine.
    const int frames = 30;
    for (int n = 0; n < frames; ++n) {
        // The clock is set 54, 754 or 1454 ms past the frame's own time in turn, so from one third
        // frame to the next it even runs backwards. The records must still be 40 ms apart.
        const qint64 taken = start + 40 * (n + 1);
        *clock.now = taken + 54 + (n % 3) * 700;
        model.step(TrackingScene::frame(scene.emptyFrames + 1 + n, scene), taken);
        QCOMPARE(model.lastFrame().timeMs, taken);
    }
    model.stopRecording();
    const TrackFileReader::File points = TrackFileReader::read(folder + "data.pnts");
    // The frame size plus 30 frames: the frame taken 10 ms before the start has left no record.
    QCOMPARE(points.count, quint32(frames + 1));
    const TrackFileReader::File track = TrackFileReader::read(folder + "data.track");
    QCOMPARE(track.count, quint32(frames));
    for (int n = 0; n < frames; ++n) {
        TrackFileReader::Point p;
        QVERIFY(TrackFileReader::point(points.byKey.value(n + 2).payload, p));
        QCOMPARE(p.timeMs, start + 40 * (n + 1));
        TrackFileReader::Blob b;
        QVERIFY(TrackFileReader::blob(track.byKey.value(n + 1).payload, b));
        QCOMPARE(b.timeMs, start + 40 * (n + 1));
    }
}

// Follows an outage from the live recording through both files to the statistics, then does the
// same for a file that lacks the gap's own record.
void TestTracker::anOutageIsAGapNotTimeInAZone()
{
    // The camera gives nothing for 8 s while the animal runs on.
    const TrackingScene::Options scene;
    SteppedTracker model(&entry);
    TestClock clock;
    model.setClock(clock.function());
    const qint64 base = clock.now->load();
    // Times follow from the frame number, so the skipped frames leave a true hole of 200 periods
    // in the time line.
    const auto timeOf = [&](int i) { return base + 40 * qint64(i); };
    for (int i = 0; i < scene.emptyFrames; ++i)
        model.step(TrackingScene::frame(i, scene), timeOf(i));
    const QString folder = newFolder("outage");
    *clock.now = timeOf(scene.emptyFrames - 1);
    QVERIFY(model.startRecording(folder));
    const int first = scene.emptyFrames;
    const int outageFrom = first + 100;
    const int outageTo = outageFrom + 200;
    const int last = outageTo + 100;
    QMap<int, qint64> truth{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    qint64 unseen = 0;
    int previous = -1;
    for (int i = first; i < last; ++i) {
        if (i >= outageFrom && i < outageTo)
            continue;
        *clock.now = timeOf(i);
        model.step(TrackingScene::frame(i, scene), timeOf(i));
        QVERIFY(model.lastFrame().found);
        // The animal was seen one frame period after a frame, and not until the next
        // after a gap.
        if (previous >= 0) {
            truth[TrackingScene::reducedQuadrant(previous, scene)] += 40;
            // Zero between neighbouring frames. Across the outage the frames are 201 periods
            // apart, 8040 ms, of which the last one seen keeps 40 and 8000 count as unseen.
            unseen += timeOf(i) - timeOf(previous) - 40;
        }
        previous = i;
    }
    model.stopRecording();
    QuendorStats stats(folder + "data.pnts");
    stats.calc(0, -1);
    // A single long gap must not shift the usual interval, by which the gap is recognised.
    QCOMPARE(stats.usualInterval(), qint64(40));
    qInfo("zone times %lld / %lld / %lld / %lld ms, truth %lld / %lld / %lld / %lld ms, "
          "not found %lld ms",
          stats.zoneMs.value(0), stats.zoneMs.value(1), stats.zoneMs.value(2),
          stats.zoneMs.value(3), truth[0], truth[1], truth[2], truth[3], stats.notFoundMs);
    for (int zone = 0; zone < 4; ++zone)
        QVERIFY2(std::abs(stats.zoneMs.value(zone) - truth[zone]) <= 0.02 * truth[zone],
                 qPrintable(QString("zone %1: %2 ms, truth %3 ms")
                                .arg(zone)
                                .arg(stats.zoneMs.value(zone))
                                .arg(truth[zone])));
    QCOMPARE(stats.notFoundMs, unseen);
    QCOMPARE(unseen, qint64(200 * 40));

    // The track shows the gap: a record without the animal one period after the last
    // frame before it.
    const TrackFileReader::File points = TrackFileReader::read(folder + "data.pnts");
    // Key 1 is the frame size and the 100 frames before the outage take keys 2 to 101, so the
    // gap's record has key 102 and the first frame after it 103.
    const uint gapKey = uint(outageFrom - first) + 2;
    TrackFileReader::Point p;
    QVERIFY(TrackFileReader::point(points.byKey.value(gapKey).payload, p));
    QCOMPARE(p.timeMs, timeOf(outageFrom - 1) + 40);
    QVERIFY(!p.found);
    QCOMPARE(p.zone, -1);
    QVERIFY(TrackFileReader::point(points.byKey.value(gapKey + 1).payload, p));
    QCOMPARE(p.timeMs, timeOf(outageTo));
    QVERIFY(p.found);
    const TrackFileReader::File frames = TrackFileReader::read(folder + "data.track");
    // The gap has an entry in the track as well, so the two files still differ by exactly one
    // record. Its key there is one lower.
    QCOMPARE(frames.count, points.count - 1);
    TrackFileReader::Blob b;
    QVERIFY(TrackFileReader::blob(frames.byKey.value(gapKey - 1).payload, b));
    QCOMPARE(b.timeMs, timeOf(outageFrom - 1) + 40);
    QCOMPARE(QPoint(b.point[0], b.point[1]), QPoint(0, 0));
    QVERIFY(b.png.isEmpty());

    // A file written without the gap's record counts the long interval as not found all
    // the same.
    TrackRecordFile plain(dir.filePath("plain.pnts"), false);
    qint64 t = 1000;
    // Pairs of the step in time since the last record and the zone, where -1 stands for the record
    // of the frame size at the start.
    for (const auto& [step, zone] : QList<std::pair<qint64, int>>{
             {0, -1}, {40, 1}, {40, 1}, {40, 1}, {40, 1}, {8000, 2}, {40, 2}, {40, 2}}) {
        TrackPointRecord record;
        record.timeMs = t += step;
        record.found = zone >= 0;
        record.zone = zone;
        // Takes the next free key, which keeps the records in the order of their times.
        QVERIFY(plain.write(plain.maxKey() + 1, record, false));
    }
    plain.close();
    QuendorStats old(dir.filePath("plain.pnts"));
    old.calc(0, -1);
    // Four frames in zone 1 open three short intervals. The fourth frame opens the long one, and
    // without a gap record the whole 8000 ms count as not found, with no 40 ms kept for the zone.
    QCOMPARE(old.zoneMs.value(1), qint64(120));
    QCOMPARE(old.zoneMs.value(2), qint64(80));
    QCOMPARE(old.notFoundMs, qint64(8000));
    QCOMPARE(old.totalMs, qint64(8200));
}

// A fixed limit on the interval would fail these rows: 594 ms is normal between bursts, while 1000
// ms is an outage at 25 frames a second.
void TestTracker::gapsAreJudgedByTheFramesAroundThem_data()
{
    // The intervals between the frames of a record, and how much of it had no frame for
    // longer than the camera's frames around allow.
    QTest::addColumn<QList<qint64>>("intervals");
    QTest::addColumn<qint64>("unseen");
    const auto repeat = [](const QList<qint64>& pattern, int times) {
        QList<qint64> out;
        for (int n = 0; n < times; ++n)
            out += pattern;
        return out;
    };
    // Three frames in 3 + 3 + 114 = 120 ms average to 40 ms each, so the long step is part of the
    // rhythm and not a gap.
    QTest::newRow("bursts of three at 25 fps") << repeat({3, 3, 114}, 20) << qint64(0);
    QTest::newRow("bursts of three at 5 fps") << repeat({3, 3, 594}, 20) << qint64(0);
    QTest::newRow("an outage among bursts")
        << repeat({3, 3, 114}, 10) + QList<qint64>{2000} + repeat({3, 3, 114}, 10)
        << qint64(2000);
    // 200 ms is five times the earlier interval, yet its neighbours are just as long, so the
    // camera has slowed down and nothing is missing.
    QTest::newRow("25 fps slowing to 5 fps and back")
        << repeat({40}, 30) + repeat({200}, 30) + repeat({40}, 30) << qint64(0);
    QTest::newRow("10 fps slowing to 2 fps") << repeat({100}, 30) + repeat({500}, 30) << qint64(0);
    QTest::newRow("an outage while slow")
        << repeat({200}, 20) + QList<qint64>{3000} + repeat({200}, 20) << qint64(3000);
    // Here only the frames after the interval can tell what is usual.
    QTest::newRow("an outage after the first frame")
        << QList<qint64>{1500} + repeat({40}, 20) << qint64(1500);
    // The two short intervals between the outages still count for the zone: 1000 + 1200 = 2200 is
    // unseen, the 80 ms are not.
    QTest::newRow("two outages three frames apart")
        << repeat({40}, 20) + QList<qint64>{1000, 40, 40, 1200} + repeat({40}, 20)
        << qint64(2200);
    QTest::newRow("jitter and drops") << repeat({25, 55, 40, 80, 30, 45, 120, 35}, 10)
                                      << qint64(0);
}

// Writes a point file by hand with the animal found in zone 1 throughout, so any time missing from
// the zone must have been judged a gap.
void TestTracker::gapsAreJudgedByTheFramesAroundThem()
{
    QFETCH(QList<qint64>, intervals);
    QFETCH(qint64, unseen);
    const QString path = dir.filePath(QString("gaps %1.pnts").arg(QTest::currentDataTag()));
    TrackRecordFile file(path, false);
    qint64 t = 1000;
    TrackPointRecord record;
    // The frame-size record, then the first frame 40 ms later.
    record.timeMs = t;
    QVERIFY(file.write(file.maxKey() + 1, record, false));
    record.found = true;
    record.zone = 1;
    record.timeMs = t += 40;
    QVERIFY(file.write(file.maxKey() + 1, record, false));
    qint64 total = 0;
    // as_const keeps the loop from detaching the shared list. The total starts after the first
    // frame, so it leaves out the 40 ms that follow the record of the frame size.
    for (const qint64 dt : std::as_const(intervals)) {
        record.timeMs = t += dt;
        total += dt;
        QVERIFY(file.write(file.maxKey() + 1, record, false));
    }
    file.close();
    QuendorStats stats(path);
    stats.calc(0, -1);
    QCOMPARE(stats.totalMs, total);
    QCOMPARE(stats.notFoundMs, unseen);
    // Together with the check before it, this shows that no time is lost or counted twice: zone
    // and gaps add up to the total.
    QCOMPARE(stats.zoneMs.value(1), total - unseen);
}

// Starts recordings while a worker is busy with frames. The record of the frame size must come
// first even if a frame is finished at that very moment.
void TestTracker::frameSizeRecordKeepsKeyOneWhileFramesArrive()
{
    // Frames stream in on the worker thread while recordings start and stop.
    QuendorModel model(&entry);
    // Atomic because the worker thread counts up while the test thread reads.
    std::atomic<int> steps{0};
    // The direct connection counts on the worker as each image is processed; a queued one would
    // wait for the test's event loop and lag behind.
    connect(&model, &NCV::ImageThread::onProcessImage, &model, [&steps] { ++steps; },
            Qt::DirectConnection);
    model.startWorking(0);
    const QImage frames[2] = {TrackingScene::frame(30), TrackingScene::frame(31)};
    QTimer feed;
    int next = 0;
    // Fires from the test thread's event loop, which runs while the QTRY macros wait. Without
    // those waits no frame would arrive.
    connect(&feed, &QTimer::timeout, this, [&] { model.setImage(frames[next++ % 2]); });
    feed.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(steps.load() > 3, TestWaitGuardMs);
    for (int round = 0; round < 5; ++round) {
        const QString folder = newFolder(QString("race%1").arg(round));
        model.startRecording(folder);
        const int before = steps.load();
        // Waits for steps after the start, so that the recording has had frames to write before it
        // is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(steps.load() > before + 3, TestWaitGuardMs);
        model.stopRecording();
        const TrackFileReader::File file = TrackFileReader::read(folder + "data.pnts");
        QVERIFY(file.ok);
        QVERIFY(file.count >= 2);
        TrackFileReader::Point p;
        QVERIFY(TrackFileReader::point(file.byKey.value(1).payload, p));
        QCOMPARE(p.rect(), QRect(0, 0, 640, 480));
        // Position (0, 0) and zone -1 mark the record of the frame size. An animal's frame that
        // slipped in under key 1 would carry its own point and zone.
        QCOMPARE(QPoint(p.x, p.y), QPoint(0, 0));
        QCOMPARE(p.zone, -1);
    }
    feed.stop();
    model.stopWorking();
    // The worker must have ended before the locals go, since its connection writes to steps. The
    // limit turns a hang into a failure.
    QVERIFY(model.wait(TestWaitGuardMs));
}

// A refused start must leave no files, signals or experiment, and repeated starts and stops must
// act as one.
void TestTracker::refusedStartsLeaveNothingAndStopTwice()
{
    SteppedTracker model(&entry);
    TestClock clock;
    model.setClock(clock.function());
    QSignalSpy started(&model, &QuendorModel::recordStarted);
    QSignalSpy stopped(&model, &QuendorModel::recordStopped);

    // Before a frame there is no frame size to record: nothing starts, nothing is written.
    const QString early = newFolder("early");
    // Announced before the call, and the test fails if the warning does not come, so the message
    // itself is checked too.
    QTest::ignoreMessage(QtWarningMsg, "Tracking not started: no camera frame yet");
    QVERIFY(!model.startRecording(early));
    QVERIFY(!model.isRecording());
    QVERIFY(!model.experiment());
    QVERIFY(QDir(early).isEmpty());
    // A stop without a recording is allowed and sends no signal.
    model.stopRecording();
    QCOMPARE(started.count(), 0);
    QCOMPARE(stopped.count(), 0);

    // Without a folder to write in, the start says so and leaves no experiment behind.
    model.step(TrackingScene::frame(0));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Tracking records cannot be written"));
    // One call covers one message, so two warnings about opening need two calls.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open"));
    QVERIFY(!model.startRecording(dir.filePath("missing/folder/")));
    QVERIFY(!model.isRecording());
    QVERIFY(!model.experiment());
    // The start does not create the folder it was asked to write to.
    QVERIFY(!QDir(dir.filePath("missing")).exists());
    QCOMPARE(started.count(), 0);

    const QString folder = newFolder("first");
    QVERIFY(model.startRecording(folder));
    // A start during a recording returns true but changes nothing: the first folder stays in use
    // and the second gets no file.
    QVERIFY(model.startRecording(newFolder("ignored")));
    QVERIFY(!QFile::exists(dir.filePath("ignored/data.pnts")));
    *clock.now += 2500;
    model.stopRecording();
    model.stopRecording();
    QCOMPARE(started.count(), 1);
    QCOMPARE(stopped.count(), 1);

    const TrackFileReader::File file = TrackFileReader::read(folder + "data.pnts");
    TrackFileReader::Point p;
    QVERIFY(TrackFileReader::point(file.byKey.value(1).payload, p));
    QCOMPARE(p.rect(), QRect(0, 0, 640, 480));
    QuendorExperiment experiment(folder + "quendor.exp");
    experiment.reload();
    QCOMPARE(experiment.getFrameSize(), QSize(640, 480));
    // 2500 ms cut to whole seconds.
    QCOMPARE(experiment.getDurationSeconds(), 2);
}

// The class is declared in a source file and not in a header, so its generated moc code has to be
// included at the end, after the class is complete.
TARVEX_TEST_MAIN(TestTracker)
#include "tst_tracker.moc"
