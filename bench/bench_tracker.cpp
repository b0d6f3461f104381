// The tracker runs once per camera frame on its own thread: reduce to a quarter in
// grey, measure the light on the floor and on each row, difference against the running
// background, the flicker of each pixel, erosion, dilation, regions and their histories,
// the animal's region, the overlay and, while recording, two records (one with a PNG).
// Measures its CPU time per frame at 640x480 and 1080p, idle and recording, against the
// pipeline an OpenCV user writes for the job, with one thread: linear resize to a quarter,
// grey, the median light ratio on a grid, absdiff against the lit background, threshold,
// erode, dilate with the centred square, connected components, weighted background. That
// reference stays as it was first written, so that the ratios of two versions of the
// tracker compare; it is not to follow what the tracker learns. Both sides count their
// process's CPU time and minor page faults per frame, in alternating rounds in fresh
// processes, best and median.

#include "tracking/model/FrameReduction.h"
#include "tracking/model/QuendorModel.h"
#include "tracking/settings/QuendorModelSettings.h"
#include "support/SteppedTracker.h"
#include "support/TrackingScene.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int FrameCount = 8;
const QSize Sizes[] = {QSize(640, 480), QSize(1920, 1080)};

QList<QImage> makeFrames(QSize size)
{
    TrackingScene::Options options;
    options.size = size;
    options.radius = 16.0 * size.width() / 640.0;
    QList<QImage> frames;
    for (int i = 0; i < FrameCount; ++i)
        frames << TrackingScene::frame(options.emptyFrames + 7 * i, options);
    return frames;
}

const QList<QImage>& framesOf(QSize size)
{
    static QList<QImage> small = makeFrames(Sizes[0]);
    static QList<QImage> large = makeFrames(Sizes[1]);
    return size == Sizes[0] ? small : large;
}

// A tracker that has taken its background and, when asked, records into a folder
// of its own.
struct TrackerRun
{
    TrackerRun(QSize size, bool recording) : model(&settings), frames(framesOf(size))
    {
        model.step(frames.first());
        if (recording)
            model.startRecording(folder.path() + "/");
    }
    ~TrackerRun() { model.stopRecording(); }

    QuendorModelSettings settings;
    SteppedTracker model;
    const QList<QImage>& frames;
    QTemporaryDir folder;
};

void tracker(benchmark::State& state)
{
    TrackerRun run(Sizes[state.range(0)], state.range(1) != 0);
    int next = 0;
    for (auto _ : state)
        run.model.step(run.frames[next++ % run.frames.size()]);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items/s = frames per second");
}

// The first step alone: it reads every cache line of the camera frame's sampled rows,
// so memory bounds it.
void reduction(benchmark::State& state)
{
    const QList<QImage>& frames = framesOf(Sizes[state.range(0)]);
    int next = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameReduction::reduce(frames[next++ % frames.size()]));
}

BENCHMARK(reduction)->Name("FrameReduction/640x480")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(reduction)->Name("FrameReduction/1080p")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(tracker)->Name("Tracker/640x480 idle")->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(tracker)->Name("Tracker/640x480 recording")->Args({0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(tracker)->Name("Tracker/1080p idle")->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(tracker)->Name("Tracker/1080p recording")->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

const char* ReferenceScript = R"PY(
import sys
import numpy as np
import cv2

cv2.setNumThreads(1)
# Frames in ordinary pages, as the tracker's frames are: numpy would ask for huge pages
# for arrays this large, which saves the resize its TLB misses.
np.core.multiarray._set_madvise_hugepage(False)
data = open(sys.argv[1], "rb").read()
pos = 0
def take(n):
    global pos
    chunk = data[pos:pos + n]
    pos += n
    return chunk

print("Reference on this machine: OpenCV %s, one thread, frames in ordinary pages"
      % cv2.__version__)
diamond = cv2.getStructuringElement(cv2.MORPH_CROSS, (5, 5))
diamond[1, 1] = diamond[1, 3] = diamond[3, 1] = diamond[3, 3] = 1

def pipeline(frames, width, height):
    """One pass over the frames: a function of no arguments."""
    w, h = width // 4, height // 4
    k = min(min(w, h) // 25, 10)
    side = 2 * (k // 2) + 1
    square = np.ones((side, side), np.uint8) if side > 1 else None
    grid = max(1, min(w, h) // 30)
    def grey(frame):
        small = cv2.resize(frame, (w, h), interpolation=cv2.INTER_LINEAR)
        return cv2.cvtColor(small, cv2.COLOR_BGRA2GRAY)
    background = grey(frames[0]).astype(np.float32)
    def step(frame):
        g = grey(frame)
        floor = background[grid // 2::grid, grid // 2::grid]
        seen = g[grid // 2::grid, grid // 2::grid].astype(np.float32)
        gain = float(np.median(seen / np.maximum(floor, 8.0)))
        diff = cv2.absdiff(background * gain, g.astype(np.float32))
        _, mask = cv2.threshold(diff, 20, 255, cv2.THRESH_BINARY)
        mask = cv2.erode(mask.astype(np.uint8), diamond)
        if square is not None:
            mask = cv2.dilate(mask, square)
        n, labels = cv2.connectedComponents(mask, connectivity=4)
        cv2.accumulateWeighted(g, background, 0.05)
        return n
    def run():
        for frame in frames:
            step(frame)
    return run

parts = {}
while pos < len(data):
    width, height, count = np.frombuffer(take(12), dtype=np.int32)
    frames = [np.frombuffer(take(width * height * 4), dtype=np.uint8)
              .reshape(height, width, 4).copy() for _ in range(count)]
    parts["%dx%d" % (width, height)] = pipeline(frames, width, height)
)PY";

void writeFrames(std::ofstream& data)
{
    for (const QSize size : Sizes) {
        const QList<QImage>& frames = framesOf(size);
        const qint32 header[3] = {size.width(), size.height(), qint32(frames.size())};
        data.write(reinterpret_cast<const char*>(header), sizeof(header));
        for (const QImage& frame : frames) {
            // BGRA in memory, the order OpenCV reads.
            const QImage rgb = frame.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < rgb.height(); ++y)
                data.write(reinterpret_cast<const char*>(rgb.constScanLine(y)),
                           std::streamsize(rgb.width()) * 4);
        }
    }
}

// A pass over the frames per call on both sides, in the whole process's CPU time (a
// recording's PNG may be written by other threads).
void contest()
{
    using PythonReference::Part;
    using PythonReference::Work;
    PythonReference::Contest opencv("bench_tracker", "OpenCV", ReferenceScript, writeFrames);
    for (const QSize size : Sizes) {
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        for (const bool recording : {false, true}) {
            opencv.add(Part{"tracker " + name + (recording ? " recording" : " idle"),
                            [size, recording] {
                                auto run = std::make_shared<TrackerRun>(size, recording);
                                return Work([run] {
                                    for (const QImage& frame : run->frames)
                                        run->model.step(frame);
                                });
                            },
                            {name},
                            PythonReference::Clock::Process,
                            double(FrameCount),
                            "frame"});
        }
    }
    opencv.run();
}

}

int main(int argc, char** argv)
{
    // The overlay is painted with QPainter, which needs a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return PythonReference::main(argc, argv, contest);
}
