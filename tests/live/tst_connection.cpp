/*
 * Exercises the chain from a device to its button, from a receiver to the search dialog, and from
 * a receiver to the panel that holds the buttons and opens the dialog. A test scripts a receiver
 * (what it offers, how many devices it takes, what is already listed), builds the widget on top of
 * it, acts on either side and reads both. Receivers are declared before the widgets that use them,
 * so the widgets are destroyed first. Part of the traffic is queued, so checks that depend on it
 * follow deliver() or a QTRY macro; checks without either require an immediate effect. The fixture
 * model lives for the whole run, because the paths of the device settings files lie in its folder.
 */
#include "devices/processing/DeviceSettings.h"
#include "devices/dongle/Grid3x6Receiver.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "frame/gridstudio/AbstractGridStudioModel.h"
#include "live/connection/AbstractDeviceButton.h"
#include "live/connection/DeviceConnectionDialog.h"
#include "live/connection/ReceiverManager.h"
#include "support/FakeReceiver.h"
#include "support/GridStudioFixture.h"
#include "support/MenuEntries.h"
#include "support/ModalDriver.h"
#include "support/TestMain.h"
#include "widgets/factories/IconWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <memory>

namespace {

// Queued signal deliveries are posted events, so this runs them without entering an event loop or
// waiting for time to pass. The rounds are repeated to cover events posted in answer to earlier
// ones. Pending deleteLater() calls are not its business: tests that need those flush
// DeferredDelete explicitly.
void deliver()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

// Keeps the order of the panel, so comparing the result with a list checks the sorting as well as
// the content.
QStringList buttonTexts(const ReceiverManager& panel)
{
    QStringList texts;
    for (AbstractDeviceButton* button : panel.buttons())
        texts << button->text();
    return texts;
}

// Whether the icon, drawn at 24 pixels, has a pixel of exactly this colour.
bool drawnIn(const QIcon& icon, const QColor& colour)
{
    // On a scaled display the pixmap can be larger than 24 by 24, so the loops take their bounds
    // from the image.
    const QImage image = icon.pixmap(24, 24).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // rgb() reports every colour as opaque, so without the alpha test a half-transparent
            // edge pixel of the same hue would count as a match.
            if (pixel.alpha() == 255 && pixel.rgb() == colour.rgb())
                return true;
        }
    }
    return false;
}

// Finds a row by the exact, case-sensitive device name, without any variant suffix. The result is
// null when the device has not been delivered yet, and most callers dereference it at once, so
// call deliver() after creating the dialog or starting a search.
QCheckBox* checkBox(DeviceConnectionDialog& dialog, const QString& name)
{
    for (QCheckBox* box : dialog.checkBoxList()) {
        if (box->text() == name)
            return box;
    }
    return nullptr;
}

} // namespace

// Connecting devices: the device button of an assigned device, the dialog that searches
// and assigns devices with their variants, and the receiver panel that ties them to a
// receiver and asks its owner before disruptive actions.
class TestConnection : public QObject
{
    Q_OBJECT

    std::unique_ptr<GridFixtureModel> model;

private slots:
    // Must run before any test asks for a settings path. The folder has to exist on disk, since
    // deviceSettingsStayInTheDevicesFolder() resolves it with canonicalPath(), which gives an
    // empty string for a missing folder.
    void initTestCase()
    {
        // The devices folder of the model holds the per-device settings files.
        model = std::make_unique<GridFixtureModel>();
        QVERIFY(QFileInfo(model->devicesFolder()).isDir());
    }
    // Releases the model at the end of the run instead of leaving it to the destruction of the
    // test object.
    void cleanupTestCase() { model.reset(); }

    // With no device bound, the assigned entry serves as both text and device name, variant
    // included, and naming alone does not enable the button. Only setDevice() does that, as the
    // next test shows.
    void newButtonIsDisconnectedWithoutTooltip()
    {
        AbstractDeviceButton button;
        QCOMPARE(button.shownState(), int(AbstractDevice::NOT_CONNECTED));
        QVERIFY(drawnIn(button.icon(), QColor("#666")));
        QVERIFY(button.toolTip().isEmpty());
        button.setDeviceName("Belt-7[Mini]");
        QCOMPARE(button.text(), QString("Belt-7[Mini]"));
        QCOMPARE(button.deviceName(), QString("Belt-7[Mini]"));
        QVERIFY(!button.isEnabled());
    }

