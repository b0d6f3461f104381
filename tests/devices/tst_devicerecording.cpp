/*
 * Feeds generated blocks through a device processor, then reads the written files back and
 * compares them with what the processor emitted. Blocks enter either directly through
 * processSamples() or through the fake device's push(); processed samples go out by signal and
 * into the EDF file, while unprocessed EMG samples, motion data and spectra go to companion files
 * beside it. Files are read after stopRecord() or the processor's destruction, which close them.
 * The remaining tests cover the settings file's name and limits and the naming of companions.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <cmath>
#include <memory>

#include "core/platform/ArrivalClock.h"
#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/processing/DeviceSettings.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "support/FakeDevice.h"
#include "support/TestMain.h"

// The recording side of the processing chain and the per-device settings file.
class TestDeviceRecording : public QObject
{
    Q_OBJECT

private:
    // Shared by the test functions and removed with the test object, so nothing in it needs
    // cleaning up one by one.
    QTemporaryDir dir;
    int folderNumber = 0;

    // Returns a path ending in a slash, so tests can append a file name directly. The number rises
    // before use (rec1/, rec2/ and so on), and tests that compare whole file lists rely on the
    // folder being fresh.
    QString newFolder()
    {
        const QString folder = dir.filePath(QString("rec%1/").arg(++folderNumber));
        QDir().mkpath(folder);
        return folder;
    }

    // Despite its name this is a sine of amplitude 150, shifted by one radian per channel. The
    // offset is the index of the first sample: passing b * 25 for blocks of 25 makes consecutive
    // blocks join into one smooth curve.
    static QList<QList<float>> ramp(int channels, int n, int offset)
    {
        QList<QList<float>> block(channels);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i)
                block[c].append(float(std::sin(0.05 * (offset + i) + c) * 150));
        }
        return block;
    }

    static QStringList filesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    // Everything the processor handed on, channel by channel.
    static QList<QList<float>> collect(const QSignalSpy& spy)
    {
        QList<QList<float>> all;
        for (const QList<QVariant>& call : spy) {
            const auto block = call.first().value<QList<QList<float>>>();
            // Growing the outer list keeps what earlier blocks appended; the first block gives it
            // its channels.
            all.resize(block.size());
            for (int c = 0; c < block.size(); ++c)
                all[c] += block[c];
        }
        return all;
    }

    // The tolerance has to cover the rounding to stored integer steps. A failing check returns
    // from this helper only, so the calling test goes on, although the failure is recorded.
    static void expectSamples(EDFReader& reader, const QList<QList<float>>& expected,
                              double tolerance)
    {
        QCOMPARE(reader.channelAmount(), expected.size());
        for (int c = 0; c < expected.size(); ++c) {
            const QList<double> read = reader.getChannelData(c, 0, expected[c].size());
            for (int i = 0; i < expected[c].size(); ++i)
                QVERIFY2(qAbs(read[i] - expected[c][i]) <= tolerance,
                         qPrintable(QString("channel %1 sample %2: %3 vs %4")
                                        .arg(c).arg(i).arg(read[i]).arg(expected[c][i])));
        }
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void recordsAnEegHeadsetWithItsCompanions()
    {
        const QString folder = newFolder();
        FakeDevice device("Headset", {"O1", "T3", "Fp1", "Fp2", "T4", "O2"}, 125);
        // The first flag stands for the accelerometer, the second for the gyroscope.
        device.setSensors(true, false);
        DeviceProcessor processor(&device, folder);
        QSignalSpy started(&processor, &DeviceProcessor::recordStarted);
        QSignalSpy prepared(&processor, &DeviceProcessor::recordingPrepared);
        QSignalSpy stopped(&processor, &DeviceProcessor::recordStopped);
        QSignalSpy seconds(&processor, &DeviceProcessor::recordDurationChanged);
        QSignalSpy out(&processor, &DeviceProcessor::dataReady);
        QSignalSpy annotated(&processor, &DeviceProcessor::onAddAnnotation);

        const QString path = folder + "Headset.edf";
        processor.startRecord(path);
        QVERIFY(processor.isRecording());
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().first().toString(), path);
        QCOMPARE(prepared.count(), 1);
        QCOMPARE(processor.recordBasePath(), folder + "Headset");
        QCOMPARE(device.recordEvents, QStringList({"started:" + path}));
        // EEG channels get no raw companion; that is for EMG. The motion writer is there because
        // of the accelerometer.
        QVERIFY(processor.edfWriter() && processor.accWriter() && !processor.rawWriter());
        // A second start during a recording is ignored. No Other.edf turns up in the file list
        // later on.
        processor.startRecord(folder + "Other.edf");
        QCOMPARE(started.count(), 1);

        // 30 blocks of 25 samples at 125 Hz make 750 samples or 6 s, hence six duration signals.
        // The motion blocks add 300 samples at 100 Hz.
        for (int b = 0; b < 30; ++b) {
            processor.processSamples(ramp(6, 25, b * 25));
            processor.processAccelerometerSamples(ramp(3, 10, b * 10));
            if (b == 10)
                processor.addAnnotation("Eyes closed", -1, -1, MarkJoin({}));
        }
        QCOMPARE(annotated.count(), 1);
        QCOMPARE(seconds.count(), 6);
        QCOMPARE(seconds.last().first().toDouble(), 6.0);
        processor.stopRecord();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!processor.isRecording());
        QVERIFY(!processor.edfWriter() && !processor.accWriter());
        QCOMPARE(device.recordEvents.last(), QString("finished"));
        QCOMPARE(filesIn(folder), QStringList({"Headset-acc.bdf", "Headset.edf", "Headset.zmd"}));

        EDFReader edf(path);
        QVERIFY(edf.open());
        QCOMPARE(edf.getChannelNames(), QStringList({"O1", "T3", "Fp1", "Fp2", "T4", "O2"}));
        QCOMPARE(edf.samplingRate(), 125.0f);
        QCOMPARE(edf.lengthSamples(), 750);
        // The EDF file keeps the processed samples, so the reference is the emitted data and not
        // the input. The tolerance is one 16-bit step over a span of 4000, about 0.06.
        expectSamples(edf, collect(out), 4000.0 / 65535);
        QCOMPARE(edf.getAnnotations().values(), QStringList({"Eyes closed"}));

        EDFReader motion(folder + "Headset-acc.bdf");
        QVERIFY(motion.open());
        QCOMPARE(motion.getChannelNames(), QStringList({"X", "Y", "Z"}));
        QCOMPARE(motion.samplingRate(), 100.0f);
        QCOMPARE(motion.dimension(), QString("mg"));
        // The one annotation is written to the motion file as well as to the main file.
        QCOMPARE(motion.getAnnotations().values(), QStringList({"Eyes closed"}));

        QFile table(folder + "Headset.zmd");
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(table.readAll()).split('\n', Qt::SkipEmptyParts);
        // The header is one semicolon-separated line, which is why it is subtracted from the
        // number of rows at the end.
        QVERIFY(lines.first().startsWith("timestamp;alpha_O1;beta_O1;"));
        QVERIFY(lines.first().contains("attention;smr;"));
        QVERIFY(!lines.first().contains("smr1"));
        QVERIFY(lines.first().contains("Q_O2;"));
        // 6 s of samples: the first spectrum after 4 s, then one every 0.2 s.
        QCOMPARE(lines.size() - 1, 11);
    }

    // A mark lies at the sample the device had sent by the moment it arrived, however late
    // it is handled: after the blocks sent before then, before those sent after; one that
    // arrived before the record's start lies at its first sample.
    void anAnnotationLiesWhereItsMomentFallsAmongTheBlocks_data()
    {
        QTest::addColumn<int>("afterBlock");
        QTest::newRow("before the start") << -1;
        QTest::newRow("after the first block") << 1;
        QTest::newRow("after 17 blocks") << 17;
        QTest::newRow("after the last block") << 30;
    }
    void anAnnotationLiesWhereItsMomentFallsAmongTheBlocks()
    {
        QFETCH(int, afterBlock);
        const QString folder = newFolder();
        FakeDevice device("Headset", {"O1", "O2"}, 125);
        DeviceProcessor processor(&device, folder);
        // Long before the start and every block.
        qint64 arrivalUs = ArrivalClock::nowUs() - 60000000;
        processor.startRecord(folder + "Headset.edf");
        QElapsedTimer sinceBlock;
        for (int b = 1; b <= 30; ++b) {
            device.push(ramp(2, 25, (b - 1) * 25));
            if (b == afterBlock) {
                // Runs from the marked block to the end of the loop. Its reading is the slack the
                // final check grants.
                sinceBlock.start();
                arrivalUs = ArrivalClock::nowUs();
                // The next block is sent a moment later, on the same clock.
                while (ArrivalClock::nowUs() <= arrivalUs)
                    QThread::yieldCurrentThread();
            }
        }
        const qint64 late = sinceBlock.isValid() ? sinceBlock.elapsed() : 0;
        // Delivers what push() has left queued, so the mark is handled after the last block even
        // where it arrived much earlier.
        QCoreApplication::sendPostedEvents();
        QVERIFY(processor.addAnnotation("Stimulus", arrivalUs, -1, MarkJoin({})));
        processor.stopRecord();
        EDFReader edf(folder + "Headset.edf");
        QVERIFY(edf.open());
        const QList<qint64> onsets = edf.getAnnotations().keys();
        QCOMPARE(onsets.size(), 1);
        // 25 samples at 125 Hz a block; the clock went on a little after the block. A mark
        // after the last block lies at the last sample, not past the file's end.
        const qint64 expected = std::min(std::max(afterBlock, 0) * 200, 749 * 8);
        // After 17 blocks the mark belongs at 17 * 200 = 3400 ms. After 30 blocks 6000 ms would be
        // past the end, so 749 * 8 = 5992 ms applies. The upper bound adds the time measured since
        // the block and one sample of 8 ms.
        QVERIFY2(onsets.first() >= expected && onsets.first() <= expected + late + 8,
                 qPrintable(QStringLiteral("at %1 ms").arg(onsets.first())));
    }

    void recordsRawSamplesOfEmgDevices()
    {
        const QString folder = newFolder();
        FakeDevice device("Belt", {"EMG", "eEMG"}, 100);
        DeviceProcessor processor(&device, folder);
        QSignalSpy out(&processor, &DeviceProcessor::dataReady);
        processor.startRecord(folder + "Belt.edf");
        // Keeps what went in, while the spy keeps what came out: the BDF file has to match the
        // first, the EDF file the second.
        QList<QList<float>> input(2);
        for (int b = 0; b < 5; ++b) {
            const QList<QList<float>> block = ramp(2, 40, b * 40);
            for (int c = 0; c < 2; ++c)
                input[c] += block[c];
            processor.processSamples(block);
        }
        processor.stopRecord();
        QCOMPARE(filesIn(folder), QStringList({"Belt.bdf", "Belt.edf"}));
        EDFReader raw(folder + "Belt.bdf");
        QVERIFY(raw.open());
        // The writer stores BDF samples in 16-bit steps over at least -65536..65535.
        expectSamples(raw, input, 131071.0 / 65535);
        EDFReader filtered(folder + "Belt.edf");
        QVERIFY(filtered.open());
        expectSamples(filtered, collect(out), 4000.0 / 65535);
    }

    // 62.5 Hz fits no 1-s record: the files get 2-s records and state the true rate.
    void recordsADeviceOfAFractionalRate()
    {
        const QString folder = newFolder();
        FakeDevice device("Belt", {"EMG", "eEMG"}, 62.5f);
        DeviceProcessor processor(&device, folder);
        QSignalSpy seconds(&processor, &DeviceProcessor::recordDurationChanged);
        // 62.5 Hz times 2 s gives 125 samples a record. 25 blocks of 25 samples are 625 samples,
        // which fill five records: five duration signals and a length of 10 s.
        processor.startRecord(folder + "Belt.edf");
        for (int b = 0; b < 25; ++b)
            processor.processSamples(ramp(2, 25, b * 25));
        processor.stopRecord();
        QCOMPARE(seconds.count(), 5);
        QCOMPARE(seconds.last().first().toDouble(), 10.0);
        for (const QString name : {"Belt.edf", "Belt.bdf"}) {
            EDFReader reader(folder + name);
            QVERIFY(reader.open());
            QCOMPARE(reader.samplingRate(), 62.5f);
            QCOMPARE(reader.lengthSamples(), 625);
            QCOMPARE(reader.getSeconds(), 10.0);
        }
    }

    // Without an accelerometer the three incoming channels are the gyroscope axes, so both their
    // names and the unit differ from those of the headset's motion file.
    void writesGyroscopeAxesOnlyForAGyroscopeOnlyDevice()
    {
        const QString folder = newFolder();
        FakeDevice device("Gyro", {"ECG"}, 100);
        device.setSensors(false, true);
        DeviceProcessor processor(&device, folder);
        processor.startRecord(folder + "Gyro.edf");
        processor.processAccelerometerSamples(ramp(3, 100, 0));
        processor.stopRecord();
        EDFReader motion(folder + "Gyro-acc.bdf");
        QVERIFY(motion.open());
        QCOMPARE(motion.getChannelNames(), QStringList({"gX", "gY", "gZ"}));
        QCOMPARE(motion.dimension(), QString("mdps"));
    }

    void recordsIntoTheDocumentsFolderWithoutAPath()
    {
        FakeDevice device("Dev", {"X"}, 10);
        DeviceProcessor processor(&device, newFolder());
        QSignalSpy started(&processor, &DeviceProcessor::recordStarted);
        // An empty path makes the processor choose both folder and name. The name is built from
        // date and time down to the milliseconds, which the pattern below spells out.
        processor.startRecord(QString());
        processor.stopRecord();
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString path = started.first().first().toString();
        QVERIFY2(path.startsWith(documents + "/"), qPrintable(path));
        QVERIFY(QRegularExpression(R"(/\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d\.\d{3}\.edf$)")
                    .match(path)
                    .hasMatch());
        // The file exists although no sample was ever fed.
        QVERIFY(QFile::exists(path));
    }

    void keepsCompanionsBesideAPathWithoutEdfSuffix()
    {
        const QString folder = newFolder();
        FakeDevice device("Dev", {"EMG"}, 10);
        DeviceProcessor processor(&device, folder);
        // The given path is used literally, without an added suffix; the raw companion appends its
        // own to the full name.
        processor.startRecord(folder + "take1");
        processor.processSamples({QList<float>(20, 1.0f)});
        processor.stopRecord();
        QCOMPARE(filesIn(folder), QStringList({"take1", "take1.bdf"}));
        QCOMPARE(processor.recordBasePath(), folder + "take1");
    }

    void closesEverythingWhenDestroyedWhileRecording()
    {
        const QString folder = newFolder();
        FakeDevice device("Dev", {"O1", "O2"}, 50);
        // Held by pointer so that the processor can be destroyed in the middle of a recording.
        auto processor = std::make_unique<DeviceProcessor>(&device, folder);
        QSignalSpy stopped(processor.get(), &DeviceProcessor::recordStopped);
        QSignalSpy gone(processor.get(), &DeviceProcessor::destroyed);
        processor->startRecord(folder + "Dev.edf");
        processor->processSamples(ramp(2, 75, 0));
        processor.reset();
        // Destruction ends the recording in the same way as stopRecord(): the stop is announced
        // and the device is told, before the processor is gone.
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(gone.count(), 1);
        QCOMPARE(device.recordEvents.last(), QString("finished"));
        EDFReader edf(folder + "Dev.edf");
        QVERIFY(edf.open());
        // 75 samples at 50 Hz are one and a half seconds. The file holds whole one-second records,
        // so the last one is filled up to give 100 samples.
        QCOMPARE(edf.lengthSamples(), 100);
    }

    void dropsAnnotationsWhileIdle()
    {
        FakeDevice device("Dev", {"O1"}, 50);
        DeviceProcessor processor(&device, newFolder());
        QSignalSpy annotated(&processor, &DeviceProcessor::onAddAnnotation);
        // An ignored message is also an expected one: the test fails if it does not appear.
        QTest::ignoreMessage(QtDebugMsg, "Mark not recorded: Not recording.");
        processor.addAnnotation("lost?", -1, -1, MarkJoin({}));
        QCOMPARE(annotated.count(), 0);
        processor.stopRecord();
    }

    void letsGoOfWritersWhoseFilesNeverOpened()
    {
        const QString folder = newFolder();
        // A plain file stands where the path below needs a folder, so the recording's file cannot
        // be created.
        QFile blocker(folder + "taken");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FakeDevice device("Dev", {"O1"}, 50);
        DeviceProcessor processor(&device, folder);
        QSignalSpy stopped(&processor, &DeviceProcessor::recordStopped);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("EDFWriter:.*Cannot create"));
        processor.startRecord(folder + "taken/Dev.edf");
        // The start is not refused when the file cannot be made; the processor counts as recording
        // until stopRecord().
        QVERIFY(processor.isRecording());
        // 60 samples at 50 Hz are more than one second, so a full record comes due while there is
        // no file to take it.
        processor.processSamples(ramp(1, 60, 0));
        processor.stopRecord();
        QVERIFY(!processor.isRecording());
        QVERIFY(!processor.edfWriter());
        // The stop is not announced, as no file came of it.
        QCOMPARE(stopped.count(), 0);
    }

    // Leading dots and path separators turn into underscores, while later dots stay:
    // "../../evil/name" becomes "___.._evil_name". A name reserved by Windows, such as CON, gets
    // an underscore in front, and an empty one is replaced by "device". The settings can thus not
    // land outside the given folder.
    void keepsDeviceSettingsInASafelyNamedFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "Zumelo-0042" << "Zumelo-0042.xml";
        QTest::newRow("separators") << "../../evil/name" << "___.._evil_name.xml";
        QTest::newRow("colons") << "Belt (A1:B2)" << "Belt (A1_B2).xml";
        QTest::newRow("dots only") << ".." << "__.xml";
        QTest::newRow("reserved") << "CON" << "_CON.xml";
        QTest::newRow("empty") << "" << "device.xml";
    }
    void keepsDeviceSettingsInASafelyNamedFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QString folder = newFolder();
        FakeDevice device(name, {"O1"}, 50);
        {
            // The inner scope destroys the first processor before the folder is listed, so the
            // second one has to get the title from the file.
            DeviceProcessor processor(&device, folder);
            QCOMPARE(processor.settings()->getFilepath(), folder + file);
            processor.settings()->setTitle("Rat 7");
        }
        QCOMPARE(filesIn(folder), QStringList({file}));
        DeviceProcessor again(&device, folder);
        QCOMPARE(again.settings()->getTitle(), QString("Rat 7"));
    }

    // A value outside its range is moved to the nearest limit instead of being refused, so
    // setValue() still returns true.
    void clampsDeviceSettings_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("stored");
        QTest::newRow("scale above") << "VisualYScale" << 20000.0 << 10000.0;
        QTest::newRow("scale below") << "VisualYScale" << 0.0 << 0.1;
        QTest::newRow("seconds") << "VisualXSeconds" << 2.0 << 5.0;
        QTest::newRow("baseline below") << "ConstantValue" << -5000.0 << -1000.0;
        QTest::newRow("baseline inside") << "ConstantValue" << 12.5 << 12.5;
    }
    void clampsDeviceSettings()
    {
        QFETCH(QString, property);
        QFETCH(double, input);
        // The rows share this file. That does no harm, since each one sets its property before
        // reading it.
        DeviceSettings settings(dir.filePath("clamp.xml"));
        QVERIFY(settings.setValue(property, input));
        // QTEST compares with the "stored" column directly, which is why that column is not
        // fetched above.
        QTEST(settings.getValue(property).toDouble(), "stored");
    }

    // The suffix is cut from the file name alone, so a folder called "x.edf" keeps its name. An
    // empty ending yields the base path, and a path without the suffix just gets the ending
    // appended.
    void derivesCompanionNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("companion");
        QTest::newRow("acc") << "/r/2024/Belt.edf" << "-acc.bdf" << "/r/2024/Belt-acc.bdf";
        QTest::newRow("base") << "/r/x.edf/Belt.edf" << "" << "/r/x.edf/Belt";
        QTest::newRow("no suffix") << "/r/Belt" << ".zmd" << "/r/Belt.zmd";
    }
    void derivesCompanionNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, ending);
        QTEST(DeviceFiles::Companion(path, ending), "companion");
    }
};

TARVEX_TEST_MAIN(TestDeviceRecording)
#include "tst_devicerecording.moc"
