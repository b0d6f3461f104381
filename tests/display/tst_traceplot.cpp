/*
 * Tests a sweeping signal plot on three levels: the buffers of waiting samples, the geometry that
 * turns samples into lines and bars, and the widget that combines them. Samples enter a plot
 * through addData or setData, wait in the pending buffers and are later drawn into a trace layer,
 * which the tests read back together with the sweep position and the last height of each row.
 * Since drawing comes after the call, the widget tests wait for the buffers to empty before they
 * look at the result. Expected pixels come from a plain painter or from a second plot, so no
 * reference pictures are stored.
 */
#include "display/plot/PendingSamples.h"
#include "display/plot/SignalGraphic.h"
#include "display/plot/TraceStroke.h"
#include "support/ShownPlot.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/WidgetGrab.h"

#include <QImage>
#include <QScreen>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>
#include <random>

namespace {

// One constant value on every channel makes the end of a trace predictable: it lies value *
// pixelsPerUnit above the baseline of its row.
QList<QList<float>> block(int channels, int samples, float value = 0)
{
    return QList<QList<float>>(channels, QList<float>(samples, value));
}

// The seed fixes the samples, so two plots can be given equal data by repeating it. The
// distributions may give other numbers with another standard library, which is why tests compare
// two drawings and not stored values.
QList<float> randomWalk(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0, 8);
    std::bernoulli_distribution spike(0.02);
    QList<float> values;
    float v = 0;
    for (int i = 0; i < count; ++i) {
        v += step(random);
        // A spike is added to the sample but not to v, so the walk goes on from its old level.
        // About one sample in fifty jumps by 400 and gives a tall, thin stroke.
        values.append(spike(random) ? v + 400 : v);
    }
    return values;
}

// The trace as one line per sample, the way the stroke must look.
void drawReference(QImage& image, const QList<float>& samples, const TraceStroke::Params& params,
                   double x, double lastY)
{
    // The painter ends when the function returns, so the caller can compare the image right away.
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    for (float v : samples) {
        // The previous height goes in because a NaN sample has none of its own and keeps that one.
        const double y = TraceStroke::yOf(v, params, lastY);
        const double next = x + params.pixelsPerSample;
        // A stepped trace holds the old height up to the next sample and then jumps there, which
        // takes two lines per sample.
        if (params.stepped) {
            painter.drawLine(int(x), int(lastY), int(next), int(lastY));
            painter.drawLine(int(next), int(lastY), int(next), int(y));
        } else {
            painter.drawLine(int(x), int(lastY), int(next), int(y));
        }
        x = next;
        lastY = y;
        // The test is strict: a point exactly on the width still belongs to this sweep. The line
        // that crosses the edge has been drawn by then, and the next one starts at 0 with the
        // height kept.
        if (params.sweep && next > params.width)
            x = 0;
    }
}

// Counts the paints of a plot and remembers the area of the last one.
class PaintProbe : public QObject
{
public:
    // The widget does not own the probe. Qt drops an event filter when the filter object is
    // destroyed, so a probe declared after its plot can go first.
    explicit PaintProbe(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    QRect lastArea;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastArea = static_cast<QPaintEvent*>(event)->rect();
        }
        // Returning false passes the event on, so the plot still paints while it is being counted.
        return false;
    }
};

// The samples of a window of three channels: a walk with spikes, a flat line, one sample
// or none.
QList<QList<float>> windowOf(const QString& kind, int count, unsigned seed)
{
    // Each channel of a walk gets its own seed, so the rows differ. Flat rows lie at -30, 0 and
    // 30. A kind that matches no branch, such as "none", gives three empty channels, not an empty
    // window.
    QList<QList<float>> window;
    for (int c = 0; c < 3; ++c) {
        if (kind == QLatin1String("walk"))
            window.append(randomWalk(count, seed + unsigned(c)));
        else if (kind == QLatin1String("flat"))
            window.append(QList<float>(count, 30.0f * float(c - 1)));
        else if (kind == QLatin1String("single"))
            window.append(QList<float>(1, -40.0f));
        else
            window.append(QList<float>());
    }
    return window;
}

// What the window system shows of a top-level plot: its backing store, which partial
// repaints update.
QImage shown(SignalGraphic& plot)
{
    return plot.screen()->grabWindow(plot.winId()).toImage();
}

} // namespace

// Each test builds its own plot or buffers, so no sweep position or pending sample passes from one
// test to the next.
class TestTracePlot : public QObject
{
    Q_OBJECT
private slots:
    void scalesFollowRateSpeedAndScale_data();
    void scalesFollowRateSpeedAndScale();
    void speedChangeKeepsWidthValuesUntilResize();
    void channelColoursByNameAndPalette();
    void pendingBuffersKeepNewestAndIgnoreExtraChannels();
    void hiddenPlotKeepsTwoWidthsAtTheCurrentSpeed();
    void montageSamples_data();
    void montageSamples();
    void mergedStrokeDrawsSamePixels_data();
    void mergedStrokeDrawsSamePixels();
    void columnsWrittenDirectlyMatchThePainter_data();
    void columnsWrittenDirectlyMatchThePainter();
    void strokeClampsWrapsAndHoldsOverNaN();
    void sweepAdvancesWrapsAndDrawsCursor();
    void sweepErasesWhatItPassesAfterAWrap();
    void blockLongerThanWidthDrawsLastWidthFromLeft();
    void paintsOnlyTheChangedStrip();
    void hiddenPlotDrawsWhenShown();
    void duplicateNamesShareFirstRow();
    void montageRowsAndOutOfRangeChannel();
    void offlineWindowDrawsFromLeftAndRestartsOnNewSecond();
    void offlineWindowAfterAnotherPaintsAsAFreshPlot_data();
    void offlineWindowAfterAnotherPaintsAsAFreshPlot();
    void windowShowsThePlotWhereItSits();
    void resizeRestartsSweep();
    void wheelReportsDeltaAndModifiers();
};