    // The battery flag alone decides whether the battery line appears: a level of 50 is left out
    // when the flag is false, while -1 is printed as it stands when the flag is true.
    void tooltipListsModelFirmwareAndBattery_data()
    {
        QTest::addColumn<bool>("battery");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("no battery") << false << 50 << "Belt-7<br>Model: ECG belt<br>Firmware: 2.3";
        QTest::newRow("battery") << true << 80
                                 << "Belt-7<br>Model: ECG belt<br>Firmware: 2.3<br>Battery: 80%";
        QTest::newRow("level not reported") << true << -1
                                            << "Belt-7<br>Model: ECG belt<br>Firmware: 2.3"
                                               "<br>Battery: -1%";
    }
    void tooltipListsModelFirmwareAndBattery()
    {
        QFETCH(bool, battery);
        QFETCH(int, level);
        QFETCH(QString, tooltip);
        FakeDevice device("Belt-7", {"ECG"}, 500);
        device.setVersions("ECG belt", 2003);
        device.setBattery(battery, level);
        AbstractDeviceButton button;
        // Named before the device is bound, so the checks can tell the two names apart: the entry
        // "Belt-7[Mini]" remains the text, while the tooltip opens with the device's own "Belt-7".
        button.setDeviceName("Belt-7[Mini]");
        button.setDevice(&device);
        QVERIFY(button.isEnabled());
        QCOMPARE(button.toolTip(), tooltip);
        // The assigned text stays; the name is the device's.
        QCOMPARE(button.text(), QString("Belt-7[Mini]"));
        QCOMPARE(button.deviceName(), QString("Belt-7"));
    }

    void buttonFollowsItsDevice()
    {
        FakeDevice device("Belt-7", {"ECG"}, 500);
        device.setBattery(true, 40);
        AbstractDeviceButton button;
        button.setDevice(&device);
        const QString before = button.toolTip();
        // There is no deliver() between this change and the checks, so a battery report has to
        // update the tooltip at once: the ending goes from 40% to 35%. State changes, further
        // down, take the queued way instead.
        device.setBattery(true, 35);
        QVERIFY(button.toolTip() != before);
        QVERIFY(button.toolTip().endsWith("35%"));
        QCOMPARE(button.shownState(), int(AbstractDevice::NOT_CONNECTED));

        // State changes reach the button through the event loop.
        device.changeState(AbstractDevice::AWAITING_CONNECTION);
        // Still the old state, because the change is only queued here. If this were delivered
        // directly, this line would fail while the one after it would pass.
        QCOMPARE(button.shownState(), int(AbstractDevice::NOT_CONNECTED));
        QTRY_COMPARE(button.shownState(), int(AbstractDevice::AWAITING_CONNECTION));
        QVERIFY(drawnIn(button.icon(), QColor("#f8a007")));
        device.changeState(AbstractDevice::CONNECTED);
        QTRY_COMPARE(button.shownState(), int(AbstractDevice::CONNECTED));
        QVERIFY(drawnIn(button.icon(), QColor("#90be16")));

        // Unbound, the button keeps what it showed last.
        const QString last = button.toolTip();
        button.setDevice(nullptr);
        QVERIFY(!button.isEnabled());
        QCOMPARE(button.shownState(), int(AbstractDevice::CONNECTED));
        QCOMPARE(button.toolTip(), last);
        QCOMPARE(button.deviceName(), QString("Belt-7"));
        // Changed after the unbinding and then delivered, to prove that the button no longer
        // listens: it stays at CONNECTED although its former device has gone to NOT_CONNECTED.
        device.changeState(AbstractDevice::NOT_CONNECTED);
        deliver();
        QCOMPARE(button.shownState(), int(AbstractDevice::CONNECTED));
    }

    // The button is declared outside the inner scope so that the device is destroyed first,
    // without setDevice(nullptr). The name has to be the button's own copy, and updateTooltip()
    // and manageConnection() have to cope with a device that is gone.
    void buttonOutlivesItsDevice()
    {
        AbstractDeviceButton button;
        {
            FakeDevice device("Gone", {"O1"}, 250);
            button.setDevice(&device);
        }
        QCOMPARE(button.deviceName(), QString("Gone"));
        button.updateTooltip();
        button.manageConnection();
        QCOMPARE(button.shownState(), int(AbstractDevice::NOT_CONNECTED));
    }

    void dialogListsFoundDevicesOnceByName()
    {
        FakeReceiver receiver;
        // Four offers give three rows: "b" is offered twice and merged, while "A" and "a" differ
        // in case and both stay. The offer order is b, A, a, so the expected A, a, b also shows
        // that the rows are sorted.
        receiver.offers = {{"b", {}}, {"A", {}}, {"a", {}}, {"b", {}}};
        DeviceConnectionDialog dialog(&receiver);
        // Constructing the dialog already starts the search, and starts it in the mode that only
        // looks for devices without connecting them.
        QCOMPARE(receiver.searches, 1);
        QVERIFY(!receiver.isConnectMode());
        // Found devices arrive through the event loop, once the dialog runs.
        QVERIFY(dialog.rowWidgets().isEmpty());
        deliver();
        QCOMPARE(dialog.shownNames(), QStringList({"A", "a", "b"}));
        QCOMPARE(dialog.rowWidgets().size(), 3);
        QCOMPARE(dialog.counter()->text(), QString("0/8"));
        QCOMPARE(dialog.windowTitle(), QString("Device search"));
    }

