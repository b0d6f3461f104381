// The spectral report runs the artefact search over every EEG channel of a record, then
// a spectrum with five band signals per channel and period; the table export resamples
// every 1 s chunk. Measured on one hour of 8-channel EEG at 250 Hz; prints numpy's time
// for the same work on the same data, vectorised as numpy is meant to be used, into arrays
// made once wherever numpy takes out=, and the ratios with both sides' page faults. The
// ratios come from alternating rounds (ours, then numpy's process, part by part), so that a
// busy spell of a shared machine falls on both sides alike.

#include "analysis/report/ReportKernels.h"
#include "analysis/report/ReportSpectrum.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Rate = 250;
constexpr int Channels = 8;
constexpr int Seconds = 3600;
constexpr int PeriodSeconds = 60;

const QList<QList<double>>& hourOfEeg()
{
    static const QList<QList<double>> data = [] {
        QList<QList<double>> channels;
        std::mt19937 random{42};
        std::normal_distribution<double> noise(0.0, 4.0);
        for (int c = 0; c < Channels; ++c) {
            QList<double> x(Rate * Seconds);
            for (int i = 0; i < x.size(); ++i) {
                const double t = double(i) / Rate;
                x[i] = 20 * std::sin(2 * M_PI * (9.5 + c * 0.1) * t) + 8 * std::sin(2 * M_PI * 21 * t)
                       + 25 * std::sin(2 * M_PI * 1.5 * t) + noise(random);
                // A movement artefact every ten minutes.
                if (i % (Rate * 600) < Rate * 3)
                    x[i] += 400 * std::sin(2 * M_PI * 0.8 * t);
            }
            channels.append(x);
        }
        return channels;
    }();
    return data;
}

void artefactsOnce()
{
    static ReportSpectrum spectrum;
    for (const QList<double>& channel : hourOfEeg())
        benchmark::DoNotOptimize(spectrum.findArtifactIntervals(channel, Rate));
}

void artifactSearch(benchmark::State& state)
{
    for (auto _ : state)
        artefactsOnce();
    state.SetItemsProcessed(state.iterations() * Channels * Rate * Seconds);
}

// The spectrum, the artefacts found and the bands and stretch the report reuses from one
// channel and period to the next, made once per process as the reference makes its arrays
// once: the benchmark function runs again for the page-fault count, which is to see the
// calls, not this setup.
struct PeriodWork
{
    PeriodWork()
    {
        for (const QList<double>& channel : hourOfEeg())
            artefacts.append(spectrum.findArtifactIntervals(channel, Rate));
        const double limits[][2] = {{8, 14}, {14, 35}, {35, 50}, {0.5, 4}, {4, 8}};
        for (const auto& l : limits) {
            owned.push_back(std::make_unique<ReportBand>(QStringLiteral("b"), l[0], l[1]));
            bands.append(owned.back().get());
        }
    }

    ReportSpectrum spectrum;
    QList<QList<ReportPeriod>> artefacts;
    std::vector<std::unique_ptr<ReportBand>> owned;
    QList<ReportBand*> bands;
    QList<double> stretch = QList<double>(PeriodSeconds * Rate);
};

void periodsOnce()
{
    const auto& data = hourOfEeg();
    static PeriodWork work;
    for (int p = 0; p < Seconds / PeriodSeconds; ++p) {
        for (int c = 0; c < Channels; ++c) {
            for (ReportBand* band : std::as_const(work.bands))
                band->reset();
            const double* from = data[c].constData() + p * PeriodSeconds * Rate;
            std::copy(from, from + work.stretch.size(), work.stretch.begin());
            work.spectrum.setDataWithoutArtifacts(work.stretch, Rate, work.artefacts[c],
                                                  work.bands, p * PeriodSeconds);
            ReportBandStats stats = work.spectrum.bandStats(work.bands);
            benchmark::DoNotOptimize(stats.amplitudeSum);
            stats.release();
        }
    }
}

void periodStatistics(benchmark::State& state)
{
    for (auto _ : state)
        periodsOnce();
    state.SetItemsProcessed(state.iterations() * Channels * Rate * Seconds);
}

void resampleOnce(bool cubic)
{
    for (const QList<double>& channel : hourOfEeg()) {
        for (int s = 0; s < Seconds; ++s) {
            const QList<double> chunk = channel.mid(s * Rate, Rate);
            benchmark::DoNotOptimize(cubic ? interpolateBicubic(chunk, 500)
                                           : interpolateBilinear(chunk, 500));
        }
    }
}

