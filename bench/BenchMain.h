#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <vector>

// The application's listeners that a benchmark starts (the command server, a sync peer it
// runs as a child) listen on the loopback address only, as the references do; set before
// main, so that every benchmark and its children have it.
inline const bool ListensOnLoopback = qputenv("TARVEX_LISTEN_ADDRESS", "127.0.0.1");

// CPU time of the calling thread: what the GUI thread spends, whatever else the machine runs.
inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU time of the whole process, every thread's.
inline double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Minor page faults per iteration beside every time: on some machines a fault costs
// more than the work it interrupts, and a time alone does not show whether the code
// touches fresh pages on every call.
namespace PageFaults {

// Minor page faults of the whole process so far, every thread's (loaders and servers
// included).
inline long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Whether the run now going is the memory manager's rerun below, not a timed one.
inline bool& countingRun()
{
    static bool counting = false;
    return counting;
}

// True during the fault count's rerun: a benchmark that keeps its own best figures keeps
// none of it, since the rerun is not one of its timed rounds.
inline bool inFaultRun()
{
    return countingRun();
}

// Google Benchmark runs each benchmark a few more iterations (at most 16) after its
// timed run for its memory manager; this one counts the faults of that warm run and
// hands them on as the allocation count, which the library divides by its iterations.
class Counter : public benchmark::MemoryManager
{
public:
    void Start() override
    {
        countingRun() = true;
        start = minorFaults();
    }
    void Stop(Result* result) override { stop(*result); }
    void Stop(Result& result) override { stop(result); }

private:
    void stop(Result& result)
    {
        result.num_allocs = minorFaults() - start;
        countingRun() = false;
    }
    long start = 0;
};

// The faults per iteration of a run; negative when none were counted.
inline double perIteration(const benchmark::BenchmarkReporter::Run& run)
{
    return run.memory_result ? run.allocs_per_iter : -1.0;
}

// The console's lines with a column "faults/iter".
class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown = runs;
        for (Run& run : shown)
            if (perIteration(run) >= 0)
                run.counters["faults/iter"] = benchmark::Counter(perIteration(run));
        ConsoleReporter::ReportRuns(shown);
    }
};

// RunSpecifiedBenchmarks with the fault counter, through the given reporter (the fault
// column's console reporter when null).
inline void runSpecified(benchmark::BenchmarkReporter* reporter = nullptr)
{
    static Counter counter;
    static Reporter console;
    benchmark::RegisterMemoryManager(&counter);
    benchmark::RunSpecifiedBenchmarks(reporter ? reporter : &console);
    benchmark::RegisterMemoryManager(nullptr);
}

}

// Google Benchmark's main with a Qt application object, for code that needs an
// event loop or QCoreApplication paths.
#define TARVEX_BENCH_MAIN()                                                   \
    int main(int argc, char** argv)                                           \
    {                                                                         \
        QCoreApplication app(argc, argv);                                     \
        benchmark::Initialize(&argc, argv);                                   \
        PageFaults::runSpecified();                                           \
        benchmark::Shutdown();                                                \
        return 0;                                                             \
    }

// The same, then summary() prints what was measured once every benchmark has run.
#define TARVEX_BENCH_MAIN_THEN(summary)                                       \
    int main(int argc, char** argv)                                           \
    {                                                                         \
        QCoreApplication app(argc, argv);                                     \
        benchmark::Initialize(&argc, argv);                                   \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))               \
            return 1;                                                         \
        PageFaults::runSpecified();                                           \
        summary();                                                            \
        benchmark::Shutdown();                                                \
        return 0;                                                             \
    }
