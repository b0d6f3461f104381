// Region labelling of byte masks (4-connected), the step of the tracker whose cost
// grows with the merges of labels. Masks with many merges (a comb whose teeth meet at
// the bottom, random noise near the percolation threshold) and the tracker's usual
// mask (one blob). Measured against OpenCV's connectedComponents and SciPy's
// ndimage.label (one thread) on the same masks in the same run, and against the scan
// that rewrites the whole label array at every merge where that finishes in time.

#include "video/image/UCharMat.h"
#include "support/RewritingLabels.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Mask
{
    std::string name;
    UCharMat mat;
};

UCharMat comb(int width, int height)
{
    UCharMat mat(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mat.bits()[x + y * width] = (x % 2 == 0 || y == height - 1) ? 255 : 0;
    return mat;
}

UCharMat noise(int width, int height, int percent)
{
    UCharMat mat(width, height, 0);
    QRandomGenerator random(quint32(width + percent));
    for (int i = 0; i < width * height; ++i)
        mat.bits()[i] = random.bounded(100) < percent ? 255 : 0;
    return mat;
}

UCharMat blob(int width, int height)
{
    UCharMat mat(width, height, 0);
    const int r = height / 12;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int dx = x - width / 3;
            const int dy = y - height / 2;
            mat.bits()[x + y * width] = dx * dx + dy * dy <= r * r ? 255 : 0;
        }
    return mat;
}

const std::vector<Mask>& masks()
{
    static const std::vector<Mask> all = {
        {"comb 480x270", comb(480, 270)},
        {"noise 55% 160x120", noise(160, 120, 55)},
        {"noise 55% 480x270", noise(480, 270, 55)},
        {"noise 55% 1920x1080", noise(1920, 1080, 55)},
        {"one blob 480x270", blob(480, 270)},
    };
    return all;
}

void regions(benchmark::State& state)
{
    const Mask& mask = masks()[size_t(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(mask.mat.regions(0));
    state.SetLabel(mask.name);
    state.SetItemsProcessed(state.iterations() * mask.mat.width() * mask.mat.height());
}

void rewriting(benchmark::State& state)
{
    const Mask& mask = masks()[size_t(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(rewritingRegions(mask.mat, 0));
    state.SetLabel(mask.name);
}

BENCHMARK(regions)->Name("UnionFindRegions")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(rewriting)->Name("RewritingScan")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)
    ->Iterations(3);

// Best of five rounds in thread CPU time, microseconds per call, and the process's minor
// page faults per call in that round, timed again here so that the reference sees the
// same numbers as the ratio it prints.
struct Timing
{
    double micros = 1e30;
    double faults = 0;
};

Timing timeRegions(const UCharMat& mat)
{
    Timing best;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const double start = threadCpuSeconds();
        const long faultsBefore = PageFaults::minorFaults();
        int calls = 0;
        while (threadCpuSeconds() - start < 0.02 || calls < 3) {
            benchmark::DoNotOptimize(mat.regions(0));
            ++calls;
        }
        const double micros = (threadCpuSeconds() - start) * 1e6 / calls;
        if (micros < best.micros)
            best = {micros, double(PageFaults::minorFaults() - faultsBefore) / calls};
    }
    return best;
}

const char* ReferenceScript = R"PY(
import sys
import numpy as np
import cv2
from scipy import ndimage

cv2.setNumThreads(1)
data = open(sys.argv[1], "rb").read()
pos = 0
print("Reference on this machine: OpenCV %s connectedComponents (4-connected, one thread),"
      " SciPy ndimage.label (4-connected); thread CPU time, best of 5, label arrays reused"
      % cv2.__version__)
cross = ndimage.generate_binary_structure(2, 1)
while pos < len(data):
    length = int(np.frombuffer(data[pos:pos + 4], dtype=np.int32)[0]); pos += 4
    name = data[pos:pos + length].decode(); pos += length
    width, height = np.frombuffer(data[pos:pos + 8], dtype=np.int32); pos += 8
    ours, our_faults, count = np.frombuffer(data[pos:pos + 24], dtype=np.float64); pos += 24
    mask = np.frombuffer(data[pos:pos + width * height], dtype=np.uint8).reshape(height, width)
    pos += width * height
    labels_cv = np.empty((height, width), dtype=np.int32)
    labels_sp = np.empty((height, width), dtype=np.int32)
    n_cv = cv2.connectedComponents(mask, labels_cv, 4, cv2.CV_32S)[0] - 1
    n_sp = ndimage.label(mask, structure=cross, output=labels_sp)
    t_cv = cpu_best(lambda: cv2.connectedComponents(mask, labels_cv, 4, cv2.CV_32S))
    t_sp = cpu_best(lambda: ndimage.label(mask, structure=cross, output=labels_sp))
    print("  %-22s regions %6d (OpenCV %6d, SciPy %6d)" % (name, count, n_cv, n_sp))
    print("      ours %9.1f us (faults/call %.1f)   OpenCV %9.1f us (%s) time ratio %5.2f"
          "   SciPy %9.1f us (%s) time ratio %5.2f"
          % (ours, our_faults, t_cv * 1e6, faults(t_cv), ours / (t_cv * 1e6),
             t_sp * 1e6, faults(t_sp), ours / (t_sp * 1e6)))
print("  time ratio: our time / reference time (below 1: ours is faster); ours also gathers"
      " every region's points, the references only label")
)PY";

void writeMasks(std::ofstream& data)
{
    for (const Mask& mask : masks()) {
        const qint32 length = qint32(mask.name.size());
        data.write(reinterpret_cast<const char*>(&length), 4);
        data.write(mask.name.data(), length);
        const qint32 size[2] = {mask.mat.width(), mask.mat.height()};
        data.write(reinterpret_cast<const char*>(size), 8);
        const Timing timing = timeRegions(mask.mat);
        const double ours[3] = {timing.micros, timing.faults, double(mask.mat.regions(0).size())};
        data.write(reinterpret_cast<const char*>(ours), 24);
        data.write(reinterpret_cast<const char*>(mask.mat.constBits()),
                   std::streamsize(mask.mat.width()) * mask.mat.height());
    }
}

}

int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, [] {
        PythonReference::run("bench_bytemask", ReferenceScript, writeMasks);
    });
}
