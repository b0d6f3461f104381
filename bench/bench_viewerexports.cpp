// The record viewer's exports on one hour of EEG at 250 Hz, written as EDF+ through the
// program's file layer:
// - the CSV table of 16 channels: 900 000 rows, 14.4 M channel cells (time and
//   annotation columns beside them), read from the file, resampled where needed and
//   written; the rise of the peak resident memory while it runs;
// - the spectral report of 19 channels over twelve 5-minute periods between annotations
//   with every rhythm and index (the spectrum and five band signals per channel and
//   period), and apart from it the artefact search over every channel.
// Then a contest with numpy (/usr/bin/python3) on the same files, in alternating rounds of
// fresh processes, in the process's CPU time with the minor page faults of both sides:
// reading the file and writing the same table with numpy.savetxt, and doing the same
// transforms and band sums of the report (the artefact search's windows into arrays made
// once); the report and the artefact search warm on both sides (untimed calls until one
// does not fault). numpy runs with glibc keeping freed memory (PythonReference::environment()),
// and so does our side from the spectral report on. The table's peak memory of both sides
// and the report's first period against numpy's are printed beside it.

#include "support/SpectralReportReference.h"

#include "BenchMain.h"
#include "PythonReference.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EdfHandleLayer.h"
#include "viewer/export/FileExportData.h"
#include "viewer/export/RecordTableExport.h"
#include "viewer/report/RecordSpectralExportSettings.h"
#include "viewer/report/SpectralEegValues.h"
#include "viewer/report/SpectralPeriods.h"
#include "viewer/report/SpectralReportWorkbook.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QTemporaryDir>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Rate = 250;
constexpr int Seconds = 3600;
constexpr int TableChannels = 16;
constexpr int ReportChannels = 19;
constexpr int PeriodSeconds = 300;

// The recordings' folder, shared with our side's processes of the contest.
QDir folder()
{
    static const QString path =
        PythonReference::sharedFolder("TARVEX_BENCH_VIEWEREXPORTS_FOLDER", "bench_viewerexports");
    return QDir(path);
}

QString tablePath()
{
    return folder().filePath("table.edf");
}

QString reportPath()
{
    return folder().filePath("report.edf");
}

// Rhythms in every band with noise; a movement artefact every ten minutes; an annotation
// at the end of every period.
bool writeHour(const QString& path, int channels)
{
    const QByteArray name = QFile::encodeName(path);
    const int handle = edfh_open_write(name.constData(), EDFH_FILETYPE_EDFPLUS, channels);
    if (handle < 0)
        return false;
    static const char* labels[] = {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2",
                                   "F7", "F8", "T3", "T4", "T5", "T6", "Fz", "Cz", "Pz"};
    for (int c = 0; c < channels; ++c) {
        edfh_set_samples_per_record(handle, c, Rate);
        edfh_set_physical_min(handle, c, -2000);
        edfh_set_physical_max(handle, c, 2000);
        edfh_set_digital_min(handle, c, -32768);
        edfh_set_digital_max(handle, c, 32767);
        edfh_set_label(handle, c, labels[c]);
        edfh_set_unit(handle, c, "uV");
    }
    std::mt19937 random{7};
    std::normal_distribution<double> noise(0.0, 4.0);
    std::vector<double> record(Rate);
    for (int s = 0; s < Seconds; ++s) {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < Rate; ++i) {
                const double t = s + double(i) / Rate;
                double x = 20 * std::sin(2 * M_PI * (9.5 + c * 0.1) * t)
                           + 8 * std::sin(2 * M_PI * 21 * t) + 25 * std::sin(2 * M_PI * 1.5 * t)
                           + 6 * std::sin(2 * M_PI * 6 * t + c) + noise(random);
                if (s % 600 < 3)
                    x += 400 * std::sin(2 * M_PI * 0.8 * t);
                record[i] = x;
            }
            if (edfh_write_physical(handle, record.data()) != 0)
                return false;
        }
        if ((s + 1) % PeriodSeconds == 0)
            edfh_write_annotation(handle, qint64(s + 1) * 10000, -1,
                                  qPrintable(QString("stage %1").arg(s / PeriodSeconds)));
    }
    return edfh_close(handle) == 0;
}

bool filesReady()
{
    static const bool written =
        !folder().path().isEmpty()
        && (QFile::exists(tablePath()) || writeHour(tablePath(), TableChannels))
        && (QFile::exists(reportPath()) || writeHour(reportPath(), ReportChannels));
    return written;
}

