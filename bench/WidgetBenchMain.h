#pragma once

#include "BenchMain.h"

#include <QApplication>

#include <benchmark/benchmark.h>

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
        PageFaults::runSpecified();                                           \
        summary();                                                            \
        benchmark::Shutdown();                                                \
        return 0;                                                             \
    }
