// Opening a day-long recording in the record viewer: 24 h of 8 channels at 500 Hz as
// EDF+ (701 MB) with an annotation every minute. Measured on the page the application
// shows, 1920x1080 on the offscreen platform (its signal plot's size is printed):
// - first paint: from making the page with the file's path until the signal plot has
//   painted its first window (the GUI thread's CPU time, and the wall time, of which the
//   thread's idle share is printed), the reader cache and page made anew each time;
// - redraw when scrolling: one move of the position to another window, until the plot
//   has painted it (GUI-thread CPU time, the wake-up after the page's redraw delay
//   included); and its parts, each timed alone the same way: the page's delay alone,
//   reading the window's samples of every channel into reused lists as physical values
//   (what numpy does too), the plot taking the window and painting it (drawing into its
//   layers, then onto the window's backing store) after the same delay and back to back,
//   and the plot repainting every pixel of an unchanged picture (the floor of a step that
//   paints the whole plot);
// - resident memory of the process before the page, with the page open, and after;
// - of the first paint, what the reader's open takes (header and every record's
//   annotations through the file layer).
// Then a contest with Python in alternating rounds, each side a fresh process every round,
// each warm, in the thread's CPU time (the viewer's GUI thread) with the minor page faults of
// both sides, on the same file: the first paint against numpy (through /usr/bin/python3)
// parsing the header, finding the annotations in every record and reading the same first
// window into physical values with buffered reads into reused buffers, and reading the whole
// file once for scale; a scroll step and its window read against numpy reading a window at
// a random second the same way into arrays made once (out=), and pyqtgraph (Debian's
// python3-pyqtgraph on PyQt6) reading each window the same way and drawing it as curves in
// a plot of the viewer's plot's size, offscreen, its steps after the same wait and back to
// back. A row where either side faults more than once per step is marked as no claim.

#include "support/StudioFixture.h"
#include "support/TempHome.h"

#include "PythonReference.h"
#include "WidgetBenchMain.h"

#include "display/plot/SignalGraphic.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EdfHandleLayer.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "viewer/page/PageViewRecord.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int Channels = 8;
constexpr int Rate = 500;
constexpr int Records = 24 * 3600;
constexpr double PhysMax = 2000;
constexpr int ScrollSteps = 40;
constexpr int PageWidth = 1920;
constexpr int PageHeight = 1080;
constexpr qint64 FileBytes =
    qint64(Channels + 2) * 256 + qint64(Records) * (Channels * Rate * 2 + 120);

// The day's file's folder, shared with our side's processes of the contest.
QDir folder()
{
    static const QString path =
        PythonReference::sharedFolder("TARVEX_BENCH_RECORDVIEWER_FOLDER", "bench_recordviewer");
    return QDir(path);
}

QString dayPath()
{
    return folder().filePath("day.edf");
}

// Ten seconds of a distinct rhythm per channel, cycled over the day; "minute N" every
// minute.
bool writeDay()
{
    const QByteArray path = QFile::encodeName(dayPath());
    const int handle = edfh_open_write(path.constData(), EDFH_FILETYPE_EDFPLUS, Channels);
    if (handle < 0)
        return false;
    const char* labels[Channels] = {"Fp1", "Fp2", "C3", "C4", "P3", "P4", "O1", "O2"};
    for (int c = 0; c < Channels; ++c) {
        edfh_set_samples_per_record(handle, c, Rate);
        edfh_set_physical_min(handle, c, -PhysMax);
        edfh_set_physical_max(handle, c, PhysMax);
        edfh_set_digital_min(handle, c, -32768);
        edfh_set_digital_max(handle, c, 32767);
        edfh_set_label(handle, c, labels[c]);
        edfh_set_unit(handle, c, "uV");
    }
    std::vector<double> pattern(std::size_t(Channels) * Rate * 10);
    for (int c = 0; c < Channels; ++c) {
        for (int i = 0; i < Rate * 10; ++i)
            pattern[std::size_t(c) * Rate * 10 + i] =
                60 * std::sin(2 * M_PI * (4 + c) * i / Rate) + 5 * std::sin(i * 0.37 + c);
    }
    for (int r = 0; r < Records; ++r) {
        for (int c = 0; c < Channels; ++c) {
            const double* record = pattern.data() + std::size_t(c) * Rate * 10 + (r % 10) * Rate;
            if (edfh_write_physical(handle, record) != 0)
                return false;
        }
        if (r % 60 == 30)
            edfh_write_annotation(handle, qint64(r) * 10000, -1,
                                  qPrintable(QString("minute %1").arg(r / 60)));
    }
    return edfh_close(handle) == 0;
}

