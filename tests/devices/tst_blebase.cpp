/*
 * Drives AbstractBleDevice through a scripted peripheral and checks how link, battery and stream
 * events turn into connection states, console messages and stop calls. A typical test registers a
 * FakeBlePeripheral with a FakeBleTransport, opens a ProbeDevice on its info and lets the event
 * loop deliver the answers, while the probe's overrides record what the base calls. Two kinds of
 * time are in play: the watch ticks in real time at the interval in BleWaits, but silence of the
 * stream is measured on clockMs, which moves only when a test adds to it.
 */
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "devices/DataCounter.h"
#include "devices/ble/AbstractBleDevice.h"
#include "devices/ble/BleWaits.h"
#include "support/ConsoleCapture.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/ble/FakeBle.h"

namespace {

const QBluetoothUuid BatteryService(QBluetoothUuid::ServiceClassUuid::BatteryService);
const QBluetoothUuid BatteryLevel(QBluetoothUuid::CharacteristicType::BatteryLevel);
const QBluetoothUuid DeviceInformation(QBluetoothUuid::ServiceClassUuid::DeviceInformation);
const QBluetoothUuid ModelNumber(QBluetoothUuid::CharacteristicType::ModelNumberString);
const QBluetoothUuid OwnService(QStringLiteral("a0b1c2d3-0000-4000-8000-00000000abcd"));
const QBluetoothUuid OwnCharacteristic(QStringLiteral("a0b1c2d3-0001-4000-8000-00000000abcd"));

// Shared by all tests through the lambda given to DataCounter in initTestCase. It is not set back
// between tests, so a test should only add to it and work with differences.
qint64 clockMs = 1700000000000;

// The least a Bluetooth LE device adds to the base: it records what the base asks of it.
class ProbeDevice : public AbstractBleDevice
{
public:
    using AbstractBleDevice::AbstractBleDevice;

    bool start(int) override { return true; }
    bool hasImpedance() override { return false; }
    QString deviceType() override { return QStringLiteral("Probe"); }
    QString deviceVersion() override { return QStringLiteral("1"); }

    void startWatch() { watchConnection(); }
    // Sends the given number of values of 1.0 through the base. Data passing this way is what
    // brings the state to CONNECTED.
    void push(int samples) { emitSample({QList<float>(samples, 1.0f)}); }

    QList<QBluetoothUuid> parsed;
    std::function<void()> onWatch;
    int watchCalls = 0;
    int innerStops = 0;
    bool linkOpenAtStop = false;

protected:
    void parseDiscoveredService(QBluetoothUuid uuid) override { parsed.append(uuid); }
    void innerWatchConnection() override
    {
        ++watchCalls;
        if (onWatch)
            onWatch();
    }
    void innerStop() override
    {
        ++innerStops;
        // Recorded at this moment because the controller may be gone once stop() returns; the stop
        // test uses it to see that innerStop runs before the link is given up.
        linkOpenAtStop = bleController() != nullptr;
    }
};

} // namespace

// The Bluetooth LE device base against the scripted peripheral: link, discovery,
// battery, errors, the stop sequence and the watch of a running stream.
class TestBleBase : public QObject
{
    Q_OBJECT

private:
    BleWaits savedWaits;

    // The caller keeps ownership and hands the transport a raw pointer, so the result has to stay
    // alive while a device uses it. Only the battery value varies; the "\x50" passed by several
    // tests is 80.
    static std::unique_ptr<FakeBlePeripheral> peripheral(const QByteArray& battery)
    {
        auto p = std::make_unique<FakeBlePeripheral>("Probe-1");
        p->addCharacteristic(BatteryService, BatteryLevel, QLowEnergyCharacteristic::Read, battery);
        p->addCharacteristic(DeviceInformation, ModelNumber, QLowEnergyCharacteristic::Read, "M1");
        p->addCharacteristic(OwnService, OwnCharacteristic, QLowEnergyCharacteristic::Notify);
        return p;
    }

private slots:
    void initTestCase()
    {
        savedWaits = BleWaits::Current();
        DataCounter::setClock([] { return clockMs; });
    }
    void cleanupTestCase() { DataCounter::setClock(nullptr); }
    void cleanup() { BleWaits::Current() = savedWaits; }

    // The first byte is the percentage: 0x57 is 87, 0xC8 is 200 and is cut to 100, and of 0A 63
    // only 0x0A = 10 counts. An empty value gives -1.
    void discoversServicesAndReadsTheBattery_data()
    {
        QTest::addColumn<QByteArray>("battery");
        QTest::addColumn<int>("level");
        QTest::newRow("87 %") << QByteArray::fromHex("57") << 87;
        QTest::newRow("200 reads as 100") << QByteArray::fromHex("C8") << 100;
        QTest::newRow("only the first byte") << QByteArray::fromHex("0A63") << 10;
        QTest::newRow("empty value") << QByteArray() << -1;
    }

    void discoversServicesAndReadsTheBattery()
    {
        QFETCH(QByteArray, battery);
        QFETCH(int, level);
        FakeBleTransport transport;
        auto fake = peripheral(battery);
        transport.addPeripheral(fake.get());
        ConsoleCapture console;
        ProbeDevice device(fake->info());
        QSignalSpy states(&device, &AbstractDevice::connectionStateChanged);
        device.open();
        QCOMPARE(device.connectionState(), AbstractDevice::AWAITING_CONNECTION);
        QCOMPARE(states.count(), 1);
        QTRY_COMPARE(fake->readCount(BatteryLevel), 1);
        // The answer, then the device's handler of it.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::sendPostedEvents();
        QCOMPARE(device.batteryLevel(), level);
        // The battery service is absent from the list: the base handles it itself and passes only
        // the other two on to the device.
        QCOMPARE(device.parsed, QList<QBluetoothUuid>({DeviceInformation, OwnService}));
        QCOMPARE(console.messages("BLE_DEVICE"),
                 QStringList({"<span style=\"color: #3C0\">CONNECTED</span>",
                              "DEVICE DISCOVERY FINISHED"}));
        // Connected only once data flows.
        QCOMPARE(device.connectionState(), AbstractDevice::AWAITING_CONNECTION);
        device.push(5);
        QCOMPARE(device.connectionState(), AbstractDevice::CONNECTED);
    }

