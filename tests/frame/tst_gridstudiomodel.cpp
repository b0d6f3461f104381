/*
 * Drives a GridFixtureModel through two jobs: making the folders for recordings, and carrying
 * settings over to values shared by the whole process, namely ProcessingDefaults::Current(), the
 * statics of BeltDefaults and VirtualDevicesEnabled. The folder tests use the model as
 * constructed, while the settings tests call init() on it first, since that is what applies the
 * settings and ties later changes to those values. Filter changes are expected to be in place when
 * the setter returns, belt changes only after the event loop has run.
 */
#include "support/TestMain.h"

#include "support/GridStudioFixture.h"

#include "devices/belt/BeltDefaults.h"
#include "devices/processing/ProcessingDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

class TestGridStudioModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<GridFixtureModel> model;

private slots:
    void init()
    {
        // These values belong to the process, not to the model, so what one test sets would
        // otherwise be the next one's starting point.
        ProcessingDefaults::Current() = ProcessingDefaults();
        AbstractGridStudioModel::VirtualDevicesEnabled = false;
        // Removed before the model is built, so that no value saved by an earlier test can be read
        // back.
        QFile::remove(AbstractStudioModel::dataFolder() + "Settings.xml");
        model = std::make_unique<GridFixtureModel>();
    }
    // Without this, make_unique in the next init() would build a second model while the first
    // still lives, and instance() can name only one.
    void cleanup() { model.reset(); }

    // No init() call here: both folders have to exist as soon as the model is constructed.
    void makesRecordsAndDevicesFolders()
    {
        const QString data = model->dataPath();
        QCOMPARE(model->recordsFolder(), data + "Records/");
        QCOMPARE(model->devicesFolder(), data + "Devices/");
        QVERIFY(QFileInfo(model->recordsFolder()).isDir());
        QVERIFY(QFileInfo(model->devicesFolder()).isDir());
        QCOMPARE(AbstractGridStudioModel::instance(), model.get());
    }

    void everyRecordingGetsItsOwnFolder()
    {
        // The old text shows that a successful call clears the caller's string and does not just
        // leave it alone.
        QString error = "stale";
        const QString first = model->newRecordFolder(&error);
        const QString second = model->newRecordFolder();
        QVERIFY(error.isEmpty());
        // The pattern ends in a slash because the returned path carries one; a file name can be
        // appended to it directly, as is done with A.edf below.
        const QRegularExpression name(
            "/Records/\\d{4}\\.\\d\\d\\.\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}/$");
        QVERIFY2(name.match(first).hasMatch(), qPrintable(first));
        QVERIFY(QFileInfo(first).isDir());
        QVERIFY(QFileInfo(second).isDir());
        QVERIFY(first != second);
        // Two starts of one moment (in one millisecond, or a clock set back to an earlier
        // record's): the later never writes into the earlier's folder.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
        const QString earlier = model->newRecordFolder(nullptr, start);
        QVERIFY2(name.match(earlier).hasMatch(), qPrintable(earlier));
        // The file makes the first folder non-empty, so the isEmpty() check on the second one
        // proves that it is a new folder.
        QFile kept(earlier + "A.edf");
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        const QString later = model->newRecordFolder(&error, start);
        QVERIFY(error.isEmpty());
        // chopped(1) takes off the trailing slash so that the counter joins the folder name: "X/"
        // gives "X-2/", then "X-3/". The first folder has no number, hence the count starts at 2.
        QCOMPARE(later, earlier.chopped(1) + "-2/");
        QVERIFY(QFileInfo(later).isDir());
        QVERIFY(QDir(later).isEmpty());
        QCOMPARE(model->newRecordFolder(nullptr, start), earlier.chopped(1) + "-3/");
    }

    void aRecordFolderThatCannotBeMadeIsAFailure()
    {
        // A file where the records folder should be: no folder can go below it.
        QDir(model->recordsFolder()).removeRecursively();
        // Without its trailing slash the folder path names a plain file, which can then take the
        // place of the folder.
        QFile blocker(model->recordsFolder().chopped(1));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString error;
        // A failed call returns an empty path, and the reason goes into the error text.
        QCOMPARE(model->newRecordFolder(&error), QString());
        QVERIFY(error.contains("Records"));
        // The file has to go first: mkpath cannot make a folder while a file holds its name.
        QVERIFY(QFile::remove(blocker.fileName()));
        QVERIFY(QDir().mkpath(model->recordsFolder()));
    }

    void connectingAppliesTheStoredValues()
    {
        // The hook fills the settings ahead of the moment init() applies them, so the checks below
        // cover the first application and not the handling of later changes.
        model->beforeConnect = [](AbstractGridStudioSettings* s) {
            s->setECG_HPF(0.3);
            s->setECG_LPF(40);
            s->setECG_BSF_Sequence(true);
            s->setResp_LPF(2);
            s->setEnableVirtualDevices(true);
            s->setOV2_Frequency(BeltDefaults::OV2_Frequency_500Hz);
            s->setEmsTrov_eEMG_AveragingWindow(10);
            s->setEcgTrov_AccelerometerRange(BeltDefaults::ExG_Accelerometer_pm16);
        };
        model->init();
        const ProcessingDefaults& d = ProcessingDefaults::Current();
        QCOMPARE(d.ecg.highPass, 0.3f);
        QCOMPARE(d.ecg.lowPass, 40.0f);
        // Not set by the hook: 50 here and 0.05 for ppg.highPass are what the settings hold when
        // nobody changed them, and they are applied too.
        QCOMPARE(d.ecg.notch, 50.0f);
        QVERIFY(d.ecgNotchHarmonics);
        QCOMPARE(d.resp.lowPass, 2.0f);
        QCOMPARE(d.ppg.highPass, 0.05f);
        QVERIFY(AbstractGridStudioModel::VirtualDevicesEnabled);
        QCOMPARE(BeltDefaults::DefaultOV2Frequency, BeltDefaults::OV2_Frequency_500Hz);
        QCOMPARE(int(BeltDefaults::EmgTrov_AveragingWindowEMG), 10);
        QCOMPARE(BeltDefaults::EcgTrov_AccelerometerRange, BeltDefaults::ExG_Accelerometer_pm16);
    }

    void filterChangesApplyAtOnceAndAnnounceThemselves()
    {
        model->init();
        AbstractGridStudioSettings* s = model->gridSettings();
        // Created after init(), so that nothing announced while the stored values are applied is
        // counted.
        QSignalSpy changed(model.get(), &AbstractGridStudioModel::globalDeviceSettingsChanged);
        s->setECGTemplate(HrvOptions::Rodent);
        QCOMPARE(changed.count(), 1);
        // The template selects the divisor: 4 for Rodent, and 1 again once Human is set below. No
        // event loop runs between setter and check, so the value must change inside the setter
        // call.
        QCOMPARE(ProcessingDefaults::Current().ecgTimeDivisor, 4.0f);
        s->setGSR_BSF(60);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(ProcessingDefaults::Current().gsr.notch, 60.0f);
        s->setECGTemplate(HrvOptions::Human);
        QCOMPARE(ProcessingDefaults::Current().ecgTimeDivisor, 1.0f);
        s->setEnableVirtualDevices(true);
        QVERIFY(AbstractGridStudioModel::VirtualDevicesEnabled);
    }

    void beltValuesFollowThroughTheEventLoop()
    {
        model->init();
        AbstractGridStudioSettings* s = model->gridSettings();
        s->setEcgTrov_Frequency(BeltDefaults::EcgTrov_Frequency_2000Hz);
        s->setEmgTrov_GyroRange(BeltDefaults::ExG_Gyro_pm125);
        s->setEmsTrov_eEMG_AveragingWindow(55);
        // Not yet: the setter has not returned to the event loop.
        QCOMPARE(BeltDefaults::DefaultEcgTrovFrequency, BeltDefaults::EcgTrov_Frequency_1000Hz);
        // QTRY_COMPARE runs the event loop until the values match or time runs out, which lets the
        // delayed update arrive; a plain QCOMPARE here would still meet the old frequency.
        QTRY_COMPARE(BeltDefaults::DefaultEcgTrovFrequency,
                     BeltDefaults::EcgTrov_Frequency_2000Hz);
        QTRY_COMPARE(BeltDefaults::EmgTrov_GyroRange, BeltDefaults::ExG_Gyro_pm125);
        QTRY_COMPARE(int(BeltDefaults::EmgTrov_AveragingWindowEMG), 55);
    }
};

TARVEX_TEST_MAIN(TestGridStudioModel)
#include "tst_gridstudiomodel.moc"
