// The offline exports of a recording: an XLSX workbook of a report-sized table, the
// EDF-to-TDF text conversion and the filtered copy of the offline data provider, each for
// a 10-minute, 8-channel, 250 Hz recording or a 5000 x 20 table. Prints what openpyxl,
// numpy.savetxt and scipy need for the same work on the same data, in thread CPU time, and
// the ratios, from a contest of alternating rounds in fresh processes.

#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EDFWriter.h"
#include "files/export/XlsxWorkbook.h"
#include "files/offline/EDFDataProvider.h"
#include "files/tdf/TDFConverter.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <memory>

namespace {

// Sets up three jobs twice: as Google Benchmark cases, and as contest parts paired with Python
// functions through the keys of the script's parts table. sample() and tableValue() compute the
// input from indices alone, so the recording read by the C++ code and the raw numbers that
// writeData() gives the script come from the same signal. The script repeats these five constants
// as literals; a change here must be made there too, or its offsets and reshapes no longer fit.
constexpr int Channels = 8;
constexpr int Rate = 250;
constexpr int Seconds = 600;
constexpr int TableRows = 5000;
constexpr int TableColumns = 20;

float sample(int channel, int index)
{
    const double t = double(index) / Rate;
    // The last term is repeatable noise from 0 to 10: index 1 gives 7919 % 101 = 41, hence 4.1.
    // The product is an int that would overflow past index 271181; the highest index used is
    // 149999.
    return float(40 * std::sin(2 * M_PI * 10 * t + channel) + 15 * std::sin(2 * M_PI * 50 * t)
                 + 60 * std::sin(2 * M_PI * 0.2 * t) + (index * 7919 % 101) * 0.1);
}

double tableValue(int row, int column)
{
    return std::sin(row * 0.37 + column) * 1000.0 / (column + 1);
}

// The recording every iteration reads, written once per process.
const QString& recordingPath()
{
    // Declared before the path because the path's initialiser uses it. Both are built on the first
    // call, and the directory goes, with the recording, when statics are destroyed at exit.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("bench.edf"));
        QStringList labels;
        for (int c = 0; c < Channels; ++c)
            labels << QStringLiteral("C%1").arg(c + 1);
        EDFWriter writer(file, labels, Rate, {}, {});
        QList<QList<float>> block(Channels, QList<float>(Rate));
        for (int s = 0; s < Seconds; ++s) {
            // s * Rate + i keeps the signal continuous across blocks: i = 10 of second 2 is index
            // 510. Every element is overwritten, so one block serves all seconds.
            for (int c = 0; c < Channels; ++c)
                for (int i = 0; i < Rate; ++i)
                    block[c][i] = sample(c, s * Rate + i);
            writer.writeData(block);
        }
        writer.close(true);
        return file;
    }();
    return path;
}

// Sheet row 1 takes the headings, so table row r lands on row r + 2 and the last, 4999, on 5001.
// Widths are fitted after every cell is written; the Python function sets no widths, so that step
// is extra work on this side.
bool saveTable(const QString& path)
{
    XlsxWorkbook book;
    XlsxSheet* sheet = book.addSheet(QStringLiteral("Data"));
    for (int c = 0; c < TableColumns; ++c)
        sheet->write(1, c + 1, QStringLiteral("Column %1").arg(c + 1));
    for (int r = 0; r < TableRows; ++r)
        for (int c = 0; c < TableColumns; ++c)
            sheet->write(r + 2, c + 1, tableValue(r, c));
    sheet->autosizeColumnWidth();
    return book.saveAs(path);
}

void XlsxTable(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.xlsx"));
    for (auto _ : state) {
        if (!saveTable(path))
            state.SkipWithError("cannot save the workbook");
    }
    // Each iteration counts 5000 x 20 = 100,000 cells, leaving out the 20 headings; kIsRate
    // divides the total by the measured time.
    state.counters["cells_per_s"] = benchmark::Counter(
        double(state.iterations()) * TableRows * TableColumns, benchmark::Counter::kIsRate);
}
BENCHMARK(XlsxTable)->Unit(benchmark::kMillisecond);