double statusMegabytes(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Sets the peak resident size back to the current one, so that the next peak is the
// work's own; false where the kernel does not allow it.
bool resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// What the benchmarks measured beside the times: the table's peak memory and the report's
// first period, printed with numpy's after the contest.
struct Measured
{
    double tablePeakMb = -1;
    bool peakReset = false;
    QList<double> firstPeriodRow;
};

Measured& measured()
{
    static Measured m;
    return m;
}

// The table of the file written; empty when it was, the error otherwise.
QString exportTable(FileExportData* file)
{
    RecordTableExport table({file}, Rate);
    const QString error = table.write(folder().filePath("table.csv")) ? QString()
                                                                      : table.errorString();
    EDFReaderDepo::Instance()->closeAll();
    return error;
}

void BM_TableExport(benchmark::State& state)
{
    if (!filesReady()) {
        state.SkipWithError("the recordings could not be written");
        return;
    }
    std::unique_ptr<FileExportData> file(FileExportData::Read(tablePath()));
    for (auto _ : state) {
        const double before = statusMegabytes("VmRSS:");
        measured().peakReset = resetPeak();
        const QString error = exportTable(file.get());
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
        measured().tablePeakMb = statusMegabytes("VmHWM:") - before;
    }
    state.counters["cells"] = double(Rate) * Seconds * TableChannels;
    state.counters["peak_mb"] = measured().tablePeakMb;
}

std::unique_ptr<RecordSpectralExportSettings> reportSettings(bool removeArtifacts)
{
    auto settings = std::make_unique<RecordSpectralExportSettings>(QString());
    settings->setAutoSave(false);
    for (const auto& rhythm : RecordSpectralExportSettings::Rhythms())
        settings->setProperty(rhythm.setting, true);
    for (const auto& index : RecordSpectralExportSettings::Indexes())
        settings->setProperty(index.setting, true);
    settings->setRemoveArtifacts(removeArtifacts);
    settings->setDecimals(-1);
    return settings;
}

// The reader of the report's recording, empty when there is none (error says why).
EDFReaderLease reportReader(QString& error)
{
    if (!filesReady()) {
        error = QStringLiteral("the recordings could not be written");
        return {};
    }
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(reportPath(), "bench");
    if (!reader->open()) {
        error = QStringLiteral("the report recording does not open");
        return {};
    }
    return reader;
}

// From the spectral report on, glibc keeps freed memory here as it does for numpy
// (PythonReference::environment()): a report sizes its spectrum, samples and band signals
// once, about 10 MB the system would otherwise take back and fault in again at the next
// report; numpy's transforms make new arrays on every call and are kept warm the same way.
void keepFreedMemory()
{
    const QProcessEnvironment numpy = PythonReference::environment();
    mallopt(M_MMAP_THRESHOLD, numpy.value(QStringLiteral("MALLOC_MMAP_THRESHOLD_")).toInt());
    mallopt(M_TRIM_THRESHOLD, numpy.value(QStringLiteral("MALLOC_TRIM_THRESHOLD_")).toInt());
}

// Untimed calls until one faults no more than a claim allows, at most three: the heap
// settles over the first two reports, and the timed calls are to be warm ones, as numpy's.
template<typename Call>
void warmUp(const Call& call)
{
    for (int i = 0; i < 3; ++i) {
        const long before = PageFaults::minorFaults();
        call();
        if (double(PageFaults::minorFaults() - before) <= PythonReference::ClaimFaults)
            return;
    }
}

// The spectral report of every period with every rhythm and index, from an open reader.
struct SpectralReport
{
    explicit SpectralReport(EDFReaderLease opened)
        : reader(std::move(opened)),
          periods(SpectralPeriods::betweenAnnotations(
              reduceAnnotations(reader->getAnnotations(), 100))),
          files{{reportPath(), SpectralReportFile::Eeg, reader.get()}}
    {
    }
    XlsxTable operator()() const
    {
        return SpectralReportWorkbook::data(files, periods, true, *settings, {});
    }

    EDFReaderLease reader;
    std::unique_ptr<RecordSpectralExportSettings> settings = reportSettings(false);
    QList<ReportPeriod> periods;
    QList<SpectralReportFile> files;
};

// The artefact search over every channel, from an open reader.
struct ArtefactSearch
{
    explicit ArtefactSearch(EDFReaderLease opened) : reader(std::move(opened)) {}
    void operator()() const { SpectralEegValues(*settings, reader.get()).prepare(); }

    EDFReaderLease reader;
    std::unique_ptr<RecordSpectralExportSettings> settings = reportSettings(true);
};

void BM_SpectralReport(benchmark::State& state)
{
    keepFreedMemory();
    QString error;
    EDFReaderLease reader = reportReader(error);
    if (!reader) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const SpectralReport report(std::move(reader));
    warmUp(report);
    for (auto _ : state) {
        const XlsxTable rows = report();
        state.PauseTiming();
        measured().firstPeriodRow.clear();
        for (int i = 4; i < rows.value(3).size(); ++i)
            measured().firstPeriodRow.append(rows[3][i].toDouble());
        state.ResumeTiming();
    }
    state.counters["periods"] = double(report.periods.size());
}

void BM_ArtefactSearch(benchmark::State& state)
{
    QString error;
    EDFReaderLease reader = reportReader(error);
    if (!reader) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const ArtefactSearch search(std::move(reader));
    warmUp(search);
    for (auto _ : state)
        search();
}

// The process's CPU time: the exports may hand work to threads of their own.
BENCHMARK(BM_TableExport)->Name("TableExport/16ch x 1h at 250 Hz")->Unit(benchmark::kSecond)
    ->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_SpectralReport)->Name("SpectralReport/19ch x 1h, 12 periods")
    ->Unit(benchmark::kSecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_ArtefactSearch)->Name("ArtefactSearch/19ch x 1h")->Unit(benchmark::kSecond)
    ->Iterations(3)->MeasureProcessCPUTime();

