/*
 * Checks the record report from single columns up to the finished workbook. Where input is needed,
 * small signal files and tables are written into one shared temporary directory, the static
 * builders of RecordReport read them, and names, summaries and window values are compared with
 * numbers worked out by hand or from the samples read back. The sheet builder then lays such
 * columns out row by row. The last two tests take the whole path from a shown page, with the save
 * request and the scene replaced by fixtures. The model must be built in initTestCase before init
 * reaches its settings.
 */
#include "ExportFixture.h"
#include "ViewerFixture.h"
#include "support/MessageBoxCatcher.h"
#include "support/RecordFixture.h"
#include "support/TestMain.h"
#include "support/XlsxReadBack.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "viewer/export/RecordReport.h"

#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

// The record report: the windows of the time column, the mean rectified amplitude of EMG
// files, the window means of rhythm tables, the sheet's layout, and its writing from the
// record page.
class TestRecordReport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Lives for the whole run, because init uses its studio settings before each test function and
    // each data row.
    std::unique_ptr<FixtureModel> model;
    // Counts the folders handed out, so that two tests asking for the same name do not share
    // files.
    int folders = 0;

    // The counter is appended straight to the name. The result ends in a slash, so callers add a
    // file name without a separator.
    QString newFolder(const QString& name = "2024.05.01-10.00")
    {
        // The folder has to be made before the path is resolved: canonicalPath gives an empty
        // string for a directory that does not exist.
        const QString folder = dir.filePath(name + QString::number(++folders));
        QDir().mkpath(folder);
        return QDir(folder).canonicalPath() + "/";
    }

    // An EMG-like signal: in second s the samples alternate around zero with an amplitude
    // of 10 (s + 1) uV.
    static double emg(int, double t)
    {
        // The factor 100 below matches the rate the signals are written with. At t = 1.29 the
        // second is 1 and the index 129, which is odd, so the sample is -20.
        const int second = int(t);
        // Rounded, not cut off: 0.29 * 100 falls just short of 29 in floating point, and an index
        // of 28 would flip the sign of the sample.
        const int i = int(std::lround(t * 100));
        return (i % 2 ? -1 : 1) * 10.0 * (second + 1);
    }

    // Expected values are built from what the file really holds, since EDF stores samples as
    // 16-bit integers and the written amplitudes may come back slightly changed. A file that does
    // not open gives an empty list.
    static QList<double> samples(const QString& path)
    {
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "check");
        return reader->open() ? reader->getChannelData(0, 0, reader->lengthSamples())
                              : QList<double>();
    }

    // The range is half open, so 0 to 500 and 500 to 1000 share no sample. The caller must keep
    // the end within the list, as nothing is checked here.
    static double rectifiedSum(const QList<double>& values, int from, int to)
    {
        double sum = 0;
        for (int i = from; i < to; ++i)
            sum += std::abs(values[i]);
        return sum;
    }

    // Brings whole and fractional labels to one type, so that a window end may be stored as an int
    // or a double and the comparison rests on its value.
    static QList<QVariant> doubles(const QList<QVariant>& values)
    {
        QList<QVariant> result;
        for (const QVariant& v : values)
            result.append(v.toDouble());
        return result;
    }

    // Window means are sums of single-precision quotients.
    static bool near(const QVariant& actual, double expected)
    {
        // The tolerance is relative above 1 and absolute below it: 35 may be off by 0.00035, while
        // an expected 0 still allows 0.00001 instead of demanding an exact match.
        return std::abs(actual.toDouble() - expected) < 1e-5 * std::max(1.0, std::abs(expected));
    }

    // Rows written under this header need six cells in this order. Two names differ in case alone,
    // and the order is deliberately unlike that of the report, so both exact matching and
    // reordering show up in the results.
    const QStringList zmdHeader = {"timestamp", "alpha_O1", "meditation", "Meditation",
                                   "concentration", "attention"};

