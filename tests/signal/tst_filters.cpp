/*
 * Tests the filter classes one by one, without a channel or bank around them. Behaviour common to
 * all the kinds is checked through the factory make(): a stream cut into blocks has to equal the
 * same stream in one piece. Designs, outputs and gains are compared with stored reference values,
 * which initTestCase checks first since several data functions build their rows from them. The
 * remaining tests cover limits: orders, cut-offs near half the rate, empty or short lists, and
 * rates that make no sense, where a filter has to pass its input.
 */
#include "support/TestMain.h"

#include "SignalReference.h"

#include "signal/filters/ButterworthFilter.h"
#include "signal/filters/CFIRFilter.h"
#include "signal/filters/FIRfilter.h"
#include "signal/filters/IIRFilter.h"
#include "signal/filters/NotchFilter.h"
#include "signal/filters/NotchFilter2.h"
#include "signal/filters/SavitzkyGolayFilter.h"

#include <cmath>
#include <limits>
#include <memory>

using SignalReference::measureGain;

namespace {

// Numbers for make() only; the gain and bad-rate tests below use number codes of their own.
enum Kind { ButterLow, ButterHigh, ButterBand, ButterStop, Iir, Cascade, Notch2, Notch, Mean, Fir };

// Each call gives a new filter without history, so two calls with the same kind give two equal,
// independent filters. A number outside the enum gives null.
std::unique_ptr<AbstractFilter> make(int kind, float fs)
{
    switch (kind) {
    case ButterLow:
        // The low-pass and high-pass receive their cut-off twice, because the constructor has two
        // edge parameters; they differ only for the band types.
        return std::make_unique<ButterworthFilter>(AbstractFilter::LowPass, 4, fs, 40, 40);
    case ButterHigh:
        return std::make_unique<ButterworthFilter>(AbstractFilter::HighPass, 4, fs, 2, 2);
    case ButterBand:
        return std::make_unique<ButterworthFilter>(AbstractFilter::BandPass, 4, fs, 1, 40);
    case ButterStop:
        return std::make_unique<ButterworthFilter>(AbstractFilter::BandStop, 4, fs, 20, 60);
    case Iir: {
        // The constructor takes the lists by pointer and empties them, so they have to be
        // variables of their own, made anew for each filter.
        QList<float> b = {0.2f, 0.3f, 0.1f};
        QList<float> a = {1.0f, -0.5f, 0.2f};
        return std::make_unique<IIRFilter>(&b, &a);
    }
    case Cascade:
        return std::make_unique<CFIRFilter>(1, 2, 2, fs, 1);
    case Notch2:
        return std::make_unique<NotchFilter2>(fs, 50, 1.1f);
    case Notch:
        return std::make_unique<NotchFilter>(fs, 50, 1.0f);
    // Rectifying is switched on so that the stream test also covers this setting.
    case Mean: {
        auto f = std::make_unique<SavitzkyGolayFilter>(7);
        f->useAbs(true);
        return f;
    }
    case Fir:
        return std::make_unique<FIRfilter>(AbstractFilter::HighPass, FIRfilter::Hann, 4, fs, 3);
    }
    return nullptr;
}

// Gain of a designed cascade (sections b0 b1 b2 a0 a1 a2 and gain) at f Hz.
double designGain(const QList<QList<float>>& sections, float gain, double fs, double f)
{
    // z1 is one sample of delay at frequency f. At 0 Hz it is 1, so a section's gain is the sum of
    // its b values over the sum of its a values; at half the rate it is -1.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    // The calculation runs in double from the stored float coefficients, so it shows the error of
    // the design and not that of the filtering.
    std::complex<double> h = gain;
    for (const QList<float>& s : sections)
        h *= (double(s[0]) + double(s[1]) * z1 + double(s[2]) * z1 * z1)
            / (double(s[3]) + double(s[4]) * z1 + double(s[5]) * z1 * z1);
    return std::abs(h);
}

QList<float> input(int fs)
{
    // A rate other than 250 selects the recording for 1000 Hz.
    return SignalReference::floats(SignalReference::load().value(
        fs == 250 ? QStringLiteral("input250") : QStringLiteral("input1000")));
}

// Exposes the tap design, which nothing in the program calls.
class TapDesign : public FIRfilter
{
public:
    // The arguments only bring the base class into being; design() replaces the taps at each call.
    TapDesign() : FIRfilter(LowPass, Rectangular, 2, 250, 10) {}
    QList<float> design(FilterTypeEnum type, int order, float f1, float f2)
    {
        // The rate is fixed at 250 Hz, and the list is returned as a copy, so a low-pass can be
        // kept while the high-pass is designed.
        calcCoefs(type, order, f1, f2, 250);
        return taps;
    }
};

}

