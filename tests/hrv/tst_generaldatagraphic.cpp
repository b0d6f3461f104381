/*
 * Exercises the strip chart without depending on the screen's resolution: tests fix the scale at
 * 96 dots per inch, attach a generated EDF record through an EDFDataProvider, and compare
 * positions with values worked out from the sample rate. Most checks read computed state, such as
 * the frame that frameFor returns, the scroll bar or the marker map; the last ones look at real
 * output, a PDF, the hover overlay and a grabbed image. Changing the sample rate, the record
 * lengths or the default width shifts many of the expected numbers.
 */
#include "support/TestMain.h"

#include "core/text/TextHelper.h"
#include "files/offline/EDFDataProvider.h"
#include "hrv/graphic/GeneralDataGraphic.h"
#include "support/EcgRecord.h"
#include "support/PdfText.h"
#include "support/WidgetGrab.h"

#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// Samples per second. Markers are keyed by sample number, so the annotations at 2.0 and 5.5 s
// become the keys 200 and 550.
constexpr int Rate = 100;

// Two channels of a known shape: a ramp and a slower sine, in microvolts.
QList<QList<float>> channels(int seconds)
{
    QList<float> ramp;
    QList<float> sine;
    for (int i = 0; i < seconds * Rate; ++i) {
        // The ramp climbs from -100 to 99 and starts again every 200 samples, which is 2 s. The
        // sine swings by 300 and repeats after about 314 samples, so the two channels cannot be
        // mistaken for each other.
        ramp << float((i % 200) - 100);
        sine << float(std::round(300 * std::sin(i / 50.0)));
    }
    return {ramp, sine};
}

} // namespace

