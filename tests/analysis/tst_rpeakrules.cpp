#include "analysis/ecg/RPeakRules.h"
#include "support/TestMain.h"

#include <QObject>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

// The rules both R-peak detectors end with: of two beats too close together the stronger
// stays, the caller's hint decides which way R points only when the signal cannot, R sits
// on the top of its complex, a flat top is no beat, a complex set aside fills a gap of
// two intervals, and shapes kept for one signal serve no other.
class RPeakRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void closeBeatsKeepTheStronger_data();
    void closeBeatsKeepTheStronger();
    void hintDecidesOnlyASignalWithoutDirection_data();
    void hintDecidesOnlyASignalWithoutDirection();
    void markSitsOnTheTopOfItsComplex_data();
    void markSitsOnTheTopOfItsComplex();
    void flatTopIsNoBeat_data();
    void flatTopIsNoBeat();
    void complexSetAsideFillsAGapOfTwoIntervals_data();
    void complexSetAsideFillsAGapOfTwoIntervals();
    void shapesKeptForOneSignalServeNoOther_data();
    void shapesKeptForOneSignalServeNoOther();
};

using Beats = BlockArray<int>;
using Strengths = BlockArray<double>;
Q_DECLARE_METATYPE(Beats)
Q_DECLARE_METATYPE(Strengths)

namespace {

// A wave: its centre in samples, height in microvolts and width (standard deviation) in s.
struct Wave
{
    int at;
    double height;
    double width;
};
using Waves = std::vector<Wave>;

constexpr double Rate = 250.0;
// Narrow complexes, 800 ms apart.
constexpr int Interval = 200;
constexpr double Narrow = 0.008;

BlockArray<float> signalOf(int n, const Waves& waves)
{
    BlockArray<float> x(n, 0.0f);
    for (const Wave& w : waves) {
        const double sd = w.width * Rate;
        for (int i = std::max(0, w.at - int(6 * sd)); i < std::min(n, w.at + int(6 * sd) + 1);
             ++i)
            x[i] += float(w.height * std::exp(-0.5 * (i - w.at) * (i - w.at) / (sd * sd)));
    }
    return x;
}

// Complexes of 1000 uV every Interval samples from first to last, but those at the skipped
// places.
Beats rhythm(int first, int last, const Beats& skipped = {})
{
    Beats beats;
    for (int at = first; at <= last; at += Interval) {
        if (std::find(skipped.begin(), skipped.end(), at) == skipped.end())
            beats.push_back(at);
    }
    return beats;
}

Waves complexesAt(const Beats& beats)
{
    Waves waves;
    for (int at : beats)
        waves.push_back({at, 1000.0, Narrow});
    return waves;
}

} // namespace

Q_DECLARE_METATYPE(Waves)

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
    BlockArray<double> band(1000, 0.0);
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

void RPeakRulesTest::markSitsOnTheTopOfItsComplex_data()
{
    QTest::addColumn<Waves>("waves");
    QTest::addColumn<int>("mark");
    QTest::addColumn<double>("sign");
    QTest::addColumn<int>("top");

    // Reach 15 samples (60 ms at 250 Hz).
    QTest::newRow("on the top") << Waves{{100, 1000, Narrow}} << 100 << 1.0 << 100;
    QTest::newRow("on the flank") << Waves{{100, 1000, Narrow}} << 97 << 1.0 << 100;
    // Two humps of one wide complex, 40 ms apart, with a shallow dip between them.
    QTest::newRow("wide complex, lower hump")
        << Waves{{95, 700, 0.016}, {105, 900, 0.016}} << 95 << 1.0 << 105;
    QTest::newRow("wide complex, higher hump")
        << Waves{{95, 700, 0.016}, {105, 900, 0.016}} << 105 << 1.0 << 105;
    // A taller bump beside the complex, parted from it by a dip to the line.
    QTest::newRow("taller bump beyond a deep dip")
        << Waves{{100, 1000, Narrow}, {112, 1500, Narrow}} << 100 << 1.0 << 100;
    QTest::newRow("R pointing down") << Waves{{100, -1000, Narrow}, {108, 400, Narrow}} << 98
                                     << -1.0 << 100;
}

