#include "support/TestMain.h"

#include "core/platform/NeighbourTable.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

// What the table's reads of the kernel's answers receive, for the thread that sets it: a
// datagram made up from the kernel's next answer, given once before that answer and said to
// come from `sender`, or nothing at all of the kernel's answers (`silent`). The program's
// own read path parses it, as it would parse what a program allowed to send to its socket,
// or a kernel that never answers, gives it.
struct Received
{
    // Makes the datagram from the kernel's next answer (which stays queued for the read
    // after), and says how many of its bytes were received: the rest lies in the reader's
    // buffer after them, as whatever an earlier read left there would.
    std::function<QByteArray(const QByteArray& answer, int* received)> forge;
    // The message type of the answer to put it before; any when 0.
    quint16 before = 0;
    quint32 sender = 0;
    bool silent = false;
};

namespace {

thread_local Received* received = nullptr;

using RecvFrom = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);

RecvFrom realRecvFrom()
{
    static const auto real = reinterpret_cast<RecvFrom>(::dlsym(RTLD_NEXT, "recvfrom"));
    return real;
}

// A netlink socket that asks (not one that listens to a group).
bool asksTheKernel(int fd)
{
    int domain = 0;
    socklen_t size = sizeof(domain);
    sockaddr_nl bound{};
    socklen_t boundSize = sizeof(bound);
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0
           && domain == AF_NETLINK
           && ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize) == 0
           && bound.nl_groups == 0;
}

ssize_t scriptedReceive(Received& script, int fd, void* buffer, size_t size, int flags,
                        sockaddr* from, socklen_t* fromSize)
{
    const RecvFrom real = realRecvFrom();
    if (script.silent) {
        for (;;) {
            const ssize_t got = real(fd, buffer, size, flags, from, fromSize);
            if (got < 0)
                return got;
        }
    }
    if (!script.forge)
        return real(fd, buffer, size, flags, from, fromSize);
    std::vector<char> next(size);
    const ssize_t got = real(fd, next.data(), size, flags | MSG_PEEK, nullptr, nullptr);
    const auto* first = reinterpret_cast<const nlmsghdr*>(next.data());
    if (got < ssize_t(sizeof(nlmsghdr)) || (script.before != 0 && first->nlmsg_type != script.before))
        return real(fd, buffer, size, flags, from, fromSize);
    int length = 0;
    const QByteArray forged = script.forge(QByteArray(next.data(), int(got)), &length);
    script.forge = nullptr;
    std::memcpy(buffer, forged.constData(), std::min<size_t>(size, size_t(forged.size())));
    if (from && fromSize) {
        sockaddr_nl sender{};
        sender.nl_family = AF_NETLINK;
        sender.nl_pid = script.sender;
        std::memcpy(from, &sender, std::min<size_t>(*fromSize, sizeof(sender)));
        *fromSize = sizeof(sender);
    }
    return length;
}

} // namespace

extern "C" ssize_t recvfrom(int fd, void* buffer, size_t size, int flags, sockaddr* from,
                            socklen_t* fromSize)
{
    if (received && asksTheKernel(fd))
        return scriptedReceive(*received, fd, buffer, size, flags, from, fromSize);
    return realRecvFrom()(fd, buffer, size, flags, from, fromSize);
}

extern "C" ssize_t recv(int fd, void* buffer, size_t size, int flags)
{
    return recvfrom(fd, buffer, size, flags, nullptr, nullptr);
}

namespace {

// The calling thread in a network namespace of its own while this lives, with one link
// (va, 10.92.0.1/24) and one neighbour on it (10.92.0.2 from 02:92:00:00:00:02).
class OwnLink
{
public:
    OwnLink() : home(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        if (home < 0 || ::unshare(CLONE_NEWNET) != 0) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            if (home >= 0)
                ::close(home);
            home = -1;
            return;
        }
        QProcess ip;
        ip.setProcessChannelMode(QProcess::MergedChannels);
        ip.start("ip", {"-batch", "-"});
        ip.write("link add va type veth peer name pa\nlink set va up\nlink set pa up\n"
                 "addr add 10.92.0.1/24 dev va\n"
                 "neigh add 10.92.0.2 lladdr 02:92:00:00:00:02 nud permanent dev va\n");
        ip.closeWriteChannel();
        if (!ip.waitForFinished(TestWaitGuardMs) || ip.exitCode() != 0)
            why = "ip: " + QString::fromLocal8Bit(ip.readAll());
        link = "02:92:00:00:00:02%"
               + QString::number(QNetworkInterface::interfaceIndexFromName("va"));
    }
    ~OwnLink()
    {
        if (home < 0)
            return;
        if (::setns(home, CLONE_NEWNET) != 0)
            qFatal("the test could not go back to the machine's network namespace");
        ::close(home);
    }
    OwnLink(const OwnLink&) = delete;
    OwnLink& operator=(const OwnLink&) = delete;

    const QHostAddress neighbour{"10.92.0.2"};
    QString link;
    QString why;

private:
    int home = -1;
};

// A netlink message of `type` for the answer `answer` begins, with `payload`.
QByteArray messageLike(const QByteArray& answer, quint16 type, const QByteArray& payload)
{
    nlmsghdr header{};
    std::memcpy(&header, answer.constData(), sizeof(header));
    header.nlmsg_type = type;
    header.nlmsg_flags = 0;
    header.nlmsg_len = quint32(NLMSG_LENGTH(payload.size()));
    return QByteArray(reinterpret_cast<const char*>(&header), sizeof(header)) + payload;
}

