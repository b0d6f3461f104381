#include "support/RawHttp.h"
#include "support/TestMain.h"

#include "core/platform/NeighbourTable.h"
#include "core/server/ConnectionBudget.h"
#include "core/server/HTWSServer.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QDir>
#include <QSet>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cerrno>
#include <functional>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>

namespace {

// Sets the IPv4 neighbour entry of `address` on `interfaceIndex` to `linkAddress` (stale,
// or `state`), or deletes it when that is empty, from this thread and at once: the kernel's
// error, 0 for none.
int changeNeighbour(int interfaceIndex, quint32 address, const QByteArray& linkAddress,
                    quint16 state = NUD_STALE)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return errno;
    struct
    {
        nlmsghdr header;
        ndmsg body;
        char attributes[32];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = linkAddress.isEmpty() ? RTM_DELNEIGH : RTM_NEWNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK
                                 | (linkAddress.isEmpty() ? 0 : NLM_F_CREATE | NLM_F_REPLACE);
    request.body.ndm_family = AF_INET;
    request.body.ndm_ifindex = interfaceIndex;
    request.body.ndm_state = state;
    const auto add = [&](quint16 type, const void* data, int size) {
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request)
                                                    + NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = quint16(RTA_LENGTH(size));
        std::memcpy(RTA_DATA(attribute), data, size);
        request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    };
    const quint32 wire = qToBigEndian(address);
    add(NDA_DST, &wire, sizeof(wire));
    if (!linkAddress.isEmpty())
        add(NDA_LLADDR, linkAddress.constData(), int(linkAddress.size()));
    int error = EIO;
    alignas(nlmsghdr) char answer[1024];
    if (::send(fd, &request, request.header.nlmsg_len, 0) == ssize_t(request.header.nlmsg_len)) {
        const ssize_t got = ::recv(fd, answer, sizeof(answer), 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        if (got >= ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr))) && header->nlmsg_type == NLMSG_ERROR)
            error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
    }
    ::close(fd);
    return error;
}

// The ids of this process's threads.
QSet<QString> threadsOfThisProcess()
{
    const QStringList ids = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// The CPU time of the calling thread, in nanoseconds.
qint64 threadCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Keeps another thread of this process from running while the calling thread does not wait:
// both on the one processor the calling thread is on, the other in the idle class, until
// `release` puts both back as they were.
class Starving
{
public:
    explicit Starving(pid_t thread) : thread(thread)
    {
        if (::sched_getaffinity(0, sizeof(mine), &mine) != 0
            || ::sched_getaffinity(thread, sizeof(its), &its) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        const sched_param idle{};
        held = ::sched_setaffinity(0, sizeof(one), &one) == 0
               && ::sched_setaffinity(thread, sizeof(one), &one) == 0
               && ::sched_setscheduler(thread, SCHED_IDLE, &idle) == 0;
    }
    ~Starving() { release(); }
    Starving(const Starving&) = delete;
    Starving& operator=(const Starving&) = delete;

    void release()
    {
        const sched_param normal{};
        ::sched_setscheduler(thread, SCHED_OTHER, &normal);
        ::sched_setaffinity(thread, sizeof(its), &its);
        ::sched_setaffinity(0, sizeof(mine), &mine);
    }

    bool held = false;

private:
    pid_t thread = 0;
    cpu_set_t mine{};
    cpu_set_t its{};
};

// The notification socket of the neighbour table this process keeps (bound to the
// neighbour group); -1 when there is not exactly one.
int neighbourNotifications()
{
    int found = -1;
    const QStringList open =
        QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : open) {
        const int fd = name.toInt();
        int domain = 0;
        socklen_t size = sizeof(domain);
        sockaddr_nl bound{};
        socklen_t boundSize = sizeof(bound);
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_NETLINK
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0
            || (bound.nl_groups & RTMGRP_NEIGH) == 0)
            continue;
        if (found >= 0)
            return -1;
        found = fd;
    }
    return found;
}

// The ip batch of a link va (10.92.0.1/16, fd92::1/64) that shows a computer by IPv6
// (fd92::2) and `count` IPv4 entries of other link-layer addresses. Permanent, so that the
// kernel's limit on the entries it resolves itself, which every network namespace of the
// machine shares, is left to the others.
QByteArray linkWithIPv4Entries(int count)
{
    QByteArray batch = "link add va type veth peer name pa\nlink set va up\n"
                       "link set pa up\naddr add 10.92.0.1/16 dev va\n"
                       "addr add fd92::1/64 dev va nodad\n"
                       "neigh add fd92::2 lladdr 02:92:00:00:00:02 nud permanent dev va\n";
    for (int i = 0; i < count; ++i)
        batch += QString("neigh add 10.92.%1.%2 lladdr 02:93:00:%3:%4:01 nud permanent dev va\n")
                     .arg(1 + i / 250)
                     .arg(1 + i % 250)
                     .arg(i >> 8, 2, 16, QChar('0'))
                     .arg(i & 255, 2, 16, QChar('0'))
                     .toUtf8();
    return batch;
}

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

// Floods the server on as many connections as it is told, from each source address to its
// destination in turn ("source>destination", or one address for both), each connection
// sending its part of the flood as far as the server takes it, until the server refuses one
// of them for want of room; says so, and holds the connections until its input ends. The
// kind "hold" only connects, says so, and holds them.
const QString Flooder = QStringLiteral(R"(
import socket, sys, time
port, count, kind = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
pairs = [(p.split(">") * 2)[:2] for p in sys.argv[4:]]
MiB = 1 << 20
H = b"Host: localhost\r\n"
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
elif kind in ("bare", "hold"):
    head = b""
else:
    head = b"GET /waiting HTTP/1.1\r\n" + H + b"\r\n"
sockets = []
for i in range(count):
    source, destination = pairs[i % len(pairs)]
    family = socket.AF_INET6 if ":" in source else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    # Takes hardly anything of what it is sent, so the server holds its answers.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    # Through the resolver, which reads a link-local address's interface.
    s.bind(socket.getaddrinfo(source, 0, family)[0][4])
    s.connect(socket.getaddrinfo(destination, port, family)[0][4])
    s.setblocking(False)
    sockets.append([s, 0])
if kind == "hold":
    print("held", flush=True)
    sys.stdin.read()
    sys.exit(0)
def refused(seen):
    if kind == "frames":
        end = seen.find(b"\r\n\r\n")
        return not seen.startswith(b"HTTP/1.1 101") or (end >= 0 and len(seen) > end + 4)
    return not seen.startswith(b"HTTP/1.1 200")
done = False
while not done:
    for item in sockets:
        # A connection reset is refused too: past the refusals it lets linger, the server
        # closes what it does not take, and one whose request came first is reset.
        if item[1] < len(head):
            try:
                item[1] += item[0].send(head[item[1]:item[1] + 65536])
            except BlockingIOError:
                pass
            except (ConnectionResetError, BrokenPipeError):
                done = True
                continue
        try:
            seen = item[0].recv(4096, socket.MSG_PEEK)
            done = done or len(seen) == 0 or (len(seen) >= 12 and refused(seen))
        except BlockingIOError:
            pass
        except ConnectionResetError:
            done = True
    time.sleep(0.002)
print("refused", flush=True)
sys.stdin.read()
)");

// Asks the server once for each request given as "method path [body bytes]", in order, on
// connections of its own; prints a line per answer: its status and its body's length, or 0
// when none came.
const QString Asker = QStringLiteral(R"(
import http.client, sys
destination, port = sys.argv[1], int(sys.argv[2])
for spec in sys.argv[3:]:
    parts = spec.split(" ")
    body = b"u" * int(parts[2]) if len(parts) > 2 else None
    try:
        c = http.client.HTTPConnection(destination, port, timeout=120)
        c.putrequest(parts[0], parts[1], skip_host=True, skip_accept_encoding=True)
        c.putheader("Host", "localhost")
        if body is not None:
            c.putheader("Content-Length", str(len(body)))
        c.endheaders(body)
        r = c.getresponse()
        print(r.status, len(r.read()), flush=True)
    except Exception as e:
        print("asker:", spec, "->", repr(e), file=sys.stderr, flush=True)
        print(0, 0, flush=True)
)");

// Whether the child said something before it ended.
bool waitUntilSaid(QProcess& child, QSignalSpy& said)
{
    return QTest::qWaitFor(
               [&]() { return !said.isEmpty() || child.state() == QProcess::NotRunning; },
               TestWaitGuardMs)
           && !said.isEmpty();
}

// Computers on a LAN of their own: network namespaces on one bridge, with the test's thread
// in the bridge's namespace, as the server's computer, while the LAN stands. Nothing of the
// machine's own network changes. Every computer has an IPv4 address, a link-local and a
// global IPv6 address on its one link, and the first may have more IPv4 addresses.
class Lan
{
public:
    struct Computer
    {
        QString name;
        QHostAddress v4;
        QHostAddress linkLocal;
        QHostAddress global;
        QList<QHostAddress> moreV4;
        // Link-local addresses each on a macvlan of its own, so with a link-layer address of
        // its own: the interface's name and the address.
        QList<QPair<QString, QHostAddress>> ownLinks;
    };
    // This computer: its addresses as the others reach them, link-local on their link.
    const QHostAddress serverV4{"10.91.0.1"};
    const QHostAddress serverLinkLocal{"fe80::1"};
    const QHostAddress serverGlobal{"fd91::1"};
    // The bridge's link-layer address, fixed so that computers may know it without asking.
    static inline const QByteArray BridgeLinkAddress = "02:91:00:00:00:01";
    QList<Computer> computers;

