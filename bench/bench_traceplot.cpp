// The trace plot runs on the GUI thread for every connected device, all day. Measures
// the GUI thread's CPU time per second of signal for a 1920x1080 plot fed in 50 ms
// blocks, in sweep mode (live) and offline mode (a recording's window moved by 50 ms
// per update), with antialiasing off and on: everything from addData (or setData)
// until the widget has painted, through the offscreen platform's backing store. A sweep
// runs over three screen widths of signal, so it wraps twice; paints are counted.
//
// Printed beside it, measured in the same run on the same samples (the floor):
// QPainter drawing each block as one polyline per channel into a 1920x1080 image with
// the same antialiasing, which is the least any plot of these samples must rasterise;
// and, for scale, what one whole-widget repaint costs, which a plot that repaints
// everything per block would pay 20 times a second before drawing a single sample.

#include "display/plot/SignalGraphic.h"

#include "WidgetBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPainter>
#include <QPolygonF>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr double BlockSeconds = 0.05;
constexpr double Speed = 30;
constexpr double YScale = 50;
constexpr int WarmupBlocks = 4;
// The sweep runs over this many screen widths, so that it wraps and overwrites its own
// trace as it does all day.
constexpr int SweepScreens = 3;
constexpr int OfflineUpdates = 40;

class CountingPlot : public SignalGraphic
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        SignalGraphic::paintEvent(event);
        ++paints;
    }
};

// EEG-like microvolts: a rhythm per channel, mains hum and noise.
QList<QList<float>> makeSignal(int channels, int rate, double seconds)
{
    std::mt19937 random(unsigned(channels * 7919 + rate));
    std::normal_distribution<float> noise(0, 6);
    const int n = int(seconds * rate);
    QList<QList<float>> data(channels, QList<float>(n));
    for (int c = 0; c < channels; ++c) {
        const double f = 6 + c % 7;
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            data[c][i] = float(40 * std::sin(2 * M_PI * f * t) + 10 * std::sin(2 * M_PI * 50 * t))
                         + noise(random);
        }
    }
    return data;
}

QList<QList<float>> slice(const QList<QList<float>>& data, qsizetype from, qsizetype count)
{
    QList<QList<float>> part;
    part.reserve(data.size());
    for (const QList<float>& channel : data)
        part.append(channel.mid(from, count));
    return part;
}

// Sample boundaries of 50 ms blocks at a rate that need not divide into them.
std::vector<qsizetype> blockStarts(int rate, double seconds)
{
    std::vector<qsizetype> starts;
    for (int k = 0; k * BlockSeconds <= seconds + 1e-9; ++k)
        starts.push_back(qsizetype(std::floor(k * BlockSeconds * rate + 1e-9)));
    return starts;
}

QStringList channelNames(int channels)
{
    QStringList names;
    for (int c = 0; c < channels; ++c)
        names.append(QStringLiteral("Ch%1").arg(c + 1));
    return names;
}

bool waitForPaint(CountingPlot& plot, int before)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (plot.paints == before) {
        if (elapsed.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[index];
}

struct Measured
{
    double cpuPercent = 0;
    double updatesPerSecond = 0;
    double p50us = 0;
    double p99us = 0;
    double floorPercent = 0;
    double seconds = 0;
};

QMap<QString, Measured>& results()
{
    static QMap<QString, Measured> map;
    return map;
}

QString key(bool offline, int channels, int rate, bool antialiased)
{
    return QStringLiteral("%1 %2 ch %3 Hz AA %4")
        .arg(offline ? QStringLiteral("offline") : QStringLiteral("sweep  "))
        .arg(channels, 3)
        .arg(rate, 4)
        .arg(antialiased ? QStringLiteral("on ") : QStringLiteral("off"));
}

void setUpPlot(CountingPlot& plot, int channels, int rate, bool antialiased, bool offline)
{
    plot.resize(Width, Height);
    plot.setOfflineMode(offline);
    plot.setChannels(channelNames(channels));
    plot.setSamplingRate(rate);
    plot.setSpeed(Speed);
    plot.setYScale(YScale);
    plot.setAntialiasing(antialiased);
    plot.show();
    if (!QTest::qWaitForWindowExposed(&plot))
        std::printf("The plot's window was not exposed\n");
}

// The floor: each block as one polyline per channel, at the positions the sweep gives
// it, into an image of the plot's size.
double floorPercent(const QList<QList<float>>& signal, int rate, bool antialiased,
                    double pixelsPerSample, double pixelsPerUnit, double seconds)
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const int channels = int(signal.size());
    const double row = double(Height) / (channels + 0.5);
    const std::vector<qsizetype> starts = blockStarts(rate, seconds);
    QPolygonF polyline;
    double x = 0;
    const double begin = threadCpuSeconds();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    painter.setPen(QPen(QColor(0x11, 0x55, 0x99), 1));
    for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
        const qsizetype from = starts[b];
        const qsizetype count = starts[b + 1] - from;
        for (int c = 0; c < channels; ++c) {
            const double baseline = 0.75 * row + c * row;
            polyline.clear();
            for (qsizetype i = 0; i < count; ++i) {
                const double px = std::fmod(x + double(i) * pixelsPerSample, Width);
                polyline.append(QPointF(px, baseline - signal[c][from + i] * pixelsPerUnit));
            }
            painter.drawPolyline(polyline);
        }
        x = std::fmod(x + double(count) * pixelsPerSample, Width);
    }
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
    return (threadCpuSeconds() - begin) / seconds * 100;
}

