// The trace plot runs on the GUI thread for every connected device, all day. Measures
// the GUI thread's CPU time per second of signal for a 1920x1080 plot fed in 50 ms
// blocks, in sweep mode (live) and offline mode (a recording's window moved by 50 ms
// per update), with antialiasing off and on: everything from addData (or setData)
// until the widget has painted, through the offscreen platform's backing store. A sweep
// runs over three screen widths of signal, so it wraps twice; paints are counted.
//
// Then a contest of alternating rounds in fresh processes (this program again for either
// side), in the GUI thread's CPU time with the minor page faults of each, over some of
// those rows: the plot against its floor on the same samples, every sample read once and
// one span per pixel column per channel written into a 1920x1080 image (straight into
// its memory without antialiasing, as painter lines with it), and offline only the pixels
// drawn before taken away at each move; and against QPainter drawing each block as one
// polyline per channel with the same antialiasing, which is what a plot that draws every
// sample pays, but no floor: these traces hold several samples per pixel column, and a
// plot that merges them beats it. For scale, what one whole-widget repaint costs, which a
// plot that repaints everything per block would pay 20 times a second before drawing a
// single sample.

#include "display/plot/SignalGraphic.h"

#include "PythonReference.h"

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
#include <memory>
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

// The least a plot of dense samples (more than one per pixel column) must draw, its floor:
// every sample read once and, per pixel column, one span from the lowest to the highest
// point of the trace there, joined to the column before: the pixels a one-pixel line
// through every sample covers without antialiasing. Without antialiasing the spans are
// written straight into the image's memory; with it, each is one painter line. A line
// through every sample (the polylines below) draws the same column many times over, so
// it is no floor for such a trace: a plot that merges columns beats it. Offline, every
// move reads the whole window again: a plot that keeps what it read from move to move can
// go below it there.
struct ColumnEnvelope
{
    // offline: the spans drawn are kept, to be taken away when the window moves; a sweep
    // keeps each column's span of each channel, taken away when the sweep comes round to
    // that column again, as a sweep erases ahead of its trace.
    ColumnEnvelope(double pixelsPerSample, double pixelsPerUnit, int channels, bool offline)
        : pixelsPerSample(pixelsPerSample), pixelsPerUnit(pixelsPerUnit),
          lastY(std::size_t(channels), -1.0), drawn(offline ? std::size_t(channels) : 0),
          swept(offline ? 0 : std::size_t(channels) * Width)
    {
    }