class TestFilters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void blocksAndResetContinueOneStream_data();
    void blocksAndResetContinueOneStream();
    void listFormsKeepWithinTheirBuffers();
    void interleavedFormTouchesOnlyItsChannel();

    void butterDesignMatchesScipy_data();
    void butterDesignMatchesScipy();
    void butterRoundsAndCapsTheOrder();
    void filterOutputsMatchScipy_data();
    void filterOutputsMatchScipy();
    void gainsAtKeyFrequencies_data();
    void gainsAtKeyFrequencies();
    void lowPassNeverAmplifies();
    void lowPassAtHalfTheRateIsLeftOut_data();
    void lowPassAtHalfTheRateIsLeftOut();
    void highOrdersKeepTheirPassBandGain_data();
    void highOrdersKeepTheirPassBandGain();

    void iirCoefficientForm();
    void savitzkyGolayIsARunningMean_data();
    void savitzkyGolayIsARunningMean();
    void idealTapsAreComplementary();
    void badRatesAndCutoffsPassTheSignal_data();
    void badRatesAndCutoffsPassTheSignal();
};

// Qt Test calls this before the other slots and skips them if it fails. Otherwise missing
// reference data would surface as tests without rows.
void TestFilters::initTestCase()
{
    QVERIFY2(!SignalReference::load().isEmpty(), "reference values missing");
}

void TestFilters::blocksAndResetContinueOneStream_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("butterworth low-pass") << int(ButterLow);
    QTest::newRow("butterworth high-pass") << int(ButterHigh);
    QTest::newRow("butterworth band-pass") << int(ButterBand);
    QTest::newRow("butterworth band-stop") << int(ButterStop);
    QTest::newRow("iir") << int(Iir);
    QTest::newRow("cascade") << int(Cascade);
    QTest::newRow("notch2") << int(Notch2);
    QTest::newRow("notch") << int(Notch);
    QTest::newRow("running mean") << int(Mean);
    QTest::newRow("fir sections") << int(Fir);
}

void TestFilters::blocksAndResetContinueOneStream()
{
    QFETCH(int, kind);
    const QList<float> x = input(250);
    auto whole = make(kind, 250);
    // The whole recording in one call is the reference for the pieces below. It has to be finite,
    // since a NaN would make the comparison meaningless.
    const QList<float> expected = whole->Process(x);
    QVERIFY(std::all_of(expected.cbegin(), expected.cend(), [](float v) { return std::isfinite(v); }));

    // The same stream through every block form, cut at odd places.
    auto pieces = make(kind, 250);
    QList<float> got;
    qsizetype at = 0;
    int form = 0;
    // Each size is cut to what is left of the recording. The forms alternate, so the empty block
    // falls to form 3, where it must change neither the output nor the state.
    for (int size : {1, 7, 64, 0, 250, 13, 1000}) {
        const qsizetype n = std::min<qsizetype>(size, x.size() - at);
        QList<float> block = x.mid(at, n);
        switch (form++ % 4) {
        case 0: pieces->Process(&block, -1); break;
        // The output list starts empty and has to be sized by the filter.
        case 1: { QList<float> out; pieces->Process(&block, &out, -1); block = out; break; }
        case 2: pieces->Process(block.data(), int(n)); break;
        case 3: pieces->Process(block, int(n)); break;
        }
        got += block;
        at += n;
    }
    QCOMPARE(got, expected);

    // Reset must bring back the starting state completely; anything left in a delay line would
    // change the first samples.
    whole->Reset();
    QCOMPARE(whole->Process(x), expected);
}

void TestFilters::listFormsKeepWithinTheirBuffers()
{
    const QList<float> x = {1, 2, 3, 4};
    // A window of 2 makes the state easy to read: an output is the mean of this sample and the one
    // before, and the first sample after a reset stands alone. The input 1 2 3 4 gives 1, 1.5,
    // 2.5, 3.5.
    SavitzkyGolayFilter mean(2);

    QList<float> data = x;
    mean.Process(&data, 0);
    QCOMPARE(data, x);
    QCOMPARE(mean.Process(5.0f), 5.0f); // nothing was remembered from the empty call

    mean.Reset();
    data = x;
    mean.Process(&data, 10); // more than the list holds: the list is filtered once
    QCOMPARE(data, QList<float>({1, 1.5f, 2.5f, 3.5f}));

    mean.Reset();
    QList<float> in = x;
    QList<float> out;
    // With a separate output, the input list must stay untouched; the calls below rely on that and
    // use it again.
    mean.Process(&in, &out, -1);
    QCOMPARE(out.size(), x.size());
    QCOMPARE(in, x);

    mean.Reset();
    QList<float> shortOut = {9};
    mean.Process(&in, &shortOut, 3); // an output shorter than the count grows
    QCOMPARE(shortOut, QList<float>({1, 1.5f, 2.5f}));

    mean.Reset();
    QList<float> longOut = {9, 9, 9, 9, 9, 9};
    // A count below the length of the output writes 2 values and neither shortens the list nor
    // touches the rest.
    mean.Process(&in, &longOut, 2);
    QCOMPARE(longOut, QList<float>({1, 1.5f, 9, 9, 9, 9}));

    mean.Reset();
    // Input and output may be the same list, so a sample has to be read before its place is
    // written.
    mean.Process(&in, &in, -1);
    QCOMPARE(in, QList<float>({1, 1.5f, 2.5f, 3.5f}));

    // The casts choose the overload, as a bare nullptr would fit both. Null must be ignored even
    // with a count of 3.
    mean.Process(static_cast<QList<float>*>(nullptr), 3);
    mean.Process(static_cast<float*>(nullptr), 3);
}

