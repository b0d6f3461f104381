// Camera recordings go through one MP4 writer (libx264, constant quality, no reordered frames,
// fragmented file).
// Measures the writer's frames per second at 720p and 1080p with the threads one camera gets
// alone, against the ffmpeg command line encoding the same frames with the same settings in
// alternating rounds (CPU time per frame on both sides, each reading every frame into memory
// it used before, as ffmpeg reads into its own buffers); and frames lost by a 30 fps camera
// recorded three ways, one process each, side by side in each round: the application's camera
// path (a camera's thread handing NV12 frames to a capture widget's source, which records
// them), the recorder alone fed by that thread, and the ffmpeg command line fed the same frames
// through a pipe behind a queue as long as the recorder's; uncontended, and on two CPUs beside
// four busy loops (every thread of the run held to the two). Frames are camera-like (a lit
// scene with a moving subject and sensor noise that differs from frame to frame).

#include "video/capture/VideoWidget.h"
#include "video/codec/Mp4Writer.h"
#include "video/codec/VideoRecorder.h"
#include "video/sources/VideoFrameSource.h"
#include "support/GeneratedCamera.h"
#include "support/VideoClips.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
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
    // CPU seconds the busy loops have taken so far.
    double loopSeconds() const
    {
        double seconds = 0;
        for (const std::thread& loop : loops) {
            clockid_t clock;
            timespec spent{};
            if (pthread_getcpuclockid(const_cast<std::thread&>(loop).native_handle(), &clock) == 0
                && clock_gettime(clock, &spent) == 0)
                seconds += double(spent.tv_sec) + spent.tv_nsec * 1e-9;
        }
        return seconds;
    }

private:
    cpu_set_t before{};
    bool active = false;
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
};

// A camera's frames in NV12, the layout webcams give: camera-like pictures, NoiseFields of
// them cycled, the same bytes for every side.
struct CameraPictures
{
    QSize size;
    std::vector<QVideoFrame> frames;
    std::vector<QByteArray> bytes;

    explicit CameraPictures(QSize at) : size(at)
    {
        for (int i = 0; i < NoiseFields; ++i) {
            const QVideoFrame frame = GeneratedCamera::inLayout(
                cameraFrame(i * 5, size, quint32(1000 + i)), QVideoFrameFormat::Format_NV12);
            QVideoFrame mapped(frame);
            mapped.map(QVideoFrame::ReadOnly);
            QByteArray data;
            for (int p = 0; p < mapped.planeCount(); ++p)
                for (int y = 0; y < (p == 0 ? size.height() : size.height() / 2); ++y)
                    data.append(reinterpret_cast<const char*>(mapped.bits(p))
                                    + y * mapped.bytesPerLine(p),
                                size.width());
            mapped.unmap();
            frames.push_back(frame);
            bytes.push_back(data);
        }
    }
};

enum Side { ApplicationPath = 0, RecorderAlone = 1, FfmpegCommand = 2 };
const char* const SideNames[] = {"application path", "recorder alone", "ffmpeg command"};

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

// CPU seconds of this process and of the children it has waited for.
double cpuSoFar()
{
    return processCpuSeconds() + childrenSoFar().cpu;
}

// What one side's run of a feed gave: frames the camera gave while recording, those lost
// (counted by the recorder; for ffmpeg, those that found its queue full), frames in the file,
// and the presets ours began and ended at.
struct FeedResult
{
    int given = -1;
    int lost = -1;
    int inFile = -1;
    QString presets;
    // Ours: the losses by where they happened (VideoRecorder::Loss, in its order).
    QString why = QStringLiteral("-");
    // CPU time of the whole side (every thread, ffmpeg's process included) from the record's
    // start until its file was complete, and minor page faults meanwhile.
    double cpuSeconds = -1;
    double faults = -1;
};

// The busy loops beside this process's side, whose CPU is not the side's.
const Contention* busyLoops = nullptr;

