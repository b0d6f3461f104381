/*
 * Checks the texts, rulers and marks laid over a signal plot. Static helpers are called directly
 * with chosen scales and font metrics, so their results can be worked out by hand. The other tests
 * show a plot through ShownPlot, send it mouse events, samples or positions, and then look for
 * known colours in its overlay, trace and label layers or at the values it reports. Part of the
 * drawing is deferred, so the tests poll for a change that should come and wait a fixed time where
 * nothing should change.
 */
#include "core/text/TextHelper.h"
#include "display/plot/PlotOverlay.h"
#include "display/plot/SignalGraphic.h"
#include "support/ShownPlot.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>

namespace {

// Puts the separator TextHelper reports in place of each point, so that "1.50 mV" is expected as
// "1,50 mV" where that separator is a comma.
QString decimal(QString text)
{
    return text.replace(QLatin1Char('.'), TextHelper::numDecimalSeparator());
}

const QColor RulerColor(0xFF, 0x33, 0x00);
const QColor AnnotationColor(0xCC, 0x33, 0x00);

// The application font in bold at 14 pixels. rulerReadingsAndBox hands these metrics to
// PlotOverlay::ruler and computes the expected box from them too, so the check holds whatever font
// the machine has.
QFontMetrics rulerMetrics()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    return QFontMetrics(font);
}

bool hasColor(const QPixmap& layer, const QColor& color)
{
    const QImage image = layer.toImage();
    return WidgetGrab::containsColor(image, image.rect(), color);
}

// A move has no button that caused it, so by Qt's convention button() is NoButton and the held
// ones are in buttons. sendEvent delivers at once and does not take ownership, so the event can
// live on the stack.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Counts the mouse moves that reach it from its children.
class MoveCountingParent : public QWidget
{
public:
    int moves = 0;

protected:
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

} // namespace

class TestPlotOverlay : public QObject
{
    Q_OBJECT
private slots:
    void amplitudeText_data();
    void amplitudeText();
    void durationText_data();
    void durationText();
    void rulerReadingsAndBox_data();
    void rulerReadingsAndBox();
    void draggingDrawsRulerUntilNextRedraw();
    void clickWithoutDragLeavesOverlayEmpty();
    void mouseMovesReachTheParent();
    void liveAnnotationsStackDownwards();
    void offlineMarksWithinWindow();
    void offlineMarksKeepClearOfLabels();
    void offlineMarksLeaveEveryTextReadable_data();
    void offlineMarksLeaveEveryTextReadable();
    void offlineAnnotationsDrawnWithData();
    void positionLine();
};

void TestPlotOverlay::amplitudeText_data()
{
    QTest::addColumn<int>("microvolts");
    QTest::addColumn<QString>("text");
    QTest::newRow("microvolts") << 250 << "250 uV";
    QTest::newRow("negative") << -250 << "-250 uV";
    QTest::newRow("just below a millivolt") << 999 << "999 uV";
    QTest::newRow("millivolts") << 1500 << decimal("1.50 mV");
    // The size decides the unit, not the sign. -12345 uV is -12.345 mV and reads -12.35: the
    // second decimal is rounded, not cut.
    QTest::newRow("negative millivolts") << -12345 << decimal("-12.35 mV");
}

void TestPlotOverlay::amplitudeText()
{
    QFETCH(int, microvolts);
    QTEST(SignalGraphic::amplitudeText(microvolts), "text");
}

void TestPlotOverlay::durationText_data()
{
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("milliseconds") << 250 << "250 ms";
    QTest::newRow("one second still in ms") << 1000 << "1000 ms";
    QTest::newRow("seconds") << 1500 << decimal("1.50s");
    // Exactly 1000 ms keeps its unit and exactly 60000 ms still reads in seconds, so both changes
    // come above the round value. 125000 ms is 2 whole minutes with 5 s left.
    QTest::newRow("a minute in seconds") << 60000 << decimal("60.00s");
    QTest::newRow("minutes") << 125000 << "2m5s";
}

void TestPlotOverlay::durationText()
{
    QFETCH(int, milliseconds);
    QTEST(SignalGraphic::durationText(milliseconds), "text");
}

