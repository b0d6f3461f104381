// Camera recordings go through one MP4 writer (libx264, constant quality, no reordered frames,
// fragmented file).
// Measures the writer's frames per second at 720p and 1080p with the threads one camera gets
// alone; the writer against the ffmpeg command line encoding the same frames with the same
// settings, each side a fresh process reading the same raw file of camera-like frames that all
// differ, in alternating rounds (CPU time per frame, user and system apart, and minor page
// faults on both sides); and a 30 fps camera recorded three ways, one process each, side by
// side in each round: the application's camera path (the camera's frames handed to a capture
// widget's source, which records them), the recorder alone fed by the same camera, and the
// ffmpeg command line fed the same frames through a pipe behind a queue as long as the
// recorder's; uncontended, and on two CPUs beside four busy loops (every thread of the run held
// to the two). The camera runs on its own clock whatever its taker does, as a camera does: a
// frame that finds its few buffers all still on their way to the taker is dropped, and every
// frame it took is in the file, counted lost by the taker or dropped at the camera.

#include "video/capture/VideoWidget.h"
#include "video/codec/Mp4Writer.h"
#include "video/codec/RawPicture.h"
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

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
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

// A vignetted, unevenly lit room with a dark subject crossing it, plus per-pixel noise of
// about +-16 levels, as a cheap webcam gives in indoor light; each index has its own noise.
// RGB32 bytes (blue, green, red, unused: ffmpeg's "bgra") or NV12 (limited range).
enum class Layout { Rgb32, Nv12 };

QByteArray cameraPicture(int index, QSize size, Layout layout)
{
    const int w = size.width();
    const int h = size.height();
    quint32 noise = 0x9E3779B9u ^ (quint32(index + 1) * 2654435761u);
    const auto next = [&noise] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return noise;
    };
    const double cx = w * (0.2 + 0.6 * ((index % 60) / 60.0));
    const double cy = h * 0.55;
    const double radius = h * 0.08;
    const auto level = [&](int x, int y) {
        const double dx = (x - w / 2.0) / w;
        const double dy = (y - h / 2.0) / h;
        const double ox = x - cx, oy = y - cy;
        if (ox * ox + oy * oy < radius * radius)
            return 45;
        return int(170.0 - 180.0 * (dx * dx + dy * dy) + 30.0 * x / w);
    };
    const auto jitter = [](int base, quint32 bits, int span) {
        return char(std::clamp(base + int(bits % quint32(2 * span)) - span, 0, 255));
    };
    if (layout == Layout::Rgb32) {
        QByteArray bytes(qsizetype(w) * h * 4, Qt::Uninitialized);
        char* out = bytes.data();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x, out += 4) {
                const int base = level(x, y);
                const quint32 r = next();
                out[0] = jitter(base - 10, r, 16);
                out[1] = jitter(base, r >> 8, 16);
                out[2] = jitter(base + 8, r >> 16, 16);
                out[3] = char(255);
            }
        }
        return bytes;
    }
    QByteArray bytes(qsizetype(w) * h * 3 / 2, Qt::Uninitialized);
    char* luma = bytes.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *luma++ = jitter(16 + level(x, y) * 219 / 255, next(), 14);
    char* chroma = bytes.data() + qsizetype(w) * h;
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            const quint32 r = next();
            *chroma++ = jitter(124, r, 4);
            *chroma++ = jitter(131, r >> 8, 4);
        }
    }
    return bytes;
}

