/*
 * Checks how SimpleGraphic turns point lists into a picture, at two levels. Exact geometry (range,
 * scale, grid lines, label boxes) is read from layoutFor(size), which needs neither a resize nor a
 * paint. The drawn result is read back as pixels from WidgetGrab::grab, so a test first resizes
 * the chart to the size it reasons about. Every test configures its own chart on the stack, and no
 * state passes from one to the next. Several grabs ignore the returned image and are there to run
 * the painting code on awkward input.
 */
#include "support/TestMain.h"

#include "support/WidgetGrab.h"

#include "widgets/charts/SimpleGraphic.h"

#include <QImage>

#include <cmath>
#include <limits>

namespace {

// Compared exactly with QCOMPARE, so sampled pixels must lie clear of antialiased edges.
const QColor Background(0xFF, 0xFF, 0xFF);

// Antialiased lines and text blend into the background.
bool containsColor(const QImage& image, const QRect& area, const QColor& color, int tolerance = 24)
{
    return WidgetGrab::containsColor(image, area, color, tolerance);
}

// Each value equals its index, so ramp(n) spans 0 to n - 1; a count of 0 gives an empty list.
QList<float> ramp(int count)
{
    QList<float> values;
    for (int i = 0; i < count; ++i)
        values.append(float(i));
    return values;
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot with the _data suffix fills a table,
// and its partner then runs once per row.
class TestLineChart : public QObject
{
    Q_OBJECT
private slots:
    void tooSmallShowsOnlyBackground_data();
    void tooSmallShowsOnlyBackground();
    void channelsShareOneAutomaticScale();
    void verticalGridFollowsTickScale();
    void horizontalGridStartsAtZeroLine();
    void degenerateStepsDrawNoGridAndEnd_data();
    void degenerateStepsDrawNoGridAndEnd();
    void rangeWithoutHeightDrawsFlatLine_data();
    void rangeWithoutHeightDrawsFlatLine();
    void numericAndTimeLabels_data();
    void numericAndTimeLabels();
    void wideCustomLabelSkipsNextTick();
    void narrowTicksNeverRunLabelsTogether();
    void linesAreClampedToTheTop();
    void separateBarsTakeColorsByIndex();
    void localValueStyleHidesScaleValues();
    void dataSettersAndClear();
    void gapsInDataDoNotBreakPainting();
};

void TestLineChart::tooSmallShowsOnlyBackground_data()
{
    QTest::addColumn<QSize>("size");
    // Each row breaks one limit alone: 9 is one short of the smallest width 10, 11 one short of
    // the smallest height 12, and 60 is ample for the other side.
    QTest::newRow("9 wide") << QSize(9, 60);
    QTest::newRow("11 high") << QSize(60, 11);
}

// Below the minimum size the title and the data must both stay unpainted, which is why a header
// and points are set before every pixel is compared.
void TestLineChart::tooSmallShowsOnlyBackground()
{
    QFETCH(QSize, size);
    SimpleGraphic chart("Header");
    chart.setTextXVisible(false);
    chart.setPoints({1, 5, 3});
    chart.resize(size);
    QVERIFY(!chart.layoutFor(size).drawable);
    const QImage image = WidgetGrab::grab(chart);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixelColor(x, y), Background);

    // One pixel more each way is enough to plot.
    QVERIFY(chart.layoutFor(QSize(10, 12)).drawable);
}

void TestLineChart::channelsShareOneAutomaticScale()
{
    SimpleGraphic chart;
    // X labels take one font height off the bottom. Without them plotBottom is height - 2, here
    // 152 - 2 = 150, whatever the font.
    chart.setTextXVisible(false);
    chart.setPoints(0, {0, 10});
    chart.setPoints(1, {-5, 5});
    const SimpleGraphicLayout layout = chart.layoutFor(QSize(200, 152));
    QCOMPARE(layout.plotBottom, 150);
    // The minimum comes from channel 1 and the maximum from channel 0. Their 15 units over 150
    // pixels give scale 10, and zero lies 5 * 10 = 50 pixels above the bottom, at y 100.
    QCOMPARE(layout.minimum, -5.0f);
    QCOMPARE(layout.maximum, 10.0f);
    QCOMPARE(layout.scale, 10.0f);
    QVERIFY(layout.zeroLine);
    QCOMPARE(layout.zeroY, 100.0f);
    // Y grows downward: the maximum maps to 0 and the minimum to plotBottom.
    QCOMPARE(layout.y(10), 0.0f);
    QCOMPARE(layout.y(-5), 150.0f);

    chart.resize(200, 152);
    // The zero line is drawn with the painter's default black pen (row 100 + 1).
    const QImage image = WidgetGrab::grab(chart, "linechart-shared-scale");
    QCOMPARE(image.pixelColor(150, 101), QColor(Qt::black));
}

void TestLineChart::verticalGridFollowsTickScale()
{
    SimpleGraphic chart;
    chart.setPoints(ramp(10));
    chart.setHorizontalPointTickScale(2);
    const SimpleGraphicLayout layout = chart.layoutFor(QSize(200, 100));
    // Ten points share 200 pixels, so the pitch is 20 and a tick of 2 points spans 40. Both edges
    // get a line, hence six entries for five intervals.
    QCOMPARE(layout.pitch, 20.0f);
    QCOMPARE(layout.verticalGrid, (QList<int>{0, 40, 80, 120, 160, 200}));

    // With the labels gone the plot reaches down to y 98, so the sample at row 90 tests the plot
    // and not the label strip.
    chart.setTextXVisible(false);
    chart.resize(200, 100);
    const QImage image = WidgetGrab::grab(chart);
    // Grid pen #AAAAAA on the tick columns, background between them (row 20 + 1).
    QCOMPARE(image.pixelColor(40, 21), QColor(0xAA, 0xAA, 0xAA));
    QCOMPARE(image.pixelColor(60, 90), Background);
}

void TestLineChart::horizontalGridStartsAtZeroLine()
{
    SimpleGraphic chart;
    chart.setTextXVisible(false);
    chart.setPoints({50});
    // A single point has no range of its own, so the fixed one sets the scale: 110 pixels for 100
    // units is 1.1 per unit, and a tick of 10 becomes 11 pixels.
    chart.setFixedYRange(0, 100);
    chart.setVerticalPointTickScale(10);
    SimpleGraphicLayout layout = chart.layoutFor(QSize(100, 112));
    // g = 110, one line per 11 pixels from the bottom while above the top.
    QCOMPARE(layout.horizontalGrid.size(), 10);
    QCOMPARE(layout.horizontalGrid.first(), 110.0f);
    QCOMPARE(layout.horizontalGrid.last(), 11.0f);

    // Zero now sits in the middle, and the lines climb from there: 55, 44, 33, 22, 11. The half
    // below zero gets none.
    chart.setFixedYRange(-50, 50);
    layout = chart.layoutFor(QSize(100, 112));
    QVERIFY(layout.zeroLine);
    QCOMPARE(layout.zeroY, 55.0f);
    QCOMPARE(layout.horizontalGrid.size(), 5);
    QCOMPARE(layout.horizontalGrid.first(), 55.0f);
    // Float steps of 11 may leave the last line slightly off, so it gets a tolerance instead of an
    // equality check.
    QVERIFY(std::abs(layout.horizontalGrid.last() - 11.0f) < 1e-4f);
}

void TestLineChart::degenerateStepsDrawNoGridAndEnd_data()
{
    QTest::addColumn<float>("step");
    QTest::addColumn<bool>("expectGrid");
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("zero") << 0.0f << false;
    QTest::newRow("negative") << -3.0f << false;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << false;
    QTest::newRow("infinite") << inf << false;
    // Finite positive steps count as usable at both extremes. 1e-12 asks for far more lines than
    // there are pixels and must be thinned out; 1e30 puts the second line far outside and leaves
    // just the first.
    QTest::newRow("tiny") << 1e-12f << true;
    QTest::newRow("huge") << 1e30f << true;
}

// Returning at all is part of the test: a step that does not advance the position could keep a
// grid loop running forever.
void TestLineChart::degenerateStepsDrawNoGridAndEnd()
{
    QFETCH(float, step);
    QFETCH(bool, expectGrid);
    SimpleGraphic chart;
    chart.setPoints(ramp(50));
    chart.setHorizontalPointTickScale(step);
    chart.setVerticalPointTickScale(step);
    const QSize size(300, 120);
    const SimpleGraphicLayout layout = chart.layoutFor(size);
    QCOMPARE(!layout.verticalGrid.isEmpty(), expectGrid);
    QCOMPARE(!layout.horizontalGrid.isEmpty(), expectGrid);
    QCOMPARE(!layout.xLabels.isEmpty(), expectGrid);
    // However small the step, one line per pixel at most.
    QVERIFY(layout.verticalGrid.size() <= size.width() + 1);
    QVERIFY(layout.horizontalGrid.size() <= size.height() + 1);
    QVERIFY(layout.xLabels.size() <= size.width());
    chart.resize(size);
    WidgetGrab::grab(chart);
}

void TestLineChart::rangeWithoutHeightDrawsFlatLine_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<QList<float>>("values");
    // Where fixed is false, min and max are fillers that the test does not apply.
    QTest::newRow("equal values") << false << 0.0f << 0.0f << QList<float>{7, 7, 7};
    // The data runs from 1 to 9, but the fixed range wins, so the height is still zero.
    QTest::newRow("fixed min = max") << true << 5.0f << 5.0f << QList<float>{1, 9, 3};
    QTest::newRow("infinite value") << false << 0.0f << 0.0f
                                    << QList<float>{1, std::numeric_limits<float>::infinity()};
}

