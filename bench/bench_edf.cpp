// Write and read throughput of the EDF handle layer for one hour of 64 channels
// at 1000 Hz (3600 records of 1 s, 461 MB as EDF+), next to the same amount of
// data written and read as a raw int16 file by numpy (the ceiling), the EDF+ file read
// into float32 by numpy streaming record by record, and the EDF+ file read by MNE (a
// peer), all through /usr/bin/python3 in the same run, in thread CPU time on both sides
// (the file is in the page cache); the ratios follow.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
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

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::tempPath() + "/bench_edf-XXXXXX");
    return dir;
}

QByteArray edfPath()
{
    return QFile::encodeName(folder().filePath("hour.edf"));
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

bool writeHour()
{
    const int handle = edfh_open_write(edfPath().constData(), EDFH_FILETYPE_EDFPLUS, Channels);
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
        if (!writeHour())
            state.SkipWithError("writing failed");
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_EdfWriteHour)->Unit(benchmark::kMillisecond)->Iterations(2);

// Opens the hour, lets body read from the handle, closes; repeated per iteration.
template <typename Body>
void readHour(benchmark::State& state, Body body)
{
    if (!QFile::exists(folder().filePath("hour.edf")))
        writeHour();
    static edf_hdr_struct header;
    for (auto _ : state) {
        if (edfh_open_read(edfPath().constData(), &header, EDFH_ANNOTATIONS_ALL) != 0) {
            state.SkipWithError("opening failed");
            break;
        }
        benchmark::DoNotOptimize(body(header.handle));
        edfh_close(header.handle);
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
void BM_EdfReadHourByRecord(benchmark::State& state)
{
    std::vector<Sample> buffer(Rate);
    readHour(state, [&buffer](int handle) {
        double sum = 0;
        for (int r = 0; r < Records; ++r) {
            for (int c = 0; c < Channels; ++c) {
                readSamples(handle, c, Rate, buffer.data());
                sum += buffer[0];
            }
        }
        return sum;
    });
}
BENCHMARK_TEMPLATE(BM_EdfReadHourByRecord, double)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_EdfReadHourByRecord, float)->Unit(benchmark::kMillisecond)->Iterations(2);

// An export's access pattern: each channel whole.
template <typename Sample>
void BM_EdfReadHourBySignal(benchmark::State& state)
{
    std::vector<Sample> buffer(std::size_t(Records) * Rate);
    readHour(state, [&buffer](int handle) {
        double sum = 0;
        for (int c = 0; c < Channels; ++c) {
            readSamples(handle, c, int(buffer.size()), buffer.data());
            sum += buffer[0];
        }
        return sum;
    });
}
BENCHMARK_TEMPLATE(BM_EdfReadHourBySignal, double)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_EdfReadHourBySignal, float)->Unit(benchmark::kMillisecond)->Iterations(2);

// The Python side times itself and prints its seconds and the minor page faults of its
// process over the same span. The numpy rows
// do the same work as the layer (convert every record, write; read, convert per
// record) on a headerless int16 file; the raw read row is plain I/O.
const char* const PythonScript = R"PY(
import resource, sys, time
import numpy as np
what, folder, edf = sys.argv[1], sys.argv[2], sys.argv[3]
def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt
channels, rate, records = 64, 1000, 3600
raw = folder + '/hour.i16'
bit = 4000.0 / 65535.0
offset = 2000.0 / bit - 32767
if what == 'numpy-write':
    t = np.arange(rate * 10) / rate
    f = 1 + np.arange(channels) % 40
    pattern = 1500 * np.sin(2 * np.pi * f[:, None] * t[None, :]) + np.arange(channels)[:, None]
    start, start_faults = time.thread_time(), faults()
    with open(raw, 'wb') as out:
        for r in range(records):
            s = (r % 10) * rate
            chunk = pattern[:, s:s + rate]
            np.clip(np.trunc(chunk / bit - offset), -32768, 32767).astype('<i2').tofile(out)
    print(time.thread_time() - start, faults() - start_faults)
elif what == 'numpy-read-raw':
    start, start_faults = time.thread_time(), faults()
    np.fromfile(raw, dtype='<i2').sum(dtype=np.int64)
    print(time.thread_time() - start, faults() - start_faults)
elif what == 'numpy-read':
    start, start_faults = time.thread_time(), faults()
    total = 0.0
    with open(raw, 'rb') as source:
        for r in range(records):
            chunk = np.fromfile(source, dtype='<i2', count=channels * rate)
            physical = (chunk.reshape(channels, rate) + offset) * bit
            total += physical[0, 0]
    print(time.thread_time() - start, faults() - start_faults)
elif what == 'numpy-read-float32':
    # Streaming, as a numpy user reads a file too big to hold at once: record by record
    # into one reused int16 buffer, converted into one preallocated float32 array, the
    # counterpart of the layer's reads into a caller's buffer.
    start, start_faults = time.thread_time(), faults()
    record = channels * rate + 60
    buffer = np.empty(record, dtype='<i2')
    out = np.empty((channels, rate), dtype=np.float32)
    samples = buffer[:channels * rate].reshape(channels, rate)
    shift, scale = np.float32(offset), np.float32(-bit)
    total = 0.0
    with open(edf, 'rb', buffering=0) as source:
        source.seek((channels + 2) * 256)
        for r in range(records):
            source.readinto(buffer)
            np.copyto(out, samples)
            out += shift
            out *= scale
            total += out[0, 0]
    print(time.thread_time() - start, faults() - start_faults)
elif what == 'mne-read':
    import mne
    start, start_faults = time.thread_time(), faults()
    mne.io.read_raw_edf(edf, preload=True, verbose='ERROR').get_data()
    print(time.thread_time() - start, faults() - start_faults)
)PY";