void TestFilters::interleavedFormTouchesOnlyItsChannel()
{
    // Three channels interleaved; channel 1 is filtered, 0 and 2 stay.
    QList<float> block;
    for (int i = 0; i < 12; ++i)
        block << float(i);
    SavitzkyGolayFilter mean(2);
    // Start 1, count 4 and step 3 visit the values 1, 4, 7 and 10. Their running means are 1, 2.5,
    // 5.5 and 8.5, and the eight values in between stay.
    mean.Process(block.data() + 1, 4, 3);
    QCOMPARE(block, QList<float>({0, 1, 2, 3, 2.5f, 5, 6, 5.5f, 8, 9, 8.5f, 11}));

    const QList<float> before = block;
    // A step of zero or less has no valid meaning here and must leave the data alone.
    mean.Process(block.data(), 4, 0);
    mean.Process(block.data(), 4, -3);
    QCOMPARE(block, before);
}

void TestFilters::butterDesignMatchesScipy_data()
{
    QTest::addColumn<QJsonObject>("c");
    for (const QJsonValue& v : SignalReference::load().value(QStringLiteral("butter")).toArray()) {
        const QJsonObject c = v.toObject();
        // The row name carries type, order, cut-off and rate, so a failure can be placed without
        // looking into the reference data.
        const QString name = QStringLiteral("%1 order %2 at %3 Hz of %4 Hz")
                                 .arg(c.value(QStringLiteral("type")).toInt() ? "high" : "low")
                                 .arg(c.value(QStringLiteral("order")).toInt())
                                 .arg(c.value(QStringLiteral("f")).toDouble())
                                 .arg(c.value(QStringLiteral("fs")).toDouble());
        QTest::newRow(qPrintable(name)) << c;
    }
}

void TestFilters::butterDesignMatchesScipy()
{
    QFETCH(QJsonObject, c);
    const auto type = AbstractFilter::FilterTypeEnum(c.value(QStringLiteral("type")).toInt());
    const int order = c.value(QStringLiteral("order")).toInt();
    const float fs = float(c.value(QStringLiteral("fs")).toDouble());
    const float f = float(c.value(QStringLiteral("f")).toDouble());
    QList<QList<float>> sections;
    float gain = 0;
    ButterworthFilter::Butter(&sections, &gain, type, order, f, f, fs);
    // One section covers two orders, so an order of 4 gives two sections.
    QCOMPARE(sections.size(), qsizetype(order / 2));
    for (const QList<float>& s : sections) {
        QCOMPARE(s.size(), 6);
        // The leading values b0 and a0 are 1 in each section. The scale of the whole cascade sits
        // in the separate gain, and a caller that ignores it gets the wrong level.
        QCOMPARE(s[0], 1.0f);
        QCOMPARE(s[3], 1.0f);
    }

    // The sections are stored as floats: a cut-off far below the rate puts the poles
    // close to z = 1, where that rounding moves the response by a few 1e-4.
    const double tolerance = f / fs < 0.005f ? 5e-4 : 1e-4;
    const QList<double> freqs = SignalReference::doubles(c.value(QStringLiteral("freqs")));
    const QList<double> gains = SignalReference::doubles(c.value(QStringLiteral("gains")));
    for (qsizetype i = 0; i < freqs.size(); ++i) {
        const double got = designGain(sections, gain, fs, freqs[i]);
        if (std::abs(got - gains[i]) > tolerance)
            QFAIL(qPrintable(QStringLiteral("gain at %1 Hz: %2, scipy %3")
                                 .arg(freqs[i]).arg(got, 0, 'g', 8).arg(gains[i], 0, 'g', 8)));
    }
}

void TestFilters::butterRoundsAndCapsTheOrder()
{
    QList<QList<float>> sections;
    float gain = 0;
    // Odd orders are rounded up: 3 becomes 4, which gives two sections. Orders above 20 are cut to
    // 20, so 30 gives ten.
    ButterworthFilter::Butter(&sections, &gain, AbstractFilter::LowPass, 3, 30, 30, 250);
    QCOMPARE(sections.size(), 2);
    sections.clear();
    ButterworthFilter::Butter(&sections, &gain, AbstractFilter::LowPass, 30, 30, 30, 250);
    QCOMPARE(sections.size(), 10);

    // Entries already in the list stay behind the design.
    sections = {{7, 7, 7, 7, 7, 7}};
    ButterworthFilter::Butter(&sections, &gain, AbstractFilter::LowPass, 2, 30, 30, 250);
    QCOMPARE(sections.size(), 2);
    // The old entry keeps its place, but the sevens are replaced by a neutral section that returns
    // its input.
    QCOMPARE(sections[1], QList<float>({1, 0, 0, 1, 0, 0}));
    QCOMPARE(sections[0][0], 1.0f);
    // A coefficient other than zero shows that the first entry is a real design and not another
    // neutral section.
    QVERIFY(sections[0][4] != 0.0f);

    // Other types and order 0 design nothing.
    sections.clear();
    ButterworthFilter::Butter(&sections, &gain, AbstractFilter::BandPass, 4, 30, 40, 250);
    // The list still gets its two sections for order 4, but neutral ones with gain 1, so running
    // them has no effect. The band types are thus not designed by this function.
    QCOMPARE(sections, QList<QList<float>>(2, {1, 0, 0, 1, 0, 0}));
    QCOMPARE(gain, 1.0f);
    ButterworthFilter none(AbstractFilter::LowPass, 0, 250, 30, 30);
    QCOMPARE(none.Process(input(250)), input(250));
}

