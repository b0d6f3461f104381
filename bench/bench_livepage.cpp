// A live page keeps many devices smooth on the GUI thread. 1, 4 and 10 signal generators
// (8 EEG channels at 250 Hz each, 50 ms ticks) are connected to a live page, which runs a
// processing chain and a device view per generator, in the all-devices mode (every view
// shown) and in the single-device mode (one view shown). For each, a 5 ms probe timer on
// the GUI thread measures how late the event loop serves it (p99 of the lag), with the
// thread's CPU, during 5 s of real time at the start and again after 10 minutes of
// simulated time; the resident memory is read after the first window and at the end.
//
// The generators tick on a simulated clock: in the real-time windows a 50 ms timer advances
// it, in between the 10 minutes are run through as fast as the page can take them.
//
// References, measured in the same run: the probe on an idle event loop (the floor of the
// lag), and the processing chains of the same generators without page or views (what the
// devices cost before anything is shown). The GUI thread's CPU of the page, in every-view
// mode, is then raced against the chains alone in alternating rounds of fresh processes
// (this program again for either side), with the minor page faults of each.
//
// Memory of a long record: the ExG page with one generator of 48 channels at 1000 Hz
// records for TARVEX_RECORD_MINUTES simulated minutes (60 unless set), and the heap in use
// and the resident memory are printed every simulated minute. The reference is the same
// page with the same generator for the same time without recording. A page that keeps
// nothing per record stays flat after the first minutes.

#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "live/exg/PageExG.h"
#include "live/page/AbstractGridSettings.h"
#include "support/FakeReceiver.h"
#include "support/GridStudioFixture.h"
#include "support/LiveTestPage.h"
#include "support/TempHome.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int TickMs = GeneratorVirtualDevice::TickMs;
constexpr int ProbeMs = 5;
constexpr double WindowSeconds = 5;
constexpr qint64 SimulatedMs = 10 * 60 * 1000;
const QStringList Channels = {"O1", "T3", "Fp1", "Fp2", "T4", "O2", "C3", "C4"};

qint64 simulatedNow = 1700000000000;

// A generator under a name of its own, on the simulated clock.
class NamedGenerator : public GeneratorVirtualDevice
{
public:
    explicit NamedGenerator(const QString& name)
    {
        m_name = name;
        setSettings(250, 10, 0.5, 20, Channels, Sine, 0, 3, 0);
        setClock([] { return simulatedNow; });
    }
};

struct Environment
{
    TempHome home;
    GridFixtureModel model;
};

Environment& ensureEnvironment()
{
    static Environment environment;
    return environment;
}

// What the program holds on the heap, freed blocks the allocator keeps excluded.
double heapInUseMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

struct Window
{
    double p99Ms = 0;
    double maxMs = 0;
    double cpuPercent = 0;
};

// Real time with the generators ticking every 50 ms and the probe every 5 ms.
Window realTime(const std::function<void()>& tick, double windowSeconds = WindowSeconds)
{
    std::vector<double> lags;
    lags.reserve(size_t(windowSeconds * 1000 / ProbeMs) + 16);
    QElapsedTimer wall;
    wall.start();
    qint64 last = wall.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = wall.nsecsElapsed();
        lags.push_back(std::max(0.0, double(now - last) / 1e6 - ProbeMs));
        last = now;
    });
    QTimer driver;
    driver.setTimerType(Qt::PreciseTimer);
    driver.setInterval(TickMs);
    QObject::connect(&driver, &QTimer::timeout, [&tick] { tick(); });
    QEventLoop loop;
    QTimer::singleShot(int(windowSeconds * 1000), &loop, &QEventLoop::quit);
    const double cpu = threadCpuSeconds();
    wall.restart();
    last = wall.nsecsElapsed();
    probe.start();
    if (tick)
        driver.start();
    loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    Window result;
    result.cpuPercent = (threadCpuSeconds() - cpu) / seconds * 100;
    std::sort(lags.begin(), lags.end());
    if (!lags.empty()) {
        result.p99Ms = lags[std::min(lags.size() - 1, size_t(double(lags.size()) * 0.99))];
        result.maxMs = lags.back();
    }
    return result;
}

