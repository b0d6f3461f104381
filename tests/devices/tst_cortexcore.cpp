/*
 * Checks CortexCore as a plain object, with no device attached: a test slot builds its own core,
 * changes it through the public setters, then reads it back through the getters or counts its
 * signals with QSignalSpy. Most slots start from threeChannelCore(), whose three names make 0 to 2
 * the valid channel indices, so 3, 5 and -1 probe the outside. The recurring question is whether a
 * call rebuilds the processing, visible as one dataRecreated signal, and which channel values such
 * a rebuild keeps or overwrites. Spies are created after the setup, so that the setup's own
 * signals are not counted.
 */
#include <QMetaType>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "CortexFixture.h"
#include "support/TestMain.h"

using namespace CortexFixture;

// The acquisition core as an object: its defaults, the setters of the channel defaults
// and of single montage channels, the montage lookups and the user-defined indices.
class TestCortexCore : public QObject
{
    Q_OBJECT

    // A core set up for host-fed blocks with the montage O1, Fz, Cz at 250 Hz.
    static std::unique_ptr<OpenCore> threeChannelCore()
    {
        auto core = std::make_unique<OpenCore>();
        // Spelling out QList<QString> selects the overload that takes names; another one takes a
        // channel count and makes up the names itself.
        core->createDevice(QList<QString>{"O1", "Fz", "Cz"}, 250);
        return core;
    }

private slots:
    void newCoreHoldsItsDefaults()
    {
        CortexCore core;
        QCOMPARE(core.getLPF(), 40.f);
        QCOMPARE(core.getHPF(), 2.f);
        QCOMPARE(core.getBSF(), 50.f);
        QCOMPARE(core.getBSF2(), 0.f);
        QCOMPARE(core.getLPFOrder(), 4);
        QCOMPARE(core.getLPFOrderFIR(), 1);
        QCOMPARE(core.getHPFOrder(), 4);
        QCOMPARE(core.getHPFOrderFIR(), 2);
        QCOMPARE(core.getStorageTimeSeconds(), 10);
        QVERIFY(core.isRecordZMD());
        QVERIFY(!core.isRecordRawEDF());
        QVERIFY(!core.isRecordTDF());
        QVERIFY(!core.isRecording());
        QVERIFY(!core.isDeviceStarted());
        QVERIFY(core.getCurrentMontage().isEmpty());
        // The frequency list is not empty before a spectrum has been calculated: it holds the
        // single entry 1.0.
        QCOMPARE(core.getCurrentSpectrumFrequencies(), QList<float>({1.0f}));
        // Both meta indices exist with no result yet; other indices have none.
        for (int index : {int(CortexCore::Meditation), int(CortexCore::Concentration), 2, -1}) {
            // A level and value of -1 at time 0 stand for "no result". The indices 2 and -1 belong
            // to no meta index and still return this sample instead of failing.
            const RhythmNormSample sample = core.getLastMetaIndexResult(index);
            QCOMPARE(sample.level, -1.f);
            QCOMPARE(sample.value, -1.f);
            QCOMPARE(sample.time, qint64(0));
        }
        // This getter answers 0 for an unknown index, where getLastMetaIndexResult() answers -1;
        // callers can't use one marker for both.
        QCOMPARE(core.getCurrentMetaIndexLevel(7), 0.f);
        // No search has run, so the core knows no device with this serial number and refuses.
        QVERIFY(!core.startDeviceBySerialNumber("1234", {}));
    }

    void registersItsValueTypesByName()
    {
        CortexCore core;
        for (const char* name : {"DeviceInfo", "CortexDataResult", "PatientInfo"})
            QVERIFY2(QMetaType::fromName(name).isValid(), name);
        // A queued connection carries a device description.
        DeviceInfo received;
        // A queued connection copies the argument into an event, which needs DeviceInfo to be a
        // registered type. The lambda writes to a local by reference, so the event has to be
        // delivered before this slot returns.
        connect(&core, &CortexCore::deviceFound, this,
                [&received](DeviceInfo info) { received = info; }, Qt::QueuedConnection);
        DeviceInfo sent;
        sent.name = "Queued";
        sent.channelModes = {{2, 500.f}};
        emit core.deviceFound(sent);
        // The emit returns before the lambda has run. QTRY_COMPARE spins the event loop until the
        // name arrives; a plain QCOMPARE would still see an empty string.
        QTRY_COMPARE(received.name, QString("Queued"));
        QCOMPARE(received.channelModes, sent.channelModes);
    }

