/*
 * Runs a generated signal through filtering and recording, then checks the files and a replay
 * against what was produced. The setup case makes the one recording: a simulated clock drives the
 * generator's ticks, queued blocks reach the processor when posted events are sent, and the
 * filtered blocks are gathered in memory. The later cases rely on the path and samples it leaves
 * behind, and compare them with the folder's contents, two readers and a replay device. The clock
 * is a member and runs on from the recording into the replay.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/EDFVirtualDevice.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "files/edf/EDFReader.h"
#include "support/MneReader.h"
#include "support/TestMain.h"

// The live road without hardware, end to end: the virtual receiver connects a generator,
// a processor filters and records it into a record folder for some seconds of simulated
// time, the files are read back by the program and by an independent reader (MNE), and
// the EDF replay device plays the recording back.
class TestLiveRoad : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Simulated time in milliseconds. It moves only where a test adds a tick, so the run does not
    // depend on the speed of the machine.
    qint64 clockMs = 1700000000000;
    QString recordFolder;
    QString devicesFolder;
    QString edfPath;
    // One list per channel, filled during setup and used afterwards as the reference for both
    // readers.
    QList<QList<float>> filtered;
    const QStringList channels = {"O1", "T3", "Fp1", "Fp2", "T4", "O2", "C3", "C4"};
    static constexpr int Rate = 250;
    static constexpr int Seconds = 6;

    // Joins blocks channel by channel. The resize gives an empty list its channels on the first
    // block; a later block must have the same width, since a narrower one would cut channels off.
    static void append(QList<QList<float>>& all, const QList<QList<float>>& block)
    {
        all.resize(block.size());
        for (int c = 0; c < block.size(); ++c)
            all[c] += block[c];
    }

private slots:
    // Records the folder once; the other cases read it.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        recordFolder = dir.filePath("Records/2024.05.06-07.08.09.100/");
        devicesFolder = dir.filePath("Devices/");
        QVERIFY(QDir().mkpath(recordFolder));

        GeneratorReceiver receiver(nullptr, dir.filePath("GeneratorSettings.xml"));
        VirtualDevicesSettings* settings = receiver.settings();
        settings->setGeneratorChannelNames(channels.join(", "));
        settings->setGeneratorSamplingRate(Rate);
        settings->setSignalType(GeneratorVirtualDevice::Sine);
        settings->setGeneratorBaseFrequency(9);
        settings->setGeneratorFrequencyIncrement(1.5);
        settings->setGeneratorAmplitude(60);
        settings->setWhiteNoiseAmplitude(4);
        settings->setAmplitude50Hz(20);
        receiver.setAutoConnectableDevices({"GeneratorDevice"}, true);
        auto* generator =
            qobject_cast<GeneratorVirtualDevice*>(receiver.findDevice("GeneratorDevice"));
        QVERIFY(generator);
        // The test drives the ticks with its own clock instead of the wall-clock timer.
        generator->stop();
        generator->setClock([this] { return clockMs; });

        DeviceProcessor processor(generator, devicesFolder);
        QVERIFY(processor.isEEG());
        connect(&processor, &DeviceProcessor::dataReady, this,
                [this](QList<QList<float>> block) { append(filtered, block); });
        QSignalSpy spectra(&processor, &DeviceProcessor::newSpectrumData);
        edfPath = DeviceFiles::PathInFolder(recordFolder, generator->name(), ".edf");
        // Recording starts before the first tick, so sample 0 of the file and sample 0 of the
        // gathered list are the same sample.
        processor.startRecord(edfPath);
        QVERIFY(processor.isRecording());

        generator->onDataTimer();
        bool annotated = false;
        // Runs until 6 * 250 = 1500 filtered samples per channel have arrived. The empty check
        // comes first because there is no first channel before the first block.
        while (filtered.isEmpty() || filtered.first().size() < Seconds * Rate) {
            clockMs += GeneratorVirtualDevice::TickMs;
            generator->onDataTimer();
            // No event loop runs here, so queued blocks arrive only through this call; without it
            // the gathered list would stay empty and the loop would not end.
            QCoreApplication::sendPostedEvents();
            // One annotation, placed once 500 samples (2 s) have come through. The flag keeps it
            // single, which both readers check later.
            if (!annotated && !filtered.isEmpty() && filtered.first().size() >= 2 * Rate) {
                processor.addAnnotation("Stimulus", -1, -1, MarkJoin({}));
                annotated = true;
            }
        }
        QVERIFY(spectra.count() > 0);
        processor.stopRecord();
    }

    void writesTheDeviceFilesOfARecordFolder()
    {
        QCOMPARE(QDir(recordFolder).entryList(QDir::Files, QDir::Name),
                 QStringList({"GeneratorDevice.edf", "GeneratorDevice.zmd"}));
        QFile table(recordFolder + "GeneratorDevice.zmd");
        QVERIFY(table.open(QIODevice::ReadOnly));
        // With 6 s recorded, a first spectrum at 4 s and a step of 0.2 s, (6 - 4) / 0.2 gives the
        // 10 rows expected at least.
        const QList<QByteArray> rows = table.readAll().split('\n');
        // Spectra from 4 s on, one each 0.2 s; the header line and the final line feed.
        QVERIFY2(rows.size() >= 1 + 10 + 1, qPrintable(QString::number(rows.size())));
        QVERIFY(rows.first().startsWith("timestamp;alpha_O1;"));
    }

    void readsTheFilteredSamplesAndAnnotationsBack()
    {
        EDFReader reader(edfPath);
        QVERIFY(reader.open());
        QCOMPARE(reader.getChannelNames(), channels);
        QCOMPARE(reader.samplingRate(), float(Rate));
        // The file may be longer than the gathered signal, so the length is only a lower bound and
        // the comparison stops at the gathered size.
        QVERIFY(reader.lengthSamples() >= filtered.first().size());
        for (int c = 0; c < channels.size(); ++c) {
            const QList<float> read = reader.getChannelDataFloat(c, 0, filtered[c].size());
            // EDF stores 16-bit integers, so a sample may come back off by one step: 4000 / 65535
            // is about 0.061.
            for (int i = 0; i < filtered[c].size(); ++i)
                QVERIFY2(qAbs(read[i] - filtered[c][i]) <= 4000.0f / 65535,
                         qPrintable(QString("%1/%2").arg(c).arg(i)));
        }
        const QStringList texts = reader.getAnnotations().values();
        QCOMPARE(texts, QStringList({"Stimulus"}));
    }

    void independentReaderSeesTheSameRecording()
    {
        MneRecording result;
        QString reason;
        // A failed read skips the case with the reader's reason instead of failing it.
        if (!MneReader::read(edfPath, result, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(result.channels, channels);
        QCOMPARE(result.samplingRate, double(Rate));
        // Recordings hold the negated signal; any other reader sees it negated.
        QCOMPARE(result.firstDifference(filtered, 4000.0 / 65535), QString());
        QCOMPARE(result.annotations.size(), 1);
        QCOMPARE(result.annotations[0].second, QString("Stimulus"));
    }

    void replaysTheRecordingSampleForSample()
    {
        EDFReader reader(edfPath);
        QVERIFY(reader.open());
        const qint64 length = reader.lengthSamples();
        QList<QList<float>> stored;
        for (int c = 0; c < channels.size(); ++c)
            stored << reader.getChannelDataFloat(c, 0, length);
        reader.close();

        EDFVirtualDevice replay;
        replay.setClock([this] { return clockMs; });
        QVERIFY(replay.setPath(edfPath));
        DeviceProcessor processor(&replay, devicesFolder);
        // The spy listens to the device, not the processor, so it sees the samples before they are
        // filtered again.
        QSignalSpy raw(&replay, &AbstractDevice::dataReady);
        replay.onDataTimer();
        // Position 0 is both the start and the sign that playback has come round. Requiring a
        // block as well keeps the loop from ending before anything was played.
        while (raw.isEmpty() || replay.position() != 0) {
            clockMs += EDFVirtualDevice::TickMs;
            replay.onDataTimer();
        }
        // Lets the processor take in the queued blocks before its buffer is read below.
        QCoreApplication::sendPostedEvents();
        QList<QList<float>> played;
        for (const QList<QVariant>& call : raw)
            append(played, call.first().value<QList<QList<float>>>());
        QCOMPARE(played, stored);
        // The replay runs through a processor of its own like any device.
        QCOMPARE(processor.channelNames(), channels);
        // The recording has at least 1500 samples, more than the buffer keeps, so the grab is
        // exactly full.
        QCOMPARE(processor.grabFilteredData().first().size(), 1000);
    }
};

TARVEX_TEST_MAIN(TestLiveRoad)
#include "tst_liveroad.moc"