void TestFilters::filterOutputsMatchScipy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("fs");
    QTest::addColumn<QList<float>>("expected");
    for (const QJsonValue& v : SignalReference::load().value(QStringLiteral("runs")).toArray()) {
        const QJsonObject r = v.toObject();
        // The name decides which filters the test builds, so a new run in the reference data also
        // needs its branch there.
        const QString name = r.value(QStringLiteral("name")).toString();
        const int fs = r.value(QStringLiteral("fs")).toInt();
        QTest::addRow("%s at %d Hz", qPrintable(name), fs)
            << name << fs << SignalReference::floats(r.value(QStringLiteral("output")));
    }
}

void TestFilters::filterOutputsMatchScipy()
{
    QFETCH(QString, name);
    QFETCH(int, fs);
    QFETCH(QList<float>, expected);
    const float rate = float(fs);
    std::vector<std::unique_ptr<AbstractFilter>> chain;
    using F = AbstractFilter;
    if (name == "butter_lp4_40")
        chain.push_back(std::make_unique<ButterworthFilter>(F::LowPass, 4, rate, 40, 40));
    else if (name == "butter_hp4_2")
        chain.push_back(std::make_unique<ButterworthFilter>(F::HighPass, 4, rate, 2, 2));
    else if (name == "butter_bp4_1_40")
        chain.push_back(std::make_unique<ButterworthFilter>(F::BandPass, 4, rate, 1, 40));
    else if (name == "cfir_hp2_2")
        chain.push_back(std::make_unique<CFIRFilter>(1, 2, 2, rate, 1));
    else if (name == "cfir_lp2_40")
        chain.push_back(std::make_unique<CFIRFilter>(0, 40, 2, rate, 0));
    else if (name == "cfir_hp2_2_twice") {
        // Two separate objects, because each stage needs its own memory; the gain at the cut-off
        // becomes the square of that of one stage.
        chain.push_back(std::make_unique<CFIRFilter>(1, 2, 2, rate, 1));
        chain.push_back(std::make_unique<CFIRFilter>(1, 2, 2, rate, 1));
    } else if (name == "cfir_hp4_0.5")
        chain.push_back(std::make_unique<CFIRFilter>(1, 0.5f, 4, rate, 1));
    else if (name == "notch2_50_1.1")
        chain.push_back(std::make_unique<NotchFilter2>(rate, 50, 1.1f));
    else if (name == "notch_50_1")
        chain.push_back(std::make_unique<NotchFilter>(rate, 50, 1.0f));
    else if (name == "live_chain") {
        // The order of the stages is part of the reference, as rounding and the start of the
        // output depend on it.
        chain.push_back(std::make_unique<CFIRFilter>(1, 2, 2, rate, 1));
        chain.push_back(std::make_unique<CFIRFilter>(1, 2, 2, rate, 1));
        chain.push_back(std::make_unique<NotchFilter2>(rate, 50, 1.1f));
        chain.push_back(std::make_unique<CFIRFilter>(0, 40, 2, rate, 0));
        chain.push_back(std::make_unique<CFIRFilter>(0, 40, 2, rate, 0));
    }
    // A name without a branch fails here instead of comparing the unfiltered input with the
    // reference.
    QVERIFY2(!chain.empty(), qPrintable(name));

    QList<float> y = input(fs);
    for (const auto& filter : chain)
        filter->Process(&y, -1);
    QCOMPARE(y.size(), expected.size());
    // Float filters against scipy in double: the float IIR forms carry more rounding.
    const bool floatState = name.startsWith("butter") || name.startsWith("notch_");
    const double tolerance = floatState ? 2e-3 : 2e-5;
    for (qsizetype i = 0; i < y.size(); ++i) {
        if (std::abs(double(y[i]) - expected[i]) > tolerance)
            QFAIL(qPrintable(QStringLiteral("sample %1: %2, scipy %3")
                                 .arg(i).arg(y[i], 0, 'g', 9).arg(expected[i], 0, 'g', 9)));
    }
}

