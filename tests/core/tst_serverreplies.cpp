#include "support/PeakMemory.h"
#include "support/RawHttp.h"
#include "support/RawWebSocket.h"
#include "support/TestMain.h"

#include "core/platform/SocketShutdown.h"
#include "core/server/HttpConnection.h"
#include "core/server/HTWSServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

using Args = QMap<QString, QString>;

namespace {

class Ping : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    bool processCommand(Referrer, QJsonObject&, Args&) override { return true; }
};

constexpr qint64 MiB = ServerLimits::MiB;

// A client that takes what the kernel hands it only as the test reads, so that neither
// its buffers nor this process hold what the server sends.
std::unique_ptr<QTcpSocket> connectReader(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->setReadBufferSize(64 * 1024);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(TestWaitGuardMs))
        return nullptr;
    return socket;
}

// Such a client, asking for a file.
std::unique_ptr<QTcpSocket> askFor(quint16 port, const QByteArray& target)
{
    auto socket = connectReader(port);
    if (socket)
        socket->write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return socket;
}

// Whether this side of a connection may still be sent bytes, as the system sees it: the
// other side has neither ended its sending nor reset the connection.
bool stillReceiving(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    tcp_info info {};
    socklen_t size = sizeof info;
    return ::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) == 0
           && (info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_FIN_WAIT1
               || info.tcpi_state == TCP_FIN_WAIT2);
#else
    Q_UNUSED(descriptor);
    return false;
#endif
}

#ifdef Q_OS_LINUX
// Reads what `fd` receives until the other side ends; false when it ends with an error,
// sends nothing, or does not end within a few seconds (a server that lost the connection
// never ends it).
bool takeAll(int fd)
{
    const timeval bound{5, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0)
        return false;
    char some[4096];
    ssize_t total = 0;
    for (;;) {
        const ssize_t got = ::recv(fd, some, sizeof some, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 && total > 0;
        total += got;
    }
}

// Clients that connect to `port` one after another, each sending `request` (ending its side
// if asked), taking the first bytes of the answer when `takesSome` (its receive buffer set
// small before it connects, so that the server's writes wait for it as over a network), and
// resetting the connection, or with `takesAll` taking the whole answer and closing as a
// browser does: on a thread of their own, so that the resets and closes come while the
// server goes on. `done` is set once all have, `failures` counts those that could not.
std::thread resettingClients(quint16 port, const QByteArray& request, int count,
                             bool endsItsSide, bool takesSome, std::atomic<int>& failures,
                             std::atomic<bool>& done, bool takesAll = false)
{
    return std::thread([=, &failures, &done]() {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int small = 4096;
            char some[1000];
            if (fd < 0
                || (takesSome
                    && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) != 0)
                || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0
                || ::send(fd, request.constData(), size_t(request.size()), 0)
                       != ssize_t(request.size())
                || (endsItsSide && !SocketShutdown::shutdownWrite(fd))
                || (takesSome && ::recv(fd, some, sizeof some, 0) <= 0)
                || (takesAll ? !takeAll(fd) : !SocketShutdown::dropUnsentOnClose(fd)))
                ++failures;
            if (fd >= 0)
                ::close(fd);
            // A client left waiting is enough to tell: the rest would each wait as long.
            if (takesAll && failures > 0)
                break;
        }
        done = true;
    });
}
#endif

} // namespace

