/*
 * Builds EDF and BDF files with EdfFixture, opens them through the edfh_ calls and checks what the
 * reader reports, accepts, logs or refuses. The file tests start from the standard fixture, change
 * some of its settings or bytes, pass the result to open() and then look at the shared header,
 * which holds the file's properties after a successful open and the fault text after a refused
 * one. cleanup() closes the handles after each row, so a test may leave its file open or stop at a
 * failed check. The last three tests need no file and check the EdfText functions alone.
 */
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "files/edf/EdfHandleLayer.h"
#include "files/edf/EdfText.h"
#include "support/EdfFixture.h"
#include "support/TestMain.h"

// Reading files made by the independent fixture: header check, annotation
// lists and subfield decoding.
class TestEdfFormat : public QObject
{
    Q_OBJECT

private:
    // open() writes to the same name in here each time, so a new call replaces the file of the one
    // before.
    QTemporaryDir dir;
    // Filled by each open() and read by the tests afterwards. It has to outlive a failed open,
    // because checksHeader() and readsAnnotationLists() take format_fault and fault_item from it.
    std::unique_ptr<edf_hdr_struct> header = std::make_unique<edf_hdr_struct>();

    // Opens the bytes as a file; the handle, or the error code.
    int open(const QByteArray& bytes, int mode = EDFH_ANNOTATIONS_ALL)
    {
        // On failure the error code is taken from header->filetype, not from the return value of
        // edfh_open_read. A fixture that could not be written gives -100, which keeps that case
        // apart from a reader error in the test output.
        const QString path = dir.filePath("file.edf");
        if (!EdfFixture::writeBytes(path, bytes))
            return -100;
        const int result = edfh_open_read(QFile::encodeName(path).constData(), header.get(), mode);
        return result < 0 ? header->filetype : header->handle;
    }

    QList<edf_annotation_struct> annotations()
    {
        QList<edf_annotation_struct> list;
        for (int i = 0; i < header->annotations_in_file; ++i) {
            edf_annotation_struct a;
            // An annotation that cannot be fetched is left out, so the list can be shorter than
            // annotations_in_file; tests that compare the whole list then fail.
            if (edfh_get_annotation(header->handle, i, &a) == 0)
                list << a;
        }
        return list;
    }

    // Byte offset of header field k for one signal, both counted from 0. The header stores a field
    // for all ns signals before the next field begins, so the offset depends on ns as well.
    static int field(int ns, int k, int signal) { return EdfFixture::signalField(ns, k, signal); }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void cleanup()
    {
        // Qt Test calls this after each data row, also when a check failed halfway. Without it a
        // handle left open would occupy a slot, and checksHeader(), which expects handle 0 from a
        // fresh open, would fail for a reason of an earlier row.
        for (int handle = 0; handle < EDFH_MAX_FILES; ++handle)
            edfh_close(handle);
    }

    void readsFixtureFilesExactly_data()
    {
        QTest::addColumn<bool>("bdf");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<int>("type");
        QTest::newRow("EDF") << false << false << int(EDFH_FILETYPE_EDF);
        QTest::newRow("EDF+") << false << true << int(EDFH_FILETYPE_EDFPLUS);
        QTest::newRow("BDF") << true << false << int(EDFH_FILETYPE_BDF);
        QTest::newRow("BDF+") << true << true << int(EDFH_FILETYPE_BDFPLUS);
    }

    void readsFixtureFilesExactly()
    {
        QFETCH(bool, bdf);
        QFETCH(bool, plus);
        QFETCH(int, type);
        EdfFixtureSpec spec = EdfFixture::standard(bdf);
        spec.plus = plus;
        // The extremes of the digital range and one beyond the signal's own range.
        spec.channels[0].digital[0] = spec.channels[0].digMax;
        // Sets the two ends of the digital range side by side, where a wrong sign or a wrong
        // offset in the scaling shows most clearly.
        spec.channels[0].digital[1] = spec.channels[0].digMin;
        // The signal's own range is narrowed to -100 to 100 while the stored 1000 stays a valid
        // 16-bit number. The reader has to return what EdfFixture::physical gives for such a
        // sample.
        spec.channels[2].digMin = -100;
        spec.channels[2].digMax = 100;
        spec.channels[2].digital[0] = 1000;
        spec.channels[2].digital[1] = -3;
        const int handle = open(EdfFixture::build(spec));
        QVERIFY2(handle >= 0, edfh_error_text(handle));
        QCOMPARE(header->filetype, type);
        QCOMPARE(header->data_signals, 3);
        QCOMPARE(header->records_in_file, qint64(4));
        QCOMPARE(header->record_duration, EDFH_TICKS_PER_SECOND);
        QCOMPARE(header->start_year, 2002);
        QCOMPARE(header->start_month, 3);
        QCOMPARE(header->start_day, 2);
        QCOMPARE(header->start_hour, 10);
        QCOMPARE(header->start_minute, 11);
        QCOMPARE(header->start_second, 12);
        // The plain file gives the patient field as it stands, padded with blanks to its full 80
        // bytes. For EDF+ and BDF+ the field is split into subfields, which decodesSubfields()
        // checks.
        if (!plus)
            QCOMPARE(QByteArray(header->patient), QByteArray("X X X X").leftJustified(80, ' '));

        for (int c = 0; c < 3; ++c) {
            const EdfFixtureSignal& s = spec.channels[c];
            const edf_hdr_signal& info = header->signal_info[c];
            QCOMPARE(QByteArray(info.unit).trimmed(), s.unit);
            QCOMPARE(QByteArray(info.prefilter).trimmed(), s.prefilter);
            QCOMPARE(info.samples_per_record, s.samplesPerRecord);
            // Sized for the signal's samples in the whole file, so the single read has to cross
            // all record boundaries.
            QList<double> values(s.digital.size());
            QCOMPARE(edfh_read_physical(handle, c, int(values.size()), values.data()),
                     int(values.size()));
            for (int i = 0; i < values.size(); ++i)
                QCOMPARE(values[i], EdfFixture::physical(s, s.digital[i]));
        }
        QCOMPARE(header->annotations_in_file, plus ? qint64(3) : qint64(0));
        if (plus) {
            // Onsets and durations count ticks of which 10000000 make a second: the duration text
            // "0.5" goes with 5000000, and the onset 12500000 is 1.25 seconds. An annotation
            // without a duration has EDFH_NO_DURATION, not zero.
            const auto list = annotations();
            QCOMPARE(list[0].onset, qint64(5000000));
            QCOMPARE(list[0].duration, EDFH_NO_DURATION);
            QCOMPARE(QByteArray(list[1].text), QByteArray("Stimulus A"));
            QCOMPARE(list[1].onset, qint64(12500000));
            QCOMPARE(list[1].duration, qint64(5000000));
            QCOMPARE(QByteArray(list[1].duration_text), QByteArray("0.5"));
            QCOMPARE(QByteArray(list[2].text), spec.annotations[2].text);
        }
    }