void TestFilters::gainsAtKeyFrequencies_data()
{
    // The kinds are 0 to 2 for Butterworth, 10 to 13 for cascades and 20 and 21 for the notches;
    // they are decoded in the switch of the test. The last column is the cut-off or, for notches,
    // the centre.
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("fs");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("cutoff");

    QTest::newRow("low-pass 40: 0 Hz") << 0 << 250.0 << 0.0 << 1.0 << 1e-4 << 40.0;
    // At the cut-off, a Butterworth filter has half the power and so a gain of 0.7071, whatever
    // its order.
    QTest::newRow("low-pass 40: 40 Hz") << 0 << 250.0 << 40.0 << 0.70710678 << 1e-4 << 40.0;
    // The digital design compares tangents: tan(pi*100/250) is 3.078 and tan(pi*40/250) is 0.550,
    // a ratio of 5.598. To the fourth power that is about 982, so the gain is about 1/982 =
    // 0.00102.
    QTest::newRow("low-pass 40: 100 Hz") << 0 << 250.0 << 100.0 << 0.00101807 << 2e-5 << 40.0;
    QTest::newRow("high-pass 2: 2 Hz") << 1 << 250.0 << 2.0 << 0.70710678 << 1e-3 << 2.0;
    QTest::newRow("high-pass 2: 124 Hz") << 1 << 250.0 << 124.0 << 1.0 << 1e-4 << 2.0;
    // 200 Hz lies above half the rate, which is 125 Hz, so no low-pass remains and the gain has to
    // be 1 even at 100 Hz.
    QTest::newRow("low-pass 200 clamped: 10 Hz") << 0 << 250.0 << 10.0 << 1.0 << 1e-4 << 200.0;
    QTest::newRow("low-pass 200 clamped: 100 Hz") << 0 << 250.0 << 100.0 << 1.0 << 1e-4 << 200.0;
    QTest::newRow("band-pass 1-40: 10 Hz") << 2 << 250.0 << 10.0 << 1.0 << 1e-3 << 0.0;
    // Far below the lower edge, the fourth-order slope gives (0.1/1)^4 = 1e-4. The band rows leave
    // the cut-off column at 0, as their edges are fixed in the test.
    QTest::newRow("band-pass 1-40: 0.1 Hz") << 2 << 250.0 << 0.1 << 1e-4 << 1e-4 << 0.0;
    QTest::newRow("band-pass 1-40: 100 Hz") << 2 << 250.0 << 100.0 << 0.00101807 << 2e-5 << 0.0;
    QTest::newRow("cascade high-pass 2: 2 Hz") << 10 << 250.0 << 2.0 << 0.70710678 << 1e-4 << 2.0;
    QTest::newRow("cascade high-pass 2: 40 Hz") << 10 << 250.0 << 40.0 << 0.99999781 << 1e-4 << 2.0;
    // Two equal stages multiply: 0.7071 times 0.7071 is 0.5.
    QTest::newRow("two cascades: 2 Hz") << 11 << 250.0 << 2.0 << 0.5 << 1e-4 << 2.0;
    QTest::newRow("unmirrored type 1 is a low-pass: 2 Hz") << 12 << 250.0 << 2.0 << 0.70710678
                                                           << 1e-4 << 2.0;
    // 0.0025 is (2/40)^2, the slope of an analogue filter of order 2. The digital one is slightly
    // lower at about 0.0021, which the tolerance of 1e-3 covers.
    QTest::newRow("unmirrored type 1 is a low-pass: 40 Hz") << 12 << 250.0 << 40.0 << 0.0025
                                                            << 1e-3 << 2.0;
    // The cascade uses pairs of orders, so 3 counts as 2; the gain at the cut-off is the same for
    // either order, and this row pins that.
    QTest::newRow("cascade order 3 = order 2: 2 Hz") << 13 << 250.0 << 2.0 << 0.70710678 << 1e-4
                                                     << 2.0;

    // Notches against the reference responses of their formulas.
    for (const QJsonValue& v : SignalReference::load().value(QStringLiteral("notches")).toArray()) {
        const QJsonObject n = v.toObject();
        const bool two = n.value(QStringLiteral("kind")).toString() == QStringLiteral("notch2");
        const double fs = n.value(QStringLiteral("fs")).toDouble();
        const double f0 = n.value(QStringLiteral("f0")).toDouble();
        const QList<double> freqs = SignalReference::doubles(n.value(QStringLiteral("freqs")));
        const QList<double> gains = SignalReference::doubles(n.value(QStringLiteral("gains")));
        for (qsizetype i = 0; i < freqs.size(); ++i) {
            // The centre goes into the cut-off column, so the notches share the test function with
            // the other kinds.
            QTest::addRow("%s %g of %g Hz: %g Hz", two ? "notch2" : "notch", f0, fs, freqs[i])
                << (two ? 20 : 21) << fs << freqs[i] << gains[i] << 2e-3 << f0;
        }
    }
}

