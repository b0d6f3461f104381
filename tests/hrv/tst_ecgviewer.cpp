/*
 * Drives an ECGViewer through its widgets, menu entries and signals, then compares what arrives in
 * the Experiment, the settings, the linked views and the exported files. Records are generated in
 * one temporary directory that the tests share, so a file name used twice means the same file.
 * File dialogs, desktop opens and message boxes are answered and recorded by helpers, which lets
 * an export run unattended. The test owns the Experiment and declares it before the viewer that
 * shows it, so the viewer is destroyed first even when a failed check returns early; on the normal
 * path setExperiment(nullptr) detaches it. Experiment::currentDimension is static and carries over
 * from test to test, because cleanup() resets just the file chooser.
 */
#include "support/TestMain.h"

#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "hrv/common/HrvFileDialog.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/graphic/ECGGraphic.h"
#include "hrv/graphic/GeneralDataGraphic.h"
#include "hrv/viewer/ECGViewer.h"
#include "hrv/views/PoincarePlot.h"
#include "hrv/views/RRStatTable.h"
#include "hrv/views/RhythmogrammWidget.h"
#include "support/DesktopOpens.h"
#include "support/EcgRecord.h"
#include "support/HrvExperiment.h"
#include "support/MenuEntries.h"
#include "support/MessageBoxCatcher.h"
#include "support/PdfText.h"
#include "support/RecordFixture.h"
#include "support/SyntheticEcg.h"
#include "widgets/menus/MenuButton.h"
#include "widgets/properties/BasePropertyView.h"
#include "widgets/properties/PropertyListControl.h"

#include <QGuiApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <memory>

namespace {

// Samples per second. It turns a peak time in milliseconds into a sample number: 8000 ms * 250 /
// 1000 is sample 2000.
constexpr int Rate = 250;

// Callers trigger the result without checking it, so the text has to match an entry of the export
// menu exactly, including its language.
QAction* exportAction(ECGViewer& viewer, const QString& text)
{
    return menuEntry(viewer.exportButton()->menu(), text);
}

} // namespace

// The analysis screen of one record: the choice of window, dimension and scales, the
// processing panel, the settings binding, corrections on the trace reaching every view, "Recalc"
// and the TDF and report exports.
class TestEcgViewer : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Paths the viewer proposed, in order of the requests. It stays empty when no dialog was asked
    // for, which is how a test proves that an action did nothing.
    QStringList chosen;
    // The path handed back as the user's choice, whatever path was proposed.
    QString target;

    // Clears the earlier proposals, so each call starts a new count. The installed function reads
    // target when a dialog is requested, not now, and holds this, which is why cleanup() has to
    // take it out again.
    void chooseInto(const QString& path)
    {
        target = path;
        chosen.clear();
        HrvFileDialog::setChooser([this](HrvFileDialog::Request& request) {
            chosen << request.path;
            return target;
        });
    }

    // The page of the experiment as a user sees it: sized, filled and shown.
    static void show(ECGViewer& viewer, Experiment* experiment)
    {
        viewer.resize(1200, 900);
        viewer.setExperiment(experiment);
        viewer.refresh();
        viewer.show();
    }

    // A record of intervals around 800 ms in a folder whose name holds ".edf" too.
    // The text of the experiment's PDF report (or of another PDF of the export menu),
    // exported as the viewer's menu does into pdf and opened there; empty when it was not.
    QString reportText(Experiment* experiment, const QString& pdf,
                       const QString& action = QStringLiteral("Отчёт в PDF"))
    {
        // A separate viewer for the export, so the caller needs none of its own and the experiment
        // is free again on return.
        ECGViewer viewer;
        show(viewer, experiment);
        chooseInto(pdf);
        // Must exist before the action is triggered, since it records the opens made from then on.
        DesktopOpens opens;
        exportAction(viewer, action)->trigger();
        viewer.setExperiment(nullptr);
        // Exactly one open, of exactly this path, counts as success. Any other outcome gives an
        // empty text, which makes a later contains() check fail; a check that something is absent
        // would pass on it, so such a caller must also look for a text that is present.
        return opens.paths == QStringList{pdf} ? PdfText::text(pdf) : QString();
    }

    // Returns null when the folder can't be made, so callers verify the pointer first. A folder
    // that exists already is accepted, which lets several data rows use the same one.
    static std::unique_ptr<Experiment> inEdfNamedFolder(const QString& folder,
                                                        const QString& file, int intervals)
    {
        if (!QDir().mkpath(folder))
            return nullptr;
        return HrvExperiment::recorded(folder + "/" + file,
                                       HrvExperiment::intervals(intervals, 800, 10));
    }

