// The spectral report runs the artefact search over every EEG channel of a record, then
// a spectrum with five band signals per channel and period; the table export resamples
// every 1 s chunk. Measured on one hour of 8-channel EEG at 250 Hz; prints numpy's time
// for the same work on the same data, vectorised as numpy is meant to be used, into arrays
// made once wherever numpy takes out=, and the ratios with both sides' page faults, from a
// contest of alternating rounds in fresh processes. The period spectra's reference does all
// that ours does: the artefacts ours found cut out and the pieces tapered, numpy's real
// transforms (rfft, and irfft for each band signal), the band signals' peaks and the band
// statistics.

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

// The reference script writes these four values out again as literals (250, 8, 3600, 60), so a
// change here needs the same change there. Otherwise the script would split the samples wrongly
// and look for the artefact list at the wrong offset.
constexpr int Rate = 250;
constexpr int Channels = 8;
constexpr int Seconds = 3600;
// Has to divide Seconds, since the period count is an integer division and a remainder would drop
// the tail of the hour. One period is 60 * 250 = 15000 samples, which fits the script's
// 16384-point transform; a longer one would be cropped there.
constexpr int PeriodSeconds = 60;

const QList<QList<double>>& hourOfEeg()
{
    static const QList<QList<double>> data = [] {
        QList<QList<double>> channels;
        // The fixed seed gives each run of the program the same data. One generator serves all
        // channels in turn, so their noise differs, and adding or reordering draws changes every
        // channel that follows.
        std::mt19937 random{42};
        std::normal_distribution<double> noise(0.0, 4.0);
        for (int c = 0; c < Channels; ++c) {
            QList<double> x(Rate * Seconds);
            for (int i = 0; i < x.size(); ++i) {
                const double t = double(i) / Rate;
                // The first sine rises by 0.1 Hz per channel, from 9.5 Hz in channel 0 to 10.2 Hz
                // in channel 7, so it stays inside the 8 to 14 Hz band. The other two fall in 14
                // to 35 and 0.5 to 4 Hz. The large swing added below covers i % 150000 < 750, the
                // first 3 s of each 600 s: six per channel, at the start of periods 0, 10, 20, 30,
                // 40 and 50.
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

// One full pass of the search, called both by the registered benchmark and by the contest, so the
// two measure the same work.
void artefactsOnce()
{
    // Static, so that only the first pass pays for constructing it and later passes reuse whatever
    // it holds.
    static ReportSpectrum spectrum;
    for (const QList<double>& channel : hourOfEeg())
        benchmark::DoNotOptimize(spectrum.findArtifactIntervals(channel, Rate));
}

void artifactSearch(benchmark::State& state)
{
    for (auto _ : state)
        artefactsOnce();
    // One iteration handles 8 * 250 * 3600 = 7.2 million samples, so the reported rate is in input
    // samples per second.
    state.SetItemsProcessed(state.iterations() * Channels * Rate * Seconds);
}

// The spectrum, the artefacts found and the bands and stretch the report reuses from one
// channel and period to the next, made once per process as the reference makes its arrays
// once: the benchmark function runs again for the page-fault count, which is to see the
// calls, not this setup.
struct PeriodWork
{
    // Runs the artefact search over the whole hour, so constructing this is expensive. The members
    // are initialised before the body runs, which is why spectrum can be used here already.
    PeriodWork()
    {
        // Appended in channel order, so artefacts[c] belongs to hourOfEeg()[c]; periodsOnce() and
        // writeData() rely on that.
        for (const QList<double>& channel : hourOfEeg())
            artefacts.append(spectrum.findArtifactIntervals(channel, Rate));
        // Lower and upper limits in Hz, the same pairs as the script's bands list; change both
        // together. In the script a bin is 250 / 16384 = 0.01526 Hz wide, so 8 to 14 Hz takes bins
        // 524 to 917 for the band signal and 525 to 917 for the statistics, whose lower limit is
        // rounded up.
        const double limits[][2] = {{8, 14}, {14, 35}, {35, 50}, {0.5, 4}, {4, 8}};
        for (const auto& l : limits) {
            // Each band lives in its own heap object, so the raw pointer taken on the next line
            // stays valid when the vector grows and moves its unique_ptrs.
            owned.push_back(std::make_unique<ReportBand>(QStringLiteral("b"), l[0], l[1]));
            bands.append(owned.back().get());
        }
    }

    ReportSpectrum spectrum;
    QList<QList<ReportPeriod>> artefacts;
    std::vector<std::unique_ptr<ReportBand>> owned;
    // Borrowed pointers into owned, in the order of the limits; they are valid only as long as
    // owned keeps its elements.
    QList<ReportBand*> bands;
    // Its size, 15000 samples, also decides how much periodsOnce() copies for each period.
    QList<double> stretch = QList<double>(PeriodSeconds * Rate);
};

// The first call also generates the hour if nothing has asked for it yet, then searches it for
// artefacts. The state is shared and changed by each pass, so it isn't meant for two threads at
// once.
PeriodWork& periodWork()
{
    static PeriodWork work;
    return work;
}

// Goes through 60 periods and, within each, 8 channels, the same nesting as the script's
// periods(). That makes 480 rounds of reset, copy, spectrum and statistics on one shared set of
// objects.
void periodsOnce()
{
    const auto& data = hourOfEeg();
    PeriodWork& work = periodWork();
    for (int p = 0; p < Seconds / PeriodSeconds; ++p) {
        for (int c = 0; c < Channels; ++c) {
            // The same five bands serve all 480 rounds, so they are reset before the next stretch
            // is set. as_const keeps the loop from detaching the list, which could copy it.
            for (ReportBand* band : std::as_const(work.bands))
                band->reset();
            // Period 2 starts at sample 2 * 60 * 250 = 30000. The last one, 59, starts at 885000
            // and ends exactly at the channel's 900000 samples.
            const double* from = data[c].constData() + p * PeriodSeconds * Rate;
            // Copying into the reused buffer leaves the hour's data unchanged for later passes. A
            // non-const begin() first detaches the list if its data is still shared.
            std::copy(from, from + work.stretch.size(), work.stretch.begin());
            // The artefacts were found on the whole channel, so their times count from the start
            // of the record, while the stretch begins at index 0. The last argument gives the
            // stretch's start in seconds, 120 for period 2, to bring the two together.
            work.spectrum.setDataWithoutArtifacts(work.stretch, Rate, work.artefacts[c],
                                                  work.bands, p * PeriodSeconds);
            // Comes after the spectrum is set, as the statistics are taken from that spectrum with
            // the same bands.
            ReportBandStats stats = work.spectrum.bandStats(work.bands);
            benchmark::DoNotOptimize(stats.amplitudeSum);
            // Each round gets its own statistics and releases them, after the last use of
            // amplitudeSum.
            stats.release();
        }
    }
}

void periodStatistics(benchmark::State& state)
{
    for (auto _ : state)
        periodsOnce();
    // 60 periods of 15000 samples on 8 channels are again 7.2 million samples, so this rate
    // compares directly with the artefact search.
    state.SetItemsProcessed(state.iterations() * Channels * Rate * Seconds);
}

// Makes 8 * 3600 = 28800 calls, each turning 250 samples into 500. A chunk is resampled alone,
// without samples from the next second, and the script holds the last sample at a chunk's end to
// match.
void resampleOnce(bool cubic)
{
    for (const QList<double>& channel : hourOfEeg()) {
        for (int s = 0; s < Seconds; ++s) {
            // mid() copies the 250 samples into a new list, so the measured time includes that
            // copy.
            const QList<double> chunk = channel.mid(s * Rate, Rate);
            benchmark::DoNotOptimize(cubic ? interpolateBicubic(chunk, 500)
                                           : interpolateBilinear(chunk, 500));
        }
    }
}

void resampleChunks(benchmark::State& state)
{
    // The value comes from Arg() in the registration: 0 picks bilinear, 1 bicubic.
    const bool cubic = state.range(0) != 0;
    for (auto _ : state)
        resampleOnce(cubic);
    // Counts the samples read, not the 500 values produced for each chunk.
    state.SetItemsProcessed(state.iterations() * Channels * Rate * Seconds);
}

// Each our best of three single runs, as the reference takes its best of three.
BENCHMARK(artifactSearch)->Name("ArtifactSearch/8ch x 1h")->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3);
// Iterations(1) fixes a repetition at one pass of 480 rounds, instead of letting the library
// choose the count.
BENCHMARK(periodStatistics)->Name("PeriodSpectraAndBands/8ch x 60 periods")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(resampleChunks)->Name("Resample250To500/bilinear")->Arg(0)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(resampleChunks)->Name("Resample250To500/bicubic")->Arg(1)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Takes the data file's path as its first argument and fills the parts dictionary, whose keys must
// equal the names that contest() lists. The raw string keeps backslashes and quotes as Python
// needs them. Artefact windows start 50 samples apart, nearly 18000 per channel, and go through in
// nine batches of at most 2048. For resampling, output i sits at i * 0.5 in its chunk: i = 3 is at
// 1.5, halfway between samples 1 and 2, while 499 is at 249.5 and keeps sample 249.
const char* ReferenceScript = R"PY(
import math, sys
import numpy as np
from scipy.signal import windows

rate, channels, seconds, period = 250, 8, 3600, 60
data = np.fromfile(sys.argv[1], dtype=np.float64, count=channels * rate * seconds)\
    .reshape(channels, rate * seconds)
print("Reference on this machine: numpy %s, same data, thread CPU time; arrays made once "
      "where numpy takes out=; each part run once untimed first, as ours is (a round whose "
      "arrays come from fresh pages times faults)" % np.__version__)
parts = {}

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
parts["artefacts"] = artefacts

# Period spectra, all that ours does for each channel and period: the artefacts ours found
# cut out of the stretch and each piece kept tapered at both ends; the amplitude spectrum
# of the 16384-point real transform over both halves; for each band its bins' real inverse
# transform (irfft of the band's one-sided bins is twice the real part of the complex
# inverse of the same bins), its peaks and their means; then the band statistics. Arrays
# made once wherever numpy takes out=.
bands = [(8, 14), (14, 35), (35, 50), (0.5, 4), (4, 8)]
N = 16384
n_full = period * rate
step = rate / N
artefacts = []
pos = channels * rate * seconds
extra = np.fromfile(sys.argv[1], dtype=np.float64, offset=pos * 8)
at = 0
for c in range(channels):
    count = int(extra[at]); at += 1
    artefacts.append(extra[at:at + 2 * count].reshape(count, 2)); at += 2 * count
joined = np.empty(n_full)
half = np.empty(N // 2 + 1)
spec = np.empty(N)
squares = np.empty(N)
folded = np.zeros(N // 2 + 1, complex)
sig = np.empty(n_full)
up, down, rising = (np.empty(n_full - 2, bool) for _ in range(3))
band_bins = [(int(lo / step), int(hi / step)) for lo, hi in bands]
stat_bins = [(math.ceil(lo / step), math.floor(hi / step)) for lo, hi in bands]
range_from = min([int(0.5 / step)] + [f for f, t in stat_bins])
range_to = max([int(60 / step)] + [t for f, t in stat_bins])

def kept(x, start, periods):
    """The stretch with the artefacts cut out and each kept piece tapered, or x itself."""
    n = len(x)
    cut = [(math.ceil(a * rate), math.floor(b * rate)) for a, b in periods
           if n / rate + start > a and start < b]
    if not cut:
        return x
    base = math.floor(rate * start)
    keep = np.ones(n + 2, bool)
    keep[0] = keep[-1] = False
    for a, b in cut:
        keep[1 + max(a - base, 0):1 + max(b - base + 1, 0)] = False
    edges = np.flatnonzero(keep[1:] != keep[:-1])
    length = 0
    for first, end in zip(edges[0::2], edges[1::2]):
        count = end - first
        # A piece ended by a cut is kept from half a second on, the last from a fifth.
        if count < (0.5 * rate if end < n else int(0.2 * rate)):
            continue
        L = 2 * count * min(10.0 / (count / rate), 50) / 100
        edge = int(L / 2)
        w = (1 - np.cos(2 * np.pi * np.arange(edge) / L)) / 2
        piece = joined[length:length + count]
        np.copyto(piece, x[first:end])
        piece[:edge] *= w
        piece[count - edge:] *= w[::-1]
        length += count
    return joined[:length]

def spectrum_and_bands(x):
    n = len(x)
    X = np.fft.rfft(x, N)
    np.abs(X, out=half)
    np.multiply(half, 2.0 / n, out=half)
    spec[:N // 2 + 1] = half
    spec[N // 2 + 1:] = half[N // 2 - 1:0:-1]
    measures = []
    s = sig[:n]
    for a, b in band_bins:
        # The benchmark's bands lie between bin 0 and N/2: no bin folds.
        folded.fill(0)
        folded[a:b + 1] = X[a:b + 1]
        np.multiply(np.fft.irfft(folded, N)[:n], -1, out=s)
        mid = s[1:n - 1]
        np.greater(mid, s[:n - 2], out=up[:n - 2])
        np.greater(mid, s[2:], out=down[:n - 2])
        np.logical_and(up[:n - 2], down[:n - 2], out=up[:n - 2])
        np.greater(s[2:], 0, out=rising[:n - 2])
        np.logical_and(up[:n - 2], rising[:n - 2], out=up[:n - 2])
        peaks = mid[up[:n - 2]]
        m1 = peaks.mean() if len(peaks) else 0.0
        high = peaks[peaks > m1]
        m2 = high.mean() if len(high) else 0.0
        amplitude, largest = 2 * m2, 2 * s.max()
        # The bands' default amplitude limit.
        if amplitude > 1000:
            amplitude = largest = 0.0
        measures.append((amplitude, largest))
    np.square(spec, out=squares)
    total = spec[range_from:range_to + 1].sum()
    power_total = squares[range_from:range_to + 1].sum()
    for f, t in stat_bins:
        part = spec[f:t + 1]
        band_sum, band_squares = part.sum(), squares[f:t + 1].sum()
        top = int(np.argmax(part))
        measures.append((band_sum / total * 100, band_squares / step,
                         band_squares * 100 / power_total, band_sum / (t - f + 1),
                         part[top], (f + top) * step))
    return measures

def periods():
    for p in range(seconds // period):
        for c in range(channels):
            x = data[c][p * n_full:(p + 1) * n_full]
            spectrum_and_bands(kept(x, p * period, artefacts[c]))
parts["periods"] = periods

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
parts["bilinear"] = linear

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
parts["bicubic"] = cubic
)PY";

// The hour, then the artefacts ours finds in each channel: their count and each one's
// start and end in seconds.
void writeData(std::ofstream& out)
{
    // Writes the raw 8 bytes in the machine's own byte order, which is how np.fromfile reads
    // float64 on the same machine.
    const auto write = [&](double value) {
        out.write(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // One channel after another without a header, the layout that the script's reshape to channels
    // by samples expects.
    for (const QList<double>& channel : hourOfEeg())
        out.write(reinterpret_cast<const char*>(channel.constData()),
                  std::streamsize(channel.size() * sizeof(double)));
    // This list begins 57.6 million bytes into the file, where the script's offset points. Both
    // sides thus cut the same stretches, so the reference needs no search of its own for the
    // period spectra.
    for (const QList<ReportPeriod>& periods : std::as_const(periodWork().artefacts)) {
        // The count is written as a double because the script reads the whole tail as float64. A
        // channel with two artefacts takes five numbers, and one with none just a 0.
        write(double(periods.size()));
        for (const ReportPeriod& period : periods) {
            write(period.start);
            write(period.end);
        }
    }
}

// Pairs each of our passes with the script part that does the same work. Each setup function first
// builds the data it needs and then returns the pass, so generating the hour isn't part of the
// returned work.
void contest()
{
    using PythonReference::Part;
    using PythonReference::Work;
    PythonReference::Contest numpy("bench_reportkernels", "numpy", ReferenceScript, writeData);
    numpy.add(Part{"artefact search, 8 channels x 1 h",
                   [] {
                       hourOfEeg();
                       return Work(artefactsOnce);
                   },
                   {"artefacts"}});
    numpy.add(Part{"period spectra and bands, 8 channels x 60 periods",
                   [] {
                       // Builds the hour as well, through the constructor, along with the
                       // artefacts and bands.
                       periodWork();
                       return Work(periodsOnce);
                   },
                   {"periods"}});
    numpy.add(Part{"bilinear resampling of every 1 s chunk (np.interp)",
                   [] {
                       hourOfEeg();
                       // Wrapped in a lambda because the pass handed over takes no argument, while
                       // resampleOnce() needs to know the method.
                       return Work([] { resampleOnce(false); });
                   },
                   {"bilinear"}});
    numpy.add(Part{"bicubic resampling of every 1 s chunk",
                   [] {
                       hourOfEeg();
                       return Work([] { resampleOnce(true); });
                   },
                   {"bicubic"}});
    // Comes last, once all four parts have been added.
    numpy.run();
}

}

// The BENCHMARK registrations above run during static initialisation, before main is entered, so
// only the contest has to be passed on here.
int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, contest);
}