void TestFilters::gainsAtKeyFrequencies()
{
    QFETCH(int, kind);
    QFETCH(double, fs);
    QFETCH(double, f);
    QFETCH(double, gain);
    QFETCH(double, tolerance);
    QFETCH(double, cutoff);
    const float rate = float(fs);
    const float c = float(cutoff);
    std::vector<std::unique_ptr<AbstractFilter>> chain;
    using F = AbstractFilter;
    // A kind without a case leaves the chain empty, which the check after the switch reports.
    switch (kind) {
    case 0: chain.push_back(std::make_unique<ButterworthFilter>(F::LowPass, 4, rate, c, c)); break;
    case 1: chain.push_back(std::make_unique<ButterworthFilter>(F::HighPass, 4, rate, c, c)); break;
    case 2: chain.push_back(std::make_unique<ButterworthFilter>(F::BandPass, 4, rate, 1, 40)); break;
    case 10: chain.push_back(std::make_unique<CFIRFilter>(1, c, 2, rate, 1)); break;
    case 11:
        chain.push_back(std::make_unique<CFIRFilter>(1, c, 2, rate, 1));
        chain.push_back(std::make_unique<CFIRFilter>(1, c, 2, rate, 1));
        break;
    case 12: chain.push_back(std::make_unique<CFIRFilter>(1, c, 2, rate, 0)); break;
    case 13: chain.push_back(std::make_unique<CFIRFilter>(1, c, 3, rate, 1)); break;
    case 20: chain.push_back(std::make_unique<NotchFilter2>(rate, c, 1.1f)); break;
    case 21: chain.push_back(std::make_unique<NotchFilter>(rate, c, 1.0f)); break;
    }
    QVERIFY(!chain.empty());

    // Run the chain as one filter through the gain measurement.
    class Chain : public AbstractFilter
    {
    public:
        // Keeps a reference, not the filters, so the vector must outlive this object. It does,
        // since it is declared first and locals are destroyed in reverse order.
        explicit Chain(std::vector<std::unique_ptr<AbstractFilter>>& filters)
            : AbstractFilter(IIR, QStringLiteral("chain")), filters(filters) {}
        void Reset() override { for (auto& f : filters) f->Reset(); }
    protected:
        float InternalProcess(float x) override
        {
            // The class works sample by sample: each stage changes x and hands it on, so list
            // calls on the chain come down to this loop.
            for (auto& f : filters)
                x = f->Process(x);
            return x;
        }
    private:
        std::vector<std::unique_ptr<AbstractFilter>>& filters;
    } all(chain);

    // Measured on the running filters, so this covers the filtering itself as well as the design.
    const double got = measureGain(all, fs, f, f < 1 ? 60 : 20);
    if (std::abs(got - gain) > tolerance)
        QFAIL(qPrintable(QStringLiteral("gain %1, expected %2").arg(got, 0, 'g', 8).arg(gain)));
}

void TestFilters::lowPassNeverAmplifies()
{
    QList<QList<float>> sections;
    float gain = 0;
    // Order 4 gives two sections. A single section may rise above 1 near the cut-off; the limit
    // holds for their product with the gain.
    ButterworthFilter::Butter(&sections, &gain, AbstractFilter::LowPass, 4, 40, 40, 250);
    QVERIFY(std::abs(designGain(sections, gain, 250, 0) - 1.0) < 1e-6);
    // Steps of 0.05 Hz up to half the rate, fine enough to find a narrow peak between the few
    // frequencies of the table above.
    for (double f = 0; f <= 125; f += 0.05)
        QVERIFY2(designGain(sections, gain, 250, f) <= 1.0 + 1e-6, qPrintable(QString::number(f)));
}

void TestFilters::lowPassAtHalfTheRateIsLeftOut_data()
{
    QTest::addColumn<float>("cutoff");
    QTest::addColumn<int>("type");
    QTest::newRow("200 Hz at 250 Hz") << 200.0f << int(AbstractFilter::LowPass);
    QTest::newRow("exactly half the rate") << 125.0f << int(AbstractFilter::LowPass);
    // Only the upper edge lies beyond half the rate, so the high-pass at 1 Hz has to remain.
    QTest::newRow("band-pass up to 300 Hz") << 300.0f << int(AbstractFilter::BandPass);
}

void TestFilters::lowPassAtHalfTheRateIsLeftOut()
{
    // Designed at half the rate, the stage's float output drifted without bound (0.5 after
    // 10 s, tens of thousands after an hour); left out, the signal passes untouched.
    QFETCH(float, cutoff);
    QFETCH(int, type);
    const float fs = 250;
    // Its lower edge is 1 Hz in every row, but its output is compared only in the band-pass row,
    // where the edge matters.
    ButterworthFilter filter(AbstractFilter::FilterTypeEnum(type), 4, fs, 1, cutoff);
    ButterworthFilter lowPass(AbstractFilter::LowPass, 4, fs, cutoff, cutoff);
    ButterworthFilter highPassOnly(AbstractFilter::HighPass, 4, fs, 1, 1);
    // One minute, 15000 samples, gives a slow drift time to show.
    QList<float> x(int(fs) * 60);
    for (qsizetype i = 0; i < x.size(); ++i)
        x[i] = float(20 * std::sin(0.37 * i) + 5 * std::cos(0.011 * i) + (i % 7));
    QCOMPARE(lowPass.Process(x), x);
    // With the upper stage left out, a band-pass must equal a high-pass at its lower edge, sample
    // for sample.
    if (type == AbstractFilter::BandPass)
        QCOMPARE(filter.Process(x), highPassOnly.Process(x));
}

