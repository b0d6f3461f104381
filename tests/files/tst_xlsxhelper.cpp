/*
 * Exercises the export of tables, table widgets and workbooks to XLSX files and CSV text. CSV
 * results are compared as exact bytes or strings. Workbooks are inspected in memory, or saved and
 * read back through an outside reader, in which case the test is skipped if that reader fails. One
 * small table widget, with a decimal comma, a word and a missing item, feeds the header, saving
 * and tooltip tests, which change its headers before exporting.
 */
#include "core/text/TextHelper.h"
#include "files/export/XLSXHelper.h"
#include "support/DecimalCommaChild.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/XlsxReadBack.h"

#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

// The export helper: tables and table widgets to workbooks and CSV text, the header
// placement, number conversion and transposition, read back by openpyxl where it matters.
class TestXlsxHelper : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // UTF-8 byte order mark, expected at the start of each CSV file but not in text returned as a
    // string.
    const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");

    // A 2 x 2 table with header items on both sides.
    static std::unique_ptr<QTableWidget> smallTable()
    {
        // The table owns the items handed to it. Cell (1, 1) deliberately gets none, so the tests
        // also cover a null item, which must export as blank.
        auto table = std::make_unique<QTableWidget>(2, 2);
        table->setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("Mean")));
        table->setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral("SD")));
        table->setVerticalHeaderItem(0, new QTableWidgetItem(QStringLiteral("HR")));
        table->setVerticalHeaderItem(1, new QTableWidgetItem(QStringLiteral("RR")));
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("3,5")));
        table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("n/a")));
        table->setItem(1, 0, new QTableWidgetItem(QStringLiteral("812")));
        return table;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void convertsItemTextsToNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<QVariant>("expected");
        // Comma and point both count as the decimal sign. Text that is no number comes back
        // unchanged as a string, so 1.2.3 is neither cut to 1.2 nor turned into 0.
        QTest::newRow("decimal comma") << "3,5" << true << QVariant(3.5);
        QTest::newRow("decimal point") << "-0.25" << true << QVariant(-0.25);
        QTest::newRow("two points") << "1.2.3" << false << QVariant(QStringLiteral("1.2.3"));
        QTest::newRow("word") << "abc" << false << QVariant(QStringLiteral("abc"));
        QTest::newRow("empty") << "" << false << QVariant(QString());
    }

    void convertsItemTextsToNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(QVariant, expected);
        QTableWidgetItem item(text);
        const QVariant value = XLSXHelper::convertItemToNumber(&item);
        // The type is checked apart from the value, so that a number left as text cannot pass as
        // converted.
        QCOMPARE(value.typeId() == QMetaType::Double, isNumber);
        QCOMPARE(value, expected);
        // A missing item gives an empty string rather than an invalid QVariant.
        QCOMPARE(XLSXHelper::convertItemToNumber(nullptr), QVariant(QString()));
    }

    void transposesRaggedTables()
    {
        const XlsxTable table{{1, 2, 3}, {4}};
        // The longest row sets the number of result rows, here three. The short row {4} has
        // nothing for columns two and three, so empty strings fill those places and each result
        // row has two entries.
        const XlsxTable expected{{1, 4}, {2, QString()}, {3, QString()}};
        QCOMPARE(XLSXHelper::transpose(table), expected);
        QVERIFY(XLSXHelper::transpose({}).isEmpty());
    }

    void writesCsvTextWithItsOwnEncoding()
    {
        QTextCodec* before = QTextCodec::codecForLocale();
        const QString path = dir.filePath(QStringLiteral("table.csv"));
        QVERIFY(XLSXHelper::dataToCSV(XlsxTable{{1, 2}, {3}}, path, QStringLiteral("S"),
                                      QStringLiteral(";"), QStringLiteral("\r\n")));
        // The title takes the first line, each cell is followed by a separator, even the last, and
        // two extra line breaks close the table. A short row is not padded: {3} gives just 3; in a
        // table two columns wide.
        QCOMPARE(TestFiles::read(path), bom + "S\r\n1;2;\r\n3;\r\n\r\n\r\n");
        // Nothing process-wide is touched.
        QCOMPARE(QTextCodec::codecForLocale(), before);

        // Named tables follow the same pattern one after another, with the name as title. Table B
        // has no rows and still gets its name and closing breaks. The path is the one used above,
        // so the comparison also shows that the old content is replaced.
        QVERIFY(XLSXHelper::dataToCSV(
            XlsxNamedTables{{"Ä", {{QStringLiteral("ü"), 1.5}}}, {"B", {}}}, path, "\t", "\n"));
        QCOMPARE(TestFiles::read(path), bom + "\xC3\x84\n\xC3\xBC\t1.5\t\n\n\nB\n\n\n");
        // The folder is not created on demand, so the call has to report failure.
        QVERIFY(!XLSXHelper::dataToCSV(XlsxTable{{1}},
                                       dir.filePath(QStringLiteral("missing/x.csv")), "S", ";",
                                       "\n"));
    }

    void writesNamedSheetsToAWorkbook()
    {
        const QString empty = dir.filePath(QStringLiteral("empty.xlsx"));
        // Without any table there is nothing to make a sheet from, so the call fails and must not
        // leave a file behind.
        QVERIFY(!XLSXHelper::dataToXLSX(XlsxNamedTables(), empty));
        QVERIFY(!QFile::exists(empty));

        const QString path = dir.filePath(QStringLiteral("sheets.xlsx"));
        // Two tables share a name on purpose, as sheet names in a workbook must be unique: the
        // second becomes "Данные (2)". The text =1 checks that a string starting with an equals
        // sign is not stored as a formula.
        QVERIFY(XLSXHelper::dataToXLSX(
            XlsxNamedTables{{"Данные", {{"Period", "Alpha, %"}, {1, 12.5}, {2, QString("=1")}}},
                            {"Данные", {{"second sheet of that name"}}},
                            {"Определения", {{"a", "b"}}}},
            path));
        // The outcome is judged outside the lambda, because QSKIP would leave only the lambda and
        // not the test. An empty object stands for a failed read.
        const QJsonObject read = [&] {
            QJsonObject workbook;
            QString reason;
            XlsxReadBack::read(path, workbook, reason);
            return workbook;
        }();
        if (read.isEmpty())
            QSKIP("openpyxl is not available");
        QCOMPARE(read.value("active").toString(), QStringLiteral("Данные"));
        QStringList names;
        for (const QJsonValue& sheet : read.value("sheets").toArray())
            names << sheet.toObject().value("name").toString();
        QCOMPARE(names, QStringList({"Данные", "Данные (2)", "Определения"}));
        // The table's name goes to the sheet tab and not into a cell, so its first row is row 1
        // and 12.5 lands in B2.
        QCOMPARE(XlsxReadBack::cell(read, "Данные", "B2").value("value").toDouble(), 12.5);
        QCOMPARE(XlsxReadBack::cell(read, "Данные", "B3").value("value").toString(), QString("=1"));
        // Type s marks a string cell, where a formula would be reported differently.
        QCOMPARE(XlsxReadBack::cell(read, "Данные", "B3").value("type").toString(), QString("s"));
        QVERIFY(XlsxReadBack::sheet(read, "Данные").value("widths").toObject().contains("B"));
    }

    void placesTableHeaders_data()
    {
        QTest::addColumn<bool>("rowHeaders");
        QTest::addColumn<bool>("columnHeaders");
        QTest::addColumn<QStringList>("cells");
        // Addresses and values: the cell at (row, column) written, in row order.
        QTest::newRow("both") << true << true
                              << QStringList({"1,2=Mean", "1,3=SD", "2,1=HR", "2,2=3.5", "2,3=n/a",
                                              "3,1=RR", "3,2=812"});
        QTest::newRow("column headers only")
            << false << true
            << QStringList({"1,1=Mean", "1,2=SD", "2,1=3.5", "2,2=n/a", "3,1=812"});
        QTest::newRow("none") << false << false
                              << QStringList({"1,1=3.5", "1,2=n/a", "2,1=812"});
    }

    void placesTableHeaders()
    {
        QFETCH(bool, rowHeaders);
        QFETCH(bool, columnHeaders);
        QFETCH(QStringList, cells);
        auto table = smallTable();
        // Here the enabled state of a header decides whether it is exported, whereas the CSV
        // string test below switches visibility.
        table->verticalHeader()->setEnabled(rowHeaders);
        table->horizontalHeader()->setEnabled(columnHeaders);
        int rows = 0;
        const auto book = XLSXHelper::tableToXLSX(table.get(), QStringLiteral("Data"), true, &rows);
        // The count is 3 in each case, even with both headers off, when the last filled row is 2.
        QCOMPARE(rows, 3);
        const XlsxSheet* sheet = book->sheet(QStringLiteral("Data"));
        QVERIFY(sheet);
        QStringList written;
        // Rows and columns count from 1. The scan covers the used range row by row, which gives
        // the order of the expected list.
        const XlsxRange used = sheet->dimension();
        for (int r = 1; r <= used.lastRow; ++r)
            for (int c = 1; c <= used.lastColumn; ++c)
                if (sheet->cellAt(r, c).isValid())
                    written << QStringLiteral("%1,%2=%3").arg(r).arg(c).arg(
                        sheet->cellAt(r, c).toString());
        QCOMPARE(written, cells);
        // The flags add as 0 or 1 and point to the first data cell: row 2, column 1 with column
        // headers only. It held the text 3,5 and must now be a double, which the string comparison
        // above cannot tell.
        QCOMPARE(sheet->cellAt(1 + columnHeaders, 1 + rowHeaders).typeId(),
                 int(QMetaType::Double));
        QVERIFY(sheet->columnWidth(1) > 0);
    }

    void savesATableWidget()
    {
        auto table = smallTable();
        const QString path = dir.filePath(QStringLiteral("table.xlsx"));
        QVERIFY(XLSXHelper::saveTableToXLSX(table.get(), path, QStringLiteral("Data"), true));
        // This refused call names the file just saved. The cells read back below show that it left
        // that file intact.
        QVERIFY(!XLSXHelper::saveTableToXLSX(nullptr, path, QStringLiteral("Data"), true));
        QVERIFY(!XLSXHelper::saveTableToXLSX(table.get(), dir.filePath("no/x.xlsx"), "Data", true));
        QJsonObject read;
        QString reason;
        if (!XlsxReadBack::read(path, read, reason))
            QSKIP(qPrintable(reason));
        // Both headers are enabled by default, so the data starts at B2, below the column names
        // and right of the row names.
        QCOMPARE(XlsxReadBack::cell(read, "Data", "B2").value("value").toDouble(), 3.5);
        QCOMPARE(XlsxReadBack::cell(read, "Data", "C1").value("value").toString(), QString("SD"));
        QCOMPARE(XlsxReadBack::cell(read, "Data", "A3").value("value").toString(), QString("RR"));
    }

    void tableTextFollowsTheShownHeaders_data()
    {
        QTest::addColumn<bool>("rowHeaders");
        QTest::addColumn<bool>("columnHeaders");
        QTest::addColumn<QString>("expected");
        // Unlike the CSV files above, lines end without a separator. The one after 812 is there
        // because the missing item leaves an empty last field.
        QTest::newRow("both shown") << true << true
                                    << QString(";Mean;SD\r\nHR;3.5;n/a\r\nRR;812;\r\n");
        QTest::newRow("column headers only") << false << true
                                             << QString("Mean;SD\r\n3.5;n/a\r\n812;\r\n");
        // Row headers are written only together with column headers, so this text holds the data
        // alone.
        QTest::newRow("row headers without column headers")
            << true << false << QString("3.5;n/a\r\n812;\r\n");
    }

    void tableTextFollowsTheShownHeaders()
    {
        QFETCH(bool, rowHeaders);
        QFETCH(bool, columnHeaders);
        QFETCH(QString, expected);
        auto table = smallTable();
        table->verticalHeader()->setVisible(rowHeaders);
        table->horizontalHeader()->setVisible(columnHeaders);
        // The table need not be on screen.
        QCOMPARE(XLSXHelper::tableToCSVString(table.get(), true, ";", "\r\n"), expected);
        // In a table that is not shown, isVisible() is false for the headers too. The text must
        // therefore depend on whether a header was hidden explicitly, and be the same before and
        // after show().
        table->show();
        QCOMPARE(XLSXHelper::tableToCSVString(table.get(), true, ";", "\r\n"), expected);
        QVERIFY(XLSXHelper::tableToCSVString(nullptr, true, ";", "\r\n").isEmpty());
    }

    void workbookToCsvUsesTheSystemSeparator()
    {
        // The first pass has this test run again under a decimal comma, and active() keeps that
        // run from starting another. The string repeats the method's name, so both must be renamed
        // together. Afterwards the checks below run in either setting.
        if (!DecimalCommaChild::active()) {
            QString output;
            if (!DecimalCommaChild::run({QStringLiteral("workbookToCsvUsesTheSystemSeparator")},
                                        &output))
                QFAIL(qPrintable(output));
        } else {
            QCOMPARE(TextHelper::numDecimalSeparator(), QStringLiteral(","));
        }
        XlsxWorkbook book;
        XlsxSheet* first = book.addSheet(QStringLiteral("One"));
        first->write(1, 1, 1.25);
        first->write(1, 3, QStringLiteral("1.5 as text"));
        first->write(2, 2, 7);
        book.addSheet(QStringLiteral("Empty"));
        const QString path = dir.filePath(QStringLiteral("book.csv"));
        QVERIFY(XLSXHelper::saveXLSXtoCSV(&book, path, ";", "\n"));
        QVERIFY(!XLSXHelper::saveXLSXtoCSV(nullptr, path, ";", "\n"));
        // Each sheet gives its name, a blank line, its rows and two more breaks, so an empty sheet
        // still leaves four breaks. Rows are padded to the widest one: 7 in column 2 of 3 becomes
        // ;7;;. Only the number 1.25 takes the system's separator, while the point in the text
        // cell stays.
        const QString expected = QStringLiteral("One\n\n%1;;1.5 as text;\n;7;;\n\n\nEmpty\n\n\n\n")
                                     .arg(DecimalCommaChild::withSystemSeparator("1.25"));
        QCOMPARE(TestFiles::read(path), bom + expected.toUtf8());
    }

    void headerTooltipsMakeAKeyValueSheet()
    {
        auto table = smallTable();
        table->horizontalHeaderItem(0)->setToolTip(QStringLiteral("Mean heart rate"));
        // A column without a tooltip is left out, so SD gives no row.
        table->horizontalHeaderItem(1)->setToolTip(QString());
        const XlsxKeyValueRows expected{{"Mean", "Mean heart rate"}};
        QCOMPARE(XLSXHelper::tableHeaderTooltips(table.get()), expected);
        QVERIFY(XLSXHelper::tableHeaderTooltips(nullptr).isEmpty());

        XlsxWorkbook book;
        // With either the table or the workbook missing, no sheet may be added, not even an empty
        // one.
        XLSXHelper::tableHeaderTooltipsToXLSX(&book, QStringLiteral("Definitions"), nullptr);
        XLSXHelper::tableHeaderTooltipsToXLSX(nullptr, QStringLiteral("Definitions"), table.get());
        QCOMPARE(book.sheetCount(), 0);
        XLSXHelper::tableHeaderTooltipsToXLSX(&book, QStringLiteral("Definitions"), table.get());
        XLSXHelper::fillSheet(&book, QStringLiteral("Bands"), {{"LF", "0.04-0.15 Hz"}, {"HF", ""}});
        QCOMPARE(book.sheetNames(), QStringList({"Definitions", "Bands"}));
        const XlsxSheet* bands = book.sheet(QStringLiteral("Bands"));
        QCOMPARE(bands->cellAt(1, 2), QVariant(QStringLiteral("0.04-0.15 Hz")));
        // fillSheet() writes keys to column 1 and values to column 2, from row 1 on. A pair with
        // an empty value keeps its row, unlike a header without a tooltip.
        QCOMPARE(bands->cellAt(2, 1), QVariant(QStringLiteral("HF")));
        QCOMPARE(book.sheet(QStringLiteral("Definitions"))->cellAt(1, 2),
                 QVariant(QStringLiteral("Mean heart rate")));
    }
};

TARVEX_TEST_MAIN(TestXlsxHelper)
#include "tst_xlsxhelper.moc"
