/*
 * Drives the real OrvaneDevice against a scripted belt and checks both directions: the bytes the
 * device writes, and the blocks and states it reports back. Most tests build a Rig, let
 * connectAndStart() bring the link up to streaming, then feed a notification or call the device
 * and compare the outcome. Signal spies are set up before the packet is sent, so that no block is
 * missed. Expected samples are worked out here from raw integers, apart from the decoder under
 * test. BleWaits and BeltDefaults are shared by the whole process, so tests set them before the
 * step that depends on them and cleanup() puts them back.
 */
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "devices/belt/OrvaneDevice.h"
#include "devices/ble/BleWaits.h"
#include "devices/processing/DeviceProcessor.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/ble/FakeBelt.h"

using Block = QList<QList<float>>;

namespace {

QByteArray hex(const char* text)
{
    // The spaces only make the packets readable: "05 96 00" becomes the three bytes 0x05, 0x96 and
    // 0x00.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A scripted belt and the device for it, made as the receiver makes them.
struct Rig
{
    // The default model text "1801" leaves the channel set that the name gives;
    // miniModelTextSwitchesTheChannelSet() passes another one to change it.
    Rig(const QString& name, const QString& variant, const QByteArray& model = "1801")
        : belt(name, model)
    {
        // The belt joins the transport before the device is made, so that the device can find it
        // as soon as it is opened.
        transport.addPeripheral(&belt);
        // The null parent leaves the unique_ptr as the only owner, so a test can destroy the
        // device early with reset() while belt and transport live on.
        device = std::make_unique<OrvaneDevice>(belt.info(), nullptr, variant);
    }

    // Opens the device and starts it at its rate, as the receiver does, until it streams.
    bool connectAndStart()
    {
        // This first start must return false, because right after open() no characteristic is
        // known yet. The request is kept, and the device starts by itself once discovery is done.
        // A start that returns true here therefore counts as a failure. qWaitFor turns the event
        // loop meanwhile, without which discovery could not proceed.
        device->open();
        if (device->start(int(device->samplingRate())))
            return false;
        return QTest::qWaitFor([this] { return belt.streaming(); }, TestWaitGuardMs);
    }

    // The order of these members matters: they are destroyed in reverse, so the device goes first,
    // while the belt and the transport it talks to still exist.
    FakeBleTransport transport;
    FakeBelt belt;
    std::unique_ptr<OrvaneDevice> device;
};

// Raw values of `wire` channels, `samples` each, all distinct.
QList<QList<int>> rawValues(int wire, int samples, int seed)
{
    // Channels lie 1000 apart and fall by 37, 74 or 111 per sample, so a swapped channel or sample
    // shows up in a comparison. With seed 123, channel 0 starts at 123 - 9000 = -8877, and sample
    // 1 of channel 2 is 123 + 2000 - 111 - 9000 = -6988. With up to 8 samples a channel falls by
    // at most 777, so neighbours don't overlap.
    QList<QList<int>> raw(wire);
    for (int c = 0; c < wire; ++c) {
        for (int s = 0; s < samples; ++s)
            raw[c].append(seed + 1000 * c - 37 * s * (c % 3 + 1) - 9000);
    }
    return raw;
}

// The wire channels but the references, referred to the first one, in microvolts.
Block referred(const QList<QList<int>>& raw, int first, int second,
               const QList<double>& gains = {})
{
    // A channel without an entry in `gains` counts with gain 1, so the empty default list
    // describes an uncalibrated belt.
    const auto physical = [&](int c, int s) {
        return float(raw[c][s] * OrvaneDecoders::EEGResolution * gains.value(c, 1.0));
    };
    Block block;
    for (int c = 0; c < raw.size(); ++c) {
        // Both references are left out, but only the first is subtracted. Passing the same index
        // twice drops a single channel: 16 wire channels with 15 and 15 give 15, while 21 with 17
        // and 1 give 19.
        if (c == first || c == second)
            continue;
        QList<float> channel;
        for (int s = 0; s < raw[c].size(); ++s)
            channel.append(physical(c, s) - physical(first, s));
        block.append(channel);
    }
    return block;
}

// Cuts the signature off the end so that a test can compare the bare message. A packet no longer
// than a signature cannot carry one and is kept whole, as the three-byte plain packet of the ECG
// sensor would be.
QList<QByteArray> signatureless(const QList<QByteArray>& packets)
{
    QList<QByteArray> messages;
    for (const QByteArray& p : packets)
        messages.append(p.size() > OrvanePackets::SignatureBytes
                            ? p.left(p.size() - OrvanePackets::SignatureBytes)
                            : p);
    return messages;
}

void compareBlocks(const Block& actual, const Block& expected)
{
    // Sizes are compared before any element is read, so a short block fails here instead of being
    // indexed past its end. A failed check leaves only this helper; the calling test is marked as
    // failed but runs on.
    QCOMPARE(actual.size(), expected.size());
    for (int c = 0; c < expected.size(); ++c) {
        QCOMPARE(actual[c].size(), expected[c].size());
        for (int s = 0; s < expected[c].size(); ++s)
            QVERIFY2(qAbs(actual[c][s] - expected[c][s]) <= 1e-4f * (1 + qAbs(expected[c][s])),
                     qPrintable(QString("channel %1 sample %2: %3 != %4")
                                    .arg(c).arg(s).arg(actual[c][s]).arg(expected[c][s])));
    }
}

} // namespace

// The belt device against a scripted belt of each kind: what name and variant make of it,
// the signed settings that start it once its services are known, decoding of every
// notification, calibration, impedance, stop, light commands and the Mini model text.
class TestBeltDevice : public QObject
{
    Q_OBJECT

private:
    // A copy of the waits as they were before the first test, which cleanup() writes back.
    BleWaits savedWaits;
    // This and the range below are read when the test object is made, before a test has changed
    // them.
    BeltDefaults::OV2_Frequency ov2 = BeltDefaults::DefaultOV2Frequency;
    BeltDefaults::ExG_Accelerometer ecgRange = BeltDefaults::EcgTrov_AccelerometerRange;

private slots:
    void initTestCase() { savedWaits = BleWaits::Current(); }
    // Qt Test calls this after each data row, also after a failed one, so shortened waits or a
    // changed rate cannot reach the next row.
    void cleanup()
    {
        BleWaits::Current() = savedWaits;
        BeltDefaults::DefaultOV2Frequency = ov2;
        BeltDefaults::EcgTrov_AccelerometerRange = ecgRange;
    }

