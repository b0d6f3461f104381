/*
 * Builds EDF and BDF files with EdfFixture, in the test's temporary folder, and checks what
 * EDFReader reports about them: header figures, negated samples, annotations, patient details,
 * warnings and refusals. A slot with a _data partner runs once per table row and fetches its
 * inputs and expected results by column name. Specs pass through write(), or through
 * EdfFixture::build() where single bytes must be damaged first, and land under a numbered path.
 * The fresh path matters because two readers cannot hold one file open at a time. Expected samples
 * are computed from the fixture's digital values or from the raw bytes, not from the reader.
 */
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EDFWriter.h"
#include "signal/channels/Montage.h"
#include "support/EdfFixture.h"
#include "support/TestMain.h"

// QTest tables store column values through the meta-type system, and
// readsEveryTextOfAListApart_data has a column of lists of this type.
Q_DECLARE_METATYPE(EdfFixtureAnnotation)

// The recording reader against files built byte by byte by the independent fixture.
class TestEdfReader : public QObject
{
    Q_OBJECT

private:
    // Holds the files the tests write and is deleted with its contents when the test object goes.
    // Readers are locals of their test, so they are gone before it.
    QTemporaryDir dir;
    // Shared by write() and namesWhatIsWrongWithAFile(), so the two cannot produce the same
    // number. Incremented before use, so the first file is number 1.
    int fileNumber = 0;

    // Returns an empty path when the fixture cannot write, so the failure surfaces in the caller,
    // at its check that the reader opens. The suffix follows spec.bdf, as the content does.
    QString write(const EdfFixtureSpec& spec)
    {
        const QString path = dir.filePath(QStringLiteral("f%1.%2")
                                              .arg(++fileNumber)
                                              .arg(spec.bdf ? "bdf" : "edf"));
        return EdfFixture::write(path, spec) ? path : QString();
    }

    // Gives a file of one channel whose records last one second, so the rate is also the number of
    // samples per record. Unless the caller clears spec.plus, the file is EDF+ and gets an
    // annotation signal after the channel.
    static EdfFixtureSpec oneChannel(int records, int rate)
    {
        EdfFixtureSpec spec;
        spec.records = records;
        EdfFixtureSignal s;
        s.label = "Cz";
        s.samplesPerRecord = rate;
        // Neighbouring samples differ by 37, so a read that is off by one sample is noticed. The
        // values run from -10000 up to 9999 and wrap: sample 0 is -10000, sample 1 is -9963, and
        // sample 541 gives 20017 % 20000 - 10000 = -9983. The sequence repeats only after 20000
        // samples.
        for (int i = 0; i < records * rate; ++i)
            s.digital << (i * 37) % 20000 - 10000;
        spec.channels << s;
        return spec;
    }

private slots:
    // QTest runs this before the other slots and skips them when it fails, so no test has to check
    // the folder itself.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void readsHeaderMontageAndNegatedSamples_data()
    {
        QTest::addColumn<bool>("bdf");
        QTest::newRow("EDF+") << false;
        QTest::newRow("BDF+") << true;
    }
    // Runs the same checks on both formats, which differ in sample width: two bytes in EDF, three
    // in BDF. The length and the duration must agree with the rate: 256 samples at 64 Hz are 4
    // seconds.
    void readsHeaderMontageAndNegatedSamples()
    {
        QFETCH(bool, bdf);
        const EdfFixtureSpec spec = EdfFixture::standard(bdf);
        const QString path = write(spec);
        EDFReader reader(path);
        QVERIFY(reader.open());
        QCOMPARE(reader.channelAmount(), 3);
        QCOMPARE(reader.samplingRate(), 64.0f);
        QCOMPARE(reader.lengthSamples(), 256);
        QCOMPARE(reader.getSeconds(), 4.0);
        QCOMPARE(reader.dimension(), QString("uV"));
        QCOMPARE(reader.getChannelNames(), QStringList({"Fp1", "ECG", "Temp"}));
        QCOMPARE(reader.getChannelName(0).trimmed(), QString("Fp1"));
        // The name may be padded at its end but not at its start. Together with the trimmed
        // comparison above, this fixes the text without fixing the padding.
        QVERIFY(reader.getChannelName(0).startsWith("Fp1"));
        // The indexes run from 0 to 2, so 3 is the first one out of range and must give an empty
        // name, not a failure.
        QCOMPARE(reader.getChannelName(3), QString());
        QCOMPARE(reader.getFileMontage()->size(), 3);
        QCOMPARE(reader.getFileMontage()->getCurrentSampleFreq(), 64.0f);
        QCOMPARE(reader.startDate(), QDateTime(QDate(2002, 3, 2), QTime(10, 11, 12)));
        const QMap<QString, float> filters = reader.getFilters();
        QCOMPARE(filters.value("HP"), 0.5f);
        QCOMPARE(filters.value("LP"), 40.0f);

        for (int c = 0; c < 3; ++c) {
            const EdfFixtureSignal& s = spec.channels[c];
            // The count is the channel's own number of samples, so the signal is read from start
            // to end without touching the zero filling that follows the end.
            const QList<double> values = reader.getChannelData(c, 0, s.digital.size());
            const QList<float> floats = reader.getChannelDataFloat(c, 0, s.digital.size());
            QCOMPARE(values.size(), s.digital.size());
            for (int i = 0; i < s.digital.size(); ++i) {
                // The reader hands out physical values with the sign turned, in the double and the
                // float calls alike. Code that compares its output with the file's own scaling has
                // to negate one side.
                const double expected = -EdfFixture::physical(s, s.digital[i]);
                // The tolerance is absolute because QCOMPARE compares doubles relative to their
                // size, which is too strict close to zero. The message gives the index of the
                // failing sample.
                QVERIFY2(qAbs(values[i] - expected) < 1e-9, qPrintable(QString::number(i)));
                QCOMPARE(floats[i], -float(EdfFixture::physical(s, s.digital[i])));
            }
        }
        // Each signal is read with its own sample numbers.
        const EdfFixtureSignal& ecg = spec.channels[1];
        QCOMPARE(reader.getChannelData(1, 40, 1).first(),
                 -EdfFixture::physical(ecg, ecg.digital[40]));
    }

