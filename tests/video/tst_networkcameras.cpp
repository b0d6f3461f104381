#include "video/network/NetworkCameraManager.h"
#include "video/network/NetworkCameraManagerSettings.h"
#include "video/network/NetworkCameraSettings.h"
#include "video/sources/NetworkStreamPlayer.h"
#include "widgets/accessibility/FieldAccessible.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/layout/NScrollViewer.h"
#include "app/TextAudit.h"
#include "support/ModalDriver.h"
#include "support/TestMain.h"
#include "support/WidgetThemes.h"
#include "widgets/dialogs/ConfirmDialog.h"
#include "widgets/properties/PropertyListControl.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>

namespace {

NTSettingsCollection<NetworkCameraSettings>* cameras()
{
    return NetworkCameraManagerSettings::Instance()->collection();
}

NetworkCameraSettings* camera(const QString& name, const QString& address)
{
    auto* item = new NetworkCameraSettings();
    item->setName(name);
    item->setAddress(address);
    return item;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}

class TestNetworkCameras : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstOpeningCreatesTheLoopbackCamera();
    void listRoundTripsThroughItsFile();
    void changesAfterLoadingSaveAtOnce();
    void addThenCancelLeavesTheListAlone_data();
    void addThenCancelLeavesTheListAlone();
    void addThenCreateAppendsAndSaves();
    void validationNamesWhatIsMissing_data();
    void validationNamesWhatIsMissing();
    void unchangedValuesCannotBeSaved();
    void removeAsksFirstAndCanBeCancelled();
    void removingTheLastCameraSavesAnEmptyList();
    void camerasWithTheSameNameAreCheckedTogether();
    void addressExampleNamesSchemesTheStreamPlayerTakes();
    void fieldsTakeKeysOnlyWhileEditing();
    void okFinishesTheEditUnderWay_data();
    void okFinishesTheEditUnderWay();
    void shownFieldsAreReadOnlyOnTheBus();

private:
    void resetList(QList<NetworkCameraSettings*> items);
    QTemporaryDir dir;
};

void TestNetworkCameras::initTestCase()
{
    QVERIFY(dir.isValid());
    // The list lives in the current folder, as in the data folder of the program.
    QDir::setCurrent(dir.path());
}

void TestNetworkCameras::resetList(QList<NetworkCameraSettings*> items)
{
    cameras()->clear();
    for (NetworkCameraSettings* item : items)
        cameras()->append(item);
    NetworkCameraManagerSettings::Instance()->save();
}

void TestNetworkCameras::firstOpeningCreatesTheLoopbackCamera()
{
    QVERIFY(!QFile::exists(QStringLiteral("NetworkCameras.xml")));
    QCOMPARE(cameras()->count(), 0);
    NetworkCameraManager manager;
    QCOMPARE(cameras()->count(), 1);
    QCOMPARE(cameras()->at(0)->getName(), QStringLiteral("Network camera"));
    QCOMPARE(cameras()->at(0)->getAddress(), QStringLiteral("http://127.0.0.1:8081"));
    QVERIFY(
        fileText(QStringLiteral("NetworkCameras.xml")).contains(QStringLiteral("127.0.0.1:8081")));
    QCOMPARE(manager.currentCamera(), cameras()->at(0));
    QVERIFY(!manager.isEditing());
    QCOMPARE(manager.cameraButtons().size(), 1);
    QVERIFY(manager.cameraButtons().at(0)->isChecked());
    QCOMPARE(manager.propertyEditors().size(), 2);
    QVERIFY(!manager.editButton()->isHidden());
    QVERIFY(!manager.removeButton()->isHidden());
    QVERIFY(manager.saveButton()->isHidden());
    QVERIFY(manager.confirmRemoveButton()->isHidden());
}