    // Empty when the LAN stands, else why it cannot be made here.
    QString make(int count, int moreV4OfFirst)
    {
        if (::geteuid() != 0)
            return "network namespaces need root";
        if (moreV4OfFirst > 0) {
            if (const QString failed = holdTheTable(); !failed.isEmpty())
                return failed;
        }
        home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home < 0 || ::unshare(CLONE_NEWNET) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            closeHome();
            return "no network namespace of its own: " + why;
        }
        QByteArray bridge = "link set lo up\nlink add br0 type bridge\n"
                            "link set br0 address " + BridgeLinkAddress + "\n"
                            "link set br0 addrgenmode none\n"
                            "addr add 10.91.0.1/22 dev br0\n"
                            "addr add fd91::1/64 dev br0 nodad\n"
                            "addr add fe80::1/64 dev br0 nodad\nlink set br0 up\n";
        for (int i = 0; i < count; ++i) {
            Computer computer;
            computer.name = QString("tarvex-%1-%2").arg(QCoreApplication::applicationPid()).arg(i);
            computer.v4 = QHostAddress(QString("10.91.0.%1").arg(10 + i));
            computer.linkLocal = QHostAddress(QString("fe80::%1").arg(10 + i, 0, 16));
            computer.global = QHostAddress(QString("fd91::%1").arg(10 + i, 0, 16));
            for (int k = 0; i == 0 && k < moreV4OfFirst; ++k)
                computer.moreV4 << QHostAddress(QString("10.91.%1.%2").arg(1 + k / 256).arg(k % 256));
            // Made one by one: a batch that makes a namespace may carry on inside it.
            if (const QString failed = ip({}, "netns add " + computer.name.toUtf8() + "\n");
                !failed.isEmpty())
                return failed;
            made << computer.name;
            bridge += "link add vc" + QByteArray::number(i)
                      + " type veth peer name eth0 netns " + computer.name.toUtf8() + "\nlink set vc"
                      + QByteArray::number(i) + " master br0\nlink set vc" + QByteArray::number(i)
                      + " up\n";
            computers << computer;
        }
        if (const QString failed = ip({}, bridge); !failed.isEmpty())
            return failed;
        for (const Computer& computer : std::as_const(computers)) {
            QByteArray inside = "link set lo up\nlink set eth0 addrgenmode none\naddr add "
                                + computer.v4.toString().toUtf8() + "/22 dev eth0\naddr add "
                                + computer.global.toString().toUtf8() + "/64 dev eth0 nodad\n"
                                + "addr add " + computer.linkLocal.toString().toUtf8()
                                + "/64 dev eth0 nodad\n";
            for (const QHostAddress& more : computer.moreV4)
                inside += "addr add " + more.toString().toUtf8() + "/22 dev eth0\n";
            inside += "link set eth0 up\n";
            if (const QString failed = ip(computer.name, inside); !failed.isEmpty())
                return failed;
        }
        return QString();
    }

    // Gives `computer` `count` link-local addresses, each on a macvlan interface of its own
    // over its link, as one command does on any Linux computer: the server sees each come
    // from a link-layer address of its own.
    QString giveOwnLinks(Computer& computer, int count)
    {
        if (const QString failed = holdTheTable(); !failed.isEmpty())
            return failed;
        QByteArray batch;
        for (int i = 0; i < count; ++i) {
            const QByteArray name = "mv" + QByteArray::number(i);
            const QHostAddress address(QString("fe80::2:%1").arg(i, 0, 16));
            batch += "link add " + name + " link eth0 type macvlan mode bridge\nlink set " + name
                     + " addrgenmode none\naddr add " + address.toString().toUtf8() + "/64 dev "
                     + name + " nodad\nlink set " + name + " up\n";
            // The kernel's neighbour table is one for every namespace of the machine, and
            // holds 1024 entries being learned at most: the flooding side knows the server
            // for good, so that its hundreds of links take no room the server's side, or a
            // test beside this one, needs to learn its peers.
            batch += "neigh add fe80::1 lladdr " + BridgeLinkAddress + " dev " + name
                     + " nud permanent\n";
            computer.ownLinks << qMakePair(QString::fromLatin1(name), address);
        }
        return ip(computer.name, batch);
    }

    // Computers behind one link-layer address: a router that answers ARP for them on the
    // LAN (proxy ARP) and forwards their packets, so that every one of them reaches the
    // server from the router's link-layer address, as behind a MAC-NAT repeater.
    QString addBehindOneLink(int count, QList<Computer>* behind)
    {
        const QString router = QString("tarvex-%1-router").arg(QCoreApplication::applicationPid());
        if (const QString failed = ip({}, "netns add " + router.toUtf8() + "\n"); !failed.isEmpty())
            return failed;
        made << router;
        const QByteArray port = "vr" + QByteArray::number(computers.size());
        QByteArray here = "link add " + port + " type veth peer name eth0 netns " + router.toUtf8()
                          + "\nlink set " + port + " master br0\nlink set " + port + " up\n";
        QByteArray inRouter = "link set lo up\naddr add 10.91.0.40/22 dev eth0\nlink set eth0 up\n";
        for (int i = 0; i < count; ++i) {
            Computer computer;
            computer.name = router + QString("-%1").arg(i);
            computer.v4 = QHostAddress(QString("10.91.0.%1").arg(41 + i));
            if (const QString failed = ip({}, "netns add " + computer.name.toUtf8() + "\n");
                !failed.isEmpty())
                return failed;
            made << computer.name;
            const QByteArray inner = "r" + QByteArray::number(i);
            inRouter += "link add " + inner + " type veth peer name eth0 netns "
                        + computer.name.toUtf8() + "\nlink set " + inner + " up\nroute add "
                        + computer.v4.toString().toUtf8() + "/32 dev " + inner + "\n";
            *behind << computer;
        }
        if (const QString failed = ip({}, here); !failed.isEmpty())
            return failed;
        if (const QString failed = ip(router, inRouter); !failed.isEmpty())
            return failed;
        for (const Computer& computer : std::as_const(*behind)) {
            if (const QString failed = ip(computer.name, "link set lo up\naddr add "
                                                             + computer.v4.toString().toUtf8()
                                                             + "/22 dev eth0\nlink set eth0 up\n");
                !failed.isEmpty())
                return failed;
        }
        QProcess sysctl;
        sysctl.setProcessChannelMode(QProcess::MergedChannels);
        sysctl.start("ip", {"netns", "exec", router, "sysctl", "-qw", "net.ipv4.ip_forward=1",
                            "net.ipv4.conf.all.proxy_arp=1"});
        if (!sysctl.waitForFinished(TestWaitGuardMs) || sysctl.exitCode() != 0)
            return "the router could not forward: " + QString::fromLocal8Bit(sysctl.readAll());
        return QString();
    }

    ~Lan()
    {
        for (const QString& name : std::as_const(made))
            ip({}, "netns del " + name.toUtf8() + "\n");
        // The bridge's neighbours leave the machine's table now, not when the kernel gets
        // round to tearing down the namespace: the next LAN may need the room at once.
        if (home >= 0)
            ip({}, "link del br0\n");
        if (home >= 0 && ::setns(home, CLONE_NEWNET) != 0)
            qFatal("the test could not go back to the machine's network namespace");
        closeHome();
        if (tableHeld >= 0)
            ::close(tableHeld);
    }

    // The address of `computer` as this computer sees it (link-local on the bridge).
    static QHostAddress seenHere(QHostAddress address)
    {
        if (address.isLinkLocal())
            address.setScopeId("br0");
        return address;
    }
    // The program and its arguments to run `command` on `computer`.
    static QStringList on(const Computer& computer, const QStringList& command)
    {
        return QStringList{"netns", "exec", computer.name} + command;
    }
    // The server's address that a computer reaches from `source`.
    QHostAddress serverFor(const QHostAddress& source) const
    {
        if (source.protocol() == QAbstractSocket::IPv4Protocol)
            return serverV4;
        if (source.isLinkLocal()) {
            QHostAddress onLink = serverLinkLocal;
            onLink.setScopeId("eth0");
            return onLink;
        }
        return serverGlobal;
    }

    // "source>destination" for the flooder, from each of `sources` to the server.
    QStringList routes(const QList<QHostAddress>& sources) const
    {
        QStringList pairs;
        for (const QHostAddress& address : sources) {
            QHostAddress source = address;
            if (source.isLinkLocal())
                source.setScopeId("eth0");
            pairs << source.toString() + ">" + serverFor(address).toString();
        }
        return pairs;
    }
    // The same from each of a computer's own links.
    QStringList routes(const QList<QPair<QString, QHostAddress>>& ownLinks) const
    {
        QStringList pairs;
        for (const auto& [interface, address] : ownLinks) {
            QHostAddress source = address;
            source.setScopeId(interface);
            QHostAddress server = serverLinkLocal;
            server.setScopeId(interface);
            pairs << source.toString() + ">" + server.toString();
        }
        return pairs;
    }
    // What the server answers `computer` asking by its address `by` for each of `requests`
    // (see Asker): a line each, or none when it could not ask.
    QStringList ask(const Computer& computer, const QHostAddress& by, quint16 port,
                    const QStringList& requests) const
    {
        QProcess asker;
        asker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        asker.start("ip", on(computer, QStringList{"/usr/bin/python3", "-c", Asker,
                                                   serverFor(by).toString(),
                                                   QString::number(port)}
                                           + requests));
        // A child that could not start sends no "finished": its state tells both.
        if (!QTest::qWaitFor([&]() { return asker.state() == QProcess::NotRunning; },
                             TestWaitGuardMs)
            || asker.exitStatus() != QProcess::NormalExit)
            return {};
        return QString::fromLatin1(asker.readAllStandardOutput()).trimmed().split('\n');
    }

    // Runs the lines of `batch` with ip, in the namespace `name` or this one.
    static QString ip(const QString& name, const QByteArray& batch)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("ip", name.isEmpty() ? QStringList{"-batch", "-"}
                                           : QStringList{"-n", name, "-batch", "-"});
        process.write(batch);
        process.closeWriteChannel();
        if (!process.waitForFinished(TestWaitGuardMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return "ip could not make the LAN: " + QString::fromLocal8Bit(process.readAll());
        return QString();
    }
private:
    // The kernel's neighbour table is one for the whole machine, every namespace and every
    // run of these tests included, and learns at most 1024 entries at a time: a LAN that
    // shows the server hundreds of addresses waits until no other such LAN stands, here or
    // in another run, and holds the table until it is torn down.
    QString holdTheTable()
    {
        if (tableHeld >= 0)
            return QString();
        const int fd = ::open("/tmp/tarvex-neighbour-table.lock", O_RDWR | O_CREAT | O_CLOEXEC,
                              0666);
        if (fd < 0)
            return "the neighbour table's lock cannot be opened: "
                   + QString::fromLocal8Bit(std::strerror(errno));
        // Waits as long as the other takes: the test's own time limit guards a hang.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const QString why = QString::fromLocal8Bit(std::strerror(errno));
                ::close(fd);
                return "the neighbour table's lock cannot be taken: " + why;
            }
        }
        tableHeld = fd;
        return QString();
    }

    void closeHome()
    {
        if (home >= 0)
            ::close(home);
        home = -1;
    }

    int home = -1;
    int tableHeld = -1;
    QStringList made;
};

