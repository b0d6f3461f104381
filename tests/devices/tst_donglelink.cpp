/*
 * Tests the serial link to the dongle against a scripted one on a pseudo-terminal. Commands leave
 * through VideDeve::sendRaw(), and incoming bytes are split into messages at braces, then read as
 * text replies or as data frames that the link turns into signals. Most tests build a Rig, which
 * opens the port and the link, and use its barrier() to know that earlier input was parsed before
 * they check that something did not happen. The link polls by itself the whole time, so the tests
 * have to allow for commands and replies they did not cause. Waiting times are process-wide and
 * are set anew before each test.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <map>
#include <memory>

#include "devices/AbstractReceiver.h"
#include "devices/DataCounter.h"
#include "devices/belt/OrvaneCatalog.h"
#include "devices/belt/OrvaneDecoders.h"
#include "devices/dongle/BracketedMessage.h"
#include "devices/dongle/DonglePorts.h"
#include "devices/dongle/DongleWaits.h"
#include "devices/dongle/VideDeve.h"
#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceProcessor.h"
#include "files/edf/EDFReader.h"
#include "support/ConsoleCapture.h"
#include "support/FakeDevice.h"
#include "support/FakeDongle.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/ble/FakeBelt.h"
#include "support/ble/FakeHeadset.h"

using Block = QList<QList<float>>;

namespace {

// Records every write a link makes on it.
class WriteRecorder : public QIODevice
{
public:
    // Opened right away because sendRaw() writes nothing to a closed device; one test closes it
    // again to show that.
    WriteRecorder() { open(QIODevice::WriteOnly); }
    // One entry for each write, so tests can see how a command was cut up and not just its bytes.
    QList<QByteArray> writes;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Accepts the full size, so a piece is never split further by a partial write.
    qint64 writeData(const char* data, qint64 size) override
    {
        writes.append(QByteArray(data, size));
        return size;
    }
};

// A link on the scripted dongle, as the receiver makes it once the probe was answered.
struct Rig
{
    // If the port cannot be opened, the link stays null and error holds the reason. Tests that
    // check the port first then fail with that text.
    explicit Rig(const QString& serial = QStringLiteral("240517")) : dongle(serial)
    {
        port = DonglePorts::Open(dongle.portName(), nullptr, &error);
        if (port)
            link = std::make_unique<VideDeve>(port);
    }

    // Sends the connect list and waits for the dongle's connect replies.
    bool connect(const QStringList& entries, int connected)
    {
        // The spy is attached before the list goes out, so no reply can slip by. Waiting for "at
        // least" the number tolerates further replies.
        QSignalSpy replies(link.get(), &VideDeve::deviceConnected);
        link->connectDevices(entries);
        return QTest::qWaitFor([&] { return replies.count() >= connected; }, TestWaitGuardMs);
    }

    // Everything the dongle sent before has been parsed once this returns true.
    bool barrier()
    {
        // Bytes arrive in the order they were sent, so once the link announces this mark it has
        // been through what came before. The running number keeps an earlier mark from satisfying
        // a later barrier.
        const QString mark = QStringLiteral("mark-%1").arg(++marks);
        QSignalSpy versions(link.get(), &VideDeve::gotVersion);
        dongle.reply("v=" + mark.toUtf8());
        return QTest::qWaitFor([&] { return versionsContain(versions, mark); }, TestWaitGuardMs);
    }

    // The polls ask for the version too: a version reply of the test is looked for among
    // all that were announced.
    static bool versionsContain(const QSignalSpy& versions, const QString& version)
    {
        for (const QList<QVariant>& args : versions) {
            if (args.first().toString() == version)
                return true;
        }
        return false;
    }

    // Declared ahead of the link and therefore destroyed after it: the link still has a dongle to
    // say "stop" to when it goes.
    FakeDongle dongle;
    int marks = 0;
    QString error;
    QSerialPort* port = nullptr;
    std::unique_ptr<VideDeve> link;
};

// The splitter keeps unfinished bytes between calls, so a message may begin in one chunk and end
// in a later one.
QList<QByteArray> split(BracketedMessage& splitter, const QList<QByteArray>& chunks)
{
    QList<QByteArray> messages;
    for (const QByteArray& chunk : chunks)
        messages += splitter.split(chunk);
    return messages;
}

// Values differ by channel and by sample, so swapped channels or a shifted sample show up. With a
// start of 123, channel 1 has 123 + 100 + 14 = 237 at sample 2.
QList<QList<int>> ramp(int channels, int samples, int start)
{
    QList<QList<int>> raw(channels);
    for (int c = 0; c < channels; ++c) {
        for (int s = 0; s < samples; ++s)
            raw[c].append(start + 100 * c + 7 * s);
    }
    return raw;
}

} // namespace

// The dongle link: its framing both ways, the replies of a scripted dongle on a
// pseudo-terminal at 500000 baud, data frames of every device kind, packet counters, the
// traffic log, silence and loss of the port, and a dongle stream into a processor.
class TestDongleLink : public QObject
{
    Q_OBJECT

private:
    // The waits as they were before the first test. Tests write through the reference that
    // Current() returns, so the changes would otherwise stay for the tests after them.
    DongleWaits savedWaits;

private slots:
    void initTestCase()
    {
        savedWaits = DongleWaits::Current();
        qRegisterMetaType<Block>();
    }
    // Runs before each test function and each data row: back to the saved waits first, then a
    // short poll interval so that tests need not wait long. A test that needs another value sets
    // it before building its Rig.
    void init()
    {
        DongleWaits::Current() = savedWaits;
        DongleWaits::Current().pollIntervalMs = 20;
    }
    void cleanupTestCase() { DongleWaits::Current() = savedWaits; }

    // Either kind of brace ends what has been gathered, so "ab" ahead of an opening brace is a
    // message too. The last column is the number of bytes still waiting for their end.
    void splitsTheStreamAtBraces_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<int>("pending");
        QTest::newRow("a message waits for its end")
            << QList<QByteArray>({"ab{cd}{ef"}) << QList<QByteArray>({"ab", "cd"}) << 2;
        QTest::newRow("and ends with the next brace")
            << QList<QByteArray>({"ab{cd}{ef", "}"}) << QList<QByteArray>({"ab", "cd", "ef"})
            << 0;
        // Nothing between two braces gives no message rather than an empty one, also when the
        // braces come in separate reads.
        QTest::newRow("empty pairs") << QList<QByteArray>({"{}", "}{", "{"})
                                     << QList<QByteArray>() << 0;
        QTest::newRow("a reply in two reads") << QList<QByteArray>({"{rovovo", "ruroz}"})
                                              << QList<QByteArray>({"rovovoruroz"}) << 0;
        const QByteArray garbage(BracketedMessage::MaxPendingBytes, 'x');
        // A message that outgrows the limit is dropped whole, and its tail "yz" is not taken for a
        // message of its own. The next brace puts the splitter in step again, so "ok" gets
        // through.
        QTest::newRow("no end for too long")
            << QList<QByteArray>({"{" + garbage, "yz", "}{ok}"}) << QList<QByteArray>({"ok"})
            << 0;
        // A message of exactly the limit is still delivered: one byte less in the first read, then
        // "y" and the end.
        QTest::newRow("just short enough")
            << QList<QByteArray>({"{" + garbage.left(garbage.size() - 1), "y}"})
            << QList<QByteArray>({garbage.left(garbage.size() - 1) + "y"}) << 0;
    }

    void splitsTheStreamAtBraces()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(int, pending);
        BracketedMessage splitter;
        // Messages are both returned and emitted, and the two have to agree.
        QSignalSpy emitted(&splitter, &BracketedMessage::messageReceived);
        QCOMPARE(split(splitter, chunks), messages);
        QCOMPARE(emitted.count(), messages.size());
        QCOMPARE(splitter.pendingBytes(), qsizetype(pending));
        QVERIFY(splitter.pendingBytes() <= BracketedMessage::MaxPendingBytes);
    }

    // Up to 126 bytes a command goes out in braces in a single write of 126 + 2 = 128 bytes. A
    // longer one is sent bare in pieces of at most 126: 253 = 126 + 126 + 1.
    void framesCommands_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("writes");
        QTest::newRow("126 bytes in braces") << 126 << QList<int>({128});
        QTest::newRow("127 bytes in two pieces") << 127 << QList<int>({126, 1});
        QTest::newRow("253 bytes in three pieces") << 253 << QList<int>({126, 126, 1});
    }

    void framesCommands()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, writes);
        WriteRecorder device;
        const QByteArray command(length, 'c');
        VideDeve::sendRaw(command, &device, 0);
        QList<int> sizes;
        QByteArray all;
        for (const QByteArray& write : device.writes) {
            sizes.append(int(write.size()));
            all += write;
        }
        QCOMPARE(sizes, writes);
        // Joined together, the pieces of a long command are the command unchanged, without braces.
        QCOMPARE(all, length <= VideDeve::MaxFramedBytes ? "{" + command + "}" : command);
    }

    void writesNothingToAClosedPort()
    {
        WriteRecorder device;
        device.close();
        QTest::ignoreMessage(QtDebugMsg, "GridPort closed");
        VideDeve::sendRaw(QString("sn"), &device, 0);
        QVERIFY(device.writes.isEmpty());
        // A null device has to be survived as well.
        VideDeve::sendRaw(QString("sn"), nullptr, 0);
    }

    void listsPortsThroughItsSeam()
    {
        DonglePorts::SetLister([] {
            return QList<SerialPortEntry>({{"pts/7", "USB Serial"}, {"ttyS0", "Serial"}});
        });
        const QList<SerialPortEntry> ports = DonglePorts::Available();
        // The lister is process-wide. It is put back before the first check, because a failing
        // check leaves the function at once.
        DonglePorts::SetLister({});
        QCOMPARE(ports.size(), 2);
        QVERIFY(DonglePorts::IsCandidate(ports[0]));
        QVERIFY(!DonglePorts::IsCandidate(ports[1]));
        // "usb" in a description is not enough to make a port a candidate.
        QVERIFY(!DonglePorts::IsCandidate({"ttyACM0", "usb modem"}));
        QString error;
        QVERIFY(!DonglePorts::Open("no-such-port-here", nullptr, &error));
        QVERIFY(!error.isEmpty());
    }

    void answersTheProbeOnAPseudoTerminal()
    {
        FakeDongle dongle;
        QVERIFY(dongle.isOpen());
        QString error;
        // Opened without a parent, so the test owns the port itself.
        std::unique_ptr<QSerialPort> port(DonglePorts::Open(dongle.portName(), nullptr, &error));
        QVERIFY2(port, qPrintable(error));
        QCOMPARE(port->baudRate(), 500000);
        BracketedMessage splitter;
        QSignalSpy messages(&splitter, &BracketedMessage::messageReceived);
        // The splitter is wired to the port by hand. There is no link here and therefore no
        // polling, which is why the dongle's input can be compared as a whole below.
        connect(port.get(), &QSerialPort::readyRead, this,
                [&] { splitter.split(port->readAll()); });
        VideDeve::sendRaw(QString("videdeve"), port.get(), 10);
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(messages.first().first().toByteArray(), QByteArray(FakeDongle::ProbeAnswer));
        QCOMPARE(dongle.bytesReceived(), QByteArray("{videdeve}"));
    }

    // The first poll asks for the serial number; its reply brings version and temperature;
    // then the battery, at most once per period, and the temperature otherwise.
    void pollsSerialThenBatteryAndTemperature()
    {
        // Time enough for a reply between two polls on an idle machine.
        DongleWaits::Current().pollIntervalMs = 100;
        Rig rig;
        QVERIFY2(rig.port, qPrintable(rig.error));
        QVERIFY(rig.link->isConnected());
        QCOMPARE(rig.link->portName(), rig.dongle.portName());
        QSignalSpy serial(rig.link.get(), &VideDeve::gotSerialNumber);
        QSignalSpy version(rig.link.get(), &VideDeve::gotVersion);
        // The third "temp" comes after the serial, version and battery exchange, so by then the
        // opening sequence is complete.
        QTRY_VERIFY(rig.dongle.commands().count("temp") >= 3);
        // A copy: the link goes on polling, so the checks below must not look at the live list.
        const QStringList commands = rig.dongle.commands();
        // The serial number is asked till its reply comes (on a loaded machine that may be
        // after the next poll), nothing else before it, and never again after.
        qsizetype asked = 0;
        while (asked < commands.size() && commands.at(asked) == "sn")
            ++asked;
        QVERIFY(asked >= 1);
        // The total equals the number at the front, so "sn" does not occur again once it has been
        // answered.
        QCOMPARE(commands.count("sn"), asked);
        QCOMPARE(commands.mid(asked, 3), QStringList({"version", "temp", "battery"}));
        // The battery period has not run out yet, so the later polls ask for the temperature
        // instead.
        QCOMPARE(commands.count("battery"), 1);
        QCOMPARE(serial.first().first().toString(), QString("240517"));
        QCOMPARE(rig.link->serialNumber(), QString("240517"));
        QCOMPARE(version.first().first().toString(), QString("2.7"));
        QCOMPARE(rig.link->version(), QString("2.7"));
        QCOMPARE(rig.link->temperature(), 31.5);
        QVERIFY(rig.link->ping() >= 0);
    }

    void batteryIsAskedAgainAfterItsPeriod()
    {
        // Shorter than its usual period but longer than the 20 ms poll interval, so a second
        // battery request soon comes due.
        DongleWaits::Current().batteryPeriodMs = 100;
        Rig rig;
        QTRY_VERIFY(rig.dongle.commands().count("battery") >= 2);
    }

    // Six or eight zeros and the "yy" text count as not yet set. Seven zeros do not: the test is
    // for particular patterns and not for zeros as such.
    void givesAFactoryDongleASerial_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("six zeros") << "000000" << true;
        QTest::newRow("eight zeros") << "00000000" << true;
        QTest::newRow("yy") << "yyMMdd" << true;
        QTest::newRow("seven zeros are a serial") << "0000000" << false;
    }

    void givesAFactoryDongleASerial()
    {
        QFETCH(QString, serial);
        QFETCH(bool, rewritten);
        DongleWaits::Current().pollIntervalMs = 100;
        Rig rig(serial);
        // No event loop has run since the Rig was built, so this spy sees the first reply as well.
        QSignalSpy serials(rig.link.get(), &VideDeve::gotSerialNumber);
        QTRY_VERIFY(rig.dongle.commands().contains("temp"));
        // The serial is announced as received, even if the link goes on to replace it.
        QCOMPARE(serials.first().first().toString(), serial);
        // The link asks for the serial at every poll until it hears one: on a loaded machine
        // the answer can take longer than a poll, so "sn" may come more than once first.
        QStringList commands = rig.dongle.commands();
        QVERIFY(!commands.isEmpty() && commands.first() == "sn");
        // Leaves a single "sn" at the front, so the positions checked below hold however often it
        // was asked.
        while (commands.size() > 1 && commands[1] == "sn")
            commands.removeFirst();
        if (!rewritten) {
            QCOMPARE(commands.mid(0, 3), QStringList({"sn", "version", "temp"}));
            return;
        }
        QCOMPARE(commands.size() >= 5, true);
        const QString written = commands[1];
        QVERIFY2(written.startsWith("writesn="), qPrintable(commands.join(' ')));
        // Skips the eight characters of "writesn=". The new serial has six digits, and the last
        // two are a number from 10 to 98.
        const QString fresh = written.mid(8);
        QVERIFY2(QRegularExpression("^\\d{6}$").match(fresh).hasMatch(), qPrintable(fresh));
        QVERIFY(fresh.mid(4).toInt() >= 10 && fresh.mid(4).toInt() <= 98);
        // After writing, the link asks for the serial again and goes on with version and
        // temperature once it hears one that is set.
        QCOMPARE(commands.mid(2, 3), QStringList({"sn", "version", "temp"}));
        // Each factory answer to a repeated poll is given a serial; the last one written is
        // the dongle's.
        QTRY_VERIFY(!rig.link->serialNumber().startsWith("yy")
                    && !rig.link->serialNumber().startsWith("000000"));
        const QStringList writes = rig.dongle.commands().filter(QRegularExpression("^writesn="));
        QTRY_COMPARE(rig.link->serialNumber(), writes.last().mid(8));
    }

    // The reply has no names, just levels in the order of the connect list. Surplus levels are
    // dropped and text from a bracket on is ignored. An empty part does not use up a device, while
    // an unreadable one does: ",x,55" gives 0 to the first and 55 to the second.
    void deliversBatteryLevelsInConnectOrder_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("levels");
        QTest::addColumn<bool>("pollInRow");
        QTest::newRow("two") << QByteArray("battery=80,75") << QStringList({"A-1", "B-2[ECG]"})
                             << QList<int>({80, 75}) << false;
        QTest::newRow("one more than devices")
            << QByteArray("battery=80,75,60") << QStringList({"A-1", "B-2[ECG]"})
            << QList<int>({80, 75}) << false;
        QTest::newRow("cut at the bracket") << QByteArray("battery=90[x") << QStringList({"A-1"})
                                            << QList<int>({90}) << false;
        QTest::newRow("empty parts skipped, unreadable 0")
            << QByteArray("battery=,x,55") << QStringList({"A-1", "B-2[ECG]"})
            << QList<int>({0, 55}) << false;
        // The serial heard late, as on a loaded machine: the link's first battery poll is
        // answered while the row waits for its reply.
        QTest::newRow("the link's own poll answered meanwhile")
            << QByteArray("battery=,x,55") << QStringList({"A-1", "B-2[ECG]"})
            << QList<int>({0, 55}) << true;
    }

    void deliversBatteryLevelsInConnectOrder()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, levels);
        QFETCH(bool, pollInRow);
        Rig rig;
        // The link asks for the batteries by itself too, at its first poll once it knows the
        // serial, which a loaded machine may bring into this row: the dongle's answer to that
        // names none, so the levels heard are the reply's alone.
        rig.dongle.setBatteries(QString());
        // A mute dongle leaves the serial unknown, which holds back the link's own battery poll
        // until the row lets it answer.
        rig.dongle.setAnswering(!pollInRow);
        rig.link->connectDevices({"A-1", "B-2[ECG]"});
        // On the wire each entry is followed by a semicolon, the last one included. Seeing it here
        // means the link has sent its list, which the levels are matched against.
        QTRY_VERIFY(rig.dongle.commands().contains("connect:A-1;B-2[ECG];"));
        QSignalSpy batteries(rig.link.get(), &VideDeve::deviceBatteryUpdated);
        if (pollInRow) {
            rig.dongle.setAnswering(true);
            // The link's own request now falls between the spy's start and the scripted reply, and
            // its answer must add nothing to the count.
            QTRY_VERIFY_WITH_TIMEOUT(rig.dongle.commands().contains("battery"), TestWaitGuardMs);
        }
        rig.dongle.reply(reply);
        QVERIFY(rig.barrier());
        QCOMPARE(batteries.count(), levels.size());
        for (int i = 0; i < levels.size(); ++i) {
            QCOMPARE(batteries[i][0].toString(), names[i]);
            QCOMPARE(batteries[i][1].toInt(), levels[i]);
        }
    }

    // The name alone decides channels, rate and variants. EMG sensors above number 1086 get the
    // gyroscope variants while 1086 itself does not, and a five-digit number is refused. The
    // 16-channel belt reports 15 channels, since its last one serves as the reference. A headset
    // needs its serial in parentheses.
    void reportsDevicesInRange_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QStringList>("variants");
        QTest::newRow("newer EMG sensor") << "EMG-TROV-1087" << true << 1 << 1000
                                          << OrvaneCatalog::EmgTrovGyroVariants;
        QTest::newRow("boundary EMG sensor") << "EMG-TROV-1086" << true << 1 << 1000
                                             << OrvaneCatalog::EmgTrovVariants;
        QTest::newRow("EMG name too long") << "EMG-TROV-10860" << false << 0 << 0
                                           << QStringList();
        QTest::newRow("16-channel belt") << "OV2-EEG16-0100" << true << 15 << 250
                                         << QStringList({"EEG", "ECG"});
        QTest::newRow("21-channel belt") << "OV2-EEG21-0007" << true << 19 << 250
                                         << QStringList({"Daltri", "Mini"});
        QTest::newRow("headset") << "Zumelo-8 (0042)" << true << 8 << 125 << QStringList();
        QTest::newRow("headset without serial") << "Zumelo-8" << false << 0 << 0
                                                << QStringList();
        QTest::newRow("other headset name") << "QV6-0001" << false << 0 << 0 << QStringList();
        QTest::newRow("unknown") << "Speaker" << false << 0 << 0 << QStringList();
    }

    void reportsDevicesInRange()
    {
        QFETCH(QString, name);
        QFETCH(bool, reported);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(QStringList, variants);
        Rig rig;
        rig.dongle.setInRange({name});
        QSignalSpy found(rig.link.get(), &VideDeve::deviceFound);
        QSignalSpy started(rig.link.get(), &VideDeve::searchStarted);
        QSignalSpy finished(rig.link.get(), &VideDeve::searchFinished);
        rig.link->startScan();
        // Devices in range are reported before the search is finished, so their count is final
        // here, also when it is 0.
        QVERIFY(finished.wait(TestWaitGuardMs));
        QCOMPARE(started.count(), 1);
        QCOMPARE(found.count(), reported ? 1 : 0);
        if (!reported)
            return;
        QCOMPARE(found[0][0].toString(), name);
        QCOMPARE(found[0][1].toStringList().size(), channels);
        QCOMPARE(found[0][2].toInt(), rate);
        QCOMPARE(found[0][3].toStringList(), variants);
    }

    // The dongle names the bare device, and the link reports the entry from the connect list with
    // its variant. The variant decides the format: as "[ECG]" a 16-channel belt has one channel at
    // 1000 Hz, without a variant 15 at 250 Hz. Both spellings of the reply are understood, and
    // spaces around the name are cut off.
    void reportsConnectedDevicesWithTheirEntries_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<int>("rate");
        QTest::newRow("belt as ECG") << QByteArray("c=OV2-EEG16-0100") << "OV2-EEG16-0100[ECG]"
                                     << QStringList({"ECG"}) << 1000;
        QTest::newRow("EMG envelope") << QByteArray("connected=EMG-TROV-1234")
                                      << "EMG-TROV-1234[eEMGXYZ]" << QStringList({"EMG"}) << 100;
        QTest::newRow("headset") << QByteArray("c= Zumelo-8 (0042) ") << "Zumelo-8 (0042)"
                                 << QStringList({"O1", "P3", "C3", "F3", "F4", "C4", "P4", "O2"})
                                 << 125;
        QTest::newRow("16 channels") << QByteArray("c=OV2-EEG16-0200") << "OV2-EEG16-0200"
                                     << OrvaneCatalog::OV_ChanNames16.mid(0, 15) << 250;
        QTest::newRow("not on the list") << QByteArray("c=ECG-TROV-0001") << "" << QStringList()
                                         << 0;
    }

    void reportsConnectedDevicesWithTheirEntries()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, reported);
        QFETCH(QStringList, channels);
        QFETCH(int, rate);
        Rig rig;
        // The list is the same for each row, so the rows also show that the right entry is picked
        // from several. A device not on it is not reported.
        rig.link->connectDevices({"Zumelo-8 (0042)", "OV2-EEG16-0100[ECG]",
                                  "EMG-TROV-1234[eEMGXYZ]", "OV2-EEG16-0200"});
        QSignalSpy connected(rig.link.get(), &VideDeve::deviceConnected);
        rig.dongle.reply(reply);
        QVERIFY(rig.barrier());
        QCOMPARE(connected.count(), reported.isEmpty() ? 0 : 1);
        if (reported.isEmpty())
            return;
        QCOMPARE(connected[0][0].toString(), reported);
        QCOMPARE(connected[0][1].toStringList(), channels);
        QCOMPARE(connected[0][2].toInt(), rate);
        // The slot is the entry's position in the connect list, looked up by the name without its
        // variant. Data frames are assigned to devices by this number.
        QCOMPARE(rig.link->slotOf(AbstractReceiver::BaseName(reported)),
                 int(rig.link->connectList().indexOf(reported)));
    }

    void relaysTheDonglesOtherReplies()
    {
        Rig rig;
        ConsoleCapture console;
        QSignalSpy lost(rig.link.get(), &VideDeve::deviceLost);
        QSignalSpy restarted(rig.link.get(), &VideDeve::restarted);
        QSignalSpy version(rig.link.get(), &VideDeve::gotVersion);
        // Every temperature the dongle reports is unreadable.
        rig.dongle.setTemperature("hot");
        rig.dongle.reply("lost=EMG-TROV-1234=x");
        rig.dongle.reply("VideDeve");
        rig.dongle.reply("HEAP=12345");
        rig.dongle.reply("v=3.1");
        // The version was sent last, so once it is heard the replies before it have been parsed
        // and can be checked without waiting.
        QTRY_VERIFY(Rig::versionsContain(version, "3.1"));
        QCOMPARE(restarted.count(), 1);
        // Just the first "=" separates the command from its value; further ones belong to the
        // name.
        QCOMPARE(lost.first().first().toString(), QString("EMG-TROV-1234=x"));
        QCOMPARE(console.count("HEAP=12345"), 1);
        // Text that is no number reads as 0. This needs a wait because the temperature comes with
        // a poll.
        QTRY_COMPARE(rig.link->temperature(), 0.0);
    }

    // A data frame of each kind, through the escaping of the dongle, into blocks.
    void decodesDataFrames_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("motion");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<Block>("values");
        QTest::addColumn<Block>("motionValues");
        const double emg = OrvaneDecoders::EMGResolution;
        const double acc = OrvaneDecoders::AccResolution;
        const double gyro = OrvaneDecoders::GyroResolution;
        const double eeg = OrvaneDecoders::EEGResolution;
        // Values that put brace and escape bytes on the wire.
        QList<QList<int>> one = {QList<int>()};
        for (int i = 0; i < 32; ++i)
            one[0].append(i % 2 ? 0x7B7D : 0x5C00 + i);
        QTest::newRow("raw EMG") << "EMG-TROV-1234[EMG]" << false
                                 << FakeBelt::singleChannelFrame(9, one[0])
                                 << FakeBelt::scaled(one, {emg})
                                 << Block();
        // Small numbers that differ by axis, so an axis in the wrong place shows.
        const QList<QList<int>> axes = ramp(3, 8, 123);
        QTest::newRow("EMG motion") << "EMG-TROV-1050[EMGXYZ]" << true
                                    << FakeBelt::maskedFrame(1, axes, 1) << Block()
                                    << FakeBelt::scaled(axes, {acc, acc, acc});
        const QList<QList<int>> six = ramp(6, 8, 500);
        // Number 1086 is not above the boundary, but the variant with "g" makes the link expect
        // six axes: three scaled as acceleration, three as rotation.
        QTest::newRow("EMG motion, newer by its variant")
            << "EMG-TROV-1086[EMGXYZg]" << true << FakeBelt::maskedFrame(1, six, 1) << Block()
            << FakeBelt::scaled(six, {acc, acc, acc, gyro, gyro, gyro});
        const QList<QList<int>> seven = ramp(7, 8, 40);
        // One frame that feeds two signals: its first channel is the envelope and goes out as
        // values, the other six go out as motion.
        QTest::newRow("envelope and motion")
            << "EMG-TROV-1086[eEMGXYZ]" << true << FakeBelt::maskedFrame(2, seven, 0)
            << FakeBelt::scaled(seven.mid(0, 1), {emg})
            << FakeBelt::scaled(seven.mid(1), {acc, acc, acc, gyro, gyro, gyro});
        const QList<int> envelope = {1, 2, 3, 4, 5, 6, 7, 8};
        // Marked as motion on the wire, yet delivered as values, since an envelope is the sensor's
        // signal and not its movement.
        QTest::newRow("envelope") << "EMG-TROV-1234[eEMG]" << true
                                  << FakeBelt::envelopeFrame(3, envelope)
                                  << FakeBelt::scaled({envelope}, {emg}) << Block();
        // A valid motion frame, but for a device whose kind has no motion: neither signal may
        // follow.
        QTest::newRow("motion of another kind is ignored") << "ECG-TROV-0001" << true
                                                           << FakeBelt::maskedFrame(1, axes, 0)
                                                           << Block() << Block();
        const QList<QList<int>> two = ramp(2, 4, 1000);
        // The single ECG channel is the first belt channel minus the second. Both products are
        // rounded to float before the subtraction, because the result is compared exactly.
        Block difference = {QList<float>()};
        for (int s = 0; s < 4; ++s)
            difference[0].append(float(two[0][s] * eeg) - float(two[1][s] * eeg));
        QTest::newRow("belt as one ECG channel")
            << "OV2-EEG16-0100[ECG]" << false << FakeBelt::eegFrame(two) << difference << Block();
        const QList<QList<int>> sixteen = ramp(16, 4, -3000);
        // The 16th channel is the reference. It is subtracted from the other 15 and not delivered
        // itself.
        Block referred;
        for (int c = 0; c < 15; ++c) {
            QList<float> channel;
            for (int s = 0; s < 4; ++s)
                channel.append(float(sixteen[c][s] * eeg) - float(sixteen[15][s] * eeg));
            referred.append(channel);
        }
        QTest::newRow("16-channel belt") << "OV2-EEG16-0200" << false
                                         << FakeBelt::eegFrame(sixteen) << referred << Block();
        // The frame holds three samples of eight channels, sample by sample, while the expected
        // block is ordered by channel, so the loop turns rows into columns.
        std::array<std::array<qint32, 8>, 3> rows{};
        Block headset(8);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 8; ++c) {
                // The added 0x7B makes the very first value, at r = 0 and c = 0, an opening brace
                // byte, so the escaping is exercised here too.
                rows[r][c] = 1000 * c - 77 * r + 0x7B;
                headset[c].append(float(FakeHeadset::microvolts(rows[r][c])));
            }
        }
        QTest::newRow("headset frame") << "Zumelo-8 (0042)" << false
                                       << FakeHeadset::defaultFrame(0, rows) << headset << Block();
    }

    void decodesDataFrames()
    {
        QFETCH(QString, entry);
        QFETCH(bool, motion);
        QFETCH(QByteArray, payload);
        QFETCH(Block, values);
        QFETCH(Block, motionValues);
        Rig rig;
        const QString name = AbstractReceiver::BaseName(entry);
        rig.dongle.setInRange({name});
        // "Other-1" takes slot 0 and is out of range, so one reply is due and the frame for slot 1
        // has to reach the second entry.
        QVERIFY(rig.connect({"Other-1", entry}, 1));
        QSignalSpy blocks(rig.link.get(), &VideDeve::newValues);
        QSignalSpy motions(rig.link.get(), &VideDeve::newAccelerometerData);
        rig.dongle.sendFrame(1, payload, 7, motion);
        // Some rows expect no block at all. Only after the barrier does a count of 0 mean that the
        // frame was parsed and ignored.
        QVERIFY(rig.barrier());
        QCOMPARE(blocks.count(), values.isEmpty() ? 0 : 1);
        QCOMPARE(motions.count(), motionValues.isEmpty() ? 0 : 1);
        if (!values.isEmpty()) {
            QCOMPARE(blocks[0][0].toString(), name);
            QCOMPARE(blocks[0][1].value<Block>(), values);
        }
        if (!motionValues.isEmpty()) {
            QCOMPARE(motions[0][0].toString(), name);
            QCOMPARE(motions[0][1].value<Block>(), motionValues);
        }
    }

    // The counter is one byte, so 0 follows 255 without a gap. In the last row 122 to 125 run on,
    // the step to 92 is the one gap, and 93 follows it properly. These are the values of braces
    // and the escape, which must survive as counters as well. A first frame has no predecessor to
    // compare with.
    void checksThePacketCounters_data()
    {
        QTest::addColumn<QList<int>>("counters");
        QTest::addColumn<QStringList>("gaps");
        QTest::newRow("wraps cleanly") << QList<int>({254, 255, 0, 1}) << QStringList();
        QTest::newRow("one gap") << QList<int>({5, 7}) << QStringList({"was 5, new 7"});
        QTest::newRow("first frame") << QList<int>({200}) << QStringList();
        QTest::newRow("brace values") << QList<int>({0x7A, 0x7B, 0x7C, 0x7D, 0x5C, 0x5D})
                                      << QStringList({"was 125, new 92"});
    }

    void checksThePacketCounters()
    {
        QFETCH(QList<int>, counters);
        QFETCH(QStringList, gaps);
        Rig rig;
        rig.dongle.setInRange({"EMG-TROV-1234"});
        QVERIFY(rig.connect({"EMG-TROV-1234[EMG]"}, 1));
        ConsoleCapture console;
        QSignalSpy bad(rig.link.get(), &VideDeve::onBadLinkPacket);
        QSignalSpy blocks(rig.link.get(), &VideDeve::newValues);
        const QByteArray payload = FakeBelt::singleChannelFrame(0, QList<int>(32, 3));
        for (int counter : counters)
            rig.dongle.sendFrame(0, payload, counter);
        // A gap is reported, but the frame after it is still delivered, so there are as many
        // blocks as frames.
        QTRY_COMPARE(blocks.count(), counters.size());
        QCOMPARE(bad.count(), gaps.size());
        QStringList lines;
        // The prefix is 38 characters long, and what follows it is the text of the gap.
        for (const QString& message : console.messages(""))
            if (message.startsWith("Lost VideDeve packet [EMG-TROV-1234]: "))
                lines.append(message.mid(38));
        QCOMPARE(lines, gaps);
        for (const QList<QVariant>& args : bad)
            QCOMPARE(args.first().toString(), QString("EMG-TROV-1234"));
    }

    // Each frame breaks one rule: an escape with nothing after it, a counter marker without its
    // counter, a slot past the two entries, or too few bytes for the device's format.
    void ignoresBrokenFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("lone escape at the end")
            << "{1" + FakeDongle::escape(FakeBelt::singleChannelFrame(0, QList<int>(32, 3)))
                   + "\\}";
        QTest::newRow("counter marker without counter") << QByteArray("{P1}");
        QTest::newRow("counter marker alone") << QByteArray("{P}");
        QTest::newRow("escape as counter") << QByteArray("{P1\\}");
        QTest::newRow("slot beyond the list") << FakeDongle::frame(2, QByteArray(40, '\1'));
        QTest::newRow("short payload") << FakeDongle::frame(0, QByteArray(5, '\1'));
    }

    void ignoresBrokenFrames()
    {
        QFETCH(QByteArray, frame);
        Rig rig;
        rig.dongle.setInRange({"EMG-TROV-1234"});
        // The headset fills slot 1 but is out of range, so one connect reply is enough.
        QVERIFY(rig.connect({"EMG-TROV-1234[EMG]", "Zumelo-8 (0042)"}, 1));
        QSignalSpy blocks(rig.link.get(), &VideDeve::newValues);
        rig.dongle.sendRaw(frame);
        const QByteArray good = FakeBelt::singleChannelFrame(0, QList<int>(32, 3));
        // A good frame after the broken one shows that the link is still in step with the stream.
        // Exactly one block in total means that the broken frame gave none.
        rig.dongle.sendFrame(0, good, 9);
        QVERIFY(rig.barrier());
        QCOMPARE(blocks.count(), 1);
        QCOMPARE(blocks[0][1].value<Block>().first().size(), 32);
    }

    void logsTheTrafficIntoOneFilePerConnection()
    {
        // A serial full of path characters, to show below that it cannot move the log out of its
        // folder.
        Rig rig("../x/ser");
        rig.link->setLogOutput(true);
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
            + "/VideDeveLogs";
        QTRY_VERIFY(rig.dongle.commands().contains("temp"));
        QTRY_VERIFY(!rig.link->logFilePath().isEmpty());
        // Opened by the reply to "sn", before the serial was known.
        const QFileInfo first(rig.link->logFilePath());
        QCOMPARE(first.absolutePath(), QFileInfo(folder).absoluteFilePath());
        // The part between the two dashes is where the serial goes, and it is still empty here.
        const QRegularExpression stamp(
            "^G--\\d{4}\\.\\d\\d\\.\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\\.txt$");
        QVERIFY2(stamp.match(first.fileName()).hasMatch(),
                 qPrintable(first.fileName()));
        QTRY_VERIFY(rig.dongle.commands().count("temp") >= 2);

        // A file opened once the serial is known: the serial is one plain name part.
        rig.link->setLogOutput(false);
        // Switching the log off closes the file and clears its path. Switching it on again starts
        // a new file with the next traffic.
        QVERIFY(rig.link->logFilePath().isEmpty());
        rig.link->setLogOutput(true);
        QTRY_VERIFY(!rig.link->logFilePath().isEmpty());
        const QFileInfo second(rig.link->logFilePath());
        QCOMPARE(second.absolutePath(), QFileInfo(folder).absoluteFilePath());
        // Both leading dots and each slash become an underscore: "../x/ser" turns into "___x_ser".
        QVERIFY2(second.fileName().startsWith("G-___x_ser-"), qPrintable(second.fileName()));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);

        QFile file(first.absoluteFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.size() > 3);
        // A line holds a time starting at 0, the direction and the text. Input is logged with its
        // braces, output without them as the check further down shows, and lines end in a carriage
        // return and a newline, of which the split removes the second.
        QVERIFY2(QRegularExpression("^0 << \\{sn=../x/ser\\}\r$")
                     .match(QString::fromUtf8(lines[0])).hasMatch(),
                 lines[0].constData());
        QVERIFY(lines.contains(QByteArray()));
        const QRegularExpression outgoingLine("^\\d+ >> version\r$");
        bool outgoing = false;
        for (const QByteArray& line : lines)
            outgoing = outgoing || outgoingLine.match(QString::fromUtf8(line)).hasMatch();
        QVERIFY(outgoing);
    }

    // Opening a port reports "no error" through the error signal: the reopening after a
    // silence must not end the link.
    void reopensThePortAfterASilence()
    {
        DongleWaits::Current().silenceMs = 60;
        Rig rig;
        QSignalSpy changed(rig.link.get(), &VideDeve::connectedChanged);
        QTRY_VERIFY(rig.dongle.commands().contains("temp"));
        // The dongle stays on the line but no longer replies, which is a silence and not a loss of
        // the port.
        rig.dongle.setAnswering(false);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^RECONN"));
        // ping() keeps growing during the silence. More than 200 ms is well beyond the 60 ms
        // limit, so the link has had to act by then.
        QVERIFY(QTest::qWaitFor([&] { return rig.link->ping() > 200; }, TestWaitGuardMs));
        QVERIFY(rig.link->isConnected());
        QCOMPARE(changed.count(), 0);
        // Reopened, the link keeps asking, and hears the dongle once it answers again.
        rig.dongle.clearCommands();
        QTRY_VERIFY(!rig.dongle.commands().isEmpty());
        rig.dongle.setAnswering(true);
        // A value under 40 ms, two poll intervals, means that the link is hearing replies again.
        QTRY_VERIFY(rig.link->ping() >= 0 && rig.link->ping() < 40);
        QVERIFY(rig.link->isConnected());
        QCOMPARE(changed.count(), 0);
    }

    void endsWhenThePortGoesAway()
    {
        Rig rig;
        rig.link->setLogOutput(true);
        QTRY_VERIFY(!rig.link->logFilePath().isEmpty());
        QSignalSpy disconnected(rig.link.get(), &VideDeve::onDisconnected);
        QSignalSpy changed(rig.link.get(), &VideDeve::connectedChanged);
        // Unlike a mute dongle, a lost port ends the link: it reports this once, is no longer
        // connected and closes its log.
        rig.dongle.hangUp();
        QVERIFY(disconnected.wait(TestWaitGuardMs));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toBool(), false);
        QVERIFY(!rig.link->isConnected());
        QVERIFY(rig.link->logFilePath().isEmpty());
        // Three poll intervals, in which a link that still polled could report the loss a second
        // time.
        QTest::qWait(60);
        QCOMPARE(disconnected.count(), 1);
    }

    void closingThePortForgetsTheDongle()
    {
        Rig rig;
        QTRY_COMPARE(rig.link->version(), QString("2.7"));
        QStringList order;
        VideDeve* link = rig.link.get();
        // These lambdas share one list, so the order of the three signals is checked too, along
        // with the empty values they carry.
        connect(link, &VideDeve::gotPortName, this, [&](QString v) { order << "port:" + v; });
        connect(link, &VideDeve::gotVersion, this, [&](QString v) { order << "version:" + v; });
        connect(link, &VideDeve::gotSerialNumber, this, [&](QString v) { order << "sn:" + v; });
        QSignalSpy disconnected(rig.link.get(), &VideDeve::onDisconnected);
        rig.link->closePort();
        QCOMPARE(order, QStringList({"port:", "version:", "sn:"}));
        QCOMPARE(rig.link->ping(), qint64(-1));
        // Closing does not end the link on the spot. It still counts as connected here, and the
        // disconnect follows from the event loop.
        QVERIFY(rig.link->isConnected());
        QVERIFY(disconnected.wait(TestWaitGuardMs));
        QTest::ignoreMessage(QtDebugMsg, "NO PORT TO SEND MESSAGES TO");
        // Without a port the command is dropped with a message.
        rig.link->stop();
    }

    void saysStopWhenItGoes()
    {
        Rig rig;
        QTRY_VERIFY(rig.dongle.commands().contains("temp"));
        // Destroying the link sends "stop" to the dongle as its last command, so the port must
        // still be open at that moment.
        rig.link.reset();
        QTRY_COMPARE(rig.dongle.commands().last(), QString("stop"));
    }

    // A dongle with a headset and an EMG sensor streams into one processor per device,
    // the way the dongle receiver will hand them on, and the headset is recorded.
    void streamsIntoProcessors()
    {
        QTemporaryDir dir;
        Rig rig;
        rig.dongle.setInRange({"EMG-TROV-1050", "Zumelo-8 (0042)"});
        // Both maps are keyed by the name without variant, as the data signals carry it. The
        // devices are declared first so that the processors, which point to them, are destroyed
        // before them.
        std::map<QString, std::unique_ptr<FakeDevice>> devices;
        std::map<QString, std::unique_ptr<DeviceProcessor>> processors;
        // Runs for each connect reply, so device and processor exist before the first frame is
        // sent. With an unknown name, at() in the two handlers below would throw.
        connect(rig.link.get(), &VideDeve::deviceConnected, this,
                [&](QString entry, QStringList channels, int rate) {
                    const QString name = AbstractReceiver::BaseName(entry);
                    devices[name] = std::make_unique<FakeDevice>(name, channels, float(rate));
                    processors[name] = std::make_unique<DeviceProcessor>(
                        devices[name].get(), dir.filePath("Devices/"));
                });
        connect(rig.link.get(), &VideDeve::newValues, this, [&](QString name, Block block) {
            devices.at(name)->push(block);
        });
        connect(rig.link.get(), &VideDeve::newAccelerometerData, this,
                [&](QString name, Block block) { devices.at(name)->pushMotion(block); });
        QVERIFY(rig.connect({"EMG-TROV-1050[EMGXYZ]", "Zumelo-8 (0042)"}, 2));
        DeviceProcessor& headset = *processors.at("Zumelo-8 (0042)");
        DeviceProcessor& emg = *processors.at("EMG-TROV-1050");
        QVERIFY(headset.isEEG());
        QVERIFY(emg.hasEMG());
        const QString edf =
            DeviceFiles::PathInFolder(dir.filePath("Records/1/"), "Zumelo-8 (0042)", ".edf");
        // The folder is made before startRecord(), which opens its file there.
        QVERIFY(QDir().mkpath(dir.filePath("Records/1/")));
        headset.startRecord(edf);
        QSignalSpy headsetBlocks(&headset, &DeviceProcessor::dataReady);
        QSignalSpy emgBlocks(&emg, &DeviceProcessor::dataReady);
        QSignalSpy motion(&emg, &DeviceProcessor::accDataReady);

        // Two seconds of the headset (3 samples a frame at 125 Hz), EMG and motion beside.
        const int frames = 84;
        std::array<std::array<qint32, 8>, 3> rows{};
        for (int f = 0; f < frames; ++f) {
            // Each channel sits at its own level, 2000 apart, with a sawtooth on top that repeats
            // after 25 samples. 3 * f + r is the running sample number, so the curve goes on
            // across frames.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 8; ++c)
                    rows[r][c] = 2000 * c + 50 * ((3 * f + r) % 25);
            rig.dongle.sendFrame(1, FakeHeadset::defaultFrame(quint8(4 * f), rows), f % 256);
            if (f % 4 == 0) {
                // Dividing by 4 gives the EMG frames their own counter of 0, 1, 2 and so on; using
                // f would look like a gap each time. The motion frames get -1 in its place and use
                // up none of these numbers.
                rig.dongle.sendFrame(0, FakeBelt::singleChannelFrame(f, QList<int>(32, f)),
                                     (f / 4) % 256);
                rig.dongle.sendFrame(0, FakeBelt::maskedFrame(f, ramp(3, 8, f), 1), -1, true);
            }
        }
        // Headset blocks come once per frame, EMG and motion on every fourth, which makes 84, 21
        // and 21.
        QTRY_COMPARE(headsetBlocks.count(), frames);
        QTRY_COMPARE(emgBlocks.count(), frames / 4);
        QTRY_COMPARE(motion.count(), frames / 4);
        QCOMPARE(headsetBlocks.first().first().value<Block>().size(), 8);
        QCOMPARE(emgBlocks.first().first().value<Block>().first().size(), 32);
        QCOMPARE(devices.at("Zumelo-8 (0042)")->dataCounter()->packets(), 3 * frames);
        headset.stopRecord();
        EDFReader reader(edf);
        QVERIFY(reader.open());
        QCOMPARE(reader.samplingRate(), 125.0f);
        QCOMPARE(reader.getChannelNames().size(), 8);
        // Whole records of one second; the last one, partly filled, is kept.
        QVERIFY(reader.lengthSamples() >= 3 * frames);
        // Between 252 and 376 samples: with records of 125 samples that allows three of them, 375
        // samples, and no fourth.
        QVERIFY(reader.lengthSamples() < 3 * frames + 125);
        const Block filtered = headsetBlocks.last().first().value<Block>();
        // Reads samples 249 to 251 of the last channel, the ones of the last frame, and compares
        // them with the last emitted block within one 16-bit step. A sample lost or added on the
        // way would shift them.
        const QList<float> read = reader.getChannelDataFloat(7, 3 * frames - 3, 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(qAbs(read[i] - filtered[7][i]) <= 4000.0f / 65535);
    }
};

TARVEX_TEST_MAIN(TestDongleLink)
#include "tst_donglelink.moc"
