// Network sync on loopback: pulling one 256 MB record and 1000 small records
// from a peer's sync command (whole passes: lists, ranges, MD5 checks, files written).
// The peer is a process of its own, as on a network. The 256 MB pull alternates, round
// by round, with curl fetching the same file from `/usr/bin/python3 -m http.server` over
// the peer's folder and with a plain Python client of the older protocol (Base64 in JSON,
// one range of 32 KiB at a time); wall time best and median, the CPU time of each client
// and of each serving process, their minor page faults and the ratio to curl are
// printed. Also curl fetching the small files, the command's own time for the 256 MB of
// answers, rehashing a project index against md5sum over the same files, and rebuilding
// the index of a folder that did not change (only the files' size and times are looked
// at) against md5sum and against `find` listing the same. The first replication of an
// archive of many small files (100,000 unless TARVEX_BENCH_MANY_FILES says otherwise) is
// timed by tenths, so that a cost per file growing with the files already there shows,
// beside curl fetching the same files and `cp -r` copying them. Ratios are printed at the
// end.

#include "support/SyncFixture.h"

#include "sync/NetworkSyncModel.h"
#include "sync/Sync.h"
#include "sync/SyncFileIndex.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
constexpr qint64 LargeSize = qint64(256) << 20;
constexpr int SmallCount = 1000;
constexpr int SmallSize = 4096;
// The archive of many small files: records of two files each, a record and its log.
constexpr int ManySize = 1024;
int manyFiles()
{
    const int asked = qEnvironmentVariableIntValue("TARVEX_BENCH_MANY_FILES");
    return asked > 0 ? asked : 100000;
}
constexpr int HashFiles = 20;
constexpr qint64 HashFileSize = qint64(10) << 20;
// Makes this program the serving peer: bench_sync --serve-peer large|small.
constexpr const char* ServeArgument = "--serve-peer";

// Seconds per iteration of every benchmark, for the ratios, and the minor page faults of
// the side measured in the same iteration (a program's own, for a program).
std::map<std::string, double> seconds;
std::map<std::string, double> secondsFaults;
// The best of the timed iterations; the fault count's rerun of a benchmark is none of them.
void keepBest(const std::string& key, double value, double faults)
{
    if (PageFaults::inFaultRun())
        return;
    const auto it = seconds.find(key);
    if (it == seconds.end() || value < it->second) {
        seconds[key] = value;
        secondsFaults[key] = faults;
    }
}
// Minor page faults of a curl run and of the file server meanwhile, by the same keys.
std::map<std::string, std::pair<double, double>> faults;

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

// The alternating rounds of the large pull: sync, curl from a plain file server, and the
// Python client of the older protocol.
struct Rounds
{
    std::vector<double> sync, python, syncServer, pythonServer, syncClient, pythonClient;
    // Minor page faults per pull: the peer's process, and each client's.
    std::vector<double> syncServerFaults, pythonServerFaults, syncClientFaults,
        pythonClientFaults;
    std::vector<double> curl, curlServer, curlClient, curlServerFaults, curlClientFaults;
};
Rounds rounds;

// CPU seconds of this process's children waited for so far.
double childCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6
           + double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

// The fields of another process's account in the kernel after its command's name, which
// is in parentheses: field N of proc(5) is at N - 3.
QList<QByteArray> processStat(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// Minor page faults (minflt, the 10th field) of another process so far.
double processFaults(qint64 pid)
{
    return processStat(pid).value(7).toDouble();
}

// CPU seconds of all threads of another process so far: utime and stime, the 14th and
// 15th fields, in clock ticks.
double processCpu(qint64 pid)
{
    const QList<QByteArray> fields = processStat(pid);
    return (fields.value(11).toDouble() + fields.value(12).toDouble())
           / double(sysconf(_SC_CLK_TCK));
}

// Minor page faults of this process's children waited for so far.
double childFaults()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_minflt);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// What a serving computer holds.
enum class Kind { Small, Large, Many };

