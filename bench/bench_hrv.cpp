// Recalculation of a belt ECG record in the heart-rate-variability module: R peaks detected
// on the whole channel (wavelet and simple detector), then the RR series with artifact
// marks, histogram and rhythmogram, and the indices and RR spectrum of every 300-interval
// window of the record. The record is a synthetic ECG on the move at 500 Hz, one hour and
// a whole day, generated in memory. The same day runs through a numpy/scipy reference in
// the same run (band-pass, integrate and find_peaks, then the same series and windows);
// the table after the rows gives seconds per hour of ECG and the ratios. Both sides are
// timed in CPU time (ours: the benchmark's thread; the reference: its process's thread),
// best of three (the reference: three fresh processes), with the minor page faults of the
// process in the run that gave the best.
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
    for (auto _ : state) {
        const Spent start;
        const QList<double> peaks = Experiment::detectRPeaks(
            samples, float(Rate), wavelets ? Experiment::ECG : Experiment::PeakDetector,
            HrvOptions::Human);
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

// The reference reads the day as float32 microvolts and prints its detection seconds,
// its series-and-windows seconds (its thread's CPU time), the beats it found and the minor
// page faults of each part.
const char* const ReferenceScript = R"PY(
import sys, time, math, warnings, resource
warnings.filterwarnings("ignore")
import numpy as np
from scipy import fft, signal, stats
path, rate = sys.argv[1], float(sys.argv[2])
x = -np.fromfile(path, dtype=np.float32).astype(float)
def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt
start_faults = faults()
start = time.thread_time()
band = signal.sosfiltfilt(signal.butter(2, [5, 15], "bandpass", fs=rate, output="sos"), x)
energy = np.convolve(np.gradient(band) ** 2, np.ones(int(0.12 * rate)), "same")
beats, _ = signal.find_peaks(energy, distance=int(0.25 * rate),
                             height=0.3 * np.percentile(energy, 99))
detected = time.thread_time()
detected_faults = faults()
raw = np.trunc(np.diff(beats * 1000.0 / rate)).astype(np.int64)
m = int(np.median(raw))
accepted = raw[(raw >= int(0.6 * m)) & (raw <= int(1.4 * m))]
taper = signal.windows.hann(240, sym=False)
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
done = time.thread_time()
print(detected - start, done - detected, len(beats), detected_faults - start_faults,
      faults() - detected_faults)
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
        python.start("/usr/bin/python3", {"-c", ReferenceScript,
                                          QString::fromStdString(dayFile()),
                                          QString::number(Rate)});
        const QList<QByteArray> words = python.waitForFinished(1800000)
                                            ? python.readAllStandardOutput().trimmed().split(' ')
                                            : QList<QByteArray>{};
        bool ok = words.size() == 5;
        const double detection = ok ? words[0].toDouble(&ok) : 0.0;
        const double series = ok ? words[1].toDouble(&ok) : 0.0;
        const double detectionFaults = ok ? words[3].toDouble() : 0.0;
        const double seriesFaults = ok ? words[4].toDouble() : 0.0;
        if (!ok) {
            state.SkipWithError("python3 with numpy and scipy not available");
            break;
        }
        beats = words[2].toDouble();
        state.SetIterationTime(detection + series);
        note("scipy detection", detection, detectionFaults, 24);
        note("scipy series and windows", series, seriesFaults, 24);
        note("scipy in all", detection + series, detectionFaults + seriesFaults, 24);
    }
    state.counters["hours"] = 24;
    state.counters["beats"] = beats;
}

} // namespace

BENCHMARK_CAPTURE(recalculate, wavelet_500Hz, true)
    ->ArgName("hours")->Arg(1)->Arg(24)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK_CAPTURE(recalculate, simple_500Hz, false)
    ->ArgName("hours")->Arg(1)->Arg(24)->Unit(benchmark::kSecond)->Iterations(3);
// Each iteration is a fresh process.
BENCHMARK(reference)->Name("scipy_reference_500Hz/hours:24")->Unit(benchmark::kSecond)
    ->UseManualTime()->Iterations(3);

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
        for (const char* ours : {"wavelet in all", "simple in all", "series and windows"}) {
            const std::string theirs = std::string("scipy ")
                                       + (std::string(ours) == "series and windows"
                                              ? "series and windows"
                                              : "in all");
            if (best.count(ours) && best.count(theirs))
                std::printf("  %s: %.2fx the time of %s\n", ours,
                            best.at(ours).seconds / best.at(theirs).seconds, theirs.c_str());
        }
    });
    if (!dayPath.empty())
        std::filesystem::remove(dayPath);
    return result;
}
