// Network sync on loopback: pulling one 100 MB record and 1000 small records
// from a peer's sync command (whole passes: lists, chunks of 32 KiB as JSON
// with Base64, MD5 checks, files written), against a plain Python client of the
// same protocol on the same server (one range at a time, as the protocol reads),
// and against curl fetching the same files from `/usr/bin/python3 -m http.server`;
// the server thread's CPU time per pull and the command's own time for the 100 MB of
// answers; and rehashing a project index against md5sum over the same files. Ratios
// are printed at the end.

#include "support/SyncFixture.h"

#include "sync/Sync.h"
#include "sync/SyncFileIndex.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace {
constexpr qint64 LargeSize = qint64(100) << 20;
constexpr int SmallCount = 1000;
constexpr int SmallSize = 4096;
constexpr int HashFiles = 20;
constexpr qint64 HashFileSize = qint64(10) << 20;

// Seconds per iteration of every benchmark, for the ratios.
std::map<std::string, double> seconds;

// CPU seconds of the calling thread: the server's, as it answers from this thread.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The serving computer: records in its Sorvika folder behind its sync command.
struct Server
{
    SyncSide side{"server", [](NetworkSyncModel::Options& options) {
                      options.startWorker = false;
                  }};
    int port = 0;
    QStringList files;

    explicit Server(bool large)
    {
        if (large) {
            files << "large/big.edf";
            side.write("Sorvika", files.first(), randomBytes(LargeSize, 1));
        }
        for (int i = 0; !large && i < SmallCount; ++i) {
            files << QString("small/%1/rec.edf").arg(i, 4, 10, QChar('0'));
            side.write("Sorvika", files.last(), randomBytes(SmallSize, quint32(100 + i)));
        }
        side.model->rebuildIndex();
        port = side.serve();
        side.trust("client");
    }
};

Server& server(bool large)
{
    static std::unique_ptr<Server> largeServer;
    static std::unique_ptr<Server> smallServer;
    std::unique_ptr<Server>& instance = large ? largeServer : smallServer;
    if (!instance)
        instance = std::make_unique<Server>(large);
    return *instance;
}

