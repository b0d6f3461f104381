// Camera recordings go through one MP4 writer (libx264, veryfast, constant quality, no
// reordered frames).
// Measures the writer's frames per second at 720p and 1080p with the threads one camera
// gets alone, against the ffmpeg command line encoding the same frames with the same
// settings in the same run (CPU time per frame on both sides), and how many frames the
// recorder drops when fed at 30 frames per second: on a quiet machine, and on two CPUs
// beside four busy loops (the process held to the two), where the encoder's threads compete
// for the CPUs and it may move to a faster preset; the preset it ended with is printed.
// Two kinds of frames: flat synthetic bars, and camera-like frames (a lit scene with a
// moving subject and sensor noise that differs from frame to frame), which cost the
// encoder far more.

#include "video/codec/Mp4Writer.h"
#include "video/codec/VideoRecorder.h"
#include "support/VideoClips.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int Frames = 90;
constexpr double Rate = 30.0;
// The threads of one camera recording alone on this machine.
const int Threads = Mp4Writer::threadsFor(QThread::idealThreadCount(), 1);
// Contention: the CPUs the process is held to, and the busy loops beside the recorder.
constexpr int ContendedCpus = 2;
constexpr int BusyLoops = 4;
const QMediaRecorder::Quality Quality = QMediaRecorder::LowQuality;

enum FrameKind { Flat = 0, Noisy = 1 };
// Distinct noise fields, cycled so that neighbouring frames never share their noise.
constexpr int NoiseFields = 12;

const char* kindName(int kind)
{
    return kind == Noisy ? "camera-like" : "flat";
}

// A vignetted, unevenly lit room with a dark subject crossing it, plus per-pixel noise of
// about +-10 levels, as a cheap webcam gives in indoor light.
QImage cameraFrame(int index, QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator noise(seed);
    const double cx = size.width() * (0.2 + 0.6 * ((index % 60) / 60.0));
    const double cy = size.height() * 0.55;
    const double radius = size.height() * 0.08;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double dy = (y - size.height() / 2.0) / size.height();
        for (int x = 0; x < size.width(); ++x) {
            const double dx = (x - size.width() / 2.0) / size.width();
            double level = 170.0 - 180.0 * (dx * dx + dy * dy) + 30.0 * x / size.width();
            const double ox = x - cx, oy = y - cy;
            if (ox * ox + oy * oy < radius * radius)
                level = 45.0;
            const quint32 r = noise.generate();
            const auto jitter = [&](int shift, double base) {
                return std::clamp(int(base) + int((r >> shift) & 0x1F) - 16, 0, 255);
            };
            line[x] = qRgb(jitter(0, level + 8), jitter(5, level), jitter(10, level - 10));
        }
    }
    return image;
}

QList<QImage> makeFrames(QSize size, int kind)
{
    QList<QImage> frames;
    if (kind == Noisy) {
        // Made once per size: drawing them costs more than a benchmark run.
        static QMap<int, QList<QImage>> made;
        QList<QImage>& fields = made[size.width()];
        for (int i = int(fields.size()); i < NoiseFields; ++i)
            fields << cameraFrame(i * 5, size, quint32(1000 + i));
        for (int i = 0; i < Frames; ++i)
            frames << fields[i % NoiseFields];
        return frames;
    }
    for (int i = 0; i < Frames; ++i)
        frames << VideoClips::barcodeFrame(i, size);
    return frames;
}

QString outputPath(const char* name)
{
    return QDir::temp().filePath(QString::fromLatin1(name));
}

void writeMp4(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const QList<QImage> frames = makeFrames(size, int(state.range(2)));
    const QString path = outputPath("tarvex_bench_videowriter.mp4");
    for (auto _ : state) {
        Mp4Writer writer;
        Mp4WriterSettings settings;
        settings.path = path;
        settings.quality = Quality;
        settings.frameRate = Rate;
        settings.threads = Threads;
        QString error;
        if (!writer.open(settings, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        for (int i = 0; i < frames.size(); ++i)
            writer.write(frames[i], qint64(i * 1000 / Rate), &error);
        writer.finish(&error);
    }
    state.SetItemsProcessed(state.iterations() * Frames);
    state.SetLabel("frames per second");
    QFile::remove(path);
}

BENCHMARK(writeMp4)->Name("Mp4Writer/720p flat")->Args({1280, 720, Flat})
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(writeMp4)->Name("Mp4Writer/1080p flat")->Args({1920, 1080, Flat})
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(writeMp4)->Name("Mp4Writer/720p camera-like")->Args({1280, 720, Noisy})
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(writeMp4)->Name("Mp4Writer/1080p camera-like")->Args({1920, 1080, Noisy})
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The calling thread, and every thread it starts from now on, held to the first CPUs it
// may run on, with busy loops on them; all is given back when it goes.
class Contention
{
public:
    explicit Contention(bool on)
    {
        if (!on || sched_getaffinity(0, sizeof(before), &before) != 0)
            return;
        cpu_set_t held;
        CPU_ZERO(&held);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < ContendedCpus; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &held);
                ++taken;
            }
        }
        if (sched_setaffinity(0, sizeof(held), &held) != 0)
            return;
        active = true;
        for (int i = 0; i < BusyLoops; ++i) {
            loops.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
    }
    ~Contention()
    {
        stop = true;
        for (std::thread& loop : loops)
            loop.join();
        if (active)
            sched_setaffinity(0, sizeof(before), &before);
    }
    bool isActive() const { return active; }

private:
    cpu_set_t before{};
    bool active = false;
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
};