void TestNetworkCameras::listRoundTripsThroughItsFile()
{
    const QString path = dir.filePath(QStringLiteral("round.xml"));
    {
        NetworkCameraManagerSettings settings(path);
        settings.collection()->append(
            camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/mjpg")));
        settings.collection()->append(
            camera(QStringLiteral("Cage <2>"), QStringLiteral("rtsp://10.0.0.6/live")));
        settings.save();
    }
    NetworkCameraManagerSettings loaded(path);
    QVERIFY(loaded.reload());
    QCOMPARE(loaded.collection()->count(), 2);
    QCOMPARE(loaded.collection()->at(0)->getName(), QStringLiteral("Maze"));
    QCOMPARE(loaded.collection()->at(1)->getName(), QStringLiteral("Cage <2>"));
    QCOMPARE(loaded.collection()->at(1)->getAddress(), QStringLiteral("rtsp://10.0.0.6/live"));
    QVERIFY(loaded.getCameras().contains(QStringLiteral("<Component>")));
}

void TestNetworkCameras::changesAfterLoadingSaveAtOnce()
{
    const QString path = dir.filePath(QStringLiteral("autosave.xml"));
    {
        NetworkCameraManagerSettings settings(path);
        settings.collection()->append(
            camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/")));
        settings.save();
    }
    NetworkCameraManagerSettings loaded(path);
    QVERIFY(loaded.reload());
    loaded.collection()->at(0)->setName(QStringLiteral("Open field"));
    QTRY_VERIFY(fileText(path).contains(QStringLiteral("Open field")));
    loaded.collection()->append(
        camera(QStringLiteral("Second"), QStringLiteral("http://10.0.0.7/")));
    QTRY_VERIFY(fileText(path).contains(QStringLiteral("10.0.0.7")));
}

void TestNetworkCameras::addThenCancelLeavesTheListAlone_data()
{
    QTest::addColumn<bool>("emptyList");
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("Cancel, second camera shown") << false << false;
    QTest::newRow("Esc, second camera shown") << false << true;
    QTest::newRow("Cancel, no camera") << true << false;
    QTest::newRow("Esc, no camera") << true << true;
}

// A dropped new camera is gone from the form too: the saved camera shown before "Add
// camera" comes back, or the form is empty, never the typed name as if it were saved.
void TestNetworkCameras::addThenCancelLeavesTheListAlone()
{
    QFETCH(bool, emptyList);
    QFETCH(bool, byEsc);
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/")),
               camera(QStringLiteral("Cage"), QStringLiteral("http://10.0.0.6/"))});
    NetworkCameraManager manager;
    NetworkCameraSettings* shown = nullptr;
    if (emptyList) {
        manager.removeCurrent();
        manager.removeCurrent();
    } else {
        manager.cameraButtons().at(1)->click();
        shown = cameras()->at(1);
    }
    QCOMPARE(manager.currentCamera(), shown);
    const int count = cameras()->count();

    manager.addButton()->click();
    QVERIFY(manager.isEditing());
    NetworkCameraSettings* added = manager.currentCamera();
    QVERIFY(added && cameras()->indexOf(added) < 0);
    QCOMPARE(manager.saveButton()->text(), QStringLiteral("Create"));
    QVERIFY(!manager.cameraList()->isEnabled());
    QVERIFY(!manager.addButton()->isEnabled());
    added->setName(QStringLiteral("Typed"));
    if (byEsc)
        QTest::keyClick(&manager, Qt::Key_Escape);
    else
        manager.cancelButton()->click();

    QCOMPARE(cameras()->count(), count);
    QCOMPARE(manager.currentCamera(), shown);
    QVERIFY(!manager.isEditing());
    QCOMPARE(manager.propertyEditors().size(), emptyList ? 0 : 2);
    for (PropertyListControl* editor : manager.propertyEditors()) {
        auto* field = editor->findChild<QLineEdit*>();
        QVERIFY(field && field->text() != QStringLiteral("Typed"));
    }
    QCOMPARE(manager.editButton()->isHidden(), emptyList);
    QCOMPARE(manager.removeButton()->isHidden(), emptyList);
    QVERIFY(manager.cameraList()->isEnabled());
    QVERIFY(manager.addButton()->isEnabled());
    for (int i = 0; i < manager.cameraButtons().size(); ++i)
        QCOMPARE(manager.cameraButtons().at(i)->isChecked(), i == 1);
}

void TestNetworkCameras::addThenCreateAppendsAndSaves()
{
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/"))});
    NetworkCameraManager manager;
    manager.addButton()->click();
    QVERIFY(!manager.saveButton()->isEnabled());
    manager.currentCamera()->setName(QStringLiteral("Cage"));
    manager.currentCamera()->setAddress(QStringLiteral("rtsp://10.0.0.9/"));
    QVERIFY(manager.saveButton()->isEnabled());
    manager.saveButton()->click();
    QCOMPARE(cameras()->count(), 2);
    QCOMPARE(cameras()->at(1)->getName(), QStringLiteral("Cage"));
    QVERIFY(fileText(QStringLiteral("NetworkCameras.xml"))
                .contains(QStringLiteral("rtsp://10.0.0.9/")));
    QCOMPARE(manager.cameraButtons().size(), 2);
    QVERIFY(!manager.isEditing());
    QVERIFY(manager.cameraButtons().at(1)->isChecked());
}

