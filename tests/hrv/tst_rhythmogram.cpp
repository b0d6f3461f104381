/*
 * Builds small experiments from lists of RR intervals, hands them to a RhythmogrammWidget and
 * compares what it works out with numbers known in advance. Most checks go through layoutFor(),
 * which returns bars, ticks and scroll figures for a given size, font height and offset, so they
 * need no visible window. Tests of scrolling and clicks show and render the widget first. The
 * experiment stays owned by the test, and the view receives a plain pointer through setData().
 */
#include "support/TestMain.h"

#include "core/text/TextHelper.h"
#include "hrv/views/RhythmogrammWidget.h"
#include "support/HrvExperiment.h"
#include "support/WidgetGrab.h"

#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using Kind = RhythmogrammWidget::BarKind;

// The intervalogram: bar geometry and scrolling, artefacts and the statistics window, modes,
// clicks and tool tips.
class TestRhythmogram : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Numbers the record files, so that two experiments of one test, as in emptyAndZeroIntervals,
    // do not share a path.
    int records = 0;

    // The counter goes up before use, so the first file is r1.edf. The dimension decides the unit
    // of displayRR(): in BPM an 800 ms interval shows as 60000 / 800 = 75.
    std::unique_ptr<Experiment> make(const QList<int>& intervals,
                                     SorvikaCommon::DimensionRR dimension = SorvikaCommon::BPM)
    {
        return HrvExperiment::make(dir.filePath(QString("r%1.edf").arg(++records)), intervals,
                                   dimension);
    }

    // The font differs between platforms, so tests ask the view for its height instead of fixing a
    // number.
    static double fontHeight(const RhythmogrammWidget& view)
    {
        return view.fontMetrics().height();
    }

    // 10 intervals, an artefact, 5, an artefact, 3.
    static QList<int> withArtefacts()
    {
        // Counted from 0, the artefacts stand at 10 and 16 of 20 intervals, which leaves 18
        // accepted ones. Tests below depend on these positions.
        QList<int> values = QList<int>(10, 800) << 2000 << QList<int>(5, 800) << 300
                                                << QList<int>(3, 800);
        return values;
    }

