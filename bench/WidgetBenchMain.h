#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include <time.h>

// CPU time of the calling thread: what the GUI thread spends, whatever else the machine runs.
inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Google Benchmark's main with a widget application on the offscreen platform; the
// summary function prints what was measured once every benchmark has run.
#define TARVEX_WIDGET_BENCH_MAIN(summary)                                     \
    int main(int argc, char** argv)                                           \
    {                                                                         \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                   \
            qputenv("QT_QPA_PLATFORM", "offscreen");                          \
        QApplication app(argc, argv);                                         \
        benchmark::Initialize(&argc, argv);                                   \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))               \
            return 1;                                                         \
        benchmark::RunSpecifiedBenchmarks();                                  \
        summary();                                                            \
        benchmark::Shutdown();                                                \
        return 0;                                                             \
    }
