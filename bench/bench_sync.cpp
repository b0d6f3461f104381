// Network sync on loopback: pulling one 256 MB record and 1000 small records
// from a peer's sync command (whole passes: lists, ranges, MD5 checks, files written).
// The 256 MB pull runs between two instances as the application runs them, each a
// process of its own: the serving computer (its command server and sync command, its
// engine with its worker indexing as it does) and the pulling computer (an engine with its
// worker), which pulls the new large record the serving computer makes at each round, in a
// process started for that round. Round by round it alternates with curl fetching the same
// bytes from the same serving instance as the command's documentation says (ranges of 1 MiB,
// the most one answer holds, with "raw=1" for the bytes as they are, one after another
// over one kept-alive connection), and with another build's puller when
// TARVEX_BENCH_OTHER_PULLER names its bench_sync; TARVEX_BENCH_PEER names another
// build's bench_sync to serve instead of this one (a computer still on an older version).
// Wall time best and median, each puller's CPU time (all its threads) and minor page
// faults from its start to the record's landing, as curl's are from its start to its end,
// the serving process's CPU time and faults during each, and the ratios are printed, with
// the machine's load before and after; and, beside, what a puller spent on the pull after
// its start.
// Also the command's own time for the 256 MB of answers. Then contests of alternating
// rounds, each side a process of its own every round, in CPU time with the minor page
// faults of each: a new pulling computer's first pull of 1000 small records, and of an
// archive of many small files (100,000 unless TARVEX_BENCH_MANY_FILES says otherwise,
// timed by tenths too, so that a cost per file growing with the files already there
// shows), each whole process from its start, against curl fetching the same files from
// Python's file server and, for the archive, `cp -r` copying it, as a user runs them; and
// rehashing a project index against md5sum over the same files, and rebuilding the index
// of a folder that did not change (only the files' size and times are looked at) against
// `find` listing the same.

#include "support/SyncFixture.h"

#include "sync/NetworkSyncModel.h"
#include "sync/Sync.h"
#include "sync/SyncFileIndex.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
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
// The listings of the hashed folder one run of find makes.
constexpr int FindListings = 200;
constexpr qint64 HashFileSize = qint64(10) << 20;
// Makes this program the serving peer: bench_sync --serve-peer large|small|many.
constexpr const char* ServeArgument = "--serve-peer";
// Makes this program the pulling computer of the large file: bench_sync --pull-peer <port>.
constexpr const char* PullArgument = "--pull-peer";
// Set for a puller by a benchmark that reads its figures from its start too; an older
// benchmark, which reads three figures, does not set it.
constexpr const char* FromStartVariable = "TARVEX_BENCH_PULL_FROM_START";
// Where the large file lies in the serving computer's project.
const QString LargePath = QStringLiteral("large/big.edf");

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

// One whole pull of the large file by one side, and what the serving process spent
// meanwhile.
struct Pull
{
    double seconds = 0;
    double serverCpu = 0;
    // Of every thread of the client.
    double clientCpu = 0;
    double serverFaults = 0;
    double clientFaults = 0;
    // A puller's pull alone, from the moment it was asked to the record's landing: the
    // figures above without its start.
    double pullSeconds = 0;
    double pullCpu = 0;
    double pullFaults = 0;
    // False for another build's puller that tells the pull alone: the figures above are
    // then without its start.
    bool startCounted = true;
};

// The alternating rounds of the large pull, by side: this build's puller, curl, and the
// other build's puller.
struct Side
{
    std::vector<Pull> pulls;
};
std::map<std::string, Side> rounds;
// The machine's load (one-minute average) when the rounds began and ended.
double loadBefore = -1;
double loadAfter = -1;