void resampleChunks(benchmark::State& state)
{
    const bool cubic = state.range(0) != 0;
    for (auto _ : state)
        resampleOnce(cubic);
    state.SetItemsProcessed(state.iterations() * Channels * Rate * Seconds);
}

// Each our best of three single runs, as the reference takes its best of three.
BENCHMARK(artifactSearch)->Name("ArtifactSearch/8ch x 1h")->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3);
BENCHMARK(periodStatistics)->Name("PeriodSpectraAndBands/8ch x 60 periods")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(resampleChunks)->Name("Resample250To500/bilinear")->Arg(0)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(resampleChunks)->Name("Resample250To500/bicubic")->Arg(1)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

const char* ReferenceScript = R"PY(
import sys
import numpy as np
from scipy.signal import windows

rate, channels, seconds, period = 250, 8, 3600, 60
data = np.fromfile(sys.argv[1], dtype=np.float64).reshape(channels, rate * seconds)
print("Reference on this machine: numpy %s, same data, thread CPU time; arrays made once "
      "where numpy takes out=; each part run once untimed first, as ours is (a round whose "
      "arrays come from fresh pages times faults)" % np.__version__)
parts = {}
def report(name, label, fn):
    parts[name] = fn

# Artefact search: 1 s windows every 0.2 s, 20 %% Hann taper, 256-point FFT, band sums;
# the windows gathered, zero-padded, into an array made once, a few thousand at a time so
# that the FFT's new result stays a block the heap keeps warm (whole, it is 37 MB a channel,
# which the kernel may hand out afresh on every call).
hann = windows.hann(100, sym=False)
w = np.ones(rate); w[:50] = hann[:50]; w[-50:] = hann[:50][::-1]
w *= rate / (rate - 100 + hann.sum())
starts = (np.arange(0, seconds * 5) * 0.2 * rate).astype(int)
starts = starts[starts + rate <= rate * seconds]
places = starts[:, None] + np.arange(rate)
rows = 2048
win = np.zeros((rows, 256))
gathered = np.empty((rows, rate))
s = np.empty((rows, 129))
total, a, b = np.empty(len(starts)), np.empty(len(starts)), np.empty(len(starts))
def artefacts():
    for c in range(channels):
        for r in range(0, len(starts), rows):
            k = min(rows, len(starts) - r)
            np.take(data[c], places[r:r + k], out=gathered[:k], mode="clip")
            np.multiply(gathered[:k], w, out=win[:k, :rate])
            np.abs(np.fft.rfft(win[:k], axis=1), out=s[:k])
            np.multiply(s[:k], 2.0 / rate, out=s[:k])
            np.sum(s[:k], axis=1, out=total[r:r + k])
            np.sum(s[:k, 6:14], axis=1, out=a[r:r + k])
            np.sum(s[:k, 2:40], axis=1, out=b[r:r + k])
report("artefacts", "ArtifactSearch (windows, FFT, sums)", artefacts)

