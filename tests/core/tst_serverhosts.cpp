#include "support/RawHttp.h"
#include "support/TestMain.h"

#include "core/server/ConnectionBudget.h"
#include "core/server/HTWSServer.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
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

// Answers the body's size, or as many bytes as it is asked for.
class Sized : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    QString name() const override { return QStringLiteral("sized"); }
    bool processCommand(Referrer, QJsonObject&, QMap<QString, QString>& args) override
    {
        setPreparedString(QStringLiteral("data"), QByteArray(args.value("bytes").toInt(), 'x'));
        return true;
    }
    bool processCommandWithBody(Referrer, QJsonObject& result, QMap<QString, QString>&,
                                QByteArray& body) override
    {
        result.insert("size", double(body.size()));
        return true;
    }
};

// Holds its answer, as a listing waiting for a worker does, with the room of a short
// listing's answer taken in the budget; answered when the test lets the replies go.
class Waiting : public HTWSCommand
{
    Q_OBJECT
public:
    static constexpr qint64 Room = 128 * 1024;
    using HTWSCommand::HTWSCommand;
    QString name() const override { return QStringLiteral("waiting"); }
    bool changes(const QMap<QString, QString>&) const override { return false; }
    qint64 replyBound(const QMap<QString, QString>&) const override { return Room; }
    bool processCommand(Referrer, QJsonObject&, QMap<QString, QString>&) override
    {
        held.push_back(holdReply());
        return true;
    }
    std::vector<HeldReply> held;
};

// This computer's addresses other than loopback and link-local, one for each host the
// server tells apart; a client that connects to one comes from it, as a client of
// another computer would.
QList<QHostAddress> hostsOfThisComputer()
{
    QList<QHostAddress> hosts;
    QStringList keys;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.isLinkLocal() || address.isNull())
            continue;
        const QString key = ConnectionBudget::peerKey(address);
        if (!keys.contains(key)) {
            keys << key;
            hosts << address;
        }
    }
    return hosts;
}

