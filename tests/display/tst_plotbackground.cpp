/*
 * Checks where a plot puts its rows, names, grid and time labels, first as plain numbers and then
 * as pixels of a shown plot. The number tests fill a PlotLayout::Input through input(), change a
 * field or two and compare the lists that compute() returns, with no widget involved. The pixel
 * tests show a SignalGraphic, wait until it is exposed and read its grid and trace layers. Traces
 * share their layer with a painted background, so a background redraw wipes them unless the plot
 * is transparent; several tests rest on that.
 */
#include "display/plot/PlotLayout.h"
#include "display/plot/SignalGraphic.h"
#include "support/ShownPlot.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"

#include <QImage>

namespace {

using Texts = QList<PlotLayout::Text>;

PlotLayout::Input input(int width, int height, QStringList names, int layout = 0)
{
    PlotLayout::Input in;
    in.width = width;
    in.height = height;
    // At 40 px per cm a speed of 10 makes one second 40 px wide, so the time lines in these tests
    // are 40 px apart and the 50 px label spacing drops alternate labels.
    in.pixelsPerCm = 40;
    in.speed = 10;
    in.channelLayout = layout;
    in.visibleNames = std::move(names);
    in.labelSpacing = 50;
    in.secondsSuffix = QStringLiteral("s");
    return in;
}

QStringList texts(const Texts& list)
{
    QStringList result;
    for (const PlotLayout::Text& text : list)
        result.append(text.text);
    return result;
}

QList<QPoint> positions(const Texts& list)
{
    QList<QPoint> result;
    for (const PlotLayout::Text& text : list)
        result.append(text.at);
    return result;
}

// Where the newest trace of a plot's first row ends, and whether it is still there.
QPoint traceEnd(const SignalGraphic& plot)
{
    // sweepX() is where the sweep has got to, and 2 px back lies on the trace already drawn.
    // lastY()[0] needs at least one channel, and the plot must have been fed first.
    return QPoint(int(plot.sweepX()) - 2, int(plot.lastY()[0]));
}

bool traceShown(const SignalGraphic& plot)
{
    return plot.traceLayer().toImage().pixelColor(traceEnd(plot)) == plot.channelStyles()[0].color;
}

} // namespace

class TestPlotBackground : public QObject
{
    Q_OBJECT
private slots:
    void rowsByLayout_data();
    void rowsByLayout();
    void namesAndTicks();
    void gridAnchoredAtBottomOrTop();
    void timeLabelsSkipWhenCrowded_data();
    void timeLabelsSkipWhenCrowded();
    void transparentPlotHasNoGridOrTime();
    void colourRolesRedrawOrKeepTraces_data();
    void colourRolesRedrawOrKeepTraces();
    void namesStayReadableOverTraces();
    void plotRowsFollowItsSize();
    void transparentPlotKeepsTracesOverNothing();
};

void TestPlotBackground::rowsByLayout_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<double>>("baselines");
    QTest::addColumn<double>("rowHeight");
    // With two rows the row height R is the height / 2.5 and the baselines lie at 0.75 R and 1.75
    // R: a height of 100 gives R = 40 with 30 and 70, and 610 gives R = 244 with 183 and 427. A
    // single row is placed in the middle instead, with half the height as R.
    QTest::newRow("two rows") << 100 << 0 << false << 2 << QList<double>{30, 70} << 40.0;
    QTest::newRow("one row at half height") << 100 << 0 << false << 1 << QList<double>{50} << 50.0;
    QTest::newRow("short rows stay unsnapped") << 100 << 1 << false << 2 << QList<double>{30, 70}
                                               << 40.0;
    // R = 244 > 2 cm: 183 and 427 move onto the 20 px grid counted from the bottom (610).
    QTest::newRow("tall rows snap from the bottom") << 610 << 1 << false << 2
                                                    << QList<double>{190, 430} << 244.0;
    // Here 183 and 427 go to the nearest multiple of 20 counted from the top, 180 and 420. Counted
    // from the bottom they became 610 - 21 * 20 = 190 and 610 - 9 * 20 = 430.
    QTest::newRow("tall transparent rows snap from the top") << 610 << 1 << true << 2
                                                             << QList<double>{180, 420} << 244.0;
    QTest::newRow("tall rows without snapping") << 610 << 0 << false << 2
                                                << QList<double>{183, 427} << 244.0;
    // The channels share one baseline at the bottom edge, but R is still the height divided by the
    // count: 90 / 3 = 30.
    QTest::newRow("shared bottom row") << 90 << 2 << false << 3 << QList<double>{90, 90, 90}
                                       << 30.0;
    QTest::newRow("no rows") << 90 << 0 << false << 0 << QList<double>{} << 0.0;
}