void TestPlotOverlay::rulerReadingsAndBox_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("current");
    QTest::addColumn<QString>("text");
    // Where the box goes: 0 none, 1 above the upper end, 2 left of the lower end,
    // 3 right of the upper point (no room on the left), 4 right of the lower end.
    QTest::addColumn<int>("placement");
    // 2 px per unit, 4 px per mm, 0.5 px per sample at 250 Hz.
    QTest::newRow("click") << QPoint(100, 100) << QPoint(102, 98) << QString() << 0;
    // 50 px across are 50 / 0.5 = 100 samples, and at 250 Hz that is 400 ms. The 1 px downwards is
    // within the 2 px tolerance and gives no amplitude.
    QTest::newRow("right, slightly down: duration") << QPoint(100, 100) << QPoint(150, 101)
                                                    << "400 ms" << 4;
    // 60 px up are 60 / 2 = 30 uV and 60 / 4 = 15 mm; at 2 per mm that is 30 dps, at 10 per mm 150
    // m-g.
    QTest::newRow("up: amplitude and units") << QPoint(100, 100) << QPoint(100, 40)
                                             << "30 uV; 30 dps; 150 m-g" << 1;
    QTest::newRow("left and down") << QPoint(600, 100) << QPoint(500, 150)
                                   << "25 uV; 25 dps; 125 m-g; 800 ms" << 2;
    // The left end is at x 5, so a box to its left would start at 5 - w, outside the plot. It goes
    // to the right of the press at x 30 instead.
    QTest::newRow("left and down at the edge") << QPoint(30, 100) << QPoint(5, 150)
                                               << "25 uV; 25 dps; 125 m-g; 200 ms" << 3;
}

void TestPlotOverlay::rulerReadingsAndBox()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, current);
    QFETCH(QString, text);
    QFETCH(int, placement);
    PlotOverlay::RulerScales scales;
    scales.pixelsPerUnit = 2;
    scales.pixelsPerMm = 4;
    scales.pixelsPerSample = 0.5;
    scales.samplingRate = 250;
    // QMap iterates in key order, so dps is read out before m-g although it is given second; the
    // expected texts rely on this.
    const QMap<QString, double> units{{QStringLiteral("m-g"), 10}, {QStringLiteral("dps"), 2}};
    const QFontMetrics metrics = rulerMetrics();
    const PlotOverlay::Ruler ruler = PlotOverlay::ruler(press, current, scales, units, metrics);
    QCOMPARE(ruler.text, text);
    // Each axis is judged alone and counts only beyond 2 px. The vertical line stands at the press
    // and the horizontal one runs at the current height, so the two meet at (press.x, current.y).
    const int dx = std::abs(current.x() - press.x());
    const int dy = std::abs(current.y() - press.y());
    QCOMPARE(ruler.hasVertical, dy > 2);
    QCOMPARE(ruler.hasHorizontal, dx > 2);
    if (ruler.hasVertical)
        QCOMPARE(ruler.vertical, QLine(press.x(), press.y(), press.x(), current.y()));
    if (ruler.hasHorizontal)
        QCOMPARE(ruler.horizontal, QLine(press.x(), current.y(), current.x(), current.y()));
    if (placement == 0)
        return;
    const int w = metrics.horizontalAdvance(text) + 4;
    const int h = metrics.height() + 2;
    QCOMPARE(ruler.box.size(), QSize(w, h));
    const int minX = std::min(press.x(), current.x());
    const int maxX = std::max(press.x(), current.x());
    const int minY = std::min(press.y(), current.y());
    const int maxY = std::max(press.y(), current.y());
    // Indexed by placement. For 1, a drag from (100, 100) to (100, 40) puts the box at x 100 with
    // its foot at y 40. Entry 0 is a filler, since that case has already returned.
    const QPoint expected[] = {{}, {minX, minY - h}, {minX - w, maxY - h}, {maxX, minY},
                               {maxX, maxY - h}};
    QCOMPARE(ruler.box.topLeft(), expected[placement]);
}

