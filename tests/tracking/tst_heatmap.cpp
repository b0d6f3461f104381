/*
 * Checks how visits become a coloured heat map, from the stamp laid on each visit and the palette
 * strip to the finished picture. A picture's pixels are compared as packed 4-byte values with
 * entries of the map's own palette, so a test can tell the peak (last entry) and untouched ground
 * (first entry) exactly. The last test leaves the pictures aside and runs the blur and the
 * report's transform on two threads at once, then repeats the blurs alone to compare the results.
 */
#include "tracking/heatmap/HeatMapImage.h"
#include "analysis/report/ReportTransform.h"
#include "tracking/heatmap/HeatMapBlur.h"
#include "support/TestMain.h"

#include <QList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Copies the bytes in memory order, as the palette's packed values are built, so the two compare
// equal on either byte order. The cell must lie inside the picture.
uint pixelBytes(const QImage& image, int x, int y)
{
    uint value = 0;
    std::memcpy(&value, image.constScanLine(y) + 4 * x, 4);
    return value;
}

// Also true for a picture without pixels, so it says nothing about the size.
bool filledWith(const QImage& image, uint value)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pixelBytes(image, x, y) != value)
                return false;
    return true;
}

}

// Qt Test runs the private slots in turn; a slot ending in _data fills the rows for the test of
// the same name.
class TestHeatMap : public QObject
{
    Q_OBJECT
private slots:
    void stampFallsFromTheCentre();
    void palettesFollowTheirStops_data();
    void palettesFollowTheirStops();
    void singlePointPeaksAtItsCorner();
    void pointsOutsideAndEmptyListsColourNothing();
    void cellsGatherAtTheirCentres();
    void picturesAndReportSpectraPlanTheirTransformsAtOnce();
};

void TestHeatMap::stampFallsFromTheCentre()
{
    // A radius of 24 gives a stamp 2 * 24 + 1 = 49 cells wide.
    HeatMapImage map(24, 3, 0.8f);
    const UCharMat& stamp = map.stamp();
    QCOMPARE(stamp.width(), 49);
    QCOMPARE(stamp.height(), 49);
    QVERIFY(stamp.at(24, 24) >= 245);
    // The peak lies on the corner between cells 23 and 24, not in the middle of a cell, so the
    // cells on both sides of it weigh the same.
    QCOMPARE(stamp.at(23, 23), stamp.at(24, 24));
    // Cell 36 has its middle 12.5 columns from that corner, about half the radius; a straight fall
    // from 255 gives about 122 there, within the 8 allowed.
    QVERIFY(std::abs(int(stamp.at(36, 24)) - 128) <= 8);
    QCOMPARE(int(stamp.at(0, 0)), 0);
    // The middle of cell 48 is 24.5 columns from the corner, just beyond the radius.
    QCOMPARE(int(stamp.at(48, 24)), 0);
    QCOMPARE(int(stamp.at(24, 5)), stamp.at(5, 24));
    // The same radius keeps the stamp; a radius of 0 never builds one.
    map.setRadius(24);
    QCOMPARE(map.stamp().constBits(), stamp.constBits());
    QVERIFY(HeatMapImage(0, 2, 1).stamp().isEmpty());
}

void TestHeatMap::palettesFollowTheirStops_data()
{
    QTest::addColumn<int>("palette");
    QTest::addColumn<float>("opacity");
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("last");
    QTest::newRow("0 is transparent to black") << 0 << 1.0f << QColor(0, 0, 0, 0)
                                               << QColor(0, 0, 0, 255);
    // An opacity of 0.8 scales the full alpha: 255 * 0.8 = 204.
    QTest::newRow("2 blue to red, 80 %") << 2 << 0.8f << QColor(0, 0, 255, 204)
                                         << QColor(255, 0, 0, 204);
    QTest::newRow("3 starts clear") << 3 << 0.8f << QColor(0, 0, 255, 0)
                                    << QColor(255, 0, 0, 204);
    QTest::newRow("4 to white") << 4 << 1.0f << QColor(0, 0, 0, 0) << QColor(255, 255, 255);
    QTest::newRow("opacity above 1 acts as 1") << 2 << 3.0f << QColor(0, 0, 255)
                                               << QColor(255, 0, 0);
    QTest::newRow("opacity below 0 acts as 0") << 2 << -1.0f << QColor(0, 0, 255, 0)
                                               << QColor(255, 0, 0, 0);
    QTest::newRow("unknown number acts as 0") << 17 << 1.0f << QColor(0, 0, 0, 0)
                                              << QColor(0, 0, 0, 255);
}