void TestNetworkCameras::validationNamesWhatIsMissing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("savable");
    QTest::newRow("blank name") << QStringLiteral("   ") << QStringLiteral("http://10.0.0.5/")
                                << QStringLiteral("Fill camera name") << false;
    QTest::newRow("no address") << QStringLiteral("Maze 2") << QString()
                                << QStringLiteral("Fill address") << false;
    QTest::newRow("nothing") << QString() << QStringLiteral(" ")
                             << QStringLiteral("Fill camera name<br>Fill address") << false;
    QTest::newRow("changed") << QStringLiteral("Maze 2") << QStringLiteral("http://10.0.0.5/")
                             << QString() << true;
}

void TestNetworkCameras::validationNamesWhatIsMissing()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/"))});
    NetworkCameraManager manager;
    manager.editButton()->click();
    QVERIFY(manager.isEditing());
    QCOMPARE(manager.saveButton()->text(), QStringLiteral("Save"));
    manager.currentCamera()->setName(name);
    manager.currentCamera()->setAddress(address);
    QTEST(manager.errorLabel()->text(), "message");
    QTEST(manager.saveButton()->isEnabled(), "savable");
    manager.cancelButton()->click();
    QCOMPARE(cameras()->at(0)->getName(), QStringLiteral("Maze"));
    QCOMPARE(cameras()->at(0)->getAddress(), QStringLiteral("http://10.0.0.5/"));
}

void TestNetworkCameras::unchangedValuesCannotBeSaved()
{
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/"))});
    NetworkCameraManager manager;
    manager.editButton()->click();
    QVERIFY(!manager.saveButton()->isEnabled());
    manager.currentCamera()->setName(QStringLiteral("Maze B"));
    QVERIFY(manager.saveButton()->isEnabled());
    manager.currentCamera()->setName(QStringLiteral("Maze"));
    QVERIFY(!manager.saveButton()->isEnabled());
    QVERIFY(manager.errorLabel()->text().isEmpty());
}

void TestNetworkCameras::removeAsksFirstAndCanBeCancelled()
{
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/"))});
    NetworkCameraManager manager;
    manager.removeButton()->click();
    QVERIFY(!manager.confirmRemoveButton()->isHidden());
    QVERIFY(manager.editButton()->isHidden());
    QCOMPARE(manager.removeButton()->text(), QStringLiteral("Cancel"));
    QVERIFY(!manager.addButton()->isEnabled());
    QVERIFY(!manager.cameraList()->isEnabled());
    manager.removeButton()->click();
    QVERIFY(manager.confirmRemoveButton()->isHidden());
    QVERIFY(!manager.editButton()->isHidden());
    QCOMPARE(manager.removeButton()->text(), QStringLiteral("Remove"));
    QVERIFY(manager.addButton()->isEnabled());
    QCOMPARE(cameras()->count(), 1);
}

void TestNetworkCameras::removingTheLastCameraSavesAnEmptyList()
{
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/"))});
    {
        NetworkCameraManager manager;
        manager.removeButton()->click();
        manager.confirmRemoveButton()->click();
        QCOMPARE(cameras()->count(), 0);
        QVERIFY(!manager.currentCamera());
        QVERIFY(manager.cameraButtons().isEmpty());
        QVERIFY(manager.addButton()->isEnabled());
        QVERIFY(
            !fileText(QStringLiteral("NetworkCameras.xml")).contains(QStringLiteral("10.0.0.5")));
    }
    NetworkCameraManager reopened;
    QCOMPARE(cameras()->count(), 1);
    QCOMPARE(cameras()->at(0)->getAddress(), QStringLiteral("http://127.0.0.1:8081"));
}

void TestNetworkCameras::camerasWithTheSameNameAreCheckedTogether()
{
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/")),
               camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.6/")),
               camera(QStringLiteral("Cage"), QStringLiteral("http://user:secret@10.0.0.7/"))});
    NetworkCameraManager manager;
    QCOMPARE(manager.cameraButtons().size(), 3);
    QVERIFY(manager.cameraButtons().at(0)->isChecked());
    QVERIFY(manager.cameraButtons().at(1)->isChecked());
    QVERIFY(!manager.cameraButtons().at(2)->isChecked());
    // The tool tip shows an address without its password.
    QCOMPARE(manager.cameraButtons().at(2)->toolTip(), QStringLiteral("http://user@10.0.0.7/"));
    manager.cameraButtons().at(2)->click();
    QCOMPARE(manager.currentCamera(), cameras()->at(2));
    QVERIFY(!manager.cameraButtons().at(0)->isChecked());
}

