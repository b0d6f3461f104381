/*
 * Exercises the device and receiver base classes and the packet counter through two minimal
 * subclasses that answer with constants and record calls. A test builds its objects, drives them
 * through setters, and reads the outcome from signal spies or from a string list that connected
 * lambdas append to; the list also pins the order of signals. Devices reach a receiver through
 * addDevice(), and their state changes are then relayed by it until they are removed. The counter
 * test swaps the process-wide clock for a variable, so cleanup() resets the clock after each test.
 */
#include <QSignalSpy>
#include <QUuid>
#include <QTest>

#include "devices/AbstractDevice.h"
#include "devices/AbstractReceiver.h"
#include "devices/DataCounter.h"
#include "support/TestMain.h"

namespace {

// The smallest devices and receivers the bases allow; they record what the bases call.
class FakeDevice : public AbstractDevice
{
    Q_OBJECT
public:
    explicit FakeDevice(const QString& deviceName, QObject* parent = nullptr)
        : AbstractDevice(parent)
    {
        // The base constructor takes just the parent, so the name is stored in the base's own
        // member; the serial number, private name and lookup tests depend on it.
        m_name = deviceName;
    }

    void open() override {}
    void close() override {}
    bool start(int) override { return true; }
    // Writes into the same list as FakeReceiver::releaseDevice(), so one comparison shows which of
    // the two the receiver called first.
    bool stop() override
    {
        calls << "stop";
        return true;
    }
    bool hasBattery() override { return true; }
    bool hasImpedance() override { return false; }
    QString deviceType() override { return "Fake"; }
    QString deviceVersion() override { return "1"; }

    // This setter and the three after it pass straight to base members, so a test can put the
    // device into a state without any hardware.
    void setFirmware(int number) { firmwareNumber = number; }
    void setPrivateName(const QString& text) { m_privateName = text; }
    void changeState(ConnectionState state) { setConnectedState(state); }
    void changeConnected(bool on) { setConnected(on); }

    QStringList calls;
};

class FakeReceiver : public AbstractReceiver
{
    Q_OBJECT
public:
    QString receiverType() override { return "Fake"; }
    QString title() override { return "Fake"; }
    QString description() override { return "Fake"; }
    bool isAvailable() override { return true; }
    void startSearch(bool) override {}
    void stopSearch() override {}
    bool isSearching() override { return false; }
    bool isConnectMode() override { return true; }
    int capacity() override { return 4; }
    void connectAutoConnectable() override { ++connectCalls; }
    void releaseDevice(AbstractDevice* device) override
    {
        // The downcast holds because the tests here add FakeDevice objects and nothing else; a
        // receiver test with another device class would need a different way to log.
        static_cast<FakeDevice*>(device)->calls << "release";
    }

    int connectCalls = 0;
};

// Time in milliseconds. It lives at namespace scope because fakeClock() is a free function without
// arguments; the test moves time by assigning here.
qint64 fakeNow = 0;
qint64 fakeClock()
{
    return fakeNow;
}

} // namespace

