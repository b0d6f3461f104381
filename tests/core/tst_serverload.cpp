#include "support/PauseWatch.h"
#include "support/PeakMemory.h"
#include "support/RawHttp.h"
#include "support/TestMain.h"

#include "core/server/HTWSServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <tuple>

using Args = QMap<QString, QString>;

namespace {

// Answers with the size of the body it was sent.
class Size : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    bool processCommand(Referrer, QJsonObject& result, Args&) override
    {
        result.insert("size", 0);
        return true;
    }
    bool processCommandWithBody(Referrer, QJsonObject& result, Args&, QByteArray& body) override
    {
        result.insert("size", double(body.size()));
        return true;
    }
};

bool isClosed(const QTcpSocket& socket)
{
    return socket.state() == QAbstractSocket::UnconnectedState;
}

std::unique_ptr<QTcpSocket> connectFrom(const char* local, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QString::fromLatin1(local)), 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(TestWaitGuardMs))
        return nullptr;
    return socket;
}

// What came back while a request was streamed at the server.
struct Streamed
{
    QByteArray received;
    qint64 sent = 0;
    qint64 peakBuffered = 0;
    qint64 refusedAfterMs = -1;
    bool closedByServer = false;
};

// Sends `head`, then `unit` over and over (keeping little in flight) until
// `total` bytes went out or the server answers and closes; tracks how much the
// server holds meanwhile.
Streamed stream(HTWSServer& server, const QByteArray& head, const QByteArray& unit, qint64 total)
{
    Streamed result;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(server.portHTTP()));
    if (!socket.waitForConnected(TestWaitGuardMs))
        return result;
    const QByteArray block =
        unit.repeated(unit.isEmpty() ? 0 : std::max<qsizetype>(1, (256 * 1024) / unit.size()));
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    const auto watch = [&]() {
        result.peakBuffered = std::max(result.peakBuffered, server.bufferedBytes());
    };
    const auto pump = [&]() {
        watch();
        while (!block.isEmpty() && result.sent < total && socket.state() == QAbstractSocket::ConnectedState
               && socket.bytesToWrite() < block.size()) {
            socket.write(block);
            result.sent += block.size();
        }
    };
    QObject::connect(&socket, &QTcpSocket::bytesWritten, &loop, pump);
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&]() {
        if (result.received.isEmpty())
            result.refusedAfterMs = clock.elapsed();
        result.received += socket.readAll();
        watch();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(TestWaitGuardMs, &loop, &QEventLoop::quit);
    socket.write(head);
    pump();
    loop.exec();
    result.received += socket.readAll();
    result.closedByServer = isClosed(socket);
    return result;
}

} // namespace

class TestServerLoad : public QObject
{
    Q_OBJECT

    QTemporaryDir root;

