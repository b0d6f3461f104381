#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "files/edf/EdfHandleLayer.h"
#include "support/EdfFixture.h"
#include "support/EdfLayerWriter.h"
#include "support/TestMain.h"

// Writing through the handle layer and reading back through it.
class TestEdfHandles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<edf_hdr_struct> header = std::make_unique<edf_hdr_struct>();

    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray encoded(const QString& name) const { return QFile::encodeName(path(name)); }

    int openRead(const QString& name, int mode = EDFH_ANNOTATIONS_ALL)
    {
        const int result = edfh_open_read(encoded(name).constData(), header.get(), mode);
        return result < 0 ? header->filetype : header->handle;
    }

    QByteArray fileBytes(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A writing handle with one complete, valid signal description.
    int openWriter(const QString& name, int signalCount = 1, bool bdf = false)
    {
        const int handle = edfh_open_write(encoded(name).constData(),
                                           bdf ? EDFH_FILETYPE_BDFPLUS : EDFH_FILETYPE_EDFPLUS,
                                           signalCount);
        for (int s = 0; s < signalCount && handle >= 0; ++s) {
            edfh_set_samples_per_record(handle, s, 10);
            edfh_set_physical_min(handle, s, -100);
            edfh_set_physical_max(handle, s, 100);
            edfh_set_digital_min(handle, s, bdf ? -8388608 : -32768);
            edfh_set_digital_max(handle, s, bdf ? 8388607 : 32767);
            edfh_set_label(handle, s, "S");
        }
        return handle;
    }

    void writeZeroRecords(int handle, int records, int signalCount = 1)
    {
        const QList<double> zeros(10, 0.0);
        for (int r = 0; r < records; ++r) {
            for (int s = 0; s < signalCount; ++s)
                QCOMPARE(edfh_write_physical(handle, zeros.constData()), 0);
        }
    }

    QList<edf_annotation_struct> annotationsOf(int handle)
    {
        QList<edf_annotation_struct> list;
        for (int i = 0; i < header->annotations_in_file; ++i) {
            edf_annotation_struct a;
            if (edfh_get_annotation(handle, i, &a) == 0)
                list << a;
        }
        return list;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // A failed check must not leave handles open for the next test.
    void cleanup()
    {
        for (int handle = 0; handle < EDFH_MAX_FILES; ++handle)
            edfh_close(handle);
    }

    void roundTripsSamplesWithinOneStep_data()
    {
        QTest::addColumn<bool>("bdf");
        QTest::newRow("EDF+") << false;
        QTest::newRow("BDF+") << true;
    }

    void roundTripsSamplesWithinOneStep()
    {
        QFETCH(bool, bdf);
        EdfLayerPlan plan;
        plan.bdf = bdf;
        plan.records = 5;
        plan.channels = {EdfLayerWriter::channel("Fp1", 250, bdf),
                         EdfLayerWriter::channel("Acc X", 100, bdf, -16384, 16383),
                         EdfLayerWriter::channel("Temp", 1, bdf, 20.5, 42.25)};
        EdfLayerWriter::fillSines(plan, 3);
        // Out of range values clamp; NaN lands on the digital minimum.
        plan.physical[0][0] = 1e9;
        plan.physical[0][1] = -1e9;
        plan.physical[0][2] = std::nan("");
        QCOMPARE(EdfLayerWriter::write(path("roundtrip"), plan), 0);

        const int handle = openRead("roundtrip");
        QVERIFY2(handle >= 0, edfh_error_text(handle));
        QCOMPARE(header->filetype, bdf ? int(EDFH_FILETYPE_BDFPLUS) : int(EDFH_FILETYPE_EDFPLUS));
        QCOMPARE(header->data_signals, 3);
        QCOMPARE(header->records_in_file, qint64(5));
        QCOMPARE(header->file_duration, 5 * EDFH_TICKS_PER_SECOND);
        for (int c = 0; c < 3; ++c) {
            const EdfFixtureSignal& s = plan.channels[c];
            const edf_hdr_signal& info = header->signal_info[c];
            QCOMPARE(QByteArray(info.label).trimmed(), s.label);
            QCOMPARE(info.samples_per_record, s.samplesPerRecord);
            QCOMPARE(info.samples_in_file, qint64(5) * s.samplesPerRecord);
            QCOMPARE(info.phys_min, s.physMin);
            QCOMPARE(info.phys_max, s.physMax);
            QCOMPARE(info.dig_min, s.digMin);
            QCOMPARE(info.dig_max, s.digMax);

            const qsizetype total = plan.physical[c].size();
            QList<double> values(total + 7, 0.0);
            QCOMPARE(edfh_read_physical(handle, c, int(total) + 7, values.data()), int(total));
            const double step = (s.physMax - s.physMin) / (double(s.digMax) - s.digMin);
            for (qsizetype i = 0; i < total; ++i) {
                double expected = plan.physical[c][i];
                if (c == 0 && i == 2)
                    expected = s.physMin;
                expected = qBound(s.physMin, expected, s.physMax);
                if (std::fabs(values[i] - expected) > step * 1.0001)
                    QFAIL(qPrintable(QString("signal %1 sample %2: %3 instead of %4")
                                         .arg(c).arg(i).arg(values[i]).arg(expected)));
            }
        }
        QCOMPARE(edfh_close(handle), 0);
    }

    void fillsPatientAndRecordingSubfields()
    {
        EdfLayerPlan plan;
        plan.records = 1;
        plan.channels = {EdfLayerWriter::channel("C3", 10, false)};
        plan.patientName = "Jane Doe";
        plan.patientCode = "RAT 17";
        plan.sex = 0;
        plan.birthYear = 2020;
        plan.birthMonth = 2;
        plan.birthDay = 29;
        plan.patientAdditional = "left paw";
        plan.adminCode = "LAB-7";
        plan.equipment = "Belt 2";
        plan.recordingAdditional = "after feeding";
        QCOMPARE(EdfLayerWriter::write(path("subfields"), plan), 0);

        const QByteArray bytes = fileBytes("subfields");
        QCOMPARE(bytes.mid(8, 80).trimmed(),
                 QByteArray("RAT_17 F 29-FEB-2020 Jane_Doe left paw"));
        QCOMPARE(bytes.mid(88, 80).trimmed(),
                 QByteArray("Startdate 07-JUN-2021 LAB-7 X Belt_2 after feeding"));
        QCOMPARE(bytes.mid(168, 16), QByteArray("07.06.2108.09.10"));

        const int handle = openRead("subfields");
        QVERIFY(handle >= 0);
        QCOMPARE(QByteArray(header->patient_code), QByteArray("RAT 17"));
        QCOMPARE(QByteArray(header->sex), QByteArray("Female"));
        QCOMPARE(QByteArray(header->sex_copy), QByteArray("Female"));
        QCOMPARE(QByteArray(header->birthdate), QByteArray("29 feb 2020"));
        QCOMPARE(header->birth_day, 29);
        QCOMPARE(header->birth_month, 2);
        QCOMPARE(header->birth_year, 2020);
        QCOMPARE(QByteArray(header->patient_name), QByteArray("Jane Doe"));
        QCOMPARE(QByteArray(header->patient_additional).trimmed(), QByteArray("left paw"));
        QCOMPARE(QByteArray(header->admin_code), QByteArray("LAB-7"));
        QCOMPARE(QByteArray(header->technician), QByteArray(""));
        QCOMPARE(QByteArray(header->equipment), QByteArray("Belt 2"));
        QCOMPARE(QByteArray(header->recording_additional).trimmed(), QByteArray("after feeding"));
        QCOMPARE(header->start_year, 2021);
        QCOMPARE(header->start_hour, 8);
        QCOMPARE(header->start_second, 10);
        QCOMPARE(QByteArray(header->patient), QByteArray());
        edfh_close(handle);
    }

    void transliteratesHeaderTexts()
    {
        EdfLayerPlan plan;
        plan.records = 1;
        plan.channels = {EdfLayerWriter::channel("\xc4rm", 10, false)};
        plan.channels[0].unit = "\xb0" "C";
        plan.patientName = "Ren\xe9 M\xfcller";
        QCOMPARE(EdfLayerWriter::write(path("latin1"), plan), 0);
        const QByteArray bytes = fileBytes("latin1");
        QCOMPARE(bytes.mid(8, 80).trimmed(), QByteArray("X X X Rene_Muller"));
        QCOMPARE(bytes.mid(256, 3), QByteArray("Arm"));
        QCOMPARE(bytes.mid(256 + 96 * 2, 2), QByteArray(".C"));
    }

    // Codes of 41 characters and more would leave no room for the technician
    // and equipment subfields that readers require.
    void longAdminCodeKeepsRecordingFieldValid()
    {
        EdfLayerPlan plan;
        plan.records = 1;
        plan.channels = {EdfLayerWriter::channel("C3", 10, false)};
        plan.adminCode = QByteArray(60, 'A');
        plan.equipment = "Amp";
        QCOMPARE(EdfLayerWriter::write(path("admin"), plan), 0);
        const int handle = openRead("admin");
        QVERIFY2(handle >= 0, edfh_error_text(handle));
        QCOMPARE(QByteArray(header->admin_code), QByteArray(40, 'A'));
        edfh_close(handle);
    }

    void writesAnnotationTalsAsSpecified()
    {
        const int handle = openWriter("tal");
        writeZeroRecords(handle, 3);
        QCOMPARE(edfh_write_annotation(handle, 15000, 0, "Tone"), 0);
        QCOMPARE(edfh_write_annotation(handle, 20000, -1, "Light"), 0);
        QCOMPARE(edfh_write_annotation(handle, 12345, 5000, "Go"), 0);
        QCOMPARE(edfh_write_annotation(handle, -1, 0, "Before"), -1);
        QCOMPARE(edfh_close(handle), 0);

        const QByteArray bytes = fileBytes("tal");
        const int recordSize = 10 * 2 + 120;
        const int headerSize = 3 * 256;
        QCOMPARE(bytes.size(), headerSize + 3 * recordSize);
        QCOMPARE(bytes.mid(236, 8), QByteArray("3       "));
        auto slot = [&](int record, const QByteArray& content) {
            return bytes.mid(headerSize + record * recordSize + 20, 120)
                   == content + QByteArray(120 - content.size(), '\0');
        };
        // Each into the record its onset lies in, in the order they came.
        QVERIFY(slot(0, QByteArrayLiteral("+0\x14\x14\0")));
        QVERIFY(slot(1, QByteArrayLiteral("+1\x14\x14\0+1.500000\x15" "0\x14Tone\x14\0"
                                          "+1.234500\x15" "0.500000\x14Go\x14\0")));
        QVERIFY(slot(2, QByteArrayLiteral("+2\x14\x14\0+2\x14Light\x14\0")));
        QVERIFY(!QFile::exists(path("tal-annotations")));

        const int reader = openRead("tal");
        QVERIFY(reader >= 0);
        QVERIFY(!header->names_annotation_file);
        const auto list = annotationsOf(reader);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].onset, qint64(15000000));
        QCOMPARE(list[0].duration, qint64(0));
        QCOMPARE(QByteArray(list[0].duration_text), QByteArray("0"));
        QCOMPARE(QByteArray(list[0].text), QByteArray("Tone"));
        QCOMPARE(list[1].onset, qint64(12345000));
        QCOMPARE(list[1].duration, qint64(5000000));
        QCOMPARE(list[2].duration, EDFH_NO_DURATION);
        edfh_close(reader);
    }

    // An annotation goes into the record its onset lies in: into the file at once when that
    // record is there (a process killed then keeps it), else with its record. One its record
    // has no room for is carried: the next records take it, and those behind it, in the
    // order of their onsets, each at its own onset; a record in the file that has room
    // still takes its own meanwhile. Whatever is not in a written record yet
    // is in the annotation file at once, which has the file's start and part of a second and
    // which the header names meanwhile; at the close it holds what found no room at all.
    void eachAnnotationGoesIntoTheRecordOfItsOnset()
    {
        const int handle = openWriter("live.edf");
        QCOMPARE(edfh_set_subsecond_starttime(handle, 2500000), 0);
        QCOMPARE(edfh_set_datarecord_duration(handle, 2 * EDFH_TICKS_PER_SECOND), 0);
        edf_annotation_placement placed;
        QCOMPARE(edfh_write_annotation(handle, 5000, -1, "early", &placed), 0);
        QCOMPARE(placed.where, int(EDFH_PLACED_PENDING));
        QCOMPARE(placed.record, qint64(0));
        const QByteArray asideName = "live-annotations.edf";
        // Waiting for its record, it is in the annotation file, which the header names.
        QVERIFY(fileBytes(asideName).contains("early"));
        // The start the onsets count from stays once one is written.
        QCOMPARE(edfh_set_subsecond_starttime(handle, 1000000), -1);
        QCOMPARE(edfh_set_start_datetime(handle, 2020, 1, 2, 3, 4, 5), -1);
        QVERIFY(!fileBytes("live.edf").contains("early"));
        writeZeroRecords(handle, 1);
        QVERIFY(fileBytes("live.edf").contains(QByteArrayLiteral("+0.750000\x14" "early\x14\0")));
        QVERIFY(fileBytes("live.edf").mid(88, 80).trimmed().endsWith(" +annotations"));
        writeZeroRecords(handle, 1);
        // Two 30-byte texts fit a record beside its time (and the first record's early
        // mark); onsets half a second apart.
        QList<int> where;
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(edfh_write_annotation(handle, 5000 * i, -1,
                                           QByteArray(30, char('a' + i)).constData(), &placed),
                     0);
            where << placed.where;
            QCOMPARE(placed.record, qint64(i / 4));
            // On disk at once, so a process killed now keeps it.
            QVERIFY(fileBytes(placed.where == EDFH_PLACED_CARRIED ? asideName : "live.edf")
                        .contains(QByteArray(30, char('a' + i))));
        }
        // Record 0 is full after the second; record 1, in the file, takes its own two while
        // those of record 0 wait, and only what it has no room for queues behind them.
        QCOMPARE(where, QList<int>({0, 0, 2, 2, 0, 0, 2, 2}));
        QCOMPARE(edfh_write_annotation(handle, 45000, -1, "next", &placed), 0);
        QCOMPARE(placed.where, int(EDFH_PLACED_CARRIED));
        QCOMPARE(placed.record, qint64(2));
        // The next record takes the first two that wait.
        writeZeroRecords(handle, 1);
        const QByteArray bytes = fileBytes("live.edf");
        const int recordSize = 10 * 2 + 120;
        auto slotOf = [&](int record) {
            return bytes.mid(3 * 256 + record * recordSize + 20, 120);
        };
        // The time-keeping TALs carry the part of a second and the 2-s duration.
        QVERIFY(slotOf(0).startsWith(QByteArrayLiteral("+0.2500000\x14\x14\0")));
        QVERIFY(slotOf(1).startsWith(QByteArrayLiteral("+2.2500000\x14\x14\0")));
        QVERIFY(slotOf(2).startsWith(QByteArrayLiteral("+4.2500000\x14\x14\0")));
        QVERIFY(slotOf(0).contains(QByteArray(30, 'b')));
        QVERIFY(slotOf(1).contains(QByteArray(30, 'e')));
        QVERIFY(slotOf(1).contains(QByteArray(30, 'f')));
        QVERIFY(slotOf(2).contains(QByteArrayLiteral("+1.250000\x14") + QByteArray(30, 'c')));
        QVERIFY(slotOf(2).contains(QByteArray(30, 'd')));
        QCOMPARE(edfh_close(handle), 0);

        QVERIFY(openRead("live.edf") >= 0);
        QCOMPARE(header->start_subsecond, qint64(2500000));
        QCOMPARE(header->record_duration, 2 * EDFH_TICKS_PER_SECOND);
        QVERIFY(header->names_annotation_file);
        // The mark is no part of the header's texts.
        QVERIFY(!QByteArray(header->recording_additional).contains("annotations"));
        QStringList texts;
        QList<qint64> onsets;
        for (const edf_annotation_struct& a : annotationsOf(header->handle)) {
            texts << QString::fromLatin1(a.text).left(5);
            onsets << a.onset;
        }
        // Those carried read at their own onsets, in order.
        QCOMPARE(texts,
                 QStringList({"early", "aaaaa", "bbbbb", "eeeee", "fffff", "ccccc", "ddddd"}));
        QCOMPARE(onsets, QList<qint64>({5000000, 0, 5000000, 20000000, 25000000, 10000000,
                                        15000000}));
        edfh_close(header->handle);
        QVERIFY(openRead(asideName) >= 0);
        QCOMPARE(header->data_signals, 0);
        QCOMPARE(header->start_subsecond, qint64(2500000));
        QVERIFY(!header->names_annotation_file);
        texts.clear();
        for (const edf_annotation_struct& a : annotationsOf(header->handle))
            texts << QString::fromLatin1(a.text).left(5);
        // Just what found no room.
        QCOMPARE(texts, QStringList({"ggggg", "hhhhh", "next"}));
        edfh_close(header->handle);
    }

    // What waited for its record and reached it leaves the annotation file at the close:
    // when everything did, the file goes and the header names none.
    void anAnnotationFileOfMarksThatAllReachedTheRecordsGoes()
    {
        const int handle = openWriter("reached.edf");
        writeZeroRecords(handle, 1);
        // Past the first record's room: carried into the next ones.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(edfh_write_annotation(handle, 1000 * i, -1,
                                           QByteArray(40, char('p' + i)).constData()),
                     0);
        QVERIFY(QFile::exists(path("reached-annotations.edf")));
        QVERIFY(fileBytes("reached.edf").mid(88, 80).trimmed().endsWith(" +annotations"));
        writeZeroRecords(handle, 3);
        QCOMPARE(edfh_place_pending_annotations(handle), 0);
        QCOMPARE(edfh_annotations_aside(handle), qint64(0));
        QCOMPARE(edfh_close(handle), 0);
        QVERIFY(!QFile::exists(path("reached-annotations.edf")));
        QVERIFY(openRead("reached.edf") >= 0);
        QVERIFY(!header->names_annotation_file);
        QStringList texts;
        for (const edf_annotation_struct& a : annotationsOf(header->handle))
            texts << QString::fromLatin1(a.text).left(3);
        QCOMPARE(texts, QStringList({"ppp", "qqq", "rrr", "sss"}));
        edfh_close(header->handle);
    }


    // Marks of a record the file never got, brought to its last sample at the stop, keep
    // the order they came in: the one kept for that record before those carried behind it,
    // so what the last record takes and what stays beside it read as they were sent.
    void marksBroughtToTheLastSampleKeepTheirOrder()
    {
        const int handle = openWriter("brought.edf");
        writeZeroRecords(handle, 1);
        // Of the next record: the first is kept for it, the next two have no room beside it.
        edf_annotation_placement placed;
        QList<int> where;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(edfh_write_annotation(handle, 15000, -1,
                                           QByteArray(60, char('a' + i)).constData(), &placed),
                     0);
            where << placed.where;
        }
        QCOMPARE(where, QList<int>({EDFH_PLACED_PENDING, EDFH_PLACED_CARRIED,
                                    EDFH_PLACED_CARRIED}));
        // The stop: no record more, the marks at the last sample.
        QCOMPARE(edfh_bring_pending_within(handle, 900000), 0);
        QCOMPARE(edfh_place_pending_annotations(handle), 0);
        QCOMPARE(edfh_annotations_aside(handle), qint64(2));
        QCOMPARE(edfh_close(handle), 0);
        QStringList texts;
        for (const QString& name : {QStringLiteral("brought.edf"),
                                    QStringLiteral("brought-annotations.edf")}) {
            QVERIFY(openRead(name) >= 0);
            for (const edf_annotation_struct& a : annotationsOf(header->handle)) {
                QCOMPARE(a.onset, qint64(9000000));
                texts << QString::fromLatin1(a.text).left(3);
            }
            edfh_close(header->handle);
        }
        QCOMPARE(texts, QStringList({"aaa", "bbb", "ccc"}));
    }
    // The last free byte of a record's annotation signal is used: a mark that fills the
    // slot to its closing NUL goes into the record, one a byte longer beside it. The slot is
    // measured with a short mark first, so the row holds whatever the time formats are.
    void fillsASlotToItsLastByte_data()
    {
        QTest::addColumn<int>("beyond");
        QTest::addColumn<qint64>("aside");
        QTest::newRow("a byte to spare") << -1 << qint64(0);
        QTest::newRow("exactly full") << 0 << qint64(0);
        QTest::newRow("a byte too long") << 1 << qint64(1);
    }
    void fillsASlotToItsLastByte()
    {
        QFETCH(int, beyond);
        QFETCH(qint64, aside);
        const auto used = [this](const QString& name) {
            const QByteArray slot = fileBytes(name).mid(3 * 256 + 10 * 2, EDFH_ANNOTATION_BYTES);
            return int(slot.lastIndexOf(QByteArrayLiteral("\x14\x00"))) + 2;
        };
        const QString probe = QStringLiteral("probe%1.edf").arg(beyond + 1);
        int handle = openWriter(probe);
        writeZeroRecords(handle, 1);
        const int keeping = used(probe);
        QCOMPARE(edfh_write_annotation(handle, 0, -1, "x"), 0);
        // The list entry of a mark at 0 less its one byte of text.
        const int entry = used(probe) - keeping - 1;
        QCOMPARE(edfh_close(handle), 0);

        const QString name = QStringLiteral("full%1.edf").arg(beyond + 1);
        handle = openWriter(name);
        writeZeroRecords(handle, 1);
        const int length = EDFH_ANNOTATION_BYTES - 1 - keeping - entry + beyond;
        QCOMPARE(edfh_write_annotation(handle, 0, -1, QByteArray(length, 'f').constData()), 0);
        QCOMPARE(edfh_place_pending_annotations(handle), 0);
        QCOMPARE(edfh_annotations_aside(handle), aside);
        QCOMPARE(edfh_close(handle), 0);
        QCOMPARE(fileBytes(name).contains(QByteArray(length, 'f')), aside == 0);
        // The slot's last byte stays the NUL that ends its list.
        QCOMPARE(fileBytes(name).at(3 * 256 + 10 * 2 + EDFH_ANNOTATION_BYTES - 1), '\0');
    }

    // More annotations than one per slot are packed into the free bytes of the slots, in
    // order; what the records have no room for goes beside them, nothing is lost.
    void packsAnnotationsBeyondOnePerSlot()
    {
        const int handle = openWriter("packed");
        QCOMPARE(edfh_set_annotation_signals(handle, 2), 0);
        writeZeroRecords(handle, 4);
        for (int i = 0; i < 9; ++i)
            edfh_write_annotation(handle, i * 1000, -1, qPrintable(QString("event %1").arg(i)));
        QCOMPARE(edfh_annotations_aside(handle), qint64(0));
        QCOMPARE(edfh_close(handle), 0);

        const int reader = openRead("packed");
        QVERIFY(reader >= 0);
        const auto list = annotationsOf(reader);
        QCOMPARE(list.size(), 9);
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(QByteArray(list[i].text), QString("event %1").arg(i).toLatin1());
            QCOMPARE(list[i].onset, qint64(i) * 1000000);
        }
        edfh_close(reader);

        const int full = openWriter("full");
        writeZeroRecords(full, 1);
        // Past the last record: into it while it has room, then beside it.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(edfh_write_annotation(full, 123456789 + i, 987654321,
                                           QByteArray(40, 'x').constData()),
                     0);
        QCOMPARE(edfh_place_pending_annotations(full), 0);
        QCOMPARE(edfh_annotations_aside(full), qint64(4));
        QCOMPARE(edfh_close(full), 0);
        QVERIFY(openRead("full") >= 0);
        QCOMPARE(header->annotations_in_file, qint64(1));
        edfh_close(header->handle);
        QVERIFY(openRead("full-annotations") >= 0);
        QCOMPARE(header->annotations_in_file, qint64(4));
        QCOMPARE(header->records_in_file, qint64(1));
        edfh_close(header->handle);
    }

    // A text is written whole, however long, up to the limit; bytes that would end a list
    // become "."; a longer text is refused and nothing of it is written.
    void writesTextsWholeOrRefusesThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("result");
        QTest::newRow("fits a slot") << QByteArray(90, 'a') << QByteArray(90, 'a') << 0;
        QTest::newRow("longer than a slot") << QByteArray(150, 'a') << QByteArray(150, 'a') << 0;
        QTest::newRow("two-byte letters")
            << QByteArray(89, 'a') + "\xc3\xa9" << QByteArray(89, 'a') + "\xc3\xa9" << 0;
        QTest::newRow("control bytes") << QByteArray("a\x14" "b\x01\x7f" "c")
                                       << QByteArray("a.b..c") << 0;
        QTest::newRow("the longest") << QByteArray(EDFH_WRITE_ANNOTATION_LIMIT, 'z')
                                     << QByteArray(EDFH_WRITE_ANNOTATION_LIMIT, 'z') << 0;
        QTest::newRow("one byte too long")
            << QByteArray(EDFH_WRITE_ANNOTATION_LIMIT + 1, 'z') << QByteArray()
            << int(EDFH_ERR_TEXT_TOO_LONG);
    }

    void writesTextsWholeOrRefusesThem()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, stored);
        QFETCH(int, result);
        const int handle = openWriter("utf8");
        writeZeroRecords(handle, 1);
        QCOMPARE(edfh_write_annotation(handle, 0, -1, text.constData()), result);
        QCOMPARE(edfh_close(handle), 0);
        QList<QByteArray> texts;
        for (const char* name : {"utf8", "utf8-annotations"}) {
            if (!QFile::exists(path(name)))
                continue;
            const int reader = openRead(name);
            QVERIFY2(reader >= 0, edfh_error_text(reader));
            for (const edf_annotation_struct& a : annotationsOf(reader)) {
                QCOMPARE(a.onset, qint64(0));
                texts << QByteArray(a.text);
            }
            edfh_close(reader);
        }
        QCOMPARE(texts, stored.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{stored});
        QFile::remove(path("utf8-annotations"));
    }

    // A file at the annotation file's name that the layer did not make is never written
    // over nor removed: an annotation that would go there is refused, and the recording
    // names none.
    void neverWritesOverAFileAtTheAnnotationFilesName()
    {
        QFile other(path("kept-annotations.edf"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not an EDF file");
        other.close();
        const int handle = openWriter("kept.edf");
        writeZeroRecords(handle, 1);
        const QByteArray tooLong(200, 'k');
        edf_annotation_placement placed;
        QCOMPARE(edfh_plan_annotation(handle, 0, -1, tooLong.constData(), &placed),
                 int(EDFH_ERR_NAME_TAKEN));
        QCOMPARE(placed.where, int(EDFH_PLACED_CARRIED));
        QCOMPARE(edfh_write_annotation(handle, 0, -1, tooLong.constData()),
                 int(EDFH_ERR_NAME_TAKEN));
        QCOMPARE(edfh_write_annotation(handle, 0, -1, "short"), 0);
        QCOMPARE(edfh_close(handle), 0);
        QCOMPARE(fileBytes("kept-annotations.edf"), QByteArray("not an EDF file"));
        QVERIFY(!fileBytes("kept.edf").contains(tooLong));
        QVERIFY(openRead("kept.edf") >= 0);
        QVERIFY(!header->names_annotation_file);
        QCOMPARE(annotationsOf(header->handle).size(), 1);
        edfh_close(header->handle);
    }

    void refusesSecondOpenOfSamePath()
    {
        const int handle = openWriter("twice");
        writeZeroRecords(handle, 1);
        QCOMPARE(edfh_open_write(encoded("twice").constData(), EDFH_FILETYPE_EDFPLUS, 1),
                 int(EDFH_ERR_ALREADY_OPEN));
        QCOMPARE(openRead("twice"), int(EDFH_ERR_ALREADY_OPEN));
        edfh_close(handle);

        const int first = openRead("twice");
        QVERIFY(first >= 0);
        // The same file through another path text is a different path.
        const QByteArray other = QFile::encodeName(dir.path() + "/./twice");
        QVERIFY(edfh_open_read(other.constData(), header.get(), 0) == 0);
        edfh_close(header->handle);
        edfh_close(first);
    }

    void limitsOpenFilesTo64()
    {
        QList<int> handles;
        for (int i = 0; i < EDFH_MAX_FILES; ++i) {
            const int handle = edfh_open_write(encoded(QString("many%1").arg(i)).constData(),
                                               EDFH_FILETYPE_EDFPLUS, 0);
            QVERIFY(handle >= 0);
            handles << handle;
        }
        QCOMPARE(edfh_open_write(encoded("one more").constData(), EDFH_FILETYPE_EDFPLUS, 0),
                 int(EDFH_ERR_TOO_MANY_FILES));
        QCOMPARE(edfh_close(handles.takeLast()), 0);
        const int handle = edfh_open_write(encoded("one more").constData(), EDFH_FILETYPE_EDFPLUS, 0);
        QCOMPARE(handle, EDFH_MAX_FILES - 1);
        handles << handle;
        for (int h : handles)
            QCOMPARE(edfh_close(h), 0);
        QCOMPARE(edfh_close(handles.first()), -1);
        QCOMPARE(edfh_close(-1), -1);
        QCOMPARE(edfh_close(64), -1);
    }

    void servesSeveralThreadsAtOnce()
    {
        // Each thread writes and reads back files of its own while the others do the
        // same; handles given out twice or a torn table would mix their samples.
        constexpr int Threads = 4;
        constexpr int Rounds = 40;
        std::atomic<int> faults{0};
        auto work = [&](int thread) {
            const edf_hdr_struct empty{};
            auto readHeader = std::make_unique<edf_hdr_struct>(empty);
            for (int round = 0; round < Rounds; ++round) {
                const QByteArray name = encoded(QString("thread%1-%2").arg(thread).arg(round));
                const int writer =
                    edfh_open_write(name.constData(), EDFH_FILETYPE_EDFPLUS, 1);
                if (writer < 0) {
                    ++faults;
                    continue;
                }
                edfh_set_samples_per_record(writer, 0, 10);
                edfh_set_physical_min(writer, 0, -1000);
                edfh_set_physical_max(writer, 0, 1000);
                edfh_set_digital_min(writer, 0, -32768);
                edfh_set_digital_max(writer, 0, 32767);
                const QList<double> record(10, double(thread * 100 + round));
                for (int r = 0; r < 3; ++r)
                    faults += edfh_write_physical(writer, record.constData()) != 0;
                faults += edfh_close(writer) != 0;

                if (edfh_open_read(name.constData(), readHeader.get(), 0) != 0) {
                    ++faults;
                    continue;
                }
                const int reader = readHeader->handle;
                QList<double> back(30);
                faults += edfh_read_physical(reader, 0, 30, back.data()) != 30;
                for (double value : back)
                    faults += std::fabs(value - (thread * 100 + round)) > 0.1;
                faults += edfh_close(reader) != 0;
            }
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < Threads; ++i)
            threads.emplace_back(work, i);
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(faults.load(), 0);
    }

    void readsAndSeeksWithinSignal()
    {
        const int handle = openWriter("seek");
        QList<double> ramp(10);
        for (int r = 0; r < 3; ++r) {
            for (int i = 0; i < 10; ++i)
                ramp[i] = r * 10 + i;
            QCOMPARE(edfh_write_physical(handle, ramp.constData()), 0);
        }
        edfh_close(handle);

        const int reader = openRead("seek");
        QVERIFY(reader >= 0);
        QList<double> values(100);
        QCOMPARE(edfh_seek(reader, 0, 0, 0), qint64(0));
        QCOMPARE(edfh_read_physical(reader, 0, 0, values.data()), 0);
        QCOMPARE(edfh_read_physical(reader, 0, -1, values.data()), -1);
        QCOMPARE(edfh_read_physical(reader, 1, 5, values.data()), -1);
        QCOMPARE(edfh_read_physical(reader, 0, 100, values.data()), 30);
        QCOMPARE(edfh_read_physical(reader, 0, 100, values.data()), 0);
        QCOMPARE(edfh_seek(reader, 0, 10, 2), qint64(30));
        QCOMPARE(edfh_seek(reader, 0, -5, 0), qint64(0));
        QCOMPARE(edfh_seek(reader, 0, 8, 0), qint64(8));
        QCOMPARE(edfh_seek(reader, 0, 4, 1), qint64(12));
        // Reads across record boundaries skip the annotation bytes.
        QCOMPARE(edfh_seek(reader, 0, 7, 0), qint64(7));
        QCOMPARE(edfh_read_physical(reader, 0, 16, values.data()), 16);
        for (int i = 0; i < 16; ++i)
            QVERIFY(std::fabs(values[i] - (7 + i)) < 0.01);
        QCOMPARE(edfh_seek(reader, 0, 0, 1), qint64(23));
        QCOMPARE(edfh_close(reader), 0);
        QCOMPARE(edfh_read_physical(reader, 0, 1, values.data()), -1);
    }

    void refusesReservedLabels_data()
    {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<int>("result");
        QTest::newRow("EDF annotations") << QByteArray("EDF Annotations") << -1;
        QTest::newRow("with suffix") << QByteArray("EDF Annotations 2") << -1;
        QTest::newRow("BDF annotations") << QByteArray("BDF Annotations") << -1;
        QTest::newRow("leading blanks") << QByteArray("  EDF Annotations") << -1;
        QTest::newRow("lower-case a") << QByteArray("EDF annotations") << 0;
        QTest::newRow("ordinary") << QByteArray("Fp1-A1") << 0;
    }

    void refusesReservedLabels()
    {
        QFETCH(QByteArray, label);
        QFETCH(int, result);
        const int handle = openWriter("labels");
        QCOMPARE(edfh_set_label(handle, 0, label.constData()), result);
        QCOMPARE(edfh_set_label(handle, 1, "x"), -1);
        QCOMPARE(edfh_set_label(handle, -1, "x"), -1);
        edfh_close(handle);
    }

    void refusesSettersOnceARecordIsWritten()
    {
        const int handle = openWriter("late");
        QCOMPARE(edfh_set_start_datetime(handle, 1984, 5, 5, 5, 5, 5), -1);
        writeZeroRecords(handle, 1);
        QCOMPARE(edfh_set_label(handle, 0, "late"), -1);
        QCOMPARE(edfh_set_patient_name(handle, "late"), -1);
        QCOMPARE(edfh_set_annotation_signals(handle, 2), -1);
        QCOMPARE(edfh_close(handle), 0);

        // The refused start date leaves the clock's date in the header.
        const QDate today = QDate::currentDate();
        QVERIFY(openRead("late") >= 0);
        QVERIFY(QDate(header->start_year, header->start_month, header->start_day)
                    .daysTo(today) <= 1);
        edfh_close(header->handle);
    }

    void checksSetterArguments()
    {
        const int handle = openWriter("args", 1, false);
        QCOMPARE(edfh_set_samples_per_record(handle, 0, 0), -1);
        QCOMPARE(edfh_set_digital_max(handle, 0, 32768), -1);
        QCOMPARE(edfh_set_digital_min(handle, 0, -32769), -1);
        QCOMPARE(edfh_set_physical_max(handle, 0, 123456789.0), -1);
        QCOMPARE(edfh_set_physical_min(handle, 0, -12345678.0), -1);
        QCOMPARE(edfh_set_physical_min(handle, 0, std::nan("")), -1);
        QCOMPARE(edfh_set_sex(handle, 2), -1);
        QCOMPARE(edfh_set_birthdate(handle, 1799, 1, 1), -1);
        QCOMPARE(edfh_set_birthdate(handle, 2000, 13, 1), -1);
        QCOMPARE(edfh_set_annotation_signals(handle, 0), -1);
        QCOMPARE(edfh_set_annotation_signals(handle, 65), -1);
        QCOMPARE(edfh_set_annotation_signals(handle, 64), 0);
        edfh_close(handle);

        const int bdf = openWriter("args.bdf", 1, true);
        QCOMPARE(edfh_set_digital_max(bdf, 0, 8388607), 0);
        QCOMPARE(edfh_set_digital_max(bdf, 0, 8388608), -1);
        edfh_close(bdf);

        QCOMPARE(edfh_open_write(encoded("type").constData(), EDFH_FILETYPE_EDF, 1),
                 int(EDFH_ERR_FILETYPE));
        QCOMPARE(edfh_open_write(encoded("count").constData(), EDFH_FILETYPE_EDFPLUS, -1),
                 int(EDFH_ERR_SIGNAL_COUNT));
        QCOMPARE(edfh_open_write(encoded("count").constData(), EDFH_FILETYPE_EDFPLUS, 640),
                 int(EDFH_ERR_SIGNAL_COUNT));
        QCOMPARE(edfh_open_write(QFile::encodeName(dir.path() + "/no/such/dir/x").constData(),
                                 EDFH_FILETYPE_EDFPLUS, 1),
                 int(EDFH_ERR_OPEN));
    }

    void reportsHeaderWriterFaults_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("digMin");
        QTest::addColumn<int>("digMax");
        QTest::addColumn<double>("physMax");
        QTest::addColumn<int>("result");
        QTest::newRow("no samples") << 0 << -10 << 10 << 5.0 << int(EDFH_ERR_SAMPLES_PER_RECORD);
        QTest::newRow("digital equal") << 10 << 10 << 10 << 5.0 << int(EDFH_ERR_DIGITAL_EQUAL);
        QTest::newRow("digital inverted") << 10 << 10 << -10 << 5.0
                                          << int(EDFH_ERR_DIGITAL_INVERTED);
        QTest::newRow("physical equal") << 10 << -10 << 10 << -5.0
                                        << int(EDFH_ERR_PHYSICAL_EQUAL);
        QTest::newRow("equal as written") << 10 << -10 << 10 << -5.000000001
                                          << int(EDFH_ERR_PHYSICAL_EQUAL);
        QTest::newRow("record too large") << 5242821 << -10 << 10 << 5.0
                                          << int(EDFH_ERR_RECORD_TOO_LARGE);
        QTest::newRow("fine") << 10 << -10 << 10 << 5.0 << 0;
    }

    void reportsHeaderWriterFaults()
    {
        QFETCH(int, samples);
        QFETCH(int, digMin);
        QFETCH(int, digMax);
        QFETCH(double, physMax);
        QFETCH(int, result);
        const int handle = edfh_open_write(encoded("faults").constData(), EDFH_FILETYPE_EDFPLUS, 1);
        if (samples > 0)
            edfh_set_samples_per_record(handle, 0, samples);
        edfh_set_digital_min(handle, 0, digMin);
        edfh_set_digital_max(handle, 0, digMax);
        edfh_set_physical_min(handle, 0, -5);
        edfh_set_physical_max(handle, 0, physMax);
        QList<double> record(qMax(samples, 1), 0.0);
        QCOMPARE(edfh_write_physical(handle, record.constData()), result);
        QCOMPARE(edfh_close(handle), result);
    }

    // A record cut short (the program stopped mid-record) would make the file
    // size disagree with its header and the whole recording unreadable.
    void dropsUnfinishedLastRecord()
    {
        const int handle = openWriter("unfinished", 2);
        writeZeroRecords(handle, 2, 2);
        const QList<double> zeros(10, 0.0);
        QCOMPARE(edfh_write_physical(handle, zeros.constData()), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unfinished last data record"));
        QCOMPARE(edfh_close(handle), 0);
        QVERIFY(openRead("unfinished") >= 0);
        QCOMPARE(header->records_in_file, qint64(2));
        edfh_close(header->handle);
    }

    // A full disk takes part of a record, then room comes back (another program's file goes):
    // the records written after it, and a mark written into one of them, lie where the
    // header counts them, not behind the part of the record that failed.
    void aRecordTheDiskTookPartOfLeavesNothingBehind()
    {
        const int handle = openWriter("cutshort", 2);
        const auto writeRecord = [handle](int value) {
            const QList<double> samples(10, double(value));
            int result = 0;
            for (int s = 0; s < 2; ++s)
                result = std::max(result, std::abs(edfh_write_physical(handle, samples.constData())));
            return result;
        };
        QCOMPARE(writeRecord(1), 0);
        QCOMPARE(writeRecord(2), 0);
        const qint64 written = QFileInfo(path("cutshort")).size();

        // The file may grow by a few bytes only, as a disk with a few bytes left.
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = before;
        full.rlim_cur = rlim_t(written + 7);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
        const int failed = writeRecord(3);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &before), 0);
        std::signal(SIGXFSZ, ignored);
        QVERIFY(failed != 0);

        QCOMPARE(writeRecord(4), 0);
        QCOMPARE(writeRecord(5), 0);
        // Into the last record, already in the file.
        QCOMPARE(edfh_write_annotation(handle, 35000, -1, "after"), 0);
        QCOMPARE(edfh_close(handle), 0);

        QVERIFY(openRead("cutshort") >= 0);
        QCOMPARE(header->records_in_file, qint64(4));
        // A header of two signals and the annotation signal, and two records before.
        const qint64 headerBytes = 256 * 4;
        QCOMPARE(QFileInfo(path("cutshort")).size(), headerBytes + 4 * (written - headerBytes) / 2);
        for (int s = 0; s < 2; ++s) {
            QList<double> samples(40);
            QCOMPARE(edfh_read_physical(header->handle, s, 40, samples.data()), 40);
            for (int i = 0; i < 40; ++i)
                QCOMPARE(qRound(samples[i]), (QList<int>{1, 2, 4, 5}[i / 10]));
        }
        const QList<edf_annotation_struct> marks = annotationsOf(header->handle);
        QCOMPARE(marks.size(), 1);
        QCOMPARE(QByteArray(marks[0].text), QByteArray("after"));
        edfh_close(header->handle);
    }

    void closesFilesWithoutRecords()
    {
        const int handle = openWriter("empty");
        edf_annotation_placement placed;
        QCOMPARE(edfh_write_annotation(handle, 0, -1, "kept", &placed), 0);
        QCOMPARE(placed.where, int(EDFH_PLACED_PENDING));
        // No record came to take it: it goes beside the file at the close.
        QCOMPARE(edfh_close(handle), 0);
        QCOMPARE(fileBytes("empty").size(), 3 * 256);
        QCOMPARE(openRead("empty"), int(EDFH_ERR_FORMAT));
        QVERIFY(openRead("empty-annotations") >= 0);
        QCOMPARE(QByteArray(annotationsOf(header->handle).value(0).text), QByteArray("kept"));
        edfh_close(header->handle);

        const int notes = edfh_open_write(encoded("notes").constData(), EDFH_FILETYPE_EDFPLUS, 0);
        QVERIFY(notes >= 0);
        edfh_write_annotation(notes, 10000, -1, "one");
        edfh_write_annotation(notes, 20000, 10000, "two");
        edfh_write_annotation(notes, 30000, -1, "three");
        QCOMPARE(edfh_write_physical(notes, nullptr), -1);
        QCOMPARE(edfh_close(notes), 0);
        QVERIFY(openRead("notes") >= 0);
        QCOMPARE(header->data_signals, 0);
        // A file of annotations only grows a record when its records have no room left.
        QCOMPARE(header->records_in_file, qint64(1));
        const auto list = annotationsOf(header->handle);
        QCOMPARE(list.size(), 3);
        QCOMPARE(QByteArray(list[2].text), QByteArray("three"));
        edfh_close(header->handle);
    }

    void refusesOperationsOfTheOtherMode()
    {
        const int writer = openWriter("modes");
        double value = 0;
        edf_annotation_struct a;
        QCOMPARE(edfh_read_physical(writer, 0, 1, &value), -1);
        QCOMPARE(edfh_seek(writer, 0, 0, 0), qint64(-1));
        QCOMPARE(edfh_get_annotation(writer, 0, &a), -1);
        writeZeroRecords(writer, 1);
        edfh_close(writer);
        const int reader = openRead("modes");
        QCOMPARE(edfh_write_physical(reader, &value), -1);
        QCOMPARE(edfh_write_annotation(reader, 0, -1, "x"), -1);
        QCOMPARE(edfh_set_label(reader, 0, "x"), -1);
        QCOMPARE(edfh_get_annotation(reader, 0, &a), -1);
        QCOMPARE(openRead("modes", 3), int(EDFH_ERR_ANNOTATION_MODE));
        edfh_close(reader);
    }
};

TARVEX_TEST_MAIN(TestEdfHandles)
#include "tst_edfhandles.moc"