// One computer of a LAN floods the server (see Flooder) until it is refused, and another
// asks it for requests meanwhile (see Asker). The server's figures are read through the
// functions given, which run where the server lives.
struct FloodAndAsk
{
    std::function<qint64()> bytesHeld;
    std::function<int()> connectionsOpen;
    // The most the server held while the flood went on, the connections it held once the
    // flood was refused, and what the other computer's requests got, a line each.
    qint64 mostHeld = 0;
    int held = 0;
    QStringList answers;

    // Empty when the flood was refused and ended after the other asked, else what failed;
    // `whileHeld` runs once the other has asked, the flood still holding what it took.
    QString run(const Lan& lan, const Lan::Computer& flooding, const QStringList& routes,
                int port, const QString& kind, int connections, const Lan::Computer& asking,
                const QHostAddress& by, const QStringList& requests,
                const std::function<void()>& whileHeld = {})
    {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
                         [&]() { mostHeld = std::max(mostHeld, bytesHeld()); });
        watch.start(2);
        QProcess flood;
        flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QSignalSpy said(&flood, &QProcess::readyReadStandardOutput);
        flood.start("ip", Lan::on(flooding, QStringList{"/usr/bin/python3", "-c", Flooder,
                                                       QString::number(port),
                                                       QString::number(connections), kind}
                                                + routes));
        if (!waitUntilSaid(flood, said))
            return "the flood ended before it was refused";
        watch.stop();
        held = connectionsOpen();
        answers = lan.ask(asking, by, quint16(port), requests);
        if (whileHeld)
            whileHeld();
        flood.closeWriteChannel();
        if (!flood.waitForFinished(TestWaitGuardMs))
            return "the flood did not end";
        return QString();
    }
    // Whether every request of the other computer was answered 200.
    bool allServed() const
    {
        return !answers.isEmpty()
               && std::all_of(answers.cbegin(), answers.cend(), [](const QString& answer) {
                      return answer.section(' ', 0, 0) == QLatin1String("200");
                  });
    }
    // Empty when the flood held no more than one host's share of the connections and bytes,
    // else what it held.
    QString overOneShare(const ServerLimits& limits) const
    {
        if (held <= limits.maxConnectionsPerPeer && mostHeld <= limits.maxBufferedBytesPerPeer)
            return QString();
        return QString("%1 connections, %2 bytes").arg(held).arg(mostHeld);
    }
    // What it came to, for the log.
    QString told() const
    {
        return QString("held %1 connections and at most %2 KiB; the other computer's answers: %3")
            .arg(held)
            .arg(mostHeld / 1024)
            .arg(answers.join(", "));
    }
};

// Reads a server of this thread.
FloodAndAsk watching(HTWSServer& server)
{
    FloodAndAsk flood;
    flood.bytesHeld = [&server]() { return server.bufferedBytes(); };
    flood.connectionsOpen = [&server]() { return server.openConnections(); };
    return flood;
}

const QByteArray GlobalNet = QByteArray::fromHex("20010db800120034");
const QByteArray OtherGlobalNet = QByteArray::fromHex("20010db800120035");
const QByteArray LinkLocalNet = QByteArray::fromHex("fe80000000000000");

// A server whose budget a flood fills in a moment: 24 MiB, a share of 8 MiB for each computer
// and none kept for this one; nothing is let go for being slow while a test runs. It offers
// "sized" and "waiting"; null when it does not listen.
std::unique_ptr<HTWSServer> floodedServer(const QTemporaryDir& root, Waiting** waiting)
{
    auto server = std::make_unique<HTWSServer>(0, 0, root.path(), "Hosts");
    ServerLimits limits;
    limits.maxBufferedBytes = 24 * ServerLimits::MiB;
    limits.loopbackReserveBytes = 0;
    limits.maxBufferedBytesPerPeer = 8 * ServerLimits::MiB;
    limits.requestTimeoutMs = limits.idleTimeoutMs = limits.writeStallTimeoutMs = 600000;
    server->setLimits(limits);
    if (!server->start())
        return nullptr;
    *waiting = new Waiting(server.get());
    server->commands << new Sized(server.get()) << *waiting;
    server->updateCommandReference();
    return server;
}

// Refuses netlink sockets to the calling thread and to the threads it starts, as a
// sandbox's filter does (a service's address families restricted, a container's seccomp
// profile); empty when it does, else why it cannot here.
QString refuseNetlinkHere()
{
#if defined(__x86_64__)
    constexpr quint32 Arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr quint32 Arch = AUDIT_ARCH_AARCH64;
#else
    return "no filter for this architecture";
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without the flag for every thread, the filter holds this thread alone.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return "no seccomp filter: " + QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

// A server that runs in a sandbox without netlink: on a thread of its own, whose filter
// refuses netlink sockets, while the test's thread and the programs it starts keep theirs.
// Its warnings are kept. Everything the test asks of the server is asked on its thread.
class ServerWithoutNetlink
{
public:
    ~ServerWithoutNetlink()
    {
        if (thread.isRunning()) {
            on([this]() { server.reset(); });
            thread.quit();
            thread.wait();
        }
        qInstallMessageHandler(previous);
    }

    // Empty when the server listens with `limits`, offering "sized" and "waiting".
    QString start(const QTemporaryDir& root, const ServerLimits& limits)
    {
        holder = this;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                             const QString& message) {
            if (type == QtWarningMsg) {
                QMutexLocker lock(&holder->mutex);
                holder->warnings << message;
            }
            holder->previous(type, context, message);
        });
        context.moveToThread(&thread);
        thread.start();
        QString failed;
        on([&]() {
            failed = refuseNetlinkHere();
            if (!failed.isEmpty())
                return;
            server = std::make_unique<HTWSServer>(0, 0, root.path(), "Hosts");
            server->setLimits(limits);
            if (!server->start()) {
                failed = "the server did not listen";
                return;
            }
            waiting = new Waiting(server.get());
            server->commands << new Sized(server.get()) << waiting;
            server->updateCommandReference();
        });
        return failed;
    }

    // Runs `work` on the server's thread and waits for it.
    template <typename Work>
    void on(Work work)
    {
        QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection);
    }

    QStringList warningsSoFar()
    {
        QMutexLocker lock(&mutex);
        return warnings;
    }

    std::unique_ptr<HTWSServer> server;
    Waiting* waiting = nullptr;

private:
    static inline ServerWithoutNetlink* holder = nullptr;
    QThread thread;
    QObject context;
    QMutex mutex;
    QStringList warnings;
    QtMessageHandler previous = nullptr;
};

} // namespace

// The command server shares its connections and bytes by host, and a host is a network
// one computer may hold whole: an IPv4 address, an IPv6 /64, the link-local addresses of
// one interface. A computer with hundreds of addresses is one host, and leaves the rest
// of the table to the others.
// The calling thread in a network namespace of its own while this lives, so that a test's
// links and neighbour entries are the only ones its table shows; back in the machine's after.
class OwnNetworkNamespace
{
public:
    OwnNetworkNamespace()
        : home(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        if (home >= 0 && ::unshare(CLONE_NEWNET) != 0) {
            ::close(home);
            home = -1;
        }
    }
    ~OwnNetworkNamespace()
    {
        if (home < 0)
            return;
        if (::setns(home, CLONE_NEWNET) != 0)
            qFatal("the test could not go back to the machine's network namespace");
        ::close(home);
    }
    OwnNetworkNamespace(const OwnNetworkNamespace&) = delete;
    OwnNetworkNamespace& operator=(const OwnNetworkNamespace&) = delete;
    bool entered() const { return home >= 0; }

private:
    int home = -1;
};