void TestFilters::highOrdersKeepTheirPassBandGain_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("order");
    QTest::addColumn<float>("cutoff");
    QTest::addColumn<float>("fs");
    QTest::addColumn<double>("f");
    const int low = AbstractFilter::LowPass;
    const int high = AbstractFilter::HighPass;
    // Order 12 here gave NaN, order 4 a DC error of 1.6 %.
    QTest::newRow("low-pass order 4, 0.5 Hz of 2000 Hz") << low << 4 << 0.5f << 2000.0f << 0.0;
    // 0.5 Hz at 2000 Hz puts the poles very close to z = 1. Small rounding errors weigh most
    // there, and more sections add more of them.
    QTest::newRow("low-pass order 12, 0.5 Hz of 2000 Hz") << low << 12 << 0.5f << 2000.0f << 0.0;
    QTest::newRow("low-pass order 20, 0.5 Hz of 2000 Hz") << low << 20 << 0.5f << 2000.0f << 0.0;
    QTest::newRow("low-pass order 20, 40 Hz of 250 Hz") << low << 20 << 40.0f << 250.0f << 0.0;
    QTest::newRow("high-pass order 20, 0.5 Hz of 2000 Hz") << high << 20 << 0.5f << 2000.0f
                                                            << 500.0;
    // Measured at 124 Hz, just below half the rate of 125 Hz, as that is where this high-pass has
    // settled to its pass-band gain.
    QTest::newRow("high-pass order 12, 100 Hz of 250 Hz") << high << 12 << 100.0f << 250.0f
                                                           << 124.0;
}

void TestFilters::highOrdersKeepTheirPassBandGain()
{
    QFETCH(int, type);
    QFETCH(int, order);
    QFETCH(float, cutoff);
    QFETCH(float, fs);
    QFETCH(double, f);
    ButterworthFilter filter(AbstractFilter::FilterTypeEnum(type), order, fs, cutoff, cutoff);
    const double gain = measureGain(filter, fs, f, 60);
    // The gain has to be a finite number within 0.1 % of 1 at a frequency inside the pass band.
    QVERIFY2(std::isfinite(gain) && std::abs(gain - 1.0) < 1e-3,
             qPrintable(QString::number(gain, 'g', 8)));
}

void TestFilters::iirCoefficientForm()
{
    QList<float> b = {1, 0, 0};
    // The coefficients are divided by the first a value: 1/2 leaves a plain factor of 0.5, so 4,
    // -6 and 1 become 2, -3 and 0.5.
    QList<float> a = {2, 0, 0};
    IIRFilter half(&b, &a);
    // The constructor takes over the contents and leaves both lists empty, so a caller cannot
    // reuse them for a second filter.
    QVERIFY(b.isEmpty());
    QVERIFY(a.isEmpty());
    QCOMPARE(half.Process(QList<float>({4, -6, 1})), QList<float>({2, -3, 0.5f}));

    // Nothing to normalise by, or nothing to feed forward: no crash, the input passes.
    QList<float> noB;
    // The first a value is the divisor. With 0 the division is impossible, so the filter has to
    // fall back to passing its input.
    QList<float> zeroA = {0, 0, 0};
    IIRFilter empty(&noB, &zeroA);
    QCOMPARE(empty.Process(3.0f), 3.0f);

    // Sections of odd length ignore their last value; a gain scales the cascade.
    QList<QList<float>> sections = {{1, 0, 0, 1, 0, 0, 99}, {}};
    IIRFilter scaled(&sections, 0.5f);
    // Unlike the b and a lists, the list of sections still has both entries afterwards.
    QCOMPARE(sections.size(), 2);
    QCOMPARE(scaled.Process(QList<float>({2, 4})), QList<float>({1, 2}));
}

void TestFilters::savitzkyGolayIsARunningMean_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<bool>("rectify");
    QTest::addColumn<QList<float>>("in");
    QTest::addColumn<QList<float>>("out");
    // The magnitudes are 3, 3, 3 and 6, so the last output is (3 + 3 + 6) / 3 = 4. While the
    // window is filling, the sum is divided by the samples seen so far.
    QTest::newRow("rectified window 3") << 3 << true << QList<float>{-3, 3, -3, 6}
                                        << QList<float>{3, 3, 3, 4};
    // The third output is (-3 + 3 - 3) / 3 = -1 and the fourth (3 - 3 + 6) / 3 = 2, so the oldest
    // sample has left the window by then.
    QTest::newRow("plain window 3") << 3 << false << QList<float>{-3, 3, -3, 6}
                                    << QList<float>{-3, 0, -1, 2};
    QTest::newRow("window 1 passes") << 1 << false << QList<float>{-3, 3} << QList<float>{-3, 3};
    QTest::newRow("window 1 rectifies") << 1 << true << QList<float>{-3, 3} << QList<float>{3, 3};
    // A window of 0 must behave like 1 and not divide by zero.
    QTest::newRow("window 0 passes") << 0 << false << QList<float>{-2, 5} << QList<float>{-2, 5};
    // Five samples in a window of two overwrite the stored samples more than once; a sample that
    // was not removed from the sum would raise the later means.
    QTest::newRow("ring wraps") << 2 << false << QList<float>{1, 2, 3, 4, 5}
                                << QList<float>{1, 1.5f, 2.5f, 3.5f, 4.5f};
}

void TestFilters::savitzkyGolayIsARunningMean()
{
    QFETCH(int, window);
    QFETCH(bool, rectify);
    QFETCH(QList<float>, in);
    QFETCH(QList<float>, out);
    SavitzkyGolayFilter filter(window);
    filter.useAbs(rectify);
    QCOMPARE(filter.Process(in), out);
    // Reset has to clear the remembered samples but keep the window length and the rectifying, or
    // the second run would differ.
    filter.Reset();
    QCOMPARE(filter.Process(in), out);
}

