// The spectrum analyzer runs one FFT per channel and window step of every EEG device.
// Measures a whole window (mean, taper, transform, amplitudes, band shares) against
// FFTW's bare real transform of the same size with the same plan, and prints numpy's
// time for the same windows, with the ratios.

#include "signal/spectrum/RealFft.h"
#include "signal/spectrum/SpectrumAnalyzer.h"

#include <fftw3.h>

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QList>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <fstream>
#include <random>
#include <vector>

namespace {

QList<float> makeWindow(int n)
{
    std::mt19937 random{unsigned(n)};
    std::normal_distribution<float> noise(0.0f, 3.0f);
    QList<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = float(10 * std::sin(2 * M_PI * 10.0 * i / n * 4) + 5) + noise(random);
    return x;
}

// A window of n samples at n Hz: one second, the FFT length equal to n; 20 % taper and the
// five standard bands, as the device processing chain configures it.
void spectrumWindow(benchmark::State& state)
{
    const int n = int(state.range(0));
    SpectrumAnalyzer analyzer;
    analyzer.setDataFrequency(float(n));
    analyzer.setWindowSize(1.0f);
    analyzer.setWindowStep(0.2f);
    analyzer.setSmoothingWindowPercent(20);
    analyzer.addRhythm("alpha", 8, 14);
    analyzer.addRhythm("beta", 14, 35);
    analyzer.addRhythm("gamma", 35, 50);
    analyzer.addRhythm("delta", 0.5f, 4);
    analyzer.addRhythm("theta", 4, 8);
    const QList<float> window = makeWindow(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzer.calculateSpectrum(window));
    state.SetItemsProcessed(state.iterations() * n);
}

// FFTW's real transform alone, with the plan the analyzer uses.
void bareFftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QList<float> window = makeWindow(n);
    RealFft fft;
    fft.setSize(n);
    std::copy(window.cbegin(), window.cend(), fft.input());
    for (auto _ : state) {
        fft.transform();
        benchmark::DoNotOptimize(fft.output());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same transform with a measured plan, which takes up to a quarter of a second to
// make per size and may differ from run to run.
void measuredFftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QList<float> window = makeWindow(n);
    float* in = fftwf_alloc_real(std::size_t(n));
    fftwf_complex* out = fftwf_alloc_complex(std::size_t(n / 2 + 1));
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    std::copy(window.cbegin(), window.cend(), in);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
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
BENCHMARK(bareFftw)
    ->Name("FftwRealTransform")->RangeMultiplier(2)->Range(256, 8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(measuredFftw)
    ->Name("FftwMeasuredPlan")->RangeMultiplier(2)->Range(256, 8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(staticFft)
    ->Name("StaticFft")->RangeMultiplier(2)->Range(256, 8192)->Unit(benchmark::kMicrosecond);

const char* ReferenceScript = R"PY(
import sys, timeit
import numpy as np
from scipy import signal

path = sys.argv[1]
data = np.fromfile(path, dtype=np.float32)
bands = [(8, 14), (14, 35), (35, 50), (0.5, 4), (4, 8)]
print("Reference on this machine: numpy %s, best of 5" % np.__version__)
pos = 0
n = 256
while n <= 8192:
    x = data[pos:pos + n]
    pos += n
    count = int(2 * n * 0.2)
    hann = signal.windows.hann(count, sym=False)
    w = np.ones(n)
    w[:count // 2] = hann[:count // 2]
    w[n - count + count // 2:] = hann[count // 2:]
    w *= n / (n - count + hann.sum())
    freqs = np.arange(n // 2 + 1) * 1.0
    edges = [(int(np.searchsorted(freqs, lo)), int(np.searchsorted(freqs, hi))) for lo, hi in bands]

    def window():
        s = 2 * np.abs(np.fft.rfft((x - x.mean()) * w, n)) / n
        total = s.sum()
        return [s[a:b].sum() * 100 / total for a, b in edges]

    c = x.astype(np.complex64)
    for name, fn in (("SpectrumWindow (rfft)", window), ("StaticFft (complex fft)", lambda: np.fft.fft(c))):
        t = timeit.Timer(fn)
        k, _ = t.autorange()
        best = min(t.repeat(5, k)) / k
        print("  numpy %-24s %5d points %9.2f us" % (name, n, best * 1e6))
        print("@%s/%d %.9g" % (name.split()[0], n, best))
    n *= 2
)PY";

void writeWindows(std::ofstream& data)
{
    for (int n = 256; n <= 8192; n *= 2) {
        const QList<float> window = makeWindow(n);
        data.write(reinterpret_cast<const char*>(window.constData()),
                   std::streamsize(window.size() * sizeof(float)));
    }
}

}

int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, [] {
        const PythonReference::Timings numpy =
            PythonReference::runCapturing("bench_spectrum", ReferenceScript, writeWindows);
        std::printf("Ratios (time; below 1 is faster):\n");
        for (int n = 256; n <= 8192; n *= 2) {
            const std::string size = "/" + std::to_string(n);
            PythonReference::Timings bare;
            const auto fftw = PythonReference::measured().find("FftwRealTransform" + size);
            if (fftw != PythonReference::measured().end())
                bare["fftw" + size] = fftw->second;
            PythonReference::printRatio("spectrum window to FFTW's bare transform" + size,
                                        "SpectrumWindow" + size, bare, "fftw" + size);
            PythonReference::printRatio("spectrum window to numpy's window" + size,
                                        "SpectrumWindow" + size, numpy, "SpectrumWindow" + size);
        }
    });
}
