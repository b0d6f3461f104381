/*
 * Checks how a montage list is written to XML, read back and edited, working from literal expected
 * values. Writer tests save to a string and parse it again with a plain XML reader, so the output
 * is judged without the list's own reader. Reader tests put hand-written XML into a temporary
 * directory and load it, and one test sends a list through both halves. The slots share that
 * directory, so each file needs its own name. Slots ending in _data supply the rows for the slot
 * of the same name without the suffix.
 */
#include "signal/channels/MontageList.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <memory>

// Montage list files: what the writer puts into each element, what the reader accepts,
// and that a list survives a save and a read.
class TestMontageList : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Name and attributes (in document order) of every start element.
    static QList<std::pair<QString, QList<std::pair<QString, QString>>>>
    elements(const QString& xml)
    {
        // The order of the document is kept, so callers can rely on index 0 being the root and
        // index 1 the first element inside it. Malformed XML ends the loop too, because atEnd()
        // turns true on an error, and what was collected so far is returned.
        QList<std::pair<QString, QList<std::pair<QString, QString>>>> result;
        QXmlStreamReader reader(xml);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            QList<std::pair<QString, QString>> attributes;
            // Names and values are copied into strings because the result outlives the reader.
            for (const QXmlStreamAttribute& a : reader.attributes())
                attributes.append({a.name().toString(), a.value().toString()});
            result.append({reader.name().toString(), attributes});
        }
        return result;
    }

    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // Failure shows only as a null path, which the callers pass on unchecked; the test then
        // fails on its later comparisons.
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(text);
        // The QFile destructor flushes and closes the file on return, so the caller can read the
        // full text at once.
        return path;
    }

