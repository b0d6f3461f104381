/*
 * Drives CortexCore through search, start, data and record with three kinds of source: virtual
 * devices configured through VirtualDevicesSettings, FakeDevice objects handed to addDevice(), and
 * a discovery agent whose signals the test emits itself. A device that is found gets announced
 * through deviceFound as a DeviceInfo; startDevice() takes such a description, settles rate and
 * montage and makes the device current. Blocks and several notices pass through the event loop on
 * their way, which is why many checks wait with QTRY macros. The slots share the catalogue set in
 * initTestCase() and one temporary directory, so the file names in it must differ.
 */
#include <QBluetoothDeviceDiscoveryAgent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "CortexFixture.h"
#include "devices/belt/BeltDefaults.h"
#include "devices/virtual/EDFVirtualDevice.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "signal/channels/MontageList.h"
#include "support/PythonReference.h"
#include "support/TestMain.h"

using namespace CortexFixture;

using Modes = QMap<int, float>;

// The device side of the acquisition core on a machine without a Bluetooth adapter: the
// search with the virtual devices, found devices described, devices started with the
// montage their name and channel count call for, the connection followed through loss
// and reconnection, and a generator recorded into files our reader and MNE open.
class TestCortexDevices : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Milliseconds since the epoch, moved forward by hand. It is a member because the clock
    // lambdas of the core and the generator capture this and must read the same time.
    qint64 clockMs = 0;

    // Returns enabled settings backed by a file of their own: the counter is raised first, so the
    // files are virtual-1.xml, virtual-2.xml and so on, and no test starts from what another one
    // stored. The caller owns the object and hands the core a raw pointer, so declare it before
    // the core; it is then destroyed after it.
    std::unique_ptr<VirtualDevicesSettings> generatorSettings(const QString& names, int rate)
    {
        auto settings = std::make_unique<VirtualDevicesSettings>(
            dir.filePath(QString("virtual-%1.xml").arg(++settingsFiles)));
        settings->setIsEnabled(true);
        settings->setGeneratorChannelNames(names);
        settings->setGeneratorSamplingRate(rate);
        return settings;
    }
    int settingsFiles = 0;

    // Builds the description a search would deliver, so that a test can start a device under modes
    // of its choice. The preferred count also becomes the channel count; callers that need the two
    // to differ change the latter afterwards.
    static DeviceInfo found(const QString& name, QMap<int, float> modes, int preferred = 8,
                            const QString& model = "Zumelo")
    {
        DeviceInfo info;
        info.name = name;
        info.model = model;
        info.channelModes = std::move(modes);
        info.preferredChannelCount = preferred;
        info.channelCount = preferred;
        return info;
    }

    static QStringList names(const QList<MontageChannel>& montage)
    {
        QStringList result;
        for (const MontageChannel& channel : montage)
            result << channel.name;
        return result;
    }

    // Reads a JSON object with the path from standard input and prints one JSON object back. MNE
    // returns volts, so the factor 1e6 turns them into microvolts, the scale of the core's blocks.
    // Only the first 500 samples of each channel are printed, to keep the output small.
    static constexpr const char* MneScript = R"PY(
import json, sys
import mne
path = json.load(sys.stdin)['path']
raw = mne.io.read_raw_edf(path, preload=True, verbose='ERROR')
print(json.dumps({'names': raw.ch_names, 'rate': raw.info['sfreq'],
                  'first': (raw.get_data()[:, :500] * 1e6).tolist(),
                  'notes': list(raw.annotations.description)}))
)PY";