    std::unique_ptr<HTWSServer> makeServer(const ServerLimits& limits)
    {
        auto server = std::make_unique<HTWSServer>(0, 0, root.path(), "Load Test");
        server->setLimits(limits);
        if (!server->start())
            return nullptr;
        server->commands << new Size(server.get());
        server->updateCommandReference();
        return server;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QFile page(root.filePath("page.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<p>page</p>");
    }

    void idleAndStalledClientsAreClosedWhileOthersAreAnswered()
    {
        ServerLimits limits;
        limits.idleTimeoutMs = 400;
        limits.requestTimeoutMs = 400;
        const auto server = makeServer(limits);
        QVERIFY(server);
        const quint16 port = quint16(server->portHTTP());

        PauseWatch watch;
        QElapsedTimer clock;
        clock.start();
        QTcpSocket idle;
        QTcpSocket slowHead;
        QTcpSocket slowBody;
        QTcpSocket afterReply;
        QMap<QTcpSocket*, qint64> closedAt;
        for (QTcpSocket* socket : {&idle, &slowHead, &slowBody, &afterReply}) {
            connect(socket, &QTcpSocket::disconnected, this,
                    [&, socket]() { closedAt[socket] = clock.elapsed(); });
            socket->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket->waitForConnected(TestWaitGuardMs));
        }
        slowHead.write("GET /size HTTP/1.1\r\nHo");
        slowBody.write("POST /size HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789");
        afterReply.write("GET /size HTTP/1.1\r\n\r\n");
        QCOMPARE(RawReply::read(afterReply, {false}).value(0).status, 200);
        // A byte now and then does not keep a head from being late.
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&]() { slowHead.write("s"); });
        connect(&slowHead, &QTcpSocket::disconnected, &trickle, &QTimer::stop);
        trickle.start(50);

        QList<qint64> latencies;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer request;
            request.start();
            QCOMPARE(RawReply::get(port, "/size").status, 200);
            latencies << request.elapsed();
        }
        std::sort(latencies.begin(), latencies.end());

        QTRY_COMPARE(closedAt.size(), 4);
        watch.stop();
        // Held behind a stalled client, an answer would wait for its time-out; it waits no
        // more than a part of it beyond what this machine's load holds any thread up.
        QVERIFY2(latencies[2] < limits.requestTimeoutMs / 2 + 2 * watch.idleLongest(),
                 qPrintable(QString::number(latencies[2])));
        // Closed at their time-out: not before it, nor many sweeps after it.
        for (auto it = closedAt.cbegin(); it != closedAt.cend(); ++it)
            QVERIFY2(it.value() >= 300
                         && it.value() < 3 * limits.idleTimeoutMs + 2 * watch.idleLongest(),
                     qPrintable(QString::number(it.value())));
        // Stalled requests are told why.
        QCOMPARE(RawReply::read(slowHead, {false}, 0).value(0).status, 408);
        QCOMPARE(RawReply::read(slowBody, {false}, 0).value(0).status, 408);
        QTRY_COMPARE(server->openConnections(), 0);
        QCOMPARE(server->bufferedBytes(), 0);
    }

    void connectionsLastAsTheClientAsks_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("closes");
        QTest::newRow("HTTP/1.1") << QByteArray("GET /size HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << false;
        QTest::newRow("HTTP/1.1 close")
            << QByteArray("GET /size HTTP/1.1\r\nConnection: close\r\n\r\n") << true;
        QTest::newRow("HTTP/1.0") << QByteArray("GET /size HTTP/1.0\r\n\r\n") << true;
        QTest::newRow("HTTP/1.0 keep-alive")
            << QByteArray("GET /size HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n") << false;
        QTest::newRow("file, close")
            << QByteArray("GET /page.html HTTP/1.1\r\nConnection: close\r\n\r\n") << true;
        QTest::newRow("upgrade is not spoken here")
            << QByteArray("GET /size HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: x\r\n\r\n")
            << true;
    }
    void connectionsLastAsTheClientAsks()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, closes);
        const auto server = makeServer(ServerLimits());
        QVERIFY(server);
        QTcpSocket socket;
        QSignalSpy disconnected(&socket, &QTcpSocket::disconnected);
        socket.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(socket.waitForConnected(TestWaitGuardMs));
        socket.write(request);
        const RawReply reply = RawReply::read(socket, {false}).value(0);
        QCOMPARE(reply.status, 200);
        if (closes) {
            QCOMPARE(reply.header("Connection"), "close");
            QVERIFY(reply.header("Keep-Alive").isEmpty());
            QVERIFY(disconnected.count() > 0 || disconnected.wait(TestWaitGuardMs));
        } else {
            QVERIFY(reply.header("Connection") != "close");
            if (request.contains("HTTP/1.0"))
                QCOMPARE(reply.header("Connection"), "keep-alive");
            socket.write(request);
            QCOMPARE(RawReply::read(socket, {false}).value(0).status, 200);
            QCOMPARE(disconnected.count(), 0);
        }
    }

    void oneHostCannotTakeEveryConnection()
    {
        ServerLimits limits;
        limits.maxConnectionsPerPeer = 3;
        limits.maxConnections = 5;
        // Every test client is on this machine; the room kept for it is tried apart.
        limits.loopbackReserve = 0;
        const auto server = makeServer(limits);
        QVERIFY(server);
        const quint16 port = quint16(server->portHTTP());
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 3; ++i)
            held.push_back(connectFrom("127.0.0.1", port));
        QTRY_COMPARE(server->openConnections(), 3);

        const auto refused = [&](const char* from) {
            auto socket = connectFrom(from, port);
            const RawReply reply = RawReply::read(*socket, {false}).value(0);
            return reply.status == 503
                   && (isClosed(*socket) || socket->waitForDisconnected(TestWaitGuardMs));
        };
        QVERIFY(refused("127.0.0.1"));

        // Another host is still served, up to the total.
        held.push_back(connectFrom("127.0.0.2", port));
        held.push_back(connectFrom("127.0.0.2", port));
        QTRY_COMPARE(server->openConnections(), 5);
        held.back()->write("GET /size HTTP/1.1\r\n\r\n");
        QCOMPARE(RawReply::read(*held.back(), {false}).value(0).status, 200);
        // No host holds clearly more than this one would: nobody makes room for it.
        QVERIFY(refused("127.0.0.2"));
        // The WebSocket port counts against the same budget.
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        QSignalSpy closed(&client, &QWebSocket::disconnected);
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(server->portWebSocket())));
        QVERIFY(closed.wait(TestWaitGuardMs));
        QCOMPARE(connected.count(), 0);

        held.front().reset();
        QTRY_COMPARE(server->openConnections(), 4);
        auto late = connectFrom("127.0.0.3", port);
        late->write("GET /size HTTP/1.1\r\n\r\n");
        QCOMPARE(RawReply::read(*late, {false}).value(0).status, 200);
    }

    void aFullTableMakesRoomForAHostWithFew()
    {
        ServerLimits limits;
        limits.maxConnectionsPerPeer = 4;
        limits.maxConnections = 4;
        limits.loopbackReserve = 0;
        const auto server = makeServer(limits);
        QVERIFY(server);
        const quint16 port = quint16(server->portHTTP());
        std::vector<std::unique_ptr<QTcpSocket>> many;
        for (int i = 0; i < 3; ++i)
            many.push_back(connectFrom("127.0.0.1", port));
        auto few = connectFrom("127.0.0.2", port);
        QTRY_COMPARE(server->openConnections(), 4);
        // The second of the many is left the longest idle.
        for (const int i : {0, 2}) {
            many[i]->write("GET /size HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QCOMPARE(RawReply::read(*many[i], {false}).value(0).status, 200);
        }

        auto newcomer = connectFrom("127.0.0.3", port);
        newcomer->write("GET /size HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QCOMPARE(RawReply::read(*newcomer, {false}).value(0).status, 200);
        QVERIFY(isClosed(*many[1]) || many[1]->waitForDisconnected(5000));
        QCOMPARE(server->openConnections(), 4);
        for (const int i : {0, 2}) {
            many[i]->write("GET /size HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QCOMPARE(RawReply::read(*many[i], {false}).value(0).status, 200);
        }
        few->write("GET /size HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QCOMPARE(RawReply::read(*few, {false}).value(0).status, 200);

        // Once the hosts hold about as many, a full table stays full.
        auto another = connectFrom("127.0.0.2", port);
        QCOMPARE(RawReply::read(*another, {false}).value(0).status, 503);
        QCOMPARE(server->openConnections(), 4);
    }

    void aFloodFromOneHostLeavesTheOthersServed()
    {
        ServerLimits limits;
        limits.maxConnectionsPerPeer = 4;
        limits.maxConnections = 8;
        const auto server = makeServer(limits);
        QVERIFY(server);
        const quint16 port = quint16(server->portHTTP());
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        int closed = 0;
        for (int i = 0; i < 300; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            connect(socket.get(), &QTcpSocket::disconnected, this, [&]() { ++closed; });
            socket->connectToHost(QHostAddress::LocalHost, port);
            flood.push_back(std::move(socket));
        }
        QTRY_COMPARE_WITH_TIMEOUT(closed, 300 - limits.maxConnectionsPerPeer, TestWaitGuardMs);
        QCOMPARE(server->openConnections(), limits.maxConnectionsPerPeer);

        QElapsedTimer clock;
        clock.start();
        auto other = connectFrom("127.0.0.2", port);
        QVERIFY(other);
        other->write("GET /size HTTP/1.1\r\n\r\n");
        QCOMPARE(RawReply::read(*other, {false}).value(0).status, 200);
        // Not queued until the flood's connections go idle: answered in a part of that time.
        QVERIFY2(clock.elapsed() < limits.idleTimeoutMs / 4,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void oversizedOrMalformedRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("status");
        const qint64 lots = 64 * ServerLimits::MiB;
        QTest::newRow("declared body")
            << QByteArray("POST /size HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n")
            << QByteArray("x") << lots << 413;
        QTest::newRow("chunked body")
            << QByteArray("POST /size HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
            << QByteArray("4000\r\n" + QByteArray(0x4000, 'x') + "\r\n") << lots << 413;
        QTest::newRow("long target") << QByteArray("GET /size?x=") << QByteArray("a")
                                     << 16 * ServerLimits::MiB << 414;
        QTest::newRow("long header") << QByteArray("GET /size HTTP/1.1\r\nX-Big: ")
                                     << QByteArray("b") << lots << 431;
        QTest::newRow("many headers") << QByteArray("GET /size HTTP/1.1\r\n")
                                      << QByteArray("X-A: b\r\n") << lots << 431;
        QTest::newRow("other version") << QByteArray("GET /size HTTP/2.0\r\n\r\n")
                                       << QByteArray() << qint64(0) << 505;
        QTest::newRow("no request line") << QByteArray("GARBAGE\r\n\r\n") << QByteArray()
                                         << qint64(0) << 400;
        QTest::newRow("negative length")
            << QByteArray("POST /size HTTP/1.1\r\nContent-Length: -5\r\n\r\n") << QByteArray()
            << qint64(0) << 400;
        QTest::newRow("two lengths")
            << QByteArray("POST /size HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n")
            << QByteArray() << qint64(0) << 400;
        QTest::newRow("unknown coding")
            << QByteArray("POST /size HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n")
            << QByteArray() << qint64(0) << 501;
        // Framing read one way here and another by a proxy in front lets requests be
        // smuggled; anything but the strict form is refused.
        const QByteArray chunked = "Transfer-Encoding: chunked\r\n\r\n";
        const QList<std::tuple<const char*, QByteArray, int>> framings{
            {"signed length", "Content-Length: +3\r\n\r\nabc", 400},
            {"length with a space inside", "Content-Length: 1 2\r\n\r\n", 400},
            {"chunk size with prefix", chunked + "0x3\r\nabc\r\n0\r\n\r\n", 400},
            {"signed chunk size", chunked + "+3\r\nabc\r\n0\r\n\r\n", 400},
            {"coding that ends in chunked", "Transfer-Encoding: xchunked\r\n\r\n", 501},
            {"chunked not last", "Transfer-Encoding: chunked, gzip\r\n\r\n", 400},
            {"compressed", "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
            {"length and coding", "Content-Length: 3\r\n" + chunked + "3\r\nabc\r\n0\r\n\r\n", 400},
            {"coding in HTTP/1.0", chunked + "0\r\n\r\n", 400},
        };
        for (const auto& [name, rest, status] : framings) {
            const QByteArray version = QByteArray(name) == "coding in HTTP/1.0" ? "1.0" : "1.1";
            QTest::newRow(name) << "POST /size HTTP/" + version + "\r\n" + rest << QByteArray()
                                << qint64(0) << status;
        }
    }
    void oversizedOrMalformedRequestsAreRefused()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, unit);
        QFETCH(qint64, total);
        QFETCH(int, status);
        ServerLimits limits;
        limits.maxBodyBytes = 1 * ServerLimits::MiB;
        limits.maxUrlBytes = 64 * ServerLimits::KiB;
        limits.maxHeaderBytes = 8 * ServerLimits::KiB;
        const auto server = makeServer(limits);
        QVERIFY(server);

        const qint64 before = peakMemoryBytes();
        const Streamed result = stream(*server, head, unit, total);
        const qint64 growth = peakMemoryBytes() - before;

        QByteArray received = result.received;
        const RawReply reply = RawReply::parse(received, {false}).value(0);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.json().value("result").toBool(true), false);
        QVERIFY(!reply.json().value("error").toString().isEmpty());
        QCOMPARE(reply.header("Connection"), "close");
        QVERIFY(result.closedByServer);
        // Refused as soon as the limit is passed, not after the whole stream.
        QVERIFY2(result.sent < 8 * ServerLimits::MiB || total == 0,
                 qPrintable(QString::number(result.sent)));
        // Refused by what it holds, not timed out.
        QVERIFY2(result.refusedAfterMs >= 0 && result.refusedAfterMs < limits.requestTimeoutMs / 2,
                 qPrintable(QString::number(result.refusedAfterMs)));
        QVERIFY2(result.peakBuffered <= 2 * ServerLimits::MiB,
                 qPrintable(QString::number(result.peakBuffered)));
        if (PeakMemoryTells)
            QVERIFY2(growth < 32 * ServerLimits::MiB, qPrintable(QString::number(growth)));
        QTRY_COMPARE(server->bufferedBytes(), 0);
    }

    void bodiesUpToTheLimitArriveWhole_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("length") << false;
        QTest::newRow("chunked") << true;
    }
    void bodiesUpToTheLimitArriveWhole()
    {
        QFETCH(bool, chunked);
        ServerLimits limits;
        limits.maxBodyBytes = 3 * ServerLimits::MiB;
        const auto server = makeServer(limits);
        QVERIFY(server);
        const qint64 size = limits.maxBodyBytes;
        QByteArray head = "POST /size HTTP/1.1\r\nExpect: 100-continue\r\n";
        head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                        : "Content-Length: " + QByteArray::number(size) + "\r\n\r\n";
        QByteArray body(size, 'z');
        if (chunked) {
            QByteArray framed;
            for (qint64 at = 0; at < size; at += 100000) {
                const QByteArray piece = body.mid(at, 100000);
                framed += QByteArray::number(piece.size(), 16) + ";ext=1\r\n" + piece + "\r\n";
            }
            body = framed + "0\r\nTrailer: t\r\n\r\n";
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(socket.waitForConnected(TestWaitGuardMs));
        socket.write(head);
        QCOMPARE(RawReply::read(socket, {true}).value(0).status, 100);
        socket.write(body);
        const RawReply reply = RawReply::read(socket, {false}).value(0);
        QCOMPARE(reply.status, 200);
        QCOMPARE(qint64(reply.json().value("size").toDouble()), size);
        QCOMPARE(server->bufferedBytes(), 0);
    }

    void oversizedWebSocketMessagesCloseTheConnection()
    {
        ServerLimits limits;
        limits.maxBodyBytes = 1 * ServerLimits::MiB;
        const auto server = makeServer(limits);
        QVERIFY(server);
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        QSignalSpy texts(&client, &QWebSocket::textMessageReceived);
        QSignalSpy closed(&client, &QWebSocket::disconnected);
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(server->portWebSocket())));
        QVERIFY(connected.wait(TestWaitGuardMs));

        client.sendTextMessage("size?pad=" + QString(512 * 1024, 'p'));
        QVERIFY(texts.wait(TestWaitGuardMs));
        QCOMPARE(QJsonDocument::fromJson(texts.first().first().toString().toUtf8())
                     .object().value("result").toBool(),
                 true);

        const qint64 before = peakMemoryBytes();
        client.sendTextMessage("size?pad=" + QString(8 * 1024 * 1024, 'p'));
        QVERIFY(closed.wait(TestWaitGuardMs));
        QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QCOMPARE(texts.count(), 1);
        // The client's own copies of the message are most of this.
        if (PeakMemoryTells)
            QVERIFY(peakMemoryBytes() - before < 96 * ServerLimits::MiB);
        QTRY_COMPARE(server->openConnections(), 0);
    }

    void everyClientConnectingAtOnceGetsItsHandshake()
    {
        const auto server = makeServer(ServerLimits());
        QVERIFY(server);
        const QUrl url(QString("ws://127.0.0.1:%1").arg(server->portWebSocket()));
        constexpr int Clients = 200;
        std::vector<std::unique_ptr<QWebSocket>> clients;
        int connected = 0;
        int answered = 0;
        int lost = 0;
        for (int i = 0; i < Clients; ++i) {
            auto client = std::make_unique<QWebSocket>();
            QWebSocket* raw = client.get();
            connect(raw, &QWebSocket::connected, this, [&, raw]() {
                ++connected;
                raw->sendTextMessage("size");
            });
            connect(raw, &QWebSocket::textMessageReceived, this, [&]() { ++answered; });
            connect(raw, &QWebSocket::disconnected, this, [&]() { ++lost; });
            clients.push_back(std::move(client));
        }
        for (auto& client : clients)
            client->open(url);
        QTRY_COMPARE_WITH_TIMEOUT(answered, Clients, TestWaitGuardMs);
        QCOMPARE(connected, Clients);
        QCOMPARE(lost, 0);
        QCOMPARE(server->openConnections(), Clients);
    }

    void unfinishedHandshakesAreClosed()
    {
        ServerLimits limits;
        limits.requestTimeoutMs = 300;
        const auto server = makeServer(limits);
        QVERIFY(server);
        QTcpSocket socket;
        QSignalSpy disconnected(&socket, &QTcpSocket::disconnected);
        socket.connectToHost(QHostAddress::LocalHost, quint16(server->portWebSocket()));
        QVERIFY(socket.waitForConnected(TestWaitGuardMs));
        socket.write("GET / HTTP/1.1\r\nUpgrade: websocket\r\n");
        QVERIFY(disconnected.wait(TestWaitGuardMs));
        QTRY_COMPARE(server->openConnections(), 0);

        // A finished one is not cut at that time.
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        QSignalSpy closed(&client, &QWebSocket::disconnected);
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(server->portWebSocket())));
        QVERIFY(connected.wait(TestWaitGuardMs));
        QVERIFY(!closed.wait(3 * limits.requestTimeoutMs));
    }

    // Heads of about a megabyte (a long target) that never end, heads of thousands of short
    // header lines waiting for their body, and WebSocket frames that announce a megabyte and
    // send a kilobyte, on far more connections than the budget holds, raise the memory by no
    // more than the budget beside what as many bare connections take (the control, measured
    // in the same run): every byte a connection holds, heads, parsed headers and the room of
    // a message included, counts as it arrives, and what does not fit is refused. The clients
    // are a process of their own, so that what they hold is not counted here.
    void unfinishedHeadsStayWithinTheBudget_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::addColumn<QString>("kind");
        QTest::newRow("http") << false << "target";
        QTest::newRow("websocket") << true << "target";
        QTest::newRow("http, short header lines") << false << "lines";
        QTest::newRow("websocket, slow binary frames") << true << "frame";
    }
    void unfinishedHeadsStayWithinTheBudget()
    {
        QFETCH(bool, webSocket);
        QFETCH(QString, kind);
        ServerLimits limits;
        limits.maxBufferedBytes = 48 * ServerLimits::MiB;
        limits.loopbackReserveBytes = 0;
        const auto server = makeServer(limits);
        QVERIFY(server);
        const int port = webSocket ? server->portWebSocket() : server->portHTTP();
        // Sends each connection its head as far as the server takes it, says so, and holds
        // the connections until its input ends.
        const QString script = QStringLiteral(R"(
import socket, sys, time
port, count, size, kind = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
if kind == "target":
    head = b"GET /" + b"a" * size + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
elif kind == "lines":
    head = (b"GET /size HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n"
            + b"a:b\r\n" * 12800 + b"\r\n")
elif kind == "frame":
    head = (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            b"Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"
            + b"\x82\xff" + (1000000).to_bytes(8, "big") + b"\0\0\0\0" + b"x" * 1000)
else:
    head = b""
sockets = []
for i in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    sockets.append([s, 0])
quiet = time.time()
while time.time() - quiet < 1.0:
    for item in sockets:
        if item[1] >= len(head):
            continue
        try:
            sent = item[0].send(head[item[1]:item[1] + 65536])
            item[1] += sent
            quiet = time.time()
        except BlockingIOError:
            pass
        except OSError:
            item[1] = len(head)
    time.sleep(0.005)
print("held", flush=True)
sys.stdin.read()
)");
        constexpr int Connections = 128;
        // The peak growth of the connections sending `what`, and what the server held then;
        // the growth of the address space goes to `mapped`, as arrays made larger than what
        // fills them take no resident memory until they are filled.
        qint64 mapped = 0;
        QString unheard;
        const auto hold = [&](const QString& what) -> std::pair<qint64, qint64> {
            const qint64 base = peakMemoryBase();
            const qint64 space = addressSpaceBytes();
            QProcess clients;
            clients.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QSignalSpy said(&clients, &QProcess::readyReadStandardOutput);
            clients.start("/usr/bin/python3", {"-c", script, QString::number(port),
                                               QString::number(Connections),
                                               QString::number(1000 * 1000), what});
            if (const WaitOutcome heard = waitWhile([&]() { return !said.isEmpty(); }, {clients});
                !heard) {
                unheard = heard.why;
                return {-1, -1};
            }
            // The kernel sums resident memory over its CPUs only roughly, so a growth near
            // nothing may read a little below it.
            const qint64 growth = std::max<qint64>(0, peakMemoryBytes() - base);
            const qint64 held = server->bufferedBytes();
            mapped = addressSpaceBytes() - space;
            clients.closeWriteChannel();
            clients.waitForFinished(TestWaitGuardMs);
            return {growth, held};
        };
        const auto [control, idle] = hold("none");
        QVERIFY2(control >= 0, qPrintable(unheard));
        const qint64 controlMapped = mapped;
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, TestWaitGuardMs);
        const qint64 resident = anonymousMemoryBytes();
        const auto [growth, held] = hold(kind);
        QVERIFY2(growth >= 0, qPrintable(unheard));
        qInfo("%d unfinished heads (%s): peak memory grew by %lld MiB, the address space by "
              "%lld MiB, with a budget of %lld MiB, %lld MiB held; as many bare connections: "
              "%lld MiB, %lld MiB",
              Connections, qPrintable(kind), growth / ServerLimits::MiB,
              mapped / ServerLimits::MiB, limits.maxBufferedBytes / ServerLimits::MiB,
              held / ServerLimits::MiB, control / ServerLimits::MiB,
              controlMapped / ServerLimits::MiB);
        QVERIFY(held <= limits.maxBufferedBytes);
        QVERIFY(idle <= limits.maxBufferedBytes);
        if (PeakMemoryTells) {
            QVERIFY2(growth < limits.maxBufferedBytes + std::max(control, qint64(0))
                                  + 16 * ServerLimits::MiB,
                     qPrintable(QString::number(growth)));
            QVERIFY2(mapped < limits.maxBufferedBytes + std::max(controlMapped, qint64(0))
                                  + 16 * ServerLimits::MiB,
                     qPrintable(QString::number(mapped)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server->bufferedBytes(), 0, TestWaitGuardMs);
        // Once the flood has gone, most of what it took goes back to the system.
        if (PeakMemoryTells)
            QTRY_VERIFY2_WITH_TIMEOUT(anonymousMemoryBytes() - resident
                                          < growth / 2 + 8 * ServerLimits::MiB,
                                      qPrintable(QString::number(anonymousMemoryBytes()
                                                                 - resident)), TestWaitGuardMs);
    }

    // The parsed head of a request waiting for its body counts in the budget: header lines
    // held as the request's headers take far more than their bytes on the wire, and a
    // connection that read them whole holds nothing else.
    void aParsedHeadCountsWhileItsBodyIsAwaited_data()
    {
        QTest::addColumn<int>("lines");
        for (const int lines : {16, 256, 4096})
            QTest::addRow("%d header lines", lines) << lines;
    }
    void aParsedHeadCountsWhileItsBodyIsAwaited()
    {
        QFETCH(int, lines);
        const auto server = makeServer(ServerLimits());
        QVERIFY(server);
        const qint64 before = server->bufferedBytes();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(socket.waitForConnected(TestWaitGuardMs));
        socket.write("POST /size HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n"
                     + QByteArray("a:b\r\n").repeated(lines) + "\r\n");
        // Each kept header takes at least its place in the list and two arrays.
        const qint64 least = qint64(lines) * (sizeof(HttpHeader) + 2 * 16);
        QTRY_VERIFY_WITH_TIMEOUT(server->bufferedBytes() - before >= least, TestWaitGuardMs);
        socket.write("0123456789");
        const QList<RawReply> replies = RawReply::read(socket, {false});
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().json().value("size").toInt(), 10);
        QTRY_COMPARE(server->bufferedBytes(), before);
    }
};

TARVEX_TEST_MAIN(TestServerLoad)
#include "tst_serverload.moc"
