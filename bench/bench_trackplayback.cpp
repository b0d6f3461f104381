// Playback of a tracking record: when a record is opened the overlays read the time of
// every frame record (GUI thread) and a loader reads every frame's point (its own
// thread); at frame 0 the heat map of the whole record is rendered at the mask's size
// (160x120) and scaled to the video. Measures the track-file reads for 10k records with
// their mask pictures, and the heat map of 100k points that visit every cell, against a
// Python struct reader of the same file (the times alone, and the times with the points,
// each from opening the file on) and SciPy's convolution with the same stamp
// (direct and by FFT), normalisation and palette lookup, in a contest of alternating rounds
// in fresh processes; CPU time on both sides (the whole process's for the loader's thread),
// the file opened on the clock.

#include "tracking/files/TrackRecordFile.h"
#include "tracking/heatmap/HeatMapImage.h"
#include "tracking/playback/ShadowMapOverlayWidget.h"
#include "tracking/playback/TarvexOverlayWidget.h"
#include "support/TrackingRecord.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fstream>
#include <memory>

namespace {

constexpr int Records = 10000;
constexpr int HeatPoints = 100000;
const QSize Mask(160, 120);
const QSize Video(640, 480);

struct TrackFixture
{
    TrackFixture()
    {
        QList<QPoint> points;
        for (int i = 0; i < Records; ++i)
            points << TrackingRecord::point(i);
        path = dir.filePath(QStringLiteral("data.track"));
        TrackingRecord::writeTrack(path, points, TrackingRecord::Options());
    }
    QTemporaryDir dir;
    QString path;
};

const TrackFixture& track()
{
    static TrackFixture fixture;
    return fixture;
}

const QList<QPoint>& heatPoints()
{
    static const QList<QPoint> points = [] {
        QList<QPoint> list;
        QRandomGenerator random(11);
        for (int i = 0; i < HeatPoints; ++i)
            list << QPoint(random.bounded(Mask.width()), random.bounded(Mask.height()));
        return list;
    }();
    return points;
}

// The times of every frame record, as an overlay reads them when a record is opened; the
// file opened here, as the reference opens and reads the file on its own.
void readFrameTimes(TarvexOverlayWidget& overlay, const QString& path)
{
    TrackRecordFile file(path, true);
    overlay.setRecordFile(&file);
    benchmark::DoNotOptimize(overlay.frameTimes().size());
    overlay.setRecordFile(nullptr);
}

void frameTimes(benchmark::State& state)
{
    // The record is written once, before any clock runs.
    const QString path = track().path;
    TarvexOverlayWidget overlay;
    for (auto _ : state)
        readFrameTimes(overlay, path);
    state.SetItemsProcessed(state.iterations() * Records);
}

// The points overlay shown without painting, so that no picture is timed here (the heat
// map's own rows time that): load() opens the file and has the loader read every frame's
// point on its own thread; close() puts the overlay back, outside the clock.
struct PointsLoad
{
    PointsLoad()
    {
        overlay.setAttribute(Qt::WA_DontShowOnScreen);
        overlay.setUpdatesEnabled(false);
    }
    bool load()
    {
        file = std::make_unique<TrackRecordFile>(track().path, true);
        overlay.setRecordFile(file.get());
        QSignalSpy loaded(&overlay, &PlayableOverlayWithPoints::pointsLoaded);
        // Showing starts the loader.
        overlay.show();
        const bool done = loaded.wait(30000);
        benchmark::DoNotOptimize(overlay.points().size());
        return done;
    }
    void close()
    {
        overlay.hide();
        overlay.setRecordFile(nullptr);
        file.reset();
    }

