/*
 * Checks a text format for sampled channels at three levels: the bytes a writer leaves on disk,
 * what a reader makes of hand-written or freshly written files, and the conversion of EDF and BDF
 * recordings into that text. Samples are negated on the way out and again on the way in, so the
 * literal file texts show the opposite sign while round trips give the original values. Tests with
 * several cases draw them from the matching _data slot. One temporary folder is shared through
 * numbered paths, and the depot of open recordings is emptied after each test.
 */
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/tdf/TDFConverter.h"
#include "files/tdf/TextDataFile.h"
#include "support/EdfFixture.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// TDF text data files: the exact text written, the header read back, channel-wise reads,
// and the EDF-to-TDF converter with its target names and refusals.
class TestTdf : public QObject
{
    Q_OBJECT

private:
    // QTemporaryDir deletes the folder with its content when the test object goes, so tests need
    // not remove their files.
    QTemporaryDir dir;
    int fileNumber = 0;

    // Gives a new name on each call without creating the file. Tests that expect a refusal rely on
    // this: if the path exists afterwards, the code under test made it.
    QString freshPath(const QString& suffix = QStringLiteral(".tdf"))
    {
        return dir.filePath(QStringLiteral("f%1%2").arg(++fileNumber).arg(suffix));
    }

    // Two channels of samples at rate Hz, in records of half a second.
    static EdfFixtureSpec recording(int rate, int samples)
    {
        EdfFixtureSpec spec;
        spec.recordDuration = "0.5";
        // Half the rate is the sample count of one record, so rate has to be even and at least 2.
        // The division rounds up: 250 samples at 100 Hz give (250 + 49) / 50 = 5 records.
        spec.records = (samples + rate / 2 - 1) / (rate / 2);
        for (int c = 0; c < 2; ++c) {
            EdfFixtureSignal s;
            s.label = c == 0 ? "O1" : "O2";
            s.samplesPerRecord = rate / 2;
            // The digital values climb in steps of 37 and wrap within -10000 to 9999. The second
            // channel starts at -9000 instead of -10000, so swapped channels would show in a
            // comparison.
            for (int i = 0; i < samples; ++i)
                s.digital << (i * 37 + c * 1000) % 20000 - 10000;
            spec.channels << s;
        }
        return spec;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    // Qt Test runs this after each test function and each data row. The depot is one shared
    // instance, so a recording left open by one case would otherwise upset the openedFiles()
    // checks of the next.
    void cleanup() { EDFReaderDepo::Instance()->closeAll(); }

    void writesExactText_data()
    {
        QTest::addColumn<int>("precision");
        QTest::addColumn<QByteArray>("expected");
        // Each line is one tick with the signs turned: -12.75 is written as 13 and -0.25 as 0
        // without decimals, or as 12.75 and 0.25 with two. A zero sample must come out as 0, not
        // as -0.
        QTest::newRow("precision 0")
            << 0
            << QByteArray("Frequency;250.00;Samples;00000003\r\nO1;O2\r\n"
                          "-1;2\r\n13;0\r\n0;-4\r\n");
        QTest::newRow("precision 2")
            << 2
            << QByteArray("Frequency;250.00;Samples;00000003\r\nO1;O2\r\n"
                          "-1.00;2.00\r\n12.75;0.25\r\n0.00;-3.75\r\n");
    }

    void writesExactText()
    {
        QFETCH(int, precision);
        QFETCH(QByteArray, expected);
        const QString path = freshPath();
        TextDataFile file(path);
        file.setPrecision(precision);
        QVERIFY(file.openForWrite({"O1", "O2"}, 250));
        // The outer list holds channels and the inner ones their ticks, so two lists of three
        // values make three lines of two fields.
        QVERIFY(file.writeMultiSamples({{1.0f, -12.75f, 0.0f}, {-2.0f, -0.25f, 3.75f}}));
        QCOMPARE(file.sampleCount(), 3);
        // The sample count stands in the first line but is known only once the samples are
        // written, so the text is compared after close().
        QVERIFY(file.close());
        QCOMPARE(TestFiles::read(path), expected);
    }

    void precisionIsClamped_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("kept");
        // The kept precision lies between 0 and 10, and values outside move to the nearer end.
        QTest::newRow("too many") << 12 << 10;
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("in range") << 5 << 5;
    }

    void precisionIsClamped()
    {
        QFETCH(int, asked);
        QFETCH(int, kept);
        TextDataFile file;
        QCOMPARE(file.precision(), 2);
        file.setPrecision(asked);
        QCOMPARE(file.precision(), kept);
    }

