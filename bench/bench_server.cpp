// Command server throughput and latency on loopback: HTTP command round trips
// (keep-alive), WebSocket command round trips, and the parse-and-dispatch cost of
// one message without the network.
//
// References: Qt's own HTTP server (QAbstractHttpServer) answering the same small
// JSON on the same loopback with the same client, for the round trip and for a
// 32 MB upload; Qt's WebSocket server echoing each text message back, for the
// WebSocket round trip. Each is raced against ours in a contest of alternating rounds, each
// server in a process of its own every round (this program again), by the serving thread's
// CPU time per command, which the machine's load moves far less than the round trip's wall
// time (the client runs on a thread of its own beside it), with the minor page faults of
// each process. The rows above the contest time our round trips' wall time alone.

#include "PythonReference.h"
#include "core/server/HTWSServer.h"

#include <benchmark/benchmark.h>

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {
class Ping : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    bool processCommand(Referrer, QJsonObject& result, QMap<QString, QString>& args) override
    {
        result.insert("node", args.value("node"));
        return true;
    }
};

HTWSServer& server()
{
    static std::unique_ptr<HTWSServer> instance = [] {
        auto s = std::make_unique<HTWSServer>(0, 0, QString(), "bench");
        s->start();
        s->commands << new Ping(s.get());
        s->updateCommandReference();
        return s;
    }();
    return *instance;
}

// Runs the event loop until `signal` of `sender` fires or 5 s pass.
template <typename Sender, typename Signal>
bool waitFor(Sender* sender, Signal signal)
{
    QEventLoop loop;
    bool fired = false;
    QObject::connect(sender, signal, &loop, [&]() {
        fired = true;
        loop.quit();
    });
    // A timer of its own, gone at once: thousands of pending single shots would
    // slow every timer of the process, the servers' included.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(5000);
    loop.exec();
    return fired;
}

// Qt's HTTP server answering every request with the JSON of a ping, its body size
// included; the reference the command server's own HTTP side is measured against.
class QtReferenceServer : public QAbstractHttpServer
{
public:
    QtReferenceServer() { port = listen(QHostAddress::LocalHost, 0); }
    quint16 port = 0;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        const QJsonObject reply{{"node", "1"}, {"result", true},
                                {"size", double(request.body().size())}};
        makeResponder(request, socket).write(QJsonDocument(reply));
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}
};

QtReferenceServer& qtServer()
{
    static QtReferenceServer instance;
    return instance;
}

// Qt's WebSocket server sending every text message straight back.
class QtEchoServer : public QObject
{
public:
    QtEchoServer() : server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode)
    {
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        connect(&server, &QWebSocketServer::newConnection, this, [this]() {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QWebSocket::textMessageReceived, socket,
                        [socket](const QString& text) { socket->sendTextMessage(text); });
            }
        });
    }
    QWebSocketServer server;
    quint16 port = 0;
};

QtEchoServer& qtEcho()
{
    static QtEchoServer instance;
    return instance;
}

// Reads one reply off a kept connection; false when none came in time.
bool readReply(QTcpSocket& socket)
{
    QByteArray reply;
    for (;;) {
        reply += socket.readAll();
        const qsizetype end = reply.indexOf("\r\n\r\n");
        if (end >= 0) {
            const qsizetype at = reply.indexOf("Content-Length: ");
            const qsizetype length = at < 0 ? 0 : reply.mid(at + 16, 12).split('\r')[0].toLongLong();
            if (reply.size() >= end + 4 + length)
                return true;
        }
        if (!waitFor(&socket, &QTcpSocket::readyRead))
            return false;
    }
}

// Sends the request on a kept connection and reads the reply, once per iteration.
void exchanges(benchmark::State& state, quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitFor(&socket, &QTcpSocket::connected)) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        socket.write(request);
        if (!readReply(socket)) {
            state.SkipWithError("HTTP reply timed out");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * request.size());
}