// The address field's example is what a user copies: each scheme it names must open.
void TestNetworkCameras::addressExampleNamesSchemesTheStreamPlayerTakes()
{
    const QMetaObject& meta = NetworkCameraSettings::staticMetaObject;
    const int index = meta.indexOfClassInfo("AddressPlaceholder");
    QVERIFY(index >= 0);
    const QStringList prefixes =
        QString::fromUtf8(meta.classInfo(index).value()).split(", ", Qt::SkipEmptyParts);
    QVERIFY(prefixes.size() >= 2);
    for (const QString& prefix : prefixes)
        QVERIFY2(NetworkStreamPlayer::isSupported(QUrl(prefix + "192.168.1.20/stream")),
                 qPrintable(prefix));
}

// The manager in its dialog, used by keys. A shown camera's fields read as text on the
// dialog's ground and take no keys, yet take the keyboard on a click, so a blank or Enter
// typed there presses no button of the dialog. Edit gives the keyboard to the name, Tab
// leads to the address and Enter saves; while editing, the first Esc drops the edit and
// the next closes the dialog.
void TestNetworkCameras::fieldsTakeKeysOnlyWhileEditing()
{
    WidgetThemes::select(QStringLiteral("light"));
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/"))});
    QStringList faults;
    bool seen = false;
    const auto wait = [](const std::function<bool()>& done) {
        return QTest::qWaitFor(done, TestWaitGuardMs);
    };
    driveModal<ConfirmDialog>(
        [&](ConfirmDialog* dialog) {
            if (QApplication::activeWindow() != dialog)
                return false;
            seen = true;
            auto* manager = dialog->findChild<NetworkCameraManager*>();
            const auto field = [manager](int i) {
                return manager->propertyEditors().value(i)
                           ? manager->propertyEditors().value(i)->findChild<QLineEdit*>()
                           : nullptr;
            };
            QLineEdit* name = field(0);
            if (!name || !field(1)) {
                faults << QStringLiteral("no name or address field");
                dialog->reject();
                return true;
            }
            const QImage shot = dialog->grab().toImage();
            const QRect area(name->mapTo(dialog, QPoint(0, 0)), name->size());
            if (!name->isReadOnly() || !name->isEnabled())
                faults << QStringLiteral("a shown camera's name is not read-only");
            if (TextAudit::commonestColour(TextAudit::colourCounts(shot, area))
                != TextAudit::commonestColour(TextAudit::colourCounts(shot, shot.rect())))
                faults << QStringLiteral("the read-only name shows a box of its own");
            QTest::mouseClick(name, Qt::LeftButton);
            if (!wait([name] { return name->hasFocus(); }))
                faults << QStringLiteral("a click on the name leaves the keyboard elsewhere");
            for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return})
                QTest::keyClick(name->hasFocus() ? static_cast<QWidget*>(name) : dialog, key);
            QCoreApplication::processEvents();
            if (!dialog->isVisible())
                return true;
            if (manager->isEditing() || cameras()->at(0)->getName() != QStringLiteral("Maze"))
                faults << QStringLiteral("keys in the shown camera's name changed it");

            manager->editButton()->click();
            name = field(0);
            if (!wait([name] { return name->hasFocus(); }))
                faults << QStringLiteral("Edit leaves the keyboard away from the name");
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("Maze B"));
            QTest::keyClick(name, Qt::Key_Tab);
            QLineEdit* address = field(1);
            if (!wait([address] { return address->hasFocus(); }))
                faults << QStringLiteral("Tab from the name does not reach the address");
            address->selectAll();
            QTest::keyClicks(address, QStringLiteral("http://10.0.0.8/"));
            if (!wait([manager] { return manager->saveButton()->isEnabled(); }))
                faults << QStringLiteral("the typed camera cannot be saved");
            QTest::keyClick(address, Qt::Key_Return);
            if (manager->isEditing() || cameras()->at(0)->getName() != QStringLiteral("Maze B")
                || cameras()->at(0)->getAddress() != QStringLiteral("http://10.0.0.8/"))
                faults << QStringLiteral("Enter did not save the typed camera");

            manager->editButton()->click();
            name = field(0);
            wait([name] { return name->hasFocus(); });
            QTest::keyClicks(name, QStringLiteral("X"));
            wait([] { return cameras()->at(0)->getName().endsWith(QLatin1Char('X')); });
            QTest::keyClick(name, Qt::Key_Escape);
            if (!dialog->isVisible() || manager->isEditing()
                || cameras()->at(0)->getName() != QStringLiteral("Maze B"))
                faults << QStringLiteral("the first Esc did not drop the edit alone");
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog,
                            Qt::Key_Escape);
            if (dialog->isVisible()) {
                faults << QStringLiteral("the second Esc left the dialog open");
                dialog->reject();
            }
            return true;
        },
        TestWaitGuardMs);
    NetworkCameraManager::ShowDialog();
    QVERIFY(seen);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