void TestPlotOverlay::draggingDrawsRulerUntilNextRedraw()
{
    ShownPlot shown({"A"});
    QVERIFY(shown.exposed);
    SignalGraphic& plot = shown.plot;
    plot.setMeasureUnits({{QStringLiteral("dps"), 2}});
    sendMouse(&plot, QEvent::MouseButtonPress, QPoint(100, 150), Qt::LeftButton);
    sendMouse(&plot, QEvent::MouseMove, QPoint(180, 60), Qt::LeftButton);
    QTRY_VERIFY(hasColor(plot.overlayLayer(), RulerColor));
    QTRY_VERIFY(WidgetGrab::containsColor(WidgetGrab::grab(plot), QRect(100, 60, 1, 90), RulerColor));
    WidgetGrab::grab(plot, QStringLiteral("plotoverlay-ruler"));

    // Releasing keeps the last ruler; the next background redraw takes it away.
    sendMouse(&plot, QEvent::MouseButtonRelease, QPoint(180, 60), Qt::NoButton);
    // Gives deferred drawing time to run; without the wait, a ruler wiped shortly after the
    // release would go unnoticed.
    QTest::qWait(60);
    QVERIFY(hasColor(plot.overlayLayer(), RulerColor));
    plot.redrawBackground();
    QTRY_VERIFY(!hasColor(plot.overlayLayer(), RulerColor));
    QTRY_VERIFY(!WidgetGrab::containsColor(WidgetGrab::grab(plot), plot.rect(), RulerColor));
}

