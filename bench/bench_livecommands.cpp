// Other programs grab everything the live page filters while it runs: 10 signal generators
// of 64 channels at 1000 Hz (real time, 50 ms ticks) feed an ExG page whose command server
// is polled at 10 Hz for "graballfiltereddata" by a client on another thread, once over
// HTTP (keep-alive) and once over the WebSocket. Measured over 10 s windows: the reply
// time the client sees (p50, p99; both answered as soon as the command has run), the
// reply size, and how late a 5 ms probe timer on the GUI thread is served (p50, p99) with
// the thread's CPU.
//
// References in the same run: the probe on an idle loop and with the generators running
// but no client (the floors of the lag), and Python's json.dumps of the same samples (one
// reply's worth), against the command building and serialising its reply in-process, in a
// contest of alternating rounds in fresh processes.

#include "core/server/HTWSServer.h"
#include "devices/processing/DeviceProcessor.h"
#include "live/exg/PageExG.h"
#include "support/ExgPageFixture.h"
#include "support/NamedGenerator.h"
#include "support/TempHome.h"

#include "PythonReference.h"
#include "WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Devices = 10;
constexpr int ChannelCount = 64;
constexpr int Rate = 1000;
constexpr int PollMs = 100;
constexpr int ProbeMs = 5;
constexpr int WindowMs = 10000;

QStringList channelNames()
{
    QStringList names;
    for (int c = 0; c < ChannelCount; ++c)
        names << QStringLiteral("E%1").arg(c + 1);
    return names;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

// The page with its generators, made once; its server answers on free loopback ports.
struct Environment
{
    TempHome home;
    ExgPageFixture::Session session;
    FakeReceiver* receiver = nullptr;

    Environment()
    {
        session.start();
        ExgPageFixture::removePageFiles();
        session.open();
        HTWSServer* server = session.model->server();
        server->commands.append(session.page->commands());
        server->updateCommandReference();
        QStringList names;
        for (int i = 0; i < Devices; ++i)
            names << QStringLiteral("Gen%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        receiver = session.connectNames(names, [](const QString& name) {
            return new NamedGenerator(name, Rate, channelNames());
        });
        setRunning(false);
    }
    ~Environment() { session.close(); }

    HTWSServer* server() const { return session.model->server(); }
    // Starts or stops the generators; what the earlier windows left in the grab
    // buffers goes, so every window starts with empty buffers.
    void setRunning(bool on)
    {
        for (AbstractDevice* device : receiver->devices())
            on ? device->open() : void(device->stop());
        for (DeviceProcessor* processor : session.page->processorList())
            processor->grabFilteredData();
    }
};

// Made on first use and gone before the application object.
std::unique_ptr<Environment>& environmentHolder()
{
    static std::unique_ptr<Environment> instance;
    return instance;
}

Environment& environment()
{
    if (!environmentHolder())
        environmentHolder() = std::make_unique<Environment>();
    return *environmentHolder();
}

// A client on its own thread that asks for every grab at 10 Hz and times the answers.
class PollingClient : public QObject
{
public:
    enum Kind { Http, WebSocket };

    PollingClient(Kind kind, quint16 port) : kind(kind), port(port) {}

    std::vector<double> replyMs;
    qint64 bytes = 0;
    int failures = 0;

    // Both run on the client's thread.
    void begin()
    {
        ticker = new QTimer(this);
        ticker->setTimerType(Qt::PreciseTimer);
        ticker->setInterval(PollMs);
        connect(ticker, &QTimer::timeout, this, [this] { poll(); });
        if (kind == Http) {
            http = new QTcpSocket(this);
            connect(http, &QTcpSocket::readyRead, this, [this] { readHttp(); });
            http->connectToHost(QHostAddress::LocalHost, port);
            http->waitForConnected(5000);
        } else {
            socket = new QWebSocket();
            socket->setParent(this);
            connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
                done(text.toUtf8().size(), text.startsWith('{'));
            });
            QEventLoop wait;
            connect(socket, &QWebSocket::connected, &wait, &QEventLoop::quit);
            QTimer::singleShot(5000, &wait, &QEventLoop::quit);
            socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
            wait.exec();
        }
        ticker->start();
    }
    void end()
    {
        ticker->stop();
        delete http;
        delete socket;
        http = nullptr;
        socket = nullptr;
    }

