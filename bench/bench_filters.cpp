// Filter chains of the live devices: every channel of every connected device runs
// through them, sample by sample. Prints scipy's time on the same data and the ratios, from
// a contest of alternating rounds in fresh processes.
// The live chain runs as the devices run it, in one filter bank per device (all
// channels per sample), and one filter object per channel for comparison.

#include "signal/filters/ButterworthFilter.h"
#include "signal/filters/CFIRFilter.h"
#include "signal/filters/FilterBank.h"
#include "signal/filters/NotchFilter.h"
#include "signal/filters/NotchFilter2.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace {

// Runs two filter chains, one of them in two layouts, over six sizes: three channel counts at two
// rates. BankRun and ChainRun have the same shape, a constructor that builds signal and filters
// and a once() that filters one second, so runFilters() can time either under Google Benchmark and
// filterPart() can enter either in the contest. The script filters the signals written by
// writeSignals(), finding them by position, so both sides must loop over rates outside and channel
// counts inside.
const int ChannelCounts[] = {8, 32, 64};
const int Rates[] = {250, 1000};

// One second of EEG-like signal per channel: rhythm, mains hum, drift and noise.
std::vector<QList<float>> makeSignal(int channels, int rate)
{
    // The seed depends on the size alone, 42 + 56 + 250 = 348 for 8 channels at 250 Hz, so every
    // call for one size returns identical samples and the script's file matches what the C++
    // filters get.
    std::mt19937 random(42u + unsigned(channels) * 7u + unsigned(rate));
    std::normal_distribution<float> noise(0.0f, 5.0f);
    std::vector<QList<float>> data(channels, QList<float>(rate));
    for (int c = 0; c < channels; ++c) {
        for (int n = 0; n < rate; ++n) {
            const double t = double(n) / rate;
            // The parts give each filter something to remove: the offset of 100 and the 0.2 Hz
            // drift lie below the 1 Hz high-pass, and the 50 Hz hum sits on the notch. Adding c
            // shifts the rhythm's phase per channel.
            data[c][n] = float(20 * std::sin(2 * M_PI * 10 * t + c) + 8 * std::sin(2 * M_PI * 50 * t)
                               + 30 * std::sin(2 * M_PI * 0.2 * t) + 100) + noise(random);
        }
    }
    return data;
}

using Chain = std::vector<std::unique_ptr<AbstractFilter>>;

// The live chain: two order-2 high-passes at 1 Hz, the 50 Hz notch, two order-2
// low-passes at 40 Hz.
Chain liveChain(float rate)
{
    Chain chain;
    chain.push_back(std::make_unique<CFIRFilter>(1, 1.0f, 2, rate, 1));
    chain.push_back(std::make_unique<CFIRFilter>(1, 1.0f, 2, rate, 1));
    // The script models this notch with pole radius 1 - 3 * 1.1 / rate, 0.9868 at 250 Hz, so a new
    // width has to be entered there as well.
    chain.push_back(std::make_unique<NotchFilter2>(rate, 50.0f, 1.1f));
    chain.push_back(std::make_unique<CFIRFilter>(0, 40.0f, 2, rate, 0));
    chain.push_back(std::make_unique<CFIRFilter>(0, 40.0f, 2, rate, 0));
    return chain;
}

// The montage chain: 4th-order Butterworth high-pass and low-pass, normalised notch.
Chain montageChain(float rate)
{
    Chain chain;
    chain.push_back(std::make_unique<ButterworthFilter>(AbstractFilter::HighPass, 4, rate, 1, 1));
    // The script's version of this notch carries a factor k that makes its gain at 0 Hz exactly 1,
    // about 0.988 at 250 Hz; its live notch has no such factor.
    chain.push_back(std::make_unique<NotchFilter>(rate, 50.0f, 1.0f));
    chain.push_back(std::make_unique<ButterworthFilter>(AbstractFilter::LowPass, 4, rate, 40, 40));
    return chain;
}

