/*
 * Checks the byte matrix behind the video masks: thresholded differences, erosion, dilation,
 * splitting into connected regions, blob measurement, blending and conversion to and from images.
 * Small masks are drawn as rows of '#' and '.', turned into matrices by fromRows and back into
 * text by toRows, so that a failure can be read as a picture. Where drawings would not reach
 * enough cases, seeded random masks are compared with a plain, slower computation of the same
 * result. Regions normally pass from regions() to findBlobs, which paints them, measures them and
 * can thin out the list; the tests of findBlobs build their regions by hand with regionOf.
 */
#include "video/image/UCharMat.h"
#include "support/RewritingLabels.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

namespace {

// The first row sets the width, so the list must not be empty and no row may be longer than the
// first: a longer one would write into the row below.
UCharMat fromRows(const QStringList& rows)
{
    UCharMat mat(int(rows.first().size()), int(rows.size()), 0);
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            mat.bits()[x + y * mat.width()] = rows[y][x] == QLatin1Char('#') ? 1 : 0;
    return mat;
}

// Any value other than 0 becomes '#', so a comparison through this text checks the shape and not
// the values.
QStringList toRows(const UCharMat& mat)
{
    QStringList rows;
    for (int y = 0; y < mat.height(); ++y) {
        QString row;
        for (int x = 0; x < mat.width(); ++x)
            row += mat.at(x, y) ? QLatin1Char('#') : QLatin1Char('.');
        rows << row;
    }
    return rows;
}

// The bounds are left at their defaults, which lets the tests see whether findBlobs filled them
// in.
UCharMatRegion regionOf(QList<QPoint> points)
{
    UCharMatRegion region;
    region.points = std::move(points);
    return region;
}

}

class TestByteMask : public QObject
{
    Q_OBJECT
private slots:
    void combineComparesByOperation_data();
    void combineComparesByOperation();
    void combineAndBlendShrinkToTheCommonSize();
    void erodeKeepsPixelsTheWholeElementCovers_data();
    void erodeKeepsPixelsTheWholeElementCovers();
    void dilateSetsTheSquareBeforeAndAfterEachSource();
    void dilateCentredKeepsEachShapesCentre();
    void regionsFollowTheirFirstLabels();
    void regionsMatchTheRewritingScan_data();
    void regionsMatchTheRewritingScan();
    void regionsHeldByTheCallerStayAsTheyWere();
    void findBlobsQuantilesAndBox_data();
    void findBlobsQuantilesAndBox();
    void findBlobsWithoutCentreOnlyPaintsAndStoresBounds();
    void findBlobsFilterKeepsRegionsNearTheCentre();
    void findBlobsSkipsPointsOffTheMatrix();
    void blendClampsTheWeightAndTruncates();
    void imagesGoInAndOut();
};

void TestByteMask::combineComparesByOperation_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("expected");
    // The results are 200 above the threshold and 7 otherwise.
    QTest::newRow("abs, a below b") << 0 << 10 << 30 << 19 << 200;
    QTest::newRow("abs, a above b") << 0 << 30 << 10 << 19 << 200;
    // Clipped operations stop at 0: 10 - 30 gives 0, which is not above a threshold of 0. A byte
    // that wrapped would give 236, and the absolute difference 20, and both would yield 200.
    QTest::newRow("clipped 1, a below b") << 1 << 10 << 30 << 0 << 7;
    QTest::newRow("clipped 1, a above b") << 1 << 30 << 10 << 19 << 200;
    QTest::newRow("clipped 2, a below b") << 2 << 10 << 30 << 0 << 7;
    QTest::newRow("clipped 2, a above b") << 2 << 30 << 10 << 19 << 200;
    QTest::newRow("unknown code is abs") << 9 << 10 << 30 << 19 << 200;
    // The comparison is strict: a difference of 20 is not above 20.
    QTest::newRow("equal to threshold") << 0 << 30 << 10 << 20 << 7;
    QTest::newRow("full range") << 0 << 255 << 0 << 254 << 200;
}

