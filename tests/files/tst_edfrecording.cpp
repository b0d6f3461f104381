/*
 * Writes EDF recordings, either here through EDFWriter or in a child process that is killed while
 * it records, and reads the files back through EDFReader and, where it is available, MNE. For the
 * tests that walk cases(), record() feeds one RecordingCase to a writer on a simulated clock and
 * returns the samples the writer was meant to keep and the annotation positions it gave. The kill
 * tests take their expectations from the constants and functions in RecordingChild and from the
 * lines the child prints. Samples must agree within about half a 16-bit step, annotations to the
 * millisecond.
 */
#include "edf_recording_child.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "files/edf/EdfHandleLayer.h"
#include "support/ConsoleCapture.h"
#include "support/MneReader.h"
#include "support/TestMain.h"
#include "support/TestFiles.h"
#include "support/WaitGuard.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

// Recordings as a lab makes them: one killed mid-recording, and a table of recordings
// that must read back exactly what was recorded, in our reader and in MNE.
namespace {

// One recording: what is fed to the writer, and what must differ from a plain read-back.
struct RecordingCase
{
    // The defaults make a recording of 3 s: 750 samples at 250 Hz, fed as 30 blocks of 25 samples,
    // each block lasting 100 ms.
    double rate = 250;
    QList<ChannelDim> channels;
    PatientInfo patient;
    int samples = 750;
    int block = 25;
    // Blocks that start at a sample in [pauseFrom, pauseTo) are fed while paused.
    int pauseFrom = -1;
    // With both limits at -1 no block is paused, because no block start is below -1.
    int pauseTo = -1;
    // After every annotateEvery-th block, this many annotations.
    int annotateEvery = 4;
    int annotationsPerBlock = 1;
    // Bytes of annotation room for each second of a record (0: the writer's own).
    int annotationRoom = 0;
    // Passed to close() as it is; the length expected on reading back is the same either way.
    bool flush = true;
    // Calls open() a second time on the same writer and path; the test then wants a refusal and an
    // unchanged file.
    bool reopenAfterClose = false;
    // Expectations beyond "it reads back as recorded".
    bool opens = true;
    // What a reader must return, not what is written: these differ from the channel's own texts
    // when the header cannot hold them as given.
    QString label = QStringLiteral("Fp1");
    QString unit = QStringLiteral("uV");
    // Left empty, neither the name nor the code is compared.
    QString patientName;
    QString patientCode;
};

ChannelDim channel(const QString& label, double minimum, double maximum,
                   const QString& unit = QStringLiteral("uV"))
{
    ChannelDim c;
    c.label = label;
    c.physicalMinimum = minimum;
    c.physicalMaximum = maximum;
    c.unit = unit;
    return c;
}

// Sample i of a channel: a slow wave over most of its range, with its very edges now and
// then, so a clipped or shifted range shows.
float sampleOf(const ChannelDim& c, int i)
{
    // Sample 0 is already a maximum, since 0 is a multiple of 97. This test comes first, so an
    // index divisible by both 97 and 89 gives the maximum.
    if (i % 97 == 0)
        return float(c.physicalMaximum);
    if (i % 89 == 0)
        return float(c.physicalMinimum);
    const double middle = (c.physicalMinimum + c.physicalMaximum) / 2;
    // 0.45 of the range to either side of the middle covers 90 % of it. For -2000..2000 the wave
    // runs within ±1800, for -100..5000 within 2450 ± 2295, so the wave itself stays clear of the
    // edges.
    const double swing = (c.physicalMaximum - c.physicalMinimum) * 0.45;
    return float(middle + swing * std::sin(i * 0.021));
}

double stepOf(const ChannelDim& c)
{
    // 16 bits give 65536 codes and so 65535 steps between them: a range of -2000..2000 has steps
    // of about 0.061. A sample rounded to the nearest code is off by at most half of that.
    return (c.physicalMaximum - c.physicalMinimum) / 65535.0;
}

// The first sample of the recording; it has a part of a second.
const QDateTime FirstSample(QDate(2024, 5, 6), QTime(10, 20, 30, 375));

// What writing one case left behind.
struct Recorded
{
    bool opened = false;
    // Stays false when open() was refused, as record() then returns before feeding anything.
    bool closed = false;
    QString error;
    QList<QList<float>> kept;                    // per channel, the samples taken
    QList<QPair<QString, qint64>> annotations;   // text and the position the writer gave
    // Both of these are set only for a case with reopenAfterClose, and both must come back false.
    bool reopened = false;
    bool changedByReopen = false;
};

Recorded record(const RecordingCase& c, const QString& path)
{
    Recorded result;
    // Stands in for the wall clock, so the start and the times come out the same on every run. It
    // moves only when a block is fed.
    qint64 clockMs = FirstSample.toMSecsSinceEpoch();
    // Declared after clockMs and so destroyed before it: the clock function holds a reference to
    // that variable and must not outlive it.
    EDFWriter writer;
    writer.setClock([&clockMs] { return clockMs; });
    writer.setPath(path);
    writer.setChannels(c.channels);
    writer.setSamplingRate(c.rate);
    writer.setAnnotationRoom(c.annotationRoom);
    // Patient data is handed over only when the case gives some. Otherwise the writer is left to
    // take the start from its clock, which the tests expect to be FirstSample.
    if (c.patient.startYear != 0 || !c.patient.patientName.isEmpty()
        || !c.patient.patientCode.isEmpty())
        writer.setPatientInfo(c.patient);
    result.opened = writer.open();
    result.error = writer.errorString();
    // A refused case ends here with kept and annotations empty; only opened and error mean
    // anything then.
    if (!result.opened)
        return result;
    result.kept.resize(c.channels.size());
    ConsoleCapture console;
    for (int from = 0; from < c.samples; from += c.block) {
        // The last block may be shorter than the rest when samples is not a multiple of block.
        const int n = std::min(c.block, c.samples - from);
        // Decided by the block's first sample, so a block is paused as a whole or not at all.
        const bool paused = from >= c.pauseFrom && from < c.pauseTo;
        if (paused)
            writer.pauseRecord();
        QList<QList<float>> block(c.channels.size());
        for (int k = 0; k < c.channels.size(); ++k) {
            for (int i = 0; i < n; ++i)
                block[k].append(sampleOf(c.channels[k], from + i));
            // Samples fed while paused are left out of the expectation. In the pause case 1500 are
            // fed, those from 500 to 999 are dropped, and 1000 must read back without a gap.
            if (!paused)
                result.kept[k] += block[k];
        }
        // The block arrives when its last sample is taken.
        clockMs += qint64(std::llround(n * 1000.0 / c.rate));
        // The clock has moved on for paused blocks too. 25 samples at 250 Hz are 100 ms and 5
        // samples at 62.5 Hz are 80 ms, so these block lengths lose nothing to rounding.
        writer.writeData(block);
        if (paused)
            writer.continueRecord();
        // The first condition does not depend on a: it selects the block, the second counts its
        // annotations. With the defaults blocks 0, 4, ... 28 are selected, which gives 8
        // annotations in 30 blocks.
        for (int a = 0; (from / c.block) % c.annotateEvery == 0 && a < c.annotationsPerBlock;
             ++a) {
            // The block start and the counter make the text unique within a recording. The tests
            // look annotations up by text, so two equal texts would hide one another.
            const QString text = QStringLiteral("s%1-%2").arg(from).arg(a);
            result.annotations.append({text, writer.addAnnotation(text, -1, -1)});
        }
    }
    result.closed = writer.close(c.flush);
    result.error = writer.errorString();
    // The second open() replaces the error text of close(), so for this case error tells why
    // reopening was refused. The bytes are read before and after to show whether the attempt
    // touched the file.
    if (c.reopenAfterClose) {
        const QByteArray before = TestFiles::read(path);
        result.reopened = writer.open();
        result.error = writer.errorString();
        result.changedByReopen = TestFiles::read(path) != before;
    }
    return result;
}

QList<std::pair<const char*, RecordingCase>> cases()
{
    const ChannelDim standard = channel(QStringLiteral("Fp1"), -2000, 2000);
    QList<std::pair<const char*, RecordingCase>> list;
    // Starts from the defaults with the one standard channel and lets the case change what it
    // needs. Names are string literals, so the stored pointers stay valid after cases() returns.
    auto add = [&list, &standard](const char* name, std::function<void(RecordingCase&)> change) {
        RecordingCase c;
        c.channels = {standard};
        change(c);
        list.append({name, c});
    };
    add("plain 250 Hz", [](RecordingCase&) {});
    // One second would hold 62.5 samples, which is no whole number; two seconds hold 125. The 625
    // samples then fill 5 records exactly.
    add("62.5 Hz in records of 2 s", [](RecordingCase& c) {
        c.rate = 62.5;
        c.samples = 625;
        c.block = 5;
    });
    // 100π samples a second is irrational, so no record of a whole number of time units holds a
    // whole number of samples. open() must refuse it.
    add("a rate no record holds whole", [](RecordingCase& c) {
        c.rate = 100 * M_PI;
        c.opens = false;
    });
    add("range -100..5000 stored negated", [](RecordingCase& c) {
        c.channels = {channel(QStringLiteral("EMG"), -100, 5000)};
        c.label = QStringLiteral("EMG");
    });
    add("range of 1e-7", [](RecordingCase& c) {
        c.channels = {channel(QStringLiteral("Fp1"), -1e-7, 1e-7)};
        c.opens = false;
    });
    // The header texts must come back in plain ASCII: accents dropped, Cyrillic transliterated,
    // and µV read as the default uV.
    add("UTF-8 header texts", [](RecordingCase& c) {
        c.channels = {channel(QStringLiteral("Fp1-Ré"), -500, 500, QStringLiteral("µV"))};
        c.label = QStringLiteral("Fp1-Re");
        c.patient.patientName = QStringLiteral("José Müller");
        c.patient.patientCode = QStringLiteral("Крыса-7");
        c.patientName = QStringLiteral("Jose Muller");
        c.patientCode = QStringLiteral("Krysa-7");
    });
    // The reader must then report this start, milliseconds included, although the writer's clock
    // still runs from FirstSample.
    add("start given with the patient data", [](RecordingCase& c) {
        c.patient.startYear = 2023;
        c.patient.startMonth = 1;
        c.patient.startDay = 2;
        c.patient.startHour = 3;
        c.patient.startMinute = 4;
        c.patient.startSecond = 5;
        c.patient.startMillisecond = 678;
    });
    add("pause while blocks arrive", [](RecordingCase& c) {
        c.samples = 1500;
        c.pauseFrom = 500;
        c.pauseTo = 1000;
    });
    // Blocks last 100 ms, so two annotations after each of them make 20 a second and 60 in the
    // whole recording.
    add("20 annotations a second", [](RecordingCase& c) {
        c.annotateEvery = 1;
        c.annotationsPerBlock = 2;
    });
    // Beyond the records' room: the rest go into the annotation file beside them.
    add("20 annotations a second in little room", [](RecordingCase& c) {
        c.annotateEvery = 1;
        c.annotationsPerBlock = 2;
        c.annotationRoom = EDFH_ANNOTATION_BYTES;
    });
    // Holds 0.4 s of samples and one annotation, from block 0. Closing without a flush must still
    // leave both in the file.
    add("stopped before the first record", [](RecordingCase& c) {
        c.samples = 100;
        c.flush = false;
    });
    add("opened again after close", [](RecordingCase& c) { c.reopenAfterClose = true; });
    return list;
}

} // namespace