private slots:
    // A failure here makes Qt Test skip the other tests, so they can build paths from dir without
    // checking it.
    void initTestCase() { QVERIFY(dir.isValid()); }
    // Runs after each test and each data row, also after a failed one, so the chooser of one test
    // can't answer for the next.
    void cleanup() { HrvFileDialog::setChooser({}); }

    void startsEmptyAndItsActionsWaitForAnExperiment()
    {
        // Starts from the other dimension, so the BPM found below proves that the constructor sets
        // the static value and doesn't merely meet its default.
        Experiment::currentDimension = SorvikaCommon::MS;
        ECGViewer viewer;
        QCOMPARE(Experiment::currentDimension, SorvikaCommon::BPM);
        QCOMPARE(viewer.dimension(), 0);
        QCOMPARE(viewer.dimensionBox()->currentIndex(), 0);
        QCOMPARE(viewer.rrStartBox()->value(), 1);
        QCOMPARE(viewer.timeScaleBox()->value(), 50);
        QCOMPARE(viewer.amplitudeScaleBox()->value(), 50);
        QVERIFY(!viewer.processingButton()->isEnabled());
        QVERIFY(viewer.patientLabel()->text().isEmpty());
        // Compares the whole list, so a renamed, moved or added entry fails here. The other tests
        // find their entries by these texts.
        QCOMPARE(menuTexts(viewer.exportButton()->menu()),
                 (QStringList{"RR intervals to Excel", "All RR intervals to Excel",
                              "Export to TDF", "Signal to PDF", "Отчёт в PDF"}));

        chooseInto(dir.filePath("never"));
        // Would answer "Yes" to a question. With no experiment set, neither a message nor a file
        // dialog may appear, so both records have to stay empty.
        MessageBoxCatcher catcher("Yes");
        viewer.recalcButton()->click();
        for (const char* text : {"Export to TDF", "Signal to PDF", "Отчёт в PDF"})
            exportAction(viewer, text)->trigger();
        QVERIFY(chosen.isEmpty());
        QVERIFY(catcher.shown.isEmpty());

        // The two Excel entries do no export in the viewer: they emit a signal for a listener, and
        // do so even without an experiment.
        QSignalSpy rr(&viewer, &ECGViewer::exportRRaction);
        QSignalSpy all(&viewer, &ECGViewer::exportAllRRaction);
        exportAction(viewer, "RR intervals to Excel")->trigger();
        exportAction(viewer, "All RR intervals to Excel")->trigger();
        QCOMPARE(rr.count(), 1);
        QCOMPARE(all.count(), 1);
    }

    void dimensionRecalculatesOnce()
    {
        auto experiment = HrvExperiment::recorded(dir.filePath("dimension.edf"),
                                                  HrvExperiment::intervals(400, 800, 40));
        QVERIFY(experiment);
        ECGViewer viewer;
        viewer.setExperiment(experiment.get());
        // The spies are attached after setExperiment(), so whatever setting the experiment emits
        // isn't part of the counts.
        QSignalSpy recalculated(experiment.get(), &Experiment::statsUpdated);
        QSignalSpy changed(&viewer, &ECGViewer::dimensionChanged);
        QSignalSpy chooser(viewer.dimensionBox(), &QComboBox::currentIndexChanged);

        viewer.setDimension(1);
        QCOMPARE(Experiment::currentDimension, SorvikaCommon::MS);
        QCOMPARE(experiment->displayDimension(), SorvikaCommon::MS);
        QCOMPARE(recalculated.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<SorvikaCommon::DimensionRR>(), SorvikaCommon::MS);
        QCOMPARE(viewer.dimensionBox()->currentIndex(), 1);
        // Setting the dimension from code moves the box without its change signal. If the box
        // signalled, its handler could set the dimension a second time and recalculate again.
        QCOMPARE(chooser.count(), 0);

        // The chooser itself sets the dimension back.
        viewer.dimensionBox()->setCurrentIndex(0);
        QCOMPARE(viewer.dimension(), 0);
        QCOMPARE(experiment->displayDimension(), SorvikaCommon::BPM);
        viewer.setExperiment(nullptr);
    }

    void windowStartIsCountedFromOneAndKept()
    {
        const QString path = dir.filePath("windows.edf");
        {
            // The inner block destroys the viewer and the experiment before the same path is
            // opened again, so the second half reads the window from disk and not from a live
            // object.
            auto experiment =
                HrvExperiment::recorded(path, HrvExperiment::intervals(1000, 800, 30));
            QVERIFY(experiment);
            QCOMPARE(experiment->acceptedRR().size(), 1000);
            ECGViewer viewer;
            viewer.setExperiment(experiment.get());
            viewer.refresh();
            QCOMPARE(viewer.rrStartBox()->minimum(), 1);
            // The window holds 300 intervals. With 1000 of them the last full window starts at
            // index 700, which the box, counting from one, shows as 701.
            QCOMPARE(viewer.rrStartBox()->maximum(), 701);
            viewer.rrStartBox()->setValue(701);
            QCOMPARE(experiment->segmentStart(), 700);
            // Indexes 700 to 999 are 300 values, so the last start still gives a full window.
            QCOMPARE(viewer.poincarePlot()->windowValues().size(), 300);
            // 800 lies above the maximum of 701, and QSpinBox limits it to 701, so the start stays
            // at 700.
            viewer.rrStartBox()->setValue(800);
            QCOMPARE(experiment->segmentStart(), 700);
            viewer.setExperiment(nullptr);
        }
        // The experiment saved its window as it went; the box shows it again.
        Experiment reopened(path, true);
        reopened.reload();
        reopened.recalculate(SorvikaCommon::BPM);
        ECGViewer viewer;
        viewer.setExperiment(&reopened);
        QCOMPARE(viewer.rrStartBox()->value(), 701);
        viewer.setExperiment(nullptr);
        // Without an experiment the box falls back to its first position and doesn't keep 701 for
        // the next record.
        QCOMPARE(viewer.rrStartBox()->value(), 1);
    }

    void scalesIgnoreTooSmallValues()
    {
        ECGViewer viewer;
        GeneralDataGraphic* graph = viewer.graphic()->graphic();
        QSignalSpy y(&viewer, &ECGViewer::updateYscale);
        // A value that is too small is dropped whole: no signal, and the box keeps 50. The next
        // call shows that 0.1 is accepted, so the limit lies above 0.05 and not above 0.1.
        viewer.setYscale(0.05);
        QCOMPARE(y.count(), 0);
        QCOMPARE(viewer.amplitudeScaleBox()->value(), 50);
        viewer.setYscale(0.1);
        QCOMPARE(y.count(), 1);
        // The viewer's scale is in microvolts per millimetre and the graph keeps the inverse: 1 /
        // 0.1 = 10 here and 1 / 25 = 0.04 below. The tolerance allows for rounding in the
        // division.
        QVERIFY(qAbs(graph->mmPerMicrovolt() - 10) < 1e-5);
        viewer.setYscale(25);
        QCOMPARE(viewer.amplitudeScaleBox()->value(), 25);
        QVERIFY(qAbs(graph->mmPerMicrovolt() - 0.04) < 1e-7);

        QSignalSpy x(&viewer, &ECGViewer::updateXscale);
        viewer.setXscale(0.5);
        QCOMPARE(x.count(), 0);
        viewer.setXscale(120.7);
        // The box holds whole numbers and shows 120, while the graph keeps 120.7. If the box wrote
        // its value back, the graph would lose the fraction.
        QCOMPARE(viewer.timeScaleBox()->value(), 120);
        QCOMPARE(graph->mmPerSecond(), 120.7f);
        viewer.timeScaleBox()->setValue(200);
        QCOMPARE(graph->mmPerSecond(), 200.0);
    }

    void settingsAndViewersFollowEachOther()
    {
        AbstractGridStudioSettings settings(dir.filePath("Settings.xml"));
        // These values are stored before any viewer is connected, so the checks after
        // connectSettings() show that connecting copies the settings into the viewer and not the
        // other way round.
        settings.setECGxMMPerSecond(25);
        settings.setDimensionRR(SorvikaCommon::MS);
        settings.setPoincareAutoscale(false);
        settings.setPoincareMinBpm(40);
        settings.setPoincareMaxBpm(200);

        ECGViewer first;
        ECGViewer second;
        first.connectSettings(&settings);
        second.connectSettings(&settings);
        QCOMPARE(first.timeScaleBox()->value(), 25);
        QCOMPARE(first.dimension(), 1);
        QVERIFY(!first.poincarePlot()->autoScale());
        QCOMPARE(first.poincarePlot()->minBpm(), 40.0);
        QCOMPARE(first.poincarePlot()->maxBpm(), 200.0);

        // The change goes from the first viewer to the settings and from there to the second. The
        // viewers know nothing of each other here; the shared settings object is their one link.
        first.timeScaleBox()->setValue(40);
        QCOMPARE(settings.getECGxMMPerSecond(), 40);
        QCOMPARE(second.timeScaleBox()->value(), 40);
        // One step of Ctrl+wheel up on the trace shrinks the scale by 10 mm/s.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        // The event goes straight to the graph, so the viewer needn't be shown. An angle of 120 is
        // one wheel notch: from 40 the scale falls to 30, and the result again reaches the
        // settings and the second viewer.
        QApplication::sendEvent(first.graphic()->graphic(), &wheel);
        QCOMPARE(settings.getECGxMMPerSecond(), 30);
        QCOMPARE(second.timeScaleBox()->value(), 30);
        // Alt+wheel down widens the amplitude by 1 uV/mm.
        QWheelEvent alt(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::AltModifier, Qt::NoScrollPhase, false);
        // One notch down takes the amplitude from 50 to 51 and leaves the time scale alone, as the
        // modifier key selects which of the two changes.
        QApplication::sendEvent(first.graphic()->graphic(), &alt);
        QCOMPARE(settings.getECGyUVPerMM(), 51);

        // The same path in the other direction: a choice in the second viewer ends up in the
        // first.
        second.dimensionBox()->setCurrentIndex(0);
        QCOMPARE(settings.getDimensionRR(), SorvikaCommon::BPM);
        QCOMPARE(first.dimension(), 0);

        // Changed on the plot itself, not through the viewer, so this covers the way from the plot
        // to the settings.
        first.poincarePlot()->setAutoScale(true);
        QVERIFY(settings.getPoincareAutoscale());
        second.setPoincareLimits(60, 300);
        QCOMPARE(settings.getPoincareMinBpm(), 60.0);
        QCOMPARE(settings.getPoincareMaxBpm(), 300.0);
        QCOMPARE(first.poincarePlot()->maxBpm(), 300.0);
    }

    // The channel property is shown for a record with several channels and hidden for one with a
    // single channel, where there is nothing to choose.
    void processingPanelShowsTheSubjectAndTemplate_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("channelShown");
        QTest::newRow("one channel") << 1 << false;
        QTest::newRow("eight channels") << 8 << true;
    }

    void processingPanelShowsTheSubjectAndTemplate()
    {
        QFETCH(int, channels);
        QFETCH(bool, channelShown);
        auto experiment =
            HrvExperiment::recorded(dir.filePath("panel.edf"),
                                    HrvExperiment::intervals(20, 800, 10), true, channels);
        QVERIFY(experiment);
        ECGViewer viewer;
        viewer.setExperiment(experiment.get());
        QVERIFY(viewer.processingButton()->isEnabled());
        PropertyListControl* editor = viewer.propertyEditor();
        QVERIFY(editor);
        // Uses isHidden() because this viewer is never shown: isVisible() would be false for every
        // child, while isHidden() tells whether the editor itself was hidden. A property without
        // an editor counts as not shown.
        const auto shown = [editor](const QString& name) {
            const auto info = editor->getWidgetInfo(name);
            return info.editor && !info.editor->isHidden();
        };
        for (const char* name : {"PatientName", "PatientComment", "ECGTemplate"})
            QVERIFY2(shown(name), name);
        for (const char* name : {"LPF", "HPF", "BSF", "Scale", "RRDetector"})
            QVERIFY2(!shown(name), name);
        QCOMPARE(shown("ChannelIndex"), channelShown);
        // The next experiment brings its own editor.
        viewer.setExperiment(nullptr);
        QVERIFY(!viewer.propertyEditor());
        QVERIFY(!viewer.processingButton()->isEnabled());
    }

    // The name alone reaches the label but not the report; it is printed there once a comment goes
    // with it. The first row therefore lists "Ivanov" as a text that must be missing from the PDF.
    void patientTextsReachTheLabelAndTheReport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QStringList>("unreported");
        QTest::newRow("name only") << "Ivanov" << "" << QStringList{} << QStringList{"Ivanov"};
        QTest::newRow("name and comment")
            << "Ivanov" << "after run" << QStringList{"Ivanov", "after run"} << QStringList{};
    }

    void patientTextsReachTheLabelAndTheReport()
    {
        QFETCH(QString, name);
        QFETCH(QString, comment);
        QFETCH(QStringList, reported);
        QFETCH(QStringList, unreported);
        const QString folder = dir.filePath("study.edf.d");
        auto experiment = inEdfNamedFolder(folder, "subject.edf", 400);
        QVERIFY(experiment);
        ECGViewer viewer;
        show(viewer, experiment.get());
        // Attached once the page is up, so just the change made below is counted. Setting the
        // comment must not announce the name again, hence one signal for two edits.
        QSignalSpy names(&viewer, &ECGViewer::patientNameChanged);
        experiment->setPatientName(name);
        experiment->setPatientComment(comment);
        QCOMPARE(names.count(), 1);
        QCOMPARE(names[0][0].toString(), name);
        const QString label = viewer.patientLabel()->text();
        // The subject line begins with the file name without its ".edf", followed directly by
        // markup.
        QVERIFY(label.startsWith("subject<span"));
        QVERIFY(label.contains(name));
        // The untranslated label of the comment shows only with a comment.
        QCOMPARE(label.contains("PatientComment: </span>" + comment), !comment.isEmpty());

        const QString pdf = dir.filePath("report.pdf");
        // Both data rows write the same file, so a report left by the first row must not be read
        // as the result of the second.
        QFile::remove(pdf);
        chooseInto(pdf);
        DesktopOpens opens;
        exportAction(viewer, "Отчёт в PDF")->trigger();
        // Only the final ".edf" of the path gives way to the report's suffix.
        QCOMPARE(chosen, QStringList{folder + "/subject.pdf"});
        QCOMPARE(opens.paths, QStringList{pdf});
        QCOMPARE(PdfText::pages(pdf), 1);
        QVERIFY(PdfText::pageSize(pdf).contains("A4"));
        const QString text = PdfText::text(pdf);
        QVERIFY2(text.contains("subject.edf"), qPrintable(text));
        for (const QString& part : reported)
            QVERIFY2(text.contains(part), qPrintable(part + " in:\n" + text));
        for (const QString& part : unreported)
            QVERIFY2(!text.contains(part), qPrintable(part + " in:\n" + text));
        for (const char* title : {"Poincare", "Intervallogramm", "SDNN"})
            QVERIFY2(text.contains(title), title);
        viewer.setExperiment(nullptr);
    }

    // Both PDFs of a file with a damaged data record say so, as the page does: the report
    // on its page, the signal on every one of its pages.
    void theReportOfADamagedFileMentionsTheDamage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("report") << QString("Отчёт в PDF");
        QTest::newRow("signal") << QString("Signal to PDF");
    }
    void theReportOfADamagedFileMentionsTheDamage()
    {
        QFETCH(QString, action);
        // Each row damages a record in a folder of its own, named after the row, so the rows don't
        // meet each other's files.
        const QString folder = dir.filePath(QString("damaged-") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/subject.edf";
        // Thirty seconds of a flat line. It holds no beats to detect, so the R peaks are set by
        // hand further down.
        QVERIFY(EcgRecord::write(path, {QList<float>(30 * 250, 0.0f)}, 250));
        {
            // Record 11's time-keeping list names another second.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray bytes = file.readAll();
            qsizetype at = -1;
            // Looks for the time stamp "+10" that is followed by the byte 0x14, which ends it in
            // an EDF+ annotation list, or by a decimal point. A match inside a longer number, such
            // as "+100", is passed over by moving one byte on. The loop ends with a position in
            // at, or with from at -1 when the text runs out.
            for (qsizetype from = 0; at < 0 && from >= 0;) {
                from = bytes.indexOf("+10", from);
                if (from >= 0 && (bytes.at(from + 3) == '\x14' || bytes.at(from + 3) == '.'))
                    at = from;
                else if (from >= 0)
                    ++from;
            }
            QVERIFY(at > 0);
            // Two bytes past the plus sign stands the "0", so "+10" becomes "+17". Overwriting one
            // digit keeps the length, and nothing after it in the file moves.
            QVERIFY(file.seek(at + 2));
            QCOMPARE(file.write("7"), qint64(1));
        }
        auto experiment = std::make_unique<Experiment>(path, false);
        experiment->reload();
        experiment->setRPeaks(HrvExperiment::peaksOf(HrvExperiment::intervals(20, 800, 10)));
        experiment->recalculate(SorvikaCommon::BPM);
        // Checks first that the experiment itself noticed the damage; otherwise a missing notice
        // in the PDF could come from reading the record or from printing it.
        QVERIFY2(experiment->recordNotice().contains("data record 11"),
                 qPrintable(experiment->recordNotice()));

        const QString pdf = folder + "/report.pdf";
        QFile::remove(pdf);
        // Text taken from a PDF may break lines anywhere between words. simplified() turns each
        // run of white space into one space, so a notice split over two lines is still found.
        const QString text = reportText(experiment.get(), pdf, action).simplified();
        const int pages = PdfText::pages(pdf);
        if (action == "Отчёт в PDF")
            QCOMPARE(pages, 1);
        // With no pages the loop below would check nothing and pass. The signal may take several
        // pages, so its number isn't fixed.
        QVERIFY(pages >= 1);
        for (int page = 1; page <= pages; ++page) {
            const QString onPage = PdfText::text(pdf, page).simplified();
            QVERIFY2(onPage.contains("damaged annotation list in data record 11"),
                     qPrintable(QString("page %1: %2").arg(page).arg(onPage)));
        }
        QVERIFY(!text.isEmpty());
    }

    // A whole file's signal PDF carries no notice.
    void theSignalOfAWholeFileHasNoNotice()
    {
        const QString folder = dir.filePath("whole");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/subject.edf";
        QVERIFY(EcgRecord::write(path, {QList<float>(30 * 250, 0.0f)}, 250));
        auto experiment = std::make_unique<Experiment>(path, false);
        experiment->reload();
        experiment->setRPeaks(HrvExperiment::peaksOf(HrvExperiment::intervals(20, 800, 10)));
        experiment->recalculate(SorvikaCommon::BPM);
        QCOMPARE(experiment->recordNotice(), QString());
        const QString text = reportText(experiment.get(), folder + "/signal.pdf",
                                        "Signal to PDF");
        // Comes before the check for missing words, because an empty text from a failed export
        // would satisfy that one.
        QVERIFY(text.contains("subject.edf"));
        QVERIFY2(!text.contains("damaged") && !text.contains("data record"), qPrintable(text));
    }

    // The report's header names the record as people know it: the title of its record
    // folder's description when it has one, the start of the recording, and the file.
    void theReportNamesTheRecordByTitleAndDate_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("described");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heading");
        const QString dot = QStringLiteral(" \u00B7 ");
        // The part common to all headings: start of the recording, middle dot, file name. A title,
        // when there is one, goes in front with a dot of its own.
        const QString rest = "2002-03-02 10:11:12" + dot + "subject.edf";
        for (const QString action : {"Отчёт в PDF", "Signal to PDF"}) {
            const QByteArray pdf = action == "Signal to PDF" ? "signal" : "report";
            // The title has outer spaces and a double space inside. The heading is expected with
            // both cleaned up, "Rat 3, day 2".
            QTest::addRow("%s, titled record folder", pdf.constData())
                << action << true << " Rat 3,  day 2 " << "Rat 3, day 2" + dot + rest;
            // An empty title is treated like no description: the heading starts with the date and
            // has no leading dot.
            QTest::addRow("%s, untitled record folder", pdf.constData())
                << action << true << "" << rest;
            QTest::addRow("%s, belt record without description", pdf.constData())
                << action << false << "" << rest;
        }
    }
    void theReportNamesTheRecordByTitleAndDate()
    {
        QFETCH(QString, action);
        QFETCH(bool, described);
        QFETCH(QString, title);
        QFETCH(QString, heading);
        // A folder per row keeps the description written for one row from giving a title to
        // another. The comma and space of the row's name become a hyphen.
        const QString folder = dir.filePath(QString("heading-%1").arg(QTest::currentDataTag())
                                                .replace(QLatin1String(", "), "-"));
        auto experiment = inEdfNamedFolder(folder, "subject.edf", 60);
        QVERIFY(experiment);
        // Written after the record and before the heading is asked for, which then has to take the
        // title from the folder.
        if (described)
            RecordFixture::writeExperiment(folder, {"subject.edf"}, {}, title);
        // Tests the heading on its own first, so a wrong text can be told from one that is right
        // but missing on the page.
        QCOMPARE(ECGViewer::reportHeading(experiment.get()), heading);

        const QString text = reportText(experiment.get(), folder + "/report.pdf", action);
        QVERIFY2(text.contains(heading), qPrintable(text));
    }

    void aCorrectedPeakReachesEveryViewAtOnce()
    {
        auto experiment =
            HrvExperiment::recorded(dir.filePath("corrected.edf"),
                                    HrvExperiment::intervals(120, 800, 20));
        QVERIFY(experiment);
        ECGViewer viewer;
        show(viewer, experiment.get());
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        const QList<HrvStatRow> before = experiment->stats();
        // 120 intervals lie between 121 peaks. Removing one peak leaves 120 markers and 119
        // intervals.
        QCOMPARE(experiment->rawRR().size(), 120);

        // A peak removed on the trace joins two intervals into one long artefact.
        const qint64 sample = qint64(std::round(experiment->rPeaks()[10] * Rate / 1000.0));
        viewer.graphic()->editPeaks(sample, -1);
        QCOMPARE(experiment->rawRR().size(), 119);
        QCOMPARE(viewer.graphic()->graphic()->markers().size(), 120);
        // The rhythmogram draws the display list, so it is measured against displayRR() and not
        // against the raw intervals.
        QCOMPARE(viewer.rhythmogram()->values().size(), experiment->displayRR().size());
        QCOMPARE(viewer.rhythmogram()->selected(),
                 viewer.graphic()->graphic()->selectedMarker());
        QVERIFY(experiment->stats()[2].value != before[2].value);
        auto* table = viewer.findChild<RRStatTable*>()->table();
        // Waits for the text, as the table may be filled from the event loop, while the trace and
        // the rhythmogram have to be right as soon as the edit returns.
        QTRY_COMPARE(table->item(2, 1)->text(), experiment->stats()[2].valueText(1));

        // A click on the rhythmogram selects and centres its R peak; one past the list does not.
        emit viewer.rhythmogram()->rrClicked(0, 50);
        QCOMPARE(viewer.graphic()->graphic()->selectedMarker(), 50);
        emit viewer.rhythmogram()->rrClicked(0, 500);
        QCOMPARE(viewer.graphic()->graphic()->selectedMarker(), 50);
        viewer.setExperiment(nullptr);

        // Nothing here called saveData(), so equal peaks in a second experiment read from the same
        // path show that the edit itself was stored.
        Experiment reopened(experiment->recordPath(), false);
        reopened.reload();
        QCOMPARE(reopened.rPeaks(), experiment->rPeaks());
    }

    // Network sync lands a correction made on another computer while the page shows the
    // record: the page shows what the file now holds, on the trace, the rhythmogram, the
    // table and the subject line, and writes none of its older state back.
    void aSideFileReplacedBySyncReachesThePage()
    {
        const QList<int> intervals = HrvExperiment::intervals(120, 800, 20);
        auto experiment = HrvExperiment::recorded(dir.filePath("landed.edf"), intervals);
        QVERIFY(experiment);
        ECGViewer viewer;
        show(viewer, experiment.get());
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QCOMPARE(viewer.graphic()->graphic()->markers().size(), 121);

        // The corrected version, as the other computer wrote it for its copy of the record:
        // the last ten R peaks removed and a comment added.
        const QString side = experiment->recordPath() + ".settings";
        const QString other = dir.filePath("other/landed.edf");
        QVERIFY(QDir().mkpath(dir.filePath("other")));
        QVERIFY(QFile::copy(experiment->recordPath(), other));
        QVERIFY(QFile::copy(side, other + ".settings"));
        QList<double> corrected = experiment->rPeaks();
        // 121 peaks less the last ten. The markers are compared with the same 111 below.
        corrected.resize(111);
        {
            // The block destroys this experiment before its file is copied, so nothing can still
            // write to it.
            Experiment there(other, true);
            there.reload();
            there.setRPeaks(corrected);
            there.setPatientComment("checked on A");
            there.saveData();
        }
        // As sync lands it: written beside, given the source's older time, renamed over.
        const QString part = dir.filePath(".sync-part");
        QFile::remove(part);
        QVERIFY(QFile::copy(other + ".settings", part));
        QFile landed(part);
        QVERIFY(landed.open(QIODevice::ReadWrite));
        // The landed file is a day older than the one it replaces. A page that reloaded only for a
        // newer time would miss it.
        QVERIFY(landed.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                   QFileDevice::FileModificationTime));
        landed.close();
        // Keeps the exact bytes that are about to land, for the comparison at the end.
        const QByteArray text = [&]() {
            QFile file(part);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // QFile::rename() refuses to overwrite an existing file, so the old one is removed first.
        // For a moment there is no side file at all, and the experiment has to get through that.
        QVERIFY(QFile::remove(side));
        QVERIFY(QFile::rename(part, side));

        // The change is noticed through the event loop, so the checks wait for it. The peaks come
        // first because the views are filled from them.
        QTRY_COMPARE(experiment->rPeaks(), corrected);
        QTRY_COMPARE(viewer.graphic()->graphic()->markers().size(), 111);
        QCOMPARE(viewer.rhythmogram()->values().size(), experiment->displayRR().size());
        QVERIFY(experiment->displayRR().size() < intervals.size());
        auto* table = viewer.findChild<RRStatTable*>()->table();
        QTRY_COMPARE(table->item(2, 1)->text(), experiment->stats()[2].valueText(1));
        QTRY_VERIFY2(viewer.patientLabel()->text().contains("checked on A"),
                     qPrintable(viewer.patientLabel()->text()));
        viewer.setExperiment(nullptr);
        // Destroys the experiment before the file is read, so a write made on the way out would be
        // caught by the comparison too.
        experiment.reset();
        QFile file(side);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
    }

    void recalcAsksThenDetectsAfresh()
    {
        const QString path = dir.filePath("recalc.edf");
        // Without stored settings the peaks come from detection and not from an earlier run.
        QFile::remove(path + ".settings");
        SyntheticEcgOptions options = SyntheticEcgOptions::human(Rate, 72);
        options.duration = 30;
        QVERIFY(EcgRecord::write(path, {SyntheticEcg::make(options).samples}, Rate));
        Experiment experiment(path, true);
        experiment.reload();
        experiment.recalculate(SorvikaCommon::BPM);
        const QList<double> detected = experiment.rPeaks();
        // More than 30 peaks make sure that the ten kept below are really a shortened list.
        QVERIFY(detected.size() > 30);
        // Gives the recalculation something besides the peaks to discard. This one call leaves two
        // segments, the number expected after "No".
        experiment.addSegment();
        experiment.setRPeaks(detected.mid(0, 10));

        ECGViewer viewer;
        viewer.setExperiment(&experiment);
        {
            // The answer "No" holds for this block; the catcher is gone before the one that
            // answers "Yes" is made.
            MessageBoxCatcher catcher("No");
            viewer.recalcButton()->click();
            QCOMPARE(catcher.shown.size(), 1);
            QCOMPARE(catcher.shown[0].icon, QMessageBox::Information);
            QCOMPARE(catcher.shown[0].title, QGuiApplication::applicationDisplayName());
            QCOMPARE(catcher.shown[0].text,
                     QString::fromUtf8("Все пики, расставленные вручную, будут потеряны.\r\n"
                                       "Продолжить?"));
        }
        // A refusal leaves both the hand-set peaks and the segments as they were.
        QCOMPARE(experiment.rPeaks().size(), 10);
        QCOMPARE(experiment.segments().size(), 2);
        {
            MessageBoxCatcher catcher("Yes");
            viewer.recalcButton()->click();
        }
        // Detection on the same signal has to give the same list again, down to each value, and
        // the segments go with the old peaks.
        QCOMPARE(experiment.rPeaks(), detected);
        QVERIFY(experiment.segments().isEmpty());
        QCOMPARE(viewer.graphic()->graphic()->markers().size(), detected.size());
        viewer.setExperiment(nullptr);
    }

    void tdfExportWritesBesideTheRecordOrSaysWhyNot()
    {
        const QString folder = dir.filePath("tdf.edf.d");
        auto experiment = inEdfNamedFolder(folder, "rec.edf", 10);
        QVERIFY(experiment);
        ECGViewer viewer;
        viewer.setExperiment(experiment.get());

        const QString tdf = dir.filePath("out.tdf");
        chooseInto(tdf);
        DesktopOpens opens;
        MessageBoxCatcher catcher;
        exportAction(viewer, "Export to TDF")->trigger();
        // The proposal is the record's own folder and name with just the last suffix changed,
        // while the file is written where the chooser pointed.
        QCOMPARE(chosen, QStringList{folder + "/rec.tdf"});
        QVERIFY(QFileInfo(tdf).size() > 0);
        QVERIFY(catcher.shown.isEmpty());

        // The folder doesn't exist, so the file can't be created. The same catcher is still active
        // and was empty until now, so the one message it holds comes from this attempt.
        chooseInto(dir.filePath("no/such/folder/out.tdf"));
        exportAction(viewer, "Export to TDF")->trigger();
        QCOMPARE(catcher.shown.size(), 1);
        QCOMPARE(catcher.shown[0].title, QString("Error"));
        QCOMPARE(catcher.shown[0].text,
                 "Error converting EDF to TDF:\r\n" + experiment->recordPath());
        viewer.setExperiment(nullptr);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its meta-object code has to be included
// here, after the class.
TARVEX_TEST_MAIN(TestEcgViewer)
#include "tst_ecgviewer.moc"