void TestNetworkCameras::okFinishesTheEditUnderWay_data()
{
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QString>("refusal");
    const QString maze = QStringLiteral("Maze");
    const QString mazeAddress = QStringLiteral("http://10.0.0.5/");
    QTest::newRow("new camera typed whole") << true << QStringLiteral("Cam2")
                                            << QStringLiteral("rtsp://10.0.0.9/")
                                            << QStringList{maze, QStringLiteral("Cam2")}
                                            << QString();
    QTest::newRow("new camera, no address")
        << true << QStringLiteral("Cam2") << QString() << QStringList{maze}
        << QStringLiteral("Fill address");
    QTest::newRow("new camera untouched") << true << QString() << QString() << QStringList{maze}
                                          << QString();
    QTest::newRow("shown camera renamed") << false << QStringLiteral("Maze B") << mazeAddress
                                          << QStringList{QStringLiteral("Maze B")} << QString();
    QTest::newRow("shown camera's name blanked")
        << false << QString() << mazeAddress << QStringList{maze}
        << QStringLiteral("Fill camera name");
}

// OK closes the dialog over an edit under way only when nothing typed is lost: the camera
// is saved, or OK stays and says what is missing.
void TestNetworkCameras::okFinishesTheEditUnderWay()
{
    QFETCH(bool, add);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QStringList, kept);
    QFETCH(QString, refusal);
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/"))});
    QStringList faults;
    bool seen = false;
    driveModal<ConfirmDialog>(
        [&](ConfirmDialog* dialog) {
            seen = true;
            auto* manager = dialog->findChild<NetworkCameraManager*>();
            (add ? manager->addButton() : manager->editButton())->click();
            manager->currentCamera()->setName(name);
            manager->currentCamera()->setAddress(address);
            dialog->cancelButton()->click();
            QCoreApplication::processEvents();
            if (refusal.isEmpty())
                return true;
            if (!dialog->isVisible())
                faults << QStringLiteral("OK closed over a camera that cannot be saved");
            else if (!manager->errorLabel()->text().contains(refusal))
                faults << QStringLiteral("OK refused without \"%1\": \"%2\"")
                              .arg(refusal, manager->errorLabel()->text());
            dialog->reject();
            return true;
        },
        TestWaitGuardMs);
    NetworkCameraManager::ShowDialog();
    QVERIFY(seen);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    QStringList names;
    for (NetworkCameraSettings* item : cameras()->list())
        names << item->getName();
    QCOMPARE(names, kept);
    const QString stored = fileText(QStringLiteral("NetworkCameras.xml"));
    for (const QString& keptName : std::as_const(kept))
        QVERIFY2(stored.contains(keptName), qPrintable(stored));
}

// A screen reader hears a shown camera's fields as read-only text, not as fields it could
// type into; Edit makes them editable on the bus as on screen.
void TestNetworkCameras::shownFieldsAreReadOnlyOnTheBus()
{
    FieldAccessible::Install();
    resetList({camera(QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/"))});
    NetworkCameraManager manager;
    manager.show();
    QVERIFY(QTest::qWaitForWindowExposed(&manager));
    const QStringList values{QStringLiteral("Maze"), QStringLiteral("http://10.0.0.5/")};
    for (const bool editing : {false, true}) {
        if (editing)
            manager.editButton()->click();
        QCOMPARE(manager.propertyEditors().size(), 2);
        for (int i = 0; i < 2; ++i) {
            auto* field = manager.propertyEditors().at(i)->findChild<QLineEdit*>();
            QVERIFY(field);
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
            QVERIFY(face);
            const QAccessible::State state = face->state();
            QVERIFY2(state.editable == editing && state.readOnly == !editing,
                     qPrintable(QStringLiteral("%1 while %2: editable %3, read-only %4")
                                    .arg(values[i], editing ? "editing" : "shown")
                                    .arg(state.editable)
                                    .arg(state.readOnly)));
            QVERIFY(!face->text(QAccessible::Name).trimmed().isEmpty());
            QCOMPARE(face->text(QAccessible::Value), values[i]);
            QAccessibleTextInterface* text = face->textInterface();
            QVERIFY(text);
            QCOMPARE(text->text(0, text->characterCount()), values[i]);
        }
    }
}

TARVEX_TEST_MAIN(TestNetworkCameras)
#include "tst_networkcameras.moc"
