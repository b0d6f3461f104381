// R-peak detection over long single-channel ECG recorded on the move (breathing, muscle
// noise, mains hum, ectopic beats), by both detectors of the heart-rate processor. The same
// hour at 250 Hz also runs through two references in the same run: MNE's QRS detector and
// a band-pass, integrate and find_peaks detector in numpy/scipy; a day at 500 Hz runs
// through the block scan the records use and through the scipy detector, with the peak
// memory either needs above the samples. Times are CPU times; the references are timed
// warm (imported and run once before the clock starts), in one process for all their runs.
// Rows give "x_real_time" (seconds of signal per CPU second); the ratios follow the table.
#include "analysis/ecg/ECGProcessor.h"
#include "analysis/ecg/RPeakScan.h"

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

#include <malloc.h>
#include <time.h>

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

// Best CPU seconds per hour of signal, and peak megabytes above the samples, by row name,
// for the summary at the end.
std::map<std::string, double>& bestPerHour()
{
    static std::map<std::string, double> best;
    return best;
}

std::map<std::string, double>& peakMegabytes()
{
    static std::map<std::string, double> peaks;
    return peaks;
}

void note(const std::string& name, double seconds, double signalSeconds)
{
    const double perHour = seconds * 3600.0 / signalSeconds;
    auto [it, added] = bestPerHour().emplace(name, perHour);
    if (!added)
        it->second = std::min(it->second, perHour);
}

// CPU seconds of the whole process, so work on any thread counts.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// Resident memory from now on: freed memory goes back to the system and the high-water
// mark restarts at what is resident.
long restartPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKilobytes("VmRSS");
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
        const double start = cpuSeconds();
        heartRate = processor.process(wavelets, ecg.samples, float(rate), divisor, 1.0f);
        benchmark::DoNotOptimize(heartRate);
        if (minutes == 60 && rate == 250.0 && !rodent)
            note(wavelets ? "wavelet" : "simple", cpuSeconds() - start, signalSeconds);
    }
    state.SetItemsProcessed(state.iterations() * ecg.samples.size());
    state.counters["x_real_time"] = benchmark::Counter(signalSeconds * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["beats"] = double(ecg.beatTimes.size());
    state.counters["found"] = double(processor.rPeaksMs().size());
    state.counters["bpm"] = heartRate;
}

// A day at 500 Hz through the block scan, as a record is opened: CPU time and the peak of
// resident memory above the samples.
void day(benchmark::State& state, bool wavelets)
{
    const SyntheticEcg& ecg = recording(500.0, false, 24 * 60);
    const double signalSeconds = ecg.samples.size() / 500.0;
    qsizetype found = 0;
    for (auto _ : state) {
        const long before = restartPeak();
        const double start = cpuSeconds();
        RPeakScan scan(wavelets, 500.0f, 1.0f, 1.0f);
        scan.run(ecg.samples.constData(), ecg.samples.size());
        found = scan.positions().size();
        const double took = cpuSeconds() - start;
        const double peak = double(statusKilobytes("VmHWM") - before) / 1024.0;
        const std::string name = wavelets ? "wavelet day" : "simple day";
        note(name, took, signalSeconds);
        peakMegabytes()[name] = std::max(peakMegabytes()[name], peak);
        state.counters["peak_MB"] = peak;
    }
    state.counters["x_real_time"] = benchmark::Counter(signalSeconds * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["beats"] = double(ecg.beatTimes.size());
    state.counters["found"] = double(found);
}

// The references read the signal as float32 microvolts, import and run their detector
// once untimed, then time the asked number of runs in CPU seconds and measure one more
// for the peak of memory it allocates (the samples were allocated before). They print the
// seconds of every run, the beats and the peak in bytes.
const char* const ReferenceScript = R"PY(
import sys, time, tracemalloc, warnings
warnings.filterwarnings("ignore")
import numpy as np
what, path, rate, runs = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
if what == "mne":
    from mne.preprocessing.ecg import qrs_detector
    def detect(x):
        return qrs_detector(rate, x, verbose=False)
else:
    from scipy.signal import butter, sosfiltfilt, find_peaks
    def detect(x):
        band = sosfiltfilt(butter(2, [5, 15], "bandpass", fs=rate, output="sos"), x)
        energy = np.convolve(np.gradient(band) ** 2, np.ones(int(0.12 * rate)), "same")
        beats, _ = find_peaks(energy, distance=int(0.25 * rate),
                              height=0.3 * np.percentile(energy, 99))
        return beats
x = np.fromfile(path, dtype=np.float32).astype(float)
beats = detect(x)
seconds = []
for _ in range(runs):
    start = time.process_time()
    beats = detect(x)
    seconds.append(time.process_time() - start)
tracemalloc.start()
detect(x)
peak = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
print(",".join(str(s) for s in seconds), len(beats), peak)
)PY";

// The signals for the references, written once each; removed at the end of the run.
std::vector<std::string> writtenFiles;

