// R-peak detection over long single-channel ECG recorded on the move (breathing, muscle
// noise, mains hum, ectopic beats), by both detectors of the heart-rate processor. The rows
// time every length, rate and species. Then each detector runs against a band-pass,
// integrate and find_peaks detector in numpy/scipy (as written, with np.convolve's moving
// sum, and with the same moving sum from one running sum, which finds the same beats for
// less) and, at 250 Hz, MNE's QRS detector, over the same hour at 250 Hz and at 1000 Hz,
// over two hours at 90 bpm and a rodent at 1000 Hz (blocks of many beats), and over a day
// at 500 Hz walked in the blocks the records use (warm, and made afresh), in contests of
// alternating rounds in fresh processes (this program again for ours, /usr/bin/python3 for
// theirs). Ours is timed warm (one processor, or one scan, that has run on the signal) and
// fresh (one made for each run while an analysis keeps the detectors' arrays, as the ECG
// page makes one per record it opens); theirs has run once, with glibc keeping freed memory
// so that its arrays cost no fresh pages. CPU time of each side's process with the minor
// page faults of each; a day also shows the peak memory either needs above the samples.
#include "analysis/ecg/ECGProcessor.h"
#include "analysis/ecg/RPeakScan.h"
#include "analysis/ecg/RPeakScratch.h"

#include "support/SyntheticEcg.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const SyntheticEcg& recording(double rate, bool rodent, int minutes, double bpm = 0.0)
{
    static std::map<std::tuple<double, bool, int, double>, SyntheticEcg> made;
    const auto key = std::make_tuple(rate, rodent, minutes, bpm);
    auto it = made.find(key);
    if (it == made.end()) {
        SyntheticEcgOptions o = rodent ? SyntheticEcgOptions::rodent(rate, bpm > 0 ? bpm : 450)
                                       : SyntheticEcgOptions::human(rate, bpm > 0 ? bpm : 75);
        o = o.onTheMove();
        o.duration = minutes * 60.0;
        o.ectopicEvery = 20;
        it = made.emplace(key, SyntheticEcg::make(o)).first;
    }
    return it->second;
}

// Minor page faults of the process so far: each costs a fresh page its first touch.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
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
    // Warm as on the ECG page: an analysis open, which keeps the detectors' arrays, and a
    // processor that has run on the signal, twice, so the heap has settled too.
    const RPeakScratch::Keeping open;
    ECGProcessor processor;
    float heartRate = processor.process(wavelets, ecg.samples, float(rate), divisor, 1.0f);
    heartRate = processor.process(wavelets, ecg.samples, float(rate), divisor, 1.0f);
    const double signalSeconds = ecg.samples.size() / rate;
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        heartRate = processor.process(wavelets, ecg.samples, float(rate), divisor, 1.0f);
        benchmark::DoNotOptimize(heartRate);
    }
    state.SetItemsProcessed(state.iterations() * ecg.samples.size());
    state.counters["x_real_time"] = benchmark::Counter(signalSeconds * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["faults"] =
        double(minorFaults() - faultsBefore) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["beats"] = double(ecg.beatTimes.size());
    state.counters["found"] = double(processor.rPeaksMs().size());
    state.counters["bpm"] = heartRate;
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
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(detect, wavelet_human_1000Hz, true, 1000.0, false)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(detect, simple_rodent_1000Hz, false, 1000.0, true)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(detect, wavelet_rodent_1000Hz, true, 1000.0, true)
    ->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// The references: a band-pass, integrate and find_peaks detector in numpy/scipy (with
// np.convolve's moving sum, and the same sum from one running sum) and MNE's QRS detector,
// on the float32 microvolts of the contest's data file at the rate put before the script.
const char* const ReferenceScript = R"PY(
import sys, warnings
warnings.filterwarnings("ignore")
import numpy as np
from scipy.signal import butter, sosfiltfilt, find_peaks
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(float)
design = butter(2, [5, 15], "bandpass", fs=rate, output="sos")
def scipy_detect():
    band = sosfiltfilt(design, x)
    energy = np.gradient(band)
    np.square(energy, out=energy)
    energy = np.convolve(energy, np.ones(int(0.12 * rate)), "same")
    beats, _ = find_peaks(energy, distance=int(0.25 * rate),
                          height=0.3 * np.percentile(energy, 99))
    return beats
# The same detector with the moving sum of np.convolve(..., "same") taken from one running
# sum: the same beats for a fraction of the time.
def scipy_cumsum_detect():
    band = sosfiltfilt(design, x)
    energy = np.gradient(band)
    np.square(energy, out=energy)
    running_sum_same(energy, int(0.12 * rate))
    beats, _ = find_peaks(energy, distance=int(0.25 * rate),
                          height=0.3 * np.percentile(energy, 99))
    return beats
def mne_detect():
    from mne.preprocessing.ecg import qrs_detector
    return qrs_detector(rate, x, verbose=False)
parts = {"scipy": scipy_detect, "scipy-cumsum": scipy_cumsum_detect, "mne": mne_detect}
print("    %d samples at %g Hz; beats found: scipy %d, scipy-cumsum %d"
      % (len(x), rate, len(scipy_detect()), len(scipy_cumsum_detect())))
)PY";