bool dayReady()
{
    static const bool written =
        !folder().path().isEmpty() && (QFile::exists(dayPath()) || writeDay());
    return written;
}

// A line of /proc/self/status in MB: VmRSS (all resident pages), RssAnon (the process's
// own memory, without pages of mapped files, which belong to the page cache).
double statusMegabytes(const QByteArray& key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double residentMegabytes()
{
    return statusMegabytes("VmRSS");
}

double anonymousMegabytes()
{
    return statusMegabytes("RssAnon");
}

// Ends an event loop at the first paint of a widget after its owner redrew; the loop
// sleeps until then, so waiting costs the thread no CPU time.
class PaintWatch : public QObject
{
public:
    QEventLoop* loop = nullptr;
    bool redrawn = false;
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && redrawn) {
            painted = true;
            if (loop)
                QTimer::singleShot(0, loop, &QEventLoop::quit);
        }
        return false;
    }
};

// The best of the timed rounds of a figure; the fault count's rerun of a benchmark's
// function is none of them.
void keepBest(double& best, double value)
{
    if (!PageFaults::inFaultRun() && (best <= 0 || value < best))
        best = value;
}

// A figure per scroll step: the best round's mean thread CPU time per step, with the
// minor page faults per step of that round.
struct StepFigure
{
    double cpu = 0;
    double faults = 0;

    void keep(double mean, double faultsPerStep)
    {
        if (PageFaults::inFaultRun())
            return;
        if (cpu <= 0 || mean < cpu) {
            cpu = mean;
            faults = faultsPerStep;
        }
    }
};

struct Measured
{
    double readerOpen = 0;
    double rssReader = 0;
    double firstPaintWall = 0;
    double firstPaintCpu = 0;
    double firstPaintFaults = 0;
    StepFigure redraw;
    StepFigure windowRead;
    StepFigure plotDraw;
    StepFigure plotDrawAfterWait;
    StepFigure plotPaint;
    StepFigure redrawWait;
    QSize plotSize;
    double visibleSeconds = 0;
    double rssBefore = 0;
    double rssOpen = 0;
    double rssAfter = 0;
    double anonBefore = 0;
    double anonOpen = 0;
};

Measured& measured()
{
    static Measured m;
    return m;
}

std::unique_ptr<FixtureModel>& model()
{
    static std::unique_ptr<FixtureModel> made;
    if (!made) {
        made = std::make_unique<FixtureModel>();
        made->init();
    }
    return made;
}

// Runs the event loop until the plot has painted after its next redraw.
bool waitForPaint(OfflineSignalGraphic* graphic)
{
    PaintWatch watch;
    QEventLoop loop;
    watch.loop = &loop;
    graphic->graphic()->installEventFilter(&watch);
    const QMetaObject::Connection connection = QObject::connect(
        graphic, &OfflineSignalGraphic::onRedraw, graphic, [&watch] { watch.redrawn = true; });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    graphic->graphic()->removeEventFilter(&watch);
    return watch.painted;
}

// Runs the event loop until the plot paints next.
bool waitForPlotPaint(SignalGraphic* plot)
{
    PaintWatch watch;
    QEventLoop loop;
    watch.loop = &loop;
    watch.redrawn = true;
    plot->installEventFilter(&watch);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    plot->removeEventFilter(&watch);
    return watch.painted;
}

