#include "support/PeakMemory.h"
#include "support/RawWebSocket.h"
#include "support/StartedServer.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/WebSocketFlood.h"

#include "core/server/HTWSServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using Args = QMap<QString, QString>;

namespace {

// Tells the test when it runs.
class Count : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    bool processCommand(Referrer, QJsonObject&, Args&) override
    {
        if (onRun)
            onRun();
        return true;
    }
    std::function<void()> onRun;
};

// A client on a bare socket and a thread of its own, so that a loaded machine holding the
// server up does not hold it up too: it sends `request`, takes what comes at about
// `slowBytesPerSecond` for `slowFor`, then at once, and stops once it holds `expected`
// bytes past the handshake's answer, or, when `untilClosed`, at the server's close frame.
// It answers no ping.
struct ThreadClient
{
    QByteArray got;
    // On the steady clock: when it held the `expected` bytes, and when the close came
    // (the time point's epoch while none came).
    std::chrono::steady_clock::time_point tookAll;
    std::chrono::steady_clock::time_point closed;
    int closeCode = 0;
    // The longest the client went without reading before it held the `expected` bytes: a
    // loaded machine can hold its thread, and then it was idle for as long.
    std::chrono::milliseconds longestPause{0};

    void run(quint16 port, const QByteArray& request, qsizetype expected, qint64 slowBytesPerSecond,
             std::chrono::milliseconds slowFor, bool untilClosed)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 16 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // A hang guard: the server sends what is asked or lets the client go.
        const timeval guard{TestWaitGuardMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            for (qsizetype sent = 0; sent < request.size();) {
                const ssize_t n = ::send(fd, request.constData() + sent,
                                         size_t(request.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            const auto slowUntil = std::chrono::steady_clock::now() + slowFor;
            std::chrono::steady_clock::time_point lastRead;
            constexpr qsizetype Step = 8 * 1024;
            const auto pause = std::chrono::milliseconds(Step * 1000 / slowBytesPerSecond);
            std::vector<char> buffer(64 * 1024);
            for (;;) {
                const qsizetype head = got.indexOf("\r\n\r\n");
                const qsizetype past = head < 0 ? 0 : got.size() - head - 4;
                if (head >= 0 && past >= expected && tookAll == decltype(tookAll)()) {
                    tookAll = std::chrono::steady_clock::now();
                    if (!untilClosed)
                        break;
                }
                // The frame after the expected bytes, whole: the close, or a ping.
                if (tookAll != decltype(tookAll)() && past >= expected + 2
                    && past >= expected + 2 + quint8(got[head + 4 + expected + 1])) {
                    const quint8 opcode = quint8(got[head + 4 + expected]) & 0x0F;
                    if (opcode == 0x8) {
                        closed = std::chrono::steady_clock::now();
                        const QByteArray payload = got.sliced(head + 4 + expected + 2);
                        closeCode = payload.size() >= 2
                                        ? (quint8(payload[0]) << 8) | quint8(payload[1])
                                        : -1;
                        break;
                    }
                    // Anything else (the server's ping) is passed over, unanswered.
                    expected += 2 + quint8(got[head + 4 + expected + 1]);
                    continue;
                }
                const auto asked = std::chrono::steady_clock::now();
                if (tookAll == decltype(tookAll)() && lastRead != decltype(lastRead)())
                    longestPause = std::max(longestPause,
                                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                                asked - lastRead));
                const bool slow = asked < slowUntil;
                const ssize_t n = ::recv(fd, buffer.data(), slow ? Step : buffer.size(), 0);
                if (n <= 0)
                    break;
                lastRead = std::chrono::steady_clock::now();
                got.append(buffer.data(), n);
                if (slow)
                    std::this_thread::sleep_for(pause);
            }
        }
        ::close(fd);
    }
};

} // namespace

class TestWebSocketLoad : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    Count* count = nullptr;

    std::unique_ptr<HTWSServer> makeServer(const ServerLimits& limits)
    {
        return startedServerWith(root.path(), "Load", limits, count);
    }