double loadAverage()
{
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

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
    // As the application runs it: its worker steps once a second, indexing again when
    // its index is old, while the command answers peers.
    SyncSide side{"server", [](NetworkSyncModel::Options& options) {
                      options.stepPeriodMs = 1000;
                  }};
    int port = 0;
    QStringList files;

    explicit Server(Kind kind)
    {
        if (kind == Kind::Large) {
            files << LargePath;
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
        side.model->requestRebuild();
        QEventLoop loop;
        while (side.model->isBuilding() || !side.model->isIndexReady())
            loop.processEvents(QEventLoop::AllEvents, 10);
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
        // The large file may be served by another build, a computer still on an older
        // version.
        const QString other = qEnvironmentVariable("TARVEX_BENCH_PEER");
        const QString program = kind == Kind::Large && !other.isEmpty()
                                    ? other
                                    : QCoreApplication::applicationFilePath();
        process.start(program, {ServeArgument, kindName(kind)});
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

    // A large peer makes a new large record, in place of the one before.
    bool next()
    {
        process.write("next\n");
        while (!process.canReadLine() && process.waitForReadyRead(1800000)) {
        }
        const QList<QByteArray> fields = process.readLine().trimmed().split(' ');
        if (fields.size() != 2)
            return false;
        path = QString::fromUtf8(fields.at(0));
        hash = QString::fromLatin1(fields.at(1));
        return true;
    }
    // The large record's path in the project.
    QString path = LargePath;
};

Peer& peer(Kind kind)
{
    return sideOf<Peer>(kind);
}

// A process of this program that another drives: runs the event loop, answers each line
// of its input with a line of output (none for an empty answer), and ends when its input
// closes.
int answerLines(const std::function<QByteArray(const QByteArray& line)>& answer)
{
    QByteArray input;
    QSocketNotifier notifier(0, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&]() {
        char bytes[256];
        const ssize_t got = ::read(0, bytes, sizeof bytes);
        if (got <= 0) {
            notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        input.append(bytes, got);
        for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
            const QByteArray told = answer(input.left(end).trimmed());
            input.remove(0, end + 1);
            if (!told.isEmpty()) {
                std::printf("%s\n", told.constData());
                std::fflush(stdout);
            }
        }
    });
    return QCoreApplication::exec();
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
    // At each "next", a new large record takes the place of the one before, as a lab's
    // records come one after another; its path and hash once it is indexed.
    int made = 0;
    QString current = LargePath;
    const auto next = [&]() {
        QFile::remove(s.side.folder("Sorvika") + current);
        current = QString("large/%1/big.edf").arg(++made);
        s.side.write("Sorvika", current, randomBytes(LargeSize, quint32(1 + made)));
        const qint64 asked = QDateTime::currentMSecsSinceEpoch();
        s.side.model->requestRebuild();
        QEventLoop loop;
        while (s.side.model->isBuilding() || s.side.model->lastRebuild() <= asked)
            loop.processEvents(QEventLoop::AllEvents, 10);
        for (const SyncEntryPtr& entry : s.side.model->projectEntries("Sorvika")) {
            if (entry->path == current)
                return QString("%1 %2").arg(current, entry->hash).toUtf8();
        }
        return QByteArray("failed");
    };
    return answerLines([&](const QByteArray& line) {
        return line == "next" ? next() : QByteArray();
    });
}

double ownCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

using PythonReference::Clock;
using PythonReference::Command;
using PythonReference::Contest;
using PythonReference::Work;

// Where our side's processes of the contests find the serving computers the benchmark's
// own process started for them.
constexpr const char* SmallPortVariable = "TARVEX_BENCH_SMALL_PEER_PORT";
constexpr const char* ManyPortVariable = "TARVEX_BENCH_MANY_PEER_PORT";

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

void printTenths(const Tenths& tenths)
{
    const double perFile = 10.0 / std::max(tenths.files, 1) * 1e3;
    std::printf("  first replication of %d small files in this round: %.1f s in all, %.0f "
                "minor page faults; by tenths of the files, ms per file (wall / CPU of the "
                "puller):",
                tenths.files, tenths.seconds, tenths.faults);
    for (std::size_t i = 0; i < 10; ++i)
        std::printf(" %.3f/%.3f", tenths.wall[i] * perFile, tenths.cpu[i] * perFile);
    std::printf("\n  last tenth / first tenth per file: wall %.2f, CPU %.2f (1: a constant "
                "cost per file)\n",
                tenths.wall[9] / tenths.wall[0], tenths.cpu[9] / tenths.cpu[0]);
    std::fflush(stdout);
}

// A new pulling computer's first pull of everything the serving computer at the port in
// `portVariable` holds, as a user runs it: the engine made, its empty index built, every
// list asked and every file landed. With byTenths, what each tenth of the files took is
// printed. The pulling computer is handed back, so that taking it down (its folder of
// copies removed) falls outside the clock, as curl's files are removed outside its own.
std::unique_ptr<SyncSide> pullEverything(const char* portVariable, bool byTenths)
{
    // The engine's messages (a line or two per file) are written as the application writes
    // them, but where nobody reads them: a log of 100,000 lines would bury the figures.
    const int nowhere = ::open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
        ::dup2(nowhere, STDERR_FILENO);
        ::close(nowhere);
    }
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
    client->pullFrom("server", qEnvironmentVariableIntValue(portVariable));
    // Now and then as well: not every step of a pass is signalled.
    QTimer tick;
    tick.start(5);
    Tenths tenths;
    double lastWall = -1;
    double lastCpu = 0;
    int next = 0;
    for (;;) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        const NetworkSyncModel::SyncClient peerState = client->model->client("server");
        const bool done = peerState.state == NetworkSyncModel::Client_Synced;
        const NetworkSyncModel::SyncTransfer& transfer = peerState.transfer;
        if (byTenths && lastWall < 0 && transfer.files > 0) {
            // The files begin to come: the lists are asked and compared.
            tenths.files = transfer.files;
            lastWall = timer.nsecsElapsed() / 1e9;
            lastCpu = ownCpuSeconds();
            next = 1;
        }
        while (lastWall >= 0 && next <= 10
               && (done || transfer.filesDone >= next * tenths.files / 10)) {
            const double wall = timer.nsecsElapsed() / 1e9;
            const double cpu = ownCpuSeconds();
            tenths.wall.push_back(wall - lastWall);
            tenths.cpu.push_back(cpu - lastCpu);
            lastWall = wall;
            lastCpu = cpu;
            ++next;
        }
        if (done)
            break;
        if (timer.elapsed() > 3600000) {
            std::printf("the pull did not end\n");
            std::exit(1);
        }
    }
    tenths.seconds = timer.nsecsElapsed() / 1e9;
    tenths.faults = double(PageFaults::minorFaults()) - faultsBefore;
    if (tenths.wall.size() == 10)
        printTenths(tenths);
    // The pass ends by asking the index for the files it landed: a user's program pays that
    // rebuild for the pull, as curl pays its last writes before it ends. It is over once an
    // index built after the pass ended is in place; waited for asleep, so that the waiting
    // itself costs nothing.
    for (;;) {
        const qint64 synced = client->model->client("server").lastSyncedMs;
        if (synced > 0 && !client->model->isBuilding() && client->model->lastRebuild() >= synced)
            break;
        if (timer.elapsed() > 3600000) {
            std::printf("the index after the pull was not built\n");
            std::exit(1);
        }
        loop.processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    return client;
}