class TestServerHosts : public QObject
{
    Q_OBJECT

private slots:
    // The IPv4 entries the budget keeps answer as a read of the table made at the question
    // would, whatever became of an entry after the first question: one that comes, changes
    // its link-layer address, is deleted or fails, moves to another interface, or goes with
    // its interface (the kernel tells that last by a deletion that still names the link).
    void keptIPv4LinksAnswerAsAReadOfTheTable_data()
    {
        QTest::addColumn<QByteArray>("change");
        QTest::newRow("comes") << QByteArray("neigh add 10.92.0.5 lladdr 02:92:00:00:00:05 nud reachable dev va\n");
        QTest::newRow("changes its link-layer address") << QByteArray("neigh replace 10.92.0.2 lladdr 02:92:00:00:00:09 nud stale dev va\n");
        QTest::newRow("is deleted") << QByteArray("neigh del 10.92.0.2 dev va\n");
        QTest::newRow("fails") << QByteArray("neigh replace 10.92.0.2 nud failed dev va\n");
        QTest::newRow("moves to another interface") << QByteArray("neigh del 10.92.0.2 dev va\nneigh add 10.92.4.2 lladdr 02:92:00:00:00:02 nud reachable dev vb\n");
        QTest::newRow("its interface goes down") << QByteArray("link set va down\n");
        QTest::newRow("its interface goes down and up") << QByteArray("link set va down\nlink set va up\n");
        QTest::newRow("its interface is deleted") << QByteArray("link del va\n");
    }
    void keptIPv4LinksAnswerAsAReadOfTheTable()
    {
        QFETCH(QByteArray, change);
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        const OwnNetworkNamespace own;
        QVERIFY(own.entered());
        QCOMPARE(Lan::ip({}, "link add va type veth peer name pa\nlink add vb type veth peer name pb\n"
                             "link set va up\nlink set pa up\nlink set vb up\nlink set pb up\n"
                             "addr add 10.92.0.1/22 dev va\naddr add 10.92.4.1/22 dev vb\n"
                             "neigh add 10.92.0.2 lladdr 02:92:00:00:00:02 nud stale dev va\n"
                             "neigh add 10.92.0.3 lladdr 02:92:00:00:00:03 nud permanent dev va\n"),
                 QString());
        const QString va = QString::number(QNetworkInterface::interfaceIndexFromName("va"));
        const QString vb = QString::number(QNetworkInterface::interfaceIndexFromName("vb"));
        const QStringList links{"02:92:00:00:00:02%" + va, "02:92:00:00:00:03%" + va,
                                "02:92:00:00:00:05%" + va, "02:92:00:00:00:09%" + va,
                                "02:92:00:00:00:02%" + vb};
        NeighbourTable::IPv4Links kept;
        QCOMPARE(kept.shows(links[0]), std::optional<bool>(true));
        QCOMPARE(Lan::ip({}, change), QString());
        const std::optional<QList<NeighbourTable::Entry>> read = NeighbourTable::read();
        QVERIFY(read);
        QStringList shown, asRead;
        for (const NeighbourTable::Entry& entry : *read) {
            if (entry.address.protocol() == QAbstractSocket::IPv4Protocol)
                asRead << QString::fromLatin1(entry.linkAddress.toHex(':')) + '%'
                              + QString::number(entry.interfaceIndex);
        }
        for (const QString& link : links) {
            if (kept.shows(link).value_or(false))
                shown << link;
        }
        asRead.removeIf([&](const QString& link) { return !links.contains(link); });
        std::sort(asRead.begin(), asRead.end());
        asRead.removeDuplicates();
        std::sort(shown.begin(), shown.end());
        qInfo("shown %s, as read %s", qPrintable(shown.join(' ')), qPrintable(asRead.join(' ')));
        QCOMPARE(shown, asRead);
    }

    // A computer's IPv4 address that comes before the neighbour table names it (not yet
    // resolved, or its entry collected by the kernel on a loaded machine) counts alone, and
    // its IPv6 address, from a link-layer address that shows no IPv4 address yet, with its
    // network. Once the table names the IPv4 address, the two are one host, though the IPv4
    // address comes no more: what they held counts as the computer's, and its IPv6 address
    // takes no more than what is left of one share. Where they held more than a share
    // before, the computer is given nothing more, and another computer still finds its whole
    // share.
    void anAddressNamedAfterItCameJoinsItsComputer_data()
    {
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<int>("before");
        QTest::newRow("connections, a few before") << false << 8;
        QTest::newRow("connections, more than a share before") << false << 200;
        QTest::newRow("bytes, a few before") << true << 8;
        QTest::newRow("bytes, more than a share before") << true << 40;
    }
    void anAddressNamedAfterItCameJoinsItsComputer()
    {
        QFETCH(bool, bytes);
        QFETCH(int, before);
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        const OwnNetworkNamespace own;
        QVERIFY(own.entered());
        // Nothing is sent to the computer, so the kernel resolves nothing of its own.
        QCOMPARE(Lan::ip({}, "link add va type veth peer name pa\nlink set va up\n"
                             "link set pa up\naddr add 10.92.0.1/22 dev va\n"
                             "addr add fd92::1/64 dev va nodad\n"
                             "neigh add fd92::2 lladdr 02:92:00:00:00:02 nud permanent dev va\n"),
                 QString());
        const QHostAddress v4("10.92.0.2");
        const QHostAddress v6("fd92::2");
        const QHostAddress another("10.92.0.3");
        ConnectionBudget budget;
        ServerLimits limits;
        limits.maxBufferedBytes = 24 * ServerLimits::MiB;
        limits.loopbackReserveBytes = 0;
        limits.maxBufferedBytesPerPeer = 8 * ServerLimits::MiB;
        budget.setLimits(limits);
        const qint64 unit = bytes ? Waiting::Room : 1;
        const qint64 share = bytes ? limits.maxBufferedBytesPerPeer : limits.maxConnectionsPerPeer;
        std::vector<std::unique_ptr<PeerSocket>> sockets;
        std::vector<std::shared_ptr<void>> held;
        const auto take = [&](const QHostAddress& peer) {
            if (bytes) {
                std::shared_ptr<void> room = budget.reserve(unit, budget.hostOf(peer));
                held.push_back(room);
                return bool(room);
            }
            sockets.push_back(std::make_unique<PeerSocket>(peer));
            return budget.admit(sockets.back().get());
        };
        // Up to `most` times, until refused; how much it took.
        const auto takeAll = [&](const QHostAddress& peer, qint64 most) {
            qint64 taken = 0;
            while (taken < most && take(peer))
                taken += unit;
            return taken;
        };
        const qint64 first = takeAll(v4, before * unit) + takeAll(v6, before * unit);
        QCOMPARE(first, 2 * before * unit);
        const QStringList hostsBefore{budget.hostKey(v4), budget.hostKey(v6)};
        QCOMPARE(hostsBefore, (QStringList{"10.92.0.2", "fd92::/64"}));

        QCOMPARE(Lan::ip({}, "neigh add 10.92.0.2 lladdr 02:92:00:00:00:02 nud stale dev va\n"),
                 QString());
        const qint64 then = takeAll(v6, 2 * share);
        const QString computer =
            "computer 02:92:00:00:00:02%"
            + QString::number(QNetworkInterface::interfaceIndexFromName("va"));
        const qint64 computerHolds = bytes ? budget.bytesHeldFor(v6) : budget.openFor(v6);
        qInfo("the computer took %lld before the table named its IPv4 address (hosts %s), %lld "
              "after; it holds %lld as %s",
              first, qPrintable(hostsBefore.join(" and ")), then, computerHolds,
              qPrintable(budget.hostKey(v6)));
        QCOMPARE(budget.hostKey(v6), computer);
        // All it took is its one host's; the IPv6 address alone may not take the room kept for
        // the host's other addresses.
        QCOMPARE(computerHolds, first + then);
        QVERIFY(first + then <= std::max(first, share));
        QVERIFY(first + then >= share - ConnectionBudget::roomForOthers(share));
        // Its IPv4 address fills the share to the end, and no further.
        QCOMPARE(first + then + takeAll(v4, 2 * share), std::max(first, share));
        QCOMPARE(budget.hostKey(v4), computer);

        // Another computer on the link, not yet named either, takes its share whole.
        QCOMPARE(takeAll(another, 2 * share), share);
        held.clear();
    }

