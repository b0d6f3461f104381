/*
 * Checks a round gauge and a bar chart both by the numbers their geometry functions return and by
 * the pixels of rendered images. Two small subclasses make inherited geometry functions callable
 * from the tests. Data tables feed in the edge values, such as NaN, an empty range or a value
 * outside it. Pixel tests give the part they look for a colour of its own, render the widget and
 * probe points derived from its size.
 */
#include "support/TestMain.h"

#include "support/WidgetGrab.h"

#include "widgets/charts/BarChart.h"
#include "widgets/charts/GaugeWidget.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using WidgetGrab::containsColor;

// The using declarations republish inherited members as public. Both are called on the class, so
// no gauge has to be built to test the arithmetic.
class InspectableGauge : public GaugeWidget
{
public:
    using GaugeWidget::SpanAngle;
    using GaugeWidget::TitlePlace;
};

// Inherits the constructors too, so it is built with a number of bars just like the chart itself.
class InspectableBarChart : public BarChart
{
public:
    using BarChart::BarChart;
    using BarChart::barAreaHeight;
    using BarChart::barRect;
    using BarChart::nameRect;
    using BarChart::rowHeight;
    using BarChart::valueRect;
};

// The colours the gauge uses by default. The arc test never sets them, so a changed default has to
// be followed here.
const QColor Bar(0x11, 0x55, 0x99);
const QColor Track(Qt::white);

} // namespace

class TestGauge : public QObject
{
    Q_OBJECT
private slots:
    void spanFollowsShownValue_data();
    void spanFollowsShownValue();
    void valueIsClampedOnlyForTheArc();
    void arcAndTextOnScreen_data();
    void arcAndTextOnScreen();
    void titleNamesTheGaugeInItsOpenBottom_data();
    void titleNamesTheGaugeInItsOpenBottom();
    void aLongTitleShowsWholeBelowTheArc_data();
    void aLongTitleShowsWholeBelowTheArc();

    void barWidthRatioIsKeptInRange_data();
    void barWidthRatioIsKeptInRange();
    void barGeometry();
    void degenerateRangeAndValues();
    void namesRowStaysInside_data();
    void namesRowStaysInside();
    void valueListsCopyOnlyWhatFits();
    void settersIgnoreBadIndexes();
    void noBarsPaintsNothing();
};

// Spans are in sixteenths of a degree, as Qt's arc drawing takes them, and negative means
// clockwise. The full arc covers 270 degrees: 270 * 16 = 4320. For the offset range, (15 - 10) /
// (20 - 10) is one half, which gives -2160. An empty range and NaN have no usable ratio and give
// 0.
void TestGauge::spanFollowsShownValue_data()
{
    QTest::addColumn<float>("shown");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<int>("span");
    QTest::newRow("empty") << 0.0f << 0.0f << 100.0f << 0;
    QTest::newRow("half") << 50.0f << 0.0f << 100.0f << -2160;
    QTest::newRow("full") << 100.0f << 0.0f << 100.0f << -4320;
    QTest::newRow("offset range") << 15.0f << 10.0f << 20.0f << -2160;
    QTest::newRow("min = max") << 5.0f << 5.0f << 5.0f << 0;
    QTest::newRow("stale above range") << 300.0f << 0.0f << 100.0f << -4320;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.0f << 100.0f << 0;
}

void TestGauge::spanFollowsShownValue()
{
    QFETCH(float, shown);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(int, span);
    QCOMPARE(InspectableGauge::SpanAngle(shown, min, max), span);
}

void TestGauge::valueIsClampedOnlyForTheArc()
{
    GaugeWidget gauge;
    gauge.setValue(150);
    QCOMPARE(gauge.getValue(), 150.0f);
    QCOMPARE(gauge.getShownValue(), 100.0f);
    gauge.setValue(-3);
    QCOMPARE(gauge.getShownValue(), 0.0f);
    // A new range applies from the next value on.
    gauge.setValue(80);
    // The shown value is clamped in setValue(), not here, so 80 stays although the range now ends
    // at 50. SpanAngle() can therefore receive a value above its range and has to limit it itself,
    // which the "stale above range" row checks.
    gauge.setRange(0, 50);
    QCOMPARE(gauge.getShownValue(), 80.0f);
    gauge.setValue(80);
    QCOMPARE(gauge.getShownValue(), 50.0f);
}