void TestTracePlot::scalesFollowRateSpeedAndScale_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("yScale");
    QTest::newRow("EEG 250 Hz at 30 mm/s") << 250.0 << 30.0 << 10.0;
    QTest::newRow("1 kHz at 25 mm/s") << 1000.0 << 25.0 << 50.0;
    // One sample covers 100 / 10 = 10 mm here, far more than two pixels on an ordinary screen, so
    // the lower limit of 2 decides the samples per paint.
    QTest::newRow("slow rate, fast sweep") << 10.0 << 100.0 << 1.0;
}

void TestTracePlot::scalesFollowRateSpeedAndScale()
{
    QFETCH(double, rate);
    QFETCH(double, speed);
    QFETCH(double, yScale);
    SignalGraphic plot;
    plot.resize(500, 100);
    const double mm = plot.pixelsPerMm();
    QVERIFY(mm > 0);
    QCOMPARE(plot.pixelsPerCm(), 10 * mm);
    plot.setSpeed(speed);
    plot.setSamplingRate(rate);
    plot.setYScale(yScale);
    // The speed in mm/s becomes cm/s, then pixels per second, and divided by the rate pixels per
    // sample. At 30 mm/s and 250 Hz a sample advances 0.12 mm.
    const double d = speed * 0.1 * 10 * mm / rate;
    QCOMPARE(plot.pixelsPerSample(), d);
    // With 0.4536 px per sample, 2 / 0.4536 is 4.4, so a paint waits for 5 samples.
    QCOMPARE(plot.minimumSamplesPerPaint(), std::max(2, int(std::ceil(2 / d))));
    QCOMPARE(plot.samplesPerWidth(), int(500 / d));
    // The scale counts units per millimetre: at 10, one unit is a tenth of a millimetre high.
    QCOMPARE(plot.pixelsPerUnit(), 10 * mm / (10 * yScale));
    // At least two pixels of new trace per paint.
    QVERIFY(plot.minimumSamplesPerPaint() * d >= 2 || plot.minimumSamplesPerPaint() == 2);

    // Without a rate the width holds 0 samples. A block must then be accepted and dropped, both
    // before any channel exists and after one is set.
    plot.setSamplingRate(0);
    QCOMPARE(plot.samplesPerWidth(), 0);
    plot.addData(block(0, 0));
    plot.setChannels({"A"});
    plot.addData(block(1, 100, 5));
    QVERIFY(plot.pendingSamples().raw()[0].isEmpty());
}

void TestTracePlot::speedChangeKeepsWidthValuesUntilResize()
{
    SignalGraphic plot;
    plot.setSamplingRate(100);
    plot.setSpeed(10);
    plot.resize(300, 100);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const double seconds = plot.visibleSeconds();
    const int samples = plot.samplesPerWidth();
    // The width in millimetres divided by the speed in mm/s. pixelsPerCm / 10 is the number of
    // pixels in a millimetre.
    QCOMPARE(seconds, 300 * 10 / plot.pixelsPerCm() / 10);
    // Doubling the speed halves the time that fits the width, yet both values stay those of 10
    // mm/s until a resize arrives.
    plot.setSpeed(20);
    QCOMPARE(plot.visibleSeconds(), seconds);
    QCOMPARE(plot.samplesPerWidth(), samples);
    // One more pixel is enough to bring the resize event. The check after it polls, because a
    // shown window may be resized later, through the event loop.
    plot.resize(301, 100);
    QTRY_COMPARE(plot.samplesPerWidth(), int(301 / plot.pixelsPerSample()));
    QCOMPARE(plot.visibleSeconds(), 301 * 10 / plot.pixelsPerCm() / 20);
}

void TestTracePlot::channelColoursByNameAndPalette()
{
    SignalGraphic plot;
    plot.setChannels({"Fp1", "ECG", "Fp2", "X", "Y", "Z", "C3", "C4", "O1", "O2", "T3", "ecg"});
    // ECG, X, Y and Z have colours of their own and use up no palette place. The others take six
    // colours in turn: Fp1, Fp2, C3, C4, O1 and O2 fill the round, T3 starts again at the first
    // and "ecg" takes the second. The name match therefore depends on case.
    const QStringList expected{"#115599", "#cc4444", "#119999", "#bd1414", "#20bd14", "#0019d6",
                               "#119944", "#885544", "#991155", "#661199", "#115599", "#119999"};
    QCOMPARE(int(plot.channelStyles().size()), int(expected.size()));
    for (std::size_t i = 0; i < plot.channelStyles().size(); ++i) {
        const ChannelStyle& style = plot.channelStyles()[i];
        QCOMPARE(style.color.name(), expected[int(i)]);
        QCOMPARE(style.pen.color(), style.color);
        QCOMPARE(style.pen.widthF(), 1.0);
        QCOMPARE(style.brush.style(), Qt::SolidPattern);
        QCOMPARE(style.scale, 1.0);
    }
    // Without a montage the visible rows are the channels themselves.
    QCOMPARE(plot.channelNames(), plot.visibleChannelNames());

    // A width of 0 gives a pen of 1.
    plot.setLineWidth(0);
    QCOMPARE(plot.channelStyles()[0].pen.widthF(), 1.0);
    plot.setLineWidth(2.5f);
    QCOMPARE(plot.channelStyles()[0].pen.widthF(), 2.5);
    plot.setChannelScale(1, 3);
    // Index 99 lies past the twelve channels; the call must leave the scale of 3 on channel 1
    // alone.
    plot.setChannelScale(99, 3);
    QCOMPARE(plot.channelStyles()[1].scale, 3.0);
}

