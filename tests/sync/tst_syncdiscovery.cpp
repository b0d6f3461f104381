#include "support/TestMain.h"

#include "support/SyncFixture.h"

#include <QDataStream>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>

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

    void twoEnginesFindEachOtherOnTheLoopbackBroadcast()
    {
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