    // `channels` are the names the device offers, `wire` the number wireChannels() reports. They
    // differ where references are dropped: 16 on the wire give 15 names. `shown` is the public
    // name, which can differ from the advertised one that privateName() keeps.
    void derivesItsShapeFromNameAndVariant_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<int>("wire");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("impedance");
        QTest::addColumn<bool>("accelerometer");
        QTest::addColumn<bool>("gyros");
        QTest::addColumn<QStringList>("variants");
        // Leaves out the sixteenth name, index 15, which is the channel that the decoding tests
        // use as reference.
        const QStringList sixteen = OrvaneCatalog::OV_ChanNames16.mid(0, 15);
        const QStringList ecg = {"ECG"};
        const QStringList emgOld = OrvaneCatalog::EmgTrovVariants;
        const QStringList emgNew = OrvaneCatalog::EmgTrovGyroVariants;
        QTest::newRow("16 channels without the reference")
            << "OV2-EEG16-0100" << "" << sixteen << 16 << 250 << "Orvane" << "OV2-EEG16-0100"
            << "0100" << true << false << false << QStringList({"EEGx16", "ECGx1"});
        QTest::newRow("21 channels, Mini")
            << "OV2-EEG21-0007" << "Mini" << OrvaneCatalog::OV_ChanNames21MiniOpt << 21 << 250
            << "Orvane" << "OV2-EEG21-0007" << "0007" << true << false << false
            << QStringList({"Daltri", "Mini"});
        QTest::newRow("21 channels, Daltri")
            << "OV2-EEG21-0007" << "Daltri" << OrvaneCatalog::OV_ChanNames21Opt << 21 << 250
            << "Orvane" << "OV2-EEG21-0007" << "0007" << true << false << false
            << QStringList({"Daltri", "Mini"});
        // The channel set is found whatever the case of the name, but impedance and the list of
        // variants are not: this row expects no impedance and the variants "ECG" and "EEG".
        QTest::newRow("21 channels in lower case")
            << "ov2-eeg21-0007" << "" << OrvaneCatalog::OV_ChanNames21Opt << 21 << 250
            << "Orvane" << "ov2-eeg21-0007" << "0007" << false << false << false
            << QStringList({"ECG", "EEG"});
        // Only the shown name changes for the cap. The serial number still comes from the
        // advertised name and stays "1024".
        QTest::newRow("the cap") << "OV2-EEG16-1024" << "" << sixteen << 16 << 250 << "Orvane"
                                 << "QV16-Cap (0001)" << "1024" << false << false << false
                                 << QStringList({"ECG", "EEG"});
        // The variant alone turns a belt with 16 channels into one with a single channel.
        // wireChannels() says 1 here, although the frames sent to it in the decoding test carry
        // two.
        QTest::newRow("16 channels as one ECG channel")
            << "OV2-EEG16-0100" << "ECGx1" << ecg << 1 << 250 << "Orvane" << "OV2-EEG16-0100"
            << "0100" << true << false << false << QStringList({"EEGx16", "ECGx1"});
        QTest::newRow("Sorvika") << "OV2-EEG16-0512" << "" << ecg << 1 << 250 << "Orvane"
                                 << "SVK-0512" << "0512" << true << false << false
                                 << QStringList({"ECG"});
        QTest::newRow("Sorvika in lower case")
            << "ov2-eeg16-0512" << "" << ecg << 1 << 250 << "Orvane" << "ov2-eeg16-0512"
            << "0512" << false << false << false << QStringList({"ECG", "EEG"});
        QTest::newRow("raw EMG") << "EMG-TROV-1085" << "EMG" << QStringList({"EMG"}) << 1
                                 << 1000 << "EMG-TROV" << "EMG-TROV-1085" << "1085" << false
                                 << false << false << emgOld;
        // The same sensor runs at 100 Hz for the envelope and at 1000 Hz for the raw signal, so
        // the rate follows the variant and not only the name.
        QTest::newRow("EMG envelope") << "EMG-TROV-1085" << "eEMG" << QStringList({"eEMG"})
                                      << 1 << 100 << "EMG-TROV" << "EMG-TROV-1085" << "1085"
                                      << false << false << false << emgOld;
        QTest::newRow("EMG sensor as ECG") << "EMG-TROV-1085" << "ECG" << ecg << 1 << 1000
                                           << "EMG-TROV" << "EMG-TROV-1085" << "1085" << false
                                           << false << false << emgOld;
        // Serials 1085 and 1086 stand on the two sides of the limit for gyroscopes. Asked for the
        // same variant, the older sensor keeps its accelerometer but reports no gyroscopes.
        QTest::newRow("older EMG sensor asked for gyroscopes")
            << "EMG-TROV-1085" << "eEMGXYZg" << QStringList({"eEMG"}) << 1 << 100 << "EMG-TROV"
            << "EMG-TROV-1085" << "1085" << false << true << false << emgOld;
        QTest::newRow("EMG sensor with gyroscopes")
            << "EMG-TROV-1086" << "eEMGXYZg" << QStringList({"eEMG"}) << 1 << 100 << "EMG-TROV"
            << "EMG-TROV-1086" << "1086" << false << true << true << emgNew;
        QTest::newRow("ECG sensor with accelerometer")
            << "ECG-TROV-0042" << "ECGXYZ" << ecg << 1 << 1000 << "ECG-TROV" << "ECG-TROV-0042"
            << "0042" << false << true << false << OrvaneCatalog::EcgTrovVariants;
    }