QImage cameraImage(int index, QSize size)
{
    const QByteArray bytes = cameraPicture(index, size, Layout::Rgb32);
    QImage image(size, QImage::Format_RGB32);
    std::memcpy(image.bits(), bytes.constData(), size_t(bytes.size()));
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
            fields << cameraImage(i * 5, size);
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

// What both sides encode with: the threads of one camera alone, at the writer's own preset.
Mp4WriterSettings writerSettings(const QString& path)
{
    Mp4WriterSettings settings;
    settings.path = path;
    settings.quality = Quality;
    settings.frameRate = Rate;
    settings.threads = Threads;
    settings.startStep = 0;
    return settings;
}

void writeMp4(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const QList<QImage> frames = makeFrames(size, int(state.range(2)));
    const QString path = outputPath("tarvex_bench_videowriter.mp4");
    for (auto _ : state) {
        Mp4Writer writer;
        QString error;
        if (!writer.open(writerSettings(path), &error)) {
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

// CPU seconds, user and system apart, and minor page faults.
struct Cost
{
    double user = 0;
    double system = 0;
    double faults = 0;

    double cpu() const { return user + system; }
    Cost operator-(const Cost& other) const
    {
        return {user - other.user, system - other.system, faults - other.faults};
    }
};

Cost costOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return {double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6,
            double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6,
            double(usage.ru_minflt)};
}

// This process's, and its children's that have ended and been waited for.
Cost selfSoFar()
{
    return costOf(RUSAGE_SELF);
}

Cost childrenSoFar()
{
    return costOf(RUSAGE_CHILDREN);
}

// The machine's load, as uptime gives it: the mean of runnable tasks over the last minute.
double loadNow()
{
    double load[1] = {-1};
    getloadavg(load, 1);
    return load[0];
}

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
    // CPU seconds the busy loops have taken so far (user time: they make no system call).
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

// ---------------------------------------------------------------------------------------------
// The writer against the ffmpeg command line.

// The raw file both sides read: count camera-like frames, no two alike.
QString writeRawFrames(QSize size, Layout layout, int count)
{
    const QString path = outputPath(layout == Layout::Nv12 ? "tarvex_bench_videowriter.nv12"
                                                           : "tarvex_bench_videowriter.bgra");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    for (int i = 0; i < count; ++i) {
        const QByteArray picture = cameraPicture(i, size, layout);
        if (file.write(picture) != picture.size())
            return {};
    }
    return path;
}

qsizetype pictureBytes(QSize size, Layout layout)
{
    return layout == Layout::Nv12 ? qsizetype(size.width()) * size.height() * 3 / 2
                                  : qsizetype(size.width()) * size.height() * 4;
}

// The child that writes the first count frames of the raw file with the writer, as a program
// would that records them: each frame is read into one of two buffers used in turn, as ffmpeg
// reads each frame of its input into buffers of its own, and written at once. NV12 frames go
// to the writer as a camera's pictures, RGB32 ones as images.
constexpr const char* WriteOption = "--write";

int writeChild(Layout layout, QSize size, int count, const QString& raw, const QString& out)
{
    QFile input(raw);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 2;
    Mp4Writer writer;
    QString error;
    if (!writer.open(writerSettings(out), &error))
        return 2;
    const qsizetype bytes = pictureBytes(size, layout);
    RawPicture pictures[2];
    QImage images[2];
    for (int i = 0; i < 2; ++i) {
        if (layout == Layout::Nv12) {
            pictures[i].pixelFormat = AV_PIX_FMT_NV12;
            pictures[i].size = size;
            pictures[i].data.resize(bytes);
            pictures[i].offsets = {0, size.width() * size.height(), 0, 0};
            pictures[i].strides = {size.width(), size.width(), 0, 0};
        } else {
            images[i] = QImage(size, QImage::Format_RGB32);
            images[i].fill(0);
        }
    }
    for (int i = 0; i < count; ++i) {
        char* into = layout == Layout::Nv12 ? pictures[i % 2].data.data()
                                            : reinterpret_cast<char*>(images[i % 2].bits());
        if (input.read(into, bytes) != bytes)
            return 2;
        const qint64 pts = qint64(i * 1000 / Rate);
        const bool written = layout == Layout::Nv12 ? writer.write(pictures[i % 2], pts, &error)
                                                    : writer.write(images[i % 2], pts, &error);
        if (!written)
            return 2;
    }
    return writer.finish(&error) ? 0 : 2;
}

// Runs a child to its end; what it cost, or a negative user time when it failed.
Cost runChild(const QString& program, const QStringList& args)
{
    const Cost before = childrenSoFar();
    QProcess child;
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, args);
    const bool ok = child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit
                    && child.exitCode() == 0;
    const Cost after = childrenSoFar();
    return ok ? after - before : Cost{-1, 0, 0};
}

QString selfPath()
{
    return QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe"));
}

Cost timeWriter(Layout layout, QSize size, int count, const QString& raw)
{
    const QString out = outputPath("tarvex_bench_videowriter_ours.mp4");
    const Cost cost = runChild(selfPath(), {QString::fromLatin1(WriteOption),
                                            QString::number(int(layout)),
                                            QString::number(size.width()),
                                            QString::number(size.height()),
                                            QString::number(count), raw, out});
    QFile::remove(out);
    return cost;
}

// The ffmpeg command line with the options its documentation gives for what the writer does:
// libx264 at the writer's preset with its header parameters, the same CRF, the same key-frame
// distance, no B-frames, the threads of one camera alone, each frame at its input time, into
// a fragmented MP4 with the writer's flags; the first count frames of the raw file.
QStringList ffmpegArgs(QSize size, const char* pixelFormat, const QString& preset,
                       const QString& input, int count, const QString& out)
{
    QStringList args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-f"), QStringLiteral("rawvideo"),
                        QStringLiteral("-pix_fmt"), QString::fromLatin1(pixelFormat),
                        QStringLiteral("-video_size"),
                        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                        QStringLiteral("-framerate"), QString::number(Rate),
                        QStringLiteral("-i"), input};
    if (count > 0)
        args << QStringLiteral("-frames:v") << QString::number(count);
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << preset << QStringLiteral("-x264-params")
         << QString::fromLatin1(Mp4Writer::HeaderParams) << QStringLiteral("-crf")
         << QString::number(Mp4Writer::crfFor(Quality)) << QStringLiteral("-g")
         << QString::number(int(2 * Rate)) << QStringLiteral("-bf") << QStringLiteral("0")
         << QStringLiteral("-threads") << QString::number(Threads)
         << QStringLiteral("-fps_mode") << QStringLiteral("passthrough")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-movflags")
         << QString::fromLatin1(Mp4Writer::FragmentFlags) << out;
    return args;
}

Cost timeFfmpeg(Layout layout, QSize size, int count, const QString& raw)
{
    const QString out = outputPath("tarvex_bench_videowriter_ffmpeg.mp4");
    const Cost cost = runChild(
        QStringLiteral("ffmpeg"),
        ffmpegArgs(size, layout == Layout::Nv12 ? "nv12" : "bgra",
                   QString::fromLatin1(Mp4Writer::Preset), raw, count, out));
    QFile::remove(out);
    return cost;
}

// Each side's start (the encoder's buffers, faulted in as huge pages at 1080p and more) costs
// seconds of system time, a second more or less from run to run on a loaded machine, and the
// same on both sides: only over enough frames is that small beside the frames' own cost.
constexpr int WriterFrames = 300;
constexpr int FewFrames = 30;
// Rounds enough that a median stands on a loaded machine.
constexpr int WriterRounds = 9;

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// A side's runs over the rounds, of all frames and of the first few, and its figures per frame:
// the median run of all frames less the median run of the first few, over the frames between,
// so that neither side's start (the process, the encoder's set-up, the file's end) counts.
// Medians of the runs, not of each round's difference: a round's two runs start apart, and a
// start's cost varies by more than the frames cost (a second of system time on a loaded
// machine), so one slow start made a round's difference, and at times its median, negative.
// A figure that does not rise above how much the first few frames' runs spread (between their
// quartiles) is within the starts' noise and is marked so.
struct PerFrame
{
    using Field = double Cost::*;
    std::vector<Cost> all, few;

    static double quantile(std::vector<double> values, double q)
    {
        std::sort(values.begin(), values.end());
        return values[size_t(std::lround(q * double(values.size() - 1)))];
    }
    static std::vector<double> of(const std::vector<Cost>& runs, Field field)
    {
        std::vector<double> values;
        for (const Cost& run : runs)
            values.push_back(run.*field);
        return values;
    }
    double perFrame(Field field) const
    {
        return (median(of(all, field)) - median(of(few, field))) / (WriterFrames - FewFrames);
    }
    // The figure's text, "noise" beside it when the starts' spread is as large.
    std::string text(Field field, double scale, const char* format) const
    {
        const std::vector<double> starts = of(few, field);
        const double spread = (quantile(starts, 0.75) - quantile(starts, 0.25))
                              / (WriterFrames - FewFrames);
        const double figure = perFrame(field);
        char out[48];
        std::snprintf(out, sizeof out, format, scale * figure);
        return std::string(out) + (figure <= spread ? " (noise)" : "");
    }
    double cpu() const { return perFrame(&Cost::user) + perFrame(&Cost::system); }
    // The medians of both runs' totals, as text.
    std::string totals() const
    {
        char out[160];
        std::snprintf(out, sizeof out,
                      "user %.2f / %.2f s, system %.2f / %.2f s, faults %.0f / %.0f",
                      median(of(all, &Cost::user)), median(of(few, &Cost::user)),
                      median(of(all, &Cost::system)), median(of(few, &Cost::system)),
                      median(of(all, &Cost::faults)), median(of(few, &Cost::faults)));
        return out;
    }
};

// rounds: how many (WriterRounds when 0); heights: the rows of these frame heights only (all
// when empty).
void reference(int rounds, const QList<int>& heights)
{
    if (rounds <= 0)
        rounds = WriterRounds;
    std::printf("The writer against the ffmpeg command line: libx264 %s CRF %d, no B-frames, %d "
                "threads, fragmented MP4, both reading the same raw file of camera-like frames "
                "that all differ, each a fresh process, in %d alternating rounds; per frame: "
                "the median run of %d frames less the median run of the first %d, over the "
                "frames between (so that neither side's start counts), CPU time user + system "
                "and minor page faults, \"(noise)\" where that is within the spread of the "
                "%d-frame runs (between their quartiles); the CPU ratio of those (below 1: the "
                "writer costs less), then the median and range of the rounds' ratios of the "
                "%d-frame runs, start included (each round's two sides ran one after the other, "
                "at one load); the machine's load (1-minute mean) before and after the row; "
                "below each row the medians of the runs' totals, %d / %d frames\n",
                Mp4Writer::Preset, Mp4Writer::crfFor(Quality), Threads, rounds,
                WriterFrames, FewFrames, FewFrames, WriterFrames, WriterFrames, FewFrames);
    struct Row
    {
        Layout layout;
        QSize size;
    };
    const Row rows[] = {{Layout::Nv12, QSize(640, 360)},  {Layout::Nv12, QSize(1280, 720)},
                        {Layout::Nv12, QSize(1920, 1080)}, {Layout::Nv12, QSize(2560, 1440)},
                        {Layout::Rgb32, QSize(1280, 720)}, {Layout::Rgb32, QSize(1920, 1080)}};
    for (const Row& row : rows) {
        if (!heights.isEmpty() && !heights.contains(row.size.height()))
            continue;
        const char* layoutName = row.layout == Layout::Nv12 ? "NV12" : "RGB32";
        const QString raw = writeRawFrames(row.size, row.layout, WriterFrames);
        if (raw.isEmpty()) {
            std::printf("  %5dp %-5s: the raw frames could not be written\n", row.size.height(),
                        layoutName);
            continue;
        }
        const double loadBefore = loadNow();
        PerFrame ours, ffmpeg;
        bool ran = true;
        for (int round = 0; round < rounds && ran; ++round) {
            // Each side goes first in every other round.
            Cost oursAll, oursFew, ffmpegAll, ffmpegFew;
            if (round % 2 == 0) {
                oursAll = timeWriter(row.layout, row.size, WriterFrames, raw);
                ffmpegAll = timeFfmpeg(row.layout, row.size, WriterFrames, raw);
                oursFew = timeWriter(row.layout, row.size, FewFrames, raw);
                ffmpegFew = timeFfmpeg(row.layout, row.size, FewFrames, raw);
            } else {
                ffmpegAll = timeFfmpeg(row.layout, row.size, WriterFrames, raw);
                oursAll = timeWriter(row.layout, row.size, WriterFrames, raw);
                ffmpegFew = timeFfmpeg(row.layout, row.size, FewFrames, raw);
                oursFew = timeWriter(row.layout, row.size, FewFrames, raw);
            }
            ran = oursAll.user >= 0 && oursFew.user >= 0 && ffmpegAll.user >= 0
                  && ffmpegFew.user >= 0;
            if (ran) {
                ours.all.push_back(oursAll);
                ours.few.push_back(oursFew);
                ffmpeg.all.push_back(ffmpegAll);
                ffmpeg.few.push_back(ffmpegFew);
            }
        }
        QFile::remove(raw);
        if (!ran) {
            std::printf("  %5dp %-5s: a side could not be run\n", row.size.height(), layoutName);
            continue;
        }
        std::vector<double> ratios;
        for (size_t round = 0; round < ours.all.size(); ++round)
            ratios.push_back(ours.all[round].cpu() / ffmpeg.all[round].cpu());
        const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
        const auto figures = [](const PerFrame& side) {
            return side.text(&Cost::user, 1e3, "%.2f") + " + "
                   + side.text(&Cost::system, 1e3, "%.2f") + " ms/frame ("
                   + side.text(&Cost::faults, 1, "%.1f") + " faults/frame)";
        };
        std::printf("  %5dp %-5s  writer %s   ffmpeg %s   CPU ratio %.2f, by round %.2f "
                    "(%.2f-%.2f)   load %.1f-%.1f\n",
                    row.size.height(), layoutName, figures(ours).c_str(),
                    figures(ffmpeg).c_str(),
                    ours.cpu() > 0 && ffmpeg.cpu() > 0 ? ours.cpu() / ffmpeg.cpu() : NAN,
                    median(ratios),
                    *lowest, *highest, loadBefore, loadNow());
        std::printf("               writer %s; ffmpeg %s\n", ours.totals().c_str(),
                    ffmpeg.totals().c_str());
        std::fflush(stdout);
    }
}

// ---------------------------------------------------------------------------------------------
// A camera recorded.

// A camera's frames in NV12, the layout webcams give: camera-like pictures, NoiseFields of
// them cycled, the same bytes for every side.
struct CameraPictures
{
    QSize size;
    std::vector<QByteArray> bytes;

    explicit CameraPictures(QSize at) : size(at)
    {
        for (int i = 0; i < NoiseFields; ++i)
            bytes.push_back(cameraPicture(i * 5, size, Layout::Nv12));
    }

    // A frame of its own each time, as a camera gives: the toolkit keeps the image it made
    // of a frame with the frame, so a frame given again would be shown without converting.
    QVideoFrame operator()(int index) const
    {
        QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_NV12));
        if (!frame.map(QVideoFrame::WriteOnly))
            return {};
        const char* from = bytes[size_t(index % NoiseFields)].constData();
        for (int p = 0; p < 2; ++p) {
            for (int y = 0; y < (p == 0 ? size.height() : size.height() / 2); ++y) {
                std::memcpy(frame.bits(p) + y * frame.bytesPerLine(p), from,
                            size_t(size.width()));
                from += size.width();
            }
        }
        frame.unmap();
        return frame;
    }
};