void TestTracePlot::pendingBuffersKeepNewestAndIgnoreExtraChannels()
{
    PendingSamples pending;
    pending.setChannelCount(2);
    // The buffers hold two channels, so the third list is dropped. The second block makes five
    // samples against a limit of 4, and the oldest, 1 and 4, go.
    pending.append({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 4);
    pending.append({{10, 11}, {12, 13}}, 4);
    QCOMPARE(pending.raw().size(), 2);
    QCOMPARE(pending.raw()[0], (QList<float>{2, 3, 10, 11}));
    QCOMPARE(pending.raw()[1], (QList<float>{5, 6, 12, 13}));
    // Compares addresses: without a montage, drawn() is the raw list itself and not a copy.
    QCOMPARE(&pending.drawn(), &pending.raw());

    // Emptying keeps the storage for the next blocks.
    const qsizetype capacity = pending.raw()[0].capacity();
    pending.clear();
    QVERIFY(pending.raw()[0].isEmpty());
    QCOMPARE(pending.raw()[0].capacity(), capacity);

    // A block with fewer channels than the buffers fills the first ones and leaves the others
    // empty.
    pending.append({{1}}, 4);
    QCOMPARE(pending.raw()[0], QList<float>{1});
    QVERIFY(pending.raw()[1].isEmpty());
}

void TestTracePlot::hiddenPlotKeepsTwoWidthsAtTheCurrentSpeed()
{
    // The usual order: the rate first, at the default speed of 1 mm/s, then the speed. A
    // hidden plot gets no resize, yet keeps no more than two widths at 30 mm/s.
    SignalGraphic plot;
    plot.resize(640, 100);
    plot.setChannels({"A", "B"});
    plot.setSamplingRate(250);
    plot.setSpeed(30);
    QVERIFY(!plot.isVisible());
    // The width in samples is truncated before doubling, so the limit is two whole widths.
    const int twoWidths = 2 * int(640 / plot.pixelsPerSample());
    // 600 blocks of 250 make 150000 samples per channel, far more than two widths. The capacity is
    // checked as well, since a buffer could be trimmed in length and still hold much more storage.
    for (int second = 0; second < 600; ++second)
        plot.addData(block(2, 250, second));
    QCOMPARE(plot.pendingSamples().raw()[0].size(), qsizetype(twoWidths));
    QVERIFY(plot.pendingSamples().raw()[0].capacity() < 2 * twoWidths);
}

void TestTracePlot::montageSamples_data()
{
    QTest::addColumn<int>("g1");
    QTest::addColumn<int>("g2");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QList<float>>("expected");
    // Channels: 0 = {1, 2, 3}, 1 = {10, 20, 30}.
    QTest::newRow("difference") << 1 << 0 << 1.0 << 0.0 << QList<float>{9, 18, 27};
    // Each value is (g1 - g2) * scale + offset: the first is (10 - 1) * 0.5 + 1 = 5.5.
    QTest::newRow("scaled and offset") << 1 << 0 << 0.5 << 1.0 << QList<float>{5.5, 10, 14.5};
    // A reference of -1, or one past the last channel, subtracts nothing, so channel 0 is just
    // scaled.
    QTest::newRow("no reference") << 0 << -1 << 2.0 << 0.0 << QList<float>{2, 4, 6};
    QTest::newRow("reference out of range") << 0 << 2 << 1.0 << 0.0 << QList<float>{1, 2, 3};
    // With no source channel the row is plain zeros; even the offset of 7 is left out. Its length
    // still matches the block.
    QTest::newRow("channel out of range") << 5 << 0 << 1.0 << 7.0 << QList<float>{0, 0, 0};
    QTest::newRow("negative channel") << -1 << 0 << 1.0 << 0.0 << QList<float>{0, 0, 0};
}

void TestTracePlot::montageSamples()
{
    QFETCH(int, g1);
    QFETCH(int, g2);
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(QList<float>, expected);
    PendingSamples pending;
    pending.setChannelCount(2);
    pending.setMontage({MontageChannel("M", g1, g2, 0, 0, 0, scale, 1, offset)});
    pending.append({{1, 2, 3}, {10, 20, 30}}, 100);
    QCOMPARE(&pending.drawn(), &pending.montaged());
    QCOMPARE(pending.montaged()[0], expected);
    // Capped like the channel buffers.
    pending.append({{1, 2, 3}, {10, 20, 30}}, 4);
    // Three waiting samples and three new ones make six, which the limit cuts to 4.
    QCOMPARE(pending.montaged()[0].size(), 4);
}

void TestTracePlot::mergedStrokeDrawsSamePixels_data()
{
    QTest::addColumn<double>("pixelsPerSample");
    QTest::addColumn<bool>("stepped");
    // 1 / 0.0567 means between 17 and 18 samples share a pixel column, the case where merging
    // saves the most lines.
    QTest::newRow("2 kHz at 30 mm/s") << 0.0567 << false;
    QTest::newRow("250 Hz at 30 mm/s") << 0.4536 << false;
    QTest::newRow("one pixel per sample") << 1.0 << false;
    QTest::newRow("stepped") << 2.7 << true;
}

void TestTracePlot::mergedStrokeDrawsSamePixels()
{
    QFETCH(double, pixelsPerSample);
    QFETCH(bool, stepped);
    TraceStroke::Params params;
    params.pixelsPerSample = pixelsPerSample;
    params.pixelsPerUnit = 0.4;
    params.baseline = 100;
    params.width = 300;
    params.height = 200;
    params.stepped = stepped;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // 450 px of samples on a width of 300, starting at 12.3, pass the right edge once, so the
        // comparison also covers the seam where the sweep starts again.
        const QList<float> samples = randomWalk(int(450 / pixelsPerSample), seed);
        QImage expected(300, 200, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        QImage actual = expected;
        drawReference(expected, samples, params, 12.3, 100);

        QList<QLine> lines;
        QList<QRect> bars;
        // Starts with the same x and height as the reference. append() moves the cursor on and
        // adds the geometry to the two lists.
        TraceStroke::Cursor cursor{12.3, 100, false};
        TraceStroke::append(samples.constData(), samples.size(), params, cursor, lines, bars);
        QVERIFY(cursor.wrapped);
        if (pixelsPerSample < 0.1)
            QVERIFY2(lines.size() < samples.size() / 4, "dense traces must merge columns");
        QPainter painter(&actual);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLines(lines.constData(), int(lines.size()));
        // The painter must be finished before the image it draws on is compared.
        painter.end();
        QCOMPARE(actual, expected);
    }
}

void TestTracePlot::columnsWrittenDirectlyMatchThePainter_data()
{
    QTest::addColumn<double>("pixelsPerSample");
    QTest::addColumn<bool>("stepped");
    QTest::addColumn<double>("start");
    QTest::newRow("2 kHz at 30 mm/s") << 0.0567 << false << 12.3;
    QTest::newRow("250 Hz at 30 mm/s") << 0.4536 << false << 0.0;
    QTest::newRow("one pixel per sample") << 1.0 << false << 5.0;
    QTest::newRow("three pixels per sample") << 3.0 << false << 1.5;
    QTest::newRow("stepped") << 2.7 << true << 0.0;
    // Starting at -4 puts the first columns left of the image, where a direct write must be cut
    // off.
    QTest::newRow("from left of the edge") << 0.7 << false << -4.0;
}

// What a plot writes into its layer directly and what a painter draws of the rest give the
// painter's own pixels, up to the edges of the layer.
void TestTracePlot::columnsWrittenDirectlyMatchThePainter()
{
    QFETCH(double, pixelsPerSample);
    QFETCH(bool, stepped);
    QFETCH(double, start);
    TraceStroke::Params params;
    params.pixelsPerSample = pixelsPerSample;
    params.pixelsPerUnit = 0.6;
    params.baseline = 100;
    params.width = 300;
    params.height = 200;
    // Without the sweep the trace runs on past the right edge instead of starting again at 0.
    params.sweep = false;
    params.stepped = stepped;
    const QColor colour(0x11, 0x55, 0x99);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // Past the right edge: the last columns are cut off.
        const QList<float> samples = randomWalk(int(330 / pixelsPerSample), seed);
        QList<QLine> lines;
        QList<QRect> bars;
        TraceStroke::Cursor cursor{start, 100, false};
        TraceStroke::append(samples.constData(), samples.size(), params, cursor, lines, bars);
        QImage expected(300, 200, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        // A real copy, so that writing pixels into one image cannot reach the other.
        QImage actual = expected.copy();
        QPainter painter(&expected);
        painter.setPen(QPen(colour));
        painter.drawLines(lines.constData(), int(lines.size()));
        painter.end();

        // Taken before drawColumns(), which shortens the list to the lines it leaves for a
        // painter. For the same reason the expected image is drawn first, from the full list.
        const qsizetype all = lines.size();
        // The image format stores premultiplied pixels. Direct writing skips the conversion a
        // painter does, so the colour has to be converted beforehand.
        TraceStroke::drawColumns(actual, qPremultiply(colour.rgba()), lines);
        if (pixelsPerSample < 1)
            QVERIFY2(lines.size() < all / 10, "a dense trace is written directly");
        // Draws just the remaining lines. A line both written and removed wrongly, or left out,
        // would show as a difference from the expected image.
        painter.begin(&actual);
        painter.setPen(QPen(colour));
        painter.drawLines(lines.constData(), int(lines.size()));
        painter.end();
        QCOMPARE(actual, expected);
    }
}

void TestTracePlot::strokeClampsWrapsAndHoldsOverNaN()
{
    TraceStroke::Params params;
    params.pixelsPerSample = 2;
    params.pixelsPerUnit = 1;
    params.baseline = 50;
    params.width = 10;
    params.height = 100;
    // Heights stay one pixel inside the row: 1 and 99 for a height of 100. In between, 20 units
    // above a baseline of 50 give 30, and NaN returns the height passed in.
    QCOMPARE(TraceStroke::yOf(1e6f, params, 7), 1.0);
    QCOMPARE(TraceStroke::yOf(-1e6f, params, 7), 99.0);
    QCOMPARE(TraceStroke::yOf(20, params, 7), 30.0);
    QCOMPARE(TraceStroke::yOf(std::nanf(""), params, 7), 7.0);

    QList<QLine> lines;
    QList<QRect> bars;
    TraceStroke::Cursor cursor{6, 50, false};
    const float samples[] = {10, 20, 30};
    TraceStroke::append(samples, 3, params, cursor, lines, bars);
    // 6 -> 8 -> 10, then 12 passes the edge and the sweep goes on at 0.
    QCOMPARE(lines, (QList<QLine>{{6, 50, 8, 40}, {8, 40, 10, 30}, {10, 30, 12, 20}}));
    QVERIFY(cursor.wrapped);
    QCOMPARE(cursor.x, 0.0);
    // The wrap resets x but keeps the height, 50 - 30 = 20, so the next line starts where the
    // trace ended.
    QCOMPARE(cursor.lastY, 20.0);

    // Bars reach from the baseline to the value, below it for negative values.
    params.bars = true;
    params.barWidth = 2;
    params.sweep = false;
    cursor = {0, 50, false};
    // The value 10 gives a bar from y = 40 down to the baseline at 50, and -10 one that starts at
    // 50. The second lies 2 px further right, the advance per sample.
    const float barSamples[] = {10, -10};
    // append() adds to its lists, so the old lines must go before the emptiness check. The bars
    // are left uncleared: exactly two afterwards show that the line stroke added none.
    lines.clear();
    TraceStroke::append(barSamples, 2, params, cursor, lines, bars);
    QVERIFY(lines.isEmpty());
    QCOMPARE(bars, (QList<QRect>{{0, 40, 2, 10}, {2, 50, 2, 10}}));
}

void TestTracePlot::sweepAdvancesWrapsAndDrawsCursor()
{
    ShownPlot live({"A", "B"});
    QVERIFY(live.exposed);
    SignalGraphic& plot = live.plot;
    const double d = plot.pixelsPerSample();
    // A little above the minimum, so each block is enough for a paint of its own.
    const int perBlock = plot.minimumSamplesPerPaint() + 5;
    QVERIFY(live.feed(block(2, perBlock, 50)));
    QCOMPARE(plot.sweepX(), perBlock * d);
    // The trace of channel A ends 50 units above its baseline: 50 uV at 10 uV/mm.
    const double rise = 50 * plot.pixelsPerUnit();
    QCOMPARE(plot.lastY()[0], plot.baselines()[0] - rise);

    QImage traces = plot.traceLayer().toImage();
    // The cursor stands just ahead of the newest column. Row 5 is near the top edge, away from the
    // trace of channel A.
    const int cursorX = int(std::ceil(plot.sweepX())) + 1;
    QCOMPARE(traces.pixelColor(cursorX, 5), ChannelStyle::CursorColor());
    QCOMPARE(traces.pixelColor(int(plot.sweepX()) - 1, int(plot.lastY()[0])),
             plot.channelStyles()[0].color);

    // Enough blocks to pass the right edge: the sweep starts again from the left.
    const int blocks = int(plot.width() / (perBlock * d)) + 1;
    // Counts the distance as if the sweep did not wrap. At the edge x goes back to 0 and the part
    // beyond the edge is lost, so the real position is at most this distance minus the width; 1e-9
    // allows for rounding.
    double expected = plot.sweepX();
    for (int i = 0; i < blocks; ++i) {
        QVERIFY(live.feed(block(2, perBlock, 0)));
        expected += perBlock * d;
    }
    QVERIFY(plot.sweepX() < expected - plot.width() + 1e-9);
    QVERIFY(plot.sweepX() > 0);
    traces = plot.traceLayer().toImage();
    // The old cursor was erased by the strip ahead of the new trace.
    QCOMPARE(traces.pixelColor(int(std::ceil(plot.sweepX())) + 1, 5), ChannelStyle::CursorColor());
    WidgetGrab::grab(plot, QStringLiteral("traceplot-sweep"));
}

void TestTracePlot::sweepErasesWhatItPassesAfterAWrap()
{
    ShownPlot live({"A"});
    QVERIFY(live.exposed);
    SignalGraphic& plot = live.plot;
    const int perBlock = plot.minimumSamplesPerPaint() + 5;
    const double strip = perBlock * plot.pixelsPerSample();
    // One whole sweep with the trace 50 units up, then half of the next one at the baseline.
    const int oldY = int(std::lround(plot.baselines()[0] - 50 * plot.pixelsPerUnit()));
    // The <= gives one block more than fits the width, which carries the sweep over the edge.
    for (int i = 0; i <= int(plot.width() / strip); ++i)
        QVERIFY(live.feed(block(1, perBlock, 50)));
    while (plot.sweepX() < plot.width() / 2.0)
        QVERIFY(live.feed(block(1, perBlock, 0)));

    const QImage traces = plot.traceLayer().toImage();
    const QColor ink = plot.channelStyles()[0].color;
    // Drawn and scaled pixels may differ slightly from the pen colour, so one counts as ink when
    // it is mostly opaque and its three channels differ by less than 60 in total.
    auto inked = [&](int x, int y) {
        const QColor c = traces.pixelColor(x, y);
        return c.alpha() > 128 && std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green())
                                          + std::abs(c.blue() - ink.blue()) < 60;
    };
    // Between the wrap and the cursor the old trace is gone, and only one cursor is left.
    const int from = int(std::ceil(strip)) + 4;
    // The block that crossed the edge still had the value 50 and may rightly leave ink at the old
    // height in the first strip. The search begins after that strip and ends short of the newest
    // column.
    const int to = int(plot.sweepX()) - 4;
    // Guards the test itself: in an empty range the count of old ink would be 0 without proving
    // anything.
    QVERIFY(to - from > 20);
    int oldInk = 0;
    for (int x = from; x < to; ++x)
        for (int y = oldY - 1; y <= oldY + 1; ++y)
            oldInk += inked(x, y) ? 1 : 0;
    QCOMPARE(oldInk, 0);
    int cursors = 0;
    for (int x = 0; x < plot.width(); ++x)
        cursors += traces.pixelColor(x, 5) == ChannelStyle::CursorColor() ? 1 : 0;
    // One cursor may cover up to three columns. A second one left over from the sweep before would
    // raise the count.
    QVERIFY2(cursors <= 3, qPrintable(QString::number(cursors)));
}

