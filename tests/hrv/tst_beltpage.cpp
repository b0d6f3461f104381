/*
 * Drives PageSorvika with fake, generated and scripted Bluetooth devices, and checks the EDF and
 * experiment files it leaves in the records folder. A test typically opens a page with open(),
 * connects devices, clicks record buttons, feeds samples and reads the files back. The model and
 * its settings are shared by the whole run, so init() resets them and cleanup() closes the page.
 * The page clock normally stands still at one moment, which makes file names predictable. A record
 * may end some time after its stop click, so tests wait for the processor or for recordsUpdated
 * before they read files.
 */
#include "core/platform/ArrivalClock.h"
#include "devices/belt/OrvaneDevice.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "files/edf/EDFReader.h"
#include "hrv/belt/PageSorvika.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/experiment/ExperimentBase.h"
#include "live/deviceview/DeviceView.h"
#include "live/recording/RecorderWidget.h"
#include "signal/values/PatientInfo.h"
#include "support/ExgPageFixture.h"
#include "support/HeldClicks.h"
#include "support/MessageBoxCatcher.h"
#include "support/ModalDriver.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/WidgetGrab.h"
#include "support/ble/FakeBelt.h"
#include "widgets/properties/BasePropertyView.h"
#include "widgets/properties/PropertyListControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

#include <QScopeGuard>

#include <cmath>
#include <memory>

using namespace ExgPageFixture;

namespace {

// Serves both as the sampling rate of the fake devices and as the size of one pushed block, so one
// block is exactly one second. Expected file lengths are given as multiples of it.
constexpr int Rate = 250;
// The moment the page clock returns, and below it the same moment as file names spell it,
// milliseconds included. Change the two together, along with the name one minute later that is
// written out in the generator test.
const QDateTime Stamp(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
const QString StampText = QStringLiteral("2024.03.05-14.07.09.123");

// One ECG channel named so the processors treat it as ECG.
AbstractDevice* ecgDevice(const QString& name)
{
    return new FakeDevice(name, {QStringLiteral("ECG")}, Rate);
}

// Gives each device of the receiver the same blocks, one second at a time, and runs the event loop
// after each block. The samples go out as fast as the loop turns, not in real time. The cast
// requires that the receiver holds nothing but FakeDevice objects.
void pushSeconds(AbstractReceiver* receiver, int seconds)
{
    QList<float> second;
    // The sine makes 1.3 turns per block and starts again at zero in the next one, so blocks do
    // not join smoothly. That is enough for tests that count samples and do not look at their
    // shape.
    for (int i = 0; i < Rate; ++i)
        second.append(float(100.0 * std::sin(2 * M_PI * 1.3 * i / Rate)));
    for (int s = 0; s < seconds; ++s) {
        for (AbstractDevice* device : receiver->devices())
            static_cast<FakeDevice*>(device)->push({second});
        deliver();
    }
}

// Searches the whole widget tree of the page and returns the first match, or null if there is
// none. The tooltip has to be the translated text, which is why callers pass it through
// PageExG::tr().
QPushButton* pageButton(QWidget* page, const QString& toolTip)
{
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->toolTip() == toolTip)
            return button;
    }
    return nullptr;
}

// Asks isHidden() rather than isVisible(), because a child of a page that is not on screen is
// never visible, while isHidden() tells only whether the row itself was hidden. A row without an
// editor counts as not shown.
bool templateRowShown(PropertyListControl* editor)
{
    const BasePropertyListWidget::PropertyWidgetInfo row = editor->getWidgetInfo("ECGTemplate");
    return row.editor && !row.editor->isHidden();
}

// The defaults are also the answer for a file that cannot be loaded. The empty strings then make a
// comparison with an expected name or comment fail.
struct Stored
{
    QString name;
    QString comment;
    HrvOptions::ECGProcessingTemplate templ = HrvOptions::Human;
    QString root;
};

// What a record's experiment file says, read as the module reads it.
Stored storedExperiment(const QString& path)
{
    Stored stored;
    ExperimentBase file(path, false);
    if (!file.reload())
        return stored;
    stored.name = file.getPatientName();
    stored.comment = file.getPatientComment();
    stored.templ = file.getECGTemplate();
    // The getters do not tell the name of the root element, so it is cut from the raw text.
    QFile raw(path);
    if (raw.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(raw.readAll());
        // Skips the XML declaration and takes what stands between the next angle brackets. In
        // <?xml version="1.0"?><Experiment> the "?>" is at 19, the search from 21 finds "<" at 21
        // and ">" at 32, and mid(22, 10) gives "Experiment". Attributes on the root element would
        // become part of the result.
        const int open = text.indexOf('<', text.indexOf("?>") + 2);
        stored.root = text.mid(open + 1, text.indexOf('>', open) - open - 1);
    }
    return stored;
}

} // namespace

// The live belt page: a record button and a subject editor per device, records into the
// belt folder named by time and serial number, the subject stored beside each record, the
// common ECG template and its lock, and the ways a record ends or fails to start.
class TestBeltPage : public QObject
{
    Q_OBJECT

    Session exg;
    // Ends with a slash, because the tests append file names to it directly.
    QString folder;