void TestPlotOverlay::clickWithoutDragLeavesOverlayEmpty()
{
    ShownPlot shown({"A"}, QSize(400, 200), true);
    QVERIFY(shown.exposed);
    SignalGraphic& plot = shown.plot;
    sendMouse(&plot, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    sendMouse(&plot, QEvent::MouseMove, QPoint(102, 102), Qt::LeftButton);
    // An absence cannot be polled for: QTRY_VERIFY would pass at its first look, before any
    // deferred drawing had run.
    QTest::qWait(80);
    QVERIFY(!hasColor(plot.overlayLayer(), RulerColor));
}

void TestPlotOverlay::mouseMovesReachTheParent()
{
    // Declared before the plot so that it is destroyed after it: a QWidget deletes the children it
    // still has, and the plot belongs to shown.
    MoveCountingParent parent;
    ShownPlot shown({"A"}, QSize(400, 200), false, &parent);
    QVERIFY(shown.exposed);
    sendMouse(&shown.plot, QEvent::MouseMove, QPoint(10, 10), Qt::LeftButton);
    QCOMPARE(parent.moves, 1);
}

void TestPlotOverlay::liveAnnotationsStackDownwards()
{
    ShownPlot shown({"A"});
    QVERIFY(shown.exposed);
    SignalGraphic& plot = shown.plot;
    plot.addData({QList<float>(100, 0)});
    // Waits until the samples are drawn. The marks below are placed from sweepX, and a sweep that
    // still moved would spoil the comparison.
    QTRY_VERIFY(plot.pendingSamples().raw()[0].isEmpty());
    const QFontMetrics metrics(QGuiApplication::font());
    const int h = metrics.height();
    for (const char* text : {"one", "two", "three"})
        plot.drawAnnotation(QString::fromLatin1(text));
    const QList<QRect> boxes = plot.annotationRects();
    QCOMPARE(boxes.size(), 3);
    // The sweep stands still, so the texts would cover each other at one height; each takes the
    // next line instead. With a font height of 16 the tops are 5, 21 and 37.
    QCOMPARE(boxes[0].y(), 5);
    QCOMPARE(boxes[1].y(), 5 + h);
    QCOMPARE(boxes[2].y(), 5 + 2 * h);
    // The text ends 4 px before the sweep and the line stands 2 px before it: with the sweep at
    // 40, at 36 and 38. QRect::right() is the last pixel inside the box, hence the + 1.
    const int right = int(plot.sweepX()) - 4;
    QCOMPARE(boxes[2].right() + 1, right);
    // The mark is in the trace layer and reaches the screen.
    const int lineX = int(plot.sweepX() - 2);
    QVERIFY(WidgetGrab::containsColor(plot.traceLayer().toImage(), QRect(lineX, 100, 1, 1),
                                      AnnotationColor));
    QTRY_VERIFY(WidgetGrab::containsColor(WidgetGrab::grab(plot), QRect(lineX, 100, 1, 1),
                                          AnnotationColor));
    // The kept boxes go with the old sweep; otherwise the first text of the new one would still be
    // stacked below them.
    plot.restartSweep();
    QVERIFY(plot.annotationRects().isEmpty());
}

void TestPlotOverlay::offlineMarksWithinWindow()
{
    const QFontMetrics metrics(QGuiApplication::font());
    // Both ends belong to the window from 1000 to 5000: these two are kept, while 999 and 5001 are
    // dropped.
    const QMap<qint64, QString> annotations{
        {999, "before"}, {1000, "first"}, {1010, "close"}, {5000, "last"}, {5001, "after"}};
    QList<PlotOverlay::AnnotationMark> marks;
    PlotOverlay::offlineMarks(annotations, 1000, 5000, 0.1, metrics, marks);
    QCOMPARE(marks.size(), 3);
    QCOMPARE(marks[0].text, QStringLiteral("first"));
    // x is (time - start) * 0.1, so 1000 gives 0, 1010 gives 1 and 5000 gives 400. The line stands
    // 2 px left of that, which puts the first one at -2.
    QCOMPARE(marks[0].box.topLeft(), QPoint(0, 5));
    QCOMPARE(marks[0].lineX, -2);
    // One pixel later, the text would cover the first one: it moves down a line.
    QCOMPARE(marks[1].box.topLeft(), QPoint(1, 5 + metrics.height()));
    QCOMPARE(marks[2].text, QStringLiteral("last"));
    QCOMPARE(marks[2].box.topLeft(), QPoint(400, 5));
    QCOMPARE(marks[2].lineX, 398);
}

// A text under a label moves down below it; where labels leave no room in any row, no text
// is drawn over them: each keeps its line and its whole text for its tip.
void TestPlotOverlay::offlineMarksKeepClearOfLabels()
{
    const QFontMetrics metrics(QGuiApplication::font());
    const QMap<qint64, QString> annotations{
        {0, "start"}, {3000, "under the title"}, {3010, "next"}, {4500, "beside"}};
    // Covers x 250 to 399 and y 0 to 29. The marks at 3000 and 3010 start at x 300 and 301, under
    // it; the other two start at 0 and 450, clear of it on the left and right.
    const QRect title(250, 0, 150, 30);
    QList<PlotOverlay::AnnotationMark> marks;
    PlotOverlay::offlineMarks(annotations, 0, 5000, 0.1, metrics, marks, {title}, 200);
    QCOMPARE(marks.size(), 4);
    QCOMPARE(marks[0].box.topLeft(), QPoint(0, 5));
    for (const PlotOverlay::AnnotationMark& mark : std::as_const(marks))
        QVERIFY2(!mark.box.intersects(title), qPrintable(mark.text));
    QVERIFY(marks[1].box.top() >= title.bottom());
    QVERIFY(marks[2].box.top() >= marks[1].box.bottom());
    // Only the text gives way to the title. The line stays at its time, 300 - 2.
    QCOMPARE(marks[1].lineX, 298);

    // A label as wide and tall as the plot leaves no room at all.
    PlotOverlay::offlineMarks(annotations, 0, 5000, 0.1, metrics, marks, {QRect(0, 0, 500, 200)},
                              200, 500);
    // The list is reused and again holds 4 marks, not 8: offlineMarks replaces what was in it.
    QCOMPARE(marks.size(), 4);
    for (const PlotOverlay::AnnotationMark& mark : std::as_const(marks)) {
        QVERIFY(mark.box.isNull() && mark.text.isEmpty());
        QVERIFY(annotations.values().contains(mark.whole));
    }
}

using Annotations = QMap<qint64, QString>;

void TestPlotOverlay::offlineMarksLeaveEveryTextReadable_data()
{
    QTest::addColumn<Annotations>("annotations");
    QTest::addColumn<QList<QRect>>("labels");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("bottom");
    const QString longText = QStringLiteral("Right edge: long annotation near the end");
    QTest::newRow("marks 10 ms apart")
        << Annotations{{1000, "A1"}, {1010, "A2"}, {1020, "A3"}, {1030, "A4"}} << QList<QRect>{}
        << 500 << 200;
    QTest::newRow("a line under the device name")
        << Annotations{{500, "Eyes closed"}} << QList<QRect>{QRect(0, 0, 120, 20)} << 500 << 200;
    QTest::newRow("a long text at the right edge") << Annotations{{4900, longText}}
                                                   << QList<QRect>{} << 500 << 200;
    // The marks stand at x 480, 481 and 499 with the edge at 500, so their texts cannot simply
    // start at them.
    QTest::newRow("close marks at the right edge")
        << Annotations{{4800, longText}, {4810, "A2"}, {4990, "end"}} << QList<QRect>{} << 500
        << 200;
    QTest::newRow("a text wider than the plot")
        << Annotations{{200, longText + longText}} << QList<QRect>{} << 200 << 200;
    // With INT_MAX as the bottom, adding a line height to it would overflow an int, and trying
    // each row down to it would take very long.
    QTest::newRow("a text wider than a plot of any height")
        << Annotations{{200, longText + longText}} << QList<QRect>{} << 200 << INT_MAX;
    // Texts a pixel apart read as one ("Blink #27" and "0" as "Blink #270") without a gap.
    QTest::newRow("a short text just after a long one")
        << Annotations{{1000, "Blink #27"}, {1200, "0"}, {1300, "Blink #28"}} << QList<QRect>{}
        << 500 << 200;
    // A column of names from the top to the foot: texts of marks under them go beside the
    // names, not over them nor out of the plot.
    QList<QRect> names;
    // Ten names of 40 x 14 px with 6 px between them. The marks at x 0, 10, 20 and 30 all fall
    // within their width.
    for (int y = 0; y < 200; y += 20)
        names << QRect(0, y, 40, 14);
    QTest::newRow("marks under a column of names")
        << Annotations{{0, "Eyes closed"}, {100, "Blink"}, {200, "0"}, {300, "Light on"}}
        << names << 500 << 200;
    QTest::newRow("marks under names in a plot too narrow for their texts")
        << Annotations{{0, "Eyes closed for a long while"}, {100, "Blink"}, {300, "Light on"}}
        << names << 120 << 200;
}

// Every mark has its text inside the plot, whole or shortened with its whole text kept, over
// no label and a gap apart from the other texts, and no line crosses a text or a label.
void TestPlotOverlay::offlineMarksLeaveEveryTextReadable()
{
    // The alias is needed here: the comma in QMap<qint64, QString> would split the arguments of
    // the macro.
    QFETCH(Annotations, annotations);
    QFETCH(QList<QRect>, labels);
    QFETCH(int, right);
    QFETCH(int, bottom);
    const QFontMetrics metrics(QGuiApplication::font());
    QList<PlotOverlay::AnnotationMark> marks;
    PlotOverlay::offlineMarks(annotations, 0, 5000, 0.1, metrics, marks, labels, bottom, right);
    QCOMPARE(marks.size(), annotations.size());
    // Starts with the labels and gains each box once it is checked. sliced(labels.size())
    // therefore gives the texts of earlier marks only, and each pair is compared once.
    QList<QRect> texts = labels;
    const int gap = PlotOverlay::annotationGap(metrics);
    for (const PlotOverlay::AnnotationMark& mark : std::as_const(marks)) {
        QVERIFY2(!mark.text.isEmpty() && !mark.box.isNull(), qPrintable(mark.whole));
        for (const QRect& label : std::as_const(labels))
            QVERIFY2(!mark.box.intersects(label), qPrintable(mark.text));
        for (const QRect& text : texts.sliced(labels.size()))
            QVERIFY2(!mark.box.adjusted(-gap, 0, gap, 0).intersects(text), qPrintable(mark.text));
        texts << mark.box;
        // QRect::right() is the last pixel inside the box, so a text may end exactly at the edge:
        // with right at 500 the last pixel allowed is 499.
        QVERIFY2(mark.box.left() >= 0 && mark.box.right() < right, qPrintable(mark.text));
        QVERIFY2(metrics.horizontalAdvance(mark.text) <= mark.box.width(), qPrintable(mark.text));
        // An empty whole means that the text was not shortened and is itself the whole.
        const QString whole = mark.whole.isEmpty() ? mark.text : mark.whole;
        QVERIFY(annotations.values().contains(whole));
        if (!mark.whole.isEmpty())
            QVERIFY(mark.text.endsWith(QChar(0x2026)));
    }
    // Needs a second pass, since a line may cross the text of a later mark; by now texts holds the
    // labels and the boxes of all marks.
    for (const PlotOverlay::AnnotationMark& mark : std::as_const(marks)) {
        QVERIFY(!mark.lineParts.isEmpty());
        for (const QLine& part : mark.lineParts) {
            // The pen is two pixels wide.
            const QRect stroke(part.x1() - 1, part.y1(), 3, part.y2() - part.y1() + 1);
            // The stroke is taken 3 px wide, from x1 - 1 to x1 + 1, to cover either side on which
            // a 2 px pen can fall. The + 1 in its height counts both end points.
            for (const QRect& text : std::as_const(texts))
                QVERIFY2(!stroke.intersects(text),
                         qPrintable(QStringLiteral("the line of \"%1\" crosses a text")
                                        .arg(mark.text)));
        }
    }
}

void TestPlotOverlay::offlineAnnotationsDrawnWithData()
{
    ShownPlot shown({"A"}, QSize(400, 200), true);
    QVERIFY(shown.exposed);
    SignalGraphic& plot = shown.plot;
    plot.setAnnotations({{1000, QStringLiteral("stimulus")}});
    plot.setData({QList<float>(100, 0)}, 0, true);
    QTRY_VERIFY(plot.pendingSamples().raw()[0].isEmpty());
    // The mark is 1.0 s from the start. With 40 px per cm a second takes 40 * 25 / 10 = 100 px,
    // and the line stands 2 px before it, at 98.
    const int lineX = int(plot.pixelsPerCm() * 25 / 10 * 1.0 - 2);
    QVERIFY(WidgetGrab::containsColor(plot.traceLayer().toImage(), QRect(lineX, 150, 1, 1),
                                      AnnotationColor));
    WidgetGrab::grab(plot, QStringLiteral("plotoverlay-offline-annotation"));
}

void TestPlotOverlay::positionLine()
{
    ShownPlot shown({"A"}, QSize(400, 200), true);
    QVERIFY(shown.exposed);
    SignalGraphic& plot = shown.plot;
    plot.setTransparent(true);
    // setPosition returns the position it replaces, not the new one: setting 2 after 0 gives 0. A
    // negative position is held at 0.
    QCOMPARE(plot.setPosition(-3), 0.0);
    QCOMPARE(plot.position(), 0.0);
    QCOMPARE(plot.setPosition(2), 0.0);
    QCOMPARE(plot.position(), 2.0);
    const int x = int(2 * 250 * plot.pixelsPerSample());
    const QColor cursor = ChannelStyle::CursorColor();
    QVERIFY(WidgetGrab::containsColor(plot.labelLayer().toImage(), QRect(x, 50, 1, 1), cursor));
    // A transparent plot shows its label layer at once.
    QTRY_VERIFY(WidgetGrab::containsColor(WidgetGrab::render(plot), QRect(x, 50, 1, 1), cursor));
    // The same position again draws nothing and returns the current one.
    QCOMPARE(plot.setPosition(2), 2.0);
    // Moving on returns the old 2 and also has to wipe the line drawn there, or a trail of lines
    // would stay behind.
    QCOMPARE(plot.setPosition(3), 2.0);
    QVERIFY(!WidgetGrab::containsColor(plot.labelLayer().toImage(), QRect(x, 50, 1, 1), cursor));

    // A live plot keeps the position without a line.
    ShownPlot live({"A"});
    QVERIFY(live.exposed);
    live.plot.setPosition(1);
    QCOMPARE(live.plot.position(), 1.0);
    QVERIFY(!hasColor(live.plot.labelLayer(), cursor));
}

TARVEX_TEST_MAIN(TestPlotOverlay)
#include "tst_plotoverlay.moc"
