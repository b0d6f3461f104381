/*
 * Runs the headset device class against a scripted Bluetooth peripheral, with no radio involved.
 * Most connection tests add a fake headset to a FakeBleTransport, build a ZumeloDevice from its
 * info, open and start it, and then check the bytes written, the blocks emitted and the console
 * messages. The rate tests skip the connection: WatchedHeadset feeds the data counter and calls
 * the watch itself, with clockMs as the current time. The waits in BleWaits and the clock of
 * DataCounter are shared by the whole process, so they are put back after use.
 */
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "devices/DataCounter.h"
#include "devices/ble/BleWaits.h"
#include "devices/headset/ZumeloDevice.h"
#include "support/ConsoleCapture.h"
#include "support/SampleBlocks.h"
#include "support/TestMain.h"
#include "support/ble/FakeHeadset.h"

namespace {

// The standard descriptor that switches notifications: a client writes 0100 to turn them on and
// 0000 to turn them off.
const QBluetoothUuid NotificationConfig(
    QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);

// The time that DataCounter sees in the rate tests. Only tickAtRate moves it, and it keeps growing
// from one data row to the next.
qint64 clockMs = 1700000000000;

// Reaches the data-rate watch without waiting for the wall-clock timer.
class WatchedHeadset : public ZumeloDevice
{
public:
    using ZumeloDevice::ZumeloDevice;

    // One watch tick at which the device measured `rate` samples per second.
    void tickAtRate(int rate)
    {
        // Clears the counter, adds rate samples and moves the clock by one second, so the measured
        // rate equals rate. The clock has to move before the watch runs, or no time would have
        // passed to measure over.
        dataCounter()->reset(-1);
        dataCounter()->addFrame(rate);
        clockMs += 1000;
        innerWatchConnection();
    }
};

QBluetoothDeviceInfo advertised(const QString& name)
{
    // Each call takes the next address, so no two devices made here share one.
    static quint64 address = 0x0B0000000001ull;
    return QBluetoothDeviceInfo(QBluetoothAddress(address++), name, 0);
}

} // namespace

// The headset device against a scripted headset: names and capabilities, the start
// that waits for services and firmware, streaming, the stop handshake and the watch
// of the data rate.
class TestHeadset : public QObject
{
    Q_OBJECT

private:
    // The waits before the first test. They are restored only once, at the end, so a wait changed
    // by a test stays changed for those after it.
    BleWaits savedWaits;

    // Opens the device and asks for the rate, as the receiver does.
    static void openAndStart(ZumeloDevice& device, int rate)
    {
        device.open();
        // The first start is expected to fail, as no service has been discovered yet; the device
        // starts by itself later. A QVERIFY that fails here leaves only this helper, and the
        // calling test goes on.
        QVERIFY(!device.start(rate));
    }

private slots:
    void initTestCase()
    {
        savedWaits = BleWaits::Current();
        // Five milliseconds instead of the usual pauses keep the many starts and stops short.
        BleWaits::Current().headsetStartSettleMs = 5;
        BleWaits::Current().headsetStopGapMs = 5;
    }
    void cleanupTestCase() { BleWaits::Current() = savedWaits; }