// The buffers of the stand-in camera's driver: a frame taken while all of them are still on
// their way to the taker is dropped, as a camera driver with no free buffer drops it.
constexpr int CameraBuffers = 4;

enum Side { ApplicationPath = 0, RecorderAlone = 1, FfmpegCommand = 2 };
const char* const SideNames[] = {"application path", "recorder alone", "ffmpeg command"};

// What one side's run of a feed gave: frames the camera took while recording, those it
// dropped itself (no free buffer), those the side lost (counted by the recorder; for ffmpeg,
// those that found its queue full), frames in the file, and the presets the side began and
// ended at.
struct FeedResult
{
    int taken = -1;
    int droppedAtCamera = -1;
    int lost = -1;
    int inFile = -1;
    QString presets;
    // Ours: the losses by where they happened (VideoRecorder::Loss, in its order).
    QString why = QStringLiteral("-");
    // CPU time of the whole side (every thread, ffmpeg's process included, the busy loops'
    // not) from the record's start until its file was complete, and minor page faults.
    Cost cost{-1, 0, -1};
};

// The busy loops beside this process's side, whose CPU is not the side's.
const Contention* busyLoops = nullptr;

Cost sideSoFar()
{
    Cost cost = selfSoFar();
    const Cost children = childrenSoFar();
    cost.user += children.user - (busyLoops ? busyLoops->loopSeconds() : 0.0);
    cost.system += children.system;
    cost.faults += children.faults;
    return cost;
}