private slots:
    void initTestCase()
    {
        // Qt Test runs no test function after a failed initTestCase, so the tests can write into
        // the directory without checking it again.
        QVERIFY(dir.isValid());
        model = std::make_unique<FixtureModel>();
        model->init();
        // Must be set before a test shows a page, so that its scene panel is a FakeScene answering
        // from the static list of placed sources.
        RecordScenePanel::setFactory(
            [](QWidget* parent) { return std::make_unique<FakeScene>(parent); });
    }

    // Resets what outlives a single test: the static scene list and the export behaviour. The page
    // test counts on the open-folder setting when it expects ShowInFolder.
    void init()
    {
        FakeScene::placed.clear();
        model->studioSettings()->setExportBehavior(AbstractStudioSettings::OnExportOpenFolder);
    }

    // A window closes at each multiple of the constant, and the record's end closes one more if
    // anything is left: 13 s by 5 gives 5, 10 and a short window ending at 13.
    void windowsEndAtMultiplesOfTheTimeConstantAndTheRecordsEnd_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("timeConstant");
        QTest::addColumn<QList<QVariant>>("ends");
        QTest::newRow("13 s by 5") << 13.0 << 5 << QList<QVariant>{5, 10, 13};
        QTest::newRow("10 s by 5") << 10.0 << 5 << QList<QVariant>{5, 10};
        QTest::newRow("part of a second") << 10.2 << 5 << QList<QVariant>{5, 10, 10.2};
        QTest::newRow("47.4 s by 5")
            << 47.4 << 5 << QList<QVariant>{5, 10, 15, 20, 25, 30, 35, 40, 45, 47.4};
        // The end is rounded to three decimals, so 12.34567 is labelled 12.346.
        QTest::newRow("to the millisecond") << 12.34567 << 5 << QList<QVariant>{5, 10, 12.346};
        // At millisecond precision 10.0000001 is 10, the multiple that has already closed a
        // window, so no third label may appear.
        QTest::newRow("a rounding error past a multiple") << 10.0000001 << 5
                                                         << QList<QVariant>{5, 10};
        QTest::newRow("empty record") << 0.0 << 5 << QList<QVariant>{};
        // A constant longer than the record still gives one window, labelled with the record's end
        // and not with 120.
        QTest::newRow("longer constant") << 3.0 << 120 << QList<QVariant>{3};
    }
    void windowsEndAtMultiplesOfTheTimeConstantAndTheRecordsEnd()
    {
        QFETCH(double, duration);
        QFETCH(int, timeConstant);
        QFETCH(QList<QVariant>, ends);
        const ReportColumn column = RecordReport::timeColumn(duration, timeConstant);
        QCOMPARE(column.name, QString("Device"));
        QCOMPARE(doubles(column.series), doubles(ends));
    }

    void emgWindowsAreMeanRectifiedAmplitudes()
    {
        // 12 s of EMG in a 13 s record: the third window holds only the last 2 s; in a 20 s
        // record the fourth window lies past the file and is 0.
        const QString path = dir.filePath("left-EMG.edf");
        QVERIFY(ExportFixture::writeSignals(path, {"EMG"}, 100, 12, emg));
        const QList<double> x = samples(path);
        QCOMPARE(x.size(), 1200);
        // By the formula of emg the amplitudes run from 10 to 120 uV over the 12 s, so the overall
        // mean is close to 780 / 12 = 65 uV.
        const double total = rectifiedSum(x, 0, 1200);
        const auto describe = [](const QString& name) { return "muscle of " + name; };

        ReportColumn column;
        // The callback is given the file name without its suffix, and its answer becomes the
        // description.
        QVERIFY(RecordReport::emgColumn(path, 13, 5, describe, &column));
        QCOMPARE(column.name, QString("left-EMG"));
        QCOMPARE(column.description, QString("muscle of left-EMG"));
        QCOMPARE(column.series.size(), 3);
        QCOMPARE(column.series[0].toDouble(), rectifiedSum(x, 0, 500) / 500);
        QCOMPARE(column.series[1].toDouble(), rectifiedSum(x, 500, 1000) / 500);
        // The divisor is the 200 samples present, not the 500 of a full window. Seconds 10 and 11
        // have amplitudes 110 and 120, so the mean is about 115 and not 46.
        QCOMPARE(column.series[2].toDouble(), rectifiedSum(x, 1000, 1200) / 200);
        QCOMPARE(column.summary.size(), 5);
        QCOMPARE(column.summary[0].toString(), QString("Average, uV"));
        QCOMPARE(column.summary[1].toDouble(), total / 1200);
        QCOMPARE(column.summary[3].toString(), QString("Instantaneous power, uV/s"));
        // Power is the average divided by the number of windows times the constant: 3 * 5 = 15,
        // although the record lasts 13 s. With about 65 uV that is roughly 4.33.
        QCOMPARE(column.summary[4].toDouble(), total / 1200 / 15);

        ReportColumn longer;
        QVERIFY(RecordReport::emgColumn(path, 20, 5, {}, &longer));
        QCOMPARE(longer.series.size(), 4);
        // A window without samples has to give a plain 0, not the result of 0 / 0.
        QCOMPARE(longer.series[3].toDouble(), 0.0);
        // The overall average divides by the samples of the file, so the extra empty window does
        // not lower it. The power does fall, because its divisor is now 4 * 5 = 20.
        QCOMPARE(longer.summary[1].toDouble(), total / 1200);
        QCOMPARE(longer.summary[4].toDouble(), total / 1200 / 20);

        // An empty record closes no window and writes no power.
        ReportColumn empty;
        QVERIFY(RecordReport::emgColumn(path, 0, 5, {}, &empty));
        QVERIFY(empty.series.isEmpty());
        // No windows would mean a divisor of 0. The check holds for a cell with 0 and for one with
        // empty text, as both convert to 0.
        QCOMPARE(empty.summary[4].toDouble(), 0.0);
        // After the calls the report must no longer be among the holders of the file, or the depot
        // would go on counting it as a user of the reader.
        QVERIFY(!EDFReaderDepo::Instance()->holders(path).contains(RecordReport::ReaderKey));

        ReportColumn none;
        // The return value tells a missing file from an empty record, which still succeeded above.
        QVERIFY(!RecordReport::emgColumn(dir.filePath("missing-EMG.edf"), 13, 5, {}, &none));
    }

    void rhythmTableWindowsAndOrder()
    {
        // No signal file of this name is written: the path serves to find head.zmd beside it.
        const QString edf = dir.filePath("head.edf");
        // Rows every second from t0 = 5000 ms; with T = 2 windows close at 2 s and 4 s. In a
        // record of two windows the row at 5 s stays out of the series but counts in the
        // average; in one of three it makes the last window.
        QList<QStringList> rows;
        for (int s = 0; s <= 5; ++s)
            rows.append({QString::number(5000 + 1000 * s), "1", QString::number(10 * s),
                         "7", QString("%1,5").arg(s), "3"});
        QVERIFY(ExportFixture::writeTable(dir.filePath("head.zmd"), zmdHeader, rows));
        const QList<ReportColumn> longer = RecordReport::rhythmColumns(edf, 2, 3);
        QCOMPARE(longer.size(), 5);
        QCOMPARE(longer[0].series.size(), 3);
        // The row at 5 s is alone in the third window, so its value of 50 is the mean.
        QVERIFY(near(longer[0].series[2], 50.0));
        // The average takes all six rows, (0 + 10 + 20 + 30 + 40 + 50) / 6 = 25, and stays the
        // same when two windows are asked for below.
        QCOMPARE(longer[0].summary[2].toDouble(), 25.0);
        const QList<ReportColumn> columns = RecordReport::rhythmColumns(edf, 2, 2);
        QStringList names;
        for (const ReportColumn& column : columns) {
            QCOMPARE(column.name, QString("head"));
            names.append(column.summary.value(0).toString());
        }
        // The two indices shown as percentages come first, whatever their place in the table. The
        // others follow in the order of the header.
        QCOMPARE(names, QStringList({"meditation", "concentration", "alpha_O1", "Meditation",
                                     "attention"}));
        const ReportColumn& meditation = columns[0];
        QCOMPARE(meditation.summary[1].toString(), QString("Average, %"));
        QCOMPARE(meditation.summary[2].toDouble(), 25.0);
        QCOMPARE(meditation.series.size(), 2);
        // A row on a boundary belongs to the window it closes: rows 0, 1 and 2 s give (0 + 10 +
        // 20) / 3 = 10, rows 3 and 4 s give (30 + 40) / 2 = 35.
        QVERIFY(near(meditation.series[0], 10.0) && near(meditation.series[1], 35.0));
        // The decimal comma of a table written under such a locale reads as a point.
        QCOMPARE(columns[1].series.size(), 2);
        // The cells read 0,5 to 5,5. The first window is (0.5 + 1.5 + 2.5) / 3 = 1.5, the second
        // (3.5 + 4.5) / 2 = 4.
        QVERIFY(near(columns[1].series[0], 1.5) && near(columns[1].series[1], 4.0));
        QCOMPARE(columns[1].summary[1].toString(), QString("Average, %"));
        // Names compare exactly: "Meditation" is no meditation column.
        QCOMPARE(columns[3].summary[1].toString(), QString("Average"));
    }

    // A headset's index whose thresholds are both still -1 was not computed in that row:
    // its 0 enters neither a window nor the average, and a window of such rows is empty.
    void indicesWithoutThresholdsLeaveTheirCellsEmpty()
    {
        const QString edf = dir.filePath("unset.edf");
        const QStringList header{"timestamp",      "meditation",         "meditation_thr_min",
                                 "meditation_thr_max", "concentration", "concentration_thr_min",
                                 "concentration_thr_max", "alpha_O1"};
        QList<QStringList> rows;
        for (int s = 0; s <= 5; ++s) {
            // Meditation has thresholds from the row at 3 s on, concentration in no row, so one
            // table covers an index that starts late and one that is missing throughout.
            const bool known = s >= 3;
            rows.append({QString::number(5000 + 1000 * s), known ? QString::number(10 * s) : "0",
                         known ? "12" : "-1", known ? "16" : "-1", "0", "-1", "-1", "0"});
        }
        QVERIFY(ExportFixture::writeTable(dir.filePath("unset.zmd"), header, rows));
        const QList<ReportColumn> columns = RecordReport::rhythmColumns(edf, 2, 3);
        // The threshold columns are reported like any others: eight headers less the timestamp
        // make seven.
        QCOMPARE(columns.size(), 7);
        const ReportColumn& meditation = columns[0];
        QCOMPARE(meditation.summary[0].toString(), QString("meditation"));
        QCOMPARE(meditation.series.size(), 3);
        // Compared as a variant and not through near, because empty text converts to 0 and would
        // pass for a measured zero.
        QCOMPARE(meditation.series[0], QVariant(QString()));
        QVERIFY(near(meditation.series[1], 35.0) && near(meditation.series[2], 50.0));
        // The mean of the three counted rows, (30 + 40 + 50) / 3 = 40. Counting the rows without
        // thresholds would halve it to 20.
        QVERIFY(near(meditation.summary[2], 40.0));
        const ReportColumn& concentration = columns[1];
        QCOMPARE(concentration.summary[0].toString(), QString("concentration"));
        // Two cells and not three: the windows closed at 2 s and 4 s leave empty cells, while the
        // unfinished last one, without a counted row, adds none.
        QCOMPARE(concentration.series, QList<QVariant>({QString(), QString()}));
        QCOMPARE(concentration.summary[2], QVariant(QString()));
        // Other columns keep their zeros: a share of 0 is a value.
        const ReportColumn& alpha = columns.last();
        QCOMPARE(alpha.summary[0].toString(), QString("alpha_O1"));
        QCOMPARE(alpha.series.size(), 3);
        QCOMPARE(alpha.series[0].toDouble(), 0.0);
        QCOMPARE(alpha.summary[2], QVariant(0.0));
    }

    void rhythmTableEdges_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<bool>("finalBreak");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("windows");
        const QStringList a{"0", "1", "2", "3", "4", "5"};
        const QStringList b{"500", "1", "2", "3", "4", "5"};
        // Both rows lie within the first half second, so with a constant of 5 s no window closes.
        // The next case differs in the final line break alone, and without it no column is read.
        QTest::newRow("two rows and a final break") << QList<QStringList>{a, b} << true << 5 << 0;
        QTest::newRow("two rows without final break") << QList<QStringList>{a, b} << false << 0
                                                       << 0;
        QTest::newRow("header only") << QList<QStringList>{} << true << 0 << 0;
    }
    void rhythmTableEdges()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(bool, finalBreak);
        QFETCH(int, columns);
        QFETCH(int, windows);
        const QString edf = dir.filePath("edge.edf");
        QVERIFY(ExportFixture::writeTable(dir.filePath("edge.zmd"), zmdHeader, rows, finalBreak));
        const QList<ReportColumn> read = RecordReport::rhythmColumns(edf, 5, 0);
        QCOMPARE(read.size(), columns);
        for (const ReportColumn& column : read) {
            QCOMPARE(column.series.size(), windows);
            // Rows that close no window still make the average.
            QCOMPARE(column.summary.size(), 3);
        }
        // Meditation is the third cell of both rows, so the average is 2.
        if (!read.isEmpty())
            QCOMPARE(read[0].summary[2].toDouble(), 2.0);
    }

    // Rhythm rows every 0.5 s from the start: a last window shorter than that step holds
    // none, and is no row; a longer one holds the rows after the last multiple and is
    // labelled with the record's end. No label lies past it.
    void theReportEndsAtTheRecordsEndWithoutAnEmptyRow_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("lastRowMs");
        QTest::addColumn<QList<QVariant>>("ends");
        QTest::addColumn<double>("lastMeditation");
        const QList<QVariant> multiples{5, 10, 15, 20, 25, 30, 35, 40, 45};
        // The rows stop at 45 s and the 0.2 s left hold none, so the last window covers 40.5 to 45
        // s, with the mean (40.5 + 45) / 2 = 42.75.
        QTest::newRow("0.2 s past a multiple") << 45.2 << 45000 << multiples << 42.75;
        // Here the rows at 45.5, 46, 46.5 and 47 s fall after the last multiple and make a window
        // of their own, with the mean 46.25.
        QTest::newRow("2.4 s past a multiple")
            << 47.4 << 47000 << (multiples + QList<QVariant>{47.4}) << 46.25;
        QTest::newRow("on a multiple") << 45.0 << 45000 << multiples << 42.75;
    }
    void theReportEndsAtTheRecordsEndWithoutAnEmptyRow()
    {
        QFETCH(double, duration);
        QFETCH(int, lastRowMs);
        QFETCH(QList<QVariant>, ends);
        QFETCH(double, lastMeditation);
        const QString edf = dir.filePath("band.edf");
        QList<QStringList> rows;
        for (int ms = 0; ms <= lastRowMs; ms += 500)
            rows.append({QString::number(ms), "1", QString::number(ms / 1000.0), "7", "2", "3"});
        QVERIFY(ExportFixture::writeTable(dir.filePath("band.zmd"), zmdHeader, rows));
        const QList<ReportColumn> columns = RecordReport::columns(duration, 5, {edf}, {});
        // The time column and the five value columns of the table.
        QCOMPARE(columns.size(), 6);
        QCOMPARE(doubles(columns.first().series), doubles(ends));
        // Each series must be as long as the time column, since the sheet pairs them by position
        // and a shorter one would leave cells empty at the end.
        for (qsizetype c = 1; c < columns.size(); ++c)
            QCOMPARE(columns[c].series.size(), ends.size());
        // The meditation of the last row: the mean of the rows after the window before.
        QCOMPARE(columns[1].summary.value(0).toString(), QString("meditation"));
        QVERIFY2(near(columns[1].series.last(), lastMeditation),
                 qPrintable(columns[1].series.last().toString()));
    }

    void bdfFileIsNoRhythmTable()
    {
        // A ".bdf" file has no ".edf" to replace: the file itself must not be read as a table.
        const QString bdf = dir.filePath("raw.bdf");
        QVERIFY(ExportFixture::writeTable(bdf, zmdHeader, {{"0", "1", "2", "3", "4", "5"},
                                                           {"9000", "1", "2", "3", "4", "5"}}));
        // The content is a well-formed table with two rows, so reading it under its own name would
        // give columns and fail here.
        QVERIFY(RecordReport::rhythmColumns(bdf, 5, 1).isEmpty());
    }

    void sheetIsTransposedWithThePaddedSummary()
    {
        ReportColumn time = RecordReport::timeColumn(8, 5);
        ReportColumn a{"a", "left", {"x", 1.0, QString(), "y", 2.0}, {3.0, 4.0}};
        ReportColumn b{"b", QString(), {"m", "Average", 5.0}, {6.0}};
        const XlsxTable sheet = RecordReport::sheet({time, a, b});
        // Name, description and one more row, then the longest summary with five entries, the row
        // of the time label, and the two windows.
        QCOMPARE(sheet.size(), 3 + 5 + 1 + 2);
        QCOMPARE(sheet[0], QList<QVariant>({"Device", "a", "b"}));
        QCOMPARE(sheet[1], QList<QVariant>({QString(), "left", QString()}));
        QCOMPARE(sheet[3], QList<QVariant>({QString(), "x", "m"}));
        // The summary of b has three entries and is padded to the five of a, so that the window
        // values of both start in the same row.
        QCOMPARE(sheet[7], QList<QVariant>({QString(), 2.0, QString()}));
        QCOMPARE(sheet[8], QList<QVariant>({"T, s", QString(), QString()}));
        QCOMPARE(sheet[9][0].toInt(), 5);
        // A series shorter than the time column is filled up with an empty cell at its end.
        QCOMPARE(sheet[10], QList<QVariant>({8.0, 4.0, QString()}));
    }

    void pageWritesTheReportAndClosesTheDialog()
    {
        // The folder's name holds no "EMG"; the EMG file's own name does.
        const QString folder = newFolder();
        QVERIFY(ExportFixture::writeSignals(folder + "arm-EMG.edf", {"EMG"}, 100, 12, emg));
        QVERIFY(RecordFixture::writeSignals(folder + "head.edf", {"O1", "O2"}, 100, 13));
        QList<QStringList> rows;
        for (int s = 0; s <= 13; ++s)
            rows.append({QString::number(1000 * s), "1", QString::number(s), "7", "2", "3"});
        QVERIFY(ExportFixture::writeTable(folder + "head.zmd", zmdHeader, rows));
        QFile scene(folder + "Scene.xml");
        QVERIFY(scene.open(QIODevice::WriteOnly));
        scene.close();
        // Pairs a source name with the text placed for it. The text of arm-EMG must come out as
        // its description in B2.
        FakeScene::placed = {{"arm-EMG", "biceps"}, {"head", ""}};
        const QString exml =
            RecordFixture::writeExperiment(folder, {"arm-EMG.edf", "head.edf"}, {}, "Rest");
        auto page = shownPage(exml);
        QVERIFY(page);
        // The duration may arrive after the page is shown, so the test waits for it. The longer
        // file, head.edf with 13 s, decides it.
        QTRY_COMPARE(page->recordDuration(), 13.0);

        ExportFixture::Shell shell;
        QDialog dialog;
        dialog.show();
        // No answer has been given to the shell yet, so this call plays the cancelled save and the
        // same dialog can be used again below.
        page->exportRecordReport(5, &dialog);
        QCOMPARE(shell.requests.size(), 1);
        QCOMPARE(shell.requests[0].caption, QString("Save report"));
        QVERIFY(shell.requests[0].proposal.endsWith(
            "/Report-Rest-" + QDir(folder).dirName() + ".xlsx"));
        QCOMPARE(shell.requests[0].filters, QString("XLSX (*.xlsx)"));
        // Cancelled: nothing written, the dialog stays.
        QVERIFY(dialog.isVisible());
        QVERIFY(shell.revealed.isEmpty());

        shell.answer = dir.filePath("report.xlsx");
        page->exportRecordReport(5, &dialog);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(shell.revealed.size(), 1);
        QCOMPARE(shell.revealed[0].first, RecordShell::Reveal::ShowInFolder);
        // The export must have let go of the reader of each signal file of the page, not just of
        // the EMG file.
        for (const QString& file : page->signalFileList())
            QVERIFY(!EDFReaderDepo::Instance()->holders(file).contains(RecordReport::ReaderKey));

        QJsonObject book;
        QString reason;
        // Reading back may be impossible where the test runs. The check comes this late so that a
        // skip costs the cell checks alone.
        if (!XlsxReadBack::read(shell.answer, book, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(book["sheets"].toArray().size(), 1);
        QCOMPARE(book["sheets"].toArray()[0].toObject()["name"].toString(), QString("Data"));
        const auto value = [&](const QString& address) {
            return XlsxReadBack::cell(book, "Data", address)["value"].toVariant();
        };
        QCOMPARE(value("A1").toString(), QString("Device"));
        QCOMPARE(value("B1").toString(), QString("arm-EMG"));
        QCOMPARE(value("B2").toString(), QString("biceps"));
        QCOMPARE(value("C1").toString(), QString("head"));
        QCOMPARE(value("C4").toString(), QString("meditation"));
        QCOMPARE(value("D4").toString(), QString("concentration"));
        QCOMPARE(value("B4").toString(), QString("Average, uV"));
        // Cell addresses count from 1, so the label after three head rows and five summary rows is
        // in row 9 and the windows ending at 5, 10 and 13 s are in rows 10 to 12.
        QCOMPARE(value("A9").toString(), QString("T, s"));
        QCOMPARE(value("A10").toInt(), 5);
        QCOMPARE(value("A12").toInt(), 13);
        const QList<double> x = samples(folder + "arm-EMG.edf");
        QCOMPARE(value("B12").toDouble(), rectifiedSum(x, 1000, 1200) / 200);
        // meditation rows 0..5 s close at 5 s: (0+1+2+3+4+5)/6.
        QVERIFY(near(value("C10"), 2.5));
        // The value check above would also accept the text "5", as it converts to an int. The cell
        // type shows that a number was stored.
        QCOMPARE(XlsxReadBack::cell(book, "Data", "A10")["type"].toString(), QString("n"));
    }

    void failedWriteKeepsTheDialogAndOpensNothing()
    {
        const QString folder = newFolder();
        QVERIFY(ExportFixture::writeSignals(folder + "x-EMG.edf", {"EMG"}, 100, 3, emg));
        auto page = shownPage(RecordFixture::writeExperiment(folder, {"x-EMG.edf"}));
        QVERIFY(page);
        ExportFixture::Shell shell;
        // A path is answered, so the export goes past the cancelled case and fails in the writing
        // itself.
        shell.answer = ExportFixture::unwritablePath(dir.path(), "report.xlsx");
        // Has to exist before the export starts, so that the error box is recorded.
        MessageBoxCatcher boxes;
        QDialog dialog;
        dialog.show();
        page->exportRecordReport(1, &dialog);
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown[0].text.contains(shell.answer));
        QVERIFY(dialog.isVisible());
        QVERIFY(shell.revealed.isEmpty());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it.
TARVEX_TEST_MAIN(TestRecordReport)
#include "tst_recordreport.moc"
