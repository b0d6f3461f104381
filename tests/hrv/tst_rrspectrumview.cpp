/*
 * Checks the RR spectrum chart mostly through numbers instead of pixels: ComputeLayout takes an
 * input, a size and font metrics and returns the state, bars, ticks and scale tops, which the
 * tests read directly. humanInput supplies a valid input, and tests that need a special case
 * change a few of its fields before the call. Only the last test builds the widget itself,
 * connects it to an experiment and follows the smoothing box through to the recomputed statistics
 * and a rendered image.
 */
#include "support/TestMain.h"

#include "core/language/LanguageContext.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/views/RRSpectrumWidget.h"
#include "support/HrvExperiment.h"
#include "support/WidgetGrab.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

using Input = RRSpectrumWidget::Input;
using Layout = RRSpectrumWidget::Layout;

namespace {

// Expected widths are worked out from the same metrics that ComputeLayout receives, so the tests
// hold whatever size the font has.
const QFontMetrics& metrics()
{
    return HrvExperiment::viewMetrics();
}

// Bins of 0.05 Hz up to 2 Hz with the Human bands.
Input humanInput(QList<float> spectrum)
{
    Input input;
    // Well above the minimum of 16, so that a chart is laid out unless a test lowers it.
    input.intervals = 300;
    input.spectrum = spectrum;
    // Gives one frequency per spectrum value. With 40 bins the last one starts at 1.95 Hz, and the
    // scale ends one step later at 2 Hz.
    for (int i = 0; i < spectrum.size(); ++i)
        input.frequencies << i * 0.05f;
    input.bands = SorvikaCommon::Instance()->bandTable(SorvikaCommon::Human);
    return input;
}

} // namespace