void TestPlotBackground::rowsByLayout()
{
    QFETCH(int, height);
    QFETCH(int, layout);
    QFETCH(bool, transparent);
    QFETCH(int, count);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("C%1").arg(i));
    PlotLayout::Input in = input(200, height, names, layout);
    in.transparent = transparent;
    const PlotLayout result = PlotLayout::compute(in);
    QTEST(result.baselines, "baselines");
    QTEST(result.rowHeight, "rowHeight");
}

void TestPlotBackground::namesAndTicks()
{
    PlotLayout layout = PlotLayout::compute(input(200, 100, {"Fp1", "Fp2"}));
    QCOMPARE(layout.tickY, (QList<int>{30, 70}));
    QCOMPARE(layout.tickLength, 10);
    QCOMPARE(texts(layout.names), (QStringList{"Fp1", "Fp2"}));
    // A name starts 3 px from the left edge and 3 px above its baseline: 30 - 3 = 27.
    QCOMPARE(positions(layout.names), (QList<QPoint>{{3, 27}, {3, 67}}));

    // The shared row names all channels once at the bottom edge.
    layout = PlotLayout::compute(input(200, 100, {"EMG", "X", "Y"}, PlotLayout::BottomRow));
    QCOMPARE(layout.tickY, QList<int>{100});
    QCOMPARE(texts(layout.names), QStringList{"EMG, X, Y"});
    QCOMPARE(positions(layout.names), QList<QPoint>{QPoint(3, 97)});

    PlotLayout::Input hidden = input(200, 100, {"Fp1", "Fp2"});
    hidden.showNames = false;
    layout = PlotLayout::compute(hidden);
    QVERIFY(layout.tickY.isEmpty());
    QVERIFY(layout.names.isEmpty());
    // Hiding the names takes the ticks away too but leaves the baselines, so traces keep their
    // place.
    QCOMPARE(layout.baselines, (QList<double>{30, 70}));
}

void TestPlotBackground::gridAnchoredAtBottomOrTop()
{
    PlotLayout layout = PlotLayout::compute(input(100, 90, {"A"}));
    QCOMPARE(layout.gridX, (QList<int>{0, 40, 80}));
    QCOMPARE(layout.subGridX, (QList<int>{20, 60, 100}));
    QCOMPARE(layout.gridY, (QList<int>{90, 50, 10}));
    // Sub-grid lines lie half a step, 20 px, off the main ones. Counted from the bottom at 90 they
    // begin with 110, outside the plot; counted from the top, as with the shared bottom row, they
    // begin with -20.
    QCOMPARE(layout.subGridY, (QList<int>{110, 70, 30}));

    layout = PlotLayout::compute(input(100, 90, {"A"}, PlotLayout::BottomRow));
    QCOMPARE(layout.gridY, (QList<int>{0, 40, 80}));
    QCOMPARE(layout.subGridY, (QList<int>{-20, 20, 60}));
}

void TestPlotBackground::timeLabelsSkipWhenCrowded_data()
{
    QTest::addColumn<int>("startSecond");
    QTest::addColumn<bool>("secondsLabels");
    QTest::addColumn<QStringList>("labels");
    // The line at 80 px is two seconds after the start: 58 + 2 = 60 shows as 01:00 or 60s, and the
    // line at 160 px stands for 62. The start itself, at x 0, has no line and no label.
    QTest::newRow("minutes and seconds") << 58 << false << QStringList{"01:00", "01:02"};
    QTest::newRow("seconds") << 58 << true << QStringList{"60s", "62s"};
    QTest::newRow("from zero") << 0 << false << QStringList{"00:02", "00:04"};
}

