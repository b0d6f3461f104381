// The spectrum analyzer runs one FFT per channel and window step of every EEG device.
// Measures a whole window (mean, taper, transform, amplitudes, band shares) against
// FFTW's bare real transform of the same size called directly (float and double, plans
// measured), and scipy/numpy doing the same windows for a device's channels at once, all
// in thread CPU time, with the ratios; ours against scipy and numpy from a contest of
// alternating rounds in fresh processes. The window runs its real transform on FFTW's
// complex one of half the size; that transform alone is timed too, so that the ratio to
// it shows what the window does around it.

#include "signal/spectrum/SpectrumAnalyzer.h"

#include <fftw3.h>

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QList>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

QList<float> makeWindow(int n, unsigned channel = 0)
{
    std::mt19937 random{unsigned(n) + 7919 * channel};
    std::normal_distribution<float> noise(0.0f, 3.0f);
    QList<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = float(10 * std::sin(2 * M_PI * 10.0 * i / n * 4) + 5) + noise(random);
    return x;
}

// An analyzer of windows of n samples at n Hz: one second, the FFT length equal to n; 20 %
// taper and the five standard bands, as the device processing chain configures it.
void configure(SpectrumAnalyzer& analyzer, int n)
{
    analyzer.setDataFrequency(float(n));
    analyzer.setWindowSize(1.0f);
    analyzer.setWindowStep(0.2f);
    analyzer.setSmoothingWindowPercent(20);
    analyzer.addRhythm("alpha", 8, 14);
    analyzer.addRhythm("beta", 14, 35);
    analyzer.addRhythm("gamma", 35, 50);
    analyzer.addRhythm("delta", 0.5f, 4);
    analyzer.addRhythm("theta", 4, 8);
}

void spectrumWindow(benchmark::State& state)
{
    const int n = int(state.range(0));
    SpectrumAnalyzer analyzer;
    configure(analyzer, n);
    const QList<float> window = makeWindow(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzer.calculateSpectrum(window));
    state.SetItemsProcessed(state.iterations() * n);
}

// FFTW called directly, as its manual shows: a real-to-complex plan made with
// FFTW_MEASURE on arrays from fftw_malloc, then executed; single and double precision.
template <typename Real, typename Complex, typename Plan>
struct FftwApi
{
    Real* (*allocReal)(std::size_t);
    Complex* (*allocComplex)(std::size_t);
    Plan (*plan)(int, Real*, Complex*, unsigned);
    void (*execute)(Plan);
    void (*destroy)(Plan);
    void (*release)(void*);
};