// The reference's parts: "table", "report" and "artefacts", the same work as our side's
// three. The table's first call prints its peak memory, the report's warm-up writes the
// first period's values where the data names them.
const char* const TableAndReportScript = R"PY(
import json, sys
import numpy as np

def megabytes(key):
    for line in open('/proc/self/status'):
        if line.startswith(key):
            return int(line.split()[1]) / 1024.0
    return 0.0

def reset_peak():
    try:
        with open('/proc/self/clear_refs', 'w') as f:
            f.write('5')
        return True
    except OSError:
        return False

def read_edf(path):
    with open(path, 'rb') as f:
        head = f.read(256)
        ns = int(head[252:256]); records = int(head[236:244])
        h = f.read(256 * ns)
    def field(start, width, i):
        return h[ns * start + i * width: ns * start + (i + 1) * width].decode('latin-1').strip()
    labels = [field(0, 16, i) for i in range(ns)]
    pmin = np.array([float(field(104, 8, i)) for i in range(ns)])
    pmax = np.array([float(field(112, 8, i)) for i in range(ns)])
    dmin = np.array([float(field(120, 8, i)) for i in range(ns)])
    dmax = np.array([float(field(128, 8, i)) for i in range(ns)])
    spr = [int(field(216, 8, i)) for i in range(ns)]
    raw = np.fromfile(path, dtype='<i2', offset=256 * (ns + 1)).reshape(records, sum(spr))
    out, at = [], 0
    for i in range(ns):
        if labels[i] != 'EDF Annotations':
            d = raw[:, at:at + spr[i]].reshape(-1).astype(np.float64)
            out.append(-(pmin[i] + (d - dmin[i]) * (pmax[i] - pmin[i]) / (dmax[i] - dmin[i])))
        at += spr[i]
    return out

args = json.load(open(sys.argv[1]))
rate = 250

# The table: read the file, build the matrix with its time column, write it.
def write_table():
    channels = read_edf(args['table'])
    n = len(channels[0])
    matrix = np.column_stack([np.floor(np.arange(n) * (1000.0 / rate))] + channels)
    np.savetxt(args['csv'], matrix, fmt='%d;' + ';'.join(['%.6g'] * len(channels)) + ';;;')

peak = []
def table():
    if peak:
        write_table()
        return
    before = megabytes('VmRSS:'); reset = reset_peak()
    write_table()
    peak.append(megabytes('VmHWM:') - before)
    print("  numpy %s; its table raised the peak resident memory by %.0f MB%s"
          % (np.__version__, peak[0], '' if reset else ' (peak not reset)'))