private:
    void poll()
    {
        // A reply still under way holds the next request back, as a careful client does.
        if (waiting)
            return;
        waiting = true;
        clock.start();
        if (http)
            http->write("GET /graballfiltereddata HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        else if (socket)
            socket->sendTextMessage(QStringLiteral("graballfiltereddata"));
    }
    void readHttp()
    {
        buffer += http->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        qint64 length = 0;
        for (const QByteArray& line : buffer.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            return;
        const bool ok = buffer.mid(end + 4, 1) == "{";
        buffer.remove(0, end + 4 + length);
        done(length, ok);
    }
    void done(qint64 size, bool ok)
    {
        if (!waiting)
            return;
        waiting = false;
        replyMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        bytes += size;
        if (!ok)
            ++failures;
    }

    Kind kind;
    quint16 port;
    QTimer* ticker = nullptr;
    QTcpSocket* http = nullptr;
    QWebSocket* socket = nullptr;
    QByteArray buffer;
    QElapsedTimer clock;
    bool waiting = false;
};

struct Window
{
    double lagP50Ms = 0;
    double lagP99Ms = 0;
    double cpuPercent = 0;
    double replyP50Ms = 0;
    double replyP99Ms = 0;
    double replyKb = 0;
    int replies = 0;
    int failures = 0;
};

// WindowMs of real time on the GUI thread with the probe, and the client, if any, polling
// from its own thread.
Window realTime(PollingClient* client)
{
    QThread thread;
    if (client) {
        client->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(client, [client] { client->begin(); },
                                  Qt::BlockingQueuedConnection);
    }
    std::vector<double> lags;
    QElapsedTimer wall;
    qint64 last = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = wall.nsecsElapsed();
        lags.push_back(std::max(0.0, double(now - last) / 1e6 - ProbeMs));
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(WindowMs, &loop, &QEventLoop::quit);
    const double cpu = threadCpuSeconds();
    wall.start();
    probe.start();
    loop.exec();
    Window result;
    result.cpuPercent = (threadCpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9) * 100;
    result.lagP50Ms = percentile(lags, 0.5);
    result.lagP99Ms = percentile(lags, 0.99);
    if (client) {
        // The last reply may still be on its way: the loop runs until the client has it
        // or a second passes.
        QMetaObject::invokeMethod(client, [client] { client->end(); },
                                  Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        result.replyP50Ms = percentile(client->replyMs, 0.5);
        result.replyP99Ms = percentile(client->replyMs, 0.99);
        result.replies = int(client->replyMs.size());
        result.replyKb = result.replies ? double(client->bytes) / result.replies / 1024 : 0;
        result.failures = client->failures;
    }
    return result;
}

QMap<QString, Window>& windows()
{
    static QMap<QString, Window> map;
    return map;
}

void Floors(benchmark::State& state)
{
    Environment& env = environment();
    for (auto _ : state) {
        // The row's time is the GUI thread's CPU over both windows.
        const double cpu = threadCpuSeconds();
        env.setRunning(false);
        windows()["idle loop"] = realTime(nullptr);
        env.setRunning(true);
        windows()["generators, no client"] = realTime(nullptr);
        env.setRunning(false);
        state.SetIterationTime(threadCpuSeconds() - cpu);
    }
}

void Polling(benchmark::State& state)
{
    Environment& env = environment();
    const auto kind = PollingClient::Kind(state.range(0));
    const quint16 port = quint16(kind == PollingClient::Http ? env.server()->portHTTP()
                                                             : env.server()->portWebSocket());
    Window window;
    for (auto _ : state) {
        const double cpu = threadCpuSeconds();
        env.setRunning(true);
        PollingClient client(kind, port);
        window = realTime(&client);
        env.setRunning(false);
        state.SetIterationTime(threadCpuSeconds() - cpu);
    }
    windows()[kind == PollingClient::Http ? "HTTP client at 10 Hz" : "WebSocket client at 10 Hz"] =
        window;
    state.counters["reply_p50_ms"] = window.replyP50Ms;
    state.counters["reply_p99_ms"] = window.replyP99Ms;
    state.counters["lag_p99_ms"] = window.lagP99Ms;
}

// One poll's worth of samples (100 ms of every channel of every device) in the grab
// buffers: feed() puts it there, and reply() has the command build its reply and the server
// serialise it.
struct GrabPoll
{
    GrabPoll() : env(environment()), processors(env.session.page->processorList()),
                 block(ChannelCount)
    {
        env.setRunning(false);
        for (int c = 0; c < ChannelCount; ++c) {
            for (int i = 0; i < Rate * PollMs / 1000; ++i)
                block[c].append(float(100.0 * std::sin(0.01 * (i + 7 * c))));
        }
    }
    void feed()
    {
        for (DeviceProcessor* processor : processors)
            processor->processSamples(block);
    }
    qint64 reply()
    {
        const QString text =
            env.server()->processManualMessage(QStringLiteral("graballfiltereddata"));
        return text.size();
    }

    Environment& env;
    QList<DeviceProcessor*> processors;
    QList<QList<float>> block;
};

void GrabReply(benchmark::State& state)
{
    GrabPoll poll;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        poll.feed();
        state.ResumeTiming();
        bytes = poll.reply();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["reply_kb"] = double(bytes) / 1024;
}

BENCHMARK(Floors)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(Polling)
    ->Arg(PollingClient::Http)
    ->Arg(PollingClient::WebSocket)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(GrabReply)->Unit(benchmark::kMillisecond)->MinTime(1.0);

const char* const JsonScript = R"(
import json, sys
import numpy as np
n_dev, n_ch, n = 10, 64, 100
i = np.arange(n)
block = [[float(int(v * 100) / 100) for v in 100.0 * np.sin(0.01 * (i + 7 * c))]
         for c in range(n_ch)]
data = [block for _ in range(n_dev)]
reply = {"command": "graballfiltereddata", "data": data, "result": True,
         "time": "2026.01.01-00.00.00.000"}
text = json.dumps(reply, separators=(",", ":"))
print("Reference: Python json.dumps of one reply, %.0f kB" % (len(text) / 1024))
parts = {"json.dumps": lambda: json.dumps(reply, separators=(",", ":"))}
)";

void summary()
{
    environmentHolder().reset();
    std::printf("\nGUI thread and client, %d s windows (%d x %d ch x %d Hz):\n", WindowMs / 1000,
                Devices, ChannelCount, Rate);
    std::printf("  %-28s %9s %9s %7s %11s %11s %9s %8s\n", "", "lag p50", "lag p99", "cpu",
                "reply p50", "reply p99", "reply kB", "replies");
    for (auto it = windows().cbegin(); it != windows().cend(); ++it) {
        const Window& w = it.value();
        std::printf("  %-28s %7.2fms %7.2fms %6.0f%% %9.2fms %9.2fms %9.0f %5d%s\n",
                    qPrintable(it.key()), w.lagP50Ms, w.lagP99Ms, w.cpuPercent, w.replyP50Ms,
                    w.replyP99Ms, w.replyKb, w.replies,
                    w.failures ? qPrintable(QStringLiteral(" (%1 failed)").arg(w.failures)) : "");
    }
    PythonReference::Contest python("bench_livecommands", "Python", JsonScript, {});
    python.add({"reply of one poll built and serialised (json.dumps: serialised only)",
                [] {
                    auto poll = std::make_shared<GrabPoll>();
                    return PythonReference::Work(
                        [poll] { benchmark::DoNotOptimize(poll->reply()); },
                        [poll] { poll->feed(); });
                },
                {"json.dumps"}});
    python.run();
    environmentHolder().reset();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return PythonReference::main(argc, argv, summary);
}