void Sweep(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const int rate = int(state.range(1));
    const bool antialiased = state.range(2) != 0;
    CountingPlot plot;
    setUpPlot(plot, channels, rate, antialiased, false);
    const double sweepSeconds = SweepScreens * plot.visibleSeconds();
    const QList<QList<float>> signal = makeSignal(channels, rate, sweepSeconds);
    const std::vector<qsizetype> starts = blockStarts(rate, sweepSeconds);
    std::vector<QList<QList<float>>> blocks;
    for (std::size_t b = 0; b + 1 < starts.size(); ++b)
        blocks.push_back(slice(signal, starts[b], starts[b + 1] - starts[b]));

    Measured measured;
    for (auto _ : state) {
        std::vector<double> updates;
        double cpu = 0;
        int paints = 0;
        double measuredSeconds = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const int before = plot.paints;
            const double begin = threadCpuSeconds();
            plot.addData(blocks[b]);
            // Blocks below the paint threshold wait for the next one.
            const bool paintDue = plot.pendingSamples().raw()[0].size() > plot.minimumSamplesPerPaint();
            if (paintDue && !waitForPaint(plot, before)) {
                state.SkipWithError("the plot did not paint");
                return;
            }
            const double spent = threadCpuSeconds() - begin;
            if (int(b) < WarmupBlocks)
                continue;
            cpu += spent;
            measuredSeconds += double(blocks[b][0].size()) / rate;
            if (paintDue) {
                updates.push_back(spent * 1e6);
                paints += plot.paints - before;
            }
        }
        state.SetIterationTime(cpu);
        measured.cpuPercent = cpu / measuredSeconds * 100;
        measured.updatesPerSecond = paints / measuredSeconds;
        measured.p50us = percentile(updates, 0.5);
        measured.p99us = percentile(updates, 0.99);
    }
    measured.floorPercent = floorPercent(signal, rate, antialiased, plot.pixelsPerSample(),
                                         plot.pixelsPerUnit(), sweepSeconds);
    measured.seconds = sweepSeconds;
    results()[key(false, channels, rate, antialiased)] = measured;
    state.counters["cpu_pct"] = measured.cpuPercent;
    state.counters["floor_pct"] = measured.floorPercent;
    state.counters["paints_per_s"] = measured.updatesPerSecond;
    state.counters["update_p50_us"] = measured.p50us;
    state.counters["update_p99_us"] = measured.p99us;
}