double sideCpuSoFar()
{
    return cpuSoFar() - (busyLoops ? busyLoops->loopSeconds() : 0.0);
}

// Measures a side's record from construction to end().
class FeedCost
{
public:
    FeedCost() : cpu(sideCpuSoFar()), faults(PageFaults::minorFaults() + childrenSoFar().faults) {}
    void end(FeedResult& result) const
    {
        result.cpuSeconds = sideCpuSoFar() - cpu;
        result.faults = PageFaults::minorFaults() + childrenSoFar().faults - faults;
    }

private:
    double cpu;
    double faults;
};

QString lossesOf(const VideoRecorder& recorder)
{
    QStringList counts;
    for (int why = 0; why < VideoRecorder::LossKinds; ++why)
        counts << QString::number(recorder.droppedFrames(VideoRecorder::Loss(why)));
    return counts.join(QLatin1Char('/'));
}

int framesIn(const QString& path)
{
    const QJsonObject stream =
        VideoClips::probe(path).value(QStringLiteral("streams")).toArray().at(0).toObject();
    return stream.value(QStringLiteral("nb_read_frames")).toString().toInt();
}

// Frames taken within [from, to) of the camera's list.
int givenBetween(const QList<GeneratedCamera::Given>& given, qint64 from, qint64 to)
{
    return int(std::count_if(given.begin(), given.end(), [&](const GeneratedCamera::Given& g) {
        return g.takenMs >= from && g.takenMs < to;
    }));
}

// Runs the event loop until done says so.
void runUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    loop.exec();
}

constexpr int FeedFrames = 300;
// The camera runs this long before the record, as a user looks at the picture first; the
// capture widget learns meanwhile what its encoder can hold.
constexpr int WarmUpMs = 1500;

FeedResult feedApplicationPath(const CameraPictures& pictures, const QString& path)
{
    FeedResult result;
    VideoWidget widget;
    widget.resize(640, 360);
    widget.show();
    auto* source = new VideoFrameSource();
    source->setNominalFrameRate(Rate);
    widget.startFrameSource(source);
    GeneratedCamera camera(source->sink(), Rate, [&](int index) {
        return pictures.frames[size_t(index % NoiseFields)];
    });
    camera.start();
    QElapsedTimer warm;
    warm.start();
    runUntil([&] { return warm.elapsed() >= WarmUpMs && widget.currentFrameSize().isValid(); });
    bool stopped = false;
    QObject::connect(&widget, &VideoWidget::recordStopped, [&] { stopped = true; });
    const FeedCost cost;
    const qint64 start = FrameSource::timestampNow();
    widget.startRecord(path, Quality, start);
    runUntil([&] { return FrameSource::timestampNow() - start >= FeedFrames * 1000 / Rate; });
    widget.stopRecord();
    const qint64 end = widget.lastRecordEnd();
    runUntil([&] { return stopped; });
    // The widget tells of the end after a while even when the file is still being completed:
    // the figures and the file are read once the recorder itself has ended.
    const VideoRecorder* recorder = widget.currentRecorder();
    runUntil([&] { return recorder->recorderState() == QMediaRecorder::StoppedState; });
    cost.end(result);
    // Frames taken before the stop that came after it are in the count once the camera ends.
    camera.stop();
    result.given = givenBetween(camera.given(), start, end);
    result.lost = recorder->droppedFrames();
    result.why = lossesOf(*recorder);
    result.presets = recorder->encoderStartPreset() + QStringLiteral("-") + recorder->encoderPreset();
    return result;
}

