// Rows per second recorded through NumericTableCSV the way the rhythm table is recorded:
// one setValue per cell on row count(), then writeLastLine (which flushes each row).
// BM_PlainStdioRow formats and writes the same row with snprintf/fwrite as a baseline;
// BM_PlainBinaryRow writes the row's values unformatted with fwrite. Ratios follow.
#include "PythonReference.h"
#include <benchmark/benchmark.h>

#include "core/csv/NumericTableCSV.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int valueColumns = 8;
// Rows stay in memory while recording; clearing them now and then keeps the run bounded.
constexpr int rowsKeptInMemory = 4096;

void setupTable(NumericTableCSV& table)
{
    QStringList names{QStringLiteral("time")};
    for (int c = 0; c < valueColumns; ++c)
        names.append(QStringLiteral("R%1").arg(c));
    table.setHeaders(names);
    table.setCellFormat(0, NumericTableCSV::CellNumberFormat_Int64);
    for (int c = 1; c <= valueColumns; ++c)
        table.setCellFormat(c, NumericTableCSV::CellNumberFormat_Double_2precision);
}

void recordRows(benchmark::State& state, bool text)
{
    QTemporaryDir dir;
    NumericTableCSV table;
    setupTable(table);
    if (!table.startContinuousRecord(dir.filePath(QStringLiteral("r.zmd")), text)) {
        state.SkipWithError("cannot open the recording file");
        return;
    }
    qint64 time = 0;
    for (auto _ : state) {
        if (table.count() >= rowsKeptInMemory)
            table.resetValues();
        const int row = table.count();
        table.setValue(row, 0, time);
        for (int c = 1; c <= valueColumns; ++c)
            table.setValue(row, c, 0.37 * c + time * 1e-4);
        benchmark::DoNotOptimize(table.writeLastLine());
        time += 250;
    }
    table.stopWriting();
    state.SetItemsProcessed(state.iterations());
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_RecordTextRow(benchmark::State& state)
{
    recordRows(state, true);
}
BENCHMARK(BM_RecordTextRow);

void BM_RecordBinaryRow(benchmark::State& state)
{
    recordRows(state, false);
}
BENCHMARK(BM_RecordBinaryRow);

void BM_PlainStdioRow(benchmark::State& state)
{
    QTemporaryDir dir;
    FILE* file = std::fopen(dir.filePath(QStringLiteral("plain.csv")).toLocal8Bit().constData(), "w");
    if (!file) {
        state.SkipWithError("cannot open the baseline file");
        return;
    }
    char line[512];
    long long time = 0;
    for (auto _ : state) {
        int n = std::snprintf(line, sizeof line, "%lld;", time);
        for (int c = 1; c <= valueColumns; ++c)
            n += std::snprintf(line + n, sizeof line - n, "%.2f;", 0.37 * c + time * 1e-4);
        line[n++] = '\n';
        std::fwrite(line, 1, size_t(n), file);
        std::fflush(file);
        time += 250;
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainStdioRow);

void BM_PlainBinaryRow(benchmark::State& state)
{
    QTemporaryDir dir;
    FILE* file = std::fopen(dir.filePath(QStringLiteral("plain.bin")).toLocal8Bit().constData(), "wb");
    if (!file) {
        state.SkipWithError("cannot open the baseline file");
        return;
    }
    long long time = 0;
    double values[valueColumns];
    for (auto _ : state) {
        for (int c = 1; c <= valueColumns; ++c)
            values[c - 1] = 0.37 * c + time * 1e-4;
        std::fwrite(&time, sizeof time, 1, file);
        std::fwrite(values, sizeof values, 1, file);
        std::fflush(file);
        time += 250;
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainBinaryRow);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, [] {
        std::printf("Ratios of thread CPU time per row (below 1 is faster):\n");
        PythonReference::printRatioOf("text row to snprintf + fwrite", "BM_RecordTextRow",
                                      "BM_PlainStdioRow");
        PythonReference::printRatioOf("binary row to fwrite of its values",
                                      "BM_RecordBinaryRow", "BM_PlainBinaryRow");
    });
}