void TestLineChart::rangeWithoutHeightDrawsFlatLine()
{
    QFETCH(bool, fixed);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(QList<float>, values);
    SimpleGraphic chart;
    chart.setTextXVisible(false);
    if (fixed)
        chart.setFixedYRange(min, max);
    // A tick of 1 is a valid step, so the empty grid below comes from the missing scale and not
    // from the tick.
    chart.setVerticalPointTickScale(1);
    chart.setPoints(values);
    const SimpleGraphicLayout layout = chart.layoutFor(QSize(100, 102));
    // No usable scale can be had from a zero or infinite range. The layout reports 0 and y() gives
    // the middle of the plot, (102 - 2) / 2 = 50.
    QCOMPARE(layout.scale, 0.0f);
    QCOMPARE(layout.y(values.first()), 50.0f);
    QVERIFY(layout.horizontalGrid.isEmpty());
    chart.resize(100, 102);
    WidgetGrab::grab(chart);
}

void TestLineChart::numericAndTimeLabels_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("numeric") << int(SimpleGraphic::TextGrid_Numeric)
                             << QStringList{"0", "1", "2", "3"};
    QTest::newRow("time") << int(SimpleGraphic::TextGrid_Time)
                          << QStringList{"00:00", "00:01", "00:02", "00:03"};
}