void TestTracePlot::blockLongerThanWidthDrawsLastWidthFromLeft()
{
    ShownPlot live({"A"});
    QVERIFY(live.exposed);
    SignalGraphic& plot = live.plot;
    const int width = plot.samplesPerWidth();
    // Two widths at -20 and then one at 20, so the final height tells which part was drawn last.
    QList<float> samples(3 * width, -20);
    for (int i = 0; i < width; ++i)
        samples[2 * width + i] = 20;
    plot.addData({samples});
    // Checked before the event loop runs again, while the samples still wait. Of three widths the
    // buffer kept the newest two.
    QCOMPARE(plot.pendingSamples().raw()[0].size(), 2 * width);
    QTRY_VERIFY(plot.pendingSamples().raw()[0].isEmpty());
    // Only the newest width was drawn, from x = 0: its last value is the row's end.
    QCOMPARE(plot.lastY()[0], plot.baselines()[0] - 20 * plot.pixelsPerUnit());
    QVERIFY(plot.sweepX() <= plot.width());
}

void TestTracePlot::paintsOnlyTheChangedStrip()
{
    ShownPlot live({"A", "B", "C"}, QSize(800, 300));
    QVERIFY(live.exposed);
    SignalGraphic& plot = live.plot;
    // Installed after the plot is exposed, so the paints for showing it are not counted unless one
    // is still under way.
    PaintProbe probe(&plot);
    const int perBlock = plot.minimumSamplesPerPaint() + 10;
    QVERIFY(live.feed(block(3, perBlock, 5)));
    QTRY_VERIFY(probe.paints > 0);
    const int before = probe.paints;
    // The first block settles any outstanding paint of the whole plot; the area is measured on
    // this second one.
    QVERIFY(live.feed(block(3, perBlock, 5)));
    QTRY_VERIFY(probe.paints > before);
    const int strip = int(std::ceil(perBlock * plot.pixelsPerSample()));
    // The 20 px are room for the cursor and the cleared gap ahead of it. A repaint of the whole
    // plot would be 800 px wide and fail.
    QVERIFY2(probe.lastArea.width() < strip + 20,
             qPrintable(QStringLiteral("painted %1 px for a %2 px strip")
                            .arg(probe.lastArea.width())
                            .arg(strip)));
    // One strip runs through all rows, so it has the full height.
    QCOMPARE(probe.lastArea.height(), plot.height());
}

