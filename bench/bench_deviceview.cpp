// A device view runs on the GUI thread for every connected device while a live page is
// open. Two measurements:
//
// Live: the GUI thread's CPU per second of signal for an EEG device (50 ms blocks in real
// time) with its processing chain alone, and with a 1280x400 device view showing all five
// views on top. The chain is the reference: what the device costs before anything is
// shown; the view's share is the difference.
//
// Spectrum paint: one repaint of the spectrum viewer for a new set of spectra, against
// the floor of filling the same bar rectangles into an image of the same size.
//
// Then both as a contest of alternating rounds in fresh processes (this program again for
// either side), in the GUI thread's CPU time with the minor page faults of each: the device
// with its view against its chain alone, and the viewer's repaint against its floor.

#include "devices/processing/DeviceProcessor.h"
#include "display/spectrum/BaseSpectrumViewerWidget.h"
#include "live/deviceview/DeviceView.h"
#include "support/FakeDevice.h"

#include "PythonReference.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr double Seconds = 3;
constexpr int BlockMs = 50;
constexpr int Rate = 250;

QStringList electrodes(int channels)
{
    static const QStringList known = {"O1", "T3", "Fp1", "Fp2", "T4", "O2", "C3", "C4",
                                      "F3", "F4", "P3", "P4", "F7", "F8", "T5", "T6",
                                      "Fz", "Cz", "Pz", "Oz", "Fpz", "A1", "A2", "Af3",
                                      "Af4", "Fc1", "Fc2", "Cp1", "Cp2", "Po3", "Po4", "Poz"};
    return known.mid(0, channels);
}

// Alpha with noise, one 50 ms block after another.
struct Signal
{
    explicit Signal(int channels) : channels(channels) {}
    QList<QList<float>> next()
    {
        const int n = Rate * BlockMs / 1000;
        QList<QList<float>> block(channels, QList<float>(n));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block[c][i] =
                    float(20 * std::sin(2 * M_PI * (9 + c % 3) * double(sample + i) / Rate))
                    + noise(random);
        sample += n;
        return block;
    }
    int channels;
    qint64 sample = 0;
    std::mt19937 random{7};
    std::normal_distribution<float> noise{0, 3};
};

struct Live
{
    double chainPercent = 0;
    double viewPercent = 0;
};

QMap<int, Live>& liveResults()
{
    static QMap<int, Live> map;
    return map;
}

// A device fed in real time, with a view open on it or its chain alone; made with a full
// window of signal fed, so that spectra flow from the first block timed.
struct LiveFeed
{
    LiveFeed(int channels, bool withView)
        : device(QStringLiteral("Bench"), electrodes(channels), Rate),
          processor(&device, dir.path()), signal(channels)
    {
        if (withView) {
            page.resize(1280, 400);
            auto* view = new DeviceView(&processor, &page);
            view->resize(page.size());
            view->setViews({"Signals", "Spectrum", "Rhythms", "Quality", "Algs"});
            page.show();
            if (!QTest::qWaitForWindowExposed(&page))
                std::printf("The view's window was not exposed\n");
        }
        for (int i = 0; i < 4000 / BlockMs; ++i) {
            device.push(signal.next());
            QCoreApplication::processEvents();
        }
    }
    // Seconds of signal, a block every 50 ms, sleeping in the event loop until the next is
    // due, as a live page does.
    void feed(double seconds)
    {
        QElapsedTimer clock;
        clock.start();
        for (int b = 0; b < seconds * 1000 / BlockMs; ++b) {
            device.push(signal.next());
            QEventLoop wait;
            QTimer::singleShot(std::max<qint64>(0, (b + 1) * BlockMs - clock.elapsed()), &wait,
                               &QEventLoop::quit);
            wait.exec();
        }
    }
    QTemporaryDir dir;
    FakeDevice device;
    DeviceProcessor processor;
    QWidget page;
    Signal signal;
};

// CPU % of one core per second of signal, fed in real time.
double runLive(int channels, bool withView)
{
    LiveFeed live(channels, withView);
    const double begin = threadCpuSeconds();
    live.feed(Seconds);
    return (threadCpuSeconds() - begin) / Seconds * 100;
}

void LiveDevice(benchmark::State& state)
{
    const int channels = int(state.range(0));
    Live live;
    for (auto _ : state) {
        live.chainPercent = runLive(channels, false);
        live.viewPercent = runLive(channels, true);
        // The row's time: the GUI thread's CPU for the signal with the view open.
        state.SetIterationTime(live.viewPercent / 100 * Seconds);
    }
    liveResults()[channels] = live;
    state.counters["chain_pct"] = live.chainPercent;
    state.counters["chain_and_view_pct"] = live.viewPercent;
}

struct Paint
{
    double viewerUs = 0;
};

QMap<int, Paint>& paintResults()
{
    static QMap<int, Paint> map;
    return map;
}

constexpr int Bins = 257;
constexpr int Repaints = 50;
const QSize PaintSize(500, 600);

