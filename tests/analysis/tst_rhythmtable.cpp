/*
 * Checks the band table and the helpers of VuriroRuduzu: the order, limits and colours of the five
 * bands, the creation of folder chains, and the text form of times. Expected values are written
 * out here or taken from the shared constants and TextHelper, so a change on one side alone shows
 * up as a failure.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "analysis/rhythm/RhythmConstants.h"
#include "analysis/rhythm/VuriroRuduzu.h"
#include "core/text/TextHelper.h"
#include "support/TestMain.h"

class TestRhythmTable : public QObject
{
    Q_OBJECT

private slots:
    void listsTheFiveBandsInDrawingOrder()
    {
        const QList<RhythmRef> rhythms = VuriroRuduzu::StandardRhythms();
        QCOMPARE(rhythms.size(), 5);
        const QList<RhythmRef> expected = {
            RhythmRef("alpha", "α", 8, 14, "#7C2"),  RhythmRef("beta", "β", 14, 35, "#C21"),
            RhythmRef("gamma", "γ", 35, 50, "#EB0"), RhythmRef("delta", "δ", 0.5f, 4, "#657"),
            RhythmRef("theta", "θ", 4, 8, "#28D")};
        QCOMPARE(rhythms, expected);
        for (const RhythmRef& rhythm : rhythms) {
            QVERIFY(rhythm.color.isValid());
            QCOMPARE(rhythm.color, QColor(rhythm.colorName));
        }
        // The shared constants must agree with the table rows they belong to: alpha at place 0,
        // delta at 3, theta at 4.
        QCOMPARE(rhythms[0].color, MeditationColor);
        QCOMPARE(ConcentrationColor, QColor(0xCC, 0x33, 0x00));
        QCOMPARE(rhythms[3].name, DeltaName);
        QCOMPARE(rhythms[4].symbol, ThetaSymbol);
    }

    void handsOutIndependentCopies()
    {
        QList<RhythmRef> first = VuriroRuduzu::StandardRhythms();
        // Alpha ends at 14. Neither the 99 nor the removed row may show up in the next list, so a
        // caller may edit what it gets.
        first[0].to = 99;
        first.removeLast();
        const QList<RhythmRef> second = VuriroRuduzu::StandardRhythms();
        QCOMPARE(second.size(), 5);
        QCOMPARE(second[0].to, 14.0f);
    }

    void defaultRhythmIsEmpty()
    {
        const RhythmRef rhythm;
        QVERIFY(rhythm.name.isEmpty() && rhythm.symbol.isEmpty() && rhythm.colorName.isEmpty());
        QVERIFY(!rhythm.color.isValid());
        QCOMPARE(rhythm.from, 0.0f);
        QCOMPARE(rhythm.to, 0.0f);
    }

    void createsFolderChains()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath("existing");
        QVERIFY(QDir().mkpath(existing));
        // The marker proves that an existing folder keeps its contents.
        QFile marker(existing + "/marker");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QVERIFY(VuriroRuduzu::CreateDirIfNotExists(existing));
        QVERIFY(QFile::exists(existing + "/marker"));

        const QString chain = dir.filePath("a/b/c");
        QVERIFY(VuriroRuduzu::CreateDirIfNotExists(chain));
        QVERIFY(QDir(chain).exists());

        // The marker is a file, so no folder can be made below it and the call must report false.
        QVERIFY(!VuriroRuduzu::CreateDirIfNotExists(existing + "/marker/sub"));
    }

    void formatsLikeTheTextHelpers()
    {
        // 3723.5 s are 3600 + 120 + 3.5, hence 1 h, 2 min and 3.5 s.
        QCOMPARE(VuriroRuduzu::timeToText(3723.5, true), QString("01:02:03.500"));
        QCOMPARE(VuriroRuduzu::timeToText(65, false), TextHelper::TimeToText(65, false));
        const QDateTime time(QDate(2024, 2, 29), QTime(7, 8, 9, 10));
        QCOMPARE(VuriroRuduzu::dateTimeFileString(time, true), QString("2024.02.29-07.08.09.010"));
        QCOMPARE(VuriroRuduzu::dateTimeFileString(time, false), QString("2024.02.29-07.08.09"));
    }
};

TARVEX_TEST_MAIN(TestRhythmTable)
#include "tst_rhythmtable.moc"