// The serving computer: records in its Sorvika folder behind its sync command.
struct Server
{
    SyncSide side{"server", [](NetworkSyncModel::Options& options) {
                      options.startWorker = false;
                  }};
    int port = 0;
    QStringList files;

    explicit Server(Kind kind)
    {
        if (kind == Kind::Large) {
            files << "large/big.edf";
            side.write("Sorvika", files.first(), randomBytes(LargeSize, 1));
        }
        for (int i = 0; kind == Kind::Small && i < SmallCount; ++i) {
            files << QString("small/%1/rec.edf").arg(i, 4, 10, QChar('0'));
            side.write("Sorvika", files.last(), randomBytes(SmallSize, quint32(100 + i)));
        }
        // A lab's archive: a folder per record, the record and its log beside it.
        for (int i = 0; kind == Kind::Many && i < manyFiles() / 2; ++i) {
            const QString record = QString("many/%1/rec").arg(i, 6, 10, QChar('0'));
            for (const char* extension : {".edf", ".log"}) {
                files << record + extension;
                side.write("Sorvika", files.last(),
                           randomBytes(ManySize, quint32(1000000 + files.size())));
            }
        }
        side.model->rebuildIndex();
        port = side.serve();
        side.trust("client");
    }
};

// One of each kind, made when first asked for.
template <typename Side>
Side& sideOf(Kind kind)
{
    static std::unique_ptr<Side> instances[3];
    std::unique_ptr<Side>& instance = instances[int(kind)];
    if (!instance)
        instance = std::make_unique<Side>(kind);
    return *instance;
}

Server& server(Kind kind)
{
    return sideOf<Server>(kind);
}

const char* kindName(Kind kind)
{
    return kind == Kind::Large ? "large" : kind == Kind::Many ? "many" : "small";
}

// The serving computer in a process of its own (this program, started with
// ServeArgument): what it serves, and the CPU time of its serving thread so far.
struct Peer
{
    QProcess process;
    int port = 0;
    QString hash;
    qint64 size = 0;
    // Its project folder.
    QString folder;

    explicit Peer(Kind kind)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationFilePath(), {ServeArgument, kindName(kind)});
        // Its first line, once its files are written and indexed.
        while (!process.canReadLine() && process.waitForReadyRead(1800000)) {
        }
        const QList<QByteArray> fields = process.readLine().trimmed().split(' ');
        port = fields.value(0).toInt();
        hash = QString::fromLatin1(fields.value(1));
        size = fields.value(2).toLongLong();
        folder = QString::fromUtf8(QByteArray::fromBase64(fields.value(3)));
    }
    ~Peer()
    {
        // It ends, removing its files, once its input closes.
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            process.kill();
    }

    double serverFaults() const { return processFaults(process.processId()); }
    // Of all its threads: the server's, and any that read files for it.
    double serverCpuSeconds() const { return processCpu(process.processId()); }
};

Peer& peer(Kind kind)
{
    return sideOf<Peer>(kind);
}