    // The cast holds because open() is what gives the session its page here. Needs an open page.
    PageSorvika* sorvika() const { return static_cast<PageSorvika*>(exg.page.get()); }
    // These settings belong to the model and outlive the page, so a value set in one test would
    // reach the next without init().
    AbstractGridStudioSettings* studio() const { return exg.model->gridSettings(); }
    // Sets the folder and the clock before the session opens the page. The clock ignores its
    // argument, so records started in one test share a time and differ only by serial number or a
    // counting suffix. The pointer is good until exg.close().
    PageSorvika* open()
    {
        auto* page = new PageSorvika();
        page->setRecordsFolder(folder);
        page->setClock([](qint64) { return Stamp; });
        exg.open(page);
        return page;
    }
    // Gives null for a name without a view, which the tests also use to wait for a device to
    // appear.
    DeviceView* view(const QString& name) const { return sorvika()->views().value(name); }
    // Sorted by name, so an expected list must be written in that order.
    QStringList recordFiles() const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        // The model started here serves every test; only the pages come and go.
        exg.start();
        folder = QDir::currentPath() + "/Belt records/";
        // A stop never waits long for samples the fake devices will not send.
        DeviceProcessor::setFinishWait(200);
    }
    // Runs before each test function and again before each data row. The virtual device switch is
    // static, so it would stay on after the generator test if it were not cleared here.
    void init()
    {
        removePageFiles(PageSorvika::PageName);
        // The folder is removed and not made again, so recording tests also cover a page that has
        // to create it. A test that puts files there itself must call mkpath() first.
        QDir(folder).removeRecursively();
        studio()->setECGTemplate(HrvOptions::Human);
        studio()->setECGTemplateUnlocked(false);
        AbstractGridStudioModel::VirtualDevicesEnabled = false;
    }
    // Qt Test calls this after a failed test as well, where QVERIFY has left the function early,
    // so a page never stays open into the next test.
    void cleanup() { exg.close(); }
    // The model goes last, after cleanup() has closed the final page.
    void cleanupTestCase() { exg.model.reset(); }

    void isTheLivePageWithoutAPageWideRecord()
    {
        PageSorvika* page = open();
        // Placed widgets show once the event loop has run.
        deliver();
        QCOMPARE(page->name(), QString("PageSorvika"));
        QCOMPARE(page->title(), QCoreApplication::translate("Studio", "PageSorvika"));
        QCOMPARE(page->settings()->getFilepath(), QString("PageSorvika.xml"));
        QVERIFY(!page->recordToggle());
        QVERIFY(!page->sceneWidget());
        QCOMPARE(page->toolTabWidget()->count(), 0);
        QVERIFY(pageButton(page, PageExG::tr("Start recording for every device")));
        QVERIFY(pageButton(page, PageExG::tr("Stop recording for every device")));
        QVERIFY(page->templateEditor());
        QCOMPARE(page->templateEditor()->rowCount(), 1);
        // isVisibleTo() tells whether a button would show if the page did, so the page need not be
        // on screen. The template is locked by init(), hence the lock button shows and the apply
        // button does not.
        QVERIFY(page->templateLockButton()->isVisibleTo(page));
        QVERIFY(!page->applyToAllButton()->isVisibleTo(page));
    }

    void everyDeviceGetsARecorderAndASubjectEditor()
    {
        // Set before the page and the devices exist, and different from the Human that init()
        // sets. The devices can therefore only have it by taking the current setting when they are
        // added, not from a change signal.
        studio()->setECGTemplate(HrvOptions::Rodent);
        PageSorvika* page = open();
        exg.connectNames({"Belt (1001)", "Belt (1002)"}, ecgDevice);
        QCOMPARE(page->views().size(), 2);
        for (DeviceView* device : page->views()) {
            RecorderWidget* recorder = page->deviceRecorder(device);
            PropertyListControl* editor = page->deviceEditor(device);
            ExperimentBase* experiment = page->deviceExperiment(device);
            QVERIFY(recorder && editor && experiment);
            // The recorder comes first in the header, the editor after it.
            QCOMPARE(device->headerLayout()->itemAt(0)->widget(), recorder);
            QCOMPARE(device->headerLayout()->itemAt(1)->widget(), editor);
            QCOMPARE(experiment->getECGTemplate(), HrvOptions::Rodent);
            // Without a path and with auto-save off, the experiment lives in memory, so editing
            // the subject writes no file until a record ends.
            QVERIFY(experiment->getFilepath().isEmpty());
            QVERIFY(!experiment->getAutoSave());
            QVERIFY(editor->getWidgetInfo("PatientName").editor);
            QVERIFY(editor->getWidgetInfo("PatientComment").editor);
            QVERIFY(!templateRowShown(editor));
            QVERIFY(!recorder->isRecording());
        }
    }

    void theCommonTemplateAndItsLock()
    {
        PageSorvika* page = open();
        exg.connectNames({"Belt (1)", "Belt (2)", "Belt (3)"}, ecgDevice);
        // Taken once, so that an index means the same device to the end of the test. Which belt
        // stands at which index does not matter.
        const QList<DeviceView*> views = page->views().values();
        const auto templates = [&] {
            QList<HrvOptions::ECGProcessingTemplate> all;
            for (DeviceView* device : views)
                all << page->deviceExperiment(device)->getECGTemplate();
            return all;
        };
        using Many = QList<HrvOptions::ECGProcessingTemplate>;
        const Many humans(3, HrvOptions::Human);
        const Many rodents(3, HrvOptions::Rodent);

        // Locked: the common template reaches every device.
        studio()->setECGTemplate(HrvOptions::Rodent);
        QCOMPARE(templates(), rodents);

        // Unlocking shows each device's own choice and the button that overrides them.
        page->templateLockButton()->click();
        QVERIFY(studio()->getECGTemplateUnlocked());
        QVERIFY(page->templateLockButton()->isChecked());
        QVERIFY(page->applyToAllButton()->isVisibleTo(page));
        for (DeviceView* device : views)
            QVERIFY(templateRowShown(page->deviceEditor(device)));
        // Device 1 picks Human on its own and then the common template turns Human as well. The
        // other two still hold Rodent from the locked phase, which proves that the common template
        // does not reach devices while unlocked.
        page->deviceExperiment(views[1])->setECGTemplate(HrvOptions::Human);
        studio()->setECGTemplate(HrvOptions::Human);
        // The parentheses around the list keep its commas from being read as separate macro
        // arguments.
        QCOMPARE(templates(), (Many{HrvOptions::Rodent, HrvOptions::Human, HrvOptions::Rodent}));
        // The common template is Human by now, so the click turns Rodent, Human, Rodent into three
        // times Human.
        page->applyToAllButton()->click();
        QCOMPARE(templates(), humans);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        WidgetGrab::grab(*page, "belt-page-unlocked");

        // Locking hides both and overwrites every device's choice.
        page->deviceExperiment(views[2])->setECGTemplate(HrvOptions::Rodent);
        page->templateLockButton()->click();
        QVERIFY(!studio()->getECGTemplateUnlocked());
        QVERIFY(!page->applyToAllButton()->isVisibleTo(page));
        for (DeviceView* device : views)
            QVERIFY(!templateRowShown(page->deviceEditor(device)));
        QCOMPARE(templates(), humans);

        // The setting changed elsewhere moves the toggle too.
        studio()->setECGTemplateUnlocked(true);
        QVERIFY(page->templateLockButton()->isChecked());
    }

    void recordNames_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("serial") << "0042" << QStringList() << StampText + "-0042.edf";
        QTest::newRow("no serial") << "" << QStringList() << StampText + ".edf";
        // A serial number of spaces counts as none, so no dash is left at the end of the name.
        QTest::newRow("blank serial") << "  " << QStringList() << StampText + ".edf";
        // The result has as many characters as the input: the two leading dots and all three
        // slashes become underscores, while the two dots in the middle stay. The name thus neither
        // starts its serial part with ".." nor contains a folder.
        QTest::newRow("serial with separators stays one name")
            << "../../x/y" << QStringList() << StampText + "-___.._x_y.edf";
        QTest::newRow("a record of that name exists")
            << "7" << QStringList{StampText + "-7.edf"} << StampText + "-7-2.edf";
        // Either file of a pair takes the name: the first candidate is blocked by its settings
        // file alone and the second, with suffix -2, by its record alone, so the counter arrives
        // at 3.
        QTest::newRow("its experiment file exists")
            << "7" << QStringList{StampText + "-7.edf.settings", StampText + "-7-2.edf"}
            << StampText + "-7-3.edf";
    }
    // Asks for the path directly, without a device or a record. The existing files can be empty,
    // as only their presence counts.
    void recordNames()
    {
        QFETCH(QString, serial);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        PageSorvika* page = open();
        QDir().mkpath(folder);
        for (const QString& name : existing) {
            QFile file(folder + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString path = page->nextRecordPath(serial);
        // The folder ends with a slash and absolutePath() does not, so cleanPath() evens them out.
        // For the serial with separators this also shows that the path stays inside the folder.
        QCOMPARE(QFileInfo(path).absolutePath(), QDir::cleanPath(folder));
        QCOMPARE(QFileInfo(path).fileName(), expected);
    }

    // Through the virtual generator, as on a machine without belts.
    void aDeviceRecordsAndItsSubjectLandsBesideTheRecord()
    {
        // Switched on before the page opens, and the generator settings are written in a block of
        // their own so that their object is gone by then too.
        AbstractGridStudioModel::VirtualDevicesEnabled = true;
        {
            VirtualDevicesSettings generator(VirtualDevicesSettings::FileName);
            generator.setGeneratorChannelNames("ECG");
            generator.setGeneratorSamplingRate(Rate);
            generator.setSignalType(GeneratorVirtualDevice::Sine);
        }
        PageSorvika* page = open();
        QSignalSpy stored(page, &PageSorvika::recordsUpdated);
        const QString name = GeneratorReceiver::GeneratorName;
        page->generatorReceiver()->setAutoConnectableDevices({name}, true);
        // The generator connects by itself at some later turn of the event loop, so both its view
        // and the recorder in it have to be waited for.
        QTRY_VERIFY(view(name) && page->deviceRecorder(view(name)));
        DeviceView* device = view(name);
        RecorderWidget* recorder = page->deviceRecorder(device);
        DeviceProcessor* processor = device->deviceProcessor();

        QSignalSpy blocks(processor, &DeviceProcessor::dataReady);
        recorder->recordButton()->click();
        QVERIFY(recorder->isRecording());
        QVERIFY(processor->isRecording());
        // The generator's name carries no serial number in parentheses, and the whole name stands
        // in the serial's place.
        const QString base = folder + StampText + "-" + name;
        QCOMPARE(processor->recordBasePath(), base);
        // The subject is typed while the device records; nothing is written before the end.
        ExperimentBase* experiment = page->deviceExperiment(device);
        experiment->setPatientName("S-01");
        experiment->setPatientComment("rest, then walking");
        QVERIFY(!QFileInfo::exists(base + ".edf.settings"));
        // The generator ticks on its own timer.
        QTRY_VERIFY(blocks.count() >= 5);

        recorder->recordButton()->click();
        QVERIFY(!recorder->isRecording());
        // The files close once the samples the device had sent by the stop are in.
        QTRY_VERIFY(!processor->isRecording());
        // No wait is needed: once the processor has stopped recording, the page has already
        // announced the stored record. Exactly one signal is expected per record.
        QCOMPARE(stored.count(), 1);
        const Stored first = storedExperiment(base + ".edf.settings");
        QCOMPARE(first.root, QString("Experiment"));
        QCOMPARE(first.name, QString("S-01"));
        QCOMPARE(first.comment, QString("rest, then walking"));
        EDFReader reader(base + ".edf");
        QVERIFY(reader.open());
        QCOMPARE(reader.getChannelNames(), QStringList{"ECG"});
        QVERIFY(reader.getSeconds() > 0);
        const PatientInfo header = reader.patientInfo();
        QCOMPARE(header.equipment, name);
        QCOMPARE(header.patientAdditional, QString("Sorvika"));

        // The next record of the device takes the same subject under its own name.
        page->setClock([](qint64) { return Stamp.addSecs(60); });
        experiment->setPatientComment("second run");
        recorder->recordButton()->click();
        QVERIFY(processor->isRecording());
        recorder->recordButton()->click();
        QTRY_COMPARE(stored.count(), 2);
        const QString second = folder + "2024.03.05-14.08.09.123-" + name + ".edf.settings";
        QCOMPARE(storedExperiment(second).comment, QString("second run"));
        // The first file must keep its comment although the same experiment object has since been
        // edited and stored again.
        QCOMPARE(storedExperiment(base + ".edf.settings").comment, QString("rest, then walking"));
    }

    // Goes the whole way from samples to analysis: a generated ECG with known beat times is
    // recorded through the page, and the record is then opened and its beats detected.
    void aRecordedEcgOpensAsAnExperiment()
    {
        SyntheticEcgOptions options = SyntheticEcgOptions::human(Rate, 75);
        options.duration = 30;
        // The belts deliver the ECG upside down, as the recordings keep it.
        options.polarity = -1;
        const SyntheticEcg ecg = SyntheticEcg::make(options);

        PageSorvika* page = open();
        FakeReceiver* receiver = exg.connectNames({"Belt (1001)"}, ecgDevice);
        DeviceView* device = view("Belt (1001)");
        page->deviceExperiment(device)->setPatientName("S-02");
        // Unlocked first, so that the template set on the device is its own choice and not the
        // common one.
        studio()->setECGTemplateUnlocked(true);
        page->deviceExperiment(device)->setECGTemplate(HrvOptions::Human);
        page->deviceRecorder(device)->recordButton()->click();
        auto* belt = static_cast<FakeDevice*>(receiver->devices().first());
        // Feeds the ECG in blocks of one second. If the last block were shorter, mid() would
        // return just what is left.
        for (qsizetype at = 0; at < ecg.samples.size(); at += Rate) {
            belt->push({ecg.samples.mid(at, Rate)});
            deliver();
        }
        page->deviceRecorder(device)->recordButton()->click();
        QTRY_VERIFY(!device->deviceProcessor()->isRecording());

        // The number in parentheses in the device name becomes the serial number in the file name.
        const QString record = folder + StampText + "-1001.edf";
        QCOMPARE(recordFiles(), (QStringList{StampText + "-1001.edf",
                                             StampText + "-1001.edf.settings"}));
        // Opened by the path of the EDF record, not of the settings file; the patient name below
        // still comes from the subject stored beside it.
        Experiment experiment(record, false);
        QVERIFY(experiment.reload());
        experiment.recalculate(SorvikaCommon::MS);
        QCOMPARE(experiment.getPatientName(), QString("S-02"));
        QList<double> detected;
        // The peaks are in milliseconds and the known beat times in seconds, so they are converted
        // before the comparison.
        for (double ms : experiment.rPeaks())
            detected << ms / 1000.0;
        const BeatMatch match = BeatMatch::compare(ecg.beatTimes, detected, 0.05, 2, 28);
        // Sensitivity drops with missed beats and predictivity with false ones, so both are
        // needed. With 40 beats found, 2 missed give 40/42 = 0.952 and pass, while 3 missed give
        // 40/43 = 0.930 and fail.
        QVERIFY2(match.sensitivity() > 0.95 && match.positivePredictivity() > 0.95,
                 qPrintable(QString("%1 true, %2 missed, %3 false")
                                .arg(match.truePositives)
                                .arg(match.falseNegatives)
                                .arg(match.falsePositives)));
        QVERIFY(experiment.acceptedRR().size() > 30);
        QCOMPARE(experiment.stats().size(), 26);
    }

    void recordAllStartsOnlyTheIdleDevices()
    {
        PageSorvika* page = open();
        // Two belts report one serial number: their records must still not share a file.
        FakeReceiver* receiver =
            exg.connectNames({"Belt A (7)", "Belt B (7)", "Belt C (9)"}, ecgDevice);
        // One belt is started by hand before the page-wide start, to tell a running record that is
        // left alone from one that is started again.
        RecorderWidget* first = page->deviceRecorder(view("Belt C (9)"));
        first->recordButton()->click();
        DeviceProcessor* running = view("Belt C (9)")->deviceProcessor();
        const QString runningBase = running->recordBasePath();
        // Created after the manual start, so any signal it counts would be a restart caused by the
        // page-wide button.
        QSignalSpy restarted(running, &DeviceProcessor::recordStarted);

        pageButton(page, PageExG::tr("Start recording for every device"))->click();
        for (DeviceView* device : page->views())
            QVERIFY(page->deviceRecorder(device)->isRecording());
        QCOMPARE(restarted.count(), 0);
        QCOMPARE(running->recordBasePath(), runningBase);
        pushSeconds(receiver, 1);

        pageButton(page, PageExG::tr("Stop recording for every device"))->click();
        for (DeviceView* device : page->views()) {
            QVERIFY(!page->deviceRecorder(device)->isRecording());
            QTRY_VERIFY(!device->deviceProcessor()->isRecording());
        }
        // The suffixed name comes first because "-" sorts before ".". The test does not say which
        // of the two belts with serial 7 got the plain name.
        QCOMPARE(recordFiles(),
                 (QStringList{StampText + "-7-2.edf", StampText + "-7-2.edf.settings",
                              StampText + "-7.edf", StampText + "-7.edf.settings",
                              StampText + "-9.edf", StampText + "-9.edf.settings"}));
    }

    // "Stop record" is for records that run: it is enabled while any device records,
    // however the records start and end.
    void stopRecordIsEnabledOnlyWhileADeviceRecords()
    {
        PageSorvika* page = open();
        deliver();
        QPushButton* stop = page->stopAllControl();
        QVERIFY(stop);
        QCOMPARE(stop, pageButton(page, PageExG::tr("Stop recording for every device")));
        QVERIFY(!stop->isEnabled());
        FakeReceiver* receiver = exg.connectNames({"Belt (1)", "Belt (2)"}, ecgDevice);
        // Connecting devices is not enough to enable the button; a record has to run.
        QVERIFY(!stop->isEnabled());
        RecorderWidget* first = page->deviceRecorder(view("Belt (1)"));
        first->recordButton()->click();
        QVERIFY(stop->isEnabled());
        first->recordButton()->click();
        QVERIFY(!stop->isEnabled());
        pageButton(page, PageExG::tr("Start recording for every device"))->click();
        QVERIFY(stop->isEnabled());
        // The second belt still records, so the button has to follow the state of all devices and
        // not the latest stop.
        first->recordButton()->click();
        QVERIFY(stop->isEnabled());
        stop->click();
        QVERIFY(!stop->isEnabled());
        // A device that leaves while it records ends its record.
        page->deviceRecorder(view("Belt (2)"))->recordButton()->click();
        QVERIFY(stop->isEnabled());
        receiver->removeDevice(receiver->findDevice("Belt (2)"));
        deliver();
        // Running the event loop from a test does not by itself delete objects passed to
        // deleteLater(), so their deletion is forced here before the views are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(page->views().keys(), QStringList{"Belt (1)"});
        QVERIFY(!stop->isEnabled());
    }

    // The GUI thread held when the user clicks to start a device's record and again to stop
    // it, with the device's record button or the page's: the file starts, and its samples
    // end, where the clicks were made, not where the thread got to them. A click no input
    // made (click(), a shortcut) takes the moment it is handled.
    void aHeldGuiThreadKeepsTheMomentsTheRecordWasClicked_data()
    {
        QTest::addColumn<bool>("pageWide");
        QTest::addColumn<bool>("fromInput");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<int>("startHeldMs");
        QTest::addColumn<int>("stopHeldMs");
        // The two holds differ so that errors cannot cancel out. If the moments of handling were
        // taken, the start would be 600 ms late, and the length 1500 - 600 = 900 ms too long, both
        // far beyond the slack of 150 ms. Other rows swap the holds, which would make the record
        // too short instead.
        QTest::newRow("the device's record button") << false << true << false << 600 << 1500;
        QTest::newRow("the page's record all and stop") << true << true << false << 1500 << 600;
        QTest::newRow("the space bar on the focused buttons") << false << true << true << 600
                                                              << 1500;
        QTest::newRow("the space bar on record all and stop") << true << true << true << 1500
                                                              << 600;
        QTest::newRow("clicks no input made") << false << false << false << 600 << 1500;
    }
    void aHeldGuiThreadKeepsTheMomentsTheRecordWasClicked()
    {
        QFETCH(bool, pageWide);
        QFETCH(bool, fromInput);
        QFETCH(bool, byKey);
        QFETCH(int, startHeldMs);
        QFETCH(int, stopHeldMs);
        // How far from the click a start or stop may fall: the thread's handling of it.
        constexpr int SlackMs = 150;
        PageSorvika* page = open();
        // Records named by the clock, as users see them.
        page->setClock({});
        FakeReceiver* receiver = exg.connectNames({"Belt (8)"}, ecgDevice);
        DeviceProcessor* processor = view("Belt (8)")->deviceProcessor();
        QPushButton* start =
            pageWide ? pageButton(page, PageExG::tr("Start recording for every device"))
                     : page->deviceRecorder(view("Belt (8)"))->recordButton();
        // A device's record button is a toggle, so the same button starts and stops. The page has
        // one button for each.
        QPushButton* stop = pageWide ? page->stopAllControl() : start;
        QVERIFY(start && stop);
        HeldClicks user({static_cast<FakeDevice*>(receiver->devices().first())}, Rate,
                        Rate / 10);
        user.hover(start);
        user.run(300, deliver);
        // Returns the moment the record must keep. For real input that is the time of the user's
        // click, before the hold has passed; for click() it is the time read after the hold, since
        // such a click carries no earlier moment.
        const auto clickHeld = [&](int heldMs, QPushButton* button) {
            if (fromInput)
                return user.click(heldMs, button, byKey);
            user.hold(heldMs);
            const qint64 handledMs = QDateTime::currentMSecsSinceEpoch();
            button->click();
            return handledMs;
        };
        QSignalSpy closed(processor, &DeviceProcessor::recordClosed);

        const qint64 startMs = clickHeld(startHeldMs, start);
        QVERIFY(processor->isRecording());
        // Read while the record runs, because with the real clock the name cannot be worked out in
        // advance.
        const QString base = processor->recordBasePath();
        user.run(1000, deliver);
        QVERIFY(stop->isEnabled());
        const qint64 stopMs = clickHeld(stopHeldMs, stop);
        // The expression is evaluated again on each poll, and each time it first lets the fake
        // device send what it owes. Without that the record would be waiting for samples that
        // never come.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                user.catchUp();
                return closed.count() == 1;
            }(),
            TestWaitGuardMs);

        EDFReader reader(base + PageSorvika::RecordSuffix);
        QVERIFY(reader.open());
        // The start is checked twice against the same limits, here from the EDF header and below
        // from the file name, since the two could be taken at different moments.
        const qint64 startedMs = reader.startDate().toMSecsSinceEpoch();
        QVERIFY2(startedMs >= startMs - 5 && startedMs <= startMs + SlackMs,
                 qPrintable(QStringLiteral("the record starts %1 ms after the click")
                                .arg(startedMs - startMs)));
        // Its name tells the same start.
        const QString stamp = QFileInfo(base).fileName().left(StampText.size());
        // The stamp is the first 23 characters of the name, as long as StampText; the serial
        // number follows it.
        const QDateTime named = QDateTime::fromString(stamp, "yyyy.MM.dd-hh.mm.ss.zzz");
        QVERIFY2(named.isValid(), qPrintable(base));
        const qint64 namedMs = named.toMSecsSinceEpoch();
        QVERIFY2(namedMs >= startMs - 5 && namedMs <= startMs + SlackMs,
                 qPrintable(QStringLiteral("the record is named %1 ms after the click")
                                .arg(namedMs - startMs)));
        const qint64 recordedMs = closed.first().at(0).toLongLong();
        const qint64 clickedMs = stopMs - startMs;
        QVERIFY2(std::abs(recordedMs - clickedMs) <= SlackMs,
                 qPrintable(QStringLiteral("the record holds %1 ms, the clicks were %2 ms apart")
                                .arg(recordedMs).arg(clickedMs)));
        // The file holds whole seconds, rounded up, while the signal reports the exact duration.
        // For 2500 ms: 625 samples, (625 + 249) / 250 = 3 in integer division, so 750 samples. A
        // duration of 2000 ms stays at 500.
        QCOMPARE(reader.lengthSamples(), (recordedMs * Rate / 1000 + Rate - 1) / Rate * Rate);
        QVERIFY(QFileInfo::exists(base + PageSorvika::ExperimentSuffix));
    }

    // A stop waits for the samples the device had sent by then. Meanwhile its button shows
    // that it cannot start another; "Record all" tells, in one notice that waits for no
    // answer, which devices did not start (a modal box would run the click's handler inside
    // a nested event loop); the stopped records are stored whole, and the buttons come
    // back.
    void aStartWhileTheLastRecordIsFinishedIsTold()
    {
        PageSorvika* page = open();
        FakeReceiver* receiver = exg.connectNames({"Belt (4)", "Belt (3)"}, ecgDevice);
        QSignalSpy stored(page, &PageSorvika::recordsUpdated);
        pageButton(page, PageExG::tr("Start recording for every device"))->click();
        pushSeconds(receiver, 1);
        // By now the devices owe samples, which they will not send.
        for (AbstractDevice* device : receiver->devices())
            QTRY_VERIFY(device->samplesBy(ArrivalClock::nowUs()) > device->samplesEmitted());
        // Works only because samples are owed by now: a device with nothing outstanding would let
        // its record close at once. Until the wait set in initTestCase() runs out, the processor
        // still records while the recorder already shows it as stopped.
        page->stopAllControl()->click();
        QVERIFY(!page->stopAllControl()->isEnabled());
        for (DeviceView* device : page->views()) {
            QVERIFY(device->deviceProcessor()->isRecording());
            QVERIFY(!page->deviceRecorder(device)->isRecording());
            QVERIFY(!page->deviceRecorder(device)->recordButton()->isEnabled());
        }

        // Stays in place to the end of the test and is read twice: right after the click and again
        // after the records are stored.
        const ModalWatch modal;
        pageButton(page, PageExG::tr("Start recording for every device"))->click();
        QVERIFY(!modal.seen);
        // Looks through the page's children and counts only visible boxes, so one that is kept
        // hidden does not disturb the count.
        QList<QMessageBox*> notices;
        for (QMessageBox* box : page->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                notices << box;
        }
        // One notice for both devices, not one for each; its text has to name both.
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first()->text().contains("Belt (4)")
                     && notices.first()->text().contains("Belt (3)"),
                 qPrintable(notices.first()->text()));
        notices.first()->close();
        for (DeviceView* device : page->views())
            QVERIFY(!page->deviceRecorder(device)->isRecording());

        // Each of the two records announces itself once, after its wait ends.
        QTRY_COMPARE(stored.count(), 2);
        for (DeviceView* device : page->views()) {
            QVERIFY(!device->deviceProcessor()->isRecording());
            QVERIFY(page->deviceRecorder(device)->recordButton()->isEnabled());
        }
        for (const QString serial : {"3", "4"}) {
            EDFReader reader(folder + StampText + "-" + serial + ".edf");
            QVERIFY(reader.open());
            // Just the one second that was pushed: the samples that were owed leave no trace in
            // the length.
            QCOMPARE(reader.lengthSamples(), Rate);
        }
        QVERIFY(!modal.seen);
        // The refused start must leave nothing behind that blocks the device, so a new record has
        // to start at the first click.
        RecorderWidget* recorder = page->deviceRecorder(view("Belt (4)"));
        recorder->recordButton()->click();
        QVERIFY(view("Belt (4)")->deviceProcessor()->isRecording());
    }

    // A script's start on the belt page while a device's record runs, or still waits for
    // its samples, is refused: it would list a file it does not write, and its stop would
    // end the user's record.
    void aServerStartBesideABeltRecordIsRefused_data()
    {
        QTest::addColumn<bool>("finishing");
        QTest::newRow("the belt records") << false;
        QTest::newRow("the belt's record waits for its samples") << true;
    }
    void aServerStartBesideABeltRecordIsRefused()
    {
        QFETCH(bool, finishing);
        PageSorvika* page = open();
        const ServedCommands served(exg.model->server(), *page);
        FakeReceiver* receiver = exg.connectNames({"Belt (2)"}, ecgDevice);
        DeviceView* device = view("Belt (2)");
        DeviceProcessor* processor = device->deviceProcessor();
        RecorderWidget* recorder = page->deviceRecorder(device);
        QSignalSpy stored(page, &PageSorvika::recordsUpdated);
        recorder->recordButton()->click();
        pushSeconds(receiver, 1);
        // Brings the record into its in-between state: the recorder is stopped, but the processor
        // keeps the files open for the samples still owed.
        if (finishing) {
            auto* belt = static_cast<FakeDevice*>(receiver->devices().first());
            QTRY_VERIFY(belt->samplesBy(ArrivalClock::nowUs()) > belt->samplesEmitted());
            recorder->recordButton()->click();
            QVERIFY(processor->isRecording());
        }

        const QJsonObject start = served.answer(R"({"command":"StartRecord"})");
        QCOMPARE(start.value("result"), QJsonValue(false));
        QVERIFY2(start.value(HTWSCommand::ErrorKey).toString().contains("Belt (2)"),
                 qPrintable(QJsonDocument(start).toJson()));
        // The refusal must not leave the page marked as recording. The StopRecord that follows
        // then has no record of the script's to end and answers false as well.
        QVERIFY(!page->isRecording());
        QCOMPARE(served.answer(R"({"command":"StopRecord"})").value("result"), QJsonValue(false));
        // Neither command may touch the belt's own record: it still runs in the first row and is
        // still stopped in the second.
        QCOMPARE(recorder->isRecording(), !finishing);
        if (!finishing) {
            // One more second after the refusal proves that the record really goes on: its file
            // then holds 500 samples, against 250 in the finishing row.
            pushSeconds(receiver, 1);
            recorder->recordButton()->click();
        }
        QTRY_COMPARE(stored.count(), 1);
        EDFReader reader(folder + StampText + "-2.edf");
        QVERIFY(reader.open());
        QCOMPARE(reader.lengthSamples(), finishing ? Rate : 2 * Rate);
    }

    void everyWayARecordEndsStoresTheSubject_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("finishing");
        // Crosses three ways to end with two states of the record, giving six rows.
        for (const bool finishing : {false, true}) {
            const char* when = finishing ? " while its stop waits for samples" : "";
            QTest::addRow("the tab closes%s", when) << "close" << finishing;
            QTest::addRow("the device leaves%s", when) << "remove" << finishing;
            QTest::addRow("the receiver drops its devices%s", when) << "clear" << finishing;
        }
    }
    void everyWayARecordEndsStoresTheSubject()
    {
        QFETCH(QString, end);
        QFETCH(bool, finishing);
        // Long enough that only the end under test can close the files.
        DeviceProcessor::setFinishWait(TestWaitGuardMs);
        // The wait is static, so it would slow down later tests. The guard restores it even when a
        // failed check leaves the function early.
        const auto restoreWait = qScopeGuard([] { DeviceProcessor::setFinishWait(200); });
        PageSorvika* page = open();
        FakeReceiver* receiver = exg.connectNames({"Belt (5)"}, ecgDevice);
        DeviceView* device = view("Belt (5)");
        page->deviceRecorder(device)->recordButton()->click();
        // Typed after the record has started, so the stored file must carry the subject as it
        // stands at the end of the record.
        page->deviceExperiment(device)->setPatientName("S-05");
        pushSeconds(receiver, 1);
        if (finishing) {
            // The device owes samples by the stop, and never sends them.
            auto* belt = static_cast<FakeDevice*>(receiver->devices().first());
            QTRY_VERIFY(belt->samplesBy(ArrivalClock::nowUs()) > belt->samplesEmitted());
            page->deviceRecorder(device)->recordButton()->click();
            deliver();
            QVERIFY(device->deviceProcessor()->isRecording());
        }
        // Closing destroys the page, so page and device must not be used after this branch. The
        // checks at the end read only files.
        if (end == "close") {
            exg.close();
        } else {
            if (end == "remove")
                receiver->removeDevice(receiver->devices().first());
            else
                receiver->clearDevices();
            deliver();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(page->views().isEmpty());
        }
        // Read without waiting: the files have to be complete as soon as the page has closed or
        // the device is gone.
        QCOMPARE(storedExperiment(folder + StampText + "-5.edf.settings").name, QString("S-05"));
        EDFReader reader(folder + StampText + "-5.edf");
        QVERIFY(reader.open());
        QCOMPARE(reader.lengthSamples(), Rate);
    }

    void aStartThatFailsIsReportedAndLeavesNothing_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::newRow("no records folder") << false;
        QTest::newRow("a folder that cannot be made") << true;
    }
    // Covers a folder that is not set and one that cannot be created. Both must end in the same
    // way: one message, no running record, no signal and no folder.
    void aStartThatFailsIsReportedAndLeavesNothing()
    {
        QFETCH(bool, withFolder);
        PageSorvika* page = open();
        // Even root cannot make a folder below a file.
        QFile blocker(QDir::currentPath() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The second path leads through blocker as if it were a folder. It is an ordinary file, so
        // creating anything below it fails for every user.
        page->setRecordsFolder(withFolder ? blocker.fileName() + "/records/" : QString());
        exg.connectNames({"Belt (6)"}, ecgDevice);
        DeviceView* device = view("Belt (6)");
        QSignalSpy stored(page, &PageSorvika::recordsUpdated);

        // Has to exist before the click, because the message is shown while the click is being
        // handled.
        MessageBoxCatcher boxes;
        page->deviceRecorder(device)->recordButton()->click();
        QVERIFY(!page->deviceRecorder(device)->isRecording());
        QVERIFY(!device->deviceProcessor()->isRecording());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(stored.count(), 0);
        QVERIFY(!QFileInfo::exists(blocker.fileName() + "/records"));
        // Removed so that the next row and later tests find the working folder as it was.
        QVERIFY(blocker.remove());
    }

    // A belt of the family over the scripted Bluetooth link: its serial number, not its
    // shown name, names the record.
    void aBeltOverBluetoothRecordsUnderItsSerialNumber()
    {
        FakeBleTransport transport;
        FakeBelt belt("ECG-TROV-0042");
        transport.addPeripheral(&belt);
        PageSorvika* page = open();
        OrvaneDevice* device = nullptr;
        // The factory also hands the new device out through the captured pointer, as the test
        // needs its own type to open and start it.
        exg.connectNames({"ECG-TROV-0042"}, [&belt, &device](const QString&) {
            device = new OrvaneDevice(belt.info(), nullptr, "ECG");
            return device;
        });
        QVERIFY(device);
        device->open();
        // The call does not report success at once, because streaming begins only after an
        // exchange over the link. The test therefore waits for the belt to stream before it sends
        // frames.
        QVERIFY(!device->start(int(device->samplingRate())));
        QTRY_VERIFY(belt.streaming());
        DeviceView* shown = view("ECG-TROV-0042");
        QVERIFY(shown && page->deviceRecorder(shown));
        page->deviceExperiment(shown)->setPatientName("Rat 3");

        page->deviceRecorder(shown)->recordButton()->click();
        // Counts from after the record has started, so the 40 blocks awaited below are the ones
        // sent into it.
        QSignalSpy data(device, &AbstractDevice::dataReady);
        QList<int> raw;
        for (int i = 0; i < 32; ++i)
            raw << 100 * i;
        // The counter rises by one per frame, so the device sees no gap. In all, 40 frames of 32
        // samples make 1280 samples.
        for (quint16 counter = 0; counter < 40; ++counter)
            belt.send(FakeBelt::singleChannelFrame(counter, raw));
        // One block is expected per frame. Stopping before the last has arrived would leave it to
        // the finish wait whether the record gets it.
        QTRY_COMPARE(data.count(), 40);
        deliver();
        page->deviceRecorder(shown)->recordButton()->click();
        QTRY_VERIFY(!shown->deviceProcessor()->isRecording());

        const QString record = folder + StampText + "-0042.edf";
        EDFReader reader(record);
        QVERIFY(reader.open());
        QCOMPARE(reader.getChannelNames(), QStringList{"ECG"});
        QCOMPARE(reader.samplingRate(), device->samplingRate());
        // The full device name is kept inside the record as the equipment, though the file name
        // has only the serial number.
        QCOMPARE(reader.patientInfo().equipment, QString("ECG-TROV-0042"));
        QCOMPARE(storedExperiment(record + ".settings").name, QString("Rat 3"));
        // The link goes before the scripted belt does.
        exg.close();
    }
};

// The test class is declared in this source file with Q_OBJECT, so its generated meta-object code
// has to be included below, after the class.
TARVEX_TEST_MAIN(TestBeltPage)
#include "tst_beltpage.moc"