void TestFilters::idealTapsAreComplementary()
{
    // A low-pass and a high-pass at the same edge add up to a unit impulse; so do a
    // band-pass and the band-stop over the same band.
    TapDesign design;
    // An even and an odd order: 10 gives 11 taps with one in the middle, 11 gives 12 taps without
    // a middle one.
    for (int order : {10, 11}) {
        const QList<float> low = design.design(AbstractFilter::LowPass, order, 30, 30);
        const QList<float> high = design.design(AbstractFilter::HighPass, order, 30, 30);
        QCOMPARE(low.size(), order + 1);
        for (int i = 0; i <= order; ++i) {
            // The taps must be mirror images around the centre, which gives all frequencies the
            // same delay.
            QVERIFY(std::abs(low[i] - low[order - i]) < 1e-7f);
            // For order 10 the impulse sits at tap 5. An odd order has no tap for it, so the sum
            // is checked only for the even one.
            const float impulse = 2 * i == order ? 1.0f : 0.0f;
            if (order % 2 == 0)
                QVERIFY2(std::abs(low[i] + high[i] - impulse) < 1e-6f, qPrintable(QString::number(i)));
        }
    }
    const QList<float> band = design.design(AbstractFilter::BandPass, 10, 8, 14);
    const QList<float> stop = design.design(AbstractFilter::BandStop, 10, 8, 14);
    // Band-pass and band-stop together let everything through, which leaves just the middle tap at
    // 1.
    for (int i = 0; i <= 10; ++i)
        QVERIFY(std::abs(band[i] + stop[i] - (i == 5 ? 1.0f : 0.0f)) < 1e-6f);
    // A negative order must also clear the taps of the design before it and not return them again.
    QCOMPARE(design.design(AbstractFilter::LowPass, -3, 8, 14).size(), 0);
}

void TestFilters::badRatesAndCutoffsPassTheSignal_data()
{
    // These kinds are decoded in the test and differ from the Kind enum; 7 stands for a
    // Butterworth filter with type number 7.
    QTest::addColumn<int>("kind");
    QTest::addColumn<float>("fs");
    QTest::addColumn<float>("cutoff");
    // NaN fails every comparison, so a range check written as "reject if too small" would let it
    // through; it needs rows of its own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float fs : {0.0f, -250.0f, nan}) {
        QTest::addRow("butterworth low-pass, rate %g", fs) << 0 << fs << 40.0f;
        QTest::addRow("butterworth high-pass, rate %g", fs) << 1 << fs << 2.0f;
        QTest::addRow("cascade, rate %g", fs) << 2 << fs << 2.0f;
        QTest::addRow("notch2, rate %g", fs) << 3 << fs << 50.0f;
        QTest::addRow("notch, rate %g", fs) << 4 << fs << 50.0f;
        QTest::addRow("fir sections, rate %g", fs) << 5 << fs << 2.0f;
    }
    QTest::newRow("butterworth low-pass at 0 Hz") << 0 << 250.0f << 0.0f;
    // A high-pass at or above half the rate has no band left to pass, yet the expected result is
    // the unchanged signal and not silence.
    QTest::newRow("butterworth high-pass at half the rate") << 1 << 100.0f << 50.0f;
    QTest::newRow("butterworth high-pass above half the rate") << 1 << 100.0f << 70.0f;
    // Below 0.01 Hz the cascade counts as switched off, in contrast with the 0.5 Hz cut-off that
    // the tests above use.
    QTest::newRow("cascade below 0.01 Hz") << 2 << 250.0f << 0.005f;
    QTest::newRow("cascade at half the rate") << 2 << 250.0f << 125.0f;
    QTest::newRow("cascade cut-off NaN") << 2 << 250.0f << nan;
    QTest::newRow("notch at 0 Hz") << 4 << 250.0f << 0.0f;
    QTest::newRow("butterworth type 7") << 7 << 250.0f << 40.0f;
}

void TestFilters::badRatesAndCutoffsPassTheSignal()
{
    QFETCH(int, kind);
    QFETCH(float, fs);
    QFETCH(float, cutoff);
    std::unique_ptr<AbstractFilter> filter;
    using F = AbstractFilter;
    const float c = cutoff;
    switch (kind) {
    case 0: filter = std::make_unique<ButterworthFilter>(F::LowPass, 4, fs, c, c); break;
    case 1: filter = std::make_unique<ButterworthFilter>(F::HighPass, 4, fs, c, c); break;
    case 2: filter = std::make_unique<CFIRFilter>(1, cutoff, 2, fs, 1); break;
    case 3: filter = std::make_unique<NotchFilter2>(fs, cutoff, 1.1f); break;
    case 4: filter = std::make_unique<NotchFilter>(fs, cutoff, 1.0f); break;
    case 5: filter = std::make_unique<FIRfilter>(F::HighPass, FIRfilter::Hann, 2, fs, c); break;
    case 7: filter = std::make_unique<ButterworthFilter>(F::FilterTypeEnum(7), 4, fs, c, c); break;
    }
    // The same recording serves for all the rates, because the filter should not alter it. Getting
    // the input back also shows that no NaN has entered the state.
    const QList<float> x = input(250);
    QCOMPARE(filter->Process(x), x);
}

TARVEX_TEST_MAIN(TestFilters)
#include "tst_filters.moc"
