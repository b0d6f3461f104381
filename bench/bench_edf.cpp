// Write and read throughput of the EDF handle layer for one hour of 64 channels
// at 1000 Hz (3600 records of 1 s, 461 MB as EDF+), then a contest of alternating rounds
// in fresh processes (this program again for ours, /usr/bin/python3 for theirs), in thread
// CPU time with the minor page faults on both sides (the file is in the page cache):
// writing the hour against numpy writing the same records as a raw int16 file, reading it
// into floats record by record and signal by signal against numpy streaming the EDF+ file
// into float32 record by record, reading into doubles record by record against numpy
// converting the raw file record by record, and against the ceiling of numpy reading the
// raw file whole and MNE (a peer) reading the EDF+ file whole.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "files/edf/EdfHandleLayer.h"

#include "PythonReference.h"

namespace {

constexpr int Channels = 64;
constexpr int Rate = 1000;
constexpr int Records = 3600;
constexpr double PhysMax = 2000;
constexpr std::int64_t FileBytes =
    std::int64_t(Channels + 2) * 256 + std::int64_t(Records) * (Channels * Rate * 2 + 120);

// The folder of the hour's files: the benchmark's own process makes it and names it to our
// side's processes of the contest, which read the same file (461 MB need not be written
// once more per round).
const char* const FolderVariable = "TARVEX_BENCH_EDF_FOLDER";

QDir folder()
{
    static const QString path = PythonReference::sharedFolder(FolderVariable, "bench_edf");
    return QDir(path);
}

QByteArray edfPath()
{
    return QFile::encodeName(folder().filePath("hour.edf"));
}

// The hour written by the contest's write part, apart from the one the reads read.
QByteArray writtenPath()
{
    return QFile::encodeName(folder().filePath("written.edf"));
}

// Ten seconds of a distinct sine per channel, cycled over the hour.
const std::vector<double>& pattern()
{
    static std::vector<double> values = [] {
        std::vector<double> v(std::size_t(Channels) * Rate * 10);
        for (int c = 0; c < Channels; ++c) {
            for (int i = 0; i < Rate * 10; ++i)
                v[std::size_t(c) * Rate * 10 + i] =
                    1500 * std::sin(2 * M_PI * (1 + c % 40) * i / Rate) + c;
        }
        return v;
    }();
    return values;
}

bool writeHour(const QByteArray& path)
{
    const int handle = edfh_open_write(path.constData(), EDFH_FILETYPE_EDFPLUS, Channels);
    if (handle < 0)
        return false;
    for (int c = 0; c < Channels; ++c) {
        edfh_set_samples_per_record(handle, c, Rate);
        edfh_set_physical_min(handle, c, -PhysMax);
        edfh_set_physical_max(handle, c, PhysMax);
        edfh_set_digital_min(handle, c, -32768);
        edfh_set_digital_max(handle, c, 32767);
        edfh_set_label(handle, c, qPrintable(QString("Ch%1").arg(c + 1)));
        edfh_set_unit(handle, c, "uV");
    }
    const std::vector<double>& data = pattern();
    for (int r = 0; r < Records; ++r) {
        for (int c = 0; c < Channels; ++c) {
            const double* record = data.data() + std::size_t(c) * Rate * 10 + (r % 10) * Rate;
            if (edfh_write_physical(handle, record) != 0)
                return false;
        }
        if (r % 60 == 0)
            edfh_write_annotation(handle, std::int64_t(r) * 10000, -1, "minute");
    }
    return edfh_close(handle) == 0;
}

void BM_EdfWriteHour(benchmark::State& state)
{
    for (auto _ : state) {
        if (!writeHour(edfPath()))
            state.SkipWithError("writing failed");
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_EdfWriteHour)->Unit(benchmark::kMillisecond)->Iterations(2);

bool hourWritten()
{
    return QFile::exists(folder().filePath("hour.edf")) || writeHour(edfPath());
}

// Opens the hour, lets body read from the handle, closes; false when it could not be opened.
template <typename Body>
bool readHourOnce(Body& body)
{
    static edf_hdr_struct header;
    if (edfh_open_read(edfPath().constData(), &header, EDFH_ANNOTATIONS_ALL) != 0)
        return false;
    benchmark::DoNotOptimize(body(header.handle));
    edfh_close(header.handle);
    return true;
}

// The same per iteration.
template <typename Body>
void readHour(benchmark::State& state, Body body)
{
    if (!hourWritten()) {
        state.SkipWithError("writing failed");
        return;
    }
    for (auto _ : state) {
        if (!readHourOnce(body)) {
            state.SkipWithError("opening failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}

int readSamples(int handle, int signal, int count, double* out)
{
    return edfh_read_physical(handle, signal, count, out);
}

// Floats come negated, as the recording reader serves them.
int readSamples(int handle, int signal, int count, float* out)
{
    return edfh_read_physical_float(handle, signal, count, out, -1.0);
}

// A viewer's access pattern: one second of every channel at a time.
template <typename Sample>
struct ByRecord
{
    double operator()(int handle)
    {
        double sum = 0;
        for (int r = 0; r < Records; ++r) {
            for (int c = 0; c < Channels; ++c) {
                readSamples(handle, c, Rate, buffer.data());
                sum += buffer[0];
            }
        }
        return sum;
    }
    std::vector<Sample> buffer = std::vector<Sample>(Rate);
};

template <typename Sample>
void BM_EdfReadHourByRecord(benchmark::State& state)
{
    readHour(state, ByRecord<Sample>());
}
BENCHMARK_TEMPLATE(BM_EdfReadHourByRecord, double)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_EdfReadHourByRecord, float)->Unit(benchmark::kMillisecond)->Iterations(2);

// An export's access pattern: each channel whole.
template <typename Sample>
struct BySignal
{
    double operator()(int handle)
    {
        double sum = 0;
        for (int c = 0; c < Channels; ++c) {
            readSamples(handle, c, int(buffer.size()), buffer.data());
            sum += buffer[0];
        }
        return sum;
    }
    std::vector<Sample> buffer = std::vector<Sample>(std::size_t(Records) * Rate);
};

template <typename Sample>
void BM_EdfReadHourBySignal(benchmark::State& state)
{
    readHour(state, BySignal<Sample>());
}
BENCHMARK_TEMPLATE(BM_EdfReadHourBySignal, double)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_EdfReadHourBySignal, float)->Unit(benchmark::kMillisecond)->Iterations(2);

// The reference's parts, each one pass over the hour. The numpy parts do the same work as
// the layer (convert every record, write; read, convert per record) on a headerless int16
// file, which the script writes once before any is timed; the raw read is plain I/O.
const char* const ReferenceScript = R"PY(
import os, sys
import numpy as np
folder, edf = open(sys.argv[1]).read().split('\n')[:2]
channels, rate, records = 64, 1000, 3600
raw = os.path.join(folder, 'hour.i16')
bit = 4000.0 / 65535.0
offset = 2000.0 / bit - 32767
t = np.arange(rate * 10) / rate
f = 1 + np.arange(channels) % 40
pattern = 1500 * np.sin(2 * np.pi * f[:, None] * t[None, :]) + np.arange(channels)[:, None]

def numpy_write():
    with open(raw, 'wb') as out:
        for r in range(records):
            s = (r % 10) * rate
            chunk = pattern[:, s:s + rate]
            np.clip(np.trunc(chunk / bit - offset), -32768, 32767).astype('<i2').tofile(out)

def numpy_read_raw():
    np.fromfile(raw, dtype='<i2').sum(dtype=np.int64)

def numpy_read():
    total = 0.0
    with open(raw, 'rb') as source:
        for r in range(records):
            chunk = np.fromfile(source, dtype='<i2', count=channels * rate)
            physical = (chunk.reshape(channels, rate) + offset) * bit
            total += physical[0, 0]

# Streaming, as a numpy user reads a file too big to hold at once: record by record into
# one reused int16 buffer, converted into one preallocated float32 array, the counterpart
# of the layer's reads into a caller's buffer.
record = channels * rate + 60
buffer = np.empty(record, dtype='<i2')
floats = np.empty((channels, rate), dtype=np.float32)
samples = buffer[:channels * rate].reshape(channels, rate)
shift, scale = np.float32(offset), np.float32(-bit)
def numpy_read_float32():
    total = 0.0
    with open(edf, 'rb', buffering=0) as source:
        source.seek((channels + 2) * 256)
        for r in range(records):
            source.readinto(buffer)
            np.copyto(floats, samples)
            np.add(floats, shift, out=floats)
            np.multiply(floats, scale, out=floats)
            total += floats[0, 0]

def mne_read():
    mne.io.read_raw_edf(edf, preload=True, verbose='ERROR').get_data()

import mne
print("Reference on this machine: numpy %s, MNE %s" % (np.__version__, mne.__version__))
parts = {"numpy write int16": numpy_write, "numpy read int16 whole": numpy_read_raw,
         "numpy read int16 by record": numpy_read,
         "numpy read EDF+ into float32 by record": numpy_read_float32,
         "MNE read EDF+ whole": mne_read}
if not os.path.exists(raw):
    numpy_write()
import atexit
atexit.register(lambda: os.path.exists(raw) and os.remove(raw))
)PY";

// The folder and the hour's path, one a line, for the script.
void writePaths(std::ofstream& out)
{
    out << folder().path().toStdString() << '\n' << edfPath().toStdString() << '\n';
}

// A pass of a reader over the hour, the hour written first when the process finds none.
template <typename Body>
PythonReference::Work readPass()
{
    hourWritten();
    auto body = std::make_shared<Body>();
    return PythonReference::Work([body] { readHourOnce(*body); });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, [] {
        // Our side's processes read the hour this process wrote.
        if (PythonReference::ourSideOf().empty() && !hourWritten()) {
            std::printf("The hour could not be written in %s\n", qPrintable(folder().path()));
            return;
        }
        PythonReference::Contest python("bench_edf", "Python", ReferenceScript, writePaths);
        const auto add = [&python](std::string label, std::function<PythonReference::Work()> prepare,
                                   std::vector<std::string> references) {
            python.add({std::move(label), std::move(prepare), std::move(references),
                        PythonReference::Clock::Thread, 1, "hour"});
        };
        add("write the hour as EDF+",
            [] { return PythonReference::Work([] { writeHour(writtenPath()); }); },
            {"numpy write int16"});
        add("read by record into floats", readPass<ByRecord<float>>,
            {"numpy read EDF+ into float32 by record"});
        add("read by signal into floats", readPass<BySignal<float>>,
            {"numpy read EDF+ into float32 by record", "numpy read int16 whole"});
        add("read by record into doubles", readPass<ByRecord<double>>,
            {"numpy read int16 by record"});
        add("read by signal into doubles", readPass<BySignal<double>>, {"MNE read EDF+ whole"});
        python.run();
        QFile::remove(QFile::decodeName(writtenPath()));
    });
}