    // An address that comes while the table names it no more, or names it to another
    // computer (its address changed hands), is told as the table names it at the question,
    // though the kept entries' reader has not yet read the kernel's word of the change: a
    // computer's host is not given another's connections. The reader is made to wait, on
    // the one processor this thread runs on, until this thread has asked.
    void anAwaitedAddressIsToldAsTheTableNamesItNow_data()
    {
        QTest::addColumn<QByteArray>("changedTo");
        QTest::newRow("no more named") << QByteArray();
        QTest::newRow("changes hands") << QByteArray("\x02\x92\x00\x00\x00\x09", 6);
    }
    void anAwaitedAddressIsToldAsTheTableNamesItNow()
    {
        QFETCH(QByteArray, changedTo);
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        const OwnNetworkNamespace own;
        QVERIFY(own.entered());
        QCOMPARE(Lan::ip({}, "link add va type veth peer name pa\nlink set va up\n"
                             "link set pa up\naddr add 10.92.0.1/22 dev va\n"
                             "neigh add 10.92.0.2 lladdr 02:92:00:00:00:02 nud stale dev va\n"),
                 QString());
        const int va = QNetworkInterface::interfaceIndexFromName("va");
        const quint32 address = QHostAddress("10.92.0.2").toIPv4Address();
        const QSet<QString> before = threadsOfThisProcess();
        NeighbourTable::IPv4Links kept;
        QCOMPARE(kept.shows("02:92:00:00:00:02%" + QString::number(va)), std::optional<bool>(true));
        const QSet<QString> reader = threadsOfThisProcess() - before;
        QCOMPARE(reader.size(), 1);
        Starving starving(reader.begin()->toInt());
        QVERIFY(starving.held);

        // From here to the question this thread does not wait, so the reader does not run.
        QCOMPARE(changeNeighbour(va, address, {}), 0);
        if (!changedTo.isEmpty())
            QCOMPARE(changeNeighbour(va, address, changedTo), 0);
        QVERIFY(kept.await(va, address));
        const QList<NeighbourTable::IPv4Links::Named> named = kept.newlyNamed();
        starving.release();
        QStringList told;
        for (const NeighbourTable::IPv4Links::Named& each : named)
            told << QHostAddress(each.address).toString() + " " + each.link;
        const QStringList expected =
            changedTo.isEmpty() ? QStringList()
                                : QStringList{"10.92.0.2 " + QString::fromLatin1(changedTo.toHex(':'))
                                              + '%' + QString::number(va)};
        QCOMPARE(told, expected);
    }

    // The kernel's neighbour notifications overflow (more changes at once than their socket
    // holds, while the thread that reads them does not run), the one that names an awaited
    // IPv4 address among those lost: the address still joins its computer, with what it
    // holds, once the table is read again, and the thread that asks (the server's) reads no
    // table for it. Its CPU time for the first question after the overflow is compared with
    // that of one read of the whole table, made large.
    void anAwaitedAddressJoinsItsComputerThoughTheNotificationsOverflow()
    {
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        const OwnNetworkNamespace own;
        QVERIFY(own.entered());
        constexpr int Large = 20000;
        QCOMPARE(Lan::ip({}, linkWithIPv4Entries(Large)), QString());
        const int va = QNetworkInterface::interfaceIndexFromName("va");
        const QHostAddress v4("10.92.0.2");
        const QHostAddress v6("fd92::2");
        const QString computer = "computer 02:92:00:00:00:02%" + QString::number(va);

        const QSet<QString> before = threadsOfThisProcess();
        ConnectionBudget budget;
        std::vector<std::unique_ptr<PeerSocket>> sockets;
        for (const QHostAddress& peer : {v4, v4, v4, v6, v6}) {
            sockets.push_back(std::make_unique<PeerSocket>(peer));
            QVERIFY(budget.admit(sockets.back().get()));
        }
        QCOMPARE((QStringList{budget.hostKey(v4), budget.hostKey(v6)}),
                 (QStringList{"10.92.0.2", "fd92::/64"}));
        const QSet<QString> reader = threadsOfThisProcess() - before;
        QCOMPARE(reader.size(), 1);
        // A socket that holds a few notifications, so that a burst overflows it for certain.
        const int notifications = neighbourNotifications();
        QVERIFY(notifications >= 0);
        const int small = 0;
        QVERIFY(::setsockopt(notifications, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)) == 0);

        Starving starving(reader.begin()->toInt());
        QVERIFY(starving.held);
        // From here to the question this thread does not wait, so the reader does not run.
        for (int i = 0; i < 200; ++i) {
            if (i == 100)
                QCOMPARE(changeNeighbour(va, v4.toIPv4Address(),
                                         QByteArray("\x02\x92\x00\x00\x00\x02", 6),
                                         NUD_PERMANENT),
                         0);
            QCOMPARE(changeNeighbour(va, QHostAddress("10.92.200.1").toIPv4Address() + i,
                                     QByteArray("\x02\x94\x00\x00\x00", 5) + char(i),
                                     NUD_PERMANENT),
                     0);
        }
        const qint64 start = threadCpuNs();
        const QString first = budget.hostKey(v6);
        const qint64 question = threadCpuNs() - start;
        starving.release();
        const qint64 readStart = threadCpuNs();
        const std::optional<QList<NeighbourTable::Entry>> table = NeighbourTable::read();
        const qint64 whole = threadCpuNs() - readStart;
        QVERIFY(table && table->size() > Large);

