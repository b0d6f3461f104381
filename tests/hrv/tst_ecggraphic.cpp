/*
 * Drives an ECGGraphic over a constant-valued record with known R peaks and checks the peaks,
 * markers, selection and signals that result. Peaks are in milliseconds while edits and clicks are
 * in samples, so most expectations convert between the two by the sampling rate. The helper show()
 * builds the record, experiment and view at one pixel per sample. A menu runner installed once for
 * the class stands in for the interactive menu: a test sets menuChoice, sends a right click, then
 * reads menuRuns and menuSeen, which init() resets before each test and data row.
 */
#include "support/TestMain.h"

#include "files/offline/GeneralDataProvider.h"
#include "hrv/common/HrvFileDialog.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/graphic/ECGGraphic.h"
#include "hrv/graphic/GeneralDataGraphic.h"
#include "support/DesktopOpens.h"
#include "support/EcgRecord.h"
#include "support/MenuEntries.h"
#include "support/PdfText.h"

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace {

// The entry of a menu or of one of its submenus with that text.
QAction* findEntry(QMenu* menu, const QString& text)
{
    // Depth first: an entry's own text is compared before its submenu is searched, and the first
    // match wins. The result is null when nothing matches, which the menu runner passes on as a
    // dismissed menu.
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* inner = findEntry(action->menu(), text))
                return inner;
    }
    return nullptr;
}

