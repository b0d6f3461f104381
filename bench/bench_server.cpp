// Command server throughput and latency on loopback: HTTP command round trips
// (keep-alive), WebSocket request-to-reply latency (includes the wait for the
// 30 ms queue tick, so about 15 ms on average is the expected figure), and the
// parse-and-dispatch cost of one message without the network.

#include "BenchMain.h"
#include "core/server/HTWSServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

#include <memory>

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
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return fired;
}

void BM_HttpCommandRoundTrip(benchmark::State& state)
{
    QNetworkAccessManager network;
    const QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/ping?node=1&less").arg(server().portHTTP())));
    for (auto _ : state) {
        QNetworkReply* reply = network.get(request);
        if (!waitFor(reply, &QNetworkReply::finished)) {
            state.SkipWithError("HTTP reply timed out");
            break;
        }
        benchmark::DoNotOptimize(reply->readAll());
        delete reply;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WebSocketLatency(benchmark::State& state)
{
    QWebSocket client;
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server().portWebSocket())));
    if (!waitFor(&client, &QWebSocket::connected)) {
        state.SkipWithError("WebSocket did not connect");
        return;
    }
    for (auto _ : state) {
        client.sendTextMessage(QStringLiteral("ping?node=1&less"));
        if (!waitFor(&client, &QWebSocket::textMessageReceived)) {
            state.SkipWithError("WebSocket reply timed out");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WebSocketLatency)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManualMessageDispatch(benchmark::State& state)
{
    HTWSServer& s = server();
    const QString message = QStringLiteral(R"({"command":"Ping","node":1})");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.processManualMessage(message));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManualMessageDispatch)->Unit(benchmark::kMicrosecond);
}

TARVEX_BENCH_MAIN()
#include "bench_server.moc"