// Floods the server from `host` on as many connections as it is told, each sending its
// part of the flood as far as the server takes it, until the server refuses one of them
// for want of room; says so, and holds the connections until its input ends.
const QString Flooder = QStringLiteral(R"(
import socket, sys, time
host, port, count, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
MiB = 1 << 20
H = (("Host: [%s]\r\n" if ":" in host else "Host: %s\r\n") % host).encode()
if kind == "bodies":
    head = (b"POST /sized HTTP/1.1\r\n" + H + b"Content-Length: %d\r\n\r\n" % (16 * MiB)
            + b"x" * MiB)
elif kind == "lines":
    head = b"GET /sized HTTP/1.1\r\n" + H + b"a:b\r\n" * 12000
elif kind == "frames":
    head = (b"GET / HTTP/1.1\r\n" + H + b"Upgrade: websocket\r\n"
            b"Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"
            + b"\x82\xff" + (16 * MiB).to_bytes(8, "big") + b"\0\0\0\0" + b"x" * MiB)
elif kind == "answers":
    head = b"GET /sized?bytes=%d HTTP/1.1\r\n" % (6 * MiB) + H + b"\r\n"
else:
    head = b"GET /waiting HTTP/1.1\r\n" + H + b"\r\n"
family = socket.AF_INET6 if ":" in host else socket.AF_INET
sockets = []
for i in range(count):
    s = socket.socket(family, socket.SOCK_STREAM)
    # Takes hardly anything of what it is sent, so the server holds its answers.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind((host, 0))
    s.connect((host, port))
    s.setblocking(False)
    sockets.append([s, 0])
def refused(seen):
    if kind == "frames":
        end = seen.find(b"\r\n\r\n")
        return not seen.startswith(b"HTTP/1.1 101") or (end >= 0 and len(seen) > end + 4)
    return not seen.startswith(b"HTTP/1.1 200")
done = False
while not done:
    for item in sockets:
        if item[1] < len(head):
            try:
                item[1] += item[0].send(head[item[1]:item[1] + 65536])
            except BlockingIOError:
                pass
        try:
            seen = item[0].recv(4096, socket.MSG_PEEK)
            done = done or len(seen) == 0 or (len(seen) >= 12 and refused(seen))
        except BlockingIOError:
            pass
    time.sleep(0.002)
print("refused", flush=True)
sys.stdin.read()
)");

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

    // A host that takes bytes from many addresses of its network, as listings waiting
    // their turn take their first room, takes no more than its share; any other computer
    // still finds its own, and this machine its reserve.
    void oneNetworkCannotTakeTheBytes_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QHostAddress>("second");
        QRandomGenerator random(11);
        const QList<QPair<QString, QHostAddress>> others = {
            {"an IPv4 host", QHostAddress("192.168.1.30")},
            {"an IPv4 host as a mapped address", QHostAddress("::ffff:192.168.1.30")},
            {"the neighbouring /64", addressIn(OtherGlobalNet, random)},
            {"the link of another interface", addressIn(LinkLocalNet, random, "wlan0")},
        };
        for (const auto& [name, second] : others) {
            QTest::addRow("global /64, %s", qPrintable(name)) << GlobalNet << QString() << second;
            QTest::addRow("link-local, %s", qPrintable(name))
                << LinkLocalNet << QString("eth0") << second;
        }
    }
    void oneNetworkCannotTakeTheBytes()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QString, scope);
        QFETCH(QHostAddress, second);
        ConnectionBudget budget;
        const ServerLimits limits = budget.limits();
        QRandomGenerator random(quint32(qHash(QTest::currentDataTag())));
        std::vector<std::shared_ptr<void>> held;
        const auto takeAll = [&](const auto& from) {
            qint64 taken = 0;
            while (std::shared_ptr<void> room =
                       budget.reserve(Waiting::Room, ConnectionBudget::hostOf(from()))) {
                held.push_back(std::move(room));
                taken += Waiting::Room;
            }
            return taken;
        };
        const qint64 flood = takeAll([&]() { return addressIn(prefix, random, scope); });
        QCOMPARE(flood, limits.maxBufferedBytesPerPeer);
        QCOMPARE(budget.bytesHeldFor(addressIn(prefix, random, scope)), flood);
        // What a short answer needs is refused to it too.
        QVERIFY(!budget.hasRoomFor(1, ConnectionBudget::hostOf(addressIn(prefix, random, scope))));

        const qint64 others = limits.maxBufferedBytes - limits.loopbackReserveBytes;
        const qint64 answered = takeAll([&]() { return second; });
        QCOMPARE(answered, std::min(limits.maxBufferedBytesPerPeer, others - flood));
        QCOMPARE(budget.bytesHeldFor(second), answered);
        QVERIFY(budget.reserve(limits.loopbackReserveBytes,
                               ConnectionBudget::hostOf(QHostAddress::LocalHost)));
        held.clear();
        QCOMPARE(budget.bytesHeld(), 0);
        QCOMPARE(budget.bytesHeldFor(second), 0);
    }

    // One computer floods the server with whatever holds bytes there, on many connections,
    // until it is refused; another computer's upload and large answer are still served,
    // and the flood never held more than its share.
    void aFloodFromOneComputerLeavesAnotherServed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("webSocket");
        QTest::addColumn<bool>("reversed");
        const QList<std::tuple<QString, int, bool>> kinds = {
            {"bodies", 40, false},
            {"lines", 80, false},
            {"frames", 40, true},
            {"answers", 20, false},
            {"waiting", 240, false},
        };
        for (const auto& [kind, connections, webSocket] : kinds) {
            QTest::addRow("%s, IPv6 floods", qPrintable(kind))
                << kind << connections << webSocket << false;
            QTest::addRow("%s, IPv4 floods", qPrintable(kind))
                << kind << connections << webSocket << true;
        }
    }
    void aFloodFromOneComputerLeavesAnotherServed()
    {
        QFETCH(QString, kind);
        QFETCH(int, connections);
        QFETCH(bool, webSocket);
        QFETCH(bool, reversed);
        QList<QHostAddress> hosts = hostsOfThisComputer();
        const auto v6 = std::find_if(hosts.cbegin(), hosts.cend(), [](const QHostAddress& a) {
            return a.protocol() == QAbstractSocket::IPv6Protocol;
        });
        const auto v4 = std::find_if(hosts.cbegin(), hosts.cend(), [](const QHostAddress& a) {
            return a.protocol() == QAbstractSocket::IPv4Protocol;
        });
        if (v6 == hosts.cend() || v4 == hosts.cend())
            QSKIP("this computer has no IPv4 and IPv6 addresses but loopback to act as two "
                  "other computers from");
        const QHostAddress flooding = reversed ? *v4 : *v6;
        const QHostAddress asking = reversed ? *v6 : *v4;

        QTemporaryDir root;
        auto server = std::make_unique<HTWSServer>(0, 0, root.path(), "Hosts");
        ServerLimits limits;
        limits.maxBufferedBytes = 24 * ServerLimits::MiB;
        limits.loopbackReserveBytes = 0;
        limits.maxBufferedBytesPerPeer = 8 * ServerLimits::MiB;
        // Nothing is let go for being slow while the test runs.
        limits.requestTimeoutMs = limits.idleTimeoutMs = limits.writeStallTimeoutMs = 600000;
        server->setLimits(limits);
        QVERIFY(server->start());
        auto* waiting = new Waiting(server.get());
        server->commands << new Sized(server.get()) << waiting;
        server->updateCommandReference();

        qint64 mostHeld = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&]() {
            mostHeld = std::max(mostHeld, server->bufferedBytesFor(flooding));
        });
        watch.start(2);
        QProcess flood;
        flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QSignalSpy said(&flood, &QProcess::readyReadStandardOutput);
        flood.start("/usr/bin/python3",
                    {"-c", Flooder, flooding.toString(),
                     QString::number(webSocket ? server->portWebSocket() : server->portHTTP()),
                     QString::number(connections), kind});
        QTRY_VERIFY_WHILE(!said.isEmpty(), flood);
        const qint64 heldByFlood = server->bufferedBytesFor(flooding);

        const QString name = asking.protocol() == QAbstractSocket::IPv6Protocol
                                 ? "[" + asking.toString() + "]"
                                 : asking.toString();
        const auto ask = [&](const QByteArray& request) {
            QTcpSocket socket;
            socket.connectToHost(asking, quint16(server->portHTTP()));
            QSignalSpy connected(&socket, &QTcpSocket::connected);
            if (!waitWhile([&]() { return !connected.isEmpty(); }, {socket}))
                return RawReply();
            socket.write(request);
            return RawReply::read(socket, {false}, TestWaitGuardMs).value(0);
        };
        const QByteArray host = "Host: " + name.toLatin1() + "\r\n";
        // As much as one flooding connection asks, so that it finds no room when the flood
        // took every byte it could.
        const qint64 size = 6 * ServerLimits::MiB;
        const RawReply upload = ask("POST /sized HTTP/1.1\r\n" + host + "Content-Length: "
                                    + QByteArray::number(size) + "\r\n\r\n"
                                    + QByteArray(size, 'u'));
        const RawReply answer =
            ask("GET /sized?bytes=" + QByteArray::number(size) + " HTTP/1.1\r\n" + host + "\r\n");
        watch.stop();
        qInfo("%d connections of %s from %s held %lld KiB of a share of %lld KiB, at most "
              "%lld KiB; the other computer's upload: %d, its answer: %d",
              connections, qPrintable(kind), qPrintable(flooding.toString()),
              heldByFlood / 1024, limits.maxBufferedBytesPerPeer / 1024, mostHeld / 1024,
              upload.status, answer.status);
        QCOMPARE(upload.status, 200);
        QCOMPARE(upload.json().value("size").toDouble(), double(size));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json().value("data").toString().size(), size);
        QVERIFY2(mostHeld <= limits.maxBufferedBytesPerPeer, qPrintable(QString::number(mostHeld)));

        flood.closeWriteChannel();
        QVERIFY(flood.waitForFinished(TestWaitGuardMs));
        waiting->held.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->bufferedBytes(), 0, TestWaitGuardMs);
    }
};

TARVEX_TEST_MAIN(TestServerHosts)
#include "tst_serverhosts.moc"
