/*
 * Saves and loads NumericTableCSV tables, writes with CSVWriter, and compares file bytes or
 * reloaded cells with fixed expectations. The second argument of save picks semicolon text (true)
 * or a binary layout (false): a [Binary] line, lines of names, types and sizes, then rows without
 * separators. Init gives each test and each data row a new folder. Numbers in table text follow
 * the system's decimal separator, so those expectations go through withSystemSeparator, while
 * CSVWriter keeps to "." everywhere. Tests that depend on this are run once more through
 * DecimalCommaChild, where the separator must be a comma.
 */
#include "support/DecimalCommaChild.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "core/csv/CSVWriter.h"
#include "core/csv/NumericTableCSV.h"
#include "core/text/TextHelper.h"

#include <QDataStream>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

using Table = NumericTableCSV;

namespace {

// The rhythm-table layout: time in ms, two value columns with two decimals.
void makeRhythmTable(Table& table)
{
    // Names have to exist before a format is set by name: an unknown name is filed under index -1
    // and reaches no column, as setValueGrowsTable shows.
    table.setHeaders({"time", "Alpha", "Beta"});
    table.setCellFormat(0, Table::CellNumberFormat_Int64);
    table.setCellFormat("Alpha", Table::CellNumberFormat_Double_2precision);
    table.setCellFormat("Beta", Table::CellNumberFormat_Double_2precision);
}

} // namespace

class TestCsv : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QString root;

