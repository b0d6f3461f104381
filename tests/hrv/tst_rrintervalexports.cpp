/*
 * Drives the RR exports of MultiECGViewer from dialog to disk and compares the resulting files
 * with expected text, cells and names. initTestCase() writes two records into one temporary
 * folder, and most tests open them again by path, so nothing works before it has run. A test
 * normally installs a dialog answer with chooseInto(), calls exportRR() or exportAllRR(), then
 * reads the file through contents() for raw bytes or readBack() for workbook cells. Opened paths
 * and message boxes are checked through the lists in DesktopOpens and MessageBoxCatcher. The
 * folder is shared by all tests, so new ones need output names of their own.
 */
#include "support/TestMain.h"

#include "core/language/LanguageContext.h"
#include "hrv/common/HrvFileDialog.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/viewer/MultiECGViewer.h"
#include "support/DesktopOpens.h"
#include "support/HrvExperiment.h"
#include "support/MessageBoxCatcher.h"
#include "support/XlsxReadBack.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString Bom = QString::fromUtf8("\xEF\xBB\xBF");

// Kept as raw bytes because the format test compares it with the undecoded start of a file, where
// a workbook would show its zip signature instead.
QByteArray bom()
{
    return QByteArray("\xEF\xBB\xBF");
}

// The band block of a CSV export for the Human bands, as an English user reads it.
const QString HumanBands = QStringLiteral(
    "\r\n"
    "[VLFmin];0.003;Hz;[VLFmax];0.04;Hz;Very low frequency range\r\n"
    "[LFmin];0.04;Hz;[LFmax];0.15;Hz;Low frequency range\r\n"
    "[HFmin];0.15;Hz;[HFmax];0.4;Hz;High frequency range\r\n"
    "[UHFmin];0.4;Hz;[UHFmax];10;Hz;Ultra high frequency range\r\n"
    "[TPmin];0.003;Hz;[TPmax];0.4;Hz;Observed spectrum frequency range (for TP)\r\n"
    "\r\n\r\n");