void TestPlotBackground::timeLabelsSkipWhenCrowded()
{
    QFETCH(int, startSecond);
    QFETCH(bool, secondsLabels);
    // One second is 40 px; labels need 50 px: every second line gets one.
    PlotLayout::Input in = input(200, 100, {"A"});
    in.startSecond = startSecond;
    in.secondsLabels = secondsLabels;
    const PlotLayout layout = PlotLayout::compute(in);
    QCOMPARE(layout.timeLineX, (QList<int>{40, 80, 120, 160, 200}));
    QTEST(texts(layout.timeLabels), "labels");
    QCOMPARE(positions(layout.timeLabels), (QList<QPoint>{{83, 97}, {163, 97}}));
}

void TestPlotBackground::transparentPlotHasNoGridOrTime()
{
    PlotLayout::Input in = input(200, 100, {"A", "B"});
    in.transparent = true;
    const PlotLayout layout = PlotLayout::compute(in);
    QVERIFY(layout.gridX.isEmpty());
    QVERIFY(layout.gridY.isEmpty());
    QVERIFY(layout.timeLineX.isEmpty());
    QVERIFY(layout.timeLabels.isEmpty());
    QCOMPARE(texts(layout.names), (QStringList{"A", "B"}));

    // A plot without width gets an empty layout, without even baselines, so code that indexes them
    // has to check first.
    QVERIFY(PlotLayout::compute(input(0, 100, {"A"})).baselines.isEmpty());
}

void TestPlotBackground::colourRolesRedrawOrKeepTraces_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("redrawn");
    QTest::newRow("time grid") << int(SignalGraphic::TimeGridColor) << true;
    QTest::newRow("time text") << int(SignalGraphic::TimeTextColor) << false;
    QTest::newRow("channel text") << int(SignalGraphic::ChannelTextColor) << true;
    QTest::newRow("grid line") << int(SignalGraphic::GridLineColor) << true;
    QTest::newRow("sub-grid line") << int(SignalGraphic::SubGridLineColor) << true;
    QTest::newRow("background") << int(SignalGraphic::BackgroundColor) << true;
    QTest::newRow("annotation") << int(SignalGraphic::AnnotationColor) << false;
    QTest::newRow("unknown role") << 9 << false;
}

void TestPlotBackground::colourRolesRedrawOrKeepTraces()
{
    QFETCH(int, role);
    QFETCH(bool, redrawn);
    ShownPlot shown({"A"}, QSize(300, 120));
    QVERIFY(shown.exposed);
    SignalGraphic& plot = shown.plot;
    // A constant signal keeps the trace level, which traceEnd() counts on when it reads 2 px back
    // at the height of lastY().
    QVERIFY(shown.feed({QList<float>(200, 20)}));
    QVERIFY(traceShown(plot));
    const QColor color(0x12, 0x34, 0x56);
    plot.setColor(role, color);
    // A redraw paints a fresh background over the traces drawn so far.
    QCOMPARE(!traceShown(plot), redrawn);
    if (role <= SignalGraphic::AnnotationColor)
        QCOMPARE(plot.pen(role).color(), color);
    if (role == SignalGraphic::BackgroundColor) {
        const QImage grid = plot.gridLayer().toImage();
        int filled = 0;
        for (int y = 0; y < grid.height(); ++y)
            for (int x = 0; x < grid.width(); ++x)
                filled += grid.pixelColor(x, y) == color;
        QVERIFY(filled > grid.width() * grid.height() / 2);
    }
    // A colour change must leave the other pen settings alone, so style and width are checked
    // after each role.
    QCOMPARE(plot.pen(SignalGraphic::SubGridLineColor).style(), Qt::CustomDashLine);
    QCOMPARE(plot.pen(SignalGraphic::AnnotationColor).width(), 2);
}