    // Covers the two ways of reading past the end. The calls that return a list fill the rest with
    // zeros, while the call that writes to the caller's buffer leaves the rest as it was.
    void readsPastTheEndAsZerosOrLeavesTheBufferAlone()
    {
        const EdfFixtureSpec spec = oneChannel(2, 50);
        EDFReader reader(write(spec));
        QVERIFY(reader.open());
        const qint64 length = reader.lengthSamples();
        // The file has 2 * 50 = 100 samples, so the read starts at sample 90. Entries 0 to 9 are
        // samples 90 to 99, and the 90 entries after them lie past the end.
        const QList<float> tail = reader.getChannelDataFloat(0, length - 10, 100);
        QCOMPARE(tail.size(), 100);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(tail[i], -float(EdfFixture::physical(spec.channels[0],
                                                          spec.channels[0].digital[90 + i])));
        for (int i = 10; i < 100; ++i)
            QCOMPARE(tail[i], 0.0f);

        // The 7.0 is a marker that shows which entries were written. Reading 20 samples from
        // sample 95 writes entries 0 to 4, so entry 4 is sample 99 and entry 5 still holds the
        // marker. A read that runs past the end still returns 0, so the return value does not tell
        // the caller that it was short.
        QList<double> buffer(20, 7.0);
        QCOMPARE(reader.getChannelBuffData(0, length - 5, 20, buffer.data()), 0);
        QCOMPARE(buffer[4], -EdfFixture::physical(spec.channels[0], spec.channels[0].digital[99]));
        QCOMPARE(buffer[5], 7.0);
        // Channel 1 does not exist: the annotation signal that follows the data channel in the
        // file is not counted as a channel. The buffer call reports this as -2, while the list
        // call below hides it behind zeros of the requested number.
        QCOMPARE(reader.getChannelBuffData(1, 0, 20, buffer.data()), -2);
        QCOMPARE(reader.getChannelData(1, 0, 3), QList<double>({0, 0, 0}));
        // A negative count gives an empty list and is not used as a size.
        QCOMPARE(reader.getChannelData(0, 0, -1), QList<double>());
    }

    void buffersAllChannelsSideBySide()
    {
        const EdfFixtureSpec spec = EdfFixture::standard(false);
        EDFReader reader(write(spec));
        QVERIFY(reader.open());
        // Eight samples for each of the three channels, stored channel after channel and not
        // interleaved. Sample 4 + i of channel c lands at c * 8 + i, so out[10] is sample 6 of
        // channel 1. The caller has to provide channels * count entries.
        QList<double> out(3 * 8, 0.0);
        QCOMPARE(reader.getBuffData(4, 8, out.data()), 0);
        for (int c = 0; c < 3; ++c) {
            const EdfFixtureSignal& s = spec.channels[c];
            for (int i = 0; i < 8; ++i)
                QCOMPARE(out[c * 8 + i], -EdfFixture::physical(s, s.digital[4 + i]));
        }
    }

    void opensOnceAndKeepsTheLayersSingleHandleRule()
    {
        const QString path = write(EdfFixture::standard(false));
        EDFReader first(path);
        QVERIFY(first.open());
        // A second open() on an open reader must succeed without opening the file again, which the
        // unchanged handle proves.
        const int handle = first.edfHeader().handle;
        QVERIFY(first.open());
        QCOMPARE(first.edfHeader().handle, handle);

        EDFReader second(path);
        // The expected message has to be registered before the call that prints it, and the test
        // fails if it does not appear. The refusal is tied to the file, not to the reader: the
        // same second reader opens once the first has closed.
        QTest::ignoreMessage(QtDebugMsg, "EDFReader: file has already been opened");
        QVERIFY(!second.open());
        QVERIFY(!second.isFileOpened());

        // The first close() releases the file and returns true. The next has nothing left to close
        // and returns false, without harm to the reader.
        QVERIFY(first.close());
        QVERIFY(!first.close());
        QVERIFY(second.open());
        // A closed reader keeps its figures but serves no samples and never reopens.
        QVERIFY(first.open());
        // What survives close() is the channel count of 3. The montage is empty, the list calls
        // give zeros, the buffer calls give -2, and the names come back as three empty strings, so
        // the size of the name list still matches the count.
        QCOMPARE(first.channelAmount(), 3);
        QCOMPARE(first.getFileMontage()->size(), 0);
        QCOMPARE(first.getChannelData(0, 0, 2), QList<double>({0, 0}));
        double sample = 0;
        QCOMPARE(first.getChannelBuffData(0, 0, 1, &sample), -2);
        QCOMPARE(first.getBuffData(0, 1, &sample), -2);
        QCOMPARE(first.getChannelNames(), QStringList({"", "", ""}));
    }

    void reportsMissingAndBrokenFiles()
    {
        EDFReader missing(dir.filePath("none.edf"));
        QVERIFY(!missing.open());
        // A reader that failed to open can still be asked for its info text, which then shows zero
        // figures.
        QCOMPARE(missing.infoShort(), QString("00:00, 0ch, 0.00Hz"));

        QByteArray bytes = EdfFixture::build(EdfFixture::standard(false));
        // Bytes 252 to 255 of an EDF header hold the number of signals as text. An "x" there is
        // not a number, so the header cannot be interpreted. The replacement has the same four
        // characters, so nothing after it moves.
        bytes.replace(252, 4, "x   ");
        const QString broken = dir.filePath("broken.edf");
        QVERIFY(EdfFixture::writeBytes(broken, bytes));
        EDFReader reader(broken);
        QTest::ignoreMessage(QtDebugMsg, "EDFReader: the file is not EDF(+) or BDF(+) compliant"
                                         "\r\n(it contains format errors)");
        QVERIFY(!reader.open());
    }