struct PageRun
{
    Window start;
    Window after;
    double forwardSeconds = 0;
    // Resident memory after the first window (page built, views drawn) and after the
    // 10 minutes: what the page holds, and whether it keeps growing while it runs.
    double startMb = 0;
    double residentMb = 0;
    // The heap in use at the same two moments: growth here is memory the page holds.
    double startHeapMb = 0;
    double heapMb = 0;
};

struct Reference
{
    Window idle;
    QMap<int, Window> chains;
};

QMap<QPair<int, int>, PageRun>& pageResults()
{
    static QMap<QPair<int, int>, PageRun> map;
    return map;
}

Reference& reference()
{
    static Reference value;
    return value;
}

QStringList generatorNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("Generator-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    return names;
}

void tickAll(const QList<AbstractDevice*>& devices)
{
    simulatedNow += TickMs;
    for (AbstractDevice* device : devices)
        static_cast<NamedGenerator*>(device)->onDataTimer();
}

// A live page with generators connected, shown, on the simulated clock.
struct OpenPage
{
    OpenPage(int generators, AbstractGridSettings::GridView mode)
    {
        ensureEnvironment();
        receiver.make = [](const QString& name) { return new NamedGenerator(name); };
        const QStringList names = generatorNames(generators);
        for (const QString& name : names)
            receiver.offers.append(FakeReceiver::Offer{name, {}});
        page.resize(1280, 800);
        page.init();
        page.settings()->setViewMode(mode);
        page.addReceiver(&receiver);
        page.show();
        if (!QTest::qWaitForWindowExposed(&page))
            std::printf("The page was not exposed\n");
        receiver.setAutoConnectableDevices(names, true);
        QCoreApplication::processEvents();
        for (DeviceProcessor* processor : page.processorList())
            processor->setClock([] { return simulatedNow; });
        devices = receiver.devices();
    }
    ~OpenPage() { page.deinit(); }
    void tick() { tickAll(devices); }

    FakeReceiver receiver;
    LiveTestPage page;
    QList<AbstractDevice*> devices;
};