const QByteArray SmallRequest = "GET /ping?node=1&less HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// One POST of 32 MB, from the first byte sent to the reply read.
QByteArray upload()
{
    const QByteArray body(32 * 1024 * 1024, 'u');
    return "POST /ping?node=1&less HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void BM_HttpCommandRoundTrip(benchmark::State& state)
{
    exchanges(state, quint16(server().portHTTP()), SmallRequest);
}
BENCHMARK(BM_HttpCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Upload32MB(benchmark::State& state)
{
    exchanges(state, quint16(server().portHTTP()), upload());
}
BENCHMARK(BM_Upload32MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// One text message sent and its reply read, once per iteration.
void webSocketRoundTrips(benchmark::State& state, quint16 port)
{
    QWebSocket client;
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    if (!waitFor(&client, &QWebSocket::connected)) {
        state.SkipWithError("WebSocket did not connect");
        return;
    }
    for (auto _ : state) {
        client.sendTextMessage(QStringLiteral("ping?node=1&less"));
        if (!waitFor(&client, &QWebSocket::textMessageReceived)) {
            state.SkipWithError("WebSocket reply timed out");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WebSocketCommandRoundTrip(benchmark::State& state)
{
    webSocketRoundTrips(state, quint16(server().portWebSocket()));
}
BENCHMARK(BM_WebSocketCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The server's thread's CPU per command: a client on its own thread sends Commands requests
// one after the other over a kept connection while this thread serves them.
constexpr int Commands = 2000;

// Runs the client on a thread of its own while this thread's event loop serves; this
// thread's CPU seconds meanwhile, or a negative number when the client failed.
double serverCpuWhile(const std::function<bool()>& client)
{
    QThread thread;
    QObject context;
    context.moveToThread(&thread);
    thread.start();
    QEventLoop loop;
    bool ok = false;
    const double start = threadCpuSeconds();
    QMetaObject::invokeMethod(&context, [&] {
        ok = client();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    const double spent = threadCpuSeconds() - start;
    thread.quit();
    thread.wait();
    return ok ? spent : -1.0;
}

// Sends the request `count` times on one connection, each after the last reply was read.
bool httpClient(quint16 port, const QByteArray& request = SmallRequest, int count = Commands)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    for (int i = 0; i < count; ++i) {
        socket.write(request);
        QByteArray reply;
        for (;;) {
            if (!socket.waitForReadyRead(30000))
                return false;
            reply += socket.readAll();
            const qsizetype end = reply.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            const qsizetype at = reply.indexOf("Content-Length: ");
            const qsizetype length =
                at < 0 ? 0 : reply.mid(at + 16, 12).split('\r')[0].toLongLong();
            if (reply.size() >= end + 4 + length)
                break;
        }
    }
    return true;
}

bool webSocketClient(quint16 port, int count = Commands)
{
    QWebSocket client;
    QEventLoop loop;
    bool answered = false;
    QObject::connect(&client, &QWebSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&client, &QWebSocket::textMessageReceived, &loop, [&] {
        answered = true;
        loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    timeout.start(5000);
    loop.exec();
    if (client.state() != QAbstractSocket::ConnectedState)
        return false;
    for (int i = 0; i < count; ++i) {
        answered = false;
        client.sendTextMessage(QStringLiteral("ping?node=1&less"));
        timeout.start(5000);
        while (!answered && timeout.isActive())
            loop.exec();
        if (!answered)
            return false;
    }
    return true;
}

struct ServerCpu
{
    std::vector<double> http;
    std::vector<double> webSocket;
    // Minor page faults of the process (server and client) per command, in the same rounds.
    std::vector<double> httpFaults;
    std::vector<double> webSocketFaults;
};

ServerCpu& serverCpu()
{
    static ServerCpu rounds;
    return rounds;
}

// One round of each, HTTP first, then the WebSocket: a busy spell of the machine falls on
// both alike.
void BM_ServerCpuPerCommand(benchmark::State& state)
{
    HTWSServer& s = server();
    for (auto _ : state) {
        const long before = PageFaults::minorFaults();
        const double http = serverCpuWhile([&] { return httpClient(quint16(s.portHTTP())); });
        const long between = PageFaults::minorFaults();
        const double ws =
            serverCpuWhile([&] { return webSocketClient(quint16(s.portWebSocket())); });
        serverCpu().httpFaults.push_back(double(between - before) / Commands);
        serverCpu().webSocketFaults.push_back(double(PageFaults::minorFaults() - between)
                                              / Commands);
        if (http < 0 || ws < 0) {
            state.SkipWithError("a client got no reply");
            return;
        }
        serverCpu().http.push_back(http / Commands);
        serverCpu().webSocket.push_back(ws / Commands);
        state.SetIterationTime(http + ws);
    }
}
BENCHMARK(BM_ServerCpuPerCommand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void printServerCpu()
{
    const ServerCpu& rounds = serverCpu();
    if (rounds.http.empty())
        return;
    const double http = *std::min_element(rounds.http.begin(), rounds.http.end());
    const double ws = *std::min_element(rounds.webSocket.begin(), rounds.webSocket.end());
    std::printf("\nServer thread's CPU per command, best of %zu alternating rounds of %d "
                "commands each: HTTP %.1f us, WebSocket %.1f us; WebSocket / HTTP %.2fx\n",
                rounds.http.size(), Commands, http * 1e6, ws * 1e6, ws / http);
    std::printf("  every round, HTTP / WebSocket us (minor page faults of the process per "
                "command):");
    for (std::size_t i = 0; i < rounds.http.size(); ++i)
        std::printf(" %.1f/%.1f (%.2f/%.2f)", rounds.http[i] * 1e6, rounds.webSocket[i] * 1e6,
                    rounds.httpFaults[i], rounds.webSocketFaults[i]);
    std::printf("\n");
}

void BM_ManualMessageDispatch(benchmark::State& state)
{
    HTWSServer& s = server();
    const QString message = QStringLiteral(R"({"command":"Ping","node":1})");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.processManualMessage(message));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManualMessageDispatch)->Unit(benchmark::kMicrosecond);

// The contest's work: a client on a thread of its own sends `count` requests through a
// server of this process, served by this thread's event loop, whose CPU the contest takes.
// The server is made on the first call of a process, outside the clock.
constexpr int ContestCommands = 200;

PythonReference::Work serving(std::function<bool()> client)
{
    return PythonReference::Work([client] {
        if (serverCpuWhile(client) < 0)
            std::fprintf(stderr, "a client got no reply\n");
    });
}

void race()
{
    PythonReference::Contest contest("bench_server", "Qt's servers", "", {});
    const auto ours = [](std::function<bool(quint16, quint16)> client) {
        return [client] {
            HTWSServer& s = server();
            const quint16 http = quint16(s.portHTTP());
            const quint16 ws = quint16(s.portWebSocket());
            return serving([client, http, ws] { return client(http, ws); });
        };
    };
    contest.add({"HTTP command round trip, kept connection",
                 ours([](quint16 http, quint16) {
                     return httpClient(http, SmallRequest, ContestCommands);
                 }),
                 {"QAbstractHttpServer answering the ping's JSON"},
                 PythonReference::Clock::Thread, double(ContestCommands), "command"});
    contest.add({"WebSocket command round trip",
                 ours([](quint16, quint16 ws) { return webSocketClient(ws, ContestCommands); }),
                 {"QWebSocketServer echoing each message"},
                 PythonReference::Clock::Thread, double(ContestCommands), "command"});
    contest.add({"32 MB upload",
                 ours([](quint16 http, quint16) { return httpClient(http, upload(), 1); }),
                 {"QAbstractHttpServer answering a 32 MB upload"},
                 PythonReference::Clock::Thread, 1, "upload"});
    contest.addFloor("QAbstractHttpServer answering the ping's JSON", [] {
        const quint16 port = qtServer().port;
        return serving([port] { return httpClient(port, SmallRequest, ContestCommands); });
    });
    contest.addFloor("QWebSocketServer echoing each message", [] {
        const quint16 port = qtEcho().port;
        return serving([port] { return webSocketClient(port, ContestCommands); });
    });
    contest.addFloor("QAbstractHttpServer answering a 32 MB upload", [] {
        const quint16 port = qtServer().port;
        return serving([port] { return httpClient(port, upload(), 1); });
    });
    contest.run();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, [] {
        if (PythonReference::ourSideOf().empty()) {
            printServerCpu();
            std::printf("\nThe round-trip and upload rows above are our server's wall time alone, "
                        "client and server on one thread: plain figures with no reference. A "
                        "round trip's wall time on a shared machine is mostly the scheduler's "
                        "wake-ups, which fall on any server alike; the same exchanges race Qt's "
                        "servers below by the serving thread's CPU, which a busy spell moves "
                        "far less.\n");
        }
        race();
    });
}
#include "bench_server.moc"