// Our side of a pull contest: the pulling computer kept until the process ends.
Work wholePull(const char* portVariable, bool byTenths)
{
    auto kept = std::make_shared<std::unique_ptr<SyncSide>>();
    return Work([kept, portVariable, byTenths] { *kept = pullEverything(portVariable, byTenths); });
}

// Waits in the event loop, without spinning, until `done` holds; false after a long while.
template <typename Done>
bool waitUntil(NetworkSyncModel* model, Done done, int timeoutMs = 1800000)
{
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    const auto look = [&]() {
        if (done() || waited.elapsed() > timeoutMs)
            loop.quit();
    };
    QObject::connect(model, &NetworkSyncModel::clientStateChanged, &loop, look);
    QObject::connect(model, &NetworkSyncModel::filesBuildingChanged, &loop, look);
    // Now and then as well: not every change is signalled.
    QTimer now;
    QObject::connect(&now, &QTimer::timeout, &loop, look);
    now.start(50);
    if (!done())
        loop.exec();
    return done();
}

// The pulling process: one engine, which at each "pull <path>" on its input pulls the
// serving computer's new large record and tells its wall time, its CPU time (all its
// threads) and its minor page faults from the moment it was asked to the record's landing,
// then, when FromStartVariable is set, its CPU time and minor page faults from its start to
// the landing; it ends when its input closes.
int pullPeer(int port)
{
    SyncSide side("client", [](NetworkSyncModel::Options& options) {
        // Each stage of a pass follows the one before at once, and a pass the one before.
        options.stepPeriodMs = 1;
        options.resyncAfterMs = 0;
    });
    side.trust("server", port);
    NetworkSyncModel* model = side.model.get();
    waitUntil(model, [&]() { return model->isIndexReady() && !model->isBuilding(); });
    // The record of the round before goes, as a lab removes what it has seen to.
    const QString copies = side.shared("Sorvika") + "large";
    const auto round = [&](const QString& path) {
        // Heard of again, as discovery hears a peer every few seconds.
        side.trust("server", port);
        QDir(copies).removeRecursively();
        const QString copy = side.shared("Sorvika") + path;
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer timer;
        timer.start();
        const double cpu = ownCpuSeconds();
        const long faults = PageFaults::minorFaults();
        side.settings()->setServerMode(true);
        const bool landed = waitUntil(model, [&]() {
            return model->client("server").lastSyncedMs >= start
                   && QFileInfo(copy).size() == LargeSize;
        });
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double sinceStart = ownCpuSeconds();
        const long faultedSinceStart = PageFaults::minorFaults();
        const double spent = sinceStart - cpu;
        const long faulted = faultedSinceStart - faults;
        side.settings()->setServerMode(false);
        // The index taking in the copy is no part of the pull, nor of the next round.
        waitUntil(model, [&]() { return !model->isBuilding(); });
        if (!landed)
            return QString("failed: %1 of %2 bytes landed")
                .arg(QFileInfo(copy).size())
                .arg(LargeSize)
                .toUtf8();
        QString told = QString("%1 %2 %3").arg(seconds, 0, 'f', 6).arg(spent, 0, 'f', 6).arg(faulted);
        if (qEnvironmentVariableIsSet(FromStartVariable))
            told += QString(" %1 %2").arg(sinceStart, 0, 'f', 6).arg(faultedSinceStart);
        return told.toUtf8();
    };
    std::printf("ready\n");
    std::fflush(stdout);
    return answerLines([&](const QByteArray& line) {
        return line.startsWith("pull ") ? round(QString::fromUtf8(line.mid(5))) : QByteArray();
    });
}

