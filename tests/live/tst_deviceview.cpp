/*
 * Checks how a DeviceView builds, shows and feeds its panels, and how it behaves when its device
 * or processor changes or goes away. HostedDeviceView supplies the device, processor and view; the
 * tests emit processor signals by hand and then read the view's widgets. Where a result may arrive
 * through the event loop, a test either calls deliver() or waits with a QTRY macro before it
 * checks. The lost packets test also replaces the static clock of DataCounter and uses a grid
 * model, and it puts that clock back itself.
 */
#include "devices/DataCounter.h"
#include "devices/processing/DeviceSettings.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/controls/VisualMontageSelectorButton.h"
#include "display/device/BatteryWidget.h"
#include "display/device/HeartRateWidget.h"
#include "display/plot/SignalGraphic.h"
#include "support/GridStudioFixture.h"
#include "support/HostedDeviceView.h"
#include "support/TestMain.h"
#include "widgets/menus/MenuButton.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTimer>

namespace {

// Time in milliseconds that counterClock() reports. A test moves it by hand, so a rate measured
// over five seconds needs no waiting.
qint64 counterNow = 0;
qint64 counterClock()
{
    return counterNow;
}

// Builds one list per channel, all holding the same value. The sample count sets the duration:
// block(2, 250) is one second of two channels at 250 Hz, and block(3, 100) is one second of three
// motion axes at 100 Hz.
QList<QList<float>> block(int channels, int samples, float value = 10)
{
    return QList<QList<float>>(channels, QList<float>(samples, value));
}

// The order of the views in the splitter, by the names the view gave them.
QStringList splitterOrder(const DeviceView& view)
{
    QStringList names;
    // The outer loop runs over splitter positions and the inner one over names, so the result
    // follows the screen order whatever order builtViews() has. A splitter widget that matches no
    // built view is left out.
    for (int i = 0; i < view.viewSplitter()->count(); ++i) {
        for (const QString& name : view.builtViews()) {
            if (view.viewWidget(name) == view.viewSplitter()->widget(i))
                names.append(name);
        }
    }
    return names;
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table of rows for the slot of the same name, which then runs once per row.
class TestDeviceView : public QObject
{
    Q_OBJECT
private slots:
    void inertWithoutProcessorOrDevice();
    void titleFollowsTheDeviceSettings();
    void buildsTheFiveViewsAndShowsTheChosen();
    void splitterSharesOfTheWidth_data();
    void splitterSharesOfTheWidth();
    void signalsViewByChannelsAndSensors_data();
    void signalsViewByChannelsAndSensors();
    void hiddenSignalsViewTakesNoSamples();
    void headerShowsRateAndLostPackets_data();
    void headerShowsRateAndLostPackets();
    void scaleControlIsKeptAndApplied();
    void rebuildsItsViewsWhenTheDeviceChanges();
    void processorDestroyedWhileShown();
    void viewDeletedBeforeItsProcessor();
    void viewWithoutParentStaysHidden();
};

void TestDeviceView::inertWithoutProcessorOrDevice()
{
    // There are two ways to have nothing to show: no processor at all, and a processor without a
    // device. Both must leave the view in the same inert state, so one loop checks them together.
    DeviceView none(nullptr);
    QTemporaryDir dir;
    DeviceProcessor deviceless(nullptr, dir.path());
    DeviceView empty(&deviceless);
    for (DeviceView* view : {&none, &empty}) {
        QVERIFY(!view->deviceProcessor());
        QVERIFY(!view->viewSplitter());
        QVERIFY(!view->headerLayout());
        QVERIFY(!view->headerTimer());
        QVERIFY(view->builtViews().isEmpty());
        QCOMPARE(view->title(), QString());
        // An expected message has to be announced before the call that prints it, and each
        // announcement covers one message. That is why it sits inside the loop, once for each
        // view.
        QTest::ignoreMessage(QtDebugMsg, "NO PROCESSOR");
        view->updateHeader();
        // Asking for the scale control must not create one here, since there are no settings it
        // could edit.
        view->showScaleWidget(true);
        QVERIFY(!view->scaleWidget());
    }
}

void TestDeviceView::titleFollowsTheDeviceSettings()
{
    HostedDeviceView hosted({"O1", "O2"}, 250);
    DeviceView& view = *hosted.view;
    QCOMPARE(view.title(), QString("Dev"));
    QCOMPARE(view.settingsButton()->text(), QString("Dev"));
    // The settings title is added in brackets after the device name. title() gives the new text at
    // once, while the button is allowed to catch up through the event loop, hence the waiting
    // comparison below.
    hosted.processor->settings()->setTitle("Left hemisphere");
    QCOMPARE(view.title(), QString("Dev [Left hemisphere]"));
    QTRY_COMPARE(view.settingsButton()->text(), QString("Dev [Left hemisphere]"));
    // The settings button carries the editor of the device's settings.
    QCOMPARE(view.settingsButton()->menu()->actions().size(), 1);
}

void TestDeviceView::buildsTheFiveViewsAndShowsTheChosen()
{
    HostedDeviceView hosted({"O1", "O2"}, 250);
    DeviceView& view = *hosted.view;
    // The names chosen at the start leave out Algs, although that view is built too. It sits in
    // the splitter as the fifth widget and stays hidden until a page asks for it.
    QCOMPARE(view.views(), QStringList({"Signals", "Spectrum", "Quality", "Rhythms"}));
    // The splitter order is not the order of views(): Rhythms stands before Quality here. Code
    // that assigns sizes by position has to follow this order.
    QCOMPARE(splitterOrder(view),
             QStringList({"Signals", "Spectrum", "Rhythms", "Quality", "Algs"}));
    QCOMPARE(view.viewWidget("Signals")->minimumWidth(), 100);
    for (const QString& name : view.builtViews())
        QCOMPARE(view.viewWidget(name)->isVisible(), name != "Algs");

    // The new list replaces the earlier choice instead of adding to it, so Signals, Quality and
    // Rhythms disappear while Algs appears.
    view.setViews({"Algs", "Spectrum"});
    for (const QString& name : view.builtViews())
        QCOMPARE(view.viewWidget(name)->isVisible(), name == "Algs" || name == "Spectrum");
    // Names match exactly.
    view.setViews({"signals"});
    QVERIFY(!view.viewWidget("Signals")->isVisible());

    // The splitter covers the whole view, under the header.
    QCOMPARE(view.viewSplitter()->geometry(), view.rect());
    // Setting sizes from code must change the layout without emitting splitterResized. A page that
    // stores sizes on that signal is then not triggered by its own restore.
    QSignalSpy resized(&view, &DeviceView::splitterResized);
    view.setViews({"Signals", "Spectrum"});
    const QList<int> sizes = view.splitterSizes();
    // The list has one entry per built view, hidden ones included. The three zeros stand for
    // Rhythms, Quality and Algs.
    view.setSplitterSizes({300, 200, 0, 0, 0});
    QVERIFY(view.splitterSizes() != sizes);
    QCOMPARE(resized.count(), 0);
}

void TestDeviceView::splitterSharesOfTheWidth_data()
{
    QTest::addColumn<QList<int>>("shares");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("sizes");
    // The shares are weights, not pixels. They add up to 300, so on 600 px the first view gets 100
    // * 600 / 300 = 200 and each of the others 50 * 600 / 300 = 100.
    QTest::newRow("five views on 600 px") << QList<int>{100, 50, 50, 50, 50} << 600
                                          << QList<int>{200, 100, 100, 100, 100};
    // Fractions are cut off: 100 * 100 / 150 gives 66 and 50 * 100 / 150 gives 33. The sizes add
    // up to 99, one pixel less than the width.
    QTest::newRow("integer arithmetic") << QList<int>{100, 50} << 100 << QList<int>{66, 33};
    // With a width of 0 the shares come back unchanged, so their proportions are not lost by
    // scaling everything to zero.
    QTest::newRow("before the first resize") << QList<int>{100, 50} << 0 << QList<int>{100, 50};
    QTest::newRow("no views") << QList<int>{} << 600 << QList<int>{};
}

void TestDeviceView::splitterSharesOfTheWidth()
{
    QFETCH(QList<int>, shares);
    QFETCH(int, width);
    // QTEST compares with the named column of the current row, which is why the expected sizes are
    // not fetched above.
    QTEST(DeviceView::ShareSizes(shares, width), "sizes");
}

void TestDeviceView::signalsViewByChannelsAndSensors_data()
{
    QTest::addColumn<QStringList>("channels");
    QTest::addColumn<bool>("accelerometer");
    QTest::addColumn<bool>("gyros");
    QTest::addColumn<bool>("names");
    QTest::addColumn<bool>("heart");
    QTest::addColumn<QStringList>("overlay");
    QTest::addColumn<bool>("montage");
    // A lone EMG channel needs neither its name on the plot nor a montage choice. The ECG rows
    // below also have one channel but do show the name, so the channel count alone does not decide
    // it.
    QTest::newRow("one EMG channel") << QStringList{"EMG1"} << false << false << false << false
                                     << QStringList{} << false;
    QTest::newRow("two EMG channels") << QStringList{"EMG1", "EMG2"} << false << false << true
                                      << false << QStringList{} << true;
    QTest::newRow("ECG belt") << QStringList{"ECG"} << true << false << true << true
                              << QStringList{"X", "Y", "Z"} << false;
    // The gyroscope adds its three axes after those of the accelerometer in the same overlay plot,
    // so the order of the names is also the order of the motion channels.
    QTest::newRow("belt with gyroscope")
        << QStringList{"ECG"} << true << true << true << true
        << QStringList{"X", "Y", "Z", "gX", "gY", "gZ"} << false;
    QTest::newRow("EEG headset") << QStringList{"Fp1", "Fp2", "T3", "T4", "O1", "O2"} << false
                                 << false << true << false << QStringList{} << true;
}

void TestDeviceView::signalsViewByChannelsAndSensors()
{
    QFETCH(QStringList, channels);
    QFETCH(bool, accelerometer);
    QFETCH(bool, gyros);
    QFETCH(QStringList, overlay);
    QFETCH(bool, montage);
    HostedDeviceView hosted(channels, 250, QSize(600, 300), accelerometer, gyros);
    DeviceView& view = *hosted.view;
    SignalGraphic* plot = view.graphic();
    QVERIFY(plot);
    QCOMPARE(plot->channelNames(), channels);
    QCOMPARE(plot->samplingRate(), 250.0);
    QCOMPARE(plot->speed(), 30.0);
    QTEST(plot->showChannelNames(), "names");
    QTEST(view.heartRateWidget() != nullptr, "heart");
    // The motion overlay exists just when axis names are expected. Without sensors the pointer is
    // null, so the checks on it are guarded.
    QCOMPARE(view.accGraphic() != nullptr, !overlay.isEmpty());
    if (view.accGraphic()) {
        QCOMPARE(view.accGraphic()->channelNames(), overlay);
        // The motion plot has its own rate of 100 Hz, independent of the 250 Hz of the signal
        // channels.
        QCOMPARE(view.accGraphic()->samplingRate(), 100.0);
        QVERIFY(view.accGraphic()->isTransparent());
        // The overlay lies over the signal plot, so it has to let mouse events through to what is
        // beneath it.
        QVERIFY(view.accGraphic()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    // With one channel the button may be missing or merely hidden, and both count as no montage.
    // The null test comes first so that a missing button is not asked for its visibility.
    QCOMPARE(view.montageButton() && view.montageButton()->isVisible(), montage);
    if (montage)
        QCOMPARE(view.headerLayout()->itemAt(1)->widget()->layout()->itemAt(0)->widget(),
                 view.montageButton());
}

void TestDeviceView::hiddenSignalsViewTakesNoSamples()
{
    HostedDeviceView hosted({"O1", "O2"}, 250, QSize(600, 300), true, false);
    QVERIFY(hosted.exposed);
    DeviceView& view = *hosted.view;
    SignalGraphic* plot = view.graphic();
    SignalGraphic* motion = view.accGraphic();

    view.setViews({"Spectrum"});
    QVERIFY(!plot->isVisible());
    // One second of signals and one of motion are sent while the Signals view is hidden. Both
    // plots must ignore them.
    emit hosted.processor->dataReady(block(2, 250));
    emit hosted.processor->accDataReady(block(3, 100));
    // Queued deliveries get their chance to arrive before the checks. Otherwise an empty plot
    // could just mean that the samples were still on their way.
    HostedDeviceView::deliver();
    QCOMPARE(plot->sweepX(), 0.0);
    // value(0) yields an empty list when there is no channel entry at all, so this holds both for
    // a buffer without channels and for one whose first channel is empty.
    QVERIFY(plot->pendingSamples().raw().value(0).isEmpty());
    QVERIFY(motion->pendingSamples().raw().value(0).isEmpty());

    view.setViews({"Signals"});
    QVERIFY(plot->isVisible());
    QVERIFY(motion->isVisible());
    emit hosted.processor->dataReady(block(2, 250));
    emit hosted.processor->accDataReady(block(3, 100));
    // The sweep moves some time after the samples were sent, so the test waits for it instead of
    // reading it once.
    QTRY_VERIFY(plot->sweepX() > 0);
    QTRY_VERIFY(motion->sweepX() > 0);
}

void TestDeviceView::headerShowsRateAndLostPackets_data()
{
    QTest::addColumn<bool>("showLost");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("badLink");
    QTest::addColumn<QString>("extra");
    // The setting wins over the counts: with it off, neither 3 lost packets nor 2 bad links appear
    // in the header.
    QTest::newRow("lost packets not shown") << false << 3 << 2 << "";
    QTest::newRow("dongle device")
        << true << 3 << 2
        << " <span style=\"color: red\">-3p</span> <span style=\"color: orange\">-2m</span>";
    // Zero and -1 mean different things. A lost count of 0 is still printed as -0p, while a bad
    // link count of -1 drops that part of the text.
    QTest::newRow("no bad links yet")
        << true << 0 << -1 << " <span style=\"color: red\">-0p</span>";
    QTest::newRow("Bluetooth device") << true << -1 << -1 << "";
}

void TestDeviceView::headerShowsRateAndLostPackets()
{
    QFETCH(bool, showLost);
    QFETCH(int, lost);
    QFETCH(int, badLink);
    QFETCH(QString, extra);
    // Settings left in the data folder by an earlier run are removed before the model is
    // initialised, so they cannot influence the value set below.
    QFile::remove(AbstractStudioModel::dataFolder() + "Settings.xml");
    // The view is not handed this model, yet its header depends on the setting made here. The
    // model is therefore set up before the view is built and lives until the test ends.
    GridFixtureModel model;
    model.init();
    model.gridSettings()->setShowLostPackets(showLost);

    HostedDeviceView hosted({"O1"}, 250);
    DataCounter* counter = hosted.device.dataCounter();
    DataCounter::setClock(counterClock);
    // The frames are added at 1000 ms and the rate is read at 6000 ms, inside the 10000 ms
    // interval. So 1248 frames over 5 seconds give 249.6 per second, which the header rounds to
    // 250.
    counterNow = 1000;
    counter->setIntervalMs(10000);
    counter->addFrame(1248);
    counterNow = 6000;
    counter->lostPacketCount = lost;
    counter->badLinkPacketCount = badLink;

    DeviceView& view = *hosted.view;
    QCOMPARE(view.headerTimer()->interval(), 5000);
    QVERIFY(view.headerTimer()->isActive());
    // The header is refreshed directly instead of waiting five seconds for its timer, while the
    // test clock is still in place.
    view.updateHeader();
    // The clock is static and so shared by all counters. Clearing it keeps the test clock from
    // reaching later tests.
    DataCounter::setClock(nullptr);
    // 249.6 frames per second.
    QCOMPARE(view.dataRateLabel()->text(), "<span style=\"color: #0CF\">250 Hz</span>" + extra);
    // A level of -1 means that no battery level is known, and the widget stays hidden instead of
    // showing an empty battery.
    QVERIFY(view.batteryWidget()->isHidden());
    QCOMPARE(view.batteryWidget()->level(), -1);
}

void TestDeviceView::scaleControlIsKeptAndApplied()
{
    HostedDeviceView hosted({"O1", "O2"}, 250, QSize(600, 300), true, false);
    DeviceView& view = *hosted.view;
    // Hiding a control that does not exist yet must not create it.
    view.showScaleWidget(false);
    QVERIFY(!view.scaleWidget());

    hosted.processor->settings()->setVisualYScale(20);
    view.showScaleWidget(true);
    // The guarded pointer would become null if the control were deleted, so the later checks can
    // tell hiding from deleting.
    QPointer<SignalScaleWidget> control = view.scaleWidget();
    QVERIFY(control);
    QCOMPARE(control->yKey(), QString("VisualYScale"));
    QVERIFY(control->xKey().isEmpty());
    QVERIFY(control->isVisible());
    SignalGraphic* plot = view.graphic();
    // The setting is multiplied by ten to give the units per centimetre: 20 makes one centimetre
    // span 200 units, and the later values 50 and 5 give 500 and 50.
    QCOMPARE(plot->pixelsPerUnit(), plot->pixelsPerCm() / 200);

    view.showScaleWidget(false);
    QVERIFY(control->isHidden());
    // The scale changes while the control is hidden. Once the control is shown again the plot must
    // have the new value, and the control must be the same object as before.
    hosted.processor->settings()->setVisualYScale(50);
    view.showScaleWidget(true);
    QCOMPARE(view.scaleWidget(), control.data());
    QVERIFY(control->isVisible());
    QCOMPARE(plot->pixelsPerUnit(), plot->pixelsPerCm() / 500);

    // An edit of the setting reaches the plot through the control.
    hosted.processor->settings()->setVisualYScale(5);
    QCOMPARE(plot->pixelsPerUnit(), plot->pixelsPerCm() / 50);
}

void TestDeviceView::rebuildsItsViewsWhenTheDeviceChanges()
{
    HostedDeviceView hosted({"O1"}, 250);
    DeviceView& view = *hosted.view;
    view.setViews({"Signals", "Rhythms"});
    QVERIFY(!view.montageButton());
    QPointer<SignalGraphic> old = view.graphic();
    // The spy is attached after the first build, so its count covers rebuilds alone.
    QSignalSpy created(&view, &DeviceView::viewCreated);

    hosted.device.changeChannels({"O1", "O2", "ECG"});
    // The rebuild may come through the event loop, so the test waits for its signal before it
    // fetches the new widgets. Pointers taken from the view before a rebuild must not be used
    // afterwards.
    QTRY_COMPARE(created.count(), 1);
    QVERIFY(view.graphic() != old);
    QCOMPARE(view.graphic()->channelNames(), QStringList({"O1", "O2", "ECG"}));
    QVERIFY(view.heartRateWidget());
    QVERIFY(view.montageButton()->isVisible());
    QCOMPARE(view.builtViews().size(), 5);
    // The page's choice of views holds for the new ones.
    QVERIFY(view.viewWidget("Rhythms")->isVisible());
    QVERIFY(!view.viewWidget("Spectrum")->isVisible());
    // The replaced plot is destroyed later than the new one appears. The guarded pointer turns
    // null when that has happened.
    QTRY_VERIFY(!old);

    hosted.device.changeChannels({"O1"});
    QTRY_COMPARE(created.count(), 2);
    // Going back to one channel hides the montage button that was made for three, whereas a view
    // that starts with one channel has no button. The heart rate widget is removed altogether.
    QVERIFY(view.montageButton()->isHidden());
    QVERIFY(!view.heartRateWidget());
}

void TestDeviceView::processorDestroyedWhileShown()
{
    HostedDeviceView hosted({"O1", "O2"}, 250);
    DeviceView& view = *hosted.view;
    view.showScaleWidget(true);
    QPointer<QWidget> spectrum = view.viewWidget("Spectrum");
    QPointer<SignalScaleWidget> control = view.scaleWidget();
    // Samples are sent just before the processor goes, so the view may still have work pending
    // when its source disappears.
    emit hosted.processor->dataReady(block(2, 25));

    // The processor dies first while the view lives on. The checks up to the settings menu run
    // without an event loop in between, so the view must let go during the destruction itself.
    hosted.processor.reset();
    QVERIFY(!view.deviceProcessor());
    QVERIFY(!view.headerTimer()->isActive());
    QVERIFY(view.builtViews().isEmpty());
    QVERIFY(!view.graphic());
    // Nothing left that writes into the settings that went with the processor.
    QVERIFY(!view.scaleWidget());
    QVERIFY(view.settingsButton()->menu()->actions().isEmpty());
    // Objects passed to deleteLater() wait for a deferred delete event, which is delivered here
    // explicitly. After that the guarded pointers show whether the old widgets were really
    // destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!spectrum);
    QVERIFY(!control);

    // Later calls find nothing to work on.
    HostedDeviceView::deliver();
    view.setViews({"Signals"});
    view.setSpeed(10);
    view.setYScale(10);
    view.setAccYScale(10);
    view.setAntialiasing(true);
    view.showScaleWidget(true);
    QVERIFY(!view.scaleWidget());
    view.restartTimer();
    view.stopTimer();
    QTest::ignoreMessage(QtDebugMsg, "NO PROCESSOR");
    view.updateHeader();
    // The device name outlives the processor, unlike in a view that had no device from the start,
    // whose title is empty.
    QCOMPARE(view.title(), QString("Dev"));
}

void TestDeviceView::viewDeletedBeforeItsProcessor()
{
    HostedDeviceView hosted({"O1", "O2"}, 250);
    // Here the view goes first, with samples possibly still queued for it. There is nothing to
    // compare: the test passes when the later signals and the end of the processor run through
    // without touching the deleted view.
    emit hosted.processor->dataReady(block(2, 25));
    delete hosted.view;
    // The fixture still holds the pointer, so it is cleared to keep the fixture from using the
    // deleted view.
    hosted.view = nullptr;
    emit hosted.processor->dataReady(block(2, 25));
    emit hosted.processor->deviceUpdated();
    HostedDeviceView::deliver();
    hosted.processor.reset();
}

void TestDeviceView::viewWithoutParentStaysHidden()
{
    HostedDeviceView hosted({"O1", "O2"}, 250);
    DeviceView loose(hosted.processor.get());
    // A view without a parent would become a window of its own, so show() leaves it hidden until
    // it has been placed in a page.
    loose.show();
    QVERIFY(!loose.isVisible());
    QWidget page;
    loose.setParent(&page);
    // A child counts as visible only when its ancestors are visible, so the page is shown before
    // the view.
    page.show();
    loose.show();
    QVERIFY(loose.isVisible());
    // The page was declared later and is destroyed first, and it would delete its children. The
    // view lives on the stack, so it has to be detached before that.
    loose.setParent(nullptr);
}

TARVEX_TEST_MAIN(TestDeviceView)
#include "tst_deviceview.moc"