    // One mutation of the standard EDF+ file per row: the open result and the
    // tolerated faults that must be logged.
    void checksHeader_data()
    {
        // result is 0 for a file that opens, otherwise the error code. logged lists the expected
        // debug messages without their common prefix, and fault is the complete text, with the
        // signal number already filled in.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QString>("fault");

        // The standard file has data signals of 64, 32 and 8 samples per record and an annotation
        // signal of 120 bytes. Its header takes 5 * 256 = 1280 bytes, a record (64 + 32 + 8) * 2 +
        // 120 = 328, and the four records bring the file to 2592 bytes.
        const EdfFixtureSpec standard = EdfFixture::standard();
        const QByteArray valid = EdfFixture::build(standard);
        // Counts the annotation signal too, which is the last one, index 3 in field() and "signal
        // 4" in the messages.
        const int ns = 4;
        // Overwrites one fixed-width field in a copy of the valid file. The main header fields
        // used below start at byte 0 (version), 8 (patient), 88 (recording), 168 (date), 176
        // (time), 184 (header length), 192 (reserved), 236 (records), 244 (duration) and 252
        // (signals).
        auto with = [&](int offset, int width, const QByteArray& text) {
            QByteArray bytes = valid;
            EdfFixture::setField(bytes, offset, width, text);
            return bytes;
        };
        // Rebuilds the file from a changed spec without the EDF+ parts. Rows that depend on the
        // looser rules for plain files need this, since with() always yields an EDF+ file.
        auto plain = [&](auto change) {
            EdfFixtureSpec spec = standard;
            spec.plus = false;
            change(spec);
            return EdfFixture::build(spec);
        };
        const int ok = 0;
        const int format = EDFH_ERR_FORMAT;

        QTest::newRow("valid") << valid << ok << QStringList() << QString();
        QTest::newRow("version 1.0 is logged and read")
            << with(0, 8, "1.0") << ok << QStringList{"FILE 3"} << QString();
        QTest::newRow("version with a control byte")
            << with(0, 8, "0\x01") << ok << QStringList{"FILE 2", "FILE 3"} << QString();
        // Byte 0 is left alone, so only the identification text after it is wrong.
        QByteArray badBdf = EdfFixture::build(EdfFixture::standard(true));
        badBdf.replace(1, 7, "BIOSEMX");
        QTest::newRow("BDF version other than BIOSEMI") << badBdf << format << QStringList()
            << QString("the version field is neither EDF nor BDF");
        QTest::newRow("8-bit patient name in plain EDF")
            << plain([](EdfFixtureSpec& s) { s.patient = "Ren\xe9"; }) << ok
            << QStringList{"PATIENT NAME"} << QString();
        // Two bytes outside ASCII, two messages: the same text is listed twice because each
        // expected message accounts for one that is logged.
        QTest::newRow("8-bit recording in plain EDF")
            << plain([](EdfFixtureSpec& s) { s.recording = "\xff\xfe"; }) << ok
            << QStringList{"RECORDING", "RECORDING"} << QString();
        QTest::newRow("start date day 32") << with(168, 8, "32.03.02") << format << QStringList()
            << QString("the start date is not valid");
        QTest::newRow("start date month 0") << with(168, 8, "02.00.02") << format << QStringList()
            << QString("the start date is not valid");
        QTest::newRow("start date slashes") << with(168, 8, "02/03/02") << format << QStringList()
            << QString("the start date is not valid");
        // The control byte is logged first and the date is refused after that, so this row expects
        // both a message and a fault.
        QTest::newRow("start date control byte")
            << with(168, 8, "02.03.0\x01") << format << QStringList{"STARTDATE"}
            << QString("the start date is not valid");
        QTest::newRow("start hour 24") << with(176, 8, "24.00.00") << format << QStringList()
            << QString("the start time is not valid");
        QTest::newRow("start second 60") << with(176, 8, "10.11.60") << format << QStringList()
            << QString("the start time is not valid");
        QTest::newRow("no signals") << with(252, 4, "0") << format << QStringList()
            << QString("the number of signals is not valid");
        QTest::newRow("641 signals") << with(252, 4, "641") << format << QStringList()
            << QString("the number of signals is not valid");
        // Numbers must start at the first byte of their field; blanks are accepted only behind
        // them, as parsesFieldSyntax() shows for " 7" and "123     ".
        QTest::newRow("blank before signal count") << with(252, 4, " 4") << format << QStringList()
            << QString("the number of signals is not valid");
        // Four signals need (4 + 1) * 256 = 1280 bytes, so 1024 contradicts the signal count.
        QTest::newRow("header bytes differ") << with(184, 8, "1024") << format << QStringList()
            << QString("the header length does not match the number of signals");
        QTest::newRow("header bytes with plus sign") << with(184, 8, "+1280")
            << ok << QStringList() << QString();
        QTest::newRow("reserved unknown") << with(192, 44, "EDF+X") << format << QStringList()
            << QString("the reserved field names no known format");
        // Has an error code of its own and no fault text, so a caller can tell this kind of file
        // from a malformed one.
        QTest::newRow("discontinuous") << with(192, 44, "EDF+D") << int(EDFH_ERR_DISCONTINUOUS)
                                       << QStringList() << QString();
        // A writer that never closed its file: the complete records are read.
        QTest::newRow("never closed") << with(236, 8, "-1") << ok << QStringList() << QString();
        // The 7 extra bytes are less than a record of 328, so they are dropped and the four whole
        // records remain.
        QTest::newRow("never closed, stopped mid-record")
            << with(236, 8, "-1") + QByteArray(7, '\0') << ok << QStringList() << QString();
        // The header is complete but just 7 bytes of data follow. Without a declared count the
        // records come from the file size, and here that gives none.
        QTest::newRow("never closed, no complete record")
            << with(236, 8, "-1").left(5 * 256 + 7) << format << QStringList()
            << QString("the file size leaves no complete data record");
        // -1 is the one negative count with a meaning, that of a file never closed; -2 is an error
        // like 0.
        QTest::newRow("records -2") << with(236, 8, "-2") << format << QStringList()
            << QString("the number of data records is not valid");
        QTest::newRow("no records") << with(236, 8, "0") << format << QStringList()
            << QString("the number of data records is not valid");
        QTest::newRow("negative duration") << with(244, 8, "-1") << format << QStringList()
            << QString("the data record duration is not valid");
        // The fixture has data signals, and their samples would have no spacing in time if a
        // record lasted zero seconds.
        QTest::newRow("zero duration with data") << with(244, 8, "0") << format << QStringList()
            << QString("the data record duration is zero");
        // The duration takes real number syntax: "1E0" and "1." both mean 1, while the exponent in
        // "1e" has no digits.
        QTest::newRow("duration 1E0") << with(244, 8, "1E0") << ok << QStringList() << QString();
        QTest::newRow("duration 1.") << with(244, 8, "1.") << ok << QStringList() << QString();
        QTest::newRow("duration 1e") << with(244, 8, "1e") << format << QStringList()
            << QString("the data record duration is not valid");
        QTest::newRow("label control byte") << with(field(ns, 0, 1), 16, "E\x7f" "G")
                                            << format << QStringList()
                                            << QString("signal 2 has an invalid label");
        // As converters write them: read as a plain file.
        QTest::newRow("EDF+ without annotation signal")
            << with(field(ns, 0, 3), 16, "EDF annotations") << ok << QStringList() << QString();
        QTest::newRow("annotation transducer not blank")
            << with(field(ns, 1, 3), 80, "AgCl") << format << QStringList()
            << QString("signal 4 has an invalid transducer type");
        // 2000 is the physical maximum of this signal, so the range shrinks to nothing and could
        // not be scaled.
        QTest::newRow("physical range empty")
            << with(field(ns, 3, 0), 8, "2000") << format << QStringList()
            << QString("signal 1 has equal physical minimum and maximum");
        QTest::newRow("physical minimum text") << with(field(ns, 3, 0), 8, "-2,5")
                                               << format << QStringList()
            << QString("signal 1 has an invalid physical minimum");
        QTest::newRow("physical exponent") << with(field(ns, 3, 0), 8, "-2E3") << ok
                                           << QStringList() << QString();
        // EDF samples have 16 bits, so -32768 is the lowest digital value a file can hold.
        QTest::newRow("digital minimum below range")
            << with(field(ns, 5, 0), 8, "-32769") << format << QStringList()
            << QString("signal 1 has an invalid digital minimum");
        // -32768 cannot lie above any minimum the format allows, so this fails whatever the
        // signal's own minimum is.
        QTest::newRow("digital maximum not above minimum")
            << with(field(ns, 6, 0), 8, "-32768") << format << QStringList()
            << QString("signal 1 has an invalid digital maximum");
        // For a data signal -32767 would be a valid minimum, but the annotation signal is held to
        // the full 16-bit range.
        QTest::newRow("annotation digital minimum")
            << with(field(ns, 5, 3), 8, "-32767") << format << QStringList()
            << QString("signal 4 has an invalid digital minimum");
        QTest::newRow("annotation prefilter") << with(field(ns, 7, 3), 80, "HP")
                                              << format << QStringList()
            << QString("signal 4 has an invalid prefiltering field");
        QTest::newRow("no samples per record") << with(field(ns, 8, 0), 8, "0")
                                               << format << QStringList()
            << QString("signal 1 has an invalid number of samples per data record");
        // The number fills the 8-byte field and is valid as such, but at two bytes a sample this
        // signal alone would take almost 200 MB per record.
        QTest::newRow("huge samples per record") << with(field(ns, 8, 0), 8, "99999999")
                                                 << format << QStringList()
            << QString("signal 1 makes the data record too large");
        QTest::newRow("signal reserved not blank") << with(field(ns, 9, 1), 32, "x")
                                                   << format << QStringList()
            << QString("signal 2 has an invalid reserved field");
        // EDF+ wants at least four subfields here, separated by blanks: code, sex, birth date and
        // name, with X for an unknown one.
        QTest::newRow("patient without subfields") << with(8, 80, "X") << format << QStringList()
            << QString("the patient field does not follow EDF+");
        QTest::newRow("patient bad sex") << with(8, 80, "X Q X X") << format << QStringList()
            << QString("the patient field does not follow EDF+");
        QTest::newRow("patient birth date")
            << with(8, 80, "P1 M 02-MAR-1999 Rex") << ok << QStringList() << QString();
        QTest::newRow("patient birth date lower case")
            << with(8, 80, "P1 M 02-mar-1999 Rex") << format << QStringList()
            << QString("the patient field does not follow EDF+");
        QTest::newRow("patient code too long for birth date")
            << with(8, 80, QByteArray(65, 'c') + " M 02-MAR-1999 R") << format << QStringList()
            << QString("the patient field does not follow EDF+");
        QTest::newRow("recording only start date")
            << with(88, 80, "Startdate 02-MAR-2002") << format << QStringList()
            << QString("the recording field does not follow EDF+");
        // The date in the recording field must repeat the start date of the main header, which is
        // 02.03.02.
        QTest::newRow("recording other day")
            << with(88, 80, "Startdate 03-MAR-2002 X X X") << format << QStringList()
            << QString("the recording field does not follow EDF+");
        // The main header has two year digits, and 02 is read as 2002. Day, month and the last two
        // digits agree with 1902, so only the century gives the row away.
        QTest::newRow("recording other century")
            << with(88, 80, "Startdate 02-MAR-1902 X X X") << format << QStringList()
            << QString("the recording field does not follow EDF+");
        QTest::newRow("recording unknown date")
            << with(88, 80, "Startdate X X X X") << ok << QStringList() << QString();
        // Two blanks in a row make an empty subfield, which is not the same as an unknown one
        // written as X.
        QTest::newRow("recording missing technician")
            << with(88, 80, "Startdate X code  X") << format << QStringList()
            << QString("the recording field does not follow EDF+");
        QTest::newRow("200 bytes") << valid.left(200) << format << QStringList{"FILE 1"}
            << QString("the header is cut short: the file ends after 200 of its first 256 "
                       "bytes");
        QTest::newRow("cut inside the start date")
            << valid.left(170) << format << QStringList{"FILE 1"}
            << QString("the header is cut short: the file ends after 170 of its first 256 "
                       "bytes");
        // One byte short of the 256 that the main header takes, and so the longest file this fault
        // can occur with.
        QTest::newRow("cut before the signal count")
            << valid.left(255) << format << QStringList{"FILE 1"}
            << QString("the header is cut short: the file ends after 255 of its first 256 "
                       "bytes");
        QTest::newRow("empty file") << QByteArray() << format << QStringList{"FILE 1"}
            << QString("the header is cut short: the file ends after 0 of its first 256 "
                       "bytes");
        // The physical minimums start at 256 + 4 * (16 + 80 + 8) = 672 and take 8 bytes each. Byte
        // 700 is 28 bytes further on, 4 bytes into the fourth of them, hence "signal 4".
        QTest::newRow("cut in the signal headers") << valid.left(700) << format << QStringList()
            << QString("the header is cut short: the file ends in the physical minimum of "
                       "signal 4");
        QTest::newRow("cut after the main header") << valid.left(256) << format << QStringList()
            << QString("the header is cut short: the file ends in the label of signal 1");
        // Ends 5 bytes into the reserved field of index 2, which the message counts as signal 3.
        QTest::newRow("cut in the last field")
            << valid.left(field(ns, 9, 2) + 5) << format << QStringList()
            << QString("the header is cut short: the file ends in the reserved field of "
                       "signal 3");
        QTest::newRow("cut in the samples per record")
            << valid.left(field(ns, 8, 1) + 7) << format << QStringList()
            << QString("the header is cut short: the file ends in the number of samples per "
                       "data record of signal 2");
        // The main header still declares four records, but a cut file opens only if at least one
        // record is whole; readsTheRecordsACutOrLongerFileHolds() covers those that do.
        QTest::newRow("header whole, no record") << valid.left(5 * 256) << format
            << QStringList() << QString("the file size leaves no complete data record");
        QTest::newRow("plain EDF with annotation label")
            << plain([](EdfFixtureSpec& s) { s.channels[1].label = "EDF Annotations"; }) << ok
            << QStringList() << QString();
    }

