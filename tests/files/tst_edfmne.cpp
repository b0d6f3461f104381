/*
 * Writes EDF and BDF recordings into a temporary directory, has Python's MNE decode each one in a
 * separate process, and compares the decoded JSON with the values planned or with what EDFReader
 * returns. The embedded script is the single bridge to MNE: readWithMne runs it on a path and
 * hands back one object holding header fields, annotations and samples. Two tests check files from
 * EdfLayerWriter against their plan; the damage and conversion tests additionally open the file
 * with EDFReader and compare samples through differenceFromMne. Stored samples are the negated
 * signal, so comparisons flip the sign once. initTestCase skips the whole suite when MNE cannot be
 * imported.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "support/EdfFixture.h"
#include "support/EdfLayerWriter.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

// Files written through the handle layer, read by an independent implementation:
// Debian's MNE (python3-mne) through /usr/bin/python3; damaged and converted files read by
// this program's reader as MNE reads them.
class TestEdfMne : public QObject
{
    Q_OBJECT

private:
    // Shared by every test and removed with the object, so each test or data row needs its own
    // file name in it.
    QTemporaryDir dir;
    const QString python = QStringLiteral("/usr/bin/python3");

    // Prints the header, annotations and samples (in the file's physical units) as JSON.
    static constexpr const char* Script = R"PY(
import json, sys
import mne
from mne.io.edf import edf
path = sys.argv[1]
mne.set_log_level('ERROR')
reader = mne.io.read_raw_bdf if path.endswith('.bdf') else mne.io.read_raw_edf
raw = reader(path, preload=True, verbose='ERROR')
info, units = edf._read_edf_header(path, [], False)
subject = info.get('subject_info') or {}
birthday = subject.get('birthday')
out = {
    'subtype': info['subtype'],
    'ch_names': raw.ch_names,
    'sfreq': raw.info['sfreq'],
    'n_records': int(info['n_records']),
    'n_samps': [int(n) for n in info['n_samps']],
    'physical_min': [float(v) for v in info['physical_min']],
    'physical_max': [float(v) for v in info['physical_max']],
    'digital_min': [float(v) for v in info['digital_min']],
    'digital_max': [float(v) for v in info['digital_max']],
    'units': [units[name] for name in info['ch_names']],
    'highpass': [float(v) for v in info['highpass']],
    'lowpass': [float(v) for v in info['lowpass']],
    'meas_date': raw.info['meas_date'].strftime('%Y-%m-%d %H:%M:%S'),
    'subject': {'id': subject.get('id', ''), 'sex': subject.get('sex', ''),
                'name': subject.get('name', ''),
                'birthday': birthday.strftime('%Y-%m-%d') if hasattr(birthday, 'strftime') else ''},
    'annotations': [[float(a['onset']), float(a['duration']), a['description']]
                     for a in raw.annotations],
    'data': (raw.get_data() / raw._raw_extras[0]['units'][:, None]).tolist(),
}
print(json.dumps(out))
)PY";

    // Imports the module in a real interpreter run, since the interpreter can exist without the
    // package. The exit status is checked before the exit code because the code means nothing
    // after a crash.
    bool mneAvailable()
    {
        QProcess probe;
        probe.start(python, {"-c", "import mne"});
        return probe.waitForFinished(TestWaitGuardMs) && probe.exitStatus() == QProcess::NormalExit
               && probe.exitCode() == 0;
    }

    // Returns the script's JSON, or an empty object on a timeout, a non-zero exit or output that
    // does not parse; callers must therefore test isEmpty() before looking at fields, or missing
    // values would read as zeros and empty strings.
    QJsonObject readWithMne(const QString& path)
    {
        QProcess process;
        // With -c, Python puts the next argument in sys.argv[1], which is where the script takes
        // the path from. The script chooses the BDF or EDF reader by that path's suffix, so the
        // file name has to match the format.
        process.start(python, {"-c", Script, path});
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            qWarning("%s", process.readAllStandardError().constData());
            return {};
        }
        // Only standard output is parsed; the two channels stay separate, so messages on standard
        // error cannot spoil the JSON.
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    }

    // Where this program's reader differs from MNE in the samples of a file; empty when
    // every channel has MNE's length and values. The reader negates what is stored.
    static QString differenceFromMne(const QJsonObject& mne, EDFReader& reader)
    {
        const QJsonArray data = mne["data"].toArray();
        // The channel count is settled first, so that the loop below never asks the reader for a
        // channel it lacks.
        if (data.size() != reader.channelAmount())
            return QString("MNE reads %1 channels").arg(data.size());
        for (int c = 0; c < data.size(); ++c) {
            const QJsonArray values = data[c].toArray();
            if (values.size() != reader.lengthSamples())
                return QString("MNE reads %1 samples of channel %2").arg(values.size()).arg(c);
            const QList<double> read = reader.getChannelData(unsigned(c), 0, values.size());
            for (int i = 0; i < values.size(); ++i) {
                // Both sides decode the same stored integers, so only floating-point noise is
                // allowed, not a quantisation step. A stored value of 12.5 comes from the reader
                // as -12.5 and is negated back before the comparison.
                if (std::fabs(-read[i] - values[i].toDouble()) > 1e-6)
                    return QString("channel %1 sample %2: MNE %3, read %4")
                        .arg(c).arg(i).arg(values[i].toDouble()).arg(-read[i]);
            }
        }
        return QString();
    }

    static QStringList strings(const QJsonValue& value)
    {
        QStringList list;
        for (const QJsonValue& item : value.toArray())
            list << item.toString();
        return list;
    }

private slots:
    void initTestCase()
    {
        // A failure or skip here keeps all the tests below from running.
        QVERIFY(dir.isValid());
        if (!QFile::exists(python) || !mneAvailable())
            QSKIP("python3-mne is not installed for /usr/bin/python3");
    }

    void independentReaderSeesWhatWasWritten_data()
    {
        QTest::addColumn<bool>("bdf");
        QTest::newRow("EDF+") << false;
        QTest::newRow("BDF+") << true;
    }

    void independentReaderSeesWhatWasWritten()
    {
        QFETCH(bool, bdf);
        EdfLayerPlan plan;
        plan.bdf = bdf;
        plan.records = 6;
        // Two annotation signals in six records give the twelve slots mentioned below; the plan
        // ends up with 4 + 16 = 20 annotations.
        plan.annotationSignals = 2;
        plan.channels = {EdfLayerWriter::channel("Fp1", 250, bdf),
                         EdfLayerWriter::channel("O2-A1", 250, bdf, -312.5, 312.5),
                         EdfLayerWriter::channel("ECG", 250, bdf, -4000, 4000)};
        plan.channels[0].prefilter = "HP:0.5Hz LP:40.0Hz";
        // Recordings store the negated signal; every reader sees it negated.
        EdfLayerWriter::fillSines(plan, 7);
        // Keeps the signal before negation. The list is implicitly shared, and the writes in the
        // loop below detach plan.physical, so this copy stays unchanged.
        const QList<QList<double>> signal = plan.physical;
        for (QList<double>& channel : plan.physical) {
            for (double& value : channel)
                value = -value;
        }
        plan.patientCode = "RAT-17";
        plan.patientName = "Jane Doe";
        plan.sex = 0;
        plan.birthYear = 2019;
        plan.birthMonth = 11;
        plan.birthDay = 30;
        plan.adminCode = "LAB 4";
        plan.equipment = "Belt";
        plan.startYear = 2023;
        plan.startMonth = 12;
        plan.startDay = 31;
        plan.startHour = 23;
        plan.startMinute = 59;
        plan.startSecond = 58;
        // A duration of -1 stands for none given, while 0 is an explicit zero. The entries are in
        // ascending onset order, and the ones appended below continue from 4 s to 5.5 s; the
        // comparison by index depends on that order.
        plan.annotations = {{0.5, -1, "Start"},
                            {1.25, 0.5, "Stimulus A"},
                            {2, 0, "Licht an \xc3\xa9\xe2\x9c\x93"},
                            {3.0001, 1.75, "Tone"}};
        // More annotations than the 12 slots: packed, all kept.
        for (int i = 0; i < 16; ++i)
            plan.annotations << EdfFixtureAnnotation{4 + i * 0.1, -1, "lick " + QByteArray::number(i)};

        // The suffix also selects MNE's reader in the script.
        const QString path = dir.filePath(bdf ? "mne.bdf" : "mne.edf");
        QCOMPARE(EdfLayerWriter::write(path, plan), 0);
        const QJsonObject mne = readWithMne(path);
        QVERIFY2(!mne.isEmpty(), "MNE could not read the file");

        QCOMPARE(mne["subtype"].toString(), bdf ? QString("bdf") : QString("edf"));
        QCOMPARE(strings(mne["ch_names"]), QStringList({"Fp1", "O2-A1", "ECG"}));
        QCOMPARE(mne["sfreq"].toDouble(), 250.0);
        QCOMPARE(mne["n_records"].toInt(), plan.records);
        QCOMPARE(mne["meas_date"].toString(), QString("2023-12-31 23:59:58"));
        const QJsonObject subject = mne["subject"].toObject();
        QCOMPARE(subject["id"].toString(), QString("RAT-17"));
        QCOMPARE(subject["sex"].toString(), QString("F"));
        QCOMPARE(subject["birthday"].toString(), QString("2019-11-30"));
        // EDF+ separates the patient subfields with spaces, so a space inside a name is stored as
        // an underscore; either form is accepted here.
        QCOMPARE(subject["name"].toString().replace('_', ' '), QString("Jane Doe"));
        // Only the first channel was given a prefilter text, so only its entry is checked.
        QCOMPARE(mne["highpass"].toArray().first().toDouble(), 0.5);
        QCOMPARE(mne["lowpass"].toArray().first().toDouble(), 40.0);

        // n_samps covers the annotation signals too, after the three ordinary channels, whereas
        // ch_names leaves them out. That is why index 3 is used below.
        const QJsonArray samps = mne["n_samps"].toArray();
        for (int c = 0; c < plan.channels.size(); ++c) {
            const EdfFixtureSignal& s = plan.channels[c];
            QCOMPARE(samps[c].toInt(), s.samplesPerRecord);
            QCOMPARE(mne["physical_min"].toArray()[c].toDouble(), s.physMin);
            QCOMPARE(mne["physical_max"].toArray()[c].toDouble(), s.physMax);
            QCOMPARE(mne["digital_min"].toArray()[c].toDouble(), double(s.digMin));
            QCOMPARE(mne["digital_max"].toArray()[c].toDouble(), double(s.digMax));
            QCOMPARE(mne["units"].toArray()[c].toString(), QString("uV"));
        }
        // The annotation signals: 120 bytes each.
        QCOMPARE(samps[3].toInt(), bdf ? 40 : 60);

        const QJsonArray annotations = mne["annotations"].toArray();
        QCOMPARE(annotations.size(), plan.annotations.size());
        for (int i = 0; i < annotations.size(); ++i) {
            const QJsonArray a = annotations[i].toArray();
            const EdfFixtureAnnotation& expected = plan.annotations[i];
            // QCOMPARE on doubles is a relative comparison, so the rounding in 4 + i * 0.1 is
            // tolerated, but 3.0001 read back as 3 would fail.
            QCOMPARE(a[0].toDouble(), expected.onset);
            // MNE has no notion of a missing duration and reports 0, so -1 is expected as 0 while
            // 0.5 stays 0.5.
            QCOMPARE(a[1].toDouble(), qMax(0.0, expected.duration));
            QCOMPARE(a[2].toString(), QString::fromUtf8(expected.text));
        }

        const QJsonArray data = mne["data"].toArray();
        QCOMPARE(data.size(), plan.channels.size());
        for (int c = 0; c < data.size(); ++c) {
            const EdfFixtureSignal& s = plan.channels[c];
            // The physical size of one digital unit. A span of 625 uV over digital values -32768
            // to 32767, for example, gives about 0.0095 uV.
            const double step = (s.physMax - s.physMin) / (double(s.digMax) - s.digMin);
            const QJsonArray values = data[c].toArray();
            QCOMPARE(values.size(), signal[c].size());
            for (int i = 0; i < values.size(); ++i) {
                const double read = values[i].toDouble();
                // Writing rounds each value to a digital unit, so an error of up to one step is
                // accepted; the extra factor leaves room for floating-point error at that limit.
                if (std::fabs(-read - signal[c][i]) > step * 1.0001)
                    QFAIL(qPrintable(QString("channel %1 sample %2: MNE %3, written %4")
                                         .arg(c).arg(i).arg(read).arg(plan.physical[c][i])));
            }
        }
    }

    // A flipped digit in one record's time-keeping list, or a record zeroed by a bad disk
    // block, in a closed file or one its writer never closed: MNE reads every sample, and
    // so does this program's reader, naming the record and what it holds.
    void damagedRecordReadsAsTheIndependentReaderReadsIt_data()
    {
        QTest::addColumn<bool>("zeroed");
        QTest::addColumn<bool>("unfinished");
        QTest::addColumn<QString>("notice");
        // The notices count records from one, while the test's index counts from zero: record 5
        // here is index 4 below.
        const QString samplesRead = "data record 5: its samples are read";
        const QString nothingRead = "data record 5, which was never written: it has no samples";
        QTest::newRow("flipped time-keeping digit") << false << false << samplesRead;
        QTest::newRow("zeroed record") << true << false << nothingRead;
        QTest::newRow("never closed, flipped digit") << false << true << samplesRead;
        QTest::newRow("never closed, zeroed record") << true << true << nothingRead;
    }

    void damagedRecordReadsAsTheIndependentReaderReadsIt()
    {
        QFETCH(bool, zeroed);
        QFETCH(bool, unfinished);
        QFETCH(QString, notice);
        // Built from the row's name, so the four rows do not overwrite each other's file.
        const QString path = dir.filePath(QString(QTest::currentDataTag()).replace(' ', '-')
                                          + ".edf");
        const qint64 damaged = 4;
        // Marks of 60 bytes added once the records are in, half a second apart: each goes
        // into the record of its onset, so marks 7 and 8 are the damaged record's.
        QStringList texts;
        {
            // The writer lives in its own block, so it is closed and destroyed before the file is
            // edited in place below.
            EDFWriter writer(path, QList<QString>{"Fp1", "ECG"}, 100, {}, {});
            for (int second = 0; second < 8; ++second) {
                QList<float> fp1(100);
                QList<float> ecg(100);
                for (int i = 0; i < 100; ++i) {
                    fp1[i] = float(500 * std::sin(2 * M_PI * 3 * (second + i / 100.0)));
                    ecg[i] = float(900 * std::cos(2 * M_PI * 7 * (second + i / 100.0)));
                }
                writer.writeData(QList<QList<float>>{fp1, ecg});
            }
            for (int m = 0; m < 12; ++m) {
                texts << QStringLiteral("mark%1-").arg(m, 2, 10, QLatin1Char('0'))
                             .leftJustified(60, 'x');
                // The position is in milliseconds: mark 7 lands at 500 + 3500 = 4000, the start of
                // the damaged record, and mark 8 at 4500.
                QVERIFY(writer.addMark(texts.last(), 500 + 500 * m));
            }
            QCOMPARE(writer.annotationsAside(), qint64(0));
            QVERIFY(writer.close(true));
        }
        // Zeroing the record wipes out its annotation signal along with its samples, so marks 7
        // and 8 are no longer expected. A flipped digit leaves both in place.
        if (zeroed)
            texts.remove(7, 2);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray head = file.read(256);
        // Bytes 184 to 191 of the fixed header hold the header's length, and bytes 252 to 255 the
        // number of signals, as space-padded ASCII.
        const qint64 headerBytes = head.mid(184, 8).trimmed().toLongLong();
        const int signalCount = head.mid(252, 4).trimmed().toInt();
        // Signal headers are stored field by field, not signal by signal. The fields before the
        // samples-per-record count take 216 bytes per signal, so the counts for all signals start
        // here, eight bytes each.
        QVERIFY(file.seek(256 + signalCount * 216));
        const QByteArray samples = file.read(signalCount * 8);
        // The record size is summed from the header, annotation signals included, at two bytes per
        // EDF sample, so it does not depend on how much annotation space the writer reserves.
        qint64 recordBytes = 0;
        for (int k = 0; k < signalCount; ++k)
            recordBytes += samples.mid(k * 8, 8).trimmed().toLongLong() * 2;
        // Skips the header, four whole records and the two channels' 100 samples of two bytes
        // each, 400 bytes, to reach the annotation signal whose first entry gives the record's
        // start time.
        const qint64 list = headerBytes + damaged * recordBytes + 2 * 100 * 2;
        QVERIFY(file.seek(list));
        // Confirms the computed offset before anything is overwritten: record 4 starts at 4 s, so
        // its list opens with "+4".
        QCOMPARE(file.read(2), QByteArray("+4"));
        if (zeroed) {
            QVERIFY(file.seek(headerBytes + damaged * recordBytes));
            QCOMPARE(file.write(QByteArray(int(recordBytes), '\0')), recordBytes);
        } else {
            QVERIFY(file.seek(list + 1));
            // Turns "+4" into "+9", so the record claims to start at 9 s. The length does not
            // change and everything after it keeps its offset.
            QCOMPARE(file.write("9"), qint64(1));
        }
        if (unfinished) {
            // Byte 236 starts the eight-byte count of data records, where -1 marks a recording
            // still in progress. The number of records then has to be worked out from the file's
            // size.
            QVERIFY(file.seek(236));
            QCOMPARE(file.write("-1      "), qint64(8));
        }
        // Flushes the buffered edits; the reader and the Python process open the path on their
        // own.
        file.close();

        EDFReader reader(path);
        QVERIFY2(reader.open(), qPrintable(reader.errorText()));
        QCOMPARE(reader.wasClosedProperly(), !unfinished);
        QCOMPARE(reader.damagedRecords(), QList<qint64>{damaged});
        // A zeroed record appears in both lists, a flipped digit only in damagedRecords.
        QCOMPARE(reader.zeroedRecords(), zeroed ? QList<qint64>{damaged} : QList<qint64>());
        QVERIFY2(reader.warning().contains(notice), qPrintable(reader.warning()));
        // Eight records of 100 samples: the damaged one still takes up its place in time, even
        // when zeroed, so later samples do not shift.
        QCOMPARE(reader.lengthSamples(), qint64(800));

        const QJsonObject mne = readWithMne(path);
        QVERIFY2(!mne.isEmpty(), "MNE could not read the file");
        const QString difference = differenceFromMne(mne, reader);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // MNE keeps the mark beside a damaged time-keeping list, and so does the reader.
        QStringList mneTexts;
        for (const QJsonValue& a : mne["annotations"].toArray())
            mneTexts << a.toArray()[2].toString();
        QCOMPARE(mneTexts, texts);
        // Order matters as well as content: the texts were added by rising onset and must come
        // back that way.
        QCOMPARE(reader.getAnnotations().values(), texts);
    }

    // A converter's EDF output, marked EDF+ but without an annotation signal, opens as
    // plain EDF with a notice, and reads as MNE reads it.
    void converterOutputWithoutAnnotationSignalOpensAsPlainEdf()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("save2gdf"));
        if (tool.isEmpty())
            QSKIP("save2gdf is not installed");
        EdfLayerPlan plan;
        plan.records = 5;
        plan.channels = {EdfLayerWriter::channel("Fp1", 100, false),
                         EdfLayerWriter::channel("O2", 100, false)};
        EdfLayerWriter::fillSines(plan, 5);
        plan.annotations = {{1.5, -1, "Start"}};
        const QString source = dir.filePath("to-convert.edf");
        QCOMPARE(EdfLayerWriter::write(source, plan), 0);
        const QString path = dir.filePath("converted.edf");
        QProcess process;
        process.start(tool, {QStringLiteral("-f=EDF"), source, path});
        QVERIFY(process.waitForFinished(TestWaitGuardMs));
        QCOMPARE(process.exitCode(), 0);
        QFile converted(path);
        QVERIFY(converted.open(QIODevice::ReadOnly));
        const QByteArray head = converted.read(256);
        // Checks the premise of the test: the converter still writes the EDF+ mark, yet the file
        // has just the two data signals. If a converter behaved otherwise, the test would stop
        // here, not at a puzzling reader result.
        QCOMPARE(head.mid(192, 5), QByteArray("EDF+C"));
        QCOMPARE(head.mid(252, 4).trimmed(), QByteArray("2"));
        converted.close();

        EDFReader reader(path);
        QVERIFY2(reader.open(), qPrintable(reader.errorText()));
        QCOMPARE(reader.edfHeader().filetype, int(EDFH_FILETYPE_EDF));
        QCOMPARE(reader.warning(),
                 QString("The recording %1 is marked as EDF+ but has no annotation signal: it "
                         "is read as a plain EDF file, without annotations.")
                     .arg(path));
        QCOMPARE(reader.getChannelNames(), QStringList({"Fp1", "O2"}));
        QCOMPARE(reader.samplingRate(), 100.0f);

        const QJsonObject mne = readWithMne(path);
        QVERIFY2(!mne.isEmpty(), "MNE could not read the file");
        const QString difference = differenceFromMne(mne, reader);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Checks header values only; no sine data is filled in. The counts come from n_samps because
    // MNE brings channels of different rates to one common rate when it loads samples, which would
    // hide the 100 and the 1.
    void independentReaderSeesMixedRates()
    {
        EdfLayerPlan plan;
        plan.records = 3;
        plan.channels = {EdfLayerWriter::channel("EMG", 1000, false),
                         EdfLayerWriter::channel("X", 100, false, -16384, 16383),
                         EdfLayerWriter::channel("Temp", 1, false, 20.5, 42.25)};
        plan.channels[1].unit = "mg";
        plan.channels[2].unit = "degC";
        const QString path = dir.filePath("rates.edf");
        QCOMPARE(EdfLayerWriter::write(path, plan), 0);
        const QJsonObject mne = readWithMne(path);
        QVERIFY(!mne.isEmpty());
        const QJsonArray samps = mne["n_samps"].toArray();
        QCOMPARE(samps[0].toInt(), 1000);
        QCOMPARE(samps[1].toInt(), 100);
        QCOMPARE(samps[2].toInt(), 1);
        QCOMPARE(mne["physical_min"].toArray()[1].toDouble(), -16384.0);
        QCOMPARE(mne["physical_max"].toArray()[1].toDouble(), 16383.0);
        QCOMPARE(mne["physical_min"].toArray()[2].toDouble(), 20.5);
        QCOMPARE(mne["physical_max"].toArray()[2].toDouble(), 42.25);
        QCOMPARE(mne["units"].toArray()[1].toString(), QString("mg"));
        QCOMPARE(mne["units"].toArray()[2].toString(), QString("degC"));
        QCOMPARE(mne["annotations"].toArray().size(), 0);
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included
// below, after the full definition.
TARVEX_TEST_MAIN(TestEdfMne)
#include "tst_edfmne.moc"