// The part of opening that is the reader's: header, and the annotation list of every
// record read through the file layer.
void BM_ReaderOpen(benchmark::State& state)
{
    if (!dayReady()) {
        state.SkipWithError("the day-long file could not be written");
        return;
    }
    const double before = residentMegabytes();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(dayPath(), "bench");
        if (!reader->open() || reader->getAnnotations().size() != Records / 60) {
            state.SkipWithError("the reader did not open the file");
            break;
        }
        const double seconds = clock.nsecsElapsed() * 1e-9;
        state.SetIterationTime(seconds);
        keepBest(measured().readerOpen, seconds);
        measured().rssReader = residentMegabytes() - before;
    }
}
BENCHMARK(BM_ReaderOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_OpenToFirstPaint(benchmark::State& state)
{
    if (!dayReady()) {
        state.SkipWithError("the day-long file could not be written");
        return;
    }
    model();
    measured().rssBefore = residentMegabytes();
    measured().anonBefore = anonymousMegabytes();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuSeconds();
        const long faultsStart = PageFaults::minorFaults();
        auto page = std::make_unique<PageViewRecord>(dayPath());
        page->init();
        page->resize(PageWidth, PageHeight);
        OfflineSignalGraphic* graphic = page->signalGraphics().value(dayPath());
        if (!graphic) {
            state.SkipWithError("the page did not open the file");
            break;
        }
        page->show();
        if (!waitForPaint(graphic)) {
            state.SkipWithError("the plot did not paint");
            break;
        }
        const double seconds = clock.nsecsElapsed() * 1e-9;
        state.SetIterationTime(seconds);
        const double cpu = threadCpuSeconds() - cpuStart;
        if (!PageFaults::inFaultRun()
            && (measured().firstPaintCpu <= 0 || cpu < measured().firstPaintCpu))
            measured().firstPaintFaults = double(PageFaults::minorFaults() - faultsStart);
        keepBest(measured().firstPaintCpu, cpu);
        keepBest(measured().firstPaintWall, seconds);
        measured().visibleSeconds = graphic->visibleSeconds();
        measured().rssOpen = residentMegabytes();
        measured().anonOpen = anonymousMegabytes();
        page.reset();
        QCoreApplication::processEvents();
    }
    measured().rssAfter = residentMegabytes();
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The page every scroll round works on, made and painted once.
std::unique_ptr<PageViewRecord>& scrollPage()
{
    static std::unique_ptr<PageViewRecord> page;
    return page;
}

OfflineSignalGraphic* scrollGraphic()
{
    if (!dayReady())
        return nullptr;
    model();
    std::unique_ptr<PageViewRecord>& page = scrollPage();
    if (!page) {
        page = std::make_unique<PageViewRecord>(dayPath());
        page->init();
        page->resize(PageWidth, PageHeight);
        page->show();
        OfflineSignalGraphic* graphic = page->signalGraphics().value(dayPath());
        if (!graphic || !waitForPaint(graphic)) {
            page.reset();
            return nullptr;
        }
        measured().visibleSeconds = graphic->visibleSeconds();
        measured().plotSize = graphic->graphic()->size();
    }
    return page->signalGraphics().value(dayPath());
}

// Random window starts of the day, the same sequence in every round.
struct Starts
{
    std::mt19937 random{7};
    std::uniform_real_distribution<double> where{0, double(Records - 60)};
    double next() { return where(random); }
};

// Times step() over the benchmark's iterations after one untimed step, and keeps the
// round's mean CPU time and faults per step in figure when it is the best round.
template<typename Step>
void timeSteps(benchmark::State& state, StepFigure& figure, Step step)
{
    if (!step()) {
        state.SkipWithError("the step did not complete");
        return;
    }
    double cpu = 0;
    const long faultsStart = PageFaults::minorFaults();
    for (auto _ : state) {
        const double cpuStart = threadCpuSeconds();
        if (!step()) {
            state.SkipWithError("the step did not complete");
            return;
        }
        const double seconds = threadCpuSeconds() - cpuStart;
        state.SetIterationTime(seconds);
        cpu += seconds;
    }
    const double steps = double(state.iterations());
    figure.keep(cpu / steps, double(PageFaults::minorFaults() - faultsStart) / steps);
}

// The scrolled plot, or null once the step is marked skipped.
OfflineSignalGraphic* plotOrSkip(benchmark::State& state)
{
    OfflineSignalGraphic* graphic = scrollGraphic();
    if (!graphic)
        state.SkipWithError("the plot did not paint");
    return graphic;
}

// The day's file open through the depot, as the page holds it; empty once skipped.
EDFReaderLease readerOrSkip(benchmark::State& state)
{
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(dayPath(), "bench");
    if (reader->open())
        return reader;
    state.SkipWithError("the reader did not open the file");
    return {};
}

// The whole step as the user pays it: the page moves, the plot reads and paints.
void BM_ScrollRedraw(benchmark::State& state)
{
    OfflineSignalGraphic* graphic = plotOrSkip(state);
    if (!graphic)
        return;
    Starts starts;
    timeSteps(state, measured().redraw, [&] {
        scrollPage()->setPos(starts.next());
        return waitForPaint(graphic);
    });
}

// Reading the window: every channel's samples of the visible seconds as physical values
// into lists kept from step to step, through the reader the page holds.
void BM_WindowRead(benchmark::State& state)
{
    OfflineSignalGraphic* graphic = plotOrSkip(state);
    EDFReaderLease reader = graphic ? readerOrSkip(state) : EDFReaderLease();
    if (!reader)
        return;
    const double length = graphic->visibleSeconds();
    QList<QList<float>> window;
    Starts starts;
    timeSteps(state, measured().windowRead, [&] {
        OfflineSignalGraphic::readWindow(reader.get(), int(starts.next()), length, window);
        return window.size() == Channels;
    });
}

// The page's wait before a redraw, spent in the event loop as the page spends it: the
// drawing after it finds the caches as a scroll step does.
void waitAsThePageDoes()
{
    QEventLoop loop;
    QTimer::singleShot(OfflineSignalGraphic::RedrawDelayMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Drawing: the plot takes a window read beforehand and paints it, the steps back to back
// or each after the page's wait; the page and the reader take no part.
void plotDraw(benchmark::State& state, bool afterWait, StepFigure& figure)
{
    OfflineSignalGraphic* graphic = plotOrSkip(state);
    EDFReaderLease reader = graphic ? readerOrSkip(state) : EDFReaderLease();
    if (!reader)
        return;
    SignalGraphic* plot = graphic->graphic();
    const double length = graphic->visibleSeconds();
    // Windows read once: a step draws one of them.
    QList<QList<QList<float>>> windows(8);
    QList<int> seconds;
    Starts starts;
    for (QList<QList<float>>& window : windows) {
        seconds.append(int(starts.next()));
        OfflineSignalGraphic::readWindow(reader.get(), seconds.last(), length, window);
    }
    qsizetype k = 0;
    timeSteps(state, figure, [&] {
        k = (k + 1) % windows.size();
        if (afterWait)
            waitAsThePageDoes();
        plot->setData(windows[k], seconds[k], true);
        return waitForPlotPaint(plot);
    });
}

void BM_PlotDraw(benchmark::State& state)
{
    plotDraw(state, false, measured().plotDraw);
}

void BM_PlotDrawAfterWait(benchmark::State& state)
{
    plotDraw(state, true, measured().plotDrawAfterWait);
}

// The page's wait alone: what waking up after it costs the thread.
void BM_RedrawWait(benchmark::State& state)
{
    timeSteps(state, measured().redrawWait, [] {
        waitAsThePageDoes();
        return true;
    });
}

// The floor of painting the whole plot: the picture it already has, every pixel of it,
// onto the backing store.
void BM_PlotPaint(benchmark::State& state)
{
    OfflineSignalGraphic* graphic = plotOrSkip(state);
    if (!graphic)
        return;
    SignalGraphic* plot = graphic->graphic();
    timeSteps(state, measured().plotPaint, [&] {
        plot->repaint();
        return true;
    });
}

// The reading both Python references share: numpy reads the viewer's window on the same
// file, the header parsed, then windows of the visible length as physical values of every
// channel, read with buffered reads into buffers made once, as a numpy user who reads a
// file in parts would.
const char* const ReadingScript = R"PY(
import sys, re
import numpy as np
path, visible, width, height, wait_ms = open(sys.argv[1]).read().split('\n')[:5]
visible, width, height, wait_ms = float(visible), int(width), int(height), int(wait_ms)
BLOCK_RECORDS = 1024
ANNOTATION = re.compile(rb'\+([0-9.]+)(?:\x15[0-9.]*)?\x14([^\x14\x00]+)\x14')

def open_header(f):
    main = f.read(256)
    ns = int(main[252:256])
    signals = f.read(ns * 256)
    header_bytes, records = int(main[184:192]), int(main[236:244])
    duration = float(main[244:252])
    def field(offset, width):
        return [signals[offset + i * width: offset + (i + 1) * width] for i in range(ns)]
    base = ns * (16 + 80 + 8)
    pmin = np.array([float(x) for x in field(base, 8)])
    pmax = np.array([float(x) for x in field(base + ns * 8, 8)])
    dmin = np.array([float(x) for x in field(base + ns * 16, 8)])
    dmax = np.array([float(x) for x in field(base + ns * 24, 8)])
    spr = np.array([int(x) for x in field(base + ns * 32 + ns * 80, 8)])
    return header_bytes, records, duration, pmin, pmax, dmin, dmax, spr

def read_records(f, header, record_bytes, r0, count, buffer):
    f.seek(header[0] + r0 * record_bytes)
    size = count * record_bytes
    got = f.readinto(memoryview(buffer)[:size])
    return buffer[:got].view('<i2').reshape(-1, record_bytes // 2)

# The window's samples as physical float32 values into out, a (signals, count) array made
# once; the records' int16 samples of each signal gathered into gathered, also made once.
def window(f, start, header, record_bytes, buffer, gathered, out):
    header_bytes, records, duration, pmin, pmax, dmin, dmax, spr = header
    rate = int(spr[0] / duration)
    data_signals = int((np.asarray(spr) == spr[0]).sum())
    first, count = int(start * rate), int(visible * rate)
    r0, r1 = first // spr[0], (first + count + spr[0] - 1) // spr[0]
    rows = read_records(f, header, record_bytes, r0, r1 - r0, buffer)
    block = rows[:, :data_signals * spr[0]].reshape(r1 - r0, data_signals, spr[0])
    into = gathered[:, :r1 - r0, :]
    np.copyto(into, block.transpose(1, 0, 2))
    skip = first - r0 * spr[0]
    samples = into.reshape(data_signals, -1)[:, skip:skip + count]
    np.subtract(samples, dmin32[:data_signals, None], out=out, casting='unsafe')
    np.multiply(out, gain32[:data_signals, None], out=out)
    np.add(out, pmin32[:data_signals, None], out=out)
    return out

def annotations(f, header, record_bytes, buffer):
    spr = header[7]
    first = int(spr[spr == spr[0]].sum())
    found = []
    for r0 in range(0, header[1], BLOCK_RECORDS):
        rows = read_records(f, header, record_bytes, r0, min(BLOCK_RECORDS, header[1] - r0),
                            buffer)
        found += ANNOTATION.findall(rows[:, first:].tobytes())
    return found

# The file opened with its header parsed and the buffers and conversion factors made once.
def prepare(path):
    global dmin32, pmin32, gain32
    f = open(path, 'rb')
    header = open_header(f)
    record_bytes = int(header[7].sum()) * 2
    rate = int(header[7][0] / header[2])
    window_records = int(visible * rate) // int(header[7][0]) + 2
    buffer = np.empty(max(BLOCK_RECORDS, window_records) * record_bytes, dtype=np.uint8)
    spr0 = int(header[7][0])
    data_signals = int((header[7] == spr0).sum())
    gathered = np.empty((data_signals, window_records, spr0), dtype=np.int16)
    out = np.empty((data_signals, int(visible * rate)), dtype=np.float32)
    dmin32 = header[5].astype(np.float32)
    pmin32 = header[3].astype(np.float32)
    gain32 = ((header[4] - header[3]) / (header[6] - header[5])).astype(np.float32)
    return f, header, record_bytes, buffer, gathered, out
)PY";

// numpy does the viewer's reading: the header, annotations and first window of the file
// opened afresh; a window at a random second of the day; the whole file, for scale.
const char* const NumpyScript = R"PY(
def first_window():
    f, header, record_bytes, buffer, gathered, out = prepare(path)
    found = annotations(f, header, record_bytes, buffer)
    window(f, 0, header, record_bytes, buffer, gathered, out)
    f.close()
    return len(found)

def read_all():
    np.fromfile(path, dtype='<i2').sum(dtype=np.int64)

f, header, record_bytes, buffer, gathered, out = prepare(path)
rng = np.random.default_rng(7)
def scroll_window():
    window(f, rng.uniform(0, header[1] - 60), header, record_bytes, buffer, gathered, out).sum()

print("  numpy %s found %d annotations" % (np.__version__, first_window()))
)PY";

// pyqtgraph (Debian's python3-pyqtgraph on PyQt6, the same Qt as the viewer) reads and draws
// the same windows.
const char* const PyqtgraphScript = R"PY(
# pyqtgraph draws the same windows as the viewer: one curve per channel, each at its own
# height, at a fixed scale, in a plot of the viewer's plot's size on the offscreen platform.
# A step reads the window, hands it to the curves and lets the event loop paint the plot,
# as the library's examples do; the steps run back to back, and then each after a wait in
# the event loop as long as the viewer's before a redraw. Paints of the plot are counted, so
# that a step that painted nothing is seen.
import os
os.environ['QT_QPA_PLATFORM'] = 'offscreen'
os.environ.setdefault('PYQTGRAPH_QT_LIB', 'PyQt6')
import pyqtgraph as pg
from pyqtgraph.Qt import QtCore
app = pg.mkQApp()
rows, count = out.shape
rate = count / visible
spacing = 200.0
win = pg.GraphicsLayoutWidget()
win.resize(width, height)
plot = win.addPlot()
curves = [plot.plot(pen=pg.intColor(k, rows)) for k in range(rows)]
for k, curve in enumerate(curves):
    curve.setPos(0, -k * spacing)
plot.setXRange(0, visible, padding=0)
plot.setYRange(-(rows - 0.5) * spacing, 0.5 * spacing, padding=0)
plot.disableAutoRange()
x = np.arange(count, dtype=np.float32) / np.float32(rate)
win.show()
app.processEvents()

class PaintCount(QtCore.QObject):
    paints = 0
    def eventFilter(self, watched, event):
        if event.type() == QtCore.QEvent.Type.Paint:
            PaintCount.paints += 1
        return False

counter = PaintCount()
win.viewport().installEventFilter(counter)

def step(at, waits):
    if waits:
        loop = QtCore.QEventLoop()
        QtCore.QTimer.singleShot(wait_ms, loop.quit)
        loop.exec()
    w = window(f, at, header, record_bytes, buffer, gathered, out)
    for k, curve in enumerate(curves):
        curve.setData(x, w[k])
    app.processEvents()

steps = [0]
def step_counted(waits):
    steps[0] += 1
    step(rng.uniform(0, header[1] - 60), waits)

import atexit
atexit.register(lambda: print("  pyqtgraph %s painted its plot %.2f times a step"
                              % (pg.__version__, PaintCount.paints / max(1, steps[0]))))
parts = {"numpy: header, annotations, first window": first_window,
         "numpy: the whole file": read_all,
         "numpy: a window": scroll_window,
         "pyqtgraph: a step after the wait": lambda: step_counted(True),
         "pyqtgraph: a step back to back": lambda: step_counted(False)}
)PY";

// Our step benchmarks in three rounds; each keeps its best round.
void registerRounds()
{
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> steps[] = {
        {"BM_ScrollRedraw", BM_ScrollRedraw},
        {"BM_WindowRead", BM_WindowRead},
        {"BM_PlotDraw", BM_PlotDraw},
        {"BM_PlotDrawAfterWait", BM_PlotDrawAfterWait},
        {"BM_PlotPaint", BM_PlotPaint},
        {"BM_RedrawWait", BM_RedrawWait}};
    for (int round = 1; round <= 3; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        for (const auto& [name, function] : steps) {
            benchmark::RegisterBenchmark((name + suffix).c_str(), function)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(ScrollSteps);
        }
    }
}

// The references' arguments, one a line: the file, the plot's visible seconds, its size and
// the page's wait before a redraw.
void writeArguments(std::ofstream& out)
{
    const Measured& m = measured();
    out << dayPath().toStdString() << '\n' << std::max(1.0, m.visibleSeconds) << '\n'
        << m.plotSize.width() << '\n' << m.plotSize.height() << '\n'
        << OfflineSignalGraphic::RedrawDelayMs << '\n';
}

// The first paint of a page made afresh from the file's path; the page before is closed
// outside the clock.
PythonReference::Work firstPaint()
{
    if (!dayReady())
        qFatal("the day-long file is missing");
    model();
    auto page = std::make_shared<std::unique_ptr<PageViewRecord>>();
    return PythonReference::Work(
        [page] {
            *page = std::make_unique<PageViewRecord>(dayPath());
            (*page)->init();
            (*page)->resize(PageWidth, PageHeight);
            OfflineSignalGraphic* graphic = (*page)->signalGraphics().value(dayPath());
            if (!graphic)
                qFatal("the page did not open the file");
            (*page)->show();
            if (!waitForPaint(graphic))
                qFatal("the plot did not paint");
        },
        [page] {
            page->reset();
            QCoreApplication::processEvents();
        });
}

// The shown page, or the end of this process.
OfflineSignalGraphic* shownGraphic()
{
    OfflineSignalGraphic* graphic = scrollGraphic();
    if (!graphic)
        qFatal("the page did not paint the file");
    return graphic;
}

// The whole scroll step as the user pays it: the page moves, the plot reads and paints.
PythonReference::Work scrollStep()
{
    OfflineSignalGraphic* graphic = shownGraphic();
    auto starts = std::make_shared<Starts>();
    return PythonReference::Work([graphic, starts] {
        scrollPage()->setPos(starts->next());
        if (!waitForPaint(graphic))
            qFatal("the plot did not paint");
    });
}

// Reading a window at a random second through the reader the page holds, into lists kept
// from step to step.
PythonReference::Work windowRead()
{
    OfflineSignalGraphic* graphic = shownGraphic();
    struct State
    {
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(dayPath(), "bench");
        QList<QList<float>> window;
        Starts starts;
    };
    auto state = std::make_shared<State>();
    if (!state->reader->open())
        qFatal("the reader did not open the file");
    const double length = graphic->visibleSeconds();
    return PythonReference::Work([state, length] {
        OfflineSignalGraphic::readWindow(state->reader.get(), int(state->starts.next()), length,
                                         state->window);
    });
}

// The viewer against numpy and pyqtgraph in alternating rounds of fresh processes, in the
// GUI thread's CPU time on our side and the script's thread's on theirs.
void contest()
{
    if (PythonReference::ourSideOf().empty() && !scrollGraphic()) {
        std::printf("The day-long file could not be written or shown in %s\n",
                    qPrintable(folder().path()));
        return;
    }
    using PythonReference::Part;
    PythonReference::Contest python(
        "bench_recordviewer", "Python",
        std::string(ReadingScript) + NumpyScript + PyqtgraphScript, writeArguments);
    const auto thread = PythonReference::Clock::Thread;
    python.add(Part{"first paint of a page made from the file's path", firstPaint,
                    {"numpy: header, annotations, first window", "numpy: the whole file"},
                    thread, 1, "page"});
    python.add(Part{"redraw per scroll step", scrollStep,
                    {"numpy: a window", "pyqtgraph: a step after the wait",
                     "pyqtgraph: a step back to back"},
                    thread, 1, "step"});
    python.add(Part{"of it: reading the window", windowRead, {"numpy: a window"}, thread, 1,
                    "step"});
    python.run();
}

void summary()
{
    const Measured& m = measured();
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\nRecord viewer on 24 h x %d channels x %d Hz EDF+ (%.0f MB, %d annotations), "
                "page %dx%d, plot %dx%d, window %.1f s\n",
                Channels, Rate, FileBytes / 1e6, Records / 60, PageWidth, PageHeight,
                m.plotSize.width(), m.plotSize.height(), m.visibleSeconds);
    // Rows of benchmarks left out by a filter are not printed.
    std::printf("The viewer alone, best of three rounds (the fault count's reruns are not among "
                "them); faults: minor page faults of the process\n");
    std::printf("%-38s %12s %14s\n", "", "viewer ms", "viewer faults");
    if (m.firstPaintCpu > 0)
        std::printf("%-38s %12.1f %14.0f\n", "first paint (GUI-thread CPU)",
                    m.firstPaintCpu * 1e3, m.firstPaintFaults);
    const auto alone = [](const char* label, const StepFigure& figure) {
        if (figure.cpu > 0)
            std::printf("%-38s %12.3f %14.1f\n", label, figure.cpu * 1e3, figure.faults);
    };
    alone("redraw per scroll step (CPU)", m.redraw);
    alone("  of it: reading the window (CPU)", m.windowRead);
    std::printf("\nThe step's parts, each timed alone the same way (CPU per step)\n");
    alone("  the page's wait alone (its wake-up)", m.redrawWait);
    alone("  the plot drawing it, after that wait", m.plotDrawAfterWait);
    alone("  the plot drawing it, back to back", m.plotDraw);
    alone("  the plot repainting all its pixels", m.plotPaint);
    if (m.redraw.cpu > 0 && m.plotDrawAfterWait.cpu > 0 && m.plotDraw.cpu > 0)
        std::printf("Whole step / the plot's own draw and paint: %.2fx of it after the page's "
                    "wait, %.2fx of it back to back\n",
                    ratio(m.redraw.cpu, m.plotDrawAfterWait.cpu),
                    ratio(m.redraw.cpu, m.plotDraw.cpu));
    if (m.firstPaintWall > 0) {
        std::printf("%-38s %12.1f\n", "first paint (wall)", m.firstPaintWall * 1e3);
        std::printf("%-38s %12.1f\n", "of it the GUI thread idle (wall - CPU)",
                    (m.firstPaintWall - m.firstPaintCpu) * 1e3);
    }
    if (m.readerOpen > 0)
        std::printf("%-38s %12.1f\n", "of the first paint: the reader's open", m.readerOpen * 1e3);
    if (m.rssOpen > 0) {
        std::printf("Resident memory: %.0f MB before the page, %.0f MB with it open, %.0f MB "
                    "after it closed; the reader alone adds %.1f MB.\n",
                    m.rssBefore, m.rssOpen, m.rssAfter, m.rssReader);
        std::printf("Own (anonymous) memory added by the open page: %.1f MB.\n",
                    m.anonOpen - m.anonBefore);
    }
    std::printf("numpy: header parsed, the annotation bytes of every record searched for "
                "annotations, the window's records read into a buffer made once and converted "
                "to physical float32 values; the viewer also draws them.\n");
}

