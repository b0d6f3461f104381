#include "support/TestMain.h"

#include "core/server/ConnectionBudget.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace {

// A socket that says it comes from `peer`, as one of a LAN host's many addresses would.
class PeerSocket : public QTcpSocket
{
public:
    explicit PeerSocket(const QHostAddress& peer) { setPeerAddress(peer); }
};

// An address of the network `prefix` (its first eight bytes), the rest from `random`;
// link-local ones on the interface `scope`.
QHostAddress addressIn(const QByteArray& prefix, QRandomGenerator& random,
                       const QString& scope = QString())
{
    Q_IPV6ADDR bytes{};
    for (int i = 0; i < 8; ++i)
        bytes[i] = quint8(prefix.at(i));
    for (int i = 8; i < 16; ++i)
        bytes[i] = quint8(random.bounded(256));
    QHostAddress address(bytes);
    if (!scope.isEmpty())
        address.setScopeId(scope);
    return address;
}

const QByteArray GlobalNet = QByteArray::fromHex("20010db800120034");
const QByteArray OtherGlobalNet = QByteArray::fromHex("20010db800120035");
const QByteArray LinkLocalNet = QByteArray::fromHex("fe80000000000000");

} // namespace

// The command server shares its connections and bytes by host, and a host is a network
// one computer may hold whole: an IPv4 address, an IPv6 /64, the link-local addresses of
// one interface. A computer with hundreds of addresses is one host, and leaves the rest
// of the table to the others.
class TestServerHosts : public QObject
{
    Q_OBJECT

private slots:
    void addressesOfOneNetworkAreOneHost_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QString>("scope");
        QTest::newRow("global /64") << GlobalNet << QString();
        QTest::newRow("another global /64") << OtherGlobalNet << QString();
        QTest::newRow("link-local of eth0") << LinkLocalNet << QString("eth0");
        QTest::newRow("link-local of wlan0") << LinkLocalNet << QString("wlan0");
    }
    void addressesOfOneNetworkAreOneHost()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QString, scope);
        QRandomGenerator random(quint32(qHash(QTest::currentDataTag())));
        const QString key = ConnectionBudget::peerKey(addressIn(prefix, random, scope));
        for (int i = 0; i < 512; ++i)
            QCOMPARE(ConnectionBudget::peerKey(addressIn(prefix, random, scope)), key);
        // Neighbouring networks and the other interface are other hosts.
        for (const QByteArray& other : {GlobalNet, OtherGlobalNet, LinkLocalNet}) {
            for (const QString& otherScope : {QString(), QString("eth0"), QString("wlan0")}) {
                if ((other == LinkLocalNet) != !otherScope.isEmpty())
                    continue;
                const bool same = other == prefix && otherScope == scope;
                QCOMPARE(ConnectionBudget::peerKey(addressIn(other, random, otherScope)) == key,
                         same);
            }
        }
    }

    void anIPv4HostIsOneHostAsMappedAddressToo()
    {
        const QHostAddress v4("192.168.1.20");
        const QHostAddress mapped("::ffff:192.168.1.20");
        QCOMPARE(ConnectionBudget::peerKey(mapped), ConnectionBudget::peerKey(v4));
        QVERIFY(ConnectionBudget::peerKey(QHostAddress("192.168.1.21"))
                != ConnectionBudget::peerKey(v4));
    }

    // A host that connects from 512 addresses of its network takes its share of the table,
    // and a second computer still gets every connection of its own share, and a third one
    // room made for it.
    void oneNetworkCannotTakeTheTable_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QString>("scope");
        QTest::newRow("global /64") << GlobalNet << QString();
        QTest::newRow("link-local") << LinkLocalNet << QString("eth0");
    }
    void oneNetworkCannotTakeTheTable()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QString, scope);
        ConnectionBudget budget;
        const ServerLimits limits = budget.limits();
        QRandomGenerator random(7);
        std::vector<std::unique_ptr<PeerSocket>> sockets;
        const auto connectFrom = [&](const QHostAddress& peer) {
            sockets.push_back(std::make_unique<PeerSocket>(peer));
            return budget.admit(sockets.back().get());
        };
        int flood = 0;
        for (int i = 0; i < limits.maxConnections; ++i)
            flood += connectFrom(addressIn(prefix, random, scope));
        QCOMPARE(flood, limits.maxConnectionsPerPeer);

        const QHostAddress second("192.168.1.30");
        int admitted = 0;
        for (int i = 0; i < limits.maxConnections - limits.maxConnectionsPerPeer; ++i)
            admitted += connectFrom(second);
        QCOMPARE(admitted, limits.maxConnections - limits.maxConnectionsPerPeer);
        QCOMPARE(budget.open(), limits.maxConnections);
        // A full table makes room for a third computer out of one of the heaviest shares.
        QVERIFY(connectFrom(QHostAddress("192.168.1.31")));
        QCOMPARE(budget.open(), limits.maxConnections);
        QVERIFY(budget.openFor(second) >= admitted - 1);
    }
};

TARVEX_TEST_MAIN(TestServerHosts)
#include "tst_serverhosts.moc"