// Spectra of every channel, and a viewer set up to show them.
struct SpectrumScene
{
    explicit SpectrumScene(int channels)
        : channels(channels), spectra(channels, QList<float>(Bins)),
          image(PaintSize, QImage::Format_ARGB32_Premultiplied)
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(0, 30);
        for (QList<float>& bins : spectra)
            for (float& v : bins)
                v = value(random);
        viewer.resize(PaintSize);
        viewer.setBackgroundColor(Qt::white);
        viewer.setShowRhythms(false);
        viewer.setSamplingRate(Rate);
        viewer.setMaxFrequency(62.5f);
        viewer.setFrequencyStep(float(Rate) / 1024);
        viewer.setChannelNames(electrodes(channels));
    }
    void repaint()
    {
        viewer.setSpectra(spectra);
        viewer.render(&image);
    }
    // The floor: the same bars, filled into the image.
    void fillBars()
    {
        const BaseSpectrumViewerWidget::Layout& l = viewer.layout();
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int c = 0; c < channels; ++c) {
            const int rowBottom = (c + 1) * l.rowHeight - 1;
            float x = float(l.labelWidth + 1);
            for (int b = 0; b < std::min(l.bins, Bins); ++b, x += l.pixelsPerBin) {
                const int height = int(l.highestBar * spectra[c][b] / 30);
                painter.fillRect(int(x), rowBottom - height, l.barWidth, height,
                                 l.binColors.value(b));
            }
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    int channels;
    QList<QList<float>> spectra;
    BaseSpectrumViewerWidget viewer;
    QImage image;
};

void SpectrumPaint(benchmark::State& state)
{
    const int channels = int(state.range(0));
    SpectrumScene scene(channels);
    Paint paint;
    for (auto _ : state) {
        const double begin = threadCpuSeconds();
        for (int i = 0; i < Repaints; ++i)
            scene.repaint();
        paint.viewerUs = (threadCpuSeconds() - begin) / Repaints * 1e6;
        state.SetIterationTime(paint.viewerUs * Repaints / 1e6);
    }
    paintResults()[channels] = paint;
    state.counters["viewer_us"] = paint.viewerUs;
}

BENCHMARK(LiveDevice)
    ->ArgName("channels")
    ->Arg(8)
    ->Arg(32)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SpectrumPaint)
    ->ArgName("channels")
    ->Arg(8)
    ->Arg(32)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void printSummary()
{
    std::printf("\nGUI-thread CPU per signal second (%% of one core), EEG at %d Hz, 50 ms blocks "
                "in real time\n",
                Rate);
    std::printf("%-10s %12s %16s %12s %8s\n", "channels", "chain %", "chain+view %", "view %",
                "ratio");
    for (auto it = liveResults().constBegin(); it != liveResults().constEnd(); ++it) {
        const Live& l = it.value();
        const double view = l.viewPercent - l.chainPercent;
        std::printf("%-10d %12.2f %16.2f %12.2f %8.2f\n", it.key(), l.chainPercent,
                    l.viewPercent, view, l.chainPercent > 0 ? view / l.chainPercent : 0.0);
    }
    std::printf("Reference: the processing chain of the same device without a view; ratio = "
                "view / chain.\n");
    std::printf("\nSpectrum viewer repaint for a new set of spectra, 500x600, 257 bins: "
                "thread CPU per repaint, in this process (the contest below races it against "
                "its floor)\n");
    std::printf("%-10s %12s\n", "channels", "viewer us");
    for (auto it = paintResults().constBegin(); it != paintResults().constEnd(); ++it)
        std::printf("%-10d %12.0f\n", it.key(), it.value().viewerUs);
}

// Live calls feed this many seconds of signal in real time.
constexpr double ContestSeconds = 1;

void race()
{
    PythonReference::Contest contest("bench_deviceview", "the floors", "", {});
    for (int channels : {8, 32}) {
        const std::string count = std::to_string(channels) + " channels";
        const std::string chain = "the chain alone, " + count;
        contest.add({"device with its view, " + count,
                     [channels] {
                         auto live = std::make_shared<LiveFeed>(channels, true);
                         return PythonReference::Work([live] { live->feed(ContestSeconds); });
                     },
                     {chain}, PythonReference::Clock::Thread, ContestSeconds, "signal second"});
        contest.addFloor(chain, [channels] {
            auto live = std::make_shared<LiveFeed>(channels, false);
            return PythonReference::Work([live] { live->feed(ContestSeconds); });
        });
    }
    for (int channels : {8, 32}) {
        const std::string count = std::to_string(channels) + " channels";
        const std::string floor = "fillRect of the same bars, " + count;
        contest.add({"spectrum viewer repaint, " + count,
                     [channels] {
                         auto scene = std::make_shared<SpectrumScene>(channels);
                         return PythonReference::Work([scene] { scene->repaint(); });
                     },
                     {floor}, PythonReference::Clock::Thread, 1, "repaint"});
        contest.addFloor(floor, [channels] {
            auto scene = std::make_shared<SpectrumScene>(channels);
            // The bars' places are laid out by the viewer's paint: a floor process that never
            // painted would fill no bar at all.
            scene->repaint();
            return PythonReference::Work([scene] { scene->fillBars(); });
        });
    }
    contest.run();
}

void summaryThenContest()
{
    if (PythonReference::ourSideOf().empty())
        printSummary();
    race();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return PythonReference::main(argc, argv, summaryThenContest);
}
