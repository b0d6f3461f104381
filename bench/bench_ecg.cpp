// R-peak detection over long single-channel ECG recorded on the move (breathing, muscle
// noise, mains hum, ectopic beats), by both detectors of the heart-rate processor. The rows
// time every length, rate and species. Then each detector runs against a band-pass,
// integrate and find_peaks detector in numpy/scipy (as written, with np.convolve's moving
// sum, and with the same moving sum from one running sum, which finds the same beats for
// less) and, at 250 Hz, MNE's QRS detector, over the same hour at 250 Hz and at 1000 Hz,
// over two hours at 90 bpm and a rodent at 1000 Hz (blocks of many beats), and over a day
// at 500 Hz walked in the blocks the records use (warm, and made afresh), in alternating rounds:
// ours, theirs, ours, theirs. Ours is timed warm (one processor, or one scan, that has run
// on the signal), fresh (one made for each run while an analysis keeps the detectors'
// arrays, as the ECG page makes one per record it opens) and as the first analysis of a
// new process (this program run again for one scan, as the first record of a program run
// pays it); theirs is imported and has run once, with glibc keeping freed memory so that
// its arrays cost no fresh pages. CPU time of each side's process, best of several rounds,
// with the minor page faults of each round beside it; a day (made afresh every round, no
// analysis keeping its arrays) also shows the peak memory either needs above the samples.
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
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

// CPU seconds of the whole process, so work on any thread counts.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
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

// The references, one warm Python process answering a line per request: "load NAME PATH
// RATE" reads float32 microvolts and runs the scipy detector once untimed; "run NAME WHAT"
// runs WHAT (scipy or mne) once and answers its CPU seconds, minor page faults and beats;
// "peak NAME WHAT" answers the peak of memory one more run allocates.
const char* const ReferenceScript = R"PY(
import sys, time, resource, tracemalloc, warnings
warnings.filterwarnings("ignore")
import numpy as np
from scipy.signal import butter, sosfiltfilt, find_peaks
signals = {}
designs = {}
def band_of(x, rate):
    if rate not in designs:
        designs[rate] = butter(2, [5, 15], "bandpass", fs=rate, output="sos")
    return sosfiltfilt(designs[rate], x)
def scipy_detect(x, rate):
    band = band_of(x, rate)
    energy = np.gradient(band)
    np.square(energy, out=energy)
    energy = np.convolve(energy, np.ones(int(0.12 * rate)), "same")
    beats, _ = find_peaks(energy, distance=int(0.25 * rate),
                          height=0.3 * np.percentile(energy, 99))
    return beats
# The same detector with the moving sum of np.convolve(..., "same") taken from one running
# sum: the same beats for a fraction of the time.
def scipy_cumsum_detect(x, rate):
    band = band_of(x, rate)
    energy = np.gradient(band)
    np.square(energy, out=energy)
    running_sum_same(energy, int(0.12 * rate))
    beats, _ = find_peaks(energy, distance=int(0.25 * rate),
                          height=0.3 * np.percentile(energy, 99))
    return beats
def mne_detect(x, rate):
    from mne.preprocessing.ecg import qrs_detector
    return qrs_detector(rate, x, verbose=False)
detectors = {"scipy": scipy_detect, "scipy-cumsum": scipy_cumsum_detect, "mne": mne_detect}
print("ready", flush=True)
for line in sys.stdin:
    words = line.split()
    if words[0] == "load":
        x = np.fromfile(words[2], dtype=np.float32).astype(float)
        signals[words[1]] = (x, float(words[3]))
        print("ok", len(scipy_detect(x, float(words[3]))), flush=True)
        continue
    x, rate = signals[words[1]]
    detect = detectors[words[2]]
    if words[0] == "peak":
        tracemalloc.start()
        detect(x, rate)
        print(tracemalloc.get_traced_memory()[1], flush=True)
        tracemalloc.stop()
        continue
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    start = time.process_time()
    beats = detect(x, rate)
    seconds = time.process_time() - start
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
    print(seconds, faults, len(beats), flush=True)
)PY";

// "seconds faults beats", as the references and a first analysis answer; false otherwise.
bool readRun(const QByteArray& line, double& seconds, long& faults, int& beats)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 3)
        return false;
    seconds = words[0].toDouble();
    faults = words[1].toLong();
    beats = words[2].toInt();
    return true;
}

