// Camera recordings go through one MP4 writer (libx264, veryfast, constant quality).
// Measures the writer's frames per second at 720p and 1080p on 2 encoder threads,
// against the ffmpeg command line encoding the same frames with the same settings in
// the same run, and how many frames the recorder drops when fed at 30 frames per second.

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
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int Frames = 90;
constexpr int Threads = 2;
constexpr double Rate = 30.0;
const QMediaRecorder::Quality Quality = QMediaRecorder::LowQuality;

QList<QImage> makeFrames(QSize size)
{
    QList<QImage> frames;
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
    const QList<QImage> frames = makeFrames(size);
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

BENCHMARK(writeMp4)->Name("Mp4Writer/720p")->Args({1280, 720})->Unit(benchmark::kMillisecond)
    ->Iterations(2)->UseRealTime();
BENCHMARK(writeMp4)->Name("Mp4Writer/1080p")->Args({1920, 1080})->Unit(benchmark::kMillisecond)
    ->Iterations(2)->UseRealTime();

// The recorder fed as a camera feeds it: one frame every 33 ms on the GUI thread.
void feedAtThirtyFps(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const QList<QImage> frames = makeFrames(size);
    const QString path = outputPath("tarvex_bench_videorecorder.mp4");
    int dropped = 0;
    for (auto _ : state) {
        VideoRecorder recorder;
        recorder.setQuality(Quality);
        recorder.setEncoderThreads(Threads);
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
    }
    state.counters["fed"] = Frames;
    state.counters["dropped"] = dropped;
    QFile::remove(path);
}

BENCHMARK(feedAtThirtyFps)->Name("VideoRecorder/30fps feed 720p")->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(feedAtThirtyFps)->Name("VideoRecorder/30fps feed 1080p")->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Frames per second of the writer alone, timed once more outside the framework so
// that the ratio below compares like with like (one run of 90 frames each).
double timeWriter(const QList<QImage>& frames)
{
    Mp4Writer writer;
    Mp4WriterSettings settings;
    settings.path = outputPath("tarvex_bench_videowriter_ratio.mp4");
    settings.quality = Quality;
    settings.frameRate = Rate;
    settings.threads = Threads;
    QString error;
    QElapsedTimer clock;
    clock.start();
    if (!writer.open(settings, &error))
        return 0;
    for (int i = 0; i < frames.size(); ++i)
        writer.write(frames[i], qint64(i * 1000 / Rate), &error);
    writer.finish(&error);
    const double fps = frames.size() / (clock.nsecsElapsed() / 1e9);
    QFile::remove(settings.path);
    return fps;
}

// The ffmpeg command line on the same raw frames: libx264 veryfast, the same CRF,
// the same key-frame distance and 2 threads.
double timeFfmpeg(QSize size, const QList<QImage>& frames)
{
    const QString raw = outputPath("tarvex_bench_videowriter.bgra");
    const QString out = outputPath("tarvex_bench_videowriter_ffmpeg.mp4");
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    for (const QImage& frame : frames)
        file.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
    file.close();
    const QStringList args = {
        QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
        QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
        QStringLiteral("bgra"), QStringLiteral("-s"),
        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-r"),
        QString::number(Rate), QStringLiteral("-i"), raw, QStringLiteral("-c:v"),
        QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
        QStringLiteral("-crf"), QString::number(Mp4Writer::crfFor(Quality)),
        QStringLiteral("-g"), QString::number(int(2 * Rate)), QStringLiteral("-threads"),
        QString::number(Threads), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), out};
    QElapsedTimer clock;
    clock.start();
    const int code = QProcess::execute(QStringLiteral("ffmpeg"), args);
    const double seconds = clock.nsecsElapsed() / 1e9;
    QFile::remove(raw);
    QFile::remove(out);
    return code == 0 ? frames.size() / seconds : 0;
}

void reference()
{
    std::printf("Reference on this machine: the ffmpeg command line, libx264 veryfast CRF %d,"
                " %d threads, %d frames from a raw file (process start included)\n",
                Mp4Writer::crfFor(Quality), Threads, Frames);
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        const QList<QImage> frames = makeFrames(size);
        const double ours = timeWriter(frames);
        const double ffmpeg = timeFfmpeg(size, frames);
        if (ffmpeg <= 0) {
            std::printf("  %dp: ffmpeg could not be run\n", size.height());
            continue;
        }
        std::printf("  %5dp  Mp4Writer %7.1f fps   ffmpeg %7.1f fps   ratio %.2f\n",
                    size.height(), ours, ffmpeg, ours / ffmpeg);
    }
}

}

int main(int argc, char** argv)
{
    // The recorder reports back through queued calls, so it needs an application object.
    QCoreApplication app(argc, argv);
    return PythonReference::main(argc, argv, reference);
}