    void checksHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(QStringList, logged);
        // Must be set up before open(), since the messages appear during it. An expected message
        // that never comes fails the test, so the logging is checked, not just silenced.
        for (const QString& message : logged)
            QTest::ignoreMessage(QtDebugMsg, qPrintable("EDF HEADER ERROR: " + message));
        QFETCH(QString, fault);
        const int handle = open(bytes);
        QCOMPARE(handle < 0 ? handle : 0, result);
        QString why = header->format_fault;
        // Only some fault texts have a place for the signal number. Calling arg() on a text
        // without one would make Qt print a warning.
        if (why.contains("%1"))
            why = why.arg(header->fault_item);
        QCOMPARE(why, fault);
        if (handle >= 0)
            QCOMPARE(edfh_close(handle), 0);
        // A failed open leaves no slot in use.
        QCOMPARE(open(EdfFixture::build(EdfFixture::standard())), 0);
    }

    // A file whose writer was killed: "-1" records, maybe part of a record at the end, and
    // a record whose annotation bytes never reached the disk, which is read around as in a
    // closed file.
    void readsAnUnfinishedFileUpToItsLastWholeRecord_data()
    {
        // tailBytes is the length of the partial record at the end, brokenRecord the index of the
        // record whose annotation bytes are zeroed, or -1 for none.
        QTest::addColumn<int>("tailBytes");
        QTest::addColumn<int>("brokenRecord");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("annotations");
        QTest::newRow("whole records") << 0 << -1 << 4 << 3;
        QTest::newRow("stopped mid-record") << 100 << -1 << 4 << 3;
        QTest::newRow("last record's annotations unwritten") << 0 << 3 << 4 << 3;
        // The fixture's annotations are all in the first record's list.
        QTest::newRow("first record's annotations unwritten") << 0 << 0 << 4 << 0;
        QTest::newRow("a middle record's annotations unwritten") << 0 << 1 << 4 << 3;
    }

    void readsAnUnfinishedFileUpToItsLastWholeRecord()
    {
        QFETCH(int, tailBytes);
        QFETCH(int, brokenRecord);
        QFETCH(int, records);
        QFETCH(int, annotations);
        QByteArray bytes = EdfFixture::build(EdfFixture::standard());
        EdfFixture::setField(bytes, 236, 8, "-1");
        const int headerBytes = 5 * 256;
        const int dataBytes = (64 + 32 + 8) * 2;
        // Zeroes just the annotation part of the record and leaves its samples in place. For
        // record 3 that is byte 1280 + 3 * 328 + 208 = 2472 up to the end of the file at 2592.
        if (brokenRecord >= 0)
            bytes.replace(headerBytes + brokenRecord * (dataBytes + 120) + dataBytes, 120,
                          QByteArray(120, '\0'));
        bytes.append(QByteArray(tailBytes, '\x55'));
        const int handle = open(bytes);
        QVERIFY2(handle >= 0, edfh_error_text(handle));
        QCOMPARE(header->unfinished, 1);
        QCOMPARE(header->records_in_file, qint64(records));
        QCOMPARE(header->signal_info[0].samples_in_file, qint64(records) * 64);
        QCOMPARE(header->annotations_in_file, qint64(annotations));
        QCOMPARE(header->damaged_records, qint64(brokenRecord >= 0 ? 1 : 0));
        // Starts at -1 so that it still equals brokenRecord when no record is damaged and nothing
        // is filled in.
        std::int64_t named = -1;
        QCOMPARE(edfh_damaged_records(handle, &named, 1), header->damaged_records);
        QCOMPARE(named, qint64(brokenRecord));
        QList<double> last(64);
        // Goes to the last record, sample 192, and reads it to the end. The next read returns 0,
        // which shows that the partial record behind it is not taken for samples.
        QCOMPARE(edfh_seek(handle, 0, (records - 1) * 64, 0), qint64((records - 1) * 64));
        QCOMPARE(edfh_read_physical(handle, 0, 64, last.data()), 64);
        QCOMPARE(edfh_read_physical(handle, 0, 1, last.data()), 0);
    }

    // A copy cut short opens with its complete records; bytes past the declared records
    // are counted and never read as samples.
    void readsTheRecordsACutOrLongerFileHolds_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("extra");
        // 328 bytes. Removing one byte costs the whole last record, and removing 2 * 328 - 10 =
        // 646 leaves two records and 10 bytes, which are ignored. Extra bytes are counted only
        // behind the declared four records, so the cut files report 0.
        const int record = (64 + 32 + 8) * 2 + 120;
        QTest::newRow("one byte short") << -1 << 3 << 0;
        QTest::newRow("two records and a bit") << -(2 * record - 10) << 2 << 0;
        QTest::newRow("one byte more") << 1 << 4 << 1;
        QTest::newRow("a whole record more") << record << 4 << record;
    }

    void readsTheRecordsACutOrLongerFileHolds()
    {
        QFETCH(int, change);
        QFETCH(int, records);
        QFETCH(int, extra);
        QByteArray bytes = EdfFixture::build(EdfFixture::standard());
        if (change < 0)
            bytes.chop(-change);
        else
            bytes.append(QByteArray(change, '\x7f'));
        const int handle = open(bytes);
        QVERIFY2(handle >= 0, edfh_error_text(handle));
        // The header still names four records, so a cut copy does not count as unfinished. That
        // flag belongs to files with a record count of -1.
        QCOMPARE(header->unfinished, 0);
        QCOMPARE(header->records_declared, qint64(4));
        QCOMPARE(header->records_in_file, qint64(records));
        QCOMPARE(header->extra_bytes, qint64(extra));
        QCOMPARE(header->signal_info[0].samples_in_file, qint64(records) * 64);
        // Has room for one sample more than the 256 of four records, so the returned count shows
        // where the file ends for the reader and not where the request does.
        QList<double> all(4 * 64 + 1);
        QCOMPARE(edfh_read_physical(handle, 0, int(all.size()), all.data()), records * 64);
    }

    void renamesAnnotationLabelInPlainFiles()
    {
        EdfFixtureSpec spec = EdfFixture::standard();
        spec.plus = false;
        // In a plain file this label is ordinary text, so the signal stays a data signal and the
        // count remains 3. The underscore in the returned label keeps it from being mistaken for a
        // real annotation signal.
        spec.channels[1].label = "EDF Annotations";
        QVERIFY(open(EdfFixture::build(spec)) >= 0);
        QCOMPARE(header->data_signals, 3);
        QCOMPARE(QByteArray(header->signal_info[1].label), QByteArray("EDF_Annotations "));
    }

    void decodesSubfields()
    {
        EdfFixtureSpec spec = EdfFixture::standard();
        // Underscores stand for blanks within a subfield, since a blank would end it: "MCH-12_A"
        // comes back as "MCH-12 A". Whatever follows the fourth subfield is free text and keeps
        // its blanks.
        spec.patient = "MCH-12_A F 07-NOV-2019 Mouse_Nine whiskers cut";
        spec.recording = "Startdate 02-MAR-2002 ADM_1 Tech Amp_3 second run";
        QVERIFY(open(EdfFixture::build(spec)) >= 0);
        QCOMPARE(QByteArray(header->patient_code), QByteArray("MCH-12 A"));
        QCOMPARE(QByteArray(header->sex), QByteArray("Female"));
        QCOMPARE(QByteArray(header->birthdate), QByteArray("07 nov 2019"));
        QCOMPARE(header->birth_month, 11);
        QCOMPARE(QByteArray(header->patient_name), QByteArray("Mouse Nine"));
        QCOMPARE(QByteArray(header->patient_additional).trimmed(), QByteArray("whiskers cut"));
        QCOMPARE(QByteArray(header->admin_code), QByteArray("ADM 1"));
        QCOMPARE(QByteArray(header->technician), QByteArray("Tech"));
        QCOMPARE(QByteArray(header->equipment), QByteArray("Amp 3"));
        QCOMPARE(QByteArray(header->recording_additional).trimmed(), QByteArray("second run"));
    }

    // Raw annotation bytes of the first annotation signal of each record. A record whose
    // list is damaged keeps what reads whole of it and is named; a file none of whose
    // records reads whole is refused.
    void readsAnnotationLists_data()
    {
        // Each entry of records holds the annotation bytes of one data record; texts are the
        // annotations that must survive, and damaged the indices, from 0, of the records that must
        // be named.
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArrayList>("texts");
        QTest::addColumn<QList<qint64>>("damaged");

        // The time-keeping entry that opens each record: its start time, an empty text and a
        // closing zero byte. QByteArrayLiteral keeps that zero, where a conversion from a C string
        // would stop in front of it.
        auto keeping = [](int r) -> QByteArray {
            return "+" + QByteArray::number(r) + QByteArrayLiteral("\x14\x14\0");
        };
        const QList<qint64> none;
        const QList<qint64> first{0};
        // Two annotations, at 2 and 3 seconds. Mode 1 returns neither, so it stops at the
        // "Recording ends" text, while mode 2 returns both.
        const QByteArray ends = QByteArrayLiteral("+2\x14Recording ends\x14\0+3\x14late\x14\0");
        QTest::newRow("time-keeping only")
            << QList<QByteArray>{keeping(0), keeping(1)} << 2 << 0 << QByteArrayList() << none;
        // One entry with two texts becomes two annotations. The literal is split because a digit
        // or a letter from a to f right after a hex escape would be read as part of it.
        QTest::newRow("texts of one TAL and a duration")
            << QList<QByteArray>{keeping(0) + QByteArrayLiteral("+0.5\x15" "1\x14" "a\x14" "b\x14\0"),
                                 keeping(1)}
            << 2 << 0 << QByteArrayList{"a", "b"} << none;
        QTest::newRow("text on the time-keeping TAL")
            << QList<QByteArray>{QByteArrayLiteral("+0\x14\x14note\x14\0"), keeping(1)} << 2 << 0
            << QByteArrayList{"note"} << none;
        QTest::newRow("tab and newline in text")
            << QList<QByteArray>{keeping(0) + QByteArrayLiteral("+1\x14" "a\tb\nc\x14\0"), keeping(1)}
            << 2 << 0 << QByteArrayList{"a\tb\nc"} << none;
        QTest::newRow("recording ends, mode 1")
            << QList<QByteArray>{keeping(0) + ends, keeping(1)} << 1 << 0 << QByteArrayList()
            << none;
        QTest::newRow("recording ends, mode 2")
            << QList<QByteArray>{keeping(0) + ends, keeping(1)} << 2 << 0
            << QByteArrayList{"Recording ends", "late"} << none;
        QTest::newRow("mode 0 reads none")
            << QList<QByteArray>{keeping(0) + ends, keeping(1)} << 0 << 0 << QByteArrayList()
            << none;
        // The recording starts 0.25 seconds after the full second. Onsets are reported relative to
        // that start, so the annotation at +1.25 comes out as exactly one second.
        QTest::newRow("sub-second start")
            << QList<QByteArray>{QByteArrayLiteral("+0.25\x14\x14\0+1.25\x14x\x14\0"),
                                 QByteArrayLiteral("+1.25\x14\x14\0")}
            << 2 << 0 << QByteArrayList{"x"} << none;
        // The two records agree with each other, but they put the start a whole second after the
        // time in the header. Only a fraction of a second is accepted there, so no record fits and
        // the file is refused.
        QTest::newRow("start one second late")
            << QList<QByteArray>{keeping(1), keeping(2)} << 2 << int(EDFH_ERR_FORMAT)
            << QByteArrayList() << none;
        // The second record should start at +1. It is named as damaged but the file still opens.
        QTest::newRow("second record out of step")
            << QList<QByteArray>{keeping(0), keeping(2)} << 2 << 0 << QByteArrayList()
            << QList<qint64>{1};
        // The first text of the opening entry has to be empty. Here it is "x", so the record has
        // no start time and the text is not kept either.
        QTest::newRow("no time-keeping TAL")
            << QList<QByteArray>{QByteArrayLiteral("+0\x14x\x14\0"), keeping(1)} << 2
            << 0 << QByteArrayList() << first;
        QTest::newRow("onset without sign")
            << QList<QByteArray>{keeping(0) + QByteArrayLiteral("1\x14x\x14\0"), keeping(1)} << 2
            << 0 << QByteArrayList() << first;
        // Stricter than the duration field of the header, where "1." is accepted.
        QTest::newRow("onset ends in point")
            << QList<QByteArray>{keeping(0) + QByteArrayLiteral("+1.\x14x\x14\0"), keeping(1)}
            << 2 << 0 << QByteArrayList() << first;
        QTest::newRow("duration mark after text")
            << QList<QByteArray>{keeping(0) + QByteArrayLiteral("+1\x14x\x15" "2\x14\0"), keeping(1)}
            << 2 << 0 << QByteArrayList() << first;
        QTest::newRow("control byte in text")
            << QList<QByteArray>{keeping(0) + QByteArrayLiteral("+1\x14x\x01\x14\0"), keeping(1)}
            << 2 << 0 << QByteArrayList() << first;
        QTest::newRow("TAL not closed by separator")
            << QList<QByteArray>{keeping(0) + QByteArrayLiteral("+1\x14x\0"), keeping(1)} << 2
            << 0 << QByteArrayList() << first;
        // After the first unused zero byte the rest of the list must be zero as well. The entry
        // behind it is still read, so this record both yields an annotation and is named.
        QTest::newRow("bytes after the zero fill")
            << QList<QByteArray>{keeping(0) + QByteArrayLiteral("\0+1\x14x\x14\0"), keeping(1)}
            << 2 << 0 << QByteArrayList{"x"} << first;
        // The time-keeping entry takes 5 bytes and the 115 letters fill the slot to its 120,
        // leaving no room for the closing zero.
        QTest::newRow("last byte not zero")
            << QList<QByteArray>{keeping(0) + QByteArray(115, 'x'), keeping(1)} << 2
            << 0 << QByteArrayList() << first;
        // One damaged TAL goes; the ones around it stay.
        QTest::newRow("damaged TAL between whole ones")
            << QList<QByteArray>{keeping(0) + QByteArrayLiteral("+0.2\x14" "a\x14\0+0.3\x14" "b\x01"
                                                                "\x14\0+0.4\x14" "c\x14\0"),
                                 keeping(1)}
            << 2 << 0 << QByteArrayList{"a", "c"} << first;
        // A bad disk block, a flipped digit: only that record is named, its neighbours'
        // times still fit.
        QTest::newRow("flipped time-keeping digit")
            << QList<QByteArray>{keeping(0), keeping(1),
                                 QByteArrayLiteral("+7\x14\x14\0+2.5\x14note\x14\0"), keeping(3)}
            << 2 << 0 << QByteArrayList{"note"} << QList<qint64>{2};
        // The empty entry is padded to 120 zero bytes by readsAnnotationLists(), so the record has
        // no start time at all.
        QTest::newRow("zeroed record")
            << QList<QByteArray>{keeping(0), QByteArray(), keeping(2), keeping(3)} << 2 << 0
            << QByteArrayList() << QList<qint64>{1};
        // The first record is off by 3 ticks of 100 ns while the other three agree on a start at
        // zero. The start therefore cannot be taken from the first record alone; its annotation is
        // kept, and only its own start time counts as damaged.
        QTest::newRow("first record's time-keeping flipped")
            << QList<QByteArray>{QByteArrayLiteral("+0.0000003\x14\x14\0+0.5\x14x\x14\0"),
                                 keeping(1), keeping(2), keeping(3)}
            << 2 << 0 << QByteArrayList{"x"} << first;
        QTest::newRow("every record damaged")
            << QList<QByteArray>{QByteArray(), keeping(7)} << 2 << int(EDFH_ERR_FORMAT)
            << QByteArrayList() << none;
    }

    void readsAnnotationLists()
    {
        QFETCH(QList<QByteArray>, records);
        QFETCH(int, mode);
        QFETCH(int, result);
        QFETCH(QByteArrayList, texts);
        QFETCH(QList<qint64>, damaged);

        EdfFixtureSpec spec = EdfFixture::standard();
        spec.records = int(records.size());
        // The fixture's own annotations are removed, so the expected texts come from the row
        // alone.
        spec.annotations.clear();
        QByteArray bytes = EdfFixture::build(spec);
        const int headerBytes = 5 * 256;
        const int recordSize = (64 + 32 + 8) * 2 + 120;
        for (int r = 0; r < records.size(); ++r) {
            // Each list is cut or padded with zeros to exactly 120 bytes, so the replacement keeps
            // the file length and the later records stay in place. The slot is the last 120 bytes
            // of each 328-byte record.
            QByteArray slot = records[r].left(120);
            slot.append(QByteArray(120 - slot.size(), '\0'));
            bytes.replace(headerBytes + r * recordSize + recordSize - 120, 120, slot);
        }
        const int handle = open(bytes, mode);
        QCOMPARE(handle < 0 ? handle : 0, result);
        if (handle < 0) {
            // The refused rows share one fault: it names the first record, counted from 1,
            // whichever way the list went wrong.
            QCOMPARE(QString(header->format_fault).arg(header->fault_item),
                     QString("the annotation list of data record 1 is damaged"));
            return;
        }
        QByteArrayList read;
        for (const edf_annotation_struct& a : annotations())
            read << QByteArray(a.text);
        QCOMPARE(read, texts);
        QCOMPARE(header->damaged_records, qint64(damaged.size()));
        // Has one place more than the expected number of records, so the reader could also store a
        // name too many, and the returned count would show it.
        QList<std::int64_t> named(damaged.size() + 1, -1);
        QCOMPARE(edfh_damaged_records(handle, named.data(), named.size()), qint64(damaged.size()));
        QCOMPARE(QList<qint64>(named.cbegin(), named.cbegin() + damaged.size()), damaged);
        // Every record stays, damaged or not.
        QCOMPARE(header->records_in_file, qint64(records.size()));
        // Two rows check times besides texts. A start of +0.25 is 2500000 ticks, and the damaged
        // start time +7 must not shift the note at +2.5, which stays at 25000000.
        if (QTest::currentDataTag() == QByteArray("sub-second start")) {
            QCOMPARE(header->start_subsecond, qint64(2500000));
            QCOMPARE(annotations().first().onset, qint64(10000000));
        }
        if (QTest::currentDataTag() == QByteArray("flipped time-keeping digit"))
            QCOMPARE(annotations().first().onset, qint64(25000000));
    }

    // A text is kept whole up to the longest the writer takes, the rest of a longer one is
    // left out.
    void keepsLongTextsUpToTheLongestWritten()
    {
        EdfFixtureSpec spec = EdfFixture::standard();
        // Widens the annotation signal so that both long texts fit into a record's list; the cut
        // at the limit then comes from the reader and not from lack of space.
        spec.annotationBytes = 6000;
        spec.annotations = {{1, -1, QByteArray(600, 'y')},
                            {2, -1, QByteArray(EDFH_WRITE_ANNOTATION_LIMIT + 900, 'z')}};
        QVERIFY(open(EdfFixture::build(spec)) >= 0);
        const auto list = annotations();
        QCOMPARE(list.size(), 2);
        QCOMPARE(QByteArray(list[0].text), QByteArray(600, 'y'));
        QCOMPARE(QByteArray(list[1].text), QByteArray(EDFH_WRITE_ANNOTATION_LIMIT, 'z'));
    }

    void parsesFieldSyntax_data()
    {
        // integer and real say whether the text is accepted as either kind. A text valid as an
        // integer is valid as a real number too, but not the other way round.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<bool>("real");
        QTest::newRow("digits") << QByteArray("123     ") << true << true;
        QTest::newRow("signed") << QByteArray("-12") << true << true;
        QTest::newRow("plus") << QByteArray("+7") << true << true;
        QTest::newRow("leading blank") << QByteArray(" 7") << false << false;
        QTest::newRow("inner blank") << QByteArray("1 2") << false << false;
        QTest::newRow("sign only") << QByteArray("-") << false << false;
        QTest::newRow("empty") << QByteArray("        ") << false << false;
        QTest::newRow("fraction") << QByteArray("0.25") << false << true;
        QTest::newRow("two points") << QByteArray("1.2.3") << false << false;
        QTest::newRow("exponent") << QByteArray("1e-3") << false << true;
        QTest::newRow("exponent without digits") << QByteArray("1e+") << false << false;
        QTest::newRow("comma") << QByteArray("0,5") << false << false;
    }

    void parsesFieldSyntax()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, integer);
        QFETCH(bool, real);
        long long i = 0;
        double d = 0;
        // The length is passed along because header fields have a fixed width and no terminating
        // zero.
        QCOMPARE(EdfText::parseInteger(text.constData(), int(text.size()), i), integer);
        QCOMPARE(EdfText::parseReal(text.constData(), int(text.size()), d), real);
    }

    void formatsPhysicalValues_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("-2000") << -2000.0 << QByteArray("-2000");
        QTest::newRow("65535") << 65535.0 << QByteArray("65535");
        QTest::newRow("0.5") << 0.5 << QByteArray("0.5");
        QTest::newRow("-0.25") << -0.25 << QByteArray("-0.25");
        // Values have to fit the 8 bytes of a header field. Surplus decimals are cut off, not
        // rounded, otherwise this would give 1234.568.
        QTest::newRow("cut fraction") << 1234.56789 << QByteArray("1234.567");
        QTest::newRow("eight digits") << 99999999.0 << QByteArray("99999999");
    }

    void formatsPhysicalValues()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(QByteArray::fromStdString(EdfText::formatPhysical(value)), text);
    }

    void transliteratesToAscii()
    {
        // One byte in gives one byte out, so field widths stay as they are. Control bytes become
        // dots, accented letters lose their accent, and bytes 80 to 9F are covered as well.
        const std::string in = "a\x01\x7f\xe9\xc4\xdf\xf7\xff\x80\x9f";
        QCOMPARE(QByteArray::fromStdString(EdfText::transliterated(in, false)),
                 QByteArray("a..eAs:yEY"));
        // With the flag set a blank becomes an underscore, the reverse of what decodesSubfields()
        // expects on reading, so that a text with blanks stays one subfield.
        QCOMPARE(QByteArray::fromStdString(EdfText::transliterated("a b", true)), QByteArray("a_b"));
    }
};

TARVEX_TEST_MAIN(TestEdfFormat)
#include "tst_edfformat.moc"
