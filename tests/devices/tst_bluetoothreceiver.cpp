/*
 * Each test scripts a Bluetooth transport, puts simulated peripherals on it, makes a receiver, and
 * sets signal spies before it starts anything. Searches, connections and releases then advance as
 * the event loop turns, so checks that follow a call directly cover what happens inside that call,
 * and the waiting checks cover what comes later. The tests share the process-wide wait times,
 * which they change through one reference and which are put back after each test. Locals are
 * destroyed in reverse order, so the transport, declared before the receiver, outlives it and the
 * devices it owns.
 */
#include <QBluetoothHostInfo>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "devices/belt/OrvaneDevice.h"
#include "devices/ble/BleWaits.h"
#include "devices/ble/BluetoothReceiver.h"
#include "devices/headset/ZumeloDevice.h"
#include "devices/processing/DeviceProcessor.h"
#include "support/FakeDevice.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/ble/FakeBelt.h"
#include "support/ble/FakeHeadset.h"

using Block = QList<QList<float>>;

namespace {

QBluetoothHostInfo adapter(const QString& name, quint64 address)
{
    QBluetoothHostInfo info;
    info.setName(name);
    info.setAddress(QBluetoothAddress(address));
    return info;
}

// Keeps the order of the list, so a comparison with the result also checks the order in which the
// devices were found.
QStringList namesOf(const QList<AbstractDevice*>& devices)
{
    QStringList names;
    for (AbstractDevice* device : devices)
        names.append(device->name());
    return names;
}

// A device that stays connected after stop() until told to fall.
class LingeringDevice : public FakeDevice
{
public:
    using FakeDevice::FakeDevice;
    // Stands in for the link going down late. The release test calls it from a timer while
    // clearDevices() is still waiting.
    void fall() { setConnected(false); }
};

} // namespace

// The Bluetooth receiver over the scripted transport: one receiver per adapter, the
// search that lists the devices of both families, the connect mode that opens and starts
// the devices of the auto-connect list and ends the scan once they stream, and the
// release of devices while events keep turning.
class TestBluetoothReceiver : public QObject
{
    Q_OBJECT

private:
    // The wait times as they were before the first test. BleWaits::Current() hands out the shared
    // object itself, so a change in one test would otherwise reach the next.
    BleWaits savedWaits;

private slots:
    void initTestCase()
    {
        // The copy has to be taken before the override below, or cleanup() would restore the
        // shortened scan time as if it were the original.
        savedWaits = BleWaits::Current();
        BleWaits::Current().scanTimeoutMs = 300;
    }
    void cleanup()
    {
        // Restores the whole object because tests change scanTimeoutMs and releaseMs. The copy
        // holds the original scan time, so the 300 ms have to be set again afterwards.
        BleWaits::Current() = savedWaits;
        BleWaits::Current().scanTimeoutMs = 300;
    }

    void makesOneReceiverPerAdapter()
    {
        FakeBleTransport transport;
        transport.setAdapters({adapter("hci0", 0x1), adapter("hci1", 0x2)});
        const QList<BluetoothReceiver*> receivers = BluetoothReceiver::Receivers();
        QCOMPARE(receivers.size(), 2);
        QCOMPARE(receivers[0]->description(), QString("hci0"));
        QCOMPARE(receivers[1]->description(), QString("hci1"));
        QVERIFY(receivers[0]->id() != receivers[1]->id());
        // Compares pointers: a second call has to give the same two objects in the same order, not
        // new receivers for the same adapters.
        QCOMPARE(BluetoothReceiver::Receivers(), receivers);
        for (BluetoothReceiver* receiver : receivers) {
            QCOMPARE(receiver->receiverType(), QString("Bluetooth"));
            QCOMPARE(receiver->title(), QString("Bluetooth"));
            QCOMPARE(receiver->capacity(), 8);
            QVERIFY(receiver->isAvailable());
            QVERIFY(!receiver->icon().isNull());
            QVERIFY(!receiver->settingsDialog());
        }
    }

