/*
 * Holds the filter bank, which runs the filters of many channels together, against the same
 * filters run as separate objects. makeChannels builds both forms side by side, makeBank loads the
 * sections into a bank, and filterOneByOne produces the expected samples from the objects. The
 * tests then feed the bank whole blocks, uneven blocks per channel, infinite values and different
 * SIMD targets. Both sides carry running state, so each comparison starts from a fresh bank and
 * fresh filters.
 */
#include "support/SimdTargets.h"
#include "support/TestMain.h"

#include "signal/filters/CFIRFilter.h"
#include "signal/filters/FilterBank.h"
#include "signal/filters/NotchFilter2.h"

#include <QList>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using Filters = std::vector<std::unique_ptr<AbstractFilter>>;

// One channel's chain as filter objects, and the same sections for the bank.
struct Channel
{
    // Both members are filled by the same calls in the same order. That is what makes the results
    // comparable, so a filter must not be added to one of them alone.
    Filters filters;
    FilterBank::Chain sections;

    void cascade(int type, float cutoff, int order, float fs, int mirror)
    {
        auto f = std::make_unique<CFIRFilter>(type, cutoff, order, fs, mirror);
        // The sections have to be read before the next line moves the filter away and leaves f
        // null.
        f->appendSections(sections);
        filters.push_back(std::move(f));
    }
    void notch(float fs, float f0)
    {
        auto f = std::make_unique<NotchFilter2>(fs, f0, 1.1f);
        f->appendSections(sections);
        filters.push_back(std::move(f));
    }
};

// Stored as int in the test table and cast back when a row is fetched.
enum Chains { LiveEeg, Mixed };

// Chains as devices build them: the live EEG chain on every channel, or a device mixing
// ECG with notch harmonics, unfiltered axes, a high order and a disabled filter.
std::vector<Channel> makeChannels(Chains kind, int count, float fs)
{
    std::vector<Channel> channels(count);
    for (int c = 0; c < count; ++c) {
        Channel& ch = channels[c];
        // In the mixed set the roles repeat every five channels, so neighbours differ in the
        // number of sections. With 13 channels, roles 0 to 2 occur three times and roles 3 and 4
        // twice.
        const int role = kind == LiveEeg ? 0 : c % 5;
        switch (role) {
        case 0:
            // Two 2 Hz high-passes, two 40 Hz low-passes and a notch; on every channel of the live
            // set this gives the bank chains of equal length.
            ch.cascade(1, 2, 2, fs, 1);
            ch.cascade(1, 2, 2, fs, 1);
            ch.cascade(0, 40, 2, fs, 0);
            ch.cascade(0, 40, 2, fs, 0);
            ch.notch(fs, 50);
            break;
        case 1:
            ch.cascade(1, 0.5f, 2, fs, 1);
            ch.cascade(0, 30, 2, fs, 0);
            // Harmonics are added only below half the rate: at 500 Hz the loop gives 50, 100, 150
            // and 200, at 1000 Hz nine notches from 50 to 450. The chain length thus depends on
            // the rate.
            for (float f = 50; f < fs / 2; f += 50)
                ch.notch(fs, f);
            break;
        // Left without filters on purpose; the bank has to pass such a channel through between
        // filtered neighbours.
        case 2:
            break;
        case 3:
            ch.cascade(0, 20, 6, fs, 0);
            // A cut-off below 0.01 Hz turns this filter off, so it has to behave the same in the
            // bank and as an object.
            ch.cascade(1, 0.005f, 2, fs, 1);
            break;
        case 4:
            // Type 1 without mirroring acts as a low-pass, unlike the mirrored high-passes above.
            ch.cascade(1, 5, 2, fs, 0);
            break;
        }
    }
    return channels;
}

std::vector<QList<float>> makeSignal(int channels, int samples, float fs)
{
    // The fixed seed repeats the same noise on every run. The generator runs on from channel to
    // channel, so the channels get different noise.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    std::vector<QList<float>> data(channels, QList<float>(samples));
    for (int c = 0; c < channels; ++c) {
        for (int n = 0; n < samples; ++n) {
            // Time is computed in double, which keeps the phase of the sines accurate over the
            // whole length.
            const double t = n / double(fs);
            // The tone is 6 Hz plus the channel number, so swapped channels would show as a wrong
            // frequency. The mains tone, the offset of 200 and the 0.1 Hz drift give the notch and
            // the high-passes something to remove.
            data[c][n] = float(30 * std::sin(2 * M_PI * (6 + c) * t)
                               + 12 * std::sin(2 * M_PI * 50 * t) + 200
                               + 40 * std::sin(2 * M_PI * 0.1 * t))
                         + noise(random);
        }
    }
    return data;
}

