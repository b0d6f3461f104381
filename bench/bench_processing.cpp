// The live road per connected device: every block runs through the device processor
// (filters, grab buffers, spectra, rhythm shares, quality, meta indices, user indices)
// and, while recording, into the ".edf" file and the ".zmd" table. Measures blocks per
// second for 1, 8 and 24 EEG devices of 8 channels at 250 Hz in the generator's 50 ms
// blocks, and the CPU seconds one device-second of samples costs. Prints the share of one
// core that 24 devices take, and the time scipy needs for the filters, spectra and band
// shares of a second of 24 devices, device by device and batched across them, against
// ours, from a contest of alternating rounds in fresh processes.

#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/GeneratorVirtualDevice.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Channels = 8;
constexpr int Rate = 250;
// The generator delivers 12 or 13 samples per 50 ms tick at 250 Hz.
constexpr int BlocksInRing = 80;

const QStringList ChannelNames = {"O1", "T3", "Fp1", "Fp2", "T4", "O2", "C3", "C4"};

// Four seconds of the generator's cosines with noise and mains hum, in tick-sized blocks.
QList<QList<QList<float>>> makeBlocks(GeneratorVirtualDevice& generator)
{
    QList<QList<QList<float>>> blocks;
    for (int b = 0; b < BlocksInRing; ++b)
        blocks.append(generator.nextBlock(b % 2 ? 13 : 12));
    return blocks;
}

struct Rig
{
    QTemporaryDir folder;
    std::vector<std::unique_ptr<GeneratorVirtualDevice>> devices;
    std::vector<std::unique_ptr<DeviceProcessor>> processors;
    QList<QList<QList<float>>> blocks;

    Rig(int count, bool record)
    {
        for (int d = 0; d < count; ++d) {
            auto device = std::make_unique<GeneratorVirtualDevice>();
            device->setSettings(Rate, 8 + d % 5, 1.5, 40, ChannelNames,
                                GeneratorVirtualDevice::Sine, 0, 6, 15);
            auto processor = std::make_unique<DeviceProcessor>(device.get(), folder.path());
            if (record)
                processor->startRecord(folder.filePath(QString("Generator%1.edf").arg(d)));
            if (d == 0)
                blocks = makeBlocks(*device);
            devices.push_back(std::move(device));
            processors.push_back(std::move(processor));
        }
    }
    ~Rig()
    {
        for (auto& processor : processors)
            processor->stopRecord();
    }
};

// One second of samples through every processor, block by block.
void oneSecond(Rig& rig, int& next)
{
    for (int b = 0; b < 20; ++b) {
        const QList<QList<float>>& block = rig.blocks[next];
        for (auto& processor : rig.processors)
            processor->processSamples(block);
        next = (next + 1) % BlocksInRing;
    }
}