void TestLineChart::numericAndTimeLabels()
{
    QFETCH(int, style);
    QFETCH(QStringList, texts);
    SimpleGraphic chart;
    chart.setPoints(ramp(8));
    // Eight points on 800 pixels have a pitch of 100, so two points per tick make label boxes 200
    // wide. The texts number the ticks, not the points: the label at point 2 reads "1".
    chart.setHorizontalPointTickScale(2);
    chart.setTextGridStyle(SimpleGraphic::TextGridStyle(style));
    const SimpleGraphicLayout layout = chart.layoutFor(QSize(800, 100));
    // Four boxes fill the width; no label starts at the right edge, x 800.
    QCOMPARE(layout.xLabels.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(layout.xLabels.at(i).text, texts.at(i));
        QCOMPARE(layout.xLabels.at(i).rect.left(), 1.0 + 200.0 * i);
        QCOMPARE(layout.xLabels.at(i).rect.top(), double(layout.plotBottom));
        QCOMPARE(layout.xLabels.at(i).rect.width(), 200.0);
        QCOMPARE(layout.xLabels.at(i).rect.height(), double(layout.fontHeight));
    }
    // The label strip of one font height is cut from the usual height - 2 = 98.
    QCOMPARE(layout.plotBottom, 98 - layout.fontHeight);
    chart.resize(800, 100);
    WidgetGrab::grab(chart, QStringLiteral("linechart-labels-") + QTest::currentDataTag());
}