void TestGauge::arcAndTextOnScreen_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("leftFilled");
    QTest::addColumn<bool>("rightFilled");
    QTest::addColumn<bool>("text");
    QTest::newRow("150 of 100") << 150.0f << 120 << true << true << true;
    // Half of the 270 degrees is 135, which takes the arc from the lower left just to the top. The
    // left probe is filled by then, the right one not.
    QTest::newRow("50 of 100") << 50.0f << 120 << true << false << true;
    QTest::newRow("-3 of 100") << -3.0f << 120 << false << false << true;
    QTest::newRow("60 high, no text") << 150.0f << 60 << true << true << false;
}

void TestGauge::arcAndTextOnScreen()
{
    QFETCH(float, value);
    QFETCH(int, size);
    QFETCH(bool, leftFilled);
    QFETCH(bool, rightFilled);
    QFETCH(bool, text);
    GaugeWidget gauge;
    // Red occurs nowhere else in this gauge, so a red pixel near the middle can only come from the
    // value's text.
    gauge.setTextColor(Qt::red);
    gauge.resize(size, size);
    gauge.setValue(value);
    const QString name = QStringLiteral("gauge-%1-%2").arg(value).arg(size);
    const QImage image = WidgetGrab::render(gauge, name);
    // The arc runs clockwise from lower left over the top to lower right; probe it at
    // 180 and 0 degrees, between the inner disc and the rim.
    const int c = size / 2;
    // For a size of 120 the centre is 60 and r is 45, so the probes lie at x = 15 and x = 105 on
    // the middle line. The grey probe at (60, 75) hits the inner disc below the text.
    const int r = size * 3 / 8;
    QCOMPARE(image.pixelColor(c - r, c), leftFilled ? Bar : Track);
    QCOMPARE(image.pixelColor(c + r, c), rightFilled ? Bar : Track);
    QCOMPARE(image.pixelColor(c, c + size / 8), QColor(0xCC, 0xCC, 0xCC));
    QCOMPARE(containsColor(image, QRect(c - 20, c - 10, 40, 20), QColor(Qt::red)), text);
}

void TestGauge::titleNamesTheGaugeInItsOpenBottom_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("160 high") << 160 << true;
    QTest::newRow("60 high, no text") << 60 << false;
}

void TestGauge::titleNamesTheGaugeInItsOpenBottom()
{
    QFETCH(int, size);
    QFETCH(bool, drawn);
    GaugeWidget gauge;
    QPalette palette = gauge.palette();
    // The title is drawn in the palette's WindowText colour, while the value has a colour of its
    // own. Red therefore marks the title alone.
    palette.setColor(QPalette::WindowText, Qt::red);
    gauge.setPalette(palette);
    gauge.resize(size, size);
    gauge.setValue(50);
    // Rendered before the title is set, as the picture to compare with. Size and value must not
    // change between the two renderings.
    const QImage untitled = WidgetGrab::render(gauge);
    gauge.setTitle("Concentration");
    QCOMPARE(gauge.title(), QString("Concentration"));
    QCOMPARE(gauge.accessibleName(), QString("Concentration"));
    const QImage image = WidgetGrab::render(gauge, QStringLiteral("gauge-titled-%1").arg(size));
    // Below the inner disc, between the ends of the arc.
    const int c = size / 2;
    // For a size of 160 this is the rectangle at (40, 122), 80 wide and 38 high, which reaches
    // down to the last pixel row.
    const QRect gap(c - size / 4, c + size / 4 + 2, size / 2, size / 4 - 2);
    QCOMPARE(containsColor(image, gap, QColor(Qt::red)), drawn);
    QVERIFY(!containsColor(untitled, gap, QColor(Qt::red)));
    // The value keeps its place.
    QCOMPARE(image.copy(0, 0, size, c), untitled.copy(0, 0, size, c));
}

// A gauge of a device's quality view at the smaller screen is some 70 pixels high: its
// title does not fit between the ends of the arc, and goes whole below them, where the
// gauge's whole width is free.
void TestGauge::aLongTitleShowsWholeBelowTheArc_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("inTheOpening");
    QTest::newRow("large") << QSize(160, 160) << "Meditation" << true << true;
    QTest::newRow("wide and low") << QSize(120, 70) << "Concentration" << true << false;
    QTest::newRow("square, Russian") << QSize(72, 72) << QString::fromUtf8("Концентрация")
                                     << true << false;
    // Not even the full width of 30 pixels holds this title, so a shortened text is expected,
    // which must still fit its place.
    QTest::newRow("too narrow") << QSize(30, 70) << "Concentration" << false << false;
}