// A pulling computer in a process of its own: this program, or another build's (started
// with PullArgument).
struct Puller
{
    QProcess process;

    Puller(const QString& program, int port)
    {
        QElapsedTimer timer;
        timer.start();
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(FromStartVariable, "1");
        process.setProcessEnvironment(environment);
        process.start(program, {PullArgument, QString::number(port)});
        ready = line() == "ready";
        startSeconds = timer.nsecsElapsed() / 1e9;
    }
    ~Puller()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(60000))
            process.kill();
    }

    QByteArray line()
    {
        while (!process.canReadLine() && process.waitForReadyRead(1800000)) {
        }
        return process.readLine().trimmed();
    }

    // The first pull of the large file by this process, as it tells it, from its start as
    // curl is timed from its start (an older build tells the pull alone), and the serving
    // process's share from before this process started.
    Pull pull(Peer& peer, double serverCpu, double serverFaults)
    {
        process.write("pull " + peer.path.toUtf8() + "\n");
        const QList<QByteArray> told = line().split(' ');
        if (told.size() != 3 && told.size() != 5)
            return {};
        Pull pulled{told.at(0).toDouble(), peer.serverCpuSeconds() - serverCpu,
                    told.at(1).toDouble(), peer.serverFaults() - serverFaults,
                    told.at(2).toDouble()};
        pulled.pullSeconds = pulled.seconds;
        pulled.pullCpu = pulled.clientCpu;
        pulled.pullFaults = pulled.clientFaults;
        pulled.startCounted = told.size() == 5;
        if (pulled.startCounted) {
            pulled.seconds += startSeconds;
            pulled.clientCpu = told.at(3).toDouble();
            pulled.clientFaults = told.at(4).toDouble();
        }
        return pulled;
    }

    bool ready = false;
    // From before its start to its "ready".
    double startSeconds = 0;
};