// The live chain's sections in one bank for all channels; once() filters one second of
// every channel, as blocks arrive live.
struct BankRun
{
    BankRun(int channels, int rate)
        : rate(rate), input(makeSignal(channels, rate)), output(input), pointers(channels)
    {
        std::vector<FilterBank::Chain> chains(channels);
        for (int c = 0; c < channels; ++c) {
            // Same arguments and order as liveChain(), with hp and lp each appended twice for
            // their two stages. The two must stay in step, or the bank and the per-channel layout
            // would be compared on different filters.
            CFIRFilter hp(1, 1.0f, 2, float(rate), 1);
            CFIRFilter lp(0, 40.0f, 2, float(rate), 0);
            NotchFilter2 notch(float(rate), 50.0f, 1.1f);
            hp.appendSections(chains[c]);
            hp.appendSections(chains[c]);
            notch.appendSections(chains[c]);
            lp.appendSections(chains[c]);
            lp.appendSections(chains[c]);
        }
        bank.configure(chains);
        // output starts as a copy of input that shares its buffers; the non-const data() detaches
        // each list, so filtering in place cannot reach input. The pointers hold only while the
        // output lists keep these buffers.
        for (int c = 0; c < channels; ++c)
            pointers[c] = output[c].data();
    }

    void once()
    {
        // The bank overwrites its buffers, so each call restores the input first; otherwise it
        // would filter the previous result again. This copy is part of the measured time.
        for (std::size_t c = 0; c < pointers.size(); ++c)
            std::copy(input[c].cbegin(), input[c].cend(), pointers[c]);
        // rate doubles as the number of samples per channel, since a block is one second long.
        bank.process(pointers.data(), rate);
        benchmark::ClobberMemory();
    }

    int rate;
    std::vector<QList<float>> input;
    std::vector<QList<float>> output;
    std::vector<float*> pointers;
    FilterBank bank;
};

// One filter chain per channel.
template <Chain (*Make)(float)>
struct ChainRun
{
    ChainRun(int channels, int rate)
        : input(makeSignal(channels, rate)), output(channels, QList<float>(rate))
    {
        for (int c = 0; c < channels; ++c)
            chains.push_back(Make(float(rate)));
    }

    void once()
    {
        for (std::size_t c = 0; c < chains.size(); ++c) {
            // Copying a QList only shares its buffer, so this is cheap, and a write through the
            // pointer would detach the copy and leave input intact.
            QList<float> in = input[c];
            // The first filter moves the signal from in to output[c] and the rest work in place
            // there, so no restoring copy is needed. front() requires a chain with at least one
            // filter.
            chains[c].front()->Process(&in, &output[c], -1);
            for (std::size_t f = 1; f < chains[c].size(); ++f)
                chains[c][f]->Process(output[c], -1);
        }
        benchmark::ClobberMemory();
    }

    std::vector<QList<float>> input;
    std::vector<QList<float>> output;
    std::vector<Chain> chains;
};

// Building the Run before the loop keeps signal generation and filter design out of the timing.
// range(0) and range(1) follow the order of Args() in chainArguments().
template <typename Run>
void runFilters(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const int rate = int(state.range(1));
    Run run(channels, rate);
    for (auto _ : state)
        run.once();
    state.SetItemsProcessed(state.iterations() * channels * rate);
    // One iteration is one second of signal on all channels, so this rate tells how many times
    // faster than real time the chain runs: 50 microseconds per iteration gives 20,000.
    state.counters["signal_s_per_s"] = benchmark::Counter(double(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}

void chainArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"channels", "rate"});
    for (int rate : Rates) {
        for (int channels : ChannelCounts)
            b->Args({channels, rate});
    }
}