    void reportsControllerErrors()
    {
        FakeBleTransport transport;
        auto fake = peripheral("\x50");
        fake->setConnectError(QLowEnergyController::ConnectionError);
        transport.addPeripheral(fake.get());
        ConsoleCapture console;
        ProbeDevice device(fake->info());
        QSignalSpy disconnected(&device, &AbstractDevice::disconnected);
        device.open();
        // wait() counts only signals that arrive while it runs, so this also requires the error to
        // be reported from the event loop and not from inside open().
        QVERIFY(disconnected.wait(TestWaitGuardMs));
        QCOMPARE(device.connectionState(), AbstractDevice::NOT_CONNECTED);
        QCOMPARE(console.messages("BLE_DEVICE"),
                 QStringList({"<span style=\"color: red\">DEVICE ERROR: ConnectionError</span>"}));
    }

    void fallsToNotConnectedWhenTheLinkDrops()
    {
        FakeBleTransport transport;
        auto fake = peripheral("\x50");
        transport.addPeripheral(fake.get());
        ConsoleCapture console;
        ProbeDevice device(fake->info());
        device.open();
        QTRY_VERIFY(fake->isConnected());
        device.push(1);
        QSignalSpy disconnected(&device, &AbstractDevice::disconnected);
        fake->dropLink();
        QVERIFY(disconnected.wait(TestWaitGuardMs));
        QCOMPARE(device.connectionState(), AbstractDevice::NOT_CONNECTED);
        QCOMPARE(console.count("<span style=\"color: #C09\">DISCONNECTED</span>"), 1);
    }

    void stopClosesTheLinkForGood()
    {
        FakeBleTransport transport;
        auto fake = peripheral("\x50");
        transport.addPeripheral(fake.get());
        ConsoleCapture console;
        ProbeDevice device(fake->info());
        device.open();
        QTRY_COMPARE(device.parsed.size(), 2);
        device.push(1);
        QVERIFY(device.stop());
        QCOMPARE(device.innerStops, 1);
        QVERIFY(device.linkOpenAtStop);
        QCOMPARE(device.connectionState(), AbstractDevice::NOT_CONNECTED);
        QTRY_VERIFY(!fake->isConnected());
        device.close();
        QCOMPARE(console.count("CLOSING DEVICE"), 1);
        // A stopped device cannot be opened again: open() leaves the state as it is, and the 20 ms
        // of event loop below give an unwanted reconnection time to show up.
        device.open();
        QCOMPARE(device.connectionState(), AbstractDevice::NOT_CONNECTED);
        QTest::qWait(20);
        QVERIFY(!fake->isConnected());
    }

    void watchStopsADeviceSilentForLongerThanTheGap_data()
    {
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<bool>("stopped");
        // The limit itself is still allowed: 7000 ms of silence goes on, 7001 stops.
        QTest::newRow("just within") << 7000 << false;
        QTest::newRow("one ms more") << 7001 << true;
    }

    void watchStopsADeviceSilentForLongerThanTheGap()
    {
        QFETCH(int, silenceMs);
        QFETCH(bool, stopped);
        BleWaits::Current().watchIntervalMs = 2;
        FakeBleTransport transport;
        ProbeDevice device(QBluetoothDeviceInfo(QBluetoothAddress(quint64(7)), "Probe-7", 0));
        device.startWatch();
        // Moved before the event loop runs, so the very first tick sees the whole silence. In the
        // stopping row watchCalls stays 0, which shows that the gap is checked before
        // innerWatchConnection is called.
        clockMs += silenceMs;
        if (stopped) {
            QTRY_COMPARE(device.innerStops, 1);
            QCOMPARE(device.watchCalls, 0);
        } else {
            QTRY_VERIFY(device.watchCalls >= 3);
            QCOMPARE(device.innerStops, 0);
        }
    }

    void watchReadsTheBatteryEverySixHundredTicks()
    {
        // A zero interval ticks on every turn of the event loop.
        BleWaits::Current().watchIntervalMs = 0;
        FakeBleTransport transport;
        auto fake = peripheral("\x50");
        transport.addPeripheral(fake.get());
        ProbeDevice device(fake->info());
        device.open();
        QTRY_COMPARE(fake->readCount(BatteryLevel), 1);
        // Reads requested before each tick's own battery read.
        QList<int> readsBefore;
        device.onWatch = [&] { readsBefore.append(fake->readCount(BatteryLevel)); };
        device.startWatch();
        QTRY_VERIFY_WITH_TIMEOUT(readsBefore.size() > 600, TestWaitGuardMs);
        // Index 599 is the 600th tick. It still sees 1, the read made on opening, and index 600
        // sees 2, so the extra read follows the callback of tick 600. clockMs stands still
        // meanwhile, so the lack of data does not count as silence.
        QCOMPARE(readsBefore[599], 1);
        QCOMPARE(readsBefore[600], 2);
        // The callback refers to readsBefore, which is destroyed before device, so the device is
        // stopped while the list still exists.
        device.stop();
    }
};

TARVEX_TEST_MAIN(TestBleBase)
#include "tst_blebase.moc"