class TestDeviceBase : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function, also after a failed one. The clock is static, so
    // without the reset later tests would count on a frozen fakeNow.
    void cleanup() { DataCounter::setClock(nullptr); }

    void emitsBlocksAndConnectsOnFirstOne()
    {
        FakeDevice device("Dev");
        QStringList order;
        connect(&device, &AbstractDevice::dataReady, this, [&] { order << "data"; });
        connect(&device, &AbstractDevice::connectionStateChanged, this, [&] { order << "state"; });
        connect(&device, &AbstractDevice::connected, this, [&] { order << "connected"; });

        // A block without channels is dropped: no signal, no change of state.
        device.emitSample({});
        QVERIFY(order.isEmpty());
        QCOMPARE(device.dataCounter()->packets(), 0);

        // Two channels without samples do count as a block. It is passed on and connects the
        // device, with the data signal ahead of the two state signals, yet adds 0 to the counter.
        device.emitSample({{}, {}});
        QCOMPARE(order, QStringList({"data", "state", "connected"}));
        QCOMPARE(device.dataCounter()->packets(), 0);
        QCOMPARE(device.connectionState(), AbstractDevice::CONNECTED);

        // The counter adds samples per channel, so two channels of three samples give 3, not 6.
        // The device is already connected, so "data" is the one new entry.
        device.emitSample({{1, 2, 3}, {4, 5, 6}});
        QCOMPARE(order, QStringList({"data", "state", "connected", "data"}));
        QCOMPARE(device.dataCounter()->packets(), 3);

        // Motion blocks follow the same rule for empty input, but leave the packet counter alone:
        // it stays at 3.
        QSignalSpy motion(&device, &AbstractDevice::accelerometerDataReady);
        device.emitAccelerometerSample({});
        device.emitAccelerometerSample({{1}, {2}, {3}});
        QCOMPARE(motion.count(), 1);
        QCOMPARE(device.dataCounter()->packets(), 3);
    }

    void reportsStateChangesOnce()
    {
        FakeDevice device("Dev");
        QSignalSpy state(&device, &AbstractDevice::connectionStateChanged);
        QSignalSpy up(&device, &AbstractDevice::connected);
        QSignalSpy down(&device, &AbstractDevice::disconnected);
        // A new device is already unconnected, so this changes nothing and must stay silent.
        device.changeConnected(false);
        QCOMPARE(state.count(), 0);
        // An intermediate state is announced as a state change but is neither a connect nor a
        // disconnect.
        device.changeState(AbstractDevice::AWAITING_CONNECTION);
        QCOMPARE(state.count(), 1);
        QCOMPARE(up.count() + down.count(), 0);
        // The repeated true is swallowed. The state signals add up to 3: awaiting, connected,
        // disconnected.
        device.changeConnected(true);
        device.changeConnected(true);
        device.changeConnected(false);
        QCOMPARE(state.count(), 3);
        QCOMPARE(up.count(), 1);
        QCOMPARE(down.count(), 1);
    }

    void clampsBatteryLevelFromAbove()
    {
        FakeDevice device("Dev");
        QSignalSpy spy(&device, &AbstractDevice::batteryLevelUpdated);
        // The level is -1 until one has been reported.
        QCOMPARE(device.batteryLevel(), -1);
        // 150 is cut to 100 and announced; the following 100 equals the stored level and is not;
        // -5 has no lower limit, is stored as it is and announced. That makes two signals.
        device.setBatteryLevel(150);
        device.setBatteryLevel(100);
        device.setBatteryLevel(-5);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy[0][0].toInt(), 100);
        QCOMPARE(device.batteryLevel(), -5);
    }

    // Text in parentheses wins over a dash, and of several dashes the last one counts. Where
    // neither yields a text, as with "x()" or a closing parenthesis ahead of the opening one, the
    // whole name is the serial number.
    void derivesSerialNumberFromName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("serial");
        QTest::newRow("parentheses") << "Headset (A1B2) x" << "A1B2";
        QTest::newRow("parentheses before dash") << "Belt-7 (42)" << "42";
        QTest::newRow("dash") << "Belt-ECG-0815" << "0815";
        QTest::newRow("neither") << "Generator" << "Generator";
        QTest::newRow("closing before opening") << "a)b(c" << "a)b(c";
        QTest::newRow("empty parentheses") << "x()" << "x()";
        QTest::newRow("empty name") << "" << "";
    }

    void derivesSerialNumberFromName()
    {
        QFETCH(QString, name);
        QFETCH(QString, serial);
        FakeDevice device(name);
        QCOMPARE(device.serialNumber(), serial);
    }

    // The number splits at the thousands and the remainder is not padded: 1005 gives 1 and 5,
    // hence "1.5", while 1050 gives "1.50". The two must therefore not be read as decimal
    // fractions.
    void formatsFirmwareVersion_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0.0";
        QTest::newRow("999") << 999 << "0.999";
        QTest::newRow("1005") << 1005 << "1.5";
        QTest::newRow("1050") << 1050 << "1.50";
        QTest::newRow("2012") << 2012 << "2.12";
    }

    void formatsFirmwareVersion()
    {
        QFETCH(int, number);
        QFETCH(QString, text);
        FakeDevice device("Dev");
        device.setFirmware(number);
        QCOMPARE(device.firmwareVersion(), text);
    }

    void fallsBackToNameForPrivateName()
    {
        FakeDevice device("Dev");
        QCOMPARE(device.privateName(), QString("Dev"));
        device.setPrivateName("ZM-0012");
        QCOMPARE(device.privateName(), QString("ZM-0012"));
    }

    void measuresDataRateOverWindow()
    {
        DataCounter::setClock(fakeClock);
        DataCounter counter;
        // The clock is set before reset(), which takes the present as its starting time.
        fakeNow = 10000;
        counter.reset(1000);
        QCOMPARE(counter.intervalMS(), 1000);
        QCOMPARE(counter.dataRate(), 0.0);
        counter.addFrame(0);
        QCOMPARE(counter.packets(), 0);
        counter.addFrame(50);
        QCOMPARE(counter.dataRate(), 0.0);   // no time has passed yet
        // At 11000 the window of 1000 ms still includes the block from 10000, so 50 + 100 samples
        // over 1000 ms give 150 per second. The last timestamp stays at 10500, the time of the
        // block and not of the query.
        fakeNow = 10500;
        counter.addFrame(100);
        fakeNow = 11000;
        QCOMPARE(counter.dataRate(), 150.0);
        QCOMPARE(counter.lastDataTimestamp(), qint64(10500));
        fakeNow = 11200;   // the first block left the window
        // The divisor is the age of the oldest block still in the window: 11200 - 10500 = 700 ms.
        // The total of 150 packets is not affected by the window.
        QCOMPARE(counter.dataRate(), 100 * 1000.0 / 700);
        QCOMPARE(counter.packets(), 150);

        // A negative interval keeps the old one, while the counts start again and the last
        // timestamp becomes the present, 11200. The lost and bad-link counts read -1 rather than 0
        // after a reset.
        counter.reset(-1);
        QCOMPARE(counter.intervalMS(), 1000);
        QCOMPARE(counter.dataRate(), 0.0);
        QCOMPARE(counter.packets(), 0);
        QCOMPARE(counter.lastDataTimestamp(), qint64(11200));
        QCOMPARE(counter.lostPacketCount, -1);
        QCOMPARE(counter.badLinkPacketCount, -1);
    }

    void addsAndRelaysDevices()
    {
        FakeReceiver receiver;
        QVERIFY(QUuid::fromString(receiver.id()).isNull() == false);
        QVERIFY(receiver.id().startsWith('{'));
        FakeDevice device("Belt-1 (B1)");
        QSignalSpy added(&receiver, &AbstractReceiver::deviceAdded);
        QSignalSpy changed(&receiver, &AbstractReceiver::devicesChanged);
        QSignalSpy relayed(&receiver, &AbstractReceiver::deviceConnectionChanged);

        // A null pointer and a second add of the same device are both ignored: one entry, one
        // signal of each kind.
        receiver.addDevice(nullptr, true);
        receiver.addDevice(&device, true);
        receiver.addDevice(&device, true);
        QCOMPARE(receiver.devices().size(), 1);
        QCOMPARE(device.receiverId(), receiver.id());
        QCOMPARE(added.count(), 1);
        QCOMPARE(added[0][0].toString(), QString("Belt-1 (B1)"));
        QCOMPARE(changed.count(), 1);

        device.changeState(AbstractDevice::AWAITING_CONNECTION);
        QCOMPARE(relayed.count(), 1);
        QCOMPARE(relayed[0][1].value<AbstractDevice::ConnectionState>(),
                 AbstractDevice::AWAITING_CONNECTION);

        // Removing a device the receiver does not hold must neither stop it nor announce anything.
        FakeDevice stranger("Other");
        QSignalSpy removed(&receiver, &AbstractReceiver::deviceRemoved);
        receiver.removeDevice(&stranger, true);
        QCOMPARE(removed.count(), 0);
        QVERIFY(stranger.calls.isEmpty());

        receiver.removeDevice(&device, true);
        // The device is stopped before it is released.
        QCOMPARE(device.calls, QStringList({"stop", "release"}));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(changed.count(), 2);
        QVERIFY(receiver.devices().isEmpty());
        // The relay ends with the removal: this change reaches the device's own listeners, but the
        // count stays at 1.
        device.changeConnected(true);
        QCOMPARE(relayed.count(), 1);
    }

    void clearsAndForgetsDevices()
    {
        FakeReceiver receiver;
        // The receiver is the parent and deletes what is left of these. Deleting b by hand shows
        // that the list drops a device that is destroyed without removeDevice().
        auto* a = new FakeDevice("A", &receiver);
        auto* b = new FakeDevice("B", &receiver);
        auto* c = new FakeDevice("C", &receiver);
        receiver.addDevice(a, false);
        receiver.addDevice(b, false);
        receiver.addDevice(c, false);
        delete b;
        QCOMPARE(receiver.devices(), QList<AbstractDevice*>({a, c}));

        QStringList order;
        connect(&receiver, &AbstractReceiver::deviceRemoved, this, [&] { order << "removed"; });
        connect(&receiver, &AbstractReceiver::devicesCleared, this, [&] { order << "cleared"; });
        connect(&receiver, &AbstractReceiver::devicesChanged, this, [&] { order << "changed"; });
        receiver.clearDevices();
        // One "removed" for each remaining device, then a single "cleared" and a single "changed"
        // for the whole operation.
        QCOMPARE(order, QStringList({"removed", "removed", "cleared", "changed"}));
        QVERIFY(receiver.devices().isEmpty());
    }

    void findsDevicesByBaseName()
    {
        FakeReceiver receiver;
        FakeDevice belt("Orvane-ECG 12");
        FakeDevice headset("Headset");
        headset.setPrivateName("ZM-77");
        receiver.addDevice(&belt, false);
        receiver.addDevice(&headset, false);
        // The variant in brackets is cut off first, and the rest may be shorter than the device's
        // name. Case counts, so "orvane" finds nothing. An empty rest finds nothing either, though
        // as a plain substring it would fit any name.
        QCOMPARE(receiver.findDevice("Orvane-ECG[EMG]"), &belt);
        QCOMPARE(receiver.findDevice("ZM-77"), &headset);
        QCOMPARE(receiver.findDevice("orvane"), nullptr);
        QCOMPARE(receiver.findDevice(""), nullptr);
        QCOMPARE(receiver.findDevice("[EMG]"), nullptr);
    }

    void keepsSortedAutoConnectList()
    {
        FakeReceiver receiver;
        QSignalSpy spy(&receiver, &AbstractReceiver::autoConnectableDevicesChanged);
        // With an empty list there is nothing to connect, so the subclass is not called.
        receiver.reconnect();
        QCOMPARE(receiver.connectCalls, 0);
        QCOMPARE(spy.count(), 0);

        // The flag decides whether storing the list also connects: false leaves the call count at
        // 0, true further down raises it from 1 to 2.
        receiver.setAutoConnectableDevices({"b", "A", "a"}, false);
        QCOMPARE(receiver.autoConnectableDevices(), QStringList({"A", "a", "b"}));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(receiver.connectCalls, 0);
        receiver.reconnect();
        QCOMPARE(receiver.connectCalls, 1);

        receiver.setAutoConnectableDevices({"Belt-1[ECG]", "Headset"}, true);
        QCOMPARE(receiver.connectCalls, 2);
        // Entries are compared without their bracketed variant and regardless of case, and either
        // of two names may match. A partial name such as "Belt" does not.
        QCOMPARE(receiver.indexOfAutoConnectable("belt-1"), 0);
        QCOMPARE(receiver.indexOfAutoConnectable("x", "HEADSET"), 1);
        QCOMPARE(receiver.indexOfAutoConnectable("Belt"), -1);
        QCOMPARE(AbstractReceiver::IndexOfDeviceEntry({"N1[a]", "n2"}, "N2", ""), 1);

        QSignalSpy switched(&receiver, &AbstractReceiver::autoConnectableChanged);
        // The switch starts off, so of these three calls just the middle one is a change.
        receiver.setAutoConnectable(false);
        receiver.setAutoConnectable(true);
        receiver.setAutoConnectable(true);
        QCOMPARE(switched.count(), 1);
    }

    void carriesDeviceInfoThroughQueuedSignals()
    {
        FakeReceiver receiver;
        AbstractDeviceInfo received;
        // A queued connection copies its argument through Qt's meta-type system, so this delivers
        // nothing unless the type is registered. QTRY_COMPARE runs the event loop that hands it
        // over.
        connect(&receiver, &AbstractReceiver::deviceFound, this,
                [&](AbstractDeviceInfo info) { received = info; }, Qt::QueuedConnection);
        AbstractDeviceInfo info;
        info.name = "Replay";
        info.type = "edf";
        info.serial = "File";
        info.channelCount = 8;
        info.variants = {"a"};
        emit receiver.deviceFound(info);
        QTRY_COMPARE(received, info);
        QVERIFY(QMetaType::fromName("AbstractDeviceInfo").isValid());
    }
};

TARVEX_TEST_MAIN(TestDeviceBase)
#include "tst_devicebase.moc"