// The RR spectrum chart: round scale tops, band colours, the scales and the smoothing switch.
class TestRRSpectrumView : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void niceCeilRoundsUp_data()
    {
        // The result is the next whole multiple of the leading power of ten: 1234 goes to 2000 and
        // 0.0123 to 0.02. Values already on such a step stay where they are.
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("expected");
        QTest::newRow("0.37") << 0.37f << 0.4f;
        QTest::newRow("7.2") << 7.2f << 8.0f;
        QTest::newRow("1234") << 1234.0f << 2000.0f;
        QTest::newRow("10") << 10.0f << 10.0f;
        // As a float 0.1 lies slightly above one tenth, and this must not push it up to 0.2.
        QTest::newRow("0.1") << 0.1f << 0.1f;
        QTest::newRow("1") << 1.0f << 1.0f;
        QTest::newRow("0.0123") << 0.0123f << 0.02f;
    }

    void niceCeilRoundsUp()
    {
        QFETCH(float, x);
        QFETCH(float, expected);
        QCOMPARE(RRSpectrumWidget::niceCeil(x), expected);
    }

    void needsSixteenIntervals()
    {
        Input input = humanInput(QList<float>(40, 1.0f));
        // 15 and 16 stand on either side of the limit, with everything else in the input
        // unchanged.
        input.intervals = 15;
        QCOMPARE(RRSpectrumWidget::ComputeLayout(input, QSize(400, 200), 32, metrics()).state,
                 Layout::TooFewIntervals);
        input.intervals = 16;
        QCOMPARE(RRSpectrumWidget::ComputeLayout(input, QSize(400, 200), 32, metrics()).state,
                 Layout::Chart);
        // There are still enough intervals here, but a single bin at 0 Hz spans no frequency
        // range, so the chart is blank.
        input.frequencies = {0.0f};
        QCOMPARE(RRSpectrumWidget::ComputeLayout(input, QSize(400, 200), 32, metrics()).state,
                 Layout::Blank);
    }

    void barsTakeTheColourOfTheirBand()
    {
        // 40 bins of 0.05 Hz (a float step, so 0.15 and 0.4 lie just above the band edges):
        // 0 below VLF, VLF to 0.04, LF to 0.15, HF to 0.4, UHF above.
        const Layout layout = RRSpectrumWidget::ComputeLayout(humanInput(QList<float>(40, 2.0f)),
                                                              QSize(400, 200), 32, metrics());
        QCOMPARE(layout.bars.size(), 40);
        // Bin 0 lies at 0 Hz, below the first band, and gets -1. No bar has band 0, since VLF ends
        // at 0.04 Hz and the next bin is already at 0.05 Hz.
        QCOMPARE(layout.bars[0].band, -1);
        QCOMPARE(layout.bars[1].band, 1);  // 0.05 Hz
        QCOMPARE(layout.bars[2].band, 1);
        QCOMPARE(layout.bars[3].band, 2);
        QCOMPARE(layout.bars[4].band, 2);
        QCOMPARE(layout.bars[8].band, 3);
        QCOMPARE(layout.bars[9].band, 3);
        // 1.95 Hz still belongs to the last band; there is no separate index for high frequencies.
        QCOMPARE(layout.bars[39].band, 3);
        QCOMPARE(RRSpectrumWidget::BandColor(1), QColor("#B3442B"));
        // The bands are numbered 0 to 3, so 4 is the first index without a colour.
        QVERIFY(!RRSpectrumWidget::BandColor(4).isValid());
        // The division is done in double, because whole pixels would let the bars drift from their
        // places. As all powers are equal, each bar reaches the top of the scale and fills the
        // full height.
        const double barWidth = double(layout.width) / 40;
        QCOMPARE(layout.bars[5].rect, QRectF(5 * barWidth, 0, barWidth, layout.height));
    }

    void powerScaleStartsAtTheFirstBand()
    {
        QList<float> spectrum(40, 1.0f);
        spectrum[0] = 50; // below the first band (0.003 Hz): only bin 0
        const Layout layout = RRSpectrumWidget::ComputeLayout(humanInput(spectrum),
                                                              QSize(400, 300), 32, metrics());
        // 0.003 Hz over a step of 0.05 Hz is 0.06, truncated to bin 0. The 50 in that bin
        // therefore counts and sets the top of the scale.
        QCOMPARE(layout.firstBin, 0);
        QCOMPARE(layout.powerTop, 50.0);

        Input rodent = humanInput(spectrum);
        rodent.bands = SorvikaCommon::Instance()->bandTable(SorvikaCommon::Rodent);
        // With the Rodent bands, bins 0 and 1 lie before the first counted bin. Their 50 and 20
        // must not raise the scale, which ends at the 1.0 of the remaining bins.
        spectrum[1] = 20;
        rodent.spectrum = spectrum;
        const Layout fromBand = RRSpectrumWidget::ComputeLayout(rodent, QSize(400, 300), 32,
                                                                metrics());
        QCOMPARE(fromBand.firstBin, 2); // 0.15 Hz over a float 0.05 Hz step, truncated
        QCOMPARE(fromBand.powerTop, 1.0);
        QVERIFY(!fromBand.powerTicks.isEmpty());
        // Ticks stay strictly below the top; the top value itself gets none.
        for (const auto& tick : fromBand.powerTicks)
            QVERIFY(tick.value < 1.0);
    }

    void ticksAndLabels()
    {
        const Layout layout = RRSpectrumWidget::ComputeLayout(
            humanInput(QList<float>(40, 1500.0f)), QSize(600, 300), 32, metrics());
        // The plot gives up the width of five # characters on the left and 18 pixels on the right.
        const int adv = metrics().horizontalAdvance("#####");
        QCOMPARE(layout.width, 600 - adv - 18);
        QVERIFY(std::fabs(layout.frequencyTop - 2.0) < 1e-6);
        // Powers of two: as many frequency labels as fit.
        const int nx = layout.frequencyTicks.size();
        // n & (n - 1) is zero just for powers of two: 8 & 7 is 0, but 6 & 5 is 4. Each label needs
        // its own width and 10 pixels of gap, which limits their number.
        QVERIFY(nx > 1 && (nx & (nx - 1)) == 0 && nx <= layout.width / (adv + 10));
        QCOMPARE(layout.frequencyTicks.last().text, QString("2.00"));
        QVERIFY(layout.frequencyTicks.last().position >= layout.width - 1);
        QVERIFY(!layout.powerTicks.isEmpty());
        for (const auto& tick : layout.powerTicks) {
            QVERIFY(tick.position >= 32);
            // Some ticks carry no text. The K appears only above 1000, so a tick at exactly 1000
            // is written without it.
            if (!tick.text.isEmpty())
                QCOMPARE(tick.text.endsWith("K"), tick.value > 1000);
        }

        // The widget size leaves a plot of 2 * (adv + 10) - 1 pixels, one too few for two labels,
        // so only the label at the top frequency remains.
        const Layout narrow = RRSpectrumWidget::ComputeLayout(
            humanInput(QList<float>(40, 1.0f)), QSize(adv + 18 + 2 * (adv + 10) - 1, 300), 32,
            metrics());
        QCOMPARE(narrow.frequencyTicks.size(), 1);
        QCOMPARE(narrow.frequencyTicks.first().value, 2.0);
    }

    // The power labels are drawn whole inside the widget, however long the scale's numbers
    // are in the language in use: the plot gives up room on its left for the widest.
    void powerLabelsFitLeftOfTheAxis_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<float>("power");
        for (const char* language : {"en-US", "ru-RU"}) {
            // The tops run from small fractions to six digits, so that both long decimals and
            // large numbers test the room for labels.
            for (const float power : {0.0123f, 0.37f, 7.2f, 1500.0f, 123456.0f}) {
                QTest::addRow("%s, top %g", language, double(power))
                    << QString(language) << power;
            }
        }
    }

    void powerLabelsFitLeftOfTheAxis()
    {
        QFETCH(QString, language);
        QFETCH(float, power);
        // The language has to be in force before the layout is computed, since the tick texts and
        // their widths depend on it.
        QCOMPARE(LanguageContext::setLanguage(language), language);
        const QSize size(600, 400);
        const Layout layout = RRSpectrumWidget::ComputeLayout(
            humanInput(QList<float>(40, power)), size, 32, metrics());
        // The left margin is read from the layout here, as it may grow with the widest label; the
        // plot must shrink by the same amount.
        QCOMPARE(layout.width, size.width() - layout.left - 18);
        int labelled = 0;
        for (const auto& tick : layout.powerTicks) {
            if (tick.text.isEmpty())
                continue;
            ++labelled;
            // Label rectangles are relative to the left edge of the plot. Shifting them by
            // layout.left gives widget coordinates, where 0 is the edge of the widget and
            // layout.left the axis.
            const QRectF shown = tick.label.translated(layout.left, 0);
            QVERIFY2(shown.left() >= 0 && shown.right() <= layout.left
                         && shown.width() >= metrics().horizontalAdvance(tick.text),
                     qPrintable(QString("%1 in %2 at %3 (room %4)")
                                    .arg(tick.text)
                                    .arg(shown.width())
                                    .arg(shown.left())
                                    .arg(layout.left)));
            // Russian numbers use a decimal comma and English ones a point, so the other sign must
            // not appear. For English this also rules out commas between thousands.
            QVERIFY(!tick.text.contains(language == "ru-RU" ? '.' : ','));
        }
        // Without this count the loop would also pass if no tick had a label.
        QVERIFY(labelled > 1);
    }

    void flatSpectrumDrawsNoPowerScale()
    {
        // With a top of zero there is nothing to divide by: the state is still Chart, but the bars
        // must have height 0 and not the NaN that 0 / 0 would give.
        const Layout layout = RRSpectrumWidget::ComputeLayout(humanInput(QList<float>(40, 0.0f)),
                                                              QSize(400, 300), 32, metrics());
        QCOMPARE(layout.state, Layout::Chart);
        QVERIFY(layout.powerTicks.isEmpty());
        for (const auto& bar : layout.bars)
            QCOMPARE(bar.rect.height(), 0.0);
    }

    void smoothingSwitchReachesTheExperiment()
    {
        QVERIFY(dir.isValid());
        auto experiment = HrvExperiment::make(dir.filePath("smooth.edf"),
                                              HrvExperiment::intervals(200, 800, 40));
        // Declared after the experiment, so the view is destroyed first and does not outlive the
        // object it shows.
        RRSpectrumWidget view;
        QVERIFY(view.smoothingBox()->isChecked());
        // A check box signals only a change of state. It is cleared before setData so that
        // checking it later is a real switch.
        view.smoothingBox()->setChecked(false);
        view.setData(experiment.get());
        // The spy starts after setData, so it counts only what the switch causes: one update of
        // the statistics.
        QSignalSpy stats(experiment.get(), &Experiment::statsUpdated);
        view.smoothingBox()->setChecked(true);
        QVERIFY(experiment->spectrumSmoothing());
        QCOMPARE(stats.size(), 1);
        view.smoothingBox()->setChecked(false);
        QVERIFY(!experiment->spectrumSmoothing());

        view.resize(400, 250);
        const QImage image = WidgetGrab::render(view, "rrspectrum");
        QVERIFY(WidgetGrab::containsColor(image, image.rect(), QColor("#EE6655")));
    }
};

TARVEX_TEST_MAIN(TestRRSpectrumView)
#include "tst_rrspectrumview.moc"
