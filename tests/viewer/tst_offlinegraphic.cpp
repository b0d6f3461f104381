/*
 * Writes small EDF recordings into a temporary directory, opens them in OfflineSignalGraphic and
 * compares what the widget reports, reads and draws with the values the files were written from.
 * Redraws after a change are delayed and merged, so a test that counts or awaits them connects its
 * QSignalSpy before the change and then runs the event loop until onRedraw arrives. Files are
 * opened under the holder name "test" in the shared EDFReaderDepo, which lets some tests check
 * that a reader is released again. Expected samples come from RecordFixture::readValue, which
 * takes a channel and a sample index counted from the start of the file.
 */
#include "support/RecordFixture.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/WidgetGrab.h"

#include "display/controls/VisualMontageSelectorButton.h"
#include "display/plot/PlotOverlay.h"
#include "display/plot/SignalGraphic.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "viewer/graphic/OfflineSignalGraphic.h"

#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

// One recorded file as a scrollable trace: which files it opens and what it says of
// those it cannot, the length it reports, the window of samples it reads and hands to
// its plot, the cursor, the companion plot, the EMG layout and the theme colours.
class TestOfflineGraphic : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Samples per second and channel. signals_ writes records of one second, so 10 records hold
    // 2500 samples.
    static constexpr int Rate = 250;

    // Returns an empty path if the file could not be written, so the caller's next check on
    // opening it fails. The underscore is needed because Qt defines the bare word as a keyword
    // macro.
    QString signals_(const QString& name, int records, const QStringList& labels = {"Fp1", "O2"},
                     const QList<EdfFixtureAnnotation>& annotations = {})
    {
        const QString path = dir.filePath(name);
        if (!RecordFixture::writeSignals(path, labels, Rate, records, annotations))
            return QString();
        return path;
    }

    // A shown graphic of a fixed size, so that its window has a known length.
    static std::unique_ptr<OfflineSignalGraphic> shown(bool withScrollBar)
    {
        auto graphic = std::make_unique<OfflineSignalGraphic>(withScrollBar);
        graphic->resize(800, 300);
        graphic->show();
        // QVERIFY leaves its function without a value and cannot be used in one that returns
        // something. A window that never appears is therefore reported as null, and the callers
        // check the pointer first.
        if (!QTest::qWaitForWindowExposed(graphic.get()))
            return nullptr;
        return graphic;
    }