void TestHeatMap::palettesFollowTheirStops()
{
    QFETCH(int, palette);
    QFETCH(float, opacity);
    QFETCH(QColor, first);
    QFETCH(QColor, last);
    const HeatMapImage map(4, palette, opacity);
    QCOMPARE(map.colors().size(), HeatMapImage::PaletteSize);
    // The ends of the strip sit half a pixel inside the gradient; a clear colour has
    // no colour left.
    auto near = [](const QColor& a, const QColor& b) {
        // Two fully clear colours match whatever their red, green and blue, as in the rows that
        // expect a blue with alpha 0.
        if (a.alpha() == 0 && b.alpha() == 0)
            return true;
        return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
               && std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
    };
    QVERIFY2(near(map.colors().first(), first),
             qPrintable(map.colors().first().name(QColor::HexArgb)));
    QVERIFY2(near(map.colors().last(), last),
             qPrintable(map.colors().last().name(QColor::HexArgb)));
    const QColor c = map.colors().last();
    // Laid out as red, green, blue, alpha in memory, the layout of Format_RGBA8888, so a palette
    // entry can be stored as a pixel without conversion.
    const uchar bytes[4] = {uchar(c.red()), uchar(c.green()), uchar(c.blue()), uchar(c.alpha())};
    uint packed = 0;
    std::memcpy(&packed, bytes, 4);
    QCOMPARE(map.rgba().last(), packed);
    for (const QColor& colour : map.colors())
        QVERIFY(colour.alpha() <= int(255 * std::clamp(opacity, 0.0f, 1.0f)));
}

void TestHeatMap::singlePointPeaksAtItsCorner()
{
    const HeatMapImage map(24, 3, 0.8f);
    const QImage picture = map.render({QPoint(50, 40)}, 100, 100);
    QCOMPARE(picture.size(), QSize(100, 100));
    QCOMPARE(picture.format(), QImage::Format_RGBA8888);
    // The largest sum in a picture takes the last palette entry, even when it comes from a single
    // visit.
    const uint top = map.rgba().last();
    // The four cells meeting at the corner up and to the left of the point.
    for (const QPoint& cell : {QPoint(50, 40), QPoint(49, 40), QPoint(50, 39), QPoint(49, 39)})
        QCOMPARE(pixelBytes(picture, cell.x(), cell.y()), top);
    QVERIFY(pixelBytes(picture, 56, 40) != top);
    // Beyond the radius nothing is added.
    QCOMPARE(pixelBytes(picture, 50 + 25, 40), map.rgba().first());
    QCOMPARE(pixelBytes(picture, 50, 40 - 26), map.rgba().first());
    // Twenty columns to the right is still inside the radius, so the colour has left the first
    // entry.
    QVERIFY(pixelBytes(picture, 50 + 20, 40) != map.rgba().first());
}