private slots:
    void initTestCase() { QVERIFY(root.isValid()); }

    void echoesOfClientsThatNeverReadStayWithinTheBudget_data()
    {
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<int>("atOnce");
        constexpr qint64 Size = 30 * ServerLimits::MiB;
        // Room for two echoes; little is left for the clients refused after them.
        QTest::newRow("two echoes") << 2 * Size + 1 * ServerLimits::MiB << 1;
        // What the application runs with.
        QTest::newRow("the application's budget") << ServerLimits().maxBufferedBytes << 1;
        QTest::newRow("the application's budget, all at once")
            << ServerLimits().maxBufferedBytes << 60;
    }
    void echoesOfClientsThatNeverReadStayWithinTheBudget()
    {
        QFETCH(qint64, budget);
        QFETCH(int, atOnce);
        // Each sending 30 MB to be echoed and never reading: uncounted echoes would pin
        // 1.8 GB.
        constexpr int Clients = 60;
        constexpr qint64 Size = 30 * ServerLimits::MiB;
        ServerLimits limits;
        limits.maxBufferedBytes = budget;
        // Not the stall rule but the budget lets the clients go here.
        limits.writeStallTimeoutMs = 600000;
        const auto server = makeServer(limits);
        QVERIFY(server);
        const quint16 port = quint16(server->portWebSocket());
        const qint64 before = peakMemoryBase();
        std::vector<std::unique_ptr<WebSocketFlood>> done;
        std::vector<std::unique_ptr<WebSocketFlood>> sending;
        int started = 0;
        int whole = 0;
        qint64 mostHeld = 0;
        QElapsedTimer clock;
        clock.start();
        while (started < Clients || !sending.empty()) {
            while (started < Clients && int(sending.size()) < atOnce) {
                sending.push_back(std::make_unique<WebSocketFlood>(port, Size));
                ++started;
            }
            for (auto it = sending.begin(); it != sending.end();) {
                bool complete = false;
                if ((*it)->pump(complete)) {
                    ++it;
                    continue;
                }
                whole += complete;
                // Kept open and never read.
                done.push_back(std::move(*it));
                it = sending.erase(it);
                clock.restart();
            }
            QCoreApplication::processEvents();
            mostHeld = std::max(mostHeld, server->bufferedBytes());
            // A hang guard: the clients finish one after another, however slowly.
            QVERIFY2(clock.elapsed() < TestWaitGuardMs, "no client finished in the guard's time");
        }
        const qint64 growth = peakMemoryBytes() - before;
        qInfo("%d clients sending %lld MiB each, %d at once: peak memory grew by %lld MiB "
              "with a budget of %lld MiB; %d echoes made",
              Clients, Size / ServerLimits::MiB, atOnce, growth / ServerLimits::MiB,
              budget / ServerLimits::MiB, whole);
        QVERIFY(whole >= 1);
        QVERIFY2(mostHeld <= limits.maxBufferedBytes, qPrintable(QString::number(mostHeld)));
        // The budget, one message being turned into its echo, and room for the rest: far
        // from the 1.8 GB the echoes would take uncounted.
        if (PeakMemoryTells)
            QVERIFY2(growth < limits.maxBufferedBytes + Size + 32 * ServerLimits::MiB,
                     qPrintable(QString::number(growth)));
        done.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->bufferedBytes(), 0, TestWaitGuardMs);
    }

    void aSlowSteadyReaderGetsItsWholeEcho()
    {
        ServerLimits limits;
        limits.maxWriteBacklogBytes = 256 * ServerLimits::KiB;
        limits.writeStallTimeoutMs = 1500;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server->portWebSocket())), 101);
        client.socket.setReadBufferSize(64 * 1024);
        client.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        // Far more than the kernel holds, taken at about 2 MB/s: longer than the
        // stall time, but always moving.
        QByteArray payload(12 * ServerLimits::MiB, Qt::Uninitialized);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 13 + i / 4093);
        client.send(0x2, payload);
        const qsizetype expected = payload.size() + 10;
        QByteArray got;
        QTimer reader;
        connect(&reader, &QTimer::timeout, this,
                [&]() { got += client.socket.read(64 * 1024); });
        reader.start(30);
        QTRY_VERIFY_WITH_TIMEOUT(got.size() >= expected
                                     || client.socket.state() != QAbstractSocket::ConnectedState,
                                 TestWaitGuardMs);
        reader.stop();
        got += client.socket.readAll();
        QCOMPARE(got.size(), expected);
        QCOMPARE(got.first(2), QByteArray("\x82\x7F"));
        QVERIFY(got.sliced(10) == payload);
    }

    // A client that takes its replies slowly, but well above the slowest rate allowed, is
    // kept however long the kernel holds them on their way: the kernel tells the server
    // that it may write again only once much of its queue is free, which at this pace
    // takes several stall times. The client reads on a thread of its own, so a loaded
    // machine holding the server up does not hold it up too.
    void aReaderAboveTheSlowestRateIsKeptWhileTheKernelHoldsItsReplies()
    {
        ServerLimits limits;
        limits.maxWriteBacklogBytes = 256 * ServerLimits::KiB;
        limits.writeStallTimeoutMs = 1500;
        limits.minBodyBytesPerSecond = 16 * ServerLimits::KiB;
        const auto server = makeServer(limits);
        QVERIFY(server);
        QByteArray payload(6 * ServerLimits::MiB, Qt::Uninitialized);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 7 + i / 5003);
        const QByteArray request = RawWebSocket::handshake() + RawWebSocket::frame(0x2, payload);
        // The reply's head and the echo: what the client reads before it lets go.
        const qsizetype echo = payload.size() + 10;
        ThreadClient reader;
        std::atomic<bool> done{false};
        std::thread client([&] {
            // 80 KiB/s for a while, five times the slowest rate, then the rest at once.
            reader.run(quint16(server->portWebSocket()), request, echo, 80 * 1024,
                       std::chrono::seconds(8), false);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 2 * TestWaitGuardMs);
        client.join();
        const QByteArray& got = reader.got;
        const qsizetype start = got.indexOf("\r\n\r\n") + 4;
        QVERIFY(start >= 4);
        QCOMPARE(got.size() - start, echo);
        QVERIFY(got.sliced(start + 10) == payload);
    }

    // The client's last activity is when it took its replies, not when the server handed
    // them to the kernel, which holds megabytes of them on their way: a client that takes a
    // long echo slowly, though fast enough, is asked whether it is there an idle time after
    // it took the echo, not while it is still taking it. One that answers nothing is let go
    // an idle time after its last activity, as one that never said anything.
    void theIdleTimeCountsFromWhatTheClientTook_data()
    {
        QTest::addColumn<qint64>("echoBytes");
        QTest::newRow("a slow reader of a long echo") << 2 * ServerLimits::MiB;
        QTest::newRow("a client that says nothing") << qint64(0);
    }
    void theIdleTimeCountsFromWhatTheClientTook()
    {
        QFETCH(qint64, echoBytes);
        ServerLimits limits;
        limits.idleTimeoutMs = 1500;
        limits.requestTimeoutMs = 1000;
        limits.maxWriteBacklogBytes = 256 * ServerLimits::KiB;
        limits.writeStallTimeoutMs = 1500;
        limits.minBodyBytesPerSecond = 16 * ServerLimits::KiB;
        const auto server = makeServer(limits);
        QVERIFY(server);
        QByteArray payload(echoBytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 11 + i / 3001);
        QByteArray request = RawWebSocket::handshake();
        // The echo's frame head, and the echo.
        qsizetype echo = 0;
        if (echoBytes > 0) {
            request += RawWebSocket::frame(0x2, payload);
            echo = payload.size() + 10;
        }
        ThreadClient reader;
        std::atomic<bool> done{false};
        std::thread client([&] {
            // 320 KiB/s, twenty times the slowest rate, for longer than the idle time and a
            // pong's together: the kernel holds the echo's last megabyte for seconds.
            reader.run(quint16(server->portWebSocket()), request, echo, 320 * 1024,
                       std::chrono::seconds(60), true);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 2 * TestWaitGuardMs);
        client.join();
        const qsizetype start = reader.got.indexOf("\r\n\r\n") + 4;
        QVERIFY(start >= 4);
        QVERIFY(reader.got.size() >= start + echo);
        if (echoBytes > 0) {
            QCOMPARE(reader.got.sliced(start, 2), QByteArray("\x82\x7F"));
            QVERIFY(reader.got.sliced(start + 10, payload.size()) == payload);
        }
        QCOMPARE(reader.closeCode, 1001);
        const qint64 quietMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   reader.closed - reader.tookAll)
                                   .count();
        // A ping an idle time after the client took all, and no pong: never sooner, unless
        // the machine held the client's own thread from reading for the idle time.
        if (reader.longestPause.count() < limits.idleTimeoutMs)
            QVERIFY2(quietMs >= limits.idleTimeoutMs,
                     qPrintable(QStringLiteral("closed %1 ms after the client took all; it "
                                               "paused at most %2 ms")
                                    .arg(quietMs)
                                    .arg(reader.longestPause.count())));
        else
            qInfo("the client was held from reading for %lld ms", qint64(reader.longestPause.count()));
    }

    void everyFrameCountsTowardsATurn()
    {
        const auto server = makeServer(ServerLimits());
        QVERIFY(server);
        RawWebSocket flood;
        RawWebSocket other;
        QCOMPARE(flood.open(quint16(server->portWebSocket())), 101);
        QCOMPARE(other.open(quint16(server->portWebSocket())), 101);
        QTcpSocket* floodIn = flood.peerIn(*server);
        QVERIFY(floodIn);
        // The pongs the server has written to the flood, counted when the command runs.
        qint64 written = 0;
        qint64 pongsBefore = -1;
        connect(floodIn, &QTcpSocket::bytesWritten, this, [&](qint64 bytes) { written += bytes; });
        count->onRun = [&]() { pongsBefore = (written + floodIn->bytesToWrite()) / 2; };
        // A socket's read buffer of empty pings, and a command beside them, both with
        // the server's kernel before the server reads either.
        const QByteArray ping = RawWebSocket::frame(0x9, {});
        const int pings = int(64 * 1024 / ping.size());
        flood.socket.write(ping.repeated(pings));
        other.send(0x1, "count");
        flood.socket.flush();
        other.socket.flush();
        QElapsedTimer clock;
        clock.start();
        while ((flood.unacknowledged() != 0 || other.unacknowledged() != 0)
               && clock.elapsed() < TestWaitGuardMs)
            QThread::yieldCurrentThread();
        QTRY_VERIFY(pongsBefore >= 0);
        // A turn takes 16 frames: the command runs within a few turns of the flood's.
        QVERIFY2(pongsBefore < 128, qPrintable(QString::number(pongsBefore)));
        qint64 pongBytes = 0;
        QTRY_COMPARE(pongBytes += flood.socket.readAll().size(), 2 * pings);
    }
};

TARVEX_TEST_MAIN(TestWebSocketLoad)
#include "tst_websocketload.moc"