class Reference
{
public:
    Reference()
    {
        python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It holds a day too: its arrays are kept for the next round, as ours are.
        python.setProcessEnvironment(PythonReference::dayEnvironment());
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QString::fromLatin1(PythonReference::RunningSum) + ReferenceScript});
        running = python.waitForStarted() && answer() == "ready";
    }
    ~Reference()
    {
        python.closeWriteChannel();
        if (!python.waitForFinished(10000))
            python.kill();
        for (const std::string& path : written)
            std::filesystem::remove(path);
    }
    bool ok() const { return running; }

    // The signal under a name, written once for the reference to read.
    bool load(const std::string& name, const SyntheticEcg& ecg)
    {
        const std::string path = (std::filesystem::temp_directory_path()
                                  / ("tarvex_bench_ecg_" + std::to_string(::getpid()) + "_"
                                     + name + ".f32"))
                                     .string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(ecg.samples.constData()),
                   std::streamsize(ecg.samples.size() * sizeof(float)));
        written.push_back(path);
        return ask("load " + name + " " + path + " " + std::to_string(ecg.rate)).startsWith("ok");
    }
    // One run: CPU seconds, minor page faults and beats; false when it failed.
    bool run(const std::string& name, const std::string& what, double& seconds, long& faults,
             int& beats)
    {
        return readRun(ask("run " + name + " " + what), seconds, faults, beats);
    }
    double peakMegabytes(const std::string& name, const std::string& what)
    {
        return ask("peak " + name + " " + what).toDouble() / (1024.0 * 1024.0);
    }

private:
    QByteArray answer()
    {
        while (running || python.state() == QProcess::Running) {
            if (python.canReadLine())
                return python.readLine().trimmed();
            // A day of scipy takes seconds; nothing here takes ten minutes.
            if (!python.waitForReadyRead(600000))
                break;
        }
        running = false;
        return {};
    }
    QByteArray ask(const std::string& line)
    {
        if (!running)
            return {};
        python.write(QByteArray::fromStdString(line + "\n"));
        return answer();
    }

    QProcess python;
    bool running = false;
    std::vector<std::string> written;
};

// The best round of one side: CPU seconds, the page faults of that round, beats found.
struct Best
{
    double seconds = std::numeric_limits<double>::infinity();
    long faults = 0;
    int beats = 0;
    double peak = 0.0;
    void take(double s, long f, int b)
    {
        if (s < seconds) {
            seconds = s;
            faults = f;
            beats = b;
        }
    }
};

void printSide(const char* name, const Best& best, bool withPeak)
{
    std::printf("    %-22s %9.1f ms %9ld faults %6d beats", name, best.seconds * 1000.0,
                best.faults, best.beats);
    if (withPeak)
        std::printf(" %8.1f MB peak", best.peak);
    std::printf("\n");
}

// One side of ours in a contest: its name and one detection, answering the beats found;
// or, for a side that runs elsewhere (a new process), one measured run, false when it
// failed. A side printed against another names it in versus.
struct Side
{
    std::string name;
    std::function<int()> run;
    std::function<bool(double& seconds, long& faults, int& beats)> measured = {};
    std::string versus = {};
};

// One contest: ours against the references over one signal, in alternating rounds.
struct Contest
{
    std::string title;
    std::string signal;
    std::vector<std::string> references;
    std::vector<Side> ours;
    int rounds;
    // A day: every round makes its working arrays afresh, as opening a record does, so no
    // round warms up the next; the peak of memory above the samples is shown.
    bool day;
};