private slots:
    void init()
    {
        // Assigning the new folder destroys the previous QTemporaryDir, which removes the files of
        // the test before.
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        root = tmp->path() + QLatin1Char('/');
    }

    void textFormatWorkedExample()
    {
        // Proves that the child really runs with a comma; without it the child could pass while
        // testing nothing new.
        if (DecimalCommaChild::active())
            QCOMPARE(TextHelper::numDecimalSeparator(), QStringLiteral(","));
        Table table;
        makeRhythmTable(table);
        const QList<QList<double>> rows{{1000, 12.5, 0.25}, {2000, 7, 3.14159}};
        // setValue takes the row first, whereas valueAt and doubleValueAt take the column first.
        // Both are ints, so the compiler does not notice a swap.
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < 3; ++c)
                table.setValue(r, c, rows[r][c]);
        // Neither "sub" nor "sub/dir" exists yet, so save has to create the folders.
        QVERIFY(table.save(root + "sub/dir/r.zmd", true));
        // Every line, the header included, ends with a semicolon before the line feed. 3.14159 is
        // rounded to 3.14, and 7 is padded to 7.00.
        const QString expected = "time;Alpha;Beta;\n" + DecimalCommaChild::withSystemSeparator("1000;12.50;0.25;\n")
                                 + DecimalCommaChild::withSystemSeparator("2000;7.00;3.14;\n");
        QCOMPARE(QString::fromUtf8(TestFiles::read(root + "sub/dir/r.zmd")), expected);
    }

    void cellTextByFormat_data()
    {
        // The number is cast to CellNumberFormat in the test; -1 means that no format is set at
        // all.
        QTest::addColumn<int>("format");
        QTest::addColumn<QVariant>("cell");
        QTest::addColumn<QString>("expected");
        QTest::newRow("int8") << 1 << QVariant(12) << "12";
        QTest::newRow("int16 negative") << 2 << QVariant(-300) << "-300";
        QTest::newRow("int32 from text") << 3 << QVariant("42") << "42";
        QTest::newRow("int64 large") << 4 << QVariant(qlonglong(5000000000)) << "5000000000";
        QTest::newRow("1 decimal") << 5 << QVariant(2.26) << "2.3";
        QTest::newRow("2 decimals") << 6 << QVariant(7) << "7.00";
        QTest::newRow("3 decimals") << 7 << QVariant(1.0) << "1.000";
        QTest::newRow("text unchanged") << 13 << QVariant("a.b c") << "a.b c";
        // The general format keeps six significant digits and changes to an exponent for large
        // values, so 1234567 loses its last digit.
        QTest::newRow("general") << 0 << QVariant(1234567.0) << "1.23457e+06";
        QTest::newRow("unnamed value is general") << 9 << QVariant(0.125) << "0.125";
        QTest::newRow("no format is general") << -1 << QVariant(2.5) << "2.5";
    }
    void cellTextByFormat()
    {
        QFETCH(int, format);
        QFETCH(QVariant, cell);
        QFETCH(QString, expected);
        Table table;
        table.setHeaders({"c"});
        if (format >= 0)
            table.setCellFormat(0, Table::CellNumberFormat(format));
        table.setValue(0, 0, cell);
        QVERIFY(table.save(root + "t.csv", true));
        // A text cell keeps its "." under a comma system too, so format 13 is compared without the
        // separator change.
        QCOMPARE(QString::fromUtf8(TestFiles::read(root + "t.csv")),
                 "c;\n" + (format == 13 ? expected : DecimalCommaChild::withSystemSeparator(expected)) + ";\n");
    }

    void textRoundTrip()
    {
        Table table;
        makeRhythmTable(table);
        // New headers keep the formats set before them: Beta still comes back with two decimals
        // below. Only the added fourth column needs its own.
        table.setHeaders({"time", "Alpha", "Beta", "Note"});
        table.setCellFormat(3, Table::CellNumberFormat_Text);
        for (int r = 0; r < 50; ++r) {
            table.setValue(r, 0, qlonglong(r) * 250);
            table.setValue(r, 1, r * 1.25 - 20);
            table.setValue(r, 2, 1.0 / (r + 1));
            table.setValue(r, "Note", QStringLiteral("n%1").arg(r));
        }
        QVERIFY(table.save(root + "rt.csv", true));

        Table loaded;
        QVERIFY(loaded.load(root + "rt.csv"));
        QCOMPARE(loaded.currentFilePath(), root + "rt.csv");
        QCOMPARE(loaded.headerCount(), 4);
        QCOMPARE(loaded.columnIndex("Note"), 3);
        QCOMPARE(loaded.count(), 50);
        for (int r = 0; r < 50; ++r) {
            QCOMPARE(loaded.valueAt(0, r).toLongLong(), qlonglong(r) * 250);
            // These values are multiples of 0.25, so two decimals hold them exactly and the
            // comparison needs no tolerance.
            QCOMPARE(loaded.doubleValueAt("Alpha", r), r * 1.25 - 20);
            // Row 2 stores 1/3 as 0.33. Row 7 is the tie 0.125, expected as 0.13 because
            // std::round goes away from zero.
            QCOMPARE(loaded.doubleValueAt("Beta", r), std::round(100.0 / (r + 1)) / 100);
            QCOMPARE(loaded.valueAt("Note", r).toString(), QStringLiteral("n%1").arg(r));
        }
        // Loaded cells are text; numeric reads convert them.
        QCOMPARE(loaded.valueAt(1, 0).typeId(), QMetaType::QString);
    }

    void binaryRoundTrip_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("typeName");
        QTest::addColumn<int>("bytes");
        // The file names a storage type, not a format, so several formats share one type and the
        // format read back can differ from the one set.
        QTest::addColumn<int>("formatBack");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("valueBack");
        QTest::newRow("double") << 0 << QByteArray("double") << 8 << 0 << QVariant(0.1) << QVariant(0.1);
        QTest::newRow("int8") << 1 << QByteArray("int8") << 1 << 1 << QVariant(-100) << QVariant(-100);
        QTest::newRow("int16") << 2 << QByteArray("int16") << 2 << 2 << QVariant(-30000) << QVariant(-30000);
        QTest::newRow("int32") << 3 << QByteArray("int32") << 4 << 3 << QVariant(-2000000000)
                               << QVariant(-2000000000);
        QTest::newRow("int64") << 4 << QByteArray("int64") << 8 << 4
                               << QVariant(qlonglong(-5000000000)) << QVariant(qlonglong(-5000000000));
        // One and two decimals are both stored as float and both come back as format 6. The value
        // returns as 0.1f, since the extra digits of the double are lost.
        QTest::newRow("1 decimal as float") << 5 << QByteArray("float") << 4 << 6 << QVariant(0.1)
                                            << QVariant(0.1f);
        QTest::newRow("2 decimals as float") << 6 << QByteArray("float") << 4 << 6 << QVariant(2.5)
                                             << QVariant(2.5f);
        QTest::newRow("3 decimals as double") << 7 << QByteArray("double") << 8 << 0 << QVariant(0.3)
                                              << QVariant(0.3);
        // The text is converted to a number on saving, so it comes back as the double 1.5 with the
        // general format 0.
        QTest::newRow("text as double") << 13 << QByteArray("double") << 8 << 0 << QVariant("1.5")
                                        << QVariant(1.5);
    }
    void binaryRoundTrip()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, typeName);
        QFETCH(int, bytes);
        QFETCH(int, formatBack);
        QFETCH(QVariant, value);
        QFETCH(QVariant, valueBack);

        Table table;
        table.setHeaders({"time", "v"});
        table.setCellFormat(0, Table::CellNumberFormat_Int64);
        table.setCellFormat(1, Table::CellNumberFormat(format));
        for (int r = 0; r < 3; ++r) {
            table.setValue(r, 0, qlonglong(r) * 1000);
            table.setValue(r, 1, value);
        }
        QVERIFY(table.save(root + "b.dat", false));

        // For the int8 row this gives "[Binary]", "time;v;", "int64;int8;" and "8;1;", each closed
        // by a line feed.
        const QByteArray header = "[Binary]\ntime;v;\nint64;" + typeName + ";\n8;"
                                  + QByteArray::number(bytes) + ";\n";
        const QByteArray content = TestFiles::read(root + "b.dat");
        QVERIFY(content.startsWith(header));
        // Rows are packed without padding or separators: with int8, three rows take 3 * (8 + 1) =
        // 27 bytes.
        QCOMPARE(content.size(), header.size() + 3 * (8 + bytes));

        Table loaded;
        QVERIFY(loaded.load(root + "b.dat"));
        QCOMPARE(loaded.headerCount(), 2);
        QCOMPARE(loaded.count(), 3);
        QCOMPARE(loaded.cellFormats().value(0), Table::CellNumberFormat_Int64);
        QCOMPARE(int(loaded.cellFormats().value(1)), formatBack);
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(loaded.valueAt(0, r), QVariant(qlonglong(r) * 1000));
            QCOMPARE(loaded.valueAt(1, r), valueBack);
        }
    }

    void binaryIsBigEndian()
    {
        Table table;
        table.setHeaders({"a", "b"});
        table.setCellFormat(0, Table::CellNumberFormat_Int16);
        table.setCellFormat(1, Table::CellNumberFormat_Double_1precision);
        table.setValue(0, 0, 0x1234);
        table.setValue(0, 1, 1.0);
        QVERIFY(table.save(root + "e.dat", false));
        // 0x1234 is stored as 12 34, and 1.0 as a 32-bit float is 3f 80 00 00. The length is given
        // because the literal contains zero bytes, at which a plain C string would end.
        QVERIFY(TestFiles::read(root + "e.dat").endsWith(QByteArray("\x12\x34\x3f\x80\x00\x00", 6)));
    }

    void binaryReadsIntAlias()
    {
        QByteArray data = "[Binary]\nn;\nint;\n4;\n";
        // The four bytes are 0x00000100, which is 256 with the high byte first; a reader with the
        // other byte order would get 65536.
        data.append("\x00\x00\x01\x00", 4);
        QVERIFY(TestFiles::write(root + "i.dat", data));
        Table table;
        QVERIFY(table.load(root + "i.dat"));
        QCOMPARE(table.cellFormats().value(0), Table::CellNumberFormat_Int32);
        QCOMPARE(table.valueAt(0, 0), QVariant(256));
    }

    void binaryDamagedFiles()
    {
        // Name, type and size lines of different length: rejected, names kept.
        QVERIFY(TestFiles::write(root + "m.dat", "[Binary]\na;b;\nint8;\n1;\n\x01\x02"));
        // The same table goes through all four loads, so each one must also get rid of what the
        // one before left behind.
        Table table;
        QVERIFY(!table.load(root + "m.dat"));
        QCOMPARE(table.headerCount(), 2);
        QCOMPARE(table.count(), 0);

        // A type this reader does not know: its width is unknown, so nothing is read.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unknown column type"));
        QVERIFY(TestFiles::write(root + "u.dat", "[Binary]\na;b;\nint8;uint32;\n1;4;\n\x01\x00\x00\x00\x02"));
        QVERIFY(!table.load(root + "u.dat"));
        // Here the names are dropped too, unlike the case above, where the table kept its two
        // headers.
        QCOMPARE(table.headerCount(), 0);
        QCOMPARE(table.count(), 0);

        // Truncated last row: what is missing reads as 0.
        QByteArray data = "[Binary]\na;b;\nint16;int32;\n2;4;\n";
        // A row takes 2 + 4 bytes. The first holds 5 and 7, the second holds 9 and then only one
        // of the four bytes of "b".
        data.append("\x00\x05\x00\x00\x00\x07\x00\x09\x00", 9);
        QVERIFY(TestFiles::write(root + "t.dat", data));
        QVERIFY(table.load(root + "t.dat"));
        QCOMPARE(table.count(), 2);
        QCOMPARE(table.valueAt(1, 0), QVariant(7));
        QCOMPARE(table.valueAt(0, 1), QVariant(9));
        QCOMPARE(table.valueAt(1, 1), QVariant(0));

        // No columns but data after the header: must end, with no rows.
        QVERIFY(TestFiles::write(root + "z.dat", "[Binary]\n\n\n\nsome trailing bytes"));
        // With no columns a row is zero bytes wide, so a loop that reads until the data ends would
        // never move forward.
        QVERIFY(table.load(root + "z.dat"));
        QCOMPARE(table.headerCount(), 0);
        QCOMPARE(table.count(), 0);
    }

    void textLoadEdges_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<int>("rows");
        // Eleven bytes, so it is the missing line feed and not the length that makes this load
        // fail.
        QTest::newRow("header without LF") << QByteArray("time;Alpha;") << false << QStringList{} << 0;
        QTest::newRow("header with LF") << QByteArray("time;Alpha;\n") << true
                                        << QStringList{"time", "Alpha"} << 0;
        // Well formed, but only six bytes long, and therefore refused.
        QTest::newRow("shorter than 8 bytes") << QByteArray("a;\n1;\n") << false << QStringList{} << 0;
        QTest::newRow("blank lines skipped") << QByteArray("time;v;\n1;2;\n\n   \n3;4;\n") << true
                                             << QStringList{"time", "v"} << 2;
        QTest::newRow("CR LF") << QByteArray("time;v;\r\n1;2;\r\n3;4;\r\n") << true
                               << QStringList{"time", "v"} << 2;
        // The empty name takes up no column, so "b" gets index 1 rather than 2.
        QTest::newRow("empty names dropped") << QByteArray("a;;b;\n1;2;\n") << true
                                             << QStringList{"a", "b"} << 1;
    }
    void textLoadEdges()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, loads);
        QFETCH(QStringList, headers);
        QFETCH(int, rows);
        QVERIFY(TestFiles::write(root + "x.csv", content));
        Table table;
        // Old content is put in first to show that a load replaces it even when it fails: the
        // failing cases expect no headers and no rows.
        table.setHeaders({"old"});
        table.setValue(0, 0, 1);
        QCOMPARE(table.load(root + "x.csv"), loads);
        QCOMPARE(table.headerCount(), int(headers.size()));
        for (int i = 0; i < headers.size(); ++i)
            QCOMPARE(table.columnIndex(headers[i]), i);
        QCOMPARE(table.count(), rows);
        // The two cases with two rows share the "time;v;" header and the last row 3, 4, so one set
        // of checks serves both.
        if (rows == 2) {
            QCOMPARE(table.doubleValueAt("v", 1), 4.0);
            QCOMPARE(table.valueAt("time", 1), QVariant("3"));
        }
    }

    void textLoadReadsDecimalCommas()
    {
        QVERIFY(TestFiles::write(root + "c.csv", "time;v;w;\n1000;1,5;x;\n2000;-0,25;;\n"));
        Table table;
        QVERIFY(table.load(root + "c.csv"));
        // The comma is turned into a point while loading, so the stored text already reads "1.5".
        QCOMPARE(table.valueAt("v", 0), QVariant("1.5"));
        QCOMPARE(table.doubleValueAt("v", 0), 1.5);
        QCOMPARE(table.doubleValueAt("v", 1), -0.25);
        // Not a number: 0 through doubleValueAt, the text through valueAt.
        QCOMPARE(table.doubleValueAt("w", 0), 0.0);
        QCOMPARE(table.valueAt("w", 0), QVariant("x"));
    }

    void loadMissingFileClearsTable()
    {
        Table table;
        makeRhythmTable(table);
        table.setValue(0, 0, 1);
        QVERIFY(!table.load(root + "none.csv"));
        QCOMPARE(table.headerCount(), 0);
        QCOMPARE(table.count(), 0);
        // The path is taken over even though the load failed.
        QCOMPARE(table.currentFilePath(), root + "none.csv");
    }

    void roundTripIgnoresDefaultLocale()
    {
        // Lab machines run Russian locales; a default locale set by the program changes nothing.
        const QLocale old;
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        Table table;
        makeRhythmTable(table);
        table.setValue(0, 0, 1000);
        table.setValue(0, 1, 12.5);
        table.setValue(0, 2, -0.75);
        const bool saved = table.save(root + "ru.zmd", true);
        Table loaded;
        const bool read = loaded.load(root + "ru.zmd");
        // The old default is restored before any check. A failing check returns at once and would
        // leave the Russian locale set for the tests that follow.
        QLocale::setDefault(old);
        QVERIFY(saved && read);
        // The Russian default would write commas; the file has to follow the system's separator
        // instead.
        QCOMPARE(QString::fromUtf8(TestFiles::read(root + "ru.zmd")),
                 "time;Alpha;Beta;\n" + DecimalCommaChild::withSystemSeparator("1000;12.50;-0.75;\n"));
        QCOMPARE(loaded.doubleValueAt("Alpha", 0), 12.5);
        QCOMPARE(loaded.doubleValueAt("Beta", 0), -0.75);
    }

    void writesAndReadsUnderDecimalCommaLocale()
    {
        // This test must not run in the child, or each child would start another. The list below
        // leaves it out for that reason.
        QVERIFY(!DecimalCommaChild::active());
        QString log;
        // Slots are named by string, so renaming one of these tests does not break the build; the
        // list has to be changed along with it.
        const bool passed = DecimalCommaChild::run(
            {QStringLiteral("textFormatWorkedExample"), QStringLiteral("cellTextByFormat"),
             QStringLiteral("textRoundTrip"), QStringLiteral("binaryRoundTrip"),
             QStringLiteral("continuousRecordingAppendsRowByRow"),
             QStringLiteral("csvWriterFormats")},
            &log);
        QVERIFY2(passed, qPrintable(log));
    }

    void continuousRecordingAppendsRowByRow()
    {
        Table table;
        makeRhythmTable(table);
        QVERIFY(!table.writeLastLine());
        // Starting creates the folder and writes the header at once, before there is any row.
        QVERIFY(table.startContinuousRecord(root + "rec/r.zmd", true));
        QCOMPARE(TestFiles::read(root + "rec/r.zmd"), QByteArray("time;Alpha;Beta;\n"));
        QVERIFY(!table.writeLastLine()); // no row yet

        QString expected = QStringLiteral("time;Alpha;Beta;\n");
        for (int r = 0; r < 5; ++r) {
            // The current count is the index of the next row, and setting a cell there adds that
            // row. writeLastLine then picks it up as the last one.
            const int row = table.count();
            table.setValue(row, "time", qlonglong(r) * 1000);
            table.setValue(row, "Alpha", r + 0.5);
            table.setValue(row, "Beta", -r * 0.125);
            // Formats are taken when the recording starts, so row 2 is still written as 2.50
            // although Alpha is now an integer column.
            if (r == 2) // later format changes do not reach the recording
                table.setCellFormat("Alpha", Table::CellNumberFormat_Int8);
            QVERIFY(table.writeLastLine());
            expected += QStringLiteral("%1;").arg(r * 1000)
                        + DecimalCommaChild::withSystemSeparator(QString::number(r + 0.5, 'f', 2)) + ";"
                        + DecimalCommaChild::withSystemSeparator(QString::number(-r * 0.125, 'f', 2)) + ";\n";
            // Every row is on disk as soon as it is written.
            QCOMPARE(QString::fromUtf8(TestFiles::read(root + "rec/r.zmd")), expected);
        }
        QVERIFY(table.stopWriting());
        // Stopping reports true only while a recording is running, so a second stop returns false.
        QVERIFY(!table.stopWriting());
        QVERIFY(!table.writeLastLine());
        QCOMPARE(QString::fromUtf8(TestFiles::read(root + "rec/r.zmd")), expected);

        // A new recording starts a fresh file; the old one stays closed as it was.
        QVERIFY(table.startContinuousRecord(root + "rec/r.zmd", true));
        // The table still holds five rows, but a new recording starts with the header alone and
        // copies none of them.
        QCOMPARE(TestFiles::read(root + "rec/r.zmd"), QByteArray("time;Alpha;Beta;\n"));
        // Starts a second recording without stopping the first. The switch closes the earlier
        // file, and this one is binary.
        QVERIFY(table.startContinuousRecord(root + "rec/second.zmd", false));
        QVERIFY(table.writeLastLine());
        QVERIFY(table.stopWriting());
        Table loaded;
        QVERIFY(loaded.load(root + "rec/second.zmd"));
        // Only the last of the table's five rows was written, the one with time 4000 and Beta -4 *
        // 0.125 = -0.5.
        QCOMPARE(loaded.count(), 1);
        // The new header takes the formats of its time.
        QCOMPARE(loaded.cellFormats().value(1), Table::CellNumberFormat_Int8);
        QCOMPARE(loaded.valueAt("Beta", 0), QVariant(-0.5f));
        QCOMPARE(loaded.valueAt("time", 0), QVariant(qlonglong(4000)));
    }

    void recordingIntoUnwritablePathFails()
    {
        Table table;
        makeRhythmTable(table);
        // "blocker" is an ordinary file, so no folder of that name can be made and the path below
        // it cannot be opened.
        QVERIFY(TestFiles::write(root + "blocker", "x"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot start recording"));
        QVERIFY(!table.startContinuousRecord(root + "blocker/r.zmd", true));
        table.setValue(0, 0, 1);
        // A row exists by now, so the refusal comes from the missing recording and not from an
        // empty table.
        QVERIFY(!table.writeLastLine());
        QVERIFY(!table.stopWriting());
    }

    void saveReplacesWholeFile()
    {
        Table table;
        table.setHeaders({"a"});
        for (int r = 0; r < 1000; ++r)
            table.setValue(r, 0, r);
        QVERIFY(table.save(root + "s.csv", true));
        // Drops the rows but keeps the headers; the save further down still writes "a;".
        table.resetValues();
        QVERIFY(!table.save(root + "s.csv", true)); // no rows: old file stays
        // A header and 1000 rows, so the refused save has not touched the file.
        QCOMPARE(TestFiles::read(root + "s.csv").count('\n'), 1001);
        table.setValue(0, 0, 7);
        QVERIFY(table.save(root + "s.csv", true));
        // The much shorter content leaves nothing behind of the 1000 old rows.
        QCOMPARE(TestFiles::read(root + "s.csv"), QByteArray("a;\n7;\n"));

        Table empty;
        empty.setHeaders({"a"});
        // A table without rows and one without headers are both refused, and no empty file is
        // created for either.
        QVERIFY(!empty.save(root + "never.csv", true));
        QVERIFY(!QFile::exists(root + "never.csv"));
        QVERIFY(!Table().save(root + "never.csv", true));
    }

    void setValueGrowsTable()
    {
        Table table;
        table.setHeaders({"a", "b", "c"});
        // Writing to row 5 of an empty table creates rows 0 to 5 and fills the other cells with
        // 0.0.
        table.setValue(5, 0, 9);
        QCOMPARE(table.count(), 6);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(table.valueAt(c, r), QVariant(r == 5 && c == 0 ? 9 : 0.0));

        // Out-of-range columns and negative rows change nothing.
        table.setValue(0, 3, 1);
        table.setValue(0, -1, 1);
        table.setValue(-1, 0, 1);
        table.setValue(0, "missing", 1);
        table.setColumnValue(3, 1);
        table.setColumnValue("missing", 1);
        QCOMPARE(table.count(), 6);
        // An end of -1 means up to the last row. The 9 is still in place, so none of the ignored
        // writes reached the column.
        QCOMPARE(table.valuesAt(0, 0, -1),
                 (QList<QVariant>{0.0, 0.0, 0.0, 0.0, 0.0, 9}));

        // Fills the rows that exist and adds none.
        table.setColumnValue("c", QString());
        QCOMPARE(table.valuesAt("c", 0, -1), QList<QVariant>(6, QString()));

        // New headers discard all rows. The format list is empty only because this test has set no
        // format so far.
        table.setHeaders({"x"});
        QCOMPARE(table.count(), 0);
        QCOMPARE(table.cellFormats().size(), 0);
        table.setCellFormat("nope", Table::CellNumberFormat_Text);
        QCOMPARE(table.cellFormats().value(-1), Table::CellNumberFormat_Text);
    }

    void valueAtOutsideIsIntegerZero_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("negative column") << -1 << 0;
        QTest::newRow("negative row") << 0 << -1;
        // The file's first row has a third cell, "3", but the header names two columns. The header
        // count is the limit, so the read gives 0.
        QTest::newRow("column at count") << 2 << 0;
        QTest::newRow("row at count") << 0 << 2;
        // The second row has a single cell, so column 1 is missing there although the header names
        // it.
        QTest::newRow("short loaded row") << 1 << 1;
    }
    void valueAtOutsideIsIntegerZero()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        QVERIFY(TestFiles::write(root + "l.csv", "a;b;\n1;2;3;4\n5\n"));
        Table table;
        QVERIFY(table.load(root + "l.csv"));
        const QVariant value = table.valueAt(column, row);
        // The type tells this result apart from a loaded cell, which is text, and from a cell
        // filled by growth, which is the double 0.0.
        QCOMPARE(value.typeId(), QMetaType::Int);
        QCOMPARE(value.toInt(), 0);
        QCOMPARE(table.doubleValueAt(column, row), 0.0);
    }

    void loadedRowsKeepTheirLength()
    {
        QVERIFY(TestFiles::write(root + "l.csv", "a;b;\n1;2;3;4\n5\n"));
        Table table;
        QVERIFY(table.load(root + "l.csv"));
        // Row 1 has no "b" cell, so the range supplies the integer 0 in its place and keeps one
        // value per row.
        QCOMPARE(table.valuesAt("b", 0, -1), (QList<QVariant>{"2", 0}));
        // Writing past a short loaded row extends it rather than writing out of bounds.
        table.setValue(1, "b", 6);
        QCOMPARE(table.valueAt("b", 1), QVariant(6));
        table.setColumnValue(1, 8);
        QCOMPARE(table.doubleValuesAt(1, 0, -1), (QList<double>{8, 8}));
        QVERIFY(table.save(root + "l2.csv", true));
        // Saving writes as many cells as there are headers, so the surplus 3 and 4 of the first
        // row are gone.
        QCOMPARE(TestFiles::read(root + "l2.csv"), QByteArray("a;b;\n1;8;\n5;8;\n"));
    }

    void valuesAtRanges_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<double>>("expected");
        QTest::newRow("all") << 0 << -1 << QList<double>{0, 1, 2, 3};
        // The start is included and the end is not: 1 to 3 gives rows 1 and 2.
        QTest::newRow("middle") << 1 << 3 << QList<double>{1, 2};
        // A negative start is moved to 0, and in the next case an end past the table is moved to
        // the row count.
        QTest::newRow("negative from") << -5 << 2 << QList<double>{0, 1};
        QTest::newRow("to beyond") << 2 << 100 << QList<double>{2, 3};
        QTest::newRow("empty") << 3 << 3 << QList<double>{};
        QTest::newRow("reversed") << 3 << 1 << QList<double>{};
    }
    void valuesAtRanges()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<double>, expected);
        Table table;
        table.setHeaders({"v"});
        for (int r = 0; r < 4; ++r)
            table.setValue(r, 0, r);
        QCOMPARE(table.doubleValuesAt(0, from, to), expected);
        QCOMPARE(table.doubleValuesAt("v", from, to), expected);
        // The table has one column, so index 1 is out of range and gives an empty list rather than
        // zeros.
        QCOMPARE(table.valuesAt(1, 0, -1), QList<QVariant>{});
        QCOMPARE(table.valuesAt("missing", 0, -1), QList<QVariant>{});
    }

    void csvWriterFormats()
    {
        const QString path = root + "w/out.csv";
        {
            // True starts the file over, false adds to it. The inner block destroys the writer
            // before the file is read, so its output is complete by then.
            CSVWriter writer(path, true);
            writer.write(QList<float>{1.5f, 2.0f}, 2);
            writer.write(std::vector<float>{-0.3f}, 1);
            writer.write(QList<int>{1, -2});
            writer.write(std::vector<int>{3});
            // The last argument decides whether the line ends. False leaves it open, so the next
            // number joins it and the line becomes "4;0.500;".
            writer.write(4, false);
            writer.write(0.5f, 3, true);
            // The first argument is the number of values that follow and is not written itself.
            writer.writeInts(3, 7, 8, -9);
            // Free text gets neither a semicolon nor a line feed, so the line has to be ended
            // separately.
            writer.write(QStringLiteral("free text"));
            writer.writeLineEnd();
        }
        // Numbers always use "." whatever the locale.
        const QByteArray expected =
            "1.50;2.00;\n-0.3;\n1;-2;\n3;\n4;0.500;\n7;8;-9;\nfree text\n";
        QCOMPARE(TestFiles::read(path), expected);
        {
            CSVWriter append(path, false);
            append.write(1, true);
        }
        QCOMPARE(TestFiles::read(path), expected + "1;\n");
        {
            CSVWriter fresh(path, true);
            fresh.write(2, true);
        }
        QCOMPARE(TestFiles::read(path), QByteArray("2;\n"));
    }

    void csvWriterWithoutFileIgnoresWrites()
    {
        QVERIFY(TestFiles::write(root + "blocker", "x"));
        // The warning is required and not merely hidden: Qt Test fails a test whose announced
        // message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot open"));
        CSVWriter writer(root + "blocker/out.csv", false);
        // The constructor cannot report failure by a return value, so later calls have to do
        // nothing when no file is open.
        writer.write(QList<int>{1});
        writer.writeLineEnd();
        QVERIFY(!QFile::exists(root + "blocker/out.csv"));
    }
};

TARVEX_TEST_MAIN(TestCsv)
#include "tst_csv.moc"