// curl asks the serving instance for the large record as the sync command's documentation
// says, in ranges of the most one answer holds, each as its bytes ("raw=1"), one after
// another over one kept-alive connection, written in order into one file; its time from
// its start to its end, its CPU time and faults, and the serving process's.
struct CurlFromPeer
{
    QTemporaryDir dir;

    Pull pull(Peer& peer)
    {
        const QString config = dir.filePath("curl.cfg");
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        for (qint64 from = 0; from < peer.size; from += Sync::MaxContentBytes) {
            const qint64 to = std::min(from + Sync::MaxContentBytes, peer.size);
            file.write(QString("url = \"http://127.0.0.1:%1/sync?action=file&hash=%2&from=%3"
                               "&to=%4&raw=1\"\n")
                           .arg(peer.port)
                           .arg(peer.hash)
                           .arg(from)
                           .arg(to)
                           .toUtf8());
        }
        file.close();
        const QString out = dir.filePath("curl.edf");
        QProcess curl;
        curl.setStandardOutputFile(out);
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = childCpu();
        const double faultsBefore = childFaults();
        const double serverCpu = peer.serverCpuSeconds();
        const double serverFaults = peer.serverFaults();
        curl.start("curl", {"-s", "-f", "-K", config});
        if (!curl.waitForFinished(600000) || curl.exitStatus() != QProcess::NormalExit
            || curl.exitCode() != 0 || QFileInfo(out).size() != peer.size)
            return {};
        return {timer.nsecsElapsed() / 1e9, peer.serverCpuSeconds() - serverCpu,
                childCpu() - cpuBefore, peer.serverFaults() - serverFaults,
                childFaults() - faultsBefore};
    }
};

// Whether the serving instance answers a range with its bytes as they are, as curl asks.
bool servesRawRanges(const Peer& peer)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(peer.port));
    if (!socket.waitForConnected(10000))
        return false;
    socket.write(QString("GET /sync?action=file&hash=%1&from=0&to=1&raw=1 HTTP/1.1\r\nHost: "
                         "127.0.0.1\r\n\r\n")
                     .arg(peer.hash)
                     .toUtf8());
    QByteArray head;
    while (!head.contains("\r\n\r\n") && socket.waitForReadyRead(10000))
        head += socket.readAll();
    return head.toLower().contains("content-type: application/octet-stream");
}

// Rounds of our pull, curl's and another build's puller's, one after the other, so that a
// change of the machine's load falls on all.
void BM_SyncAgainstCurlOneLargeFile(benchmark::State& state)
{
    // The fault count's rerun would pull the whole file again for nothing: each round
    // counts its own faults.
    if (PageFaults::inFaultRun()) {
        for (auto _ : state)
            state.SetIterationTime(1e-9);
        return;
    }
    Peer& p = peer(Kind::Large);
    const QString otherProgram = qEnvironmentVariable("TARVEX_BENCH_OTHER_PULLER");
    std::unique_ptr<CurlFromPeer> curl =
        servesRawRanges(p) ? std::make_unique<CurlFromPeer>() : nullptr;
    loadBefore = loadAverage();
    std::size_t round = 0;
    for (auto _ : state) {
        // A new record for every round: each side pulls it once, and the side that pulls
        // first changes from round to round, so that none always finds the record fresh in
        // the serving computer's page cache, or the machine just quiet.
        if (!p.next()) {
            state.SkipWithError("the peer made no new record");
            break;
        }
        // Each puller a process started for its round, as curl is: a user's program pulls
        // once and ends. Its start (libraries loaded, the engine made, its empty index
        // built) is inside its figures, as curl's start is inside curl's; its exit, and the
        // index taking in the copy after the landing, are outside.
        const auto freshPull = [&p](const QString& program) {
            const double serverCpu = p.serverCpuSeconds();
            const double serverFaults = p.serverFaults();
            Puller puller(program, p.port);
            return puller.ready ? puller.pull(p, serverCpu, serverFaults) : Pull{};
        };
        std::vector<std::pair<const char*, std::function<Pull()>>> sides{
            {"sync", [&]() { return freshPull(QCoreApplication::applicationFilePath()); }}};
        if (curl)
            sides.push_back({"curl", [&]() { return curl->pull(p); }});
        if (!otherProgram.isEmpty())
            sides.push_back({"other", [&]() { return freshPull(otherProgram); }});
        std::rotate(sides.begin(), sides.begin() + std::ptrdiff_t(round++ % sides.size()),
                    sides.end());
        std::map<std::string, Pull> pulled;
        for (const auto& [key, pull] : sides)
            pulled[key] = pull();
        if (std::any_of(pulled.cbegin(), pulled.cend(),
                        [](const auto& side) { return side.second.seconds <= 0; })) {
            state.SkipWithError("a pull failed");
            break;
        }
        state.SetIterationTime(pulled["sync"].seconds);
        for (const auto& [key, pull] : pulled)
            rounds[key].pulls.push_back(pull);
    }
    loadAfter = loadAverage();
    state.SetBytesProcessed(state.iterations() * LargeSize);
}
BENCHMARK(BM_SyncAgainstCurlOneLargeFile)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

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

