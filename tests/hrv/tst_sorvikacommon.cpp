/*
 * Exercises the shared HRV band tables and the RR unit conversions through Qt Test. The tables
 * live in one process-wide instance, so a case that writes a range would leak it into the next
 * unless the defaults were written back first. Writes are judged from two sides: a signal spy
 * counts the announcements, and comparing both whole tables shows that nothing else moved. The
 * last case writes through a settings object instead, and expects the same signal once per band.
 */
#include "support/TestMain.h"

#include "core/connections/ConnectionHelper.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "hrv/SorvikaCommon.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Row order matters: the cases below reach bands by position, such as 0 for VLF, 2 for HF and 4
// for TP. TP runs from the lower limit of VLF to the upper limit of HF and leaves UHF out.
const HrvBandTable HumanDefaults = {{"VLF", {0.003, 0.04}}, {"LF", {0.04, 0.15}},
                                    {"HF", {0.15, 0.4}},    {"UHF", {0.4, 10}},
                                    {"TP", {0.003, 0.4}}};
const HrvBandTable RodentDefaults = {{"VLF", {0.15, 0.32}}, {"LF", {0.32, 0.9}},
                                     {"HF", {0.9, 3.5}},    {"UHF", {3.5, 10}},
                                     {"TP", {0.15, 3.5}}};

// Goes through setBandRange, so each call announces all ten bands even when nothing differs. Spies
// therefore have to be created inside the test bodies, after this has run.
void restoreDefaults()
{
    for (const auto& [templ, table] :
         {std::pair{SorvikaCommon::Human, HumanDefaults},
          std::pair{SorvikaCommon::Rodent, RodentDefaults}}) {
        for (const HrvBand& band : table)
            SorvikaCommon::Instance()->setBandRange(templ, band.first, band.second);
    }
}

} // namespace