// Measures a side's record from construction to end().
class FeedCost
{
public:
    FeedCost() : start(sideSoFar()) {}
    void end(FeedResult& result) const { result.cost = sideSoFar() - start; }

private:
    Cost start;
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

// Frames taken within [from, to) of a camera's list.
int takenBetween(const QList<GeneratedCamera::Given>& frames, qint64 from, qint64 to)
{
    return int(std::count_if(frames.begin(), frames.end(), [&](const GeneratedCamera::Given& g) {
        return g.takenMs >= from && g.takenMs < to;
    }));
}

void countCamera(const GeneratedCamera& camera, qint64 from, qint64 to, FeedResult& result)
{
    result.droppedAtCamera = takenBetween(camera.dropped(), from, to);
    result.taken = takenBetween(camera.given(), from, to) + result.droppedAtCamera;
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

int presetStepOf(const QString& name)
{
    for (int step = 0; step < Mp4Writer::presetSteps(); ++step)
        if (Mp4Writer::presetNameAt(step) == name)
            return step;
    return 0;
}

FeedResult feedApplicationPath(const CameraPictures& pictures, const QString& path)
{
    FeedResult result;
    VideoWidget widget;
    widget.resize(640, 360);
    widget.show();
    auto* source = new VideoFrameSource();
    source->setNominalFrameRate(Rate);
    widget.startFrameSource(source);
    GeneratedCamera camera(source->sink(), Rate, std::cref(pictures));
    camera.setBuffers(CameraBuffers);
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
    countCamera(camera, start, end, result);
    result.lost = recorder->droppedFrames();
    result.why = lossesOf(*recorder);
    result.presets = recorder->encoderStartPreset() + QStringLiteral("-") + recorder->encoderPreset();
    return result;
}

FeedResult feedRecorderAlone(const CameraPictures& pictures, const QString& path,
                             const QString& preset)
{
    FeedResult result;
    // Where the application's path began in this round.
    Mp4Writer::rememberHeldStep(pictures.size, Rate, presetStepOf(preset));
    VideoRecorder recorder;
    recorder.setQuality(Quality);
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    bool stopped = false;
    QObject::connect(&recorder, &VideoRecorder::recorderStateChanged,
                     [&](QMediaRecorder::RecorderState state) {
                         stopped = state == QMediaRecorder::StoppedState;
                     });
    GeneratedCamera camera(Rate, std::cref(pictures),
                           [&recorder](const QVideoFrame& frame, int, qint64 takenMs) {
                               recorder.addFrame(frame, takenMs);
                           });
    camera.setBuffers(CameraBuffers);
    const FeedCost cost;
    const qint64 start = FrameSource::timestampNow();
    recorder.setTimelineStart(start);
    recorder.record();
    camera.start();
    runUntil([&] { return FrameSource::timestampNow() - start >= FeedFrames * 1000 / Rate; });
    const qint64 end = FrameSource::timestampNow();
    recorder.stopAt(end);
    camera.stop();
    runUntil([&] { return stopped; });
    cost.end(result);
    countCamera(camera, start, end, result);
    result.lost = recorder.droppedFrames();
    result.why = lossesOf(recorder);
    result.presets = recorder.encoderStartPreset() + QStringLiteral("-") + recorder.encoderPreset();
    return result;
}

// The ffmpeg command line with the recorder's settings at the given preset, reading raw NV12
// from a pipe that a thread fills from a queue as long as the recorder's; a frame that finds
// the queue full is lost, as a camera's frame is when nothing takes it.
FeedResult feedFfmpeg(const CameraPictures& pictures, const QString& path, const QString& preset)
{
    FeedResult result;
    const QSize size = pictures.size;
    const qint64 frameBytes = pictures.bytes[0].size();
    const int capacity = std::max<int>(
        VideoRecorder::MinQueueFrames,
        int(std::min<qint64>(VideoRecorder::QueueBytes / frameBytes,
                             qint64(std::ceil(VideoRecorder::MaxQueueSeconds * Rate)))));
    QStringList args = ffmpegArgs(size, "nv12", preset, QStringLiteral("-"), 0, path);
    for (QString& arg : args)
        arg = QLatin1Char('\'') + arg + QLatin1Char('\'');
    const QString command = QStringLiteral("ffmpeg ") + args.join(QLatin1Char(' '));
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
    // The record's end on the camera's clock, once known: a frame is the record's by when it
    // was taken, not by when its buffer came, so that one taken before the end and handed
    // over after it (the camera's buffers drain as it stops) is queued or counted lost, as
    // the recorder counts it. The end is never before a frame already taken in: a camera's
    // time for a frame may run a little ahead of the clock read for the end.
    qint64 endAt = std::numeric_limits<qint64>::max();
    qint64 lastTakenMs = -1;
    int lost = 0;
    GeneratedCamera camera(Rate, std::cref(pictures),
                           [&](const QVideoFrame&, int index, qint64 takenMs) {
                               std::lock_guard lock(mutex);
                               if (takenMs >= endAt)
                                   return;
                               lastTakenMs = std::max(lastTakenMs, takenMs);
                               if (int(queue.size()) >= capacity) {
                                   ++lost;
                                   return;
                               }
                               queue.push_back(index);
                               ready.notify_one();
                           });
    camera.setBuffers(CameraBuffers);
    const qint64 start = FrameSource::timestampNow();
    camera.start();
    runUntil([&] { return FrameSource::timestampNow() - start >= FeedFrames * 1000 / Rate; });
    qint64 end;
    {
        std::lock_guard lock(mutex);
        end = std::max(FrameSource::timestampNow(), lastTakenMs + 1);
        endAt = end;
    }
    camera.stop();
    {
        std::lock_guard lock(mutex);
        closing = true;
    }
    ready.notify_one();
    writer.join();
    pclose(pipe);
    cost.end(result);
    countCamera(camera, start, end, result);
    result.lost = lost;
    result.presets = preset;
    return result;
}

// The child that runs one side of one feed: prints its figures on one line.
constexpr const char* FeedOption = "--feed";

int feedChild(int side, QSize size, bool contended, const QString& preset)
{
    const Contention contention(contended);
    if (contended && !contention.isActive())
        return 2;
    busyLoops = &contention;
    const CameraPictures pictures(size);
    const QString path = outputPath("tarvex_bench_videofeed.mp4");
    FeedResult result = side == ApplicationPath ? feedApplicationPath(pictures, path)
                        : side == RecorderAlone ? feedRecorderAlone(pictures, path, preset)
                                                : feedFfmpeg(pictures, path, preset);
    result.inFile = framesIn(path);
    QFile::remove(path);
    std::printf("%d %d %d %d %s %s %.4f %.4f %.0f\n", result.taken, result.droppedAtCamera,
                result.lost, result.inFile,
                qPrintable(result.presets.isEmpty() ? QStringLiteral("-") : result.presets),
                qPrintable(result.why), result.cost.user, result.cost.system,
                result.cost.faults);
    return 0;
}

FeedResult runFeed(int side, QSize size, bool contended, const QString& preset)
{
    QProcess child;
    // The child's console lines would break the table's rows.
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(selfPath(), {QString::fromLatin1(FeedOption), QString::number(side),
                             QString::number(size.width()), QString::number(size.height()),
                             QString::number(contended ? 1 : 0), preset});
    FeedResult result;
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return result;
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (words.size() == 9) {
        result.taken = words[0].toInt();
        result.droppedAtCamera = words[1].toInt();
        result.lost = words[2].toInt();
        result.inFile = words[3].toInt();
        result.presets = QString::fromLatin1(words[4]);
        result.why = QString::fromLatin1(words[5]);
        result.cost = {words[6].toDouble(), words[7].toDouble(), words[8].toDouble()};
    }
    return result;
}

constexpr int FeedRounds = 2;

void feeds()
{
    // The header names each kind of loss lossesOf() prints; a new kind must be named here too.
    static_assert(VideoRecorder::LossKinds == 7);
    std::printf("A 30 fps camera on its own clock with %d buffers, recorded for %d frames' time, "
                "one process per side, in each of %d rounds the application's path first, then "
                "the other two in turn, both at the preset the application's path began at; "
                "%d CPUs beside %d busy loops or uncontended; frames the camera took while "
                "recording: in the file, lost (counted by the recorder, or found ffmpeg's "
                "queue full) and dropped at the camera (no free buffer), and how many of them "
                "none of these holds (the file may hold one more: the picture the video "
                "opens with); presets each side began-ended at; ours' losses by where: queue "
                "full/no new time/while closing/after close/before the recorder ran/unreadable/"
                "not written; CPU time of the side's process (ffmpeg's included, the busy "
                "loops' not), user + system, and its minor faults from the record's start to "
                "its file's end, per frame taken; the machine's load (1-minute mean):\n",
                CameraBuffers, FeedFrames, FeedRounds, ContendedCpus, BusyLoops);
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        for (const bool contended : {false, true}) {
            for (int round = 1; round <= FeedRounds; ++round) {
                std::printf("  %5dp %-26s round %d, load %.1f:", size.height(),
                            contended ? "2 CPUs beside 4 busy loops" : "uncontended", round,
                            loadNow());
                QString preset = QString::fromLatin1(Mp4Writer::Preset);
                const QList<int> order =
                    round % 2 ? QList<int>{ApplicationPath, RecorderAlone, FfmpegCommand}
                              : QList<int>{ApplicationPath, FfmpegCommand, RecorderAlone};
                for (const int side : order) {
                    const FeedResult r = runFeed(side, size, contended, preset);
                    if (side == ApplicationPath && r.taken >= 0)
                        preset = r.presets.section(QLatin1Char('-'), 0, 0);
                    if (r.taken < 0) {
                        std::printf("  %s: could not run", SideNames[side]);
                        continue;
                    }
                    const int missing = r.taken - r.inFile - r.lost - r.droppedAtCamera;
                    const int frames = std::max(1, r.taken);
                    std::printf("  %s: of %d taken %d in file, %d lost, %d dropped at the "
                                "camera, %d held by none (%s, %s; %.2f + %.2f ms CPU, %.0f "
                                "faults a frame)",
                                SideNames[side], r.taken, r.inFile, r.lost, r.droppedAtCamera,
                                std::max(0, missing), qPrintable(r.presets), qPrintable(r.why),
                                1e3 * r.cost.user / frames, 1e3 * r.cost.system / frames,
                                r.cost.faults / frames);
                    std::fflush(stdout);
                }
                std::printf("\n");
            }
        }
    }
}

}