// A project of large records, hashed whole as a rebuild does, in a folder the benchmark's
// own process writes once and our side's processes of the index contest read.
struct HashFolder
{
    QString path = PythonReference::sharedFolder("TARVEX_BENCH_HASH_FOLDER", "tarvex-hash");
    SyncProject project{"Sorvika", path, ".edf", {".log"}};
    QStringList files;

    HashFolder()
    {
        for (int i = 0; i < HashFiles; ++i) {
            files << path + QString("/r%1.edf").arg(i);
            if (!PythonReference::ourSideOf().empty())
                continue;
            QFile file(files.last());
            file.open(QIODevice::WriteOnly);
            file.write(randomBytes(HashFileSize, quint32(1000 + i)));
            // Recorded a while ago, as most of a lab's folder is: no recorder may still
            // be writing them.
            file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                             QFileDevice::FileModificationTime);
        }
    }
};

HashFolder& hashFolder()
{
    static std::unique_ptr<HashFolder> instance = std::make_unique<HashFolder>();
    return *instance;
}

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

// curl fetching every file of a serving computer's folder from Python's file server over
// it, one after another, each into a file of its own, as a user copies a folder off a web
// server; its config written once, its files taken away before every run. The server
// answers as it does unless told otherwise, in HTTP/1.0, so curl connects anew for every
// file: kept alive (HTTP/1.1) curl spent no less CPU here and waited on delayed
// acknowledgements, 40 times the wall time.
struct CurlFiles
{
    std::unique_ptr<PythonFileServer> server;
    QTemporaryDir dir;
    QString target = dir.filePath("files");
    QString config = dir.filePath("curl.cfg");

    CurlFiles(const QString& folder, const QStringList& files)
        : server(std::make_unique<PythonFileServer>(folder))
    {
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < files.size(); ++i) {
            file.write(QString("url = \"http://127.0.0.1:%1/%2\"\noutput = \"%3/%4\"\n")
                           .arg(server->port)
                           .arg(files.at(i), target)
                           .arg(i)
                           .toUtf8());
        }
    }

    PythonReference::Command command() const
    {
        const QString made = target;
        return {"curl", {"-s", "-f", "-K", config}, [made] {
                    QDir(made).removeRecursively();
                    QDir().mkpath(made);
                }};
    }
};

QStringList smallFiles()
{
    QStringList files;
    for (int i = 0; i < SmallCount; ++i)
        files << QString("small/%1/rec.edf").arg(i, 4, 10, QChar('0'));
    return files;
}

QStringList manyFileNames()
{
    QStringList files;
    for (int i = 0; i < manyFiles() / 2; ++i) {
        const QString record = QString("many/%1/rec").arg(i, 6, 10, QChar('0'));
        files << record + ".edf" << record + ".log";
    }
    return files;
}

