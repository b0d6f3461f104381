// The spectrum analyzer runs one FFT per channel and window step of every EEG device.
// Measures a whole window (mean, taper, transform, amplitudes, band shares), then, in a
// contest of alternating rounds in fresh processes, in thread CPU time with the minor page
// faults of both sides, a device's channels of windows against FFTW's bare real transform
// of the same size called directly (float and double, plans measured) and scipy/numpy
// doing the same windows for the channels at once. The window runs its real transform on
// FFTW's complex one of half the size; that transform alone is a floor too, so that the
// ratio to it shows what the window does around it.

#include "signal/spectrum/SpectrumAnalyzer.h"

#include <fftw3.h>

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QList>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <functional>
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

// FFTW called directly, as its manual shows: a plan made with FFTW_MEASURE on arrays from
// fftw_malloc, then executed on each channel's arrays (the new-array execute, for arrays
// aligned as the planned ones); single and double precision, real-to-complex, and the
// single-precision complex transform of n/2 points the window runs its real one on.
template <typename Real, typename Complex, typename Plan>
struct FftwApi
{
    Real* (*allocReal)(std::size_t);
    Complex* (*allocComplex)(std::size_t);
    Plan (*plan)(int, Real*, Complex*, unsigned);
    void (*execute)(Plan, Real*, Complex*);
    void (*destroy)(Plan);
    void (*release)(void*);
};

const FftwApi<float, fftwf_complex, fftwf_plan> FloatR2c{
    fftwf_alloc_real, fftwf_alloc_complex, fftwf_plan_dft_r2c_1d,
    fftwf_execute_dft_r2c, fftwf_destroy_plan, fftwf_free};
const FftwApi<double, fftw_complex, fftw_plan> DoubleR2c{
    fftw_alloc_real, fftw_alloc_complex, fftw_plan_dft_r2c_1d,
    fftw_execute_dft_r2c, fftw_destroy_plan, fftw_free};

// The complex transform of n/2 points in the same shape: n floats in, n/2 + 1 out.
fftwf_plan planHalfComplex(int n, float* in, fftwf_complex* out, unsigned flags)
{
    return fftwf_plan_dft_1d(n / 2, reinterpret_cast<fftwf_complex*>(in), out, FFTW_FORWARD,
                             flags);
}
void executeHalfComplex(fftwf_plan plan, float* in, fftwf_complex* out)
{
    fftwf_execute_dft(plan, reinterpret_cast<fftwf_complex*>(in), out);
}
const FftwApi<float, fftwf_complex, fftwf_plan> FloatC2cHalf{
    fftwf_alloc_real, fftwf_alloc_complex, planHalfComplex,
    executeHalfComplex, fftwf_destroy_plan, fftwf_free};

// One plan and every channel's window, transformed one after another per call.
template <typename Real, typename Complex, typename Plan>
struct FftwChannels
{
    FftwChannels(const FftwApi<Real, Complex, Plan>& api, int n) : api(api)
    {
        for (int c = 0; c < Channels; ++c) {
            in.push_back(api.allocReal(std::size_t(n)));
            out.push_back(api.allocComplex(std::size_t(n / 2 + 1)));
        }
        // Measuring overwrites the arrays: the samples go in after planning.
        plan = api.plan(n, in[0], out[0], FFTW_MEASURE);
        for (int c = 0; c < Channels; ++c) {
            const QList<float> window = makeWindow(n, unsigned(c));
            std::copy(window.cbegin(), window.cend(), in[std::size_t(c)]);
        }
    }
    ~FftwChannels()
    {
        api.destroy(plan);
        for (std::size_t c = 0; c < in.size(); ++c) {
            api.release(in[c]);
            api.release(out[c]);
        }
    }
    void transform()
    {
        for (std::size_t c = 0; c < in.size(); ++c)
            api.execute(plan, in[c], out[c]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const FftwApi<Real, Complex, Plan>& api;
    std::vector<Real*> in;
    std::vector<Complex*> out;
    Plan plan;
};

template <typename Real, typename Complex, typename Plan>
std::function<PythonReference::Work()> fftwFloor(const FftwApi<Real, Complex, Plan>& api, int n)
{
    return [&api, n] {
        auto channels = std::make_shared<FftwChannels<Real, Complex, Plan>>(api, n);
        return PythonReference::Work([channels] { channels->transform(); });
    };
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
                        {"scipy.fft float32" + size, "numpy.fft float64" + size,
                         "FFTW float r2c" + size, "FFTW double r2c" + size,
                         "FFTW float c2c of n/2" + size},
                        PythonReference::Clock::Thread,
                        double(Channels),
                        "window"});
            python.addFloor("FFTW float r2c" + size, fftwFloor(FloatR2c, n));
            python.addFloor("FFTW double r2c" + size, fftwFloor(DoubleR2c, n));
            python.addFloor("FFTW float c2c of n/2" + size, fftwFloor(FloatC2cHalf, n));
        }
        python.run();
    });
}
