// The tracker runs once per camera frame on its own thread: reduce to a quarter in
// grey, measure the light on the floor and on each row, difference against the running
// background, the flicker of each pixel, erosion, dilation, regions and their histories,
// the animal's region, the overlay and, while recording, two records (one with a PNG).
// Measures its CPU time per frame at 640x480 and 1080p, idle and recording, against the
// same pipeline in OpenCV and numpy with one thread (linear resize to a quarter, which
// takes the mean of the 2 x 2 centre pixels, grey, the median light ratio on a grid and on
// each row's samples, the difference against the background lit row by row, threshold,
// each pixel's state and its change count faded in time, erode, dilate with the centred
// square, connected components, weighted background) on the same frames in the same run.
// Both sides count their process's CPU time and minor page faults, best of five rounds.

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

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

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

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// CPU microseconds of the whole process per frame over `rounds` passes of the frames (a
// recording's PNG may be written by other threads), best of five, with the minor page
// faults per frame of that round.
struct FrameCost
{
    double us = 1e30;
    double faults = 0;
};

FrameCost timeTracker(QSize size, bool recording, int rounds)
{
    TrackerRun run(size, recording);
    FrameCost best;
    const double frames = double(rounds) * double(run.frames.size());
    for (int repeat = 0; repeat < 5; ++repeat) {
        const long faultsBefore = minorFaults();
        const double cpuBefore = processCpuSeconds();
        for (int r = 0; r < rounds; ++r)
            for (const QImage& frame : run.frames)
                run.model.step(frame);
        const double us = (processCpuSeconds() - cpuBefore) * 1e6 / frames;
        if (us < best.us)
            best = {us, double(minorFaults() - faultsBefore) / frames};
    }
    return best;
}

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
import sys, time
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

print("Reference on this machine: OpenCV %s, one thread, frames in ordinary pages, process"
      " CPU time, best of 5" % cv2.__version__)
def claim(a, b):
    return "" if a <= 1.0 and b <= 1.0 else " (no claim: a side faults more than once a frame)"
diamond = cv2.getStructuringElement(cv2.MORPH_CROSS, (5, 5))
diamond[1, 1] = diamond[1, 3] = diamond[3, 1] = diamond[3, 3] = 1
while pos < len(data):
    width, height, count = np.frombuffer(take(12), dtype=np.int32)
    ours_idle, idle_faults, ours_recording, recording_faults = \
        np.frombuffer(take(32), dtype=np.float64)
    frames = [np.frombuffer(take(width * height * 4), dtype=np.uint8)
              .reshape(height, width, 4).copy() for _ in range(count)]
    w, h = width // 4, height // 4
    k = min(min(w, h) // 25, 10)
    side = 2 * (k // 2) + 1
    square = np.ones((side, side), np.uint8) if side > 1 else None
    grid = max(1, min(w, h) // 30)
    across = max(1, w // 64)
    decay = np.float32(np.exp(-40.0 / 1000.0))
    def grey(frame):
        small = cv2.resize(frame, (w, h), interpolation=cv2.INTER_LINEAR)
        return cv2.cvtColor(small, cv2.COLOR_BGRA2GRAY)
    background = grey(frames[0]).astype(np.float32)
    states = np.zeros((h, w), np.int8)
    counts = np.zeros((h, w), np.float32)
    def step(frame):
        global background, states, counts
        g = grey(frame)
        floor = background[grid // 2::grid, grid // 2::grid]
        seen = g[grid // 2::grid, grid // 2::grid].astype(np.float32)
        gain = float(np.median(seen / np.maximum(floor, 8.0)))
        rows = np.median(g[:, across // 2::across].astype(np.float32)
                         / np.maximum(background[:, across // 2::across], 8.0), axis=1)
        departure = g.astype(np.float32) - background * rows[:, None]
        state = np.where(departure > 20, 1, np.where(departure < -20, -1,
                         np.where(np.abs(departure) < 10, 0, states))).astype(np.int8)
        counts *= decay
        counts += state != states
        states = state
        mask = ((np.abs(departure) > 20) & (counts <= 2.5)).astype(np.uint8) * 255
        mask = cv2.erode(mask, diamond)
        if square is not None:
            mask = cv2.dilate(mask, square)
        n, labels = cv2.connectedComponents(mask, connectivity=4)
        cv2.accumulateWeighted(g, background, 0.05)
        return n
    best, best_faults = 1e30, 0.0
    rounds = max(1, 200 // count) if width < 1000 else max(1, 40 // count)
    for repeat in range(5):
        f = minor_faults()
        t = time.process_time()
        for r in range(rounds):
            for frame in frames:
                step(frame)
        spent = (time.process_time() - t) / (rounds * count)
        if spent < best:
            best, best_faults = spent, (minor_faults() - f) / (rounds * count)
    us = best * 1e6
    print("  %4dx%-4d  OpenCV %8.1f us/frame (%.1f faults/frame)" % (width, height, us, best_faults))
    print("             tracker idle %8.1f us (%.1f faults/frame) ratio %.2f%s"
          % (ours_idle, idle_faults, us / ours_idle, claim(idle_faults, best_faults)))
    print("             tracker recording %8.1f us (%.1f faults/frame) ratio %.2f%s"
          % (ours_recording, recording_faults, us / ours_recording,
             claim(recording_faults, best_faults)))
print("  ratio: OpenCV time / tracker time (above 1: the tracker is faster)")
)PY";

void writeFrames(std::ofstream& data)
{
    for (const QSize size : Sizes) {
        const QList<QImage>& frames = framesOf(size);
        const int rounds = size.width() < 1000 ? 200 / FrameCount : 40 / FrameCount;
        const FrameCost idle = timeTracker(size, false, rounds);
        const FrameCost recording = timeTracker(size, true, rounds);
        const qint32 header[3] = {size.width(), size.height(), qint32(frames.size())};
        data.write(reinterpret_cast<const char*>(header), sizeof(header));
        const double ours[4] = {idle.us, idle.faults, recording.us, recording.faults};
        data.write(reinterpret_cast<const char*>(ours), sizeof(ours));
        for (const QImage& frame : frames) {
            // BGRA in memory, the order OpenCV reads.
            const QImage rgb = frame.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < rgb.height(); ++y)
                data.write(reinterpret_cast<const char*>(rgb.constScanLine(y)),
                           std::streamsize(rgb.width()) * 4);
        }
    }
}

}

int main(int argc, char** argv)
{
    // The overlay is painted with QPainter, which needs a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return PythonReference::main(argc, argv, [] {
        PythonReference::run("bench_tracker", ReferenceScript, writeFrames);
    });
}