private slots:
    // A failure here makes Qt Test skip the test functions, which could not write their files
    // without the directory.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void windowsAreCutAtTheEndOfTheFile_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        // 1.0 s * 250 gives first sample 250, and 4.0 s * 250 gives 1000 samples, all inside the
        // file's 2500.
        QTest::newRow("inside") << 1.0 << 4.0 << 250 << 1000;
        // The window ends with the file's last sample.
        QTest::newRow("past the end") << 8.0 << 10.0 << 2000 << 500;
        // Sample 2500 is one past the last index, 2499, so nothing is left to read.
        QTest::newRow("at the end") << 10.0 << 5.0 << 2500 << 0;
        QTest::newRow("after the end") << 12.0 << 1.0 << 3000 << 0;
        // Starts are not rounded to whole seconds: 0.5 * 250 = 125 and 0.2 * 250 = 50.
        QTest::newRow("fractional start") << 0.5 << 0.2 << 125 << 50;
    }
    void windowsAreCutAtTheEndOfTheFile()
    {
        QFETCH(double, start);
        QFETCH(double, length);
        QFETCH(int, first);
        QFETCH(int, count);
        const QString path = signals_("window.edf", 10);
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "test");
        QVERIFY(reader->open());
        QCOMPARE(reader->lengthSamples(), 2500);
        const QList<QList<float>> window =
            OfflineSignalGraphic::readWindow(reader.get(), start, length);
        // Both channels are present even when the window lies after the end; they are then empty
        // lists. Only a null reader gives an empty outer list.
        QCOMPARE(window.size(), 2);
        for (int c = 0; c < 2; ++c) {
            QCOMPARE(window[c].size(), count);
            // Every 97th sample is compared: 11 of them for a count of 1000, only the first for a
            // count of 50, none for 0. The index into the window is shifted by first to get the
            // index in the file.
            for (int i = 0; i < count; i += 97)
                QCOMPARE(window[c][i], float(RecordFixture::readValue(c, first + i)));
        }
        QVERIFY(OfflineSignalGraphic::readWindow(nullptr, 0, 1).isEmpty());
    }

    void refusesWhatItCannotReadAndSaysWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        // Empty bytes mean that no file is written at all, so the path really is missing.
        QTest::newRow("missing") << "gone.edf" << QByteArray() << "does not exist";
        QTest::newRow("foreign suffix") << "notes.txt" << QByteArray("text") << "not an EDF";
        // 300 bytes are enough for the 256-byte main header of EDF, but its fields then hold
        // nothing but the letter x.
        QTest::newRow("damaged header") << "broken.edf" << QByteArray(300, 'x')
                                        << "could not be read";
    }
    void refusesWhatItCannotReadAndSaysWhy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        const QString path = dir.filePath(name);
        if (!bytes.isEmpty())
            QVERIFY(EdfFixture::writeBytes(path, bytes));
        OfflineSignalGraphic graphic(false);
        // Connected before setFile, because a signal sent during that call would otherwise go
        // unnoticed and the count of 0 would prove nothing.
        QSignalSpy duration(&graphic, &OfflineSignalGraphic::durationChanged);
        QVERIFY(!graphic.setFile(path, "test"));
        // A refused file leaves no trace in the graphic: no path, no channels and no change of
        // length.
        QCOMPARE(graphic.path(), QString());
        QVERIFY(graphic.channelNames().isEmpty());
        QCOMPARE(duration.count(), 0);
        // The message has to name the file as well as the reason. The second argument prints the
        // actual text when the check fails.
        QVERIFY2(graphic.openProblem().contains(path) && graphic.openProblem().contains(why),
                 qPrintable(graphic.openProblem()));
        // Nothing stays held for a file that did not open.
        QVERIFY(EDFReaderDepo::Instance()->holders(path).isEmpty());
    }

    void opensEdfWhateverTheCaseOfItsSuffix()
    {
        const QString path = signals_("CAPITALS.EDF", 2);
        OfflineSignalGraphic graphic(false);
        QVERIFY(graphic.setFile(path, "test"));
        QCOMPARE(graphic.channelNames(), (QStringList{"Fp1", "O2"}));
        QCOMPARE(graphic.openProblem(), QString());
    }

    void lengthIsTheRecordingsRoundedUp_data()
    {
        QTest::addColumn<double>("recordSeconds");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("seconds");
        QTest::newRow("whole seconds") << 1.0 << 4 << 4;
        // 51 records of 0.2 s make 10.2 s, which is reported as 11 so that the last part of a
        // second stays within the length.
        QTest::newRow("10.2 s") << 0.2 << 51 << 11;
        QTest::newRow("half a second") << 0.5 << 1 << 1;
    }
    void lengthIsTheRecordingsRoundedUp()
    {
        QFETCH(double, recordSeconds);
        QFETCH(int, records);
        QFETCH(int, seconds);
        // The number of records differs in each row (4, 51 and 1), so each row gets a file of its
        // own.
        const QString path = dir.filePath(QString("len%1.edf").arg(records));
        QVERIFY(RecordFixture::writeSignals(path, {"Fp1"}, Rate, records, {}, recordSeconds));
        OfflineSignalGraphic graphic(false);
        QSignalSpy duration(&graphic, &OfflineSignalGraphic::durationChanged);
        QVERIFY(graphic.setFile(path, "test"));
        // Opening announces the length exactly once, and the value sent equals the one
        // durationSeconds() returns afterwards.
        QCOMPARE(duration.count(), 1);
        QCOMPARE(duration[0][0].toInt(), seconds);
        QCOMPARE(graphic.durationSeconds(), seconds);
        QCOMPARE(graphic.samplingRate(), double(Rate));
    }

    void synchronisationMarksAreNotDrawn()
    {
        // Only "Sync 3" is to disappear. "sync here" stays, which shows that holding the word in
        // lower case is not enough to drop a text.
        const QString path = signals_("marks.edf", 4, {"Fp1"},
                                      {{0.5, -1, "Sync 3"}, {1, -1, "sync here"},
                                       {2, -1, "Rest"}});
        OfflineSignalGraphic graphic(false);
        QVERIFY(graphic.setFile(path, "test"));
        QCOMPARE(graphic.annotations().values(), (QStringList{"sync here", "Rest"}));
    }

    // The record's texts laid over the plot, its name and length at the top right and a
    // readout at the top left, stay readable: the annotation texts drawn under them move
    // down clear of them.
    void annotationTextsCoverNoLabel()
    {
        // No file is open yet, so the title and the readout can be laid out first; the place of
        // the second mark is worked out from the title's final geometry.
        auto graphic = shown(false);
        QVERIFY(graphic);
        graphic->setTitle(
            QStringLiteral("GeneratorDevice <span style=\"color: #777\">00:30</span>"));
        graphic->setInfoText(QStringLiteral("Δ=12.3 uV"));
        // 5 is the centimetres of trace per second, the same as speed * 0.1 at a speed of 50.
        const double pixelsPerSecond = graphic->graphic()->pixelsPerCm() * 5;
        // The layout settles through the event loop. Reading the geometry before the title has its
        // width and its place at the right would put the mark at a wrong time.
        QTRY_VERIFY(graphic->titleLabel()->width() > 40 && graphic->titleLabel()->x() > 400);
        const QRect title = graphic->titleLabel()->geometry();
        // Marks at the first sample and under the title.
        const double underTitle = (title.left() + 10) / pixelsPerSecond;
        const QString path = signals_("labels.edf", 30, {"Fp1", "O2"},
                                      {{0.0, -1, "Eyes closed"},
                                       {underTitle, -1, "Light on over the title"}});
        QSignalSpy redrawn(graphic.get(), &OfflineSignalGraphic::onRedraw);
        QVERIFY(graphic->setFile(path, "test"));
        // Both texts have to be drawn before the overlap check below, since a loop over an empty
        // list would pass without testing anything.
        QTRY_COMPARE(graphic->graphic()->offlineAnnotationRects().size(), 2);
        // A label's geometry is relative to its parent, while annotation rectangles are relative
        // to the plot. Subtracting the plot's position brings both into the same coordinates.
        const auto plotted = [&graphic](QWidget* label) {
            return label->geometry().translated(-graphic->graphic()->pos());
        };
        // The lambda is called anew on each attempt, because labels may still move and the texts
        // follow only with a later redraw.
        QTRY_VERIFY2(
            [&] {
                for (const QRect& text : graphic->graphic()->offlineAnnotationRects()) {
                    for (QWidget* label : {static_cast<QWidget*>(graphic->titleLabel()),
                                           static_cast<QWidget*>(graphic->infoLabel()),
                                           static_cast<QWidget*>(graphic->montageButton())}) {
                        if (text.intersects(plotted(label)))
                            return false;
                    }
                }
                return true;
            }(),
            "an annotation text covers a label");
    }

    void annotationTextsCoverNoLabelAndEveryMarkKeepsItsText_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("channels");
        for (const QSize size : {QSize(640, 560), QSize(1280, 800), QSize(1920, 1080)}) {
            // Three sizes with two channel counts give six rows. One channel leaves much free
            // height, while 32 channel names fill the left side.
            for (const int channels : {1, 32}) {
                QTest::addRow("%dx%d, %d channels", size.width(), size.height(), channels)
                    << size << channels;
            }
        }
    }

    // Marks under the channel names, in runs a few milliseconds apart ("Blink #27" and "0"),
    // under the device name and time at the top right and at the right edge: no text is
    // drawn over a name, a time label or a label over the plot, texts keep a gap from each
    // other, and every mark in view has its text drawn, whole or shortened with "…".
    void annotationTextsCoverNoLabelAndEveryMarkKeepsItsText()
    {
        QFETCH(QSize, size);
        QFETCH(int, channels);
        auto graphic = shown(false);
        QVERIFY(graphic);
        graphic->resize(size);
        graphic->setTitle(
            QStringLiteral("GeneratorDevice <span style=\"color: #777\">00:30</span>"));
        graphic->setInfoText(QStringLiteral("Δ=12.3 uV"));
        SignalGraphic* plot = graphic->graphic();
        // The marks below are placed by the plot's width, so the resize has to reach the plot
        // before anything is computed from it.
        QTRY_VERIFY(plot->width() > size.width() - 40 && plot->visibleSeconds() > 0);
        // Seconds across the plot: its width divided by the pixels per second. Speed is in
        // millimetres per second, and the factor 0.1 turns it into centimetres.
        const double seconds = plot->width() / (plot->speed() * 0.1 * plot->pixelsPerCm());
        const QByteArray longText = "Right edge: a long annotation near the end of the window";
        QList<EdfFixtureAnnotation> marks;
        const auto add = [&marks](double at, const QByteArray& text) {
            marks.append({at, -1, text});
        };
        // Under the names, from the first sample on.
        for (int i = 0; i < 6; ++i)
            add(0.02 * i, "Eyes closed #" + QByteArray::number(i));
        // Runs of close marks, one whose text is a single character.
        for (const double from : {0.3, 0.55}) {
            // Eight marks 10 ms apart, "Blink #20" to "Blink #27", the last one 0.07 s into the
            // run. Their texts are far wider than the distance between them and cannot all stand
            // in one row.
            for (int i = 0; i < 8; ++i)
                add(seconds * from + 0.01 * i, "Blink #" + QByteArray::number(20 + i));
            // The ninth mark of the run, 15 ms after "Blink #27". A single character has no
            // shorter form, so it has to find a place as it is.
            add(seconds * from + 0.085, "0");
        }
        // Under the title at the top right, and at the right edge.
        add(seconds * 0.85, "Light on");
        add(seconds * 0.9, "Door");
        // Only 0.2 s are left to the right of this mark, too little for the text to start at the
        // mark and stay inside the plot.
        add(seconds - 0.2, longText);
        add(seconds - 0.02, "end");
        QStringList labels;
        for (int i = 0; i < channels; ++i)
            labels << QStringLiteral("EEG Ch%1").arg(i + 1);
        // Channel count and size are part of the name, so the six rows do not write over each
        // other's files.
        const QString path = signals_(QStringLiteral("marks-%1-%2x%3.edf")
                                          .arg(channels)
                                          .arg(size.width())
                                          .arg(size.height()),
                                      40, labels, marks);
        QVERIFY(graphic->setFile(path, "test"));
        // The view's end is cut to whole milliseconds and each onset is rounded to the nearest one
        // before they are compared. With an end of 12.3456 s the limit is 12345, and a mark at
        // 12.3454 s also becomes 12345 and counts as in view.
        const qint64 to = qint64(plot->visibleSeconds() * 1000);
        int inView = 0;
        for (const EdfFixtureAnnotation& mark : std::as_const(marks))
            inView += qint64(mark.onset * 1000 + 0.5) <= to ? 1 : 0;
        // Of the 28 marks at most two may fall outside, which allows for the pair at the right
        // edge. If more were missing, the test would no longer cover the crowded places it sets
        // up.
        QVERIFY(inView >= marks.size() - 2);
        const QFontMetrics metrics(QGuiApplication::font());
        const int gap = PlotOverlay::annotationGap(metrics);
        const auto describe = [](const QString& text, const QRect& box) {
            return QStringLiteral("\"%1\" at %2,%3 %4x%5")
                .arg(text)
                .arg(box.x())
                .arg(box.y())
                .arg(box.width())
                .arg(box.height());
        };
        // The first fault of the texts as last drawn; the labels over the plot may still be
        // settling, and a redraw follows them.
        const auto fault = [&]() -> QString {
            const QList<PlotOverlay::AnnotationMark>& drawn = plot->offlineAnnotationMarks();
            // The plot may still hold the marks of an earlier redraw, so the count is compared
            // before the marks are looked at. It also catches a mark that was dropped for lack of
            // room.
            if (drawn.size() != inView)
                return QStringLiteral("%1 marks drawn of %2 in view").arg(drawn.size()).arg(inView);
            // Until there is at least one text rectangle per channel, the overlap check would run
            // against an incomplete list and could pass too early.
            if (plot->plotTextRects().size() < channels)
                return QStringLiteral("the channel names are not drawn yet");
            // Everything an annotation must not cover, in plot coordinates: the texts the plot
            // draws itself and the three widgets lying over it.
            QList<QRect> kept = plot->plotTextRects();
            for (QWidget* label : {static_cast<QWidget*>(graphic->titleLabel()),
                                   static_cast<QWidget*>(graphic->infoLabel()),
                                   static_cast<QWidget*>(graphic->montageButton())})
                kept << label->geometry().translated(-plot->pos());
            QList<QRect> texts;
            for (const PlotOverlay::AnnotationMark& mark : drawn) {
                // whole is filled in only when the text was shortened; otherwise text is already
                // complete.
                const QString whole = mark.whole.isEmpty() ? mark.text : mark.whole;
                if (mark.text.isEmpty() || mark.box.isNull())
                    return QStringLiteral("the text of \"%1\" is left out").arg(whole);
                // A shortened text must end with "…" (0x2026), and what stands before it must be
                // the beginning of the full text. "Right edge: a…" passes because "Right edge: a"
                // begins the long annotation.
                if (mark.text != whole
                    && !(mark.text.endsWith(QChar(0x2026))
                         && whole.startsWith(mark.text.chopped(1))))
                    return describe(mark.text, mark.box) + QStringLiteral(" is not ") + whole;
                // QRect::right() is the last pixel inside the box, left + width - 1. A box 100
                // wide at x 0 has right 99 and just fits a plot 100 wide, hence >= and not >.
                if (mark.box.left() < 0 || mark.box.right() >= plot->width()
                    || mark.box.bottom() >= plot->height())
                    return describe(mark.text, mark.box) + QStringLiteral(" leaves the plot");
                for (const QRect& label : std::as_const(kept)) {
                    if (mark.box.intersects(label))
                        return describe(mark.text, mark.box) + QStringLiteral(" covers ")
                               + describe(QString(), label);
                }
                // Each text is compared with the ones before it, which covers every pair once.
                for (const QRect& other : std::as_const(texts)) {
                    // The box is widened to the left and right only, so texts in neighbouring rows
                    // may stand close. With a gap of 4, a box over pixels 100 to 149 becomes 96 to
                    // 153, and the next text in its row may start at 154.
                    if (mark.box.adjusted(-gap, 0, gap, 0).intersects(other))
                        return describe(mark.text, mark.box) + QStringLiteral(" runs into ")
                               + describe(QString(), other);
                }
                texts << mark.box;
            }
            return QString();
        };
        // An empty string means that no fault was found. Comparing texts instead of a bool makes a
        // timeout print the last fault with its coordinates.
        QTRY_COMPARE(fault(), QString());
        WidgetGrab::grab(*graphic, QStringLiteral("offline-annotations-%1x%2-%3")
                                       .arg(size.width())
                                       .arg(size.height())
                                       .arg(channels));
    }

    void aSingleEmgChannelIsDrawnAsOneRow()
    {
        OfflineSignalGraphic graphic(false);
        // The label is in lower case here and in capitals in the second file below, so neither
        // spelling alone decides the layout.
        QVERIFY(graphic.setFile(signals_("emg.edf", 2, {"emg"}), "test"));
        SignalGraphic* plot = graphic.graphic();
        QVERIFY(graphic.isEmgMode());
        QCOMPARE(plot->channelLayout(), 2);
        QVERIFY(!plot->showChannelNames());
        QCOMPARE(plot->drawMode(), 1);
        // The width counts only while the first argument is false: the pen is then 3 wide. With
        // true the same 3 is passed, but the pen goes back to 1.
        graphic.setEmgStyle(false, 3);
        QCOMPARE(plot->drawMode(), 0);
        QCOMPARE(plot->channelStyles()[0].pen.widthF(), 3.0);
        graphic.setEmgStyle(true, 3);
        QCOMPARE(plot->drawMode(), 1);
        QCOMPARE(plot->channelStyles()[0].pen.widthF(), 1.0);

        // Two EMG channels are an ordinary record.
        QVERIFY(graphic.setFile(signals_("emg2.edf", 2, {"EMG1", "EMG2"}), "test"));
        // The same widget is used again, so this also shows that the settings of the
        // single-channel layout are undone when another file is opened.
        QVERIFY(!graphic.isEmgMode());
        QCOMPARE(plot->channelLayout(), 0);
        QVERIFY(plot->showChannelNames());
    }

    void theWindowFollowsTheCursor()
    {
        const QString path = signals_("cursor.edf", 30);
        auto graphic = shown(false);
        QVERIFY(graphic);
        QSignalSpy redrawn(graphic.get(), &OfflineSignalGraphic::onRedraw);
        QVERIFY(graphic->setFile(path, "test"));
        QVERIFY(redrawn.wait(TestWaitGuardMs));
        const double visible = graphic->visibleSeconds();
        QVERIFY(visible > 1);
        // The data handed over covers the visible time exactly, cut to whole samples; nothing is
        // read beyond the window.
        QCOMPARE(graphic->currentData()[0].size(), int(Rate * visible));
        QCOMPARE(graphic->graphic()->startSecond(), 0);

        graphic->setPosition(5.5);
        // The graphic's own start and position change at once, while the plot keeps its old start
        // until the delayed redraw. The plot is therefore checked only after the wait.
        QCOMPARE(graphic->startSecond(), 5.0);
        QCOMPARE(graphic->position(), 5.5);
        QVERIFY(redrawn.wait(TestWaitGuardMs));
        QCOMPARE(graphic->graphic()->startSecond(), 5);
        // The first sample in the window is number 5 * 250 = 1250 of the file, not the one under
        // the cursor at 5.5 s.
        QCOMPARE(graphic->currentData()[1][0], float(RecordFixture::readValue(1, 5 * Rate)));
        // The cursor stands half a second into the window.
        const double pixelsPerSecond = graphic->graphic()->pixelsPerCm() * 5;
        QVERIFY(graphic->cursorLine()->isVisible());
        QCOMPARE(graphic->cursorLine()->x(), int(0.5 * pixelsPerSecond));

        // A slower speed shows more of the file at once.
        graphic->setSpeed(25);
        QVERIFY(redrawn.wait(TestWaitGuardMs));
        // Half of 50 is 25, so each second takes half the pixels. The window holds twice the time,
        // and the cursor, still 0.5 s into it, stands half as far from the left edge.
        QCOMPARE(graphic->visibleSeconds(), 2 * visible);
        QCOMPARE(graphic->currentData()[0].size(), int(Rate * graphic->visibleSeconds()));
        QCOMPARE(graphic->cursorLine()->x(), int(0.5 * pixelsPerSecond / 2));
    }

    void aFileShownDrawsItsFirstWindowWithoutTheDelay()
    {
        OfflineSignalGraphic graphic(true);
        graphic.resize(800, 300);
        QVERIFY(graphic.setFile(signals_("first.edf", 30), "test"));
        // Connected after setFile and before show(), so the count covers just what showing the
        // widget brings about.
        QSignalSpy redrawn(&graphic, &OfflineSignalGraphic::onRedraw);
        graphic.show();
        QVERIFY(QTest::qWaitForWindowExposed(&graphic));
        QCoreApplication::processEvents();
        // Exactly one redraw after a single pass through the events, with none left waiting: the
        // first picture neither comes late nor is drawn twice.
        QCOMPARE(redrawn.count(), 1);
        QVERIFY(!graphic.isRedrawPending());
        QCOMPARE(graphic.currentData()[0].size(), int(Rate * graphic.visibleSeconds()));
        // Later changes still wait for the delay and come as one.
        for (int i = 0; i < 20; ++i)
            graphic.setPosition(10 + i * 0.25);
        QVERIFY(graphic.isRedrawPending());
        QVERIFY(redrawn.wait(TestWaitGuardMs));
        QCOMPARE(redrawn.count(), 2);
    }

    void burstsOfTriggersReadOnce()
    {
        auto graphic = shown(false);
        QVERIFY(graphic);
        QSignalSpy redrawn(graphic.get(), &OfflineSignalGraphic::onRedraw);
        QVERIFY(graphic->setFile(signals_("burst.edf", 30), "test"));
        for (int i = 0; i < 20; ++i)
            graphic->setPosition(i * 0.25);
        graphic->requestRedraw();
        QVERIFY(redrawn.wait(TestWaitGuardMs));
        // Opening the file, 20 moves and an explicit request happen without the event loop running
        // in between, so they end in a single read.
        QCOMPARE(redrawn.count(), 1);
        QVERIFY(!graphic->isRedrawPending());
        // The last position wins: 19 * 0.25 = 4.75 s, and the window starts at its whole second,
        // 4.
        QCOMPARE(graphic->graphic()->startSecond(), 4);
    }

    void theScrollBarCoversWhatDoesNotFit()
    {
        auto graphic = shown(true);
        QVERIFY(graphic);
        QVERIFY(graphic->setFile(signals_("scroll.edf", 60), "test"));
        QScrollBar* bar = graphic->scrollBar();
        const int visible = int(graphic->visibleSeconds());
        QVERIFY(bar->isEnabled());
        // The bar counts whole seconds, and its value is the second at which the window starts.
        // Its largest value puts the end of the file at the right edge.
        QCOMPARE(bar->maximum(), 60 - visible);
        QCOMPARE(bar->pageStep(), visible);
        // The window moves only when the cursor leaves it, and starts at its second.
        graphic->setPosition(visible - 0.5);
        // Half a second before the right edge is still inside the window that starts at 0, so the
        // bar stays.
        QCOMPARE(bar->value(), 0);
        graphic->setPosition(visible + 12.3);
        QCOMPARE(bar->value(), visible + 12);

        QVERIFY(graphic->setFile(signals_("short.edf", 1), "test"));
        QCOMPARE(bar->maximum(), 0);
        QVERIFY(!bar->isEnabled());
    }

    void theCompanionFileIsDrawnOverTheMainOne()
    {
        auto graphic = shown(false);
        QVERIFY(graphic);
        QVERIFY(graphic->setFile(signals_("dev.edf", 8), "test"));
        // This file was never written. A failed companion must leave no empty plot lying over the
        // main one.
        QVERIFY(!graphic->openSubFile(dir.filePath("dev-acc.bdf"), "test"));
        QVERIFY(!graphic->subGraphic());
        const QString acc = signals_("dev-acc.edf", 8, {"ax", "ay", "az", "gx", "gy", "gz"});
        QVERIFY(graphic->openSubFile(acc, "test"));
        SignalGraphic* companion = graphic->subGraphic();
        QVERIFY(companion);
        QVERIFY(companion->isTransparent());
        QVERIFY(companion->isOfflineMode());
        // The companion covers the whole plot, so the mouse has to pass through it for the main
        // plot to keep working.
        QVERIFY(companion->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(companion->channelNames().size(), 6);
        QTRY_COMPARE(companion->geometry(), graphic->graphic()->geometry());
        QSignalSpy redrawn(graphic.get(), &OfflineSignalGraphic::onRedraw);
        // Hiding takes effect at once and also asks for a redraw, which the next wait relies on.
        graphic->setSubGraphicScale(1.0, false);
        QVERIFY(!companion->isVisible());
        QVERIFY(redrawn.wait(TestWaitGuardMs));
        graphic->setSubGraphicScale(1.0, true);
        QVERIFY(companion->isVisible());
        QVERIFY(EDFReaderDepo::Instance()->holders(acc).contains("test"));
        // Destroys the graphic while acc still holds the path, so the depo can be asked who is
        // left.
        graphic.reset();
        // The graphic's readers go with it.
        QVERIFY(EDFReaderDepo::Instance()->holders(acc).isEmpty());
    }

    void theFirstSecondOfEveryChannel()
    {
        OfflineSignalGraphic graphic(false);
        QVERIFY(graphic.readFirstSecond().isEmpty());
        QVERIFY(graphic.setFile(signals_("first.edf", 3), "test"));
        const QList<QList<float>> first = graphic.readFirstSecond();
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0].size(), Rate);
        QCOMPARE(first[1][Rate - 1], float(RecordFixture::readValue(1, Rate - 1)));
        // A file shorter than a second gives what it has.
        const QString half = dir.filePath("half.edf");
        // One record of 0.5 s holds 125 samples, which is Rate / 2.
        QVERIFY(RecordFixture::writeSignals(half, {"Fp1"}, Rate, 1, {}, 0.5));
        QVERIFY(graphic.setFile(half, "test"));
        QCOMPARE(graphic.readFirstSecond()[0].size(), Rate / 2);
    }

    void headerTitleInfoAndThemeColours()
    {
        OfflineSignalGraphic graphic(false);
        graphic.setTitle("a &lt;b&gt; <span style=\"color: #777\">00:04</span>");
        QCOMPARE(graphic.titleLabel()->textFormat(), Qt::RichText);
        // The title comes back with its markup and escapes untouched, not as the text shown on
        // screen.
        QCOMPARE(graphic.title(), QString("a &lt;b&gt; <span style=\"color: #777\">00:04</span>"));
        graphic.setInfoText("info");
        QCOMPARE(graphic.infoLabel()->text(), QString("info"));
        // Created without a parent. Adding it to the header makes the graphic its parent, which by
        // Qt's rules then deletes it. A null widget is passed next and must be ignored.
        auto* button = new QPushButton("ECG");
        graphic.addHeaderWidget(button, 0);
        graphic.addHeaderWidget(nullptr, 0);
        QCOMPARE(button->parentWidget(), &graphic);

        SignalGraphic plot;
        // The colours go to a plain plot that has no file and is never shown, so the function
        // depends on nothing but its argument.
        OfflineSignalGraphic::applyThemeColors(&plot);
        OfflineSignalGraphic::applyThemeColors(nullptr);
        QCOMPARE(plot.backgroundColor(), QColor(0xFF, 0xFF, 0xFF));
        QCOMPARE(plot.pen(SignalGraphic::GridLineColor).color(), QColor(0xE0, 0xE0, 0xE0));
        QCOMPARE(plot.pen(SignalGraphic::TimeGridColor).color(), QColor(0xB9, 0xB9, 0xB9));
        QCOMPARE(plot.pen(SignalGraphic::ChannelTextColor).color(), QColor(Qt::black));
        QCOMPARE(plot.pen(SignalGraphic::TimeTextColor).color(), QColor(0x66, 0x66, 0x66));
    }
};

// A class with Q_OBJECT in a .cpp file needs its generated moc code included below the class,
// where the full definition is known.
TARVEX_TEST_MAIN(TestOfflineGraphic)
#include "tst_offlinegraphic.moc"