// Lets a QVariant carry a RecordingCase, as the test data column needs. The macro has to stand
// outside any namespace, after the type is complete.
Q_DECLARE_METATYPE(RecordingCase)

class TestEdfRecording : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and removed with its contents when the test object goes, so file names
    // must differ between tests and between rows.
    QTemporaryDir dir;

    QString pathOf(const QString& name) const
    {
        return dir.filePath(QString(name).replace(' ', '_') + QStringLiteral(".edf"));
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void aKilledRecordingKeepsEveryFullRecordAndItsAnnotations()
    {
        using namespace RecordingChild;
        const int fullRecords = 6;
        const QString path = dir.filePath(QStringLiteral("killed.edf"));
        QProcess child;
        child.start(QStringLiteral(EDF_RECORDING_CHILD), {path, QString::number(fullRecords)});
        QVERIFY(child.waitForStarted(TestWaitGuardMs));
        // waitForReadyRead() may return with only part of a line, so the loop goes on until a
        // whole one is there. A timeout or a child that ends early fails the test.
        while (!child.canReadLine())
            QVERIFY2(child.waitForReadyRead(TestWaitGuardMs),
                     "the recording child never got ready");
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
        child.kill();   // SIGKILL: no close, no destructor, no flush
        QVERIFY(child.waitForFinished(TestWaitGuardMs));
        // A child that had ended by itself would report NormalExit, so this also shows that the
        // kill met a running process.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Every full record with its annotations; those made while the half record that is
        // gone was filling go with its samples.
        QStringList expectedTexts;
        QList<qint64> expectedOnsets;
        for (int r = 0; r < fullRecords; ++r) {
            for (const int b : AnnotatedBlocks) {
                expectedTexts << QStringLiteral("r%1-b%2").arg(r).arg(b);
                // A mark carries the time at which its block ended, hence b + 1: the samples up to
                // that point, times 1000, over the rate, give milliseconds. The cast comes first
                // so that the product is formed in 64 bits.
                expectedOnsets << qint64(r * BlocksPerRecord + b + 1) * Block * 1000 / Rate;
            }
        }
        // Records here last one second, so each holds Rate samples.
        const qint64 samples = qint64(fullRecords) * Rate;
        // The channels span 4000 units, so a step is about 0.061 and a sample may be off by about
        // 0.031.
        const double step = 4000.0 / 65535;
        {
            // Has to exist before open(), which prints the notice counted below. The block ends
            // the capture and the reader before MNE is given the file.
            ConsoleCapture console;
            EDFReader reader(path);
            QVERIFY(reader.open());
            QVERIFY(!reader.wasClosedProperly());
            QVERIFY(reader.warning().contains(QString::number(fullRecords)));
            QCOMPARE(console.count(QStringLiteral("was not closed properly")), 1);
            // The half record's mark waited in the annotation file, which the kill left
            // open too: one notice tells the recording's stop and names that file as the
            // recording's, never as a second damaged recording.
            const QString aside = QString::fromStdString(edfh_annotation_file(path.toStdString()));
            QVERIFY(QFile::exists(aside));
            QCOMPARE(reader.warning().count(QStringLiteral("not closed properly")), 1);
            QVERIFY2(reader.warning().contains(aside)
                         && !reader.warning().contains(QStringLiteral("recording ") + aside),
                     qPrintable(reader.warning()));
            QCOMPARE(reader.lengthSamples(), samples);
            QCOMPARE(reader.samplingRate(), float(Rate));
            for (int c = 0; c < 2; ++c) {
                const QList<double> read = reader.getChannelData(unsigned(c), 0, samples);
                for (int i = 0; i < samples; ++i) {
                    if (std::abs(read[i] - sampleValue(c, i)) > step / 2 + 1e-9)
                        QFAIL(qPrintable(QStringLiteral("channel %1 sample %2: %3, recorded %4")
                                             .arg(c).arg(i).arg(read[i]).arg(sampleValue(c, i))));
                }
            }
            const QMap<qint64, QString> annotations = reader.getAnnotations();
            // The map is sorted by onset, so its values come in time order, the order in which
            // expectedTexts was built.
            QCOMPARE(QStringList(annotations.values()), expectedTexts);
            QCOMPARE(annotations.keys(), expectedOnsets);
        }

        MneRecording mne;
        QString reason;
        // Skips just the MNE half; the checks with our own reader have already passed by now.
        if (!MneReader::read(path, mne, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(mne.samplingRate, double(Rate));
        QCOMPARE(mne.microvolts.first().size(), samples);
        // Pairs sort by onset first, which lines them up with the expected lists for the
        // comparison by index.
        std::sort(mne.annotations.begin(), mne.annotations.end());
        QCOMPARE(mne.annotations.size(), expectedTexts.size());
        for (int k = 0; k < mne.annotations.size(); ++k) {
            QCOMPARE(mne.annotations[k].second, expectedTexts[k]);
            // MNE gives onsets in seconds as floating point, so they are rounded, not cut, to
            // milliseconds.
            QCOMPARE(qint64(std::llround(mne.annotations[k].first * 1000)), expectedOnsets[k]);
        }
        QList<QList<float>> recorded(2);
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < samples; ++i)
                recorded[c].append(sampleValue(c, i));
        }
        const QString difference = mne.firstDifference(recorded, step / 2 + 1e-6);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A device's record files killed at a random moment while marks come at rates from one
    // a second to a flood, of 16 to 512 bytes: every mark the program was told both files
    // wrote is in both, whole and at its time, read back with the annotation file each names;
    // up to ten a second, in each file alone, as any reader of it finds them.
    void aKilledRecordingKeepsEveryMarkItTook_data()
    {
        QTest::addColumn<int>("perSecond");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("multiByte");
        QTest::addColumn<int>("killAfter");
        // The moments, from the generator seeded here: how many marks were told taken.
        std::mt19937 moments(20240506);
        const auto add = [&moments](int perSecond, int bytes, bool multiByte) {
            // Up to twenty seconds' worth of marks: 1 to 20 at one a second, 1 to 4000 at 200 a
            // second. The rows draw from one generator in turn, so a row added in the middle
            // changes the moments of those after it.
            const int killAfter = std::uniform_int_distribution<int>(1, perSecond * 20)(moments);
            QTest::addRow("%d/s of %d bytes%s, killed after %d", perSecond, bytes,
                          multiByte ? " in two-byte letters" : "", killAfter)
                << perSecond << bytes << multiByte << killAfter;
        };
        for (const int perSecond : {1, 10, 50, 200}) {
            for (const int bytes : {16, 64, 512})
                add(perSecond, bytes, false);
        }
        add(10, 100, true);
        add(2, 512, true);
        add(10, 512, true);
    }
    void aKilledRecordingKeepsEveryMarkItTook()
    {
        using namespace RecordingChild;
        QFETCH(int, perSecond);
        QFETCH(int, bytes);
        QFETCH(bool, multiByte);
        QFETCH(int, killAfter);
        // Built from all four columns, so that 10 a second of 512 bytes in plain and in two-byte
        // letters do not share a file.
        const QString path = dir.filePath(QStringLiteral("killed-%1-%2-%3-%4.edf")
                                              .arg(perSecond).arg(bytes).arg(multiByte)
                                              .arg(killAfter));
        QProcess child;
        QStringList arguments{path, QStringLiteral("marks"), QString::number(perSecond),
                              QString::number(bytes)};
        if (multiByte)
            arguments << QStringLiteral("multibyte");
        child.start(QStringLiteral(EDF_RECORDING_CHILD), arguments);
        QVERIFY(child.waitForStarted(TestWaitGuardMs));
        // Full text of a mark to its position in milliseconds, as the child reported it.
        QMap<QString, qint64> taken;
        bool ready = false;
        // Ends at the chosen number of marks, or at "ready" should the child say so first; the
        // count is checked after the kill in either case.
        while (int(taken.size()) < killAfter && !ready) {
            while (!child.canReadLine())
                QVERIFY2(child.waitForReadyRead(TestWaitGuardMs), "the child stopped telling");
            const QList<QByteArray> words = child.readLine().trimmed().split(' ');
            ready = words.value(0) == "ready";
            // A line reads "taken", the mark's number, its position. The text is rebuilt from the
            // number by the function the child's header provides. value() returns an empty word
            // for a short line instead of failing.
            if (words.value(0) == "taken")
                taken.insert(MarkText(words.value(1).toInt(), bytes, multiByte),
                             words.value(2).toLongLong());
        }
        child.kill();   // SIGKILL, wherever it is
        QVERIFY(child.waitForFinished(TestWaitGuardMs));
        // What it said in the meantime counts too.
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words.value(0) == "taken")
                taken.insert(MarkText(words.value(1).toInt(), bytes, multiByte),
                             words.value(2).toLongLong());
        }
        QVERIFY(int(taken.size()) >= killAfter);

        for (const QString& file : {path, MotionPath(path)}) {
            EDFReader reader(file);
            QVERIFY2(reader.open(), qPrintable(file));
            QList<EdfAnnotation> list;
            reader.getAnnotationList(list);
            QMap<QString, qint64> read;
            for (const EdfAnnotation& a : std::as_const(list)) {
                QVERIFY2(!read.contains(a.text), qPrintable(a.text + " twice in " + file));
                // Onsets are in units of 100 ns, so 10000 of them make a millisecond: 12340000
                // becomes 1234.
                read.insert(a.text, a.onset / 10000);
            }
            // Checks one direction only: a file may also hold marks that were written but not yet
            // reported when the kill came. A missing mark reads as -1 and fails.
            for (auto it = taken.cbegin(); it != taken.cend(); ++it)
                QVERIFY2(read.value(it.key(), -1) == it.value(),
                         qPrintable(QStringLiteral("%1 of %2 marks taken are in %3, %4 missing")
                                        .arg(read.size()).arg(taken.size()).arg(file)
                                        .arg(it.key().left(12))));
            // Faster rates are checked only together with the annotation file, as marks may then
            // have gone there for want of room in the records.
            if (perSecond > 10)
                continue;
            // The file alone, copied without the annotation file beside it, as any reader
            // of it finds it.
            const QString aloneCopy = dir.filePath(QStringLiteral("alone/")
                                                   + QFileInfo(file).fileName());
            QVERIFY(QDir().mkpath(QFileInfo(aloneCopy).absolutePath()));
            // QFile::copy() does not overwrite, so an earlier copy has to go first.
            QFile::remove(aloneCopy);
            QVERIFY(QFile::copy(file, aloneCopy));
            EDFReader aloneReader(aloneCopy);
            QVERIFY2(aloneReader.open(), qPrintable(aloneCopy));
            QList<EdfAnnotation> aloneList;
            aloneReader.getAnnotationList(aloneList);
            QMap<QString, qint64> alone;
            for (const EdfAnnotation& a : std::as_const(aloneList))
                alone.insert(a.text, a.onset / 10000);
            for (auto it = taken.cbegin(); it != taken.cend(); ++it)
                QVERIFY2(alone.value(it.key(), -1) == it.value(),
                         qPrintable(QStringLiteral("%1 of %2 marks taken are in %3 alone, %4 "
                                                   "missing")
                                        .arg(alone.size()).arg(taken.size()).arg(file)
                                        .arg(it.key().left(12))));
        }
    }

    void readsBackWhatWasRecorded_data()
    {
        QTest::addColumn<RecordingCase>("recording");
        for (const auto& [name, c] : cases())
            QTest::newRow(name) << c;
    }

    void readsBackWhatWasRecorded()
    {
        QFETCH(RecordingCase, recording);
        const RecordingCase& c = recording;
        const QString path = pathOf(QString::fromLatin1(QTest::currentDataTag()));
        const Recorded result = record(c, path);
        // A refused case must give a reason and leave no file; there is nothing to read back, so
        // the test ends here.
        if (!c.opens) {
            QVERIFY(!result.opened);
            QVERIFY(!result.error.isEmpty());
            QVERIFY2(!QFile::exists(path), "a refused recording left a file behind");
            return;
        }
        QVERIFY2(result.opened, qPrintable(result.error));
        const int annotations = int(result.annotations.size());
        if (c.reopenAfterClose) {
            QVERIFY2(!result.reopened, "a finished file opened again");
            QVERIFY(!result.error.isEmpty());
            QVERIFY2(!result.changedByReopen, "opening a finished file again changed it");
        } else {
            QVERIFY2(result.closed, qPrintable(result.error));
        }

        EDFReader reader(path);
        QVERIFY(reader.open());
        QVERIFY(reader.wasClosedProperly());
        QCOMPARE(double(reader.samplingRate()), c.rate);
        const qint64 kept = result.kept.first().size();
        // Whole records: the last one padded with zeros.
        const auto header = std::make_unique<edf_hdr_struct>(reader.edfHeader());
        const int perRecord = header->signal_info[0].samples_per_record;
        // The duration is in units of 100 ns, 1e7 to the second. At 62.5 Hz and 2 s this gives 125
        // samples; a rounded count would mean a wrong rate.
        QCOMPARE(double(perRecord), c.rate * double(header->record_duration) / 1e7);
        // Integer division rounds up to whole records: with 250 samples a record, 100 kept samples
        // read back as 250, and 1000 stay 1000.
        QCOMPARE(reader.lengthSamples(), (kept + perRecord - 1) / perRecord * perRecord);
        QCOMPARE(reader.getChannelNames().first(), c.label);
        QCOMPARE(reader.dimension(), c.unit);
        if (!c.patientName.isEmpty()) {
            QCOMPARE(reader.patientInfo().patientName, c.patientName);
            QCOMPARE(reader.patientInfo().patientCode, c.patientCode);
        }
        const QDateTime start =
            c.patient.startYear != 0
                ? QDateTime(QDate(c.patient.startYear, c.patient.startMonth, c.patient.startDay),
                            QTime(c.patient.startHour, c.patient.startMinute,
                                  c.patient.startSecond, c.patient.startMillisecond))
                : FirstSample;
        QCOMPARE(reader.startDate(), start);

        for (int k = 0; k < c.channels.size(); ++k) {
            const QList<double> read =
                reader.getChannelData(unsigned(k), 0, reader.lengthSamples());
            // The extra 0.01 % matters: 0 in a range of -2000..2000 lies 32767.5 steps above the
            // minimum, exactly between two codes, so padding is off by a full half step and
            // floating point could tip it over.
            const double half = stepOf(c.channels[k]) / 2 * 1.0001;
            for (int i = 0; i < read.size(); ++i) {
                const double expected = i < kept ? double(result.kept[k][i]) : 0.0;
                if (std::abs(read[i] - expected) > half)
                    QFAIL(qPrintable(QStringLiteral("channel %1 sample %2: %3, recorded %4")
                                         .arg(k).arg(i).arg(read[i]).arg(expected)));
            }
        }

        // Each annotation once, at the sample-clock time it was made.
        QMap<QString, qint64> onsets;
        QList<EdfAnnotation> list;
        reader.getAnnotationList(list);
        for (const EdfAnnotation& a : list)
            onsets.insert(a.text, a.onset / 10000);
        // The list size rules out lost and doubled annotations, the map size equal texts; together
        // with the positions below, each one is there exactly once.
        QCOMPARE(int(list.size()), annotations);
        QCOMPARE(int(onsets.size()), annotations);
        for (const auto& [name, position] : result.annotations)
            QCOMPARE(onsets.value(name, -1), position);
    }

    // MNE reads every case that records: rate, length, annotations at their times and the
    // samples within half a step.
    void mneReadsEveryRecording()
    {
        QStringList paths;
        QList<std::pair<RecordingCase, Recorded>> written;
        for (const auto& [name, c] : cases()) {
            if (!c.opens)
                continue;
            // Numbered by the recordings written so far, not by the place in cases(), so paths,
            // written and files share one index even though refused cases are left out.
            const QString path = dir.filePath(QStringLiteral("mne-%1.edf").arg(paths.size()));
            written.append({c, record(c, path)});
            paths.append(path);
        }
        QList<MneRecording> files;
        QString reason;
        // All files go to MNE in a single call, so a failure there skips the whole test and not
        // one case.
        if (!MneReader::readAll(paths, files, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(files.size(), written.size());
        for (int f = 0; f < files.size(); ++f) {
            const RecordingCase& c = written[f].first;
            const Recorded& r = written[f].second;
            const MneRecording& mne = files[f];
            const QString where = paths[f];
            QVERIFY2(mne.samplingRate == c.rate, qPrintable(where));
            QCOMPARE(mne.channels.first(), c.label);
            QMap<QString, double> annotations;
            for (const auto& [onset, name] : mne.annotations)
                annotations.insert(name, onset);
            QVERIFY2(annotations.size() == r.annotations.size(), qPrintable(where));
            for (const auto& [name, position] : r.annotations)
                QVERIFY2(annotations.contains(name)
                             && std::llround(annotations[name] * 1000) == position,
                         qPrintable(where + " " + name));
            // One channel per case; stored negated, read within half a step.
            const QString difference =
                mne.firstDifference(r.kept, stepOf(c.channels.first()) / 2 * 1.0001);
            QVERIFY2(difference.isEmpty(), qPrintable(where + " " + difference));
        }
    }
};

TARVEX_TEST_MAIN(TestEdfRecording)
#include "tst_edfrecording.moc"
