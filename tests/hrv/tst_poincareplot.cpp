/*
 * Checks the Poincare plot at three levels: the range kept in two units and mirrored in the
 * header's spin boxes, the geometry that the static ComputeLayout() returns for given values, and
 * the pixels of a rendered widget. A range is either set through setRange() or a spin box, or
 * found from the data while painting when autoscale is on. In both cases the change goes out
 * through the range signals and reaches the boxes. Values come from the experiment as intervals
 * and are plotted in beats per minute.
 */
#include "support/TestMain.h"

#include "hrv/views/PoincarePlot.h"
#include "support/HrvExperiment.h"
#include "support/WidgetGrab.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

// The Poincare scatter: its range in the header, autoscale, and the square plot's ticks and
// crosses.
class TestPoincarePlot : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // The limits of the plot's own unit are taken as set (the range a refusal names is the
    // one applied), given a step of width when they have none; the pair in the other unit
    // is converted and rounded outward to whole steps.
    void rangeKeepsItsOwnUnitAsSetAndRoundsTheOther_data()
    {
        // The expected limits are double columns because QTEST compares them with getters that
        // return double. The rows need literals such as 45.0, as Qt Test rejects an int streamed
        // into a double column.
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<double>("minBpm");
        QTest::addColumn<double>("maxBpm");
        QTest::addColumn<double>("minMs");
        QTest::addColumn<double>("maxMs");
        // Equal limits have no width, so the maximum moves up one step of 10 to 55. In the other
        // unit 60000 / 45 = 1333.3 ms is rounded outward to 1330 and 1340.
        QTest::newRow("equal") << 45 << 45 << 45.0 << 55.0 << 1330.0 << 1340.0;
        // 60000 / 600 = 100 ms, while a limit of 0 stays 0 instead of being divided by.
        QTest::newRow("default") << 0 << 600 << 0.0 << 600.0 << 0.0 << 100.0;
        // Neither 55 nor 123 is a multiple of the step, yet both stay as they were set.
        QTest::newRow("between whole steps") << 55 << 123 << 55.0 << 123.0 << 1090.0 << 1100.0;
        QTest::newRow("a step apart") << 89 << 90 << 89.0 << 90.0 << 670.0 << 680.0;
    }

    void rangeKeepsItsOwnUnitAsSetAndRoundsTheOther()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        PoincarePlot plot;
        QSignalSpy bpm(&plot, &PoincarePlot::rangeBpmChanged);
        QSignalSpy ms(&plot, &PoincarePlot::rangeMsChanged);
        // The last argument says that the limits are in beats per minute.
        plot.setRange(min, max, true);
        QTEST(plot.minBpm(), "minBpm");
        QTEST(plot.maxBpm(), "maxBpm");
        QTEST(plot.minMs(), "minMs");
        QTEST(plot.maxMs(), "maxMs");
        // Exactly one signal per unit. Changing a spin box also sets the range, so a second
        // emission here would mean that updating the header fed back into the plot.
        QCOMPARE(bpm.size(), 1);
        QCOMPARE(ms.size(), 1);
        QCOMPARE(plot.minBpmBox()->value(), plot.minBpm());
        QCOMPARE(plot.maxBpmBox()->value(), plot.maxBpm());
        QCOMPARE(plot.maxMsBox()->value(), plot.maxMs());
    }

    void negativeMaximumChangesNothing()
    {
        PoincarePlot plot;
        QSignalSpy bpm(&plot, &PoincarePlot::rangeBpmChanged);
        // The call is refused as a whole: the valid minimum of 10 is not taken over either, and
        // the default 0 to 600 remains.
        plot.setRange(10, -1, true);
        QCOMPARE(bpm.size(), 0);
        QCOMPARE(plot.minBpm(), 0.0);
        QCOMPARE(plot.maxBpm(), 600.0);
    }

    void headerControlsFollowAutoscale()
    {
        PoincarePlot plot;
        // isVisible() is false for children of a window that is not shown, so without show() the
        // positive checks below would fail.
        plot.show();
        QVERIFY(plot.dashLabel()->isVisible());
        QVERIFY(plot.maxBpmBox()->isVisible());
        QVERIFY(!plot.maxMsBox()->isVisible());
        QCOMPARE(plot.maxBpmBox()->suffix(), QString(" BPM"));
        QSignalSpy autoScale(&plot, &PoincarePlot::autoScaleOnChanged);
        plot.autoScaleButton()->click();
        QCOMPARE(autoScale.size(), 1);
        QCOMPARE(autoScale.first().first().toBool(), true);
        QVERIFY(plot.autoScale());
        QVERIFY(!plot.dashLabel()->isVisible());
        QVERIFY(!plot.maxBpmBox()->isVisible());
        // Switching autoscale off from code has to release the button as well, and the boxes for
        // typing a range come back.
        plot.setAutoScale(false);
        QVERIFY(!plot.autoScaleButton()->isChecked());
        QVERIFY(plot.minBpmBox()->isVisible());

        // Editing a spin box sets the range of the plot's dimension.
        QSignalSpy bpm(&plot, &PoincarePlot::rangeBpmChanged);
        // setValue() emits the same valueChanged signal as typing does. 151 is kept as it is and
        // not rounded to a step.
        plot.maxBpmBox()->setValue(151);
        QCOMPARE(bpm.size(), 1);
        QCOMPARE(plot.maxBpm(), 151.0);
    }

    void layoutPlacesTicksAndCrossesInTheSquare()
    {
        const QFontMetrics& metrics = HrvExperiment::viewMetrics();
        // A tall rectangle: the square sits at its bottom.
        const QSize size(300, 400);
        const auto layout = PoincarePlot::ComputeLayout({70, 80, 75, 200, 10}, size, 32, metrics,
                                                        60, 90, 10, false);
        QVERIFY(layout.drawable);
        // The left margin fits the widest label expected, "1000", plus two pixels.
        const int lw = metrics.horizontalAdvance("1000") + 2;
        QCOMPARE(layout.lw, lw);
        // Half a label's width stays free on the right, because the last tick's text is centred
        // near the edge of the square.
        const int W = 300 - lw / 2;
        const int H = 400 - 32;
        QCOMPARE(layout.side, std::min(W - lw, H - (metrics.height() + 4)));
        // The width is the smaller side here, so the square is pushed down by the unused height, H
        // - W.
        QCOMPARE(layout.shift, H - std::min(W, H));
        QCOMPARE(layout.lo, 60.0);
        QCOMPARE(layout.hi, 90.0);
        // Pixels per beat: the side of the square covers 90 - 60 = 30 beats. With a step of 10 the
        // ticks are 60, 70, 80 and 90.
        const double k = layout.side / 30.0;
        QCOMPARE(layout.k, k);
        QCOMPARE(layout.ticks.size(), 4);
        QCOMPARE(layout.ticks.first().text, QString("60"));
        QCOMPARE(layout.ticks.last().y, int(layout.side - 30 * k));
        QCOMPARE(layout.ticks.last().x, int(lw + 30 * k));
        // Pairs (next, this): (80, 70), (75, 80), (200, 75) clamped right, (10, 200) clamped
        // left and top.
        QCOMPARE(layout.points.size(), 4);
        // The next value runs to the right and this one upward. For (80, 70) that is 80 - 60 = 20
        // beats from the left margin and 70 - 60 = 10 beats above the bottom edge, which lies at y
        // = side because y grows downward.
        QCOMPARE(layout.points[0], QPointF(20 * k + lw, layout.side - 10 * k));
        QCOMPARE(layout.points[2].x(), double(lw + layout.side));
        QCOMPARE(layout.points[3], QPointF(lw, 0));
        // Limits the user set are drawn as set; only a range found in the data is rounded.
        const auto typed = PoincarePlot::ComputeLayout({70, 80, 75}, size, 32, metrics, 55, 85,
                                                       10, false);
        QCOMPARE(typed.lo, 55.0);
        QCOMPARE(typed.hi, 85.0);
    }

    // With autoscale the passed range of 0 to 600 is ignored. A single value of 70 would give a
    // range without width, so it is widened by one step to 70 to 80. A cross needs two
    // neighbouring values, so none is drawn, and without values there is nothing to draw at all.
    void layoutOfOneValueHasGridButNoCross()
    {
        const QFontMetrics& metrics = HrvExperiment::viewMetrics();
        const auto single =
            PoincarePlot::ComputeLayout({70}, QSize(300, 300), 32, metrics, 0, 600, 10, true);
        QVERIFY(single.drawable);
        QCOMPARE(single.lo, 70.0);
        QCOMPARE(single.hi, 80.0);
        QVERIFY(!single.ticks.isEmpty());
        QVERIFY(single.points.isEmpty());
        QVERIFY(!PoincarePlot::ComputeLayout({}, QSize(300, 300), 32, metrics, 0, 600, 10, false)
                     .drawable);
    }

    void autoscaleFollowsTheDataOnEveryPaint()
    {
        QVERIFY(dir.isValid());
        // 750 ms and 1000 ms: 80 and 60 bpm.
        auto experiment =
            HrvExperiment::make(dir.filePath("auto.edf"), {750, 1000, 750, 1000, 750, 1000});
        PoincarePlot plot;
        plot.resize(300, 300);
        plot.setData(experiment.get());
        plot.setAutoScale(true);
        QSignalSpy bpm(&plot, &PoincarePlot::rangeBpmChanged);
        WidgetGrab::render(plot);
        WidgetGrab::render(plot);
        // One emission for each paint, even though the second finds the same range. The limits 60
        // and 80 are already multiples of the step, so rounding leaves them alone.
        QCOMPARE(bpm.size(), 2);
        QCOMPARE(bpm.last().at(0).toDouble(), 60.0);
        QCOMPARE(bpm.last().at(1).toDouble(), 80.0);
        QCOMPARE(plot.minBpmBox()->value(), 60.0);
        QCOMPARE(plot.maxBpmBox()->value(), 80.0);
    }

    void plotStaysInBeatsPerMinuteWhateverTheRecalculation()
    {
        auto experiment = HrvExperiment::make(dir.filePath("ms.edf"), {750, 1000, 800},
                                              SorvikaCommon::MS);
        // Makes sure that the experiment really displays milliseconds; otherwise the conversion
        // checked below would prove nothing.
        QCOMPARE(experiment->displayAcceptedRR(), QList<int>({750, 1000, 800}));
        PoincarePlot plot;
        plot.setData(experiment.get());
        // 60000 / 750 = 80, 60000 / 1000 = 60 and 60000 / 800 = 75.
        QCOMPARE(plot.windowValues(), QList<int>({80, 60, 75}));
        // The record has three intervals, so a window starting at offset 3 lies behind the last
        // one. The plot picks this up without another setData().
        experiment->setSegmentOffset(3);
        QVERIFY(plot.windowValues().isEmpty());
    }

    void drawsCrossesOnlyWithAnExperiment()
    {
        PoincarePlot plot;
        plot.resize(300, 300);
        const QImage blank = WidgetGrab::render(plot);
        QVERIFY(!WidgetGrab::containsColor(blank, blank.rect(), QColor("#CC4444"), 40));
        // The area starts at y = 40, so white in the header's controls does not count as a drawn
        // plot.
        QVERIFY(!WidgetGrab::containsColor(blank, QRect(0, 40, 300, 260), Qt::white));

        auto experiment = HrvExperiment::make(dir.filePath("draw.edf"),
                                              HrvExperiment::intervals(50, 800, 40));
        plot.setData(experiment.get());
        plot.setAutoScale(true);
        const QImage drawn = WidgetGrab::render(plot, "poincare");
        QVERIFY(WidgetGrab::containsColor(drawn, drawn.rect(), QColor("#CC4444"), 40));
    }
};

TARVEX_TEST_MAIN(TestPoincarePlot)
#include "tst_poincareplot.moc"