# The report: per period and channel the padded FFT, five masked inverse FFTs and the
# band sums; and the artefact search's window spectra.
eeg = read_edf(args['report'])
bands = [(8, 14), (14, 35), (4, 8), (0.5, 4), (35, 60)]
codes = ['PI', 'P', 'SP', '%', 'dom', 'sum', 'avg', 'amp', 'ampMax']
first_row = []
def report():
    first_row.clear()
    for p in range(3600 // 300):
        for x in eeg:
            row = band_row(x[p * 300 * rate:(p + 1) * 300 * rate], rate, bands, codes)
            if p == 0:
                first_row.extend(row)
# Untimed calls first on both sides, until one faults at most once (at most three): the
# timed ones are warm.
def warm_up(step):
    for _ in range(3):
        f0 = minor_faults()
        step()
        if minor_faults() - f0 <= 1:
            return

warm_up(report)
with open(args['row'], 'w') as f:
    json.dump(first_row, f)

hann_edge = lambda L: (1 - np.cos(2 * np.pi * np.arange(int(L)) / L)) / 2
L = 2 * rate * 20 / 100.0
w = np.ones(rate); e = hann_edge(L)[:int(L / 2)]
w[:len(e)] = e; w[rate - len(e):] = e[::-1]
w *= rate / (rate - L + hann_edge(L).sum())
# Every channel is as long as the first: the windows' places and the arrays they fill are
# made once. The sum over the whole two-sided spectrum of 256 bins is twice the inner bins
# of the one-sided one plus its two ends.
starts = np.floor(np.arange(0, len(eeg[0]) / rate, 0.2) * rate).astype(int)
starts = starts[starts + rate <= len(eeg[0])]
places = starts[:, None] + np.arange(rate)
win = np.empty(places.shape)
s = np.empty((len(starts), 129))
total, inner, ratio = np.empty(len(starts)), np.empty(len(starts)), np.empty(len(starts))
in_range = np.empty(len(starts))
def artefacts():
    for x in eeg:
        np.take(x, places, out=win)
        np.multiply(win, w, out=win)
        np.abs(np.fft.rfft(win, 256, axis=1), out=s)
        np.multiply(s, 2.0 / rate, out=s)
        np.sum(s[:, 1:128], axis=1, out=inner)
        np.multiply(inner, 2.0, out=total)
        np.add(total, s[:, 0], out=total)
        np.add(total, s[:, 128], out=total)
        totals = total.astype(int)
        np.sum(s[:, 5:14], axis=1, out=ratio)
        np.sum(s[:, 2:40], axis=1, out=in_range)
        np.divide(ratio, in_range, out=ratio)
warm_up(artefacts)

parts = {"table": table, "report": report, "artefacts": artefacts}
)PY";

QString numpyRowPath()
{
    return folder().filePath("numpy-row.json");
}

void writeArguments(std::ofstream& out)
{
    out << QJsonDocument(QJsonObject{{"table", tablePath()},
                                     {"report", reportPath()},
                                     {"csv", folder().filePath("numpy.csv")},
                                     {"row", numpyRowPath()}})
               .toJson()
               .toStdString();
}

// Our side's part of a step on the report's recording, warmed as the benchmark's.
template <typename Step>
PythonReference::Work reportPart()
{
    keepFreedMemory();
    QString error;
    EDFReaderLease reader = reportReader(error);
    if (!reader)
        qFatal("%s", qPrintable(error));
    auto step = std::make_shared<Step>(std::move(reader));
    warmUp(*step);
    return PythonReference::Work([step] { (*step)(); });
}

// What the contest does not time: the peak memory of both tables and the report's first
// period against numpy's.
void printBeside()
{
    const Measured& m = measured();
    if (m.tablePeakMb >= 0)
        std::printf("  our table raised the peak resident memory by %.0f MB%s\n", m.tablePeakMb,
                    m.peakReset ? "" : " (peak not reset)");
    QFile row(numpyRowPath());
    if (m.firstPeriodRow.isEmpty() || !row.open(QIODevice::ReadOnly))
        return;
    const QJsonArray expected = QJsonDocument::fromJson(row.readAll()).array();
    double worst = 0;
    for (int i = 0; i < expected.size() && i < m.firstPeriodRow.size(); ++i) {
        const double e = expected[i].toDouble();
        worst = std::max(worst, std::abs(m.firstPeriodRow[i] - e) / std::max(1.0, std::abs(e)));
    }
    std::printf("  first period, %lld values against numpy: largest relative difference %.1e\n",
                qlonglong(expected.size()), worst);
}

void contest()
{
    if (PythonReference::ourSideOf().empty() && !filesReady()) {
        std::printf("The recordings could not be written in %s\n",
                    qPrintable(folder().path()));
        return;
    }
    using PythonReference::Part;
    using PythonReference::Work;
    PythonReference::Contest numpy("bench_viewerexports", "numpy",
                                   std::string(SpectralReportReference) + TableAndReportScript,
                                   writeArguments);
    const auto process = PythonReference::Clock::Process;
    numpy.add(Part{"CSV table, 16 ch x 1 h, 14.4 M cells",
                   [] {
                       std::shared_ptr<FileExportData> file(FileExportData::Read(tablePath()));
                       return Work([file] {
                           const QString error = exportTable(file.get());
                           if (!error.isEmpty())
                               qFatal("%s", qPrintable(error));
                       });
                   },
                   {"table"}, process, 1, "table"});
    numpy.add(Part{"spectral report, 19 ch x 1 h, 12 periods", reportPart<SpectralReport>,
                   {"report"}, process, 1, "report"});
    numpy.add(Part{"artefact search, 19 ch x 1 h", reportPart<ArtefactSearch>, {"artefacts"},
                   process, 1, "search"});
    numpy.run(3);
    if (PythonReference::ourSideOf().empty()) {
        printBeside();
        QFile::remove(numpyRowPath());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, contest);
}
