#include "analysis/ecg/RPeakRules.h"
#include "support/TestMain.h"

#include <QObject>
#include <QTest>

#include <vector>

// The rules both R-peak detectors end with: of two beats too close together the stronger
// stays, and the caller's hint decides which way R points only when the signal cannot.
class RPeakRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void closeBeatsKeepTheStronger_data();
    void closeBeatsKeepTheStronger();
    void hintDecidesOnlyASignalWithoutDirection_data();
    void hintDecidesOnlyASignalWithoutDirection();
};

using Beats = std::vector<int>;
using Strengths = std::vector<double>;
Q_DECLARE_METATYPE(Beats)
Q_DECLARE_METATYPE(Strengths)

void RPeakRulesTest::closeBeatsKeepTheStronger_data()
{
    QTest::addColumn<Beats>("beats");
    QTest::addColumn<Strengths>("strengths");
    QTest::addColumn<Beats>("kept");
    QTest::addColumn<Strengths>("keptStrengths");

    // The shortest interval is 90 samples.
    QTest::newRow("apart") << Beats{100, 190, 400} << Strengths{1, 2, 3} << Beats{100, 190, 400}
                           << Strengths{1, 2, 3};
    QTest::newRow("stronger second") << Beats{100, 150, 400} << Strengths{1, 3, 2}
                                     << Beats{150, 400} << Strengths{3, 2};
    QTest::newRow("stronger first") << Beats{100, 150, 400} << Strengths{3, 1, 2}
                                    << Beats{100, 400} << Strengths{3, 2};
    QTest::newRow("alike: the first") << Beats{100, 150} << Strengths{2, 2} << Beats{100}
                                      << Strengths{2};
    QTest::newRow("run of three") << Beats{100, 150, 180, 400} << Strengths{1, 3, 2, 1}
                                  << Beats{150, 400} << Strengths{3, 1};
    QTest::newRow("strongest last of a run") << Beats{100, 150, 200} << Strengths{1, 2, 3}
                                             << Beats{200} << Strengths{3};
}

void RPeakRulesTest::closeBeatsKeepTheStronger()
{
    QFETCH(Beats, beats);
    QFETCH(Strengths, strengths);
    QFETCH(Beats, kept);
    QFETCH(Strengths, keptStrengths);
    RPeakRules::keepStrongest(beats, strengths, 90);
    QCOMPARE(beats, kept);
    QCOMPARE(strengths, keptStrengths);
}

void RPeakRulesTest::hintDecidesOnlyASignalWithoutDirection_data()
{
    QTest::addColumn<double>("up");
    QTest::addColumn<double>("down");
    QTest::addColumn<double>("hint");
    QTest::addColumn<double>("polarity");

    QTest::newRow("up, hint up") << 10.0 << 5.0 << 1.0 << 1.0;
    QTest::newRow("up, hint down") << 10.0 << 5.0 << -1.0 << 1.0;
    QTest::newRow("down, hint up") << 5.0 << 10.0 << 1.0 << -1.0;
    QTest::newRow("down, hint down") << 5.0 << 10.0 << -1.0 << -1.0;
    QTest::newRow("alike, hint up") << 10.0 << 10.0 << 1.0 << 1.0;
    QTest::newRow("alike, hint down") << 10.0 << 10.0 << -1.0 << -1.0;
    QTest::newRow("within 10 %, hint down") << 10.5 << 10.0 << -1.0 << -1.0;
    QTest::newRow("within 10 %, hint up") << 10.0 << 10.5 << 1.0 << 1.0;
    QTest::newRow("flat, hint down") << 0.0 << 0.0 << -1.0 << -1.0;
}

// Windows of 100 samples, each with one deflection up and one down.
void RPeakRulesTest::hintDecidesOnlyASignalWithoutDirection()
{
    QFETCH(double, up);
    QFETCH(double, down);
    QFETCH(double, hint);
    QFETCH(double, polarity);
    std::vector<double> band(1000, 0.0);
    for (size_t at = 20; at < band.size(); at += 100) {
        band[at] = up;
        band[at + 30] = -down;
    }
    QCOMPARE(RPeakRules::polarity(band, 100, hint), polarity);
    PolarityVotes votes(100);
    votes.add(band, 0, 0, 500, 1000);
    votes.add(band, 0, 500, 1000, 1000);
    QCOMPARE(votes.decide(hint), polarity);
    QCOMPARE(RPeakRules::polarity({}, 100, hint), hint);
}

TARVEX_TEST_MAIN(RPeakRulesTest)
#include "tst_rpeakrules.moc"