int main(int argc, char** argv)
{
    // The writer's child needs no application: it starts as ffmpeg does, with nothing else.
    if (argc == 8 && qstrcmp(argv[1], WriteOption) == 0)
        return writeChild(Layout(atoi(argv[2])), QSize(atoi(argv[3]), atoi(argv[4])),
                          atoi(argv[5]), QString::fromLocal8Bit(argv[6]),
                          QString::fromLocal8Bit(argv[7]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The recorder reports back through queued calls, and the capture widget is a widget.
    QApplication app(argc, argv);
    if (argc == 7 && qstrcmp(argv[1], FeedOption) == 0)
        return feedChild(atoi(argv[2]), QSize(atoi(argv[3]), atoi(argv[4])), atoi(argv[5]) != 0,
                         QString::fromLocal8Bit(argv[6]));
    // One part alone: the recorded feeds, or the writer against the ffmpeg command line.
    if (argc == 2 && qstrcmp(argv[1], "--feeds") == 0) {
        feeds();
        return 0;
    }
    // --reference [rounds [height...]]: the rows of these heights only, in so many rounds.
    if (argc >= 2 && qstrcmp(argv[1], "--reference") == 0) {
        QList<int> heights;
        for (int i = 3; i < argc; ++i)
            heights << atoi(argv[i]);
        reference(argc >= 3 ? atoi(argv[2]) : 0, heights);
        return 0;
    }
    return PythonReference::main(argc, argv, [] {
        feeds();
        reference(0, {});
    });
}