    void singleTicksExtraEntriesAndUnevenBlocks()
    {
        const QString path = freshPath();
        TextDataFile file(path);
        // Writing works only between openForWrite() and close(). The calls before and after that
        // span must return false, and so must a second close().
        QVERIFY(!file.writeSamples({1.0f}));
        // The extra entries come from a QMap, which sorts by key, so Device precedes Subject in
        // the first line although it is given second here.
        QVERIFY(file.openForWrite({"A", "B"}, 99.5,
                                  {{"Subject", "Rat 7"}, {"Device", QVariant(3)}}));
        QVERIFY(file.writeSamples({1.5f, -2.0f}));
        // The longer channel's extra tick moves to the left.
        QVERIFY(file.writeMultiSamples({{1.0f}, {2.0f, 3.0f}}));
        QVERIFY(file.close());
        QVERIFY(!file.close());
        QVERIFY(!file.writeSamples({1.0f}));
        QCOMPARE(TestFiles::read(path),
                 QByteArray("Frequency;99.50;Samples;00000003;Device;3;Subject;Rat 7\r\nA;B\r\n"
                            "-1.50;2.00\r\n-1.00;-2.00\r\n-3.00\r\n"));
    }

    void refusesFieldsThatBreakTheLines_data()
    {
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Semicolons part the fields and line breaks part the ticks, so neither may occur in a
        // channel name, a key or a value. Rows with an empty key test the channel names alone.
        QTest::newRow("separator in a channel") << QStringList({"A;B"}) << "" << "";
        QTest::newRow("line break in a channel") << QStringList({"A\nB"}) << "" << "";
        QTest::newRow("separator in a key") << QStringList({"A"}) << "k;1" << "v";
        QTest::newRow("line break in a value") << QStringList({"A"}) << "k" << "v\r\n";
    }