// The module registry: band tables per template, the conversions between the two RR
// dimensions, and the band settings of the application feeding the tables.
class TestSorvikaCommon : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row too, so every row starts from the default ranges.
    void init() { restoreDefaults(); }

    void tablesStartWithTheDefaults()
    {
        QCOMPARE(SorvikaCommon::Instance()->bandTable(SorvikaCommon::Human), HumanDefaults);
        QCOMPARE(SorvikaCommon::Instance()->bandTable(SorvikaCommon::Rodent), RodentDefaults);
        QCOMPARE(SorvikaCommon::BandNames, QStringList({"VLF", "LF", "HF", "UHF", "TP"}));
    }

    void setBandRangeWritesOneTable_data()
    {
        QTest::addColumn<int>("templ");
        QTest::addColumn<QString>("band");
        QTest::addColumn<bool>("accepted");
        // Only has meaning for accepted rows; a rejected row expects both tables untouched.
        QTest::addColumn<bool>("rodentChanges");
        QTest::newRow("rodent UHF") << 1 << "UHF" << true << true;
        QTest::newRow("human HF") << 0 << "HF" << true << false;
        QTest::newRow("other template value writes Human") << 7 << "LF" << true << false;
        QTest::newRow("letter case differs") << 0 << "hf" << false << false;
        QTest::newRow("no such band") << 1 << "SF" << false << false;
    }
    void setBandRangeWritesOneTable()
    {
        QFETCH(int, templ);
        QFETCH(QString, band);
        QFETCH(bool, accepted);
        QFETCH(bool, rodentChanges);
        SorvikaCommon* common = SorvikaCommon::Instance();
        QSignalSpy changed(common, &SorvikaCommon::templateChanged);
        // No band has this range by default, so a write always shows. It also overlaps
        // neighbouring bands, and is still expected to be accepted.
        const QPointF range(3, 12);
        QCOMPARE(common->setBandRange(SorvikaCommon::ECGProcessingTemplate(templ), band, range),
                 accepted);
        QCOMPARE(changed.count(), accepted ? 1 : 0);

        HrvBandTable human = HumanDefaults;
        HrvBandTable rodent = RodentDefaults;
        if (accepted) {
            HrvBandTable& table = rodentChanges ? rodent : human;
            // The lookup gives -1 for an unknown name such as "SF", so it must stay behind the
            // accepted check. For "UHF" it gives 3.
            table[SorvikaCommon::BandNames.indexOf(band)].second = range;
        }
        QCOMPARE(common->bandTable(SorvikaCommon::Human), human);
        QCOMPARE(common->bandTable(SorvikaCommon::Rodent), rodent);
        // An unchanged range is announced again.
        if (accepted) {
            common->setBandRange(SorvikaCommon::ECGProcessingTemplate(templ), band, range);
            QCOMPARE(changed.count(), 2);
        }
    }

    void conversions_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<float>("expected");
        // Zero has no reciprocal, so it is expected to map to zero in both directions.
        QTest::newRow("0 ms is 0 bpm") << 0.0f << 1 << 0 << 0.0f;
        QTest::newRow("0 bpm is 0 ms") << 0.0f << 0 << 1 << 0.0f;
        // Both directions are 60000 divided by the value: 60000 / 500 = 120, and 60000 / 120 =
        // 500.
        QTest::newRow("500 ms") << 500.0f << 1 << 0 << 120.0f;
        QTest::newRow("120 bpm") << 120.0f << 0 << 1 << 500.0f;
        QTest::newRow("artifact stays negative") << -400.0f << 1 << 0 << -150.0f;
        QTest::newRow("ms to ms") << 812.5f << 1 << 1 << 812.5f;
        QTest::newRow("bpm to bpm") << 75.0f << 0 << 0 << 75.0f;
        // 5 is neither dimension, so the value comes back unchanged instead of as 60000 / 33.
        QTest::newRow("other dimension") << 33.0f << 5 << 0 << 33.0f;
    }
    void conversions()
    {
        QFETCH(float, value);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(float, expected);
        using D = SorvikaCommon::DimensionRR;
        QCOMPARE(SorvikaCommon::convertDimension(value, D(from), D(to)), expected);
        // msToDimension takes no source unit, so only rows that start from milliseconds can be
        // checked against it.
        if (from == SorvikaCommon::MS)
            QCOMPARE(SorvikaCommon::msToDimension(value, D(to)), expected);
    }

    void dimensionKeys()
    {
        QCOMPARE(SorvikaCommon::dimensionKey(SorvikaCommon::BPM), QString("BPM"));
        QCOMPARE(SorvikaCommon::dimensionKey(SorvikaCommon::MS), QString("MS"));
    }

    // The application's band settings fill both tables when they are connected, and a
    // change of one band sends all five bands of its template only.
    void bandSettingsFeedTheTables()
    {
        // Declared before the settings so that it is destroyed after them.
        QTemporaryDir dir;
        AbstractGridStudioSettings settings(dir.filePath("Settings.xml"));
        // Set before connecting, to show that connecting itself carries over the current values.
        settings.setHumanTP(QPointF(0.01, 0.5));
        settings.setRodentVLF(QPointF(0.2, 0.3));
        SorvikaCommon* common = SorvikaCommon::Instance();
        QSignalSpy changed(common, &SorvikaCommon::templateChanged);
        ConnectionHelper connections;
        SorvikaCommon::followBandSettings(&settings, connections);
        // Two templates of five bands each.
        QCOMPARE(changed.count(), 10);
        QCOMPARE(common->bandTable(SorvikaCommon::Human)[4].second, QPointF(0.01, 0.5));
        QCOMPARE(common->bandTable(SorvikaCommon::Rodent)[0].second, QPointF(0.2, 0.3));

        changed.clear();
        settings.setRodentHF(QPointF(1, 4));
        QCOMPARE(changed.count(), 5);
        QCOMPARE(common->bandTable(SorvikaCommon::Rodent)[2].second, QPointF(1, 4));
        // The human table still holds the TP range set before connecting, so the expected table
        // needs it too.
        HrvBandTable human = HumanDefaults;
        human[4].second = QPointF(0.01, 0.5);
        QCOMPARE(common->bandTable(SorvikaCommon::Human), human);

        // Reversed limits are kept as given; the settings do not order them.
        settings.setHumanHF(QPointF(5, 1));
        // The spy was not cleared in between: five from the rodent change plus five from this one.
        QCOMPARE(changed.count(), 10);
        QCOMPARE(common->bandTable(SorvikaCommon::Human)[2].second, QPointF(5, 1));

        // With the connections dropped, the next settings change must leave the count at 10.
        connections.clear();
        settings.setHumanLF(QPointF(0.05, 0.1));
        QCOMPARE(changed.count(), 10);
    }
};

TARVEX_TEST_MAIN(TestSorvikaCommon)
#include "tst_sorvikacommon.moc"