// The peak of memory a detection allocates above the samples, in a fresh process: ours
// (this program run again with PeakOption) from the resident high-water mark, theirs from
// Python's allocation tracer, which numpy reports its arrays to.
const char* const PeakScript = R"PY(
import tracemalloc
for name in ("scipy", "scipy-cumsum"):
    tracemalloc.start()
    parts[name]()
    print("%s %.1f" % (name, tracemalloc.get_traced_memory()[1] / 1048576.0))
    tracemalloc.stop()
)PY";

// The signal in the contest's data file, as the references read it.
void writeSamples(std::ofstream& out, const SyntheticEcg& ecg)
{
    out.write(reinterpret_cast<const char*>(ecg.samples.constData()),
              std::streamsize(ecg.samples.size() * sizeof(float)));
}

std::string scriptAt(double rate)
{
    return "rate = " + std::to_string(rate) + "\n" + PythonReference::RunningSum + ReferenceScript;
}

// One detection per call, of a processor kept warm or made afresh, or of the ECG page's
// scan kept or made afresh; an analysis kept open for the call's arrays when keepOpen.
enum class Detector { WarmProcessor, FreshProcessor, WarmScan, FreshScan };

std::function<PythonReference::Work()> detection(
    std::function<const SyntheticEcg&()> signal, bool wavelets, float divisor,
    Detector detector, bool keepOpen = true)
{
    return [=] {
        const SyntheticEcg& ecg = signal();
        const float rate = float(ecg.rate);
        std::shared_ptr<const RPeakScratch::Keeping> open;
        if (keepOpen)
            open = std::make_shared<const RPeakScratch::Keeping>();
        const QList<float>& samples = ecg.samples;
        std::function<void()> call;
        switch (detector) {
        case Detector::WarmProcessor: {
            auto processor = std::make_shared<ECGProcessor>();
            call = [=, &samples] {
                processor->process(wavelets, samples, rate, divisor, 1.0f);
                benchmark::DoNotOptimize(processor->rPeakPositions().size());
            };
            break;
        }
        case Detector::FreshProcessor:
            call = [=, &samples] {
                ECGProcessor processor;
                processor.process(wavelets, samples, rate, divisor, 1.0f);
                benchmark::DoNotOptimize(processor.rPeakPositions().size());
            };
            break;
        case Detector::WarmScan: {
            auto scan = std::make_shared<RPeakScan>(wavelets, rate, divisor, 1.0f);
            call = [=, &samples] {
                scan->run(samples.constData(), samples.size());
                benchmark::DoNotOptimize(scan->positions().size());
            };
            break;
        }
        case Detector::FreshScan:
            call = [=, &samples] {
                RPeakScan scan(wavelets, rate, divisor, 1.0f);
                scan.run(samples.constData(), samples.size());
                benchmark::DoNotOptimize(scan.positions().size());
            };
            break;
        }
        // The analysis stays open as long as the work is timed.
        return PythonReference::Work([open, call] { call(); });
    };
}

// A contest over one signal: every part per detector, against the references named.
struct Signal
{
    std::string name;
    std::string title;
    std::function<const SyntheticEcg&()> make;
    double rate;
    float divisor;
    std::vector<Detector> detectors;
    std::vector<std::string> references;
    int rounds;
    bool keepOpen = true;
    QProcessEnvironment env = PythonReference::environment();
};

void race(const Signal& signal)
{
    PythonReference::Contest contest(
        "bench_ecg_" + signal.name, "Python " + signal.title, scriptAt(signal.rate),
        [make = signal.make](std::ofstream& out) { writeSamples(out, make()); }, signal.env);
    static const std::map<Detector, std::string> names{{Detector::WarmProcessor, "warm"},
                                                       {Detector::FreshProcessor, "fresh"},
                                                       {Detector::WarmScan, "warm scan"},
                                                       {Detector::FreshScan, "fresh scan"}};
    for (bool wavelets : {false, true}) {
        for (Detector detector : signal.detectors) {
            contest.add({std::string(wavelets ? "wavelet " : "simple ") + names.at(detector) + ", "
                             + signal.title,
                         detection(signal.make, wavelets, signal.divisor, detector,
                                   signal.keepOpen),
                         signal.references, PythonReference::Clock::Process});
        }
    }
    contest.run(signal.rounds);
}