// A file that cannot be opened gives an empty array, the same as an empty file, so a missing
// export shows up as a failed comparison rather than as an error here.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The RR exports of the shown records: file names and types, the CSV text with its band and
// index definitions, the workbook with its summary, segment and definition sheets (read back
// by openpyxl), the sheet of all intervals, and what is reported when something cannot be
// exported.
class TestRRIntervalExports : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the record with two segments. Tests append " [S0]" or " [S1]" to select one; the
    // suffix counts from 0 while the exported names count from 1, so " [S0]" comes out as S1.
    QString twoSegments;
    QString oneSegment;
    // Read when the dialog is asked, not when the chooser is installed, because the chooser
    // captures this object rather than the path.
    QString target;
    // One entry for each dialog since the last chooseInto(), in the order they were asked. Several
    // exports after one chooseInto() therefore add up.
    QList<HrvFileDialog::Request> requests;

    // The dialog answers the path; a non-empty filter is the one the user picked.
    void chooseInto(const QString& path, const QString& filter = QString())
    {
        target = path;
        requests.clear();
        HrvFileDialog::setChooser([this, filter](HrvFileDialog::Request& request) {
            // The copy is taken before the filter is overwritten, so the recorded request shows
            // what the export proposed and not what the simulated user picked.
            requests << request;
            if (!filter.isEmpty())
                request.selectedFilter = filter;
            return target;
        });
    }

    // Builds the index part of a CSV export: one "name;description" line for each row of stats(),
    // in that order, closed by an empty line.
    static QString definitions(const Experiment* experiment)
    {
        QString text;
        for (const HrvStatRow& row : experiment->stats())
            text += row.name + ";" + row.fileDescription + "\r\n";
        return text + "\r\n";
    }

    // A failed read logs its reason as a warning and does not fail the test by itself. Callers
    // test the result for being empty and skip their cell checks in that case.
    QJsonObject readBack(const QString& path)
    {
        QJsonObject workbook;
        QString reason;
        if (!XlsxReadBack::read(path, workbook, reason))
            qWarning() << reason;
        return workbook;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The expected captions, filters and band descriptions are English literals, so the
        // language has to be fixed before any export runs.
        LanguageContext::setLanguage("en-US");
        QVERIFY(QDir(dir.path()).mkpath("R/2024"));
        QVERIFY(QDir(dir.path()).mkpath("S"));
        twoSegments = dir.filePath("R/2024/a.edf");
        auto a = HrvExperiment::recorded(twoSegments, HrvExperiment::intervals(500, 800, 40));
        // The offset call takes no segment number, so the new segment is made current first.
        // Swapping the two calls would aim the offset at whichever segment was current before.
        a->addSegment();
        a->setCurrentSegment(1);
        a->setSegmentOffset(150);
        oneSegment = dir.filePath("S/b.edf");
        // The arguments 350, 700 and 30 are repeated in
        // everyDisplayUnitExportsTheRecordedIntervals(), which rebuilds the expected peaks from
        // them. Change both places together.
        QVERIFY(HrvExperiment::recorded(oneSegment, HrvExperiment::intervals(350, 700, 30)));
    }

    // Qt Test runs this after each test function and each data row, even a failed one. It drops
    // the chooser, so no test inherits the answer of the one before.
    void cleanup() { HrvFileDialog::setChooser({}); }

    void theProposalNamesTheRecords_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("filters");
        // The proposal takes the folder of the first record, joins the base names with "-" and
        // adds the suffix: R/2024/a.edf and S/b.edf give R/2024/a-b-RR. It carries no extension,
        // since the filter supplies that later. The export of all intervals offers the spreadsheet
        // filter alone.
        const QString spreadsheet = "Spreadsheet (*.xlsx)";
        const QString both = spreadsheet + ";;CSV (*.csv)";
        QTest::newRow("one record") << QStringList{"S/b.edf"} << false << "S/b-RR" << both;
        QTest::newRow("two records") << QStringList{"R/2024/a.edf", "S/b.edf"} << false
                                     << "R/2024/a-b-RR" << both;
        QTest::newRow("all intervals") << QStringList{"R/2024/a.edf", "S/b.edf"} << true
                                       << "R/2024/a-b-RR-ALL" << spreadsheet;
    }

    void theProposalNamesTheRecords()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, all);
        QFETCH(QString, proposed);
        QFETCH(QString, filters);
        MultiECGViewer viewer;
        QStringList paths;
        for (const QString& entry : entries)
            paths << dir.filePath(entry);
        viewer.setFiles(paths);
        QSignalSpy remembered(&viewer, &MultiECGViewer::updateLastExportFormat);
        // An empty path is how the chooser reports a cancelled dialog.
        chooseInto(QString());
        DesktopOpens opens;
        all ? viewer.exportAllRR() : viewer.exportRR();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, dir.filePath(proposed));
        QCOMPARE(requests[0].caption, QString("Save RR-intervals"));
        QCOMPARE(requests[0].filter, filters);
        // A cancelled dialog still remembers the filter, and writes nothing.
        QCOMPARE(remembered.count(), 1);
        // Nothing is connected to pickExportFormat here and the chooser picks no filter, so the
        // value remembered is the first filter of the list.
        QCOMPARE(remembered[0][0].toString(), QString("Spreadsheet (*.xlsx)"));
        QVERIFY(opens.paths.isEmpty());
    }

    void theRememberedFilterIsPreselected()
    {
        MultiECGViewer viewer;
        viewer.setFiles({oneSegment});
        QString stored = "CSV (*.csv)";
        // The signal hands out a reference that the slot fills in. This works because a connection
        // to a lambda without a context object is direct: the value is set before the emit
        // returns.
        connect(&viewer, &MultiECGViewer::pickExportFormat,
                [&stored](QString& format) { format = stored; });
        // Closes the loop: what one export remembers is what the next one is offered through
        // pickExportFormat.
        connect(&viewer, &MultiECGViewer::updateLastExportFormat,
                [&stored](QString format) { stored = format; });
        chooseInto(QString());
        viewer.exportRR();
        QCOMPARE(requests[0].selectedFilter, QString("CSV (*.csv)"));
        // The preset "XLSX" is no filter's text: the first filter stays.
        stored = "XLSX";
        viewer.exportRR();
        // Index 1, because chooseInto() was called just once and the first export's request is
        // still in the list.
        QCOMPARE(requests[1].selectedFilter, QString("Spreadsheet (*.xlsx)"));
        QCOMPARE(stored, QString("Spreadsheet (*.xlsx)"));
    }

    void oneSegmentAsCsvIsItsTextThenTheDefinitions()
    {
        MultiECGViewer viewer;
        viewer.setFiles({oneSegment});
        const QString path = dir.filePath("one.csv");
        chooseInto(path);
        DesktopOpens opens;
        viewer.exportRR();
        Experiment* experiment = viewer.experiments().first();
        const QString text = QString::fromUtf8(contents(path));
        // A single segment gets no "Overall" summary in front. The segment text is taken from
        // toCsvText() itself, so this checks how the parts are put together and in which order;
        // the interval values are checked against the recorded peaks in
        // everyDisplayUnitExportsTheRecordedIntervals().
        QCOMPARE(text, Bom + experiment->toCsvText(";", "\r\n") + "\r\n" + HumanBands
                           + definitions(experiment));
        QCOMPARE(opens.paths, QStringList{path});
    }

    // The picked filter decides the kind and completes a name typed without extension; a
    // typed extension of the other kind picks that kind.
    void theFilterDecidesTheFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("start");
        const QString spreadsheet = "Spreadsheet (*.xlsx)";
        const QString csv = "CSV (*.csv)";
        // An xlsx workbook is a zip archive, and those begin with the letters PK. That tells the
        // two kinds apart without openpyxl.
        const QByteArray zip("PK");
        // Extensions are matched without regard to case and win over the filter: report.CSV stays
        // CSV although the spreadsheet filter is picked. An unrelated extension such as .txt is
        // kept in the name, and the filter alone decides the content. Each row writes a different
        // file, so a leftover from an earlier row cannot satisfy a later one.
        QTest::newRow("CSV in capitals") << "report.CSV" << spreadsheet << "report.CSV" << bom();
        QTest::newRow("workbook typed") << "typed.xlsx" << csv << "typed.xlsx" << zip;
        QTest::newRow("other name, spreadsheet")
            << "report.txt" << spreadsheet << "report.txt" << zip;
        QTest::newRow("other name, CSV") << "other.txt" << csv << "other.txt" << bom();
        QTest::newRow("no extension, spreadsheet") << "belt-RR" << spreadsheet << "belt-RR.xlsx"
                                                   << zip;
        QTest::newRow("no extension, CSV") << "csv-RR" << csv << "csv-RR.csv" << bom();
        // Record names can contain dots. What follows the last one, "000-RR", must not pass for a
        // typed extension, or the name would be left without .csv.
        QTest::newRow("dated record name, CSV")
            << "2024.05.01-12.30.00.000-RR" << csv << "2024.05.01-12.30.00.000-RR.csv" << bom();
    }

    void theFilterDecidesTheFormat()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(QByteArray, start);
        MultiECGViewer viewer;
        viewer.setFiles({oneSegment});
        QSignalSpy remembered(&viewer, &MultiECGViewer::updateLastExportFormat);
        chooseInto(dir.filePath(name), filter);
        DesktopOpens opens;
        viewer.exportRR();
        QCOMPARE(opens.paths, QStringList{dir.filePath(written)});
        QVERIFY(contents(dir.filePath(written)).startsWith(start));
        // When the name was completed, no file may be left under the bare name as well.
        if (written != name)
            QVERIFY(!QFile::exists(dir.filePath(name)));
        QCOMPARE(remembered.count(), 1);
        // The remembered filter follows the kind that was written, not the filter that was picked.
        // For report.CSV with the spreadsheet filter both sides are true; for typed.xlsx with the
        // CSV filter both are false.
        QCOMPARE(remembered[0][0].toString() == "CSV (*.csv)", start == bom());
    }

    void theOtherDialogsCompleteTheirNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("completed");
        // The extension comes from the pattern in the filter. A name that already ends in it, in
        // either case, is left alone.
        QTest::newRow("PDF") << "/r/rec-signal" << "*.pdf" << "/r/rec-signal.pdf";
        QTest::newRow("PDF typed") << "/r/rec.PDF" << "*.pdf" << "/r/rec.PDF";
        // The filter has two pairs of parentheses, and only the one with the pattern may supply
        // the extension. The trailing ".000" of the name does not count as one, so .tdf is added.
        QTest::newRow("TDF") << "/r/2024.05.01-12.30.00.000" << "Text Data Format (TDF) (*.tdf)"
                             << "/r/2024.05.01-12.30.00.000.tdf";
        // Only dots in the file name matter: the one in the folder "r.d" must not make "rec" look
        // complete.
        QTest::newRow("folder with dots") << "/r.d/rec" << "*.pdf" << "/r.d/rec.pdf";
        // A cancelled dialog has to stay empty. Completing it to ".pdf" would turn the cancel into
        // a file name.
        QTest::newRow("cancelled") << "" << "*.pdf" << "";
    }

    void theOtherDialogsCompleteTheirNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, completed);
        chooseInto(name);
        QCOMPARE(HrvFileDialog::saveFileName(nullptr, "Export PDF", "/r/x", filter), completed);
    }

    void aFileNoProgramOpensIsNamed()
    {
        QTemporaryDir noPrograms;
        const QString file = noPrograms.filePath("rec-signal.pdf");
        // The file is created so that it does exist, which leaves the lack of a program as the
        // reason for the message.
        QFile(file).open(QIODevice::WriteOnly);
        const QByteArray path = qgetenv("PATH");
        // PATH is reduced to a folder that holds nothing but the PDF, so no program can be found
        // through it.
        qputenv("PATH", QFile::encodeName(noPrograms.path()));
        MessageBoxCatcher boxes;
        HrvFileDialog::openWithDesktop(file);
        // Restored before the first check, because a failing QCOMPARE returns at once and would
        // leave the rest of the run with the reduced PATH.
        qputenv("PATH", path);
        QCOMPARE(boxes.shown.size(), 1);
        // Only the end of the message is compared, which leaves its wording free. The path is
        // expected with the separators of the platform.
        QVERIFY2(boxes.shown[0].text.endsWith(QDir::toNativeSeparators(file)),
                 qPrintable(boxes.shown[0].text));
    }

    // Whatever unit the intervals are shown in, the exported intervals and their times are
    // the recorded R peaks'.
    void everyDisplayUnitExportsTheRecordedIntervals_data()
    {
        QTest::addColumn<int>("dimension");
        QTest::addColumn<QString>("name");
        QTest::newRow("bpm, workbook") << int(SorvikaCommon::BPM) << "bpm.xlsx";
        QTest::newRow("bpm, CSV") << int(SorvikaCommon::BPM) << "bpm.csv";
        QTest::newRow("ms, workbook") << int(SorvikaCommon::MS) << "ms.xlsx";
        QTest::newRow("ms, CSV") << int(SorvikaCommon::MS) << "ms.csv";
    }

    void everyDisplayUnitExportsTheRecordedIntervals()
    {
        QFETCH(int, dimension);
        QFETCH(QString, name);
        MultiECGViewer viewer;
        connect(&viewer, &MultiECGViewer::pickDimension,
                [dimension](SorvikaCommon::DimensionRR& value) {
                    value = SorvikaCommon::DimensionRR(dimension);
                });
        // With names taken from the file name, S/b.edf becomes "b". The checks below rely on that
        // for the first CSV line and for the name of the sheet.
        connect(&viewer, &MultiECGViewer::pickListNameExportFormat,
                [](SorvikaCommon::ExportListNameFormat& value) {
                    value = HrvOptions::ExportList_Filename;
                });
        viewer.setFiles({oneSegment});
        const QString path = dir.filePath(name);
        chooseInto(path);
        DesktopOpens opens;
        viewer.exportRR();
        const QList<double> peaks = HrvExperiment::peaksOf(HrvExperiment::intervals(350, 700, 30));
        if (name.endsWith(".csv")) {
            const QStringList lines = QString::fromUtf8(contents(path)).split("\r\n");
            QCOMPARE(lines[0], Bom + "b");
            // The intervals lie between neighbouring peaks, so n peaks give n - 1 of them and the
            // loop stops one short of the last peak.
            for (int k = 0; k + 1 < peaks.size(); ++k) {
                // The intervals start at the third line, hence k + 2. CSV times count from the
                // first peak, so the line for k = 0 begins with "0;" and the first interval.
                // Further columns are cut off by section().
                QCOMPARE(lines[k + 2].section(';', 0, 1),
                         QString("%1;%2").arg(peaks[k] - peaks[0]).arg(peaks[k + 1] - peaks[k]));
            }
            return;
        }
        const QJsonObject workbook = readBack(path);
        if (workbook.isEmpty())
            QSKIP("openpyxl is not available");
        // Interval k stands in row k + 2, below one heading row. Unlike the CSV, column A holds
        // the peak time as recorded, without subtracting the first peak.
        for (int k = 0; k + 1 < peaks.size(); ++k) {
            const QString row = QString::number(k + 2);
            QCOMPARE(XlsxReadBack::cell(workbook, "b", "A" + row)["value"].toDouble(), peaks[k]);
            QCOMPARE(XlsxReadBack::cell(workbook, "b", "B" + row)["value"].toDouble(),
                     peaks[k + 1] - peaks[k]);
        }
        // With n peaks the last interval is in row n, so row n + 1 of column B has to be empty.
        // This catches an extra interval after the last peak.
        QVERIFY(XlsxReadBack::cell(workbook, "b", "B" + QString::number(peaks.size() + 1))
                    .isEmpty());
    }

    void severalSegmentsAsCsvStartWithTheSummary()
    {
        MultiECGViewer viewer;
        viewer.setFiles({twoSegments + " [S0]", twoSegments + " [S1]", oneSegment});
        const QString path = dir.filePath("several.csv");
        chooseInto(path);
        DesktopOpens opens;
        viewer.exportRR();
        const QString text = QString::fromUtf8(contents(path));
        QVERIFY(text.startsWith(Bom + "Overall\r\n;HR;"));
        // The definitions follow the summary once, then come the three segments.
        QCOMPARE(text.count("[VLFmin];0.003;Hz;"), 1);
        // indexOf() gives -1 for a missing text, which would pass as "smaller". The count of 1
        // above rules that out for the bands, and since each later position must be greater than
        // the one before, none of the segment names can be missing either.
        QVERIFY(text.indexOf("[VLFmin]") < text.indexOf("a S1"));
        QVERIFY(text.indexOf("a S1") < text.indexOf("a S2"));
        // The name is searched as a whole line, because a bare "b" could match inside other words.
        QVERIFY(text.indexOf("a S2") < text.indexOf("\r\nb\r\n"));
    }

    void twoSegmentsMakeAWorkbookWithSummaryAndDefinitions()
    {
        MultiECGViewer viewer;
        SorvikaCommon::ExportListNameFormat format = SorvikaCommon::ExportListNameFormat(
            HrvOptions::ExportList_Filename);
        connect(&viewer, &MultiECGViewer::pickListNameExportFormat,
                [&format](SorvikaCommon::ExportListNameFormat& value) { value = format; });
        viewer.setFiles({twoSegments + " [S0]", twoSegments + " [S1]"});
        const QString path = dir.filePath("two.xlsx");
        chooseInto(path);
        DesktopOpens opens;
        viewer.exportRR();
        QCOMPARE(opens.paths, QStringList{path});
        const QJsonObject workbook = readBack(path);
        if (workbook.isEmpty())
            QSKIP("openpyxl is not available");
        QStringList names;
        for (const QJsonValue& sheet : workbook["sheets"].toArray())
            names << sheet["name"].toString();
        QCOMPARE(names, (QStringList{"Overall", "a| S1", "a| S2", "Definitions"}));
        // The workbook must open on the summary, not on the sheet that was written last.
        QCOMPARE(workbook["active"].toString(), QString("Overall"));

        const auto cell = [&](const QString& sheet, const QString& address) {
            return XlsxReadBack::cell(workbook, sheet, address)["value"].toVariant();
        };
        // Two data rows and four of statistics: the bands start three rows below.
        QCOMPARE(cell("Overall", "A7").toString(), QString("σ"));
        QCOMPARE(cell("Overall", "A9").toString(), QString("[VLFmin]"));
        QCOMPARE(cell("Overall", "B9").toDouble(), 0.003);
        QCOMPARE(cell("Overall", "C10").toString(), QString("Hz"));
        // Here each band limit has its own row with name, value and unit side by side. Five bands
        // with two limits make ten rows, so a block that starts in row 34 ends with [TPmax] in row
        // 34 + 9 = 43.
        for (const QString& sheet : {QString("a| S1"), QString("a| S2")}) {
            QCOMPARE(cell(sheet, "D34").toString(), QString("[VLFmin]"));
            QCOMPARE(cell(sheet, "E34").toDouble(), 0.003);
            QCOMPARE(cell(sheet, "F34").toString(), QString("Hz"));
            QCOMPARE(cell(sheet, "D43").toString(), QString("[TPmax]"));
            QCOMPARE(cell(sheet, "E43").toDouble(), 0.4);
        }
        const Experiment* experiment = viewer.experiments().first();
        const int indices = int(experiment->stats().size());
        QCOMPARE(cell("Definitions", "A1").toString(), experiment->stats().first().name);
        QCOMPARE(cell("Definitions", "B1").toString(), experiment->stats().first().fileDescription);
        // The definition sheet has no heading: the indices fill rows 1 to n and the bands follow
        // directly in row n + 1. With 12 indices the first band would be in A13. In contrast to
        // the segment sheets, both limits of a band share one row.
        const QString firstBand = "A" + QString::number(indices + 1);
        QCOMPARE(cell("Definitions", firstBand).toString(), QString("[VLFmin], [VLFmax]"));
        QCOMPARE(cell("Definitions", "B" + QString::number(indices + 1)).toString(),
                 QString("Very low frequency range"));
    }

    void allIntervalsOfEverySelectedSegment()
    {
        MultiECGViewer viewer;
        viewer.setFiles({twoSegments + " [S1]", oneSegment});
        const QString path = dir.filePath("all.xlsx");
        chooseInto(path);
        DesktopOpens opens;
        viewer.exportAllRR();
        const QJsonObject workbook = readBack(path);
        if (workbook.isEmpty())
            QSKIP("openpyxl is not available");
        const QJsonObject data = XlsxReadBack::sheet(workbook, "Data");
        int last = 0;
        // Finds the last used row from addresses such as "B17". Dropping one character leaves the
        // row number only for single-letter columns; "AA17" would turn into 0 and be ignored.
        for (const QString& address : data["cells"].toObject().keys())
            last = std::max(last, address.mid(1).toInt());
        const int intervals = int(viewer.experiments()[0]->rawRR().size()
                                  + viewer.experiments()[1]->rawRR().size());
        // One heading row plus one row for each interval of both selections. The segments are
        // therefore stacked below each other; side by side, the last row would depend on the
        // longest one alone.
        QCOMPARE(last, 1 + intervals);
    }

    void whatCannotBeExportedIsNamed()
    {
        MultiECGViewer viewer;
        const QString missing = dir.filePath("S/missing.edf");
        // No record was ever written at this path, so the selection holds one experiment without a
        // file next to one that can be exported.
        auto* gone = new Experiment(missing, false);
        gone->reload();
        auto* present = new Experiment(oneSegment, false);
        present->reload();
        viewer.setExperiments({gone, present}, {});
        const QString path = dir.filePath("partly.xlsx");
        chooseInto(path);
        DesktopOpens opens;
        MessageBoxCatcher catcher;
        viewer.exportRR();
        QCOMPARE(catcher.shown.size(), 1);
        QCOMPARE(catcher.shown[0].text, "Something wrong with:\n\"" + missing + "\"");
        QCOMPARE(catcher.shown[0].icon, QMessageBox::Warning);
        // The record that failed does not stop the export: the workbook is still written for the
        // other one and opened.
        QCOMPARE(opens.paths, QStringList{path});

        // A file that cannot be written is said so and not opened.
        for (const QString& name : {QString("no/such/folder/x.xlsx"),
                                    QString("no/such/folder/x.csv")}) {
            // Both lists still hold the entries of the export before, so without clearing them the
            // count of 1 and the check for no opened path would fail.
            catcher.shown.clear();
            opens.paths.clear();
            chooseInto(dir.filePath(name));
            // Replaces the selection that contained the missing record. Otherwise its warning
            // could appear too, and the save error would not be the only box.
            viewer.setFiles({oneSegment});
            viewer.exportRR();
            QCOMPARE(catcher.shown.size(), 1);
            QCOMPARE(catcher.shown[0].text, "Cannot save file '" + dir.filePath(name) + "'");
            QVERIFY(opens.paths.isEmpty());
        }
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included here,
// after the class definition it refers to.
TARVEX_TEST_MAIN(TestRRIntervalExports)
#include "tst_rrintervalexports.moc"