private slots:
    void initTestCase()
    {
        // Qt Test runs this slot before the others and skips them if it fails, so no test works
        // with an unusable directory.
        QVERIFY(dir.isValid());
        // The catalogue is set through a static function, so it holds for the cores the later
        // slots create. It has to be in place before any test relies on device names.
        CortexCore::setBluetoothCatalog(catalog());
    }

    void withoutAnAdapterTheSearchEndsAtOnce()
    {
        CortexCore core;
        QSignalSpy started(&core, &CortexCore::deviceSearchStarted);
        QSignalSpy finished(&core, &CortexCore::deviceSearchFinished);
        // Has to be announced before the call that logs it; the test also fails if the message
        // never comes.
        QTest::ignoreMessage(QtDebugMsg, "NO BLE!");
        QVERIFY(core.startDeviceSearch());
        QCOMPARE(started.count(), 1);
        // Both signals are emitted before startDeviceSearch() returns, so no waiting is needed.
        // The call still reports success.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!core.isSearchingDevices());
        QVERIFY(!core.isBluetoothOn());
        QCOMPARE(core.getDeviceCount(), 0);
        core.stopDeviceSearch();
        // Stopping announces the end once more although no search was running, so listeners must
        // cope with a repeated signal.
        QCOMPARE(finished.count(), 2);
    }

    void theGeneratorIsFoundWithItsTrimmedChannels()
    {
        // The list is split at the commas, the parts are trimmed and the empty one is dropped:
        // three names remain, and the channel count and the only mode follow from them.
        auto settings = generatorSettings(" O1 , Fp1,, O2 ", 500);
        CortexCore core;
        core.setVirtualDeviceSettings(settings.get());
        QSignalSpy devicesFound(&core, &CortexCore::deviceFound);
        core.startDeviceSearch();
        QCOMPARE(devicesFound.count(), 1);
        // The first emission's first argument, unpacked from its QVariant.
        const DeviceInfo info = devicesFound.first().first().value<DeviceInfo>();
        QCOMPARE(info.name, GeneratorVirtualDevice::deviceName);
        QCOMPARE(info.model, QString("Virtual"));
        QCOMPARE(info.channelNames, QList<QString>({"O1", "Fp1", "O2"}));
        QCOMPARE(info.channelCount, 3);
        QCOMPARE(info.preferredChannelCount, 3);
        QCOMPARE(info.maxChannels, 10);
        // The parentheses keep the commas between the template arguments and braces from splitting
        // the macro's arguments.
        QCOMPARE(info.channelModes, (QMap<int, float>{{3, 500.f}}));
        QCOMPARE(core.getFoundDevices().size(), 1);
        // value(0) gives a null pointer on an empty list, so the check below fails cleanly instead
        // of reading out of range.
        AbstractDevice* generator = core.getDeviceList().value(0);
        QVERIFY(qobject_cast<GeneratorVirtualDevice*>(generator));
        QCOMPARE(generator->samplingRate(), 500.f);
        core.startDeviceSearch();
        // A second search must neither add a duplicate nor replace the object: the pointer is
        // compared, since callers may still hold it.
        QCOMPARE(core.getDeviceList(), QList<AbstractDevice*>({generator}));
        QCOMPARE(core.getDeviceCount(), 1);
        // A disabled generator is not offered.
        settings->setIsEnabled(false);
        // The core reads the settings anew at each search, so the change made after handing them
        // over takes effect and the generator already listed goes away.
        core.startDeviceSearch();
        QCOMPARE(core.getDeviceCount(), 0);
    }

    void theReplayIsFoundOnlyWithChannels()
    {
        const QString good = dir.filePath("replay.edf");
        {
            // The inner block destroys the writer before the file is searched for, so the replay
            // sees a finished recording: two channels at 100 Hz.
            EDFWriter writer(good, QList<QString>{"Cz", "Pz"}, 100, {}, {});
            QVERIFY(writer.isFileOpen());
            writer.writeData(sines(2, 200, 100, 5, 30));
            QVERIFY(writer.close(true));
        }
        const QString broken = dir.filePath("broken.edf");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a recording");
        file.close();

        // The generator is enabled but has no channel names, so it isn't offered, and the device
        // counts below concern the replay alone.
        auto settings = generatorSettings("", 250);
        CortexCore core;
        core.setVirtualDeviceSettings(settings.get());
        settings->setEDFPath(broken);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Error opening file"));
        core.startDeviceSearch();
        // An unreadable recording is logged and offers no device; the search itself goes on.
        QCOMPARE(core.getDeviceCount(), 0);

        settings->setEDFPath(good);
        core.startDeviceSearch();
        QCOMPARE(core.getDeviceCount(), 1);
        const DeviceInfo info = core.getFoundDevices().first();
        QCOMPARE(info.name, EDFVirtualDevice::deviceName);
        QCOMPARE(info.channelNames, QList<QString>({"Cz", "Pz"}));
        QCOMPARE(info.maxChannels, 2);
        QCOMPARE(info.battery, -1);
        QCOMPARE(info.channelModes, (QMap<int, float>{{2, 100.f}}));
        // With no montage given and -1 as the count, names and rate are taken from the recording.
        QVERIFY(core.startDevice(info, {}, -1));
        QCOMPARE(core.getCurrentMontageChannelNames(), QList<QString>({"Cz", "Pz"}));
        QCOMPARE(core.getCurrentDeviceFrequency(), 100.f);
    }

    void allowsTheNamesOfTheCatalog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("empty") << "" << false;
        // Refused although an allowed name occurs later in the text.
        QTest::newRow("Bluetooth") << "Bluetooth Zumelo" << false;
        QTest::newRow("headset") << "Zumelo-8 (0012)" << true;
        QTest::newRow("any case") << "zUMELO-4" << true;
        QTest::newRow("belt") << "ov2-EEG16-0007" << true;
        QTest::newRow("sensor") << "ECG-TROV-3" << true;
        QTest::newRow("stranger") << "Kettle" << false;
    }

    void allowsTheNamesOfTheCatalog()
    {
        QFETCH(QString, name);
        QFETCH(bool, allowed);
        OpenCore core;
        // Pins the first entry and the length of the list; a name added to it has to be counted
        // here too.
        QCOMPARE(CortexCore::ALLOWED_DEVICES.first(), QString("Zumelo"));
        QCOMPARE(CortexCore::ALLOWED_DEVICES.size(), 13);
        QCOMPARE(core.isAllowedDevice(name), allowed);
    }

    void describesFoundDevices_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("channels");
        QTest::addColumn<Modes>("modes");
        QTest::addColumn<int>("preferred");
        QTest::newRow("8-channel headset") << "Zumelo-8 (0001)" << 8
                                           << QMap<int, float>{{8, 125}} << 8;
        QTest::newRow("two-channel ECG") << "Sorvika-2 (0031)" << 2
                                         << QMap<int, float>{{2, 500}} << 2;
        QTest::newRow("one-channel preferred") << "svk-77" << 2
                                               << QMap<int, float>{{2, 500}} << 1;
        QTest::newRow("21-channel belt") << "OV2-EEG21-0001" << 21
                                         << QMap<int, float>{{21, 250}} << 21;
        // A count without a known mode leaves the modes empty, yet the device is still described
        // and announced.
        QTest::newRow("no mode for 3") << "Zumelo-3" << 3 << QMap<int, float>{} << 3;
    }

    void describesFoundDevices()
    {
        QFETCH(QString, name);
        QFETCH(int, channels);
        // The alias is needed here: the comma in QMap<int, float> would split the arguments of
        // QFETCH.
        QFETCH(Modes, modes);
        QFETCH(int, preferred);
        OpenCore core;
        QStringList list;
        for (int i = 0; i < channels; ++i)
            list << QString("C%1").arg(i);
        // The fake reports 125 Hz in every row, while the expected modes depend on name and count:
        // Sorvika-2 is described with 500 Hz all the same.
        auto* device = new FakeDevice(name, list, 125, &core);
        QSignalSpy devicesFound(&core, &CortexCore::deviceFound);
        core.addDevice(device);
        // addDevice() announces the device before it returns, so the spy can be read directly.
        const DeviceInfo info = devicesFound.first().first().value<DeviceInfo>();
        QCOMPARE(info.name, name);
        QCOMPARE(info.model, QString("Fake"));
        QCOMPARE(info.maxChannels, channels);
        QCOMPARE(info.channelModes, modes);
        QCOMPARE(info.preferredChannelCount, preferred);
        QCOMPARE(core.getDeviceList(), QList<AbstractDevice*>({device}));
    }

    void startsWithTheRateAndNamesTheCountCallsFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Modes>("modes");
        QTest::addColumn<int>("asked");
        QTest::addColumn<float>("rate");
        QTest::addColumn<QStringList>("montage");
        const QStringList eight{"O1", "P3", "C3", "F3", "F4", "C4", "P4", "O2"};
        // Five channels are not among the modes, so rate and names are those of the eight-channel
        // mode.
        QTest::newRow("count not offered") << "Zumelo-8 (1)" << QMap<int, float>{{8, 125}} << 5
                                           << 125.f << eight;
        // A count of -1 asks for the preferred one, here 4, the smaller of the two modes; the
        // montage gets four names.
        QTest::newRow("preferred count") << "QV4" << QMap<int, float>{{4, 125}, {8, 125}} << -1
                                         << 125.f << QStringList{"O1", "Fp1", "Fp2", "O2"};
        // The name overrides the mode: 125 Hz is offered, 250 Hz is what the device starts with.
        QTest::newRow("6E runs at 250 Hz")
            << "Zumelo-6E" << QMap<int, float>{{6, 125}} << 6 << 250.f
            << QStringList{"O1", "T3", "Fp1", "Fp2", "T4", "O2"};
        // The mode's 1000 is not what is expected here. The rate of this device and of the next
        // two comes from BeltDefaults, so the rows follow those constants.
        QTest::newRow("one-channel ECG device")
            << "ECG-TROV-12" << QMap<int, float>{{1, 1000}} << 1
            << float(BeltDefaults::DefaultEcgTrovFrequency) << QStringList{"EMG"};
        QTest::newRow("EMG sensor") << "emg-trov-3" << QMap<int, float>{{1, 1000}} << 1
                                    << float(BeltDefaults::DefaultEmgTrovFrequency)
                                    << QStringList{"EMG"};
        QTest::newRow("16-channel belt") << "OV2-EEG16-5" << QMap<int, float>{{16, 250}} << -1
                                         << float(BeltDefaults::DefaultOV2Frequency)
                                         << catalog().belt16;
        // No special rate applies to this name, so the 1000 of its mode is used.
        QTest::newRow("one-channel headset") << "SVK-9" << QMap<int, float>{{1, 1000}} << 1
                                             << 1000.f << QStringList{"ECG"};
        QTest::newRow("two-channel ECG device")
            << "Sorvika-2 (0031)" << QMap<int, float>{{2, 500}} << 2 << 500.f
            << QStringList{"ECG", "Omega"};
    }

    void startsWithTheRateAndNamesTheCountCallsFor()
    {
        QFETCH(QString, name);
        QFETCH(Modes, modes);
        QFETCH(int, asked);
        QFETCH(float, rate);
        QFETCH(QStringList, montage);
        OpenCore core;
        // The device reports other names than its table: the table wins.
        auto* device = new FakeDevice(name, {"x", "y"}, 1, &core);
        core.addDevice(device);
        // QMap is sorted by key, so the first key is the smallest count and the last one the
        // largest. For QV4 this gives a preferred count of 4 and, on the next line, a channel
        // count of 8.
        DeviceInfo info = found(name, modes, asked > 0 ? asked : modes.firstKey());
        info.channelCount = modes.lastKey();
        QSignalSpy starting(&core, &CortexCore::deviceStarting);
        QVERIFY(core.startDevice(info, {}, asked));
        QCOMPARE(starting.count(), 1);
        QCOMPARE(core.currentDevice(), device);
        QCOMPARE(core.getCurrentDeviceFrequency(), rate);
        // The core reports the count asked for, or the preferred one for -1; in the first row that
        // is 5.
        QCOMPARE(core.getChannelCount(), asked > 0 ? asked : info.preferredChannelCount);
        QCOMPARE(names(core.getCurrentMontage()), montage);
    }

    void theTwoChannelEcgDeviceGetsItsOwnMontage()
    {
        OpenCore core;
        // No montage exists yet, so a rebuild would have nothing to change; the value reaches the
        // channels when startDevice() builds them.
        core.setBSF(60, false);
        core.addDevice(new FakeDevice("Sorvika-2 (0031)", {"a", "b"}, 500, &core));
        QVERIFY(core.startDevice(found("Sorvika-2 (0031)", {{2, 500}}, 2), {}, 2));
        const QList<MontageChannel> montage = core.getCurrentMontage();
        QCOMPARE(montage.size(), 2);
        QCOMPARE(montage[1].g1, 1);
        QCOMPARE(montage[1].scale, 0.05);
        for (const MontageChannel& channel : montage)
            QCOMPARE(channel.bs, 60.0);
        // A given montage wins over every other source.
        core.stopDevice();
        // The stop before this is needed, because a start for the device that is already current
        // is refused. The montage given has one channel although two are asked for, and it is used
        // unchanged.
        const QList<MontageChannel> one{MontageChannel("Only", 1, 0, 0, 0, 0, 1, 1, 0)};
        QVERIFY(core.startDevice(found("Sorvika-2 (0031)", {{2, 500}}, 2), one, 2));
        QCOMPARE(names(core.getCurrentMontage()), QStringList({"Only"}));
    }

    void refusesWhatItCannotStart()
    {
        OpenCore core;
        core.addDevice(new FakeDevice("Zumelo-8 (1)", {"a"}, 125, &core));
        QVERIFY(core.startDevice(found("Zumelo-8 (1)", {{8, 125}}), {}, -1));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("ALREADY CONNECTING TO THIS DEVICE"));
        // The second start for the same name fails without disturbing the first, whose device
        // stays current.
        QVERIFY(!core.startDevice(found("Zumelo-8 (1)", {{8, 125}}), {}, -1));
        QCOMPARE(core.currentDevice()->name(), QString("Zumelo-8 (1)"));
        // Without channel modes the previous device is stopped and nothing starts.
        QSignalSpy stopped(&core, &CortexCore::deviceStopped);
        // The previous device is stopped even though this start fails, so a failed call can leave
        // the core without any device.
        QVERIFY(!core.startDevice(found("Zumelo-4", {}), {}, -1));
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!core.currentDevice());
        // A device that was never found: the montage is built, nothing is current.
        QVERIFY(!core.startDevice(found("Zumelo-6 (9)", {{6, 125}}), {}, -1));
        // The call returned false and the montage changed nevertheless: it now has the six
        // channels of the description. Don't take a refusal to mean that nothing happened.
        QCOMPARE(core.getCurrentMontage().size(), 6);
        QVERIFY(!core.currentDevice());
        // Stopping without a device announces nothing.
        core.stopDevice();
        QCOMPARE(stopped.count(), 1);
    }

    void createsADeviceForHostFedBlocks()
    {
        CortexCore core;
        // Set before the device is created, so the new channels take these cut-offs over; channel
        // 3 shows the 30 below.
        core.setFilters(30, 1, 50, 0);
        QVERIFY(core.createDevice(4, 250));
        // Host-fed means there is no device object: the caller pushes the blocks itself and gets
        // the filtered data back from the same call.
        QVERIFY(!core.currentDevice());
        QCOMPARE(core.getCurrentDeviceFrequency(), 250.f);
        // Given only a count, the core numbers the names from zero.
        QCOMPARE(names(core.getCurrentMontage()), QStringList({"Z0", "Z1", "Z2", "Z3"}));
        QCOMPARE(core.getFilter(CortexCore::LPF, 3), 30.f);
        QCOMPARE(core.addDataChannelWise(sines(4, 25, 250, 10, 5)).filteredData.size(), 4);

        QSignalSpy starting(&core, &CortexCore::deviceStarting);
        // Zero channels, an empty name list and a negative rate are turned down before anything
        // changes: no start is announced, and the montage of four from above stays.
        QVERIFY(!core.createDevice(0, 250));
        QVERIFY(!core.createDevice(4, -1));
        QVERIFY(!core.createDevice(QList<QString>(), 250));
        QVERIFY(!core.createDevice(QList<QString>{"A"}, -0.5f));
        QCOMPARE(starting.count(), 0);
        QCOMPARE(core.getCurrentMontage().size(), 4);
    }

    void offersOneMontageOfTheDevicesChannels()
    {
        DeviceInfo info;
        info.channelNames = {"O1", "O2"};
        info.channelModes = {{4, 125}, {8, 250}};
        const QList<MontageList*> lists = CortexCore::defaultMontages(info, 35, 1, 60);
        QCOMPARE(lists.size(), 1);
        // The list comes back without a parent, as checked below, so the caller has to delete it.
        std::unique_ptr<MontageList> list(lists.first());
        QCOMPARE(list->title(), QString("Automontage"));
        // The frequency is that of the smallest mode, 125 for 4 channels, although there are only
        // two names; without any mode it is -1.
        QCOMPARE(list->frequency(), 125.f);
        QCOMPARE(list->path(), QString());
        QVERIFY(!list->parent());
        // One channel for each name, with its position as the input and the three cut-offs passed
        // in.
        QCOMPARE(list->channels(), QList<MontageChannel>({MontageChannel("O1", 0, -1, 35, 1, 60, 1, 1, 0),
                                                          MontageChannel("O2", 1, -1, 35, 1, 60, 1, 1, 0)}));
        info.channelModes.clear();
        std::unique_ptr<MontageList> without(CortexCore::defaultMontages(info, 35, 1, 60).first());
        QCOMPARE(without->frequency(), -1.f);
    }

    void followsTheDeviceThroughLossAndReconnection()
    {
        OpenCore core;
        auto* device = new FakeDevice("Zumelo-2 (5)", {"O1", "O2"}, 500, &core);
        core.addDevice(device);
        QVERIFY(core.startDevice(found("Zumelo-2 (5)", {{2, 500}}, 2), {}, -1));
        QCOMPARE(names(core.getCurrentMontage()), QStringList({"O1", "O2"}));

        QSignalSpy battery(&core, &CortexCore::deviceBatteryLevelUpdated);
        // The level is announced and also kept in the current device's description.
        device->setBatteryLevel(64);
        QCOMPARE(battery.count(), 1);
        QCOMPARE(core.currentDeviceInfo().battery, 64);
        QSignalSpy impedances(&core, &CortexCore::newImpedances);
        emit device->impedanceFetched({5.5, 6.5});
        // The impedances and the filtered block are delivered through the event loop, so both need
        // the waiting form.
        QTRY_COMPARE(impedances.count(), 1);

        QSignalSpy filtered(&core, &CortexCore::newDataByChannel);
        device->push(sines(2, 50, 500, 10, 20));
        QTRY_COMPARE(filtered.count(), 1);
        QVERIFY(core.isDeviceStarted());

        // startRecord() returns the path of the record; an empty string would mean that none was
        // started.
        QVERIFY(!core.startRecord(dir.filePath("lost"), true).isEmpty());
        // Loss pauses the record and searches until the device is found again.
        QSignalSpy search(&core, &CortexCore::deviceSearchStarted);
        emit device->disconnected();
        QTRY_VERIFY(core.isRecordPaused());
        QTRY_COMPARE(search.count(), 1);
        // By now the core has let go of the device, although the object still exists.
        QVERIFY(!core.currentDevice());
        QSignalSpy started(&core, &CortexCore::deviceStarted);
        // Adding the same object again plays the part of finding it. The core makes it current by
        // itself, with no startDevice() call from the test.
        core.addDevice(device);
        QTRY_COMPARE(core.currentDevice(), device);
        // Being current isn't enough: only the device's own connected signal brings deviceStarted,
        // and after it the record is no longer paused.
        emit device->connected();
        QTRY_COMPARE(started.count(), 1);
        QVERIFY(!core.isRecordPaused());
        core.stopRecord();
        QFile log(dir.filePath("lost.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Read only after stopRecord(), when the record is finished. The log takes its base name
        // from the record, and the tabs in the searched texts make sure that whole fields match.
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("\tRECORD_PAUSE\t"));
        QVERIFY(text.contains("\tDevice reconnect\t"));
    }

    void theChannelsOfTheDeviceFollowItsAnnouncement()
    {
        OpenCore core;
        auto* device = new FakeDevice("Zumelo-2 (5)", {"O1", "O2"}, 500, &core);
        core.addDevice(device);
        QVERIFY(core.startDevice(found("Zumelo-2 (5)", {{2, 500}}, 2), {}, -1));
        // The device announces new channels while it is current, and the montage follows without a
        // restart.
        device->changeChannels({"T3", "T4"});
        QCOMPARE(names(core.getCurrentMontage()), QStringList({"T3", "T4"}));
    }

    void theDiscoveryAgentFeedsTheSearch()
    {
        QBluetoothDeviceDiscoveryAgent agent;
        OpenCore core;
        // The agent is declared before the core, so it outlives it. It searches for nothing here;
        // the test emits its signals.
        core.setDiscoveryAgent(&agent);
        core.startDeviceSearch();
        QSignalSpy devicesFound(&core, &CortexCore::deviceFound);
        // Each device gets an address of its own, so that they count as different devices.
        const QBluetoothDeviceInfo headset(QBluetoothAddress(QString("00:11:22:33:44:55")),
                                           QString("Zumelo-8 (0001)"), 0);
        const QBluetoothDeviceInfo belt(QBluetoothAddress(QString("00:11:22:33:44:56")),
                                        QString("OV2-EEG16-0002"), 0);
        const QBluetoothDeviceInfo stranger(QBluetoothAddress(QString("00:11:22:33:44:57")),
                                            QString("Coffee machine"), 0);
        emit agent.deviceDiscovered(headset);
        emit agent.deviceDiscovered(belt);
        // A name outside the catalogue is only logged as refused, so two of the three devices are
        // announced.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("REFUSED.*Coffee machine"));
        emit agent.deviceDiscovered(stranger);
        QTRY_COMPARE(devicesFound.count(), 2);
        // No real device is asked: eight channels at 125 Hz and the belt's sixteen are worked out
        // from the advertised names.
        QCOMPARE(core.getFoundDevices()[0].channelModes, (QMap<int, float>{{8, 125}}));
        QCOMPARE(core.getFoundDevices()[1].channelCount, 16);
        // A finished search without a device pending ends there.
        QSignalSpy search(&core, &CortexCore::deviceSearchStarted);
        QSignalSpy finished(&core, &CortexCore::deviceSearchFinished);
        emit agent.finished();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(search.count(), 0);
        // With one pending, searches follow each other until it is found and started.
        core.reconnectToDevice("Zumelo-8 (0001)");
        // Asking for the reconnection starts a search at once, the first one this spy sees; the
        // agent finishing without the headset starts the second.
        QTRY_COMPARE(search.count(), 1);
        emit agent.finished();
        QTRY_COMPARE(search.count(), 2);
        emit agent.deviceDiscovered(headset);
        // The headset was discovered while pending, so the core started it without a call from the
        // test.
        QTRY_VERIFY(core.currentDevice());
        QCOMPARE(core.currentDevice()->name(), QString("Zumelo-8 (0001)"));
        emit agent.finished();
        QTRY_COMPARE(finished.count(), 4);
        // Nothing is pending any more, so the end of this search doesn't start a third one.
        QCOMPARE(search.count(), 2);
    }

    // A generator recorded for six seconds of its own clock, read back by our reader and
    // by MNE.
    void recordsTheGeneratorIntoFilesOthersRead()
    {
        const int rate = 250;
        const QStringList channels{"O1", "O2", "Cz"};
        auto settings = generatorSettings(channels.join(", "), rate);
        settings->setSignalType(GeneratorVirtualDevice::Sine);
        settings->setGeneratorBaseFrequency(10);
        settings->setGeneratorAmplitude(40);

        clockMs = QDateTime::currentMSecsSinceEpoch();
        CortexCore core;
        // Set before the device and the record start, so that both run on the test's clock from
        // the beginning.
        core.setClock([this] { return clockMs; });
        core.setVirtualDeviceSettings(settings.get());
        // Has to be switched on before the record starts; it is what adds the raw BDF file read
        // back below.
        core.enableRecordRawEDF(true);
        core.startDeviceSearch();
        QCOMPARE(core.getDeviceCount(), 1);
        QSignalSpy startedInfo(&core, &CortexCore::deviceStartedInfo);
        QVERIFY(core.startDevice(core.getFoundDevices().first(), {}, -1));
        QCOMPARE(startedInfo.count(), 1);
        QCOMPARE(startedInfo.first().first().value<DeviceInfo>().battery, -1);
        QVERIFY(!core.isSearchingDevices());
        QCOMPARE(core.getCurrentDeviceFrequency(), float(rate));
        QCOMPARE(core.getCurrentMontageChannelNames(), QList<QString>(channels));
        // Spectrum and meta index run alongside the record, so the files are checked with the full
        // processing active.
        core.startSpectrumCalculation(1, 0.2f, 10);
        core.startMetaIndexMetering(CortexCore::Meditation, "O1,O2", 0, 100, 0, 100, 0, 100,
                                    1000, 1000, 10, 16, true);

        auto* generator = qobject_cast<GeneratorVirtualDevice*>(core.currentDevice());
        QVERIFY(generator);
        // The test drives the ticks on its own clock instead of the wall-clock timer.
        generator->stop();
        // Core and generator share one clock. The timer was stopped first; otherwise its ticks
        // could mix with the test's own.
        generator->setClock([this] { return clockMs; });
        // Collects the blocks the core emits, channel by channel. This is the reference both
        // readers are compared with.
        QList<QList<float>> filtered(channels.size());
        connect(&core, &CortexCore::newDataByChannel, this, [&filtered](QList<QList<float>> b) {
            for (int c = 0; c < b.size(); ++c)
                filtered[c] += b[c];
        });
        const QString edf = core.startRecord(dir.filePath("Records/generator"), true);
        // The core adds the extension. Nothing in this test creates the Records folder, so
        // recording has to do that.
        QCOMPARE(edf, dir.filePath("Records/generator.edf"));
        generator->onDataTimer();
        bool annotated = false;
        // Ends on the number of samples and not on elapsed time: 6 * 250 = 1500 in the first
        // channel.
        while (filtered[0].size() < 6 * rate) {
            clockMs += GeneratorVirtualDevice::TickMs;
            generator->onDataTimer();
            // Delivers the queued blocks without running timers, so time moves only through
            // clockMs.
            QCoreApplication::sendPostedEvents();
            // The flag limits this to one annotation, set once 2 * 250 = 500 samples have arrived
            // and so well inside the record.
            if (!annotated && filtered[0].size() >= 2 * rate) {
                core.addAnnotation("Stimulus", -1, -1);
                annotated = true;
            }
        }
        QVERIFY(core.isDeviceStarted());
        QVERIFY(core.getLastMetaIndexResult(CortexCore::Meditation).current);
        // The files must be finished before a reader opens them. The list starts with the EDF path
        // that startRecord() returned.
        const QList<QString> files = core.stopRecord();
        QCOMPARE(files.first(), edf);
        QCOMPARE(files.size(), 4);

        EDFReader reader(edf);
        QVERIFY(reader.open());
        QCOMPARE(reader.getChannelNames(), channels);
        QCOMPARE(reader.samplingRate(), float(rate));
        QCOMPARE(reader.patientInfo().equipment, GeneratorVirtualDevice::deviceName);
        // The file may hold more than the 1500 samples waited for; only those are compared.
        QVERIFY(reader.lengthSamples() >= 6 * rate);
        for (int c = 0; c < channels.size(); ++c) {
            // Our reader returns the sign the core emitted. The tolerance 4000 / 65535, about
            // 0.061, is one step of a 16-bit sample spread over a span of 4000, so only rounding
            // is allowed for.
            const QList<float> read = reader.getChannelDataFloat(c, 0, 6 * rate);
            for (int i = 0; i < 6 * rate; ++i)
                QVERIFY2(qAbs(read[i] - filtered[c][i]) <= 4000.0f / 65535,
                         qPrintable(QString("%1/%2").arg(c).arg(i)));
        }
        QCOMPARE(reader.getAnnotations().values(), QStringList({"Stimulus"}));
        EDFReader raw(dir.filePath("Records/generator.raw.bdf"));
        QVERIFY(raw.open());
        QCOMPARE(raw.getChannelNames(), channels);

        QJsonValue output;
        QString reason;
        // Without a usable Python the slot ends as skipped, with the reason shown; the checks with
        // our own reader have been made by then.
        if (!PythonReference::run(MneScript, QJsonObject{{"path", edf}}, output, reason))
            QSKIP(qPrintable(reason));
        const QJsonObject mne = output.toObject();
        QCOMPARE(mne["names"].toVariant().toStringList(), channels);
        QCOMPARE(mne["rate"].toDouble(), double(rate));
        QCOMPARE(mne["notes"].toVariant().toStringList(), QStringList({"Stimulus"}));
        const QJsonArray first = mne["first"].toArray();
        for (int c = 0; c < channels.size(); ++c) {
            // MNE knows nothing of the inverted sign, so it is undone here: for an emitted 12.5 it
            // reads about -12.5, and 12.5 - 12.5 leaves only the rounding.
            const QJsonArray samples = first[c].toArray();
            // The same 500 samples the script cuts off, two seconds at 250 Hz.
            QCOMPARE(samples.size(), 500);
            // The files hold the negated signal; any other reader sees it so.
            for (int i = 0; i < samples.size(); ++i)
                QVERIFY2(qAbs(-samples[i].toDouble() - filtered[c][i]) <= 4000.0 / 65535,
                         qPrintable(QString("%1/%2").arg(c).arg(i)));
        }
    }
};

TARVEX_TEST_MAIN(TestCortexDevices)
#include "tst_cortexdevices.moc"