void RPeakRulesTest::markSitsOnTheTopOfItsComplex()
{
    QFETCH(Waves, waves);
    QFETCH(int, mark);
    QFETCH(double, sign);
    QFETCH(int, top);
    const BlockArray<float> x = signalOf(200, waves);
    QCOMPARE(RPeakRules::topOf(x.data(), int(x.size()), mark, 15, sign), top);
    const BlockArray<double> d(x.begin(), x.end());
    QCOMPARE(RPeakRules::topOf(d.data(), int(d.size()), mark, 15, sign), top);
}

void RPeakRulesTest::flatTopIsNoBeat_data()
{
    QTest::addColumn<Waves>("waves");
    QTest::addColumn<int>("clipFrom");
    QTest::addColumn<int>("candidate");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<int>("clipped");

    // Complexes every 800 ms around a candidate at sample 1000; clipFrom, when set, starts
    // a stretch where the amplifier saturates: the signal climbs over 300 ms to 1500 uV,
    // stays there for a second and falls back over another 300 ms, and the complex at 1200
    // sits at the level too. clipped: the beats of the rhythm that lie there.
    const Waves rhythmAround = complexesAt(rhythm(200, 1800, {1000}));
    auto with = [&](const Waves& more) {
        Waves waves = rhythmAround;
        waves.insert(waves.end(), more.begin(), more.end());
        return waves;
    };
    QTest::newRow("complex") << with({{1000, 1000, Narrow}}) << -1 << 1000 << false << 0;
    QTest::newRow("small complex") << with({{1000, 150, Narrow}}) << -1 << 1000 << false << 0;
    QTest::newRow("wide complex") << with({{1000, 800, 0.03}}) << -1 << 1000 << false << 0;
    QTest::newRow("lower hump of a wide complex")
        << with({{990, 700, 0.02}, {1012, 900, 0.02}}) << -1 << 990 << false << 0;
    QTest::newRow("edge of a clipped stretch") << rhythmAround << 925 << 1000 << true << 1;
    QTest::newRow("inside a clipped stretch") << rhythmAround << 925 << 1100 << true << 1;
    // A level that rises little and lasts: the signal held by a loose lead.
    QTest::newRow("low broad hump") << with({{1000, 150, 0.08}}) << -1 << 1000 << true << 0;
}

void RPeakRulesTest::flatTopIsNoBeat()
{
    QFETCH(Waves, waves);
    QFETCH(int, clipFrom);
    QFETCH(int, candidate);
    QFETCH(bool, flat);
    QFETCH(int, clipped);
    BlockArray<float> x = signalOf(2000, waves);
    if (clipFrom >= 0) {
        const int climb = int(0.3 * Rate);
        const int hold = int(Rate);
        for (int i = clipFrom; i < std::min(int(x.size()), clipFrom + 2 * climb + hold); ++i) {
            const int since = i - clipFrom;
            const double share = since < climb ? double(since) / climb
                                 : since < climb + hold
                                     ? 1.0
                                     : 1.0 - double(since - climb - hold) / climb;
            x[i] = std::min(1500.0f, float(1500.0 * share + x[i]));
        }
    }
    const RPeakRules rules(Rate, 1.0);
    QrsShapes shapes(rules, x.data(), int(x.size()), 1.0);
    Beats beats = rhythm(200, 1800, {1000});
    shapes.learn(beats);
    QCOMPARE(shapes.flatTop(candidate), flat);
    beats.push_back(candidate);
    std::sort(beats.begin(), beats.end());
    shapes.dropFlatTops(beats);
    QCOMPARE(std::count(beats.begin(), beats.end(), candidate), flat ? 0 : 1);
    QCOMPARE(int(beats.size()), (flat ? 8 : 9) - clipped);
}