void TestByteMask::combineComparesByOperation()
{
    QFETCH(int, operation);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, threshold);
    QFETCH(int, expected);
    const UCharMat result = UCharMat::combine(UCharMat(3, 2, uchar(a)), UCharMat(3, 2, uchar(b)),
                                              uchar(threshold), operation, 200, 7);
    QCOMPARE(result, UCharMat(3, 2, uchar(expected)));
}

void TestByteMask::combineAndBlendShrinkToTheCommonSize()
{
    UCharMat a(4, 3, 0);
    UCharMat b(3, 5, 0);
    // Each source is read with its own width.
    a.bits()[2 + 1 * 4] = 100;
    // The same pixel (2, 1) has index 6 in `a`, which is 4 wide, and 5 in `b`, which is 3 wide.
    // Read with the wrong width, the two values would not meet and the '#' would move.
    b.bits()[2 + 1 * 3] = 50;
    const UCharMat combined = UCharMat::combine(a, b, 20, 0, 255, 0);
    QCOMPARE(combined.width(), 3);
    QCOMPARE(combined.height(), 3);
    QCOMPARE(toRows(combined), QStringList({"...", "..#", "..."}));
    const UCharMat blended = UCharMat::blend(a, b, 0.5);
    // Unlike combine, blend does not mix sources of different sizes: it returns zeros in the
    // common size. Mixing would have left 75 at (2, 1).
    QCOMPARE(blended, UCharMat(3, 3, 0));
    QVERIFY(UCharMat::combine(UCharMat(), a, 0, 0, 1, 0).isEmpty());
}

void TestByteMask::erodeKeepsPixelsTheWholeElementCovers_data()
{
    QTest::addColumn<QStringList>("mask");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("expected");
    const QStringList full = {"#####", "#####", "#####", "#####", "#####"};
    const QStringList centre = {".....", ".....", "..#..", ".....", "....."};
    // The diamond takes in the pixels with |dx| + |dy| <= 2, so in a 5x5 mask only the centre has
    // all of them inside. The cross reaches one pixel and clears a border one pixel wide.
    QTest::newRow("diamond on a full 5x5") << full << 5 << centre;
    QTest::newRow("cross on a full 5x5")
        << full << 3 << QStringList{".....", ".###.", ".###.", ".###.", "....."};
    QTest::newRow("size 4 takes the diamond") << full << 4 << centre;
    // Only (1, 1) and (3, 3) have all four direct neighbours set. Size 1 takes the cross as well,
    // so it does not leave the mask as it was.
    QTest::newRow("cross needs its four arms")
        << QStringList{".#...", "###..", ".#.#.", "..###", "...#."} << 1
        << QStringList{".....", ".#...", ".....", "...#.", "....."};
    QTest::newRow("diamond corners are free")
        << QStringList{"..#..", ".###.", "#####", ".###.", "..#.."} << 5
        << QStringList{".....", ".....", "..#..", ".....", "....."};
    // Three rows cannot hold an element five rows high; the result keeps the size of the mask and
    // is all 0.
    QTest::newRow("too small for the element") << QStringList{"####", "####", "####"} << 5
                                               << QStringList{"....", "....", "...."};
}

void TestByteMask::erodeKeepsPixelsTheWholeElementCovers()
{
    QFETCH(QStringList, mask);
    QFETCH(int, size);
    QFETCH(QStringList, expected);
    QCOMPARE(toRows(fromRows(mask).erode(size)), expected);
}