    void variantChooserStartsAtTheStoredVariant()
    {
        {
            // The scope ends before the dialog is built, so this settings object is gone by the
            // time the dialog reads the same file.
            DeviceSettings stored(DeviceConnectionDialog::DeviceSettingsPath("Belt-1"));
            stored.setSelectedVariant("Daltri");
        }
        const QString fresh = DeviceConnectionDialog::DeviceSettingsPath("Belt-2");
        // A file left by an earlier run would supply a stored variant and would also defeat the
        // later check that merely listing the device creates no file.
        QFile::remove(fresh);
        FakeReceiver receiver;
        receiver.offers = {{"Belt-1", {"Mini", "Daltri"}},
                           {"Belt-2", {"Mini", "Daltri"}},
                           {"Single", {"Only"}}};
        DeviceConnectionDialog dialog(&receiver);
        deliver();
        const QList<QComboBox*> boxes = dialog.variantBoxList();
        // The list has one place per row, in row order. A device with a single variant gets a null
        // entry, not a missing one, so indexes still match the rows; check for null before using
        // an entry.
        QCOMPARE(boxes.size(), 3);
        QCOMPARE(boxes[0]->currentText(), QString("Daltri"));
        QCOMPARE(boxes[1]->currentText(), QString("Mini"));
        QVERIFY(!boxes[2]);
        // Looking at a device never writes its settings file.
        QVERIFY(!QFileInfo::exists(fresh));
        // A wheel scrolling the list past a chooser the user did not pick leaves it.
        for (QComboBox* box : {boxes[0], boxes[1]}) {
            const QString before = box->currentText();
            // Both directions are needed, because the two choosers start at opposite ends. Belt-1
            // stands on the last variant, where only scrolling up could move it; Belt-2 stands on
            // the first, where only scrolling down could.
            for (const int delta : {-120, 120, 120}) {
                QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(box, &wheel);
                QCOMPARE(box->currentText(), before);
            }
        }

        boxes[0]->setCurrentText("Mini");
        checkBox(dialog, "Belt-1")->setChecked(true);
        checkBox(dialog, "Single")->setChecked(true);
        dialog.save();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The chosen variant is appended in brackets only where there was a choice: "Belt-1" with
        // "Mini" picked becomes "Belt-1[Mini]", while "Single" is stored bare. Belt-2 was not
        // ticked and so is absent.
        QCOMPARE(receiver.autoConnectableDevices(), QStringList({"Belt-1[Mini]", "Single"}));
        DeviceSettings saved(DeviceConnectionDialog::DeviceSettingsPath("Belt-1"));
        // Reads the file again, so the comparison is with what save() left on disk.
        saved.reload();
        QCOMPARE(saved.getSelectedVariant(), QString("Mini"));
        QVERIFY(!dialog.isAcceptingDevices());
        // One stop for the one search the dialog started: saving ends the search as well as the
        // taking of further devices.
        QCOMPARE(receiver.stops, 1);
    }