template <typename Real, typename Complex, typename Plan>
void bareFftw(benchmark::State& state, const FftwApi<Real, Complex, Plan>& api)
{
    const int n = int(state.range(0));
    const QList<float> window = makeWindow(n);
    Real* in = api.allocReal(std::size_t(n));
    Complex* out = api.allocComplex(std::size_t(n / 2 + 1));
    // Measuring overwrites the arrays: the samples go in after planning.
    const Plan plan = api.plan(n, in, out, FFTW_MEASURE);
    std::copy(window.cbegin(), window.cend(), in);
    for (auto _ : state) {
        api.execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    api.destroy(plan);
    api.release(in);
    api.release(out);
    state.SetItemsProcessed(state.iterations() * n);
}

void fftwFloat(benchmark::State& state)
{
    static const FftwApi<float, fftwf_complex, fftwf_plan> api{
        fftwf_alloc_real, fftwf_alloc_complex, fftwf_plan_dft_r2c_1d,
        fftwf_execute,    fftwf_destroy_plan,  fftwf_free};
    bareFftw(state, api);
}

void fftwDouble(benchmark::State& state)
{
    static const FftwApi<double, fftw_complex, fftw_plan> api{
        fftw_alloc_real, fftw_alloc_complex, fftw_plan_dft_r2c_1d,
        fftw_execute,    fftw_destroy_plan,  fftw_free};
    bareFftw(state, api);
}

// FFTW's single-precision complex transform of n/2 points, planned as the window plans
// it (FFTW_MEASURE, arrays from fftwf_malloc, out of place), executed bare.
void fftwFloatHalfComplex(benchmark::State& state)
{
    const int half = int(state.range(0)) / 2;
    const QList<float> window = makeWindow(2 * half);
    fftwf_complex* in = fftwf_alloc_complex(std::size_t(half));
    fftwf_complex* out = fftwf_alloc_complex(std::size_t(half));
    const fftwf_plan plan = fftwf_plan_dft_1d(half, in, out, FFTW_FORWARD, FFTW_MEASURE);
    std::copy(window.cbegin(), window.cend(), reinterpret_cast<float*>(in));
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    state.SetItemsProcessed(state.iterations() * 2 * half);
}

// The radix-2 transform without a plan, as the static entry offers it.
void staticFft(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QList<float> window = makeWindow(n);
    std::vector<std::complex<float>> in(n);
    std::vector<std::complex<float>> out(n);
    for (int i = 0; i < n; ++i)
        in[i] = window[i];
    for (auto _ : state) {
        SpectrumAnalyzer::fft(n, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(spectrumWindow)
    ->Name("SpectrumWindow")->RangeMultiplier(2)->Range(256, 8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(fftwFloat)
    ->Name("FftwFloatR2c")->RangeMultiplier(2)->Range(256, 8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(fftwDouble)
    ->Name("FftwDoubleR2c")->RangeMultiplier(2)->Range(256, 8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(fftwFloatHalfComplex)
    ->Name("FftwFloatC2cHalf")->RangeMultiplier(2)->Range(256, 8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(staticFft)
    ->Name("StaticFft")->RangeMultiplier(2)->Range(256, 8192)->Unit(benchmark::kMicrosecond);

// The channels of one device step together, as numpy users batch them: one call per step
// over a (channels, n) array. scipy.fft keeps float32 in single precision, as the
// analyzer computes; numpy.fft computes in double.
constexpr int Channels = 8;

const char* ReferenceScript = R"PY(
import sys
import numpy as np
import scipy
import scipy.fft
from scipy import signal

channels = 8
path = sys.argv[1]
data = np.fromfile(path, dtype=np.float32)
bands = [(8, 14), (14, 35), (35, 50), (0.5, 4), (4, 8)]
print("Reference on this machine: numpy %s, scipy %s; %d channels per call"
      % (np.__version__, scipy.__version__, channels))
parts = {}
pos = 0
n = 256
while n <= 8192:
    x = data[pos:pos + channels * n].reshape(channels, n)
    pos += channels * n
    count = int(2 * n * 0.2)
    hann = signal.windows.hann(count, sym=False)
    w = np.ones(n)
    w[:count // 2] = hann[:count // 2]
    w[n - count + count // 2:] = hann[count // 2:]
    w *= n / (n - count + hann.sum())
    freqs = np.arange(n // 2 + 1) * 1.0
    edges = [(int(np.searchsorted(freqs, lo)), int(np.searchsorted(freqs, hi))) for lo, hi in bands]

    # Every array but the transform's result made once and filled with out=.
    def windows(rfft, x, w):
        mean = np.empty((channels, 1), x.dtype)
        centred = np.empty_like(x)
        s = np.empty((channels, n // 2 + 1), x.dtype)
        total = np.empty(channels, x.dtype)
        shares = np.empty((len(edges), channels), x.dtype)
        scale = x.dtype.type(2.0 / n)
        def run():
            np.mean(x, axis=1, keepdims=True, out=mean)
            np.subtract(x, mean, out=centred)
            np.multiply(centred, w, out=centred)
            np.abs(rfft(centred, axis=1), out=s)
            np.multiply(s, scale, out=s)
            np.sum(s, axis=1, out=total)
            for i, (a, b) in enumerate(edges):
                np.sum(s[:, a:b], axis=1, out=shares[i])
                shares[i] *= 100
                shares[i] /= total
            return shares
        return run

    parts["scipy.fft float32/%d" % n] = windows(scipy.fft.rfft, x, w.astype(np.float32))
    parts["numpy.fft float64/%d" % n] = windows(np.fft.rfft, x.astype(np.float64), w)
    n *= 2
)PY";

void writeWindows(std::ofstream& data)
{
    for (int n = 256; n <= 8192; n *= 2) {
        for (int c = 0; c < Channels; ++c) {
            const QList<float> window = makeWindow(n, unsigned(c));
            data.write(reinterpret_cast<const char*>(window.constData()),
                       std::streamsize(window.size() * sizeof(float)));
        }
    }
}

}

int main(int argc, char** argv)
{
    // Repetitions of every benchmark in random order, so that a slow spell of the machine
    // does not fall on one row only; the best repetition is compared.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string repetitions = "--benchmark_repetitions=5";
    args.insert(args.begin() + 1, {interleave.data(), repetitions.data()});
    int count = int(args.size());
    return PythonReference::main(count, args.data(), [] {
        std::printf("Ratios of thread CPU time per window (below 1 is faster):\n");
        for (int n = 256; n <= 8192; n *= 2) {
            const std::string size = "/" + std::to_string(n);
            const std::string window = "SpectrumWindow" + size;
            PythonReference::printRatioOf("spectrum window to FFTW's float r2c" + size, window,
                                          "FftwFloatR2c" + size);
            PythonReference::printRatioOf("spectrum window to FFTW's double r2c" + size, window,
                                          "FftwDoubleR2c" + size);
            PythonReference::printRatioOf("spectrum window to its FFTW c2c of n/2" + size, window,
                                          "FftwFloatC2cHalf" + size);
        }
        PythonReference::Contest python("bench_spectrum", "Python", ReferenceScript,
                                        writeWindows);
        for (int n = 256; n <= 8192; n *= 2) {
            const std::string size = "/" + std::to_string(n);
            python.add({"spectrum windows of " + std::to_string(n) + " points, one per channel",
                        [n] {
                            auto analyzer = std::make_shared<SpectrumAnalyzer>();
                            configure(*analyzer, n);
                            auto windows = std::make_shared<std::vector<QList<float>>>();
                            for (int c = 0; c < Channels; ++c)
                                windows->push_back(makeWindow(n, unsigned(c)));
                            return PythonReference::Work([analyzer, windows] {
                                for (const QList<float>& window : *windows)
                                    benchmark::DoNotOptimize(analyzer->calculateSpectrum(window));
                            });
                        },
                        {"scipy.fft float32" + size, "numpy.fft float64" + size},
                        PythonReference::Clock::Thread,
                        double(Channels),
                        "window"});
        }
        python.run();
    });
}
