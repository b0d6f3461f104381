// Recalculation of a belt ECG record in the heart-rate-variability module: R peaks detected
// on the whole channel (wavelet and simple detector), then the RR series with artifact
// marks, histogram and rhythmogram, and the indices and RR spectrum of every 300-interval
// window of the record. The record is a synthetic ECG on the move at 500 Hz, one hour and
// a whole day, generated in memory. The same day runs through a numpy/scipy reference in
// the same run (band-pass, integrate and find_peaks, then the same series and windows);
// the table after the rows gives seconds per hour of ECG and the ratios, against the
// detector as written (np.convolve's moving sum) and against the same with a running sum.
// Both sides are timed warm in CPU time (ours: the benchmark's thread while the analysis is
// open; the reference: its thread, glibc keeping the day's arrays), best of three, with the
// minor page faults of the process in the run that gave the best.
#include "analysis/ecg/RPeakScratch.h"
#include "hrv/experiment/Experiment.h"

#include "support/SyntheticEcg.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <unistd.h>

namespace {

constexpr double Rate = 500.0;

// The recording as stored: negated samples, as the program's recordings hold them.
const QList<float>& recording(int hours)
{
    static std::map<int, QList<float>> made;
    auto it = made.find(hours);
    if (it == made.end()) {
        SyntheticEcgOptions options = SyntheticEcgOptions::human(Rate, 72).onTheMove();
        options.duration = hours * 3600.0;
        options.ectopicEvery = 40;
        QList<float> samples = SyntheticEcg::make(options).samples;
        for (float& value : samples)
            value = -value;
        it = made.emplace(hours, std::move(samples)).first;
    }
    return it->second;
}

// Best seconds per hour of ECG, and the minor page faults per hour in the run that gave
// it, by row name, for the table at the end.
struct PerHour
{
    double seconds = 0;
    double faults = 0;
};

std::map<std::string, PerHour>& bestPerHour()
{
    static std::map<std::string, PerHour> best;
    return best;
}

void note(const std::string& name, double seconds, double faults, int hours)
{
    const PerHour perHour{seconds / hours, faults / hours};
    auto [it, added] = bestPerHour().emplace(name, perHour);
    if (!added && perHour.seconds < it->second.seconds)
        it->second = perHour;
}

// CPU seconds and minor page faults from a starting point.
struct Spent
{
    double cpu = threadCpuSeconds();
    long faults = PageFaults::minorFaults();
    double seconds() const { return threadCpuSeconds() - cpu; }
    double faultCount() const { return double(PageFaults::minorFaults() - faults); }
};

// Every window of the record, as the viewers step through its segments.
int allWindows(Experiment& experiment)
{
    experiment.recalculate(SorvikaCommon::MS);
    const int windows =
        int((experiment.acceptedRR().size() + RRSeries::WindowLength - 1) / RRSeries::WindowLength);
    while (experiment.segments().size() < windows)
        experiment.addSegment();
    int rows = 0;
    for (int w = 0; w < windows; ++w) {
        experiment.setCurrentSegment(w);
        experiment.setSegmentOffset(w * RRSeries::WindowLength);
        experiment.recalculate(SorvikaCommon::MS);
        rows += int(experiment.stats().size());
    }
    return rows;
}

void recalculate(benchmark::State& state, bool wavelets)
{
    const int hours = int(state.range(0));
    const QList<float>& samples = recording(hours);
    const std::string kind = wavelets ? "wavelet" : "simple";
    double beats = 0;
    double rows = 0;
    // The record's analysis is open over the runs, as the page keeps it while detecting again.
    const RPeakScratch::Keeping open;
    for (auto _ : state) {
        // The page hands over a channel it has just read, which the detection turns R up in
        // place; shared with the bench's copy it would be copied inside the timed span.
        QList<float> channel = samples;
        channel.detach();
        const Spent start;
        const QList<double> peaks = Experiment::detectRPeaks(
            std::move(channel), float(Rate),
            wavelets ? Experiment::ECG : Experiment::PeakDetector, HrvOptions::Human);
        const double detected = start.seconds();
        const double detectedFaults = start.faultCount();
        // A record that is not on disk: the experiment works on the peaks alone.
        Experiment experiment(QStringLiteral("/nonexistent/bench.edf"), false);
        const Spent seriesStart;
        experiment.setRPeaks(peaks);
        rows = allWindows(experiment);
        const double series = seriesStart.seconds();
        const double seriesFaults = seriesStart.faultCount();
        beats = double(peaks.size());
        if (hours == 24) {
            note(kind + " detection", detected, detectedFaults, hours);
            note("series and windows", series, seriesFaults, hours);
            note(kind + " in all", detected + series, detectedFaults + seriesFaults, hours);
        }
    }
    state.counters["hours"] = hours;
    state.counters["beats"] = beats;
    state.counters["index_rows"] = rows;
}

// The reference reads the day as float32 microvolts and runs, in one process, a round that
// warms it (numpy's arrays then come from pages glibc keeps) and three timed rounds of each
// part: the detection as written (np.convolve's moving sum), the same detection with the
// moving sum from one running sum (the same beats for less, as bench_ecg prints it), and the
// series and windows. A line per part: its name, its best thread CPU seconds, the minor
// page faults of that round and the beats.
const char* const ReferenceScript = R"PY(
import sys, time, math, warnings, resource
warnings.filterwarnings("ignore")
import numpy as np
from scipy import fft, signal, stats
path, rate = sys.argv[1], float(sys.argv[2])
x = -np.fromfile(path, dtype=np.float32).astype(float)
sos = signal.butter(2, [5, 15], "bandpass", fs=rate, output="sos")
def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt
def peaks(energy):
    beats, _ = signal.find_peaks(energy, distance=int(0.25 * rate),
                                 height=0.3 * np.percentile(energy, 99))
    return beats
def detect_convolve():
    band = signal.sosfiltfilt(sos, x)
    energy = np.gradient(band)
    np.square(energy, out=energy)
    return peaks(np.convolve(energy, np.ones(int(0.12 * rate)), "same"))
def detect_cumsum():
    band = signal.sosfiltfilt(sos, x)
    energy = np.gradient(band)
    np.square(energy, out=energy)
    running_sum_same(energy, int(0.12 * rate))
    return peaks(energy)
def series(beats):
    raw = np.trunc(np.diff(beats * 1000.0 / rate)).astype(np.int64)
    m = int(np.median(raw))
    accepted = raw[(raw >= int(0.6 * m)) & (raw <= int(1.4 * m))]
    for s in range(0, len(accepted), 300):
        w = accepted[s:s + 300]
        f = w.astype(float)
        n = len(f)
        if n < 3:
            continue
        mean, sd = f.mean(), stats.tstd(f)
        rmssd = math.sqrt(np.mean(np.diff(f) ** 2))
        pnn = [100.0 * np.sum(np.abs(np.diff(f)) > t) / n for t in (3, 5, 10)]
        keys, counts = np.unique(w, return_counts=True)
        sm = np.convolve(w, np.ones(5, dtype=np.int64), "valid") // 5
        sm = np.concatenate([sm, np.repeat(sm[-1], 4)]).astype(float) ** 2
        sm = signal.detrend(sm, type="constant")
        count = int(0.4 * n)
        t = signal.windows.hann(count, sym=False)
        sm[:count // 2] *= t[:count // 2]
        sm[n - count + count // 2:] *= t[count // 2:]
        nfft = 1 << (n - 1).bit_length()
        spectrum = 2 * np.abs(fft.rfft(sm, nfft)) / n
        freqs = np.arange(len(spectrum)) * (n / (np.sum(w) / 1000.0)) / nfft
        powers = [np.sum(spectrum[(freqs >= lo) & (freqs <= hi)] ** 2)
                  for lo, hi in ((0.003, 0.4), (0.15, 0.4), (0.04, 0.15), (0.003, 0.04))]
    return len(accepted)
best = {}
beats = detect_convolve()
series(beats)
detect_cumsum()
for _ in range(3):
    for name, part in (("detection", detect_convolve), ("cumsum detection", detect_cumsum),
                       ("series and windows", lambda: series(beats))):
        f, start = faults(), time.thread_time()
        found = part()
        spent, f = time.thread_time() - start, faults() - f
        count = len(found) if name != "series and windows" else len(beats)
        if name not in best or spent < best[name][0]:
            best[name] = (spent, f, count)
for name, (spent, f, count) in best.items():
    print("@%s|%.6f|%d|%d" % (name, spent, f, count))
)PY";

std::string dayPath;

const std::string& dayFile()
{
    if (dayPath.empty()) {
        dayPath = (std::filesystem::temp_directory_path()
                   / ("tarvex_bench_hrv_" + std::to_string(::getpid()) + ".f32"))
                      .string();
        const QList<float>& samples = recording(24);
        std::ofstream(dayPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.constData()),
                   std::streamsize(samples.size() * sizeof(float)));
    }
    return dayPath;
}

void reference(benchmark::State& state)
{
    double beats = 0;
    for (auto _ : state) {
        QProcess python;
        // Kept, a day's arrays are reused by the warm rounds, as ours are.
        python.setProcessEnvironment(PythonReference::dayEnvironment());
        python.start("/usr/bin/python3", {"-c",
                                          QString::fromLatin1(PythonReference::RunningSum)
                                              + ReferenceScript,
                                          QString::fromStdString(dayFile()),
                                          QString::number(Rate)});
        std::map<std::string, PerHour> parts;
        if (python.waitForFinished(3600000)) {
            for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> words = line.mid(1).split('|');
                if (!line.startsWith('@') || words.size() != 4)
                    continue;
                parts[words[0].toStdString()] = {words[1].toDouble(), words[2].toDouble()};
                if (words[0] == "detection")
                    beats = words[3].toDouble();
            }
        }
        if (parts.size() != 3) {
            state.SkipWithError("python3 with numpy and scipy not available");
            break;
        }
        const PerHour series = parts["series and windows"];
        double spent = 0;
        for (const auto& [part, name] : {std::pair{"detection", "scipy"},
                                         std::pair{"cumsum detection", "scipy-cumsum"}}) {
            const PerHour detection = parts[part];
            note(std::string(name) + " detection", detection.seconds, detection.faults, 24);
            note(std::string(name) + " in all", detection.seconds + series.seconds,
                 detection.faults + series.faults, 24);
            spent = detection.seconds + series.seconds;
        }
        note("scipy series and windows", series.seconds, series.faults, 24);
        state.SetIterationTime(spent);
    }
    state.counters["hours"] = 24;
    state.counters["beats"] = beats;
}

} // namespace

