#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Google Benchmark's main with a Qt application object, for code that needs an
// event loop or QCoreApplication paths.
#define TARVEX_BENCH_MAIN()                                                   \
    int main(int argc, char** argv)                                           \
    {                                                                         \
        QCoreApplication app(argc, argv);                                     \
        benchmark::Initialize(&argc, argv);                                   \
        benchmark::RunSpecifiedBenchmarks();                                  \
        benchmark::Shutdown();                                                \
        return 0;                                                             \
    }
