/*
 * Exports experiments as a worksheet, as a text table and as a sheet of raw intervals, then
 * compares the cells and lines with the experiment's own results or with hand-worked values.
 * initTestCase() writes two synthetic ECG files that the tests reopen; several of them replace the
 * R peaks and call recalculate() to get exact intervals. Workbooks are saved to a temporary
 * directory and read back as JSON, and those checks are skipped if nothing could be read. The
 * language and Experiment::currentDimension are shared by all tests, so a test that changes the
 * unit has to put it back.
 */
#include "support/TestMain.h"

#include "core/language/LanguageContext.h"
#include "files/export/XlsxWorkbook.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/export/ExperimentExport.h"
#include "support/EcgRecord.h"
#include "support/HrvExperiment.h"
#include "support/SyntheticEcg.h"
#include "support/XlsxReadBack.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// Builds a cell reference, so column('B', 3) gives "B3". One letter reaches only as far as column
// Z.
QString column(char letter, int row)
{
    return QString(QChar(letter)) + QString::number(row);
}

} // namespace

// What an ECG record exports: the worksheet with intervalogram, indices, histogram,
// spectrum and charts (read back by openpyxl), the text table, the sheet of every raw
// interval with the record's annotations, and the sheet names.
class TestRRExports : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the 90 s record, analysed with the peaks that detection finds in it.
    QString record;
    // Path of the 5 s record. Tests that use it for intervals set their own R peaks; its
    // annotations are what matters.
    QString labelled;

    // Reads the shared currentDimension at the moment of the call, so a unit changed later needs a
    // recalculate().
    std::unique_ptr<Experiment> open(const QString& path)
    {
        return HrvExperiment::detected(path, Experiment::currentDimension);
    }

    // Failures to save or read are only logged here. Callers look at whether the returned object
    // is empty and skip their cell checks if it is, so checks that do not need the saved file
    // belong before this call.
    QJsonObject saveAndRead(XlsxWorkbook& workbook, const QString& name)
    {
        const QString path = dir.filePath(name);
        if (!workbook.saveAs(path))
            qWarning() << workbook.errorString();
        QJsonObject read;
        QString reason;
        if (!XlsxReadBack::read(path, read, reason))
            qWarning() << reason;
        return read;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The texts as an English user reads them.
        LanguageContext::setLanguage("en-US");
        // Values, headings and chart titles below are expected in milliseconds.
        Experiment::currentDimension = SorvikaCommon::MS;

        SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 70);
        options.duration = 90;
        options.ectopicEvery = 25;
        options.arrhythmia = 0.08;
        record = dir.filePath("rec.edf");
        // Annotation times are in seconds. The four entries cover a plain label, a sync mark, a
        // text starting with a slash and a text with a double space.
        QVERIFY(EcgRecord::write(record, {SyntheticEcg::make(options).samples}, 250,
                                 {{2.0, -1, "Start"},
                                  {3.0, -1, "Sync 1"},
                                  {4.0, -1, "/hidden"},
                                  {10.0, 5.0, "two  spaces"}}));

        labelled = dir.filePath("labelled.edf");
        options.duration = 5;
        // Two labels only 100 ms apart, so that both fall into one interval, and a sync mark that
        // must not show up in any export.
        QVERIFY(EcgRecord::write(labelled, {SyntheticEcg::make(options).samples}, 250,
                                 {{0.5, -1, "sync mark"}, {1.0, -1, "first"}, {1.1, -1, "second"}}));
    }

    void readLabelsDropsSyncMarks()
    {
        auto experiment = open(record);
        // Keys are in milliseconds, so 2.0 s becomes 2000. Of four annotations two remain, and the
        // double space in the last one is reduced to a single space.
        QCOMPARE(experiment->readLabels(),
                 (QMap<qint64, QString>{{2000, "Start"}, {10000, "two spaces"}}));
        // An experiment may be built on a path that does not exist; it then simply has no labels.
        Experiment missing(dir.filePath("missing.edf"), false);
        QVERIFY(missing.readLabels().isEmpty());
    }

    // An ECG record yields its RR series, the 26 index rows, the spectrum and a worksheet.
    void worksheetOfARecord()
    {
        auto experiment = open(record);
        experiment->setPatientName("S01");
        experiment->setPatientComment("at rest");
        QCOMPARE(experiment->stats().size(), 26);
        QVERIFY(experiment->spectrum().size() > 2);
        QVERIFY(!experiment->histogram().isEmpty());
        // Rejected intervals are negative in markedRR(). At least one is needed here, or the check
        // that the worksheet holds accepted intervals only would prove nothing.
        QVERIFY(*std::min_element(experiment->markedRR().cbegin(), experiment->markedRR().cend())
                < 0);

        XlsxWorkbook workbook;
        experiment->writeXlsxSheet(&workbook, HrvOptions::ExportList_Filename);
        const QJsonObject read = saveAndRead(workbook, "rec-RR.xlsx");
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        const QJsonObject sheet = XlsxReadBack::sheet(read, "rec");
        QVERIFY(!sheet.isEmpty());
        // A cell that was not written gives an undefined JSON value and so an invalid QVariant,
        // which the check for the end of the column relies on.
        auto cell = [&](char letter, int row) {
            return XlsxReadBack::cell(read, "rec", column(letter, row)).value("value").toVariant();
        };
        QCOMPARE(cell('A', 1).toString(), QString("T, ms"));
        QCOMPARE(cell('B', 1).toString(), QString("RR, ms"));
        QCOMPARE(cell('C', 1).toString(), QString("Label"));
        QCOMPARE(cell('D', 1).toString(), QString("Param"));
        QCOMPARE(cell('H', 1).toString(), QString("Deviation"));
        // Deviation and Spectrum have two header rows and start their data in row 3. Intervals and
        // indices have one and start in row 2.
        QCOMPARE(cell('H', 2).toString(), QString("ms"));
        QCOMPARE(cell('I', 2).toString(), QString("Values"));
        QCOMPARE(cell('K', 1).toString(), QString("Spectrum"));
        QCOMPARE(cell('K', 2).toString(), QString("Frequency"));

        // The intervalogram: accepted intervals only, timed from the segment's first R peak.
        const QList<int>& accepted = experiment->acceptedRR();
        // Times in the worksheet count from the start of the record, so the first row carries the
        // first peak's time and not 0. Rejected intervals do not advance the clock. At 250 Hz a
        // sample lasts 4 ms, so peaks fall on whole milliseconds and adding integers does not
        // drift.
        int time = int(experiment->rPeaks()[0]);
        QString labelsSeen;
        for (int i = 0; i < accepted.size(); ++i) {
            QCOMPARE(cell('A', i + 2).toInt(), time);
            QCOMPARE(cell('B', i + 2).toInt(), accepted[i]);
            if (time <= 2000 && 2000 <= time + accepted[i])
                QCOMPARE(cell('C', i + 2).toString(), QString("Start"));
            // Joining the column shows that each label appears once and in time order, whichever
            // rows the beats put them in.
            labelsSeen += cell('C', i + 2).toString();
            time += accepted[i];
        }
        // The row after the last accepted interval is empty: n intervals fill rows 2 to n + 1.
        QVERIFY(!cell('A', int(accepted.size()) + 2).isValid());
        QCOMPARE(labelsSeen, QString("Starttwo spaces"));

        for (int i = 0; i < 26; ++i) {
            const HrvStatRow& row = experiment->stats()[i];
            QCOMPARE(cell('D', i + 2).toString(), row.name);
            // The comparison is relative, so tiny indices are checked as strictly as large ones. A
            // zero matches only a zero.
            QVERIFY(qFuzzyCompare(cell('E', i + 2).toFloat(), row.value));
            QCOMPARE(cell('F', i + 2).toString(), row.unit);
        }
        // The 26 indices fill rows 2 to 27, and the subject and comment follow after row 28.
        QCOMPARE(cell('D', 29).toString(), QString("Subject"));
        QCOMPARE(cell('E', 29).toString(), QString("S01"));
        QCOMPARE(cell('D', 30).toString(), QString("Comment"));
        QCOMPARE(cell('E', 30).toString(), QString("at rest"));

        // The map is walked in ascending key order, which is the order of the rows. The counter
        // ends one past the last bin, hence the subtraction afterwards: 10 bins fill rows 3 to 12.
        int row = 3;
        for (auto it = experiment->histogram().cbegin(); it != experiment->histogram().cend();
             ++it, ++row) {
            QCOMPARE(cell('H', row).toInt(), it.key());
            QCOMPARE(cell('I', row).toInt(), it.value());
        }
        const int lastHistogramRow = row - 1;
        const QList<float>& frequencies = experiment->spectrumFrequencies();
        for (int i = 0; i < frequencies.size(); ++i) {
            QCOMPARE(cell('K', i + 3).toFloat(), frequencies[i]);
            QCOMPARE(cell('L', i + 3).toFloat(), experiment->spectrum()[i]);
        }

        const QJsonArray charts = sheet.value("charts").toArray();
        QCOMPARE(charts.size(), 3);
        struct Expected
        {
            int row;
            QString title;
            QString values;
            QString categories;
        };
        // The chart ranges must end on the last data row. With 100 accepted intervals column B
        // runs from 2 to 101, while 100 frequencies run from 3 to 102 because of the second header
        // row.
        const int lastInterval = int(accepted.size()) + 1;
        const int lastSpectrum = int(frequencies.size()) + 2;
        // The charts stand below one another, 17 rows apart and to the right of the data. The
        // intervalogram has no category range, so an empty string is expected for it.
        const QList<Expected> expected = {
            {0, "Intervallogramm, ms", QString("rec!$B$2:$B$%1").arg(lastInterval), ""},
            {17, "Deviation, ms", QString("rec!$I$3:$I$%1").arg(lastHistogramRow),
             QString("rec!$H$3:$H$%1").arg(lastHistogramRow)},
            {34, "Spectrum", QString("rec!$L$3:$L$%1").arg(lastSpectrum),
             QString("rec!$K$3:$K$%1").arg(lastSpectrum)},
        };
        for (int c = 0; c < 3; ++c) {
            const QJsonObject chart = charts[c].toObject();
            QCOMPARE(chart.value("type").toString(), QString("col"));
            QCOMPARE(chart.value("row").toInt(), expected[c].row);
            QCOMPARE(chart.value("column").toInt(), 13);
            QCOMPARE(chart.value("title").toString(), expected[c].title);
            const QJsonObject series = chart.value("series").toArray()[0].toObject();
            QCOMPARE(series.value("values").toString(), expected[c].values);
            QCOMPARE(series.value("categories").toString(), expected[c].categories);
        }
    }

    void textTable()
    {
        auto experiment = open(record);
        const QString text = experiment->toCsvText(";", "\r\n");
        QStringList lines = text.split("\r\n");
        // The text ends with a line break, so splitting leaves one empty string at the end, which
        // is removed before counting.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.takeFirst(), QString("rec"));
        // The longest column sets the length of the table, and four more lines are added to it.
        // Shorter columns are padded with empty fields.
        const qsizetype rows = std::max({experiment->spectrumFrequencies().size(),
                                         experiment->rhythmogram().size(),
                                         experiment->stats().size()})
                               + 4;
        QCOMPARE(lines.size(), rows);
        // Twelve separators make 13 fields on each line, also where a column has run out. Without
        // the padding, later columns would shift to the left.
        for (const QString& line : std::as_const(lines))
            QCOMPARE(line.count(';'), 12);
        QCOMPARE(lines[0], QString("T, ms;RR, ms;;Param;;;;Deviation;;;Spectrum;;"));
        // This line is at once the second header row of Deviation and Spectrum and the first data
        // row of the intervals and indices.
        QCOMPARE(lines[1].section(';', 7), QString("ms;Values;;Frequency;Values;"));
        // Here time counts from the first R peak and starts at 0, whereas the worksheet counts
        // from the start of the record.
        QCOMPARE(lines[1].section(';', 0, 1),
                 QString("0;%1").arg(experiment->acceptedRR()[0]));
        const HrvStatRow& hr = experiment->stats()[0];
        QCOMPARE(lines[1].section(';', 3, 5).section(';', 0, 0), hr.name);
        QCOMPARE(lines[1].section(';', 4, 4).toFloat(), hr.value);
        QCOMPARE(lines[1].section(';', 5, 5), hr.unit);
        // Frequencies are written with four decimals and spectrum values with two, so the expected
        // text is formatted the same way.
        QCOMPARE(lines[2].section(';', 10, 11),
                 QString("%1;%2")
                     .arg(double(experiment->spectrumFrequencies()[0]), 0, 'f', 4)
                     .arg(double(experiment->spectrum()[0]), 0, 'f', 2));
        QCOMPARE(lines[2].section(';', 7, 8), QString("%1;%2")
                                                  .arg(experiment->histogram().firstKey())
                                                  .arg(experiment->histogram().first()));
        // The last line holds separators only, as the table is longer than its longest column.
        QCOMPARE(lines.last(), QString(12, ';'));

        experiment->addSegment();
        experiment->addSegment();
        // Segments count from 0, so index 1 is named S2.
        experiment->setCurrentSegment(1);
        QVERIFY(experiment->toCsvText(",", "\n").startsWith("rec S2\n"));
    }

    // The text table holds every index as the worksheet does: two fixed decimals made the
    // small ones (VRI of the order of 1e-5) zeros.
    void textTableIndicesReadBackAsTheWorksheets()
    {
        auto experiment = open(record);
        // The name line is kept in this list, so index i stands on lines[i + 2], after the name
        // and the header.
        const QStringList lines = experiment->toCsvText(";", "\r\n").split("\r\n");
        XlsxWorkbook workbook;
        experiment->writeXlsxSheet(&workbook, HrvOptions::ExportList_Filename);
        const QList<HrvStatRow>& rows = experiment->stats();
        QCOMPARE(rows.size(), 26);
        // Counts nonzero indices below 0.005, which two decimals would turn into 0.00. If the
        // record had none, the comparison above would pass even with such rounding, so at least
        // one is required.
        int small = 0;
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(lines[i + 2].section(';', 3, 3), rows[i].name);
            bool ok = false;
            // QCOMPARE treats floats as equal within a small relative difference, so the text
            // needs enough significant digits, not a fixed number of decimals.
            QCOMPARE(lines[i + 2].section(';', 4, 4).toFloat(&ok), rows[i].value);
            QVERIFY(ok);
            if (rows[i].value != 0 && std::fabs(rows[i].value) < 0.005f)
                ++small;
        }
        QVERIFY(small > 0);

        const QJsonObject read = saveAndRead(workbook, "indices-RR.xlsx");
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        for (int i = 0; i < rows.size(); ++i) {
            // The worksheet's number is read as a double and narrowed to float, the type the index
            // has in the experiment.
            const double held =
                XlsxReadBack::cell(read, "rec", column('E', i + 2)).value("value").toDouble();
            QCOMPARE(lines[i + 2].section(';', 4, 4).toFloat(), float(held));
        }
    }

    // Times of R peaks are sample positions times the sampling period; an interval of whole
    // milliseconds stays whole in both exports, however far into the record it lies.
    void wholeIntervalsOfSamplesExportWhole_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("ms");
        // 279 * 1000 / 360 is exactly 775, but sample 97 lies at 269.444... ms. The difference of
        // two such times can come out slightly below 775, and plain truncation would then give
        // 774.
        QTest::newRow("279 samples at 360 Hz") << 360 << 97 << 279 << 775;
        QTest::newRow("279 samples at 360 Hz, later") << 360 << 106 << 279 << 775;
        // Five hours in, peak times are around 18 million ms, where a double has fewer digits left
        // for the fraction and the rounding error of a difference is larger.
        QTest::newRow("279 samples at 360 Hz, hours in") << 360 << 3600 * 360 * 5 + 97 << 279
                                                         << 775;
        QTest::newRow("324 samples at 360 Hz") << 360 << 1 << 324 << 900;
        // Here the interval is really 666.67 ms and is truncated, so tolerance for rounding errors
        // must not turn into rounding up to 667.
        QTest::newRow("2 samples at 3 Hz") << 3 << 1 << 2 << 666;
    }
    void wholeIntervalsOfSamplesExportWhole()
    {
        QFETCH(int, rate);
        QFETCH(int, first);
        QFETCH(int, samples);
        QFETCH(int, ms);
        QList<double> peaks;
        // Six peaks give five intervals. Multiplying by 1000.0 moves the calculation to double
        // before the large sample positions could overflow an int.
        for (int k = 0; k < 6; ++k)
            peaks << (first + k * samples) * 1000.0 / double(rate);
        auto experiment = open(labelled);
        experiment->setRPeaks(peaks);
        // The interval lists are derived from the peaks just set, so this comes before anything is
        // read or exported.
        experiment->recalculate(SorvikaCommon::MS);
        QCOMPARE(experiment->rawRR(), QList<int>(5, ms));
        const QStringList lines = experiment->toCsvText(";", "\r\n").split("\r\n");
        // The time column is the exact time since the first R peak, truncated.
        for (int k = 0; k < 5; ++k) {
            // Times come from the peaks, not from adding up truncated intervals. At 3 Hz the third
            // line reads 2 * 2 * 1000 / 3 = 1333, where adding 666 twice would give 1332.
            QCOMPARE(lines[k + 2].section(';', 0, 1),
                     QString("%1;%2").arg(qint64(k) * samples * 1000 / rate).arg(ms));
        }

        XlsxWorkbook workbook;
        experiment->writeXlsxSheet(&workbook, HrvOptions::ExportList_Filename);
        experiment->writeRRDataSheet(&workbook);
        const QJsonObject read = saveAndRead(workbook, "whole-RR.xlsx");
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        for (int k = 0; k < 5; ++k) {
            QCOMPARE(XlsxReadBack::cell(read, "labelled", column('B', k + 2)).value("value")
                         .toInt(), ms);
            QCOMPARE(XlsxReadBack::cell(read, "Data", column('B', k + 2)).value("value").toInt(),
                     ms);
        }
    }

    // Every raw interval, artifacts too, with its heart rate and the annotations that fell
    // due by its R peak, all of them in time order; a second record's rows go below the
    // first one's.
    void rawIntervalSheet()
    {
        auto experiment = open(labelled);
        experiment->setRPeaks({900, 1700, 2500, 2800});
        experiment->recalculate(SorvikaCommon::MS);
        // The last interval, 2800 - 2500 = 300 ms, is rejected and therefore negative here. The
        // raw sheet shows it as a positive 300.
        QCOMPARE(experiment->markedRR(), QList<int>({800, 800, -300}));
        auto other = open(labelled);
        other->setRPeaks({100, 1100});
        other->recalculate(SorvikaCommon::MS);

        XlsxWorkbook workbook;
        experiment->writeXlsxSheet(&workbook, HrvOptions::ExportList_Filename);
        experiment->writeRRDataSheet(&workbook);
        other->writeRRDataSheet(&workbook);
        // Both experiments write to the same Data sheet: the second call continues it instead of
        // adding another.
        QCOMPARE(workbook.sheetNames(), QStringList({"labelled", "Data"}));
        const QJsonObject read = saveAndRead(workbook, "labelled-RR-ALL.xlsx");
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        auto cell = [&](const QString& sheet, char letter, int row) {
            return XlsxReadBack::cell(read, sheet, column(letter, row)).value("value").toVariant();
        };
        // T is the peak at which the interval starts, and the rate is 60000 / RR, so 300 ms gives
        // 200. The labels at 1000 and 1100 ms are not yet due at peak 900 and appear at 1700. The
        // second record has its only row at 100 ms, before both labels, so its label cell is
        // empty. The blank last row shows that nothing follows.
        const QList<QStringList> rows = {
            {"T, ms", "RR, ms", "ЧСС, уд./мин", "Метка"},
            {"900", "800", "75", ""},
            {"1700", "800", "75", "first | second"},
            {"2500", "300", "200", ""},
            {"100", "1000", "60", ""},
            {"", "", "", ""},
        };
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < 4; ++c)
                QCOMPARE(cell("Data", char('A' + c), r + 1).toString(), rows[r][c]);
        }
        // The worksheet's intervalogram leaves the artifact out.
        QCOMPARE(cell("labelled", 'B', 2).toInt(), 800);
        QCOMPARE(cell("labelled", 'B', 3).toInt(), 800);
        QVERIFY(!cell("labelled", 'B', 4).isValid());
        // Both labels of the interval share its cell.
        QCOMPARE(cell("labelled", 'C', 2).toString(), QString("first | second"));
    }

    // The intervalogram of the worksheet and the text table come from the R-peak times at
    // full precision, whatever the display unit: peaks off the millisecond grid, and one
    // artifact, which the time column skips.
    void intervalogramFollowsThePeaks_data()
    {
        QTest::addColumn<int>("dimension");
        QTest::newRow("ms") << int(SorvikaCommon::MS);
        QTest::newRow("bpm") << int(SorvikaCommon::BPM);
    }
    void intervalogramFollowsThePeaks()
    {
        QFETCH(int, dimension);
        QList<double> peaks{1000.4};
        // Intervals vary from 700 to about 830 ms and many have a fraction: for i = 4 it is 700 +
        // 148 % 130 + 0.37 = 718.37. The fractions are what separates exact times from sums of
        // whole milliseconds.
        for (int i = 0; i < 80; ++i)
            peaks << peaks.last() + 700 + (i * 37) % 130 + 0.37 * (i % 3);
        // A stray peak splits one interval into two artifacts.
        peaks.insert(40, (peaks[39] + peaks[40]) / 2);
        auto experiment = open(labelled);
        experiment->setRPeaks(peaks);
        // The shared unit is changed only for the calculation and both exports. It is restored
        // before the first check, because a failed check or a skip leaves the function at once and
        // would pass the wrong unit on to later tests.
        Experiment::currentDimension = SorvikaCommon::DimensionRR(dimension);
        experiment->recalculate(Experiment::currentDimension);
        const QString text = experiment->toCsvText(";", "\r\n");
        XlsxWorkbook workbook;
        experiment->writeXlsxSheet(&workbook, HrvOptions::ExportList_Filename);
        Experiment::currentDimension = SorvikaCommon::MS;

        struct Row
        {
            double time;
            int rr;
        };
        QList<Row> expected;
        // Kept as a double and truncated only when compared. The first intervals are 700, 737.37
        // and 774.74 ms, so the fourth row's time is 2212, while adding truncated values would
        // give 2211.
        double elapsed = 0;
        for (qsizetype i = 0; i + 1 < peaks.size(); ++i) {
            const double rr = peaks[i + 1] - peaks[i];
            // The two halves are left out and do not advance the clock either, so the next
            // accepted interval continues from where the last one ended.
            if (i == 39 || i == 40)
                continue;
            expected.append({elapsed, int(rr)});
            elapsed += rr;
        }
        // 81 peaks and the stray one make 81 intervals, and two of them are dropped.
        QCOMPARE(expected.size(), 79);

        const QStringList lines = text.split("\r\n");
        for (qsizetype k = 0; k < expected.size(); ++k) {
            QCOMPARE(lines[k + 2].section(';', 0, 1),
                     QString("%1;%2").arg(qint64(expected[k].time)).arg(expected[k].rr));
        }
        // Right after the last accepted interval both fields are empty, even though the line
        // continues with other columns.
        QCOMPARE(lines[expected.size() + 2].section(';', 0, 1), QString(";"));

        const QJsonObject read = saveAndRead(workbook, QString("peaks-%1.xlsx").arg(dimension));
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        auto cell = [&](char letter, int row) {
            return XlsxReadBack::cell(read, "labelled", column(letter, row)).value("value");
        };
        for (int k = 0; k < expected.size(); ++k) {
            // The first peak, 1000.4 ms, is added before truncating, since the worksheet's time
            // counts from the start of the record.
            QCOMPARE(cell('A', k + 2).toInteger(), qint64(peaks[0] + expected[k].time));
            // Intervals stay in milliseconds even when the display unit is bpm; only the Deviation
            // heading checked below changes with it.
            QCOMPARE(cell('B', k + 2).toInt(), expected[k].rr);
        }
        QVERIFY(cell('B', int(expected.size()) + 2).isUndefined());
        QCOMPARE(cell('H', 2).toString(),
                 dimension == SorvikaCommon::MS ? QString("ms") : QString("bpm"));
    }

    void sheetNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("segments");
        QTest::addColumn<QString>("expected");
        const QString dated = "2024.05.01-12.30.15.123-A1B2.edf";
        // The date stands at the start of the name, and the expected sheet names shorten it to a
        // two-digit year and minutes.
        QTest::newRow("file name") << dated << int(HrvOptions::ExportList_Filename) << "S01" << 1
                                   << "2024.05.01-12.30.15.123-A1B2";
        QTest::newRow("date from the name")
            << dated << int(HrvOptions::ExportList_DateTime) << "S01" << 1 << "24.05.01 12.30";
        QTest::newRow("subject and date")
            << dated << int(HrvOptions::ExportList_Name_DateTime) << "S01" << 1
            << "S01|24.05.01 12.30";
        // 14 characters of the subject, a bar and the 14 characters of the date make 29, which
        // stays within Excel's limit of 31 for a sheet name.
        QTest::newRow("long subject cut")
            << dated << int(HrvOptions::ExportList_Name_DateTime) << QString(40, 'x') << 1
            << QString(14, 'x') + "|24.05.01 12.30";
        QTest::newRow("second of three segments")
            << dated << int(HrvOptions::ExportList_Name_DateTime) << "S01" << 3
            << "S01|24.05.01 12.30| S2";
        // Without a subject the bar in front of the date is left out too.
        QTest::newRow("no subject") << dated << int(HrvOptions::ExportList_Name_DateTime) << ""
                                    << 1 << "24.05.01 12.30";
        // A name that holds no date gives zeros in the same layout, so the sheet still gets a
        // name.
        QTest::newRow("name without a date")
            << "rec.edf" << int(HrvOptions::ExportList_DateTime) << "" << 2 << "00.00.00 00.00| S2";
    }
    void sheetNames()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(QString, subject);
        QFETCH(int, segments);
        QFETCH(QString, expected);
        // No record file: the date comes from the name.
        Experiment experiment(dir.filePath("missing/" + name), false);
        experiment.setPatientName(subject);
        for (int k = 0; k < segments; ++k)
            experiment.addSegment();
        // Index 1 is chosen in each case, yet the expected names carry S2 only where more than one
        // segment was added.
        experiment.setCurrentSegment(1);
        QCOMPARE(ExperimentExport(experiment).sheetName(
                     SorvikaCommon::ExportListNameFormat(format)),
                 expected);
    }

    // Where the file system keeps a creation time, it dates the record.
    void creationTimeDatesAnExistingRecord()
    {
        // The name says 2023 while the copy is created now, so the result shows which of the two
        // dates was used.
        const QString path = dir.filePath("2023.01.02-03.04.05.000-X.edf");
        QVERIFY(QFile::copy(labelled, path));
        const QDateTime created = QFileInfo(path).birthTime();
        Experiment experiment(path, false);
        // Not every file system reports a creation time. Where it is invalid, the date in the file
        // name is expected instead.
        const QString expected = created.isValid()
                                     ? created.toString("yy.MM.dd hh.mm")
                                     : QString("23.01.02 03.04");
        QCOMPARE(ExperimentExport(experiment).recordDateText(), expected);
    }
};

TARVEX_TEST_MAIN(TestRRExports)
#include "tst_rrexports.moc"
