// Every recording device feeds its EDFWriter one block at a time on the GUI thread.
// Measures samples per second through the whole writer (cutting blocks into records,
// negation, conversion, file layer, annotations, close) for an hour-long EDF+ and BDF+
// recording of 8 channels at 250 Hz in blocks of 10 samples. Prints the time numpy
// needs to scale the same samples to 16-bit records and write them, record by record
// as a recorder must and the whole hour at once, and the ratios.

#include "files/edf/EDFWriter.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cmath>
#include <cstdio>
#include <string>
#include <fstream>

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

void writeRecording(benchmark::State& state)
{
    const bool bdf = state.range(0) != 0;
    const QString path = QDir::temp().filePath(bdf ? QStringLiteral("tarvex_bench_writer.bdf")
                                                   : QStringLiteral("tarvex_bench_writer.edf"));
    QList<QList<QList<float>>> blocks;
    for (int b = 0; b < 25; ++b)
        blocks.append(makeBlock(b));
    QList<QString> labels;
    for (int c = 0; c < Channels; ++c)
        labels.append(QStringLiteral("Ch%1").arg(c + 1));
    const int blockCount = Seconds * Rate / BlockSize;
    for (auto _ : state) {
        EDFWriter writer(path, labels, Rate, {{QStringLiteral("HP"), 0.5f}}, {});
        for (int b = 0; b < blockCount; ++b) {
            writer.writeData(blocks[b % blocks.size()]);
            // An operator's mark every minute.
            if (b % (60 * Rate / BlockSize) == 0)
                writer.addAnnotation(QStringLiteral("Mark"), b * BlockSize * 4, -1);
        }
        writer.close(true);
    }
    state.SetItemsProcessed(state.iterations() * qint64(blockCount) * BlockSize * Channels);
    state.SetLabel("samples (all channels) per second");
    QFile::remove(path);
}

BENCHMARK(writeRecording)->Name("EDFWriter/8ch 250Hz 1h EDF+")->Arg(0)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(writeRecording)->Name("EDFWriter/8ch 250Hz 1h BDF+")->Arg(1)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

const char* ReferenceScript = R"PY(
import os, sys, tempfile, time
import numpy as np
channels, rate, seconds = 8, 250, 3600
one = np.fromfile(sys.argv[1], dtype=np.float32).reshape(channels, rate)
out = os.path.join(tempfile.gettempdir(), 'tarvex_bench_writer_ref.edf')
bit = 4000.0 / 65535
hour = np.tile(one, (1, seconds))

def by_record():
    with open(out, 'wb') as f:
        f.write(b' ' * 256 * (channels + 2))
        for s in range(seconds):
            d = np.clip(np.trunc(-one / bit - 0.5), -32768, 32767).astype('<i2')
            f.write(d.tobytes())
            f.write(b'\0' * 240)

def whole_hour():
    with open(out, 'wb') as f:
        f.write(b' ' * 256 * (channels + 2))
        d = np.clip(np.trunc(-hour / bit - 0.5), -32768, 32767).astype('<i2')
        records = d.reshape(channels, seconds, rate).transpose(1, 0, 2).reshape(seconds, -1)
        tal = np.zeros((seconds, 120), dtype='<i2')
        np.hstack([records, tal]).tofile(f)

n = channels * rate * seconds
print("Reference on this machine: numpy %s, 16-bit records of the same samples, best of 3" % np.__version__)
for name, fn in (("record by record", by_record), ("whole hour at once", whole_hour)):
    best = None
    for _ in range(3):
        t0 = time.perf_counter()
        fn()
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    print("  numpy write of 1 h, 8 ch, %-20s %8.1f ms  %6.1f M samples/s"
          % (name, best * 1e3, n / best / 1e6))
    print("@%s %.9g" % (name.replace(' ', '_'), best))
os.remove(out)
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
    return PythonReference::main(argc, argv, [] {
        const PythonReference::Timings numpy =
            PythonReference::runCapturing("bench_writer", ReferenceScript, writeData);
        std::printf("Ratios (time; below 1 is faster):\n");
        for (const char* key : {"record_by_record", "whole_hour_at_once"}) {
            PythonReference::printRatio(std::string("EDF+ writer to numpy, ") + key,
                                        "EDFWriter/8ch 250Hz 1h EDF+/0/iterations:3", numpy,
                                        key);
            PythonReference::printRatio(std::string("BDF+ writer to numpy, ") + key,
                                        "EDFWriter/8ch 250Hz 1h BDF+/1/iterations:3", numpy,
                                        key);
        }
    });
}