    void derivesItsShapeFromNameAndVariant()
    {
        QFETCH(QString, name);
        QFETCH(QString, variant);
        QFETCH(QStringList, channels);
        QFETCH(int, wire);
        QFETCH(int, rate);
        QFETCH(QString, type);
        QFETCH(QString, shown);
        QFETCH(QString, serial);
        QFETCH(bool, impedance);
        QFETCH(bool, accelerometer);
        QFETCH(bool, gyros);
        QFETCH(QStringList, variants);
        FakeBleTransport transport;
        // The device is never opened here, so all the values below come from the name and the
        // variant alone.
        OrvaneDevice device(QBluetoothDeviceInfo(QBluetoothAddress(quint64(0x0C01)), name, 0),
                            nullptr, variant);
        QCOMPARE(device.channelNames(), channels);
        QCOMPARE(device.channelCount(), channels.size());
        QCOMPARE(device.wireChannels(), wire);
        QCOMPARE(device.samplingRate(), float(rate));
        QCOMPARE(device.deviceType(), type);
        QCOMPARE(device.name(), shown);
        QCOMPARE(device.privateName(), name);
        QCOMPARE(device.serialNumber(), serial);
        // The variant is handed back as it was asked for, even where the sensor cannot do all of
        // it, as with serial 1085 and "eEMGXYZg".
        QCOMPARE(device.variant(), variant);
        QCOMPARE(device.hasImpedance(), impedance);
        QCOMPARE(device.hasAccelerometer(), accelerometer);
        QCOMPARE(device.hasGyros(), gyros);
        QCOMPARE(device.variants(), variants);
        QCOMPARE(device.hasBattery(), true);
        QCOMPARE(device.connectionState(), AbstractDevice::NOT_CONNECTED);
    }

    void takesTheConfiguredRate()
    {
        // Must be set before the Rig is made, because the device already reports the rate right
        // after construction, before it is opened.
        BeltDefaults::DefaultOV2Frequency = BeltDefaults::OV2_Frequency_500Hz;
        Rig rig("OV2-EEG16-0100", "");
        QCOMPARE(rig.device->samplingRate(), 500.0f);
        QVERIFY(rig.connectAndStart());
        QCOMPARE(rig.device->samplingRate(), 500.0f);
        // The rate byte of the packet says 500 Hz too.
        QCOMPARE(signatureless(rig.belt.controlPackets()).first().at(3), char(2));
    }

    void registersTheSettingTypesUnderTheirShortNames()
    {
        // The lookups below go by text and give an invalid type for an unregistered name, so they
        // come after a device has been made.
        FakeBleTransport transport;
        OrvaneDevice device(QBluetoothDeviceInfo(QBluetoothAddress(quint64(0x0C02)),
                                                 "OV2-EEG16-0100", 0));
        QCOMPARE(QMetaType::fromName("OV2_Frequency"),
                 QMetaType::fromType<BeltDefaults::OV2_Frequency>());
        QCOMPARE(QMetaType::fromName("OrvaneDevice::ExG_Gyro"),
                 QMetaType::fromType<BeltDefaults::ExG_Gyro>());
        QCOMPARE(QMetaType::fromName("ExG_Accelerometer"),
                 QMetaType::fromType<BeltDefaults::ExG_Accelerometer>());
    }

    // The receiver's immediate start finds nothing; the device starts by itself, with the
    // settings of its kind, once the data and control services are known.
    void startsOnceEveryCharacteristicIsKnown_data()
    {
        // `message` is the signed settings packet without its signature. `plain` is an unsigned
        // packet that must follow it, and is empty where there is none. `calibrationReads` is 1
        // for the EEG belts and 0 for the sensors, which have no calibration to fetch.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<bool>("motion");
        QTest::addColumn<int>("calibrationReads");
        QTest::newRow("16 channels")
            << "OV2-EEG16-0100" << ""
            << hex("01 00 00 01 00 FF FF 00 02 19 00 00 00 1E 00 00 00 02")
            << QByteArray() << false << 1;
        // Differs from the row above in only two bytes, 03 00 in place of FF FF, so the single ECG
        // channel is asked for in the settings and not just picked out on arrival.
        QTest::newRow("one ECG channel")
            << "OV2-EEG16-0100" << "ECGx1"
            << hex("01 00 00 01 00 03 00 00 02 19 00 00 00 1E 00 00 00 02") << QByteArray()
            << false << 1;
        QTest::newRow("21 channels") << "OV2-EEG21-0007" << "Mini"
                                     << hex("01 00 00 01 00 FF FF 1F 00 00 02 00 00 02 00")
                                     << QByteArray() << false << 1;
        QTest::newRow("ECG sensor") << "ECG-TROV-0042" << "ECGXYZ"
                                    << hex("01 01 00 00 0F 00 00 02 00") << hex("05 96 00")
                                    << true << 0;
        QTest::newRow("EMG sensor") << "EMG-TROV-1085" << "eEMGXYZ"
                                    << hex("01 00 64 00 1E 00 00 02 00") << QByteArray() << true
                                    << 0;
        QTest::newRow("EMG sensor with gyroscopes")
            << "EMG-TROV-1090" << "eEMGXYZg" << hex("01 00 64 00 03 FE 00 00 02 00")
            << QByteArray() << true << 0;
    }

    void startsOnceEveryCharacteristicIsKnown()
    {
        QFETCH(QString, name);
        QFETCH(QString, variant);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, plain);
        QFETCH(bool, motion);
        QFETCH(int, calibrationReads);
        Rig rig(name, variant);
        OrvaneDevice& device = *rig.device;
        device.open();
        // The start reports false, yet isRunning() is true: the device has taken note of the
        // request but has sent nothing. No event has been handled since open(), so the belt must
        // not have seen a control packet.
        QVERIFY(!device.start(int(device.samplingRate())));
        QVERIFY(device.isRunning());
        QVERIFY(rig.belt.controlPackets().isEmpty());
        QTRY_VERIFY(rig.belt.streaming());

