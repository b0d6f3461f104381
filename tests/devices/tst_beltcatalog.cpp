/*
 * Checks what OrvaneCatalog derives from a belt's advertised name alone, with no device involved.
 * The tests are table driven: a _data slot fills the rows, and the slot of the same name runs once
 * for each. Sampling rates also depend on global defaults in BeltDefaults, which one test
 * overwrites, so they are saved when the object is built and put back after each run. The wire and
 * named channel lists are checked against each other because decoded channels are matched to names
 * by position.
 */
#include <QTest>

#include "devices/belt/OrvaneCatalog.h"
#include "support/TestMain.h"

// What the belt family's names tell: membership, display names, variants, capabilities
// and the channel tables of the EEG belts.
class TestBeltCatalog : public QObject
{
    Q_OBJECT

private:
    // The three saved values are read at construction, before any slot can change the defaults.
    BeltDefaults::OV2_Frequency savedOV2 = BeltDefaults::DefaultOV2Frequency;
    BeltDefaults::EmgTrov_Frequency savedEmg = BeltDefaults::DefaultEmgTrovFrequency;
    BeltDefaults::EcgTrov_Frequency savedEcg = BeltDefaults::DefaultEcgTrovFrequency;

private slots:
    // Qt Test calls this after every row, also after a failed one, so changed defaults cannot leak
    // into the next test.
    void cleanup()
    {
        BeltDefaults::DefaultOV2Frequency = savedOV2;
        BeltDefaults::DefaultEmgTrovFrequency = savedEmg;
        BeltDefaults::DefaultEcgTrovFrequency = savedEcg;
    }

