/*
 * Builds workbooks in memory, saves them to a temporary folder and compares what comes back with
 * what was put in. The tests of names, ranges and failed saves look at the workbook object and the
 * folder, while those of types, formats and charts pass the saved file to XlsxReadBack and compare
 * the JSON it returns. An empty JSON object means the file could not be read back, so these tests
 * check the save first and skip only afterwards. All saves share one folder, so the tests use
 * different file names.
 */
#include "files/export/XlsxWorkbook.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/XlsxReadBack.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <cmath>

// The workbook layer: valid unique sheet names, cells that keep their types (texts never
// become formulas), formats, column widths and column charts, all read back by openpyxl;
// a failed save reports itself and leaves no partial file.
class TestXlsxWorkbook : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files of earlier tests still lie here when later ones
    // run. Checks that list the folder must allow for them.
    QTemporaryDir dir;

    // The saved workbook as openpyxl reads it; skips the test without python.
    QJsonObject readBack(const QString& path)
    {
        // A failed read only warns here. QSKIP returns from the function it stands in, so the skip
        // itself has to stand in the calling test, which takes an empty object as its sign.
        QJsonObject workbook;
        QString reason;
        if (!XlsxReadBack::read(path, workbook, reason))
            qWarning().noquote() << reason;
        return workbook;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void sheetNamesAreValidAndUnique_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Data" << QStringList() << "Data";
        // One underscore for each character, so the length stays the same: seven forbidden
        // characters between eight letters give seven underscores.
        QTest::newRow("forbidden characters") << "a/b\\c:d*e?f[g]h" << QStringList()
                                              << "a_b_c_d_e_f_g_h";
        QTest::newRow("control character") << "tab\there" << QStringList() << "tab_here";
        // Apostrophes at the ends are dropped, not replaced by underscores.
        QTest::newRow("apostrophes at the ends") << "'quoted'" << QStringList() << "quoted";
        QTest::newRow("empty") << "" << QStringList() << "Sheet1";
        // Shows the order of the steps: dropping the apostrophes leaves nothing, the empty name
        // becomes Sheet1, and only then is it compared with the taken names, which adds the
        // number.
        QTest::newRow("only apostrophes") << "''" << QStringList({"Sheet1"}) << "Sheet1 (2)";
        // 31 characters is the longest sheet name the xlsx format allows, so nine of the 40 are
        // cut.
        QTest::newRow("too long") << QString(40, QLatin1Char('x')) << QStringList()
                                  << QString(31, QLatin1Char('x'));
        // Names clash regardless of case, but the result keeps the spelling that was asked for.
        QTest::newRow("taken in another case") << "data" << QStringList({"Data"}) << "data (2)";
        // The first numbered candidate, Data (2), is taken as well in other letters, so counting
        // goes on to 3.
        QTest::newRow("taken twice") << "Data" << QStringList({"Data", "DATA (2)"}) << "Data (3)";
        // The suffix must fit within the limit too: " (2)" takes four characters, so the name is
        // cut to 27 and 27 + 4 gives 31 again.
        QTest::newRow("long and taken") << QString(31, QLatin1Char('y'))
                                        << QStringList({QString(31, QLatin1Char('y'))})
                                        << QString(27, QLatin1Char('y')) + " (2)";
        // Treated like a taken name although no sheet has it: history is reserved in workbooks, in
        // upper or lower case.
        QTest::newRow("reserved") << "history" << QStringList() << "history (2)";
        // 31 characters, the last one outside the basic plane, is cut before it, not inside.
        QTest::newRow("surrogate pair at the cut")
            << QString(30, QLatin1Char('z')) + QString::fromUtf8("\xF0\x9F\x90\x80") + "!"
            << QStringList() << QString(30, QLatin1Char('z')) + QString::fromUtf8("\xF0\x9F\x90\x80");
        // The apostrophe is character 31 and becomes the last one after the cut, so the ends have
        // to be cleaned after shortening as well. The result is 30 characters long.
        QTest::newRow("cut leaves an apostrophe") << QString(30, QLatin1Char('q')) + "'tail"
                                                  << QStringList() << QString(30, QLatin1Char('q'));
    }

    void sheetNamesAreValidAndUnique()
    {
        QFETCH(QString, wanted);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QCOMPARE(XlsxWorkbook::SheetName(wanted, taken), expected);
    }

    void keepsSheetsCellsAndRanges()
    {
        XlsxWorkbook book;
        QVERIFY(!book.currentSheet());
        // Writing to the book while it has no sheet creates one under the default name, so callers
        // need not call addSheet first.
        QVERIFY(book.write(2, 3, 5));
        QCOMPARE(book.sheetNames(), QStringList({"Sheet1"}));
        XlsxSheet* data = book.addSheet(QStringLiteral("Data"));
        // A clash is no error for addSheet: the sheet is made under a free name, so callers must
        // take the real name from the returned sheet. The earlier pointer is used further below,
        // so adding a sheet must not move the others.
        QCOMPARE(book.addSheet(QStringLiteral("data"))->name(), QString("data (2)"));
        QVERIFY(book.selectSheet(QStringLiteral("DATA")));
        QCOMPARE(book.currentSheet(), data);
        // An unknown name is refused and creates no sheet.
        QVERIFY(!book.selectSheet(QStringLiteral("nothing")));
        QVERIFY(book.hasSheet(QStringLiteral("sheet1")));

        QVERIFY(!data->dimension().isValid());
        QVERIFY(data->write(4, 2, QStringLiteral("x")));
        QVERIFY(data->write(3, 5, 1.5));
        // Rows and columns count from 1 up to and including the maximum. A refused write must
        // leave the used range alone, which the dimension check below would show.
        QVERIFY(!data->write(0, 1, 1));
        QVERIFY(!data->write(1, XlsxSheet::MaximumColumns + 1, 1));
        QVERIFY(!data->write(XlsxSheet::MaximumRows + 1, 1, 1));
        // The order is first row, first column, last row, last column. The cells (4, 2) and (3, 5)
        // span rows 3 to 4 and columns 2 to 5, although no cell lies in the corner (3, 2).
        QCOMPARE(data->dimension(), (XlsxRange{3, 2, 4, 5}));
        QCOMPARE(data->cellAt(3, 5), QVariant(1.5));
        // Inside the used range but never written: an invalid QVariant tells an empty cell from
        // one that holds zero or an empty text.
        QVERIFY(!data->cellAt(3, 4).isValid());
        QVERIFY(!data->cellAt(99, 99).isValid());
    }

    void cellsKeepTheirTypes()
    {
        XlsxWorkbook book;
        XlsxSheet* sheet = book.addSheet(QStringLiteral("Types"));
        // Longer than the 32767 characters an xlsx cell can hold; the text is expected back cut to
        // that length, with the save still succeeding.
        const QString longText(40000, QLatin1Char('L'));
        XlsxFormat bold;
        bold.bold = true;
        sheet->write(1, 1, 3.25);
        sheet->write(2, 1, 7);
        sheet->write(3, 1, QStringLiteral("=SUM(A1:A2)"));
        sheet->write(4, 1, QStringLiteral("12"));
        sheet->write(5, 1, true);
        sheet->write(6, 1, QDate(2024, 2, 29));
        sheet->write(7, 1, QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30)));
        sheet->write(8, 1, QTime(6, 30));
        sheet->write(9, 1, std::nan(""));
        sheet->write(10, 1, -INFINITY);
        sheet->write(11, 1, longText);
        // A format without a text: the cell must still be written for its style, with no value in
        // it.
        sheet->write(12, 1, QString(), bold);
        sheet->write(13, 1, QStringLiteral("Испытуемый <&> \"1\""));
        // Lies before 1900, where the date numbers of a workbook begin, so it cannot be stored as
        // a date number.
        sheet->write(14, 1, QDate(1850, 1, 2));
        const QString path = dir.filePath(QStringLiteral("types.xlsx"));
        QVERIFY2(book.saveAs(path), qPrintable(book.errorString()));

        const QJsonObject read = readBack(path);
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        auto at = [&read](const QString& address) {
            return XlsxReadBack::cell(read, QStringLiteral("Types"), address);
        };
        QCOMPARE(at("A1").value("value").toDouble(), 3.25);
        QCOMPARE(at("A2").value("value").toDouble(), 7.0);
        QCOMPARE(at("A2").value("type").toString(), QString("n"));
        // Texts stay texts, whatever they look like.
        QCOMPARE(at("A3").value("type").toString(), QString("s"));
        // Were it stored as a formula, its type would not be that of a text, and opening the file
        // would calculate it.
        QCOMPARE(at("A3").value("value").toString(), QString("=SUM(A1:A2)"));
        QCOMPARE(at("A4").value("value").toString(), QString("12"));
        QCOMPARE(at("A5").value("value").toBool(), true);
        // A cell date is a day number with a format, so openpyxl gives a date and time back, here
        // midnight.
        QCOMPARE(at("A6").value("value").toString(), QString("2024-02-29T00:00:00"));
        QCOMPARE(at("A7").value("value").toString(), QString("2024-02-29T13:45:30"));
        QCOMPARE(at("A7").value("format").toString(), QString("yyyy-mm-dd hh:mm:ss"));
        QCOMPARE(at("A8").value("value").toString(), QString("06:30:00"));
        // Not a number and infinity are expected as words, since toString() would give an empty
        // string for a JSON number.
        QCOMPARE(at("A9").value("value").toString(), QString("nan"));
        QCOMPARE(at("A10").value("value").toString(), QString("-inf"));
        QCOMPARE(at("A11").value("value").toString(), longText.left(32767));
        // isNull() is false for a missing key, so this also proves that the reader reported the
        // cell.
        QVERIFY(at("A12").value("value").isNull());
        QVERIFY(at("A12").value("bold").toBool());
        QCOMPARE(at("A13").value("value").toString(), QStringLiteral("Испытуемый <&> \"1\""));
        // Comes back as the bare ISO text 1850-01-02, without the midnight part that the real date
        // in A6 has.
        QCOMPARE(at("A14").value("value").toString(), QDate(1850, 1, 2).toString(Qt::ISODate));
    }

    void formatsWidthsAndTheOpeningSheet()
    {
        XlsxWorkbook book;
        XlsxSheet* first = book.addSheet(QStringLiteral("First"));
        XlsxSheet* second = book.addSheet(QStringLiteral("Second"));
        XlsxFormat styled;
        styled.bold = true;
        styled.numberFormat = QStringLiteral("0.000");
        styled.fillColor = QColor(0x12, 0x34, 0x56);
        second->write(1, 1, 2.5, styled);
        second->write(1, 2, QStringLiteral("short"));
        second->write(2, 2, QStringLiteral("a much longer text\nwith two lines"));
        second->write(1, 3, QStringLiteral("short"), styled);
        second->autosizeColumnWidth();
        // Column 5 has no cells, so this checks that a width set by hand reaches the file without
        // any content. It comes back under the letter E.
        second->setColumnWidth(5, 30);
        first->write(1, 1, QStringLiteral("first"));
        // The selected sheet is the one the file opens with, even though First was added first and
        // written to last.
        QVERIFY(book.selectSheet(QStringLiteral("Second")));
        const QString path = dir.filePath(QStringLiteral("formats.xlsx"));
        QVERIFY(book.saveAs(path));

        const QJsonObject read = readBack(path);
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        QCOMPARE(read.value("active").toString(), QString("Second"));
        const QJsonArray sheets = read.value("sheets").toArray();
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets[0].toObject().value("name").toString(), QString("First"));
        const QJsonObject a1 = XlsxReadBack::cell(read, "Second", "A1");
        QVERIFY(a1.value("bold").toBool());
        QCOMPARE(a1.value("format").toString(), QString("0.000"));
        // The red, green and blue parts 0x12, 0x34 and 0x56 in a row as hexadecimal digits.
        QCOMPARE(a1.value("fill").toString(), QString("123456"));
        const QJsonObject widths = XlsxReadBack::sheet(read, "Second").value("widths").toObject();
        // The longest line decides; bold text needs more room than plain text.
        QVERIFY(widths.value("B").toDouble() > widths.value("C").toDouble());
        // Column C holds the same word in bold, so it must be at least as wide as the plain text;
        // 0.01 leaves room for rounding.
        QVERIFY(widths.value("C").toDouble() > XlsxSheet::TextWidth("short", XlsxFormat()) - 0.01);
        // The file stores a width with the cell margin of under a character added.
        auto near = [](double stored, double width) { return stored >= width && stored < width + 1; };
        // The cell has two lines and the first is the longer one. Measuring the whole text as a
        // single line would give a width far above this.
        QVERIFY(near(widths.value("B").toDouble(), XlsxSheet::TextWidth("a much longer text", {})));
        QVERIFY(near(widths.value("E").toDouble(), 30.0));
        // Column D was neither written nor sized, so it must have no width of its own.
        QVERIFY(!widths.contains("D"));
    }

    void columnChartsReferToTheirSheet()
    {
        XlsxWorkbook book;
        XlsxSheet* sheet = book.addSheet(QStringLiteral("RR spectrum"));
        for (int r = 2; r <= 6; ++r) {
            sheet->write(r, 1, QStringLiteral("band %1").arg(r));
            sheet->write(r, 2, r * 1.5);
        }
        XlsxColumnChart chart;
        chart.title = QStringLiteral("=Spectrum");
        chart.row = 3;
        chart.column = 14;
        chart.width = 700;
        chart.height = 300;
        // First the range of the categories, then that of the values, both as first row, first
        // column, last row, last column: {2, 1, 6, 1} is A2 to A6.
        chart.series.append({QStringLiteral("Values"), {2, 1, 6, 1}, {2, 2, 6, 2}});
        sheet->insertChart(chart);
        // Its list of series is not empty, only the ranges in it are, so counting the series would
        // not be enough to leave this chart out.
        XlsxColumnChart empty;
        empty.series.append({QString(), {}, {}});
        sheet->insertChart(empty);
        const QString path = dir.filePath(QStringLiteral("chart.xlsx"));
        QVERIFY2(book.saveAs(path), qPrintable(book.errorString()));

        const QJsonObject read = readBack(path);
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        const QJsonArray charts = XlsxReadBack::sheet(read, "RR spectrum").value("charts").toArray();
        // The chart without values is left out.
        QCOMPARE(charts.size(), 1);
        const QJsonObject read0 = charts[0].toObject();
        QCOMPARE(read0.value("type").toString(), QString("col"));
        // A title is text: one that looks like a reference is kept from being one.
        QCOMPARE(read0.value("title").toString(), QString(" =Spectrum"));
        // The file counts the anchor from 0 and the chart from 1: row 3 is stored as 2, column 14
        // as 13.
        QCOMPARE(read0.value("row").toInt(), 2);
        QCOMPARE(read0.value("column").toInt(), 13);
        const QJsonObject series = read0.value("series").toArray().at(0).toObject();
        // The sheet name contains a space, so the reference is valid only with the name in single
        // quotes.
        QCOMPARE(series.value("values").toString(), QString("'RR spectrum'!$B$2:$B$6"));
        QCOMPARE(series.value("categories").toString(), QString("'RR spectrum'!$A$2:$A$6"));
        QCOMPARE(series.value("name").toString(), QString("Values"));
    }

    void failedSaveReportsAndWritesNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("missing folder") << "no/such/folder/book.xlsx";
        QTest::newRow("a folder in the way") << "folder.xlsx";
    }

    void failedSaveReportsAndWritesNothing()
    {
        QFETCH(QString, target);
        // Runs for both rows; mkpath also succeeds when the folder is already there.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.xlsx")));
        const QString path = dir.filePath(target);
        XlsxWorkbook book;
        book.write(1, 1, 1);
        QVERIFY(!book.saveAs(path));
        QVERIFY(book.errorString().contains(path));
        // Asks for a file and not for mere existence, because in the second case the path does
        // exist, as a folder.
        QVERIFY(!QFileInfo(path).isFile());
        // Looks for leftovers named after the target with a further suffix. Finished books of
        // other tests end in .xlsx and do not match.
        QVERIFY(QDir(dir.path()).entryList({"*.xlsx.*"}, QDir::Files).isEmpty());
    }

    void saveReplacesAnExistingFile()
    {
        const QString path = dir.filePath(QStringLiteral("replace.xlsx"));
        QVERIFY(TestFiles::write(path, "old"));
        XlsxWorkbook book;
        book.write(1, 1, QStringLiteral("new"));
        QVERIFY(book.saveAs(path));
        // An xlsx file is a zip archive, which starts with PK, so the old content must be gone
        // from the first byte on.
        QVERIFY(TestFiles::read(path).startsWith("PK"));
        // A workbook without sheets still makes a file that opens.
        const QString empty = dir.filePath(QStringLiteral("empty.xlsx"));
        QVERIFY(XlsxWorkbook().saveAs(empty));
        const QJsonObject read = readBack(empty);
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        // A workbook needs at least one sheet to be valid, so saving an empty one has to supply
        // it.
        QCOMPARE(read.value("sheets").toArray().size(), 1);
    }
};

TARVEX_TEST_MAIN(TestXlsxWorkbook)
#include "tst_xlsxworkbook.moc"
