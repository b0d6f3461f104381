/*
 * Exercises AbstractGridStudioSettings by itself, without a model, on files in a temporary folder.
 * A setter first bounds a number to the limits of its key, then compares it with the held value,
 * and only a real difference emits the change signal and writes the file. The remaining tests read
 * the values back through a second object and check what the meta-object and the meta descriptor
 * tell about each key: order, default text, category, suffix and visibility. Many checks find
 * properties by name, so renaming a property breaks them at run time and not when compiling.
 */
#include "support/TestMain.h"

#include "core/settings/AbstractMetaDescription.h"
#include "core/settings/AbstractMetaDescriptor.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

class TestGridStudioSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The folder and all that the setters write into it vanish when the test object is destroyed.
    QString file(const QString& name) const { return dir.filePath(name); }

private slots:
    void numbersAreBoundedToTheirLimits_data()
    {
        // Each row names a property, the number written to it and the number expected back, so a
        // new limit needs only a new row.
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("ECG_HPF above") << "ECG_HPF" << 5000.0 << 1000.0;
        QTest::newRow("ECG_HPF negative") << "ECG_HPF" << -1.0 << 0.0;
        // NaN ends at the lower limit. It compares false with every number, so a clamp made only
        // of "less than" and "greater than" tests would let it through.
        QTest::newRow("ECG_HPF NaN") << "ECG_HPF" << nan << 0.0;
        // Limits belong to the single key: 20 is cut to 10 here, while ECG_HPF goes up to 1000.
        QTest::newRow("PPG_HPF above its 10") << "PPG_HPF" << 20.0 << 10.0;
        // A lower limit need not be zero: 0 becomes 1 here, and in the next row 5 becomes 10.
        QTest::newRow("ECGyUVPerMM zero") << "ECGyUVPerMM" << 0.0 << 1.0;
        QTest::newRow("ECGxMMPerSecond low") << "ECGxMMPerSecond" << 5.0 << 10.0;
        QTest::newRow("averaging window high") << "EmsTrov_eEMG_AveragingWindow" << 250.0
                                               << 100.0;
        // 1e9 is far above the limit yet still fits an int, so the cast in the test is well
        // defined should the property be one.
        QTest::newRow("PoincareMaxBpm high") << "PoincareMaxBpm" << 1e9 << 2000.0;
    }
    void numbersAreBoundedToTheirLimits()
    {
        QFETCH(QString, key);
        QFETCH(double, value);
        QFETCH(double, stored);
        AbstractGridStudioSettings settings(file(QStringLiteral("bounded.xml")));
        // Going through the meta-object lets the row's text choose the setter. The temporary from
        // toLatin1() lives until the end of this statement, long enough for the lookup.
        const QMetaProperty property =
            settings.metaObject()->property(
                settings.metaObject()->indexOfProperty(key.toLatin1().constData()));
        // An unknown name gives index -1 and an invalid property, so a misspelt row stops here and
        // not at a puzzling write.
        QVERIFY(property.isValid());
        QVariant input = value;
        // An int property is given an int. Casting NaN to int is undefined behaviour, so 0 takes
        // its place.
        if (property.typeId() == QMetaType::Int)
            input = std::isnan(value) ? 0 : int(value);
        QVERIFY(property.write(&settings, input));
        // Reading back as double lets one column serve both int and double properties.
        QCOMPARE(property.read(&settings).toDouble(), stored);
    }

    void aBoundedChangeEmitsOnce()
    {
        AbstractGridStudioSettings settings(file(QStringLiteral("once.xml")));
        // The default is 100, which is also the upper limit. Starting from there, 250 would be
        // bounded to the value already held and emit nothing, so the test moves to 50 first.
        settings.setEmsTrov_eEMG_AveragingWindow(50);
        QSignalSpy spy(&settings, &AbstractGridStudioSettings::changedEmsTrov_eEMG_AveragingWindow);
        settings.setEmsTrov_eEMG_AveragingWindow(250);
        // The call before has already stored 100 for the 250 it was given, so this one changes
        // nothing and must stay silent.
        settings.setEmsTrov_eEMG_AveragingWindow(100);
        QCOMPARE(spy.count(), 1);
        // The signal carries the bounded number, not the 250 that was passed in.
        QCOMPARE(spy.first().first().toInt(), 100);
    }

    void anEqualValueEmitsNothingAndWritesNoFile()
    {
        const QString path = file(QStringLiteral("equal.xml"));
        AbstractGridStudioSettings settings(path);
        QSignalSpy spy(&settings, &AbstractGridStudioSettings::changedECG_BSF);
        // 50 is the default, so this call adds nothing to the count; the single signal below comes
        // from the next line.
        settings.setECG_BSF(50);
        settings.setECG_BSF(5000); // bounded to 1000 and stored: the file appears
        QCOMPARE(spy.count(), 1);
        // Removing the file proves that it had been written, and any later write would show by
        // bringing it back.
        QVERIFY(QFile::remove(path));
        settings.setECG_BSF(1000);
        // 2000 is bounded to 1000 before it is compared, so it counts as equal although the caller
        // passed another number.
        settings.setECG_BSF(2000);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!QFile::exists(path));
    }

    void bandsKeepTheirPairAsGiven()
    {
        AbstractGridStudioSettings settings(file(QStringLiteral("band.xml")));
        // Unlike single numbers, a pair is neither sorted nor bounded: 5 stays in front of 1, and
        // -3 and 500 come back as they are.
        settings.setHumanHF(QPointF(5, 1));
        QCOMPARE(settings.getHumanHF(), QPointF(5, 1));
        settings.setRodentTP(QPointF(-3, 500));
        QCOMPARE(settings.getRodentTP(), QPointF(-3, 500));
    }

    void valuesSurviveTheFile()
    {
        const QString path = file(QStringLiteral("roundtrip.xml"));
        {
            // The inner block ends the writer's life before the second object opens the file, so
            // what is read can only come from disk.
            AbstractGridStudioSettings settings(path);
            settings.setECG_LPF(70);
            settings.setECGTemplate(HrvOptions::Rodent);
            settings.setOV2_Frequency(BeltDefaults::OV2_Frequency_1000Hz);
            settings.setEmgTrov_GyroRange(BeltDefaults::ExG_Gyro_pm250);
            // Both numbers are exact in binary, so a difference after reading would point at the
            // storing and not at rounding.
            settings.setRodentHF(QPointF(1.25, 4.5));
            settings.setExportRRFormat(QStringLiteral("CSV"));
        }
        AbstractGridStudioSettings read(path);
        // Loading is checked by itself; otherwise a failed read would show up only as a row of
        // default values.
        QVERIFY(read.reload());
        QCOMPARE(read.getECG_LPF(), 70.0);
        QCOMPARE(read.getECGTemplate(), HrvOptions::Rodent);
        QCOMPARE(read.getOV2_Frequency(), BeltDefaults::OV2_Frequency_1000Hz);
        QCOMPARE(read.getEmgTrov_GyroRange(), BeltDefaults::ExG_Gyro_pm250);
        QCOMPARE(read.getRodentHF(), QPointF(1.25, 4.5));
        QCOMPARE(read.getExportRRFormat(), QStringLiteral("CSV"));
        // Enumerations are stored by name, so the file reads on.
        QFile xml(path);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        const QByteArray text = xml.readAll();
        // The comparisons above would also pass if numbers were stored, so the raw text is
        // searched for the names.
        QVERIFY(text.contains("<OV2_Frequency>OV2_Frequency_1000Hz</OV2_Frequency>"));
        QVERIFY(text.contains("<ECGTemplate>Rodent</ECGTemplate>"));
    }

    void keysComeInTheirDeclaredOrder()
    {
        // A new property has to be entered here at the place where the class declares it, because
        // moc numbers properties in declaration order.
        const QStringList expected = {
            "EnableVirtualDevices", "ShowLostPackets", "ECG_HPF", "ECG_LPF", "ECG_BSF",
            "ECG_BSF_Sequence", "PPG_HPF", "PPG_LPF", "PPG_BSF", "GSR_HPF", "GSR_LPF", "GSR_BSF",
            "Resp_HPF", "Resp_LPF", "Resp_BSF", "SyncAnnotation", "PoincareAutoscale",
            "PoincareMinBpm", "PoincareMaxBpm", "DimensionRR", "ECGxMMPerSecond", "ECGyUVPerMM",
            "ExportFormatListName", "ExportRRFormat", "ECGTemplate", "ECGTemplateUnlocked",
            "RodentVLF", "RodentLF", "RodentHF", "RodentUHF", "RodentTP", "HumanVLF", "HumanLF",
            "HumanHF", "HumanUHF", "HumanTP", "OV2_Frequency", "EmgTrov_Frequency",
            "EmsTrov_eEMG_AveragingWindow", "EmgTrov_AccelerometerRange", "EmgTrov_GyroRange",
            "EcgTrov_Frequency", "EcgTrov_AccelerometerRange"};
        const QMetaObject* meta = &AbstractGridStudioSettings::staticMetaObject;
        QStringList own;
        // propertyOffset() is the index of the first property the class declares itself; starting
        // there leaves out what it inherits, such as objectName.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            own << QString::fromLatin1(meta->property(i).name());
        QCOMPARE(own, expected);
    }

    void descriptionsCarryTheMetadata_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("visible");
        // The suffix brings its own leading space, so it can be put straight behind the number.
        QTest::newRow("filter") << "ECG_HPF" << "0.1" << "6.ECGFilters" << " Hz" << true;
        // The respiration filter shares the category of the PPG filters.
        QTest::newRow("ppg") << "Resp_BSF" << "50" << "6.PPGFilters" << " Hz" << true;
        QTest::newRow("scale in ECG") << "ECGxMMPerSecond" << "50" << "6.ECGFilters" << " mm/s"
                                      << true;
        // The default of an enumeration is given as the name of its value, not as its number.
        QTest::newRow("enumeration") << "OV2_Frequency" << "OV2_Frequency_250Hz" << "2.Devices"
                                     << "" << true;
        QTest::newRow("template") << "ECGTemplate" << "Human" << "6.ECGFilters" << "" << true;
        // Having a category does not make a key visible: this one has one and is hidden, as is the
        // next, which has none.
        QTest::newRow("hidden") << "PoincareMinBpm" << "0" << "6.ECGFilters" << "" << false;
        QTest::newRow("no category") << "ExportRRFormat" << "XLSX" << "" << "" << false;
        QTest::newRow("common") << "SyncAnnotation" << "true" << "1.Common" << "" << true;
        QTest::newRow("window") << "EmsTrov_eEMG_AveragingWindow" << "100" << "2.Devices"
                                << " ms" << true;
    }
    void descriptionsCarryTheMetadata()
    {
        QFETCH(QString, key);
        QFETCH(QString, defaultText);
        QFETCH(QString, category);
        QFETCH(QString, suffix);
        QFETCH(bool, visible);
        AbstractGridStudioSettings settings(file(QStringLiteral("meta.xml")));
        AbstractMetaDescription* d = settings.metaDescriptor()->propertyByName(key);
        // Stops on a name without a description before the pointer is used.
        QVERIFY(d);
        QVERIFY(d->editable);
        QCOMPARE(d->defaultText, defaultText);
        QCOMPARE(d->category, category);
        QCOMPARE(d->suffix, suffix);
        QCOMPARE(d->visible, visible);
    }

    void bandsShowOnlyWithTheirTemplate()
    {
        AbstractGridStudioSettings settings(file(QStringLiteral("bands.xml")));
        AbstractMetaDescription* rodent = settings.metaDescriptor()->propertyByName("RodentVLF");
        AbstractMetaDescription* human = settings.metaDescriptor()->propertyByName("HumanTP");
        QVERIFY(rodent && human);
        // visibleBounds maps the name of another property to the value it must have for this one
        // to be shown. The value is compared as text: RodentVLF asks for ECGTemplate "Rodent",
        // HumanTP for "Human".
        QCOMPARE(rodent->visibleBounds.value("ECGTemplate"), QStringLiteral("Rodent"));
        QCOMPARE(human->visibleBounds.value("ECGTemplate"), QStringLiteral("Human"));
        QCOMPARE(rodent->specialType, QStringLiteral("Range"));
        QCOMPARE(rodent->suffix, QStringLiteral("Hz"));
        QCOMPARE(rodent->extraInfo.value("Description"), QStringLiteral("RodentVLFDescription"));
        // The numbers below mean something only while these flags are set, so the flags are
        // checked first.
        QVERIFY(rodent->hasMinimum && rodent->hasMaximum && rodent->hasStep);
        QCOMPARE(rodent->maximum, 100.0);
        QCOMPARE(rodent->step, 0.001);
    }

    void withoutAGlobalModelThereIsNoInstance()
    {
        // This test builds no model, so the lookup has nothing to return; code that calls
        // instance() must expect null in that state.
        QVERIFY(!AbstractGridStudioSettings::instance());
    }
};

TARVEX_TEST_MAIN(TestGridStudioSettings)
#include "tst_gridstudiosettings.moc"