// Our pulls, as whole processes from their start, against curl and cp as a user runs them,
// each a process of its own every round; and the index's rehash and quick check against
// md5sum and find over the same folder.
void race()
{
    const bool benchmarkProcess = PythonReference::ourSideOf().empty();
    const QString curlName = "curl from python3 http.server";
    {
        Contest contest("bench_sync-small", "curl", "", {});
        contest.add({"1000 small files (4 KB) pulled by a new pulling computer",
                     [] { return wholePull(SmallPortVariable, false); },
                     {curlName.toStdString()}, Clock::Start, double(SmallCount), "file"});
        std::unique_ptr<CurlFiles> curl;
        if (benchmarkProcess) {
            Peer& p = peer(Kind::Small);
            qputenv(SmallPortVariable, QByteArray::number(p.port));
            curl = std::make_unique<CurlFiles>(p.folder, smallFiles());
        }
        contest.addCommand(curlName.toStdString(), [&curl] { return curl->command(); });
        contest.run();
    }
    {
        Contest contest("bench_sync-many", "curl and cp", "", {});
        contest.add({QString("first replication of %1 small files (1 KB)")
                         .arg(manyFiles())
                         .toStdString(),
                     [] { return wholePull(ManyPortVariable, true); },
                     {curlName.toStdString(), "cp -r"}, Clock::Start, double(manyFiles()),
                     "file"});
        std::unique_ptr<CurlFiles> curl;
        QTemporaryDir copies;
        QString from;
        if (benchmarkProcess) {
            Peer& p = peer(Kind::Many);
            qputenv(ManyPortVariable, QByteArray::number(p.port));
            curl = std::make_unique<CurlFiles>(p.folder, manyFileNames());
            from = p.folder + "many";
        }
        contest.addCommand(curlName.toStdString(), [&curl] { return curl->command(); });
        // A plain copy of the same folder on the same disk.
        contest.addCommand("cp -r", [&] {
            const QString to = copies.filePath("many");
            return Command{"cp", {"-r", from, to}, [to] { QDir(to).removeRecursively(); }};
        });
        // Long rounds: three show the spread.
        contest.run(3);
    }
    {
        Contest contest("bench_sync-index", "md5sum and find", "", {});
        contest.add({QString("index rehash of %1 records of 10 MB").arg(HashFiles).toStdString(),
                     [] {
                         const SyncProject project = hashFolder().project;
                         return Work([project] {
                             benchmark::DoNotOptimize(SyncFileIndex::buildProjectIndex(project));
                         });
                     },
                     {"md5sum"}, Clock::Process});
        // Only the files' sizes and times are looked at: what a quick check costs.
        contest.add({"index rebuild of the same folder unchanged",
                     [] {
                         auto indexed = std::make_shared<IndexedFolder>();
                         return Work([indexed] {
                             indexed->model->requestRebuild();
                             indexed->model->rebuildIndex();
                         });
                     },
                     {"find listing sizes and times"}, Clock::Process});
        if (benchmarkProcess)
            hashFolder();
        contest.addCommand("md5sum", [] { return Command{"md5sum", hashFolder().files, {}}; });
        // The check is a warm call in a running engine, and find's start alone costs more
        // than listing a few files: find walks the folder named FindListings times in one
        // run, each listing one call, so that its start weighs on a listing as little as
        // on ours. md5sum, which reads every byte, is no reference for a check that reads
        // none.
        contest.addCommand("find listing sizes and times", [] {
            QStringList arguments;
            for (int i = 0; i < FindListings; ++i)
                arguments << hashFolder().path;
            arguments << "-type" << "f" << "-printf" << "%s %T@ %C@\n";
            return Command{"find", arguments, {}, double(FindListings)};
        });
        contest.run();
    }
}

