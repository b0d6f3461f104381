// Every recording device feeds its EDFWriter one block at a time on the GUI thread.
// Measures samples per second through the whole writer (cutting blocks into records,
// negation, conversion, file layer, annotations, close) for an hour-long EDF+ and BDF+
// recording of 8 channels at 250 Hz in blocks of 10 samples. Prints the time numpy
// needs to scale the same samples to records of the same width (16-bit for EDF+, 24-bit
// for BDF+) and write them, record by record as a recorder must and the whole hour at
// once, in thread CPU time, and the ratios, from a contest of alternating rounds in fresh
// processes.

#include "files/edf/EDFWriter.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int Channels = 8;
constexpr int Rate = 250;
constexpr int BlockSize = 10;
constexpr int Seconds = 3600;

QList<QList<float>> makeBlock(int index)
{
    QList<QList<float>> block(Channels);
    for (int c = 0; c < Channels; ++c) {
        block[c].resize(BlockSize);
        for (int i = 0; i < BlockSize; ++i)
            block[c][i] = float(50 * std::sin(0.01 * (index * BlockSize + i) + c));
    }
    return block;
}

// An hour of the blocks through a writer, with an operator's mark every minute.
struct HourWriter
{
    explicit HourWriter(bool bdf)
        : path(QDir::temp().filePath(bdf ? QStringLiteral("tarvex_bench_writer_%1.bdf")
                                         : QStringLiteral("tarvex_bench_writer_%1.edf"))
                   .arg(QCoreApplication::applicationPid()))
    {
        for (int b = 0; b < 25; ++b)
            blocks.append(makeBlock(b));
        for (int c = 0; c < Channels; ++c)
            labels.append(QStringLiteral("Ch%1").arg(c + 1));
    }
    ~HourWriter() { QFile::remove(path); }

    void write()
    {
        EDFWriter writer(path, labels, Rate, {{QStringLiteral("HP"), 0.5f}}, {});
        for (int b = 0; b < BlockCount; ++b) {
            writer.writeData(blocks[b % blocks.size()]);
            if (b % (60 * Rate / BlockSize) == 0)
                writer.addAnnotation(QStringLiteral("Mark"), b * BlockSize * 4, -1);
        }
        writer.close(true);
    }

    static constexpr int BlockCount = Seconds * Rate / BlockSize;
    QString path;
    QList<QList<QList<float>>> blocks;
    QList<QString> labels;
};

void writeRecording(benchmark::State& state)
{
    HourWriter hour(state.range(0) != 0);
    for (auto _ : state)
        hour.write();
    state.SetItemsProcessed(state.iterations() * qint64(HourWriter::BlockCount) * BlockSize
                            * Channels);
    state.SetLabel("samples (all channels) per second");
}

BENCHMARK(writeRecording)->Name("EDFWriter/8ch 250Hz 1h EDF+")->Arg(0)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(writeRecording)->Name("EDFWriter/8ch 250Hz 1h BDF+")->Arg(1)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

const char* ReferenceScript = R"PY(
import os, sys, tempfile
import numpy as np
channels, rate, seconds = 8, 250, 3600
one = np.fromfile(sys.argv[1], dtype=np.float32).reshape(channels, rate)
out = os.path.join(tempfile.gettempdir(), 'tarvex_bench_writer_ref_%d' % os.getpid())
hour = np.tile(one, (1, seconds))

# 16-bit records for EDF+, 24-bit little-endian records (the low three bytes of each
# int32) for BDF+, the same annotation space after each record.
formats = {'edf': (2, 4000.0 / 65535, 32768), 'bdf': (3, 4000.0 / 16777215, 8388608)}

def digital(x, kind):
    width, bit, top = formats[kind]
    d = np.clip(np.trunc(-x / bit - 0.5), -top, top - 1).astype('<i4')
    if width == 2:
        return d.astype('<i2')
    return d.view(np.uint8).reshape(d.shape + (4,))[..., :3]

def by_record(kind):
    def run():
        with open(out, 'wb') as f:
            f.write(b' ' * 256 * (channels + 2))
            for s in range(seconds):
                f.write(digital(one, kind).tobytes())
                f.write(b'\0' * 240)
    return run

def whole_hour(kind):
    def run():
        with open(out, 'wb') as f:
            f.write(b' ' * 256 * (channels + 2))
            d = digital(hour, kind)
            records = d.reshape(channels, seconds, -1).transpose(1, 0, 2).reshape(seconds, -1)
            records = records.view(np.uint8).reshape(seconds, -1)
            np.hstack([records, np.zeros((seconds, 240), dtype=np.uint8)]).tofile(f)
    return run

print("Reference on this machine: numpy %s, the same samples as 16-bit (EDF+) and 24-bit "
      "(BDF+) records" % np.__version__)
parts = {}
for kind in ('edf', 'bdf'):
    parts[kind + " record by record"] = by_record(kind)
    parts[kind + " whole hour at once"] = whole_hour(kind)
import atexit
atexit.register(lambda: os.path.exists(out) and os.remove(out))
)PY";

void writeData(std::ofstream& out)
{
    // One second of the stream, channel after channel; the script repeats it for an hour.
    for (int c = 0; c < Channels; ++c)
        for (int b = 0; b < Rate / BlockSize; ++b) {
            const QList<float> samples = makeBlock(b)[c];
            out.write(reinterpret_cast<const char*>(samples.constData()),
                      std::streamsize(samples.size() * sizeof(float)));
        }
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, [] {
        PythonReference::Contest numpy("bench_writer", "numpy", ReferenceScript, writeData);
        for (const bool bdf : {false, true}) {
            const std::string kind = bdf ? "bdf" : "edf";
            numpy.add({(bdf ? "BDF+" : "EDF+") + std::string(" writer, 1 h of 8 ch at 250 Hz"),
                       [bdf] {
                           auto hour = std::make_shared<HourWriter>(bdf);
                           return PythonReference::Work([hour] { hour->write(); });
                       },
                       {kind + " record by record", kind + " whole hour at once"}});
        }
        numpy.run();
    });
}