void TestTracePlot::hiddenPlotDrawsWhenShown()
{
    SignalGraphic plot;
    plot.resize(300, 100);
    plot.setChannels({"A"});
    plot.setSamplingRate(250);
    plot.setSpeed(25);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.hide();
    plot.addData(block(1, 50, 1));
    // Gives a drawing step time to run if one were scheduled. The 50 samples must still be waiting
    // afterwards.
    QTest::qWait(40);
    QCOMPARE(plot.pendingSamples().raw()[0].size(), 50);
    plot.show();
    QTRY_VERIFY(plot.pendingSamples().raw()[0].isEmpty());
    // 50 samples at 250 Hz and 25 mm/s cover 5 mm, too little to wrap, so the position shows that
    // each waiting sample was drawn once.
    QCOMPARE(plot.sweepX(), 50 * plot.pixelsPerSample());
}

void TestTracePlot::duplicateNamesShareFirstRow()
{
    ShownPlot live({"A", "A", "B"});
    QVERIFY(live.exposed);
    SignalGraphic& plot = live.plot;
    QCOMPARE(plot.baselines().size(), 3);
    QList<QList<float>> data{QList<float>(20, 10), QList<float>(20, 20), QList<float>(20, 30)};
    QVERIFY(live.feed(data));
    const double unit = plot.pixelsPerUnit();
    // The second "A" is drawn on the first row last, so the row ends at its value.
    QCOMPARE(plot.lastY()[0], plot.baselines()[0] - 20 * unit);
    // The row exists but gets no trace, since its name leads to the first "A". Its last height
    // stays on the baseline.
    QCOMPARE(plot.lastY()[1], plot.baselines()[1]);
    QCOMPARE(plot.lastY()[2], plot.baselines()[2] - 30 * unit);
}

