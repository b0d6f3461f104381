/*
 * Runs the dongle receiver through its public interface while scripted dongles play the hardware.
 * A test adds FakeDongle objects, whose port entries go into a shared list that the receiver gets
 * through the DonglePorts lister. It then lets Qt handle events until links or devices appear.
 * From there it either calls the receiver or sends replies from a dongle, and compares signal
 * spies, device state and the commands the dongle recorded. The port list, the dongles and the
 * global DongleWaits are shared between tests, so they are set up and emptied around each one. A
 * receiver is a local of its test and is destroyed before the dongles it talks to.
 */
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidgetAction>

#include <map>
#include <memory>
#include <vector>

#include "devices/DataCounter.h"
#include "devices/dongle/DonglePorts.h"
#include "devices/dongle/DongleWaits.h"
#include "devices/dongle/Grid3x6Receiver.h"
#include "devices/dongle/NodeDevice.h"
#include "devices/dongle/Settings3x6.h"
#include "devices/dongle/VideDeve.h"
#include "devices/dongle/VideDeveUpdaterWidget.h"
#include "devices/processing/DeviceProcessor.h"
#include "support/FakeDongle.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/ble/FakeBelt.h"
#include "widgets/theme/StyleHelper.h"

using Block = QList<QList<float>>;

namespace {

// The names are not in ascending order. Dealt out as listed, two dongles would get 1003 and 1002,
// and 1001; the spreading test expects 1001 and 1003, and 1002, so it also checks that the
// receiver sorts first.
const QStringList ThreeSensors = {"EMG-TROV-1003", "EMG-TROV-1001", "EMG-TROV-1002"};

QStringList sensors(int count)
{
    QStringList names;
    // Counts from 1, so sensors(9) gives EMG-TROV-1001 to EMG-TROV-1009, and sensors(0) gives an
    // empty list.
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("EMG-TROV-%1").arg(1000 + i);
    return names;
}

NodeDevice* node(Grid3x6Receiver& receiver, const QString& name)
{
    // The result is null both when no device was found and when the device is not a NodeDevice, so
    // a test checks it before relying on it.
    return qobject_cast<NodeDevice*>(receiver.findDevice(name));
}

int connectedCount(Grid3x6Receiver& receiver)
{
    int count = 0;
    // The comparison is a bool that adds 0 or 1, so devices that are still awaiting their
    // connection do not count.
    for (AbstractDevice* device : receiver.devices())
        count += device->connectionState() == AbstractDevice::CONNECTED;
    return count;
}

QStringList rawCommands(const FakeDongle& dongle)
{
    // Filtering keeps order and repeats, which the blink sequence needs. The anchor limits it to
    // commands that start with raw=, leaving out polls and connects sent in between.
    return dongle.commands().filter(QRegularExpression("^raw="));
}

} // namespace