void TestGauge::aLongTitleShowsWholeBelowTheArc()
{
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(bool, whole);
    QFETCH(bool, inTheOpening);
    QFont font;
    // A tenth of the shorter side, kept between 9 and 15 pixels: 160 gives 16 and is cut to 15, 72
    // gives 7 and is raised to 9. The gauge below gets the same font, or its title would not match
    // the place measured here.
    font.setPixelSize(std::clamp(std::min(size.width(), size.height()) / 10, 9, 15));
    const QFontMetrics metrics(font);
    QString shown;
    // Returns the rectangle for the title and writes the text that fits into it to shown. That
    // text equals the title unless it had to be shortened.
    const QRect place = InspectableGauge::TitlePlace(size, metrics, title, &shown);
    QCOMPARE(shown == title, whole);
    QVERIFY(metrics.horizontalAdvance(shown) <= place.width());
    // The arc is as large as the shorter side allows. For 72 by 72 its ends lie at 36 + 35 *
    // 0.707, about 60.7, so the title may start at row 61 at the earliest.
    const int s = std::min(size.width(), size.height());
    if (!inTheOpening) {
        // Clear of the arc: its ends lie 45 degrees below the middle.
        QVERIFY(place.top() > size.height() / 2 + (s - 2) / 2 * std::sqrt(0.5));
        QCOMPARE(place.width(), size.width());
    } else {
        QVERIFY(place.width() < s);
    }

    GaugeWidget gauge;
    QPalette palette = gauge.palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    gauge.setPalette(palette);
    gauge.setFont(font);
    gauge.resize(size);
    gauge.setTitle(title);
    // Small letters are drawn smoothed: their ink is reddish rather than pure red.
    const QImage image = WidgetGrab::render(gauge);
    // One reddish pixel inside the place is enough. Rows are also limited by the image height, as
    // pixelColor() must not be asked for a point outside the image.
    bool inked = false;
    for (int y = place.top(); y <= place.bottom() && y < image.height(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            inked = inked || (pixel.red() > 160 && pixel.green() < 110 && pixel.blue() < 110);
        }
    }
    QVERIFY(inked);
}

void TestGauge::barWidthRatioIsKeptInRange_data()
{
    // Ratios are kept between 0.001 and 1. NaN needs care, because all comparisons with it are
    // false and a plain clamp would let it through; it ends at the lower limit.
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("stored");
    QTest::newRow("above") << 5.0 << 1.0;
    QTest::newRow("zero") << 0.0 << 0.001;
    QTest::newRow("inside") << 0.5 << 0.5;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0.001;
}

void TestGauge::barWidthRatioIsKeptInRange()
{
    QFETCH(double, ratio);
    QFETCH(double, stored);
    BarChart chart(4);
    chart.setBarWidthRatio(ratio);
    QCOMPARE(chart.getBarWidthRatio(), stored);
    chart.resize(100, 100);
    QVERIFY(InspectableBarChart(4).barRect(0, QSize(100, 100)).width() >= 1);
}

void TestGauge::barGeometry()
{
    InspectableBarChart chart(4);
    const QSize size(100, 200);
    const int row = chart.rowHeight();
    QVERIFY(row > 2);
    // Two text rows are taken off the height, one for the values and one for the names.
    QCOMPARE(chart.barAreaHeight(200), 200 - 2 * row);
    const int area = chart.barAreaHeight(200);
    // Without a call to setMinMax() the range is 0 to 1: 0.5 fills half the area, 2.0 is cut to
    // the full height, and -1.0 falls back to the minimum bar height.
    chart.setValues(QList<double>{0.5, 1.0, 2.0, -1.0});
    chart.setMinBarHeight(3);
    // Slots of 25 pixels with bars of 20 centred in them.
    QCOMPARE(chart.barRect(0, size), QRect(2, area - int(0.5 * area), 20, int(0.5 * area)));
    // Bar 1 starts at 25 + (25 - 20) / 2 = 27 in whole pixels, and bar 3 at 75 + 2 = 77. A bar's
    // top is the area height minus its own height, so a full bar begins at 0.
    QCOMPARE(chart.barRect(1, size), QRect(27, 0, 20, area));
    QCOMPARE(chart.barRect(2, size).height(), area);
    // Below the minimum: the minimum bar height.
    QCOMPARE(chart.barRect(3, size), QRect(77, area - 3, 20, 3));
    // The value gets the whole slot of 25 pixels, the name just the 20 of the bar's width, though
    // both start at the slot's left edge.
    QCOMPARE(chart.valueRect(2, size), QRect(50, area + 1, 25, row));
    QCOMPARE(chart.nameRect(2, size), QRect(50, area + row, 20, row));

    for (int i = 0; i < 4; ++i)
        chart.setBar(i, QStringLiteral("Ch%1").arg(i), QColor(0x11, 0x55, 0x99), Qt::SolidPattern);
    chart.setBarStyle(3, Qt::Dense4Pattern);
    chart.resize(size);
    const QImage image = WidgetGrab::render(chart, "barchart");
    // Bar 1 spans x from 27 to 46 and has the full height, so this point lies well inside it.
    QCOMPARE(image.pixelColor(37, area - 5), QColor(0x11, 0x55, 0x99));
}