// The strip chart of recorded channels: physical scale, scrolling, markers, clicks, the values
// under the cursor and printing to PDF.
class TestGeneralDataGraphic : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Holds 30 s and two markers, three times the 10 s view that most tests use.
    QString longRecord;
    // Holds 5 s and no markers, less than one view, so there is nothing to scroll.
    QString shortRecord;

    // The graphic is handed a raw pointer, so the caller has to keep the returned provider alive
    // for as long as the graphic uses it.
    std::unique_ptr<EDFDataProvider> open(const QString& path)
    {
        auto provider = std::make_unique<EDFDataProvider>(path);
        return provider;
    }

    // A graphic at 96 dots per inch, 10 mm/s: 37.8 pixels per second.
    static void place(GeneralDataGraphic& graph, int width, int height = 216)
    {
        // relayout is called by hand because a hidden widget gets its resize event only when
        // shown. The default height of 216 leaves 200 pixels for the chart above the 16-pixel
        // scroll bar.
        graph.setPhysicalDotsPerInch(96);
        graph.resize(width, height);
        graph.relayout();
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can record an argument only if its type is known to the meta-object system;
        // onMousePressEvent carries this pointer.
        qRegisterMetaType<QMouseEvent*>();
        QVERIFY(dir.isValid());
        longRecord = dir.filePath("long.edf");
        shortRecord = dir.filePath("short.edf");
        QVERIFY(EcgRecord::write(longRecord, channels(30), Rate,
                                 {{2.0, -1, "A"}, {5.5, -1, "B"}}));
        QVERIFY(EcgRecord::write(shortRecord, channels(5), Rate));
    }

    void scaleFollowsThePhysicalResolution()
    {
        GeneralDataGraphic graph;
        // 756 pixels at 37.795 per second show about 20 s. At 25 mm/s a second takes about 94.5
        // pixels, and the same width shows about 8 s.
        place(graph, 756);
        QCOMPARE(graph.dotsPerMm(), 96 / 25.4);
        QVERIFY(std::fabs(graph.pixelsPerSecond() - 37.795) < 0.001);
        QVERIFY(std::fabs(graph.visibleSeconds() - 20.0) < 0.005);
        graph.setMmPerSecond(25);
        graph.relayout();
        QVERIFY(std::fabs(graph.visibleSeconds() - 8.0) < 0.001);

        // Without a fixed resolution the screen's physical one is used.
        GeneralDataGraphic screenScale;
        screenScale.relayout();
        QCOMPARE(screenScale.dotsPerMm(), screenScale.screen()->physicalDotsPerInch() / 25.4);
    }

    void providerBringsMarkersAndScrollRange()
    {
        auto provider = open(longRecord);
        GeneralDataGraphic graph;
        place(graph, 378);
        graph.setProvider(provider.get());
        QCOMPARE(graph.markers().keys(), QList<int>({200, 550}));
        QCOMPARE(graph.markers().value(550).label, QString("B"));
        QCOMPARE(graph.markers().value(200).channel, -1);
        QScrollBar* bar = graph.scrollBar();
        QCOMPARE(bar->objectName(), QString("scrollWithButtons"));
        // The bar counts milliseconds, so one step is one second.
        QCOMPARE(bar->singleStep(), 1000);
        QCOMPARE(bar->pageStep(), int(graph.visibleSeconds() * 1000));
        // The range ends where the last full view begins: 378 pixels show 10.001 s, so the maximum
        // is 30000 - 10001 = 19999.
        QCOMPARE(bar->maximum(), 30000 - bar->pageStep());
        QCOMPARE(bar->geometry(), QRect(0, 216 - 16, 378, 16));

        auto shortProvider = open(shortRecord);
        // A new provider replaces both the markers and the range of the old one. Five seconds fit
        // into the 10 s view, so the maximum drops to 0 and the request to scroll to 1 s has no
        // effect.
        graph.setProvider(shortProvider.get());
        QVERIFY(graph.markers().isEmpty());
        QCOMPARE(bar->maximum(), 0);
        graph.scrollToSeconds(1);
        QCOMPARE(graph.offsetSeconds(), 0.0);
    }

    void scrollsInWholeSeconds()
    {
        auto provider = open(longRecord);
        GeneralDataGraphic graph;
        place(graph, 378); // 10 seconds
        graph.setProvider(provider.get());
        // The fraction is cut off, not rounded: 12.7 becomes 12.
        graph.scrollToSeconds(12.7f);
        QCOMPARE(graph.offsetSeconds(), 12.0);
        QCOMPARE(graph.scrollBar()->value(), 12000);
        // 25 s lies past the last full view. scrollToSeconds ignores such a request and stays at
        // 12, while centerOnSeconds below moves as far as it can.
        graph.scrollToSeconds(25);
        QCOMPARE(graph.offsetSeconds(), 12.0);
        // Half of the 10 s view goes before the centre, so 15 starts at 10. A centre at 1 would
        // start before the record and is held at 0.
        graph.centerOnSeconds(15);
        QCOMPARE(graph.offsetSeconds(), 10.0);
        // Near the end: the last full view, 30 - 10.001 s, in whole seconds.
        graph.centerOnSeconds(28);
        QCOMPARE(graph.offsetSeconds(), 19.0);
        graph.centerOnSeconds(1);
        QCOMPARE(graph.offsetSeconds(), 0.0);
        graph.scrollBar()->setValue(5000);
        QCOMPARE(graph.offsetSeconds(), 5.0);
        // One wheel notch towards the user, -120, moves the view one second forward, from 5 to 6.
        QWheelEvent wheel(QPointF(10, 10), graph.mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&graph, &wheel);
        QCOMPARE(graph.offsetSeconds(), 6.0);
    }

    void frameDrawsSecondsTracesAndMarkers()
    {
        auto provider = open(longRecord);
        GeneralDataGraphic graph;
        place(graph, 378);
        graph.setProvider(provider.get());
        graph.setPaperGrid(true);
        graph.scrollToSeconds(2);
        // The argument is the marker's position in sample order, not its key: 1 stands for "B" at
        // sample 550.
        graph.setSelectedMarker(1);
        const auto frame = graph.frameFor(378, 200);
        QVERIFY(frame.drawable);
        QCOMPARE(frame.rowHeight, 100);
        QCOMPARE(frame.half, 50);
        const double pps = graph.pixelsPerSecond();
        QCOMPARE(frame.pixelsPerSample, pps / Rate);
        QCOMPARE(frame.secondX.size(), 11);
        QCOMPARE(frame.secondX[3], int(3 * pps));
        QCOMPARE(frame.secondLabels[3], TextHelper::TimeToText(5, false));
        // Major grid lines are 10 mm apart and minor ones lie halfway between them.
        QCOMPARE(frame.gridStep, 10 * graph.dotsPerMm());
        QCOMPARE(frame.paperMajorX[2], int(2 * frame.gridStep));
        QCOMPARE(frame.paperMinorX[0], int(frame.gridStep / 2));
        QCOMPARE(frame.channelNames.size(), 2);

        // The samples of seconds 2 to 12, the part in view at this offset.
        const QList<float> samples = provider->getSingleChannelDataSamples(1, 200, 1200);
        QCOMPARE(frame.traces.size(), 2);
        QCOMPARE(frame.traces[1].size(), samples.size());
        // Pixels per microvolt. The product is subtracted from 150, the zero line of the second
        // row, because y grows downwards on the screen.
        const double k = graph.dotsPerMm() * graph.mmPerMicrovolt();
        for (int j : {0, 17, 640})
            QCOMPARE(frame.traces[1][j], QPointF(j * frame.pixelsPerSample, 150 - k * samples[j]));

        // Both markers lie in 2..12 s; the second is the selected one.
        QCOMPARE(frame.markerLines.size(), 2);
        // "A" lies exactly at the left edge, 200 - 200 = 0 samples, and still counts as visible.
        // "B" is 350 samples further on.
        QCOMPARE(frame.markerLines[0].x, 0);
        QVERIFY(!frame.markerLines[0].selected);
        QCOMPARE(frame.markerLines[1].x, int(350 * frame.pixelsPerSample));
        QVERIFY(frame.markerLines[1].selected);
        QCOMPARE(frame.markerLines[1].label, QString("B"));

        graph.setPaperGrid(false);
        QVERIFY(graph.frameFor(378, 200).paperMajorX.isEmpty());
        // A graphic without a provider still returns a frame, marked as not drawable.
        QVERIFY(!GeneralDataGraphic().frameFor(378, 200).drawable);
    }

    void clicksSelectNearMarkers()
    {
        auto provider = open(longRecord);
        GeneralDataGraphic graph;
        place(graph, 378);
        graph.setProvider(provider.get());
        graph.show();
        QSignalSpy selected(&graph, &GeneralDataGraphic::markerSelected);
        QSignalSpy pressed(&graph, &GeneralDataGraphic::onMousePressEvent);
        // With the view at the start, sample 550 lies at int(207.87) = 207.
        const int x = graph.markerX(550);
        QCOMPARE(x, int(550 * graph.pixelsPerSecond() / Rate));
        // Two pixels beside the line are close enough. The signal carries the marker's position in
        // the list, 1.
        QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(x + 2, 50));
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.last().first().toInt(), 1);
        QCOMPARE(pressed.size(), 1);
        // The same marker again changes nothing.
        QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(x - 1, 50));
        QCOMPARE(selected.size(), 1);
        // Forty pixels away no marker is near, so the click clears the selection and reports -1.
        // The press signal comes for each click, whether or not the selection changes.
        QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(x + 40, 50));
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected.last().first().toInt(), -1);
        QCOMPARE(pressed.size(), 3);
        QCOMPARE(graph.selectedMarker(), -1);

        // A position outside the list means no marker. That is already the state, so no signal
        // follows.
        graph.setSelectedMarker(5);
        QCOMPARE(graph.selectedMarker(), -1);
        QCOMPARE(selected.size(), 2);
        graph.setSelectedMarker(0);
        QCOMPARE(selected.size(), 3);
    }

    void valuesUnderTheCursor()
    {
        auto provider = open(longRecord);
        GeneralDataGraphic graph;
        place(graph, 378);
        graph.setProvider(provider.get());
        graph.scrollToSeconds(5);
        qint64 sample = 0;
        double seconds = 0;
        QList<float> values;
        QMap<int, GraphMarker> near;
        // The added pixel makes up for the cut fraction: 18.9 becomes 19, which is 5.503 s and
        // sample 550, right on "B". Pixel 18 would give sample 547.
        const int x = int(0.5 * graph.pixelsPerSecond()) + 1;
        graph.valuesAt(x, sample, seconds, values, near, 4);
        QCOMPARE(seconds, x / graph.pixelsPerSecond() + 5);
        QCOMPARE(sample, qint64(Rate * seconds));
        QCOMPARE(values.size(), 2);
        // The end of the sample range is exclusive, so this reads exactly one sample.
        QCOMPARE(values[0], provider->getSingleChannelDataSamples(0, unsigned(sample),
                                                                 int(sample + 1)).first());
        QCOMPARE(near.keys(), QList<int>({550}));

        // Milliseconds are rounded to the nearest sample: 1234 ms is 123.4 and goes to 123, 1235
        // ms is 123.5 and goes to 124.
        graph.addMarkerMs(-1, 1234, "R", false);
        QVERIFY(graph.markers().contains(123));
        graph.addMarkerMs(-1, 1235, "R", false);
        QVERIFY(graph.markers().contains(124));
        graph.clearMarkers();
        QVERIFY(graph.markers().isEmpty());

        GeneralDataGraphic empty;
        empty.addMarker(-1, 10, "R", true);
        QVERIFY(empty.markers().isEmpty());
        // The variables still hold the results of the earlier call, so this also shows that
        // valuesAt resets them when there is no record: the sample becomes -1 and the list is
        // emptied.
        empty.valuesAt(10, sample, seconds, values, near, 4);
        QCOMPARE(sample, qint64(-1));
        QVERIFY(values.isEmpty());
        QCOMPARE(empty.markerX(10), -1);
    }

    void printsEveryPageOfTheRecord_data()
    {
        QTest::addColumn<bool>("shortOne");
        QTest::addColumn<int>("pages");
        // Landscape A4 less 20 mm margins: 257 mm, 26 whole seconds a page at 10 mm/s.
        QTest::newRow("30 s") << false << 2;
        QTest::newRow("5 s") << true << 1;
    }

    void printsEveryPageOfTheRecord()
    {
        QFETCH(bool, shortOne);
        auto provider = open(shortOne ? shortRecord : longRecord);
        GeneralDataGraphic graph;
        place(graph, 378);
        graph.setProvider(provider.get());
        // Moves the long record away from its start, so that printing from the first second and
        // restoring the view can be told apart. The short record cannot scroll and stays at 0.
        graph.scrollToSeconds(3);
        const auto screenPens = graph.pens();

        const QString pdf = dir.filePath(QString("signal-%1.pdf").arg(shortOne));
        QPrinter printer(QPrinter::PrinterResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Differs from the 96 dots per inch of the screen scale, so printing has to switch the
        // scale and put it back afterwards.
        printer.setResolution(300);
        // The printer gets no margins here, so the 20 mm counted in the page width do not come
        // from these settings.
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QVERIFY(graph.printTo(&printer));
        QTEST(PdfText::pages(pdf), "pages");
        const QString text = PdfText::text(pdf);
        QVERIFY2(text.contains(QString::fromUtf8("1.00мкВ/мм")), qPrintable(text));
        // Present for both records, as even the short one reaches 4 s; 00:27 can stand only on the
        // long record's second page.
        QVERIFY(text.contains("00:04"));
        if (!shortOne)
            QVERIFY(PdfText::text(pdf, 2).contains("00:27"));

        // The screen keeps its scale, place and colours.
        QCOMPARE(graph.offsetSeconds(), shortOne ? 0.0 : 3.0);
        QCOMPARE(graph.dotsPerMm(), 96 / 25.4);
        QCOMPARE(graph.pens().trace.color(), screenPens.trace.color());
    }

    void nothingToPrintWithoutARecord()
    {
        GeneralDataGraphic graph;
        QPrinter printer(QPrinter::PrinterResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = dir.filePath("none.pdf");
        printer.setOutputFileName(pdf);
        // Refused before any painting starts, since painting on the printer would create the file.
        QVERIFY(!graph.printTo(&printer));
        QVERIFY(!QFile::exists(pdf));
    }

    void hoverLineFollowsTheCursorWhileItIsOver()
    {
        auto provider = open(longRecord);
        GeneralDataGraphic graph;
        place(graph, 378);
        graph.setProvider(provider.get());
        graph.show();
        // Placed before the enter event, because the overlay is drawn from the cursor's real
        // position.
        QCursor::setPos(graph.mapToGlobal(QPoint(100, 60)));
        QList<QPoint> hints;
        connect(&graph, &GeneralDataGraphic::hoverDraw, &graph,
                [&hints](QPainter& painter, int x, int y) {
                    QVERIFY(painter.isActive());
                    hints << QPoint(x, y);
                });
        // The hover timer runs from the mouse's entering to its leaving.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&graph, &enter);
        QTRY_VERIFY(!hints.isEmpty());
        // Read back instead of assuming (100, 60), so the checks use the position the platform
        // really gave the cursor. The line stands one pixel to its left.
        const QPoint cursor = graph.mapFromGlobal(QCursor::pos());
        QCOMPARE(hints.first(), QPoint(cursor.x() - 1, cursor.y()));
        const QImage overlay = graph.hoverOverlay()->pixmap().toImage();
        QCOMPARE(overlay.size(), graph.size());
        // Height 10 is far from the cursor's, so the line has to span the chart. Five pixels to
        // the right of the cursor the overlay must be fully transparent and let the traces show
        // through.
        QCOMPARE(overlay.pixelColor(cursor.x() - 1, 10), QColor("#999999"));
        QCOMPARE(overlay.pixelColor(cursor.x() + 5, 10).alpha(), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&graph, &leave);
        // Checked without running the event loop, so the leave event has to clear the overlay at
        // once.
        QVERIFY(graph.hoverOverlay()->pixmap().isNull());
    }

    void drawsTheRecordOnScreen()
    {
        auto provider = open(longRecord);
        GeneralDataGraphic graph;
        place(graph, 378);
        graph.setProvider(provider.get());
        const QImage image = WidgetGrab::grab(graph, "generaldatagraphic");
        // The searched area ends above the scroll bar, so the colour has to come from the chart
        // itself.
        QVERIFY(WidgetGrab::containsColor(image, QRect(0, 0, 378, 200), QColor("#115599"), 60));
    }
};

TARVEX_TEST_MAIN(TestGeneralDataGraphic)
#include "tst_generaldatagraphic.moc"