BENCHMARK(runFilters<BankRun>)
    ->Name("LiveChainBank")->Apply(chainArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(runFilters<ChainRun<liveChain>>)
    ->Name("LiveChain")->Apply(chainArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(runFilters<ChainRun<montageChain>>)
    ->Name("MontageChain")->Apply(chainArguments)->Unit(benchmark::kMicrosecond);

// scipy runs the same chains (as second-order sections, in double) on the same signal.
const char* ReferenceScript = R"PY(
import sys
import numpy as np
import scipy
from scipy import signal

path = sys.argv[1]
data = np.fromfile(path, dtype=np.float32)
pos = 0
print("Reference on this machine: scipy %s sosfilt, double, whole 1 s blocks"
      % scipy.__version__)
parts = {}
def filtering(sos, x):
    zi = np.zeros((sos.shape[0], x.shape[0], 2))
    return lambda: signal.sosfilt(sos, x, axis=-1, zi=zi)
for rate in (250, 1000):
    for channels in (8, 32, 64):
        x = data[pos:pos + channels * rate].reshape(channels, rate)
        pos += channels * rate
        hp2 = signal.butter(2, 1, 'high', fs=rate, output='sos')
        lp2 = signal.butter(2, 40, 'low', fs=rate, output='sos')
        w = 2 * np.pi * 50 / rate
        r = 1 - 3 * 1.1 / rate
        notch2 = np.array([[1, -2 * np.cos(w), 1, 1, -2 * r * np.cos(w), r * r]])
        live = np.vstack([hp2, hp2, notch2, lp2, lp2])
        r1 = 1 - 3 * 1.0 / rate
        k = (1 - 2 * r1 * np.cos(w) + r1 * r1) / (2 - 2 * np.cos(w))
        notch = np.array([[k, -2 * k * np.cos(w), k, 1, -2 * r1 * np.cos(w), r1 * r1]])
        montage = np.vstack([signal.butter(4, 1, 'high', fs=rate, output='sos'), notch,
                             signal.butter(4, 40, 'low', fs=rate, output='sos')])
        for name, sos in (("LiveChain", live), ("MontageChain", montage)):
            parts["%s/channels:%d/rate:%d" % (name, channels, rate)] = filtering(sos, x)
)PY";

// The script advances by channels * rate floats per size: the first block takes 8 * 250 = 2000
// values, so the 32-channel one starts at 2000. Reordering either loop would pair sizes with the
// wrong samples.
void writeSignals(std::ofstream& data)
{
    for (int rate : Rates) {
        for (int channels : ChannelCounts) {
            for (const QList<float>& channel : makeSignal(channels, rate))
                data.write(reinterpret_cast<const char*>(channel.constData()),
                           std::streamsize(channel.size() * sizeof(float)));
        }
    }
}

template <typename Run>
PythonReference::Part filterPart(const std::string& label, int channels, int rate,
                                 const std::string& reference)
{
    return {label,
            [channels, rate] {
                // The Run is built when the factory is called, not when the part is added, and the
                // shared pointer keeps it, with the buffers BankRun points into, alive for the
                // Work.
                auto run = std::make_shared<Run>(channels, rate);
                return PythonReference::Work([run] { run->once(); });
            },
            {reference}};
}

}

int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, [] {
        PythonReference::Contest scipy("bench_filters", "scipy", ReferenceScript, writeSignals);
        for (int rate : Rates) {
            for (int channels : ChannelCounts) {
                // Must match the script's key format exactly, as in
                // LiveChain/channels:32/rate:250. The bank and the per-channel layout share the
                // LiveChain key because they run the same filters, so 18 parts use 12 references.
                const std::string args = "/channels:" + std::to_string(channels)
                                         + "/rate:" + std::to_string(rate);
                scipy.add(filterPart<BankRun>("live chain, filter bank, 1 s" + args, channels,
                                              rate, "LiveChain" + args));
                scipy.add(filterPart<ChainRun<liveChain>>("live chain, filter per channel, 1 s"
                                                              + args,
                                                          channels, rate, "LiveChain" + args));
                scipy.add(filterPart<ChainRun<montageChain>>(
                    "montage chain, filter per channel, 1 s" + args, channels, rate,
                    "MontageChain" + args));
            }
        }
        scipy.run();
    });
}