FilterBank makeBank(const std::vector<Channel>& channels)
{
    std::vector<FilterBank::Chain> chains;
    // The position in this list becomes the channel number in the bank, so a channel without
    // sections still needs its empty chain.
    for (const Channel& ch : channels)
        chains.push_back(ch.sections);
    FilterBank bank;
    bank.configure(chains);
    return bank;
}

// Compares within 1e-6 of the signal's scale; the bank rounds exactly like the filter
// objects, so in practice the samples are identical.
void compareChannels(const std::vector<QList<float>>& got, const std::vector<QList<float>>& want)
{
    for (std::size_t c = 0; c < want.size(); ++c) {
        // The scale is the peak of the expected signal but at least 1, so a nearly silent channel
        // does not get a tolerance close to zero. A peak of 250, for example, allows 2.5e-4.
        float scale = 1;
        for (float v : want[c])
            scale = std::max(scale, std::abs(v));
        for (qsizetype i = 0; i < want[c].size(); ++i) {
            // Written as a negated <= so that a NaN fails too: all comparisons with NaN are false.
            // QFAIL leaves only this helper, which is why the tests call it as their last step.
            if (!(std::abs(got[c][i] - want[c][i]) <= 1e-6f * scale))
                QFAIL(qPrintable(QStringLiteral("channel %1 sample %2: bank %3, filters %4")
                                     .arg(c).arg(i).arg(got[c][i]).arg(want[c][i])));
        }
    }
}

std::vector<QList<float>> filterOneByOne(std::vector<Channel>& channels,
                                         std::vector<QList<float>> data)
{
    // The data comes in by value, so the caller's input stays as it was. The filters keep their
    // state afterwards, so a second call with the same channels would not start from silence. The
    // count of -1 means the whole list.
    for (std::size_t c = 0; c < channels.size(); ++c) {
        for (auto& filter : channels[c].filters)
            filter->Process(data[c], -1);
    }
    return data;
}

} // namespace

// The reference filters define what is right here; whether their own responses are right is the
// subject of the filter tests.
class TestFilterBank : public QObject
{
    Q_OBJECT
private slots:
    void matchesTheChannelFilters_data();
    void matchesTheChannelFilters();
    void channelsOfUnequalBlocksGoOneByOne();
    void aChannelWithoutSectionsPassesEverySample();
    void everySimdTargetGivesTheSameSamples();
    void resetStartsAfresh();
};

void TestFilterBank::matchesTheChannelFilters_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("channels");
    QTest::addColumn<float>("fs");
    QTest::addColumn<int>("block");
    // 750 samples in blocks of 12 leave a last block of 6, so a short remainder is covered as
    // well.
    QTest::newRow("EEG 8 ch 250 Hz, 12-sample blocks") << int(LiveEeg) << 8 << 250.0f << 12;
    QTest::newRow("EEG 64 ch 1000 Hz, 1 s blocks") << int(LiveEeg) << 64 << 1000.0f << 1000;
    QTest::newRow("EEG 1 ch, single samples") << int(LiveEeg) << 1 << 250.0f << 1;
    // 13 channels do not divide into groups of 4 or 8, and 37 samples fit no such group either;
    // 1500 samples end with a block of 20.
    QTest::newRow("mixed 13 ch 500 Hz, 37-sample blocks") << int(Mixed) << 13 << 500.0f << 37;
    QTest::newRow("mixed 5 ch 1000 Hz, 250-sample blocks") << int(Mixed) << 5 << 1000.0f << 250;
}

void TestFilterBank::matchesTheChannelFilters()
{
    QFETCH(int, kind);
    QFETCH(int, channels);
    QFETCH(float, fs);
    QFETCH(int, block);
    std::vector<Channel> reference = makeChannels(Chains(kind), channels, fs);
    FilterBank bank = makeBank(reference);
    QCOMPARE(bank.channelCount(), channels);
    QCOMPARE(bank.sectionCount(0), int(reference[0].sections.size()));

    const int samples = int(3 * fs);
    const std::vector<QList<float>> input = makeSignal(channels, samples, fs);
    const std::vector<QList<float>> want = filterOneByOne(reference, input);

    // A copy for the bank to overwrite. QList shares its data until data() is called for writing,
    // so the input stays intact.
    std::vector<QList<float>> got = input;
    std::vector<float*> pointers(channels);
    for (int start = 0; start < samples; start += block) {
        const int n = std::min(block, samples - start);
        // The bank filters in place through these pointers, so they have to be moved to the start
        // of every block.
        for (int c = 0; c < channels; ++c)
            pointers[c] = got[c].data() + start;
        bank.process(pointers.data(), n);
    }
    compareChannels(got, want);
}