// The peer process: serves until its input closes.
int servePeer(Kind kind)
{
    Server s(kind);
    const SyncEntryList entries = s.side.model->projectEntries("Sorvika");
    std::printf("%d %s %lld %s\n", s.port, qPrintable(entries.first()->hash),
                static_cast<long long>(entries.first()->size),
                s.side.folder("Sorvika").toUtf8().toBase64().constData());
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char byte;
        if (::read(0, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}

struct Pull
{
    double seconds = 0;
    double serverCpu = 0;
    // Of every thread of the client.
    double clientCpu = 0;
    double serverFaults = 0;
    double clientFaults = 0;
};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One whole pull by a new client, from its first request to its last file.
Pull pullOnce(Peer& p)
{
    auto client = std::make_unique<SyncSide>("client", [](NetworkSyncModel::Options& o) {
        o.stepPeriodMs = 1;
    });
    QEventLoop loop;
    while (client->model->isBuilding())
        loop.processEvents(QEventLoop::AllEvents, 10);

    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = p.serverCpuSeconds();
    const double clientBefore = processCpuSeconds();
    const double serverFaultsBefore = p.serverFaults();
    const double clientFaultsBefore = double(PageFaults::minorFaults());
    client->pullFrom("server", p.port);
    QObject::connect(client->model.get(), &NetworkSyncModel::clientStateChanged, &loop,
                     [&loop] { loop.wakeUp(); });
    QTimer tick;
    tick.start(5);
    while (client->model->client("server").state != NetworkSyncModel::Client_Synced) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (timer.elapsed() > 600000)
            return {};
    }
    return {timer.nsecsElapsed() / 1e9, p.serverCpuSeconds() - cpuBefore,
            processCpuSeconds() - clientBefore, p.serverFaults() - serverFaultsBefore,
            double(PageFaults::minorFaults()) - clientFaultsBefore};
}

// The Python client: the protocol as its documentation reads, one range after the other
// over one kept-alive connection; the lists, then the file, decoded, hashed and written.
const char* PythonClient = R"(
import base64, hashlib, http.client, json, sys, time
port, digest, size, out = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
start, cpu = time.perf_counter(), time.process_time()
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
print('%.6f %.6f' % (time.perf_counter() - start, time.process_time() - cpu))
sys.exit(0 if md5.hexdigest() == digest else 1)
)";

// One whole pull by the Python client; its own time and CPU time, from its first request
// on.
Pull pythonOnce(Peer& p, const QTemporaryDir& dir)
{
    const QString script = dir.filePath("client.py");
    if (!QFile::exists(script)) {
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write(PythonClient);
    }
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpuBefore = p.serverCpuSeconds();
    const double serverFaultsBefore = p.serverFaults();
    const double clientFaultsBefore = childFaults();
    python.start("/usr/bin/python3", {script, QString::number(p.port), p.hash,
                                      QString::number(p.size), dir.filePath("big.edf")});
    python.waitForFinished(600000);
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return {};
    const QList<QByteArray> times = python.readAllStandardOutput().trimmed().split(' ');
    return {times.value(0).toDouble(), p.serverCpuSeconds() - cpuBefore,
            times.value(1).toDouble(), p.serverFaults() - serverFaultsBefore,
            childFaults() - clientFaultsBefore};
}

// curl fetching the same file from a plain file server over the peer's folder, as its
// manual says (-s -f -o); its time from its start to its end, its CPU time and the
// server's.
Pull curlOnce(PythonFileServer& server, const QString& url, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = childCpu();
    const double faultsBefore = childFaults();
    const double serverCpuBefore = processCpu(server.process.processId());
    const double serverFaultsBefore = processFaults(server.process.processId());
    if (QProcess::execute("curl", {"-s", "-f", "-o", out, url}) != 0)
        return {};
    return {timer.nsecsElapsed() / 1e9, processCpu(server.process.processId()) - serverCpuBefore,
            childCpu() - cpuBefore, processFaults(server.process.processId()) - serverFaultsBefore,
            childFaults() - faultsBefore};
}

