// Rows per second recorded through NumericTableCSV the way the rhythm table is recorded:
// one setValue per cell on row count(), then writeLastLine (which flushes each row).
// Then a contest in alternating rounds of fresh processes, in thread CPU time with the minor
// page faults of both sides: each row against its floor, the same row formatted with
// snprintf and written with fwrite, and its values written unformatted with fwrite.
#include "PythonReference.h"
#include <benchmark/benchmark.h>

#include "core/csv/NumericTableCSV.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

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

// Rows of ours, as the rhythm table records them, into a file of its own.
struct Recording
{
    explicit Recording(bool text)
    {
        setupTable(table);
        open = table.startContinuousRecord(dir.filePath(QStringLiteral("r.zmd")), text);
    }
    ~Recording() { table.stopWriting(); }
    void row()
    {
        if (table.count() >= rowsKeptInMemory)
            table.resetValues();
        const int row = table.count();
        table.setValue(row, 0, time);
        for (int c = 1; c <= valueColumns; ++c)
            table.setValue(row, c, 0.37 * c + time * 1e-4);
        benchmark::DoNotOptimize(table.writeLastLine());
        time += 250;
    }
    QTemporaryDir dir;
    NumericTableCSV table;
    qint64 time = 0;
    bool open = false;
};

void recordRows(benchmark::State& state, bool text)
{
    Recording recording(text);
    if (!recording.open) {
        state.SkipWithError("cannot open the recording file");
        return;
    }
    for (auto _ : state)
        recording.row();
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

// The floors: the same row formatted with snprintf and written with fwrite, and its values
// written unformatted; each flushed, as the table flushes every row.
struct PlainFile
{
    explicit PlainFile(const char* name)
        : file(std::fopen(dir.filePath(QString::fromLatin1(name)).toLocal8Bit().constData(), "wb"))
    {
    }
    ~PlainFile()
    {
        if (file)
            std::fclose(file);
    }
    QTemporaryDir dir;
    FILE* file;
    long long time = 0;
};

void plainTextRow(PlainFile& out)
{
    if (!out.file)
        return;
    char line[512];
    int n = std::snprintf(line, sizeof line, "%lld;", out.time);
    for (int c = 1; c <= valueColumns; ++c)
        n += std::snprintf(line + n, sizeof line - n, "%.2f;", 0.37 * c + out.time * 1e-4);
    line[n++] = '\n';
    std::fwrite(line, 1, size_t(n), out.file);
    std::fflush(out.file);
    out.time += 250;
}

void plainBinaryRow(PlainFile& out)
{
    if (!out.file)
        return;
    double values[valueColumns];
    for (int c = 1; c <= valueColumns; ++c)
        values[c - 1] = 0.37 * c + out.time * 1e-4;
    std::fwrite(&out.time, sizeof out.time, 1, out.file);
    std::fwrite(values, sizeof values, 1, out.file);
    std::fflush(out.file);
    out.time += 250;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, [] {
        PythonReference::Contest contest("bench_csv", "the stdio floors", "", {});
        const auto ours = [](bool text) {
            return [text] {
                auto recording = std::make_shared<Recording>(text);
                return PythonReference::Work([recording] { recording->row(); });
            };
        };
        const auto plain = [](const char* name, void (*row)(PlainFile&)) {
            return [name, row] {
                auto out = std::make_shared<PlainFile>(name);
                return PythonReference::Work([out, row] { row(*out); });
            };
        };
        contest.add({"text row", ours(true), {"snprintf + fwrite + fflush"}, {}, 1, "row"});
        contest.add({"binary row", ours(false), {"fwrite of the values + fflush"}, {}, 1, "row"});
        contest.addFloor("snprintf + fwrite + fflush", plain("plain.csv", plainTextRow));
        contest.addFloor("fwrite of the values + fflush", plain("plain.bin", plainBinaryRow));
        contest.run();
    });
}