private slots:
    void writesOnlyTheAttributesADefaultChannelNeeds()
    {
        MontageList list;
        MontageChannel fz;
        fz.name = "Fz";
        fz.g1 = 3;
        fz.lp = 30;
        fz.hp = 0.5;
        fz.bs = 50;
        list.addChannel(fz);
        const auto written = elements(list.saveAsString());
        // One element for the root and one for the single channel.
        QCOMPARE(written.size(), 2);
        QCOMPARE(written[0].first, QString("Montage"));
        QVERIFY(written[0].second.isEmpty());
        QCOMPARE(written[1].first, QString("Channel"));
        // The comparison covers order as well as content, so writing an extra attribute or
        // swapping two of them fails here.
        const QList<std::pair<QString, QString>> expected = {
            {"name", "Fz"}, {"G1", "3"}, {"LP", "30"}, {"HP", "0.5"}, {"BS", "50"}};
        QCOMPARE(written[1].second, expected);
        QVERIFY(list.saveAsString().startsWith("<?xml version=\"1.0\""));
    }

    void writesAttributesThatDifferFromTheDefaults_data()
    {
        QTest::addColumn<MontageChannel>("channel");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("value");
        // The numbers after the name are g1, g2, lp, hp, bs, scale, visualScale and offset. Each
        // row starts again from this base and changes one field, so a failure points to one
        // attribute.
        MontageChannel base("C3", 1, -1, 0, 0, 0, 1, 1, 0);
        MontageChannel c = base;
        // A null value means the attribute must be absent. A g2 of -1 stands for no reference,
        // while 0 in the next row is a real index and must be written.
        QTest::newRow("no reference") << c << "G2" << QString();
        c.g2 = 0;
        QTest::newRow("reference 0") << c << "G2" << "0";
        c = base;
        c.color = "#FF0000";
        QTest::newRow("colour") << c << "color" << "#FF0000";
        c = base;
        c.offset = -12.5;
        QTest::newRow("offset") << c << "offset" << "-12.5";
        c = base;
        c.scale = 0.05;
        QTest::newRow("scale") << c << "scale" << "0.05";
        c = base;
        c.visualScale = 2.5;
        QTest::newRow("visual scale") << c << "visualScale" << "2.5";
        c = base;
        c.filterType = 3;
        QTest::newRow("filter type") << c << "FT" << "3";
        c = base;
        // 1/3 comes out as 0.333333, so a value needing more than six significant digits does not
        // survive a save exactly.
        c.lp = 1.0 / 3;
        QTest::newRow("six significant digits") << c << "LP" << "0.333333";
    }

    void writesAttributesThatDifferFromTheDefaults()
    {
        QFETCH(MontageChannel, channel);
        QFETCH(QString, attribute);
        QFETCH(QString, value);
        MontageList list;
        list.addChannel(channel);
        const auto written = elements(list.saveAsString());
        QString found;
        bool present = false;
        // Element 1 is the channel, as element 0 is the root.
        for (const auto& [name, text] : written[1].second) {
            if (name == attribute) {
                present = true;
                found = text;
            }
        }
        // Presence is compared separately because QString treats null and empty as equal; the
        // value check alone would let an empty attribute pass as a missing one.
        QCOMPARE(present, !value.isNull());
        QCOMPARE(found, value);
    }

    void writesTheFrequencyOnlyWhenGiven_data()
    {
        QTest::addColumn<float>("frequency");
        QTest::addColumn<QString>("attribute");
        // The f suffix matters: Qt Test requires the data to have exactly the column's type, and a
        // plain 250.0 would be a double.
        QTest::newRow("250") << 250.f << "250";
        QTest::newRow("62.5") << 62.5f << "62.5";
        QTest::newRow("not given") << -1.f << QString();
        // Zero counts as not given, just like -1.
        QTest::newRow("zero") << 0.f << QString();
    }

    void writesTheFrequencyOnlyWhenGiven()
    {
        QFETCH(float, frequency);
        QFETCH(QString, attribute);
        MontageList list;
        list.setFrequency(frequency);
        // The expected list holds at most the frequency, so a title that reached the file would
        // fail the comparison.
        list.setTitle("Not written");
        const auto written = elements(list.saveAsString());
        const QList<std::pair<QString, QString>> expected =
            attribute.isNull() ? QList<std::pair<QString, QString>>()
                               : QList<std::pair<QString, QString>>{{"frequency", attribute}};
        QCOMPARE(written[0].second, expected);
    }

    void roundTripsThroughAFile_data()
    {
        QTest::addColumn<float>("frequency");
        QTest::addColumn<float>("readFrequency");
        QTest::newRow("with rate") << 500.f << 500.f;
        // A rate of 0 is left out of the file, and a list read without one reports -1, so this
        // value does not come back as it was set.
        QTest::newRow("without rate") << 0.f << -1.f;
    }

    void roundTripsThroughAFile()
    {
        QFETCH(float, frequency);
        QFETCH(float, readFrequency);
        MontageList list;
        list.setTitle("Bipolar");
        list.setFrequency(frequency);
        MontageChannel a("Fp1-F3", 0, 2, 40, 2, 50, 1, 1, 0);
        a.lpOrder = 6;
        a.hpOrder = 2;
        a.bs2 = 60;
        // The name checks that non-ASCII text survives, and the numbers all fit in six significant
        // digits, so they can be compared exactly after reading.
        MontageChannel b("ЭКГ", 5, -1, 70.25, 0.3, 0, -0.5, 3, 100);
        b.color = "#00CCFF";
        b.filterType = 0;
        list.addChannel(a);
        list.addChannel(b);
        // The rate in the name gives the rows separate files, round-500.xml and round-0.xml.
        const QString path = dir.filePath(QString("round-%1.xml").arg(frequency));
        QVERIFY(list.save(path));
        // save() makes the target the list's path; saveAs() does not, as the reload test shows.
        QCOMPARE(list.path(), path);

        MontageList read(path);
        QCOMPARE(read.path(), path);
        QCOMPARE(read.frequency(), readFrequency);
        QCOMPARE(read.title(), QString());
        // Orders and the second notch are not part of the file.
        MontageChannel expectedA = a;
        // The values 6, 2 and 60 set above are lost, and the channel comes back with 4, 4 and 0.
        expectedA.lpOrder = 4;
        expectedA.hpOrder = 4;
        expectedA.bs2 = 0;
        QCOMPARE(read.channels(), QList<MontageChannel>({expectedA, b}));
    }

    void readsAttributesInAnyLetterCase()
    {
        // Besides letter case, this covers the longer names Lpf, HPF, bsF and FilterType for LP,
        // HP, BS and FT, a channel nested in an extra element, an unknown attribute that is
        // skipped, and a title, which is read although it is not written.
        const QString path = writeFile(
            "cases.xml",
            "<montage FREQUENCY=\"125\" Title=\"Mine\"><group>"
            "<channel NAME=\"O1\" g1=\"4\" G2=\"7\" Lpf=\"35\" HPF=\"1.5\" bsF=\"60\" "
            "VisualScale=\"2\" SCALE=\"3\" Offset=\"-1\" COLOR=\"red\" FilterType=\"2\" "
            "unknown=\"x\"/></group></montage>");
        // The caller owns the list that read() returns, hence the unique_ptr. Unlike the
        // constructor, read() leaves the path empty.
        std::unique_ptr<MontageList> list(MontageList::read(path));
        QVERIFY(list);
        QCOMPARE(list->path(), QString());
        QCOMPARE(list->title(), QString("Mine"));
        QCOMPARE(list->frequency(), 125.f);
        MontageChannel expected("O1", 4, 7, 35, 1.5, 60, 3, 2, -1);
        expected.color = "red";
        expected.filterType = 2;
        QCOMPARE(list->channels(), QList<MontageChannel>({expected}));
    }

    void unreadableNumbersReadAsZero_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<int>("g1");
        QTest::addColumn<double>("lp");
        // 4294967296 is 2 to the power 32, too large for the index. Only that attribute becomes 0;
        // the LP beside it still reads as 20.
        QTest::newRow("beyond 32 bits") << QByteArray("G1=\"4294967296\" LP=\"20\"") << 0 << 20.0;
        QTest::newRow("not a number") << QByteArray("G1=\"two\" LP=\"fast\"") << 0 << 0.0;
        // An index must be a whole number, so 1.5 gives 0 and not 1, while a filter value may use
        // an exponent: 1e1 is 10.
        QTest::newRow("fraction as index") << QByteArray("G1=\"1.5\" LP=\"1e1\"") << 0 << 10.0;
    }

    void unreadableNumbersReadAsZero()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(int, g1);
        QFETCH(double, lp);
        const QString path = writeFile(QString("numbers-%1.xml").arg(QTest::currentDataTag()),
                                       "<Montage><Channel name=\"A\" " + attributes + "/></Montage>");
        MontageList list(path);
        QCOMPARE(list.channels().size(), 1);
        QCOMPARE(list.channels().first().g1, g1);
        QCOMPARE(list.channels().first().lp, lp);
    }

    void dropsChannelsWithoutAName()
    {
        // A missing name and an empty one are treated alike, and the valid channel after them is
        // still read.
        const QString path = writeFile("names.xml",
                                       "<Montage><Channel G1=\"0\"/><Channel name=\"\" G1=\"1\"/>"
                                       "<Channel name=\"Cz\" G1=\"2\"/></Montage>");
        MontageList list(path);
        QCOMPARE(list.channels().size(), 1);
        QCOMPARE(list.channels().first().name, QString("Cz"));
    }

    void keepsWhatWasReadBeforeAnXmlError()
    {
        // The third channel's tag is malformed, so parsing stops there; the frequency and the two
        // complete channels before it stay.
        const QString path = writeFile("broken.xml",
                                       "<Montage frequency=\"250\"><Channel name=\"A\"/>"
                                       "<Channel name=\"B\"/><Channel name=\"C\" <<</Montage>");
        MontageList list(path);
        QCOMPARE(list.frequency(), 250.f);
        QCOMPARE(list.channels().size(), 2);
    }

    void missingFilesReadNothing()
    {
        const QString missing = dir.filePath("missing.xml");
        QVERIFY(!MontageList::read(missing));
        MontageList kept;
        kept.addChannel(MontageChannel("X", 0, -1, 0, 0, 0, 1, 1, 0));
        // A failed read into an existing list must leave its channels alone.
        QVERIFY(!MontageList::read(missing, &kept));
        QCOMPARE(kept.channels().size(), 1);
        MontageList list(missing);
        // The constructor keeps the path even when nothing could be loaded from it.
        QCOMPARE(list.path(), missing);
        QVERIFY(list.channels().isEmpty());
        MontageList unloaded(missing, false);
        QCOMPARE(unloaded.frequency(), -1.f);
    }

    void reloadAppendsTheFileAgain()
    {
        MontageList source;
        for (const char* name : {"F3", "F4", "Cz"})
            source.addChannel(MontageChannel(name, 0, -1, 0, 0, 0, 1, 1, 0));
        const QString path = dir.filePath("reload.xml");
        QVERIFY(source.saveAs(path));
        QCOMPARE(source.path(), QString());
        MontageList list(path);
        QCOMPARE(list.channels().size(), 3);
        list.reload();
        // reload() does not clear the list first, so three channels become six and index 3 is the
        // first of the second copy.
        QCOMPARE(list.channels().size(), 6);
        QCOMPARE(list.channels()[3].name, QString("F3"));
    }

    void savingToAnUnwritablePathFails()
    {
        MontageList list;
        list.addChannel(MontageChannel("A", 0, -1, 0, 0, 0, 1, 1, 0));
        // This has to come before the call that logs the warning. It also makes the test fail if
        // no such warning appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Montage list not saved"));
        QVERIFY(!list.saveAs(dir.filePath("no/such/folder/list.xml")));
    }

    void movesAndRemovesOnlyInsideTheList_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("order");
        // Direction 1 moves a channel down; 0 and the negative value -5 move it up. A move past
        // either end, or an index outside 0 to 2, leaves ABC as it was.
        QTest::newRow("first up") << "move" << 0 << 0 << "ABC";
        QTest::newRow("last down") << "move" << 2 << 1 << "ABC";
        QTest::newRow("first down") << "move" << 0 << 1 << "BAC";
        QTest::newRow("last up") << "move" << 2 << -5 << "ACB";
        QTest::newRow("outside") << "move" << 3 << 0 << "ABC";
        QTest::newRow("negative") << "move" << -1 << 1 << "ABC";
        QTest::newRow("remove middle") << "remove" << 1 << 0 << "AC";
        QTest::newRow("remove outside") << "remove" << 3 << 0 << "ABC";
        QTest::newRow("remove negative") << "remove" << -1 << 0 << "ABC";
    }

    void movesAndRemovesOnlyInsideTheList()
    {
        QFETCH(QString, operation);
        QFETCH(int, index);
        QFETCH(int, direction);
        QFETCH(QString, order);
        MontageList list;
        for (const char* name : {"A", "B", "C"})
            list.addChannel(MontageChannel(name, 0, -1, 0, 0, 0, 1, 1, 0));
        // Removal ignores the direction, so its rows just carry 0 there.
        if (operation == "move")
            list.moveChannel(index, direction);
        else
            list.removeChannel(index);
        QString names;
        for (const MontageChannel& channel : list.channels())
            names += channel.name;
        QCOMPARE(names, order);
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
TARVEX_TEST_MAIN(TestMontageList)
#include "tst_montagelist.moc"
