/*
 * Checks a spectrum widget from two sides. Its static helpers for scale, grid, labels and band
 * colours get plain numbers and are compared with expected values, and a widget with fixed
 * settings is rendered to an image whose pixels, layout and hover text are read back. Viewer
 * supplies that widget; a test then sets the channel names before the spectra, since setting names
 * drops the spectra. Tests that need positions render first and then read the layout, so expected
 * coordinates come from the widget's own measurements.
 */
#include "analysis/rhythm/RhythmConstants.h"
#include "core/text/TextHelper.h"
#include "display/spectrum/BaseSpectrumViewerWidget.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"

#include <QImage>

namespace {

using Spectra = QList<QList<float>>;

// One strip of an EEG-like spectrum (0.25 Hz bins up to 62.5 Hz) with a peak of 37 at 10 Hz.
QList<float> peakAtTen()
{
    // 62.5 / 0.25 = 250 steps plus the bin at 0 Hz make 251 bins, and index 40 stands for 40 *
    // 0.25 = 10 Hz. The floor of 1 leaves every other bin a low value whose bar can still be
    // measured.
    QList<float> bins(251, 1.0f);
    bins[40] = 37;
    return bins;
}

// Holds a widget with known settings. The white background set here is the colour onlyBackground()
// compares with, so the two must change together. Rhythms start switched off; the legend test
// turns them on itself.
struct Viewer
{
    explicit Viewer(QSize size = QSize(600, 200))
    {
        viewer.resize(size);
        viewer.setBackgroundColor(Qt::white);
        viewer.setShowRhythms(false);
        // Half of 250 is 125 Hz, above the maximum of 62.5 set next, so the sampling rate does not
        // shorten the axis unless a test lowers it.
        viewer.setSamplingRate(250);
        viewer.setMaxFrequency(62.5f);
        viewer.setFrequencyStep(0.25f);
    }
    QImage render(const QString& name = QString()) { return WidgetGrab::render(viewer, name); }
    bool onlyBackground()
    {
        // Renders anew on each call, so the answer reflects the setters called just before. A
        // single pixel of a label or grid line is enough to return false.
        const QImage image = render();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    return false;
        return true;
    }
    // The top row of a bar's column, scanning up from the row bottom.
    int barTop(const QImage& image, int x, int rowBottom, const QColor& colour)
    {
        // The pixel at rowBottom itself is not tested. If the one above it has another colour the
        // result is rowBottom, so rowBottom minus the result is the bar height, 0 for no bar. The
        // y > 0 test keeps the scan inside the image.
        int y = rowBottom;
        while (y > 0 && image.pixelColor(x, y - 1) == colour)
            --y;
        return y;
    }