    // A device name becomes part of a file name, so each row holds separators or dots that could
    // lead the path out of the folder if they were used unchanged.
    void deviceSettingsStayInTheDevicesFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folders") << "../../evil";
        QTest::newRow("absolute") << "/etc/passwd";
        QTest::newRow("backslashes") << "..\\..\\x";
        QTest::newRow("only dots") << "..";
    }
    void deviceSettingsStayInTheDevicesFolder()
    {
        QFETCH(QString, name);
        const QString path = DeviceConnectionDialog::DeviceSettingsPath(name);
        const QFileInfo file(path);
        // Canonical paths resolve ".." and symbolic links, so a path that merely starts with the
        // right folder does not pass. A parent folder that does not exist yields an empty string
        // and fails too.
        QCOMPARE(QDir(file.absolutePath()).canonicalPath(),
                 QDir(model->devicesFolder()).canonicalPath());
        QVERIFY(path.endsWith(".xml"));
    }

    // Each row ends up with two of three devices ticked. At a capacity of 2 the third row is
    // blocked, at 3 it stays open. A capacity of -1 means no limit, and the label then drops the
    // slash and shows just "2".
    void capacityBoundsTheChecks_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("lastEnabled");
        QTest::newRow("full") << 2 << "2/2" << false;
        QTest::newRow("room left") << 3 << "2/3" << true;
        QTest::newRow("no limit") << -1 << "2" << true;
    }
    void capacityBoundsTheChecks()
    {
        QFETCH(int, capacity);
        QFETCH(QString, label);
        QFETCH(bool, lastEnabled);
        FakeReceiver receiver;
        receiver.capacityValue = capacity;
        receiver.offers = {{"A", {}}, {"B", {}}, {"C", {}}};
        DeviceConnectionDialog dialog(&receiver);
        deliver();
        checkBox(dialog, "A")->setChecked(true);
        checkBox(dialog, "B")->setChecked(true);
        QCOMPARE(dialog.counter()->text(), label);
        QCOMPARE(dialog.rowWidgets()[2]->isEnabled(), lastEnabled);
        // Only unticked rows are blocked when the list is full. A ticked row must stay usable, or
        // the user could not free a place, which is what the next step does: 2/2 falls to one and
        // the third row opens again.
        QVERIFY(dialog.rowWidgets()[0]->isEnabled());
        checkBox(dialog, "A")->setChecked(false);
        QVERIFY(dialog.rowWidgets()[2]->isEnabled());
    }

    void searchSignalsDriveSpinnerAndRescan()
    {
        FakeReceiver receiver;
        // Makes the fake emit its search signals. The spinner and the button are checked before
        // deliver(), so the dialog must already be listening when its constructor starts the
        // search.
        receiver.announcesSearch = true;
        receiver.offers = {{"A", {}}};
        DeviceConnectionDialog dialog(&receiver);
        QVERIFY(dialog.spinnerWidget()->isEnabled());
        QVERIFY(!dialog.rescanButton()->isEnabled());
        QCOMPARE(dialog.rescanButton()->text(), QString("Searching"));
        deliver();
        checkBox(dialog, "A")->setChecked(true);
        QCOMPARE(dialog.counter()->text(), QString("1/8"));

        receiver.stopSearch();
        QVERIFY(!dialog.spinnerWidget()->isEnabled());
        QVERIFY(dialog.rescanButton()->isEnabled());
        QCOMPARE(dialog.rescanButton()->text(), QString("Rescan"));

        // Rescan drops the rows and their checks; the count stays until the next find.
        receiver.offers = {{"B", {}}};
        dialog.rescanButton()->click();
        QVERIFY(dialog.rowWidgets().isEmpty());
        QCOMPARE(dialog.counter()->text(), QString("1/8"));
        QCOMPARE(receiver.searches, 2);
        deliver();
        // "A" must not survive from the first search, and its tick must not count towards the new
        // total, hence 0/8 once "B" arrives.
        QCOMPARE(dialog.shownNames(), QStringList{"B"});
        QCOMPARE(dialog.counter()->text(), QString("0/8"));
    }

    void cancelStoresNothing()
    {
        FakeReceiver receiver;
        receiver.offers = {{"A", {}}};
        // The second argument decides whether the listed devices are connected at once; false only
        // stores the list, which makes a starting point that Cancel must leave untouched.
        receiver.setAutoConnectableDevices({"Old"}, false);
        DeviceConnectionDialog dialog(&receiver);
        deliver();
        checkBox(dialog, "A")->setChecked(true);
        dialog.cancelButton()->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(receiver.stops, 1);
        QCOMPARE(receiver.autoConnectableDevices(), QStringList{"Old"});
        // Found devices after Cancel are not taken.
        receiver.offers = {{"Z", {}}};
        // Started directly on the receiver, behind the dialog's back. The dialog still exists and
        // could still hear the offer, so this shows that Cancel made it stop accepting devices.
        receiver.startSearch(false);
        deliver();
        QCOMPARE(dialog.shownNames(), QStringList{"A"});
    }

    // Save replaces the stored list with the ticked rows and merges nothing. "A" is found but was
    // not ticked for the user, and "NotFoundNow" has no row at all, so both entries go.
    void savingNothingClearsTheList()
    {
        FakeReceiver receiver;
        receiver.offers = {{"A", {}}};
        receiver.setAutoConnectableDevices({"A", "NotFoundNow"}, false);
        DeviceConnectionDialog dialog(&receiver);
        deliver();
        dialog.saveButton()->click();
        QVERIFY(receiver.autoConnectableDevices().isEmpty());
    }

    // The minimum height grows with the number of buttons: 32 without any, 128 with three, which
    // is 96 more or 32 for each button.
    void panelListsTheAssignedDevices_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("height");
        QTest::newRow("none") << QStringList() << 32;
        QTest::newRow("three") << QStringList{"C", "A", "B[Mini]"} << 128;
    }
    void panelListsTheAssignedDevices()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, height);
        FakeReceiver receiver;
        receiver.setAutoConnectableDevices(entries, false);
        ReceiverManager panel(&receiver);
        QCOMPARE(panel.minimumHeight(), height);
        // Sorted only after the receiver was given the unsorted list, so the panel has to do its
        // own sorting: C, A, B[Mini] must appear as A, B[Mini], C.
        entries.sort();
        QCOMPARE(buttonTexts(panel), entries);
        QCOMPARE(panel.title()->text(), QString("Fake receiver"));
        QCOMPARE(panel.title()->toolTip(), QString("A receiver of the tests"));
        QVERIFY(!panel.title()->icon().isNull());
        for (AbstractDeviceButton* button : panel.buttons())
            QVERIFY(!button->isEnabled());

        // The caller owns the menu that buildMenu() returns, and the entries' enabled states are
        // checked on a fresh one. Nothing is connected here, so "Disconnect all" is off even with
        // three entries listed; the other two depend only on the list.
        std::unique_ptr<QMenu> menu(panel.buildMenu());
        QCOMPARE(menuTexts(menu.get()),
                 QStringList({"Disconnect all", "Reconnect all", "Clear device list"}));
        QVERIFY(!menuEntry(menu.get(), "Disconnect all")->isEnabled());
        QCOMPARE(menuEntry(menu.get(), "Reconnect all")->isEnabled(), !entries.isEmpty());
        QCOMPARE(menuEntry(menu.get(), "Clear device list")->isEnabled(), !entries.isEmpty());
    }

    // A receiver that renames itself (a dongle plugged in) is shown with its new title and
    // the description that goes with it.
    void panelFollowsTheReceiversTitle()
    {
        FakeReceiver receiver;
        ReceiverManager panel(&receiver);
        receiver.kind = QStringLiteral("Grid3x1");
        receiver.about = QStringLiteral("One dongle");
        // The fake's fields are plain values, so the signal is sent by hand, after both are set:
        // the panel reads title and description in answer to it.
        emit receiver.titleChanged();
        QTRY_COMPARE(panel.title()->text(), QString("Grid3x1 receiver"));
        QCOMPARE(panel.title()->toolTip(), QString("One dongle"));
    }

    void panelBindsReportedDevices()
    {
        FakeReceiver receiver;
        receiver.offers = {{"Name", {}}, {"Name2", {}}, {"Dev", {}}};
        // Two entries ask for variants of the same "Dev", but one device of that name is offered.
        // The first entry gets it and the second stays unbound. "Name2" is offered as well, to
        // catch a panel that matches "Name" by prefix.
        receiver.setAutoConnectableDevices({"Name[Mini]", "Dev[A]", "Dev[B]"}, false);
        ReceiverManager panel(&receiver);
        QSignalSpy clicked(&panel, &ReceiverManager::deviceClicked);

        receiver.setAutoConnectableDevices({"Name[Mini]", "Dev[A]", "Dev[B]", "Name2"}, true);
        deliver();
        // Buttons change only at a rebuild; the new entry has none yet.
        QCOMPARE(buttonTexts(panel), QStringList({"Dev[A]", "Dev[B]", "Name[Mini]"}));
        QCOMPARE(panel.buttons()[0]->device()->name(), QString("Dev"));
        QVERIFY(!panel.buttons()[1]->device());
        QCOMPARE(panel.buttons()[2]->device()->name(), QString("Name"));

        panel.buttons()[2]->click();
        QCOMPARE(clicked.count(), 1);
        // The signal carries the whole list entry with its variant, not the name of the bound
        // device, which is just "Name".
        QCOMPARE(clicked.first().first().toString(), QString("Name[Mini]"));

        // The receiver's own look-up would take "Name2" for "Name".
        QCOMPARE(receiver.findDevice("Name")->name(), QString("Name2"));
        // DeviceNamed() is used because it matches the exact name; removing the result of
        // findDevice("Name") would take away "Name2" instead.
        receiver.removeDevice(ReceiverManager::DeviceNamed(&receiver, "Name"));
        deliver();
        QVERIFY(!panel.buttons()[2]->isEnabled());
        QCOMPARE(panel.buttons()[2]->text(), QString("Name[Mini]"));
        // The button kept its entry while it was unbound, so the returning device finds it again
        // without a rebuild.
        receiver.connectAutoConnectable();
        deliver();
        QVERIFY(panel.buttons()[2]->isEnabled());

        // A rebuild binds an entry by the receiver's prefix look-up.
        receiver.setAutoConnectableDevices({"Name2[X]"}, false);
        receiver.removeDevice(ReceiverManager::DeviceNamed(&receiver, "Name"));
        deliver();
        // This is the explicit rebuild. The three buttons from before give way to one, since the
        // list now has a single entry.
        panel.updateDevices();
        QCOMPARE(panel.buttons().size(), 1);
        QCOMPARE(panel.buttons()[0]->device()->name(), QString("Name2"));
    }

    void clearedDevicesRebuildTheButtons()
    {
        FakeReceiver receiver;
        receiver.offers = {{"A", {}}};
        receiver.setAutoConnectableDevices({"A"}, true);
        ReceiverManager panel(&receiver);
        // Enabled without any deliver(): a panel built after its devices were connected binds them
        // in its constructor and does not wait for a report.
        QVERIFY(panel.buttons()[0]->isEnabled());
        receiver.setAutoConnectableDevices({"A", "B"}, false);
        // Changing the list alone leaves the buttons as they were. Clearing the devices rebuilds
        // them within the call, which both adds "B" and unbinds "A".
        receiver.clearDevices();
        QCOMPARE(buttonTexts(panel), QStringList({"A", "B"}));
        QVERIFY(!panel.buttons()[0]->isEnabled());
    }

    // The panel follows the receiver's search signals, whoever started the search; here it is the
    // receiver itself, not a click in the panel. The button is locked for that time and its
    // tooltip says why.
    void connectButtonWaitsForTheSearch()
    {
        FakeReceiver receiver;
        receiver.announcesSearch = true;
        ReceiverManager panel(&receiver);
        QVERIFY(panel.connectButton()->isEnabled());
        QCOMPARE(panel.connectButton()->toolTip(), QString("Connect to devices"));
        QVERIFY(panel.connectIcon()->isAnimated());
        receiver.startSearch(false);
        deliver();
        QVERIFY(!panel.connectButton()->isEnabled());
        QCOMPARE(panel.connectButton()->toolTip(), QString("Searching for devices..."));
        receiver.stopSearch();
        deliver();
        QVERIFY(panel.connectButton()->isEnabled());
    }

    void ownerMayRefuseDisruptiveActions_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::newRow("refused") << false;
        QTest::newRow("allowed") << true;
    }
    void ownerMayRefuseDisruptiveActions()
    {
        QFETCH(bool, allow);
        FakeReceiver receiver;
        receiver.offers = {{"A", {}}, {"B", {}}};
        receiver.setAutoConnectableDevices({"A", "B"}, true);
        ReceiverManager panel(&receiver);
        int asked = 0;
        // The flag comes in as true, so an owner that does not answer permits the action. The same
        // lambda serves the three prompts, and the counter sees them together.
        auto answer = [&asked, allow](bool& flag) {
            QVERIFY(flag);
            ++asked;
            flag = allow;
        };
        // The connection must be direct: the slot writes through a reference, and the panel reads
        // the flag as soon as the emit returns.
        connect(&panel, &ReceiverManager::onPromptReconnect, this, answer, Qt::DirectConnection);
        connect(&panel, &ReceiverManager::onPromptDisconnect, this, answer,
                Qt::DirectConnection);
        connect(&panel, &ReceiverManager::onPromptSearch, this, answer, Qt::DirectConnection);

        QSignalSpy relisted(&receiver, &AbstractReceiver::autoConnectableDevicesChanged);
        panel.connectButton()->click();
        // An allowed reconnect sets the device list again and so emits the signal once; a refused
        // one must not touch the receiver.
        QCOMPARE(relisted.count(), allow ? 1 : 0);

        std::unique_ptr<QMenu> menu(panel.buildMenu());
        menuEntry(menu.get(), "Disconnect all")->trigger();
        QCOMPARE(receiver.devices().isEmpty(), allow);
        // Brings the devices back after an allowed disconnect, so that clearing the list also
        // starts with devices connected. After a refusal they were still there.
        receiver.connectAutoConnectable();
        menuEntry(menu.get(), "Clear device list")->trigger();
        QCOMPARE(receiver.autoConnectableDevices().isEmpty(), allow);

        if (allow) {
            // An allowed search runs the dialog; closing it rebuilds the buttons.
            receiver.setAutoConnectableDevices({"A"}, false);
            // Installed before the click, since the dialog appears only afterwards. The handler
            // returns false while there is no row for "B", which arrives through the event loop,
            // and true once it has ticked it and saved.
            driveModal<DeviceConnectionDialog>([](DeviceConnectionDialog* dialog) {
                QCheckBox* b = checkBox(*dialog, "B");
                if (!b)
                    return false;
                b->setChecked(true);
                dialog->saveButton()->click();
                return true;
            });
        }
        panel.searchButton()->click();
        // Connect, disconnect all, clear list and search each ask once, four in total, and the
        // number is the same whether the owner agrees or refuses.
        QCOMPARE(asked, 4);
        QCOMPARE(receiver.searches, allow ? 1 : 0);
        if (allow) {
            // The click does not wait for the dialog in a loop of its own.
            QVERIFY(qobject_cast<DeviceConnectionDialog*>(QApplication::activeModalWidget()));
            // The list held "A" before the dialog ran and only "B" was ticked, so a lone "B" shows
            // both that the saved list replaced the old one and that the panel rebuilt itself on
            // closing.
            QTRY_COMPARE(buttonTexts(panel), QStringList{"B"});
        }
    }

    // Save keeps only what is ticked: before it is pressed, the dialog names the listed
    // devices it would disconnect, the one streaming now among them.
    void saveNamesTheDevicesItWouldDisconnect()
    {
        FakeReceiver receiver;
        receiver.offers = {{"A", {}}, {"B", {}}};
        receiver.setAutoConnectableDevices({"A", "Old[Mini]"}, true);
        // Two entries are listed but only "A" is on offer, so one device streams and "Old" is
        // merely remembered. The note has to name both.
        QCOMPARE(receiver.devices().size(), 1);
        DeviceConnectionDialog dialog(&receiver);
        // isVisible() is false for every child of a window that is not shown, so the dialog must
        // be shown before the note can be checked.
        dialog.show();
        deliver();
        QLabel* note = dialog.saveNote();
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), DeviceConnectionDialog::SaveNote({"A", "Old"}));
        QCOMPARE(dialog.saveButton()->toolTip(), note->text());
        checkBox(dialog, "A")->setChecked(true);
        QCOMPARE(note->text(), DeviceConnectionDialog::SaveNote({"Old"}));
        checkBox(dialog, "B")->setChecked(true);
        // Ticking "B" adds a new device but does not keep "Old", so the note stays: it depends on
        // the listed devices left unticked, not on how many are ticked.
        QVERIFY(note->isVisible());

        // Nothing listed, nothing to lose.
        FakeReceiver empty;
        empty.offers = {{"A", {}}};
        DeviceConnectionDialog fresh(&empty);
        fresh.show();
        deliver();
        QVERIFY(!fresh.saveNote()->isVisible());
        QVERIFY(fresh.saveButton()->toolTip().isEmpty());
    }

    // A saved device waiting for the connect button is grey: the panel and its button say
    // how to connect it, until it connects or a search runs.
    void greyDevicesSayHowToConnectThem()
    {
        FakeReceiver receiver;
        receiver.announcesSearch = true;
        receiver.offers = {{"A", {}}};
        receiver.setAutoConnectableDevices({"A"}, false);
        ReceiverManager panel(&receiver);
        panel.show();
        QVERIFY(!panel.buttons().first()->isEnabled());
        QVERIFY(panel.hint()->isVisible());
        QCOMPARE(panel.hint()->text(), ReceiverManager::NotConnectedHint());
        // Ties the two texts together: the hint quotes the connect button's tooltip, so rewording
        // one without the other fails here.
        QVERIFY(ReceiverManager::NotConnectedHint().contains(panel.connectButton()->toolTip()));
        QCOMPARE(panel.buttons().first()->toolTip(), ReceiverManager::NotConnectedHint());
        receiver.startSearch(false);
        deliver();
        // While a search runs the connect button is locked, so advice to press it would be of no
        // use. The hint returns after the search because the device is still not connected.
        QVERIFY(!panel.hint()->isVisible());
        receiver.stopSearch();
        deliver();
        QVERIFY(panel.hint()->isVisible());
        receiver.connectAutoConnectable();
        deliver();
        QTRY_VERIFY(panel.buttons().first()->isEnabled());
        QVERIFY(!panel.hint()->isVisible());
        QVERIFY(panel.buttons().first()->toolTip() != ReceiverManager::NotConnectedHint());
    }

    // The dongles' panel counts them in words, and an empty list does not ask for the
    // virtual devices while they are on.
    void dongleCaptionAndEmptyHintReadAsMeant()
    {
        // Keeps the settings file of the receiver out of the real one's place. Declared first, so
        // the folder is removed only after the receiver is gone.
        QTemporaryDir dir;
        Grid3x6Receiver dongles(nullptr, dir.filePath("GridSettings.xml"));
        QCOMPARE(dongles.title(), QString("Grid3x0"));
        ReceiverManager panel(&dongles);
        QCOMPARE(panel.title()->text(), QString("Grid3x6 dongles: 0"));
        const bool before = AbstractGridStudioModel::VirtualDevicesEnabled;
        // The flag is static and shared with the other tests. A failing QCOMPARE returns from the
        // function early, so a plain assignment at the end would be skipped; the guard runs in
        // either case.
        const auto restore = qScopeGuard([before] {
            AbstractGridStudioModel::VirtualDevicesEnabled = before;
        });
        for (const bool virtualOn : {false, true}) {
            AbstractGridStudioModel::VirtualDevicesEnabled = virtualOn;
            FakeReceiver receiver;
            // Built anew in each round, after the flag is set, so its hint is made for the current
            // setting. The hint mentions the virtual devices only while they are switched off.
            ReceiverManager empty(&receiver);
            QCOMPARE(empty.hint()->text(), DeviceConnectionDialog::EmptyListHint());
            QCOMPARE(empty.hint()->text().contains("\"Virtual devices\""), !virtualOn);
        }
    }

    void configurationRunsTheReceiversDialog()
    {
        FakeReceiver receiver;
        receiver.menuEntries = {"Flash firmware"};
        // Declared outside the inner scope, so this menu lives longer than the panel that built
        // it. The panel must not delete it as well.
        std::unique_ptr<QMenu> plain;
        {
            ReceiverManager panel(&receiver);
            plain.reset(panel.buildMenu());
            QCOMPARE(menuTexts(plain.get()),
                     QStringList({"Disconnect all", "Reconnect all", "Clear device list",
                                  "Flash firmware"}));
        }
        // A QPointer turns null when its dialog is deleted, which lets the test see the deletion
        // without owning the dialog.
        QPointer<QDialog> made;
        receiver.makeDialog = [&made] {
            made = new QDialog();
            return made.data();
        };
        ReceiverManager panel(&receiver);
        std::unique_ptr<QMenu> menu(panel.buildMenu());
        // A receiver that supplies a dialog gets a separator and "Configuration" ahead of its own
        // entries; the panel above, without one, shows neither.
        QCOMPARE(menuTexts(menu.get()),
                 QStringList({"Disconnect all", "Reconnect all", "Clear device list", "-",
                              "Configuration", "Flash firmware"}));
        driveModal<QDialog>([](QDialog* dialog) {
            dialog->accept();
            return true;
        });
        menuEntry(menu.get(), "Configuration")->trigger();
        // The receiver is disabled before the dialog runs and enabled again after it closes, in
        // that order and once each.
        QCOMPARE(receiver.enabledCalls, QList<bool>({false, true}));
        // Deletion by deleteLater() waits for control to return to an event loop, which does not
        // happen inside a test function, so the event is sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!made);

        // A dialog asked for by a menu that closed unused goes with the menu.
        menu.reset(panel.buildMenu());
        // Nothing has been triggered yet, so the dialog is created while the menu is being built.
        // That is why an unused menu has something to clean up.
        QVERIFY(made);
        menu.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!made);
    }

    // A search lets the receiver's devices go; a search given up brings back those that
    // were streaming, however the dialog is left, and connects nothing that was not.
    void givingUpASearchPutsTheReceiverBack_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("streaming");
        for (const char* way : {"Cancel", "Escape", "close"}) {
            QTest::newRow(way) << QString(way) << true;
            QTest::addRow("%s, nothing connected", way) << QString(way) << false;
        }
    }
    void givingUpASearchPutsTheReceiverBack()
    {
        QFETCH(QString, way);
        QFETCH(bool, streaming);
        QTemporaryDir dir;
        GeneratorReceiver receiver(nullptr, dir.filePath("generator.xml"));
        const QStringList entries{GeneratorReceiver::GeneratorName};
        receiver.setAutoConnectableDevices(entries, streaming);
        QCOMPARE(receiver.devices().size(), streaming ? 1 : 0);

        DeviceConnectionDialog dialog(&receiver);
        dialog.show();
        deliver();
        // The device was connected a moment ago in the streaming rows, so it is the dialog's
        // search that let it go.
        QVERIFY(receiver.devices().isEmpty());
        QCOMPARE(dialog.shownNames(), entries);
        // Ticked exactly when it was not streaming, so that the ticks cannot produce the right
        // result by accident: an unticked device must come back, and a ticked one must stay
        // unconnected.
        checkBox(dialog, GeneratorReceiver::GeneratorName)->setChecked(!streaming);
        if (way == "Cancel")
            dialog.cancelButton()->click();
        else if (way == "Escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(receiver.autoConnectableDevices(), entries);
        QCOMPARE(receiver.devices().size(), streaming ? 1 : 0);
        if (streaming)
            QCOMPARE(receiver.devices().first()->name(), QString(GeneratorReceiver::GeneratorName));
        // The same count is checked a second time after delivery, so a late queued connect or
        // disconnect cannot undo the state that was right on closing.
        deliver();
        QCOMPARE(receiver.devices().size(), streaming ? 1 : 0);
    }
};

// The include after this line is needed because a Q_OBJECT class defined in a .cpp file must have
// its meta-object code included in that same file.
TARVEX_TEST_MAIN(TestConnection)
#include "tst_connection.moc"