void TestFilterBank::channelsOfUnequalBlocksGoOneByOne()
{
    const float fs = 250;
    std::vector<Channel> reference = makeChannels(Mixed, 6, fs);
    FilterBank bank = makeBank(reference);
    const std::vector<QList<float>> input = makeSignal(6, 600, fs);
    const std::vector<QList<float>> want = filterOneByOne(reference, input);

    // 100 samples together, then each channel on its own in two uneven pieces, then the
    // rest together again: every channel's stream stays continuous.
    std::vector<QList<float>> got = input;
    std::vector<float*> pointers(6);
    for (int c = 0; c < 6; ++c)
        pointers[c] = got[c].data();
    bank.process(pointers.data(), 100);
    for (int c = 0; c < 6; ++c) {
        // The pieces differ per channel but add up to 200: channel 0 takes 10 and 190, channel 5
        // takes 15 and 185. All the channels therefore stand at sample 300 before the bank handles
        // them together again.
        bank.processChannel(c, got[c].data() + 100, 10 + c);
        bank.processChannel(c, got[c].data() + 110 + c, 190 - c);
    }
    for (int c = 0; c < 6; ++c)
        pointers[c] = got[c].data() + 300;
    bank.process(pointers.data(), 300);
    compareChannels(got, want);
}

void TestFilterBank::aChannelWithoutSectionsPassesEverySample()
{
    const float fs = 250;
    std::vector<Channel> reference = makeChannels(Mixed, 5, fs);
    QVERIFY(reference[2].sections.empty());
    FilterBank bank = makeBank(reference);
    // Arithmetic would betray itself on these values: infinity times zero is NaN, and adding +0 to
    // -0 loses the sign. A channel without sections must be copied, not calculated.
    const float inf = std::numeric_limits<float>::infinity();
    QList<float> values = {1.5f, -0.0f, inf, 3.0f, -inf, 7.25f, 1e30f, -2.0f};
    std::vector<QList<float>> data = makeSignal(5, values.size(), fs);
    // Has to come before the pointers are collected, because the assignment gives the channel
    // another buffer.
    data[2] = values;
    std::vector<float*> pointers;
    for (QList<float>& channel : data)
        pointers.push_back(channel.data());
    bank.process(pointers.data(), int(values.size()));
    // Signs are removed on both sides, so this loop compares magnitudes; the sign of the negative
    // zero has its own check below.
    for (qsizetype i = 0; i < values.size(); ++i)
        QCOMPARE(std::signbit(data[2][i]) ? -data[2][i] : data[2][i],
                 std::signbit(values[i]) ? -values[i] : values[i]);
    QVERIFY(std::signbit(data[2][1]));
    // The others carry on unharmed.
    for (int c : {0, 1, 3, 4}) {
        for (float v : data[c])
            QVERIFY(std::isfinite(v));
    }
}

void TestFilterBank::everySimdTargetGivesTheSameSamples()
{
    const float fs = 500;
    std::vector<Channel> reference = makeChannels(Mixed, 21, fs);
    const std::vector<QList<float>> input = makeSignal(21, 700, fs);
    const std::vector<QList<float>> want = filterOneByOne(reference, input);
    int targets = 0;
    forEachSimdTarget([&](const QString& target) {
        // Built inside the callback, so each target starts with a bank that has no history and is
        // configured while that target is in force.
        FilterBank bank = makeBank(reference);
        std::vector<QList<float>> got = input;
        std::vector<float*> pointers;
        for (QList<float>& channel : got)
            pointers.push_back(channel.data());
        bank.process(pointers.data(), 700);
        // Compared with ==, without tolerance: the choice of instructions may change the speed but
        // not a single sample. QVERIFY2 returns from the callback only, so the next target is
        // still tried.
        for (std::size_t c = 0; c < got.size(); ++c)
            QVERIFY2(got[c] == want[c], qPrintable(target));
        ++targets;
    });
    // Without this check the test would pass even if the callback had not run at all.
    QVERIFY(targets >= 1);
}

void TestFilterBank::resetStartsAfresh()
{
    std::vector<Channel> reference = makeChannels(LiveEeg, 3, 250);
    FilterBank bank = makeBank(reference);
    const std::vector<QList<float>> input = makeSignal(3, 200, 250);
    std::vector<QList<float>> first = input;
    std::vector<float*> pointers;
    for (QList<float>& channel : first)
        pointers.push_back(channel.data());
    bank.process(pointers.data(), 200);
    // Without the reset, the second run would start with what the filters remember of the first
    // 200 samples, and its first values would differ.
    bank.reset();
    std::vector<QList<float>> second = input;
    // The pointers must now lead to the second copy; the first one holds the expected result and
    // has to stay as it is.
    for (int c = 0; c < 3; ++c)
        pointers[c] = second[c].data();
    bank.process(pointers.data(), 200);
    QCOMPARE(second, first);
}

TARVEX_TEST_MAIN(TestFilterBank)
#include "tst_filterbank.moc"