void TestTracePlot::montageRowsAndOutOfRangeChannel()
{
    ShownPlot live({"Fp1", "T3", "O1"});
    QVERIFY(live.exposed);
    SignalGraphic& plot = live.plot;
    // The first row shows channel 0 minus channel 1, 30 - 10 = 20 units. The second asks for
    // channel 7 of three and gets zeros, so it stays on its baseline.
    plot.setMontage({MontageChannel("Fp1-T3", 0, 1, 40, 2, 50, 1, 1, 0),
                     MontageChannel("bad", 7, -1, 0, 0, 0, 1, 1, 0)});
    QCOMPARE(plot.visibleChannelNames(), (QStringList{"Fp1-T3", "bad"}));
    QCOMPARE(plot.baselines().size(), 2);
    QVERIFY(live.feed({QList<float>(20, 30), QList<float>(20, 10), QList<float>(20, 0)}));
    QCOMPARE(plot.lastY()[0], plot.baselines()[0] - 20 * plot.pixelsPerUnit());
    QCOMPARE(plot.lastY()[1], plot.baselines()[1]);

    // An empty montage brings the plain channels and their three rows back.
    plot.setMontage({});
    QCOMPARE(plot.visibleChannelNames(), (QStringList{"Fp1", "T3", "O1"}));
    QCOMPARE(plot.baselines().size(), 3);
}