        QTRY_COMPARE_WITH_TIMEOUT(budget.openFor(v6), 5, TestWaitGuardMs);
        qInfo("the first question after the overflow (host %s) cost the asking thread %.2f ms "
              "of CPU time; one read of the table of %lld entries %.2f ms",
              qPrintable(first), question / 1e6, qint64(table->size()), whole / 1e6);
        QVERIFY2(question < whole / 4, "the asking thread read the table");
        QCOMPARE((QStringList{budget.hostKey(v4), budget.hostKey(v6)}),
                 (QStringList{computer, computer}));
    }

    // Many neighbour changes at once, their notifications overflowing again and again (an
    // entry comes, changes hands, moves to another interface, goes; noise around them),
    // while connections of computers that reach the server by IPv6 alone come and go. Once
    // the changes stop, each computer whose IPv4 entry the table names is one host with what
    // it holds, and the thread that reads the notifications is idle again.
    void hostsFollowTheTableThroughNotificationsThatOverflow()
    {
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        const OwnNetworkNamespace own;
        QVERIFY(own.entered());
        constexpr int Computers = 24;
        QByteArray batch = "link add va type veth peer name pa\n"
                           "link add vb type veth peer name pb\n"
                           "link set va up\nlink set pa up\nlink set vb up\nlink set pb up\n"
                           "addr add 10.92.0.1/16 dev va\naddr add 10.93.0.1/16 dev vb\n"
                           "addr add fd92::1/64 dev va nodad\n";
        for (int n = 1; n <= Computers; ++n)
            batch += QString("neigh add fd92::%1 lladdr 02:92:00:00:00:%2 nud permanent dev va\n")
                         .arg(0x100 + n, 0, 16)
                         .arg(n, 2, 16, QChar('0'))
                         .toUtf8();
        QCOMPARE(Lan::ip({}, batch), QString());
        const int va = QNetworkInterface::interfaceIndexFromName("va");
        const int vb = QNetworkInterface::interfaceIndexFromName("vb");
        const auto macOf = [](int n) { return QByteArray("\x02\x92\x00\x00\x00", 5) + char(n); };
        const auto v4Of = [](int n) { return QHostAddress("10.92.0.1").toIPv4Address() + n; };
        const auto v6Of = [](int n) {
            return QHostAddress(QString("fd92::%1").arg(0x100 + n, 0, 16));
        };
        const quint32 noise = QHostAddress("10.92.100.0").toIPv4Address();
        // The kernel's neighbour table is one for the whole machine and holds about a
        // thousand learnt entries: the noise comes and goes over a few hundred addresses, so
        // it overflows the notifications by its rate, not the table of the tests beside it.
        constexpr int NoiseAddresses = 200;

        ConnectionBudget budget;
        ServerLimits limits;
        limits.maxConnections = 1000000;
        limits.maxConnectionsPerPeer = 1000000;
        budget.setLimits(limits);
        std::vector<std::vector<std::unique_ptr<PeerSocket>>> held(Computers + 1);
        const QSet<QString> before = threadsOfThisProcess();
        held[1].push_back(std::make_unique<PeerSocket>(v6Of(1)));
        QVERIFY(budget.admit(held[1].back().get()));
        const QSet<QString> reader = threadsOfThisProcess() - before;
        QCOMPARE(reader.size(), 1);
        const int notifications = neighbourNotifications();
        QVERIFY(notifications >= 0);
        const int small = 0;
        QVERIFY(::setsockopt(notifications, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)) == 0);

        std::atomic<bool> stop = false;
        std::atomic<int> changes = 0;
        std::thread churn([&]() {
            QRandomGenerator random(7);
            while (!stop) {
                const int n = 1 + int(random.bounded(Computers));
                switch (random.bounded(5)) {
                case 0:
                    changeNeighbour(va, v4Of(n), macOf(n));
                    break;
                case 1:
                    changeNeighbour(va, v4Of(n), macOf(1 + int(random.bounded(Computers))));
                    break;
                case 2:
                    changeNeighbour(va, v4Of(n), {});
                    break;
                case 3:
                    changeNeighbour(va, v4Of(n), {});
                    changeNeighbour(vb, v4Of(n), macOf(n));
                    break;
                default:
                    for (int i = 0; i < 50; ++i)
                        changeNeighbour(va, noise + random.bounded(NoiseAddresses),
                                        random.bounded(2) ? QByteArray("\x02\x95\0\0\0\x01", 6)
                                                          : QByteArray());
                }
                ++changes;
            }
        });
        QRandomGenerator random(11);
        QElapsedTimer clock;
        clock.start();
        int admitted = 0;
        while (clock.elapsed() < 4000) {
            const int n = 1 + int(random.bounded(Computers));
            if (random.bounded(3) == 0 && !held[n].empty()) {
                held[n].erase(held[n].begin() + random.bounded(int(held[n].size())));
            } else {
                held[n].push_back(std::make_unique<PeerSocket>(v6Of(n)));
                if (budget.admit(held[n].back().get()))
                    ++admitted;
                else
                    held[n].pop_back();
            }
            if (random.bounded(50) == 0)
                QCoreApplication::processEvents();
        }
        stop = true;
        churn.join();
        // The table as it stands at the end: each computer's IPv4 entry names it.
        for (int n = 1; n <= Computers; ++n) {
            changeNeighbour(vb, v4Of(n), {});
            QCOMPARE(changeNeighbour(va, v4Of(n), macOf(n)), 0);
        }
        const auto computerOf = [&](int n) {
            return "computer " + QString::fromLatin1(macOf(n).toHex(':')) + '%'
                   + QString::number(va);
        };
        const auto eachIsItsComputer = [&]() {
            for (int n = 1; n <= Computers; ++n) {
                if (!held[n].empty() && budget.hostKey(v6Of(n)) != computerOf(n))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(eachIsItsComputer(), TestWaitGuardMs);
        int total = 0;
        for (int n = 1; n <= Computers; ++n) {
            total += int(held[n].size());
            if (!held[n].empty())
                QCOMPARE(budget.openFor(v6Of(n)), int(held[n].size()));
        }
        QCOMPARE(budget.open(), total);
        // CPU time, which a loaded machine does not lengthen.
        const auto readerTicks = [&]() {
            QFile stat("/proc/self/task/" + *reader.begin() + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                return qint64(-1);
            const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
            return fields.value(12).toLongLong() + fields.value(13).toLongLong();
        };
        const qint64 idleFrom = readerTicks();
        QTest::qWait(1000);
        const qint64 busy = readerTicks() - idleFrom;
        qInfo("%d changes, %d connections admitted; the reader took %lld ticks in the second "
              "after",
              int(changes), admitted, busy);
        QVERIFY(idleFrom >= 0);
        QVERIFY2(busy <= 10, "the reader does not rest");
    }

    // A budget goes (the server stops) while the thread that reads its notifications reads
    // the table again after they overflowed: it goes at once, and leaves no thread behind.
    void aBudgetGoesWhileTheTableIsReadAgain()
    {
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        const OwnNetworkNamespace own;
        QVERIFY(own.entered());
        QCOMPARE(Lan::ip({}, linkWithIPv4Entries(5000)), QString());
        const int va = QNetworkInterface::interfaceIndexFromName("va");
        const QSet<QString> before = threadsOfThisProcess();
        for (int round = 0; round < 20; ++round) {
            auto budget = std::make_unique<ConnectionBudget>();
            PeerSocket socket(QHostAddress("fd92::2"));
            QVERIFY(budget->admit(&socket));
            const int notifications = neighbourNotifications();
            QVERIFY(notifications >= 0);
            const int small = 0;
            QVERIFY(::setsockopt(notifications, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)) == 0);
            for (int i = 0; i < 50 + round * 10; ++i)
                QCOMPARE(changeNeighbour(va, QHostAddress("10.92.200.1").toIPv4Address() + i,
                                         QByteArray("\x02\x94\x00\x00\x00\x01", 6),
                                         NUD_PERMANENT),
                         0);
            budget.reset();
        }
        QCOMPARE(threadsOfThisProcess(), before);
    }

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

    // Beyond a router nothing tells the hosts of an IPv4 network apart: one computer given
    // hundreds of its addresses connects once from each. Once the table is full, another
    // computer is still let in, wherever its address is, and keeps what it took while the
    // flood goes on trying.
    void oneSubnetCannotTakeTheTable_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<QHostAddress>("second");
        for (const int addresses : {300, 530, 1024}) {
            // The flood takes 10.1.0.0 on, one address after the other.
            // A computer among the flood's own /24 shares that /24's part: beyond a router
            // nothing tells it from the flood.
            const QList<QPair<QString, QHostAddress>> seconds{
                {"another /24 of its network", QHostAddress("10.1.7.9")},
                {"another network", QHostAddress("192.168.50.7")},
                {"IPv6", QHostAddress("2001:db8:5::7")},
            };
            for (const auto& [name, second] : seconds)
                QTest::addRow("%d addresses, %s", addresses, qPrintable(name)) << addresses << second;
        }
    }
    void oneSubnetCannotTakeTheTable()
    {
        QFETCH(int, addresses);
        QFETCH(QHostAddress, second);
        ConnectionBudget budget;
        const ServerLimits limits = budget.limits();
        std::vector<std::unique_ptr<PeerSocket>> sockets;
        const auto connectFrom = [&](const QHostAddress& peer) {
            sockets.push_back(std::make_unique<PeerSocket>(peer));
            return budget.admit(sockets.back().get());
        };
        const auto floodAddress = [&](int i) {
            return QHostAddress(QHostAddress("10.1.0.0").toIPv4Address() + i);
        };
        // What the flood holds in each /24 of its addresses.
        const auto floodHolds = [&]() {
            QList<int> held((addresses + 255) / 256);
            for (int i = 0; i < addresses; ++i)
                held[i / 256] += budget.openFor(floodAddress(i));
            return held;
        };
        // The flood connects from each of its addresses in turn, round after round, until a
        // whole round is refused, or, when `untilSettled`, a round leaves what it holds in
        // each /24 as it was: from then on it only trades connections among its own
        // addresses, each round the same, and more rounds would show nothing new.
        const auto flood = [&](int rounds, bool untilSettled) {
            QList<int> before = floodHolds();
            for (int round = 0; round < rounds; ++round) {
                int admitted = 0;
                for (int i = 0; i < addresses; ++i)
                    admitted += connectFrom(floodAddress(i));
                if (admitted == 0)
                    return;
                if (untilSettled) {
                    const QList<int> after = floodHolds();
                    if (after == before)
                        return;
                    before = after;
                }
            }
        };
        flood(limits.maxConnections, true);
        QCOMPARE(budget.open(), limits.maxConnections);
        int admitted = 0;
        for (int i = 0; i < 8; ++i)
            admitted += connectFrom(second);
        QCOMPARE(admitted, 8);
        flood(2, false);
        QCOMPARE(budget.openFor(second), 8);
        QVERIFY(connectFrom(QHostAddress("172.16.3.3")));
        QCOMPARE(budget.open(), limits.maxConnections);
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
                       budget.reserve(Waiting::Room, budget.hostOf(from()))) {
                held.push_back(std::move(room));
                taken += Waiting::Room;
            }
            return taken;
        };
        const qint64 flood = takeAll([&]() { return addressIn(prefix, random, scope); });
        QCOMPARE(flood, limits.maxBufferedBytesPerPeer);
        QCOMPARE(budget.bytesHeldFor(addressIn(prefix, random, scope)), flood);
        // What a short answer needs is refused to it too.
        QVERIFY(!budget.hasRoomFor(1, budget.hostOf(addressIn(prefix, random, scope))));

        const qint64 others = limits.maxBufferedBytes - limits.loopbackReserveBytes;
        const qint64 answered = takeAll([&]() { return second; });
        QCOMPARE(answered, std::min(limits.maxBufferedBytesPerPeer, others - flood));
        QCOMPARE(budget.bytesHeldFor(second), answered);
        QVERIFY(budget.reserve(limits.loopbackReserveBytes,
                               budget.hostOf(QHostAddress::LocalHost)));
        held.clear();
        QCOMPARE(budget.bytesHeld(), 0);
        QCOMPARE(budget.bytesHeldFor(second), 0);
    }

    // A computer on the LAN comes by its IPv4 address and by its IPv6 link-local and global
    // addresses alike, as every dual-stack computer reaches a listener on all interfaces: it
    // is one host whichever it uses. Filling its share from all three, it leaves another
    // computer's upload and large answer served, and holds no more than one share.
    void aComputerIsOneHostWhateverAddressesItUses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("asking");
        for (const auto& [kind, connections] :
             QList<std::pair<QString, int>>{{"waiting", 240}, {"bodies", 42}, {"answers", 21}}) {
            for (const auto& [by, asking] :
                 QList<std::pair<QString, int>>{{"IPv4", 0}, {"link-local", 1}, {"global", 2}})
                QTest::addRow("%s, the other asks by %s", qPrintable(kind), qPrintable(by))
                    << kind << connections << asking;
        }
    }
    void aComputerIsOneHostWhateverAddressesItUses()
    {
        QFETCH(QString, kind);
        QFETCH(int, connections);
        QFETCH(int, asking);
        Lan lan;
        if (const QString failed = lan.make(2, 0); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        const Lan::Computer& flooding = lan.computers[0];
        const Lan::Computer& other = lan.computers[1];
        QTemporaryDir root;
        Waiting* waiting = nullptr;
        auto server = floodedServer(root, &waiting);
        QVERIFY(server);
        const ServerLimits limits = server->limits();

        const QList<QHostAddress> addresses{flooding.v4, flooding.linkLocal, flooding.global};
        const qint64 size = 6 * ServerLimits::MiB;
        // One computer, whichever address it came from; the other is another.
        QStringList keys;
        FloodAndAsk flood = watching(*server);
        QCOMPARE(flood.run(lan, flooding, lan.routes(addresses), server->portHTTP(), kind,
                           connections, other,
                           QList<QHostAddress>{other.v4, other.linkLocal, other.global}[asking],
                           {"POST /sized " + QString::number(size),
                            "GET /sized?bytes=" + QString::number(size)},
                           [&]() {
                               for (const QHostAddress& address : addresses + QList{other.v4})
                                   keys << server->hostOf(Lan::seenHere(address));
                           }),
                 QString());
        qInfo("%d connections of %s from three addresses of one computer (a share of %lld KiB) "
              "%s",
              connections, qPrintable(kind), limits.maxBufferedBytesPerPeer / 1024,
              qPrintable(flood.told()));
        QCOMPARE(keys.mid(0, 3), QStringList(3, keys.value(0)));
        QVERIFY(keys.value(3) != keys.value(0));
        QVERIFY(flood.allServed());
        QVERIFY(flood.answers.value(1).section(' ', 1, 1).toLongLong() > size);
        QCOMPARE(flood.overOneShare(limits), QString());

        waiting->held.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->bufferedBytes(), 0, TestWaitGuardMs);
        server.reset();
    }

    // A computer that comes first by its global IPv6 address only, from a link-layer address
    // that has shown no IPv4 address yet, counts with its network; once it comes by IPv4 and
    // the table names that address, the IPv6 address joins its computer with the connections
    // it holds, whenever the table was read.
    void anAddressJoinsItsComputerOnceTheTableNamesIt()
    {
        Lan lan;
        if (const QString failed = lan.make(1, 0); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        const Lan::Computer& computer = lan.computers[0];
        QTemporaryDir root;
        Waiting* waiting = nullptr;
        auto server = floodedServer(root, &waiting);
        QVERIFY(server);
        const auto hold = [&](QProcess& holding, const QHostAddress& from) {
            holding.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QSignalSpy said(&holding, &QProcess::readyReadStandardOutput);
            holding.start("ip", Lan::on(computer, QStringList{"/usr/bin/python3", "-c", Flooder,
                                                             QString::number(server->portHTTP()),
                                                             "20", "hold"}
                                                      + lan.routes({from})));
            return waitUntilSaid(holding, said);
        };
        const QHostAddress global = Lan::seenHere(computer.global);
        const QHostAddress v4 = Lan::seenHere(computer.v4);
        QProcess byIPv6;
        QVERIFY(hold(byIPv6, computer.global));
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 20, TestWaitGuardMs);
        const QString before = server->hostOf(global);
        QProcess byIPv4;
        QVERIFY(hold(byIPv4, computer.v4));
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 40, TestWaitGuardMs);
        qInfo("the global address counted as %s, then as %s with the IPv4 address (%s)",
              qPrintable(before), qPrintable(server->hostOf(global)), qPrintable(server->hostOf(v4)));
        QCOMPARE(server->hostOf(global), server->hostOf(v4));
        QCOMPARE(server->openConnectionsFor(global), 40);

        for (QProcess* holding : {&byIPv6, &byIPv4}) {
            holding->closeWriteChannel();
            QVERIFY(holding->waitForFinished(TestWaitGuardMs));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        server.reset();
    }

    // The server asked of a computer's addresses before the computer ever spoke to it (a
    // page, a log): the table named none of them then. The computer that then floods from
    // its IPv4 and global addresses at once is still one host, and holds one share.
    void aComputerAskedOfBeforeItCameIsOneHost()
    {
        Lan lan;
        if (const QString failed = lan.make(2, 0); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        const Lan::Computer& flooding = lan.computers[0];
        const Lan::Computer& other = lan.computers[1];
        QTemporaryDir root;
        Waiting* waiting = nullptr;
        auto server = floodedServer(root, &waiting);
        QVERIFY(server);
        const ServerLimits limits = server->limits();
        const QString unknown = server->hostOf(flooding.v4);
        server->hostOf(Lan::seenHere(flooding.global));

        const qint64 size = 6 * ServerLimits::MiB;
        QStringList keys;
        FloodAndAsk flood = watching(*server);
        QCOMPARE(flood.run(lan, flooding, lan.routes({flooding.v4, flooding.global}),
                           server->portHTTP(), "waiting", 240, other, other.v4,
                           {"POST /sized " + QString::number(size),
                            "GET /sized?bytes=" + QString::number(size)},
                           [&]() { keys << server->hostOf(flooding.v4)
                                        << server->hostOf(Lan::seenHere(flooding.global)); }),
                 QString());
        qInfo("a computer asked of before it came (then %s, now %s) %s", qPrintable(unknown),
              qPrintable(keys.join(" and ")), qPrintable(flood.told()));
        QCOMPARE(keys.value(0), keys.value(1));
        QVERIFY(flood.allServed());
        QCOMPARE(flood.overOneShare(limits), QString());

        waiting->held.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        server.reset();
    }

    // A computer on the LAN with hundreds of IPv4 addresses (a network wider than /24), and
    // its IPv6 ones, connects once from each: it takes its share of the table, and another
    // computer is served.
    void aComputerWithManyAddressesLeavesTheTable_data()
    {
        QTest::addColumn<int>("moreV4");
        QTest::addColumn<bool>("withIPv6");
        QTest::addColumn<int>("asking");
        for (const int more : {300, 530}) {
            for (const bool withIPv6 : {false, true}) {
                for (const auto& [by, asking] :
                     QList<std::pair<QString, int>>{{"IPv4", 0}, {"global", 2}}) {
                    QTest::addRow("%d IPv4 addresses%s, the other asks by %s", more,
                                  withIPv6 ? " and IPv6" : "", qPrintable(by))
                        << more << withIPv6 << asking;
                }
            }
        }
    }
    void aComputerWithManyAddressesLeavesTheTable()
    {
        QFETCH(int, moreV4);
        QFETCH(bool, withIPv6);
        QFETCH(int, asking);
        Lan lan;
        if (const QString failed = lan.make(2, moreV4); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        const Lan::Computer& flooding = lan.computers[0];
        const Lan::Computer& other = lan.computers[1];
        QTemporaryDir root;
        auto server = std::make_unique<HTWSServer>(0, 0, root.path(), "Hosts");
        ServerLimits limits;
        limits.requestTimeoutMs = limits.idleTimeoutMs = limits.writeStallTimeoutMs = 600000;
        server->setLimits(limits);
        QVERIFY(server->start());
        server->commands << new Sized(server.get());
        server->updateCommandReference();

        QList<QHostAddress> sources = flooding.moreV4;
        if (withIPv6)
            sources << flooding.linkLocal << flooding.global;
        // Once from each address, more than the table holds.
        FloodAndAsk flood = watching(*server);
        QCOMPARE(flood.run(lan, flooding, lan.routes(sources), server->portHTTP(), "bare",
                           limits.maxConnections + 64, other,
                           QList<QHostAddress>{other.v4, other.linkLocal, other.global}[asking],
                           {"GET /sized?bytes=10"}),
                 QString());
        qInfo("a computer connecting from %lld addresses (of %d connections) %s",
              qint64(sources.size()), limits.maxConnections, qPrintable(flood.told()));
        QVERIFY(flood.allServed());
        QCOMPARE(flood.overOneShare(limits), QString());

        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        server.reset();
    }

    // A computer that gives each of hundreds of link-local addresses a link-layer address of
    // its own (a macvlan each) holds one share still: addresses that cost nothing to make,
    // from link-layer addresses that show no IPv4 address, count as the link they are on.
    // Another computer is served, by IPv4 and by its global address.
    void aComputerWithManyLinkLayerAddressesHoldsOneShare_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("asking");
        for (const QString kind : {"bare", "waiting"}) {
            for (const auto& [by, asking] :
                 QList<std::pair<QString, int>>{{"IPv4", 0}, {"global", 2}}) {
                QTest::addRow("530 link-layer addresses, %s, the other asks by %s",
                              kind == "bare" ? "connections" : "bytes", qPrintable(by))
                    << kind << asking;
            }
        }
    }
    void aComputerWithManyLinkLayerAddressesHoldsOneShare()
    {
        QFETCH(QString, kind);
        QFETCH(int, asking);
        Lan lan;
        if (const QString failed = lan.make(2, 0); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        Lan::Computer& flooding = lan.computers[0];
        const Lan::Computer& other = lan.computers[1];
        if (const QString failed = lan.giveOwnLinks(flooding, 530); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        QTemporaryDir root;
        Waiting* waiting = nullptr;
        auto server = floodedServer(root, &waiting);
        QVERIFY(server);
        ServerLimits limits = server->limits();
        if (kind == "bare") {
            limits.maxBufferedBytes = ServerLimits().maxBufferedBytes;
            limits.maxBufferedBytesPerPeer = ServerLimits().maxBufferedBytesPerPeer;
            server->setLimits(limits);
        }
        const qint64 size = kind == "bare" ? 10 : 6 * ServerLimits::MiB;
        // Once from each link-layer address, more than the table holds.
        FloodAndAsk flood = watching(*server);
        QCOMPARE(flood.run(lan, flooding, lan.routes(flooding.ownLinks), server->portHTTP(), kind,
                           flooding.ownLinks.size(), other,
                           QList<QHostAddress>{other.v4, other.linkLocal, other.global}[asking],
                           {"POST /sized " + QString::number(size),
                            "GET /sized?bytes=" + QString::number(size)}),
                 QString());
        qInfo("a computer connecting from %lld link-layer addresses (of %d connections, a share "
              "of %lld KiB) %s",
              qint64(flooding.ownLinks.size()), limits.maxConnections,
              limits.maxBufferedBytesPerPeer / 1024, qPrintable(flood.told()));
        QVERIFY(flood.allServed());
        QCOMPARE(flood.overOneShare(limits), QString());

        waiting->held.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        server.reset();
    }

    // A LAN host that comes from ever new IPv6 addresses (privacy addresses, a flood) each
    // from a link-layer address that shows no IPv4 address, with the neighbour table grown
    // large, by IPv6 entries or by IPv4 ones: whether that link-layer address shows an IPv4
    // address is answered without a read of the table for each, so that admitting a
    // connection, on the server's thread, costs no more than with a small table. The CPU time
    // of the thread that admits is compared with that of the same admissions while the table
    // was small, and with that of one read of the whole large table. The table grew all at
    // once, more than its notifications can carry, and a link-layer address that shows an
    // IPv4 address among it is still told.
    void newIPv6AddressesDoNotReadTheWholeNeighbourTable_data()
    {
        QTest::addColumn<bool>("byIPv4");
        QTest::newRow("30000 IPv6 entries") << false;
        QTest::newRow("30000 IPv4 entries") << true;
    }
    void newIPv6AddressesDoNotReadTheWholeNeighbourTable()
    {
        QFETCH(bool, byIPv4);
        Lan lan;
        if (const QString failed = lan.make(1, 0); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        // Permanent, so that the kernel's limit on the entries it resolves itself, which every
        // network namespace of the machine shares, is left to the others.
        const auto entry = [](const QString& address, int link) {
            return QString("neigh add %1 lladdr 02:%2:%3:%4:%5:01 dev br0 nud permanent\n")
                .arg(address)
                .arg((link >> 24) & 255, 2, 16, QChar('0'))
                .arg((link >> 16) & 255, 2, 16, QChar('0'))
                .arg((link >> 8) & 255, 2, 16, QChar('0'))
                .arg(link & 255, 2, 16, QChar('0'))
                .toUtf8();
        };
        const auto ipv6 = [](int i) { return QString("fd91::1:%1").arg(i, 0, 16); };
        const auto ipv4 = [](int i) { return QString("10.92.%1.%2").arg(i >> 8).arg(i & 255); };
        const auto fill = [&](int from, int to, bool v4) {
            QByteArray batch;
            for (int i = from; i < to; ++i)
                batch += v4 ? entry(ipv4(i), 0x92000000 | i) : entry(ipv6(i), 0x91000000 | i);
            return batch;
        };
        constexpr int Admitted = 50;
        constexpr int Large = 30000;
        // Two sets of addresses to admit, with their IPv6 entries, before the table grows.
        QCOMPARE(Lan::ip({}, fill(1, 1 + 2 * Admitted, false)), QString());
        ConnectionBudget budget;
        std::vector<std::unique_ptr<PeerSocket>> sockets;
        const auto admitFrom = [&](int from) {
            const qint64 start = threadCpuNs();
            int admitted = 0;
            for (int i = from; i < from + Admitted; ++i) {
                sockets.push_back(std::make_unique<PeerSocket>(QHostAddress(ipv6(i))));
                admitted += budget.admit(sockets.back().get());
            }
            return std::pair{admitted, threadCpuNs() - start};
        };
        const auto [admittedSmall, small] = admitFrom(1);
        // In the middle of the growth, an IPv6 address whose link-layer address shows an IPv4
        // address.
        const QHostAddress shown("fd91::2:1");
        const int grown = 1 + 2 * Admitted;
        QCOMPARE(Lan::ip({}, fill(grown, grown + Large / 2, byIPv4) + entry("10.91.1.200", 0x93)
                                 + entry(shown.toString(), 0x93)
                                 + fill(grown + Large / 2, grown + Large, byIPv4)),
                 QString());
        const auto [admittedLarge, large] = admitFrom(1 + Admitted);
        const qint64 start = threadCpuNs();
        const std::optional<QList<NeighbourTable::Entry>> table = NeighbourTable::read();
        const qint64 whole = threadCpuNs() - start;
        QVERIFY(table && table->size() > Large);
        qInfo("%d new IPv6 addresses cost the admitting thread %.1f ms of CPU time with %d "
              "neighbours, %.1f ms with %lld; one read of the whole table %.1f ms",
              Admitted, small / 1e6, 2 * Admitted, large / 1e6, qint64(table->size()),
              whole / 1e6);
        // One /64 of one interface: the share holds them all alike in either table.
        QCOMPARE(admittedLarge, admittedSmall);
        QVERIFY2(large < 2 * small + 20 * whole, "the table was read for each address");
        // Where the growth overflowed the notifications, the table is being read again
        // meanwhile, off this thread.
        QTRY_COMPARE_WITH_TIMEOUT(
            budget.hostKey(shown),
            "computer 02:00:00:00:93:01%"
                + QString::number(QNetworkInterface::interfaceIndexFromName("br0")),
            TestWaitGuardMs);
    }

    // Computers behind one link-layer address (a proxy-ARP router, a MAC-NAT repeater) count
    // as one host, as one computer's addresses do, but no one address of it holds the whole
    // share: one of them that floods leaves the others behind the same link-layer address
    // served, and holds no more than a share.
    void computersBehindOneLinkLayerAddressAreServed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connections") << "bare";
        QTest::newRow("bytes") << "waiting";
    }
    void computersBehindOneLinkLayerAddressAreServed()
    {
        QFETCH(QString, kind);
        Lan lan;
        if (const QString failed = lan.make(1, 0); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        QList<Lan::Computer> behind;
        if (const QString failed = lan.addBehindOneLink(2, &behind); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        QTemporaryDir root;
        Waiting* waiting = nullptr;
        auto server = floodedServer(root, &waiting);
        QVERIFY(server);
        const ServerLimits limits = server->limits();
        // As much as the room kept for the others allows: the flood took what it could.
        const qint64 size = 256 * ServerLimits::KiB;
        QStringList keys;
        FloodAndAsk flood = watching(*server);
        QCOMPARE(flood.run(lan, behind[0], lan.routes({behind[0].v4}), server->portHTTP(), kind,
                           kind == "bare" ? 300 : 240, behind[1], behind[1].v4,
                           {"POST /sized " + QString::number(size),
                            "GET /sized?bytes=" + QString::number(size)},
                           [&]() { keys << server->hostOf(behind[0].v4)
                                        << server->hostOf(behind[1].v4); }),
                 QString());
        qInfo("one of two computers behind one link-layer address (hosts %s; a share of %lld "
              "KiB) %s",
              qPrintable(keys.join(" and ")), limits.maxBufferedBytesPerPeer / 1024,
              qPrintable(flood.told()));
        QVERIFY(flood.allServed());
        QCOMPARE(flood.overOneShare(limits), QString());

        waiting->held.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        server.reset();
    }

    // Where the neighbour table cannot be read (netlink refused, as in a sandbox), hosts are
    // addresses and networks alone, the link-local addresses of an interface one host, and
    // the log says so. One computer flooding from its IPv4 and link-local addresses holds no
    // more than those two hosts may, and another computer is served.
    void withoutTheNeighbourTableHostsAreAddresses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("connections");
        QTest::newRow("waiting") << "waiting" << 240;
        QTest::newRow("bodies") << "bodies" << 42;
    }
    void withoutTheNeighbourTableHostsAreAddresses()
    {
        QFETCH(QString, kind);
        QFETCH(int, connections);
        Lan lan;
        if (const QString failed = lan.make(2, 0); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        const Lan::Computer& flooding = lan.computers[0];
        const Lan::Computer& other = lan.computers[1];
        QTemporaryDir root;
        ServerLimits limits;
        limits.maxBufferedBytes = 24 * ServerLimits::MiB;
        limits.loopbackReserveBytes = 0;
        limits.maxBufferedBytesPerPeer = 8 * ServerLimits::MiB;
        limits.requestTimeoutMs = limits.idleTimeoutMs = limits.writeStallTimeoutMs = 600000;
        ServerWithoutNetlink sandbox;
        if (const QString failed = sandbox.start(root, limits); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        HTWSServer& server = *sandbox.server;
        int port = 0;
        sandbox.on([&]() { port = server.portHTTP(); });

        const qint64 size = 6 * ServerLimits::MiB;
        QStringList hosts;
        FloodAndAsk flood;
        flood.bytesHeld = [&]() {
            qint64 held = 0;
            sandbox.on([&]() { held = server.bufferedBytes(); });
            return held;
        };
        flood.connectionsOpen = [&]() {
            int open = 0;
            sandbox.on([&]() { open = server.openConnections(); });
            return open;
        };
        QCOMPARE(flood.run(lan, flooding, lan.routes({flooding.v4, flooding.linkLocal}), port,
                           kind, connections, other, other.v4,
                           {"POST /sized " + QString::number(size),
                            "GET /sized?bytes=" + QString::number(size)},
                           [&]() {
                               sandbox.on([&]() {
                                   hosts << server.hostOf(Lan::seenHere(flooding.v4))
                                         << server.hostOf(Lan::seenHere(flooding.linkLocal));
                               });
                           }),
                 QString());
        qInfo("without the neighbour table, %d connections of %s from the IPv4 and link-local "
              "addresses of one computer (hosts %s; a share of %lld KiB) %s",
              connections, qPrintable(kind), qPrintable(hosts.join(", ")),
              limits.maxBufferedBytesPerPeer / 1024, qPrintable(flood.told()));
        QCOMPARE(hosts, (QStringList{"10.91.0.10", "fe80::/64%br0"}));
        QVERIFY(flood.allServed());
        QVERIFY2(flood.mostHeld <= 2 * limits.maxBufferedBytesPerPeer
                                       - ConnectionBudget::roomForOthers(
                                           limits.maxBufferedBytesPerPeer),
                 qPrintable(QString::number(flood.mostHeld)));
        const QStringList warnings = sandbox.warningsSoFar();
        QVERIFY2(warnings.filter("neighbour table cannot be read").size() == 1,
                 qPrintable(warnings.join('\n')));
        sandbox.on([&]() { sandbox.waiting->held.clear(); });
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
        Waiting* waiting = nullptr;
        auto server = floodedServer(root, &waiting);
        QVERIFY(server);
        const ServerLimits limits = server->limits();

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
                    {"-c", Flooder,
                     QString::number(webSocket ? server->portWebSocket() : server->portHTTP()),
                     QString::number(connections), kind, flooding.toString()});
        QVERIFY(waitUntilSaid(flood, said));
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
