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

#include "devices/processing/DeviceProcessor.h"
#include "display/spectrum/BaseSpectrumViewerWidget.h"
#include "live/deviceview/DeviceView.h"
#include "support/FakeDevice.h"

#include "WidgetBenchMain.h"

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

// CPU % of one core per second of signal, fed in real time.
double runLive(int channels, bool withView)
{
    QTemporaryDir dir;
    FakeDevice device(QStringLiteral("Bench"), electrodes(channels), Rate);
    DeviceProcessor processor(&device, dir.path());
    QWidget page;
    if (withView) {
        page.resize(1280, 400);
        auto* view = new DeviceView(&processor, &page);
        view->resize(page.size());
        view->setViews({"Signals", "Spectrum", "Rhythms", "Quality", "Algs"});
        page.show();
        if (!QTest::qWaitForWindowExposed(&page))
            std::printf("The view's window was not exposed\n");
    }
    Signal signal(channels);
    // The first spectrum needs a full window; the measurement starts with spectra flowing.
    for (int i = 0; i < 4000 / BlockMs; ++i) {
        device.push(signal.next());
        QCoreApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    const double begin = threadCpuSeconds();
    for (int b = 0; b < Seconds * 1000 / BlockMs; ++b) {
        device.push(signal.next());
        // Sleeps in the event loop until the next block is due, as a live page does.
        QEventLoop wait;
        QTimer::singleShot(std::max<qint64>(0, (b + 1) * BlockMs - clock.elapsed()), &wait,
                           &QEventLoop::quit);
        wait.exec();
    }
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
    double floorUs = 0;
};

QMap<int, Paint>& paintResults()
{
    static QMap<int, Paint> map;
    return map;
}

void SpectrumPaint(benchmark::State& state)
{
    const int channels = int(state.range(0));
    constexpr int Bins = 257;
    constexpr int Repaints = 50;
    const QSize size(500, 600);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(0, 30);
    QList<QList<float>> spectra(channels, QList<float>(Bins));
    for (QList<float>& bins : spectra)
        for (float& v : bins)
            v = value(random);

    BaseSpectrumViewerWidget viewer;
    viewer.resize(size);
    viewer.setBackgroundColor(Qt::white);
    viewer.setShowRhythms(false);
    viewer.setSamplingRate(Rate);
    viewer.setMaxFrequency(62.5f);
    viewer.setFrequencyStep(float(Rate) / 1024);
    viewer.setChannelNames(electrodes(channels));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    Paint paint;
    for (auto _ : state) {
        const double begin = threadCpuSeconds();
        for (int i = 0; i < Repaints; ++i) {
            viewer.setSpectra(spectra);
            viewer.render(&image);
        }
        paint.viewerUs = (threadCpuSeconds() - begin) / Repaints * 1e6;
        state.SetIterationTime(paint.viewerUs * Repaints / 1e6);
    }

    // The floor: the same bars, filled into the image.
    const BaseSpectrumViewerWidget::Layout& l = viewer.layout();
    const double begin = threadCpuSeconds();
    for (int i = 0; i < Repaints; ++i) {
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
    }
    benchmark::DoNotOptimize(image.constBits());
    paint.floorUs = (threadCpuSeconds() - begin) / Repaints * 1e6;
    paintResults()[channels] = paint;
    state.counters["viewer_us"] = paint.viewerUs;
    state.counters["floor_us"] = paint.floorUs;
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
    std::printf("\nSpectrum viewer repaint for a new set of spectra, 500x600, 257 bins\n");
    std::printf("%-10s %12s %12s %8s\n", "channels", "viewer us", "floor us", "ratio");
    for (auto it = paintResults().constBegin(); it != paintResults().constEnd(); ++it)
        std::printf("%-10d %12.0f %12.0f %8.2f\n", it.key(), it.value().viewerUs,
                    it.value().floorUs,
                    it.value().floorUs > 0 ? it.value().viewerUs / it.value().floorUs : 0.0);
    std::printf("Floor: QPainter::fillRect of the same bars into an image of the same size.\n");
}

} // namespace

TARVEX_WIDGET_BENCH_MAIN(printSummary)