void pythonReference(benchmark::State& state, const char* what)
{
    if (!QFile::exists(folder().filePath("hour.edf")))
        writeHour();
    for (auto _ : state) {
        QProcess python;
        python.start("/usr/bin/python3", {"-c", PythonScript, what, folder().path(),
                                          QString::fromLocal8Bit(edfPath())});
        bool ok = false;
        const QList<QByteArray> words = python.waitForFinished(600000)
                                            ? python.readAllStandardOutput().trimmed().split(' ')
                                            : QList<QByteArray>();
        const double seconds = words.size() == 2 ? words[0].toDouble(&ok) : 0;
        if (!ok) {
            state.SkipWithError("python3 with numpy/mne not available");
            break;
        }
        state.SetIterationTime(seconds);
        // The column of faults counts this process; the script's own are these.
        state.counters["python_faults"] = words[1].toDouble();
    }
    const std::int64_t bytes = std::string_view(what) == "mne-read"
                                       || std::string_view(what) == "numpy-read-float32"
                                   ? FileBytes
                                   : std::int64_t(Channels) * Rate * Records * 2;
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK_CAPTURE(pythonReference, numpy_write_raw_int16, "numpy-write")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(pythonReference, numpy_read_raw_int16, "numpy-read-raw")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(pythonReference, numpy_read_int16_to_physical_by_record, "numpy-read")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(pythonReference, numpy_read_edf_to_float32, "numpy-read-float32")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(pythonReference, mne_read_edf, "mne-read")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, [] {
        // The references ran as benchmarks of this run.
        const auto& m = PythonReference::measured();
        PythonReference::Timings numpy;
        for (const char* name : {"numpy_write_raw_int16", "numpy_read_edf_to_float32",
                                 "numpy_read_int16_to_physical_by_record"}) {
            const auto found = m.find(std::string("pythonReference/") + name
                                      + "/iterations:2/manual_time");
            if (found != m.end())
                numpy[name] = found->second;
        }
        std::printf("Ratios (time; below 1 is faster):\n");
        PythonReference::printRatio("write, to numpy writing int16", "BM_EdfWriteHour/iterations:2",
                                    numpy, "numpy_write_raw_int16");
        PythonReference::printRatio("read by record into floats, to numpy float32",
                                    "BM_EdfReadHourByRecord<float>/iterations:2", numpy,
                                    "numpy_read_edf_to_float32");
        PythonReference::printRatio("read by signal into floats, to numpy float32",
                                    "BM_EdfReadHourBySignal<float>/iterations:2", numpy,
                                    "numpy_read_edf_to_float32");
        PythonReference::printRatio("read by record into doubles, to numpy by record",
                                    "BM_EdfReadHourByRecord<double>/iterations:2", numpy,
                                    "numpy_read_int16_to_physical_by_record");
    });
}