// The recorder fed as a camera feeds it: one frame every 33 ms on the GUI thread, with the
// threads the recorder chooses.
void feedAtThirtyFps(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const QList<QImage> frames = makeFrames(size, int(state.range(2)));
    const QString path = outputPath("tarvex_bench_videorecorder.mp4");
    int dropped = 0;
    QString preset;
    bool contended = false;
    for (auto _ : state) {
        const Contention contention(state.range(3) != 0);
        contended = contention.isActive();
        VideoRecorder recorder;
        recorder.setQuality(Quality);
        if (state.range(4) > 0)
            recorder.setEncoderThreads(int(state.range(4)));
        recorder.setOutputLocation(QUrl::fromLocalFile(path));
        recorder.record();
        QEventLoop loop;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        int next = 0;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&feed, &QTimer::timeout, &loop, [&] {
            if (next == frames.size()) {
                feed.stop();
                recorder.stop();
                return;
            }
            recorder.addFrame(frames[next], clock.elapsed());
            ++next;
        });
        QObject::connect(&recorder, &VideoRecorder::recorderStateChanged, &loop,
                         [&](QMediaRecorder::RecorderState recorderState) {
                             if (recorderState == QMediaRecorder::StoppedState)
                                 loop.quit();
                         });
        feed.start(int(1000 / Rate));
        loop.exec();
        dropped = recorder.droppedFrames();
        preset = recorder.encoderPreset();
    }
    state.counters["fed"] = Frames;
    state.counters["dropped"] = dropped;
    state.counters["dropped%"] = 100.0 * dropped / Frames;
    state.SetLabel(QStringLiteral("ended at %1%2")
                       .arg(preset, state.range(3) != 0 && !contended
                                        ? QStringLiteral(", CPUs could not be held")
                                        : QString())
                       .toStdString());
    QFile::remove(path);
}

void feeds(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}

BENCHMARK(feedAtThirtyFps)->Name("VideoRecorder/30fps feed 720p flat")
    ->Args({1280, 720, Flat, 0, 0})->Apply(feeds);
BENCHMARK(feedAtThirtyFps)->Name("VideoRecorder/30fps feed 1080p flat")
    ->Args({1920, 1080, Flat, 0, 0})->Apply(feeds);
BENCHMARK(feedAtThirtyFps)->Name("VideoRecorder/30fps feed 720p camera-like")
    ->Args({1280, 720, Noisy, 0, 0})->Apply(feeds);
BENCHMARK(feedAtThirtyFps)->Name("VideoRecorder/30fps feed 720p camera-like, 2 CPUs, 4 busy")
    ->Args({1280, 720, Noisy, 1, 0})->Apply(feeds);
BENCHMARK(feedAtThirtyFps)->Name("VideoRecorder/30fps feed 1080p camera-like")
    ->Args({1920, 1080, Noisy, 0, 0})->Apply(feeds);
BENCHMARK(feedAtThirtyFps)->Name("VideoRecorder/30fps feed 1080p camera-like, 2 CPUs, 4 busy")
    ->Args({1920, 1080, Noisy, 1, 0})->Apply(feeds);
// The same with a fixed thread count: two, as every encoder had before, and twelve.
BENCHMARK(feedAtThirtyFps)
    ->Name("VideoRecorder/30fps feed 1080p camera-like, 2 CPUs, 4 busy, 2 threads")
    ->Args({1920, 1080, Noisy, 1, 2})->Apply(feeds);
BENCHMARK(feedAtThirtyFps)
    ->Name("VideoRecorder/30fps feed 1080p camera-like, 2 CPUs, 4 busy, 12 threads")
    ->Args({1920, 1080, Noisy, 1, 12})->Apply(feeds);

// CPU seconds and minor page faults of one run over a number of frames.
struct Cost
{
    double cpu = -1;
    double faults = 0;
};

// CPU time and minor page faults of the children waited for so far.
Cost childrenSoFar()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return {double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6
                + double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6,
            double(usage.ru_minflt)};
}

// The writer alone on the first count frames, in the process's CPU time (the encoder's
// threads included), timed once more outside the framework so that the ratio below
// compares like with like.
Cost timeWriter(const QList<QImage>& frames, int count)
{
    Mp4Writer writer;
    Mp4WriterSettings settings;
    settings.path = outputPath("tarvex_bench_videowriter_ratio.mp4");
    settings.quality = Quality;
    settings.frameRate = Rate;
    settings.threads = Threads;
    QString error;
    const double cpu = processCpuSeconds();
    const long faults = PageFaults::minorFaults();
    if (!writer.open(settings, &error))
        return {};
    for (int i = 0; i < count; ++i)
        writer.write(frames[i], qint64(i * 1000 / Rate), &error);
    writer.finish(&error);
    const Cost cost{processCpuSeconds() - cpu, double(PageFaults::minorFaults() - faults)};
    QFile::remove(settings.path);
    return cost;
}

