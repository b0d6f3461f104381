/*
 * Feeds histograms that map a key to its count into DeviationChart's static functions and compares
 * the results with numbers worked out in the tests. TopPercent gives the percentage of the highest
 * count, and ToolTipFor and ComputeLayout take the same histogram and maximum, so bars, scale and
 * tool tip can be checked without painting. The last test binds a real widget to an experiment,
 * checks that it shows the same tool tip, and renders it once.
 */
#include "support/TestMain.h"

#include "hrv/views/DeviationChart.h"
#include "support/HrvExperiment.h"
#include "support/WidgetGrab.h"

#include <QTemporaryDir>

using Histogram = QMap<int, int>;

namespace {

// The expected sizes and the calls to ComputeLayout share these metrics, so the results do not
// depend on the font of the machine.
const QFontMetrics& metrics()
{
    return HrvExperiment::viewMetrics();
}

} // namespace

// The deviation histogram: percentages (truncated like the chart's scale), the bars, the
// percent scale and the value labels.
class TestDeviationChart : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void percentagesOfTheToolTip_data()
    {
        QTest::addColumn<Histogram>("histogram");
        QTest::addColumn<double>("top");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("exact") << Histogram{{60, 3}, {61, 5}, {62, 2}} << 50.0
                               << QStringList{"30.00%", "50.00%", "20.00%"};
        // 7 of 30 is 23.33%, truncated to 23. The other rows are scaled from that truncated top: 6
        // * 23 / 7 = 19.71, not 20.00.
        QTest::newRow("truncated")
            << Histogram{{60, 7}, {61, 6}, {62, 6}, {63, 6}, {64, 5}} << 23.0
            << QStringList{"23.00%", "19.71%", "19.71%", "19.71%", "16.43%"};
        Histogram flat;
        for (int k = 500; k < 650; ++k)
            flat[k] = 1;
        // A top of 100 / 150 = 0.67 keeps its fraction, as truncating it would leave 0. All 150
        // rows read the same, so one cell is enough.
        QTest::newRow("below one percent") << flat << 100.0 / 150 << QStringList{"0.67%"};
    }

    void percentagesOfTheToolTip()
    {
        QFETCH(Histogram, histogram);
        QFETCH(QStringList, cells);
        int maxCount = 0;
        for (int count : histogram)
            maxCount = std::max(maxCount, count);
        QTEST(DeviationChart::TopPercent(histogram, maxCount), "top");
        const QString tip = DeviationChart::ToolTipFor(histogram, maxCount);
        QVERIFY(tip.startsWith("<table cellpadding=\"2\"><tr><td><b>"));
        QCOMPARE(tip.count("<tr>"), histogram.size());
        // The enclosing brackets force a whole-cell match; otherwise "3.00%" would also be found
        // inside "23.00%".
        for (const QString& cell : cells)
            QVERIFY2(tip.contains(">" + cell + "<"), qPrintable(tip));
        QVERIFY(tip.contains(QString("<b>%1</b>:").arg(histogram.firstKey())));
        QVERIFY(tip.contains(QString("(%1)").arg(histogram.first())));
    }

    void highestBarReachesTheTopPercent()
    {
        const Histogram histogram{{60, 3}, {61, 5}, {62, 2}};
        const auto layout = DeviationChart::ComputeLayout(histogram, 5, QSize(300, 200), 32,
                                                          metrics());
        QVERIFY(layout.drawable);
        const int c = metrics().horizontalAdvance("10.25") + 2;
        QCOMPARE(layout.left, c);
        // Integer division: the pixels left over after three equal pitches belong to no bar.
        QCOMPARE(layout.pitch, (300 - c) / 3);
        QCOMPARE(layout.barWidth, layout.pitch - 2);
        QCOMPARE(layout.areaHeight, 200.0 - (metrics().height() + 2) - 5 - 32);
        // Pixels per percent. The top percentage, 5 of 10 = 50, spans the whole area, so the
        // highest bar starts at about y = 0 and the 30% bar is 30 * v high.
        const double v = layout.areaHeight / 50;
        QCOMPARE(layout.bars[1].rect.top(), layout.areaHeight - 50 * v);
        QCOMPARE(layout.bars[0].rect.height(), 30 * v);
        QCOMPARE(layout.bars[0].rect.left(), double(c + 1));
        QCOMPARE(layout.every, 1);
        for (const auto& bar : layout.bars)
            QVERIFY(bar.labelled);
        // Scale steps: labels at least a text height apart, below the top percentage.
        QVERIFY(!layout.ticks.isEmpty());
        for (const auto& tick : layout.ticks) {
            QVERIFY(tick.percent < 50);
            QCOMPARE(tick.y, int(layout.areaHeight - tick.percent * v));
        }
        // Ticks run from low to high percentages while y grows downwards, so the first tick has
        // the larger y.
        if (layout.ticks.size() > 1)
            QVERIFY(layout.ticks[0].y - layout.ticks[1].y >= layout.textHeight);
    }

    void wideKeysAreLabelledEveryFewBars()
    {
        Histogram histogram;
        for (int k = 1000; k < 1060; ++k)
            histogram[k] = 1 + k % 3;
        const auto layout = DeviationChart::ComputeLayout(histogram, 3, QSize(300, 200), 32,
                                                          metrics());
        QVERIFY(layout.every > 1);
        // Together with the next check this pins the smallest step that fits: with a pitch of 4
        // and labels 30 wide it is 8, since 32 >= 30 but 28 < 30.
        QVERIFY(layout.every * layout.pitch >= layout.labelWidth);
        QVERIFY((layout.every - 1) * layout.pitch < layout.labelWidth);
        // The step counts bars from the first one, not key values, so the lowest key has a label
        // whatever its number.
        for (int j = 0; j < layout.bars.size(); ++j)
            QCOMPARE(layout.bars[j].labelled, j % layout.every == 0);
        QCOMPARE(layout.bars[0].label.width(), double(layout.labelWidth));
    }

    void nothingToDrawWithoutPositiveKeys()
    {
        QVERIFY(!DeviationChart::ComputeLayout({}, 0, QSize(300, 200), 32, metrics()).drawable);
        // Counts alone do not make a drawing: keys 0 and 1 hold six entries here, and the layout
        // is still not drawable.
        QVERIFY(!DeviationChart::ComputeLayout({{0, 4}, {1, 2}}, 4, QSize(300, 200), 32,
                                               metrics())
                     .drawable);
        QVERIFY(DeviationChart::ToolTipFor({}, 0).isEmpty());
    }

    void viewShowsTheExperimentsHistogram()
    {
        QVERIFY(dir.isValid());
        auto experiment = HrvExperiment::make(dir.filePath("dev.edf"),
                                              HrvExperiment::intervals(200, 800, 20));
        DeviationChart chart;
        chart.resize(300, 200);
        QVERIFY(chart.toolTip().isEmpty());
        chart.setData(experiment.get());
        QCOMPARE(chart.toolTip(), DeviationChart::ToolTipFor(
                                      experiment->histogram(),
                                      int(experiment->histogramMaxCount())));
        // Without this, two empty strings would satisfy the comparison above.
        QVERIFY(!chart.toolTip().isEmpty());
        const QImage image = WidgetGrab::render(chart, "deviation");
        QVERIFY(WidgetGrab::containsColor(image, image.rect(), QColor("#CC4444")));
        chart.setData(nullptr);
        QVERIFY(chart.toolTip().isEmpty());
    }
};

TARVEX_TEST_MAIN(TestDeviationChart)
#include "tst_deviationchart.moc"