    void derivesChannelsAndRateFromTheName_data()
    {
        QTest::addColumn<QString>("advertisedName");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<int>("rate");
        // shownName is what the user sees, while the advertised name stays available as
        // privateName. The two differ in only two rows, the renamed DA8R and the 6G.
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("serial");
        const QStringList six = {"O1", "T3", "Fp1", "Fp2", "T4", "O2"};
        const QStringList eight = {"O1", "P3", "C3", "F3", "F4", "C4", "P4", "O2"};
        QTest::newRow("six channels") << "Zumelo-6 (1A2B)" << six << 125 << "Zumelo-6 (1A2B)"
                                      << "1A2B";
        QTest::newRow("prefix ignores case") << "zumelo-6 (1A2B)" << six << 125
                                             << "zumelo-6 (1A2B)" << "1A2B";
        QTest::newRow("four channels") << "QV4-0007" << QStringList({"O1", "Fp1", "Fp2", "O2"})
                                       << 125 << "QV4-0007" << "0007";
        // The prefix counts only at the start of the name; here the device falls back to eight
        // channels.
        QTest::newRow("QV4 not at the start") << "XQV4-1" << eight << 125 << "XQV4-1" << "1";
        QTest::newRow("two ECG channels") << "Sorvika-2 (0101)" << QStringList({"ECG", "ECG2"})
                                          << 500 << "Sorvika-2 (0101)" << "0101";
        // "So" alone gives one ECG channel at 1000 samples per second, while the Sorvika-2 above
        // gives two at 500.
        QTest::newRow("contains So") << "Solo-9" << QStringList({"ECG"}) << 1000 << "Solo-9"
                                     << "9";
        QTest::newRow("renamed ECG device") << "DA8R (0030)" << QStringList({"ECG"}) << 1000
                                            << "Sorvika (0030)" << "0030";
        QTest::newRow("two-channel DA8R") << "DA8R (2C11)" << QStringList({"O1", "O2"}) << 250
                                          << "DA8R (2C11)" << "2C11";
        // Without parentheses the serial number is what follows the hyphen, so here it includes
        // the word "rid".
        QTest::newRow("Lume-rid") << "Lume-rid 5" << six << 125 << "Lume-rid 5" << "rid 5";
        QTest::newRow("CalyoV") << "CalyoV-3" << six << 125 << "CalyoV-3" << "3";
        QTest::newRow("Pirandel") << "Pirandel-X" << six << 125 << "Pirandel-X" << "X";
        QTest::newRow("6G shown as 6C") << "Zumelo-6G (77)" << six << 125 << "Zumelo-6C (77)"
                                        << "77";
        // The change from 6G to 6C depends on the case, so the lower-case name is shown as it is.
        // The channels do not depend on it.
        QTest::newRow("6g kept") << "zumelo-6g (77)" << six << 125 << "zumelo-6g (77)" << "77";
    }

    void derivesChannelsAndRateFromTheName()
    {
        QFETCH(QString, advertisedName);
        QFETCH(QStringList, channels);
        QFETCH(int, rate);
        QFETCH(QString, shownName);
        QFETCH(QString, serial);
        FakeBleTransport transport;
        ZumeloDevice device(advertised(advertisedName));
        QCOMPARE(device.channelNames(), channels);
        QCOMPARE(device.channelCount(), channels.size());
        QCOMPARE(device.samplingRate(), float(rate));
        QCOMPARE(device.name(), shownName);
        QCOMPARE(device.privateName(), advertisedName);
        QCOMPARE(device.serialNumber(), serial);
        QCOMPARE(device.connectionState(), AbstractDevice::NOT_CONNECTED);
        // The same answer has to be available from the name alone, without a device object.
        const DeviceCapability capability = ZumeloDevice::capabilityByDeviceName(advertisedName);
        QCOMPARE(capability.channelNames, channels);
        QCOMPARE(capability.deviceTypeName, QString("Zumelo"));
    }

