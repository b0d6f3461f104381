/*
 * Tests a live page from its receivers to the device views, one behaviour per test slot. Most
 * tests build a page with open() or connected(), drive a receiver, let queued work run with
 * deliver(), then compare the page's processing chains, views and settings. One studio model lives
 * for the whole run, while the page and the fake receivers belong to a single test. The virtual
 * devices flag, the receiver sources and the settings files outlive a page, so init() and
 * cleanup() reset them around each test. Whatever a page should find when it opens has to be set
 * before its init() runs.
 */
#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "display/plot/SignalGraphic.h"
#include "display/scene/MiniDeviceView.h"
#include "live/connection/AbstractDeviceButton.h"
#include "live/connection/DeviceConnectionDialog.h"
#include "support/FakeReceiver.h"
#include "support/GridStudioFixture.h"
#include "support/LiveTestPage.h"
#include "support/ModalDriver.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"

#include <QCheckBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>

#include <memory>

namespace {

// Handling one posted event can post another, so several passes let short chains of queued calls
// finish. This fires no timers, and tests that depend on deferred deletion ask for
// QEvent::DeferredDelete themselves.
void deliver()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

// A chain whose device is already gone shows as "-", so the list keeps its length and positions
// and a comparison reveals a stale chain instead of crashing.
QStringList deviceNames(const QList<DeviceProcessor*>& processors)
{
    QStringList names;
    for (DeviceProcessor* processor : processors)
        names << (processor->device() ? processor->device()->name() : QStringLiteral("-"));
    return names;
}

using Names = QMap<QString, QStringList>;

} // namespace

// The live page base under a small concrete page: receivers and their saved device lists,
// one processing chain per connected device in arrival order, scales and view modes
// carried to the device views, annotations into a running record; and the whole road of
// the virtual generator from the connection dialog to the scene.
class TestLivePage : public QObject
{
    Q_OBJECT

    std::unique_ptr<GridFixtureModel> model;
    std::unique_ptr<LiveTestPage> page;
    // The dongle source hands out this raw pointer, so the source has to be replaced before the
    // receiver is freed.
    std::unique_ptr<FakeReceiver> dongles;

    // The page is given only the raw pointer. The test keeps ownership, and cleanup() frees this
    // after the page.
    std::unique_ptr<FakeReceiver> fakes;

    // By default both outside kinds are excluded, so no Bluetooth or dongle source takes part. A
    // test that needs a source or a saved settings file sets it up before calling this, because
    // init() runs here.
    LiveTestPage* open(QStringList excluded = {AbstractGridPage::BluetoothKind,
                                               AbstractGridPage::DongleKind})
    {
        page = std::make_unique<LiveTestPage>(excluded);
        page->resize(1000, 700);
        page->init();
        return page.get();
    }