    // What the viewer shows: a cut or longer file, or one with damaged annotation lists,
    // opens with a notice that counts or names its records, and every sample its records
    // hold is read; a refused one names the fault, down to the field and the signal.
    void namesWhatIsWrongWithAFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("text");
        // A plain EDF file with 26 records of 10 two-byte samples: a 512-byte header (256 for the
        // file, 256 for the one signal) and 20 bytes a record, 1032 bytes in total. The sizes in
        // the rows below are derived from this.
        EdfFixtureSpec spec = oneChannel(26, 10);
        spec.plus = false;
        const QByteArray valid = EdfFixture::build(spec);
        const int record = 20;
        // Removing 16 records and adding 3 bytes back leaves 203 bytes after the header: 10 whole
        // records and 3 bytes of an eleventh, which must not be counted.
        QTest::newRow("cut short") << valid.left(valid.size() - 16 * record + 3) << true << 10
                                   << "The recording %1 is cut short: 10 of 26 data records are "
                                      "complete and read, the rest is missing.";
        // The 7 extra bytes are fewer than one record of 20, so they can only be reported as
        // bytes.
        QTest::newRow("longer than declared")
            << valid + QByteArray(7, '\0') << true << 26
            << "The recording %1 holds more data than its header declares: its 26 data "
               "records are read, the 7 bytes that follow them are left out.";
        QTest::newRow("whole") << valid << true << 26 << QString();
        // Five bytes after the header are less than one record, so there is nothing to read and
        // the file is refused, unlike the cut one above.
        QTest::newRow("no whole record") << valid.left(512 + 5) << false << 0
                                         << "The file is not a valid EDF or BDF file. Reason: "
                                            "the file size leaves no complete data record.";
        QByteArray badLabel = valid;
        // Byte 256 is the first after the file's own header and so the first of signal 1's label.
        // Header text must be printable ASCII, which 0x01 is not.
        badLabel[256] = '\x01';
        QTest::newRow("bad label") << badLabel << false << 0
                                   << "The file is not a valid EDF or BDF file. Reason: "
                                      "signal 1 has an invalid label.";
        // With one signal the header has to be 256 * (1 + 1) = 512 bytes long. The field at byte
        // 184 now says 256, which would fit a file without signals.
        QTest::newRow("header length")
            << QByteArray(valid).replace(184, 4, "256 ") << false << 0
            << "The file is not a valid EDF or BDF file. Reason: the header length does "
               "not match the number of signals.";
        // With one signal the 16-byte label comes first and the transducer type follows, so this
        // cut leaves 3 bytes of the transducer field. The error has to name that field.
        QTest::newRow("cut in the signal headers")
            << valid.left(256 + 16 + 3) << false << 0
            << "The file is not a valid EDF or BDF file. Reason: the header is cut short: the "
               "file ends in the transducer type of signal 1.";
        // A converter's output: marked EDF+, no annotation signal.
        QByteArray markedPlus = valid;
        // The reserved field at byte 192 is what marks a file as EDF+. The signals stay as they
        // were, so the mark promises an annotation signal that the file does not have.
        EdfFixture::setField(markedPlus, 192, 44, "EDF+C");
        QTest::newRow("marked EDF+ without annotation signal")
            << markedPlus << true << 26
            << "The recording %1 is marked as EDF+ but has no annotation signal: it is read as "
               "a plain EDF file, without annotations.";

        // EDF+ of 768 header bytes and records of 10 samples and 120 annotation bytes; each
        // record's list opens with "+r" 0x14 0x14.
        EdfFixtureSpec plusSpec = oneChannel(26, 10);
        plusSpec.annotations = {{2.5, -1, "Stimulus"}, {12.5, -1, "Rest"}};
        const QByteArray plus = EdfFixture::build(plusSpec);
        const int plusRecord = 20 + 120;
        // Offset of the annotation list in record r, counted from 0, past the record's 20 sample
        // bytes: list(3) is 768 + 3 * 140 + 20 = 1208. The messages count records from 1, so
        // damage at list(3) is reported for record 4.
        const auto list = [&](int r) { return 768 + r * plusRecord + 20; };
        QByteArray flipped = plus;
        // Confirms that the offset points at the start of a list before a byte there is changed.
        // If the fixture's layout changed, the rows below would otherwise damage something else.
        QCOMPARE(flipped.mid(list(3), 4), QByteArray("+3\x14\x14"));
        flipped[list(3) + 1] = '8';
        QTest::newRow("flipped time-keeping digit")
            << flipped << true << 26
            << "The recording %1 has a damaged annotation list in data record 4: its samples "
               "are read, what could not be read of its annotations is left out.";
        // Clears the samples and the list of the record with index 6, reported as record 7. It
        // must be told apart from a damaged list, since here nothing of the record was written.
        QByteArray zeroed = plus;
        zeroed.replace(768 + 6 * plusRecord, plusRecord, QByteArray(plusRecord, '\0'));
        QTest::newRow("zeroed record")
            << zeroed << true << 26
            << "The recording %1 holds nothing but zero bytes in data record 7, which was "
               "never written: it has no samples and no annotations.";
        // Adjacent records are reported as a range, "7-8", and the plural wording is used. The two
        // kinds of damage give two sentences, the damaged list first, each naming the recording.
        QByteArray both = flipped;
        both.replace(768 + 6 * plusRecord, plusRecord, QByteArray(plusRecord, '\0'));
        both.replace(768 + 7 * plusRecord, plusRecord, QByteArray(plusRecord, '\0'));
        QTest::newRow("three damaged records")
            << both << true << 26
            << "The recording %1 has a damaged annotation list in data record 4: its samples "
               "are read, what could not be read of its annotations is left out. The "
               "recording %1 holds nothing but zero bytes in 2 data records (7-8), which were "
               "never written: they have no samples and no annotations.";
        // Records 4 and 10 are not adjacent, so they are listed with a comma. Index 9 is the last
        // with a one-digit time, so one changed byte is enough to turn "+9" into "+1".
        QByteArray flippedTwice = flipped;
        flippedTwice[list(9) + 1] = '1';
        QTest::newRow("two damaged lists")
            << flippedTwice << true << 26
            << "The recording %1 has damaged annotation lists in 2 data records (4, 10): "
               "their samples are read, what could not be read of their annotations is left "
               "out.";
        QByteArray neverClosed = zeroed;
        // The field at byte 236 holds the number of records, and -1 there means that the recording
        // was still running. The count of 26 must then come from the file size: 26 * 140 bytes
        // after the header.
        EdfFixture::setField(neverClosed, 236, 8, "-1");
        QTest::newRow("never closed, zeroed record")
            << neverClosed << true << 26
            << "The recording %1 was not closed properly (the program stopped while "
               "recording): its 26 complete data records are read, anything after them is "
               "lost. The recording %1 holds nothing but zero bytes in data record 7, which "
               "was never written: it has no samples and no annotations.";
        // Leaves 10 whole records and 5 bytes. The damaged list in record 4 lies before the cut,
        // so both notices are due, the cut first.
        QTest::newRow("cut short, a damaged record")
            << flipped.left(768 + 10 * plusRecord + 5) << true << 10
            << "The recording %1 is cut short: 10 of 26 data records are complete and read, "
               "the rest is missing. The recording %1 has a damaged annotation list in data "
               "record 4: its samples are read, what could not be read of its annotations is "
               "left out.";