PageRun runPage(int generators, AbstractGridSettings::GridView mode)
{
    PageRun run;
    {
        OpenPage open(generators, mode);
        const auto tick = [&open] { open.tick(); };
        const qint64 begin = simulatedNow;
        run.start = realTime(tick);
        run.startMb = residentMb();
        run.startHeapMb = heapInUseMb();
        QElapsedTimer forward;
        forward.start();
        const qint64 end = begin + SimulatedMs - qint64(WindowSeconds * 1000);
        while (simulatedNow < end) {
            tick();
            QCoreApplication::processEvents();
        }
        run.forwardSeconds = double(forward.elapsed()) / 1000;
        run.after = realTime(tick);
        run.residentMb = residentMb();
        run.heapMb = heapInUseMb();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return run;
}

// The same generators' processing chains without page or views.
struct ChainsAlone
{
    explicit ChainsAlone(int generators)
    {
        ensureEnvironment();
        for (const QString& name : generatorNames(generators)) {
            auto* device = new NamedGenerator(name);
            devices << device;
            chains.push_back(std::make_unique<DeviceProcessor>(
                device, AbstractGridStudioModel::instance()->devicesFolder()));
            chains.back()->setClock([] { return simulatedNow; });
        }
    }
    ~ChainsAlone()
    {
        chains.clear();
        qDeleteAll(devices);
    }
    void tick() { tickAll(devices); }

    QList<AbstractDevice*> devices;
    std::vector<std::unique_ptr<DeviceProcessor>> chains;
};

Window runChains(int generators)
{
    ChainsAlone chains(generators);
    return realTime([&chains] { chains.tick(); });
}

void LivePage(benchmark::State& state)
{
    const int generators = int(state.range(0));
    const auto mode = AbstractGridSettings::GridView(state.range(1));
    PageRun run;
    for (auto _ : state) {
        // The row's time is the GUI thread's CPU for the whole run.
        const double cpu = threadCpuSeconds();
        run = runPage(generators, mode);
        state.SetIterationTime(threadCpuSeconds() - cpu);
    }
    pageResults()[{generators, int(mode)}] = run;
    state.counters["p99_lag_ms"] = run.after.p99Ms;
    state.counters["cpu_pct"] = run.after.cpuPercent;
    state.counters["rss_mb"] = run.residentMb;
}

void References(benchmark::State& state)
{
    for (auto _ : state) {
        const double cpu = threadCpuSeconds();
        reference().idle = realTime({});
        for (int generators : {1, 4, 10})
            reference().chains[generators] = runChains(generators);
        state.SetIterationTime(threadCpuSeconds() - cpu);
    }
    state.counters["idle_p99_lag_ms"] = reference().idle.p99Ms;
}

BENCHMARK(References)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(LivePage)
    ->ArgNames({"generators", "mode"})
    ->Args({1, AbstractGridSettings::AllDevicesSignals})
    ->Args({1, AbstractGridSettings::SingleDeviceSignal})
    ->Args({4, AbstractGridSettings::AllDevicesSignals})
    ->Args({4, AbstractGridSettings::SingleDeviceSignal})
    ->Args({10, AbstractGridSettings::AllDevicesSignals})
    ->Args({10, AbstractGridSettings::SingleDeviceSignal})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// ---- Memory of a long record ----

constexpr int RecordChannels = 48;
constexpr double RecordRate = 1000;

class RecordGenerator : public GeneratorVirtualDevice
{
public:
    explicit RecordGenerator(const QString& name)
    {
        m_name = name;
        QStringList channels;
        for (int i = 0; i < RecordChannels; ++i)
            channels << QStringLiteral("E%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        setSettings(RecordRate, 10, 0.5, 20, channels, Sine, 0, 3, 0);
        setClock([] { return simulatedNow; });
    }
};

struct MemoryPoint
{
    double heapMb = 0;
    double residentMb = 0;
};

struct MemoryRun
{
    bool recorded = false;
    double seconds = 0;
    qint64 samples = 0;
    // The record's files with their sizes.
    QStringList files;
    // One point at the start, then one per simulated minute.
    QList<MemoryPoint> points;
};

QMap<bool, MemoryRun>& memoryResults()
{
    static QMap<bool, MemoryRun> map;
    return map;
}

int recordMinutes()
{
    bool ok = false;
    const int minutes = qEnvironmentVariableIntValue("TARVEX_RECORD_MINUTES", &ok);
    return ok && minutes > 0 ? minutes : 60;
}

MemoryPoint memoryNow()
{
    malloc_trim(0);
    return MemoryPoint{heapInUseMb(), residentMb()};
}

void deliverPosted()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

MemoryRun runRecordMemory(bool record, int minutes)
{
    Environment& environment = ensureEnvironment();
    static const bool initialised = [&environment] {
        environment.model.init();
        return true;
    }();
    Q_UNUSED(initialised);
    MemoryRun run;
    run.recorded = record;
    QElapsedTimer wall;
    wall.start();
    {
        FakeReceiver receiver;
        receiver.make = [](const QString& name) { return new RecordGenerator(name); };
        const QStringList names = {QStringLiteral("Generator-48")};
        receiver.offers.append(FakeReceiver::Offer{names.first(), {}});
        PageExG page;
        page.resize(1280, 800);
        page.init();
        page.addReceiver(&receiver);
        page.show();
        if (!QTest::qWaitForWindowExposed(&page))
            std::printf("The page was not exposed\n");
        receiver.setAutoConnectableDevices(names, true);
        deliverPosted();
        for (DeviceProcessor* processor : page.processorList()) {
            processor->setClock([] { return simulatedNow; });
            QObject::connect(processor, &DeviceProcessor::dataReady, &page,
                             [&run](const QList<QList<float>>& block) {
                                 run.samples += block.isEmpty() ? 0 : block.first().size();
                             });
        }
        const QList<AbstractDevice*> devices = receiver.devices();
        if (record && !page.startRecord())
            std::printf("The record did not start\n");
        const QString folder = record ? page.recordFolder() : QString();
        run.points << memoryNow();
        constexpr int TicksPerMinute = 60 * 1000 / TickMs;
        for (int minute = 0; minute < minutes; ++minute) {
            for (int i = 0; i < TicksPerMinute; ++i) {
                simulatedNow += TickMs;
                for (AbstractDevice* device : devices)
                    static_cast<RecordGenerator*>(device)->onDataTimer();
                QCoreApplication::processEvents();
            }
            run.points << memoryNow();
        }
        if (record) {
            page.stopRecord();
            if (!QTest::qWaitFor([&page] { return !page.isRecording(); }, 10000))
                std::printf("The record did not end\n");
            for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
                run.files << QStringLiteral("%1 %2 MB").arg(file.fileName())
                                 .arg(double(file.size()) / 1e6, 0, 'f', 1);
        }
        page.deinit();
        deliverPosted();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    run.seconds = double(wall.elapsed()) / 1000;
    return run;
}

// Growth a minute from the end of the warm-up (a tenth of the run, at least 2 minutes)
// to the end, by a least-squares line through the points.
double growthPerMinute(const QList<MemoryPoint>& points, double MemoryPoint::*field)
{
    const int from = std::max(2, int(points.size()) / 10);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (int i = from; i < points.size(); ++i, ++n) {
        const double y = points[i].*field;
        sx += i;
        sy += y;
        sxx += double(i) * i;
        sxy += i * y;
    }
    const double d = n * sxx - sx * sx;
    return n > 1 && d != 0 ? (n * sxy - sx * sy) / d : 0.0;
}

void RecordMemory(benchmark::State& state)
{
    const bool record = state.range(0) != 0;
    MemoryRun run;
    for (auto _ : state) {
        run = runRecordMemory(record, recordMinutes());
        state.SetIterationTime(run.seconds);
    }
    memoryResults()[record] = run;
    state.counters["heap_mb_per_min"] = growthPerMinute(run.points, &MemoryPoint::heapMb);
    state.counters["rss_mb_per_min"] = growthPerMinute(run.points, &MemoryPoint::residentMb);
}

BENCHMARK(RecordMemory)
    ->ArgNames({"recording"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void printMemorySummary()
{
    if (memoryResults().isEmpty())
        return;
    std::printf("\nMemory of the ExG page with one generator of %d channels at %.0f Hz, per "
                "simulated minute (heap in use / resident, MB)\n",
                RecordChannels, RecordRate);
    const MemoryRun idle = memoryResults().value(false);
    const MemoryRun recording = memoryResults().value(true);
    const qsizetype rows = std::max(idle.points.size(), recording.points.size());
    std::printf("%6s | %17s | %17s\n", "minute", "not recording", "recording");
    for (qsizetype i = 0; i < rows; ++i) {
        const auto cell = [i](const MemoryRun& run) {
            return i < run.points.size()
                       ? QString::asprintf("%7.1f / %7.1f", run.points[i].heapMb,
                                           run.points[i].residentMb)
                       : QString();
        };
        std::printf("%6lld | %17s | %17s\n", qlonglong(i), qPrintable(cell(idle)),
                    qPrintable(cell(recording)));
    }
    std::printf("Samples a channel processed: %lld not recording, %lld recording; the "
                "record: %s\n",
                idle.samples, recording.samples, qPrintable(recording.files.join(", ")));
    const double idleHeap = growthPerMinute(idle.points, &MemoryPoint::heapMb);
    const double recordHeap = growthPerMinute(recording.points, &MemoryPoint::heapMb);
    std::printf("Growth after the warm-up, MB a minute: heap %+.3f recording, %+.3f not "
                "recording (reference); resident %+.3f recording, %+.3f not recording.\n",
                recordHeap, idleHeap, growthPerMinute(recording.points, &MemoryPoint::residentMb),
                growthPerMinute(idle.points, &MemoryPoint::residentMb));
    std::printf("Ratio of the heap growth, recording / not recording: %s\n",
                std::abs(idleHeap) > 1e-3
                    ? qPrintable(QString::number(recordHeap / idleHeap, 'f', 2))
                    : "reference flat");
}

void printLiveSummary()
{
    if (pageResults().isEmpty())
        return;
    const Reference& ref = reference();
    std::printf("\nLive page on the GUI thread: generators of %d channels at 250 Hz, probe every "
                "%d ms, %.0f s windows of real time, %lld simulated minutes\n",
                int(Channels.size()), ProbeMs, WindowSeconds, SimulatedMs / 60000);
    std::printf("%-4s %-7s | %9s %9s %8s | %8s %8s %8s | %8s %8s | %8s %8s | %8s\n", "gen",
                "mode", "p99 start", "p99 10min", "max 10min", "cpu% st", "cpu% 10m",
                "chains%", "rss st", "rss 10m", "heap st", "heap 10m", "ffwd s");
    for (auto it = pageResults().constBegin(); it != pageResults().constEnd(); ++it) {
        const PageRun& r = it.value();
        const int generators = it.key().first;
        const char* mode =
            it.key().second == AbstractGridSettings::SingleDeviceSignal ? "single" : "all";
        std::printf("%-4d %-7s | %9.2f %9.2f %8.2f | %8.1f %8.1f %8.1f | %8.0f %8.0f | %8.1f "
                    "%8.1f | %8.1f\n",
                    generators, mode, r.start.p99Ms, r.after.p99Ms, r.after.maxMs,
                    r.start.cpuPercent, r.after.cpuPercent,
                    ref.chains.value(generators).cpuPercent, r.startMb, r.residentMb,
                    r.startHeapMb, r.heapMb, r.forwardSeconds);
    }
    std::printf("Reference: the probe on an idle event loop, p99 lag %.2f ms (max %.2f ms); "
                "chains%% = the same generators' processing chains without page or views.\n",
                ref.idle.p99Ms, ref.idle.maxMs);
    std::printf("Ratios after 10 minutes (page / reference): ");
    for (auto it = pageResults().constBegin(); it != pageResults().constEnd(); ++it) {
        const double chains = ref.chains.value(it.key().first).cpuPercent;
        std::printf("%d %s: cpu x%.2f, lag x%.1f;  ", it.key().first,
                    it.key().second == AbstractGridSettings::SingleDeviceSignal ? "single"
                                                                                : "all",
                    chains > 0 ? it.value().after.cpuPercent / chains : 0.0,
                    ref.idle.p99Ms > 0 ? it.value().after.p99Ms / ref.idle.p99Ms : 0.0);
    }
    std::printf("\n");
}

void printSummary()
{
    printLiveSummary();
    printMemorySummary();
}

// The GUI thread's CPU per second of real time, the page against its chains alone, each in
// processes of its own, in alternating rounds; a call is this long, generators ticking and
// the probe running as above.
constexpr double ContestSeconds = 1;

void race()
{
    PythonReference::Contest contest("bench_livepage", "the chains alone", "", {});
    for (int generators : {1, 4, 10}) {
        const std::string count = std::to_string(generators) + " generators";
        const std::string chains = "their chains alone, " + count;
        contest.add({"live page, every view shown, " + count,
                     [generators] {
                         auto open = std::make_shared<OpenPage>(
                             generators, AbstractGridSettings::AllDevicesSignals);
                         return PythonReference::Work([open] {
                             realTime([&open = *open] { open.tick(); }, ContestSeconds);
                         });
                     },
                     {chains}, PythonReference::Clock::Thread, ContestSeconds, "second"});
        contest.addFloor(chains, [generators] {
            auto alone = std::make_shared<ChainsAlone>(generators);
            return PythonReference::Work([alone] {
                realTime([&alone = *alone] { alone.tick(); }, ContestSeconds);
            });
        });
    }
    contest.run();
}

void summaryThenContest()
{
    if (PythonReference::ourSideOf().empty())
        printSummary();
    race();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return PythonReference::main(argc, argv, summaryThenContest);
}
