// Region labelling of byte masks (4-connected), the step of the tracker whose cost
// grows with the merges of labels. Masks with many merges (a comb whose teeth meet at
// the bottom, random noise near the percolation threshold) and the tracker's usual
// mask (one blob). Measured against OpenCV's connectedComponents and SciPy's
// ndimage.label (one thread) on the same masks, in a contest of alternating rounds in fresh
// processes, and against the scan that rewrites the whole label array at every merge where
// that finishes in time.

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

// The name labels the benchmark rows and also forms the keys of the script's parts, so it must be
// unique among the masks.
struct Mask
{
    std::string name;
    UCharMat mat;
};

// Even columns are teeth and only the last row joins them. Scanned from the top, a width of 480
// gives 240 separate regions that all become one in the bottom row.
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
    // The fixed seed gives every process the same mask, which the contest needs because its sides
    // run in processes of their own.
    QRandomGenerator random(quint32(width + percent));
    // bounded(100) yields 0 to 99, so 55 percent sets the pixels that draw 0 to 54.
    for (int i = 0; i < width * height; ++i)
        mat.bits()[i] = random.bounded(100) < percent ? 255 : 0;
    return mat;
}

UCharMat blob(int width, int height)
{
    UCharMat mat(width, height, 0);
    // Integer division: a height of 270 gives a radius of 22, around the centre (160, 135) when
    // the width is 480.
    const int r = height / 12;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int dx = x - width / 3;
            const int dy = y - height / 2;
            mat.bits()[x + y * width] = dx * dx + dy * dy <= r * r ? 255 : 0;
        }
    return mat;
}

// The order matters: the benchmarks pick masks by index through their DenseRange, so a mask added
// or moved here means checking those ranges too.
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
    // Items are pixels, 129600 per iteration for a 480x270 mask, so rates compare across mask
    // sizes.
    state.SetItemsProcessed(state.iterations() * mask.mat.width() * mask.mat.height());
}

void rewriting(benchmark::State& state)
{
    const Mask& mask = masks()[size_t(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(rewritingRegions(mask.mat, 0));
    state.SetLabel(mask.name);
}

// Covers all five masks, indices 0 to 4.
BENCHMARK(regions)->Name("UnionFindRegions")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
// Only the comb and the smallest noise mask, with the iterations fixed at 3 so that the library
// does not choose a longer run.
BENCHMARK(rewriting)->Name("RewritingScan")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)
    ->Iterations(3);

// Walks the records of writeMasks until the file ends. The labelling function gives each pair of
// lambdas its own mask and arrays; lambdas made directly in the loop would all see the last mask.
// OpenCV counts the background as a label, hence the 1 taken off before the counts are printed
// side by side.
const char* ReferenceScript = R"PY(
import sys
import numpy as np
import cv2
from scipy import ndimage

cv2.setNumThreads(1)
data = open(sys.argv[1], "rb").read()
pos = 0
print("Reference on this machine: OpenCV %s connectedComponents (4-connected, one thread),"
      " SciPy ndimage.label (4-connected); label arrays reused" % cv2.__version__)
cross = ndimage.generate_binary_structure(2, 1)
parts = {}
def labelling(mask):
    height, width = mask.shape
    labels_cv = np.empty((height, width), dtype=np.int32)
    labels_sp = np.empty((height, width), dtype=np.int32)
    return (lambda: cv2.connectedComponents(mask, labels_cv, 4, cv2.CV_32S),
            lambda: ndimage.label(mask, structure=cross, output=labels_sp))
while pos < len(data):
    length = int(np.frombuffer(data[pos:pos + 4], dtype=np.int32)[0]); pos += 4
    name = data[pos:pos + length].decode(); pos += length
    width, height, count = np.frombuffer(data[pos:pos + 12], dtype=np.int32); pos += 12
    mask = np.frombuffer(data[pos:pos + width * height], dtype=np.uint8).reshape(height, width)
    pos += width * height
    opencv, scipy = labelling(mask)
    print("  %-22s regions %6d (OpenCV %6d, SciPy %6d)"
          % (name, count, opencv()[0] - 1, scipy()))
    parts["OpenCV " + name] = opencv
    parts["SciPy " + name] = scipy
print("  ours also gathers every region's points, the references only label")
)PY";

// One record per mask: name length, name, then width, height and region count as 32-bit integers,
// then the pixels. For "comb 480x270" that is 4 + 12 + 12 + 129600 bytes. The script reads the
// fields in this order, so both must change together.
void writeMasks(std::ofstream& data)
{
    for (const Mask& mask : masks()) {
        const qint32 length = qint32(mask.name.size());
        data.write(reinterpret_cast<const char*>(&length), 4);
        data.write(mask.name.data(), length);
        // The region count is only printed by the script beside the counts of the references.
        const qint32 header[3] = {mask.mat.width(), mask.mat.height(),
                                  qint32(mask.mat.regions(0).size())};
        data.write(reinterpret_cast<const char*>(header), 12);
        // Written as a single run of width times height bytes, the same row-by-row layout the mask
        // builders fill.
        data.write(reinterpret_cast<const char*>(mask.mat.constBits()),
                   std::streamsize(mask.mat.width()) * mask.mat.height());
    }
}

}

int main(int argc, char** argv)
{
    return PythonReference::main(argc, argv, [] {
        PythonReference::Contest python("bench_bytemask", "Python", ReferenceScript, writeMasks);
        // Calling masks() here also builds them all before any Work runs, so their making is not
        // timed.
        for (std::size_t m = 0; m < masks().size(); ++m) {
            const std::string& name = masks()[m].name;
            // The reference names must match the keys the script puts into parts, prefix and space
            // included.
            python.add({"regions of " + name,
                        [m] {
                            // Captures the index and not the loop's state; masks() returns the
                            // same static list whenever the Work runs.
                            return PythonReference::Work(
                                [m] { benchmark::DoNotOptimize(masks()[m].mat.regions(0)); });
                        },
                        {"OpenCV " + name, "SciPy " + name}});
        }
        python.run();
    });
}