void TestByteMask::dilateSetsTheSquareBeforeAndAfterEachSource()
{
    UCharMat single(20, 20, 0);
    single.bits()[5 + 5 * 20] = 9;
    // The square runs from x - size / 2 to x + size / 2 - 1. With size 0 or 1 the half is 0 and
    // the square is empty, so even the source pixel disappears.
    QCOMPARE(single.dilate(1), UCharMat(20, 20, 0));
    QCOMPARE(single.dilate(0), UCharMat(20, 20, 0));
    const UCharMat grown = single.dilate(4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            QCOMPARE(int(grown.at(x, y)), (x >= 3 && x <= 6 && y >= 3 && y <= 6) ? 1 : 0);

    // Sources in the last `size` columns or rows are ignored; squares clip at the border.
    UCharMat edges(20, 20, 0);
    // With 20 columns and size 4, column 16 is the first one ignored, and so is row 16. Of the
    // three sources only (0, 0) grows, from -2 to 1, clipped to 0 and 1.
    edges.bits()[16 + 2 * 20] = 1;
    edges.bits()[2 + 16 * 20] = 1;
    edges.bits()[0 + 0 * 20] = 1;
    const UCharMat clipped = edges.dilate(4);
    QCOMPARE(toRows(clipped).mid(0, 3),
             QStringList({"##..................", "##..................",
                          "...................."}));
    for (int y = 2; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            QCOMPARE(int(clipped.at(x, y)), 0);

    // An odd size reaches as far as the even size below it.
    QCOMPARE(single.dilate(5), grown);
    // In a 4x4 matrix each column is among the last four, so nothing grows even from a full mask.
    QCOMPARE(UCharMat(4, 4, 1).dilate(4), UCharMat(4, 4, 0));
}

void TestByteMask::dilateCentredKeepsEachShapesCentre()
{
    // Random pixels against the square of side 2 x (size / 2) + 1 round each, clipped.
    QRandomGenerator random(3);
    UCharMat mask(23, 17, 0);
    for (int i = 0; i < 12; ++i)
        mask.bits()[random.bounded(23 * 17)] = uchar(1 + random.bounded(255));
    // Two opposite corners are set by hand, so that clipping is tested at all four borders
    // whatever the random pixels are.
    mask.bits()[0] = 1;
    mask.bits()[23 * 17 - 1] = 7;
    for (const int size : {0, 1, 3, 4, 5, 10}) {
        // Sizes 4 and 5 both give 2 and a square of side 5. For 0 and 1 the side is 1, so the mask
        // keeps its shape, with its values turned into 1.
        const int half = size / 2;
        UCharMat expected(23, 17, 0);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                for (int dy = -half; dy <= half; ++dy)
                    for (int dx = -half; dx <= half; ++dx)
                        if (x + dx >= 0 && x + dx < 23 && y + dy >= 0 && y + dy < 17
                            && mask.at(x + dx, y + dy))
                            expected.bits()[x + y * 23] = 1;
        QCOMPARE(mask.dilateCentred(size), expected);
    }
    // A single pixel grows into the square centred on it.
    UCharMat single(20, 20, 0);
    single.bits()[5 + 5 * 20] = 9;
    const UCharMat grown = single.dilateCentred(4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            QCOMPARE(int(grown.at(x, y)), (x >= 3 && x <= 7 && y >= 3 && y <= 7) ? 1 : 0);
    QVERIFY(UCharMat().dilateCentred(4).isEmpty());
}

void TestByteMask::regionsFollowTheirFirstLabels()
{
    // An L shape and a dot: two regions in the order of their first labels.
    const UCharMat lAndDot = fromRows({"#....", "#..#.", "##...", "....."});
    const QList<UCharMatRegion> two = lAndDot.regions(0);
    QCOMPARE(two.size(), 2);
    QCOMPARE(two[0].points, QList<QPoint>({{0, 0}, {0, 1}, {0, 2}, {1, 2}}));
    QCOMPARE(two[1].points, QList<QPoint>({{3, 1}}));
    // regions() does not compute bounds. For this L the largest x is 1 and the largest y is 2, so
    // computed bounds would add up to 3; they stay 0 until findBlobs sets them.
    QCOMPARE(two[0].minX + two[0].maxX + two[0].minY + two[0].maxY, 0);

    // The arms of a U meet only in the bottom row: one region, raster order.
    const UCharMat u = fromRows({"#...#", "#...#", "#####"});
    const QList<UCharMatRegion> one = u.regions(0);
    QCOMPARE(one.size(), 1);
    QCOMPARE(one[0].points.size(), 9);
    QCOMPARE(one[0].points.first(), QPoint(0, 0));
    // The arms start out as separate labels. After the merge the points are still sorted by row,
    // so the top of the right arm comes second and not after the whole left arm.
    QCOMPARE(one[0].points[1], QPoint(4, 0));
    QCOMPARE(one[0].points.last(), QPoint(4, 2));

    // Strictly more than minCount points.
    QCOMPARE(lAndDot.regions(3).size(), 1);
    QCOMPARE(lAndDot.regions(4).size(), 0);

    // Diagonal neighbours are apart; more regions than a byte counts stay apart.
    UCharMat checker(64, 64, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = (y % 2); x < 64; x += 2)
            checker.bits()[x + y * 64] = 1;
    const QList<UCharMatRegion> dots = checker.regions(0);
    // 64 x 32 = 2048 single pixels, far more than the 255 labels that a byte could hold besides 0.
    QCOMPARE(dots.size(), 64 * 32);
    QCOMPARE(dots[300].points.size(), 1);
    QCOMPARE(UCharMat().regions(0).size(), 0);
}

void TestByteMask::regionsMatchTheRewritingScan_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("minCount");
    // The masks range from few contacts to many merges; a single row or column has neighbours in
    // one direction only.
    QTest::newRow("sparse") << 60 << 40 << 20 << 0;
    QTest::newRow("half set") << 60 << 40 << 50 << 0;
    QTest::newRow("dense, many merges") << 50 << 50 << 70 << 2;
    QTest::newRow("one row") << 200 << 1 << 60 << 1;
    QTest::newRow("one column") << 1 << 200 << 60 << 1;
    QTest::newRow("tall") << 7 << 90 << 55 << 3;
}

void TestByteMask::regionsMatchTheRewritingScan()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, percent);
    QFETCH(int, minCount);
    // The seed depends on the row alone, 60060 for the sparse one, so a failure can be repeated.
    // The generator runs on through the rounds, which gives each of them its own mask.
    QRandomGenerator random(quint32(width * 1000 + height + percent));
    for (int round = 0; round < 5; ++round) {
        UCharMat mask(width, height, 0);
        for (int i = 0; i < width * height; ++i)
            mask.bits()[i] = random.bounded(100) < percent ? uchar(1 + random.bounded(255)) : 0;
        const QList<QList<QPoint>> expected = rewritingRegions(mask, minCount);
        const QList<UCharMatRegion> found = mask.regions(minCount);
        // The sizes are compared first because the loop uses the same index in both lists. The
        // order of the regions and of their points has to agree as well.
        QCOMPARE(found.size(), expected.size());
        for (int i = 0; i < found.size(); ++i)
            QCOMPARE(found[i].points, expected[i]);
    }
}