        // A wrong samples-per-record field moves the lists: the field is named, not them.
        const auto samplesField = [](const QByteArray& file, int ns, int signal,
                                     const QByteArray& value) {
            QByteArray bytes = file;
            EdfFixture::setField(bytes, EdfFixture::signalField(ns, 8, signal), 8, value);
            return bytes;
        };
        // With 11 samples a record seems to take 142 bytes instead of 140, so each list is looked
        // for two bytes further off than the one before. Reporting these as damaged lists would
        // hide the real fault, so the file is refused.
        QTest::newRow("samples per record of the signal")
            << samplesField(plus, 2, 0, "11") << false << 0
            << "The file is not a valid EDF or BDF file. Reason: signal 1 has a number of "
               "samples per data record that does not fit the data records in the file.";
        QTest::newRow("samples per record of the annotation signal")
            << samplesField(plus, 2, 1, "59") << false << 0
            << "The file is not a valid EDF or BDF file. Reason: signal 2 has a number of "
               "samples per data record that does not fit the data records in the file.";
        // Three channels of 10 samples and an annotation signal, hence ns = 4. Once signal 2 says
        // 12, it differs from two others that agree, so it can be named.
        EdfFixtureSpec three = oneChannel(6, 10);
        three.channels << three.channels.first() << three.channels.first();
        QTest::newRow("samples per record among signals of one rate")
            << samplesField(EdfFixture::build(three), 4, 1, "12") << false << 0
            << "The file is not a valid EDF or BDF file. Reason: signal 2 has a number of "
               "samples per data record that does not fit the data records in the file.";
        // The third channel now has 5 samples a record, 30 in its 6 records. The header then shows
        // 10, 12 and 5 with no common value to tell which is wrong, so the message names the group
        // and not one signal.
        three.channels[2].samplesPerRecord = 5;
        three.channels[2].digital.resize(30);
        QTest::newRow("samples per record among signals of several rates")
            << samplesField(EdfFixture::build(three), 4, 1, "12") << false << 0
            << "The file is not a valid EDF or BDF file. Reason: one of the first 3 signals "
               "has a number of samples per data record that does not fit the data records "
               "in the file.";
    }

    void namesWhatIsWrongWithAFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        QFETCH(int, records);
        QFETCH(QString, text);
        // The table holds finished bytes, not a spec, so write() cannot be used here. The number
        // still comes from the shared counter.
        const QString path = dir.filePath(QStringLiteral("named%1.edf").arg(++fileNumber));
        QVERIFY(EdfFixture::writeBytes(path, bytes));
        EDFReader reader(path);
        if (!opens)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("not EDF"));
        QCOMPARE(reader.open(), opens);
        // A file that opens explains itself in warning(), a refused one in errorText(). One arg()
        // call replaces each %1 in the text, which the rows with two sentences rely on.
        QCOMPARE(opens ? reader.warning() : reader.errorText(), text.arg(path));
        // Checked before the return for refused files, so the answer has to be right for them as
        // well.
        QCOMPARE(reader.wasClosedProperly(), bytes.mid(236, 8).trimmed() != "-1");
        if (!opens)
            return;

        // Every sample of every record the file holds whole, as its bytes say.
        const int headerBytes = bytes.mid(184, 8).trimmed().toInt();
        const int ns = bytes.mid(252, 4).trimmed().toInt();
        // The rows that open have either one signal, with 20 bytes a record, or a channel and an
        // annotation signal, with 20 + 120.
        const int recordBytes = ns == 2 ? 20 + 120 : 20;
        QCOMPARE(reader.lengthSamples(), qint64(records) * 10);
        // Asks for one sample more than the file holds. The extra one must come back as zero,
        // which is checked after the loop.
        const QList<double> read = reader.getChannelData(0, 0, records * 10 + 1);
        // Needed for its scaling, not for its samples: the digital values come from the file's
        // bytes, so a zeroed record is expected to read as digital 0.
        const EdfFixtureSignal signal = oneChannel(1, 10).channels.first();
        for (int i = 0; i < records * 10; ++i) {
            // Skips the header, then i / 10 whole records, then the samples before this one.
            // Sample 23 of a file with annotations is at 768 + 2 * 140 + 3 * 2 = 1054.
            const int at = headerBytes + (i / 10) * recordBytes + (i % 10) * 2;
            // EDF stores the low byte first. The quint8 casts keep a byte above 0x7F from being
            // extended with sign bits, and the qint16 cast restores the sign of the whole: F0 D8
            // becomes 0xD8F0, which is -10000.
            const int digital = qint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
            QVERIFY2(read[i] == -EdfFixture::physical(signal, digital),
                     qPrintable(QString("sample %1").arg(i)));
        }
        QCOMPARE(read.last(), 0.0);
        // What reads whole of the annotations stays.
        if (ns == 2 && records == 26)
            QCOMPARE(reader.getAnnotations(),
                     (QMap<qint64, QString>{{2500, "Stimulus"}, {12500, "Rest"}}));
    }

    // getAnnotations() returns a map keyed by milliseconds, so marks of the same millisecond would
    // replace each other. They have to be moved to free keys instead.
    void keepsAnnotationsAtEqualOnsetsApart()
    {
        EdfFixtureSpec spec = oneChannel(3, 10);
        spec.annotations = {{1.0, -1, "first"},
                            {1.0004, 0.5, "second"},
                            {1.0, -1, "third"},
                            {2.5, -1, QByteArray("\xc3\xa9t\xc3\xa9")}};
        EDFReader reader(write(spec));
        QVERIFY(reader.open());
        QList<EdfAnnotation> list;
        reader.getAnnotationList(list);
        QCOMPARE(list.size(), 4);
        const QMap<qint64, QString> map = reader.getAnnotations();
        // The first mark gets 1000. The one at 1.0004 s falls on the same millisecond and moves to
        // 1001, and the third, at 1.0 s, moves to 1002. Keys are given in the order of the list,
        // not by exact onset, so callers cannot take a key as the exact time of a mark.
        QCOMPARE(map.keys(), QList<qint64>({1000, 1001, 1002, 2500}));
        QCOMPARE(map.value(1000), QString("first"));
        QCOMPARE(map.value(1001), QString("second"));
        QCOMPARE(map.value(1002), QString("third"));
        QCOMPARE(map.value(2500), QString::fromUtf8("été"));
    }

    // Every text of a list is an annotation of its own, as the separators say, whatever
    // its length: also one as long as a part of a text spilled over several annotations of
    // one time by this program's earlier versions (90 bytes at "+1" without a duration), or
    // short of it before a two-byte letter, which the reader once took for the rest of it.
    void readsEveryTextOfAListApart_data()
    {
        QTest::addColumn<QList<EdfFixtureAnnotation>>("annotations");
        QTest::addColumn<QStringList>("texts");
        const QByteArray full(90, 'a');
        QTest::newRow("a part's length, then a short one")
            << QList<EdfFixtureAnnotation>{{1, -1, full}, {1, -1, "b"}}
            << QStringList{full, "b"};
        // The expected order is that of the file, not of time: the mark at 2 s stays between those
        // at 1 s.
        QTest::newRow("across another time")
            << QList<EdfFixtureAnnotation>{{1, -1, full}, {2, -1, "other"},
                                           {1, -1, QByteArray(90, 'b')}, {1, -1, "c"}}
            << QStringList{full, "other", QByteArray(90, 'b'), "c"};
        // The letter takes two bytes, so 89 + 2 = 91 would not fit a 90-byte part. The text before
        // it therefore ends at 89 bytes, yet the letter must still be an annotation of its own.
        QTest::newRow("short of a two-byte letter")
            << QList<EdfFixtureAnnotation>{{1, -1, QByteArray(89, 'a')}, {1, -1, "\xc3\xa9"}}
            << QStringList{QString(89, 'a'), QString::fromUtf8("\xc3\xa9")};
        QTest::newRow("short texts")
            << QList<EdfFixtureAnnotation>{{1, -1, "first"}, {1, -1, "second"}}
            << QStringList{"first", "second"};
        // The 0x14 byte separates texts inside one list entry, so both share one onset and one
        // duration but must come out as two annotations.
        QTest::newRow("two texts of one list entry")
            << QList<EdfFixtureAnnotation>{{1, 0.5, full + '\x14' + "second"}}
            << QStringList{full, "second"};
        QTest::newRow("other duration")
            << QList<EdfFixtureAnnotation>{{1, -1, full}, {1, 0.5, "b"}}
            << QStringList{full, "b"};
    }

    void readsEveryTextOfAListApart()
    {
        QFETCH(QList<EdfFixtureAnnotation>, annotations);
        QFETCH(QStringList, texts);
        EdfFixtureSpec spec = oneChannel(6, 10);
        spec.annotationSignals = 2;
        spec.annotations = annotations;
        EDFReader reader(write(spec));
        QVERIFY(reader.open());
        QList<EdfAnnotation> list;
        reader.getAnnotationList(list);
        QStringList read;
        for (const EdfAnnotation& a : std::as_const(list))
            read << a.text;
        // Compares number, order and content of the texts. Onsets and durations are not checked
        // here.
        QCOMPARE(read, texts);
    }

    // The annotation file a recording names (its name with "-annotations" before the suffix,
    // annotation signals only) is read with it: its annotations follow the recording's own,
    // at their times on the recording's clock. A file of that name the recording does not
    // name is read only when it is what earlier versions left there unnamed: annotation
    // signals only, the recording's start, patient and recording fields, marks within its
    // time; else it is another's, not read, and the reader says why. One that holds samples
    // is a recording of its own;
    // one that is missing, does not read, is cut short or holds more records than its
    // header says is told as a damaged recording is, and what reads of it is kept.
    void readsTheAnnotationFileTheRecordingNames_data()
    {
        // The first four columns describe the files: whether the recording names its annotation
        // file, the start time and signal count of that file, and a keyword for what is changed in
        // it. The last three are the expected texts, their onsets in milliseconds, and a part of
        // the warning, where an empty text means that there must be no warning.
        QTest::addColumn<bool>("named");
        QTest::addColumn<QByteArray>("asideStart");
        QTest::addColumn<int>("asideSignals");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<qint64>>("onsets");
        QTest::addColumn<QString>("told");
        const QStringList all{"own", "aside1", "aside2", "aside3"};
        const QList<qint64> allAt{1000, 2500, 3500, 4500};
        QTest::newRow("named, same start")
            << true << QByteArray("10.11.12") << 0 << QString() << all << allAt << QString();
        // Another record's file copied to the name: its start is not the recording's.
        QTest::newRow("named, its start two seconds later")
            << true << QByteArray("10.11.14") << 0 << QString() << QStringList{"own"}
            << QList<qint64>{1000} << QString("another time");
        // A tool that makes recordings anonymous rewrites the patient field; the start stays.
        QTest::newRow("named, of another patient, as after an anonymiser")
            << true << QByteArray("10.11.12") << 0 << QString("patient") << all << allAt
            << QString();
        // Left by a kill, it holds what waited for its record, which may have reached it
        // too: read once.
        QTest::newRow("named, never closed, holding a mark the recording holds too")
            << true << QByteArray("10.11.12") << 0 << QString("reached")
            << QStringList{"own", "aside2", "aside3"} << QList<qint64>{1000, 3500, 4500}
            << QString("not closed properly");
        // Closed by its writer it holds only what the records had no room for: a second mark
        // of the same time and text is another mark.
        QTest::newRow("named and closed, holding a mark of the recording's time and text")
            << true << QByteArray("10.11.12") << 0 << QString("same")
            << QStringList{"own", "own", "aside2", "aside3"}
            << QList<qint64>{1000, 1000, 3500, 4500} << QString();
        QTest::newRow("not named, as an earlier version left it")
            << false << QByteArray("10.11.12") << 0 << QString() << all << allAt << QString();
        QTest::newRow("not named: another's file, of another start")
            << false << QByteArray("10.11.14") << 0 << QString() << QStringList{"own"}
            << QList<qint64>{1000} << QString("another time");
        QTest::newRow("not named: another's file, of another patient")
            << false << QByteArray("10.11.12") << 0 << QString("patient") << QStringList{"own"}
            << QList<qint64>{1000} << QString("another patient");
        QTest::newRow("not named: another's file, of another recording field")
            << false << QByteArray("10.11.12") << 0 << QString("recording")
            << QStringList{"own"} << QList<qint64>{1000} << QString("recording field");
        // The mark at 8.5 s makes the whole file count as another's: the two marks that lie inside
        // the recording's time are not read either.
        QTest::newRow("not named: another's file, with marks past the recording's end")
            << false << QByteArray("10.11.12") << 0 << QString("beyond") << QStringList{"own"}
            << QList<qint64>{1000} << QString("outside the recording's time");
        // A recording of its own: nothing to say about it.
        QTest::newRow("not named: a recording of its own")
            << false << QByteArray("10.11.12") << 1 << QString() << QStringList{"own"}
            << QList<qint64>{1000} << QString();
        QTest::newRow("named, but a recording of its own")
            << true << QByteArray("10.11.12") << 1 << QString() << QStringList{"own"}
            << QList<qint64>{1000} << QString("holds samples");
        QTest::newRow("named, missing")
            << true << QByteArray("10.11.12") << 0 << QString("missing") << QStringList{"own"}
            << QList<qint64>{1000} << QString("missing");
        QTest::newRow("named, its header damaged")
            << true << QByteArray("10.11.12") << 0 << QString("header") << QStringList{"own"}
            << QList<qint64>{1000} << QString("could not be read");
        // Two of the three records are removed. With one mark a record, "aside1" is what remains
        // beside the recording's own mark.
        QTest::newRow("named, cut short")
            << true << QByteArray("10.11.12") << 0 << QString("cut") << all.mid(0, 2)
            << allAt.mid(0, 2) << QString("cut short");
        // The header claims one record while three follow. The declared count decides, so the
        // result is the same as for the cut file, but the warning differs.
        QTest::newRow("named, miscounted")
            << true << QByteArray("10.11.12") << 0 << QString("miscounted") << all.mid(0, 2)
            << allAt.mid(0, 2) << QString("more data than its header declares");
    }

    void readsTheAnnotationFileTheRecordingNames()
    {
        QFETCH(bool, named);
        QFETCH(QByteArray, asideStart);
        QFETCH(int, asideSignals);
        QFETCH(QString, damage);
        QFETCH(QStringList, texts);
        QFETCH(QList<qint64>, onsets);
        QFETCH(QString, told);
        EdfFixtureSpec spec = oneChannel(6, 10);
        spec.annotations = {{1.0, -1, "own"}};
        if (named)
            spec.recording += " +annotations";
        const QString path = write(spec);
        const QString asidePath = EdfAnnotationFile::NameFor(path);
        QVERIFY(asidePath.endsWith("-annotations.edf"));
        // NameFor() derives the file name from the recording's path alone, whereas PathFor() gives
        // it only if the recording's header names the file.
        QCOMPARE(EdfAnnotationFile::PathFor(path), named ? asidePath : QString());
        EdfFixtureSpec aside = oneChannel(3, 10);
        // Without channels the file holds annotations only, for which EDF+ allows a record
        // duration of 0. With a channel left in, it is a recording of its own.
        if (asideSignals == 0) {
            aside.channels.clear();
            aside.recordDuration = "0";
        }
        aside.startTime = asideStart;
        // One annotation a record.
        aside.annotationBytes = 30;
        aside.annotations = {{2.5, -1, "aside1"}, {3.5, -1, "aside2"}, {4.5, -1, "aside3"}};
        // These keywords change the spec, so the file built from it is still well formed. The
        // keywords handled after build() damage its bytes instead. "reached" appears in both
        // places: it repeats the recording's mark and also leaves the file unclosed.
        if (damage == "patient")
            aside.patient = "MCH-0234567 F 02-MAY-1951 X";
        else if (damage == "recording")
            aside.recording = "Startdate 02-MAR-2002 X X Y";
        else if (damage == "reached" || damage == "same")
            aside.annotations.first() = {1.0, -1, "own"};
        else if (damage == "beyond")
            // Past the recording's six seconds and the one a stop's mark may lie in.
            aside.annotations.last().onset = 8.5;
        QByteArray bytes = EdfFixture::build(aside);
        // Equal to aside.annotationBytes, as a record without channels holds nothing else. Cutting
        // the file relies on this, and the row that cuts has no channels.
        const int recordBytes = 30;
        if (damage == "header")
            bytes.replace(184, 8, "12x     ");
        else if (damage == "cut")
            bytes.chop(2 * recordBytes);
        else if (damage == "miscounted")
            EdfFixture::setField(bytes, 236, 8, "1");
        else if (damage == "reached")
            EdfFixture::setField(bytes, 236, 8, "-1");
        if (damage != "missing")
            QVERIFY(EdfFixture::writeBytes(asidePath, bytes));
        else
            QFile::remove(asidePath);
        EDFReader reader(path);
        QVERIFY(reader.open());
        QList<EdfAnnotation> list;
        reader.getAnnotationList(list);
        QStringList read;
        QList<qint64> at;
        for (const EdfAnnotation& a : std::as_const(list)) {
            read << a.text;
            // Onsets are stored in units of 100 ns, so 10000 of them make a millisecond: 2.5 s is
            // 25000000 and gives 2500.
            at << a.onset / 10000;
        }
        QCOMPARE(read, texts);
        QCOMPARE(at, onsets);
        if (told.isEmpty()) {
            QVERIFY2(reader.warning().isEmpty(), qPrintable(reader.warning()));
        } else {
            // The warning has to name the annotation file, not just the recording, so that the
            // user knows which of the two is meant.
            QVERIFY2(reader.warning().contains(asidePath) && reader.warning().contains(told),
                     qPrintable(reader.warning()));
        }
        QFile::remove(asidePath);
    }

    void derivesPatientInformation_data()
    {
        // In the expected columns sex is 1 for male, 0 for female and -1 for unknown, and a birth
        // date of three zeros means that there is none.
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QByteArray>("patient");
        QTest::addColumn<QByteArray>("recording");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("sex");
        QTest::addColumn<QList<int>>("birth");
        QTest::addColumn<QString>("recordingAdditional");

        // The same bytes are used in two rows with different recording fields. The amplifier named
        // in that field decides whether the patient text is decoded as Windows-1251 or as UTF-8.
        const QByteArray cp1251 = "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2";
        QTest::newRow("legacy amplifier, Cyrillic code page")
            << false << cp1251 << QByteArray("Startdate 01-JAN-2020 VANTRELLE 3")
            << QString::fromUtf8("Иван Петров") << -1 << QList<int>({0, 0, 0})
            << QString("Startdate 01-JAN-2020 VANTRELLE 3");
        QTest::newRow("same bytes elsewhere are UTF-8")
            << false << cp1251 << QByteArray("Startdate 01-JAN-2020 X")
            << QString::fromUtf8(cp1251) << -1 << QList<int>({0, 0, 0})
            << QString("Startdate 01-JAN-2020 X");
        // In EDF+ the patient field has subfields: code, sex, birth date and name, with
        // underscores for spaces in the name. The recording field ends with the equipment here, so
        // no additional text is left. For the plain files above, the whole field is returned as
        // additional text.
        QTest::newRow("EDF+ male with birth date")
            << true << QByteArray("MCH-0234567 M 02-AUG-1951 Haagse_Harry")
            << QByteArray("Startdate 02-MAR-2002 EMR7 J.Doe Amp3")
            << QString("Haagse Harry") << 1 << QList<int>({1951, 8, 2}) << QString();
        QTest::newRow("EDF+ female")
            << true << QByteArray("X F X Anna") << QByteArray("Startdate X X X X")
            << QString("Anna") << 0 << QList<int>({0, 0, 0}) << QString();
        QTest::newRow("EDF+ unknown sex")
            << true << QByteArray("X X X X") << QByteArray("Startdate X X X X") << QString()
            << -1 << QList<int>({0, 0, 0}) << QString();
    }
    void derivesPatientInformation()
    {
        QFETCH(bool, plus);
        QFETCH(QByteArray, patient);
        QFETCH(QByteArray, recording);
        EdfFixtureSpec spec = oneChannel(1, 10);
        spec.plus = plus;
        spec.patient = patient;
        spec.recording = recording;
        EDFReader reader(write(spec));
        QVERIFY(reader.open());
        const PatientInfo info = reader.patientInfo();
        QTEST(info.patientName, "name");
        QTEST(info.sex, "sex");
        QFETCH(QList<int>, birth);
        QCOMPARE(QList<int>({info.birthYear, info.birthMonth, info.birthDay}), birth);
        QTEST(info.recordingAdditional, "recordingAdditional");
        // The start comes from the header's date and time fields. The recording text of the plain
        // rows says 01-JAN-2020, and that must not change the result.
        QCOMPARE(QList<int>({info.startYear, info.startMonth, info.startDay, info.startHour,
                             info.startMinute, info.startSecond, info.startMillisecond}),
                 QList<int>({2002, 3, 2, 10, 11, 12, 0}));
    }

    void parsesPrefilterTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<float>>("values");
        // A text without any filter still gives one entry, with an empty key and the value 0, so
        // an empty map is not the sign of "no filter".
        QTest::newRow("none") << QByteArray("0") << QStringList({""}) << QList<float>({0});
        // The digit of "BS2" is dropped from the key and "Hz" from the value. The map sorts by
        // key, so BS comes first although it is last in the text.
        QTest::newRow("three") << QByteArray("HP:0.5Hz LP:40.0Hz BS2:50.0Hz ")
                               << QStringList({"BS", "HP", "LP"}) << QList<float>({50, 0.5, 40});
        // The key is kept with the value 0 when its number cannot be parsed.
        QTest::newRow("not a number") << QByteArray("HP:abcHz") << QStringList({"HP"})
                                      << QList<float>({0});
    }
    void parsesPrefilterTexts()
    {
        QFETCH(QByteArray, text);
        EdfFixtureSpec spec = oneChannel(1, 10);
        spec.channels[0].prefilter = text;
        EDFReader reader(write(spec));
        QVERIFY(reader.open());
        const QMap<QString, float> filters = reader.getFilters();
        QTEST(filters.keys(), "keys");
        QTEST(filters.values(), "values");
    }

    void opensAFileOfAnnotationsOnly()
    {
        EdfFixtureSpec spec;
        spec.records = 2;
        spec.annotations = {{0.5, -1, "mark"}};
        EDFReader reader(write(spec));
        QVERIFY(reader.open());
        QCOMPARE(reader.channelAmount(), 0);
        QCOMPARE(reader.getFileMontage()->size(), 0);
        QCOMPARE(reader.samplingRate(), 0.0f);
        // The mark at 0.5 s does not appear in the map for a file without channels. The duration
        // is still known, and it must come from the two one-second records, because there are no
        // samples and the rate is 0.
        QVERIFY(reader.getAnnotations().isEmpty());
        QCOMPARE(reader.getSeconds(), 2.0);
    }

    void writesInfoTexts()
    {
        // 600 records of one second give the 10:00 in both texts.
        EdfFixtureSpec spec = oneChannel(600, 8);
        spec.plus = true;
        spec.patient = "X X X Rat_7";
        EDFReader reader(write(spec));
        QVERIFY(reader.open());
        QCOMPARE(reader.infoShort(), QString("10:00, 1ch, 8.00Hz"));
        QCOMPARE(reader.infoFull(), QString("Channels:      1\r\n"
                                            "Duration:      10:00\r\n"
                                            "Sampling rate: 8.00Hz\r\n"
                                            "Start time:    2002/03/02 10:11:12\r\n"
                                            "Subject:       Rat 7"));
    }

    // Needs the Russian translation compiled into the test's resources, otherwise load() fails.
    void infoTextsAndWriterErrorsFollowTheLanguage()
    {
        QTranslator russian;
        QVERIFY(russian.load(":/translations/edf_ru-RU.qm"));
        QVERIFY(QCoreApplication::installTranslator(&russian));
        EdfFixtureSpec spec = oneChannel(600, 8);
        spec.plus = true;
        EDFReader reader(write(spec));
        QVERIFY(reader.open());
        QCOMPARE(reader.infoShort(), QString("10:00, 1ch, 8.00Гц"));
        // Here the start time leads, while the English text begins with the channels. Both orders
        // fit lines sorted by their translated labels, so code must not look for an entry at a
        // fixed line.
        QVERIFY2(reader.infoFull().startsWith("Время начала:"), qPrintable(reader.infoFull()));
        QVERIFY(reader.infoFull().contains("Длительность:"));

        // Registered before the writer is constructed, because there is no separate call to open
        // the file: a failure to create it shows in errorString() right after construction.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("EDFWriter:"));
        EDFWriter writer(QString(), QList<QString>{"O1"}, 10, {}, {});
        QVERIFY2(writer.errorString().startsWith("Не удалось создать файл"),
                 qPrintable(writer.errorString()));
        // The translator acts on the whole application, and other tests of this class compare
        // English texts.
        QCoreApplication::removeTranslator(&russian);
    }

    void fileInfoOpensBrieflyOrAsksTheCache()
    {
        const QString path = write(EdfFixture::standard(true));
        // Has to release the file before it returns, or the open() on the cached reader below
        // would be refused.
        EDFInfo info = EDFReader::fileInfo(path);
        QVERIFY(info.valid);
        QCOMPARE(info.path, path);
        QCOMPARE(info.channelCount, 3);
        QCOMPARE(info.samplingRate, 64.0f);
        QCOMPARE(info.durationSeconds, 4.0f);
        QCOMPARE(info.dimension, QString("uV"));

        // The reader belongs to the depot and is not deleted here. It is given back by close()
        // with the same path and the same user name.
        EDFReader* cached = EDFReaderDepo::Instance()->reader(path, "viewer");
        QVERIFY(cached->open());
        // The file is held by the cached reader now, so opening it again would be refused. The
        // result can be valid only if the figures come from that reader.
        QVERIFY(EDFReader::fileInfo(path).valid);
        EDFReaderDepo::Instance()->close(path, "viewer");

        EDFInfo missing = EDFReader::fileInfo(dir.filePath("nothing.edf"));
        QVERIFY(!missing.valid);
        QCOMPARE(missing.channelCount, 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it, as the next line does.
TARVEX_TEST_MAIN(TestEdfReader)
#include "tst_edfreader.moc"
