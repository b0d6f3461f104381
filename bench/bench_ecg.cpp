// R-peak detection over long single-channel ECG recorded on the move (breathing, muscle
// noise, mains hum, ectopic beats), by both detectors of the heart-rate processor. The same
// hour at 250 Hz also runs through two references in the same run: MNE's QRS detector and
// a band-pass, integrate and find_peaks detector in numpy/scipy. Rows give "x_real_time"
// (seconds of signal per second of work); the ratios to the references follow the table.
#include "analysis/ecg/ECGProcessor.h"

#include "support/SyntheticEcg.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>

namespace {

const SyntheticEcg& recording(double rate, bool rodent, int minutes)
{
    static std::map<std::tuple<double, bool, int>, SyntheticEcg> made;
    auto it = made.find({rate, rodent, minutes});
    if (it == made.end()) {
        SyntheticEcgOptions o = rodent ? SyntheticEcgOptions::rodent(rate, 450)
                                       : SyntheticEcgOptions::human(rate, 75);
        o = o.onTheMove();
        o.duration = minutes * 60.0;
        o.ectopicEvery = 20;
        it = made.emplace(std::make_tuple(rate, rodent, minutes), SyntheticEcg::make(o)).first;
    }
    return it->second;
}

// Best seconds per hour of signal, by row name, for the ratios at the end.
std::map<std::string, double>& bestPerHour()
{
    static std::map<std::string, double> best;
    return best;
}

void note(const std::string& name, double seconds, double signalSeconds)
{
    const double perHour = seconds * 3600.0 / signalSeconds;
    auto [it, added] = bestPerHour().emplace(name, perHour);
    if (!added)
        it->second = std::min(it->second, perHour);
}

void detect(benchmark::State& state, bool wavelets, double rate, bool rodent)
{
    const int minutes = int(state.range(0));
    const SyntheticEcg& ecg = recording(rate, rodent, minutes);
    const float divisor = rodent ? 4.0f : 1.0f;
    ECGProcessor processor;
    float heartRate = 0.0f;
    const double signalSeconds = ecg.samples.size() / rate;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        heartRate = processor.process(wavelets, ecg.samples, float(rate), divisor, 1.0f);
        benchmark::DoNotOptimize(heartRate);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (minutes == 60 && rate == 250.0 && !rodent)
            note(wavelets ? "wavelet" : "simple", took.count(), signalSeconds);
    }
    state.SetItemsProcessed(state.iterations() * ecg.samples.size());
    state.counters["x_real_time"] = benchmark::Counter(signalSeconds * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["beats"] = double(ecg.beatTimes.size());
    state.counters["found"] = double(processor.rPeaksMs().size());
    state.counters["bpm"] = heartRate;
}

// The references read the hour as float32 microvolts and print their seconds and beats.
const char* const ReferenceScript = R"PY(
import sys, time, warnings
warnings.filterwarnings("ignore")
import numpy as np
what, path, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
x = np.fromfile(path, dtype=np.float32).astype(float)
start = time.perf_counter()
if what == "mne":
    from mne.preprocessing.ecg import qrs_detector
    start = time.perf_counter()
    beats = qrs_detector(rate, x, verbose=False)
else:
    from scipy.signal import butter, sosfiltfilt, find_peaks
    band = sosfiltfilt(butter(2, [5, 15], "bandpass", fs=rate, output="sos"), x)
    energy = np.convolve(np.gradient(band) ** 2, np.ones(int(0.12 * rate)), "same")
    beats, _ = find_peaks(energy, distance=int(0.25 * rate),
                          height=0.3 * np.percentile(energy, 99))
print(time.perf_counter() - start, len(beats))
)PY";

// The hour for the references, written once; removed at the end of the run.
std::string hourPath;

const std::string& hourFile()
{
    if (hourPath.empty()) {
        hourPath = (std::filesystem::temp_directory_path()
                    / ("tarvex_bench_ecg_" + std::to_string(::getpid()) + ".f32"))
                       .string();
        const SyntheticEcg& ecg = recording(250.0, false, 60);
        std::ofstream(hourPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(ecg.samples.constData()),
                   std::streamsize(ecg.samples.size() * sizeof(float)));
    }
    return hourPath;
}

void reference(benchmark::State& state, const char* what)
{
    const SyntheticEcg& ecg = recording(250.0, false, 60);
    const double signalSeconds = ecg.samples.size() / 250.0;
    double found = 0;
    for (auto _ : state) {
        QProcess python;
        python.start("/usr/bin/python3", {"-c", ReferenceScript, what,
                                          QString::fromStdString(hourFile()), "250"});
        const QList<QByteArray> words = python.waitForFinished(600000)
                                            ? python.readAllStandardOutput().trimmed().split(' ')
                                            : QList<QByteArray>{};
        bool ok = words.size() == 2;
        const double seconds = ok ? words[0].toDouble(&ok) : 0.0;
        if (!ok) {
            state.SkipWithError("python3 with scipy and mne not available");
            break;
        }
        found = words[1].toDouble();
        state.SetIterationTime(seconds);
        note(what, seconds, signalSeconds);
    }
    state.counters["x_real_time"] = benchmark::Counter(signalSeconds * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["beats"] = double(ecg.beatTimes.size());
    state.counters["found"] = found;
}

void humanLengths(benchmark::internal::Benchmark* b)
{
    b->ArgName("minutes")->Arg(10)->Arg(60)->Arg(240);
}

} // namespace

BENCHMARK_CAPTURE(detect, simple_human_250Hz, false, 250.0, false)
    ->Apply(humanLengths)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(detect, wavelet_human_250Hz, true, 250.0, false)
    ->Apply(humanLengths)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(detect, simple_human_1000Hz, false, 1000.0, false)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(detect, wavelet_human_1000Hz, true, 1000.0, false)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(detect, simple_rodent_1000Hz, false, 1000.0, true)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(detect, wavelet_rodent_1000Hz, true, 1000.0, true)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(reference, mne_qrs_detector_human_250Hz, "mne")
    ->Arg(60)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(reference, scipy_find_peaks_human_250Hz, "scipy")
    ->Arg(60)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv)
{
    const int result = PythonReference::main(argc, argv, [] {
        const auto& best = bestPerHour();
        std::printf("One hour at 250 Hz, best run, times faster than real time:\n");
        for (const auto& [name, seconds] : best)
            std::printf("  %-8s %8.1f ms  %9.0fx real time\n", name.c_str(), seconds * 1000.0,
                        3600.0 / seconds);
        for (const char* ours : {"simple", "wavelet"}) {
            for (const char* theirs : {"mne", "scipy"}) {
                if (best.count(ours) && best.count(theirs))
                    std::printf("  %s is %.1fx as fast as %s\n", ours,
                                best.at(theirs) / best.at(ours), theirs);
            }
        }
    });
    if (!hourPath.empty())
        std::filesystem::remove(hourPath);
    return result;
}