void TestTracePlot::offlineWindowDrawsFromLeftAndRestartsOnNewSecond()
{
    SignalGraphic plot;
    plot.resize(400, 200);
    plot.setOfflineMode(true);
    plot.setChannels({"A"});
    plot.setSamplingRate(100);
    plot.setSpeed(30);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // As many samples as the visible time holds at 100 Hz. Truncation can make this differ from
    // samplesPerWidth(), so the end of the sweep is compared with the smaller of the two.
    const int screen = int(plot.visibleSeconds() * 100);
    plot.setData({QList<float>(screen, 10)}, 0, true);
    QTRY_VERIFY(plot.pendingSamples().raw()[0].isEmpty());
    QCOMPARE(plot.sweepX(), std::min(screen, plot.samplesPerWidth()) * plot.pixelsPerSample());
    QImage traces = plot.traceLayer().toImage();
    const int y = int(plot.baselines()[0] - 10 * plot.pixelsPerUnit());
    QCOMPARE(traces.pixelColor(5, y), plot.channelStyles()[0].color);

    // A new window restarts: the old trace is gone before the new one is drawn.
    QSignalSpy restarted(&plot, &SignalGraphic::visibleSecondsChanged);
    // Half as long and on the other side of the baseline, so neither end of the new trace can
    // cover the old one's height.
    plot.setData({QList<float>(screen / 2, -10)}, 7, false);
    QCOMPARE(plot.startSecond(), 7);
    QTRY_VERIFY(plot.pendingSamples().raw()[0].isEmpty());
    traces = plot.traceLayer().toImage();
    QVERIFY(traces.pixelColor(5, y) != plot.channelStyles()[0].color);
    // The new window does not reach this far right. Old ink here would mean that just the part
    // under the new trace had been cleared.
    QVERIFY(traces.pixelColor(plot.width() - 5, y) != plot.channelStyles()[0].color);
    WidgetGrab::grab(plot, QStringLiteral("traceplot-offline"));
}

void TestTracePlot::offlineWindowAfterAnotherPaintsAsAFreshPlot_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("antialiased");
    QTest::addColumn<bool>("annotated");
    QTest::addColumn<int>("drawMode");
    // Dense windows are merged into columns; sparse ones (a window narrower than its
    // pixels) step from sample to sample.
    QTest::newRow("dense walk") << 400 << 500.0 << "walk" << false << false << 0;
    QTest::newRow("dense walk with marks") << 400 << 500.0 << "walk" << false << true << 0;
    QTest::newRow("sparse walk") << 300 << 20.0 << "walk" << false << true << 0;
    QTest::newRow("antialiased") << 300 << 250.0 << "walk" << true << true << 0;
    QTest::newRow("flat line") << 350 << 500.0 << "flat" << false << false << 0;
    // After two full walks a single sample covers next to nothing, so almost the whole layer has
    // to be cleared and not merely drawn over.
    QTest::newRow("single sample") << 350 << 500.0 << "single" << false << true << 0;
    QTest::newRow("nothing") << 350 << 500.0 << "none" << false << true << 0;
    QTest::newRow("bars") << 300 << 100.0 << "walk" << false << false << 1;
}