FeedResult feedRecorderAlone(const CameraPictures& pictures, const QString& path)
{
    FeedResult result;
    // What the capture widget learns while the camera is shown, learnt here before the record.
    Mp4Writer::probeHeldStep(pictures.size, Rate);
    VideoRecorder recorder;
    recorder.setQuality(Quality);
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    bool stopped = false;
    QObject::connect(&recorder, &VideoRecorder::recorderStateChanged,
                     [&](QMediaRecorder::RecorderState state) {
                         stopped = state == QMediaRecorder::StoppedState;
                     });
    const FeedCost cost;
    const qint64 start = FrameSource::timestampNow();
    recorder.setTimelineStart(start);
    recorder.record();
    GeneratedCamera camera(
        Rate, [&](int index) { return pictures.frames[size_t(index % NoiseFields)]; },
        [&recorder](const QVideoFrame& frame, int, qint64 takenMs) {
            recorder.addFrame(frame, takenMs);
        });
    camera.start();
    runUntil([&] { return FrameSource::timestampNow() - start >= FeedFrames * 1000 / Rate; });
    const qint64 end = FrameSource::timestampNow();
    recorder.stopAt(end);
    camera.stop();
    runUntil([&] { return stopped; });
    cost.end(result);
    result.given = givenBetween(camera.given(), start, end);
    result.lost = recorder.droppedFrames();
    result.why = lossesOf(recorder);
    result.presets = recorder.encoderStartPreset() + QStringLiteral("-") + recorder.encoderPreset();
    return result;
}

// The ffmpeg command line with the recorder's settings, reading raw NV12 from a pipe that a
// thread fills from a queue as long as the recorder's; a frame that finds the queue full is
// lost, as a camera's frame is when nothing takes it.
FeedResult feedFfmpeg(const CameraPictures& pictures, const QString& path)
{
    FeedResult result;
    const QSize size = pictures.size;
    const qint64 frameBytes = pictures.bytes[0].size();
    const int capacity = std::max<int>(
        VideoRecorder::MinQueueFrames,
        int(std::min<qint64>(VideoRecorder::QueueBytes / frameBytes,
                             qint64(std::ceil(VideoRecorder::MaxQueueSeconds * Rate)))));
    const QString command =
        QStringLiteral("ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s %1x%2 -framerate %3 -i - "
                       "-c:v libx264 -preset %4 -x264-params %5 -crf %6 -g %7 -bf 0 -threads %8 "
                       "-vsync passthrough -pix_fmt yuv420p -movflags %9 ")
            .arg(size.width()).arg(size.height()).arg(Rate).arg(QString::fromLatin1(Mp4Writer::Preset))
            .arg(QString::fromLatin1(Mp4Writer::HeaderParams)).arg(Mp4Writer::crfFor(Quality))
            .arg(int(2 * Rate)).arg(Threads).arg(QString::fromLatin1(Mp4Writer::FragmentFlags))
        + path;
    const FeedCost cost;
    FILE* pipe = popen(command.toLocal8Bit().constData(), "w");
    if (!pipe)
        return result;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<int> queue;
    bool closing = false;
    std::thread writer([&] {
        for (;;) {
            int index;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return closing || !queue.empty(); });
                if (queue.empty())
                    break;
                index = queue.front();
            }
            const QByteArray& data = pictures.bytes[size_t(index % NoiseFields)];
            std::fwrite(data.constData(), 1, size_t(data.size()), pipe);
            std::lock_guard lock(mutex);
            queue.pop_front();
        }
    });
    std::atomic<int> given{0};
    std::atomic<int> lost{0};
    GeneratedCamera camera(
        Rate, [&](int index) { return pictures.frames[size_t(index % NoiseFields)]; },
        [&](const QVideoFrame&, int index, qint64) {
            if (given >= FeedFrames)
                return;
            ++given;
            std::lock_guard lock(mutex);
            if (int(queue.size()) >= capacity) {
                ++lost;
                return;
            }
            queue.push_back(index);
            ready.notify_one();
        });
    camera.start();
    runUntil([&] { return given >= FeedFrames; });
    camera.stop();
    {
        std::lock_guard lock(mutex);
        closing = true;
    }
    ready.notify_one();
    writer.join();
    pclose(pipe);
    cost.end(result);
    result.given = given;
    result.lost = lost;
    result.presets = QString::fromLatin1(Mp4Writer::Preset);
    return result;
}