// Whole pulls by a new client each time, from its first request to its last file.
void pull(benchmark::State& state, bool large, qint64 bytes, const char* key)
{
    Server& s = server(large);
    for (auto _ : state) {
        state.PauseTiming();
        auto client = std::make_unique<SyncSide>("client", [](NetworkSyncModel::Options& o) {
            o.stepPeriodMs = 1;
        });
        QEventLoop loop;
        while (client->model->isBuilding())
            loop.processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuSeconds();
        client->pullFrom("server", s.port);
        // The server answers from this loop; it sleeps between events rather than spin,
        // as the Python client's run does.
        QTimer tick;
        tick.start(5);
        while (client->model->client("server").state != NetworkSyncModel::Client_Synced) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
            if (timer.elapsed() > 600000) {
                state.SkipWithError("the pull did not end");
                break;
            }
        }
        seconds[key] = timer.nsecsElapsed() / 1e9;
        seconds[std::string(key) + "-server-cpu"] = threadCpuSeconds() - cpuBefore;
        state.PauseTiming();
        client.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_SyncPullOneLargeFile(benchmark::State& state)
{
    pull(state, true, LargeSize, "sync-large");
}
BENCHMARK(BM_SyncPullOneLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SyncPullSmallFiles(benchmark::State& state)
{
    pull(state, false, qint64(SmallCount) * SmallSize, "sync-small");
}
BENCHMARK(BM_SyncPullSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The Python client: the protocol as its documentation reads, one range after the other
// over one kept-alive connection; the lists, then the file, decoded, hashed and written.
const char* PythonClient = R"(
import base64, hashlib, http.client, json, sys, time
port, digest, size, out = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
start = time.perf_counter()
connection = http.client.HTTPConnection('127.0.0.1', port)
def ask(query):
    connection.request('GET', '/sync?' + query)
    return json.loads(connection.getresponse().read())
assert 'Sorvika' in ask('action=projects')['projects']
assert ask('action=files&project=Sorvika')['result']
md5 = hashlib.md5()
with open(out, 'wb') as target:
    done = 0
    while done < size:
        end = min(done + 32768, size)
        reply = ask('action=file&hash=%s&from=%d&to=%d' % (digest, done, end))
        data = base64.b64decode(reply['content'])
        target.write(data)
        md5.update(data)
        done = end
print('%.6f' % (time.perf_counter() - start))
sys.exit(0 if md5.hexdigest() == digest else 1)
)";

void BM_PythonClientOneLargeFile(benchmark::State& state)
{
    Server& s = server(true);
    const SyncEntryPtr entry = s.side.model->projectEntries("Sorvika").first();
    QTemporaryDir dir;
    QFile script(dir.filePath("client.py"));
    script.open(QIODevice::WriteOnly);
    script.write(PythonClient);
    script.close();
    for (auto _ : state) {
        // The server answers from this thread's event loop while the client runs.
        QProcess python;
        python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QEventLoop loop;
        QObject::connect(&python, &QProcess::finished, &loop, &QEventLoop::quit);
        const double cpuBefore = threadCpuSeconds();
        python.start("/usr/bin/python3",
                     {script.fileName(), QString::number(s.port), entry->hash,
                      QString::number(entry->size), dir.filePath("big.edf")});
        loop.exec();
        if (python.exitCode() != 0) {
            state.SkipWithError("the Python client failed");
            break;
        }
        seconds["python-large-server-cpu"] = threadCpuSeconds() - cpuBefore;
        seconds["python-large"] = python.readAllStandardOutput().trimmed().toDouble();
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
}
BENCHMARK(BM_PythonClientOneLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// What the command and the JSON writer spend on the answers alone: every range of the
// 100 MB file as the command makes it, written out by the writer (the server copies the
// long Base64 past the writer; its whole time per pull is printed apart).
void BM_SyncServeOneLargeFile(benchmark::State& state)
{
    Server& s = server(true);
    const SyncEntryPtr entry = s.side.model->projectEntries("Sorvika").first();
    Sync command(s.side.model.get());
    command.setPeerAddress(QHostAddress(QHostAddress::LocalHost));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (qint64 from = 0; from < entry->size; from += NetworkSyncModel::ChunkSize) {
            QMap<QString, QString> args{
                {"action", "file"},
                {"hash", entry->hash},
                {"from", QString::number(from)},
                {"to", QString::number(std::min(from + NetworkSyncModel::ChunkSize, entry->size))}};
            QJsonObject result;
            if (!command.processCommand(Referrer::Http, result, args)) {
                state.SkipWithError("the command refused a range");
                return;
            }
            benchmark::DoNotOptimize(QJsonDocument(result).toJson(QJsonDocument::Compact));
        }
        seconds["serve-large"] = timer.nsecsElapsed() / 1e9;
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
}
BENCHMARK(BM_SyncServeOneLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// curl against Python's file server over the same folder.
struct PythonFileServer
{
    QProcess process;
    int port = 0;

    PythonFileServer(const QString& folder)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        // Its request log must not fill a pipe nobody reads.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start("/usr/bin/python3", {"-m", "http.server", QString::number(port), "--bind",
                                           "127.0.0.1", "--directory", folder});
        process.waitForStarted();
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (socket.waitForConnected(100))
                return;
            process.waitForFinished(50);
        }
    }
    ~PythonFileServer()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
};

void curl(benchmark::State& state, bool large, qint64 bytes, const char* key)
{
    Server& s = server(large);
    const QStringList& files = s.files;
    PythonFileServer python(s.side.folder("Sorvika"));
    QTemporaryDir target;
    QFile config(target.path() + "/curl.cfg");
    config.open(QIODevice::WriteOnly);
    for (int i = 0; i < files.size(); ++i) {
        config.write(QString("url = \"http://127.0.0.1:%1/%2\"\noutput = \"%3/%4\"\n")
                         .arg(python.port)
                         .arg(files.at(i), target.path())
                         .arg(i)
                         .toUtf8());
    }
    config.close();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (QProcess::execute("curl", {"-s", "-f", "-K", config.fileName()}) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        seconds[key] = timer.nsecsElapsed() / 1e9;
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_CurlOneLargeFile(benchmark::State& state)
{
    curl(state, true, LargeSize, "curl-large");
}
BENCHMARK(BM_CurlOneLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_CurlSmallFiles(benchmark::State& state)
{
    curl(state, false, qint64(SmallCount) * SmallSize, "curl-small");
}
BENCHMARK(BM_CurlSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A project of large records, hashed whole as a rebuild does.
struct HashFolder
{
    QTemporaryDir dir;
    SyncProject project;
    QStringList files;

    HashFolder() : project("Sorvika", dir.path(), ".edf", {".log"})
    {
        for (int i = 0; i < HashFiles; ++i) {
            const QString path = dir.path() + QString("/r%1.edf").arg(i);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(randomBytes(HashFileSize, quint32(1000 + i)));
            files << path;
        }
    }
};

HashFolder& hashFolder()
{
    static std::unique_ptr<HashFolder> instance = std::make_unique<HashFolder>();
    return *instance;
}

void BM_IndexRehash(benchmark::State& state)
{
    HashFolder& folder = hashFolder();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(SyncFileIndex::buildProjectIndex(folder.project));
        seconds["index"] = timer.nsecsElapsed() / 1e9;
    }
    state.SetBytesProcessed(state.iterations() * HashFiles * HashFileSize);
}
BENCHMARK(BM_IndexRehash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Md5sum(benchmark::State& state)
{
    HashFolder& folder = hashFolder();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess md5sum;
        md5sum.start("md5sum", folder.files);
        md5sum.waitForFinished(-1);
        benchmark::DoNotOptimize(md5sum.readAll());
        seconds["md5sum"] = timer.nsecsElapsed() / 1e9;
    }
    state.SetBytesProcessed(state.iterations() * HashFiles * HashFileSize);
}
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void printRatio(const char* what, const std::string& ours, const std::string& reference)
{
    if (!seconds.count(ours) || !seconds.count(reference))
        return;
    std::printf("%s: %.3f s against %.3f s, ratio %.2f (above 1: slower than the reference)\n",
                what, seconds[ours], seconds[reference], seconds[ours] / seconds[reference]);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatio("100 MB pull, sync / Python client of the same protocol", "sync-large",
               "python-large");
    printRatio("100 MB pull, sync / curl from python3 http.server", "sync-large", "curl-large");
    if (seconds.count("serve-large"))
        std::printf("the command and the JSON writer per 100 MB of answers: %.3f s\n",
                    seconds["serve-large"]);
    if (seconds.count("sync-large-server-cpu") && seconds.count("python-large-server-cpu"))
        std::printf("the server thread's own CPU time per 100 MB pull: %.3f s for sync, "
                    "%.3f s for the Python client\n",
                    seconds["sync-large-server-cpu"], seconds["python-large-server-cpu"]);
    printRatio("1000 small files, sync / curl from python3 http.server", "sync-small",
               "curl-small");
    printRatio("index rehash, index / md5sum", "index", "md5sum");
    benchmark::Shutdown();
    return 0;
}