    // An open page with a fake receiver that offers and connects these devices.
    FakeReceiver* connected(const QStringList& names,
                            std::function<AbstractDevice*(const QString&)> make = {})
    {
        // The offers and the device maker are in place before the names are set, since setting
        // them makes the receiver connect. With an empty list the result is an open page with an
        // idle receiver, which a test can then fill step by step.
        open();
        fakes = std::make_unique<FakeReceiver>();
        for (const QString& name : names)
            fakes->offers.append(FakeReceiver::Offer{name, {}});
        // An empty std::function must not replace the receiver's own maker, because calling an
        // empty one throws.
        if (make)
            fakes->make = make;
        page->addReceiver(fakes.get());
        fakes->setAutoConnectableDevices(names, true);
        deliver();
        return fakes.get();
    }

private slots:
    void initTestCase()
    {
        // The model is shared by all the tests, so a test that switches one of its settings should
        // leave it as it found it.
        model = std::make_unique<GridFixtureModel>();
        model->init();
    }
    void init()
    {
        // The flag is static and the files stay on disk between tests, so without this a test
        // could start with the names, view mode or generator setup of the one before.
        AbstractGridStudioModel::VirtualDevicesEnabled = false;
        QFile::remove(AbstractGridSettings::FileNameForPage(LiveTestPage::PageName));
        QFile::remove(VisualSetup::FileNameForPage(LiveTestPage::PageName));
        QFile::remove(VirtualDevicesSettings::FileName);
    }
    void cleanup()
    {
        // The devices are cleared while page and receiver both still exist, so that the page can
        // process the removals. A test may have left silentClear on; turning it off brings back
        // the separate report for each device.
        if (fakes && page) {
            fakes->silentClear = false;
            fakes->clearDevices();
            deliver();
        }
        // The page goes before the receivers because it holds plain pointers to them.
        page.reset();
        fakes.reset();
        // The dongle source reads the dongles member when called, so the sources are emptied
        // before that member is reset.
        AbstractGridPage::SetReceiverSource(AbstractGridPage::BluetoothKind, {});
        AbstractGridPage::SetReceiverSource(AbstractGridPage::DongleKind, {});
        dongles.reset();
    }
    void cleanupTestCase() { model.reset(); }

