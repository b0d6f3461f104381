/*
 * Feeds RR intervals in milliseconds one by one and checks the resulting pulse range in beats per
 * minute, 60000 divided by the interval. The shortest interval gives the maximum and the longest
 * the minimum; without a usable interval both are 0.
 */
#include "analysis/pulse/PulseRangeCalculator.h"
#include "support/TestMain.h"

#include <QObject>
#include <QTest>

// Pulse range from collected RR intervals.
class PulseRangeTest : public QObject
{
    Q_OBJECT
private slots:
    void rangeOfIntervals_data();
    void rangeOfIntervals();
    void clearStartsAgainAndRangeKeepsValues();
    void declaresItsSignal();
};

void PulseRangeTest::rangeOfIntervals_data()
{
    QTest::addColumn<QList<float>>("intervals");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::newRow("none") << QList<float>{} << 0 << 0;
    QTest::newRow("three") << QList<float>{800, 1000, 600} << 60 << 100;
    QTest::newRow("one") << QList<float>{750} << 80 << 80;
    // 60000 / 700 is 85.7, which becomes 85.
    QTest::newRow("truncated, not rounded") << QList<float>{1000, 700} << 60 << 85;
    QTest::newRow("equal values") << QList<float>{500, 500} << 120 << 120;
    // A 0 ms interval implies no pulse and must not turn the range into milliseconds.
    QTest::newRow("zero interval ignored") << QList<float>{0, 1000, 750} << 60 << 80;
    QTest::newRow("only zero intervals") << QList<float>{0, 0} << 0 << 0;
}

void PulseRangeTest::rangeOfIntervals()
{
    QFETCH(QList<float>, intervals);
    QFETCH(int, min);
    QFETCH(int, max);
    PulseRangeCalculator calculator;
    for (float rr : intervals)
        calculator.addValue(rr);
    const PulseRangeSample range = calculator.currentRange();
    QCOMPARE(range.min, min);
    QCOMPARE(range.max, max);
    // Asking for the range does not stamp it, so the time stays unset.
    QVERIFY(range.time.isNull());
}

void PulseRangeTest::clearStartsAgainAndRangeKeepsValues()
{
    PulseRangeCalculator calculator;
    calculator.addValue(600);
    calculator.addValue(1200);
    QCOMPARE(calculator.currentRange().max, 100);
    // The first two values must still count after the range was read: 1200 ms gives the minimum
    // 50, the new 400 ms the maximum 150.
    calculator.addValue(400);
    QCOMPARE(calculator.currentRange().min, 50);
    QCOMPARE(calculator.currentRange().max, 150);
    calculator.clear();
    QCOMPARE(calculator.currentRange().min, 0);
    QCOMPARE(calculator.currentRange().max, 0);
}

void PulseRangeTest::declaresItsSignal()
{
    const QMetaObject& meta = PulseRangeCalculator::staticMetaObject;
    // indexOfSignal expects the normalised signature, without spaces or parameter names, and
    // returns -1 when there is no such signal.
    QVERIFY(meta.indexOfSignal("pulseRangeCalculated(int,int)") >= 0);
}

TARVEX_TEST_MAIN(PulseRangeTest)
#include "tst_pulserange.moc"