void sendWheel(QWidget* widget, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    // The pixel delta is left null, so the angle delta alone carries the movement. sendEvent
    // delivers synchronously, so callers can check the effect at once.
    const QPointF at(10, 10);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Correcting R peaks by hand on the ECG trace: clicks with Alt and Ctrl, the right-click menu
// and its moves, the selection after an edit, what survives a reopening, the wheel steps of the
// scales, the hints over the hover line and the signal PDF.
class TestEcgGraphic : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    int menuRuns = 0;
    // Text of the entry the runner picks; empty means the menu is closed without a choice.
    QString menuChoice;
    QStringList menuSeen;

    // A silent record of the rate and length with the R peaks, shown at one pixel per sample
    // (so a click at x hits sample x while the view starts at 0).
    struct Shown
    {
        // Declared before the graphic, so it is destroyed after it: the graphic is given a raw
        // pointer to this experiment.
        std::unique_ptr<Experiment> experiment;
        std::unique_ptr<ECGGraphic> graphic;
    };
    Shown show(const QString& name, int rate, int seconds, const QList<double>& peaks,
               int channels = 1)
    {
        const QString path = dir.filePath(name);
        // Data rows reuse one file name, so the settings beside the record are removed to keep one
        // row's edits out of the next.
        QFile::remove(path + ".settings");
        QList<QList<float>> samples;
        // Each channel is a flat line of its own value, 10 for the first and 20 for the second, so
        // the menu test can tell them apart.
        for (int c = 0; c < channels; ++c)
            samples.append(QList<float>(rate * seconds, float(10 * (c + 1))));
        // On failure both pointers are null; a caller has to check before dereferencing.
        if (!EcgRecord::write(path, samples, rate))
            return {};
        Shown shown;
        shown.experiment = std::make_unique<Experiment>(path, true);
        shown.experiment->reload();
        shown.experiment->setRPeaks(peaks);
        shown.graphic = std::make_unique<ECGGraphic>();
        // 25.4 dots per inch is one dot per millimetre. With rate millimetres per second set
        // below, one second takes rate pixels, hence one pixel per sample: at 250 Hz the peak at
        // 1200 ms lies at x = 300.
        shown.graphic->graphic()->setPhysicalDotsPerInch(25.4);
        shown.graphic->resize(1000, 300);
        // The view is not shown here, so the inner graphic gets its size explicitly instead of
        // relying on a layout pass.
        shown.graphic->graphic()->resize(1000, 300);
        shown.graphic->setMmPerSecond(float(rate));
        shown.graphic->setData(shown.experiment.get());
        shown.graphic->reloadMarkers();
        return shown;
    }

    // Reads the peaks through a second Experiment on the same path, so the result comes from what
    // was stored and not from the memory of the first one.
    static QList<double> reopened(const QString& record)
    {
        Experiment again(record, false);
        again.reload();
        return again.rPeaks();
    }

    void rightClick(ECGGraphic& graphic, int x)
    {
        // Emitting the signal directly skips the platform's own rules on when a right click asks
        // for a context menu. Only x matters to these tests; y is fixed.
        emit graphic.graphic()->customContextMenuRequested(QPoint(x, 50));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The runner is static and captures this, so it serves every graphic in the class.
        // Returning an action counts as the user's choice, and no menu has to be operated by hand.
        ECGGraphic::setMenuRunner([this](QMenu& menu, const QPoint&) -> QAction* {
            ++menuRuns;
            menuSeen = menuTexts(&menu);
            return menuChoice.isEmpty() ? nullptr : findEntry(&menu, menuChoice);
        });
    }

    void init()
    {
        menuRuns = 0;
        menuChoice.clear();
        menuSeen.clear();
    }

    void editsReplaceThePeaksAndMoveTheSelection_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QList<double>>("peaks");
        // A sample of -1 means that this half of the edit is absent; a move gives both. In these
        // rows the expected selection is the last peak at or before the edited sample, or 0 when
        // there is none.
        QTest::addColumn<qint64>("removeSample");
        QTest::addColumn<qint64>("addSample");
        QTest::addColumn<QList<double>>("expected");
        QTest::addColumn<int>("selection");

        const QList<double> four{400, 1200, 2000, 2800};
        // Sample 400 at 250 Hz is 1600 ms, which goes into its sorted place at index 2 and becomes
        // the selection.
        QTest::newRow("add between") << 250 << four << qint64(-1) << qint64(400)
                                     << QList<double>{400, 1200, 1600, 2000, 2800} << 2;
        QTest::newRow("add where a peak is") << 250 << four << qint64(-1) << qint64(300) << four
                                             << 1;
        QTest::newRow("remove a marker") << 250 << four << qint64(300) << qint64(-1)
                                         << QList<double>{400, 2000, 2800} << 0;
        // One sample beside the marker at 300 is already a miss: editPeaks matches the exact
        // sample, unlike a click, which has a tolerance in pixels.
        QTest::newRow("remove where no marker is")
            << 250 << four << qint64(301) << qint64(-1) << four << 1;
        QTest::newRow("move") << 250 << four << qint64(300) << qint64(302)
                              << QList<double>{400, 1208, 2000, 2800} << 1;
        // At 256 Hz the marker of 1003.90625 ms lies at sample 257.
        QTest::newRow("remove at 256 Hz") << 256 << QList<double>{1003.90625, 2000} << qint64(257)
                                          << qint64(-1) << QList<double>{2000} << 0;
        // 257 * 1000 / 256 = 1003.90625, so the sample is taken. The existing value must stay as
        // it is, with no second peak at a rounded 1004 ms beside it.
        QTest::newRow("add on a fractional peak")
            << 256 << QList<double>{1003.90625, 2000} << qint64(-1) << qint64(257)
            << QList<double>{1003.90625, 2000} << 0;
    }

    void editsReplaceThePeaksAndMoveTheSelection()
    {
        QFETCH(int, rate);
        QFETCH(QList<double>, peaks);
        QFETCH(qint64, removeSample);
        QFETCH(qint64, addSample);
        QFETCH(QList<double>, expected);
        QFETCH(int, selection);

        Shown shown = show("edit.edf", rate, 4, peaks);
        QVERIFY(shown.graphic);
        // Created after show(), so signals sent during the setup are not counted.
        QSignalSpy changed(shown.graphic.get(), &ECGGraphic::changed);
        shown.graphic->editPeaks(removeSample, addSample);
        // A move is one change, not a removal plus an addition, and an edit that alters nothing is
        // still announced once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(shown.experiment->rPeaks(), expected);
        QCOMPARE(shown.graphic->graphic()->markers().size(), expected.size());
        QCOMPARE(shown.graphic->graphic()->selectedMarker(), selection);
        // The experiment file keeps the edit.
        QCOMPARE(reopened(shown.experiment->recordPath()), expected);
    }

    void clicksAddAndRemovePeaks()
    {
        Shown shown = show("clicks.edf", 250, 4, {400, 1200});
        ECGGraphic& graphic = *shown.graphic;
        QWidget* graph = graphic.graphic();
        QSignalSpy changed(&graphic, &ECGGraphic::changed);

        // x = 600 at 4 ms per sample gives the new peak at 2400 ms.
        QTest::mouseClick(graph, Qt::LeftButton, Qt::AltModifier, QPoint(600, 50));
        QCOMPARE(shown.experiment->rPeaks(), (QList<double>{400, 1200, 2400}));
        // Ctrl+click removes the nearest marker, within four pixels.
        QTest::mouseClick(graph, Qt::LeftButton, Qt::ControlModifier, QPoint(302, 50));
        QCOMPARE(shown.experiment->rPeaks(), (QList<double>{400, 2400}));
        // Away from every marker it changes nothing, and still says so.
        QTest::mouseClick(graph, Qt::LeftButton, Qt::ControlModifier, QPoint(800, 50));
        QCOMPARE(shown.experiment->rPeaks(), (QList<double>{400, 2400}));
        QCOMPARE(changed.count(), 3);
        // Other buttons and other modifiers only select.
        QTest::mouseClick(graph, Qt::RightButton, Qt::AltModifier, QPoint(700, 50));
        QTest::mouseClick(graph, Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier,
                          QPoint(700, 50));
        // Sample 100 is the peak at 400 ms, so a plain click there selects index 0 without an
        // edit.
        QTest::mouseClick(graph, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(graphic.graphic()->selectedMarker(), 0);
    }

    void menuMovesAPeak_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("shift");

        // The shift is in whole samples. At 500 Hz a sample lasts 2 ms: 1 ms still moves one
        // sample, while 5 ms, or 2.5 samples, moves two.
        QTest::newRow("500 Hz, 1 ms right") << 500 << "Вправо на 1 мс" << 1;
        QTest::newRow("500 Hz, 5 ms right") << 500 << "Вправо на 5 мс" << 2;
        QTest::newRow("500 Hz, 10 ms right") << 500 << "Вправо на 10 мс" << 5;
        QTest::newRow("500 Hz, 10 ms left") << 500 << "Влево на 10 мс" << -5;
        QTest::newRow("100 Hz, 1 ms right") << 100 << "Вправо на 1 мс" << 1;
        // Half a sample at 100 Hz comes to zero, so the peak keeps its place, yet the test still
        // expects one changed signal.
        QTest::newRow("100 Hz, 5 ms right stays") << 100 << "Вправо на 5 мс" << 0;
    }

    void menuMovesAPeak()
    {
        QFETCH(int, rate);
        QFETCH(QString, entry);
        QFETCH(int, shift);

        const int marker = 300;
        Shown shown = show("moves.edf", rate, 8, {marker * 1000.0 / rate, 7000});
        QSignalSpy changed(shown.graphic.get(), &ECGGraphic::changed);
        menuChoice = entry;
        // The click lands two pixels beside the marker. The expected time counts from the marker,
        // so an offset taken from the click would fail by two samples.
        rightClick(*shown.graphic, marker + 2);
        QCOMPARE(menuRuns, 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(shown.experiment->rPeaks(),
                 (QList<double>{std::round((marker + shift) * 1000.0 / rate), 7000}));
    }

    // A foreign record stored in mV or V draws, and reads in the menu, as the same signal in
    // microvolts.
    void storedUnitsScaleTheTrace_data()
    {
        QTest::addColumn<QByteArray>("unit");
        // How much of the stored unit makes one microvolt, for example 0.001 for mV.
        QTest::addColumn<double>("perMicrovolt");
        QTest::newRow("uV") << QByteArray("uV") << 1.0;
        QTest::newRow("mV") << QByteArray("mV") << 1e-3;
        QTest::newRow("V") << QByteArray("V") << 1e-6;
        QTest::newRow("unknown unit counts as uV") << QByteArray("au") << 1.0;
    }
    void storedUnitsScaleTheTrace()
    {
        QFETCH(QByteArray, unit);
        QFETCH(double, perMicrovolt);
        const QString path = dir.filePath("unit-" + QString::fromLatin1(unit) + ".edf");
        QFile::remove(path + ".settings");
        EdfFixtureSpec spec;
        spec.records = 2;
        EdfFixtureSignal signal;
        signal.label = "ECG1";
        signal.unit = unit;
        // One step is one microvolt, in ranges the header's eight characters hold exactly.
        signal.physMin = -10000 * perMicrovolt;
        signal.physMax = 10000 * perMicrovolt;
        signal.digMin = -10000;
        signal.digMax = 10000;
        // Two records of 250 samples take the 500 values written next.
        signal.samplesPerRecord = 250;
        // Recordings hold the negated signal: 500 uV.
        signal.digital = QList<int>(500, -500);
        spec.channels.append(signal);
        QVERIFY(EdfFixture::write(path, spec));
        Experiment experiment(path, false);
        experiment.reload();
        ECGGraphic graphic;
        graphic.graphic()->setPhysicalDotsPerInch(25.4);
        graphic.resize(1000, 300);
        graphic.graphic()->resize(1000, 300);
        graphic.setMmPerSecond(250);
        graphic.setMmPerMicrovolt(0.1f);
        graphic.setData(&experiment);
        const GeneralDataGraphic::Frame frame = graphic.graphic()->frameFor(1000, 300);
        QVERIFY(frame.drawable);
        QVERIFY(!frame.traces.first().isEmpty());
        // 500 uV at 0.1 mm per microvolt is 50 mm, or 50 pixels at one dot per millimetre. The
        // trace must lie that far above the middle, as y grows downwards and the stored sign is
        // turned back.
        const double expected = 500 * 0.1 * graphic.graphic()->dotsPerMm();
        QVERIFY2(std::abs(frame.half - frame.traces.first().first().y() - expected) < 0.01,
                 qPrintable(QString::number(frame.half - frame.traces.first().first().y())));
        rightClick(graphic, 100);
        // Entry 3 is the first channel's value, after the time, the sample number and the heading.
        // value() yields an empty string instead of asserting if the menu is shorter.
        QCOMPARE(menuSeen.value(3), QString("ECG1: 500.00 uV"));
    }

    void menuShowsTheValuesAndAddsOrDeletes()
    {
        Shown shown = show("menu.edf", 250, 4, {1200}, 2);
        ECGGraphic& graphic = *shown.graphic;

        menuChoice = "Добавить новый R-пик";
        // Sample 500 at 250 Hz is 2.000 s and far from the marker at 300, so the menu offers to
        // add a peak.
        rightClick(graphic, 500);
        QCOMPARE(menuSeen.size(), 8);
        QCOMPARE(menuSeen[0], QString("Время: 00:02.000"));
        QCOMPARE(menuSeen[1], QString("Номер отсчёта: 500"));
        QCOMPARE(menuSeen[2], QString("Величины сигналов"));
        QCOMPARE(menuSeen[3], QString("ECG1: 10.00 uV"));
        QCOMPARE(menuSeen[4], QString("ECG2: 20.00 uV"));
        QCOMPARE(menuSeen.mid(5), (QStringList{"-", "Добавить новый R-пик",
                                               "или левой кнопкой мыши + ALT на клавиатуре"}));
        QCOMPARE(shown.experiment->rPeaks(), (QList<double>{1200, 2000}));

        menuChoice = "Удалить этот R-пик";
        // One pixel from the marker at 300 the menu offers moving and deleting in place of adding.
        rightClick(graphic, 301);
        QCOMPARE(menuSeen.mid(5), (QStringList{"-", "Подвинуть этот R-пик",
                                               "Удалить этот R-пик"}));
        QCOMPARE(shown.experiment->rPeaks(), QList<double>{2000});
    }

    void tactileMoveTakesTheNextRightClick()
    {
        Shown shown = show("tactile.edf", 250, 4, {400, 1200});
        ECGGraphic& graphic = *shown.graphic;
        menuChoice = "Тактильно (нажмите на график правой кнопкой ещё раз)";
        rightClick(graphic, 100);
        // Choosing the entry only remembers the marker's sample; the peaks stay untouched until
        // the next right click.
        QCOMPARE(graphic.pendingMove(), qint64(100));
        QCOMPARE(shown.experiment->rPeaks(), (QList<double>{400, 1200}));

        menuChoice.clear();
        rightClick(graphic, 700);
        // Still one menu: the second right click is used up as the target. The peak goes from
        // sample 100 to 700, or 2800 ms, and the list stays sorted.
        QCOMPARE(menuRuns, 1);
        QCOMPARE(shown.experiment->rPeaks(), (QList<double>{1200, 2800}));
        QCOMPARE(graphic.pendingMove(), qint64(-1));
        // With the pending move cleared to -1, a right click opens the menu again.
        rightClick(graphic, 700);
        QCOMPARE(menuRuns, 2);
    }

    void withoutAnExperimentNothingChanges()
    {
        ECGGraphic graphic;
        graphic.resize(600, 300);
        QSignalSpy changed(&graphic, &ECGGraphic::changed);
        // Mouse, menu and direct calls must all return without a signal or a menu while no
        // experiment is set.
        QTest::mouseClick(graphic.graphic(), Qt::LeftButton, Qt::AltModifier, QPoint(50, 50));
        rightClick(graphic, 50);
        graphic.editPeaks(-1, 10);
        graphic.selectPeak(0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(menuRuns, 0);
    }

    void wheelStepsTheScalesOnlyWithOneModifier()
    {
        Shown shown = show("wheel.edf", 250, 10, {400});
        ECGGraphic& graphic = *shown.graphic;
        QSignalSpy x(&graphic, &ECGGraphic::updateXscale);
        QSignalSpy y(&graphic, &ECGGraphic::updateYscale);
        QWidget* graph = graphic.graphic();

        sendWheel(graph, QPoint(0, 120), Qt::ControlModifier);
        // One wheel notch is 120, so -240 is reported as -2 steps. Ctrl drives the x scale and Alt
        // the y scale.
        sendWheel(graph, QPoint(0, -240), Qt::ControlModifier);
        // Alt turns the wheel sideways on some desktops: the horizontal delta counts first.
        sendWheel(graph, QPoint(120, 0), Qt::AltModifier);
        QCOMPARE(x.count(), 2);
        QCOMPARE(x[0][0].toDouble(), 1.0);
        QCOMPARE(x[1][0].toDouble(), -2.0);
        QCOMPARE(y.count(), 1);
        QCOMPARE(y[0][0].toDouble(), 1.0);

        QScrollBar* scroll = graphic.graphic()->scrollBar();
        const int before = scroll->value();
        sendWheel(graph, QPoint(0, -120), Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl with Shift scrolls by 1000, the width of the view, and leaves the scale alone. The
        // ten-second record has 2500 samples, so there is room for the step.
        QCOMPARE(scroll->value(), before + 1000);
        QCOMPARE(x.count(), 2);
    }

    void hoverHintsFollowTheModifiers()
    {
        Shown shown = show("hover.edf", 250, 4, {1200});
        ECGGraphic& graphic = *shown.graphic;
        const auto hint = [&](int x, Qt::KeyboardModifiers modifiers) {
            QImage image(graphic.graphic()->size(), QImage::Format_RGBA8888);
            // On a transparent ground an erased hover line shows as alpha 0, which the check near
            // the marker relies on.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setPen(Qt::gray);
            painter.drawLine(x, 0, x, image.height());
            graphic.drawEditHint(painter, x, 100, modifiers);
            // The painter has to end before the image is returned, as it must not be active on an
            // image that is handed on.
            painter.end();
            return image;
        };
        const QImage add = hint(600, Qt::AltModifier);
        QCOMPARE(add.pixelColor(600, 10), QColor(0x42, 0xA6, 0x1B));
        // Near a marker the marker's line replaces the hover line.
        const QImage near = hint(302, Qt::ControlModifier);
        QCOMPARE(near.pixelColor(300, 10), QColor(0x00, 0xCC, 0xFF));
        QCOMPARE(near.pixelColor(302, 10).alpha(), 0);
        const QImage plain = hint(600, Qt::NoModifier);
        QCOMPARE(plain.pixelColor(600, 10), QColor(Qt::gray));
    }

    void signalPdfPrintsTheWholeRecord_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("pages");
        // 25 mm/s on landscape A4 within 20 mm margins: about ten seconds a page.
        QTest::newRow("shorter than a page") << 4 << 1;
        // 297 mm less two margins leaves 257 mm, or 10.28 s a page; 25 s fill 2.4 pages, so a
        // third one is begun.
        QTest::newRow("three pages, the last one partial") << 25 << 3;
    }

    void signalPdfPrintsTheWholeRecord()
    {
        QFETCH(int, seconds);
        QFETCH(int, pages);
        Shown shown = show("signal.edf", 250, seconds, {400, 1200});
        shown.graphic->setMmPerSecond(25);
        const QString target = dir.filePath("printed.pdf");
        // A file left by the previous row must not pass for this row's output.
        QFile::remove(target);
        QString proposed;
        HrvFileDialog::setChooser([&](HrvFileDialog::Request& request) {
            proposed = request.path;
            return target;
        });
        DesktopOpens opens;
        shown.graphic->exportPdf(shown.experiment->recordPath());
        // The chooser holds references to locals of this function, so it is reset before they go
        // out of scope.
        HrvFileDialog::setChooser({});

        // The proposal is the record's base name with "-signal.pdf" appended, in the record's own
        // folder.
        QCOMPARE(proposed, dir.filePath("signal-signal.pdf"));
        QCOMPARE(PdfText::pages(target), pages);
        QVERIFY(PdfText::pageSize(target).contains("A4"));
        QVERIFY(PdfText::text(target, 1).contains(QString::fromUtf8("мкВ/мм")));
        // The finished PDF is opened exactly once, under the path the chooser returned and not the
        // proposed one.
        QCOMPARE(opens.paths, QStringList{target});
    }
};

TARVEX_TEST_MAIN(TestEcgGraphic)
#include "tst_ecggraphic.moc"