// The child that runs one side of one feed: prints "given lost inFile presets".
constexpr const char* FeedOption = "--feed";

int feedChild(int side, QSize size, bool contended)
{
    const Contention contention(contended);
    if (contended && !contention.isActive())
        return 2;
    busyLoops = &contention;
    const CameraPictures pictures(size);
    const QString path = outputPath("tarvex_bench_videofeed.mp4");
    FeedResult result = side == ApplicationPath ? feedApplicationPath(pictures, path)
                        : side == RecorderAlone ? feedRecorderAlone(pictures, path)
                                                : feedFfmpeg(pictures, path);
    result.inFile = framesIn(path);
    QFile::remove(path);
    std::printf("%d %d %d %s %s %.4f %.0f\n", result.given, result.lost, result.inFile,
                qPrintable(result.presets.isEmpty() ? QStringLiteral("-") : result.presets),
                qPrintable(result.why), result.cpuSeconds, result.faults);
    return 0;
}

FeedResult runFeed(int side, QSize size, bool contended)
{
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe"));
    QProcess child;
    // The child's console lines would break the table's rows.
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(self, {QString::fromLatin1(FeedOption), QString::number(side),
                       QString::number(size.width()), QString::number(size.height()),
                       QString::number(contended ? 1 : 0)});
    FeedResult result;
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return result;
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (words.size() == 7) {
        result.given = words[0].toInt();
        result.lost = words[1].toInt();
        result.inFile = words[2].toInt();
        result.presets = QString::fromLatin1(words[3]);
        result.why = QString::fromLatin1(words[4]);
        result.cpuSeconds = words[5].toDouble();
        result.faults = words[6].toDouble();
    }
    return result;
}

constexpr int FeedRounds = 2;

void feeds()
{
    // The header names each kind of loss lossesOf() prints; a new kind must be named here too.
    static_assert(VideoRecorder::LossKinds == 7);
    std::printf("A 30 fps camera recorded for %d frames, one process per side, the sides in turn "
                "in each of %d rounds; frames given while recording, lost (counted by the "
                "recorder, or found ffmpeg's queue full) and in the file; %d CPUs beside %d busy "
                "loops or uncontended; presets ours began-ended at; ours' losses by where: queue "
                "full/no new time/while closing/after close/before the recorder ran/unreadable/not "
                "written; CPU time of the side's "
                "process (ffmpeg's included, the busy loops' not) and its minor faults from the record's start to its "
                "file's end, per frame given:\n",
                FeedFrames, FeedRounds, ContendedCpus, BusyLoops);
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        for (const bool contended : {false, true}) {
            for (int round = 1; round <= FeedRounds; ++round) {
                std::printf("  %5dp %-26s round %d:", size.height(),
                            contended ? "2 CPUs beside 4 busy loops" : "uncontended", round);
                for (int side : {ApplicationPath, RecorderAlone, FfmpegCommand}) {
                    const FeedResult r = runFeed(side, size, contended);
                    if (r.given < 0)
                        std::printf("  %s: could not run", SideNames[side]);
                    else
                        std::printf("  %s %d lost of %d (%d in file, %s, %s; %.2f ms CPU, %.0f "
                                    "faults a frame)",
                                    SideNames[side], r.lost, r.given, r.inFile,
                                    qPrintable(r.presets), qPrintable(r.why),
                                    1e3 * r.cpuSeconds / std::max(1, r.given),
                                    r.faults / std::max(1, r.given));
                    std::fflush(stdout);
                }
                std::printf("\n");
            }
        }
    }
}