// The ffmpeg command line on the first count of the same raw frames, encoding as the writer
// does: libx264 at its preset, the same CRF, the same key-frame distance, no reordered (B)
// frames, the threads of one camera alone, into a fragmented MP4 with its flags; the CPU time
// of the child process.
Cost timeFfmpeg(QSize size, const QList<QImage>& frames, int count)
{
    const QString raw = outputPath("tarvex_bench_videowriter.bgra");
    const QString out = outputPath("tarvex_bench_videowriter_ffmpeg.mp4");
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (int i = 0; i < count; ++i)
        file.write(reinterpret_cast<const char*>(frames[i].constBits()), frames[i].sizeInBytes());
    file.close();
    const QStringList args = {
        QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
        QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
        QStringLiteral("bgra"), QStringLiteral("-s"),
        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-r"),
        QString::number(Rate), QStringLiteral("-i"), raw, QStringLiteral("-c:v"),
        QStringLiteral("libx264"), QStringLiteral("-preset"),
        QString::fromLatin1(Mp4Writer::Preset), QStringLiteral("-x264-params"),
        QString::fromLatin1(Mp4Writer::HeaderParams), QStringLiteral("-crf"),
        QString::number(Mp4Writer::crfFor(Quality)),
        QStringLiteral("-g"), QString::number(int(2 * Rate)), QStringLiteral("-bf"),
        QStringLiteral("0"), QStringLiteral("-threads"), QString::number(Threads),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-movflags"),
        QString::fromLatin1(Mp4Writer::FragmentFlags), out};
    const Cost before = childrenSoFar();
    const int code = QProcess::execute(QStringLiteral("ffmpeg"), args);
    const Cost after = childrenSoFar();
    QFile::remove(raw);
    QFile::remove(out);
    return code == 0 ? Cost{after.cpu - before.cpu, after.faults - before.faults} : Cost{};
}

// Per frame: the cost of all frames less that of the first few, so that neither side's
// start (the process, the encoder's set-up, the file's end) counts.
struct PerFrame
{
    double cpu = 0;
    double faults = 0;
};

constexpr int FewFrames = 10;

PerFrame perFrame(const Cost& all, const Cost& few)
{
    const int frames = Frames - FewFrames;
    return {(all.cpu - few.cpu) / frames, (all.faults - few.faults) / frames};
}

void reference()
{
    constexpr int Rounds = 3;
    std::printf("Reference on this machine: the ffmpeg command line, libx264 %s CRF %d,"
                " no reordered frames, %d threads, fragmented MP4, from a raw file, as the"
                " writer encodes; CPU time per frame of each side's process (the"
                " encoder threads included, the child's for ffmpeg), %d frames less %d so that"
                " neither side's start counts, best of %d alternating rounds on both sides,"
                " with the minor page faults per frame of that round\n",
                Mp4Writer::Preset, Mp4Writer::crfFor(Quality), Threads, Frames, FewFrames,
                Rounds);
    for (const int kind : {Flat, Noisy}) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            const QList<QImage> frames = makeFrames(size, kind);
            PerFrame ours{1e9, 0};
            PerFrame ffmpeg{1e9, 0};
            bool ran = true;
            for (int round = 0; round < Rounds && ran; ++round) {
                const PerFrame writer = perFrame(timeWriter(frames, Frames),
                                                 timeWriter(frames, FewFrames));
                if (writer.cpu < ours.cpu)
                    ours = writer;
                const Cost all = timeFfmpeg(size, frames, Frames);
                const Cost few = timeFfmpeg(size, frames, FewFrames);
                ran = all.cpu >= 0 && few.cpu >= 0;
                const PerFrame command = perFrame(all, few);
                if (ran && command.cpu < ffmpeg.cpu)
                    ffmpeg = command;
            }
            if (!ran) {
                std::printf("  %dp %s: ffmpeg could not be run\n", size.height(),
                            kindName(kind));
                continue;
            }
            std::printf("  %5dp %-11s  Mp4Writer %6.2f ms/frame (%.0f faults/frame)   ffmpeg "
                        "%6.2f ms/frame (%.0f faults/frame)   CPU ratio %.2f%s\n",
                        size.height(), kindName(kind), ours.cpu * 1e3, ours.faults,
                        ffmpeg.cpu * 1e3, ffmpeg.faults, ours.cpu / ffmpeg.cpu,
                        PythonReference::claimNote(ours.faults, ffmpeg.faults).c_str());
        }
    }
    std::printf("  CPU ratio: Mp4Writer's CPU per frame / ffmpeg's (below 1: the writer costs "
                "less)\n");
}

}

int main(int argc, char** argv)
{
    // The recorder reports back through queued calls, so it needs an application object.
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, reference);
}