// Rounds of our pull, curl's and the Python client's, one after the other, so that a
// change of the machine's load falls on all.
void BM_SyncAgainstCurlOneLargeFile(benchmark::State& state)
{
    Peer& p = peer(Kind::Large);
    QTemporaryDir dir;
    PythonFileServer files(p.folder);
    const QString url = QString("http://127.0.0.1:%1/large/big.edf").arg(files.port);
    for (auto _ : state) {
        // The fault count's rerun would pull the whole file again for nothing: each round
        // counts its own faults.
        if (PageFaults::inFaultRun()) {
            state.SetIterationTime(1e-9);
            continue;
        }
        const Pull ours = pullOnce(p);
        const Pull curl = curlOnce(files, url, dir.filePath("curl.edf"));
        const Pull python = pythonOnce(p, dir);
        if (ours.seconds <= 0 || python.seconds <= 0 || curl.seconds <= 0) {
            state.SkipWithError("a pull failed");
            break;
        }
        state.SetIterationTime(ours.seconds);
        rounds.curl.push_back(curl.seconds);
        rounds.curlServer.push_back(curl.serverCpu);
        rounds.curlClient.push_back(curl.clientCpu);
        rounds.curlServerFaults.push_back(curl.serverFaults);
        rounds.curlClientFaults.push_back(curl.clientFaults);
        rounds.sync.push_back(ours.seconds);
        rounds.python.push_back(python.seconds);
        rounds.syncServer.push_back(ours.serverCpu);
        rounds.pythonServer.push_back(python.serverCpu);
        rounds.syncClient.push_back(ours.clientCpu);
        rounds.pythonClient.push_back(python.clientCpu);
        rounds.syncServerFaults.push_back(ours.serverFaults);
        rounds.pythonServerFaults.push_back(python.serverFaults);
        rounds.syncClientFaults.push_back(ours.clientFaults);
        rounds.pythonClientFaults.push_back(python.clientFaults);
    }
    if (!rounds.sync.empty())
        state.counters["curl_median_s"] = median(rounds.curl);
    state.SetBytesProcessed(state.iterations() * LargeSize);
}
BENCHMARK(BM_SyncAgainstCurlOneLargeFile)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_SyncPullSmallFiles(benchmark::State& state)
{
    Peer& p = peer(Kind::Small);
    for (auto _ : state) {
        const Pull ours = pullOnce(p);
        if (ours.seconds <= 0) {
            state.SkipWithError("the pull did not end");
            break;
        }
        state.SetIterationTime(ours.seconds);
        keepBest("sync-small", ours.seconds, ours.clientFaults);
    }
    state.SetBytesProcessed(state.iterations() * qint64(SmallCount) * SmallSize);
}
BENCHMARK(BM_SyncPullSmallFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// What the command spends on the answers alone: every range of the 256 MB file as the
// command makes it, its small keys through the JSON writer and its Base64 handed over.
void BM_SyncServeOneLargeFile(benchmark::State& state)
{
    Server& s = server(Kind::Large);
    const SyncEntryPtr entry = s.side.model->projectEntries("Sorvika").first();
    Sync command(s.side.model.get());
    command.setPeerAddress(QHostAddress(QHostAddress::LocalHost));
    for (auto _ : state) {
        const long faultsBefore = PageFaults::minorFaults();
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
            benchmark::DoNotOptimize(command.takePreparedString());
        }
        keepBest("serve-large", timer.nsecsElapsed() / 1e9,
                 double(PageFaults::minorFaults() - faultsBefore));
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
}
BENCHMARK(BM_SyncServeOneLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void curl(benchmark::State& state, const QString& folder, const QStringList& files,
          qint64 bytes, const char* key)
{
    PythonFileServer python(folder);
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
        const double curlBefore = childFaults();
        const double serverBefore = processFaults(python.process.processId());
        if (QProcess::execute("curl", {"-s", "-f", "-K", config.fileName()}) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        const double spent = timer.nsecsElapsed() / 1e9;
        const double curlFaults = childFaults() - curlBefore;
        if (!PageFaults::inFaultRun() && (!seconds.count(key) || spent < seconds[key]))
            faults[key] = {curlFaults, processFaults(python.process.processId()) - serverBefore};
        keepBest(key, spent, curlFaults);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_CurlSmallFiles(benchmark::State& state)
{
    Server& s = server(Kind::Small);
    curl(state, s.side.folder("Sorvika"), s.files, qint64(SmallCount) * SmallSize, "curl-small");
}
BENCHMARK(BM_CurlSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The first replication of an archive of many small files, by tenths of its files: a cost
// per file that grows with the files already there shows as later tenths taking longer.
struct Tenths
{
    // Wall and CPU seconds (this process, all its threads) of each tenth.
    std::vector<double> wall, cpu;
    int files = 0;
    double seconds = 0;
    // Minor page faults of this process over the whole pull.
    double faults = 0;
};
Tenths manyTenths;

// Printed as soon as measured: the references after it take long on a loaded machine, and
// a run cut short there still shows the tenths.
void printTenths(const Tenths& tenths)
{
    const double perFile = 10.0 / std::max(tenths.files, 1) * 1e3;
    std::printf("first replication of %d small files: %.1f s in all, %.0f minor page faults; "
                "by tenths of the files, ms per file (wall / CPU of this process):",
                tenths.files, tenths.seconds, tenths.faults);
    for (std::size_t i = 0; i < 10; ++i)
        std::printf(" %.3f/%.3f", tenths.wall[i] * perFile, tenths.cpu[i] * perFile);
    std::printf("\nlast tenth / first tenth per file: wall %.2f, CPU %.2f (1: a constant "
                "cost per file)\n",
                tenths.wall[9] / tenths.wall[0], tenths.cpu[9] / tenths.cpu[0]);
    std::fflush(stdout);
}

void BM_SyncFirstReplicationOfManyFiles(benchmark::State& state)
{
    Peer& p = peer(Kind::Many);
    for (auto _ : state) {
        auto client = std::make_unique<SyncSide>("client", [](NetworkSyncModel::Options& o) {
            o.stepPeriodMs = 1;
        });
        QEventLoop loop;
        while (client->model->isBuilding())
            loop.processEvents(QEventLoop::AllEvents, 10);
        QObject::connect(client->model.get(), &NetworkSyncModel::clientStateChanged, &loop,
                         [&loop] { loop.wakeUp(); });
        QElapsedTimer timer;
        timer.start();
        const double faultsBefore = double(PageFaults::minorFaults());
        client->pullFrom("server", p.port);
        Tenths tenths;
        double lastWall = -1;
        double lastCpu = 0;
        int next = 0;
        for (;;) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
            const NetworkSyncModel::SyncClient peerState = client->model->client("server");
            const bool done = peerState.state == NetworkSyncModel::Client_Synced;
            const NetworkSyncModel::SyncTransfer& transfer = peerState.transfer;
            if (lastWall < 0 && transfer.files > 0) {
                // The files begin to come: the lists are asked and compared.
                tenths.files = transfer.files;
                lastWall = timer.nsecsElapsed() / 1e9;
                lastCpu = processCpuSeconds();
                next = 1;
            }
            while (lastWall >= 0 && next <= 10
                   && (done || transfer.filesDone >= next * tenths.files / 10)) {
                const double wall = timer.nsecsElapsed() / 1e9;
                const double cpu = processCpuSeconds();
                tenths.wall.push_back(wall - lastWall);
                tenths.cpu.push_back(cpu - lastCpu);
                lastWall = wall;
                lastCpu = cpu;
                ++next;
            }
            if (done || timer.elapsed() > 3600000)
                break;
        }
        tenths.seconds = timer.nsecsElapsed() / 1e9;
        tenths.faults = double(PageFaults::minorFaults()) - faultsBefore;
        state.SetIterationTime(tenths.seconds);
        if (tenths.wall.size() == 10 && !PageFaults::inFaultRun()) {
            manyTenths = tenths;
            printTenths(tenths);
        }
    }
}
BENCHMARK(BM_SyncFirstReplicationOfManyFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_CurlManyFiles(benchmark::State& state)
{
    Peer& p = peer(Kind::Many);
    QStringList files;
    for (int i = 0; i < manyFiles() / 2; ++i) {
        const QString record = QString("many/%1/rec").arg(i, 6, 10, QChar('0'));
        files << record + ".edf" << record + ".log";
    }
    curl(state, p.folder, files, qint64(files.size()) * ManySize, "curl-many");
}
BENCHMARK(BM_CurlManyFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A plain copy of the same folder on the same disk.
void BM_CopyManyFiles(benchmark::State& state)
{
    Peer& p = peer(Kind::Many);
    for (auto _ : state) {
        QTemporaryDir target;
        const double faultsBefore = childFaults();
        QElapsedTimer timer;
        timer.start();
        if (QProcess::execute("cp", {"-r", p.folder + "many", target.path()}) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        keepBest("cp-many", timer.nsecsElapsed() / 1e9, childFaults() - faultsBefore);
    }
}
BENCHMARK(BM_CopyManyFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
            // Recorded a while ago, as most of a lab's folder is: no recorder may still
            // be writing them.
            file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                             QFileDevice::FileModificationTime);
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
        const long faultsBefore = PageFaults::minorFaults();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(SyncFileIndex::buildProjectIndex(folder.project));
        keepBest("index", timer.nsecsElapsed() / 1e9,
                 double(PageFaults::minorFaults() - faultsBefore));
    }
    state.SetBytesProcessed(state.iterations() * HashFiles * HashFileSize);
}
BENCHMARK(BM_IndexRehash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A program's whole run over the hashed folder, by the same clock as the index.
void timeProgram(benchmark::State& state, const QString& program, const QStringList& arguments,
                 const char* key)
{
    for (auto _ : state) {
        const double faultsBefore = childFaults();
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(-1);
        benchmark::DoNotOptimize(process.readAll());
        keepBest(key, timer.nsecsElapsed() / 1e9, childFaults() - faultsBefore);
    }
}

void BM_Md5sum(benchmark::State& state)
{
    timeProgram(state, "md5sum", hashFolder().files, "md5sum");
    state.SetBytesProcessed(state.iterations() * HashFiles * HashFileSize);
}
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// An engine whose index covers the hashed folder, built once, hashes kept.
struct IndexedFolder
{
    QTemporaryDir settings;
    std::unique_ptr<NetworkSyncModel> model;

    IndexedFolder()
    {
        NetworkSyncModel::Options options;
        options.settingsFile = settings.filePath("NetworkSync.xml");
        options.projects = {hashFolder().project};
        options.startWorker = false;
        options.quietMs = 0;
        model = std::make_unique<NetworkSyncModel>(options);
        model->rebuildIndex();
    }
};

void BM_IndexRebuildUnchanged(benchmark::State& state)
{
    IndexedFolder indexed;
    for (auto _ : state) {
        const long faultsBefore = PageFaults::minorFaults();
        QElapsedTimer timer;
        timer.start();
        indexed.model->requestRebuild();
        indexed.model->rebuildIndex();
        keepBest("index-unchanged", timer.nsecsElapsed() / 1e9,
                 double(PageFaults::minorFaults() - faultsBefore));
    }
}
BENCHMARK(BM_IndexRebuildUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What a quick check of the same files costs: their sizes and times listed.
void BM_FindSizesAndTimes(benchmark::State& state)
{
    timeProgram(state, "find", {hashFolder().dir.path(), "-type", "f", "-printf", "%s %T@ %C@\n"},
                "find");
}
BENCHMARK(BM_FindSizesAndTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A minor page fault costs about 20 us of CPU on the machines this was measured on. A
// side whose faults take more than a twentieth of its time times faults, not work; a
// whole program's run pays its start's faults, so a count per call alone tells nothing.
constexpr double FaultSeconds = 21e-6;
constexpr double ClaimShare = 0.05;

std::string claimNote(double oursSeconds, double oursFaults, double theirSeconds,
                      double theirFaults)
{
    if (oursFaults * FaultSeconds > ClaimShare * oursSeconds
        || theirFaults * FaultSeconds > ClaimShare * theirSeconds)
        return "  (no claim: a side's page faults take more than 5 % of its time)";
    return "";
}

void printRatio(const char* what, const std::string& ours, const std::string& reference)
{
    if (!seconds.count(ours) || !seconds.count(reference))
        return;
    std::printf("%s: %.4f s against %.4f s, ratio %.3f (above 1: slower than the reference); "
                "minor page faults %.0f against %.0f%s\n",
                what, seconds[ours], seconds[reference], seconds[ours] / seconds[reference],
                secondsFaults[ours], secondsFaults[reference],
                claimNote(seconds[ours], secondsFaults[ours], seconds[reference],
                          secondsFaults[reference])
                    .c_str());
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && argv[1] == std::string(ServeArgument)) {
        const std::string kind = argv[2];
        return servePeer(kind == "large" ? Kind::Large : kind == "many" ? Kind::Many : Kind::Small);
    }
    benchmark::Initialize(&argc, argv);
    PageFaults::runSpecified();
    if (!rounds.sync.empty()) {
        const auto best = [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        };
        std::printf("256 MB pull, %zu alternating rounds, wall s best/median: sync %.3f/%.3f, "
                    "curl from python3 http.server %.3f/%.3f, Python client of the older "
                    "(Base64) protocol %.3f/%.3f\n",
                    rounds.sync.size(), best(rounds.sync), median(rounds.sync), best(rounds.curl),
                    median(rounds.curl), best(rounds.python), median(rounds.python));
        std::printf("256 MB pull, sync / curl: best %.2f, median %.2f (above 1: slower than "
                    "the reference)%s\n",
                    best(rounds.sync) / best(rounds.curl), median(rounds.sync) / median(rounds.curl),
                    claimNote(median(rounds.sync),
                              median(rounds.syncClientFaults) + median(rounds.syncServerFaults),
                              median(rounds.curl),
                              median(rounds.curlClientFaults) + median(rounds.curlServerFaults))
                        .c_str());
        std::printf("CPU s per 256 MB pull (median), client + serving process: sync %.3f + %.3f, "
                    "curl %.3f + %.3f (python3 http.server), Python client %.3f + %.3f\n",
                    median(rounds.syncClient), median(rounds.syncServer), median(rounds.curlClient),
                    median(rounds.curlServer), median(rounds.pythonClient),
                    median(rounds.pythonServer));
        std::printf("minor page faults per 256 MB pull (median), client + serving process: "
                    "sync %.0f + %.0f, curl %.0f + %.0f, Python client %.0f + %.0f (the "
                    "programs' starts included)\n",
                    median(rounds.syncClientFaults), median(rounds.syncServerFaults),
                    median(rounds.curlClientFaults), median(rounds.curlServerFaults),
                    median(rounds.pythonClientFaults), median(rounds.pythonServerFaults));
    }
    for (const auto& [key, counted] : faults)
        std::printf("minor page faults of %s: curl %.0f, the python3 http.server %.0f\n",
                    key.c_str(), counted.first, counted.second);
    if (seconds.count("serve-large"))
        std::printf("the command's own time per 256 MB of answers: %.3f s\n",
                    seconds["serve-large"]);
    printRatio("1000 small files, sync / curl from python3 http.server", "sync-small",
               "curl-small");
    if (manyTenths.wall.size() == 10) {
        seconds["sync-many"] = manyTenths.seconds;
        secondsFaults["sync-many"] = manyTenths.faults;
        printRatio("many small files, sync (lists and files) / curl from python3 http.server",
                   "sync-many", "curl-many");
        printRatio("many small files, sync (lists and files) / cp -r", "sync-many", "cp-many");
    }
    printRatio("index rehash, index / md5sum", "index", "md5sum");
    printRatio("index rebuild of an unchanged folder / md5sum", "index-unchanged", "md5sum");
    printRatio("index rebuild of an unchanged folder / find listing sizes and times",
               "index-unchanged", "find");
    benchmark::Shutdown();
    return 0;
}