void TestLineChart::wideCustomLabelSkipsNextTick()
{
    SimpleGraphic chart;
    chart.setPoints({3, 1, 2});
    chart.setCustomTextGrid(QList<QString>{"a", "b", "c"});
    // Passing a list also sets the tick scale to 1 and selects the custom text style, with no
    // separate calls.
    QCOMPARE(chart.getHorizontalPointTickScale(), 1.0f);
    QCOMPARE(chart.getTextGridStyle(), SimpleGraphic::TextGrid_CustomText);
    SimpleGraphicLayout layout = chart.layoutFor(QSize(300, 100));
    QCOMPARE(layout.xLabels.size(), 3);
    QCOMPARE(layout.xLabels.at(2).text, QString("c"));
    // Three points on 300 pixels put the ticks 100 apart, and a label starts one pixel right of
    // its tick: 2 * 100 + 1.
    QCOMPARE(layout.xLabels.at(2).rect.left(), 201.0);

    const QString wide = "wider than a tick";
    chart.setCustomTextGrid(QList<QString>{wide, "b", "c"});
    layout = chart.layoutFor(QSize(300, 100));
    QCOMPARE(layout.xLabels.size(), 2);
    QCOMPARE(layout.xLabels.at(0).text, wide);
    // The text must measure between one and two ticks in the font in use. It then covers tick 1,
    // so "b" is dropped, while "c" at tick 2 still has room.
    QVERIFY(layout.xLabels.at(0).rect.width() > 100.0);
    QVERIFY(layout.xLabels.at(0).rect.width() <= 200.0);
    QCOMPARE(layout.xLabels.at(1).text, QString("c"));
    QCOMPARE(layout.xLabels.at(1).rect.left(), 201.0);

    // A label wider than two ticks passes over both.
    const QString wider = "a label much wider than two ticks of the chart";
    chart.setCustomTextGrid(QList<QString>{wider, "b", "c"});
    layout = chart.layoutFor(QSize(300, 100));
    QVERIFY(layout.xLabels.at(0).rect.width() > 200.0);
    QCOMPARE(layout.xLabels.size(), 1);

    // Map labels keep the tick scale; ticks without a label get an empty text.
    chart.setHorizontalPointTickScale(1);
    chart.setCustomTextGrid(QMap<float, QString>{{1.0f, "one"}});
    layout = chart.layoutFor(QSize(300, 100));
    QCOMPARE(layout.xLabels.size(), 3);
    QCOMPARE(layout.xLabels.at(0).text, QString());
    QCOMPARE(layout.xLabels.at(1).text, QString("one"));
    chart.resize(300, 100);
    WidgetGrab::grab(chart, "linechart-custom-labels");
}

void TestLineChart::narrowTicksNeverRunLabelsTogether()
{
    // Fifty points on 150 pixels, a label per point: each shown number keeps clear of
    // the next, however many ticks it has to pass over.
    SimpleGraphic chart;
    chart.setPoints(ramp(50));
    chart.setHorizontalPointTickScale(1);
    // Ticks are 150 / 50 = 3 pixels apart, narrower than a two-digit number, so labels have to be
    // skipped.
    const SimpleGraphicLayout layout = chart.layoutFor(QSize(150, 100));
    // Keeps the loop below from passing merely because nearly all labels were dropped.
    QVERIFY(layout.xLabels.size() > 3);
    QFont font = chart.font();
    font.setPixelSize(14); // the chart's label size
    const QFontMetrics metrics(font);
    for (qsizetype i = 1; i < layout.xLabels.size(); ++i) {
        const auto& before = layout.xLabels.at(i - 1);
        // Two pixels of clearance are required after the text; the 0.01 absorbs rounding.
        QVERIFY2(layout.xLabels.at(i).rect.left()
                     >= before.rect.left() + metrics.horizontalAdvance(before.text) + 2 - 0.01,
                 qPrintable(before.text + " runs into " + layout.xLabels.at(i).text));
    }
    chart.resize(150, 100);
    WidgetGrab::grab(chart, "linechart-narrow-ticks");
}

void TestLineChart::linesAreClampedToTheTop()
{
    SimpleGraphic chart;
    chart.setTextVisible(false, false);
    chart.setBottomLineVisible(false);
    chart.setFixedYRange(0, 100);
    // The range maps one unit to one pixel, so 150 would land at y -50, above the widget. Clamped,
    // the middle point stays at y 0 near x 100.
    chart.setPoints({50, 150, 50});
    chart.resize(200, 102);
    const QImage image = WidgetGrab::grab(chart, "linechart-clamped");
    const QColor blue(0x11, 0x55, 0x99);
    // The peak sits at the top edge instead of leaving the widget.
    QVERIFY(containsColor(image, QRect(96, 0, 9, 4), blue));
    QVERIFY(!containsColor(image, QRect(96, 20, 9, 20), blue));
    // The first value, 50, meets the left edge at about row 51.
    QVERIFY(containsColor(image, QRect(0, 48, 4, 6), blue));
}

void TestLineChart::separateBarsTakeColorsByIndex()
{
    SimpleGraphic chart;
    chart.setTextVisible(false, false);
    chart.setBottomLineVisible(false);
    chart.setFixedYRange(0, 10);
    chart.setDrawingStyle(SimpleGraphic::Drawing_SeparateBars);
    // A high channel number shows that the colors follow the bar index 0, 1, 2 and not the
    // channel. Three bars on 300 pixels have their centers at 50, 150 and 250.
    chart.setPoints(5, {10, 10, 10});
    chart.resize(300, 102);
    const QImage image = WidgetGrab::grab(chart, "linechart-separate-bars");
    QCOMPARE(image.pixelColor(50, 60), QColor(0x11, 0x55, 0x99));
    QCOMPARE(image.pixelColor(150, 60), QColor(0x99, 0x55, 0x11));
    QCOMPARE(image.pixelColor(250, 60), QColor(0x55, 0x99, 0x11));
    // One-pixel gaps between the bars.
    QCOMPARE(image.pixelColor(100, 60), Background);

    chart.setDrawAsBars(true);
    QCOMPARE(chart.getDrawingStyle(), SimpleGraphic::Drawing_Bars);
    const QImage bars = WidgetGrab::grab(chart, "linechart-bars");
    // Plain bars share one color per channel, and channel 5 has none of its own, so it falls back
    // to DefaultColor.
    QCOMPARE(bars.pixelColor(150, 60), SimpleGraphic::DefaultColor);
}

