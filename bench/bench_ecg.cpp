// R-peak detection and the full wavelet annotation over one hour of single-channel ECG.
// No outside reference implements these detectors, so only our own figures are printed.
#include "analysis/ecg/ECGProcessor.h"

#include "support/SyntheticEcg.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

const SyntheticEcg& hourOf(double rate, bool rodent)
{
    static std::map<std::pair<double, bool>, SyntheticEcg> cache;
    auto it = cache.find({rate, rodent});
    if (it == cache.end()) {
        SyntheticEcgOptions o = rodent ? SyntheticEcgOptions::rodent(rate, 450)
                                       : SyntheticEcgOptions::human(rate, 75);
        o.duration = 3600.0;
        o.noise = 30.0;
        o.wander = 300.0;
        o.mains = 50.0;
        o.ectopicEvery = 20;
        it = cache.emplace(std::make_pair(rate, rodent), SyntheticEcg::make(o)).first;
    }
    return it->second;
}

void run(benchmark::State& state, bool wavelets, double rate, bool rodent)
{
    const SyntheticEcg& ecg = hourOf(rate, rodent);
    const float divisor = rodent ? 4.0f : 1.0f;
    ECGProcessor processor;
    float heartRate = 0.0f;
    for (auto _ : state) {
        heartRate = processor.process(wavelets, ecg.samples, float(rate), divisor, 1.0f);
        benchmark::DoNotOptimize(heartRate);
    }
    state.SetItemsProcessed(state.iterations() * ecg.samples.size());
    state.counters["beats"] = double(ecg.beatTimes.size());
    state.counters["found"] = double(processor.rPeaksMs().size());
    state.counters["bpm"] = heartRate;
}

void rPeaksHuman250(benchmark::State& s) { run(s, false, 250.0, false); }
void rPeaksHuman1000(benchmark::State& s) { run(s, false, 1000.0, false); }
void rPeaksRodent1000(benchmark::State& s) { run(s, false, 1000.0, true); }
void waveletHuman250(benchmark::State& s) { run(s, true, 250.0, false); }
void waveletHuman1000(benchmark::State& s) { run(s, true, 1000.0, false); }
void waveletRodent1000(benchmark::State& s) { run(s, true, 1000.0, true); }

} // namespace

BENCHMARK(rPeaksHuman250)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(rPeaksHuman1000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(rPeaksRodent1000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(waveletHuman250)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(waveletHuman1000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(waveletRodent1000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