// With TARVEX_BENCH_PAGE_IMAGE set, the page as the window system shows it after a move
// to a fixed second goes to that file, so that two builds' pictures can be compared.
void saveScrolledPage()
{
    const QString path = qEnvironmentVariable("TARVEX_BENCH_PAGE_IMAGE");
    OfflineSignalGraphic* graphic = path.isEmpty() ? nullptr : scrollGraphic();
    if (!graphic)
        return;
    scrollPage()->setPos(12345.6);
    if (!waitForPaint(graphic))
        return;
    QCoreApplication::processEvents();
    const QImage image = scrollPage()->screen()->grabWindow(scrollPage()->winId()).toImage();
    std::printf("The page at 12345.6 s saved to %s: %s\n", qPrintable(path),
                image.save(path) ? "done" : "failed");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The page's settings files go to a temporary data folder, not the user's.
    TempHome home;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    registerRounds();
    const int code = PythonReference::main(argc, argv, [] {
        const bool ours = !PythonReference::ourSideOf().empty();
        // The plot's size and window, printed and handed to the references, are those of
        // the shown page even when a filter left every benchmark out.
        if (!ours) {
            scrollGraphic();
            summary();
        }
        contest();
        if (!ours)
            saveScrolledPage();
    });
    scrollPage().reset();
    model().reset();
    return code;
}