void TestByteMask::regionsHeldByTheCallerStayAsTheyWere()
{
    // The labelling reuses the point lists of its last result once they are let go; a
    // result still held, or one of its lists, must not change under the caller.
    const UCharMat first = fromRows({"##..#", "#...#", "..#.."});
    const UCharMat second = fromRows({"#####", ".....", "##.##"});
    const QList<UCharMatRegion> held = first.regions(0);
    // A copy of a QList shares its data with the original, so a list refilled in place would
    // change here too.
    const QList<QPoint> heldPoints = held[1].points;
    const QList<QList<QPoint>> expected = rewritingRegions(first, 0);
    for (int round = 0; round < 3; ++round) {
        // `other` is destroyed at the end of each round, so the later rounds run with an earlier
        // result let go while `held` is still alive.
        const QList<UCharMatRegion> other = second.regions(0);
        QCOMPARE(other.size(), 3);
        QCOMPARE(other[0].points.size(), 5);
    }
    QCOMPARE(held.size(), expected.size());
    for (int i = 0; i < held.size(); ++i)
        QCOMPARE(held[i].points, expected[i]);
    QCOMPARE(heldPoints, expected[1]);
    // Let go, the same mask gives the same regions again.
    const QList<UCharMatRegion> again = first.regions(0);
    QCOMPARE(again.size(), expected.size());
    for (int i = 0; i < again.size(); ++i)
        QCOMPARE(again[i].points, expected[i]);
}