const SyntheticEcg& day()
{
    return recording(500.0, false, 24 * 60);
}

constexpr const char* PeakOption = "--day-peak";

// In a fresh process: the day made, then one fresh scan, printing the megabytes it kept
// resident above the samples at its peak.
int dayPeakChild(bool wavelets)
{
    const SyntheticEcg& ecg = day();
    const long before = restartPeak();
    RPeakScan scan(wavelets, 500.0f, 1.0f, 1.0f);
    scan.run(ecg.samples.constData(), ecg.samples.size());
    std::printf("%.1f\n", double(statusKilobytes("VmHWM") - before) / 1024.0);
    return 0;
}

void dayPeaks()
{
    std::printf("\nA day at 500 Hz, the peak of memory one detection needs above the samples "
                "(one fresh process each):\n");
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe"));
    for (const char* detector : {"simple", "wavelet"}) {
        QProcess child;
        child.start(self, {QString::fromLatin1(PeakOption), QString::fromLatin1(detector)});
        if (child.waitForFinished(600000))
            std::printf("    ours, %-18s %s MB\n", detector,
                        child.readAllStandardOutput().trimmed().constData());
    }
    const std::string path = (std::filesystem::temp_directory_path()
                              / ("tarvex_bench_ecg_day_" + std::to_string(::getpid()) + ".f32"))
                                 .string();
    {
        std::ofstream out(path, std::ios::binary);
        writeSamples(out, day());
    }
    QProcess python;
    python.setProcessEnvironment(PythonReference::dayEnvironment());
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromStdString(scriptAt(500.0)) + PeakScript,
                  QString::fromStdString(path)});
    if (python.waitForFinished(600000)) {
        for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words.size() == 2)
                std::printf("    %-24s %s MB\n", words[0].constData(), words[1].constData());
        }
    }
    std::filesystem::remove(path);
}

void compareAll()
{
    if (PythonReference::ourSideOf().empty())
        std::printf("Contests in alternating rounds of fresh processes, CPU time of each side's "
                    "process with the minor page faults of each. \"warm\": one processor that "
                    "has run on the signal; \"fresh\": a processor (or the ECG page's scan) made "
                    "for each run while an analysis is open and keeps the detectors' arrays, as "
                    "the ECG page makes one per record. The first analysis of a process is "
                    "bench_firstanalysis's. The references run with glibc keeping freed memory "
                    "(no page faults once warm).\n");
    const std::vector<Detector> all{Detector::WarmProcessor, Detector::FreshProcessor,
                                    Detector::WarmScan, Detector::FreshScan};
    const std::vector<Detector> warm{Detector::WarmProcessor, Detector::WarmScan};
    race({"hour250", "one hour at 250 Hz", []() -> const SyntheticEcg& {
              return recording(250.0, false, 60);
          }, 250.0, 1.0f, all, {"scipy", "scipy-cumsum", "mne"}, 5});
    race({"hour1000", "one hour at 1000 Hz", []() -> const SyntheticEcg& {
              return recording(1000.0, false, 60);
          }, 1000.0, 1.0f, all, {"scipy", "scipy-cumsum"}, 5});
    // Blocks of many beats, whose per-beat arrays are a megabyte and more: two hours at
    // 90 bpm (about 6,300 beats in each block of the page's scan) and a rodent at 1000 Hz and
    // 450 bpm (about 7,000 in a block). The references run on the same samples (theirs is a
    // human detector, so their beats on the rodent are not the beats).
    race({"long", "two hours at 250 Hz, 90 bpm", []() -> const SyntheticEcg& {
              return recording(250.0, false, 120, 90.0);
          }, 250.0, 1.0f, warm, {"scipy-cumsum"}, 3});
    race({"rodent", "a rodent, 20 minutes at 1000 Hz, 450 bpm", []() -> const SyntheticEcg& {
              return recording(1000.0, true, 20, 450.0);
          }, 1000.0, 4.0f, warm, {"scipy-cumsum"}, 3});
    // A day in the blocks the records use: a scan kept with an analysis open, as the ECG page
    // runs the record's scan again; and a scan made afresh with no analysis keeping its
    // arrays, as opening a record does.
    race({"daywarm", "a day at 500 Hz, an analysis open", day, 500.0, 1.0f,
          {Detector::WarmScan}, {"scipy", "scipy-cumsum"}, 3, true,
          PythonReference::dayEnvironment()});
    race({"day", "a day at 500 Hz", day, 500.0, 1.0f, {Detector::FreshScan},
          {"scipy", "scipy-cumsum"}, 3, false, PythonReference::dayEnvironment()});
    if (PythonReference::ourSideOf().empty())
        dayPeaks();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == PeakOption)
        return dayPeakChild(std::string(argv[2]) == "wavelet");
    return PythonReference::main(argc, argv, compareAll);
}