std::string signalFile(double rate, int minutes)
{
    const std::string path =
        (std::filesystem::temp_directory_path()
         / ("tarvex_bench_ecg_" + std::to_string(::getpid()) + "_" + std::to_string(int(rate))
            + "_" + std::to_string(minutes) + ".f32"))
            .string();
    if (std::find(writtenFiles.begin(), writtenFiles.end(), path) == writtenFiles.end()) {
        const SyntheticEcg& ecg = recording(rate, false, minutes);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(ecg.samples.constData()),
                   std::streamsize(ecg.samples.size() * sizeof(float)));
        writtenFiles.push_back(path);
    }
    return path;
}

void reference(benchmark::State& state, const char* what, double rate, const char* row)
{
    const int minutes = int(state.range(0));
    const SyntheticEcg& ecg = recording(rate, false, minutes);
    const double signalSeconds = ecg.samples.size() / rate;
    const int runs = int(state.max_iterations);
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", ReferenceScript, what, QString::fromStdString(signalFile(rate, minutes)),
                  QString::number(rate), QString::number(runs)});
    const QList<QByteArray> words = python.waitForFinished(1800000)
                                        ? python.readAllStandardOutput().trimmed().split(' ')
                                        : QList<QByteArray>{};
    const QList<QByteArray> times = words.size() == 3 ? words[0].split(',') : QList<QByteArray>{};
    if (times.size() != runs) {
        state.SkipWithError("python3 with scipy and mne not available");
        for (auto _ : state) {
        }
        return;
    }
    const double peak = words[2].toDouble() / (1024.0 * 1024.0);
    peakMegabytes()[row] = peak;
    int run = 0;
    for (auto _ : state) {
        const double seconds = times[run++].toDouble();
        state.SetIterationTime(seconds);
        note(row, seconds, signalSeconds);
    }
    state.counters["x_real_time"] = benchmark::Counter(signalSeconds * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["beats"] = double(ecg.beatTimes.size());
    state.counters["found"] = words[1].toDouble();
    state.counters["peak_MB"] = peak;
}

void humanLengths(benchmark::internal::Benchmark* b)
{
    b->ArgName("minutes")->Arg(10)->Arg(60)->Arg(240);
}

} // namespace

BENCHMARK_CAPTURE(detect, simple_human_250Hz, false, 250.0, false)
    ->Apply(humanLengths)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(detect, wavelet_human_250Hz, true, 250.0, false)
    ->Apply(humanLengths)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(detect, simple_human_1000Hz, false, 1000.0, false)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(detect, wavelet_human_1000Hz, true, 1000.0, false)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(detect, simple_rodent_1000Hz, false, 1000.0, true)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(detect, wavelet_rodent_1000Hz, true, 1000.0, true)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(reference, mne_qrs_detector_human_250Hz, "mne", 250.0, "mne")
    ->Arg(60)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(reference, scipy_find_peaks_human_250Hz, "scipy", 250.0, "scipy")
    ->Arg(60)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(day, simple_blocks_day_500Hz, false)
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(day, wavelet_blocks_day_500Hz, true)
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(reference, scipy_find_peaks_day_500Hz, "scipy", 500.0, "scipy day")
    ->Arg(24 * 60)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

namespace {

void compare(const char* ours, const char* theirs)
{
    const auto& best = bestPerHour();
    if (!best.count(ours) || !best.count(theirs))
        return;
    const double ratio = best.at(theirs) / best.at(ours);
    if (ratio >= 1.0)
        std::printf("  %-11s is %.1fx as fast as %s\n", ours, ratio, theirs);
    else
        std::printf("  %-11s takes %.1fx the time of %s\n", ours, 1.0 / ratio, theirs);
}

} // namespace

int main(int argc, char** argv)
{
    const int result = PythonReference::main(argc, argv, [] {
        std::printf("CPU time per hour of ECG, best run; peak memory above the samples:\n");
        for (const auto& [name, seconds] : bestPerHour()) {
            const auto peak = peakMegabytes().find(name);
            if (peak != peakMegabytes().end())
                std::printf("  %-11s %8.1f ms  %7.0fx real time  %7.1f MB\n", name.c_str(),
                            seconds * 1000.0, 3600.0 / seconds, peak->second);
            else
                std::printf("  %-11s %8.1f ms  %7.0fx real time\n", name.c_str(),
                            seconds * 1000.0, 3600.0 / seconds);
        }
        std::printf("One hour at 250 Hz, warm references:\n");
        for (const char* ours : {"simple", "wavelet"}) {
            for (const char* theirs : {"mne", "scipy"})
                compare(ours, theirs);
        }
        std::printf("A day at 500 Hz in blocks:\n");
        for (const char* ours : {"simple day", "wavelet day"})
            compare(ours, "scipy day");
    });
    for (const std::string& path : writtenFiles)
        std::filesystem::remove(path);
    return result;
}