void TestHeatMap::pointsOutsideAndEmptyListsColourNothing()
{
    const HeatMapImage map(6, 3, 1.0f);
    QVERIFY(map.render({QPoint(1, 1)}, 0, 10).isNull());
    const QImage empty = map.render({}, 30, 20);
    QVERIFY(filledWith(empty, map.rgba().first()));
    QCOMPARE(map.colors().first().alpha(), 0);
    // The points lie one step past the left, right and bottom edges. A radius of 6 would reach
    // into the picture if they counted, so they have to be dropped whole.
    const QImage outside = map.render({QPoint(-1, 5), QPoint(30, 5), QPoint(4, 20)}, 30, 20);
    QCOMPARE(outside, empty);

    // Twice the visits at one place, the same picture: it is normalised to its peak.
    QCOMPARE(map.render({QPoint(10, 10), QPoint(10, 10)}, 30, 20),
             map.render({QPoint(10, 10)}, 30, 20));
}

void TestHeatMap::cellsGatherAtTheirCentres()
{
    const HeatMapImage map(3, 2, 1.0f);
    // Cells of 10 in an area 25 wide: columns 20 to 24 move to 25 and drop out.
    QVERIFY(filledWith(map.render({QPoint(22, 5)}, 25, 10, 10, 1), map.rgba().first()));
    // Column 13 gathers at 15, row 7 stays with cells of 1.
    QCOMPARE(map.render({QPoint(13, 7)}, 25, 10, 10, 1), map.render({QPoint(15, 7)}, 25, 10));
    // Cells 5 high gather at their middle row: rows 10 to 14 go to 12, so row 12 stays and row 11
    // below moves to it.
    QCOMPARE(map.render({QPoint(3, 12)}, 25, 30, 1, 5), map.render({QPoint(3, 12)}, 25, 30));
    QCOMPARE(map.render({QPoint(3, 11)}, 25, 30, 1, 5), map.render({QPoint(3, 12)}, 25, 30));
}

// A heat map drawn on one thread while a spectral report runs on another: both make FFTW
// plans of the same precision, whose planner is the process's one and not thread-safe.
void TestHeatMap::picturesAndReportSpectraPlanTheirTransformsAtOnce()
{
    constexpr int Sizes = 190;
    const unsigned char flat[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::atomic<int> ready{0};
    // Each thread counts itself in and spins until both have arrived, so the two loops begin
    // together and their planning overlaps. It needs exactly two callers.
    const auto startTogether = [&ready] {
        ++ready;
        while (ready.load() < 2) {
        }
    };
    // Every size a grid of its own, so every picture plans.
    const auto centre = [&flat](int side) {
        HeatMapBlur blur;
        blur.setStamp(flat, 1);
        const std::vector<int> counts(std::size_t(side) * std::size_t(side + 3), 1);
        const double* out = blur.blur(counts, side, side + 3);
        return out ? out[std::size_t(side / 2) * std::size_t(side) + side / 2] : -1.0;
    };
    QList<double> centres(Sizes);
    std::thread drawing([&] {
        startTogether();
        for (int i = 0; i < Sizes; ++i)
            centres[i] = centre(8 + i);
    });
    // Only the report thread writes this, and it is read after the join, so it needs no atomic.
    int wrong = 0;
    std::thread report([&] {
        startTogether();
        for (int round = 0; round < 3; ++round) {
            // Sizes run over the powers of two from 1 to 262144, with a new transform for each.
            for (int k = 0; k <= 18; ++k) {
                ReportTransform transform;
                if (!transform.setSize(1 << k)) {
                    ++wrong;
                    continue;
                }
                std::fill(transform.samples(), transform.samples() + transform.size(), 1.0);
                transform.forward();
                // Bin 0 is the sum of the samples, so ones over 1024 samples must give 1024.
                if (transform.bins()[0].real() != double(transform.size()))
                    ++wrong;
            }
        }
    });
    // Both threads are joined before the first check: a failing check returns from the test, and
    // destroying a thread that is still joinable ends the process.
    drawing.join();
    report.join();
    QCOMPARE(wrong, 0);
    // The same sizes are blurred again with no other thread running, as the reference.
    for (int i = 0; i < Sizes; ++i)
        QCOMPARE(centres[i], centre(8 + i));
}

TARVEX_TEST_MAIN(TestHeatMap)
#include "tst_heatmap.moc"
