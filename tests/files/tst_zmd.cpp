/*
 * Fills small tables through ZMDWriter and compares the written file byte by byte. The writer is
 * used in a fixed order: init() sets the columns and writes the header, setValue() fills cells by
 * row and column name, writeLastLine() moves the row to disk and out of memory, and stopWriting()
 * ends the file. One test starts itself again in a child process to see the numbers under a
 * decimal comma, and the last one checks the JSON form of DeviceInfo.
 */
#include "files/zmd/ZMDWriter.h"
#include "signal/values/DeviceInfo.h"
#include "support/DecimalCommaChild.h"
#include "support/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

// The ZMD rhythm table: its columns, number formats and the bytes of the written file.
class ZmdTest : public QObject
{
    Q_OBJECT
private slots:
    void headerLineIsByteExact();
    void columnsOfTwoChannelsWithIndexAndQuality();
    void rowsAreAppendedAsWritten();
    void rowsUnderDecimalComma();
    void sameNameFillsTheFirstColumn();
    void withoutChannelsNothingIsCreated();
    void withoutPathRowsStayInMemory();
    void secondInitStartsAFreshTable();
    void deviceInfoAsJson();

private:
    QTemporaryDir dir;
};

namespace {

// A file that cannot be opened looks like an empty one here, so a test for a missing file has to
// ask QFile::exists() instead.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void ZmdTest::headerLineIsByteExact()
{
    // Neither folder exists yet; init() has to create both before it can open the file.
    const QString path = dir.filePath(QStringLiteral("sub/folder/rec.zmd"));
    ZMDWriter writer;
    writer.init(path, {QStringLiteral("Fp1")}, {}, false);
    QCOMPARE(writer.path(), path);
    // Read while the writer is still open, so the header must have left its buffers by the end of
    // init(). The last name is followed by a semicolon too, and the line ends in a bare line feed.
    QCOMPARE(readAll(path),
             QByteArray("timestamp;alpha_Fp1;beta_Fp1;gamma_Fp1;delta_Fp1;theta_Fp1;"
                        "spectrum_power_Fp1;meditation;meditation_thr_min;meditation_thr_max;"
                        "concentration;concentration_thr_min;concentration_thr_max;"
                        "spectrum_power;\n"));
    QVERIFY(writer.stopWriting());
}

void ZmdTest::columnsOfTwoChannelsWithIndexAndQuality()
{
    const QStringList columns = ZMDWriter::ColumnNames({QStringLiteral("O1"), QStringLiteral("O2")},
                                                       {QStringLiteral("attention")}, true);
    // 1 timestamp, 2 x 6 channel columns, 7 common ones, 1 index and 2 quality columns make 23.
    QCOMPARE(columns.size(), 23);
    QCOMPARE(columns.mid(0, 8),
             (QStringList{"timestamp", "alpha_O1", "beta_O1", "gamma_O1", "delta_O1",
                          "theta_O1", "spectrum_power_O1", "alpha_O2"}));
    // Position 13 is the first after the timestamp and the 12 channel columns. The extra indices
    // follow the common columns and the quality columns come last.
    QCOMPARE(columns.mid(13),
             (QStringList{"meditation", "meditation_thr_min", "meditation_thr_max",
                          "concentration", "concentration_thr_min", "concentration_thr_max",
                          "spectrum_power", "attention", "Q_O1", "Q_O2"}));
}

void ZmdTest::rowsAreAppendedAsWritten()
{
    const QString path = dir.filePath(QStringLiteral("rows.zmd"));
    ZMDWriter writer;
    writer.init(path, {QStringLiteral("O1")}, {QStringLiteral("attention")}, true);
    QCOMPARE(writer.count(), 0);
    // The first cell of a new row creates the row filled with zeros.
    writer.setValue(0, QStringLiteral("timestamp"), qint64(1700000000123));
    QCOMPARE(writer.count(), 1);
    writer.setValue(0, QStringLiteral("alpha_O1"), 1.5);
    writer.setValue(0, QStringLiteral("spectrum_power_O1"), 12.345);
    writer.setValue(0, QStringLiteral("attention"), 77.0);
    writer.setValue(0, QStringLiteral("Q_O1"), 93);
    writer.setValue(0, QStringLiteral("hidden_index"), 5.0);   // no such column
    QVERIFY(writer.writeLastLine());
    // A written row is on disk only, so a long record keeps no rows in memory.
    QCOMPARE(writer.count(), 0);
    // The row number is taken from count(), which is 0 again after the write. A fixed 1 would
    // create an empty row 0 in front of the new one.
    const int r = writer.count();
    writer.setValue(r, QStringLiteral("timestamp"), qint64(1700000000223));
    writer.setValue(r, QStringLiteral("meditation"), -2.0);
    QVERIFY(writer.writeLastLine());
    QVERIFY(writer.stopWriting());
    // The first call closed the file, so the second has nothing to stop and says so.
    QVERIFY(!writer.stopWriting());

    const QList<QByteArray> lines = readAll(path).split('\n');
    QCOMPARE(lines.size(), 4);   // header, two rows, nothing after the last line feed
    // Measures have two decimals, so 12.345 becomes 12.35, while the timestamp and the quality are
    // whole numbers. Cells that were never set stay zero.
    QCOMPARE(lines[1], QByteArray("1700000000123;1.50;0.00;0.00;0.00;0.00;12.35;0.00;0.00;0.00;"
                                  "0.00;0.00;0.00;0.00;77.00;93;"));
    // Nothing of the first row may remain: the quality is 0 again, not 93.
    QCOMPARE(lines[2], QByteArray("1700000000223;0.00;0.00;0.00;0.00;0.00;0.00;-2.00;0.00;0.00;"
                                  "0.00;0.00;0.00;0.00;0.00;0;"));
    QCOMPARE(lines[3], QByteArray());
}

void ZmdTest::rowsUnderDecimalComma()
{
    // In the normal run this starts the test program again for this one function and takes over
    // its result. The child finds active() true, passes this block and does the real check.
    if (!DecimalCommaChild::active()) {
        QString output;
        if (!DecimalCommaChild::run({QStringLiteral("rowsUnderDecimalComma")}, &output))
            QFAIL(qPrintable(output));
        return;
    }
    const QString path = dir.filePath(QStringLiteral("comma.zmd"));
    ZMDWriter writer;
    writer.init(path, {QStringLiteral("Fp1")}, {}, false);
    writer.setValue(0, QStringLiteral("timestamp"), qint64(42));
    writer.setValue(0, QStringLiteral("alpha_Fp1"), 1.5);
    QVERIFY(writer.writeLastLine());
    writer.stopWriting();
    // value(1) gives an empty array when the row is missing, so the checks below fail with a
    // message instead of reading past the end of the list.
    const QByteArray row = readAll(path).split('\n').value(1);
    const QString expected = QStringLiteral("42;") + DecimalCommaChild::withSystemSeparator("1.50")
                             + QLatin1Char(';');
    QVERIFY2(QString::fromUtf8(row).startsWith(expected), row.constData());
    // The expected text above follows the system separator and would also match a point. This line
    // proves that the child really ran with a comma.
    QVERIFY2(row.contains("1,50;"), row.constData());
}

void ZmdTest::sameNameFillsTheFirstColumn()
{
    const QString path = dir.filePath(QStringLiteral("same.zmd"));
    ZMDWriter writer;
    // The index has the name of a common column, so the table has two columns called meditation.
    writer.init(path, {QStringLiteral("C3")}, {QStringLiteral("meditation")}, false);
    writer.setValue(0, QStringLiteral("meditation"), 33.0);
    QVERIFY(writer.writeLastLine());
    writer.stopWriting();
    const QList<QByteArray> lines = readAll(path).split('\n');
    QVERIFY(lines[0].endsWith("spectrum_power;meditation;"));
    // The value stands in the common column, after the timestamp and six channel cells; the second
    // column of that name, at the end, keeps 0.00.
    QCOMPARE(lines[1], QByteArray("0;0.00;0.00;0.00;0.00;0.00;0.00;33.00;0.00;0.00;0.00;0.00;"
                                  "0.00;0.00;0.00;"));
}

void ZmdTest::withoutChannelsNothingIsCreated()
{
    const QString path = dir.filePath(QStringLiteral("none.zmd"));
    ZMDWriter writer;
    // Has to come before init(): the message is expected, and the test fails if it is not printed.
    QTest::ignoreMessage(QtDebugMsg, "No channels provided");
    writer.init(path, {}, {QStringLiteral("attention")}, true);
    QVERIFY(!QFile::exists(path));
    QVERIFY(writer.path().isEmpty());
    // Without columns there is no place for the value, so no row may appear either.
    writer.setValue(0, QStringLiteral("timestamp"), 1);
    QCOMPARE(writer.count(), 0);
    QVERIFY(!writer.writeLastLine());
    QVERIFY(!writer.stopWriting());
}

void ZmdTest::withoutPathRowsStayInMemory()
{
    ZMDWriter writer;
    writer.init(QString(), {QStringLiteral("O1")}, {}, false);
    // Row 2 in an empty table creates rows 0 and 1 as well, hence a count of 3.
    writer.setValue(2, QStringLiteral("alpha_O1"), 3.0);
    QCOMPARE(writer.count(), 3);
    // There is no file to write to, which is reported as a failure and not passed over.
    QVERIFY(!writer.writeLastLine());
}

void ZmdTest::secondInitStartsAFreshTable()
{
    const QString path = dir.filePath(QStringLiteral("again.zmd"));
    ZMDWriter writer;
    writer.init(path, {QStringLiteral("O1")}, {}, false);
    writer.setValue(0, QStringLiteral("timestamp"), 1);
    writer.writeLastLine();
    // Same path and no stopWriting() in between: init() has to let go of the old file and start it
    // anew, or the old header and row would remain.
    writer.init(path, {QStringLiteral("O2")}, {}, false);
    QCOMPARE(writer.count(), 0);
    writer.setValue(0, QStringLiteral("alpha_O2"), 2.0);
    QVERIFY(writer.writeLastLine());
    writer.stopWriting();
    const QList<QByteArray> lines = readAll(path).split('\n');
    // The new header, one row and the empty piece after the last line feed.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("timestamp;alpha_O2;"));
}

void ZmdTest::deviceInfoAsJson()
{
    DeviceInfo info;
    info.name = QStringLiteral("Headset-42");
    info.serialNumber = QStringLiteral("SN1");
    info.model = QStringLiteral("Zumelo");
    info.maxChannels = 8;
    info.channelCount = 8;
    info.channelNames = {QStringLiteral("O1")};
    // Given with 8 channels first, to show below that the JSON lists the modes by rising channel
    // number.
    info.channelModes = {{8, 125.0f}, {1, 1000.0f}};
    const QJsonObject json = info.toJson();
    // The keys checked below are all there are. The channel names set above are not among them,
    // and channelCount appears as preferredChannelCount.
    QCOMPARE(json.keys().size(), 7);
    QCOMPARE(json["name"].toString(), QStringLiteral("Headset-42"));
    QCOMPARE(json["serialNumber"].toString(), QStringLiteral("SN1"));
    QCOMPARE(json["model"].toString(), QStringLiteral("Zumelo"));
    QCOMPARE(json["preferredChannelCount"].toInt(), 8);
    QCOMPARE(json["maxChannels"].toInt(), 8);
    // The charge was never set; -1 marks it as unknown, since 0 would read as an empty battery.
    QCOMPARE(json["battery"].toInt(), -1);
    const QJsonArray modes = json["channelModes"].toArray();
    QCOMPARE(modes.size(), 2);
    QCOMPARE(modes[0].toObject()["channels"].toInt(), 1);
    QCOMPARE(modes[0].toObject()["frequency"].toDouble(), 1000.0);
    QCOMPARE(modes[1].toObject()["channels"].toInt(), 8);
    QVERIFY(DeviceInfo().toJson()["channelModes"].toArray().isEmpty());
}

TARVEX_TEST_MAIN(ZmdTest)
#include "tst_zmd.moc"
