#include "support/TestMain.h"

#include "support/SanitizerBuild.h"
#include "support/SyncFixture.h"

#include "sync/DatagramBudget.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {
QByteArray announcement(const QString& text)
{
    return PeerDiscovery::encodeDatagram(PeerDiscovery::Announcement, text);
}

const QHostAddress Loopback(QHostAddress::LocalHost);
}

// Finding the other computers by UDP datagrams, and what a datagram from the
// network may change.
class TestSyncDiscovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<SyncSide> side;

    PeerDiscovery* discovery() const { return side->model->discovery(); }

private slots:
    void init()
    {
        side = std::make_unique<SyncSide>("alpha", [](NetworkSyncModel::Options& options) {
            options.startWorker = false;
        });
        // Each change saved at once, unless a test says otherwise.
        discovery()->setSaveInterval(0);
    }
    void cleanup() { side.reset(); }

    void encodesDatagramsAsALengthATypeAndAText()
    {
        QCOMPARE(PeerDiscovery::encodeDatagram(PeerDiscovery::Probe, QString()).toHex(),
                 QByteArray("0000000000000001b0"));
        const QByteArray bytes = announcement("ab@1");
        // 1 type byte, 4 length bytes, 4 UTF-16 code units.
        QCOMPARE(bytes.toHex(), QByteArray("000000000000000df0000000080061006200400031"));
    }

    void takesOnlyWellFormedAnnouncementsFromTheirOwnAddress_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("found");
        QTest::newRow("valid") << announcement("lab1@127.0.0.1") << "127.0.0.1"
                               << "lab1:127.0.0.1";
        QTest::newRow("valid from a mapped sender") << announcement("lab1@127.0.0.1")
                                                    << "::ffff:127.0.0.1" << "lab1:127.0.0.1";
        QTest::newRow("eight bytes") << announcement("lab1@127.0.0.1").left(8) << "127.0.0.1"
                                     << "";
        QTest::newRow("length beyond the bytes") << announcement("lab1@127.0.0.1").chopped(1)
                                                 << "127.0.0.1" << "";
        QTest::newRow("two at signs") << announcement("lab1@127.0.0.1@x") << "127.0.0.1" << "";
        QTest::newRow("no address") << announcement("lab1@") << "127.0.0.1" << "";
        QTest::newRow("no name") << announcement("@127.0.0.1") << "127.0.0.1" << "";
        QTest::newRow("another computer's address") << announcement("lab1@10.1.2.3")
                                                    << "127.0.0.1" << "";
        QTest::newRow("address not dotted quad") << announcement("lab1@127.1") << "127.0.0.1"
                                                 << "";
        QTest::newRow("IPv6 address") << announcement("lab1@::1") << "::1" << "";
        QTest::newRow("name with colon") << announcement("lab:1@127.0.0.1") << "127.0.0.1" << "";
        QTest::newRow("name with semicolon") << announcement("lab;1@127.0.0.1") << "127.0.0.1"
                                             << "";
        QTest::newRow("name with line break") << announcement("lab\n1@127.0.0.1") << "127.0.0.1"
                                              << "";
        QTest::newRow("name too long") << announcement(QString(65, 'x') + "@127.0.0.1")
                                       << "127.0.0.1" << "";
        QTest::newRow("text datagram")
            << PeerDiscovery::encodeDatagram(PeerDiscovery::Text, "lab1@127.0.0.1") << "127.0.0.1"
            << "";
        QTest::newRow("unknown type") << PeerDiscovery::encodeDatagram(0x42, "lab1@127.0.0.1")
                                      << "127.0.0.1" << "";
        QByteArray oddText = announcement("lab1@127.0.0.1");
        oddText[12] = 0x1b; // a text length that is no whole number of code units
        QTest::newRow("corrupt text") << oddText << "127.0.0.1" << "";
    }
    void takesOnlyWellFormedAnnouncementsFromTheirOwnAddress()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, sender);
        QFETCH(QString, found);
        discovery()->handleDatagram(datagram, QHostAddress(sender));
        QCOMPARE(side->settings()->getFoundClientsStr(), found);
        QCOMPARE(discovery()->lastSeen().isEmpty(), found.isEmpty());
    }

    void aKnownComputerMovesAndIsSeenAgain()
    {
        QSignalSpy stored(side->settings(), &NetworkSyncSettings::changedFoundClientsStr);
        QVERIFY(discovery()->recordAnnouncement("lab1", "127.0.0.1", Loopback));
        qint64 first = 0;
        QVERIFY(discovery()->lastSeenOf("lab1", &first));
        QVERIFY(discovery()->recordAnnouncement("lab1", "127.0.0.1", Loopback));
        QCOMPARE(stored.size(), 1);
        qint64 second = 0;
        QVERIFY(discovery()->lastSeenOf("lab1", &second));
        QVERIFY(second >= first);

        QVERIFY(discovery()->recordAnnouncement("lab1", "127.0.0.2",
                                                QHostAddress("127.0.0.2")));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(side->settings()->getFoundClientsStr(), QString("lab1:127.0.0.2"));
        QVERIFY(!discovery()->lastSeenOf("lab2", nullptr));
    }

    // The sync page lists the computers before sync is switched on.
    void discoversWhetherSyncIsEnabledOrNot()
    {
        QVERIFY(!side->settings()->getEnabled());
        QVERIFY(discovery()->isListening());
        QVERIFY(discovery()->isProbing());
        QTRY_VERIFY(side->settings()->foundClients().contains("alpha"));
        side->settings()->setEnabled(true);
        side->settings()->setEnabled(false);
        QVERIFY(discovery()->isListening());
        QVERIFY(discovery()->isProbing());
        side->model->stopDiscovery();
        QVERIFY(!discovery()->isProbing());
        // Stopped, the socket still answers probes.
        QVERIFY(discovery()->isListening());
    }

    // Another host announcing an enabled computer's name from its own address is a
    // computer of its own, not enabled, and is not served; the enabled one still is.
    void anEnabledComputerStaysBoundToItsAddress()
    {
        side->model->stopDiscovery();
        side->trust("lab1");
        const QHostAddress impostor("127.0.0.7");
        QVERIFY(discovery()->recordAnnouncement("lab1", "127.0.0.7", impostor));
        const QMap<QString, QString> found = side->settings()->foundClients();
        QCOMPARE(found.value("lab1"), QString("127.0.0.1"));
        QCOMPARE(found.value("lab1@127.0.0.7"), QString("127.0.0.7"));
        QVERIFY(!side->settings()->isClientEnabled("lab1@127.0.0.7"));
        QVERIFY(!side->model->isPeerAllowed(impostor));
        QVERIFY(side->model->isPeerAllowed(Loopback));
        // Heard again from either address, each keeps its own entry.
        QVERIFY(discovery()->recordAnnouncement("lab1", "127.0.0.7", impostor));
        QVERIFY(discovery()->recordAnnouncement("lab1", "127.0.0.1", Loopback));
        QCOMPARE(side->settings()->foundClients(), found);
        QVERIFY(discovery()->lastSeenOf("lab1@127.0.0.7", nullptr));

        // The user may enable the new one; then it is served.
        side->settings()->setClientEnabled("lab1@127.0.0.7", true);
        QVERIFY(side->model->isPeerAllowed(impostor));
        // A computer not enabled simply moves.
        QVERIFY(discovery()->recordAnnouncement("lab2", "127.0.0.1", Loopback));
        QVERIFY(discovery()->recordAnnouncement("lab2", "127.0.0.2", QHostAddress("127.0.0.2")));
        QCOMPARE(side->settings()->foundClients().value("lab2"), QString("127.0.0.2"));
    }

    // A full list of names, however announced, cannot keep a later computer out; names
    // not heard from for a while are forgotten, enabled ones never.
    void forgetsComputersNotHeardFrom()
    {
        side->model->stopDiscovery();
        side->trust("lab1");
        for (int i = 0; side->settings()->foundClients().size()
                        < NetworkSyncSettings::MaxFoundClients;
             ++i)
            QVERIFY(discovery()->recordAnnouncement(QString("flood%1").arg(i), "127.0.0.9",
                                                    QHostAddress("127.0.0.9")));
        QTest::qWait(5);
        QVERIFY(discovery()->recordAnnouncement("late", "127.0.0.2", QHostAddress("127.0.0.2")));
        QMap<QString, QString> found = side->settings()->foundClients();
        QCOMPARE(found.size(), NetworkSyncSettings::MaxFoundClients);
        QVERIFY(found.contains("late"));
        QVERIFY(found.contains("lab1"));
        QVERIFY(!found.contains("flood0"));
        QVERIFY(!discovery()->lastSeenOf("flood0", nullptr));
        QVERIFY(side->settings()->getFoundClientsStr().contains("late:127.0.0.2"));

        discovery()->setForgetAfter(20);
        QTest::qWait(40);
        QVERIFY(discovery()->recordAnnouncement("later", "127.0.0.3", QHostAddress("127.0.0.3")));
        found = side->settings()->foundClients();
        QCOMPARE(found.keys(), (QStringList{"lab1", "later"}));
        QCOMPARE(side->settings()->getFoundClientsStr(),
                 QString("lab1:127.0.0.1\nlater:127.0.0.3"));
    }

    void answersProbesAtMostOncePerInterval()
    {
        // A listener of its own on the same port hears what the engine sends.
        const int port = side->settings()->getDiscoveryPort();
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::AnyIPv4, quint16(port),
                              QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        side->model->stopDiscovery();
        discovery()->setAnswerInterval(60000);

        QList<QByteArray> heard;
        connect(&listener, &QUdpSocket::readyRead, this, [&]() {
            while (listener.hasPendingDatagrams())
                heard << listener.receiveDatagram().data();
        });
        QUdpSocket sender;
        const QByteArray probe = PeerDiscovery::encodeDatagram(PeerDiscovery::Probe, QString());
        for (int i = 0; i < 3; ++i)
            sender.writeDatagram(probe, QHostAddress("127.255.255.255"), quint16(port));
        // Three probes and the one answer they get.
        QTRY_COMPARE(heard.size(), 4);
        const QByteArray answer = announcement("alpha@127.0.0.1");
        QCOMPARE(heard.count(answer), 1);
        QCOMPARE(heard.count(probe), 3);
        QCOMPARE(side->model->localIPv4(), QString("127.0.0.1"));
    }

    void savesTheFoundListAtMostOncePerInterval()
    {
        side->model->stopDiscovery();
        discovery()->setSaveInterval(200);
        QSignalSpy saves(side->settings(), &NTSettings::saved);
        for (int i = 0; i < 50; ++i)
            QVERIFY(discovery()->recordAnnouncement(QString("lab%1").arg(i), "127.0.0.1",
                                                    Loopback));
        // The first change at once, the other 49 together once the interval has passed.
        QCOMPARE(saves.size(), 1);
        QTRY_COMPARE(saves.size(), 2);
        QCOMPARE(side->settings()->getFoundClientsStr().count('\n'), 49);
        // Heard again, nothing changed: nothing is written.
        for (int i = 0; i < 50; ++i)
            QVERIFY(discovery()->recordAnnouncement(QString("lab%1").arg(i), "127.0.0.1",
                                                    Loopback));
        discovery()->stop();
        QCOMPARE(saves.size(), 2);
        // A change still waiting is written when discovery stops.
        discovery()->setSaveInterval(60000);
        QVERIFY(discovery()->recordAnnouncement("late", "127.0.0.1", Loopback));
        QVERIFY(discovery()->recordAnnouncement("later", "127.0.0.1", Loopback));
        QCOMPARE(saves.size(), 2);
        discovery()->stop();
        QCOMPARE(saves.size(), 3);
        QVERIFY(side->settings()->getFoundClientsStr().contains("later:127.0.0.1"));
    }

    void budgetsDatagramsPerSourceAndInAll_data()
    {
        QTest::addColumn<int>("sources");
        QTest::addColumn<int>("each");
        QTest::addColumn<int>("maxSources");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<bool>("newSourcesLater");
        QTest::addColumn<int>("admitted");
        QTest::addColumn<int>("admittedLater");
        // 20 at once and 10 a second per source, 400 and 200 in all.
        QTest::newRow("one source, its burst") << 1 << 30 << 1024 << qint64(0) << false << 20 << 0;
        QTest::newRow("one source, refilled by the rate") << 1 << 30 << 1024 << qint64(1000)
                                                           << false << 20 << 10;
        QTest::newRow("one source, never past its burst") << 1 << 30 << 1024 << qint64(60000)
                                                          << false << 20 << 20;
        QTest::newRow("many sources, the total") << 100 << 10 << 1024 << qint64(0) << false
                                                 << 400 << 0;
        QTest::newRow("many sources, the total refilled") << 100 << 10 << 1024 << qint64(1000)
                                                          << false << 400 << 200;
        QTest::newRow("sources past the table share a bucket") << 10 << 30 << 4 << qint64(0)
                                                               << false << 100 << 0;
        QTest::newRow("idle sources make room in the table") << 10 << 30 << 4 << qint64(60000)
                                                             << true << 100 << 100;
    }

    void budgetsDatagramsPerSourceAndInAll()
    {
        QFETCH(int, sources);
        QFETCH(int, each);
        QFETCH(int, maxSources);
        QFETCH(qint64, laterMs);
        QFETCH(bool, newSourcesLater);
        QFETCH(int, admitted);
        QFETCH(int, admittedLater);
        DatagramBudget budget(DatagramBudget::DefaultPerSource, DatagramBudget::DefaultTotal,
                              maxSources);
        const qint64 startMs = 1000000;
        const auto send = [&](quint32 first, qint64 nowMs) {
            int count = 0;
            for (quint32 source = first; source < first + quint32(sources); ++source) {
                for (int i = 0; i < each; ++i)
                    count += budget.admit(source, nowMs);
            }
            return count;
        };
        QCOMPARE(send(0x7f000001, startMs), admitted);
        if (laterMs > 0) {
            QCOMPARE(send(newSourcesLater ? 0x0a000001 : 0x7f000001, startMs + laterMs),
                     admittedLater);
        }
    }

    // Datagrams from many loopback addresses, each announcing a new computer, while a
    // client of a server beside discovery is answered as usual; the list is saved a few
    // times, not once per datagram.
    void aFloodOfAnnouncementsLeavesTheEventLoopFree()
    {
        side->model->stopDiscovery();
        const int saveIntervalMs = 1000;
        discovery()->setSaveInterval(saveIntervalMs);
        QSignalSpy saves(side->settings(), &NTSettings::saved);
        const quint16 port = quint16(side->settings()->getDiscoveryPort());

        QTcpServer echo;
        QVERIFY(echo.listen(Loopback, 0));
        connect(&echo, &QTcpServer::newConnection, this, [&echo]() {
            QTcpSocket* socket = echo.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket,
                    [socket]() { socket->write(socket->readAll()); });
        });
        const quint16 echoPort = echo.serverPort();

        constexpr int Senders = 40;
        constexpr qint64 FloodMs = 2500;
        std::atomic<bool> flooding{true};
        std::atomic<int> sent{0};
        std::atomic<int> finished{0};
        std::thread flood([&]() {
            QList<QByteArray> datagrams;
            std::vector<std::unique_ptr<QUdpSocket>> sockets;
            for (int s = 0; s < Senders; ++s) {
                const QString address = QString("127.0.0.%1").arg(10 + s);
                sockets.push_back(std::make_unique<QUdpSocket>());
                sockets.back()->bind(QHostAddress(address), 0);
                for (int n = 0; n < 50; ++n)
                    datagrams << announcement(QString("f%1x%2@%3").arg(s).arg(n).arg(address));
            }
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; !timer.hasExpired(FloodMs); ++i) {
                const int s = i % Senders;
                sockets[s]->writeDatagram(datagrams.at(s * 50 + (i / Senders) % 50), Loopback,
                                          port);
                ++sent;
            }
            flooding = false;
            ++finished;
        });
        // The same pings to an echo on a thread of its own, over the same time: what this
        // machine's load alone makes of an answer, the control the bounds below add.
        std::atomic<int> controlPort{0};
        std::thread controlEcho([&]() {
            QTcpServer server;
            controlPort = server.listen(Loopback, 0) ? server.serverPort() : -1;
            if (controlPort < 0 || !server.waitForNewConnection(TestWaitGuardMs))
                return;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            while (socket->bytesAvailable() > 0 || socket->waitForReadyRead(TestWaitGuardMs)) {
                socket->write(socket->readAll());
                socket->waitForBytesWritten(TestWaitGuardMs);
            }
        });
        // Each answer's time, asked one after another while the flood lasts.
        const auto ping = [&](quint16 echoAt, std::vector<qint64>& times) {
            QTcpSocket socket;
            socket.connectToHost(Loopback, echoAt);
            if (socket.waitForConnected(TestWaitGuardMs)) {
                QElapsedTimer timer;
                while (flooding) {
                    timer.start();
                    socket.write("x");
                    socket.waitForBytesWritten(TestWaitGuardMs);
                    while (socket.bytesAvailable() < 1
                           && socket.waitForReadyRead(TestWaitGuardMs)) {
                    }
                    if (socket.read(1) != "x")
                        break;
                    times.push_back(timer.elapsed());
                }
            }
            ++finished;
        };
        std::vector<qint64> times;
        std::vector<qint64> controlTimes;
        std::thread client([&]() { ping(echoPort, times); });
        std::thread control([&]() {
            while (controlPort == 0)
                std::this_thread::yield();
            if (controlPort > 0)
                ping(quint16(controlPort.load()), controlTimes);
            else
                ++finished;
        });
        QTRY_VERIFY(finished == 3);
        flood.join();
        client.join();
        control.join();
        controlEcho.join();

        QVERIFY2(sent > 10000, qPrintable(QString::number(sent)));
        QVERIFY(!controlTimes.empty());
        const qint64 controlSlowestMs = *std::max_element(controlTimes.begin(),
                                                          controlTimes.end());
        const qint64 controlAverageMs =
            std::accumulate(controlTimes.begin(), controlTimes.end(), qint64(0))
            / qint64(controlTimes.size());
        // Answered all along: on average within 25 ms (a sanitizer build's loop, slower,
        // within 60 ms) beyond what the load makes of an answer on an idle thread.
        const qint64 averageMs = (SanitizerBuild ? 60 : 25) + 2 * controlAverageMs;
        const int answered = int(times.size());
        QVERIFY2(answered > FloodMs / averageMs,
                 qPrintable(QString("%1 answers, on an idle thread %2 of %3 ms on average")
                                .arg(answered)
                                .arg(controlTimes.size())
                                .arg(controlAverageMs)));
        // Answers slower than the bound beyond the idle thread's slowest: a loaded machine
        // may hold the client thread itself now and then, so a few are allowed. A batch of
        // the flood takes a sanitizer build's loop about three times as long, and there a
        // loaded machine held 2 of 47 answers past the bound (at most 800 ms): an event loop
        // the flood took would hold nearly all of them.
        const qint64 boundMs = (SanitizerBuild ? 600 : 200) + controlSlowestMs;
        const qint64 slow = std::count_if(times.begin(), times.end(),
                                          [boundMs](qint64 took) { return took >= boundMs; });
        const qint64 allowedSlow = SanitizerBuild ? 2 + answered / 20 : 1 + answered / 100;
        QVERIFY2(slow <= allowedSlow,
                 qPrintable(QString("%1 of %2 answers took %3 ms or more, the slowest %4 ms")
                                .arg(slow)
                                .arg(answered)
                                .arg(boundMs)
                                .arg(*std::max_element(times.begin(), times.end()))));
        // Announcements did come through, and their saves were few; what comes after
        // the flood is still read.
        QUdpSocket late;
        QVERIFY(late.bind(QHostAddress("127.0.0.99"), 0));
        // Sent again until heard: the flood may still fill the socket's buffer.
        QTimer resend;
        connect(&resend, &QTimer::timeout, this, [&late, port]() {
            late.writeDatagram(announcement("late@127.0.0.99"), Loopback, port);
        });
        resend.start(100);
        QTRY_VERIFY(side->settings()->foundClients().contains("late"));
        QVERIFY(side->settings()->foundClients().size() > 20);
        QVERIFY2(saves.size() <= FloodMs / saveIntervalMs + 3,
                 qPrintable(QString::number(saves.size())));
    }

    void dropsDatagramsTooLongToBeAnnouncements()
    {
        side->model->stopDiscovery();
        const quint16 port = quint16(side->settings()->getDiscoveryPort());
        QUdpSocket sender;
        QByteArray padded = announcement("big@127.0.0.1");
        padded.append(QByteArray(PeerDiscovery::MaxDatagramBytes, '\0'));
        sender.writeDatagram(padded, Loopback, port);
        sender.writeDatagram(announcement("small@127.0.0.1"), Loopback, port);
        QTRY_VERIFY(side->settings()->foundClients().contains("small"));
        QVERIFY(!side->settings()->foundClients().contains("big"));
    }

    // Whatever interfaces the sockets are told to listen on, both families' or IPv4's
    // alone, IPv4 probes and announcements go out and come in.
    void twoEnginesFindEachOtherOnTheLoopbackBroadcast_data()
    {
        QTest::addColumn<QByteArray>("listenAddress");
        QTest::newRow("unnamed") << QByteArray();
        QTest::newRow("every interface of both families") << QByteArray("::");
        QTest::newRow("every IPv4 interface") << QByteArray("0.0.0.0");
    }
    void twoEnginesFindEachOtherOnTheLoopbackBroadcast()
    {
        QFETCH(QByteArray, listenAddress);
        if (!listenAddress.isEmpty())
            qputenv("TARVEX_LISTEN_ADDRESS", listenAddress);
        const auto unset = qScopeGuard([]() { qunsetenv("TARVEX_LISTEN_ADDRESS"); });
        // The first engine binds again, to what is named now.
        side->settings()->setDiscoveryPort(SyncSide::FreeUdpPort());
        SyncSide beta("beta");
        const int port = side->settings()->getDiscoveryPort();
        beta.settings()->setDiscoveryPort(port);
        // Each hears the other and itself.
        for (SyncSide* one : {side.get(), &beta}) {
            QTRY_COMPARE(one->settings()->foundClients().keys(), (QStringList{"alpha", "beta"}));
            QCOMPARE(one->settings()->foundClients().value("beta"), QString("127.0.0.1"));
        }
        QVERIFY(beta.model->lastSeen().contains("alpha"));
    }
};

TARVEX_TEST_MAIN(TestSyncDiscovery)
#include "tst_syncdiscovery.moc"