void TestPlotBackground::namesStayReadableOverTraces()
{
    // A trace that runs right through the name, sweep after sweep.
    ShownPlot shown({"Fp1", "Fp2"}, QSize(300, 160));
    QVERIFY(shown.exposed);
    SignalGraphic& plot = shown.plot;
    // Converts 8 px into signal units, so the wave goes 8 px up and 1.6 px down whatever the scale
    // is. With four samples high and four low, it crosses the name again and again.
    const double up = 8 / plot.pixelsPerUnit();
    QList<float> block;
    for (int i = 0; i < 1200; ++i)
        block.append(float((i % 8 < 4 ? 1 : -0.2) * up));
    QVERIFY(shown.feed({block, block}));
    const QImage traces = plot.traceLayer().toImage();
    for (qsizetype row = 0; row < plot.baselines().size(); ++row) {
        // For a baseline y the name's box covers the rows y - 16 to y - 4, so the wave at y - 8
        // runs right through it.
        const int y = int(plot.baselines()[row]);
        // The box the name takes: from the left edge up to above the ticks.
        const QRect name(0, y - 16, 24, 13);
        // Counts dark pixels, because a box without trace colour could also be empty: more than 10
        // show that the name is really there.
        int text = 0;
        for (int py = name.top(); py <= name.bottom(); ++py) {
            for (int px = name.left(); px <= name.right(); ++px) {
                const QColor pixel = traces.pixelColor(px, py);
                QVERIFY2(pixel != plot.channelStyles()[row].color,
                         qPrintable(QStringLiteral("trace over the name at %1,%2").arg(px).arg(py)));
                text += pixel.lightness() < 100;
            }
        }
        QVERIFY2(text > 10, qPrintable(plot.visibleChannelNames()[row]));
        // The ticks on the baseline still show.
        QCOMPARE(traces.pixelColor(1, y), QColor(0x33, 0x33, 0x33));
    }
    WidgetGrab::grab(plot, QStringLiteral("plotbackground-names-over-traces"));
}

void TestPlotBackground::plotRowsFollowItsSize()
{
    SignalGraphic plot;
    plot.resize(400, 100);
    plot.setChannelLayout(PlotLayout::EvenRows);
    plot.setChannels({"A", "B"});
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QCOMPARE(plot.baselines(), (QList<double>{30, 70}));
    QCOMPARE(plot.lastY(), plot.baselines());
    QCOMPARE(plot.rowHeight(), 40.0);
    // The names' ticks sit on the baselines at the left edge.
    const QImage traces = plot.traceLayer().toImage();
    QCOMPARE(traces.pixelColor(1, 30), QColor(0x33, 0x33, 0x33));
    QCOMPARE(traces.pixelColor(1, 29), QColor(0x33, 0x33, 0x33));

    plot.setShowChannelNames(false);
    plot.restartSweep();
    // Without names there are no ticks either: only the grid is left there.
    QCOMPARE(plot.traceLayer().toImage().pixelColor(1, 30),
             plot.gridLayer().toImage().pixelColor(1, 30));
    plot.setShowChannelNames(true);
    plot.resize(400, 600);
    QTRY_COMPARE(plot.baselines().size(), 2);
    // At 600 px R is 240 and the first baseline is near 180. There were two rows before the resize
    // too, so this is the condition that waits for the new size.
    QTRY_VERIFY(plot.baselines()[0] > 100);
    WidgetGrab::grab(plot, QStringLiteral("plotbackground-rows"));
}

void TestPlotBackground::transparentPlotKeepsTracesOverNothing()
{
    SignalGraphic plot;
    plot.resize(300, 120);
    plot.setTransparent(true);
    plot.setChannels({"X", "Y", "Z"});
    plot.setSamplingRate(100);
    plot.setSpeed(25);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const QImage grid = plot.gridLayer().toImage();
    QCOMPARE(grid.pixelColor(150, 60).alpha(), 0);
    plot.addData({QList<float>(40, 5), QList<float>(40, 5), QList<float>(40, 5)});
    // The samples count as drawn once none are left waiting in the raw store, so the trace layer
    // is read after that.
    QTRY_VERIFY(plot.pendingSamples().raw()[0].isEmpty());
    const QImage traces = plot.traceLayer().toImage();
    // 40 samples at 100 per second are 0.4 s, too short for the sweep to come near the right edge,
    // so that pixel must still be clear.
    QCOMPARE(traces.pixelColor(plot.width() - 5, 60).alpha(), 0);
    // No cursor in a transparent plot: it lies over another one.
    const int cursorX = int(std::ceil(plot.sweepX())) + 1;
    QVERIFY(traces.pixelColor(cursorX, 2) != ChannelStyle::CursorColor());
    // A background redraw keeps the traces of a transparent plot.
    const QPoint end(int(plot.sweepX()) - 2, int(plot.lastY()[0]));
    // The end point is taken before this call, so that the same pixel is compared after the
    // redraw.
    plot.setSecondsLabels(true);
    QCOMPARE(plot.traceLayer().toImage().pixelColor(end), QColor(0xBD, 0x14, 0x14));
}

TARVEX_TEST_MAIN(TestPlotBackground)
#include "tst_plotbackground.moc"