# Period spectra: 16384-point FFT of 60 s, five masked inverse FFTs; the spectrum, the
# masked transform and the band signal into arrays made once (numpy's FFT takes no out=:
# its results are new arrays, which glibc keeps warm here).
bands = [(8, 14), (14, 35), (35, 50), (0.5, 4), (4, 8)]
step = rate / 16384
spec = np.empty(16384)
m = np.zeros(16384, complex)
sig = np.empty(period * rate)
def periods():
    for p in range(seconds // period):
        for c in range(channels):
            x = data[c][p * period * rate:(p + 1) * period * rate]
            X = np.fft.fft(x, 16384)
            np.abs(X, out=spec); np.multiply(spec, 2, out=spec); np.divide(spec, len(x), out=spec)
            for lo, hi in bands:
                i, j = int(lo / step), int(hi / step)
                m.fill(0)
                m[i:j + 1] = X[i:j + 1]
                np.multiply(np.fft.ifft(m).real[:len(x)], -2, out=sig)
report("periods", "PeriodSpectraAndBands (FFT + 5 iFFT)", periods)

# Every 1 s chunk resampled to 500 values, in one vectorised call for the whole hour:
# positions past a chunk's last sample keep that sample, as a chunk on its own does.
chunks = data.reshape(-1, rate)
pos = np.arange(500) * (rate / 500.0)
k = pos.astype(int)
t = pos - k
chunk_starts = (np.arange(len(chunks)) * rate)[:, None].astype(float)
inside = np.minimum(pos, rate - 1)[None, :]
at = np.empty((len(chunks), 500))
flat = data.ravel()
samples_at = np.arange(data.size, dtype=float)
def linear():
    np.add(chunk_starts, inside, out=at)
    return np.interp(at.ravel(), samples_at, flat)
report("bilinear", "Resample250To500 bilinear (np.interp)", linear)

# Catmull-Rom cubic over the four neighbours, vectorised over all chunks; the first and
# the last two positions of a chunk keep their sample.
inner = (k > 0) & (k < rate - 2)
kk = np.clip(k, 1, rate - 3)
edge = np.minimum(k, rate - 1)
shape = (len(chunks), 500)
p0, p1, p2, p3 = (np.empty(shape) for _ in range(4))
v, u, held = np.empty(shape), np.empty(shape), np.empty(shape)
half_t = t / 2.0
def cubic():
    np.take(chunks, kk - 1, axis=1, out=p0)
    np.take(chunks, kk, axis=1, out=p1)
    np.take(chunks, kk + 1, axis=1, out=p2)
    np.take(chunks, kk + 2, axis=1, out=p3)
    # innermost: 3 (p1 - p2) + p3 - p0
    np.subtract(p1, p2, out=v); np.multiply(v, 3.0, out=v); np.add(v, p3, out=v)
    np.subtract(v, p0, out=v); np.multiply(v, t, out=v)
    # + 2 p0 - 5 p1 + 4 p2 - p3
    np.multiply(p0, 2.0, out=u); np.add(v, u, out=v)
    np.multiply(p1, 5.0, out=u); np.subtract(v, u, out=v)
    np.multiply(p2, 4.0, out=u); np.add(v, u, out=v)
    np.subtract(v, p3, out=v); np.multiply(v, t, out=v)
    # + p2 - p0, times t / 2, + p1
    np.add(v, p2, out=v); np.subtract(v, p0, out=v)
    np.multiply(v, half_t, out=v); np.add(v, p1, out=v)
    np.take(chunks, edge, axis=1, out=held)
    np.copyto(v, held, where=~inner)
    return v
report("bicubic", "Resample250To500 bicubic (vectorised)", cubic)
)PY";

void writeData(std::ofstream& out)
{
    for (const QList<double>& channel : hourOfEeg())
        out.write(reinterpret_cast<const char*>(channel.constData()),
                  std::streamsize(channel.size() * sizeof(double)));
}

// One part of the contest: ours, and the reference's part that does the same work.
struct Part
{
    const char* label;
    const char* key;
    std::function<void()> ours;
};

constexpr int Rounds = 3;

void alternatingRounds()
{
    PythonReference::Session numpy("bench_reportkernels", ReferenceScript, writeData);
    if (!numpy.ok()) {
        std::printf("Reference: the script could not be run through /usr/bin/python3\n");
        return;
    }
    const Part parts[] = {
        {"artefact search", "artefacts", artefactsOnce},
        {"period spectra and bands", "periods", periodsOnce},
        {"bilinear resampling (np.interp)", "bilinear", [] { resampleOnce(false); }},
        {"bicubic resampling", "bicubic", [] { resampleOnce(true); }},
    };
    std::map<std::string, PythonReference::BestRound> ours;
    std::map<std::string, PythonReference::BestRound> theirs;
    for (const Part& part : parts)
        part.ours();
    for (int round = 0; round < Rounds; ++round) {
        for (const Part& part : parts) {
            const long faults = PageFaults::minorFaults();
            const double start = threadCpuSeconds();
            part.ours();
            ours[part.key].take(threadCpuSeconds() - start,
                                double(PageFaults::minorFaults() - faults));
            double seconds = 0;
            double referenceFaults = 0;
            if (numpy.run(part.key, seconds, referenceFaults))
                theirs[part.key].take(seconds, referenceFaults);
        }
    }
    std::printf("Alternating rounds, ours then numpy's, part by part; thread CPU time, best of "
                "%d on both sides, minor page faults of the best round (below 1 is faster):\n",
                Rounds);
    for (const Part& part : parts) {
        const PythonReference::BestRound& a = ours[part.key];
        const PythonReference::BestRound& b = theirs[part.key];
        if (a.seconds <= 0 || b.seconds <= 0)
            continue;
        std::printf("  %-34s ours %8.1f ms (%.0f faults)  numpy %8.1f ms (%.0f faults)  "
                    "%.3f x the time%s\n",
                    part.label, a.seconds * 1e3, a.faults, b.seconds * 1e3, b.faults,
                    a.seconds / b.seconds, PythonReference::claimNote(a.faults, b.faults).c_str());
    }
}

}

int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, alternatingRounds);
}
