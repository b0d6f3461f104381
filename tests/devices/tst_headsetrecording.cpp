#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <memory>

#include "devices/headset/ZumeloDevice.h"
#include "devices/ble/BleWaits.h"
#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceProcessor.h"
#include "files/edf/EDFReader.h"
#include "support/MneReader.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/ble/FakeHeadset.h"

// A scripted headset streams through the headset device into a processor that records
// it; the link drops in the middle of the recording and the device goes away before the
// recording is stopped. The file must hold every sample that arrived, for the program's
// reader and for an independent one.
class TestHeadsetRecording : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString edfPath;
    QStringList channels;
    int rate = 0;
    // What the device delivered and what the processor handed on.
    QList<QList<float>> decoded;
    QList<QList<float>> filtered;
    QList<QList<float>> expected;
    // Frames of three samples per channel: 3.2 s at 125 Hz, then some the drop loses.
    static constexpr int FramesBeforeDrop = 134;
    static constexpr int FramesAfterDrop = 10;

    static void append(QList<QList<float>>& all, const QList<QList<float>>& block)
    {
        all.resize(block.size());
        for (int c = 0; c < block.size(); ++c)
            all[c] += block[c];
    }

    // Channel c carries a sine of (5 + c) Hz, 40 uV, plus a slow drift.
    static qint32 stepsAt(int channel, int sample, int rate)
    {
        const double t = double(sample) / rate;
        const double microvolts = 40.0 * std::sin(2 * M_PI * (5 + channel) * t) + 15.0 * t;
        return qint32(std::lround(microvolts / 0.0476837158203125));
    }

    QByteArray frame(int index)
    {
        std::array<std::array<qint32, 8>, 3> rows{};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 8; ++c) {
                const qint32 steps = stepsAt(c, 3 * index + r, rate);
                rows[r][c] = steps;
                if (index < FramesBeforeDrop)
                    expected[c].append(float(FakeHeadset::microvolts(steps)));
            }
        }
        return FakeHeadset::defaultFrame(quint8(4 * index), rows);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const BleWaits saved = BleWaits::Current();
        BleWaits::Current().headsetStartSettleMs = 5;
        FakeBleTransport transport;
        FakeHeadset headset("Zumelo-8 (0042)", "1.3");
        transport.addPeripheral(&headset);

        auto device = std::make_unique<ZumeloDevice>(headset.info());
        channels = device->channelNames();
        rate = int(device->samplingRate());
        QCOMPARE(rate, 125);
        expected.resize(channels.size());
        // As the live page: a processor for the device the receiver added, then the
        // receiver opens and starts it.
        DeviceProcessor processor(device.get(), dir.filePath("Devices/"));
        connect(device.get(), &AbstractDevice::dataReady, this,
                [this](QList<QList<float>> block) { append(decoded, block); });
        connect(&processor, &DeviceProcessor::dataReady, this,
                [this](QList<QList<float>> block) { append(filtered, block); });
        device->open();
        device->start(rate);
        QTRY_VERIFY(headset.streaming());

        const QString folder = dir.filePath("Records/2024.05.06-07.08.09/");
        QVERIFY(QDir().mkpath(folder));
        edfPath = DeviceFiles::PathInFolder(folder, device->name(), ".edf");
        processor.startRecord(edfPath);
        QVERIFY(processor.isRecording());

        for (int i = 0; i < FramesBeforeDrop; ++i)
            headset.send(frame(i));
        QTRY_COMPARE(filtered.value(0).size(), 3 * FramesBeforeDrop);
        QCOMPARE(device->connectionState(), AbstractDevice::CONNECTED);

        QSignalSpy disconnected(device.get(), &AbstractDevice::disconnected);
        headset.dropLink();
        for (int i = FramesBeforeDrop; i < FramesBeforeDrop + FramesAfterDrop; ++i)
            headset.send(frame(i));
        QVERIFY(disconnected.wait(TestWaitGuardMs));
        QVERIFY(processor.isRecording());
        // The receiver lets go of the lost device while the recording still runs.
        device.reset();
        QCoreApplication::sendPostedEvents();
        processor.stopRecord();
        QVERIFY(!processor.isRecording());
        BleWaits::Current() = saved;
    }

    void deliversEverySampleThatArrivedBeforeTheDrop()
    {
        QCOMPARE(decoded, expected);
        QCOMPARE(filtered.size(), channels.size());
        QCOMPARE(filtered.first().size(), 3 * FramesBeforeDrop);
    }

    void fileReadsBackAfterTheLinkDropped()
    {
        EDFReader reader(edfPath);
        QVERIFY(reader.open());
        QCOMPARE(reader.getChannelNames(), channels);
        QCOMPARE(reader.samplingRate(), float(rate));
        // The last, partly filled second is kept.
        QVERIFY(reader.lengthSamples() >= 3 * FramesBeforeDrop);
        QVERIFY(reader.lengthSamples() < 3 * FramesBeforeDrop + rate);
        for (int c = 0; c < channels.size(); ++c) {
            const QList<float> read = reader.getChannelDataFloat(c, 0, filtered[c].size());
            for (int i = 0; i < filtered[c].size(); ++i)
                QVERIFY2(qAbs(read[i] - filtered[c][i]) <= 4000.0f / 65535,
                         qPrintable(QString("%1/%2").arg(c).arg(i)));
        }
    }

    void independentReaderSeesTheSameRecording()
    {
        MneRecording result;
        QString reason;
        if (!MneReader::read(edfPath, result, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(result.channels, channels);
        QCOMPARE(result.samplingRate, double(rate));
        // Recordings hold the negated signal; any other reader sees it negated.
        QCOMPARE(result.firstDifference(filtered, 4000.0 / 65535), QString());
    }
};

TARVEX_TEST_MAIN(TestHeadsetRecording)
#include "tst_headsetrecording.moc"