        // The signature depends on the kind of device, so it is computed for this one rather than
        // written into the table.
        QList<QByteArray> expected = {OrvanePackets::signedMessageBytes(message, device.kind())};
        if (!plain.isEmpty())
            expected.append(plain);
        QCOMPARE(rig.belt.controlPackets(), expected);
        // Bytes 01 00 are the value 1 in little-endian order, which turns notifications on in the
        // standard configuration descriptor. The list holds one entry, so a second subscription
        // would fail too.
        QCOMPARE(rig.belt.configWritesOf(rig.belt.dataUuid()), QList<QByteArray>({hex("0100")}));
        QCOMPARE(rig.belt.notificationsOn(rig.belt.motionUuid()), motion);
        // These values are read separately from the start of streaming and may come later, so they
        // are polled rather than compared at once.
        QTRY_COMPARE(rig.belt.readCount(OrvaneDevice::CalibrationUuid), calibrationReads);
        QTRY_COMPARE(device.batteryLevel(), 64);
        QTRY_COMPARE(device.firmwareVersion(), QString("3.2"));
        QCOMPARE(device.deviceVersion(), QString("1801"));
    }

    void neverStartsWithoutEveryCharacteristicOfItsKind()
    {
        FakeBleTransport transport;
        // A bare peripheral in place of the FakeBelt, so that the test decides which
        // characteristics exist. The motion characteristic is left out on purpose.
        FakeBlePeripheral sensor("EMG-TROV-1085");
        sensor.addCharacteristic(OrvaneDevice::DataServiceUuid, OrvaneDevice::MainDataUuid,
                                 QLowEnergyCharacteristic::Notify);
        sensor.addCharacteristic(OrvaneDevice::ControlServiceUuid, OrvaneDevice::ControlUuid,
                                 QLowEnergyCharacteristic::Write);
        transport.addPeripheral(&sensor);
        // The variant "EMG" has no accelerometer, and still the start is held back: the motion
        // characteristic is required by the kind of sensor, not by what the variant uses.
        OrvaneDevice device(sensor.info(), nullptr, "EMG");
        device.open();
        QVERIFY(!device.start(1000));
        QTRY_VERIFY(sensor.isConnected());
        // Both services known, the motion characteristic missing: still nothing sent.
        QTest::qWait(50);
        QVERIFY(sensor.writes().isEmpty());
        // Asking again after discovery must not get past the check either, so the start fails a
        // second time without a write.
        QVERIFY(!device.start(1000));
        QVERIFY(sensor.writes().isEmpty());
        device.stop();
    }

    // `recordCode` is the value RecordRateCode() gives for the rate that is really used. 100 and
    // 125 share code 0, so the code alone does not tell the rate.
    void runsOnlyAtTheRatesItKnows_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("recordCode");
        // An unknown rate is not refused: start(300) returns true and the device then reports 250
        // Hz.
        QTest::newRow("300 runs at 250") << 300 << 250 << 1;
        QTest::newRow("100") << 100 << 100 << 0;
        QTest::newRow("125") << 125 << 125 << 0;
        QTest::newRow("500") << 500 << 500 << 2;
        QTest::newRow("2000") << 2000 << 2000 << 3;
    }

    void runsOnlyAtTheRatesItKnows()
    {
        QFETCH(int, requested);
        QFETCH(int, rate);
        QFETCH(int, recordCode);
        Rig rig("OV2-EEG16-0100", "");
        QVERIFY(rig.connectAndStart());
        // Unlike the first start inside connectAndStart(), this one finds the characteristics
        // known and so returns true at once.
        QVERIFY(rig.device->start(requested));
        QCOMPARE(rig.device->samplingRate(), float(rate));
        QCOMPARE(int(OrvaneDevice::RecordRateCode(rate)), recordCode);
    }

    void aDamagedCalibrationIsLoggedAndKeepsGainOne()
    {
        Rig rig("OV2-EEG16-0100", "");
        // Reference 3e38 over a reading of 1 would give a gain of 1.7e46.
        rig.belt.setCalibration(
            FakeBelt::calibrationBlock(3e38f, QList<int>(16, 0), QList<int>(16, 1)));
        QSignalSpy blocks(rig.device.get(), &AbstractDevice::dataReady);
        // Has to be announced before the calibration is read. The test also fails if the warning
        // does not come, so this line checks the logging itself.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Calibration of .* gives no usable gain"));
        QVERIFY(rig.connectAndStart());
        QTRY_COMPARE(rig.belt.readCount(OrvaneDevice::CalibrationUuid), 1);
        // The count shows that the read was asked for; this wait leaves time for the answer to be
        // taken in before a frame is sent.
        QTest::qWait(20);
        const QList<QList<int>> raw = rawValues(16, 4, 123);
        rig.belt.send(FakeBelt::eegFrame(raw));
        QTRY_COMPARE(blocks.count(), 1);
        // No gains are passed, so the expected samples use gain 1 for all channels, including the
        // reference.
        compareBlocks(blocks.first().first().value<Block>(), referred(raw, 15, 15));
    }

    void decodesEegFramesWithTheCalibration_data()
    {
        // `first` and `second` are the wire indices of the reference channels, of which only
        // `first` is subtracted. The value -1 marks the single ECG channel, which is formed as a
        // difference instead.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("calibrated");
        QTest::newRow("16 channels") << "OV2-EEG16-0100" << "" << 15 << 15 << false;
        QTest::newRow("16 channels, calibrated") << "OV2-EEG16-0100" << "" << 15 << 15 << true;
        QTest::newRow("21 channels, Mini") << "OV2-EEG21-0007" << "Mini" << 17 << 1 << false;
        QTest::newRow("21 channels, Daltri, calibrated")
            << "OV2-EEG21-0007" << "Daltri" << 16 << 17 << true;
        QTest::newRow("one ECG channel") << "OV2-EEG16-0100" << "ECGx1" << -1 << -1 << false;
    }

    void decodesEegFramesWithTheCalibration()
    {
        QFETCH(QString, name);
        QFETCH(QString, variant);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, calibrated);
        Rig rig(name, variant);
        const int wire = rig.device->wireChannels();
        // A calibration block has 16 or 21 entries; a belt with a single ECG channel still falls
        // under 16.
        const int n = wire < 19 ? 16 : 21;
        QList<double> gains;
        if (calibrated) {
            // Gain of channel i: reference / unit / (reading - 4 x zero).
            const float reference = 0.15f;
            // For channel 0 the zero is -50 and the reading -200 + 4000000 = 3999800. The
            // difference is 4000000 and the gain 0.15 / 1.788e-8 / 4000000, about 2.097. The added
            // 1000 * i gives the channels slightly different gains, so applying one to the wrong
            // channel is noticed.
            QList<int> zero, reading;
            for (int i = 0; i < n; ++i) {
                zero.append(10 * i - 50);
                reading.append(4 * zero.last() + 4000000 + 1000 * i);
                gains.append(reference / 1.7881394498431353e-08
                             / (reading.last() - 4 * zero.last()));
            }
            rig.belt.setCalibration(FakeBelt::calibrationBlock(reference, zero, reading));
        }
        QSignalSpy blocks(rig.device.get(), &AbstractDevice::dataReady);
        QVERIFY(rig.connectAndStart());
        QTRY_COMPARE(rig.belt.readCount(OrvaneDevice::CalibrationUuid), 1);
        QTest::qWait(20);
        const int samples = wire <= 16 ? 4 : 3;
        // The single ECG channel needs two channels in the frame, as it is computed from both.
        QList<QList<int>> raw = rawValues(wire == 1 ? 2 : wire, samples, 123);
        QList<QList<int>> sent = raw;
        // The offsets are four times the zero readings: sent above them, the values read
        // as the raw ones times the gain.
        if (calibrated) {
            // For channel 0 the offset is 4 x -50 = -200: raw value -8877 is sent as -9077, and
            // the decoder takes the offset away again before it applies the gain. `raw` itself
            // stays unchanged for the comparison.
            for (int c = 0; c < sent.size(); ++c) {
                for (int& v : sent[c])
                    v += 4 * (10 * c - 50);
            }
        }
        rig.belt.send(FakeBelt::eegFrame(sent));
        QTRY_COMPARE(blocks.count(), 1);
        const Block block = blocks.first().first().value<Block>();
        if (first < 0) {
            const Block two = FakeBelt::scaled(raw, {OrvaneDecoders::EEGResolution,
                                           OrvaneDecoders::EEGResolution});
            // The ECG is the first channel minus the second. With seed 123, sample 0 is (-8877) -
            // (-7877) = -1000 raw units, times the EEG resolution.
            Block difference = {QList<float>()};
            for (int s = 0; s < samples; ++s)
                difference[0].append(two[0][s] - two[1][s]);
            compareBlocks(block, difference);
        } else {
            compareBlocks(block, referred(raw, first, second, gains));
        }
        QCOMPARE(block.size(), rig.device->channelCount());
        QCOMPARE(rig.device->connectionState(), AbstractDevice::CONNECTED);
    }

    void decodesTheSensorsNotifications_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variant");
        // `accelerometerRange` is set for the ECG sensor before the device is made. `onMotion`
        // chooses the characteristic the packet arrives on. An empty `samples` or `motion` means
        // that the matching signal must not come at all.
        QTest::addColumn<int>("accelerometerRange");
        QTest::addColumn<bool>("onMotion");
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<Block>("samples");
        QTest::addColumn<Block>("motion");
        const double acc = OrvaneDecoders::AccResolution;
        const double gyro = OrvaneDecoders::GyroResolution;
        const double emg = OrvaneDecoders::EMGResolution;
        const double ecg = OrvaneDecoders::EcgResolution;
        const QList<QList<int>> one = rawValues(1, 32, 40);
        const QList<QList<int>> axes = rawValues(3, 8, 500);
        const QList<QList<int>> six = rawValues(6, 8, 700);
        QList<QList<int>> envelopeAndAxes = rawValues(7, 8, 900);
        // The envelope gets small values from 1 to 100 in place of the generated ones, which would
        // start at 900 - 9000 = -8100.
        envelopeAndAxes[0] = QList<int>({12, 40, 80, 90, 100, 7, 3, 1});

        QTest::newRow("raw EMG") << "EMG-TROV-1085" << "EMGXYZ" << 0 << false
                                 << FakeBelt::singleChannelFrame(3, one[0])
                                 << FakeBelt::scaled(one, {emg})
                                 << Block();
        QTest::newRow("EMG motion, older sensor")
            << "EMG-TROV-1085" << "EMGXYZ" << 0 << true << FakeBelt::maskedFrame(4, axes, 1)
            << Block() << FakeBelt::scaled(axes, {acc, acc, acc});
        QTest::newRow("EMG motion with gyroscopes")
            << "EMG-TROV-1090" << "EMGXYZg" << 0 << true << FakeBelt::maskedFrame(4, six, 1)
            << Block() << FakeBelt::scaled(six, {acc, acc, acc, gyro, gyro, gyro});
        // One notification has to be split in two: its first channel goes out as samples, and the
        // other six go out as motion, three accelerometer axes followed by three gyroscope axes.
        QTest::newRow("envelope and motion apart")
            << "EMG-TROV-1090" << "eEMGXYZg" << 0 << true
            << FakeBelt::maskedFrame(5, envelopeAndAxes, 0)
            << FakeBelt::scaled(envelopeAndAxes.mid(0, 1), {emg})
            << FakeBelt::scaled(envelopeAndAxes.mid(1), {acc, acc, acc, gyro, gyro, gyro});
        // The envelope arrives on the motion characteristic even without any axes, but it must
        // come out through dataReady and not as motion.
        QTest::newRow("envelope only") << "EMG-TROV-1085" << "eEMG" << 0 << true
                                       << FakeBelt::envelopeFrame(6, envelopeAndAxes[0])
                                       << FakeBelt::scaled(envelopeAndAxes.mid(0, 1), {emg})
                                       << Block();
        QTest::newRow("ECG") << "ECG-TROV-0042" << "ECGXYZ" << 0 << false
                             << FakeBelt::singleChannelFrame(7, one[0])
                             << FakeBelt::scaled(one, {ecg})
                             << Block();
        QTest::newRow("ECG motion at range 2 reads four times larger")
            << "ECG-TROV-0042" << "ECGXYZ" << 2 << true << FakeBelt::maskedFrame(8, axes, 0)
            << Block() << FakeBelt::scaled(axes, {4 * acc, 4 * acc, 4 * acc});
    }

    void decodesTheSensorsNotifications()
    {
        QFETCH(QString, name);
        QFETCH(QString, variant);
        QFETCH(int, accelerometerRange);
        QFETCH(bool, onMotion);
        QFETCH(QByteArray, packet);
        QFETCH(Block, samples);
        QFETCH(Block, motion);
        // Set before the Rig is made, so the device has this range from its start. cleanup()
        // restores the earlier one.
        BeltDefaults::EcgTrov_AccelerometerRange =
            BeltDefaults::ExG_Accelerometer(accelerometerRange);
        Rig rig(name, variant);
        QSignalSpy data(rig.device.get(), &AbstractDevice::dataReady);
        QSignalSpy accelerometer(rig.device.get(), &AbstractDevice::accelerometerDataReady);
        QVERIFY(rig.connectAndStart());
        if (onMotion)
            rig.belt.sendMotion(packet);
        else
            rig.belt.send(packet);
        // Waits for whichever signal comes first. The short wait after it gives the other one time
        // to appear, so that an unwanted second signal is counted too.
        QTRY_VERIFY(data.count() + accelerometer.count() > 0);
        QTest::qWait(10);
        QCOMPARE(data.count(), samples.isEmpty() ? 0 : 1);
        QCOMPARE(accelerometer.count(), motion.isEmpty() ? 0 : 1);
        if (!samples.isEmpty())
            compareBlocks(data.first().first().value<Block>(), samples);
        if (!motion.isEmpty())
            compareBlocks(accelerometer.first().first().value<Block>(), motion);
    }

    void stopSendsTheStopPacketBeforeClosing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variant");
        QTest::newRow("EEG belt") << "OV2-EEG21-0007" << "Mini";
        QTest::newRow("EMG sensor") << "EMG-TROV-1085" << "EMGXYZ";
        QTest::newRow("ECG sensor") << "ECG-TROV-0042" << "ECGXYZ";
    }

    void stopSendsTheStopPacketBeforeClosing()
    {
        QFETCH(QString, name);
        QFETCH(QString, variant);
        // Ends as soon as the belt confirms the stop packet, well before its wait would end.
        BleWaits::Current().beltStopMs = 60000;
        Rig rig(name, variant);
        QVERIFY(rig.connectAndStart());
        rig.belt.send(QByteArray(40, '\0'));
        QTRY_COMPARE(rig.device->connectionState(), AbstractDevice::CONNECTED);
        // Forgets the writes of the start, so everything found below was written by stop().
        rig.belt.clearWrites();
        QSignalSpy disconnected(rig.device.get(), &AbstractDevice::disconnected);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(rig.device->stop());
        QVERIFY(elapsed.elapsed() < BleWaits::Current().beltStopMs / 2);
        const QList<FakeBlePeripheral::Write> writes = rig.belt.writes();
        QVERIFY(!writes.isEmpty());
        // The stop packet has to be the very first write, before notifications are turned off. Its
        // size of 33 is the one message byte plus a signature of 32.
        QCOMPARE(writes.first().value,
                 OrvanePackets::signedMessageBytes(hex("02"), rig.device->kind()));
        QCOMPARE(writes.first().value.size(), 33);
        QCOMPARE(rig.belt.configWritesOf(rig.belt.dataUuid()), QList<QByteArray>({hex("0000")}));
        // The sensors are subscribed to the motion characteristic as well, so the stop must end
        // that subscription too. The EEG belt has only the data one.
        if (rig.device->kind() != OrvaneCatalog::EEGBelt)
            QCOMPARE(rig.belt.configWritesOf(rig.belt.motionUuid()),
                     QList<QByteArray>({hex("0000")}));
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!rig.device->isRunning());
        // The belt may see the end of the link only after stop() has returned, so this is polled.
        QTRY_VERIFY(!rig.belt.isConnected());
        // Stopped for good: opening again does nothing.
        rig.device->open();
        QCOMPARE(rig.device->connectionState(), AbstractDevice::NOT_CONNECTED);
    }

    void stopWaitsAtMostItsTimeForAnUnconfirmedPacket()
    {
        BleWaits::Current().beltStopMs = 60;
        Rig rig("OV2-EEG16-0100", "");
        QVERIFY(rig.connectAndStart());
        // Switched off only after streaming has begun, so the start is confirmed as usual and just
        // the stop packet goes unanswered.
        rig.belt.setConfirmWrites(false);
        QElapsedTimer elapsed;
        elapsed.start();
        rig.device->stop();
        // It waits its time, and then it ends whatever this machine's load made of the time.
        QVERIFY(elapsed.elapsed() >= 60);
        QVERIFY(elapsed.elapsed() < TestWaitGuardMs);
    }

    // While the stop lets events turn, a second stop, a start or the device's end may come.
    void stopSurvivesWhatHappensWhileItWaits_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("stop again") << "stop";
        QTest::newRow("start") << "start";
        QTest::newRow("device destroyed") << "destroy";
    }

    void stopSurvivesWhatHappensWhileItWaits()
    {
        QFETCH(QString, meanwhile);
        // With confirmations off, stop() turns events for the whole 100 ms. This is the window in
        // which the queued action below gets to run.
        BleWaits::Current().beltStopMs = 100;
        Rig rig("OV2-EEG16-0100", "");
        QVERIFY(rig.connectAndStart());
        rig.belt.setConfirmWrites(false);
        rig.belt.clearWrites();
        // Becomes null when the device is destroyed, which is how the last row tells that this
        // happened during the stop.
        QPointer<OrvaneDevice> device = rig.device.get();
        QSignalSpy disconnected(device.data(), &AbstractDevice::disconnected);
        QObject context;
        rig.belt.setWriteHandler([&](const FakeBlePeripheral::Write& write) {
            // Reacts only to the stop packet, known by its first byte 0x02 on the control
            // characteristic, and ignores the writes that turn notifications off.
            if (write.characteristic != OrvaneDevice::ControlUuid || write.value.at(0) != 0x02)
                return;
            // Queued so that the action runs from the event loop inside the waiting stop(), not in
            // the middle of the write that set it off.
            QMetaObject::invokeMethod(&context, [&] {
                if (meanwhile == "stop")
                    rig.device->stop();
                else if (meanwhile == "start")
                    QVERIFY(!rig.device->start(250));
                else
                    rig.device.reset();
            }, Qt::QueuedConnection);
        });
        QVERIFY(device->stop());
        // The handler refers to `context` and other locals, which are destroyed before the belt,
        // so it is removed first.
        rig.belt.setWriteHandler({});
        if (meanwhile == "destroy") {
            QVERIFY(!device);
            return;
        }
        // One stop packet, no settings after it, one fall to not connected.
        QCOMPARE(rig.belt.controlPackets().size(), 1);
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(device->connectionState(), AbstractDevice::NOT_CONNECTED);
    }

    void measuresImpedanceAndGoesBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QByteArray>("impedanceSettings");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QList<double>>("values");
        // The last reading lies 295 below the largest quint32 and must come out as -1 instead of a
        // converted number. The other readings of this belt are converted with a slope and an
        // offset.
        QList<quint32> sixteen(16, 1000000u);
        sixteen[15] = 4294967000u;
        QList<double> sixteenOhms(16, 1000000 * 0.020457980851329924 - 23703.325309687512);
        sixteenOhms[15] = -1;
        // The belt with 21 channels sends values that need no conversion: 5000 + i is expected
        // back unchanged.
        QList<quint32> twentyOne;
        QList<double> twentyOneOhms;
        for (int i = 0; i < 21; ++i) {
            twentyOne.append(5000u + i);
            twentyOneOhms.append(5000.0 + i);
        }
        QTest::newRow("16 channels")
            << "OV2-EEG16-0100" << ""
            << hex("01 01 00 01 00 FF FF 00 02 19 00 00 00 1E 00 00 00 02")
            << FakeBelt::impedanceBlock(sixteen) << sixteenOhms;
        QTest::newRow("21 channels") << "OV2-EEG21-0007" << "Daltri"
                                     << hex("01 01 00 01 00 FF FF 1F 00 00 02 00 00 02 00")
                                     << FakeBelt::impedanceBlock(twentyOne) << twentyOneOhms;
    }

    void measuresImpedanceAndGoesBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, variant);
        QFETCH(QByteArray, impedanceSettings);
        QFETCH(QByteArray, block);
        QFETCH(QList<double>, values);
        // Short enough that repeated readings arrive quickly; the waits further down are measured
        // against it.
        BleWaits::Current().beltImpedanceMs = 20;
        Rig rig(name, variant);
        rig.belt.setImpedance(block);
        QVERIFY(rig.connectAndStart());
        // Keeps the settings of the normal start, because going back from impedance must send
        // exactly these again.
        const QByteArray acquisition = signatureless(rig.belt.controlPackets()).first();
        rig.belt.clearWrites();
        QSignalSpy impedances(rig.device.get(), &AbstractDevice::impedanceFetched);

        rig.device->measureImpedance(true);
        QVERIFY(!rig.device->isRunning());
        // Compared without waiting, so both packets must be written within the call: first the
        // stop, then the impedance settings.
        QCOMPARE(signatureless(rig.belt.controlPackets()),
                 QList<QByteArray>({hex("02"), impedanceSettings}));
        QVERIFY(!rig.belt.notificationsOn(rig.belt.dataUuid()));
        // Two results show that the reading repeats and is not made just once.
        QTRY_VERIFY(impedances.count() >= 2);
        const QList<double> first = impedances.first().first().value<QList<double>>();
        QCOMPARE(first.size(), values.size());
        for (int i = 0; i < values.size(); ++i)
            QVERIFY(qFuzzyCompare(first[i] + 1e6, values[i] + 1e6));

        rig.belt.clearWrites();
        rig.device->measureImpedance(false);
        QVERIFY(rig.device->isRunning());
        QVERIFY(rig.belt.streaming());
        // Going back sends only the acquisition settings, with no stop packet before them.
        QCOMPARE(signatureless(rig.belt.controlPackets()), QList<QByteArray>({acquisition}));
        const int reads = rig.belt.readCount(OrvaneDevice::ImpedanceUuid);
        // Three times the 20 ms period: if the repeated reading were still on, the count would
        // rise.
        QTest::qWait(60);
        QCOMPARE(rig.belt.readCount(OrvaneDevice::ImpedanceUuid), reads);
    }

    void ignoresAnImpedanceBlockOfAnotherSize()
    {
        BleWaits::Current().beltImpedanceMs = 10;
        Rig rig("OV2-EEG16-0100", "");
        // 63 bytes cannot be a whole number of four-byte readings, so the block must be dropped
        // rather than decoded in part.
        rig.belt.setImpedance(QByteArray(63, '\1'));
        QVERIFY(rig.connectAndStart());
        QSignalSpy impedances(rig.device.get(), &AbstractDevice::impedanceFetched);
        rig.device->measureImpedance(true);
        // Three reads prove that blocks were really fetched, so that no signal means they were
        // ignored and not that none came.
        QTRY_VERIFY(rig.belt.readCount(OrvaneDevice::ImpedanceUuid) >= 3);
        QTest::qWait(10);
        QCOMPARE(impedances.count(), 0);
    }

    void setsTheSensorsLight_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("packet");
        // The first three parts follow a leading zero byte, 132 being 0x84 in the last place; the
        // fourth part is ignored.
        QTest::newRow("feedback level in blue") << "EMG-TROV-1085" << "led=0,0,132,0"
                                                << hex("00 00 00 84");
        // 300 is 0x12C, of which only the low byte 0x2C, or 44, is kept.
        QTest::newRow("cut to 8 bits") << "ECG-TROV-0042" << "led=300,0,0" << hex("00 2C 00 00");
        QTest::newRow("unreadable counts 0")
            << "EMG-TROV-1085" << "led=x,7,9" << hex("00 00 07 09");
        // With fewer than three parts the values given are not used: all bytes are 0, which is
        // still sent.
        QTest::newRow("too few parts") << "EMG-TROV-1085" << "led=5,5" << hex("00 00 00 00");
        QTest::newRow("EEG belt has no light") << "OV2-EEG16-0100" << "led=0,255,0" << QByteArray();
        // The command is matched with its case, so "LED=" is not taken as "led=" and nothing is
        // written.
        QTest::newRow("other command") << "EMG-TROV-1085" << "LED=1,2,3" << QByteArray();
    }

    void setsTheSensorsLight()
    {
        QFETCH(QString, name);
        QFETCH(QString, command);
        QFETCH(QByteArray, packet);
        Rig rig(name, "");
        QVERIFY(rig.connectAndStart());
        rig.belt.clearWrites();
        rig.device->customCommand(command);
        // Light packets carry no signature, so they are compared whole. They must be written
        // within customCommand(), as nothing waits here.
        QCOMPARE(rig.belt.controlPackets(),
                 packet.isEmpty() ? QList<QByteArray>() : QList<QByteArray>({packet}));
    }

    void blinksGreenAndEndsBlue()
    {
        BleWaits::Current().beltBlinkStepMs = 5;
        Rig rig("EMG-TROV-1085", "EMG");
        QVERIFY(rig.connectAndStart());
        rig.belt.clearWrites();
        rig.device->customCommand("blink");
        QTRY_COMPARE(rig.belt.controlPackets().size(), 12);
        QList<QByteArray> expected;
        // Even steps are green and odd ones off: 6 green and 5 dark packets, starting and ending
        // with green. The blue one after them makes 12.
        for (int i = 0; i < 11; ++i)
            expected.append(i % 2 ? hex("00 00 00 00") : hex("00 00 FF 00"));
        expected.append(hex("00 00 00 FF"));
        QCOMPARE(rig.belt.controlPackets(), expected);

        // The sequence ends with its device.
        BleWaits::Current().beltBlinkStepMs = 20;
        rig.belt.clearWrites();
        rig.device->customCommand("blink");
        rig.device.reset();
        QTest::qWait(300);
        QCOMPARE(rig.belt.controlPackets().size(), 1);
    }

    void miniModelTextSwitchesTheChannelSet()
    {
        // The name alone would give 16 channels. The model text is read only after connecting, so
        // the device has to change its channel set while it is being started.
        Rig rig("OV2-EEG16-0100", "", "1904");
        QStringList order;
        connect(rig.device.get(), &AbstractDevice::channelsChanged, this,
                [&] { order << "channels"; });
        connect(rig.device.get(), &AbstractDevice::deviceInfoChanged, this,
                [&] { order << "info"; });
        QSignalSpy blocks(rig.device.get(), &AbstractDevice::dataReady);
        QVERIFY(rig.connectAndStart());
        // deviceInfoChanged comes twice, and waiting for the second one makes sure that the model
        // text has been handled.
        QTRY_COMPARE(order.count("info"), 2);
        // The channel change has to be announced before any device information, and only once.
        QCOMPARE(order.first(), QString("channels"));
        QCOMPARE(order.count("channels"), 1);
        QCOMPARE(rig.device->channelNames(), OrvaneCatalog::OV_ChanNames21MiniOpt);
        // The 21 wire channels less the two references, 17 and 1, which are those of the Mini
        // variant.
        QCOMPARE(rig.device->channelCount(), 19);
        QCOMPARE(rig.device->wireChannels(), 21);
        QCOMPARE(rig.device->deviceVersion(), QString("1904"));
        // The decoder must have switched as well as the names: the frame now has 21 channels with
        // 3 samples each.
        const QList<QList<int>> raw = rawValues(21, 3, 77);
        rig.belt.send(FakeBelt::eegFrame(raw));
        QTRY_COMPARE(blocks.count(), 1);
        compareBlocks(blocks.first().first().value<Block>(), referred(raw, 17, 1));
    }

    // Every kind streams into a processor without a block dropped for its channel count.
    void everyKindReachesTheProcessor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QByteArray>("packet");
        const QByteArray single = FakeBelt::singleChannelFrame(1, rawValues(1, 32, 5)[0]);
        QTest::newRow("16 channels")
            << "OV2-EEG16-0100" << "" << FakeBelt::eegFrame(rawValues(16, 4, 5));
        QTest::newRow("21 channels")
            << "OV2-EEG21-0007" << "Mini" << FakeBelt::eegFrame(rawValues(21, 3, 5));
        // The frame carries two channels, but the processor must be given one, their difference.
        QTest::newRow("one ECG channel")
            << "OV2-EEG16-0512" << "" << FakeBelt::eegFrame(rawValues(2, 4, 5));
        QTest::newRow("EMG sensor") << "EMG-TROV-1085" << "EMG" << single;
        QTest::newRow("ECG sensor") << "ECG-TROV-0042" << "ECG" << single;
    }

    void everyKindReachesTheProcessor()
    {
        QFETCH(QString, name);
        QFETCH(QString, variant);
        QFETCH(QByteArray, packet);
        // Declared first and so destroyed last, after the processor that works with a path inside
        // it.
        QTemporaryDir dir;
        Rig rig(name, variant);
        // Declared after the Rig, so the processor is gone before the device it holds a pointer
        // to.
        DeviceProcessor processor(rig.device.get(), dir.filePath("Devices/"));
        QSignalSpy filtered(&processor, &DeviceProcessor::dataReady);
        QVERIFY(rig.connectAndStart());
        for (int i = 0; i < 3; ++i)
            rig.belt.send(packet);
        // One filtered block per packet: fewer than three would mean that the processor dropped a
        // block.
        QTRY_COMPARE(filtered.count(), 3);
        const Block block = filtered.first().first().value<Block>();
        QCOMPARE(block.size(), rig.device->channelCount());
        // The processor must have taken over the channel count and the rate of the device, not
        // kept values of its own.
        QCOMPARE(processor.channelCount(), rig.device->channelCount());
        QCOMPARE(processor.samplingRate(), double(rig.device->samplingRate()));
    }
};

// The moc file is included after this line because a class with Q_OBJECT that is declared in a
// .cpp file needs its generated code in the same file.
TARVEX_TEST_MAIN(TestBeltDevice)
#include "tst_beltdevice.moc"