void Offline(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const int rate = int(state.range(1));
    const bool antialiased = state.range(2) != 0;
    CountingPlot plot;
    setUpPlot(plot, channels, rate, antialiased, true);
    const double window = plot.visibleSeconds();
    const double moved = OfflineUpdates * BlockSeconds;
    const QList<QList<float>> signal = makeSignal(channels, rate, window + moved + 1);
    const qsizetype screen = qsizetype(window * rate);

    Measured measured;
    for (auto _ : state) {
        std::vector<double> updates;
        double cpu = 0;
        for (int u = 0; u < OfflineUpdates; ++u) {
            const double t = u * BlockSeconds;
            const QList<QList<float>> data = slice(signal, qsizetype(t * rate), screen);
            const int before = plot.paints;
            const double begin = threadCpuSeconds();
            plot.setData(data, int(t), true);
            if (!waitForPaint(plot, before)) {
                state.SkipWithError("the plot did not paint");
                return;
            }
            const double spent = threadCpuSeconds() - begin;
            cpu += spent;
            updates.push_back(spent * 1e6);
        }
        state.SetIterationTime(cpu);
        measured.cpuPercent = cpu / moved * 100;
        measured.p50us = percentile(updates, 0.5);
        measured.p99us = percentile(updates, 0.99);
    }
    // The floor draws the same window as one polyline per channel per update.
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    QPolygonF polyline;
    const double row = double(Height) / (channels + 0.5);
    const double begin = threadCpuSeconds();
    for (int u = 0; u < OfflineUpdates; ++u) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
        const qsizetype from = qsizetype(u * BlockSeconds * rate);
        for (int c = 0; c < channels; ++c) {
            polyline.clear();
            for (qsizetype i = 0; i < screen; ++i)
                polyline.append(QPointF(double(i) * plot.pixelsPerSample(),
                                        0.75 * row + c * row
                                            - signal[c][from + i] * plot.pixelsPerUnit()));
            painter.drawPolyline(polyline);
        }
    }
    benchmark::DoNotOptimize(image.constBits());
    measured.floorPercent = (threadCpuSeconds() - begin) / moved * 100;
    measured.seconds = moved;
    results()[key(true, channels, rate, antialiased)] = measured;
    // Each move is one paint by construction, so no paint rate is given.
    state.counters["cpu_pct"] = measured.cpuPercent;
    state.counters["floor_pct"] = measured.floorPercent;
    state.counters["update_p50_us"] = measured.p50us;
    state.counters["update_p99_us"] = measured.p99us;
}

const std::vector<int64_t> ChannelCounts{6, 32, 64, 128};
const std::vector<int64_t> Rates{125, 250, 500, 1000, 2000};

BENCHMARK(Sweep)
    ->ArgNames({"channels", "rate", "aa"})
    ->ArgsProduct({ChannelCounts, Rates, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Offline)
    ->ArgNames({"channels", "rate", "aa"})
    ->ArgsProduct({{6, 32, 128}, Rates, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One whole-widget repaint of a plot, the price of repainting everything per block.
double fullRepaintMicroseconds()
{
    CountingPlot plot;
    setUpPlot(plot, 32, 1000, false, false);
    constexpr int Repaints = 20;
    const double begin = threadCpuSeconds();
    for (int i = 0; i < Repaints; ++i)
        plot.repaint();
    return (threadCpuSeconds() - begin) / Repaints * 1e6;
}

void printSummary()
{
    std::printf("\nGUI-thread CPU per signal second (%% of one core), %dx%d, %g mm/s, 50 ms blocks\n",
                Width, Height, Speed);
    std::printf("%-34s %9s %9s %7s %9s %11s %11s %9s\n", "plot", "plot %", "floor %", "ratio",
                "paints/s", "p50 us", "p99 us", "signal s");
    for (auto it = results().constBegin(); it != results().constEnd(); ++it) {
        const Measured& m = it.value();
        const bool offline = it.key().startsWith(QStringLiteral("offline"));
        const QByteArray rate =
            offline ? QByteArray("-") : QByteArray::number(m.updatesPerSecond, 'f', 1);
        std::printf("%-34s %9.2f %9.2f %7.2f %9s %11.0f %11.0f %9.1f\n", qPrintable(it.key()),
                    m.cpuPercent, m.floorPercent,
                    m.floorPercent > 0 ? m.cpuPercent / m.floorPercent : 0.0, rate.constData(),
                    m.p50us, m.p99us, m.seconds);
    }
    std::printf("Offline rows give no paint rate: each 50 ms move of the window is one paint "
                "by construction (20 per second, the pace of the moves).\n");
    const double full = fullRepaintMicroseconds();
    std::printf("Floor: QPainter::drawPolyline of each block per channel into a %dx%d image.\n",
                Width, Height);
    std::printf("For scale: one whole-widget repaint costs %.0f us; 20 per second would take "
                "%.2f %% of a core before drawing any sample.\n",
                full, full * 20 / 1e6 * 100);
}

} // namespace

TARVEX_WIDGET_BENCH_MAIN(printSummary)