    void settersClampAndRebuildOnlyWhenAsked_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("rebuild");
        // What the getter must return after clamping. Cut-offs below 0 become 0, orders are raised
        // to at least 1, and the upper limit is 8 for the normal orders but 2 for the cascade
        // ones: 12 is stored as 8, and 5 as 2.
        QTest::addColumn<double>("stored");
        QTest::newRow("negative low-pass") << "LPF" << -3.0 << false << 0.0;
        QTest::newRow("high-pass") << "HPF" << 0.5 << true << 0.5;
        QTest::newRow("negative band-stop") << "BSF" << -50.0 << true << 0.0;
        QTest::newRow("second band-stop") << "BSF2" << 60.0 << false << 60.0;
        QTest::newRow("high-pass order above 8") << "HPFOrder" << 12.0 << true << 8.0;
        QTest::newRow("low-pass order 0") << "LPFOrder" << 0.0 << false << 1.0;
        QTest::newRow("cascade low-pass order 0") << "LPFOrderFIR" << 0.0 << false << 1.0;
        QTest::newRow("cascade high-pass order 5") << "HPFOrderFIR" << 5.0 << true << 2.0;
    }

    void settersClampAndRebuildOnlyWhenAsked()
    {
        QFETCH(QString, setting);
        QFETCH(double, value);
        QFETCH(bool, rebuild);
        QFETCH(double, stored);
        auto core = threeChannelCore();
        QSignalSpy rebuilt(core.get(), &CortexCore::dataRecreated);
        // Maps the setting's name to a closure that calls the setter and returns the getter's
        // value as a double, so that float and int settings share one table. Building the map
        // calls no setter; only the entry picked below runs.
        const std::map<QString, std::function<double()>> apply = {
            {"LPF", [&] { core->setLPF(float(value), rebuild); return core->getLPF(); }},
            {"HPF", [&] { core->setHPF(float(value), rebuild); return core->getHPF(); }},
            {"BSF", [&] { core->setBSF(float(value), rebuild); return core->getBSF(); }},
            {"BSF2", [&] { core->setBSF2(float(value), rebuild); return core->getBSF2(); }},
            {"LPFOrder", [&] { core->setLPFOrder(int(value), rebuild); return core->getLPFOrder(); }},
            {"HPFOrder", [&] { core->setHPFOrder(int(value), rebuild); return core->getHPFOrder(); }},
            {"LPFOrderFIR",
             [&] { core->setLPFOrderFIR(int(value), rebuild); return core->getLPFOrderFIR(); }},
            {"HPFOrderFIR",
             [&] { core->setHPFOrderFIR(int(value), rebuild); return core->getHPFOrderFIR(); }},
        };
        // The setter runs inside this comparison, so the signal count means something only after
        // it.
        QCOMPARE(apply.at(setting)(), stored);
        // The flag alone decides about the rebuild. Clamping doesn't force one: low-pass order 0
        // is stored as 1 and still emits nothing.
        QCOMPARE(rebuilt.count(), rebuild ? 1 : 0);
    }

    void aRebuildGivesEveryChannelTheCoreWideCutOffs()
    {
        auto core = threeChannelCore();
        core->setLPF(30, false);
        // Without a rebuild the new core-wide 30 is only stored; the channel keeps the 40 it
        // received when the montage was made.
        QCOMPARE(core->getFilter(CortexCore::LPF, 1), 40.f);
        // A channel's own cut-off lasts until the next rebuild.
        core->setFilter(CortexCore::HPF, 1, 7, false);
        QCOMPARE(core->getFilter(CortexCore::HPF, 1), 7.f);
        QSignalSpy rebuilt(core.get(), &CortexCore::dataRecreated);
        // Takes no rebuild flag: the four values together cost one rebuild. Channel 1 loses its
        // own high-pass of 7 here and gets 1 like its neighbours.
        core->setFilters(35, 1, 60, 0);
        QCOMPARE(rebuilt.count(), 1);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(core->getFilter(CortexCore::LPF, c), 35.f);
            QCOMPARE(core->getFilter(CortexCore::HPF, c), 1.f);
            QCOMPARE(core->getFilter(CortexCore::BSF, c), 60.f);
            // The cascade orders, since the core builds cascades.
            QCOMPARE(core->montageChannel(c).lpOrder, 1);
            QCOMPARE(core->montageChannel(c).hpOrder, 2);
        }
        // Starting bsf2 at -1 tells a written 0 from a variable the call never touched.
        float lpf = 0, hpf = 0, bsf = 0, bsf2 = -1;
        core->getFilters(lpf, hpf, bsf, bsf2);
        QCOMPARE(QList<float>({lpf, hpf, bsf, bsf2}), QList<float>({35, 1, 60, 0}));
        core->setFilters(-1, -2, -3, -4);
        core->getFilters(lpf, hpf, bsf, bsf2);
        QCOMPARE(QList<float>({lpf, hpf, bsf, bsf2}), QList<float>({0, 0, 0, 0}));
    }

    void meditationAndConcentrationBands_data()
    {
        QTest::addColumn<bool>("meditation");
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("high");
        QTest::addColumn<double>("storedLow");
        QTest::addColumn<double>("storedHigh");
        // Whether the range counts as moved away from the default. Small deviations don't: 8.03 to
        // 13.96 is still taken as 8 to 14, though the exact values are stored.
        QTest::addColumn<bool>("changed");
        // Both limits lie under the floor of 0.5 and are raised to it, so 0.1 to 0.2 becomes 0.5
        // to 0.5.
        QTest::newRow("meditation below 0.5") << true << 0.1f << 0.2f << 0.5 << 0.5 << true;
        QTest::newRow("meditation near 8-14")
            << true << 8.03f << 13.96f << double(8.03f) << double(13.96f) << false;
        // An upper limit below the lower one is lifted to it: 9 to 4 is stored as 9 to 9, never as
        // a reversed range.
        QTest::newRow("meditation upper below lower")
            << true << 9.f << 4.f << 9.0 << 9.0 << true;
        QTest::newRow("concentration near 14-35")
            << false << 14.f << 35.04f << 14.0 << double(35.04f) << false;
        QTest::newRow("concentration moved") << false << 13.f << 30.f << 13.0 << 30.0 << true;
    }

    void meditationAndConcentrationBands()
    {
        QFETCH(bool, meditation);
        QFETCH(float, low);
        QFETCH(float, high);
        QFETCH(double, storedLow);
        QFETCH(double, storedHigh);
        QFETCH(bool, changed);
        CortexCore core;
        if (meditation) {
            core.setMeditationRange(low, high);
            QCOMPARE(core.getMeditationLow(), storedLow);
            QCOMPARE(core.getMeditationHigh(), storedHigh);
            QCOMPARE(core.isMeditationRangeChanged(), changed);
            // Moving one band must leave the other band's flag alone.
            QVERIFY(!core.isConcentrationRangeChanged());
        } else {
            core.setConcentrationRange(low, high);
            QCOMPARE(core.getConcentrationLow(), storedLow);
            QCOMPARE(core.getConcentrationHigh(), storedHigh);
            QCOMPARE(core.isConcentrationRangeChanged(), changed);
            QVERIFY(!core.isMeditationRangeChanged());
        }
    }

    void channelsOutsideTheMontageHaveNeutralValues()
    {
        auto core = threeChannelCore();
        // With the rebuild flag off, scale and offset are still readable at once.
        core->setChannelScale(1, 2.5, false);
        core->setChannelOffset(1, -4, false);
        QCOMPARE(core->getChannelScale(1), 2.5);
        QCOMPARE(core->getChannelOffset(1), -4.0);
        QCOMPARE(core->getChannelOffset(0), 0.0);
        QCOMPARE(core->getChannelScale(5), 1.0);
        QCOMPARE(core->getChannelVisualScale(5), 1.0);
        QCOMPARE(core->getChannelOffset(5), 1.0);
        QCOMPARE(core->getFilter(CortexCore::LPF, 5), 0.f);
        QCOMPARE(core->getFilter(CortexCore::LPF, -1), 0.f);
        QCOMPARE(core->montageChannel(0).name, QString("O1"));
        // An index outside the montage yields a default-constructed channel, so callers get a
        // value and no out-of-range access.
        QCOMPARE(core->montageChannel(-1), MontageChannel());
        QCOMPARE(core->montageChannel(3), MontageChannel());
        QVERIFY(core->getFilters(3).isEmpty());

        QSignalSpy rebuilt(core.get(), &CortexCore::dataRecreated);
        QSignalSpy visual(core.get(), &CortexCore::channelVisualScaleChanged);
        // These calls ask for a rebuild, but their indices are outside the montage: the request is
        // dropped whole, with neither signal emitted.
        core->setChannelOffset(5, 2, true);
        core->setChannelScale(-1, 2, true);
        core->setChannelVisualScale(3, 2, true);
        core->setFilter(CortexCore::BSF, 3, 60, true);
        QCOMPARE(rebuilt.count(), 0);
        QCOMPARE(visual.count(), 0);
        core->setChannelVisualScale(2, 0.5, true);
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(visual.count(), 1);
        // The signal carries the channel index and the new visual scale, in that order.
        QCOMPARE(visual.first(), QVariantList({2, 0.5}));
        // Scale, offset and visual scale survive a rebuild; cut-offs do not.
        QCOMPARE(core->getChannelScale(1), 2.5);
        QCOMPARE(core->getChannelVisualScale(2), 0.5);
    }

    void findsChannelsByName()
    {
        auto core = threeChannelCore();
        QCOMPARE(core->getCurrentMontageChannelNames(), QList<QString>({"O1", "Fz", "Cz"}));
        // Channel names are matched without regard to case; an unknown name gives -1.
        QCOMPARE(core->getMontageChannelIndex("fz"), 1);
        QCOMPARE(core->getMontageChannelIndex("CZ"), 2);
        QCOMPARE(core->getMontageChannelIndex("Pz"), -1);
        // Parts are not trimmed: the empty part and the blank-led part match nothing.
        QCOMPARE(core->channelIndexesFromNameString("cz,, Fz,o1,Pz"), QList<int>({2, 0}));
        QVERIFY(core->channelIndexesFromNameString(QString()).isEmpty());
    }

    void renamesTheMontageOnlyWithOneNamePerChannel()
    {
        auto core = threeChannelCore();
        QSignalSpy changed(core.get(), &CortexCore::montageChanged);
        QSignalSpy rebuilt(core.get(), &CortexCore::dataRecreated);
        // One name too many or too few refuses the whole list, so no channel is renamed and
        // neither signal is emitted.
        QVERIFY(!core->setMontageChannelNames({"A", "B", "C", "D"}));
        QVERIFY(!core->setMontageChannelNames({"A"}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rebuilt.count(), 0);
        QCOMPARE(core->getCurrentMontageChannelNames(), QList<QString>({"O1", "Fz", "Cz"}));
        QVERIFY(core->setMontageChannelNames({"A", "B", "C"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(core->getCurrentMontageChannelNames(), QList<QString>({"A", "B", "C"}));
    }

    void storageTimeIsWholeSeconds()
    {
        CortexCore core;
        core.setStorageTimeSeconds(7);
        QCOMPARE(core.getStorageTimeSeconds(), 7);
        core.enableDataGrabMode(true);
        QVERIFY(core.isDataGrabModeEnabled());
        core.setDataFolder("/records/");
        QCOMPARE(core.getDataFolder(), QString("/records/"));
    }

    void customIndicesJoinAndLeave()
    {
        auto core = threeChannelCore();
        // Both indices live on the stack while the core works with their addresses, so the core
        // must not delete them.
        CountingIndex data("Data", CustomBCIAlgorithm::DataType_Data);
        CountingIndex none("None", CustomBCIAlgorithm::DataType_None);
        core->addCustomBCIAlgorithm(nullptr);
        core->addCustomBCIAlgorithm(&data);
        core->addCustomBCIAlgorithm(&none);
        QCOMPARE(data.seenNames, QList<QString>({"O1", "Fz", "Cz"}));
        // Three calls, two entries: the null pointer was ignored.
        QCOMPARE(core->getCustomAlgoritms().size(), 2);
        // A rebuild hands the new names to every index.
        QVERIFY(core->setMontageChannelNames({"A", "B", "C"}));
        QCOMPARE(data.seenNames, QList<QString>({"A", "B", "C"}));

        core->addDataChannelWise(sines(3, 25, 250, 10, 20));
        QCOMPARE(data.runs, 1);
        // Results are kept under the name of the index. For "None" only the presence of an entry
        // is checked, not its value.
        QCOMPARE(core->getCustomAlgorithmResults().value("Data"), 1.0);
        QVERIFY(core->getCustomAlgorithmResults().contains("None"));

        // Unlike channel names, index names are matched case-sensitively, so "data" removes
        // nothing.
        QVERIFY(!core->removeCustomBCIAlgorithm("data"));
        QVERIFY(core->removeCustomBCIAlgorithm("Data"));
        core->addDataChannelWise(sines(3, 25, 250, 10, 20));
        // The second block no longer reaches the removed index; its run count stays at 1.
        QCOMPARE(data.runs, 1);
        // The removed index keeps its last result until the list is cleared.
        QCOMPARE(core->getCustomAlgorithmResults().value("Data"), 1.0);
        core->clearCustomBCIAlgorithms();
        QVERIFY(core->getCustomAlgoritms().isEmpty());
        QVERIFY(core->getCustomAlgorithmResults().isEmpty());
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included at the end of that file;
// without it the meta-object is missing at link time.
TARVEX_TEST_MAIN(TestCortexCore)
#include "tst_cortexcore.moc"