void RPeakRulesTest::complexSetAsideFillsAGapOfTwoIntervals_data()
{
    QTest::addColumn<Beats>("skipped");
    QTest::addColumn<Waves>("aside");
    QTest::addColumn<Beats>("taken");

    // The beats every 200 samples but the skipped ones; without the one at 1000, a gap of
    // 400 from 800 to 1200. The complexes set aside are wide (ventricular) ones.
    const Beats one{1000};
    QTest::newRow("wide complex in the middle") << one << Waves{{1000, 900, 0.03}}
                                                << Beats{1000};
    QTest::newRow("wide complex 50 ms off the middle") << one << Waves{{1012, 900, 0.03}}
                                                       << Beats{1012};
    QTest::newRow("wide complex far off the middle") << one << Waves{{1070, 900, 0.03}}
                                                     << Beats{};
    QTest::newRow("too low for a complex") << one << Waves{{1000, 250, 0.03}} << Beats{};
    QTest::newRow("the one nearer the middle")
        << one << Waves{{960, 900, 0.02}, {1020, 900, 0.02}} << Beats{1020};
    QTest::newRow("inside an interval of the usual length") << one << Waves{{700, 900, 0.03}}
                                                            << Beats{};
    QTest::newRow("in the middle of a gap of three intervals")
        << Beats{1000, 1200} << Waves{{1100, 900, 0.03}} << Beats{};
}

void RPeakRulesTest::complexSetAsideFillsAGapOfTwoIntervals()
{
    QFETCH(Beats, skipped);
    QFETCH(Waves, aside);
    QFETCH(Beats, taken);
    const Beats beats = rhythm(200, 1800, skipped);
    Waves waves = complexesAt(beats);
    Beats positions;
    for (const Wave& w : aside) {
        waves.push_back(w);
        positions.push_back(w.at);
    }
    const BlockArray<float> x = signalOf(2000, waves);
    const RPeakRules rules(Rate, 1.0);
    QrsShapes shapes(rules, x.data(), int(x.size()), 1.0);
    shapes.learn(beats);
    QCOMPARE(shapes.fillGapsFrom(beats, positions), taken);
}

void RPeakRulesTest::shapesKeptForOneSignalServeNoOther_data()
{
    QTest::addColumn<bool>("otherSamples");
    QTest::addColumn<double>("sign");
    QTest::addColumn<double>("rate");

    // The first shapes see a narrow complex at 1000, the second ones a low broad hump there
    // (other samples), or the same samples turned over, or taken at another rate.
    QTest::newRow("same samples") << false << 1.0 << Rate;
    QTest::newRow("other samples") << true << 1.0 << Rate;
    QTest::newRow("turned over") << false << -1.0 << Rate;
    QTest::newRow("other rate") << false << 1.0 << 2 * Rate;
}

void RPeakRulesTest::shapesKeptForOneSignalServeNoOther()
{
    QFETCH(bool, otherSamples);
    QFETCH(double, sign);
    QFETCH(double, rate);
    const Beats beats = rhythm(200, 1800, {1000});
    const Waves around = complexesAt(beats);
    Waves narrow = around;
    narrow.push_back({1000, 1000, Narrow});
    Waves hump = around;
    hump.push_back({1000, 150, 0.08});
    const BlockArray<float> first = signalOf(2000, narrow);
    const BlockArray<float> humped = signalOf(2000, hump);
    const BlockArray<float>& second = otherSamples ? humped : first;
    const RPeakRules firstRules(Rate, 1.0);
    const RPeakRules secondRules(rate, 1.0);
    // What the rules answer about the places around the candidate.
    auto answers = [&](const QrsShapes& shapes) {
        BlockArray<int> found;
        for (int at = 990; at <= 1010; ++at)
            found.insert(found.end(), {shapes.wide(at), shapes.flatTop(at), shapes.qrsLike(at)});
        return found;
    };

    QrsShapes::Memo memo;
    QrsShapes kept(firstRules, first.data(), int(first.size()), 1.0);
    kept.useMemo(memo);
    kept.learn(beats);
    answers(kept);
    QrsShapes asked(secondRules, second.data(), int(second.size()), sign);
    asked.useMemo(memo);
    asked.learn(beats);
    QrsShapes alone(secondRules, second.data(), int(second.size()), sign);
    alone.learn(beats);
    QCOMPARE(answers(asked), answers(alone));
}

TARVEX_TEST_MAIN(RPeakRulesTest)
#include "tst_rpeakrules.moc"
