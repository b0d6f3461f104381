/*
 * Feeds single values into a RhythmNormalizer and checks the level it returns and the state it
 * leaves in lastSample. A value is clamped to 0..100, stored in the history, mapped from the
 * current low..top range to 0..100 and smoothed over the latest levels. Low and top adapt only
 * when the value history is long enough for their own history lengths, so the constructor
 * arguments decide whether a test sees a fixed or a moving map.
 */
#include <QTest>

#include <cmath>

#include "analysis/rhythm/RhythmNormalizer.h"
#include "support/TestMain.h"

namespace {

// The meditation index of an EEG device: its 16-value history never reaches the
// bound histories, so the level is the fixed map 12..16 -> 0..100.
RhythmNormalizer meditation(int smoothing = 1)
{
    // The low bound asks for 1000 values and the top bound for 100, but only 16 are kept, so 12
    // and 16 stay in place.
    return RhythmNormalizer(12, 16, 0, 45, 1000, 5, 80, 100, 16, smoothing, true);
}

} // namespace

class TestRhythmNormalizer : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutResult()
    {
        const RhythmNormalizer normalizer;
        QCOMPARE(normalizer.lastSample.value, -1.0f);
        QCOMPARE(normalizer.lastSample.level, -1.0f);
        QCOMPARE(normalizer.lastSample.current, false);
        QCOMPARE(normalizer.lastSample.time, qint64(0));
        QCOMPARE(normalizer.getLastValue(), 0.0f);
        QCOMPARE(normalizer.getLow(), 0.0f);
        QCOMPARE(normalizer.getTop(), 100.0f);
    }

    void derivesBoundsFromPrefilledHistory()
    {
        RhythmNormalizer normalizer;
        // The level is (50 - 0.1) / (100 - 0.1) * 100 = 49.95, truncated to 49. getLastValue
        // returns the untruncated figure.
        QCOMPARE(normalizer.addValue(50, 1234), 49.0f);
        QVERIFY(std::fabs(normalizer.getLow() - 0.1f) < 1e-4f);
        QCOMPARE(normalizer.getTop(), 100.0f);
        QVERIFY(std::fabs(normalizer.getLastValue() - 49.95f) < 1e-3f);
        QCOMPARE(normalizer.lastSample.value, 50.0f);
        QCOMPARE(normalizer.lastSample.level, 49.0f);
        QCOMPARE(normalizer.lastSample.time, qint64(1234));
    }

    void mapsMeditationLinearly_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("level");
        QTest::addColumn<float>("value");
        // (14 - 12) / (16 - 12) * 100 = 50.
        QTest::newRow("middle") << 14.0f << 50.0f << 14.0f;
        QTest::newRow("above top") << 20.0f << 100.0f << 20.0f;
        QTest::newRow("below low") << 5.0f << 0.0f << 5.0f;
        // The input is clamped before it is recorded, so value shows 0 and not -5. In the two rows
        // above the input is in range and only the level is limited.
        QTest::newRow("negative counts as 0") << -5.0f << 0.0f << 0.0f;
        QTest::newRow("above 100 counts as 100") << 150.0f << 100.0f << 100.0f;
        QTest::newRow("NaN counts as 0") << std::nanf("") << 0.0f << 0.0f;
    }

    void mapsMeditationLinearly()
    {
        QFETCH(float, input);
        QFETCH(float, level);
        QFETCH(float, value);
        RhythmNormalizer normalizer = meditation();
        QCOMPARE(normalizer.addValue(input, 1), level);
        QCOMPARE(normalizer.lastSample.value, value);
        QCOMPARE(normalizer.getLow(), 12.0f);
        QCOMPARE(normalizer.getTop(), 16.0f);
    }

    void smoothsWithIntegerMean()
    {
        RhythmNormalizer two = meditation(2);
        two.addValue(15.988f, 1);   // 99.7
        // The mean of 99.7 and 100 is 99.85; rounding would give 100.
        QCOMPARE(two.addValue(16, 2), 99.0f);

        // Only the low 8 bits of the window length count: 300 gives 44.
        RhythmNormalizer wide = meditation(300);
        for (int i = 0; i < 50; ++i)
            wide.addValue(16, i);
        QCOMPARE(wide.addValue(12, 50), 97.0f);   // 43 x 100 / 44; a 300 window gives 98
    }

    void settlesOnConstantInput()
    {
        // Low fixed (its history is longer than the value history): top meets the input.
        RhythmNormalizer fixedLow(0, 100, 0, 100, 1000, 0, 100, 10, 20, 1, true);
        for (int i = 0; i < 100; ++i)
            fixedLow.addValue(30, i);
        QCOMPARE(fixedLow.getLow(), 0.0f);
        QCOMPARE(fixedLow.getTop(), 30.0f);
        // With low at 0 and top at 30 the input sits on the upper bound, hence the full level.
        QCOMPARE(fixedLow.addValue(30, 100), 100.0f);

        // Both bounds move: low reaches the input and then stops (nothing lies below
        // the mean), so top may not sink onto it.
        RhythmNormalizer both(0, 100, 0, 100, 20, 0, 100, 10, 20, 1, true);
        for (int i = 0; i < 100; ++i)
            both.addValue(30, i);
        QCOMPARE(both.getLow(), 30.0f);
        // The gap of 0.01 keeps the width of the range from becoming 0, which the mapping divides
        // by. The input then lies on low and gives level 0.
        QCOMPARE(both.getTop(), 30.01f);
        QCOMPARE(both.addValue(30, 100), 0.0f);
    }

    void keepsBoundsWhenHistoryIsShort()
    {
        RhythmNormalizer normalizer(10, 20, 0, 100, 50, 0, 100, 60, 30, 1, true);
        // The bounds need 50 and 60 values but only 30 are kept, so even widely varying input over
        // 200 calls leaves them alone.
        for (int i = 0; i < 200; ++i)
            normalizer.addValue(float(i % 90), i);
        QCOMPARE(normalizer.getLow(), 10.0f);
        QCOMPARE(normalizer.getTop(), 20.0f);
    }

    void feedsMeanOfPartialValues()
    {
        RhythmNormalizer normalizer = meditation();
        // Without partial values the call returns false and records nothing, so the level stays at
        // -1.
        QVERIFY(!normalizer.addValueFromPartial(5));
        QCOMPARE(normalizer.lastSample.level, -1.0f);
        normalizer.addPartialValue(10);
        normalizer.addPartialValue(20);
        QCOMPARE(normalizer.partialValuesCount(), 2);
        // The mean (10 + 20) / 2 = 15 is added as one value, and the partial values are used up by
        // it.
        QVERIFY(normalizer.addValueFromPartial(7));
        QCOMPARE(normalizer.lastSample.value, 15.0f);
        QCOMPARE(normalizer.lastSample.time, qint64(7));
        QCOMPARE(normalizer.partialValuesCount(), 0);
        normalizer.addPartialValue(-3);
        normalizer.clearPartialValues();
        QVERIFY(!normalizer.addValueFromPartial(8));
    }

    void clampsHistorySetters()
    {
        RhythmNormalizer normalizer;
        normalizer.setHistorySize(0);
        QCOMPARE(normalizer.getHistorySize(), 1);
        // The setters limit history sizes to 1..100000 and do not reject what lies outside.
        normalizer.setHistorySizeTop(200000);
        QCOMPARE(normalizer.getHistorySizeTop(), 100000);
        normalizer.setHistorySizeLow(-4);
        QCOMPARE(normalizer.getHistorySizeLow(), 1);
        normalizer.setLimitTo100(false);
        QVERIFY(!normalizer.isLimitedTo100());
        normalizer.setName("Meditation");
        QCOMPARE(normalizer.getName(), QString("Meditation"));
    }

    void recordsHistoryUntilInit()
    {
        RhythmNormalizer normalizer = meditation();
        for (int i = 0; i < 5; ++i)
            normalizer.addValue(14, i);
        QCOMPARE(normalizer.getHistoryOfValues().size(), 5);
        // init empties the history but keeps lastSample, both the level 50 and this flag. addValue
        // does not reset the flag either.
        normalizer.lastSample.current = true;
        normalizer.init(12, 16, 0, 45, 1000, 5, 80, 100, 16, 1, true);
        QVERIFY(normalizer.getHistoryOfValues().isEmpty());
        QCOMPARE(normalizer.lastSample.level, 50.0f);
        normalizer.addValue(14, 9);
        QVERIFY(normalizer.lastSample.current);
    }

    void emptyHistoryGivesZero()
    {
        // The value history length is 0 here, which setHistorySize would have raised to 1.
        // addValue then returns 0 and leaves the level in lastSample at its initial -1.
        RhythmNormalizer normalizer(0, 100, 0, 100, 10, 0, 100, 10, 0, 1, true);
        QCOMPARE(normalizer.addValue(50, 3), 0.0f);
        QCOMPARE(normalizer.lastSample.level, -1.0f);
    }
};

TARVEX_TEST_MAIN(TestRhythmNormalizer)
#include "tst_rhythmnormalizer.moc"