private slots:
    // A failure here makes Qt Test skip the remaining tests, which could not write their records.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The figures fit bars that start 28 pixels from the left and are 2 to 10 wide in these rows.
    // For 300 pixels, (300 - 28) / 2 = 136 bars are visible of 1000, so scrolling is needed. For
    // 628 pixels, 600 / 100 gives exactly 6 per bar. For 20 intervals in 400 pixels, 372 / 20
    // would allow 18, but the width stays at 10.
    void barWidthAndScrolling_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("barWidth");
        QTest::addColumn<int>("visible");
        QTest::addColumn<bool>("scroll");
        QTest::newRow("long record") << 1000 << 300 << 2 << 136 << true;
        QTest::newRow("short record") << 20 << 400 << 10 << 20 << false;
        QTest::newRow("middle") << 100 << 628 << 6 << 100 << false;
    }

    void barWidthAndScrolling()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        auto experiment = make(HrvExperiment::intervals(count, 800, 40));
        RhythmogrammWidget view;
        view.resize(width, 200);
        view.setData(experiment.get());
        const auto layout = view.layoutFor(QSize(width, 180), fontHeight(view), 0);
        QVERIFY(layout.hasData);
        QTEST(layout.barWidth, "barWidth");
        QTEST(layout.visibleCount, "visible");
        QTEST(layout.scrollVisible, "scroll");
        QCOMPARE(layout.bars.size(), layout.visibleCount);
        // The second bar starts one bar width after the first, so there is no spacing outside
        // barWidth.
        QCOMPARE(layout.bars[1].rect.left(), RhythmogrammWidget::BarsLeft + layout.barWidth);

        view.show();
        WidgetGrab::render(view);
        QTEST(view.scrollBar()->isVisible(), "scroll");
        // The scroll range ends where the last interval is the last visible bar: 1000 - 136 = 864
        // for the long record.
        if (view.scrollBar()->isVisible())
            QCOMPARE(view.scrollBar()->maximum(), count - layout.visibleCount);
    }

    void scaleLabelsStayAFontHeightApart()
    {
        auto experiment = make(HrvExperiment::intervals(50, 800, 40));
        RhythmogrammWidget view;
        view.setData(experiment.get());
        const double th = fontHeight(view);
        const auto layout = view.layoutFor(QSize(400, 232), th, 0);
        QVERIFY(layout.ticks.size() >= 2);
        // Rearranged, this says that one tick step, barAreaHeight * tickStep / (to - from) pixels,
        // is taller than a line of text.
        QVERIFY(layout.barAreaHeight > (layout.to - layout.from) * th / layout.tickStep);
        // Ticks come in order of growing y, and the one pixel of slack allows for rounding.
        for (int i = 1; i < layout.ticks.size(); ++i)
            QVERIFY(layout.ticks[i].y - layout.ticks[i - 1].y >= th - 1);
        // Measured from 0 by default; the values' range on request.
        QCOMPARE(layout.from, 0.0);
        view.setFromZero(false);
        const QList<int>& shown = experiment->displayRR();
        QCOMPARE(view.layoutFor(QSize(400, 232), th, 0).from,
                 double(*std::min_element(shown.cbegin(), shown.cend())));
        // A huge range on a short view ends at the largest step instead of reading past the
        // list.
        const auto flat = view.layoutFor(QSize(400, 40), 1e6, 0);
        // With a font height of a million pixels no step can keep the labels apart, so the search
        // has to stop at the last entry.
        QCOMPARE(flat.tickStep, double(RhythmogrammWidget::TickSteps.last()));
    }

    void artefactsAreRedInOriginalAndLeftOutOtherwise()
    {
        auto experiment = make(withArtefacts());
        // 60000 / 2000 = 30 bpm, and the minus sign marks the interval as rejected.
        QCOMPARE(experiment->displayRR()[10], -30);
        RhythmogrammWidget view;
        view.setData(experiment.get());
        auto layout = view.layoutFor(QSize(400, 232), fontHeight(view), 0);
        QCOMPARE(layout.bars.size(), 20);
        QCOMPARE(layout.bars[10].kind, Kind::Artefact);
        // The height comes from the magnitude of the value, not its sign, plus a constant 2
        // pixels.
        QCOMPARE(layout.bars[10].rect.height(), 30 * layout.pixelsPerUnit + 2);
        QCOMPARE(layout.bars[9].kind, Kind::Window);
        QCOMPARE(layout.bars[11].kind, Kind::Window);
        for (const auto& bar : layout.bars)
            QVERIFY(!bar.gapBefore);

        // Filtered mode drops the artefacts from the values, and listIndex() leads back to the
        // original positions. Value 10 is original 11 because the artefact at 10 is gone, and
        // value 15 is original 17 because both are.
        view.setMode(Experiment::Filtered);
        QCOMPARE(view.values().size(), 18);
        QCOMPARE(view.listIndex().value(10), 11.0f);
        layout = view.layoutFor(QSize(400, 232), fontHeight(view), 0);
        for (int i = 0; i < layout.bars.size(); ++i) {
            QCOMPARE(layout.bars[i].kind, Kind::Window);
            // Dashed lines where intervals were left out: before orig 11 and orig 17.
            QCOMPARE(layout.bars[i].gapBefore, i == 10 || i == 15);
        }

        view.setMode(Experiment::Smoothened);
        QCOMPARE(view.values().size(), 18);
        // The first intervals are equal, so smoothing leaves the first value at 60000 / 800 = 75.
        QCOMPARE(view.values().first(), 75.0f);
    }

    void windowColoursTheIntervalsFromTheSegmentStart()
    {
        auto experiment = make(withArtefacts());
        // The offset counts accepted intervals, while the bars of the original mode count all of
        // them.
        experiment->setSegmentOffset(12);
        RhythmogrammWidget view;
        view.setData(experiment.get());
        const auto layout = view.layoutFor(QSize(400, 232), fontHeight(view), 0);
        // The accepted interval 12 is displayed at 13, after the artefact at 10.
        for (int i = 0; i < layout.bars.size(); ++i) {
            // An artefact keeps its kind inside the window (16) as well as before it (10).
            if (i == 10 || i == 16)
                QCOMPARE(layout.bars[i].kind, Kind::Artefact);
            else
                QCOMPARE(layout.bars[i].kind, i >= 13 ? Kind::Window : Kind::Normal);
        }
        // Bar 4 lies before the window and was Normal, so the selection takes precedence over that
        // kind.
        view.setSelected(4);
        QCOMPARE(view.layoutFor(QSize(400, 232), fontHeight(view), 0).bars[4].kind,
                 Kind::Selected);
    }

    // Covers a view without an experiment, one whose experiment has no intervals, and one whose
    // intervals are all zero. Only the last has data.
    void emptyAndZeroIntervals()
    {
        RhythmogrammWidget view;
        view.resize(300, 200);
        QVERIFY(!view.layoutFor(QSize(300, 200), 12, 0).hasData);
        auto none = make({});
        view.setData(none.get());
        QVERIFY(!view.layoutFor(QSize(300, 200), 12, 0).hasData);
        const QImage empty = WidgetGrab::render(view, "rhythmogram-empty");
        QVERIFY(!WidgetGrab::containsColor(empty, empty.rect(), QColor("#CC4444"), 30));

        auto zeros = make({0, 0, 0, 0});
        view.setData(zeros.get());
        const auto layout = view.layoutFor(QSize(300, 200), 12, 0);
        QVERIFY(layout.hasData);
        QCOMPARE(layout.bars.size(), 4);
        for (const auto& bar : layout.bars) {
            QCOMPARE(bar.kind, Kind::Artefact);
            // A zero value adds no height of its own, so just the constant 2 pixels remain and the
            // bar can still be seen.
            QCOMPARE(bar.rect.height(), 2.0);
        }
    }

    void clicksReportTheIntervalUnderTheCursor()
    {
        auto experiment = make(QList<int>(20, 800));
        RhythmogrammWidget view;
        view.resize(400, 200);
        view.setData(experiment.get());
        view.show();
        QSignalSpy clicked(&view, &RhythmogrammWidget::rrClicked);
        WidgetGrab::render(view);
        // Twenty bars are 10 pixels wide at this size, so x = 62 gives (62 - 28) / 10 = 3.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(28 + 3 * 10 + 4, 100));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.last(), QList<QVariant>({3, 3}));
        QCOMPARE(view.selected(), 3);
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(350, 100));
        // x = 350 gives (350 - 28) / 10 = 32, past the last bar. The signal is still sent with
        // that position, and its second argument is 0.
        QCOMPARE(clicked.last(), QList<QVariant>({32, 0}));
    }

    void toolTipNamesValueIndexAndTime()
    {
        auto experiment = make(QList<int>(20, 800), SorvikaCommon::MS);
        RhythmogrammWidget view;
        view.setData(experiment.get());
        QCOMPARE(view.toolTipText(3), QString("800.00 MS\n#3\n")
                                          + TextHelper::TimeToText(3.4, true));
        // Valid indices run from 0 to 19; one step outside on either side yields no text.
        QVERIFY(view.toolTipText(20).isEmpty());
        QVERIFY(view.toolTipText(-1).isEmpty());
    }

    void scrollingShowsTheWholeWindow()
    {
        auto experiment = make(HrvExperiment::intervals(1000, 800, 40));
        RhythmogrammWidget view;
        view.resize(1000, 200);
        view.setData(experiment.get());
        view.show();
        WidgetGrab::render(view);
        // (1000 - 28) / 2 = 486 bars fit, so about half of the record is in view.
        QCOMPARE(view.visibleCount(), 486);
        view.scrollToWindow(400);
        // Moving right, the view goes just far enough to show the window's end: 400 + 300 - 486 =
        // 214, for a window of 300 intervals.
        QCOMPARE(view.offset(), 214);
        view.scrollToWindow(100);
        // The window now starts left of the view, so its start becomes the offset.
        QCOMPARE(view.offset(), 100);

        // The window's move reaches the view once the experiment's signal has been handled.
        experiment->setSegmentOffset(600);
        // Again 600 + 300 - 486 = 414. The update is not immediate, so the check keeps running the
        // event loop until it holds or times out.
        QTRY_COMPARE(view.offset(), 414);

        // Drawing the report leaves the screen's scrolling alone.
        QImage page(794, 1123, QImage::Format_ARGB32);
        QPainter painter(&page);
        view.renderToReport(&painter);
        QCOMPARE(view.offset(), 414);
        QCOMPARE(view.visibleCount(), 486);
    }

    void contextMenuSwitchesModeAndBase()
    {
        auto experiment = make(withArtefacts());
        RhythmogrammWidget view;
        view.setData(experiment.get());
        // The caller owns the menu. Declared after the view, it is destroyed first, which also
        // holds up if the view is its parent.
        std::unique_ptr<QMenu> menu(view.createContextMenu());
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 5);
        // Modes take the first three entries, with the original one at 2 and Filtered at 1. After
        // the separator, entry 4 toggles measuring from zero, which is on by default.
        QVERIFY(actions[2]->isChecked());
        QVERIFY(actions[3]->isSeparator());
        QVERIFY(actions[4]->isChecked());
        actions[1]->trigger();
        QCOMPARE(view.mode(), Experiment::Filtered);
        QCOMPARE(view.values().size(), 18);
        actions[4]->trigger();
        QVERIFY(!view.fromZero());
    }
};

TARVEX_TEST_MAIN(TestRhythmogram)
#include "tst_rhythmogram.moc"