// A plot that drew one window and then another shows what a plot that drew only the
// second one shows, in its layer and on the screen: nothing of the first window is left.
void TestTracePlot::offlineWindowAfterAnotherPaintsAsAFreshPlot()
{
    QFETCH(int, width);
    QFETCH(double, rate);
    QFETCH(QString, next);
    QFETCH(bool, antialiased);
    QFETCH(bool, annotated);
    QFETCH(int, drawMode);
    // Both plots go through the same setup with the values of the current row, so a difference in
    // the pictures can come only from what was drawn earlier.
    const auto make = [&](SignalGraphic& plot) {
        plot.resize(width, 240);
        plot.setOfflineMode(true);
        plot.setChannels({"A", "B", "C"});
        plot.setSamplingRate(rate);
        plot.setSpeed(30);
        plot.setYScale(10);
        plot.setAntialiasing(antialiased);
        plot.setDrawMode(drawMode);
        if (annotated)
            plot.setAnnotations({{1200, "first"}, {3400, "second"}, {9100, "third"}});
        plot.show();
        return QTest::qWaitForWindowExposed(&plot);
    };
    const auto draw = [](SignalGraphic& plot, const QList<QList<float>>& window, int second) {
        plot.setData(window, second, true);
        // value(0) gives an empty list if there is no channel, where indexing would be out of
        // range. The result is false when the samples still wait after the time limit.
        return QTest::qWaitFor([&] { return plot.pendingSamples().raw().value(0).isEmpty(); },
                               TestWaitGuardMs);
    };
    SignalGraphic moved;
    QVERIFY(make(moved));
    const int count = int(moved.visibleSeconds() * rate);
    QVERIFY(draw(moved, windowOf("walk", count, 11), 0));
    // The other plot gets no position, so anything this call makes visible must be gone after the
    // later windows too.
    moved.setPosition(1.5);
    QVERIFY(draw(moved, windowOf("walk", count, 21), 2));
    QVERIFY(draw(moved, windowOf(next, count, 31), 3));

    SignalGraphic fresh;
    QVERIFY(make(fresh));
    // The same kind, count, seed and second as the last window of the moved plot; the two windows
    // before it are the one difference.
    QVERIFY(draw(fresh, windowOf(next, count, 31), 3));

    QCOMPARE(moved.traceLayer().toImage(), fresh.traceLayer().toImage());
    // The layer is complete once the samples are drawn, but the screen follows with a later paint,
    // so this comparison is repeated until it holds or times out.
    QTRY_COMPARE(shown(moved), shown(fresh));
}

// The plot's pixels reach the window's backing store at the plot's place in the window,
// over a partial repaint as over a whole one.
void TestTracePlot::windowShowsThePlotWhereItSits()
{
    QWidget window;
    window.resize(420, 300);
    auto* plot = new SignalGraphic(&window);
    // The odd offset makes a mix-up of plot and window coordinates show as shifted pixels.
    plot->setGeometry(37, 21, 330, 240);
    plot->setOfflineMode(true);
    plot->setChannels({"A", "B", "C"});
    plot->setSamplingRate(250);
    plot->setSpeed(30);
    plot->setYScale(10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int count = int(plot->visibleSeconds() * 250);
    // Cuts the plot's rectangle out of the window. Both pictures are turned into RGB32, so alpha
    // values cannot make equal colours differ.
    const auto shownPlot = [&] {
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .copy(plot->geometry())
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto layer = [&] {
        return plot->traceLayer().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Each second is also the seed, so every window has a different trace and leftovers of the one
    // before would show.
    for (int second : {0, 4, 9}) {
        plot->setData(windowOf("walk", count, unsigned(second)), second, true);
        QTRY_VERIFY(plot->pendingSamples().raw().value(0).isEmpty());
        QTRY_COMPARE(shownPlot(), layer());
    }
}

void TestTracePlot::resizeRestartsSweep()
{
    ShownPlot live({"A"});
    QVERIFY(live.exposed);
    SignalGraphic& plot = live.plot;
    QVERIFY(live.feed(block(1, 40, 3)));
    QVERIFY(plot.sweepX() > 0);
    // The spies start after the first block, so signals from showing and setting up the plot are
    // not counted.
    QSignalSpy seconds(&plot, &SignalGraphic::visibleSecondsChanged);
    QSignalSpy resized(&plot, &SignalGraphic::onResized);
    plot.resize(plot.width() + 50, 150);
    QTRY_COMPARE(resized.count(), 1);
    QCOMPARE(plot.sweepX(), 0.0);
    QCOMPARE(seconds.count(), 1);
    // The width in millimetres divided by 25, the speed in mm/s this plot runs at.
    QCOMPARE(seconds[0][0].toDouble(), plot.width() * 10 / plot.pixelsPerCm() / 25);
    QCOMPARE(plot.samplesPerWidth(), int(plot.width() / plot.pixelsPerSample()));
    // The layer is measured in device pixels and the plot in logical ones, hence the ratio.
    QCOMPARE(plot.traceLayer().size(), plot.size() * plot.traceLayer().devicePixelRatio());
}

void TestTracePlot::wheelReportsDeltaAndModifiers()
{
    SignalGraphic plot;
    QSignalSpy spy(&plot, &SignalGraphic::onWheelEvent);
    // The pixel delta is empty and the angle delta is 30 across and 90 down, so the 120 expected
    // below is the sum of both axes.
    QWheelEvent wheel(QPointF(5, 5), plot.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(30, 90),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the spy can be read at once and the plot
    // need not be shown.
    QCoreApplication::sendEvent(&plot, &wheel);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy[0][0].toInt(), 120);
    QCOMPARE(spy[0][1].toBool(), true);
    // Control is the one modifier held, so the second flag stays false.
    QCOMPARE(spy[0][2].toBool(), false);
}

TARVEX_TEST_MAIN(TestTracePlot)
#include "tst_traceplot.moc"