    // A painter on image for the antialiased spans, or none.
    static std::unique_ptr<QPainter> painterFor(QImage& image, bool antialiased)
    {
        if (!antialiased)
            return nullptr;
        auto painter = std::make_unique<QPainter>(&image);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(QColor(0x11, 0x55, 0x99), 1));
        return painter;
    }

    // One channel's samples from position x on (in pixels since the sweep began; the
    // column is x modulo the width, each time round a new pass), into image; with
    // antialiasing through painter, which the caller keeps open on image.
    void draw(QImage& image, QPainter* painter, int channel, double baseline,
              const float* samples, qsizetype count, double x)
    {
        spans.clear();
        passes.clear();
        double& previous = lastY[std::size_t(channel)];
        long position = -1;
        double low = 0;
        double high = 0;
        const auto close = [&] {
            spans.push_back(QLineF(double(position % Width), low, double(position % Width), high));
            passes.push_back(position / Width);
        };
        for (qsizetype i = 0; i < count; ++i) {
            const long at = long(x + double(i) * pixelsPerSample);
            const double y =
                std::clamp(baseline - double(samples[i]) * pixelsPerUnit, 0.0, double(Height - 1));
            if (at != position) {
                if (position >= 0)
                    close();
                position = at;
                // The line from the sample before crosses into this column.
                low = high = previous < 0 ? y : previous;
            }
            low = std::min(low, y);
            high = std::max(high, y);
            previous = y;
        }
        if (position >= 0)
            close();
        const quint32 background = qPremultiply(qRgb(0xff, 0xff, 0xff));
        if (!swept.empty()) {
            // What the last pass drew in these columns goes first.
            const int margin = painter ? 1 : 0;
            for (std::size_t k = 0; k < spans.size(); ++k) {
                const int column = int(spans[k].x1());
                Span& old = swept[std::size_t(channel) * Width + std::size_t(column)];
                if (old.pass == passes[k])
                    continue;
                if (old.pass >= 0)
                    fill(image, std::max(0, column - margin), column, old.low - margin,
                         old.high + margin, background);
                old = {passes[k], int(std::lround(spans[k].y1())),
                       int(std::lround(spans[k].y2()))};
            }
        }
        if (painter) {
            painter->drawLines(spans.data(), int(spans.size()));
            return;
        }
        const quint32 colour = qPremultiply(qRgb(0x11, 0x55, 0x99));
        for (const QLineF& span : spans) {
            const int column = int(span.x1());
            fill(image, column, column, int(std::lround(span.y1())), int(std::lround(span.y2())),
                 colour);
        }
        if (!drawn.empty()) {
            std::vector<QLineF>& kept = drawn[std::size_t(channel)];
            kept.insert(kept.end(), spans.begin(), spans.end());
        }
    }

    // The offline window moved: what was drawn goes, and every channel starts anew. Without
    // antialiasing only the pixels drawn are written back, the least that takes the old
    // trace away; with it the image is cleared.
    void restart(QImage& image, bool antialiased)
    {
        std::fill(lastY.begin(), lastY.end(), -1.0);
        if (antialiased)
            image.fill(Qt::white);
        const quint32 background = qPremultiply(qRgb(0xff, 0xff, 0xff));
        for (std::vector<QLineF>& kept : drawn) {
            for (const QLineF& span : kept) {
                const int column = int(span.x1());
                fill(image, column, column, int(std::lround(span.y1())),
                     int(std::lround(span.y2())), background);
            }
            kept.clear();
        }
    }

    // The pixels of columns first to last, rows top to bottom (clipped to the image).
    static void fill(QImage& image, int first, int last, int top, int bottom, quint32 colour)
    {
        auto* bits = reinterpret_cast<quint32*>(image.bits());
        const qsizetype stride = image.bytesPerLine() / 4;
        top = std::max(top, 0);
        bottom = std::min(bottom, Height - 1);
        for (int y = top; y <= bottom; ++y)
            for (int column = first; column <= last; ++column)
                bits[y * stride + column] = colour;
    }

    struct Span
    {
        long pass = -1;
        int low = 0;
        int high = 0;
    };

    double pixelsPerSample;
    double pixelsPerUnit;
    std::vector<double> lastY;
    std::vector<QLineF> spans;
    std::vector<long> passes;
    // Offline, without antialiasing: the spans drawn since the last restart, by channel.
    std::vector<std::vector<QLineF>> drawn;
    // A sweep's last span of each channel in each column, channel by channel.
    std::vector<Span> swept;
};