QByteArray refusal(const QByteArray& answer)
{
    nlmsgerr error{};
    error.error = -EPERM;
    return messageLike(answer, NLMSG_ERROR,
                       QByteArray(reinterpret_cast<const char*>(&error), sizeof(error)));
}

std::atomic<int> interruptions = 0;

void countInterruption(int)
{
    ++interruptions;
}

} // namespace

// The table's reads of the kernel's answers: what they take for an answer, and how long
// they wait for one.
class TestNeighbourTable : public QObject
{
    Q_OBJECT

private slots:
    // Only the kernel answers a question, and only a whole message is read: a refusal or an
    // entry another program sends to the asking socket, or a message cut short at the end of
    // what was received (whatever the buffer holds after it), changes no answer.
    void onlyTheKernelsWholeMessagesAnswer_data()
    {
        QTest::addColumn<quint16>("before");
        QTest::addColumn<quint32>("sender");
        QTest::addColumn<QString>("forgery");
        QTest::newRow("the kernel's error cut short, a refusal after it")
            << quint16(RTM_NEWROUTE) << 0u << "short error";
        QTest::newRow("a refusal from another program")
            << quint16(RTM_NEWROUTE) << 4242u << "refusal";
        QTest::newRow("a refusal of the entry from another program")
            << quint16(RTM_NEWNEIGH) << 4242u << "refusal";
        QTest::newRow("another link-layer address from another program")
            << quint16(RTM_NEWNEIGH) << 4242u << "entry";
    }
    void onlyTheKernelsWholeMessagesAnswer()
    {
        QFETCH(quint16, before);
        QFETCH(quint32, sender);
        QFETCH(QString, forgery);
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        const OwnLink own;
        QVERIFY2(own.why.isEmpty(), qPrintable(own.why));
        QCOMPARE(NeighbourTable::find(own.neighbour).link, own.link);

        Received script;
        script.before = before;
        script.sender = sender;
        script.forge = [&](const QByteArray& answer, int* length) {
            if (forgery == "short error") {
                // A header alone says NLMSG_ERROR; the number a whole one would carry lies
                // after what was received.
                QByteArray cut = messageLike(answer, NLMSG_ERROR, {});
                *length = int(cut.size());
                const int refused = -EPERM;
                return cut + QByteArray(reinterpret_cast<const char*>(&refused), sizeof(refused));
            }
            if (forgery == "refusal") {
                const QByteArray message = refusal(answer);
                *length = int(message.size());
                return message;
            }
            // The kernel's own entry with another link-layer address in it.
            QByteArray entry = answer.left(int(reinterpret_cast<const nlmsghdr*>(
                                                   answer.constData())->nlmsg_len));
            const QByteArray real = QByteArray::fromHex("029200000002");
            const QByteArray other = QByteArray::fromHex("026666666666");
            const int at = int(entry.indexOf(real));
            if (at >= 0)
                entry.replace(at, int(real.size()), other);
            *length = int(entry.size());
            return entry;
        };
        received = &script;
        const NeighbourTable::Lookup lookup = NeighbourTable::find(own.neighbour);
        received = nullptr;
        QVERIFY2(!script.forge, "the forged datagram was never read");
        QCOMPARE(lookup.answer, NeighbourTable::Lookup::Named);
        QCOMPARE(lookup.link, own.link);
        QVERIFY2(lookup.why.isEmpty(), qPrintable(lookup.why));
    }

    // A kernel that does not answer leaves the table unreadable after one bound, however
    // often signals interrupt the wait: each interruption does not start the wait again.
    void aSilentKernelIsGivenUpOnceThoughSignalsInterrupt()
    {
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        const OwnLink own;
        QVERIFY2(own.why.isEmpty(), qPrintable(own.why));
        // No SA_RESTART: a wait a signal interrupts ends with EINTR, as in a program whose
        // signal handlers ask for that.
        struct sigaction handler{};
        handler.sa_handler = countInterruption;
        sigemptyset(&handler.sa_mask);
        struct sigaction before{};
        QCOMPARE(::sigaction(SIGUSR1, &handler, &before), 0);

        Received silent;
        silent.silent = true;
        const auto timedLookup = [&](bool interrupted) {
            const pthread_t asking = ::pthread_self();
            std::atomic<bool> done = false;
            std::thread interrupter;
            if (interrupted) {
                // Every 20 ms for as long as five bounds at most, so that a wait that starts
                // again at each signal ends all the same, late.
                interrupter = std::thread([&]() {
                    for (int i = 0; i < 250 && !done; ++i) {
                        ::pthread_kill(asking, SIGUSR1);
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                });
            }
            QElapsedTimer took;
            took.start();
            received = &silent;
            const NeighbourTable::Lookup lookup = NeighbourTable::find(own.neighbour);
            received = nullptr;
            const qint64 ms = took.elapsed();
            done = true;
            if (interrupter.joinable())
                interrupter.join();
            return std::make_pair(lookup, ms);
        };
        const auto [plain, plainMs] = timedLookup(false);
        interruptions = 0;
        const auto [interrupted, interruptedMs] = timedLookup(true);
        ::sigaction(SIGUSR1, &before, nullptr);
        qInfo("a silent kernel: given up after %lld ms, %lld ms with %d interruptions", plainMs,
              interruptedMs, int(interruptions));
        QCOMPARE(plain.answer, NeighbourTable::Lookup::Unreadable);
        QCOMPARE(interrupted.answer, NeighbourTable::Lookup::Unreadable);
        QVERIFY(interruptions > 5);
        QVERIFY2(interruptedMs < 2 * plainMs, "each interruption started the wait again");
    }
};

TARVEX_TEST_MAIN(TestNeighbourTable)
#include "tst_neighbourtable.moc"