// The dongle receiver over scripted dongles on pseudo-terminals: probing the USB ports,
// spreading the wanted devices over the dongles, node devices and what the links report
// of them, switching off, clearing, the status table, icon and menu, and a stream of
// node devices into processors.
class TestDongleReceiver : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Copy of the global waits as they were before the first test. Every init starts from it, so a
    // value changed inside one test does not reach the next.
    DongleWaits savedWaits;
    // What the lister hands out. It is read anew at each call, so a dongle added after the
    // receiver was made turns up at a later scan.
    QList<SerialPortEntry> ports;
    // Held by pointer so that a dongle keeps its address while the vector grows; the raw pointers
    // given to the tests stay valid until cleanup.
    std::vector<std::unique_ptr<FakeDongle>> dongles;
    // Not reset between tests: it numbers the settings files, so no receiver reads what an earlier
    // one saved.
    int receivers = 0;

    FakeDongle* addDongle(const QString& serial, const QStringList& inRange = ThreeSensors,
                          const QString& description = "USB Serial")
    {
        auto dongle = std::make_unique<FakeDongle>(serial);
        dongle->setInRange(inRange);
        // The port name has to be taken before the move below, which leaves the local pointer
        // null. For the same reason the return value comes from the vector.
        ports.append({dongle->portName(), description, "FTDI"});
        dongles.push_back(std::move(dongle));
        return dongles.back().get();
    }

    std::unique_ptr<Grid3x6Receiver> makeReceiver()
    {
        // The counter is raised before use, so the first receiver gets grid-1.xml in the temporary
        // directory. The directory outlives the receivers because it belongs to the test object.
        return std::make_unique<Grid3x6Receiver>(
            nullptr, dir.filePath(QStringLiteral("grid-%1.xml").arg(++receivers)));
    }

    FakeDongle* dongleOf(const VideDeve* link) const
    {
        // Link and dongle know nothing of each other except the port name, so that is the key.
        // Going by it keeps the tests right even if the links come up in another order than the
        // dongles were added. No match gives null.
        for (const auto& dongle : dongles) {
            if (dongle->portName() == link->portName())
                return dongle.get();
        }
        return nullptr;
    }

    // A receiver with that many dongles recognised, all answering.
    std::unique_ptr<Grid3x6Receiver> withDongles(int count)
    {
        // The index becomes the last digit of the serial: two dongles are 240510 and 240511.
        for (int i = 0; i < count; ++i)
            addDongle(QStringLiteral("24051%1").arg(i));
        auto receiver = makeReceiver();
        // A timeout is reported as null because QVERIFY leaves by a plain return, which a function
        // with a result cannot use. That is why callers check the receiver at once.
        if (!QTest::qWaitFor([&] { return receiver->links().size() == count; }, TestWaitGuardMs))
            return nullptr;
        return receiver;
    }

    // Spreads the names over the dongles and waits until that many devices are connected.
    static bool connectDevices(Grid3x6Receiver& receiver, const QStringList& names, int connected)
    {
        receiver.setAutoConnectableDevices(names, true);
        // The count must match exactly, so the caller passes what the dongles can really hold:
        // nine names over two dongles are awaited as 8, and waiting for 9 would run into the
        // timeout.
        return QTest::qWaitFor([&] { return connectedCount(receiver) == connected; },
                               TestWaitGuardMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The signal spies on dataReady need the type registered to record its argument, which a
        // test later reads back as a Block.
        qRegisterMetaType<Block>();
        savedWaits = DongleWaits::Current();
        // The lambda holds a pointer to this test object, so it has to be taken out again in
        // cleanupTestCase before the object goes.
        DonglePorts::SetLister([this] { return ports; });
    }
    void init()
    {
        DongleWaits& waits = DongleWaits::Current();
        // The whole set is put back first and then shortened, and this happens before the test
        // builds its receiver. A new wait that is not listed here keeps its normal value.
        waits = savedWaits;
        waits.scanIntervalMs = 40;
        waits.pollIntervalMs = 50;
        // Much longer than the other steps on purpose of measurement: the spreading test looks for
        // a gap of at least 150 ms, and the clearing test needs time to act before the second
        // dongle's turn.
        waits.spreadStepMs = 200;
        waits.clearStepMs = 40;
        waits.blinkStepMs = 2;
        waits.statusRefreshMs = 20;
    }
    void cleanup()
    {
        // Runs after the test function has returned, also after a failed check and after each data
        // row. Ports and dongles are emptied together, since an entry left behind would name a
        // port whose dongle is gone.
        ports.clear();
        dongles.clear();
    }
    void cleanupTestCase()
    {
        // Replaces the lambda that captured this object, so that nothing can call it once the
        // object has been destroyed.
        DonglePorts::SetLister({});
        DongleWaits::Current() = savedWaits;
    }

    // Only USB ports are probed; a port answers or is probed again at the next scan; each
    // recognised dongle adds four devices of capacity.
    void recognisesTheDonglesThatAnswer()
    {
        // Made before any dongle exists, so the checks that follow see the state with no links,
        // and the dongles have to be found by a repeated scan rather than the first one.
        auto receiver = makeReceiver();
        QCOMPARE(receiver->title(), QString("Grid3x0"));
        QCOMPARE(receiver->receiverType(), QString("Grid3x6"));
        QCOMPARE(receiver->description(), QString("Grid3x6 dongles connected: 0"));
        QVERIFY(!receiver->isAvailable());
        QCOMPARE(receiver->capacity(), 0);
        QVERIFY(receiver->icon().isNull());

        FakeDongle* answering = addDongle("240510");
        FakeDongle* silent = addDongle("240511");
        silent->setAnswering(false);
        FakeDongle* notUsb = addDongle("240512", {}, "Communications Port");
        // Both spies exist before the next line starts handling events, so the signals of the
        // first link cannot be missed and exactly one of each is expected.
        QSignalSpy titles(receiver.get(), &Grid3x6Receiver::titleChanged);
        QSignalSpy capacity(receiver.get(), &Grid3x6Receiver::capacityUpdated);
        QTRY_COMPARE(receiver->links().size(), 1);
        // A slow answer may be probed once more by the next scan, but a linked port never.
        const qsizetype probedBeforeLink = answering->commands().count("videdeve");
        // Starting point for the wait further down, because the silent port may have been probed
        // several times before the other one was linked.
        const qsizetype silentAtLink = silent->commands().count("videdeve");
        QVERIFY(probedBeforeLink >= 1);
        QCOMPARE(receiver->links().first()->portName(), answering->portName());
        QCOMPARE(receiver->title(), QString("Grid3x1"));
        QCOMPARE(receiver->description(), QString("Grid3x6 dongles connected: 1"));
        QCOMPARE(receiver->capacity(), 4);
        QVERIFY(receiver->isAvailable());
        QVERIFY(!receiver->icon().isNull());
        QCOMPARE(titles.count(), 1);
        QCOMPARE(capacity.count(), 1);
        // Two more probes of the silent port prove that scanning went on after the link. Only then
        // does an unchanged count on the linked port, and no command on the third one, mean
        // anything.
        QTRY_VERIFY(silent->commands().count("videdeve") >= silentAtLink + 2);
        QCOMPARE(answering->commands().count("videdeve"), probedBeforeLink);
        QVERIFY(notUsb->commands().isEmpty());

        silent->setAnswering(true);
        QTRY_COMPARE(receiver->links().size(), 2);
        QCOMPARE(receiver->title(), QString("Grid3x2"));
        QCOMPARE(receiver->donglePorts(),
                 QStringList({answering->portName(), silent->portName()}));
    }

    void recognisesAnAnswerInTwoReads()
    {
        // Keeps a second scan out of the test. It would send the probe command again and make the
        // dongle repeat the first half of its answer.
        DongleWaits::Current().scanIntervalMs = 60000;
        FakeDongle* dongle = addDongle("240510");
        dongle->setAnswering(false);
        // The dongle's own answer is switched off, so this handler alone replies, and with the
        // first half only.
        connect(dongle, &FakeDongle::commandReceived, this, [dongle](const QString& command) {
            if (command == "videdeve")
                dongle->sendRaw("{rovovo");
        });
        auto receiver = makeReceiver();
        // Looked up straight after construction, before events are handled: the first scan is
        // expected to have opened its port by then, as a child of the receiver.
        QSerialPort* probe = receiver->findChild<QSerialPort*>();
        QVERIFY(probe);
        QSignalSpy arrived(probe, &QSerialPort::readyRead);
        QVERIFY(arrived.wait(TestWaitGuardMs));
        // Nothing left to read means the receiver has taken the first half. Sent earlier, the
        // second half could arrive in the same read and the test would no longer cover a split
        // answer.
        QTRY_COMPARE(probe->bytesAvailable(), qint64(0));
        QVERIFY(receiver->links().isEmpty());
        // Completes the text to {rovovoruroz}. The receiver must have kept the first half, as the
        // dongle does not send it again.
        dongle->sendRaw("ruroz}");
        QTRY_COMPARE(receiver->links().size(), 1);
    }

    // Wanted A, B, C over two dongles: the first gets A and C, the second B, one spreading
    // step later; the devices come with their links and slots, and the search ends once
    // all of them are connected.
    void spreadsTheWantedDevicesRoundRobin()
    {
        auto receiver = withDongles(2);
        QVERIFY(receiver);
        FakeDongle* first = dongleOf(receiver->links()[0]);
        FakeDongle* second = dongleOf(receiver->links()[1]);
        QElapsedTimer clock;
        clock.start();
        std::map<FakeDongle*, qint64> sent;
        for (FakeDongle* dongle : {first, second}) {
            // The dongle is captured by value because the loop variable changes; the clock and the
            // map are shared by reference. The time noted is when the command reaches the dongle,
            // not when the receiver decides to send it.
            connect(dongle, &FakeDongle::commandReceived, this, [&, dongle](const QString& c) {
                if (c.startsWith("connect:"))
                    sent[dongle] = clock.elapsed();
            });
        }
        QSignalSpy added(receiver.get(), &Grid3x6Receiver::deviceAdded);
        QSignalSpy finished(receiver.get(), &Grid3x6Receiver::searchFinished);
        QVERIFY(connectDevices(*receiver, ThreeSensors, 3));
        QVERIFY(receiver->isConnectMode());
        QCOMPARE(first->connectList(), QStringList({"EMG-TROV-1001", "EMG-TROV-1003"}));
        QCOMPARE(second->connectList(), QStringList({"EMG-TROV-1002"}));
        // The step is 200 ms, and the 50 ms of slack allow for the first command arriving late.
        // The two at() calls cannot miss, since the lists compared above show that both dongles
        // got a connect command.
        QVERIFY2(sent.at(second) - sent.at(first) >= 150,
                 qPrintable(QString::number(sent.at(second) - sent.at(first))));
        QCOMPARE(added.count(), 3);
        // Slots count from 0 within a link. Sensor 1003 is the second name on the first dongle and
        // so has slot 1, while 1001 and 1002 each come first on theirs.
        const QList<std::tuple<QString, VideDeve*, int>> expected = {
            {"EMG-TROV-1001", receiver->links()[0], 0},
            {"EMG-TROV-1002", receiver->links()[1], 0},
            {"EMG-TROV-1003", receiver->links()[0], 1}};
        for (const auto& [name, link, slot] : expected) {
            NodeDevice* device = node(*receiver, name);
            QVERIFY2(device, qPrintable(name));
            QCOMPARE(device->link(), link);
            QCOMPARE(device->parent(), link);
            QCOMPARE(device->slot(), slot);
            QCOMPARE(device->receiverId(), receiver->id());
        }
        // Needs a wait of its own: the third device may be connected a moment before the receiver
        // ends the search.
        QTRY_VERIFY(!receiver->isSearching());
        QVERIFY(finished.count() >= 1);
    }

    // Nine wanted devices and two dongles: eight are sent, so the search never ends.
    void sendsFourDevicesAtMostToADongle()
    {
        auto receiver = withDongles(2);
        QVERIFY(receiver);
        // All nine names are within range of both dongles, so the limit of four is the only thing
        // that can hold the ninth back.
        for (const auto& dongle : dongles)
            dongle->setInRange(sensors(9));
        QVERIFY(connectDevices(*receiver, sensors(9), 8));
        QCOMPARE(dongleOf(receiver->links()[0])->connectList(),
                 QStringList({"EMG-TROV-1001", "EMG-TROV-1003", "EMG-TROV-1005", "EMG-TROV-1007"}));
        QCOMPARE(dongleOf(receiver->links()[1])->connectList(),
                 QStringList({"EMG-TROV-1002", "EMG-TROV-1004", "EMG-TROV-1006", "EMG-TROV-1008"}));
        QVERIFY(receiver->isSearching());
        QVERIFY(!receiver->findDevice("EMG-TROV-1009"));
    }

    // The variant of the wanted entry names the device's sensors; a later connect reply
    // finds the same device on the same slot.
    void makesOneDeviceForItsConnectReplies()
    {
        auto receiver = withDongles(1);
        QVERIFY(receiver);
        FakeDongle* dongle = dongleOf(receiver->links()[0]);
        dongle->setInRange({"EMG-TROV-1234"});
        QSignalSpy added(receiver.get(), &Grid3x6Receiver::deviceAdded);
        // The wanted entry carries the variant in brackets, but the dongle knows the plain name.
        // The device appears only if the receiver splits the entry and sends the part before the
        // bracket.
        QVERIFY(connectDevices(*receiver, {"EMG-TROV-1234[eEMGXYZg]"}, 1));
        NodeDevice* device = node(*receiver, "EMG-TROV-1234");
        QVERIFY(device);
        QCOMPARE(device->name(), QString("EMG-TROV-1234"));
        QCOMPARE(device->privateName(), QString("EMG-TROV-1234"));
        QCOMPARE(device->variant(), QString("eEMGXYZg"));
        QVERIFY(device->hasAccelerometer());
        QVERIFY(device->hasGyros());
        QVERIFY(device->hasBattery());
        QVERIFY(!device->hasImpedance());
        QCOMPARE(device->deviceType(), QString("Node"));
        QCOMPARE(device->deviceVersion(), QString("1"));
        QCOMPARE(device->variants(),
                 QList<QString>({"eEMG", "EMG", "ECG", "eEMGXYZ", "EMGXYZ"}));
        QCOMPARE(device->samplingRate(), 100.0f);
        QCOMPARE(device->dataCounter()->lostPacketCount, 0);
        QCOMPARE(device->dataCounter()->badLinkPacketCount, 0);
        QCOMPARE(device->slot(), 0);

        QSignalSpy lost(receiver.get(), &Grid3x6Receiver::deviceConnectionChanged);
        // Sent without a command before it, as a dongle would report a loss. The device stays in
        // place and goes back to waiting, and the search starts again.
        dongle->reply("lost=EMG-TROV-1234");
        QTRY_COMPARE(device->connectionState(), AbstractDevice::AWAITING_CONNECTION);
        QVERIFY(receiver->isSearching());
        dongle->reply("c=EMG-TROV-1234");
        QTRY_COMPARE(device->connectionState(), AbstractDevice::CONNECTED);
        QCOMPARE(node(*receiver, "EMG-TROV-1234"), device);
        QCOMPARE(device->slot(), 0);
        QCOMPARE(added.count(), 1);
        QCOMPARE(receiver->devices().size(), 1);
        QTRY_VERIFY(!receiver->isSearching());
        // One change for the loss and one for the return. The spy was made after the first
        // connection, which is therefore not counted.
        QCOMPARE(lost.count(), 2);
    }

    // Battery levels, packet counters, lost devices, a restarted dongle and reports of
    // devices the receiver does not hold.
    void relaysWhatTheLinksReport()
    {
        auto receiver = withDongles(1);
        QVERIFY(receiver);
        FakeDongle* dongle = dongleOf(receiver->links()[0]);
        // The link's own battery poll gets the same answer.
        dongle->setBatteries("64");
        QVERIFY(connectDevices(*receiver, {"EMG-TROV-1001"}, 1));
        NodeDevice* device = node(*receiver, "EMG-TROV-1001");
        QSignalSpy blocks(device, &AbstractDevice::dataReady);
        dongle->reply("battery=64");
        QTRY_COMPARE(device->batteryLevel(), 64);
        dongle->sendFrame(0, FakeBelt::singleChannelFrame(1, QList<int>(32, 10)), 5);
        // The last argument goes from 5 to 7, so one value is missing and the counter becomes 1.
        // Starting at 5 is not taken as a loss.
        dongle->sendFrame(0, FakeBelt::singleChannelFrame(2, QList<int>(32, 10)), 7);
        QTRY_COMPARE(blocks.count(), 2);
        QCOMPARE(device->dataCounter()->badLinkPacketCount, 1);
        QCOMPARE(blocks.first().first().value<Block>().first().size(), 32);

        dongle->reply("lost=EMG-TROV-9999");
        // Sensor 1002 is in range but not wanted, so its connect reply must not create a device.
        dongle->reply("c=EMG-TROV-1002");
        // Without this the connect command from the first connection would satisfy the check
        // below.
        dongle->clearCommands();
        // Replies arrive in order, so once the new connect command is seen, the two reports before
        // it have been handled too and the device count can be checked. The device keeps its
        // connected state through the restart.
        dongle->reply("VideDeve");
        QTRY_VERIFY(dongle->commands().contains("connect:EMG-TROV-1001;"));
        QCOMPARE(receiver->devices().size(), 1);
        QCOMPARE(device->connectionState(), AbstractDevice::CONNECTED);
    }

    // A dongle and an EMG sensor on each of two dongles, a third sensor beside the first:
    // every sensor streams into its own processor.
    void streamsIntoProcessorsRoundRobin()
    {
        auto receiver = withDongles(2);
        QVERIFY(receiver);
        QTemporaryDir devicesDir;
        std::map<QString, std::unique_ptr<DeviceProcessor>> processors;
        // The processor is built inside the signal, which relies on the receiver already finding
        // the device by name when it announces it.
        connect(receiver.get(), &Grid3x6Receiver::deviceAdded, this, [&](QString name) {
            if (receiver->isConnectMode())
                processors[name] = std::make_unique<DeviceProcessor>(receiver->findDevice(name),
                                                                     devicesDir.path() + "/");
        });
        QVERIFY(connectDevices(*receiver, ThreeSensors, 3));
        QCOMPARE(processors.size(), size_t(3));
        std::map<QString, std::unique_ptr<QSignalSpy>> blocks;
        for (const auto& [name, processor] : processors)
            blocks[name] =
                std::make_unique<QSignalSpy>(processor.get(), &DeviceProcessor::dataReady);
        FakeDongle* first = dongleOf(receiver->links()[0]);
        FakeDongle* second = dongleOf(receiver->links()[1]);
        const int frames = 12;
        for (int f = 0; f < frames; ++f) {
            first->sendFrame(0, FakeBelt::singleChannelFrame(f, QList<int>(32, 100)), f);
            second->sendFrame(0, FakeBelt::singleChannelFrame(f, QList<int>(32, 200)), f);
            // Every second round also feeds slot 1 of the first dongle: f = 0, 2, ... 10 gives six
            // frames. Their last argument f / 2 runs 0 to 5 without a gap, so no bad link is
            // expected although the number inside the frame jumps by two.
            if (f % 2 == 0)
                first->sendFrame(1, FakeBelt::singleChannelFrame(f, QList<int>(32, 300)), f / 2);
        }
        QTRY_COMPARE(blocks.at("EMG-TROV-1001")->count(), frames);
        QTRY_COMPARE(blocks.at("EMG-TROV-1002")->count(), frames);
        QTRY_COMPARE(blocks.at("EMG-TROV-1003")->count(), frames / 2);
        for (const QString& name : ThreeSensors) {
            // packets() counts samples here, not frames: 12 frames of 32 make 384, and the 6
            // frames of sensor 1003 make 192.
            QCOMPARE(receiver->findDevice(name)->dataCounter()->packets(),
                     32 * (name == "EMG-TROV-1003" ? frames / 2 : frames));
            QCOMPARE(receiver->findDevice(name)->dataCounter()->badLinkPacketCount, 0);
        }
        // The processors were built on the receiver's devices, so they go while those devices
        // still exist.
        processors.clear();
    }

    // A dongle that goes away takes its devices with it; the others stay.
    void dropsADongleThatGoesAway()
    {
        auto receiver = withDongles(2);
        QVERIFY(receiver);
        QVERIFY(connectDevices(*receiver, ThreeSensors, 3));
        QSignalSpy removed(receiver.get(), &Grid3x6Receiver::deviceRemoved);
        // Turns null when the object is destroyed. The device is a child of its link, and its
        // deletion may come later than the removal signal, hence the wait further down.
        QPointer<AbstractDevice> gone = receiver->findDevice("EMG-TROV-1002");
        // The second dongle holds just sensor 1002 of the three, which is why one removal is
        // expected.
        dongleOf(receiver->links()[1])->hangUp();
        QTRY_COMPARE(receiver->links().size(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().first().toString(), QString("EMG-TROV-1002"));
        QCOMPARE(receiver->title(), QString("Grid3x1"));
        QTRY_VERIFY(!gone);
        QVERIFY(receiver->findDevice("EMG-TROV-1001"));
        QVERIFY(receiver->findDevice("EMG-TROV-1003"));
        // Sensor 1002 is still wanted but has no device any more, so the search is on again.
        QVERIFY(receiver->isSearching());
    }

    // Switched off, the receiver lets its dongles go without announcing each device, so the
    // ports are free for the flashing tool; switched on, it finds them again.
    void switchedOffFreesThePorts()
    {
        auto receiver = withDongles(1);
        QVERIFY(receiver);
        FakeDongle* dongle = dongleOf(receiver->links()[0]);
        QVERIFY(connectDevices(*receiver, {"EMG-TROV-1001"}, 1));
        QSignalSpy removed(receiver.get(), &Grid3x6Receiver::deviceRemoved);
        QSignalSpy titles(receiver.get(), &Grid3x6Receiver::titleChanged);
        dongle->clearCommands();
        receiver->setEnabled(false);
        // Checked without handling events in between: the title and the device list have to change
        // within setEnabled itself. The stop command does need a wait, as it travels to the
        // dongle.
        QCOMPARE(titles.count(), 1);
        QCOMPARE(receiver->title(), QString("Grid3x0"));
        QVERIFY(receiver->devices().isEmpty());
        QCOMPARE(removed.count(), 0);
        QTRY_VERIFY(dongle->commands().contains("stop"));
        QString error;
        // QSerialPort takes a port exclusively, so opening it here works only if the receiver has
        // let go of it.
        std::unique_ptr<QSerialPort> tool(DonglePorts::Open(dongle->portName(), nullptr, &error));
        QVERIFY2(tool, qPrintable(error));
        // Closes the port again; held open, it would keep the receiver from finding the dongle
        // once it is switched on.
        tool.reset();
        // The icon signal serves as a clock. After three more of them, a receiver that still
        // probed would have left a command, and the list was emptied before switching off.
        QSignalSpy scans(receiver.get(), &Grid3x6Receiver::iconChanged);
        QTRY_VERIFY(scans.count() >= 3);
        QVERIFY(!dongle->commands().contains("videdeve"));

        receiver->setEnabled(true);
        QCOMPARE(titles.count(), 2);
        QTRY_COMPARE(receiver->links().size(), 1);
    }

    // Clearing stops every dongle, one step apart, removes every device before it
    // returns, and a spreading still under way does not connect them again.
    void clearsEveryDongle()
    {
        auto receiver = withDongles(2);
        QVERIFY(receiver);
        QVERIFY(connectDevices(*receiver, ThreeSensors, 3));
        FakeDongle* second = dongleOf(receiver->links()[1]);
        second->clearCommands();
        QSignalSpy removed(receiver.get(), &Grid3x6Receiver::deviceRemoved);
        QSignalSpy cleared(receiver.get(), &Grid3x6Receiver::devicesCleared);
        // Begins a new spreading: 1005 falls to the first dongle and 1006 to the second, one 200
        // ms step later. Clearing follows at once, while 1006 is still due.
        receiver->setAutoConnectableDevices({"EMG-TROV-1005", "EMG-TROV-1006"}, true);
        QElapsedTimer clock;
        clock.start();
        receiver->clearDevices();
        // clearDevices blocks while it goes through the dongles: two steps of 40 ms make at least
        // 80 ms.
        QVERIFY(clock.elapsed() >= 2 * DongleWaits::Current().clearStepMs);
        QCOMPARE(removed.count(), 3);
        QCOMPARE(cleared.count(), 1);
        QVERIFY(receiver->devices().isEmpty());
        QTRY_VERIFY(second->commands().contains("stop"));

        receiver->setAutoConnectableDevices({"EMG-TROV-1007", "EMG-TROV-1008"}, true);
        // This command comes a full step after the new spreading began, which is later than 1006
        // would have been sent. Its arrival makes the check that 1006 is absent conclusive.
        QTRY_VERIFY(second->commands().contains("connect:EMG-TROV-1008;"));
        QVERIFY(!second->commands().contains("connect:EMG-TROV-1006;"));
    }

    void searchesThroughEveryDongle()
    {
        auto receiver = withDongles(1);
        QVERIFY(receiver);
        FakeDongle* dongle = dongleOf(receiver->links()[0]);
        // The second name is no sensor and must be left out, so a single device is reported.
        dongle->setInRange({"EMG-TROV-1087", "Speaker"});
        QSignalSpy found(receiver.get(), &Grid3x6Receiver::deviceFound);
        QSignalSpy started(receiver.get(), &Grid3x6Receiver::searchStarted);
        QSignalSpy finished(receiver.get(), &Grid3x6Receiver::searchFinished);
        dongle->clearCommands();
        receiver->startSearch(false);
        QVERIFY(receiver->isSearching());
        QVERIFY(!receiver->isConnectMode());
        QTRY_VERIFY(!receiver->isSearching());
        QVERIFY(started.count() >= 1);
        QVERIFY(finished.count() >= 1);
        // Only the first two commands are compared, because the link may send polls of its own
        // afterwards.
        QCOMPARE(dongle->commands().mid(0, 2), QStringList({"stop", "startscan"}));
        QCOMPARE(found.count(), 1);
        AbstractDeviceInfo expected;
        expected.name = expected.serial = "EMG-TROV-1087";
        expected.channelCount = 1;
        expected.samplingRate = 1000;
        expected.variants = {"eEMG", "EMG", "ECG", "eEMGXYZg", "EMGXYZg"};
        QCOMPARE(found.first().first().value<AbstractDeviceInfo>(), expected);

        QSignalSpy cleared(receiver.get(), &Grid3x6Receiver::devicesCleared);
        // Searching in connect mode clears the devices first, and the signal comes before the call
        // returns even though no device was held.
        receiver->startSearch(true);
        QCOMPARE(cleared.count(), 1);
        QVERIFY(receiver->isConnectMode());
    }

    void sendsTheLightCommandsOfItsDevices_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("colour") << "led=10,20,30" << QStringList({"raw=1000a141e"});
        // 300 is 12c in hexadecimal and keeps its low 8 bits, 2c. In the row above, 10, 20 and 30
        // become 0a, 14 and 1e.
        QTest::newRow("cut to 8 bits") << "led=300,0,0" << QStringList({"raw=1002c0000"});
        QTest::newRow("two parts are black") << "led=5,5" << QStringList({"raw=100000000"});
        // Both x and 65536 end up as 0, while the readable 7 stays in its place: one bad part does
        // not discard the others.
        QTest::newRow("unreadable parts are 0")
            << "led=x,65536,7" << QStringList({"raw=100000007"});
        QStringList blink = {"raw=10000ff00"};
        // Twenty pairs of dark and lit, after one lit command and before a closing one in another
        // colour, make 42 commands in a fixed order.
        for (int i = 0; i < 20; ++i)
            blink << "raw=100000000" << "raw=10000ff00";
        blink << "raw=1000000ff";
        QTest::newRow("blink") << "blink" << blink;
        QTest::newRow("other commands") << "reset" << QStringList();
    }

    void sendsTheLightCommandsOfItsDevices()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, sent);
        auto receiver = withDongles(1);
        QVERIFY(receiver);
        FakeDongle* dongle = dongleOf(receiver->links()[0]);
        // Two devices are connected so that the tested one has slot 1; with slot 0, a command that
        // ignored the slot could go unnoticed.
        QVERIFY(connectDevices(*receiver, {"EMG-TROV-1001", "EMG-TROV-1002"}, 2));
        NodeDevice* device = node(*receiver, "EMG-TROV-1002");
        QCOMPARE(device->slot(), 1);
        device->customCommand(command);
        // Blinking is spread over timed steps, so the full number is awaited before the contents
        // are compared.
        QTRY_COMPARE(rawCommands(*dongle).size(), sent.size());
        QCOMPARE(rawCommands(*dongle), sent);
    }

    void sendsNoLightCommandWithoutASlot()
    {
        auto receiver = withDongles(1);
        QVERIFY(receiver);
        VideDeve* link = receiver->links()[0];
        FakeDongle* dongle = dongleOf(link);
        NodeDevice loose("EMG-TROV-1009", QString(), {"EMG"}, 1000, nullptr);
        // A slot of -1 stands for a device that has a link but no place on it.
        loose.bind(link, -1);
        loose.customCommand("blink");
        loose.customCommand("led=1,2,3");
        // Commands keep their order on the line. Once this one has arrived, any light command sent
        // by the two calls above would have been recorded as well.
        link->send("mark");
        QTRY_VERIFY(dongle->commands().contains("mark"));
        QVERIFY(rawCommands(*dongle).isEmpty());
        // The device lives on the stack, so no parent may be left that could delete it.
        loose.setParent(nullptr);
    }

    void colorsTheTemperature_data()
    {
        QTest::addColumn<double>("celsius");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("color");
        // Rows pair a reading with the number shown and its colour. Readings are rounded up, so
        // 30.2 is shown as 31 and 60.4 as 61, and -1 passes through unchanged.
        QTest::newRow("nothing reported") << -1.0 << -1 << "#159";
        QTest::newRow("30") << 30.0 << 30 << "#159";
        QTest::newRow("rounded up") << 30.2 << 31 << "#3C0";
        QTest::newRow("50") << 50.0 << 50 << "#FC0";
        QTest::newRow("55.5") << 55.5 << 56 << "#C60";
        // The colour text is placed inside a style attribute, which is why it can carry a font
        // weight after the semicolon.
        QTest::newRow("61") << 60.4 << 61 << "#C30; font-weight: bold";
    }

    void colorsTheTemperature()
    {
        QFETCH(double, celsius);
        QFETCH(int, shown);
        QFETCH(QString, color);
        QCOMPARE(Grid3x6Receiver::ShownTemperature(celsius), shown);
        // The colour is chosen from the rounded number, not the reading: 30.2 is coloured as 31,
        // so number and colour in the table agree.
        QCOMPARE(Grid3x6Receiver::TemperatureColor(shown), color);
    }

    // The table in the menu, refreshed while the menu is open and gone when it hides.
    void showsTheDonglesInItsMenu()
    {
        FakeDongle* dongle = addDongle("240517");
        dongle->setVersion("2.7");
        auto receiver = makeReceiver();
        QTRY_COMPARE(receiver->links().size(), 1);
        VideDeve* link = receiver->links()[0];
        // Temperature and version arrive after the link itself, and the table is compared as a
        // whole, so both have to be there first. 31.5 has an exact binary form and can be compared
        // directly.
        QTRY_VERIFY(link->temperature() == 31.5 && link->version() == "2.7");
        QVERIFY(connectDevices(*receiver, {"EMG-TROV-1001"}, 1));
        const QString port = dongle->portName();
        // Everything is escaped and taken literally except the ping time, which differs from run
        // to run. The 31.5 degrees appear as 32, and the N column shows 1 for the one connected
        // sensor.
        const QRegularExpression table(QRegularExpression::escape(
            "<table cellspacing=\"0\" cellpadding=\"5\" border=0 style=\"width: 100%;\">"
            "<tr style=\"color: #999\"><td>COM</td><td width=\"70\">SN</td><td>Version</td>"
            "<td>N</td><td style=\"text-align: right\" width=\"50\">Temp</td>"
            "<td width=\"100\" style=\"text-align: right\">Ping</td></tr>"
            "<tr><td style=\"color: #CCC\">" + port + "</td>  <td>240517</td>  "
            "<td style=\"color: #159\">2.7</td>  <td>1</td>  "
            "<td style=\"text-align: right; color: #3C0\">32°C</td>"
            "<td style=\"text-align: right; color: #C06\">")
            + "\\d+" + QRegularExpression::escape("ms</td></tr></table>"));
        QVERIFY2(table.match(receiver->statusTable()).hasMatch(),
                 qPrintable(receiver->statusTable()));

        QMenu menu;
        receiver->fillMenu(&menu);
        auto* action = qobject_cast<QWidgetAction*>(menu.actions().last());
        QVERIFY(action);
        // The menu's cleanup destroys the label, and this pointer then turns null instead of
        // dangling.
        QPointer<QLabel> label = qobject_cast<QLabel*>(action->defaultWidget());
        QVERIFY(label);
        QVERIFY(table.match(label->text()).hasMatch());
        dongle->setTemperature("45");
        // The menu is not filled again, so the new text can come only from the running refresh.
        QTRY_VERIFY(label->text().contains("color: #FC0\">45°C"));
        // The menu was never shown, so the signal is emitted by hand to start the cleanup.
        emit menu.aboutToHide();
        QTRY_VERIFY(!label);
        QTRY_VERIFY(menu.actions().isEmpty() || menu.actions().last()->isSeparator());

        QMenu none;
        // A receiver that is switched off adds nothing to a menu, not even a separator.
        receiver->setEnabled(false);
        receiver->fillMenu(&none);
        QVERIFY(none.actions().isEmpty());
    }

    // One cell a dongle: its outline in the theme's colour, orange when warm, doubled in
    // red when hot, and a dot per connect entry.
    void drawsADongleCellInTheIcon_data()
    {
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QColor>("outline");
        QTest::addColumn<bool>("hot");
        const QColor main = StyleHelper::MainColor();
        QTest::newRow("nothing reported") << "x" << main << false;
        QTest::newRow("cool") << "31.5" << main << false;
        QTest::newRow("warm") << "55" << QColor("#FF8800") << false;
        QTest::newRow("hot") << "60" << QColor("#CC3300") << true;
    }

    void drawsADongleCellInTheIcon()
    {
        QFETCH(QString, temperature);
        QFETCH(QColor, outline);
        QFETCH(bool, hot);
        FakeDongle* dongle = addDongle("240517");
        // Set before the receiver exists, so that the link's first reading is already the one
        // under test.
        dongle->setTemperature(temperature);
        auto receiver = makeReceiver();
        QTRY_COMPARE(receiver->links().size(), 1);
        VideDeve* link = receiver->links()[0];
        // An unreadable reply reads 0, as nothing reported yet.
        QTRY_VERIFY(link->temperature() == temperature.toDouble());
        QVERIFY(connectDevices(*receiver, {"EMG-TROV-1001", "EMG-TROV-1002"}, 2));
        const QImage icon = receiver->iconImage();
        QCOMPARE(icon.size(), QSize(24, 24));
        const QColor main = StyleHelper::MainColor();
        // One dongle: one cell at (9, 9).
        for (const QPoint& p : {QPoint(9, 9), QPoint(13, 9), QPoint(9, 13), QPoint(13, 13)})
            QCOMPARE(icon.pixelColor(p), outline);
        // One pixel outside the cell: the second outline is drawn there when hot, otherwise the
        // spot stays transparent.
        QCOMPARE(icon.pixelColor(8, 8), hot ? QColor("#CC3300") : QColor(Qt::transparent));
        // The two connect entries give two dots, one below the other. The pixel to the right of
        // the first stays empty.
        QCOMPARE(icon.pixelColor(11, 11), main);
        QCOMPARE(icon.pixelColor(11, 12), main);
        QCOMPARE(icon.pixelColor(12, 11).alpha(), 0);
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
    }

    void drawsTwoDonglesOneAboveTheOther()
    {
        auto receiver = withDongles(2);
        QVERIFY(receiver);
        const QImage icon = receiver->iconImage();
        const QColor main = StyleHelper::MainColor();
        // The cells start at (9, 5) and (9, 13), 8 pixels apart, and (13, 17) is the far corner of
        // the lower one. The last check shows that no cell lies to the right.
        QCOMPARE(icon.pixelColor(9, 5), main);
        QCOMPARE(icon.pixelColor(9, 13), main);
        QCOMPARE(icon.pixelColor(13, 17), main);
        QCOMPARE(icon.pixelColor(17, 5).alpha(), 0);
    }

    // The firmware dialog knows which port carries which firmware.
    void offersTheFirmwareDialog()
    {
        FakeDongle* dongle = addDongle("240517");
        dongle->setVersion("3.1");
        // This port is listed but gets no link, so the dialog must leave it unticked.
        addDongle("240518")->setAnswering(false);
        auto receiver = makeReceiver();
        QTRY_COMPARE(receiver->links().size(), 1);
        // The version has to be known before the dialog is built, since the dialog is expected to
        // tick ports by it.
        QTRY_COMPARE(receiver->links()[0]->version(), QString("3.1"));
        // The dialog comes without a parent, as checked below, so the caller owns it and has to
        // delete it.
        std::unique_ptr<QDialog> dialog(receiver->settingsDialog());
        auto* updater = qobject_cast<VideDeveUpdaterWidget*>(dialog.get());
        QVERIFY(updater);
        QVERIFY(!updater->parent());
        QStringList ticked;
        // The boxes are recognised by their port and checked properties, so the test does not
        // depend on their class. Objects without a port property return an invalid value and are
        // skipped.
        for (QObject* box : updater->findChildren<QObject*>()) {
            if (box->property("port").isValid() && box->property("checked").toBool())
                ticked << box->property("port").toString();
        }
        QCOMPARE(ticked, QStringList({dongle->portName()}));
    }

    void logsTheTrafficOnRequest()
    {
        auto receiver = withDongles(1);
        QVERIFY(receiver);
        VideDeve* link = receiver->links()[0];
        QVERIFY(link->logFilePath().isEmpty());
        // The link exists already, so the setting has to reach it while it runs; the path is
        // filled while logging is on and empty when it is off.
        receiver->settings()->setLogOutput(true);
        QTRY_VERIFY(!link->logFilePath().isEmpty());
        receiver->settings()->setLogOutput(false);
        QTRY_VERIFY(link->logFilePath().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included below, after the definition.
TARVEX_TEST_MAIN(TestDongleReceiver)
#include "tst_donglereceiver.moc"
