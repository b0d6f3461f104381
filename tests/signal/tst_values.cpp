/*
 * Checks how DeviceInfo turns into JSON and what a default RhythmNormSample holds.
 */
#include "support/TestMain.h"

#include "signal/values/DeviceInfo.h"
#include "signal/values/RhythmNormSample.h"

#include <QJsonArray>

class TestValues : public QObject
{
    Q_OBJECT
private slots:
    void deviceInfoJsonListsModesByChannelCount()
    {
        DeviceInfo info;
        info.name = "Node-1";
        info.serialNumber = "A7";
        info.model = "Generator";
        // Given with 8 channels first, so the check below shows that the list follows the channel
        // count, not the order of entry.
        info.channelModes = {{8, 125.f}, {1, 1000.f}};
        info.channelCount = 8;
        const QJsonObject json = info.toJson();
        // The channel count is written under another key than its field name, and a battery level
        // that was not set reads -1.
        QCOMPARE(json.value("preferredChannelCount").toInt(), 8);
        QCOMPARE(json.value("battery").toInt(), -1);
        QVERIFY(!json.contains("channelCount"));
        const QJsonArray modes = json.value("channelModes").toArray();
        QCOMPARE(modes.size(), 2);
        QCOMPARE(modes[0].toObject().value("channels").toInt(), 1);
        QCOMPARE(modes[0].toObject().value("frequency").toDouble(), 1000.0);
        QCOMPARE(modes[1].toObject().value("channels").toInt(), 8);
    }

    void defaultNormSampleMeansNoResult()
    {
        const RhythmNormSample sample;
        // -1 marks a missing level, which keeps 0 free as a real value.
        QCOMPARE(sample.level, -1.f);
        QVERIFY(!sample.current);
    }
};

TARVEX_TEST_MAIN(TestValues)
#include "tst_values.moc"