    BaseSpectrumViewerWidget viewer;
};

// Expected labels are written with a point and converted here, so the comparisons hold for
// whichever decimal separator TextHelper returns.
QString decimal(QString text)
{
    return text.replace('.', TextHelper::numDecimalSeparator());
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot ending in _data
// to fill the table for the test of the same name. Q_OBJECT in a .cpp file needs the .moc include
// at the end, or the class does not link.
class TestSpectrumViewer : public QObject
{
    Q_OBJECT
private slots:
    void scaleTopFollowsTheLargestValue_data();
    void scaleTopFollowsTheLargestValue();
    void valueGridKeepsLabelsApart_data();
    void valueGridKeepsLabelsApart();
    void gridLabelsShortenToThousands();
    void bandColourOfAFrequency_data();
    void bandColourOfAFrequency();
    void drawsNothingUntilEveryChannelHasASpectrum();
    void axisEndsAtHalfTheSamplingRate();
    void barsRiseToTheScaleInTheirBandColour();
    void hoverReadsTheBinUnderTheCursor();
    void legendOnlyWhenItFitsAThirdOfTheWidth();
    void nonPositiveStepIsKeptTiny();
};

void TestSpectrumViewer::scaleTopFollowsTheLargestValue_data()
{
    QTest::addColumn<double>("largest");
    QTest::addColumn<double>("top");
    // The rows from 37 to 1001 agree with rounding up to a whole multiple of the value's own power
    // of ten: 37 goes to 4 * 10, 1001 to 2 * 1000, and 100 stays as it is. Values between 0 and 1
    // get 10, and values that are not positive get 0.
    QTest::newRow("37") << 37.0 << 40.0;
    QTest::newRow("150") << 150.0 << 200.0;
    QTest::newRow("exactly 100") << 100.0 << 100.0;
    QTest::newRow("1001") << 1001.0 << 2000.0;
    QTest::newRow("below one") << 0.5 << 10.0;
    QTest::newRow("all zero") << 0.0 << 0.0;
    QTest::newRow("negative") << -3.0 << 0.0;
}

void TestSpectrumViewer::scaleTopFollowsTheLargestValue()
{
    QFETCH(double, largest);
    QTEST(BaseSpectrumViewerWidget::ScaleTop(largest), "top");
}

void TestSpectrumViewer::valueGridKeepsLabelsApart_data()
{
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("count");
    // Two pixels of the row are not used: 98 / 4 lines leaves 24.5 px between them, more than the
    // 15 the test passes in.
    QTest::newRow("40 in a tall row") << 40.0 << 100 << 10.0 << 4;
    QTest::newRow("200 in a tall row") << 200.0 << 100 << 50.0 << 4;
    // Step 10 would put four lines into 28 px, 7 px apart and under the 15 asked for. Step 25
    // leaves one line.
    QTest::newRow("40 in a low row") << 40.0 << 30 << 25.0 << 1;
    QTest::newRow("scale top 0") << 0.0 << 100 << 1.0 << 0;
    // The step stops growing at 100000, so 100 lines share 98 px here and the distance of 15 is
    // not kept.
    QTest::newRow("beyond the steps") << 1e7 << 100 << 100000.0 << 100;
}

void TestSpectrumViewer::valueGridKeepsLabelsApart()
{
    QFETCH(double, top);
    QFETCH(int, rowHeight);
    const BaseSpectrumViewerWidget::ValueGrid grid =
        BaseSpectrumViewerWidget::GridFor(top, rowHeight, 15);
    QTEST(grid.step, "step");
    QTEST(grid.count, "count");
    // The expected spacing divides by the count, which is 0 for a scale top of 0.
    if (grid.count > 0)
        QCOMPARE(grid.spacing, double(rowHeight - 2) / grid.count);
}

void TestSpectrumViewer::gridLabelsShortenToThousands()
{
    // GridLabel changes this flag, so the order of the calls matters: 500 reads "500" before 2500
    // is shortened and "500.0" after it.
    bool oneDecimal = false;
    QCOMPARE(BaseSpectrumViewerWidget::GridLabel(500, false, oneDecimal), QString("500"));
    QCOMPARE(BaseSpectrumViewerWidget::GridLabel(1000, false, oneDecimal), QString("1000"));
    QVERIFY(!oneDecimal);
    QCOMPARE(BaseSpectrumViewerWidget::GridLabel(2500, false, oneDecimal), decimal("2.5K"));
    // Once a label was shortened, the rest of the paint keeps one decimal.
    QCOMPARE(BaseSpectrumViewerWidget::GridLabel(500, false, oneDecimal), decimal("500.0"));
    QCOMPARE(BaseSpectrumViewerWidget::GridLabel(2.5e6, false, oneDecimal), decimal("2.5M"));
    // A fresh flag shows that the decimal comes from the second argument and not from an earlier
    // shortened label.
    bool fractional = false;
    QCOMPARE(BaseSpectrumViewerWidget::GridLabel(2.5, true, fractional), decimal("2.5"));
}

void TestSpectrumViewer::bandColourOfAFrequency_data()
{
    QTest::addColumn<float>("hz");
    QTest::addColumn<QColor>("colour");
    const QColor grey(0x99, 0x99, 0x99);
    // Both edges of every band: each lower limit belongs to its band, each upper one to
    // the next.
    QTest::newRow("below delta") << 0.4f << grey;
    QTest::newRow("delta from 0.5") << 0.5f << DeltaColor;
    QTest::newRow("delta below 4") << 3.99f << DeltaColor;
    QTest::newRow("theta from 4") << 4.0f << ThetaColor;
    QTest::newRow("theta below 8") << 7.99f << ThetaColor;
    QTest::newRow("alpha from 8") << 8.0f << AlphaColor;
    QTest::newRow("alpha") << 10.0f << AlphaColor;
    QTest::newRow("alpha below 14") << 13.99f << AlphaColor;
    QTest::newRow("beta from 14") << 14.0f << BetaColor;
    QTest::newRow("beta below 35") << 34.99f << BetaColor;
    QTest::newRow("gamma from 35") << 35.0f << GammaColor;
    QTest::newRow("gamma below 50") << 49.9f << GammaColor;
    QTest::newRow("above gamma") << 50.0f << grey;
    QTest::newRow("far above") << 500.0f << grey;
}

void TestSpectrumViewer::bandColourOfAFrequency()
{
    QFETCH(float, hz);
    QTEST(BaseSpectrumViewerWidget::BandColor(hz), "colour");
}

void TestSpectrumViewer::drawsNothingUntilEveryChannelHasASpectrum()
{
    Viewer v;
    v.viewer.setChannelNames({"O1", "O2"});
    QVERIFY(v.onlyBackground());
    // One spectrum for two names draws nothing at all, not even the first row.
    v.viewer.setSpectra({peakAtTen()});
    QVERIFY(v.onlyBackground());
    v.viewer.setSpectra({peakAtTen(), peakAtTen()});
    QVERIFY(!v.onlyBackground());
    // New names drop the spectra of the old ones.
    v.viewer.setChannelNames({"O1", "O2"});
    // The names equal the old ones, so the drop does not depend on a real change.
    QVERIFY(v.viewer.spectra().isEmpty());
    QVERIFY(v.onlyBackground());
    // A rate of 0 leaves no frequency to show.
    v.viewer.setSpectra({peakAtTen(), peakAtTen()});
    v.viewer.setSamplingRate(0);
    QVERIFY(v.onlyBackground());
}

void TestSpectrumViewer::axisEndsAtHalfTheSamplingRate()
{
    Viewer v;
    v.viewer.setChannelNames({"O1"});
    // Half of 100 is 50 Hz, below the maximum of 60, so the range is 50 and 50 / 0.2 gives 250
    // bins. The spectrum has 300, and the surplus gets no place in the layout.
    v.viewer.setSamplingRate(100);
    v.viewer.setMaxFrequency(60);
    v.viewer.setFrequencyStep(0.2f);
    v.viewer.setSpectra({QList<float>(300, 1.0f)});
    v.render();
    QCOMPARE(v.viewer.layout().range, 50.0f);
    QCOMPARE(v.viewer.layout().bins, 250);
    QCOMPARE(v.viewer.layout().binColors.size(), 250);
    QCOMPARE(v.viewer.layout().plotWidth + v.viewer.layout().labelWidth, 600);
}

void TestSpectrumViewer::barsRiseToTheScaleInTheirBandColour()
{
    Viewer v;
    v.viewer.setChannelNames({"O1"});
    v.viewer.setSpectra({peakAtTen()});
    const QImage image = v.render("spectrum-peak");
    const BaseSpectrumViewerWidget::Layout& l = v.viewer.layout();
    // With one channel the row starts at y = 0, so its last pixel line is rowHeight - 1.
    const int rowBottom = l.rowHeight - 1;
    const int x = int(l.labelWidth + 1 + 40 * l.pixelsPerBin) + l.barWidth / 2;
    QCOMPARE(image.pixelColor(x, rowBottom - 2), AlphaColor);
    // 37 on a scale topped at 40.
    QCOMPARE(rowBottom - v.barTop(image, x, rowBottom, AlphaColor), l.highestBar * 37 / 40);
    // A bin of value 1 in the delta band, a bin above 50 Hz in grey.
    const int delta = int(l.labelWidth + 1 + 8 * l.pixelsPerBin) + l.barWidth / 2;
    // Bin 8 is 8 * 0.25 = 2 Hz. Its value of 1 on a scale of 40 gives highestBar / 40, truncated
    // to whole pixels.
    QCOMPARE(rowBottom - v.barTop(image, delta, rowBottom, DeltaColor), l.highestBar / 40);

    v.viewer.setUseChannelBrushes(false);
    const QImage plain = v.render();
    QCOMPARE(plain.pixelColor(x, rowBottom - 2), BaseSpectrumViewerWidget::PlainBarColor());
    // The delta bar is just a few pixels high, so it is probed one pixel above the bottom, not
    // two.
    QCOMPARE(plain.pixelColor(delta, rowBottom - 1), BaseSpectrumViewerWidget::PlainBarColor());
}

void TestSpectrumViewer::hoverReadsTheBinUnderTheCursor()
{
    Viewer v;
    v.viewer.setChannelNames({"O1", "O2"});
    QList<float> second = peakAtTen();
    // A value different from the first channel's proves that the cursor's row picks the channel.
    second[40] = 12.5f;
    v.viewer.setSpectra({peakAtTen(), second});
    v.render();
    const BaseSpectrumViewerWidget::Layout& l = v.viewer.layout();
    // Aims at the middle of a bin and of a row, so that truncating to whole pixels cannot land on
    // a neighbour.
    auto at = [&l](int bin, int row) {
        return QPoint(int(l.labelWidth + (bin + 0.5) * l.pixelsPerBin),
                      row * l.rowHeight + l.rowHeight / 2);
    };
    QCOMPARE(v.viewer.hoverLines(at(40, 0)),
             QStringList({"37.00 uV", "@10.00Hz", "O1"}));
    QCOMPARE(v.viewer.hoverLines(at(40, 1)),
             QStringList({"12.50 uV", "@10.00Hz", "O2"}));
    // The bin at 0 Hz holds a value of 1 but gives no text. The next two points lie left of the
    // plot and on its lower limit, where x = 300 alone would be valid.
    QVERIFY(v.viewer.hoverLines(at(0, 0)).isEmpty());
    QVERIFY(v.viewer.hoverLines(QPoint(l.labelWidth - 1, 10)).isEmpty());
    QVERIFY(v.viewer.hoverLines(QPoint(300, l.plotBottom)).isEmpty());
}

void TestSpectrumViewer::legendOnlyWhenItFitsAThirdOfTheWidth()
{
    for (int width : {900, 300}) {
        Viewer v(QSize(width, 200));
        v.viewer.setChannelNames({"O1"});
        // Zero bins give no bars, so band colours found in the image come from the legend.
        v.viewer.setSpectra({QList<float>(251, 0.0f)});
        v.viewer.setShowRhythms(true);
        const QImage image = v.render(QStringLiteral("spectrum-legend-%1").arg(width));
        const QRect topRight(width / 2, 0, width / 2, 120);
        const bool legend = WidgetGrab::containsColor(image, topRight, AlphaColor, 20)
                            && WidgetGrab::containsColor(image, topRight, ThetaColor, 20);
        QCOMPARE(legend, width == 900);
    }
}

void TestSpectrumViewer::nonPositiveStepIsKeptTiny()
{
    BaseSpectrumViewerWidget viewer;
    QCOMPARE(viewer.frequencyStep(), 0.2f);
    // The bin count follows from range / step, so a step of 0 would leave it without a finite
    // value; zero and negative steps both become 0.0001.
    viewer.setFrequencyStep(0);
    QCOMPARE(viewer.frequencyStep(), 0.0001f);
    viewer.setFrequencyStep(-1);
    QCOMPARE(viewer.frequencyStep(), 0.0001f);
}

TARVEX_TEST_MAIN(TestSpectrumViewer)
#include "tst_spectrumviewer.moc"