    void knowsItsNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("headset") << "Zumelo-8 (01)" << true;
        QTest::newRow("lower case") << "qv6-12" << true;
        QTest::newRow("ECG device") << "Sorvika-2" << true;
        // The name is recognised with the hyphen inside it, as well as in the form "CalyoV" used
        // above.
        QTest::newRow("hyphenated") << "Calyo-V 2" << true;
        QTest::newRow("belt") << "OV2-EEG16-0001" << false;
        // A known name counts only at the beginning.
        QTest::newRow("in the middle") << "My Zumelo" << false;
        QTest::newRow("empty") << "" << false;
    }

    void knowsItsNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(ZumeloDevice::isZumeloName(name), valid);
    }

    void choosesTheFrameFormatFromTheAdvertisedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sixByThree");
        // The marker after the 6 decides, as capital G or small e. The shown name of a 6G has it
        // replaced by 6C, so the choice has to rest on the advertised name.
        QTest::newRow("6G") << "Zumelo-6G" << true;
        QTest::newRow("6e lower case") << "Zumelo-6e" << true;
        QTest::newRow("plain") << "Zumelo-6" << false;
    }

    void choosesTheFrameFormatFromTheAdvertisedName()
    {
        QFETCH(QString, name);
        QFETCH(bool, sixByThree);
        FakeBleTransport transport;
        ZumeloDevice device(advertised(name));
        QCOMPARE(device.isSupportFrameFormat6x3(), sixByThree);
    }

    // The receiver's immediate start finds no service; the device starts by itself once
    // the headset service and the firmware revision are known.
    void startsOnceServicesAndFirmwareAreKnown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("firmware");
        QTest::addColumn<int>("requested");
        // The second byte of the command is the rate divided by 125: 250 gives 02, 500 gives 04
        // and 1000 gives 08. The first byte is 03 from firmware 1.3 on, 01 for firmware 1.2 and 02
        // for a headset with 6x3 frames.
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("version");
        QTest::newRow("1.3") << "Zumelo-8" << QByteArray("1.3") << 250
                             << QByteArray::fromHex("0302") << "1.3";
        QTest::newRow("v1.3") << "Zumelo-8" << QByteArray("v1.3") << 250
                              << QByteArray::fromHex("0302") << "1.3";
        QTest::newRow("1.3 with suffix") << "Zumelo-8" << QByteArray("v1.3 build 17") << 500
                                         << QByteArray::fromHex("0304") << "1.3";
        QTest::newRow("1.2") << "Zumelo-8" << QByteArray("1.2") << 250
                             << QByteArray::fromHex("0102") << "1.2";
        // A version without a minor part reads as 2.0, which is above 1.3 and so gets the 03
        // command.
        QTest::newRow("bare 2") << "Zumelo-8" << QByteArray("2") << 1000
                                << QByteArray::fromHex("0308") << "2.0";
        // 300 is not a rate the device offers, so it runs at 125 and the second byte becomes 01.
        QTest::newRow("rate 300 runs at 125") << "Zumelo-8" << QByteArray("1.3") << 300
                                              << QByteArray::fromHex("0301") << "1.3";
        QTest::newRow("6x3 frames") << "Zumelo-6G" << QByteArray("1.3") << 250
                                    << QByteArray::fromHex("0202") << "1.3";
    }

    void startsOnceServicesAndFirmwareAreKnown()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, firmware);
        QFETCH(int, requested);
        QFETCH(QByteArray, command);
        QFETCH(QString, version);
        FakeBleTransport transport;
        FakeHeadset headset(name, firmware);
        transport.addPeripheral(&headset);
        ConsoleCapture console;
        ZumeloDevice device(headset.info());
        QSignalSpy modelDiscovered(&device, &AbstractDevice::modelDiscovered);
        openAndStart(device, requested);
        // This is the refusal of the immediate start. Counting it at once shows that the device
        // had not yet tried again.
        QCOMPARE(console.count("START ERROR: NOT ALL SERVICES DISCOVERED"), 1);
        QTRY_COMPARE(headset.lastAdcCommand(), command);
        QCOMPARE(headset.configWritesOf(ZumeloDevice::DataCharacteristicUuid),
                 QList<QByteArray>({QByteArray::fromHex("0100")}));
        // Notifications are on before the ADC command.
        QCOMPARE(headset.writes().first().descriptor, NotificationConfig);
        // Works the rate back out of the command: 03 04 gives 4 * 125 = 500. For the requested 300
        // this yields 125, so the device must report the rate it really uses.
        QCOMPARE(device.samplingRate(), float(quint8(command[1]) * 125));
        QCOMPARE(device.firmwareVersion(), version);
        QCOMPARE(modelDiscovered.count(), 1);
        QTRY_COMPARE(device.batteryLevel(), 87);
        // The message follows the confirmation of the write, which can arrive after the peripheral
        // has already recorded the command, hence the retrying check.
        QTRY_COMPARE(console.count("ADC WRITTEN - " + command.toHex(' ')), 1);
        device.stop();
    }

    void neverStartsWithoutTheControlCharacteristic()
    {
        FakeBleTransport transport;
        FakeBlePeripheral headset("Zumelo-8");
        // The headset service and the firmware revision are both present here, and only the
        // control characteristic is left out, so nothing else can hold back the start.
        headset.addCharacteristic(ZumeloDevice::HeadsetServiceUuid,
                                  ZumeloDevice::DataCharacteristicUuid,
                                  QLowEnergyCharacteristic::Notify);
        headset.addCharacteristic(QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::DeviceInformation),
                                  QBluetoothUuid(QBluetoothUuid::CharacteristicType::FirmwareRevisionString),
                                  QLowEnergyCharacteristic::Read, "1.3");
        transport.addPeripheral(&headset);
        ConsoleCapture console;
        ZumeloDevice device(headset.info());
        QSignalSpy info(&device, &AbstractDevice::deviceInfoChanged);
        openAndStart(device, 250);
        QTRY_COMPARE(console.count("CHAR CONTROL NOT VALID"), 1);
        QTRY_COMPARE(info.count(), 1);
        // One refusal comes from the immediate start and one from the device's own attempt after
        // discovery.
        QCOMPARE(console.count("START ERROR: NOT ALL SERVICES DISCOVERED"), 2);
        // Not even the notifications are switched on when the command could not be sent.
        QVERIFY(headset.writes().isEmpty());
    }

    void decodesNotificationsIntoBlocks()
    {
        FakeBleTransport transport;
        // The 6G in the name selects the 6x3 frame format, which the packets below have to match.
        FakeHeadset headset("Zumelo-6G (12)");
        transport.addPeripheral(&headset);
        ZumeloDevice device(headset.info());
        QSignalSpy blocks(&device, &AbstractDevice::dataReady);
        QSignalSpy connected(&device, &AbstractDevice::connected);
        openAndStart(device, 250);
        // Packets are sent only after the device has asked for them; the start runs through the
        // event loop.
        QTRY_VERIFY(headset.streaming());
        headset.send(FakeHeadset::packet6x3(0, {}));
        // Two packets in one notification become a single block with two samples per channel.
        headset.send(FakeHeadset::packet6x3(1, {100, 200, 300, 400, 500, 600})
                     + FakeHeadset::packet6x3(2, {1, 2, 3, 4, 5, 6}));
        // Packet 3 is lost on the way, so the device sees the counter go from 2 to 4 and has to
        // report one lost packet.
        headset.dropNextNotifications(1);
        headset.send(FakeHeadset::packet6x3(3, {}));
        headset.send(FakeHeadset::packet6x3(4, {-1, -2, -3, -4, -5, -6}));
        // The first packet only teaches the decoder its counter: six empty channels.
        QTRY_COMPARE(blocks.count(), 3);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(device.connectionState(), AbstractDevice::CONNECTED);
        QCOMPARE(channelSizes(blocks.at(0).at(0).value<QList<QList<float>>>()), QList<qsizetype>(6, 0));
        const auto first = blocks.at(1).at(0).value<QList<QList<float>>>();
        // Channel 2 is the third value of each packet: 300 from packet 1 and 3 from packet 2, in
        // the order received.
        QCOMPARE(first[2], QList<float>({float(FakeHeadset::microvolts(300)),
                                         float(FakeHeadset::microvolts(3))}));
        QCOMPARE(device.dataCounter()->lostPacketCount, 1);
        QCOMPARE(device.dataCounter()->packets(), 3);
        device.stop();
    }

    void stopsWithTheDevicesConfirmation_data()
    {
        QTest::addColumn<bool>("confirms");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("confirmed") << true << "DEVICE STOPPED SUCCESSFULLY";
        QTest::newRow("unconfirmed")
            << false << "<span style=\"color: #CC0\">DEVICE NOT STOPPED</span>";
    }

    void stopsWithTheDevicesConfirmation()
    {
        QFETCH(bool, confirms);
        QFETCH(QString, verdict);
        // Limits how long the unconfirmed row waits for an answer that does not come.
        BleWaits::Current().headsetStopConfirmMs = 100;
        FakeBleTransport transport;
        FakeHeadset headset("Zumelo-8");
        transport.addPeripheral(&headset);
        ZumeloDevice device(headset.info());
        openAndStart(device, 250);
        QTRY_VERIFY(headset.streaming());
        // The device counts as connected only when data has arrived. Without this frame, stop()
        // would skip the handshake, as the next test shows.
        headset.send(FakeHeadset::defaultFrame(0, {}));
        QTRY_COMPARE(device.connectionState(), AbstractDevice::CONNECTED);
        // Changed only now, so that the start is confirmed in both rows and just the stop goes
        // unanswered.
        headset.setConfirmWrites(confirms);
        // Drops the writes of the start, so the comparisons below see those of the stop alone.
        headset.clearWrites();
        ConsoleCapture console;
        QSignalSpy disconnected(&device, &AbstractDevice::disconnected);
        QVERIFY(device.stop());
        QCOMPARE(headset.writesTo(ZumeloDevice::ControlCharacteristicUuid),
                 QList<QByteArray>({QByteArray::fromHex("0000")}));
        QCOMPARE(headset.configWritesOf(ZumeloDevice::DataCharacteristicUuid),
                 QList<QByteArray>({QByteArray::fromHex("0000")}));
        // The full order of the messages: the ADC is stopped before the notifications, and the
        // verdict comes before closing. Only the confirmed row has the line for the finished
        // write.
        QStringList expected = {"STOP ADC"};
        if (confirms)
            expected << "ADC WRITTEN - 00 00";
        expected << "STOP NOTIFY" << verdict << "CLOSING DEVICE";
        QCOMPARE(console.messages("QV"), expected);
        QCOMPARE(disconnected.count(), 1);
        QCOMPARE(device.connectionState(), AbstractDevice::NOT_CONNECTED);
        // The link itself goes down after stop() has returned, while the device's own state has
        // changed already.
        QTRY_VERIFY(!headset.isConnected());
    }

    void stopOfADeviceThatNeverConnectedWritesNothing()
    {
        FakeBleTransport transport;
        FakeHeadset headset("Zumelo-8");
        transport.addPeripheral(&headset);
        ZumeloDevice device(headset.info());
        openAndStart(device, 250);
        // The headset has received its start command but sends no frame, so the device never
        // reaches the connected state.
        QTRY_VERIFY(headset.streaming());
        headset.clearWrites();
        ConsoleCapture console;
        QVERIFY(device.stop());
        QVERIFY(headset.writes().isEmpty());
        QCOMPARE(console.messages("QV"), QStringList({"CLOSING DEVICE"}));
        QCOMPARE(device.connectionState(), AbstractDevice::NOT_CONNECTED);
    }

    void watchesTheDataRate_data()
    {
        // One entry per tick, in samples per second, for a device whose nominal rate is 125.
        QTest::addColumn<QList<int>>("rates");
        QTest::addColumn<int>("reports");
        QTest::addColumn<int>("warnings");
        const auto repeat = [](int rate, int times) { return QList<int>(times, rate); };
        QTest::newRow("nominal") << repeat(125, 30) << 0 << 0;
        // Every bad tick gives a warning, but a report needs ten bad ones, so nine stay just
        // below.
        QTest::newRow("too slow, nine ticks") << repeat(60, 9) << 0 << 9;
        QTest::newRow("too fast, ten ticks") << repeat(250, 10) << 1 << 10;
        // Ticks ten and eleven each report; the good tick at the end adds neither a report nor a
        // warning.
        QTest::newRow("eleven bad, one good") << repeat(250, 11) + repeat(125, 1) << 2 << 11;
        // Thirty samples per second is treated as silence, not as a slow rate, so these five ticks
        // neither warn nor bring the count from nine to ten.
        QTest::newRow("silent ticks do not count") << repeat(250, 9) + repeat(30, 5) << 0 << 9;
        // Nine bad ticks, less two good ones, plus two bad ones make nine again, so nothing is
        // reported although eleven ticks were bad.
        QTest::newRow("good ticks pay back") << repeat(250, 9) + repeat(125, 2) + repeat(250, 2)
                                             << 0 << 11;
        // After 199 good ticks, the first bad one is number 200 and is no longer judged, nor are
        // the 19 that follow.
        QTest::newRow("watch ends at tick 200")
            << repeat(125, 199) + repeat(250, 20) << 0 << 0;
    }

    void watchesTheDataRate()
    {
        QFETCH(QList<int>, rates);
        QFETCH(int, reports);
        QFETCH(int, warnings);
        DataCounter::setClock([] { return clockMs; });
        FakeBleTransport transport;
        WatchedHeadset device(advertised("Zumelo-8"));
        QCOMPARE(device.samplingRate(), 125.0f);
        QSignalSpy wrong(&device, &AbstractDevice::wrongDataRate);
        ConsoleCapture console;
        for (int rate : rates)
            device.tickAtRate(rate);
        // The real clock is put back before the comparisons below, because a failing one returns
        // from the test at once.
        DataCounter::setClock(nullptr);
        QCOMPARE(wrong.count(), reports);
        QCOMPARE(console.count("KINDA WRONG DATA RATE "), warnings);
        QCOMPARE(console.count("WRONG DATA RATE!!!"), reports);
        // The notice appears once, not on every later tick: the row with 219 ticks expects exactly
        // one.
        QCOMPARE(console.count("From now on bad frame rate is not watched"),
                 rates.size() >= 200 ? 1 : 0);
    }
};

TARVEX_TEST_MAIN(TestHeadset)
#include "tst_headset.moc"
