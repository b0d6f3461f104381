#include "support/CountCommand.h"
#include "support/LanAddress.h"
#include "support/PauseWatch.h"
#include "support/PeakMemory.h"
#include "support/ServerProbe.h"
#include "support/RawHttp.h"
#include "support/RawWebSocket.h"
#include "support/StartedServer.h"
#include "support/TestMain.h"

#include "core/server/ConnectionBudget.h"
#include "core/server/HTWSServer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <vector>

using Args = QMap<QString, QString>;

namespace {

using Count = CountCommand;

// The server command "big": answers a string of "bytes" bytes.
class Big : public HTWSCommand
{
public:
    using HTWSCommand::HTWSCommand;
    QString name() const override { return QStringLiteral("big"); }
    bool processCommand(Referrer, QJsonObject&, QMap<QString, QString>& args) override
    {
        setPreparedString(QStringLiteral("data"), QByteArray(args.value("bytes").toInt(), 'x'));
        return true;
    }
};

} // namespace

class TestServerFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    Count* count = nullptr;

    std::unique_ptr<HTWSServer> makeServer(const ServerLimits& limits = ServerLimits())
    {
        return startedServerWith(root.path(), "Faults", limits, count);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath("files"));
        const QList<std::pair<QString, QByteArray>> files{
            {"page.html", "<p>page</p>"},
            {"big.bin", QByteArray(100 * 1024, 'b')},
            {"files/evil.html", "<script>fetch('/startrecord')</script>"},
            {"files/a", "cut"},
        };
        for (const auto& [name, content] : files) {
            QFile file(root.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
    }

    void originsDecideWhoMayUseTheServer_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("served");
        // %1 is the HTTP port, %2 the WebSocket port.
        QTest::newRow("no origin") << QString() << "127.0.0.1:%1" << QStringList() << true;
        QTest::newRow("own page") << "http://127.0.0.1:%1" << "127.0.0.1:%1" << QStringList()
                                  << true;
        QTest::newRow("own page, by name") << "http://LocalHost:%1" << "localhost:%1"
                                           << QStringList() << true;
        QTest::newRow("page of the WebSocket port")
            << "http://127.0.0.1:%2" << "127.0.0.1:%1" << QStringList() << true;
        QTest::newRow("other site") << "http://evil.example" << "127.0.0.1:%1" << QStringList()
                                    << false;
        QTest::newRow("other port") << "http://127.0.0.1:8080" << "127.0.0.1:%1" << QStringList()
                                    << false;
        QTest::newRow("other host, same port") << "http://evil.example:%1" << "127.0.0.1:%1"
                                               << QStringList() << false;
        QTest::newRow("https") << "https://127.0.0.1:%1" << "127.0.0.1:%1" << QStringList()
                               << false;
        QTest::newRow("opaque") << "null" << "127.0.0.1:%1" << QStringList() << false;
        QTest::newRow("empty") << "" << "127.0.0.1:%1" << QStringList() << false;
        QTest::newRow("listed") << "http://lab-pc:8080" << "127.0.0.1:%1"
                                << QStringList{"http://other", "http://LAB-pc:8080/"} << true;
        QTest::newRow("not listed") << "http://lab-pc:8081" << "127.0.0.1:%1"
                                    << QStringList{"http://lab-pc:8080"} << false;
        QTest::newRow("everyone") << "http://evil.example" << "127.0.0.1:%1" << QStringList{"*"}
                                  << true;
    }
    void originsDecideWhoMayUseTheServer()
    {
        QFETCH(QString, origin);
        QFETCH(QString, host);
        QFETCH(QStringList, allowed);
        QFETCH(bool, served);
        ServerLimits limits;
        limits.allowedOrigins = allowed;
        const auto server = makeServer(limits);
        QVERIFY(server);
        const auto fill = [&](QString text) {
            return text.replace("%1", QString::number(server->portHTTP()))
                .replace("%2", QString::number(server->portWebSocket()))
                .toUtf8();
        };
        const QByteArray originHeader =
            QTest::currentDataTag() == QByteArray("no origin") ? QByteArray()
                                                               : "Origin: " + fill(origin) + "\r\n";

        // A simple cross-origin POST needs no preflight: it must not run.
        const QByteArray post = "POST /count?i=1 HTTP/1.1\r\nHost: " + fill(host) + "\r\n"
                                + originHeader
                                + "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi";
        const quint16 port = quint16(server->portHTTP());
        const RawReply reply = RawReply::exchange(port, post, {false}).value(0);
        QCOMPARE(reply.status, served ? 200 : 403);
        QCOMPARE(count->runs, served ? 1 : 0);
        if (!served) {
            QCOMPARE(reply.json().value("result").toBool(true), false);
            QVERIFY(!reply.json().value("error").toString().isEmpty());
        }
        const RawReply file = RawReply::exchange(
            quint16(server->portHTTP()),
            "GET /page.html HTTP/1.1\r\nHost: " + fill(host) + "\r\n" + originHeader + "\r\n",
            {false}).value(0);
        QCOMPARE(file.status, served ? 200 : 403);

        RawWebSocket client;
        const int status = client.open(
            quint16(server->portWebSocket()),
            RawWebSocket::handshake("Origin: " + fill(origin) + "\r\n").replace(
                "Host: 127.0.0.1", "Host: " + fill(host)));
        if (QTest::currentDataTag() != QByteArray("no origin")) {
            QCOMPARE(status, served ? 101 : 403);
            if (served) {
                client.send(0x1, "count?i=2");
                QVERIFY(client.read().has_value());
                QCOMPARE(count->runs, 2);
            } else {
                QVERIFY(client.waitClosed());
                QCOMPARE(count->runs, 0);
            }
        }
    }

    void exchangeFilesAreDownloadsOnly_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("attachment");
        QTest::newRow("page of the web folder") << QByteArray("/page.html") << 200 << false;
        QTest::newRow("written through the commands") << QByteArray("/files/evil.html") << 200
                                                      << true;
        QTest::newRow("name with a NUL") << QByteArray("/files/a%00b.txt") << 200 << false;
    }
    void exchangeFilesAreDownloadsOnly()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(bool, attachment);
        const auto server = makeServer();
        QVERIFY(server);
        const RawReply reply = RawReply::get(quint16(server->portHTTP()), target);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.header("Content-Disposition") == "attachment", attachment);
        QCOMPARE(reply.header("X-Content-Type-Options") == "nosniff", attachment);
        QCOMPARE(reply.header("Content-Security-Policy") == "sandbox", attachment);
        if (target.contains("%00")) {
            // Not cut at the NUL into the file "a": no file, so no such command either.
            QVERIFY(reply.body != "cut");
            QCOMPARE(reply.json().value("result").toBool(true), false);
        }
    }

    void pipelinedRequestsAreAllAnsweredInOrder_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("requests");
        QTest::newRow("commands") << QByteArray("/count?i=%1") << 5000;
        QTest::newRow("100 KB files") << QByteArray("/big.bin?%1") << 60;
    }
    void pipelinedRequestsAreAllAnsweredInOrder()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, requests);
        const auto server = makeServer();
        QVERIFY(server);
        QByteArray all;
        for (int i = 0; i < requests; ++i) {
            const QByteArray path = QString::fromLatin1(target).arg(i).toLatin1();
            // The file name has no query: serve the file, the query only tells replies apart.
            const QByteArray sent = path.startsWith("/big") ? QByteArray("/big.bin") : path;
            all += "GET " + sent + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(socket.waitForConnected(TestWaitGuardMs));
        socket.write(all);
        const QList<RawReply> replies = RawReply::read(socket, QList<bool>(requests, false));
        QCOMPARE(replies.size(), requests);
        for (int i = 0; i < requests; ++i) {
            QCOMPARE(replies[i].status, 200);
            if (target.startsWith("/count"))
                QCOMPARE(replies[i].json().value("i").toString(), QString::number(i));
            else
                QCOMPARE(replies[i].body.size(), 100 * 1024);
        }
    }

    void trickledBodiesAreTimedAsAWhole()
    {
        ServerLimits limits;
        limits.requestTimeoutMs = 300;
        const auto server = makeServer(limits);
        QVERIFY(server);
        QTcpSocket slow;
        QSignalSpy closed(&slow, &QTcpSocket::disconnected);
        slow.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        QVERIFY(slow.waitForConnected(TestWaitGuardMs));
        QElapsedTimer clock;
        clock.start();
        slow.write("POST /count HTTP/1.1\r\nContent-Length: 100\r\n\r\n");
        // Each pause is shorter than the time-out; the whole is not.
        QTimer trickle;
        int trickled = 0;
        connect(&trickle, &QTimer::timeout, this, [&]() {
            slow.write("x");
            ++trickled;
        });
        trickle.start(100);
        ServerProbe probe(quint16(server->portHTTP()));
        PauseWatch watch;
        QVERIFY(closed.wait(TestWaitGuardMs));
        const qint64 closedAfter = clock.elapsed();
        trickle.stop();
        probe.timer.stop();
        QTRY_VERIFY(!probe.waiting);
        watch.stop();
        // Let go before the trickled body was whole.
        QVERIFY2(trickled < 100, qPrintable(QString::number(trickled)));
        QCOMPARE(RawReply::read(slow, {false}, 0).value(0).status, 408);
        QCOMPARE(count->runs, probe.answered);
        QVERIFY(probe.answered > 0);
        // Served only between the trickle's bytes, the client beside would wait until the
        // slow one was let go: it waits no more than a part of that beyond what this
        // machine's load holds any thread up.
        QVERIFY2(probe.slowest
                     < closedAfter / 2 + 2 * watch.idleLongest() + ServerProbe::Period,
                 qPrintable(QString::number(probe.slowest)));
    }

    void loopbackClientsHaveRoomInAFullTable()
    {
        ServerLimits limits;
        limits.maxConnections = 4;
        limits.loopbackReserve = 2;
        const auto server = makeServer(limits);
        QVERIFY(server);
        std::vector<std::unique_ptr<RawWebSocket>> idle;
        for (int i = 0; i < 4 + 2; ++i) {
            idle.push_back(std::make_unique<RawWebSocket>());
            QCOMPARE(idle.back()->open(quint16(server->portWebSocket())), 101);
        }
        QCOMPARE(server->openConnections(), 6);
        QCOMPARE(RawReply::get(quint16(server->portHTTP()), "/count").status, 503);
    }

    void peersAreCountedByHostAndIPv6Prefix_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("one /64") << "2001:db8:1:2::1" << "2001:db8:1:2:ffff:1:2:3" << true;
        QTest::newRow("two /64") << "2001:db8:1:2::1" << "2001:db8:1:3::1" << false;
        QTest::newRow("mapped IPv4") << "::ffff:10.0.0.1" << "10.0.0.1" << true;
        QTest::newRow("IPv4 neighbours") << "10.0.0.1" << "10.0.0.2" << false;
        // Every host on the link has an address in fe80::/64 and may take any number of
        // them: nothing tells the hosts of one interface's link apart.
        QTest::newRow("link-local neighbours") << "fe80::1" << "fe80::2" << true;
        QTest::newRow("link-local host") << "fe80::a:b:c:d" << "fe80::a:b:c:d" << true;
        QTest::newRow("link-local of two interfaces") << "fe80::1%eth0" << "fe80::1%eth1" << false;
    }
    void peersAreCountedByHostAndIPv6Prefix()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        const QString keyA = ConnectionBudget::peerKey(QHostAddress(a));
        QCOMPARE(keyA == ConnectionBudget::peerKey(QHostAddress(b)), same);
    }

    // A full table makes room by closing the longest idle connection of the host that
    // holds the most, but never one of this machine for another computer.
    void aFullTableKeepsTheOperatorsConnections_data()
    {
        QTest::addColumn<QStringList>("holders");
        QTest::addColumn<QString>("newcomer");
        QTest::addColumn<bool>("admitted");
        QTest::addColumn<QStringList>("after");
        const QString lo = "127.0.0.1";
        const QString lan = "10.0.0.5";
        QTest::newRow("other computer against the operator")
            << QStringList{lo, lo, lo, lan} << "10.0.0.7" << false
            << QStringList{lo, lo, lo, lan};
        QTest::newRow("other computer against a heavy one")
            << QStringList{lan, lan, lan, lo} << "10.0.0.7" << true
            << QStringList{lan, lan, lo, "10.0.0.7"};
        QTest::newRow("operator against a heavy computer")
            << QStringList{lan, lan, lan, lo} << "127.0.0.2" << true
            << QStringList{lan, lan, lo, "127.0.0.2"};
        QTest::newRow("operator against the operator")
            << QStringList{lo, lo, lo, lan} << "127.0.0.2" << true
            << QStringList{lo, lo, lan, "127.0.0.2"};
    }
    void aFullTableKeepsTheOperatorsConnections()
    {
        QFETCH(QStringList, holders);
        QFETCH(QString, newcomer);
        QFETCH(bool, admitted);
        QFETCH(QStringList, after);
        // Sockets that only name their peers: the budget judges by address alone.
        class Peer : public QTcpSocket
        {
        public:
            explicit Peer(const QString& address) { setPeerAddress(QHostAddress(address)); }
        };
        ConnectionBudget budget;
        ServerLimits limits;
        limits.maxConnections = 4;
        limits.loopbackReserve = 0;
        budget.setLimits(limits);
        std::vector<std::unique_ptr<Peer>> sockets;
        for (const QString& address : holders) {
            sockets.push_back(std::make_unique<Peer>(address));
            QVERIFY(budget.admit(sockets.back().get()));
        }
        sockets.push_back(std::make_unique<Peer>(newcomer));
        QCOMPARE(budget.admit(sockets.back().get()), admitted);
        const QStringList everyone = QStringList(holders) << newcomer;
        QStringList open;
        for (const QString& address : everyone)
            open << QString::number(budget.openFor(QHostAddress(address)));
        QStringList expected;
        for (const QString& address : everyone)
            expected << QString::number(after.count(address));
        QCOMPARE(open, expected);
    }

    // A quiet client is asked whether it is still there: one that answers the server's
    // pings, or says so with pongs of its own, stays; one that answers nothing, or only
    // sends pings itself, is let go.
    void quietWebSocketsStayWhileTheyAnswerPings_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("pinged");
        QTest::addColumn<int>("closeCode");
        QTest::newRow("silent") << QByteArray() << false << true << 1001;
        QTest::newRow("own pings only") << RawWebSocket::frame(0x9, "here") << false << true
                                        << 1001;
        QTest::newRow("answers pings") << QByteArray() << true << true << 0;
        QTest::newRow("pongs unasked") << RawWebSocket::frame(0xA, "here") << false << true << 0;
        QTest::newRow("commands") << RawWebSocket::frame(0x1, "count") << false << false << 0;
    }
    void quietWebSocketsStayWhileTheyAnswerPings()
    {
        QFETCH(QByteArray, unit);
        QFETCH(bool, answers);
        QFETCH(bool, pinged);
        QFETCH(int, closeCode);
        ServerLimits limits;
        limits.idleTimeoutMs = 1000;
        limits.requestTimeoutMs = 1000;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server->portWebSocket())), 101);
        // A frame every tenth of the idle time, for three idle times and the time a pong
        // may take.
        int code = 0;
        int pings = 0;
        QElapsedTimer clock;
        clock.start();
        for (qint64 next = 0; code == 0 && clock.elapsed() < 4000
                              && client.socket.state() == QAbstractSocket::ConnectedState;) {
            if (clock.elapsed() >= next) {
                client.socket.write(unit);
                next = clock.elapsed() + 100;
            }
            const std::optional<RawWebSocket::Frame> frame =
                client.read(int(std::max<qint64>(1, next - clock.elapsed())));
            if (frame && frame->opcode == 0x8)
                code = frame->closeCode();
            if (frame && frame->opcode == 0x9) {
                ++pings;
                if (answers)
                    client.send(0xA, frame->payload);
            }
        }
        QCOMPARE(code, closeCode);
        QCOMPARE(pings > 0, pinged);
        if (closeCode != 0) {
            QVERIFY(client.waitClosed());
            QTRY_COMPARE(server->openConnections(), 0);
        } else {
            QCOMPARE(server->openConnections(), 1);
        }
    }

    // A message that would pass the byte budget is refused for it (1013) however long the
    // server takes to read it, and one that never ends is let go at its time-out (1008).
    // Which comes first is set by the limits of each part, not by the machine's speed: while
    // the budget is tried the time-out is only a guard against a hang, and while the
    // time-out is tried the budget has room for the whole message.
    void fragmentedMessagesAreBudgetedAndTimed()
    {
        ServerLimits limits;
        limits.requestTimeoutMs = TestWaitGuardMs;
        limits.maxBufferedBytes = 1 * ServerLimits::MiB;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket first;
        RawWebSocket second;
        QCOMPARE(first.open(quint16(server->portWebSocket())), 101);
        QCOMPARE(second.open(quint16(server->portWebSocket())), 101);
        first.send(0x2, QByteArray(600 * 1024, 'a'), false);
        QTRY_COMPARE_WITH_TIMEOUT(server->bufferedBytes(), 600 * 1024, TestWaitGuardMs);
        // Past the budget: that client is let go, not the server's memory.
        second.send(0x2, QByteArray(600 * 1024, 'b'), false);
        QCOMPARE(second.readUntilClosed(), 1013);
        QTRY_COMPARE_WITH_TIMEOUT(server->bufferedBytes(), 600 * 1024, TestWaitGuardMs);
        QCOMPARE(count->runs, 0);

        // Whole messages in several frames still arrive beside it.
        RawWebSocket third;
        QCOMPARE(third.open(quint16(server->portWebSocket())), 101);
        third.send(0x1, "count?i=", false);
        third.send(0x9, "ping");
        third.send(0x0, "7", true);
        const auto pong = third.read();
        QVERIFY(pong.has_value());
        QCOMPARE(pong->opcode, quint8(0xA));
        QCOMPARE(pong->payload, "ping");
        const auto reply = third.read();
        QVERIFY(reply.has_value());
        QCOMPARE(QJsonDocument::fromJson(reply->payload).object().value("i").toString(), "7");

        // An unfinished message does not wait for ever. The handshake is over before the
        // short time-out is set, so only the message can run into it.
        RawWebSocket fourth;
        QCOMPARE(fourth.open(quint16(server->portWebSocket())), 101);
        limits.requestTimeoutMs = 400;
        // The time a message may take grows with its size; little here.
        limits.minBodyBytesPerSecond = 64 * ServerLimits::MiB;
        server->setLimits(limits);
        fourth.send(0x2, QByteArray(100 * 1024, 'c'), false);
        QCOMPARE(fourth.readUntilClosed(), 1008);
        first.socket.abort();
        QTRY_COMPARE_WITH_TIMEOUT(server->bufferedBytes(), 0, TestWaitGuardMs);
        QCOMPARE(count->runs, 1);
    }

    void malformedFramesAndHandshakesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("handshake");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("closeCode");
        const QByteArray good = RawWebSocket::handshake();
        QTest::newRow("unmasked frame")
            << good << RawWebSocket::frame(0x1, "count", true, false) << 101 << 1002;
        QTest::newRow("reserved bit")
            << good << RawWebSocket::frame(0x1, "count", true, true, 0x40) << 101 << 1002;
        QTest::newRow("unknown opcode") << good << RawWebSocket::frame(0x3, "x") << 101 << 1002;
        QTest::newRow("continuation first") << good << RawWebSocket::frame(0x0, "x") << 101
                                            << 1002;
        QTest::newRow("fragmented ping") << good << RawWebSocket::frame(0x9, "x", false) << 101
                                         << 1002;
        QTest::newRow("text not UTF-8") << good << RawWebSocket::frame(0x1, "\xff\xfe") << 101
                                        << 1007;
        QTest::newRow("command too large")
            << good << RawWebSocket::frame(0x1, QByteArray(2 * 1024 * 1024, 'c')) << 101 << 1009;
        QTest::newRow("short key") << RawWebSocket::handshake({}, "c2hvcnQ=") << QByteArray()
                                   << 400 << -1;
        QTest::newRow("key not base64") << RawWebSocket::handshake({}, "!!!!!!!!!!!!!!!!!!!!!!==")
                                        << QByteArray() << 400 << -1;
        QTest::newRow("no upgrade")
            << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Key: "
                          "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
            << QByteArray() << 400 << -1;
        QTest::newRow("garbage") << QByteArray("\x16\x03\x01 hello\r\n\r\n") << QByteArray()
                                 << 400 << -1;
        QTest::newRow("other version")
            << RawWebSocket::handshake().replace("Version: 13", "Version: 8") << QByteArray()
            << 426 << -1;
    }
    void malformedFramesAndHandshakesAreRefused()
    {
        QFETCH(QByteArray, handshake);
        QFETCH(QByteArray, frame);
        QFETCH(int, status);
        QFETCH(int, closeCode);
        const auto server = makeServer();
        QVERIFY(server);
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server->portWebSocket()), handshake), status);
        if (status == 101) {
            client.socket.write(frame);
            QCOMPARE(client.readUntilClosed(), closeCode);
        }
        QVERIFY(client.waitClosed());
        QCOMPARE(count->runs, 0);
        QTRY_COMPARE(server->openConnections(), 0);
        QCOMPARE(server->bufferedBytes(), 0);
    }

    void clientsThatDoNotReadAreHeldBackAndLetGo_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<int>("clients");
        QTest::newRow("binary echoes") << RawWebSocket::frame(0x2, QByteArray(1024 * 1024, 'e'))
                                       << 1;
        QTest::newRow("pings") << RawWebSocket::frame(0x9, QByteArray(125, 'p')).repeated(512) << 1;
        QTest::newRow("one-byte commands") << RawWebSocket::frame(0x1, "x").repeated(4096) << 6;
    }
    void clientsThatDoNotReadAreHeldBackAndLetGo()
    {
        QFETCH(QByteArray, unit);
        QFETCH(int, clients);
        ServerLimits limits;
        limits.writeStallTimeoutMs = 1000;
        // Small buffers on both sides, so the flood fills them soon.
        limits.maxWriteBacklogBytes = 256 * ServerLimits::KiB;
        const auto server = makeServer(limits);
        QVERIFY(server);
        std::vector<std::unique_ptr<RawWebSocket>> floods;
        qint64 sent = 0;
        int closed = 0;
        for (int i = 0; i < clients; ++i) {
            floods.push_back(std::make_unique<RawWebSocket>());
            RawWebSocket* flood = floods.back().get();
            QCOMPARE(flood->open(quint16(server->portWebSocket())), 101);
            // Reads nothing, keeps the kernel's buffers full.
            flood->socket.setReadBufferSize(1);
            flood->socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16384);
            const auto pump = [&, flood]() {
                while (flood->socket.state() == QAbstractSocket::ConnectedState
                       && flood->socket.bytesToWrite() < unit.size()
                       && sent < 512 * ServerLimits::MiB) {
                    flood->socket.write(unit);
                    sent += unit.size();
                }
            };
            connect(&flood->socket, &QTcpSocket::bytesWritten, this, pump);
            connect(&flood->socket, &QTcpSocket::disconnected, this, [&]() { ++closed; });
            pump();
        }
        const qint64 before = peakMemoryBytes();
        ServerProbe probe(quint16(server->portHTTP()));
        PauseWatch watch;
        QElapsedTimer clock;
        clock.start();
        // A hang guard only: the floods are let go once the kernel's buffers are full and
        // their replies stall, which takes the server thousands of small frames' work for
        // the pings (slow under a sanitizer on a loaded machine), and the wait is the
        // measure the client beside is held to.
        QTRY_COMPARE_WITH_TIMEOUT(closed, clients, TestWaitGuardMs);
        const qint64 letGo = clock.elapsed();
        probe.timer.stop();
        QTRY_VERIFY(!probe.waiting);
        watch.stop();
        const qint64 growth = peakMemoryBytes() - before;
        QVERIFY(probe.answered > 0);
        // Starved, the client beside would wait until the floods were let go: it waits no
        // more than a part of that beyond what this machine's load holds any thread up.
        QVERIFY2(probe.slowest < letGo / 2 + 2 * watch.idleLongest() + ServerProbe::Period,
                 qPrintable(QString::number(probe.slowest)));
        QVERIFY2(sent < 256 * ServerLimits::MiB, qPrintable(QString::number(sent)));
        if (PeakMemoryTells)
            QVERIFY2(growth < 64 * ServerLimits::MiB, qPrintable(QString::number(growth)));
        QTRY_COMPARE(server->bufferedBytes(), 0);
    }

    // A reply that would pass the budget is refused before it is held, and clients of
    // other computers that never read what they asked for leave this machine's client
    // the room kept for it.
    void repliesPastTheBudgetAreRefusedAndThisMachineKeepsItsReserve()
    {
        const QHostAddress lan = lanAddress();
        if (lan.isNull())
            QSKIP("this computer has no address but loopback to act as another computer from");
        constexpr qint64 Reply = ServerLimits::MiB;
        ServerLimits limits;
        limits.maxBufferedBytes = 6 * Reply;
        limits.loopbackReserveBytes = 3 * Reply;
        // Nothing is let go for being slow while the test runs.
        limits.writeStallTimeoutMs = limits.requestTimeoutMs = limits.idleTimeoutMs = 600000;
        const auto server = makeServer(limits);
        QVERIFY(server);
        server->commands << new Big(server.get());
        server->updateCommandReference();
        const quint16 port = quint16(server->portHTTP());
        const QByteArray ask = "GET /big?bytes=" + QByteArray::number(Reply)
                               + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        qint64 mostHeld = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this,
                [&]() { mostHeld = std::max(mostHeld, server->bufferedBytes()); });
        watch.start(2);
        // Clients of another computer that ask for many replies and read none.
        std::vector<std::unique_ptr<QTcpSocket>> hoarders;
        for (int i = 0; i < 8; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setReadBufferSize(4096);
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            socket->connectToHost(lan, port);
            QVERIFY(socket->waitForConnected(TestWaitGuardMs));
            socket->write(ask.repeated(32));
            hoarders.push_back(std::move(socket));
        }
        const qint64 lanRoom = limits.maxBufferedBytes - limits.loopbackReserveBytes;
        QTRY_VERIFY_WITH_TIMEOUT(server->bufferedBytes() > lanRoom - Reply, TestWaitGuardMs);
        // What they hold stays within their part of the budget; one more is refused.
        QVERIFY2(mostHeld <= lanRoom, qPrintable(QString::number(mostHeld)));
        const RawReply refused = RawReply::exchange(port, ask, {false}, lan).value(0);
        QCOMPARE(refused.status, 503);
        QVERIFY(refused.json().value("error").toString().contains("busy"));
        QVERIFY2(mostHeld <= lanRoom, qPrintable(QString::number(mostHeld)));
        // The operator's client is served from the reserve.
        const RawReply served = RawReply::exchange(port, ask, {false}).value(0);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.json().value("data").toString().size(), Reply);
        watch.stop();
        QVERIFY2(mostHeld <= limits.maxBufferedBytes, qPrintable(QString::number(mostHeld)));
        hoarders.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->bufferedBytes(), 0, TestWaitGuardMs);
    }

    void webSocketCommandsRunAtOnceWithTheirArrivalTime()
    {
        const auto server = makeServer();
        QVERIFY(server);
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        QSignalSpy texts(&client, &QWebSocket::textMessageReceived);
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(server->portWebSocket())));
        QVERIFY(connected.wait(TestWaitGuardMs));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 20; ++i)
            client.sendTextMessage(QString("count?i=%1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(texts.count(), 20, TestWaitGuardMs);
        for (int i = 0; i < 20; ++i) {
            const QJsonObject reply =
                QJsonDocument::fromJson(texts[i].first().toString().toUtf8()).object();
            QCOMPARE(reply.value("i").toString(), QString::number(i));
        }
        QVERIFY(count->lastArrival >= before);
        QVERIFY(count->lastArrival <= QDateTime::currentMSecsSinceEpoch());
    }

    // One long-lived WebSocket carries far more text than one message may hold: each
    // message's size starts again at zero once it is finished, fragmented or whole.
    void aLongLivedWebSocketCarriesMessagesPastTheCommandSize()
    {
        ServerLimits limits;
        limits.maxCommandBytes = 256 * ServerLimits::KiB;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server->portWebSocket())), 101);
        const QByteArray text = "count?i=" + QByteArray(200 * 1024, 'a');
        for (int i = 0; i < 8; ++i) {
            if (i % 2 == 0) {
                client.send(0x1, text);
            } else {
                client.send(0x1, text.left(1000), false);
                client.send(0x0, text.mid(1000));
            }
            const std::optional<RawWebSocket::Frame> frame = client.read(10000);
            QVERIFY(frame);
            QCOMPARE(frame->opcode, quint8(0x1));
            QCOMPARE(QJsonDocument::fromJson(frame->payload).object().value("i").toString().size(),
                     200 * 1024);
        }
        QCOMPARE(count->runs, 8);
        QTRY_COMPARE(server->bufferedBytes(), 0);
    }

    // A command that arrives while the byte budget is full is refused with a reason and
    // not run, rather than run with its answer dropped; once the room is back it runs.
    void commandsWhileTheBudgetIsFullAreRefusedUnrun_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::newRow("http") << false;
        QTest::newRow("websocket") << true;
    }
    void commandsWhileTheBudgetIsFullAreRefusedUnrun()
    {
        QFETCH(bool, webSocket);
        ServerLimits limits;
        limits.maxBufferedBytes = 1 * ServerLimits::MiB;
        limits.loopbackReserveBytes = 0;
        const auto server = makeServer(limits);
        QVERIFY(server);
        // A body on its way fills the budget to less than a small answer's room.
        QTcpSocket filler;
        filler.connectToHost(QHostAddress::LocalHost, quint16(server->portHTTP()));
        filler.write("POST /count HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4194304\r\n\r\n"
                     + QByteArray(limits.maxBufferedBytes - 16 * ServerLimits::KiB, 'f'));
        QTRY_VERIFY(server->bufferedBytes() > limits.maxBufferedBytes - 32 * ServerLimits::KiB);

        const auto ask = [&]() -> std::pair<int, QString> {
            if (!webSocket) {
                const RawReply reply = RawReply::get(quint16(server->portHTTP()), "/count?i=x");
                return {reply.status, reply.json().value("error").toString()};
            }
            RawWebSocket client;
            const int opened = client.open(quint16(server->portWebSocket()));
            if (opened != 101)
                return {opened, QString()};
            client.send(0x1, "count?i=x");
            const std::optional<RawWebSocket::Frame> frame = client.read(10000);
            if (!frame)
                return {0, QString()};
            if (frame->opcode == 0x8)
                return {frame->closeCode(), QString::fromUtf8(frame->payload.mid(2))};
            return {200, QJsonDocument::fromJson(frame->payload).object().value("error").toString()};
        };
        const auto [status, reason] = ask();
        QCOMPARE(status, webSocket ? 1013 : 503);
        QCOMPARE(reason, ConnectionBudget::BusyReason);
        QCOMPARE(count->runs, 0);

        filler.abort();
        QTRY_COMPARE(server->bufferedBytes(), 0);
        QCOMPARE(ask().first, 200);
        QCOMPARE(count->runs, 1);
    }
};

TARVEX_TEST_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