void TestByteMask::findBlobsQuantilesAndBox_data()
{
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<QRect>("rect");
    // The box stays at (9, 9, 9, 9) when it is not written.
    const QRect untouched(9, 9, 9, 9);
    // Each column holds 4 points, so the running count is 4, 8, 12, 16. An eighth (2) is reached
    // in column 20, half (8) in 21 and six eighths (12) in 22: left edge 20, centre 21, width 22 -
    // 20 = 2. Rows work the same way from 10.
    QList<QPoint> block;
    for (int y = 10; y < 14; ++y)
        for (int x = 20; x < 24; ++x)
            block << QPoint(x, y);
    // 16 points: eighth 2, half 8, six eighths 12.
    QTest::newRow("4x4 block") << block << QPoint(21, 11) << QRect(20, 10, 2, 2);
    // Fewer than eight: every walk stops at the first bin, where the median needs half.
    QTest::newRow("three points away from the origin")
        << QList<QPoint>{{5, 5}, {6, 5}, {7, 5}} << QPoint(-1, -1) << untouched;
    // Half of 3 is 1 in whole numbers, and column 0 and row 0 hold two points each, so the median
    // is found in the first bin. The box is still not written.
    QTest::newRow("three points, two in column 0")
        << QList<QPoint>{{0, 0}, {0, 1}, {3, 0}} << QPoint(0, 0) << untouched;
    // Whole-number division makes 14 / 8 = 1, and six of these are 6, less than half, which is 7.
    // The walk then ends before the median is found, and the centre stays -1.
    QList<QPoint> fourteen;
    for (int i = 0; i < 6; ++i)
        fourteen << QPoint(3, 1 + i);
    for (int i = 0; i < 8; ++i)
        fourteen << QPoint(4, 1 + i);
    // Six eighths (6) are reached in column 3 and row 3 before half (7) is.
    QTest::newRow("6 in column 3, 8 in column 4") << fourteen << QPoint(-1, -1)
                                                   << QRect(3, 1, 0, 2);
    QList<QPoint> atEdge = block;
    for (QPoint& p : atEdge)
        p.rx() -= 20;
    // The left edge falls on 0, and the box is then not written although the centre is found.
    QTest::newRow("touching column 0") << atEdge << QPoint(1, 11) << untouched;
}

void TestByteMask::findBlobsQuantilesAndBox()
{
    QFETCH(QList<QPoint>, points);
    QFETCH(QPoint, centre);
    QFETCH(QRect, rect);
    QList<UCharMatRegion> regions = {regionOf(points)};
    // The start values differ from the expected results, except for the box, whose 9s show that it
    // was left alone.
    QPoint foundCentre(7, 7);
    QRect foundRect(9, 9, 9, 9);
    int area = -5;
    const UCharMat painted = UCharMat::findBlobs(40, 30, regions, 1, 255, 0, &foundCentre,
                                                 &foundRect, &area, false);
    QCOMPARE(foundCentre, centre);
    QCOMPARE(foundRect, rect);
    QCOMPARE(area, int(points.size()));
    for (const QPoint& p : std::as_const(points))
        QCOMPARE(int(painted.at(p.x(), p.y())), 255);
}