// Rounds of every side of ours and every reference in turn; each keeps its best round.
void compare(Reference& reference, const Contest& contest)
{
    std::map<std::string, Best> mine;
    std::map<std::string, Best> theirs;
    if (!contest.day) {
        for (const Side& side : contest.ours) {
            if (side.run)
                side.run();
        }
    }
    for (int round = 0; round < contest.rounds; ++round) {
        for (const Side& side : contest.ours) {
            if (side.measured) {
                double seconds = 0.0;
                long faults = 0;
                int beats = 0;
                if (side.measured(seconds, faults, beats))
                    mine[side.name].take(seconds, faults, beats);
                continue;
            }
            const long before = contest.day ? restartPeak() : 0;
            const long faults = minorFaults();
            const double start = cpuSeconds();
            const int beats = side.run();
            Best& best = mine[side.name];
            best.take(cpuSeconds() - start, minorFaults() - faults, beats);
            if (contest.day)
                best.peak = std::max(best.peak,
                                     double(statusKilobytes("VmHWM") - before) / 1024.0);
        }
        for (const std::string& what : contest.references) {
            double seconds = 0.0;
            long referenceFaults = 0;
            int referenceBeats = 0;
            if (reference.run(contest.signal, what, seconds, referenceFaults, referenceBeats))
                theirs[what].take(seconds, referenceFaults, referenceBeats);
        }
    }
    std::printf("  %s, best of %d:\n", contest.title.c_str(), contest.rounds);
    for (const Side& side : contest.ours)
        printSide(side.name.c_str(), mine[side.name], contest.day);
    for (auto& [what, best] : theirs) {
        if (contest.day)
            best.peak = reference.peakMegabytes(contest.signal, what);
        printSide(what.c_str(), best, contest.day);
    }
    for (const Side& side : contest.ours) {
        const Best& ours = mine[side.name];
        for (const auto& [what, best] : theirs) {
            std::printf("    %-22s %.2fx the time of %s%s\n", side.name.c_str(),
                        ours.seconds / best.seconds, what.c_str(),
                        PythonReference::claimNote(double(ours.faults), double(best.faults))
                            .c_str());
        }
    }
    // A side against the one it is printed beside (a fresh or first one against the warm
    // one of its kind).
    for (const Side& side : contest.ours) {
        const auto versus = mine.find(side.versus);
        if (versus == mine.end() || !std::isfinite(mine[side.name].seconds))
            continue;
        std::printf("    %-22s %.2fx the time of %s%s\n", side.name.c_str(),
                    mine[side.name].seconds / versus->second.seconds, versus->first.c_str(),
                    PythonReference::claimNote(double(mine[side.name].faults),
                                               double(versus->second.faults))
                        .c_str());
    }
}

// The first detection in a process, as the ECG page pays it for the first file it opens:
// this program run again with --first-call, which makes the signal and times one fresh scan.
constexpr const char* FirstCallOption = "--first-call";

int firstCallChild(bool wavelets, double rate)
{
    const SyntheticEcg& ecg = recording(rate, false, 60);
    const long faults = minorFaults();
    const double start = cpuSeconds();
    RPeakScan scan(wavelets, float(rate), 1.0f, 1.0f);
    scan.run(ecg.samples.constData(), ecg.samples.size());
    std::printf("%.6f %ld %lld\n", cpuSeconds() - start, minorFaults() - faults,
                qlonglong(scan.positions().size()));
    return 0;
}

// One first analysis: this program run again with --first-call; false when it failed.
bool firstAnalysis(bool wavelets, double rate, double& seconds, long& faults, int& beats)
{
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe"));
    QProcess child;
    child.start(self, {QString::fromLatin1(FirstCallOption),
                       QString::fromLatin1(wavelets ? "wavelet" : "simple"),
                       QString::number(rate)});
    return child.waitForFinished(600000)
           && readRun(child.readAllStandardOutput(), seconds, faults, beats);
}