    void refusesFieldsThatBreakTheLines()
    {
        QFETCH(QStringList, channels);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QMap<QString, QVariant> extra;
        if (!key.isEmpty())
            extra.insert(key, value);
        const QString path = freshPath();
        TextDataFile file(path);
        // The fields must be checked before the file is created, since a refusal may leave nothing
        // on disk. The object then counts as not open, and writing fails too.
        QVERIFY(!file.openForWrite(channels, 250, extra));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!file.writeSamples({1.0f}));
    }

    void unwritablePathLeavesNoFile()
    {
        const QString path = dir.filePath(QStringLiteral("missing/folder/x.tdf"));
        TextDataFile file(path);
        QVERIFY(!file.openForWrite({"A"}, 250));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!file.writeMultiSamples({{1.0f}}));
    }

    void readsTheHeader_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("channels");
        const QByteArray ten = QByteArray("1;2\r\n").repeated(10);
        // A rate of 250.5 is read as 250, and a count of 0 makes the reader count the sample
        // lines, ten here.
        QTest::newRow("fractional rate, count from lines")
            << "Frequency;250.5;Samples;00000000\r\nA;B\r\n" + ten << true << 250.0 << 10
            << QStringList({"A", "B"});
        // A count above 0 is taken from the header as it stands: 4, although ten lines follow.
        // Channel names are trimmed and empty ones dropped, so the second line yields just A and
        // B.
        QTest::newRow("keys in any order, other keys skipped")
            << "Device;X;Samples;00000004;Frequency;100\r\n A ; ;B;\r\n" + ten << true << 100.0
            << 4 << QStringList({"A", "B"});
        QTest::newRow("negative rate") << QByteArray("Frequency;-100;Samples;0\r\nA\r\n1\r\n")
                                       << false << 0.0 << 0 << QStringList();
        // The final 2 has no line break after it but still counts as a tick.
        QTest::newRow("last line without line break")
            << QByteArray("Frequency;10;Samples;0\r\nA\r\n1\r\n2") << true << 10.0 << 2
            << QStringList({"A"});
        QTest::newRow("no rate") << "Samples;00000010\r\nA\r\n" + ten << false << 0.0 << 0
                                 << QStringList();
        QTest::newRow("rate below 1") << "Frequency;0.5;Samples;0\r\nA\r\n" + ten << false << 0.0
                                      << 0 << QStringList();
        QTest::newRow("negative count") << "Frequency;10;Samples;-3\r\nA\r\n" + ten << false
                                        << 0.0 << 0 << QStringList();
        QTest::newRow("no sample line") << QByteArray("Frequency;10;Samples;0\r\nA\r\n") << false
                                        << 0.0 << 0 << QStringList();
        QTest::newRow("no channel name") << "Frequency;10;Samples;0\r\n ; \r\n" + ten << false
                                         << 0.0 << 0 << QStringList();
    }

    void readsTheHeader()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QFETCH(double, frequency);
        QFETCH(int, count);
        QFETCH(QStringList, channels);
        const QString path = freshPath();
        QVERIFY(TestFiles::write(path, content));
        TextDataFile file(path);
        QCOMPARE(file.openForRead(), accepted);
        // Refused rows carry only filler in the remaining columns, so the test ends before
        // comparing them.
        if (!accepted)
            return;
        QCOMPARE(file.frequency(), frequency);
        QCOMPARE(file.sampleCount(), count);
        QCOMPARE(file.channels(), channels);
    }

    void readsChannelsTickByTick()
    {
        const QString path = freshPath();
        QVERIFY(TestFiles::write(path, "Frequency;10.00;Samples;00000004\r\nA;B;C\r\n"
                                       "1;-2;3\r\n 4.5 ;;x\r\n7\r\n+1e1;2,5;-0.00\r\n"));
        TextDataFile file(path);
        QVERIFY(file.openForRead());
        // Empty fields are dropped, unreadable ones count 0, short lines give 0.
        const QList<QList<float>> all = file.readChannelWise(-5, 99, 2.0);
        QCOMPARE(all, (QList<QList<float>>{{-2, -9, -14, -20}, {4, 0, 0, 0}, {-6, 0, 0, 0}}));
        // A reversed range still gives one list per channel, each empty.
        QCOMPARE(file.readChannelWise(2, 1), (QList<QList<float>>{{}, {}, {}}));
        // The end tick is exclusive, so 0 to 2 gives two values. Without a factor they are just
        // negated.
        QCOMPARE(file.readChannel(1, 0, 2), (QList<float>{2, 0}));
        QCOMPARE(file.readChannel(QStringLiteral("C"), 0, 1), (QList<float>{-3}));
        // Indexes start at 0, so 3 lies past the last channel. Names are matched with regard to
        // case, and c does not find C.
        QVERIFY(file.readChannel(3, 0, 4).isEmpty());
        QVERIFY(file.readChannel(QStringLiteral("c"), 0, 4).isEmpty());
    }

    void writtenValuesReadBack()
    {
        const QString path = freshPath();
        TextDataFile writer(path);
        writer.setPrecision(4);
        QVERIFY(writer.openForWrite({"O1", "O2", "ECG"}, 500));
        QList<QList<float>> block(3);
        for (int i = 0; i < 1000; ++i)
            for (int c = 0; c < 3; ++c)
                block[c].append(float(std::sin(i * 0.01 * (c + 1)) * 1000));
        QVERIFY(writer.writeMultiSamples(block));
        QVERIFY(writer.close());

        TextDataFile reader(path);
        QVERIFY(reader.openForRead());
        QCOMPARE(reader.sampleCount(), 1000);
        QCOMPARE(reader.frequency(), 500.0);
        // Both sides negate, so the values come back as given.
        const QList<QList<float>> read = reader.readChannelWise(0, 1000);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 1000; ++i)
                QVERIFY(std::abs(read[c][i] - block[c][i]) <= 0.00005f + 1e-4f);
    }

    void converterNamesItsTarget_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("written");
        // Only an .edf ending, in either case, is replaced. Other names get .tdf appended, and a
        // folder called a.edf stays as it is. If the chosen target is the source itself, .tdf is
        // appended so that the recording is not overwritten.
        QTest::newRow("edf") << "rec.edf" << "" << "rec.tdf";
        QTest::newRow("upper-case suffix") << "Rec.EDF" << "" << "Rec.tdf";
        QTest::newRow("bdf") << "rec.bdf" << "" << "rec.bdf.tdf";
        QTest::newRow("folder named like a file") << "a.edf/rec.bdf" << "" << "a.edf/rec.bdf.tdf";
        QTest::newRow("target is the source") << "rec.edf" << "rec.edf" << "rec.edf.tdf";
        QTest::newRow("chosen target") << "rec.edf" << "out/chosen.txt" << "out/chosen.txt";
    }

    void converterNamesItsTarget()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, written);
        // A new folder for each row keeps a rec.tdf from an earlier row from satisfying the
        // existence check.
        QTemporaryDir here;
        QVERIFY(QDir(here.path()).mkpath(QStringLiteral("a.edf")));
        QVERIFY(QDir(here.path()).mkpath(QStringLiteral("out")));
        EdfFixtureSpec spec = recording(100, 100);
        spec.bdf = source.endsWith(QLatin1String(".bdf"));
        for (EdfFixtureSignal& s : spec.channels) {
            if (spec.bdf) {
                // BDF samples are 24-bit signed integers, so the digital range becomes -2^23 to
                // 2^23 - 1.
                s.digMin = -8388608;
                s.digMax = 8388607;
            }
        }
        const QByteArray before = EdfFixture::build(spec);
        QVERIFY(TestFiles::write(here.filePath(source), before));
        QVERIFY(TDFConverter::convert(here.filePath(source),
                                      target.isEmpty() ? QString() : here.filePath(target)));
        QVERIFY(QFile::exists(here.filePath(written)));
        // The source must be unchanged byte for byte, and the converter must not leave its
        // recording open in the depot.
        QCOMPARE(TestFiles::read(here.filePath(source)), before);
        QVERIFY(EDFReaderDepo::Instance()->openedFiles().isEmpty());
    }

    void converterWritesWholeSecondsOfNegatedSamples()
    {
        const QString source = freshPath(QStringLiteral(".edf"));
        // 250 samples at 100 Hz last 2.5 seconds. The converter fills the third second, giving 300
        // ticks of which the last 50 are zero.
        EdfFixtureSpec spec = recording(100, 250);
        QVERIFY(EdfFixture::write(source, spec));
        QList<QList<float>> expected;
        {
            // The inner block destroys this reader before the converter opens the same file. It
            // asks for 300 samples, past the recorded 250, because the loop below indexes all 300.
            EDFReader reader(source);
            QVERIFY(reader.open());
            for (int c = 0; c < 2; ++c)
                expected << reader.getChannelDataFloat(unsigned(c), 0, 300);
        }
        const QString target = freshPath();
        QVERIFY(TDFConverter::convert(source, target));

        TextDataFile file(target);
        QVERIFY(file.openForRead());
        QCOMPARE(file.channels(), QStringList({"O1", "O2"}));
        QCOMPARE(file.frequency(), 100.0);
        QCOMPARE(file.sampleCount(), 300);
        // The text holds the reader's samples negated once more, and reading negates back.
        const QList<QList<float>> read = file.readChannelWise(0, 300);
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 300; ++i)
                QVERIFY2(std::abs(read[c][i] - expected[c][i]) <= 0.005f,
                         qPrintable(QStringLiteral("%1 %2").arg(c).arg(i)));
            QCOMPARE(read[c].mid(250), QList<float>(50, 0.0f));
        }
        QVERIFY(TestFiles::read(target).endsWith("0.00;0.00\r\n"));
    }

    void converterRefuses_data()
    {
        QTest::addColumn<int>("kind");
        // The number selects the setup in the test below. Kind 0 has no branch there, so its
        // source file is simply never written.
        QTest::newRow("missing source") << 0;
        QTest::newRow("not a recording") << 1;
        QTest::newRow("rate below 1 Hz") << 2;
        QTest::newRow("signals of different rates") << 3;
        QTest::newRow("target folder missing") << 4;
    }

    void converterRefuses()
    {
        QFETCH(int, kind);
        const QString source = freshPath(QStringLiteral(".edf"));
        QString target = freshPath();
        if (kind == 1)
            QVERIFY(TestFiles::write(source, QByteArray()));
        if (kind == 2) {
            // One sample in a record of 2 seconds makes 0.5 Hz. The spec's duration is overridden
            // because recording() itself cannot go below 2 Hz.
            EdfFixtureSpec spec = recording(2, 4);
            spec.recordDuration = "2";
            QVERIFY(EdfFixture::write(source, spec));
        }
        if (kind == 3)
            QVERIFY(EdfFixture::write(source, EdfFixture::standard(false)));
        if (kind == 4) {
            // The recording itself is a valid one of 10 Hz, so the missing folder is the only
            // ground for refusal.
            QVERIFY(EdfFixture::write(source, recording(10, 20)));
            target = dir.filePath(QStringLiteral("missing/x.tdf"));
        }
        QVERIFY(!TDFConverter::convert(source, target));
        QVERIFY(!QFile::exists(target));
        QVERIFY(EDFReaderDepo::Instance()->openedFiles().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it. Without that include the meta-object code would be missing at link time.
TARVEX_TEST_MAIN(TestTdf)
#include "tst_tdf.moc"