BENCHMARK_CAPTURE(recalculate, wavelet_500Hz, true)
    ->ArgName("hours")->Arg(1)->Arg(24)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK_CAPTURE(recalculate, simple_500Hz, false)
    ->ArgName("hours")->Arg(1)->Arg(24)->Unit(benchmark::kSecond)->Iterations(3);
// One process, warm, best of its three rounds; the time is the running-sum form's.
BENCHMARK(reference)->Name("scipy_reference_500Hz/hours:24")->Unit(benchmark::kSecond)
    ->UseManualTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int result = PythonReference::main(argc, argv, [] {
        const auto& best = bestPerHour();
        std::printf("A day of ECG at 500 Hz, CPU seconds per hour of ECG (best of three) and "
                    "minor page faults per hour of ECG in that run:\n");
        for (const auto& [name, perHour] : best)
            std::printf("  %-26s %9.3f s %12.0f faults\n", name.c_str(), perHour.seconds,
                        perHour.faults);
        const std::pair<const char*, const char*> ratios[] = {
            {"wavelet in all", "scipy in all"},
            {"wavelet in all", "scipy-cumsum in all"},
            {"simple in all", "scipy in all"},
            {"simple in all", "scipy-cumsum in all"},
            {"series and windows", "scipy series and windows"},
        };
        for (const auto& [ours, theirs] : ratios) {
            if (best.count(ours) && best.count(theirs))
                std::printf("  %s: %.2fx the time of %s%s\n", ours,
                            best.at(ours).seconds / best.at(theirs).seconds, theirs,
                            PythonReference::claimNote(best.at(ours).faults * 24,
                                                       best.at(theirs).faults * 24)
                                .c_str());
        }
    });
    if (!dayPath.empty())
        std::filesystem::remove(dayPath);
    return result;
}