void compareAll()
{
    std::printf("Alternating rounds, CPU time of each side's process; minor page faults of the "
                "best round. \"warm\": one processor that has run on the signal; \"fresh\": a "
                "processor (or the ECG page's scan) made for each run while an analysis is open "
                "and keeps the detectors' arrays, as the ECG page makes one per record; \"first "
                "analysis\": the page's scan as the first of a new process. The references run "
                "with glibc keeping freed memory (no page faults once warm).\n");
    Reference reference;
    if (!reference.ok()) {
        std::printf("  python3 with numpy, scipy and mne not available\n");
        return;
    }
    auto hour = [&](double rate, const std::vector<std::string>& references) {
        const SyntheticEcg& ecg = recording(rate, false, 60);
        const std::string name = "hour" + std::to_string(int(rate));
        if (!reference.load(name, ecg))
            return;
        ECGProcessor processor;
        // An analysis is open over the contests, as a page that opens records one by one.
        const RPeakScratch::Keeping open;
        for (bool wavelets : {false, true}) {
            RPeakScan warmScan(wavelets, float(rate), 1.0f, 1.0f);
            const std::string detector = wavelets ? "wavelet" : "simple";
            const auto detect = [wavelets, &ecg, rate](ECGProcessor& p) {
                p.process(wavelets, ecg.samples, float(rate), 1.0f, 1.0f);
                return int(p.rPeakPositions().size());
            };
            const std::string title = "one hour at " + std::to_string(int(rate)) + " Hz";
            // Processors and the page's scans apart: the arrays kept are those one detector
            // needs, so the two taking turns would make each other's arrays anew.
            const Contest processors{
                title + ", processors",
                name,
                references,
                {{detector + " warm", [&] { return detect(processor); }},
                 {detector + " fresh",
                  [&] {
                      ECGProcessor fresh;
                      return detect(fresh);
                  },
                  {},
                  detector + " warm"}},
                5,
                false};
            compare(reference, processors);
            const Contest scans{
                title + ", the ECG page's scans",
                name,
                references,
                {{detector + " warm scan",
                  [&] {
                      warmScan.run(ecg.samples.constData(), ecg.samples.size());
                      return int(warmScan.positions().size());
                  }},
                 {detector + " fresh scan",
                  [&] {
                      RPeakScan scan(wavelets, float(rate), 1.0f, 1.0f);
                      scan.run(ecg.samples.constData(), ecg.samples.size());
                      return int(scan.positions().size());
                  },
                  {},
                  detector + " warm scan"},
                 {detector + " first analysis",
                  {},
                  [wavelets, rate](double& seconds, long& faults, int& beats) {
                      return firstAnalysis(wavelets, rate, seconds, faults, beats);
                  },
                  detector + " warm scan"}},
                5,
                false};
            compare(reference, scans);
        }
    };
    hour(250.0, {"scipy", "scipy-cumsum", "mne"});
    hour(1000.0, {"scipy", "scipy-cumsum"});

    // Blocks of many beats, whose per-beat arrays are a megabyte and more: two hours at
    // 90 bpm (about 6,300 beats in each block of the page's scan) and a rodent at 1000 Hz and
    // 450 bpm (about 7,000 in a block). Warm runs map no fresh pages while the analysis is
    // open; the references run on the same samples (theirs is a human detector, so their
    // beats on the rodent are not the beats).
    const auto manyBeats = [&](const std::string& title, const std::string& name,
                               const SyntheticEcg& ecg, float divisor) {
        if (!reference.load(name, ecg))
            return;
        const RPeakScratch::Keeping open;
        ECGProcessor processor;
        for (bool wavelets : {false, true}) {
            const std::string detector = wavelets ? "wavelet" : "simple";
            RPeakScan scan(wavelets, float(ecg.rate), divisor, 1.0f);
            // A processor and a scan apart, as above: taking turns, each would find the
            // pages kept in the other's shapes.
            const Side sides[] = {
                {detector + " warm",
                 [&] {
                     processor.process(wavelets, ecg.samples, float(ecg.rate), divisor, 1.0f);
                     return int(processor.rPeakPositions().size());
                 }},
                {detector + " warm scan",
                 [&] {
                     scan.run(ecg.samples.constData(), ecg.samples.size());
                     return int(scan.positions().size());
                 }}};
            for (const Side& side : sides)
                compare(reference, Contest{title, name, {"scipy-cumsum"}, {side}, 3, false});
        }
    };
    manyBeats("two hours at 250 Hz, 90 bpm", "long", recording(250.0, false, 120, 90.0), 1.0f);
    manyBeats("a rodent, 20 minutes at 1000 Hz, 450 bpm", "rodent",
              recording(1000.0, true, 20, 450.0), 4.0f);

    const SyntheticEcg& day = recording(500.0, false, 24 * 60);
    if (!reference.load("day", day))
        return;
    // The day again with an analysis open and one scan that has run on it, as the ECG page
    // runs the record's scan again: its blocks find the pages of the last run's.
    for (bool wavelets : {false, true}) {
        const RPeakScratch::Keeping open;
        RPeakScan scan(wavelets, 500.0f, 1.0f, 1.0f);
        const Contest contest{"a day at 500 Hz, ours in blocks, warm",
                              "day",
                              {"scipy", "scipy-cumsum"},
                              {{wavelets ? "wavelet day warm" : "simple day warm",
                                [&] {
                                    scan.run(day.samples.constData(), day.samples.size());
                                    return int(scan.positions().size());
                                }}},
                              3,
                              false};
        compare(reference, contest);
    }
    for (bool wavelets : {false, true}) {
        const Contest contest{"a day at 500 Hz, ours in blocks",
                              "day",
                              {"scipy", "scipy-cumsum"},
                              {{wavelets ? "wavelet day" : "simple day",
                                [&] {
                                    RPeakScan scan(wavelets, 500.0f, 1.0f, 1.0f);
                                    scan.run(day.samples.constData(), day.samples.size());
                                    return int(scan.positions().size());
                                }}},
                              3,
                              true};
        compare(reference, contest);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == FirstCallOption)
        return firstCallChild(std::string(argv[2]) == "wavelet", std::atof(argv[3]));
    return PythonReference::main(argc, argv, compareAll);
}