// Every sample of a sweep drawn: each block as one polyline per channel, at the positions the
// sweep gives it, into an image of the plot's size that is drawn on, never cleared, as the
// sweep draws over its own trace.
struct SweepFloor
{
    SweepFloor(bool antialiased, double pixelsPerSample, double pixelsPerUnit)
        : image(Width, Height, QImage::Format_ARGB32_Premultiplied),
          pixelsPerSample(pixelsPerSample), pixelsPerUnit(pixelsPerUnit), antialiased(antialiased)
    {
        image.fill(Qt::white);
    }
    void draw(const std::vector<QList<QList<float>>>& blocks)
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
        painter.setPen(QPen(QColor(0x11, 0x55, 0x99), 1));
        for (const QList<QList<float>>& block : blocks) {
            const int channels = int(block.size());
            const double row = double(Height) / (channels + 0.5);
            const qsizetype count = block[0].size();
            for (int c = 0; c < channels; ++c) {
                const double baseline = 0.75 * row + c * row;
                polyline.clear();
                for (qsizetype i = 0; i < count; ++i) {
                    const double px = std::fmod(x + double(i) * pixelsPerSample, Width);
                    polyline.append(QPointF(px, baseline - block[c][i] * pixelsPerUnit));
                }
                painter.drawPolyline(polyline);
            }
            x = std::fmod(x + double(count) * pixelsPerSample, Width);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    QImage image;
    QPolygonF polyline;
    double x = 0;
    double pixelsPerSample;
    double pixelsPerUnit;
    bool antialiased;
};

// Every sample of the offline plot drawn: the whole window as one polyline per channel into a
// cleared image, per move.
void drawWindowFloor(QImage& image, const QList<QList<float>>& signal, qsizetype from,
                     qsizetype screen, bool antialiased, double pixelsPerSample,
                     double pixelsPerUnit)
{
    QPolygonF polyline;
    const int channels = int(signal.size());
    const double row = double(Height) / (channels + 0.5);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    for (int c = 0; c < channels; ++c) {
        polyline.clear();
        for (qsizetype i = 0; i < screen; ++i)
            polyline.append(QPointF(double(i) * pixelsPerSample,
                                    0.75 * row + c * row - signal[c][from + i] * pixelsPerUnit));
        painter.drawPolyline(polyline);
    }
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
}

// The blocks of seconds of signal, 50 ms each.
std::vector<QList<QList<float>>> blocksOf(const QList<QList<float>>& signal, int rate,
                                          double seconds)
{
    const std::vector<qsizetype> starts = blockStarts(rate, seconds);
    std::vector<QList<QList<float>>> blocks;
    for (std::size_t b = 0; b + 1 < starts.size(); ++b)
        blocks.push_back(slice(signal, starts[b], starts[b + 1] - starts[b]));
    return blocks;
}

// Feeds the blocks to a sweeping plot, each waited for until painted when a paint is due;
// the CPU of each painted update in microseconds into updates when given, the paints made
// into paints. False when the plot did not paint.
bool feedSweep(CountingPlot& plot, const std::vector<QList<QList<float>>>& blocks,
               std::vector<double>* updates = nullptr, int* paints = nullptr)
{
    for (const QList<QList<float>>& block : blocks) {
        const int before = plot.paints;
        const double begin = threadCpuSeconds();
        plot.addData(block);
        // Blocks below the paint threshold wait for the next one.
        const bool paintDue =
            plot.pendingSamples().raw()[0].size() > plot.minimumSamplesPerPaint();
        if (paintDue && !waitForPaint(plot, before))
            return false;
        if (paintDue && updates) {
            updates->push_back((threadCpuSeconds() - begin) * 1e6);
            *paints += plot.paints - before;
        }
    }
    return true;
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
    std::vector<QList<QList<float>>> blocks = blocksOf(signal, rate, sweepSeconds);
    const std::vector<QList<QList<float>>> warmup(blocks.begin(), blocks.begin() + WarmupBlocks);
    blocks.erase(blocks.begin(), blocks.begin() + WarmupBlocks);
    double measuredSeconds = 0;
    for (const QList<QList<float>>& block : blocks)
        measuredSeconds += double(block[0].size()) / rate;

    Measured measured;
    for (auto _ : state) {
        std::vector<double> updates;
        int paints = 0;
        if (!feedSweep(plot, warmup)) {
            state.SkipWithError("the plot did not paint");
            return;
        }
        const double begin = threadCpuSeconds();
        if (!feedSweep(plot, blocks, &updates, &paints)) {
            state.SkipWithError("the plot did not paint");
            return;
        }
        const double cpu = threadCpuSeconds() - begin;
        state.SetIterationTime(cpu);
        measured.cpuPercent = cpu / measuredSeconds * 100;
        measured.updatesPerSecond = paints / measuredSeconds;
        measured.p50us = percentile(updates, 0.5);
        measured.p99us = percentile(updates, 0.99);
    }
    measured.seconds = sweepSeconds;
    results()[key(false, channels, rate, antialiased)] = measured;
    state.counters["cpu_pct"] = measured.cpuPercent;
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
    measured.seconds = moved;
    results()[key(true, channels, rate, antialiased)] = measured;
    // Each move is one paint by construction, so no paint rate is given.
    state.counters["cpu_pct"] = measured.cpuPercent;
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
    std::printf("%-34s %9s %9s %11s %11s %9s\n", "plot", "plot %", "paints/s", "p50 us",
                "p99 us", "signal s");
    for (auto it = results().constBegin(); it != results().constEnd(); ++it) {
        const Measured& m = it.value();
        const bool offline = it.key().startsWith(QStringLiteral("offline"));
        const QByteArray rate =
            offline ? QByteArray("-") : QByteArray::number(m.updatesPerSecond, 'f', 1);
        std::printf("%-34s %9.2f %9s %11.0f %11.0f %9.1f\n", qPrintable(it.key()),
                    m.cpuPercent, rate.constData(), m.p50us, m.p99us, m.seconds);
    }
    std::printf("Offline rows give no paint rate: each 50 ms move of the window is one paint "
                "by construction (20 per second, the pace of the moves).\n");
    std::printf("These rows have no reference of their own: no program a user would pick plots "
                "these samples into this widget, and racing a floor for each of the %d rows "
                "in rounds of fresh processes would take about an hour; they are plain figures of one "
                "run, by the GUI thread's CPU. The contest below races four of them against "
                "their floors.\n",
                int(results().size()));
    const double full = fullRepaintMicroseconds();
    std::printf("For scale: one whole-widget repaint costs %.0f us; 20 per second would take "
                "%.2f %% of a core before drawing any sample.\n",
                full, full * 20 / 1e6 * 100);
}

// The contest's rows: the plot per signal second against its floor, each in processes of
// its own. A call is a screen's width of sweep (the sweep wrapping over calls, as it does
// all day) or the offline window's moves.
struct ContestRow
{
    bool offline;
    int channels;
    int rate;
    bool antialiased;
};

const ContestRow ContestRows[] = {{false, 32, 1000, false}, {false, 32, 1000, true},
                                  {false, 128, 2000, false}, {true, 32, 1000, false}};

// A plot set up for the row, shown; its figures are the floor's too.
std::shared_ptr<CountingPlot> plotFor(const ContestRow& row)
{
    auto plot = std::make_shared<CountingPlot>();
    setUpPlot(*plot, row.channels, row.rate, row.antialiased, row.offline);
    return plot;
}

// A screen's width of sweep blocks, a plot's visible seconds apart.
std::shared_ptr<std::vector<QList<QList<float>>>> screenOfBlocks(const ContestRow& row,
                                                                 double seconds)
{
    return std::make_shared<std::vector<QList<QList<float>>>>(
        blocksOf(makeSignal(row.channels, row.rate, seconds), row.rate, seconds));
}

PythonReference::Work plotWork(const ContestRow& row)
{
    auto plot = plotFor(row);
    if (!row.offline) {
        auto blocks = screenOfBlocks(row, plot->visibleSeconds());
        return PythonReference::Work([plot, blocks] {
            if (!feedSweep(*plot, *blocks))
                std::fprintf(stderr, "the plot did not paint\n");
        });
    }
    const double window = plot->visibleSeconds();
    auto signal = std::make_shared<QList<QList<float>>>(
        makeSignal(row.channels, row.rate, window + OfflineUpdates * BlockSeconds + 1));
    const qsizetype screen = qsizetype(window * row.rate);
    const int rate = row.rate;
    return PythonReference::Work([plot, signal, screen, rate] {
        for (int u = 0; u < OfflineUpdates; ++u) {
            const double t = u * BlockSeconds;
            const QList<QList<float>> data = slice(*signal, qsizetype(t * rate), screen);
            const int before = plot->paints;
            plot->setData(data, int(t), true);
            if (!waitForPaint(*plot, before))
                std::fprintf(stderr, "the plot did not paint\n");
        }
    });
}

PythonReference::Work floorWork(const ContestRow& row)
{
    const auto plot = plotFor(row);
    const double pixelsPerSample = plot->pixelsPerSample();
    const double pixelsPerUnit = plot->pixelsPerUnit();
    const double window = plot->visibleSeconds();
    if (!row.offline) {
        auto blocks = screenOfBlocks(row, window);
        auto floor = std::make_shared<SweepFloor>(row.antialiased, pixelsPerSample, pixelsPerUnit);
        return PythonReference::Work([floor, blocks] { floor->draw(*blocks); });
    }
    auto signal = std::make_shared<QList<QList<float>>>(
        makeSignal(row.channels, row.rate, window + OfflineUpdates * BlockSeconds + 1));
    auto image = std::make_shared<QImage>(Width, Height, QImage::Format_ARGB32_Premultiplied);
    const qsizetype screen = qsizetype(window * row.rate);
    return PythonReference::Work([=] {
        for (int u = 0; u < OfflineUpdates; ++u)
            drawWindowFloor(*image, *signal, qsizetype(u * BlockSeconds * row.rate), screen,
                            row.antialiased, pixelsPerSample, pixelsPerUnit);
    });
}

// The column floor of a row: a sweep's blocks drawn on at the sweep's positions into an
// image never cleared, or the offline window's every move into a cleared image.
PythonReference::Work envelopeWork(const ContestRow& row)
{
    const auto plot = plotFor(row);
    const double pixelsPerSample = plot->pixelsPerSample();
    const double window = plot->visibleSeconds();
    auto envelope = std::make_shared<ColumnEnvelope>(pixelsPerSample, plot->pixelsPerUnit(),
                                                     row.channels, row.offline);
    auto image = std::make_shared<QImage>(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::white);
    const double rowHeight = double(Height) / (row.channels + 0.5);
    const auto baseline = [rowHeight](int c) { return 0.75 * rowHeight + c * rowHeight; };
    if (!row.offline) {
        auto blocks = screenOfBlocks(row, window);
        auto x = std::make_shared<double>(0);
        return PythonReference::Work([=] {
            const auto painter = ColumnEnvelope::painterFor(*image, row.antialiased);
            for (const QList<QList<float>>& block : *blocks) {
                const qsizetype count = block[0].size();
                for (int c = 0; c < row.channels; ++c)
                    envelope->draw(*image, painter.get(), c, baseline(c), block[c].constData(),
                                   count, *x);
                *x += double(count) * pixelsPerSample;
            }
            benchmark::DoNotOptimize(image->constBits());
        });
    }
    auto signal = std::make_shared<QList<QList<float>>>(
        makeSignal(row.channels, row.rate, window + OfflineUpdates * BlockSeconds + 1));
    const qsizetype screen = qsizetype(window * row.rate);
    return PythonReference::Work([=] {
        for (int u = 0; u < OfflineUpdates; ++u) {
            const qsizetype from = qsizetype(u * BlockSeconds * row.rate);
            envelope->restart(*image, row.antialiased);
            const auto painter = ColumnEnvelope::painterFor(*image, row.antialiased);
            for (int c = 0; c < row.channels; ++c)
                envelope->draw(*image, painter.get(), c, baseline(c),
                               (*signal)[c].constData() + from, screen, 0);
        }
        benchmark::DoNotOptimize(image->constBits());
    });
}

void race()
{
    PythonReference::Contest contest("bench_traceplot",
                                     "its column floor and every sample's polylines", "", {});
    for (const ContestRow& row : ContestRows) {
        const std::string name = key(row.offline, row.channels, row.rate, row.antialiased)
                                     .simplified()
                                     .toStdString();
        // The signal seconds of a call: a screen's width of sweep, or the offline moves.
        const double seconds =
            row.offline ? OfflineUpdates * BlockSeconds : plotFor(row)->visibleSeconds();
        contest.add({name, [row] { return plotWork(row); },
                     {"column floor, " + name, "polylines (no floor), " + name},
                     PythonReference::Clock::Thread, seconds, "signal second"});
        contest.addFloor("column floor, " + name, [row] { return envelopeWork(row); });
        // What drawing every sample costs, printed for scale: a plot that merges the samples
        // of a column beats it, so its ratio claims nothing.
        contest.addFloor("polylines (no floor), " + name, [row] { return floorWork(row); });
    }
    contest.run();
    if (PythonReference::ourSideOf().empty())
        std::printf("The offline column floor reads the whole window again at every move: it "
                    "bounds a plot that reads its samples afresh, not one that keeps each "
                    "column's extremes (or a table of them) from move to move and reads only "
                    "what the move brought.\n");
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