void TestLineChart::localValueStyleHidesScaleValues()
{
    // Red is used by the text alone, so a red pixel cannot come from the bar or the grid.
    const QColor red(Qt::red);
    SimpleGraphic chart;
    chart.setTextXVisible(false);
    chart.setTextColor(red);
    chart.setFixedYRange(0, 100);
    chart.setPoints({42.4f});
    chart.resize(400, 102);
    const QRect scaleValue(0, 0, 60, 20);
    // The single bar fills the width of 400, so its own value is expected around x 200.
    const QRect barCenter(150, 30, 100, 40);

    chart.setDrawingStyle(SimpleGraphic::Drawing_SeparateBars);
    QImage image = WidgetGrab::grab(chart);
    QVERIFY(containsColor(image, scaleValue, red, 60));
    QVERIFY(!containsColor(image, barCenter, red, 60));

    chart.setDrawingStyle(SimpleGraphic::Drawing_SeparateBarsLocalValue);
    image = WidgetGrab::grab(chart, "linechart-local-value");
    QVERIFY(!containsColor(image, scaleValue, red, 60));
    QVERIFY(containsColor(image, barCenter, red, 60));
}

void TestLineChart::dataSettersAndClear()
{
    SimpleGraphic chart;
    // A negative channel is ignored and creates nothing.
    chart.setPoints(-1, {1, 2});
    QCOMPARE(chart.countChannels(), 0);
    // Writing to channel 2 also creates channels 0 and 1, so the count becomes 3. The two lists of
    // setMultiPoints then replace those and leave channel 2 alone.
    chart.setPoints(2, {1, 2});
    chart.setMultiPoints({{1}, {2, 3}});
    QCOMPARE(chart.countChannels(), 3);
    QCOMPARE(chart.getPoints(1), (QList<float>{2, 3}));
    QCOMPARE(chart.getPoints(2), (QList<float>{1, 2}));

    // Color 0 is changed so that clear() has something to reset; the index -1 has to be tolerated.
    chart.setGraphicColor(Qt::red, 0);
    chart.setGraphicColor(Qt::red, -1);
    chart.setCustomTextGrid(QList<QString>{"x"});
    chart.clear();
    QCOMPARE(chart.countChannels(), 0);
    QCOMPARE(chart.getGraphicColor(0), QColor(0x11, 0x55, 0x99));
    QCOMPARE(chart.getGraphicColor(3), QColor(0xCC, 0x33, 0x00));
    // Index 3 still has a default color of its own, while 4 gets the common fallback.
    QCOMPARE(chart.getGraphicColor(4), SimpleGraphic::DefaultColor);
    // Custom labels survive clearing the data.
    chart.setPoints({1, 2});
    QCOMPARE(chart.layoutFor(QSize(200, 100)).xLabels.first().text, QString("x"));
}

void TestLineChart::gapsInDataDoNotBreakPainting()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SimpleGraphic chart("Gaps");
    chart.setTextXVisible(false);
    chart.setPoints({1, nan, 3, 4});
    const SimpleGraphicLayout layout = chart.layoutFor(QSize(150, 102));
    // NaN must be kept out of the range, as one in the minimum or maximum would spoil the scale
    // and every y.
    QCOMPARE(layout.minimum, 1.0f);
    QCOMPARE(layout.maximum, 4.0f);
    chart.resize(150, 102);
    // The styles are walked by number, so a style added after 3 needs a higher bound here.
    for (int style = 0; style <= 3; ++style) {
        chart.setDrawingStyle(SimpleGraphic::DrawingStyle(style));
        WidgetGrab::grab(chart);
    }
    // Without a single finite value there is no range, and the scale is 0 as for a flat line.
    chart.setPoints({nan, nan});
    QCOMPARE(chart.layoutFor(QSize(150, 102)).scale, 0.0f);
    WidgetGrab::grab(chart);
}

// The class carries Q_OBJECT inside a .cpp file, so its moc output has to be included here, after
// the class definition.
TARVEX_TEST_MAIN(TestLineChart)
#include "tst_linechart.moc"