    void receiversSettingsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Names>("names");
        // "A;;B" gives A and B, the blank line is skipped, and "Bluetooth|" leaves no entry at
        // all, not an entry with an empty list.
        QTest::newRow("empty parts and an empty kind")
            << "Grid3x6|A;;B\n\nBluetooth|" << Names{{"Grid3x6", {"A", "B"}}};
        // Only the first bar separates kind from names: "Grid3x6|a|b" is kind Grid3x6 with the
        // single name "a|b".
        QTest::newRow("a name with a bar") << "Grid3x6|a|b" << Names{{"Grid3x6", {"a|b"}}};
        QTest::newRow("the later line wins")
            << "Virtual|G\nVirtual|H;I" << Names{{"Virtual", {"H", "I"}}};
        QTest::newRow("no bar") << "Bluetooth" << Names{};
        QTest::newRow("two kinds") << "Virtual|GeneratorDevice\nBluetooth|HeadsetA;HeadsetB"
                                   << Names{{"Bluetooth", {"HeadsetA", "HeadsetB"}},
                                            {"Virtual", {"GeneratorDevice"}}};
    }
    void receiversSettingsText()
    {
        QFETCH(QString, text);
        QFETCH(Names, names);
        // The expected maps hold no empty lists, which the way back depends on: a kind without
        // names is written as "Grid3x6|" but dropped when read.
        QCOMPARE(AbstractGridPage::ParseReceiversSettings(text), names);
        // What is written reads back the same.
        QCOMPARE(AbstractGridPage::ParseReceiversSettings(
                     AbstractGridPage::ReceiversSettingsText(names)),
                 names);
    }

    void receiversSettingsWrittenInKindOrder()
    {
        // The map is keyed by kind, so the lines come out sorted by kind whatever order they were
        // inserted in, while the names inside a line keep their own order.
        const Names names{{"Virtual", {"G"}}, {"Bluetooth", {"H1", "H2"}}, {"Grid3x6", {}}};
        QCOMPARE(AbstractGridPage::ReceiversSettingsText(names),
                 QString("Bluetooth|H1;H2\nGrid3x6|\nVirtual|G"));
    }

    void settingsClampAndNotify_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        // The accepted range runs from 0.1 to 10000, so 0 is raised to 0.1 and 20000 is cut to
        // 10000.
        QTest::newRow("zero") << 0.0 << 0.1;
        QTest::newRow("too large") << 20000.0 << 10000.0;
        // NaN compares false with every number, so a clamp made of plain comparisons would let it
        // through. The expected result is the lower bound.
        QTest::newRow("not a number") << std::nan("") << 0.1;
        QTest::newRow("in range") << 55.0 << 55.0;
    }
    void settingsClampAndNotify()
    {
        QFETCH(double, value);
        QFETCH(double, stored);
        AbstractGridSettings settings("PageClamp.xml");
        settings.setVisualYScale(value);
        QCOMPARE(settings.getVisualYScale(), stored);
    }

    void settingsSaveOnlyChanges()
    {
        const QString path = "PageSettings.xml";
        QFile::remove(path);
        AbstractGridSettings settings(path);
        QSignalSpy gyro(&settings, &AbstractGridSettings::changedVisualGyroYScale);
        // This relies on 0.5 being the value a fresh settings object already holds. Setting it
        // again must send no signal and create no file; if the default changes, this number has to
        // change with it.
        settings.setVisualGyroYScale(0.5);
        QCOMPARE(gyro.count(), 0);
        QVERIFY(!QFile::exists(path));

        settings.setDeviceViewModes("Signals;Spectrum");
        // The spy starts after the first change, so the single signal counted below comes from the
        // reset alone.
        QSignalSpy modes(&settings, &AbstractGridSettings::changedDeviceViewModes);
        settings.resetDeviceViewModes();
        QCOMPARE(settings.getDeviceViewModes(), QString("Signals"));
        QCOMPARE(modes.count(), 1);

        settings.setViewMode(AbstractGridSettings::VisualLayout);
        // A second object on the same path proves that the setters wrote the file themselves,
        // since nothing here calls save.
        AbstractGridSettings back(path);
        QVERIFY(back.reload());
        QCOMPARE(back.getViewMode(), AbstractGridSettings::VisualLayout);
        QCOMPARE(back.getDeviceViewModes(), QString("Signals"));
        QCOMPARE(AbstractGridSettings::FileNameForPage("PageEXG"), QString("PageEXG.xml"));
    }

    void virtualReceiverComesFirstWhenEnabled_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }
    void virtualReceiverComesFirstWhenEnabled()
    {
        QFETCH(bool, enabled);
        // The flag and the dongle source are set before the page exists, because the page collects
        // its receivers during init().
        AbstractGridStudioModel::VirtualDevicesEnabled = enabled;
        dongles = std::make_unique<FakeReceiver>(AbstractGridPage::DongleKind);
        AbstractGridPage::SetReceiverSource(AbstractGridPage::DongleKind, [this] {
            return QList<AbstractReceiver*>{dongles.get()};
        });
        page = std::make_unique<LiveTestPage>(QStringList{AbstractGridPage::BluetoothKind});
        // receiversUpdated is sent during init(), so the page is built by hand here: with open()
        // the spy would be attached too late to count it.
        QSignalSpy updated(page.get(), &AbstractGridPage::receiversUpdated);
        page->init();
        // The generator receiver exists whether or not virtual devices are enabled. The flag only
        // decides whether it is listed.
        QVERIFY(page->generatorReceiver());
        QCOMPARE(updated.count(), 1);
        QList<AbstractReceiver*> expected;
        if (enabled)
            expected << page->generatorReceiver();
        expected << dongles.get();
        QCOMPARE(page->receiverList(), expected);
        QCOMPARE(page->managers().size(), expected.size());
        QCOMPARE(page->managers().first()->receiver(), expected.first());
        QVERIFY(page->usesDevices());
        QVERIFY(page->usesCamera());
    }

    void virtualReceiverFollowsItsSettingOnAnOpenPage()
    {
        AbstractGridStudioSettings* settings = model->gridSettings();
        // The setting and the static flag both start off, so each switch inside the loop is a real
        // change.
        settings->setEnableVirtualDevices(false);
        AbstractGridStudioModel::VirtualDevicesEnabled = false;
        open();
        GeneratorReceiver* generator = page->generatorReceiver();
        QVERIFY(!page->receiverList().contains(generator));
        QSignalSpy updated(page.get(), &AbstractGridPage::receiversUpdated);
        const QString name = GeneratorReceiver::GeneratorName;

        // On, off and on again: the receiver comes first in the panel, its devices go
        // with it, and coming back does not double its signals (one chain per device).
        for (int round = 0; round < 2; ++round) {
            settings->setEnableVirtualDevices(true);
            QCOMPARE(page->receiverList().value(0), generator);
            QCOMPARE(page->managers().first()->receiver(), generator);
            generator->setAutoConnectableDevices({name}, true);
            // QTRY_COMPARE can pass as soon as the first chain appears. The events are then run
            // out and the size checked again, because a doubled connection would show up as a
            // second chain.
            QTRY_COMPARE(deviceNames(page->processorList()), QStringList{name});
            deliver();
            QCOMPARE(page->processorList().size(), 1);

            // Devices and chains must be gone as soon as the call returns. The check is repeated
            // after deliver() to catch a queued handler that would build a chain again.
            settings->setEnableVirtualDevices(false);
            QVERIFY(!page->receiverList().contains(generator));
            QVERIFY(generator->devices().isEmpty());
            QVERIFY(page->processorList().isEmpty());
            deliver();
            QVERIFY(page->processorList().isEmpty());
            for (ReceiverManager* manager : page->managers())
                QVERIFY(manager->receiver() != generator);
        }
        // Two rounds with one switch on and one switch off each give four updates.
        QCOMPARE(updated.count(), 4);
    }

    void excludedKindsAreNotAsked()
    {
        int asked = 0;
        // The source captures a local by reference. That holds because cleanup() replaces the
        // source before another page can open.
        AbstractGridPage::SetReceiverSource(AbstractGridPage::BluetoothKind, [&asked] {
            ++asked;
            return QList<AbstractReceiver*>();
        });
        open({AbstractGridPage::BluetoothKind, AbstractGridPage::DongleKind});
        QCOMPARE(asked, 0);
        QVERIFY(page->receiverList().isEmpty());
        QVERIFY(page->managers().isEmpty());
    }

    void savedDeviceNamesAreRestoredAndKept()
    {
        {
            // The names are stored through a separate settings object, closed before the page
            // opens, so the page can only learn them from the file.
            AbstractGridSettings stored(AbstractGridSettings::FileNameForPage(
                LiveTestPage::PageName));
            stored.setReceiversSettings("Grid3x6|B;A\nBluetooth|H");
        }
        dongles = std::make_unique<FakeReceiver>(AbstractGridPage::DongleKind);
        AbstractGridPage::SetReceiverSource(AbstractGridPage::DongleKind, [this] {
            return QList<AbstractReceiver*>{dongles.get()};
        });
        open({AbstractGridPage::BluetoothKind});
        // The receiver returns the names as A, B although the file says "B;A". The text in the
        // file must still stay as it was, since restoring is not a change.
        QCOMPARE(dongles->autoConnectableDevices(), QStringList({"A", "B"}));
        // Restoring connects nothing and writes nothing back.
        QVERIFY(dongles->devices().isEmpty());
        deliver();
        QCOMPARE(page->settings()->getReceiversSettings(), QString("Grid3x6|B;A\nBluetooth|H"));
        // Each saved name gets a button even though no device is connected.
        QCOMPARE(page->managers().first()->buttons().size(), 2);

        // A changed list rewrites the settings: the Grid3x6 names become C, and the Bluetooth line
        // survives although this page excludes that kind. The lines are now in kind order, so
        // Bluetooth comes first.
        dongles->setAutoConnectableDevices({"C"}, false);
        deliver();
        QCOMPARE(page->settings()->getReceiversSettings(), QString("Bluetooth|H\nGrid3x6|C"));
        AbstractGridSettings file(AbstractGridSettings::FileNameForPage(LiveTestPage::PageName));
        file.reload();
        QCOMPARE(file.getReceiversSettings(), QString("Bluetooth|H\nGrid3x6|C"));
    }

    void oneChainPerConnectedDevice()
    {
        FakeReceiver* receiver = connected({});
        receiver->offers = {{"A", {}}, {"B", {}}, {"C", {}}, {"Seen", {}}};
        QSignalSpy added(page.get(), &AbstractGridPage::deviceAdded);

        // A device that is merely seen gets no chain; a chain needs a connected device.
        receiver->reportWithoutConnecting("Seen");
        deliver();
        QVERIFY(page->processorList().isEmpty());
        QCOMPARE(added.count(), 0);

        receiver->setAutoConnectableDevices({"B", "A", "C"}, true);
        deliver();
        // The names were requested as B, A, C, but the chains follow the order in which the
        // devices arrive.
        QCOMPARE(deviceNames(page->processorList()), QStringList({"A", "B", "C"}));
        QCOMPARE(added.count(), 3);
        QCOMPARE(page->processorByName("B"), page->processorList()[1]);
        // Lookup by name is case-sensitive.
        QVERIFY(!page->processorByName("b"));
        QCOMPARE(page->views().keys(), QStringList({"A", "B", "C"}));

        // Removing node 0 renumbers the rest from 0.
        receiver->removeDevice(ReceiverManager::DeviceNamed(receiver, "A"));
        deliver();
        QCOMPARE(deviceNames(page->processorList()), QStringList({"B", "C"}));
        QCOMPARE(page->views().keys(), QStringList({"B", "C"}));
    }

    void clearedReceiverLeavesNoChains()
    {
        FakeReceiver* receiver = connected({"A", "B", "C"});
        FakeReceiver other(QStringLiteral("Other"));
        other.offers = {{"X", {}}};
        page->addReceiver(&other);
        other.setAutoConnectableDevices({"X"}, true);
        deliver();
        QCOMPARE(page->processorList().size(), 4);

        QStringList order;
        connect(page.get(), &AbstractGridPage::deviceRemoved, this,
                [&order](QString name) { order << "removed " + name; });
        connect(page.get(), &AbstractGridPage::devicesCleared, this,
                [&order](QString id) { order << "cleared " + id; });
        connect(page.get(), &AbstractGridPage::devicesChanged, this,
                [&order] { order << "changed"; });
        // A QPointer turns null when its chain is deleted, which lets the test tell a destroyed
        // chain from one merely taken off the list.
        QList<QPointer<DeviceProcessor>> chains;
        for (DeviceProcessor* p : page->processorList())
            chains << p;
        // With silentClear on, the receiver announces only the clearing. The page itself has to
        // send one removal per device, then the cleared signal, then a single change.
        receiver->silentClear = true;
        receiver->clearDevices();
        // The devices may be gone before the page hears of their removal.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        deliver();
        QCOMPARE(order, QStringList({"removed A", "removed B", "removed C",
                                     "cleared " + receiver->id(), "changed"}));
        QCOMPARE(deviceNames(page->processorList()), QStringList{"X"});
        // Removed chains are deleted later, not at once, so the pointers become null only after
        // this pass. X belongs to the other receiver, so its chain must survive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!chains[0] && !chains[1] && !chains[2]);
        QVERIFY(chains[3]);

        // A receiver that also reports each removal leaves the same chains.
        order.clear();
        other.clearDevices();
        deliver();
        // Here the removal of X brings its own change, and the clearing that follows finds nothing
        // left to remove but still reports one.
        QCOMPARE(order, QStringList({"removed X", "changed", "cleared " + other.id(),
                                     "changed"}));
        QVERIFY(page->processorList().isEmpty());
        // The lambdas write to the local order list. cleanup() clears devices after this function
        // has returned, and a connection still alive then would write to a dead object.
        disconnect(page.get(), nullptr, this, nullptr);
    }

    void removalAfterTheDeviceIsGone()
    {
        FakeReceiver* receiver = connected({"A", "B"});
        receiver->removeDevice(ReceiverManager::DeviceNamed(receiver, "A"));
        // The device is destroyed before the page handles its removal, so for a moment the chain
        // is listed with a null device. The page must therefore find the right chain without
        // asking the device for its name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page->processorList().first()->device());
        deliver();
        QCOMPARE(deviceNames(page->processorList()), QStringList{"B"});
    }

    void namesThatArePrefixesGetTheirOwnChains()
    {
        FakeReceiver* receiver = connected({"Dev2"});
        receiver->offers.append(FakeReceiver::Offer{"Dev", {}});
        // Dev2 is already connected and keeps its place. Matching by prefix would take its chain
        // for Dev, and Dev would then get none of its own.
        receiver->setAutoConnectableDevices({"Dev", "Dev2"}, true);
        deliver();
        QCOMPARE(deviceNames(page->processorList()), QStringList({"Dev2", "Dev"}));
        QVERIFY(page->processorList()[0]->device() != page->processorList()[1]->device());
    }

    void lockedScaleReachesEveryView()
    {
        connected({"A", "B"});
        AbstractGridSettings* s = page->settings();
        DeviceView* a = page->views().value("A");
        DeviceView* b = page->views().value("B");
        const double locked = a->graphic()->pixelsPerUnit();
        QCOMPARE(b->graphic()->pixelsPerUnit(), locked);
        // The page is never shown in this test, so isVisible() would be false for everything.
        // isHidden() tells whether the widget itself was hidden. The scale widget may also not
        // exist until the lock is first released.
        QVERIFY(!a->scaleWidget() || a->scaleWidget()->isHidden());

        s->setLockVerticalScale(false);
        QVERIFY(a->scaleWidget() && !a->scaleWidget()->isHidden());
        // While unlocked, a view keeps its own scale and the page's value does not reach it.
        s->setVisualYScale(s->getVisualYScale() * 4);
        QCOMPARE(a->graphic()->pixelsPerUnit(), locked);
        s->setLockVerticalScale(true);
        // Locking again applies the value changed in between. Four times more units in the same
        // height leave a quarter of the pixels per unit: 8 would become 2.
        QCOMPARE(a->graphic()->pixelsPerUnit(), locked / 4);
        QCOMPARE(b->graphic()->pixelsPerUnit(), locked / 4);
        QVERIFY(a->scaleWidget()->isHidden());

        s->setVisualXSeconds(60);
        QCOMPARE(a->graphic()->speed(), 60.0);
        QCOMPARE(b->graphic()->speed(), 60.0);
    }

    void motionChannelsGetTheirScalesAndUnits()
    {
        FakeReceiver* receiver = connected({"Belt", "Plain"}, [](const QString& name) {
            auto* device = new FakeDevice(name, {"ECG"}, 500);
            // Only Belt gets motion sensors, so Plain shows what a view without them must report.
            device->setSensors(name == "Belt", name == "Belt");
            return device;
        });
        AbstractGridSettings* s = page->settings();
        s->setVisualAccYScale(50);
        s->setVisualGyroYScale(2);
        SignalGraphic* motion = page->views().value("Belt")->accGraphic();
        QVERIFY(motion);
        QCOMPARE(motion->channelNames(), QStringList({"X", "Y", "Z", "gX", "gY", "gZ"}));
        // The stored scale is the setting divided by 1000: 50 gives 0.05 for the three
        // accelerometer channels and 2 gives 0.002 for the three gyroscope channels.
        const QList<double> expected = {0.05, 0.05, 0.05, 0.002, 0.002, 0.002};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(motion->channelStyles()[std::size_t(i)].scale, expected[i]);
        const QMap<QString, double> units =
            page->views().value("Belt")->graphic()->measureUnitsPerMm();
        // Units per millimetre are the inverse of the setting: 1/50 g is 20 m-g, and 1/2 is 0.5
        // dps.
        QCOMPARE(units, (QMap<QString, double>{{"m-g", 20.0}, {"dps", 0.5}}));
        QVERIFY(page->views().value("Plain")->graphic()->measureUnitsPerMm().isEmpty());

        s->setShowAccData(false);
        QVERIFY(motion->isHidden());
        // The motion scale rows show only while some device has those sensors.
        page->setViewMode(AbstractGridSettings::AllDevicesSignals);
        // The rows depend on the sensors present, not on whether motion data is shown, so they
        // stay although setShowAccData(false) has just hidden the graph.
        QVERIFY(!page->accScaleWidget()->isHidden());
        QVERIFY(!page->gyroScaleWidget()->isHidden());
        receiver->removeDevice(ReceiverManager::DeviceNamed(receiver, "Belt"));
        deliver();
        QVERIFY(page->accScaleWidget()->isHidden());
        QVERIFY(page->gyroScaleWidget()->isHidden());
    }

    void viewModesSwitchTheStack()
    {
        open();
        QStackedLayout* stack = page->viewStackLayout();
        QCOMPARE(stack->currentWidget(), page->gridView());
        QSignalSpy changed(page.get(), &AbstractGridPage::viewModeChanged);
        page->settings()->setViewMode(AbstractGridSettings::VisualLayout);
        QCOMPARE(stack->currentWidget(), page->scene());
        QCOMPARE(changed.count(), 1);
        // A mode without a widget changes nothing.
        page->setViewMode(AbstractGridSettings::Coherency);
        QCOMPARE(stack->currentWidget(), page->scene());
        QCOMPARE(changed.count(), 1);

        // Widgets registered for modes show in them and keep their state elsewhere.
        auto* extra = new QWidget(page.get());
        // Hidden explicitly, so that the first check below starts from a known state.
        extra->hide();
        page->setViewVisibility(extra, {AbstractGridSettings::VisualLayout});
        page->settings()->setViewMode(AbstractGridSettings::AllDevicesSignals);
        QVERIFY(extra->isHidden());
        page->settings()->setViewMode(AbstractGridSettings::VisualLayout);
        QVERIFY(!extra->isHidden());
        // This mode is neither registered for the widget nor one that hides it, so the widget
        // stays as the previous mode left it.
        page->settings()->setViewMode(AbstractGridSettings::SingleDeviceSignal);
        QVERIFY(!extra->isHidden());
    }

    void annotationsOnlyWhileRecording()
    {
        connected({"A"});
        DeviceProcessor* chain = page->processorList().first();
        QSignalSpy annotated(chain, &DeviceProcessor::onAddAnnotation);

        // The expected message is registered before the call that prints it. The text has to match
        // exactly, both spaces included, and the test fails if it never appears.
        QTest::ignoreMessage(QtDebugMsg,
                             "Mark not recorded: Стимул  один - No record is running.");
        page->addAnnotation("Стимул  один", true);
        QCOMPARE(annotated.count(), 0);
        QVERIFY(page->eventLog.isEmpty());

        QTemporaryDir records;
        // The chain's file is opened before the page is told that recording runs, so the mark has
        // a record to go into.
        chain->startRecord(records.filePath("A.edf"));
        page->setRecording(true);
        page->addAnnotation("Стимул    один", true);
        QCOMPARE(annotated.count(), 1);
        // The chain receives the text in Latin letters with the run of spaces reduced to one,
        // while the event log below keeps the text as it was typed.
        QCOMPARE(annotated.first().first().toString(), QString("Stimul odin"));
        // The event log takes it once the files wrote it with its record.
        chain->stopRecord();
        QCOMPARE(page->eventLog, QStringList{"Стимул    один"});
        page->setRecording(false);
    }

    void deviceSettingsOfTheStudioRebuildEveryChain()
    {
        connected({"A", "B"});
        QSignalSpy a(page->processorList()[0], &DeviceProcessor::deviceUpdated);
        QSignalSpy b(page->processorList()[1], &DeviceProcessor::deviceUpdated);
        // The signal is emitted directly from the model, and a count of one per chain also shows
        // that no chain is rebuilt twice.
        emit model->globalDeviceSettingsChanged();
        QCOMPARE(a.count(), 1);
        QCOMPARE(b.count(), 1);
    }

    void closingClearsTheReceiversDevices()
    {
        FakeReceiver* receiver = connected({"A"});
        // deinit() clears the receiver's devices itself and empties the page's receiver list, all
        // before any queued event is delivered.
        page->deinit();
        QVERIFY(receiver->devices().isEmpty());
        QVERIFY(page->receiverList().isEmpty());
        deliver();
        // The page no longer listens: its chains stay until it goes.
        QCOMPARE(page->processorList().size(), 1);
    }

    void generatorThroughTheDialogIntoTheScene()
    {
        AbstractGridStudioModel::VirtualDevicesEnabled = true;
        {
            // The generator is set up in its file first, and the scope closes this object before
            // the page opens.
            VirtualDevicesSettings generator(VirtualDevicesSettings::FileName);
            generator.setGeneratorChannelNames("EMG1");
            generator.setSignalType(GeneratorVirtualDevice::Sine);
            generator.setGeneratorAmplitude(10);
        }
        open();
        // The window is really shown here because the visibility checks on the scene and the tile
        // need it.
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        ReceiverManager* panel = page->managers().first();
        QCOMPARE(panel->receiver(), page->generatorReceiver());
        QVERIFY(panel->buttons().isEmpty());

        const QString name = GeneratorReceiver::GeneratorName;
        // The driver is armed before the click, since a modal dialog keeps control inside click()
        // until it closes. The callback returns false when no box carries the generator's name.
        driveModal<DeviceConnectionDialog>([&name](DeviceConnectionDialog* dialog) {
            for (QCheckBox* box : dialog->checkBoxList()) {
                if (box->text() != name)
                    continue;
                box->setChecked(true);
                dialog->saveButton()->click();
                return true;
            }
            return false;
        });
        panel->searchButton()->click();
        // Connecting needs a running event loop, so this check waits instead of calling deliver().
        QTRY_COMPARE(deviceNames(page->processorList()), QStringList{name});
        QCOMPARE(panel->buttons().size(), 1);
        QTRY_VERIFY(panel->buttons().first()->isEnabled());
        QCOMPARE(page->settings()->getReceiversSettings(), "Virtual|" + name);
        QVERIFY(page->views().contains(name));

        page->settings()->setViewMode(AbstractGridSettings::VisualLayout);
        QCOMPARE(page->viewStackLayout()->currentWidget(), page->scene());
        MiniDeviceView* tile = page->scene()->tile(name);
        QVERIFY(tile);
        QCOMPARE(tile->processor(), page->processorList().first());
        QVERIFY(page->scene()->isVisible() && tile->isVisible());
        // The generator ticks on its own timer; its samples make the tile present.
        QTRY_VERIFY(tile->isPresent());
        // Presence alone could come from empty samples. A level above zero shows that the
        // generated sine reaches the tile.
        QTRY_VERIFY(tile->level() > 0);
        WidgetGrab::grab(*page, "live-page-scene");

        // The scene kept the new device, unplaced, in its file.
        VisualSetup saved(VisualSetup::FileNameForPage(LiveTestPage::PageName));
        saved.reload();
        // A failed QVERIFY leaves the test function, so the next line never uses a null item.
        QVERIFY(saved.findItem(name));
        QVERIFY(!saved.findItem(name)->isPlaced());
    }
};

// The class is defined in a source file, so the moc output is included below. It holds the
// meta-object through which Qt Test finds the private slots and their _data tables.
TARVEX_TEST_MAIN(TestLivePage)
#include "tst_livepage.moc"