void TdfConversion(benchmark::State& state)
{
    QTemporaryDir dir;
    // Fetched ahead of the loop because the first call in a process writes the whole recording,
    // which would otherwise count as conversion time.
    const QString source = recordingPath();
    const QString target = dir.filePath(QStringLiteral("bench.tdf"));
    for (auto _ : state) {
        if (!TDFConverter::convert(source, target))
            state.SkipWithError("cannot convert");
    }
    state.counters["samples_per_s"] = benchmark::Counter(
        double(state.iterations()) * Channels * Rate * Seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(TdfConversion)->Unit(benchmark::kMillisecond);

void FilteredCopy(benchmark::State& state)
{
    // One provider serves all iterations, so its construction stays untimed. The 0.5, 40 and 50
    // passed below match the high-pass, low-pass and notch frequencies in the script.
    EDFDataProvider provider(recordingPath());
    for (auto _ : state) {
        if (!provider.applyFilters(0.5, 40, 50, 1))
            state.SkipWithError("cannot filter");
    }
    state.counters["samples_per_s"] = benchmark::Counter(
        double(state.iterations()) * Channels * Rate * Seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(FilteredCopy)->Unit(benchmark::kMillisecond);

const char* ReferenceScript = R"PY(
import atexit, os, shutil, sys, tempfile
import numpy as np
import openpyxl
import scipy
from scipy import signal

CHANNELS, RATE, SECONDS, ROWS, COLUMNS = 8, 250, 600, 5000, 20
data = np.fromfile(sys.argv[1], dtype=np.float64)
samples = data[:CHANNELS * RATE * SECONDS].reshape(CHANNELS, RATE * SECONDS)
table = data[CHANNELS * RATE * SECONDS:].reshape(ROWS, COLUMNS)
folder = tempfile.mkdtemp()
atexit.register(shutil.rmtree, folder, True)

def xlsx():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Data"
    sheet.append(["Column %d" % (c + 1) for c in range(COLUMNS)])
    for row in table.tolist():
        sheet.append(row)
    book.save(os.path.join(folder, "table.xlsx"))

def tdf():
    with open(os.path.join(folder, "bench.tdf"), "w", newline="") as out:
        out.write("Frequency;250.00;Samples;%08d\r\n" % samples.shape[1])
        out.write(";".join("C%d" % (c + 1) for c in range(CHANNELS)) + "\r\n")
        np.savetxt(out, -samples.T, fmt="%.2f", delimiter=";", newline="\r\n")

sos = np.vstack([signal.butter(4, 0.5, 'high', fs=RATE, output='sos'),
                 signal.butter(4, 40, 'low', fs=RATE, output='sos'),
                 np.hstack(signal.iirnotch(50, 50, fs=RATE))])
def filtered():
    signal.sosfilt(sos, samples, axis=-1)

print("Reference on this machine: openpyxl %s, numpy %s, scipy %s"
      % (openpyxl.__version__, np.__version__, scipy.__version__))
parts = {"openpyxl XLSX table": xlsx, "numpy.savetxt TDF": tdf, "scipy sosfilt": filtered}
)PY";

// Writes the layout the script slices by position: 8 x 150,000 samples, channel after channel,
// then 100,000 table values row by row. Samples are widened from float to double because the
// script reads the whole file as float64.
void writeData(std::ofstream& data)
{
    for (int c = 0; c < Channels; ++c)
        for (int i = 0; i < Rate * Seconds; ++i) {
            const double value = double(sample(c, i));
            data.write(reinterpret_cast<const char*>(&value), sizeof value);
        }
    for (int r = 0; r < TableRows; ++r)
        for (int c = 0; c < TableColumns; ++c) {
            const double value = tableValue(r, c);
            data.write(reinterpret_cast<const char*>(&value), sizeof value);
        }
}

} // namespace

// Each part has a label, a factory and the script key it is compared with. The factory prepares
// directories, the recording or the provider, and the Work it returns does just the job. The
// shared_ptr captures keep those objects alive as long as the Work exists.
int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, [] {
        using PythonReference::Work;
        PythonReference::Contest python("bench_exports", "Python", ReferenceScript, writeData);
        python.add({"XLSX table of 5000 x 20",
                    [] {
                        auto dir = std::make_shared<QTemporaryDir>();
                        return Work([dir] { saveTable(dir->filePath(QStringLiteral("t.xlsx"))); });
                    },
                    {"openpyxl XLSX table"}});
        python.add({"TDF conversion of 10 min x 8 ch (numpy.savetxt reads no EDF)",
                    [] {
                        auto dir = std::make_shared<QTemporaryDir>();
                        const QString source = recordingPath();
                        return Work([dir, source] {
                            TDFConverter::convert(source, dir->filePath(QStringLiteral("b.tdf")));
                        });
                    },
                    {"numpy.savetxt TDF"}});
        python.add({"filtered copy of 10 min x 8 ch (sosfilt reads and writes no file)",
                    [] {
                        auto provider = std::make_shared<EDFDataProvider>(recordingPath());
                        return Work([provider] { provider->applyFilters(0.5, 40, 50, 1); });
                    },
                    {"scipy sosfilt"}});
        python.run();
    });
}