void TestGauge::degenerateRangeAndValues()
{
    InspectableBarChart chart(3);
    // An empty range offers no ratio to scale by. Each bar, the one with NaN included, then gets
    // the minimum height.
    chart.setMinMax(2, 2);
    chart.setMinBarHeight(4);
    chart.setValues(QList<double>{1, 2, std::numeric_limits<double>::quiet_NaN()});
    for (int i = 0; i < 3; ++i)
        QCOMPARE(chart.barRect(i, QSize(90, 100)).height(), 4);
    chart.resize(90, 100);
    // Nothing is compared for this picture or the gauge's below; they only have to be painted
    // without a crash.
    WidgetGrab::render(chart);

    GaugeWidget gauge;
    gauge.setRange(10, 10);
    gauge.setValue(std::numeric_limits<float>::infinity());
    gauge.resize(100, 100);
    WidgetGrab::render(gauge);
}

void TestGauge::namesRowStaysInside_data()
{
    QTest::addColumn<bool>("values");
    QTest::newRow("names only") << false;
    QTest::newRow("values and names") << true;
}

void TestGauge::namesRowStaysInside()
{
    QFETCH(bool, values);
    InspectableBarChart chart(2);
    chart.setShowValues(values);
    const QSize size(100, 120);
    const int area = chart.barAreaHeight(size.height());
    const QRect names = chart.nameRect(0, size);
    // Without values a single row is taken off the height, and the names start right below the
    // bars. With values they move down by one row.
    QCOMPARE(area, 120 - (values ? 2 : 1) * chart.rowHeight());
    QCOMPARE(names.top(), values ? area + chart.rowHeight() : area);
    // The bottom of a QRect is its last row, top + height - 1, so 119 is the largest value allowed
    // here.
    QVERIFY(names.bottom() < size.height());
}

void TestGauge::valueListsCopyOnlyWhatFits()
{
    BarChart chart(3);
    // Two values too many: the first three are taken, the rest ignored.
    chart.setValues(QList<double>{1, 2, 3, 4, 5});
    QCOMPARE(chart.getBarValue(2), 3.0);
    // A list that is too short changes only the bars it covers, so bar 1 keeps its 2.
    chart.setValues(QList<double>{9});
    QCOMPARE(chart.getBarValue(0), 9.0);
    QCOMPARE(chart.getBarValue(1), 2.0);
    // Holds one entry for each of the three bars.
    const double raw[3] = {7, 8, 9};
    chart.setValues(raw);
    QCOMPARE(chart.getBarValue(1), 8.0);
    QCOMPARE(chart.getBarValue(3), 0.0);
    // A new number of bars resets the values, as bar 1 held 8 just before.
    chart.setBarAmount(2);
    QCOMPARE(chart.getBarValue(1), 0.0);
    QCOMPARE(chart.minimumWidth(), 20);
}

void TestGauge::settersIgnoreBadIndexes()
{
    BarChart chart;
    QCOMPARE(chart.getBarAmount(), 1);
    QCOMPARE(chart.minimumHeight(), 50);
    // The chart has a single bar, so index 1 is already out of range. Writing to it changes
    // nothing, and reading it back gives an empty name.
    chart.setBar(1, "two", Qt::blue, Qt::SolidPattern);
    chart.setBarName(5, "x");
    chart.setBarName(0, "one");
    QCOMPARE(chart.getBarName(0), QString("one"));
    QCOMPARE(chart.getBarName(1), QString());
}

void TestGauge::noBarsPaintsNothing()
{
    // A plain 0 would also convert to a null pointer; the cast makes it a number of bars.
    BarChart chart(static_cast<unsigned char>(0));
    chart.setBackgroundColor(Qt::red);
    chart.resize(80, 60);
    const QImage image = WidgetGrab::render(chart);
    // Not even the red background may be painted, so each pixel has to stay fully transparent.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixelColor(x, y).alpha(), 0);
}

TARVEX_TEST_MAIN(TestGauge)
#include "tst_gauge.moc"