// Replies the server writes while its clients take them: files read from disk as they
// leave, and what waits to be written counted against the server's budget.
class TestServerReplies : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    QByteArray big;

    std::unique_ptr<HTWSServer> makeServer(const ServerLimits& limits = ServerLimits())
    {
        auto server = std::make_unique<HTWSServer>(0, 0, root.path(), "Replies");
        server->setLimits(limits);
        if (!server->start())
            return nullptr;
        server->commands << new Ping(server.get());
        server->updateCommandReference();
        return server;
    }

    // A file of the first `bytes` of the big one, for the server to send.
    bool writeStart(const QString& name, qint64 bytes)
    {
        QFile part(root.filePath(name));
        return part.open(QIODevice::WriteOnly) && part.write(big.left(bytes)) == bytes;
    }

    static ServerLimits timeouts(int ms)
    {
        ServerLimits limits;
        limits.idleTimeoutMs = ms;
        limits.requestTimeoutMs = ms;
        return limits;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        big.resize(32 * MiB);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7 + i / 4099) & 0xff);
        QFile file(root.filePath("big.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(big), big.size());
    }

    // Taking longer than the idle time-out, a reader that keeps taking is not idle, and
    // the idle time runs from the end of the reply, not from the request, so the
    // connection is still there for the next request.
    void aSlowSteadyReaderGetsABigFileWhole_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("idleMs");
        // Bytes a second on the reader's own clock; 0 takes what each read finds.
        QTest::addColumn<qint64>("rate");
        QTest::newRow("as fast as it reads") << 32 * MiB << 4000 << qint64(0);
        // Above the slowest rate allowed, it takes in an idle time a small part of what
        // the kernel's queues hold for it (megabytes on the loopback).
        QTest::newRow("at a steady trickle") << 4 * MiB << 2000 << 256 * ServerLimits::KiB;
    }
    void aSlowSteadyReaderGetsABigFileWhole()
    {
        QFETCH(qint64, size);
        QFETCH(int, idleMs);
        QFETCH(qint64, rate);
        const QString name = QStringLiteral("steady%1.bin").arg(size);
        QVERIFY(writeStart(name, size));
        // The reading outlasts the time-out: 5 s at its own pace, 16 s at the trickle.
        const ServerLimits limits = timeouts(idleMs);
        const auto server = makeServer(limits);
        QVERIFY(server);
        // Server and client share this process, so a stall of it on a loaded machine is
        // a pause of the client's too: a try in which the client paused between two
        // reads for half an idle time shows nothing and is made again.
        constexpr int Tries = 4;
        for (int attempt = 1;; ++attempt) {
            const auto client = askFor(quint16(server->portHTTP()), "/" + name.toLatin1());
            QVERIFY(client);
            QByteArray received;
            bool asked = false;
            const auto whole = [&]() {
                const qsizetype head = received.indexOf("\r\n\r\n");
                return head >= 0 && received.size() >= head + 4 + size;
            };
            QElapsedTimer clock;
            clock.start();
            qint64 lastReadMs = 0;
            qint64 longestPauseMs = 0;
            QTimer reader;
            connect(&reader, &QTimer::timeout, this, [&]() {
                const qint64 now = clock.elapsed();
                longestPauseMs = std::max(longestPauseMs, now - std::exchange(lastReadMs, now));
                if (asked)
                    return;
                const qint64 due = rate > 0 ? rate * now / 1000 - received.size() : 64 * 1024;
                if (due > 0)
                    received += client->read(std::min<qint64>(due, 64 * 1024));
                // The next request leaves as soon as the reply is in, before it is
                // checked: checking 32 MiB under a sanitizer takes seconds.
                if (whole()) {
                    client->write("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                    client->flush();
                    asked = true;
                }
            });
            reader.start(10);
            QTRY_VERIFY_WITH_TIMEOUT(asked || client->state() != QAbstractSocket::ConnectedState,
                                     TestWaitGuardMs);
            reader.stop();
            const int status = asked ? RawReply::read(*client, {false}).value(0).status : 0;
            if (status != 200 && longestPauseMs >= limits.idleTimeoutMs / 2 && attempt < Tries) {
                qInfo("try %d: the client paused %lld ms between reads; made again", attempt,
                      longestPauseMs);
                continue;
            }
            QVERIFY2(asked, qPrintable(QStringLiteral("closed after %1 of %2 bytes in %3 ms; "
                                                      "longest pause %4 ms")
                                           .arg(received.size())
                                           .arg(size)
                                           .arg(clock.elapsed())
                                           .arg(longestPauseMs)));
            QVERIFY2(status == 200,
                     qPrintable(QStringLiteral("the next request got %1; longest pause %2 ms")
                                    .arg(status)
                                    .arg(longestPauseMs)));
            const QList<RawReply> replies = RawReply::parse(received, {false});
            QCOMPARE(replies.size(), 1);
            QCOMPARE(replies.first().status, 200);
            QCOMPARE(replies.first().header("Content-Length"), QByteArray::number(size));
            QVERIFY(replies.first().body == big.left(size));
            break;
        }
    }

    void clientsThatNeverReadHoldLittleMemory()
    {
        const auto server = makeServer();
        QVERIFY(server);
        const quint16 port = quint16(server->portHTTP());
        constexpr int Clients = 40;
        const qint64 before = residentMemoryBytes();
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < Clients; ++i) {
            clients.push_back(askFor(port, "/big.bin"));
            QVERIFY(clients.back());
        }
        // Every reply has begun, and the server has written what the clients' kernels take.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(clients.begin(), clients.end(),
                                             [](const auto& c) { return c->bytesAvailable() > 0; }),
                                 TestWaitGuardMs);
        QCOMPARE(RawReply::get(port, "/ping").status, 200);
        // What waits is counted, and is a small part of each file.
        QVERIFY(server->bufferedBytes() > 0);
        QVERIFY2(server->bufferedBytes() < Clients * MiB / 2,
                 qPrintable(QString::number(server->bufferedBytes())));
        // Whole files read for each client would be over a gigabyte.
        if (PeakMemoryTells) {
            const qint64 grown = residentMemoryBytes() - before;
            QVERIFY2(grown < 64 * MiB, qPrintable(QString::number(grown)));
        }

        clients.clear();
        QTRY_COMPARE(server->openConnections(), 0);
        QCOMPARE(server->bufferedBytes(), 0);
    }

    // A client that takes nothing is closed whether its reply waits in the server's
    // buffer or in the kernel's queues.
    void aReplyNeverTakenDoesNotHoldTheConnection_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("within the client's buffer") << 16 * ServerLimits::KiB;
        QTest::newRow("in the kernel's queue") << 256 * ServerLimits::KiB;
        QTest::newRow("past the kernel's queue") << 32 * MiB;
    }
    void aReplyNeverTakenDoesNotHoldTheConnection()
    {
        QFETCH(qint64, bytes);
        const QString name = QStringLiteral("part%1.bin").arg(bytes);
        QVERIFY(writeStart(name, bytes));
        const auto server = makeServer(timeouts(400));
        QVERIFY(server);
        QElapsedTimer clock;
        clock.start();
        const auto client = askFor(quint16(server->portHTTP()), "/" + name.toLatin1());
        QVERIFY(client);
        QTRY_COMPARE(server->openConnections(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    }

    // A client that keeps asking but takes none of its replies is closed an idle time
    // after it stopped taking, not kept for as long as it asks: each reply is timed from
    // where the client fell behind, so its requests do not start the idle time anew.
    void aClientThatAsksButNeverTakesIsClosed()
    {
        constexpr qint64 Size = 16 * ServerLimits::KiB;
        QVERIFY(writeStart(QStringLiteral("asked.bin"), Size));
        const auto server = makeServer(timeouts(400));
        QVERIFY(server);
        QTcpSocket client;
        client.setReadBufferSize(16 * 1024);
        client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
        client.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(client.waitForConnected(TestWaitGuardMs));
        // A request every quarter of the idle time: the replies fill the client's buffer
        // at the first few, and pass the server's write backlog only after hundreds.
        // Counted in requests, the bound holds however the machine stalls this process.
        constexpr int Bound = 100;
        int asked = 0;
        QTimer asker;
        connect(&asker, &QTimer::timeout, this, [&]() {
            if (client.state() != QAbstractSocket::ConnectedState || asked >= 4 * Bound)
                return;
            client.write("GET /asked.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            ++asked;
        });
        asker.start(100);
        QTRY_VERIFY_WITH_TIMEOUT(client.state() != QAbstractSocket::ConnectedState
                                     || asked >= 4 * Bound,
                                 TestWaitGuardMs);
        asker.stop();
        QVERIFY2(asked < Bound, qPrintable(QStringLiteral("open until %1 requests").arg(asked)));
        QTRY_COMPARE(server->openConnections(), 0);
        QCOMPARE(server->bufferedBytes(), 0);
    }

    // A client that asks the connection to end after the reply gets the whole file first.
    void aFileIsSentWholeBeforeTheConnectionEnds_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("Connection: close")
            << QByteArray("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QTest::newRow("HTTP/1.0") << QByteArray("GET /big.bin HTTP/1.0\r\n\r\n");
    }
    void aFileIsSentWholeBeforeTheConnectionEnds()
    {
        QFETCH(QByteArray, request);
        const auto server = makeServer();
        QVERIFY(server);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(client.waitForConnected(TestWaitGuardMs));
        client.write(request);
        // Read until the server has closed: the close comes after the last bytes with no
        // readyRead of its own, so a wait for more data would run to the guard.
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll(),
                                  client.state() == QAbstractSocket::UnconnectedState),
                                 TestWaitGuardMs);
        received += client.readAll();
        const QList<RawReply> replies = RawReply::parse(received, {false});
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().header("Connection"), QByteArray("close"));
        QVERIFY(replies.first().body == big);
        QVERIFY(received.isEmpty());
    }

    // A client may end its side once it has asked (nc -N, scripts speaking HTTP/1.0): it is
    // still answered every request it sent whole, and the connection then ends at once, as
    // it does for a client that ended its side in the middle of a request or without
    // asking. The time-outs are far off, so no row ends by one.
    void aClientThatEndsItsSideIsAnsweredWhatItAsked_data()
    {
        QTest::addColumn<QByteArray>("requests");
        QTest::addColumn<QList<int>>("statuses");
        const QByteArray file = "GET /half.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QTest::newRow("a file") << file << QList<int>{200};
        QTest::newRow("a file over HTTP/1.0")
            << QByteArray("GET /half.bin HTTP/1.0\r\n\r\n") << QList<int>{200};
        QTest::newRow("a file and a command behind it")
            << file + "GET /ping?less HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            << QList<int>{200, 200};
        QTest::newRow("a request cut short")
            << file + "GET /ping HTTP/1.1\r\nHost: 12" << QList<int>{200, 400};
        QTest::newRow("nothing") << QByteArray() << QList<int>{};
    }
    void aClientThatEndsItsSideIsAnsweredWhatItAsked()
    {
        QFETCH(QByteArray, requests);
        QFETCH(QList<int>, statuses);
        constexpr qint64 Size = 8 * MiB;
        QVERIFY(writeStart(QStringLiteral("half.bin"), Size));
        const auto server = makeServer(timeouts(10 * 60 * 1000));
        QVERIFY(server);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(client.waitForConnected(TestWaitGuardMs));
        client.write(requests);
        QVERIFY(client.waitForBytesWritten(TestWaitGuardMs) || requests.isEmpty());
        QVERIFY(SocketShutdown::shutdownWrite(client.socketDescriptor()));
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll(),
                                  client.state() == QAbstractSocket::UnconnectedState),
                                 TestWaitGuardMs);
        received += client.readAll();
        const QList<RawReply> replies =
            RawReply::parse(received, QList<bool>(statuses.size(), false));
        QCOMPARE(replies.size(), statuses.size());
        for (qsizetype i = 0; i < replies.size(); ++i)
            QCOMPARE(replies[i].status, statuses[i]);
        if (!replies.isEmpty())
            QVERIFY(replies.first().body == big.left(Size));
        QVERIFY(received.isEmpty());
        QTRY_COMPARE(server->openConnections(), 0);
        QCOMPARE(server->bufferedBytes(), 0);
    }

    // A client that ended its side and takes nothing, or takes slower than the slowest rate
    // allowed, is closed as any such client: an idle time after it fell behind, not at once
    // and not much later, whether its reply waits in the server or all in the kernel's
    // queue, and nothing is held after.
    void aClientThatEndsItsSideAndTakesNothingIsClosedInTime_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<qint64>("size");
        // Bytes a second the client reads.
        QTest::addColumn<qint64>("rate");
        const QByteArray http11 = "GET /half.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const QByteArray http10 = "GET /half.bin HTTP/1.0\r\n\r\n";
        QTest::newRow("HTTP/1.1") << http11 << 8 * MiB << qint64(0);
        QTest::newRow("HTTP/1.0") << http10 << 8 * MiB << qint64(0);
        QTest::newRow("HTTP/1.0, within the kernel's queue")
            << http10 << 256 * ServerLimits::KiB << qint64(0);
        QTest::newRow("HTTP/1.0, 1 KiB/s") << http10 << 8 * MiB << qint64(1024);
        QTest::newRow("HTTP/1.0, 1 KiB/s within the kernel's queue")
            << http10 << 256 * ServerLimits::KiB << qint64(1024);
    }
    void aClientThatEndsItsSideAndTakesNothingIsClosedInTime()
    {
        QFETCH(QByteArray, request);
        QFETCH(qint64, size);
        QFETCH(qint64, rate);
        QVERIFY(writeStart(QStringLiteral("half.bin"), size));
        const ServerLimits limits = timeouts(400);
        const auto server = makeServer(limits);
        QVERIFY(server);
        QElapsedTimer clock;
        clock.start();
        const auto client = connectReader(quint16(server->portHTTP()));
        QVERIFY(client);
        client->write(request);
        QVERIFY(client->waitForBytesWritten(TestWaitGuardMs));
        QVERIFY(SocketShutdown::shutdownWrite(client->socketDescriptor()));
        qint64 read = 0;
        QTimer reader;
        connect(&reader, &QTimer::timeout, this, [&]() {
            const qint64 due = rate * clock.elapsed() / 1000 - read;
            if (due > 0)
                read += client->read(due).size();
        });
        if (rate > 0)
            reader.start(10);
        QTRY_COMPARE(server->openConnections(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        const qint64 closedMs = clock.elapsed();
        QVERIFY2(closedMs >= limits.idleTimeoutMs * 3 / 4, qPrintable(QString::number(closedMs)));
        QCOMPARE(server->bufferedBytes(), 0);
        // Nor does the kernel go on sending it the rest for long after.
        QTRY_VERIFY(!stillReceiving(client->socketDescriptor()));
        QVERIFY2(read < size, qPrintable(QString::number(read)));
    }

    // A client the server lets go for not taking its reply takes nothing more of it: what
    // the kernel holds of the reply (megabytes a connection on the loopback) goes with the
    // connection, rather than stay queued for the client, uncounted, once the connection no
    // longer counts against its host. So the client's side sees the connection reset while
    // it still holds what it was given. A client that ended its side gets the same, and so
    // does one whose whole last reply the kernel took: its connection ends once the client
    // has taken the reply, timed as any reply, not once the kernel has it. A WebSocket
    // client that takes none of the echoes of what it sent is let go alike.
    void aClientLetGoForNotTakingItsReplyIsNotFedByTheKernel_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("endsItsSide");
        // Larger than the kernel's queues hold, or a part of them.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("webSocket");
        const QByteArray get = "GET /drop.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const qint64 size : {32 * MiB, 256 * ServerLimits::KiB}) {
            const QByteArray mib = size >= MiB ? QByteArray::number(size / MiB) + " MiB, "
                                               : QByteArray::number(size / 1024) + " KiB, ";
            QTest::newRow((mib + "kept alive").constData())
                << get + "\r\n" << false << size << false;
            QTest::newRow((mib + "asking for the close").constData())
                << get + "Connection: close\r\n\r\n" << false << size << false;
            QTest::newRow((mib + "ending its side").constData())
                << get + "\r\n" << true << size << false;
            QTest::newRow((mib + "HTTP/1.0, ending its side").constData())
                << QByteArray("GET /drop.bin HTTP/1.0\r\n\r\n") << true << size << false;
        }
        QTest::newRow("WebSocket, an echo of 1 MiB")
            << RawWebSocket::frame(0x2, QByteArray(MiB, 'e')) << false << MiB << true;
    }
    void aClientLetGoForNotTakingItsReplyIsNotFedByTheKernel()
    {
#ifndef Q_OS_LINUX
        QSKIP("The state of a connection is read where the system tells it");
#endif
        QFETCH(QByteArray, request);
        QFETCH(bool, endsItsSide);
        QFETCH(qint64, size);
        QFETCH(bool, webSocket);
        QVERIFY(writeStart(QStringLiteral("drop.bin"), size));
        ServerLimits limits = timeouts(400);
        limits.writeStallTimeoutMs = 400;
        limits.maxWriteBacklogBytes = 64 * ServerLimits::KiB;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket ws;
        std::unique_ptr<QTcpSocket> http;
        QTcpSocket* client = &ws.socket;
        if (webSocket) {
            ws.socket.setReadBufferSize(64 * 1024);
            ws.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
            QCOMPARE(ws.open(quint16(server->portWebSocket())), 101);
        } else {
            http = connectReader(quint16(server->portHTTP()));
            QVERIFY(http);
            client = http.get();
        }
        client->write(request);
        QVERIFY(client->waitForBytesWritten(TestWaitGuardMs));
        if (endsItsSide)
            QVERIFY(SocketShutdown::shutdownWrite(client->socketDescriptor()));
        QVERIFY(stillReceiving(client->socketDescriptor()));
        QTRY_COMPARE(server->openConnections(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        QTRY_VERIFY(!stillReceiving(client->socketDescriptor()));
        QTRY_COMPARE(server->bufferedBytes(), 0);
    }

    // A client that resets its connection while a file goes to it: the write that meets the
    // reset ends the reply, rather than the rest of the file being read and written into a
    // connection that is gone.
    void aFileStopsAtAClientsReset_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("endsItsSide");
        QTest::newRow("kept alive") << QByteArray("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                    << false;
        QTest::newRow("HTTP/1.0, ending its side")
            << QByteArray("GET /big.bin HTTP/1.0\r\n\r\n") << true;
    }
    void aFileStopsAtAClientsReset()
    {
#ifndef Q_OS_LINUX
        QSKIP("The client's receive buffer is set before it connects where the system allows");
#else
        QFETCH(QByteArray, request);
        QFETCH(bool, endsItsSide);
        // Qt's complaint of a write into a connection that is gone.
        QTest::failOnWarning(QRegularExpression("uninitialized socket"));
        const auto server = makeServer();
        QVERIFY(server);
        // Each reset as soon as the reply begins, so that the resets come while the server
        // writes.
        std::atomic<int> failures = 0;
        std::atomic<bool> done = false;
        std::thread clients = resettingClients(quint16(server->portHTTP()), request, 16,
                                               endsItsSide, true, failures, done);
        const auto joinClients = qScopeGuard([&]() { clients.join(); });
        QTRY_VERIFY_WITH_TIMEOUT(done, TestWaitGuardMs);
        QCOMPARE(failures.load(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        QTRY_COMPARE(server->bufferedBytes(), 0);
#endif
    }

    // A client that resets its connection before the server has read its request: the
    // connection ends under its first read or write (asked to go on with a body, the answer
    // meets the reset), and nothing of it stays, nor is written after. So too for a client
    // that takes its last answer and closes before that first read has returned.
    void aConnectionResetBeforeItsRequestIsReadLeavesNothing_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("endsItsSide");
        QTest::addColumn<bool>("takesAll");
        const QByteArray post = "POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QTest::newRow("asks to go on with a body of a length")
            << post + "Expect: 100-continue\r\nContent-Length: 100000\r\n\r\n" << false
            << false;
        QTest::newRow("asks to go on with a chunked body")
            << post + "Expect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n" << false
            << false;
        QTest::newRow("asks to go on, ending its side")
            << post + "Expect: 100-continue\r\nContent-Length: 100000\r\n\r\n" << true
            << false;
        QTest::newRow("a whole request")
            << QByteArray("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << false << false;
        // Not reset: a quick client answered under the first read, whose close can come
        // before that read has returned.
        QTest::newRow("a last request, its answer taken whole, then closed")
            << QByteArray("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            << false << true;
    }
    void aConnectionResetBeforeItsRequestIsReadLeavesNothing()
    {
#ifndef Q_OS_LINUX
        QSKIP("A reset is made with the system's own sockets");
#else
        QFETCH(QByteArray, request);
        QFETCH(bool, endsItsSide);
        QFETCH(bool, takesAll);
        QTest::failOnWarning(QRegularExpression("device not open|uninitialized socket"));
        const auto server = makeServer();
        QVERIFY(server);
        // Each reset right after its request, so that the resets come as the server takes
        // the connections and reads them.
        std::atomic<int> failures = 0;
        std::atomic<bool> done = false;
        std::thread clients = resettingClients(quint16(server->portHTTP()), request, 200,
                                               endsItsSide, false, failures, done, takesAll);
        const auto joinClients = qScopeGuard([&]() { clients.join(); });
        QTRY_VERIFY(done);
        QCOMPARE(failures.load(), 0);
        // Every one was taken and has gone.
        QTRY_VERIFY(server->openConnections() == 0
                    && server->findChildren<HttpConnection*>().isEmpty());
        QCOMPARE(server->bufferedBytes(), 0);
#endif
    }

    // The idle time of a kept connection runs from when the client has taken its reply,
    // also when the reply waited in the kernel's queue after the server let go of it.
    void theIdleTimeRunsFromWhenAQueuedReplyIsTaken()
    {
        const QString name = QStringLiteral("queued.bin");
        constexpr qint64 Size = 256 * ServerLimits::KiB;
        QVERIFY(writeStart(name, Size));
        const ServerLimits limits = timeouts(2000);
        const auto server = makeServer(limits);
        QVERIFY(server);
        // The client takes the reply after a pause, and asks again after another: each
        // shorter than the idle time, both together longer. Server and client share this
        // process, so a stall of it on a loaded machine lengthens the second pause for the
        // server's clock too; a try whose second pause came out longer than the idle time
        // shows nothing and is made again.
        const qint64 pause = limits.idleTimeoutMs * 6 / 10;
        constexpr int Tries = 4;
        for (int attempt = 1;; ++attempt) {
            // Little room on the client's side: the reply waits in the server's kernel.
            QTcpSocket client;
            client.setReadBufferSize(16 * 1024);
            client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
            client.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
            QVERIFY(client.waitForConnected(TestWaitGuardMs));
            QElapsedTimer clock;
            clock.start();
            client.write("GET /" + name.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QTest::qWait(int(pause));
            QByteArray received;
            const auto whole = [&]() {
                received += client.readAll();
                const qsizetype head = received.indexOf("\r\n\r\n");
                return head >= 0 && received.size() >= head + 4 + Size;
            };
            QTRY_VERIFY_WITH_TIMEOUT(whole() || client.state() != QAbstractSocket::ConnectedState,
                                     TestWaitGuardMs);
            const qint64 takenMs = clock.elapsed();
            const QList<RawReply> replies = RawReply::parse(received, {false});
            QCOMPARE(replies.size(), 1);
            QVERIFY(replies.first().body == big.left(Size));
            QTest::qWait(int(std::max<qint64>(0, 2 * pause - takenMs)));
            const bool kept = client.state() == QAbstractSocket::ConnectedState;
            const qint64 secondPauseMs = clock.elapsed() - takenMs;
            if (!kept && secondPauseMs >= limits.idleTimeoutMs && attempt < Tries) {
                qInfo("try %d: the second pause took %lld ms; made again", attempt,
                      secondPauseMs);
                continue;
            }
            QVERIFY2(kept, qPrintable(QStringLiteral("closed after a second pause of %1 ms")
                                          .arg(secondPauseMs)));
            client.write("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QCOMPARE(RawReply::read(client, {false}).value(0).status, 200);
            break;
        }
    }

    // The request after a streamed file on the same connection is answered after it.
    void aRequestBehindAFileWaitsForIt()
    {
        const auto server = makeServer();
        QVERIFY(server);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(client.waitForConnected(TestWaitGuardMs));
        client.write("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                     "HEAD /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                     "GET /ping?less HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const QList<RawReply> replies = RawReply::read(client, {false, true, false}, 20000);
        QCOMPARE(replies.size(), 3);
        // Each reply begins where the one before ended: a HEAD sends no body.
        for (const RawReply& reply : replies)
            QCOMPARE(reply.status, 200);
        QVERIFY(replies.at(0).body == big);
        QCOMPARE(replies.at(1).header("Content-Length"), QByteArray::number(big.size()));
        QVERIFY(replies.at(1).body.isEmpty());
        QCOMPARE(replies.at(2).json().value("result").toBool(), true);
        QVERIFY(client.state() == QAbstractSocket::UnconnectedState
                || client.waitForDisconnected(TestWaitGuardMs));
    }
};

TARVEX_TEST_MAIN(TestServerReplies)
#include "tst_serverreplies.moc"