void liveRoad(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool record = state.range(1) != 0;
    Rig rig(count, record);
    qint64 samples = 0;
    int next = 0;
    for (auto _ : state) {
        const QList<QList<float>>& block = rig.blocks[next];
        for (auto& processor : rig.processors)
            processor->processSamples(block);
        samples += block.first().size();
        next = (next + 1) % BlocksInRing;
    }
    const double deviceSeconds = double(samples) / Rate * count;
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["device_s_per_cpu_s"] = benchmark::Counter(deviceSeconds,
                                                              benchmark::Counter::kIsRate);
    state.counters["cpu_s_per_device_s"] = benchmark::Counter(
        deviceSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(liveRoad)
    ->ArgNames({"devices", "record"})
    ->ArgsProduct({{1, 8, 24}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// scipy on one device-second: the live filter chain block by block (state carried) into
// a 4 s history, and five spectra of it with a Hann taper (one per 0.2 s step) with the
// shares of the standard rhythm bands, as the device processor does; arrays made once
// and reused where numpy allows. Once per device, and once batched across all 24
// devices as a numpy user would run them (the time given per device-second).
const char* ReferenceScript = R"PY(
import sys
import numpy as np
import scipy
from scipy import signal

data = np.fromfile(sys.argv[1], dtype=np.float32).reshape(8, -1).astype(np.float64)
rate, devices, length = 250, 24, 1000
hp2 = signal.butter(2, 2, 'high', fs=rate, output='sos')
lp2 = signal.butter(2, 40, 'low', fs=rate, output='sos')
w = 2 * np.pi * 50 / rate
r = 1 - 3 * 1.1 / rate
notch2 = np.array([[1, -2 * np.cos(w), 1, 1, -2 * r * np.cos(w), r * r]])
sos = np.vstack([hp2, hp2, lp2, lp2, notch2])
window = np.hanning(length)
freqs = np.fft.rfftfreq(length, 1.0 / rate)
# Alpha, beta, gamma, delta and theta, as the rhythm table bounds them.
bands = [(np.searchsorted(freqs, lo), np.searchsorted(freqs, hi, side='right'))
         for lo, hi in ((8, 14), (14, 35), (35, 50), (0.5, 4), (4, 8))]

class Road:
    def __init__(self, x):
        rows = x.shape[0]
        self.x = x
        self.zi = np.zeros((sos.shape[0], rows, 2))
        self.history = np.zeros((rows, length))
        self.tapered = np.empty((rows, length))
        self.power = np.empty((rows, length // 2 + 1))
        self.total = np.empty(rows)
        self.shares = np.empty((rows, len(bands)))

    def second(self):
        start = 0
        for b in range(20):
            n = 13 if b % 2 else 12
            y, self.zi = signal.sosfilt(sos, self.x[:, start:start + n], axis=-1, zi=self.zi)
            start += n
            self.history[:, :-n] = self.history[:, n:]
            self.history[:, -n:] = y
            if b % 4 == 3:
                np.multiply(self.history, window, out=self.tapered)
                np.abs(np.fft.rfft(self.tapered, axis=-1), out=self.power)
                np.square(self.power, out=self.power)
                np.sum(self.power, axis=-1, out=self.total)
                for i, (lo, hi) in enumerate(bands):
                    np.sum(self.power[:, lo:hi], axis=-1, out=self.shares[:, i])
                self.shares /= self.total[:, None]

devices_one_by_one = [Road(data) for _ in range(devices)]
batched = Road(np.tile(data, (devices, 1)))
def one_by_one():
    for road in devices_one_by_one:
        road.second()
print("Reference on this machine: scipy %s sosfilt + numpy rfft and band shares"
      % scipy.__version__)
parts = {"device by device": one_by_one, "24 devices batched in one array": batched.second}
)PY";

void writeSignal(std::ofstream& out)
{
    GeneratorVirtualDevice generator;
    generator.setSettings(Rate, 8, 1.5, 40, ChannelNames, GeneratorVirtualDevice::Sine, 0, 6, 15);
    const QList<QList<float>> second = generator.nextBlock(Rate);
    for (const QList<float>& channel : second)
        out.write(reinterpret_cast<const char*>(channel.constData()),
                  std::streamsize(channel.size() * sizeof(float)));
}

}

// The formula indices evaluate in a script engine, which wants an application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, [] {
        // One iteration hands every device one block of 12.5 samples on average.
        const double deviceSecondsPerIteration = 24 * 12.5 / Rate;
        for (int record = 0; record <= 1; ++record) {
            const std::string name = "liveRoad/devices:24/record:" + std::to_string(record);
            const auto ours = PythonReference::measured().find(name);
            if (ours != PythonReference::measured().end())
                std::printf("24 devices x 8 ch x 250 Hz%s: %.2f %% of one core\n",
                            record ? ", recording" : "",
                            24 * ours->second / deviceSecondsPerIteration * 100);
        }
        PythonReference::Contest scipy("bench_processing", "scipy", ReferenceScript, writeSignal);
        for (const bool record : {false, true}) {
            scipy.add({std::string("a second of 24 devices") + (record ? ", recording" : ""),
                       [record] {
                           auto rig = std::make_shared<Rig>(24, record);
                           auto next = std::make_shared<int>(0);
                           return PythonReference::Work([rig, next] { oneSecond(*rig, *next); });
                       },
                       {"device by device", "24 devices batched in one array"},
                       PythonReference::Clock::Thread,
                       24,
                       "device-second"});
        }
        scipy.run();
    });
}