// The large pull's rounds: each side's wall time, its CPU time and faults and the serving
// process's, and the ratios to curl and to the other build's puller.
void printRounds()
{
    const auto sideOf = [](const char* key) -> const std::vector<Pull>* {
        const auto it = rounds.find(key);
        return it == rounds.end() || it->second.pulls.empty() ? nullptr : &it->second.pulls;
    };
    const std::vector<Pull>* ours = sideOf("sync");
    if (!ours)
        return;
    const auto values = [](const std::vector<Pull>& pulls, double Pull::*field) {
        std::vector<double> picked;
        for (const Pull& pull : pulls)
            picked.push_back(pull.*field);
        return picked;
    };
    const auto best = [&](const std::vector<Pull>& pulls, double Pull::*field) {
        const std::vector<double> v = values(pulls, field);
        return *std::min_element(v.begin(), v.end());
    };
    const auto middle = [&](const std::vector<Pull>& pulls, double Pull::*field) {
        return median(values(pulls, field));
    };
    std::printf("256 MB pull, %zu alternating rounds, each puller a process started for its "
                "round and timed from its start, as curl is; load (1 min) %.1f before and %.1f "
                "after\n",
                ours->size(), loadBefore, loadAfter);
    const std::pair<const char*, const char*> sides[] = {
        {"sync", "this build's puller"},
        {"curl", "curl from the same instance (raw ranges of 1 MiB)"},
        {"other", "the other build's puller"}};
    for (const auto& [key, name] : sides) {
        const std::vector<Pull>* pulls = sideOf(key);
        if (!pulls)
            continue;
        std::printf("  %s: wall s best %.3f, median %.3f; CPU s median: puller %.3f, serving "
                    "process %.3f; minor page faults median: puller %.0f, serving process "
                    "%.0f\n",
                    name, best(*pulls, &Pull::seconds), middle(*pulls, &Pull::seconds),
                    middle(*pulls, &Pull::clientCpu), middle(*pulls, &Pull::serverCpu),
                    middle(*pulls, &Pull::clientFaults), middle(*pulls, &Pull::serverFaults));
        if (pulls->front().pullSeconds > 0)
            std::printf("    %s: wall s median %.3f, CPU s median %.3f, minor page faults "
                        "median %.0f\n",
                        pulls->front().startCounted
                            ? "of which the pull after its start"
                            : "its build tells the pull alone, without its start",
                        middle(*pulls, &Pull::pullSeconds), middle(*pulls, &Pull::pullCpu),
                        middle(*pulls, &Pull::pullFaults));
    }
    const auto ratio = [&](const char* key, const char* what) {
        const std::vector<Pull>* theirs = sideOf(key);
        if (!theirs)
            return;
        // Against a build that tells the pull alone, ours is taken without its start too.
        const bool fromStart = theirs->front().startCounted;
        const auto wall = fromStart ? &Pull::seconds : &Pull::pullSeconds;
        const auto cpu = fromStart ? &Pull::clientCpu : &Pull::pullCpu;
        const auto faulted = fromStart ? &Pull::clientFaults : &Pull::pullFaults;
        std::printf("256 MB pull, this build's puller / %s (above 1: slower)%s: wall best %.2f, "
                    "median %.2f; CPU median: puller %.2f, serving process %.2f%s\n",
                    what, fromStart ? "" : ", the pulls alone",
                    best(*ours, wall) / best(*theirs, wall),
                    middle(*ours, wall) / middle(*theirs, wall),
                    middle(*ours, cpu) / middle(*theirs, cpu),
                    middle(*ours, &Pull::serverCpu) / middle(*theirs, &Pull::serverCpu),
                    PythonReference::wholeRunClaimNote(middle(*ours, wall),
                              middle(*ours, faulted) + middle(*ours, &Pull::serverFaults),
                              middle(*theirs, wall),
                              middle(*theirs, faulted) + middle(*theirs, &Pull::serverFaults))
                        .c_str());
    };
    ratio("curl", "curl");
    ratio("other", "the other build's puller");
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && argv[1] == std::string(ServeArgument)) {
        const std::string kind = argv[2];
        return servePeer(kind == "large" ? Kind::Large : kind == "many" ? Kind::Many : Kind::Small);
    }
    if (argc == 3 && argv[1] == std::string(PullArgument))
        return pullPeer(std::atoi(argv[2]));
    return PythonReference::main(argc, argv, [] {
        if (PythonReference::ourSideOf().empty()) {
            printRounds();
            if (seconds.count("serve-large"))
                std::printf("the command's own time per 256 MB of answers: %.3f s\n",
                            seconds["serve-large"]);
        }
        race();
    });
}
