/*
 * Runs six HRV views on one synthetic ECG, written to an EDF file and read back through the normal
 * path from record to accepted intervals. The setup binds every view to the same experiment and
 * shows it. One test then grabs each view and looks for its typical colours and values; the other
 * paints all of them through one painter into a PDF and reads its text. Both tests depend on the
 * setup and share its experiment and views.
 */
#include "support/TestMain.h"

#include "hrv/experiment/Experiment.h"
#include "hrv/views/DeviationChart.h"
#include "hrv/views/PoincarePlot.h"
#include "hrv/views/PulseRangeStatsViewer.h"
#include "hrv/views/RRSpectrumWidget.h"
#include "hrv/views/RRStatTable.h"
#include "hrv/views/RhythmogrammWidget.h"
#include "support/EcgRecord.h"
#include "support/PdfText.h"
#include "support/SyntheticEcg.h"
#include "support/WidgetGrab.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

// The six HRV views on the RR series of a recorded ECG: each draws its part on screen, and
// together they fill the one-page report.
class TestHrvViews : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Members are destroyed in reverse order, so the views declared below go first and the
    // experiment they point to outlives them.
    std::unique_ptr<Experiment> experiment;
    PoincarePlot poincare;
    RhythmogrammWidget rhythmogram;
    RRStatTable table;
    DeviationChart deviation;
    PulseRangeStatsViewer pulse;
    RRSpectrumWidget spectrum;

    // The order matters: the setup pairs these views with its list of sizes by index.
    QList<BaseDataSequenceWidget*> views()
    {
        return {&poincare, &rhythmogram, &table, &deviation, &pulse, &spectrum};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Three minutes of a breathing subject at 72 bpm with an ectopic beat now and then.
        SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 72);
        options.duration = 180;
        options.arrhythmia = 0.05;
        options.ectopicEvery = 40;
        const SyntheticEcg ecg = SyntheticEcg::make(options);
        const QString record = dir.filePath("subject.edf");
        QVERIFY(EcgRecord::write(record, {ecg.samples}, 250));
        // The record must be on disk before the experiment opens it; the peaks are available after
        // the reload, and the recalculation builds the statistics from them.
        experiment = std::make_unique<Experiment>(record, true);
        experiment->reload();
        experiment->recalculate(SorvikaCommon::BPM);
        // 72 beats a minute over 180 s make about 216 beats, so more than 200 must be found, and
        // more than 200 intervals must still be accepted despite the ectopic ones.
        QVERIFY(experiment->rPeaks().size() > 200);
        QVERIFY(experiment->acceptedRR().size() > 200);

        const QList<QSize> sizes{{260, 260}, {900, 200}, {200, 500},
                                 {300, 220}, {220, 220}, {420, 220}};
        for (int i = 0; i < views().size(); ++i) {
            views()[i]->resize(sizes[i]);
            views()[i]->setData(experiment.get());
            views()[i]->show();
        }
        poincare.setAutoScale(true);
    }

    void everyViewShowsTheRecordsIntervals()
    {
        const QColor accent("#CC4444");
        const QImage scatter = WidgetGrab::grab(poincare, "views-poincare");
        QVERIFY(WidgetGrab::containsColor(scatter, scatter.rect(), accent, 40));
        QVERIFY(poincare.minBpm() >= 40 && poincare.maxBpm() <= 120);

        const QImage bars = WidgetGrab::grab(rhythmogram, "views-rhythmogram");
        QVERIFY(WidgetGrab::containsColor(bars, bars.rect(), accent));
        QCOMPARE(rhythmogram.values().size(), experiment->displayRR().size());
        // The ectopic beats' short and long intervals are marked as artefacts.
        QVERIFY(experiment->displayRR().count(0) + std::count_if(experiment->displayRR().cbegin(),
                                                                  experiment->displayRR().cend(),
                                                                  [](int v) { return v < 0; })
                > 0);

        QCOMPARE(table.table()->rowCount(), experiment->stats().size());
        QCOMPARE(table.table()->item(0, 1)->text(), experiment->stats()[0].valueText(1));
        const double heartRate = table.table()->item(0, 1)->text().toDouble();
        QVERIFY2(heartRate > 65 && heartRate < 80, qPrintable(QString::number(heartRate)));
        WidgetGrab::grab(table, "views-table");

        const QImage histogram = WidgetGrab::grab(deviation, "views-deviation");
        QVERIFY(WidgetGrab::containsColor(histogram, histogram.rect(), accent));
        QVERIFY(deviation.toolTip().contains("%"));

        // Three minutes give three full blocks of a minute and what is left.
        QVERIFY(pulse.samples().size() >= 3);
        // Each block needs an ordered, plausible range; a misplaced or missed peak would push a
        // minimum or maximum out of these limits.
        for (const PulseRangeSample& range : pulse.samples())
            QVERIFY(range.min > 40 && range.min <= range.max && range.max < 130);
        const QImage ranges = WidgetGrab::grab(pulse, "views-pulse");
        QVERIFY(WidgetGrab::containsColor(ranges, ranges.rect(), PulseRangeStatsViewer::MaxFill));

        const QImage power = WidgetGrab::grab(spectrum, "views-spectrum");
        QVERIFY(WidgetGrab::containsColor(power, power.rect(), RRSpectrumWidget::BandColor(2)));
    }

    void reportPageHoldsEveryView()
    {
        const QString pdf = dir.filePath("report.pdf");
        QPrinter printer(QPrinter::PrinterResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageOrientation(QPageLayout::Portrait);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Zero margins together with full-page mode put the painter's origin at the corner of the
        // paper, so the cell positions computed from the page size fit the sheet.
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        printer.setFullPage(true);
        // All views share this painter and no new page is started; each view moves to its own
        // cell, which is why the document must end up with exactly one page.
        QPainter painter(&printer);
        for (BaseDataSequenceWidget* view : views())
            view->renderToReport(&painter);
        // Ending the painter completes the PDF file; it cannot be read back before that.
        painter.end();

        QCOMPARE(PdfText::pages(pdf), 1);
        QVERIFY(PdfText::pageSize(pdf).contains("A4"));
        const QString text = PdfText::text(pdf);
        // SDNN and RMSSD are row names of the table, not titles. They prove that the table was
        // drawn, since its own title is expected to be absent.
        for (const char* title : {"Poincare", "Intervallogramm", "Deviation", "Pulse range",
                                     "Spectrum", "SDNN", "RMSSD"})
            QVERIFY2(text.contains(title), qPrintable(QString(title) + " in:\n" + text));
        // The table's title stays off the page.
        QVERIFY(!text.contains(QString::fromUtf8("Показатели")));
        // Leaves a picture of the page for viewing; its result is not checked. With -singlefile
        // the tool appends .png itself, so the last four characters of the path are dropped.
        QProcess::execute("pdftoppm", {"-png", "-r", "60", "-singlefile", pdf,
                                       WidgetGrab::path("views-report").chopped(4)});
    }
};

TARVEX_TEST_MAIN(TestHrvViews)
#include "tst_hrvviews.moc"
