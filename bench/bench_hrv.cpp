// Recalculation of a belt ECG record in the heart-rate-variability module: R peaks detected
// on the whole channel (wavelet and simple detector), then the RR series with artifact
// marks, histogram and rhythmogram, and the indices and RR spectrum of every 300-interval
// window of the record. The record is a synthetic ECG on the move at 500 Hz, one hour and
// a whole day, generated in memory. The same day runs through a numpy/scipy reference in
// the same run (band-pass, integrate and find_peaks, then the same series and windows);
// the table after the rows gives seconds per hour of ECG and the ratios, against the
// detector as written (np.convolve's moving sum), the same with a running sum of numpy, and
// with scipy.ndimage.uniform_filter1d, the fastest moving sum a scipy user has. Both sides
// are timed warm in CPU time (ours: the detecting thread while the analysis is open; the
// reference: its thread, glibc keeping the day's arrays) in a contest of alternating rounds in
// fresh processes, with the minor page faults of the process beside every figure.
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
    double beats = 0;
    double rows = 0;
    // The record's analysis is open over the runs, as the page keeps it while detecting again.
    const RPeakScratch::Keeping open;
    for (auto _ : state) {
        // The page hands over a channel it has just read, which the detection turns R up in
        // place; shared with the bench's copy it would be copied inside the timed span.
        QList<float> channel = samples;
        channel.detach();
        const QList<double> peaks = Experiment::detectRPeaks(
            std::move(channel), float(Rate),
            wavelets ? Experiment::ECG : Experiment::PeakDetector, HrvOptions::Human);
        // A record that is not on disk: the experiment works on the peaks alone.
        Experiment experiment(QStringLiteral("/nonexistent/bench.edf"), false);
        experiment.setRPeaks(peaks);
        rows = allWindows(experiment);
        beats = double(peaks.size());
    }
    state.counters["hours"] = hours;
    state.counters["beats"] = beats;
    state.counters["index_rows"] = rows;
}

// The reference reads the day as float32 microvolts and serves its parts: the detection as
// written (np.convolve's moving sum), the same detection with the moving sum from one running
// sum of numpy and from scipy.ndimage.uniform_filter1d (the same beats for less), and the
// series and windows.
const char* const ReferenceScript = R"PY(
import sys, math, warnings
warnings.filterwarnings("ignore")
import numpy as np
from scipy import fft, ndimage, signal, stats
path, rate = sys.argv[1], 500.0
x = -np.fromfile(path, dtype=np.float32).astype(float)
sos = signal.butter(2, [5, 15], "bandpass", fs=rate, output="sos")
width = int(0.12 * rate)
def peaks(energy):
    beats, _ = signal.find_peaks(energy, distance=int(0.25 * rate),
                                 height=0.3 * np.percentile(energy, 99))
    return beats
def energy_of():
    band = signal.sosfiltfilt(sos, x)
    energy = np.gradient(band)
    np.square(energy, out=energy)
    return energy
def detect_convolve():
    return peaks(np.convolve(energy_of(), np.ones(width), "same"))
def detect_cumsum():
    energy = energy_of()
    running_sum_same(energy, width)
    return peaks(energy)
def detect_uniform():
    energy = energy_of()
    ndimage.uniform_filter1d(energy, width, mode="constant", output=energy)
    np.multiply(energy, width, out=energy)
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
beats = detect_convolve()
print("Reference on this machine: scipy %s; %d beats by np.convolve, %d by the running sum, "
      "%d by uniform_filter1d" % (__import__("scipy").__version__, len(beats),
                                   len(detect_cumsum()), len(detect_uniform())))
parts = {"detection": detect_convolve, "cumsum detection": detect_cumsum,
         "uniform detection": detect_uniform, "series and windows": lambda: series(beats)}
)PY";

// The day's detection by either detector, the analysis open (it keeps the detectors' arrays)
// and the channel handed over as the page hands over one it has just read, which the
// detection turns R up in place: a copy of its own made before the clock starts.
PythonReference::Work dayDetection(bool wavelets)
{
    auto open = std::make_shared<RPeakScratch::Keeping>();
    auto channel = std::make_shared<QList<float>>();
    return PythonReference::Work(
        [open, channel, wavelets] {
            benchmark::DoNotOptimize(Experiment::detectRPeaks(
                std::move(*channel), float(Rate),
                wavelets ? Experiment::ECG : Experiment::PeakDetector, HrvOptions::Human));
        },
        [channel] {
            *channel = recording(24);
            channel->detach();
        });
}

// Ours and the reference over the day, part by part; figures per hour of ECG.
void contest()
{
    using PythonReference::Part;
    PythonReference::Contest scipy(
        "bench_hrv", "scipy", std::string(PythonReference::RunningSum) + ReferenceScript,
        [](std::ofstream& out) {
            const QList<float>& samples = recording(24);
            out.write(reinterpret_cast<const char*>(samples.constData()),
                      std::streamsize(samples.size() * sizeof(float)));
        },
        // Kept, a day's arrays are reused by the warm rounds, as ours are.
        PythonReference::dayEnvironment());
    const std::vector<std::string> detections = {"detection", "cumsum detection",
                                                 "uniform detection"};
    const auto day = [](Part part) {
        part.items = 24;
        part.item = "hour of ECG";
        return part;
    };
    scipy.add(day({"wavelet detection of a day", [] { return dayDetection(true); }, detections}));
    scipy.add(day({"simple detection of a day", [] { return dayDetection(false); }, detections}));
    scipy.add(day({"series and windows of a day",
                   [] {
                       auto open = std::make_shared<RPeakScratch::Keeping>();
                       auto peaks = std::make_shared<QList<double>>(Experiment::detectRPeaks(
                           recording(24), float(Rate), Experiment::PeakDetector,
                           HrvOptions::Human));
                       return PythonReference::Work([open, peaks] {
                           Experiment experiment(QStringLiteral("/nonexistent/bench.edf"), false);
                           experiment.setRPeaks(*peaks);
                           benchmark::DoNotOptimize(allWindows(experiment));
                       });
                   },
                   {"series and windows"}}));
    scipy.run(3);
    const auto sum = [&](const char* detection, const std::string& series, bool ours) {
        const PythonReference::Rounds& a = ours ? scipy.ours(detection) : scipy.theirs(detection);
        const PythonReference::Rounds& b = ours ? scipy.ours(series) : scipy.theirs(series);
        return a.empty() || b.empty() ? -1.0 : a.best() + b.best();
    };
    std::printf("  detection, series and windows together, best rounds added (per hour of ECG):\n");
    for (const char* ours : {"wavelet detection of a day", "simple detection of a day"}) {
        const double mine = sum(ours, "series and windows of a day", true);
        for (const std::string& theirs : detections) {
            const double reference = sum(theirs.c_str(), "series and windows", false);
            if (mine > 0 && reference > 0)
                std::printf("    %s and the series: %.3f s, %.2fx the time of scipy's %s and "
                            "series\n",
                            ours, mine, mine / reference, theirs.c_str());
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(recalculate, wavelet_500Hz, true)
    ->ArgName("hours")->Arg(1)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK_CAPTURE(recalculate, simple_500Hz, false)
    ->ArgName("hours")->Arg(1)->Unit(benchmark::kSecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, contest);
}