    void showsTheSerialOfAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("serial");
        // The two shortest cases mark the limit: "X(12)" gives the text between the parentheses,
        // while the single character in "X(1)" is too short to count as a serial and the whole
        // name comes back.
        QTest::newRow("two characters") << "X(12)" << "12";
        QTest::newRow("one character") << "X(1)" << "X(1)";
        QTest::newRow("headset") << "Zumelo-8 (0042)" << "0042";
        QTest::newRow("parenthesis first") << "(0042)" << "(0042)";
        // The serial runs from the first opening parenthesis to the last closing one, so the inner
        // pair stays in the result: "A (1) (2)" gives "1) (2".
        QTest::newRow("up to the last )") << "A (1) (2)" << "1) (2";
        QTest::newRow("no parentheses") << "OV2-EEG16-0100" << "OV2-EEG16-0100";
    }

    void showsTheSerialOfAName()
    {
        QFETCH(QString, name);
        QFETCH(QString, serial);
        QCOMPARE(BluetoothReceiver::SerialOfName(name), serial);
    }

    // A search lists what it finds without connecting anything.
    void searchListsTheDevicesOfBothFamilies()
    {
        // Five peripherals are in range and three records are expected; the other two belong to
        // neither device family and must leave no trace in the signals or in the device list.
        FakeBleTransport transport;
        FakeHeadset headset("Zumelo-8 (0042)");
        FakeHeadset lowerCase("zumelo-6 (0007)");
        FakeBelt belt("OV2-EEG21-0007");
        FakeBlePeripheral nameless("");
        FakeBlePeripheral speaker("Speaker-1");
        for (FakeBlePeripheral* p :
             std::initializer_list<FakeBlePeripheral*>{&headset, &lowerCase, &belt, &nameless,
                                                       &speaker})
            transport.addPeripheral(p);
        BluetoothReceiver receiver;
        QSignalSpy started(&receiver, &AbstractReceiver::searchStarted);
        QSignalSpy found(&receiver, &AbstractReceiver::deviceFound);
        QSignalSpy finished(&receiver, &AbstractReceiver::searchFinished);
        receiver.startSearch(false);
        // Checked without turning events, so searchStarted has to be emitted inside startSearch()
        // itself.
        QCOMPARE(started.count(), 1);
        QVERIFY(receiver.isSearching());
        QVERIFY(!receiver.isConnectMode());
        // Turns the event loop until the scan runs out after the 300 ms set for these tests. The
        // records are read after this point, when no more can arrive from this search.
        QVERIFY(finished.wait(TestWaitGuardMs));
        QVERIFY(!receiver.isSearching());

        QList<AbstractDeviceInfo> records;
        for (const QList<QVariant>& args : found)
            records.append(args.first().value<AbstractDeviceInfo>());
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].name, QString("Zumelo-8 (0042)"));
        QCOMPARE(records[0].type, QString("Zumelo"));
        QCOMPARE(records[0].serial, QString("0042"));
        QCOMPARE(records[0].channelCount, 8);
        QCOMPARE(records[0].samplingRate, 125);
        QCOMPARE(records[1].name, QString("zumelo-6 (0007)"));
        QCOMPARE(records[1].channelCount, 6);
        QCOMPARE(records[2].name, QString("OV2-EEG21-0007"));
        QCOMPARE(records[2].type, QString("Orvane"));
        QCOMPARE(records[2].serial, QString("OV2-EEG21-0007"));
        // The record shows 19 channels although the name contains 21. The connect test sends a
        // belt of this name 21 raw lists and likewise gets 19 back from the processor.
        QCOMPARE(records[2].channelCount, 19);
        QCOMPARE(records[2].samplingRate, 250);
        QCOMPARE(records[2].variants, QStringList({"Daltri", "Mini"}));
        QCOMPARE(namesOf(receiver.devices()),
                 QStringList({"Zumelo-8 (0042)", "zumelo-6 (0007)", "OV2-EEG21-0007"}));
        // The receiver is the QObject parent of each device it lists, so devices go when it goes
        // and a test must not delete them on its own account.
        for (AbstractDevice* device : receiver.devices()) {
            QCOMPARE(device->receiverId(), receiver.id());
            QCOMPARE(device->parent(), &receiver);
        }
        QVERIFY(!headset.isConnected());
        QVERIFY(!belt.isConnected());
    }

    // The operator picks a belt with its variant: only it is made, opened and started; a
    // processor takes its blocks; the scan ends once it streams.
    void connectModeStartsThePickedDevices()
    {
        QTemporaryDir dir;
        FakeBleTransport transport;
        FakeHeadset headset("Zumelo-8 (0042)");
        FakeBelt belt("OV2-EEG21-0007");
        transport.addPeripheral(&headset);
        transport.addPeripheral(&belt);
        BluetoothReceiver receiver;
        // Far longer than the test should need, so that the end of the search comes from the
        // streaming belt and not from the scan running out.
        BleWaits::Current().scanTimeoutMs = 20000;
        std::unique_ptr<DeviceProcessor> processor;
        // Connected before the search starts, so that the processor is attached when the device is
        // announced and misses no block. Being declared after the receiver, the processor is also
        // destroyed before the device it reads from.
        connect(&receiver, &AbstractReceiver::deviceAdded, this, [&](QString name) {
            if (receiver.isConnectMode())
                processor = std::make_unique<DeviceProcessor>(receiver.findDevice(name),
                                                              dir.filePath("Devices/"));
        });
        QSignalSpy finished(&receiver, &AbstractReceiver::searchFinished);
        QSignalSpy states(&receiver, &AbstractReceiver::deviceConnectionChanged);
        // The entry is a device name with the variant in brackets. It is written in lower case on
        // purpose: it still has to match "OV2-EEG21-0007", while "Mini" selects the channel set
        // checked below.
        receiver.setAutoConnectableDevices({"ov2-eeg21-0007[Mini]"}, true);
        QVERIFY(receiver.isConnectMode());
        QTRY_VERIFY(belt.streaming());
        QCOMPARE(receiver.devices().size(), 1);
        auto* device = qobject_cast<OrvaneDevice*>(receiver.devices().first());
        QVERIFY(device);
        QCOMPARE(device->variant(), QString("Mini"));
        QCOMPARE(device->channelNames(), OrvaneCatalog::OV_ChanNames21MiniOpt);
        QVERIFY(processor);
        QVERIFY(!headset.isConnected());

        QSignalSpy filtered(processor.get(), &DeviceProcessor::dataReady);
        QList<QList<int>> raw(21, QList<int>({100, 200, 300}));
        // Streaming alone does not end the search; the first frame does. The wait succeeds on a
        // new signal and the count is then 1, which shows that searchFinished had not come
        // earlier.
        belt.send(FakeBelt::eegFrame(raw));
        QVERIFY(finished.wait(TestWaitGuardMs));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!receiver.isSearching());
        QCOMPARE(device->connectionState(), AbstractDevice::CONNECTED);
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.last().at(1).value<AbstractDevice::ConnectionState>(),
                 AbstractDevice::CONNECTED);
        // The block may reach the processor's output later than the search ends, hence the retry.
        // The outer list has one entry per channel: 21 raw lists went in and 19 come out.
        QTRY_COMPARE(filtered.count(), 1);
        QCOMPARE(filtered.first().first().value<Block>().size(), 19);
    }

    // Connecting again while a device streams stops and lets go of it first.
    void connectingAgainReplacesTheStreamingDevices()
    {
        BleWaits::Current().scanTimeoutMs = 20000;
        FakeBleTransport transport;
        FakeBelt belt("EMG-TROV-1085");
        transport.addPeripheral(&belt);
        BluetoothReceiver receiver;
        receiver.setAutoConnectableDevices({"EMG-TROV-1085[EMG]"}, true);
        QTRY_VERIFY(belt.streaming());
        // A QPointer turns null when its object is destroyed, which is how the test sees later
        // that the first device is really gone.
        QPointer<AbstractDevice> first = receiver.devices().first();
        // The device counts as connected once data has come in, so a frame is sent before the
        // state is checked.
        belt.send(FakeBelt::singleChannelFrame(1, QList<int>(32, 5)));
        QTRY_COMPARE(first->connectionState(), AbstractDevice::CONNECTED);

        QSignalSpy removed(&receiver, &AbstractReceiver::deviceRemoved);
        QSignalSpy cleared(&receiver, &AbstractReceiver::devicesCleared);
        // Forgets the packets that started the stream, so the first control packet seen below
        // belongs to the release.
        belt.clearWrites();
        // The release is complete when this returns: the signals are counted and the list is empty
        // with no events turned in between. The new device turns up later, through the event loop.
        receiver.connectAutoConnectable();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().first().toString(), QString("EMG-TROV-1085"));
        QCOMPARE(cleared.count(), 1);
        QVERIFY(!belt.controlPackets().isEmpty());
        QCOMPARE(belt.controlPackets().first().at(0), char(0x02));
        QVERIFY(receiver.devices().isEmpty());
        // A stopped device cannot be reopened: the next search makes a new one.
        QTRY_VERIFY(!first);
        QTRY_COMPARE(receiver.devices().size(), 1);
        QTRY_VERIFY(belt.streaming());
    }

    // A new search while one runs: the old scan's end does not end the new one.
    void aSecondSearchKeepsSearchingUntilItsOwnEnd()
    {
        FakeBleTransport transport;
        FakeHeadset headset("Zumelo-8 (0042)");
        transport.addPeripheral(&headset);
        BluetoothReceiver receiver;
        QSignalSpy started(&receiver, &AbstractReceiver::searchStarted);
        QSignalSpy finished(&receiver, &AbstractReceiver::searchFinished);
        QSignalSpy found(&receiver, &AbstractReceiver::deviceFound);
        // Both calls run before any event is handled, so the second one meets a search that is
        // still active. Each call announces its own start.
        receiver.startSearch(false);
        receiver.startSearch(false);
        QCOMPARE(started.count(), 2);
        // Two scans were started, yet the headset is reported once and ends up once in the device
        // list.
        QTRY_COMPARE(found.count(), 1);
        QVERIFY(receiver.isSearching());
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(TestWaitGuardMs));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!receiver.isSearching());
        QCOMPARE(receiver.devices().size(), 1);
    }

    void searchesNothingWithoutAUsableAdapter_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("powered");
        QTest::newRow("no adapter") << false << true;
        QTest::newRow("powered off") << true << false;
    }

    void searchesNothingWithoutAUsableAdapter()
    {
        QFETCH(bool, valid);
        QFETCH(bool, powered);
        FakeBleTransport transport;
        transport.setAdapterValid(valid);
        transport.setAdapterPowered(powered);
        FakeHeadset headset("Zumelo-8 (0042)");
        transport.addPeripheral(&headset);
        BluetoothReceiver receiver;
        QSignalSpy started(&receiver, &AbstractReceiver::searchStarted);
        // Has to be registered before the call. QtTest fails a test whose expected message never
        // appears, so it is set just for the row that logs it.
        if (!valid)
            QTest::ignoreMessage(QtDebugMsg, "No local BLE device");
        receiver.startSearch(false);
        QCOMPARE(started.count(), 0);
        QVERIFY(!receiver.isSearching());
        // Lets events run for a moment. Without this the list would be empty merely because no
        // discovery had had a chance to arrive.
        QTest::qWait(20);
        QVERIFY(receiver.devices().isEmpty());
    }

    // Release waits for the stopped device to fall to not connected, at most its time, and
    // copes with the device going away or a second removal meanwhile.
    void releaseWaitsForTheDeviceToFall_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("waitsItsTime");
        QTest::newRow("never falls") << "" << true;
        QTest::newRow("falls") << "fall" << false;
        QTest::newRow("destroyed") << "destroy" << false;
        // The nested clearDevices() must neither cut the outer wait short nor announce the removal
        // a second time.
        QTest::newRow("removed again") << "clear" << true;
    }

    void releaseWaitsForTheDeviceToFall()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, waitsItsTime);
        // Where the wait ends early, its time is far longer than any load makes the fall.
        const int releaseMs = waitsItsTime ? 1000 : 60000;
        BleWaits::Current().releaseMs = releaseMs;
        BluetoothReceiver receiver;
        QPointer<LingeringDevice> device = new LingeringDevice("Stubborn", {"O1"}, 250);
        // A block of data brings the device to CONNECTED. Without it there would be no fall to
        // wait for.
        device->push({{1.0f}});
        QCOMPARE(device->connectionState(), AbstractDevice::CONNECTED);
        receiver.addDevice(device, true);
        QSignalSpy removed(&receiver, &AbstractReceiver::deviceRemoved);
        // Fires while clearDevices() below is waiting, which works because that wait keeps turning
        // events. A wait that blocked the thread would never let the rows "falls" and "destroyed"
        // end early.
        QTimer::singleShot(20, &receiver, [&] {
            if (meanwhile == "fall")
                device->fall();
            else if (meanwhile == "destroy")
                delete device.data();
            else if (meanwhile == "clear")
                receiver.clearDevices();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        receiver.clearDevices();
        // Rows that wait have to last the full 1000 ms. Rows that end early have a limit of 60000
        // ms and must be done within 30000, which leaves room for a slow machine.
        if (waitsItsTime)
            QVERIFY(elapsed.elapsed() >= releaseMs);
        else
            QVERIFY(elapsed.elapsed() < releaseMs / 2);
        // One removal in every row, and with the right name even where the device was deleted
        // during the wait.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().first().toString(), QString("Stubborn"));
        QVERIFY(receiver.devices().isEmpty());
        // The receiver also disposes of the device. The retry allows for a deletion that happens
        // once events run again.
        QTRY_VERIFY(!device);
    }
};

TARVEX_TEST_MAIN(TestBluetoothReceiver)
#include "tst_bluetoothreceiver.moc"