// The writer alone on the first count frames, in the process's CPU time (the encoder's
// threads included), timed once more outside the framework so that the ratio below
// compares like with like; at the preset it starts at when nothing is known.
Cost timeWriter(const QList<QImage>& frames, int count)
{
    Mp4Writer writer;
    Mp4WriterSettings settings;
    settings.path = outputPath("tarvex_bench_videowriter_ratio.mp4");
    settings.quality = Quality;
    settings.frameRate = Rate;
    settings.threads = Threads;
    settings.startStep = 0;
    QString error;
    // Each frame is read into one of two images used before, as ffmpeg reads each frame of
    // its input into buffers of its own: a frame in fresh pages costs several times its
    // encoding on some machines, and says nothing of the encoder.
    QImage ring[2] = {frames[0].copy(), frames[0].copy()};
    const double cpu = processCpuSeconds();
    const long faults = PageFaults::minorFaults();
    if (!writer.open(settings, &error))
        return {};
    for (int i = 0; i < count; ++i) {
        QImage& frame = ring[i % 2];
        std::memcpy(frame.bits(), frames[i].constBits(), size_t(frame.sizeInBytes()));
        writer.write(frame, qint64(i * 1000 / Rate), &error);
    }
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
    constexpr int Rounds = 4;
    std::printf("Reference on this machine: the ffmpeg command line, libx264 %s CRF %d,"
                " no reordered frames, %d threads, fragmented MP4, from a raw file, as the"
                " writer encodes; CPU time per frame of each side's process (the"
                " encoder threads included, the child's for ffmpeg), %d frames less %d so that"
                " neither side's start counts (the best run of each over %d alternating rounds on"
                " both sides), with the minor page faults per frame of those runs\n",
                Mp4Writer::Preset, Mp4Writer::crfFor(Quality), Threads, Frames, FewFrames,
                Rounds);
    const QList<QSize> flatSizes = {QSize(1280, 720), QSize(1920, 1080)};
    const QList<QSize> cameraSizes = {QSize(640, 360), QSize(1280, 720), QSize(1920, 1080),
                                      QSize(2560, 1440)};
    for (const int kind : {Flat, Noisy}) {
        for (const QSize size : kind == Flat ? flatSizes : cameraSizes) {
            const QList<QImage> frames = makeFrames(size, kind);
            // The best of each run, all frames and the first few apart, so that the
            // difference is of two bests, not the best of differences (which picks the round
            // whose few frames happened to cost the most).
            Cost oursAll{1e9, 0}, oursFew{1e9, 0}, ffmpegAll{1e9, 0}, ffmpegFew{1e9, 0};
            const auto keepBest = [](Cost& best, const Cost& run) {
                if (run.cpu >= 0 && run.cpu < best.cpu)
                    best = run;
            };
            bool ran = true;
            for (int round = 0; round < Rounds && ran; ++round) {
                keepBest(oursAll, timeWriter(frames, Frames));
                const Cost all = timeFfmpeg(size, frames, Frames);
                keepBest(oursFew, timeWriter(frames, FewFrames));
                const Cost few = timeFfmpeg(size, frames, FewFrames);
                ran = all.cpu >= 0 && few.cpu >= 0;
                keepBest(ffmpegAll, all);
                keepBest(ffmpegFew, few);
            }
            const PerFrame ours = perFrame(oursAll, oursFew);
            const PerFrame ffmpeg = perFrame(ffmpegAll, ffmpegFew);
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The recorder reports back through queued calls, and the capture widget is a widget.
    QApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], FeedOption) == 0)
        return feedChild(atoi(argv[2]), QSize(atoi(argv[3]), atoi(argv[4])), atoi(argv[5]) != 0);
    // One part alone: the recorded feeds, or the writer against the ffmpeg command line.
    if (argc == 2 && qstrcmp(argv[1], "--feeds") == 0) {
        feeds();
        return 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "--reference") == 0) {
        reference();
        return 0;
    }
    return PythonReference::main(argc, argv, [] {
        feeds();
        reference();
    });
}