    ShadowMapOverlayWidget overlay;
    std::unique_ptr<TrackRecordFile> file;
};

void framePoints(benchmark::State& state)
{
    track();
    PointsLoad points;
    for (auto _ : state) {
        if (!points.load())
            state.SkipWithError("the points did not load");
        state.PauseTiming();
        points.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Records);
}

// A heat map as the points overlay draws it.
std::shared_ptr<HeatMapImage> heatMapImage()
{
    return std::make_shared<HeatMapImage>(ShadowMapOverlayWidget::HeatMapRadius,
                                          ShadowMapOverlayWidget::HeatMapPalette,
                                          ShadowMapOverlayWidget::HeatMapOpacity);
}

void heatMap(benchmark::State& state)
{
    const auto map = heatMapImage();
    const bool scaled = state.range(0) != 0;
    for (auto _ : state) {
        QImage picture = map->render(heatPoints(), Mask.width(), Mask.height(), 1, 1);
        if (scaled)
            picture = picture.scaled(Video, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

// Best of five repetitions, as the reference takes the best of its rounds.
BENCHMARK(frameTimes)->Name("FrameTimes/10k records")->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
// The loader runs on its own thread: the CPU time of the whole process. Each iteration
// waits for the loader's pause to end outside the clock, so the rounds are kept short.
BENCHMARK(framePoints)->Name("FramePoints/10k records")->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->MinTime(0.2)->Repetitions(5);
BENCHMARK(heatMap)->Name("HeatMap/100k points")->Arg(0)->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(heatMap)->Name("HeatMapScaledToVideo/100k points")->Arg(1)
    ->Unit(benchmark::kMillisecond)->Repetitions(5);

const char* ReferenceScript = R"PY(
import struct, sys
import numpy as np
from scipy.signal import convolve2d, fftconvolve

data = open(sys.argv[1], "rb").read()
length = struct.unpack_from("<i", data, 0)[0]
track_path = data[4:4 + length].decode()
pos = 4 + length
w, h, n, count = struct.unpack_from("<4i", data, pos); pos += 16
stamp = np.frombuffer(data[pos:pos + n * n], dtype=np.uint8).reshape(n, n).astype(np.int64)
pos += n * n
rgba = np.frombuffer(data[pos:pos + 4096], dtype=np.uint32); pos += 4096
xy = np.frombuffer(data[pos:pos + 8 * count], dtype=np.int32).reshape(count, 2)

def index_track():
    raw = open(track_path, "rb").read()
    records = struct.unpack_from("<I", raw, 4)[0]
    at, size = 16, len(raw)
    chunks = {}
    while at + 8 <= size:
        key, end = struct.unpack_from("<iI", raw, at)
        if key != -1:
            chunks[key] = at
        at = end
    return raw, records, chunks

def read_times():
    raw, records, chunks = index_track()
    times = []
    for key in range(1, records + 1):
        off = chunks[key] + 8
        if raw[off] == 0:
            continue
        times.append(struct.unpack_from(">q", raw, off + 1)[0])
    return times

def read_track():
    raw, records, chunks = index_track()
    times, points = [], []
    for key in range(1, records + 1):
        off = chunks[key] + 8
        if raw[off] == 0:
            continue
        times.append(struct.unpack_from(">q", raw, off + 1)[0])
        x, y = struct.unpack_from(">ii", raw, off + 33)
        points.append((x, y) if x > 0 and y >= 0 else (-100, -100))
    return times, points

# The arrays of the picture are made once and reused, as our side reuses its buffers.
flat = np.empty(count, dtype=np.int64)
scaled = np.empty((h, w))
index = np.empty((h, w), dtype=np.int64)
picture = np.empty((h, w), dtype=np.uint32)

def heat(convolve):
    np.multiply(xy[:, 1], w, out=flat)
    np.add(flat, xy[:, 0], out=flat)
    counts = np.bincount(flat, minlength=w * h).reshape(h, w)
    acc = convolve(counts, stamp, mode="same")
    np.multiply(acc, 1024.0 / acc.max(), out=scaled)
    np.clip(scaled, 0, 1023, out=scaled)
    np.copyto(index, scaled, casting="unsafe")
    return np.take(rgba, index, out=picture)

print("Reference on this machine: numpy %s" % np.__version__)
parts = {"struct reader of times": read_times, "struct reader of times and points": read_track,
         "convolve2d": lambda: heat(convolve2d),
         "fftconvolve": lambda: heat(lambda a, b, mode: np.rint(fftconvolve(a, b, mode=mode)))}
)PY";

void writeData(std::ofstream& data)
{
    auto int32 = [&](qint32 v) { data.write(reinterpret_cast<const char*>(&v), 4); };
    const QByteArray path = track().path.toUtf8();
    int32(qint32(path.size()));
    data.write(path.constData(), path.size());
    const auto map = heatMapImage();
    const UCharMat& stamp = map->stamp();
    for (qint32 v : {qint32(Mask.width()), qint32(Mask.height()), qint32(stamp.width()),
                     qint32(HeatPoints)})
        int32(v);
    data.write(reinterpret_cast<const char*>(stamp.constBits()),
               std::streamsize(stamp.width()) * stamp.height());
    for (uint colour : map->rgba())
        data.write(reinterpret_cast<const char*>(&colour), 4);
    for (const QPoint& p : heatPoints()) {
        int32(p.x());
        int32(p.y());
    }
}

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return PythonReference::main(argc, argv, [] {
        using PythonReference::Work;
        PythonReference::Contest python("bench_trackplayback", "Python", ReferenceScript,
                                        writeData);
        python.add({"frame times of 10k records, file opened",
                    [] {
                        track();
                        auto overlay = std::make_shared<TarvexOverlayWidget>();
                        return Work([overlay] { readFrameTimes(*overlay, track().path); });
                    },
                    {"struct reader of times"}});
        // The loader's thread: the whole process's CPU time on both sides.
        python.add({"frame times and points of 10k records, file opened",
                    [] {
                        track();
                        auto points = std::make_shared<PointsLoad>();
                        return Work([points] { points->load(); }, [points] { points->close(); });
                    },
                    {"struct reader of times and points"},
                    PythonReference::Clock::Process});
        python.add({"heat map of 100k points at 160x120",
                    [] {
                        heatPoints();
                        const auto map = heatMapImage();
                        return Work([map] {
                            const QImage picture =
                                map->render(heatPoints(), Mask.width(), Mask.height(), 1, 1);
                            benchmark::DoNotOptimize(picture.constBits());
                        });
                    },
                    {"convolve2d", "fftconvolve"}});
        python.run();
    });
}