void TestByteMask::findBlobsWithoutCentreOnlyPaintsAndStoresBounds()
{
    // Two points are enough for a minimum of 2 here, whereas regions() wants more than its
    // minimum.
    QList<UCharMatRegion> regions = {regionOf({{1, 1}, {4, 2}}), regionOf({{30, 20}, {31, 22}}),
                                     regionOf({{9, 9}})};
    int area = -1;
    const UCharMat painted =
        UCharMat::findBlobs(40, 30, regions, 2, 9, 3, nullptr, nullptr, &area, true);
    // Without a centre nothing is measured: the area is set to 0, and the list keeps its three
    // regions although the filter is on.
    QCOMPARE(area, 0);
    QCOMPARE(regions.size(), 3);
    QCOMPARE(regions[0].minX, 1);
    QCOMPARE(regions[0].maxX, 4);
    QCOMPARE(regions[1].minY, 20);
    QCOMPARE(regions[1].maxY, 22);
    // Too small to be painted, so its bounds were not touched.
    QCOMPARE(regions[2].minX + regions[2].maxX, 0);
    QCOMPARE(int(painted.at(4, 2)), 9);
    QCOMPARE(int(painted.at(9, 9)), 3);
    QCOMPARE(int(painted.at(0, 0)), 3);
}

void TestByteMask::findBlobsFilterKeepsRegionsNearTheCentre()
{
    // A large region around (15, 10), a small one near it and one far away; 60 / 3 = 20.
    QList<QPoint> big;
    for (int y = 8; y <= 12; ++y)
        for (int x = 13; x <= 17; ++x)
            big << QPoint(x, y);
    QList<UCharMatRegion> regions = {regionOf({{50, 10}, {51, 10}}), regionOf(big),
                                     regionOf({{20, 12}, {21, 12}}), regionOf({{40, 25}})};
    QPoint centre;
    QRect rect;
    int area = 0;
    UCharMat::findBlobs(60, 30, regions, 2, 255, 0, &centre, &rect, &area, true);
    // The area is 25 + 2 + 2 = 29. It includes the far pair at x = 50, which is painted and
    // counted but then dropped from the list; the single point at (40, 25) is below the minimum.
    QCOMPARE(area, 29);
    // Half of 29 is 14. Columns 13 to 15 add up to 15, and rows 8 to 10 to 17, so the median lands
    // on (15, 10) and the far pair does not pull it away.
    QCOMPARE(centre, QPoint(15, 10));
    QCOMPARE(regions.size(), 2);
    QCOMPARE(regions[0].points.size(), 25);
    QCOMPARE(regions[0].minX, 13);
    QCOMPARE(regions[0].maxY, 12);
    QCOMPARE(regions[1].points.first(), QPoint(20, 12));

    // No painted point: the centre is left alone and the filter measures from (-1, -1).
    QList<UCharMatRegion> none = {regionOf({{1, 1}})};
    QPoint kept(3, 4);
    UCharMat::findBlobs(60, 30, none, 2, 255, 0, &kept, nullptr, &area, true);
    QCOMPARE(kept, QPoint(3, 4));
    QCOMPARE(area, 0);
    QVERIFY(none.isEmpty());
}

void TestByteMask::findBlobsSkipsPointsOffTheMatrix()
{
    // With a width of 10 the index is x + 10 y: -1, 1005 and 12 for the three points outside. 12
    // would be a valid index, that of (2, 1), so x has to be checked by itself.
    QList<UCharMatRegion> regions = {regionOf({{2, 2}, {-1, 0}, {5, 100}, {12, 0}, {3, 2}})};
    QPoint centre;
    int area = 0;
    // Qt Test wants these announced before the call and fails the test if one does not come. Each
    // announcement covers one message, so the second call below needs its own three.
    QTest::ignoreMessage(QtDebugMsg, "UCharMat Erroneous index -1 10 10");
    QTest::ignoreMessage(QtDebugMsg, "UCharMat Erroneous index 1005 10 10");
    QTest::ignoreMessage(QtDebugMsg, "UCharMat Erroneous index 12 10 10");
    const UCharMat painted =
        UCharMat::findBlobs(10, 10, regions, 1, 1, 0, &centre, nullptr, &area, false);
    QCOMPARE(area, 2);
    // Two points make an eighth of 0, so the walk stops at the first bin, before half (1) is
    // reached.
    QCOMPARE(centre, QPoint(-1, -1));
    QCOMPARE(int(painted.at(2, 2)) + int(painted.at(3, 2)), 2);
    // The bounds take in every point, also those that were skipped.
    QTest::ignoreMessage(QtDebugMsg, "UCharMat Erroneous index -1 10 10");
    QTest::ignoreMessage(QtDebugMsg, "UCharMat Erroneous index 1005 10 10");
    QTest::ignoreMessage(QtDebugMsg, "UCharMat Erroneous index 12 10 10");
    UCharMat::findBlobs(10, 10, regions, 1, 1, 0, nullptr, nullptr, &area, true);
    QCOMPARE(regions.first().minX, -1);
    QCOMPARE(regions.first().maxY, 100);
}