    void knowsTheFamilysNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("member");
        QTest::newRow("16-channel belt") << "OV2-EEG16-0001" << true;
        QTest::newRow("lower case belt") << "ov2-eeg16-0001" << true;
        QTest::newRow("lower case EMG sensor") << "emg-trov-1086" << true;
        QTest::newRow("ECG sensor") << "ECG-TROV-0007" << true;
        QTest::newRow("cap") << "QV16-Cap (0001)" << true;
        // The digit belongs to the prefix: OV2 is a member, while OV3 and OV1 are not.
        QTest::newRow("another OV digit") << "OV3-EEG16-0001" << false;
        QTest::newRow("OV1") << "OV1" << false;
        QTest::newRow("headset") << "Zumelo-8" << false;
        QTest::newRow("empty") << "" << false;
    }

    void knowsTheFamilysNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, member);
        QCOMPARE(OrvaneCatalog::isOrvaneName(name), member);
        // The comparison covers the order of the prefixes as well as their presence.
        QCOMPARE(OrvaneCatalog::ValidNames(),
                 QList<QString>({"OV2", "EMG-TROV", "ECG-TROV", "QV16"}));
    }

    void showsSorvikaBeltsUnderTheirOwnPrefix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString sorvika = OrvaneCatalog::OV_SorvikaNames.first();
        // The first ten characters, as many as "OV2-EEG16-" has, give way to "SVK-", and the rest
        // of the name stays.
        QTest::newRow("listed") << sorvika << "SVK-" + sorvika.mid(10);
        // Membership ignores case, the replacement does not.
        QTest::newRow("listed, lower case") << sorvika.toLower() << sorvika.toLower();
        QTest::newRow("not listed") << "OV2-EEG16-9999" << "OV2-EEG16-9999";
    }

    void showsSorvikaBeltsUnderTheirOwnPrefix()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // The list's length is pinned, so adding or removing a name has to be reflected here.
        QCOMPARE(OrvaneCatalog::OV_SorvikaNames.size(), 19);
        QCOMPARE(OrvaneCatalog::subName(name), shown);
    }

    void offersVariantsByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("variants");
        const QStringList older = {"eEMG", "EMG", "ECG", "eEMGXYZ", "EMGXYZ"};
        const QStringList gyro = {"eEMG", "EMG", "ECG", "eEMGXYZg", "EMGXYZg"};
        // SVK takes precedence over the EEG16 in the same name, which would otherwise offer EEGx16
        // and ECGx1.
        QTest::newRow("SVK anywhere") << "OV2-EEG16-SVK" << QStringList({"ECG"});
        QTest::newRow("16-channel belt") << "OV2-EEG16-0001" << QStringList({"EEGx16", "ECGx1"});
        // Variants are matched with case, unlike membership, so this name falls through to the
        // same list as an unknown one.
        QTest::newRow("16-channel belt, lower case") << "ov2-eeg16-0001"
                                                     << QStringList({"ECG", "EEG"});
        QTest::newRow("ECG sensor") << "ECG-TROV-0003" << QStringList({"ECG", "ECGXYZ"});
        // The serial number decides: 1086 has the variants ending in g, 1085 the ones without. A
        // name whose suffix is no number gets an empty list.
        QTest::newRow("EMG sensor 1086") << "EMG-TROV-1086" << gyro;
        QTest::newRow("EMG sensor 1085") << "EMG-TROV-1085" << older;
        QTest::newRow("EMG sensor without number") << "EMG-TROV-A1" << QStringList();
        QTest::newRow("21-channel belt") << "OV2-EEG21-0002" << QStringList({"Daltri", "Mini"});
        QTest::newRow("other") << "QV16-Cap" << QStringList({"ECG", "EEG"});
    }

    void offersVariantsByName()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, variants);
        QCOMPARE(OrvaneCatalog::DeviceVariants(name), variants);
    }

    // A row gives name, variant and the nominal flag, then the expected channels, rate and type.
    // Motion variants such as eEMGXYZ add nothing to the channel names.
    void derivesCapabilitiesFromNameAndVariant_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("nominal");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("type");
        QTest::newRow("21-channel belt") << "OV2-EEG21-0002" << "" << false
                                         << OrvaneCatalog::OV_ChanNames21Opt << 500 << "Orvane";
        QTest::newRow("16-channel belt") << "OV2-EEG16-0001" << "" << false
                                         << OrvaneCatalog::OV_ChanNames16 << 500 << "Orvane16";
        // The lower case name is recognised here, although DeviceVariants treats it as unknown.
        // Nominal gives 250 and ignores the 500 set as default.
        QTest::newRow("nominal rate") << "ov2-eeg16-0001" << "" << true
                                      << OrvaneCatalog::OV_ChanNames16 << 250 << "Orvane16";
        // The envelope has its own rate of 100, whatever the EMG default of 2000 says.
        QTest::newRow("envelope") << "EMG-TROV-1086" << "eEMGXYZ" << false
                                  << QStringList({"eEMG"}) << 100 << "EMG-TROV";
        QTest::newRow("EMG as ECG") << "EMG-TROV-1086" << "ECG" << false << QStringList({"ECG"})
                                    << 2000 << "EMG-TROV";
        QTest::newRow("raw EMG") << "EMG-TROV-1086" << "EMGXYZg" << false << QStringList({"EMG"})
                                 << 2000 << "EMG-TROV";
        QTest::newRow("raw EMG, nominal") << "EMG-TROV-1086" << "EMG" << true
                                          << QStringList({"EMG"}) << 1000 << "EMG-TROV";
        QTest::newRow("ECG sensor") << "ECG-TROV-0003" << "ECGXYZ" << false
                                    << QStringList({"ECG"}) << 500 << "ECG-TROV";
        // A name outside the family yields an empty capability with rate 0, not an error.
        QTest::newRow("unknown") << "Zumelo-8" << "" << false << QStringList() << 0 << "";
    }

    void derivesCapabilitiesFromNameAndVariant()
    {
        QFETCH(QString, name);
        QFETCH(QString, variant);
        QFETCH(bool, nominal);
        QFETCH(QStringList, channels);
        QFETCH(int, rate);
        QFETCH(QString, type);
        // The belt and EMG defaults differ from the nominal rates, 500 against 250 and 2000
        // against 1000, so a row that mixes the two up fails.
        BeltDefaults::DefaultOV2Frequency = BeltDefaults::OV2_Frequency_500Hz;
        BeltDefaults::DefaultEmgTrovFrequency = BeltDefaults::EmgTrov_Frequency_2000Hz;
        BeltDefaults::DefaultEcgTrovFrequency = BeltDefaults::EcgTrov_Frequency_500Hz;
        const DeviceCapability capability =
            OrvaneCatalog::capabilityByDeviceName(name, variant, nominal);
        QCOMPARE(capability.channelNames, channels);
        QCOMPARE(capability.samplingRate, rate);
        QCOMPARE(capability.deviceTypeName, type);
    }

    // The Opt lists are the wire lists without the two reference channels, in order.
    void namedChannelsAreTheWireChannelsWithoutReferences_data()
    {
        QTest::addColumn<QStringList>("wire");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<int>("a1");
        QTest::addColumn<int>("a2");
        // The references sit side by side in one layout and far apart in the other, so code must
        // look them up by name and not assume a position.
        QTest::newRow("Daltri") << OrvaneCatalog::OV_ChanNames21 << OrvaneCatalog::OV_ChanNames21Opt
                                << 16 << 17;
        QTest::newRow("Mini") << OrvaneCatalog::OV_ChanNames21Mini
                              << OrvaneCatalog::OV_ChanNames21MiniOpt << 17 << 1;
    }

    void namedChannelsAreTheWireChannelsWithoutReferences()
    {
        QFETCH(QStringList, wire);
        QFETCH(QStringList, named);
        QFETCH(int, a1);
        QFETCH(int, a2);
        QCOMPARE(wire.size(), 21);
        QCOMPARE(wire.indexOf("A1"), a1);
        QCOMPARE(wire.indexOf("A2"), a2);
        // Removal keeps the remaining order, so the comparison also fails if two named channels
        // are swapped.
        wire.removeAll("A1");
        wire.removeAll("A2");
        QCOMPARE(named, wire);
    }
};

TARVEX_TEST_MAIN(TestBeltCatalog)
#include "tst_beltcatalog.moc"