void TestByteMask::blendClampsTheWeightAndTruncates()
{
    const UCharMat a(4, 2, 200);
    const UCharMat b(4, 2, 101);
    // The weight belongs to the first matrix: clamped to 1 it gives `a`, clamped to 0 it gives
    // `b`.
    QCOMPARE(UCharMat::blend(a, b, 1.5), a);
    QCOMPARE(UCharMat::blend(a, b, -0.2), b);
    // 101 x 0.05 + 200 x 0.95 = 195.05.
    QCOMPARE(UCharMat::blend(a, b, 0.95), UCharMat(4, 2, 195));
    // 0.05 x 100 + 0.95 x 96 = 96.2: a background truncated to whole levels stays put.
    QCOMPARE(UCharMat::blend(UCharMat(1, 1, 96), UCharMat(1, 1, 100), 0.95), UCharMat(1, 1, 96));
    QCOMPARE(UCharMat::blend(a, UCharMat(4, 3, 1), 0.5), UCharMat(4, 2, 0));
}

void TestByteMask::imagesGoInAndOut()
{
    // Three pixels a line, padded to four bytes.
    QImage grey(3, 2, QImage::Format_Grayscale8);
    QCOMPARE(grey.bytesPerLine(), 4);
    const uchar levels[2][3] = {{1, 2, 3}, {40, 50, 60}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            grey.scanLine(y)[x] = levels[y][x];
    const UCharMat mat = UCharMat::fromImage(grey);
    QCOMPARE(mat.width(), 3);
    QCOMPARE(mat.height(), 2);
    // The six levels have to lie side by side, without the padding byte after 3; 0x28, 0x32 and
    // 0x3c are 40, 50 and 60.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(mat.constBits()), 6),
             QByteArray("\x01\x02\x03\x28\x32\x3c", 6));
    QVERIFY(UCharMat::fromImage(QImage()).isEmpty());

    const QImage tinted = fromRows({"#.", ".#"}).toImage(QColor(0xCC, 0x33, 0x00, 128),
                                                          Qt::transparent);
    QCOMPARE(tinted.format(), QImage::Format_RGBA8888);
    const uchar* bytes = tinted.constBits();
    // Two pixels of four bytes fill a line without padding, in the order red, green, blue, alpha;
    // 128 is 0x80.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes), 8),
             QByteArray("\xCC\x33\x00\x80\x00\x00\x00\x00", 8));
    QCOMPARE(tinted.pixelColor(1, 1), QColor(0xCC, 0x33, 0x00, 128));
    QVERIFY(UCharMat().toImage(Qt::red, Qt::blue).isNull());

    // Copies share until written.
    UCharMat copy = mat;
    // Writing through bits() has to give the copy its own data first, or `mat` would change with
    // it.
    copy.bits()[0] = 99;
    QCOMPARE(int(mat.at(0, 0)), 1);
    QCOMPARE(int(copy.at(0, 0)), 99);
}

TARVEX_TEST_MAIN(TestByteMask)
#include "tst_bytemask.moc"
