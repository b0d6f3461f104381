/*
 * Checks user-defined indices from their JSON definition to the number they yield. A definition
 * becomes either a band-power index, which turns spectra into the percentage share of a frequency
 * band, or a formula index, which evaluates a script over a map of named results. The base decides
 * by data kind and signal quality whether the derived computation runs, and it keeps the last
 * result. In a full pass channel names are resolved first, band indices then fill the result map
 * under their own names, and formulas read that map last.
 */
#include "analysis/indices/CustomBCIAlgorithm.h"
#include "analysis/indices/CustomIndexFactory.h"
#include "analysis/indices/CustomMathAlgorithm.h"
#include "analysis/indices/CustomRhythmAlgorithm.h"
#include "analysis/indices/IndexConstants.h"
#include "analysis/rhythm/RhythmNormalizer.h"
#include "signal/values/StandardRhythmSample.h"
#include "support/PauseWatch.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

// User-defined indices: the base's dispatch and quality check, the band-power and
// formula kinds, their JSON definitions and the built-ins of an EEG device.
class UserIndicesTest : public QObject
{
    Q_OBJECT
private slots:
    void newIndexAcceptsNothing();
    void mismatchedKindResetsTheResult();
    // Qt Test calls the slot with the _data suffix first to fill a table and then runs its partner
    // once per row, so the two names have to stay in step.
    void qualityCheck_data();
    void qualityCheck();
    void qualityGatesTheDispatch();
    void settersAlwaysAnnounce();
    void jsonOfTheBaseIsValidAndOrdered();

    void channelSelection_data();
    void channelSelection();
    void bandShareCombination_data();
    void bandShareCombination();
    void rhythmDefinitions_data();
    void rhythmDefinitions();
    void rhythmDefinitionRoundTrip();

    void formulaEvaluation_data();
    void formulaEvaluation();
    void runawayFormulaIsInterrupted();
    void compiledFormulaEqualsTheWrittenText_data();
    void compiledFormulaEqualsTheWrittenText();
    void newResultNamesCompileAnew();
    void runawayAfterManyQuickEvaluationsIsInterrupted();
    void autoNormFeedsTheNormaliser();
    void parameterDescriptions_data();
    void parameterDescriptions();
    void formulaDefinitions();
    void formulaJsonIsExactAndRoundTrips();

    void builtInsOfAnEegDevice();
    void definitionLinesBecomeIndices();
};

namespace {

// Exposes the protected parts of the base.
class ProbeIndex : public CustomBCIAlgorithm
{
public:
    // The kind is set directly because it decides which process call the base lets through to the
    // overrides below.
    explicit ProbeIndex(CustomBCIAlgorithm_DataType kind = DataType_None) { m_dataType = kind; }
    using CustomBCIAlgorithm::isQualityGood;
    // Writes the selection straight into the base, so a test can pick channels without names or an
    // updateChannelInfo call.
    void setIndices(const QList<int>& indices) { channelIndices = indices; }
    // Each override returns its own constant: 11, 22 or 33 tells which path the base took, and 0
    // that it refused the call.
    double internalProcessData(QList<QList<float>>&) override { return 11; }
    double internalProcessRhythms(QList<StandardRhythmSample>&) override { return 22; }
    double internalProcessResults(QMap<QString, double>&) override { return 33; }
};

// Spectra of n bins at 1 Hz steps, each flat at the given level with extra power added
// to the bins 8..12.
QList<QList<float>> spectra(const QList<QPair<float, float>>& levelAndBoost)
{
    // A spectrum sums to 40 x level + 5 x boost, and its bins 8..12 to 5 x (level + boost). The
    // pair {1, 9} thus gives 50 of 85, a share of about 58.8 %. Expected shares further down rest
    // on these two sums, so changing the bin count or the boosted range changes them too.
    QList<QList<float>> result;
    for (const auto& [level, boost] : levelAndBoost) {
        QList<float> s(40, level);
        for (int k = 8; k <= 12; ++k)
            s[k] += boost;
        result.append(s);
    }
    return result;
}

QJsonObject parsed(const QString& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // A text that does not parse still returns an object, an empty one, so the warning is what
    // carries the cause into the log.
    if (error.error != QJsonParseError::NoError)
        qWarning("%s: %s", qPrintable(json), qPrintable(error.errorString()));
    return document.object();
}

QStringList keysInOrder(const QString& json)
{
    // The order has to be read from the text itself, since QJsonObject keeps its keys sorted and
    // not as they were written.
    QStringList keys;
    qsizetype at = 0;
    // Keys follow "{" or ", " and end with '":'.
    while ((at = json.indexOf(QLatin1Char('"'), at)) >= 0) {
        const qsizetype end = json.indexOf(QLatin1String("\":"), at + 1);
        if (end < 0)
            break;
        // The quote of the first key stands at place 1, right after the brace; that of a later key
        // follows a comma and a space.
        if (at == 1 || json.mid(at - 2, 2) == QLatin1String(", "))
            keys << json.mid(at + 1, end - at - 1);
        // Jumps over the value to the next comma, space and quote. A quote inside a text value has
        // a backslash before it in JSON, so a formula that contains a comma and a quoted word is
        // not taken for a key.
        at = json.indexOf(QLatin1String(", \""), end);
        if (at < 0)
            break;
        // Steps over the comma and the space, so that the next round starts on the quote itself.
        at += 2;
    }
    return keys;
}

} // namespace

using Kind = CustomBCIAlgorithm::CustomBCIAlgorithm_DataType;

void UserIndicesTest::newIndexAcceptsNothing()
{
    CustomBCIAlgorithm index;
    QCOMPARE(index.result(), 0.0);
    QVERIFY(index.visibleToControl());
    QCOMPARE(index.color(), QStringLiteral("#F00"));
    QCOMPARE(index.dataType(), CustomBCIAlgorithm::DataType_None);
    // The inputs hold data on purpose: the zeros below must come from the kind, which matches none
    // of the four calls, and not from empty input.
    QList<QList<float>> data{{1, 2, 3}};
    QList<StandardRhythmSample> rhythms(2);
    QMap<QString, double> results{{"a", 5}};
    QCOMPARE(index.processData(data, {}), 0.0);
    QCOMPARE(index.processSpectrumData(data, 1.0f, {}), 0.0);
    QCOMPARE(index.processRhythms(rhythms, {}), 0.0);
    QCOMPARE(index.processResults(results), 0.0);
    // A visible index writes no "hidden" member, so a fresh one has just its name and colour.
    QCOMPARE(index.toJsonString(), QStringLiteral("{\"name\":\"\", \"color\":\"#F00\"}"));
}

void UserIndicesTest::mismatchedKindResetsTheResult()
{
    CustomRhythmAlgorithm index(QStringLiteral("a"), QStringLiteral("#FFF"), 8, 12, QString(),
                                CustomRhythmAlgorithm::Calculate_Average);
    // The empty channel text selects every channel, but how many there are is known only after
    // this call; here it makes channel 0 the selection.
    index.updateChannelInfo({QStringLiteral("O1")});
    QList<QList<float>> s = spectra({{1, 9}});
    QVERIFY(index.processSpectrumData(s, 1.0f, {}) > 0);
    QVERIFY(index.result() > 0);
    QMap<QString, double> results{{"x", 1}};
    // A call of the wrong kind returns 0 and also clears the stored result, so the share computed
    // just before must not linger in result().
    QCOMPARE(index.processResults(results), 0.0);
    QCOMPARE(index.result(), 0.0);

    ProbeIndex data(CustomBCIAlgorithm::DataType_Data);
    ProbeIndex rhythms(CustomBCIAlgorithm::DataType_Rhythms);
    QList<QList<float>> block{{1}};
    QList<StandardRhythmSample> samples(1);
    QCOMPARE(data.processData(block, {}), 11.0);
    QCOMPARE(rhythms.processRhythms(samples, {}), 22.0);
    // The same inputs as above, each given to the other kind: the refusal depends on the kind of
    // the index and not on what the block contains.
    QCOMPARE(data.processRhythms(samples, {}), 0.0);
    QCOMPARE(rhythms.processData(block, {}), 0.0);
}

void UserIndicesTest::qualityCheck_data()
{
    QTest::addColumn<QList<int>>("quality");
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<bool>("good");
    QTest::addColumn<QList<int>>("goodChannels");
    // Channel 1 has quality 40 and falls out, channel 2 has 80 and stays, and 5 lies beyond the
    // quality list and is passed over. One good channel is enough for a true answer.
    QTest::newRow("one good, one bad, one out of range")
        << QList<int>{90, 40, 80} << QList<int>{1, 2, 5} << true << QList<int>{2};
    // The limit itself counts as bad. The empty list expected here also shows that the old content
    // of the output, -7, is cleared once channels are looked at.
    QTest::newRow("50 is not enough") << QList<int>{90, 50} << QList<int>{1} << false
                                      << QList<int>{};
    // Without quality values there is nothing to judge by, so the check passes and leaves the
    // output as it was. A caller must not read the output as a list of good channels in this case.
    QTest::newRow("no quality data") << QList<int>{} << QList<int>{0, 1} << true
                                     << QList<int>{-7};
    QTest::newRow("no selection") << QList<int>{10, 10} << QList<int>{} << true
                                  << QList<int>{-7};
    // Good channels come out in the order in which they were selected, not sorted by number.
    QTest::newRow("order of the selection") << QList<int>{60, 70, 80} << QList<int>{2, 0}
                                            << true << QList<int>{2, 0};
}

void UserIndicesTest::qualityCheck()
{
    QFETCH(QList<int>, quality);
    QFETCH(QList<int>, indices);
    QFETCH(bool, good);
    QFETCH(QList<int>, goodChannels);
    ProbeIndex index;
    index.setIndices(indices);
    QList<int> out{-7};   // untouched when the check does not look at channels
    QCOMPARE(index.isQualityGood(quality, &out), good);
    QCOMPARE(out, goodChannels);
}

void UserIndicesTest::qualityGatesTheDispatch()
{
    // Channels 0 and 1 selected; only channel 1 has a good signal.
    CustomRhythmAlgorithm index(QStringLiteral("a"), QStringLiteral("#FFF"), 8, 12,
                                QStringLiteral("0,1"), CustomRhythmAlgorithm::Calculate_Average);
    // Channel 0 alone would give 180 of 215, about 83.7 %, and channel 1 gives 30 of 65, about
    // 46.2 %. The shares lie far apart, so a bad channel that slipped into the average would be
    // noticed.
    QList<QList<float>> s = spectra({{1, 35}, {1, 5}});
    const double onlySecond = 30.0 * 100 / 65;   // band 5 x 6, total 40 + 25
    QVERIFY(std::abs(index.processSpectrumData(s, 1.0f, {20, 90}) - onlySecond) < 1e-9);
    // With both channels below the limit nothing is left to average, and the dispatch returns 0
    // without a computation.
    QCOMPARE(index.processSpectrumData(s, 1.0f, {20, 30}), 0.0);
    // An empty quality list switches the check off. Both channels then count and the average rises
    // to about 64.9 %.
    QVERIFY(index.processSpectrumData(s, 1.0f, {}) > onlySecond);

    ProbeIndex data(CustomBCIAlgorithm::DataType_Data);
    data.setIndices({0});
    QList<QList<float>> block{{1}};
    // Quality 10 stops the call before the override, while 51, just above the limit of 50, lets it
    // through.
    QCOMPARE(data.processData(block, {10}), 0.0);
    QCOMPARE(data.processData(block, {51}), 11.0);
    ProbeIndex results(CustomBCIAlgorithm::DataType_Results);
    results.setIndices({0});
    QMap<QString, double> map;
    QCOMPARE(results.processResults(map), 33.0);   // no quality check for results
}

void UserIndicesTest::settersAlwaysAnnounce()
{
    CustomBCIAlgorithm index;
    QSignalSpy spy(&index, &CustomBCIAlgorithm::propertyChanged);
    index.setName(QStringLiteral("n"));
    index.setName(QStringLiteral("n"));
    index.setColor(QStringLiteral("#F00"));
    index.setVisibleToControl(true);
    index.setMinMax(0, 10);
    // Five setter calls give four signals. Setting the same name twice announces it twice, and so
    // does giving colour and visibility the values they already have; setMinMax announces nothing.
    QCOMPARE(spy.size(), 4);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("name"));
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("color"));
    QCOMPARE(spy.at(3).at(0).toString(), QStringLiteral("visibleToControl"));
}

void UserIndicesTest::jsonOfTheBaseIsValidAndOrdered()
{
    // Quotes and a backslash in the name and a line break in the formula have to be escaped, or
    // the written text would no longer parse.
    CustomMathAlgorithm index(QStringLiteral("say \"hi\"\\"), QStringLiteral("#123"),
                              QStringLiteral("a + \"b\"\n"));
    index.setVisibleToControl(false);
    const QString json = index.toJsonString();
    QVERIFY2(json.startsWith(QStringLiteral(
                 "{\"name\":\"say \\\"hi\\\"\\\\\", \"color\":\"#123\", \"hidden\":true, ")),
             qPrintable(json));
    const QJsonObject object = parsed(json);
    QCOMPARE(object.value("name").toString(), QStringLiteral("say \"hi\"\\"));
    QCOMPARE(object.value("func").toString(), QStringLiteral("a + \"b\""));   // trimmed
    QCOMPARE(object.value("hidden").toBool(), true);
    // Members of the base come first and those of the formula kind follow. With automatic
    // normalisation off there is no "autoNorm" member, yet its parameters are written all the
    // same.
    QCOMPARE(keysInOrder(json),
             (QStringList{"name", "color", "hidden", "type", "func", "minLow", "maxLow", "nLow",
                          "minTop", "maxTop", "nTop", "smoothing"}));
}

void UserIndicesTest::channelSelection_data()
{
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("indices");
    // O1 is found by name at place 0, and 2 is no name here, so it counts as a place starting from
    // zero. The second O1 adds nothing, and X9 is neither a name nor a number and is dropped.
    QTest::newRow("names, number, duplicate, unknown")
        << QStringLiteral("O1, 2,O1,X9") << QStringList{"O1", "O2", "P3"} << QList<int>{0, 2};
    QTest::newRow("empty selects all") << QString() << QStringList{"a", "b", "c", "d"}
                                       << QList<int>{0, 1, 2, 3};
    // A number is not checked against the names, so a selection can point past the last channel.
    // Code that uses it has to cope with that, as the band shares do with channel 7 below.
    QTest::newRow("number out of range kept") << QStringLiteral("7") << QStringList{"a", "b"}
                                              << QList<int>{7};
    // The name o1 finds no match and is dropped without an error, which leaves O2 at place 1.
    QTest::newRow("names are case-sensitive") << QStringLiteral("o1,O2") << QStringList{"O1", "O2"}
                                              << QList<int>{1};
    QTest::newRow("empty parts dropped") << QStringLiteral(" , P3,, ") << QStringList{"O1", "P3"}
                                         << QList<int>{1};
}

void UserIndicesTest::channelSelection()
{
    QFETCH(QString, channels);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, indices);
    CustomRhythmAlgorithm index(QStringLiteral("a"), QStringLiteral("#FFF"), 1, 2, channels,
                                CustomRhythmAlgorithm::Calculate_Max);
    // Names turn into places only here, so this call has to come before the selection is read and
    // again when the channel list changes.
    index.updateChannelInfo(names);
    QCOMPARE(index.getChannelIndices(), indices);
}

void UserIndicesTest::bandShareCombination_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<double>("expected");
    // Shares: channel 0: 30 / 70 (level 1, boost 6), channel 1: 5 / 45 (boost 1),
    // channel 2: all zero (no share), channel 7: not in the spectra.
    const double s0 = 35.0 * 100 / 70;
    // Five bins of 1 + 1 make 10 of a total of 45, about 22.2 %.
    const double s1 = 10.0 * 100 / 45;
    // Channels 2 and 7 take no part in any of the three modes. Counted as zeros they would turn
    // the minimum into 0, and the average of about 36.1 % would be divided by four channels
    // instead of two.
    QTest::newRow("max") << int(CustomRhythmAlgorithm::Calculate_Max) << "0,1,2,7" << s0;
    QTest::newRow("min") << int(CustomRhythmAlgorithm::Calculate_Min) << "0,1,2,7" << s1;
    QTest::newRow("average") << int(CustomRhythmAlgorithm::Calculate_Average) << "0,1,2,7"
                             << (s0 + s1) / 2;
    // When no selected channel has a share, the result is 0 and not the start value of a minimum
    // or a division by zero.
    QTest::newRow("only a silent channel") << int(CustomRhythmAlgorithm::Calculate_Min) << "2"
                                           << 0.0;
    QTest::newRow("only a missing channel") << int(CustomRhythmAlgorithm::Calculate_Average)
                                            << "7" << 0.0;
    // 9 is none of the known modes. It is accepted and treated as the average, so a wrong number
    // does not show up as an error.
    QTest::newRow("unknown mode averages") << 9 << "0,1" << (s0 + s1) / 2;
}

void UserIndicesTest::bandShareCombination()
{
    QFETCH(int, mode);
    QFETCH(QString, channels);
    QFETCH(double, expected);
    // 40 bins at 1 Hz; band 8..12 Hz inclusive holds five bins.
    CustomRhythmAlgorithm index(QStringLiteral("a"), QStringLiteral("#FFF"), 8, 12, channels,
                                mode);
    QList<QList<float>> s = spectra({{1, 6}, {1, 1}, {0, 0}});
    s[2].fill(0);
    QVERIFY(std::abs(index.processSpectrumData(s, 1.0f, {}) - expected) < 1e-9);
}

void UserIndicesTest::rhythmDefinitions_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("visible");
    const int avg = CustomRhythmAlgorithm::Calculate_Average;
    const int min = CustomRhythmAlgorithm::Calculate_Min;
    const int max = CustomRhythmAlgorithm::Calculate_Max;
    // The placeholder %1 sits before the closing brace, so a row can add a member with its leading
    // comma or, with an empty text, nothing.
    const QString base = QStringLiteral(
        R"({"type":"Rhythm","name":"b","color":"#0F0","frequencyLow":12.5,"frequencyHigh":15%1})");
    QTest::newRow("plain") << base.arg("") << true << true << avg << true;
    QTest::newRow("type in lower case") << base.arg("").replace("Rhythm", "rhythm") << true
                                        << true << avg << true;
    // The mode is read regardless of case and in longer spellings too, such as minimum and
    // MAXIMAL.
    QTest::newRow("mode minimum") << base.arg(R"(,"mode":"minimum")") << true << true << min
                                  << true;
    QTest::newRow("mode MAXIMAL") << base.arg(R"(,"mode":"MAXIMAL")") << true << true << max
                                  << true;
    QTest::newRow("mode avg") << base.arg(R"(,"mode":"avg")") << true << true << avg << true;
    // A mode that is not a text does not spoil the definition; it falls back to the average.
    QTest::newRow("mode not a text") << base.arg(R"(,"mode":1)") << true << true << avg << true;
    // Whether an index is hidden follows from the presence of the member, not from its value.
    QTest::newRow("hidden false still hides") << base.arg(R"(,"hidden":false)") << true << true
                                              << avg << false;
    // Strict reading refuses a lower limit above the upper one. The last two columns are not
    // looked at in refused rows, since the test returns first.
    QTest::newRow("band upside down")
        << QStringLiteral(R"({"type":"Rhythm","name":"b","color":"#0F0","frequencyLow":15,)"
                          R"("frequencyHigh":12.5})") << true << false << avg << true;
    // Without strict reading the same limits pass, and name and colour may be missing as well.
    QTest::newRow("band upside down, not strict")
        << QStringLiteral(R"({"type":"Rhythm","frequencyLow":15,"frequencyHigh":12.5})")
        << false << true << avg << true;
    QTest::newRow("no colour") << QStringLiteral(R"({"type":"Rhythm","name":"b",)"
                                                 R"("frequencyLow":1,"frequencyHigh":2})")
                               << true << false << avg << true;
    QTest::newRow("name not a text") << QStringLiteral(R"({"type":"Rhythm","name":5,)"
                                                       R"("color":"#0F0","frequencyHigh":2})")
                                     << true << false << avg << true;
    // The type is what a reader goes by first: the other kind's definition is refused even though
    // the remaining members are complete.
    QTest::newRow("formula type") << base.arg("").replace("Rhythm", "Math") << true << false
                                  << avg << true;
    // The loose mode still needs an object with the right type, so an empty object, an array and a
    // broken text are refused there too.
    QTest::newRow("empty object") << QStringLiteral("{}") << false << false << avg << true;
    QTest::newRow("array") << QStringLiteral("[1,2]") << false << false << avg << true;
    QTest::newRow("broken") << QStringLiteral(R"({"type":"Rhythm",)") << false << false << avg
                            << true;
}

void UserIndicesTest::rhythmDefinitions()
{
    QFETCH(QString, json);
    QFETCH(bool, strict);
    QFETCH(bool, accepted);
    QFETCH(int, mode);
    QFETCH(bool, visible);
    const auto index = CustomRhythmAlgorithm::fromJson(json, strict);
    // A refused definition gives a null pointer, so the checks after this one need the early
    // return.
    QCOMPARE(bool(index), accepted);
    if (!index)
        return;
    QCOMPARE(int(index->getMode()), mode);
    QCOMPARE(index->visibleToControl(), visible);
    QCOMPARE(index->dataType(), CustomBCIAlgorithm::DataType_Spectrum);
}

void UserIndicesTest::rhythmDefinitionRoundTrip()
{
    const auto index = CustomRhythmAlgorithm::fromJson(
        QStringLiteral(R"({"type":"Rhythm","name":"low beta","color":"#00F","frequencyLow":0.1,)"
                       R"("frequencyHigh":15.3,"channels":" F3,F4 ","mode":"Min","hidden":1})"),
        true);
    QVERIFY(index);
    // Frequencies are kept in single precision.
    QCOMPARE(index->getFrequencyLow(), double(0.1f));
    QCOMPARE(index->getChannels(), QStringLiteral("F3,F4"));
    const QString json = index->toJsonString();
    // The frequencies are nevertheless written in their short form, 0.1 and 15.3. The blanks
    // around the channel list are gone, and "hidden" comes out as true although 1 was read.
    QCOMPARE(json, QStringLiteral("{\"name\":\"low beta\", \"color\":\"#00F\", \"hidden\":true, "
                                  "\"type\":\"Rhythm\", \"frequencyLow\":0.1, "
                                  "\"frequencyHigh\":15.3, \"channels\":\"F3,F4\", "
                                  "\"mode\":\"Min\"}"));
    const auto again = CustomRhythmAlgorithm::fromJson(json, true);
    QVERIFY(again);
    // Comparing the second text with the first proves that nothing is lost or added when a saved
    // definition is loaded and saved again.
    QCOMPARE(again->toJsonString(), json);
}

void UserIndicesTest::formulaEvaluation_data()
{
    QTest::addColumn<QString>("func");
    QTest::addColumn<QVariantMap>("results");
    QTest::addColumn<bool>("range");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("fails");
    // 25 is ten times smr1. The other result, smr, is the beginning of that name and must not be
    // put in its place.
    QTest::newRow("smr") << SmrFormula << QVariantMap{{"smr", 3.0}, {"smr1", 2.5}} << true
                         << 25.0 << false;
    QTest::newRow("names in any case") << QStringLiteral("10*SMR1") << QVariantMap{{"smr1", 2.5}}
                                       << false << 25.0 << false;
    // In JavaScript 5 / 0 is Infinity and no error, so the value ends at the upper limit of 100.
    QTest::newRow("attention, theta 0") << AttentionFormula
                                        << QVariantMap{{"a_beta1", 5.0}, {"a_theta_f", 0.0}}
                                        << true << 100.0 << false;
    // 0 / 0 is NaN, which no limit can confine. It becomes 0, and lastError stays empty.
    QTest::newRow("attention, both 0") << AttentionFormula
                                       << QVariantMap{{"a_beta1", 0.0}, {"a_theta_f", 0.0}}
                                       << true << 0.0 << false;
    QTest::newRow("attention") << AttentionFormula
                               << QVariantMap{{"a_beta1", 12.0}, {"a_theta_f", 30.0}} << true
                               << 40.0 << false;
    // 50 x 3 is 150; with the range set it is cut to 100, and the next row shows the full value
    // without a range.
    QTest::newRow("range confines") << QStringLiteral("x*3") << QVariantMap{{"x", 50.0}} << true
                                    << 100.0 << false;
    QTest::newRow("no range") << QStringLiteral("x*3") << QVariantMap{{"x", 50.0}} << false
                              << 150.0 << false;
    QTest::newRow("syntax error") << QStringLiteral("x*(") << QVariantMap{{"x", 1.0}} << true
                                  << 0.0 << true;
    QTest::newRow("undefined name") << QStringLiteral("x+y") << QVariantMap{{"x", 1.0}} << true
                                    << 0.0 << true;
    // A text that is no number gives 0 like a failure does, but the script itself ran, so no error
    // is recorded. Only lastError tells the two apart.
    QTest::newRow("not a number") << QStringLiteral("'abc'") << QVariantMap{} << false << 0.0
                                  << false;
    // A result named like a function must not break it.
    QTest::newRow("key inside Math.min") << QStringLiteral("Math.min(min, 7)")
                                         << QVariantMap{{"min", 3.0}} << true << 3.0 << false;
    // A negative value stays one operand after a minus sign.
    QTest::newRow("negative value") << QStringLiteral("10-d") << QVariantMap{{"d", -5.0}} << false
                                    << 15.0 << false;
    // The sum is 1 + 20. If smr were replaced inside smr1 as well, the second operand would be
    // spoilt.
    QTest::newRow("longer name first") << QStringLiteral("smr+smr1")
                                       << QVariantMap{{"smr", 1.0}, {"smr1", 20.0}} << false
                                       << 21.0 << false;
}

void UserIndicesTest::formulaEvaluation()
{
    QFETCH(QString, func);
    QFETCH(QVariantMap, results);
    QFETCH(bool, range);
    QFETCH(double, expected);
    QFETCH(bool, fails);
    CustomMathAlgorithm index(QStringLiteral("f"), QStringLiteral("#FFF"), func);
    // An index has no limits until they are set, so rows without a range see the raw value of the
    // formula.
    if (range)
        index.setMinMax(0, 100);
    QMap<QString, double> map;
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        map.insert(it.key(), it.value().toDouble());
    // Qt Test fails the slot when an announced message does not arrive, so this line also proves
    // that the failure is reported.
    if (fails)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Index \"f\"")));
    QCOMPARE(index.processResults(map), expected);
    QCOMPARE(index.result(), expected);
    QCOMPARE(!index.lastError().isEmpty(), fails);
}

void UserIndicesTest::runawayFormulaIsInterrupted()
{
    CustomMathAlgorithm index(QStringLiteral("loop"), QStringLiteral("#FFF"),
                              QStringLiteral("x; while (true) {}"));
    // Without a limit the endless loop would hold up the calling thread, since processResults
    // returns its value directly. 100 ms keep the test short.
    index.setEvaluationLimit(100);
    QMap<QString, double> results{{"x", 1}};
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("longer than 100 ms")));
    PauseWatch watch;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(index.processResults(results), 0.0);
    // The time is read before the watch is stopped, so that stopping it does not count as
    // evaluation time.
    const qint64 took = timer.elapsed();
    watch.stop();
    // Stopped at its limit, late by no more than this machine's load holds a thread up.
    QVERIFY2(took < 2 * 100 + 2 * watch.idleLongest(), qPrintable(QString::number(took)));
    QVERIFY(index.lastError().contains(QStringLiteral("100 ms")));

    // The engine is usable again afterwards.
    CustomMathAlgorithm plain(QStringLiteral("ok"), QStringLiteral("#FFF"), QStringLiteral("x+1"));
    // An interruption concerns the evaluation it stopped. If it stayed in force, this harmless
    // formula would fail as well instead of giving 1 + 1.
    QCOMPARE(plain.processResults(results), 2.0);
    // The same failure again is not written to the console a second time.
    QCOMPARE(index.processResults(results), 0.0);
    // Silence on the console does not mean success: lastError has to report the failure after each
    // failed run.
    QVERIFY(!index.lastError().isEmpty());
}

void UserIndicesTest::compiledFormulaEqualsTheWrittenText_data()
{
    QTest::addColumn<QString>("func");
    QTest::addColumn<QVariantMap>("results");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The value has nine significant digits and the factor brings them to the front, so a compiled
    // form that passes it on with another precision than the text gives a different result.
    QTest::newRow("six digits") << QStringLiteral("a*1000000")
                                << QVariantMap{{"a", 1.23456789}};
    QTest::newRow("tiny and huge") << QStringLiteral("a/b")
                                   << QVariantMap{{"a", 1.234567e-12}, {"b", 9.87654321e15}};
    // The sign matters twice here, after the minus and in the product. In the second round d is
    // positive, so both cases are covered.
    QTest::newRow("negative after minus") << QStringLiteral("10-d-d*d")
                                          << QVariantMap{{"d", -0.3333333}};
    // NaN has to reach the formula as such, so that isNaN answers true and the result is 7 in both
    // rounds.
    QTest::newRow("not a number") << QStringLiteral("isNaN(n) ? 7 : n")
                                  << QVariantMap{{"n", nan}};
    // In the first round the smaller of 100 and Infinity is 100. In the second the value is
    // -Infinity, which is not finite, so 0 is expected.
    QTest::newRow("infinite") << QStringLiteral("Math.min(100, i)") << QVariantMap{{"i", inf}};
    // The longer name smr1x is no result and has to stay undefined although it begins with smr1.
    // The sum is then 2 + 3 x 10 = 32, and -80 in the second round.
    QTest::newRow("names in any case, longer first")
        << QStringLiteral("typeof smr1x == 'undefined' ? SMR + Smr1 * 10 : 0")
        << QVariantMap{{"smr", 2.0}, {"smr1", 3.0}};
    // The value of a script is that of its last statement, here 4.5 x 2 + 1 = 10, so a compiled
    // form cannot simply treat the formula as one expression.
    QTest::newRow("statements") << QStringLiteral("var t = x * 2; t + 1")
                                << QVariantMap{{"x", 4.5}};
    QTest::newRow("syntax error") << QStringLiteral("x*(") << QVariantMap{{"x", 1.0}};
}

void UserIndicesTest::compiledFormulaEqualsTheWrittenText()
{
    QFETCH(QString, func);
    QFETCH(QVariantMap, results);
    QMap<QString, double> map;
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        map.insert(it.key(), it.value().toDouble());
    // The index is made outside the loop, because a new one in each round would have no compiled
    // form to reuse.
    CustomMathAlgorithm index(QStringLiteral("f"), QStringLiteral("#FFF"), func);
    QJSEngine engine;
    // The same formula twice with other values: the second call reuses the compiled form.
    for (double scale : {1.0, -2.5}) {
        QMap<QString, double> values = map;
        for (double& v : values)
            v *= scale;
        // The reference is the formula with the values written into its text, evaluated by an
        // engine of the test's own. It shares nothing with the compiled form but the substitution
        // rules.
        const QJSValue written = engine.evaluate(index.substitutedFormula(values));
        // The same rule the index follows: an error and a value that is not finite both count as
        // 0.
        double expected = written.isError() ? 0 : written.toNumber();
        if (!std::isfinite(expected))
            expected = 0;
        // A failure is written to the console once, not at every evaluation.
        if (written.isError() && scale == 1.0)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Index \"f\"")));
        QCOMPARE(index.processResults(values), expected);
    }
}

void UserIndicesTest::newResultNamesCompileAnew()
{
    CustomMathAlgorithm index(QStringLiteral("f"), QStringLiteral("#FFF"), QStringLiteral("x+y"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("y is not defined")));
    // With y missing from the results the name stays in the formula as it is, and the engine
    // reports it as undefined.
    QMap<QString, double> first{{"x", 1}};
    QCOMPARE(index.processResults(first), 0.0);
    QMap<QString, double> both{{"x", 1}, {"y", 2}};
    // A new name changes what has to be replaced, so the form compiled for x alone cannot be
    // reused. If it were, the call would fail again instead of giving 1 + 2.
    QCOMPARE(index.processResults(both), 3.0);
    // A success clears the error of the run before.
    QVERIFY(index.lastError().isEmpty());
    // A name that goes again leaves the formula without it.
    QMap<QString, double> other{{"x", 5}, {"z", 2}};
    // There are two names as in the call before, so comparing their number would not reveal the
    // change; the names themselves count. The message is expected once more because a success lies
    // between the two failures.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("y is not defined")));
    QCOMPARE(index.processResults(other), 0.0);
}

void UserIndicesTest::runawayAfterManyQuickEvaluationsIsInterrupted()
{
    CustomMathAlgorithm quick(QStringLiteral("q"), QStringLiteral("#FFF"), QStringLiteral("x*2"));
    QMap<QString, double> results{{"x", 1}};
    // Many short runs come first to show that the limit still takes hold after them and is not
    // used up or left switched off by evaluations that ended in time.
    for (int i = 0; i < 500; ++i)
        QCOMPARE(quick.processResults(results), 2.0);
    CustomMathAlgorithm runaway(QStringLiteral("r"), QStringLiteral("#FFF"),
                                QStringLiteral("x; for (;;) {}"));
    // The limit belongs to this index; the quick one keeps its own.
    runaway.setEvaluationLimit(300);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("longer than 300 ms")));
    PauseWatch watch;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runaway.processResults(results), 0.0);
    const qint64 took = timer.elapsed();
    watch.stop();
    QVERIFY2(took < 2 * 300 + 2 * watch.idleLongest(), qPrintable(QString::number(took)));
    // The index from before the interruption still gives its result, so neither its formula nor
    // its evaluation has suffered.
    QCOMPARE(quick.processResults(results), 2.0);
}

void UserIndicesTest::autoNormFeedsTheNormaliser()
{
    const auto index = CustomMathAlgorithm::fromJson(
        QStringLiteral(R"({"type":"Math","name":"n","color":"#FFF","func":"x","autoNorm":true,)"
                       R"("minLow":10,"maxLow":20,"nLow":5,"minTop":60,"maxTop":90,"nTop":8,)"
                       R"("smooth":3,"limitTo100":true})"),
        true);
    QVERIFY(index);
    QVERIFY(index->isAutoNorm());
    QVERIFY(index->getNormalizer());
    // The history holds 8 values, enough for nTop, the larger of the two counts 5 and 8.
    QCOMPARE(index->getNormalizer()->getHistorySize(), 8);
    // The start levels are the middles of the two ranges: (10 + 20) / 2 = 15 and (60 + 90) / 2 =
    // 75.
    QCOMPARE(index->getNormalizer()->getLow(), 15.0f);
    QCOMPARE(index->getNormalizer()->getTop(), 75.0f);

    // A second normaliser with the same settings serves as the reference. It has to get the same
    // values in the same order, since its answer depends on those seen before.
    RhythmNormalizer reference(15, 75, 10, 20, 5, 60, 90, 8, 8, 3, true);
    for (double x : {40.0, 70.0, 12.0, 95.0, 55.0, 60.0, 33.0, 80.0, 20.0, 65.0}) {
        QMap<QString, double> results{{"x", x}};
        // The value is narrowed to float for the reference, so both sides work with the same
        // rounding and can be compared exactly.
        QCOMPARE(index->processResults(results), double(reference.addValue(float(x), 0)));
    }

    // Without a normaliser, limitTo100 caps the result.
    const auto capped = CustomMathAlgorithm::fromJson(
        QStringLiteral(R"({"type":"Math","name":"c","color":"#FFF","func":"x*2",)"
                       R"("limitTo100":true,"autoNorm":false})"),
        true);
    QVERIFY(capped && !capped->getNormalizer());
    QMap<QString, double> results{{"x", 80}};
    // 80 x 2 is 160, cut to 100 although setMinMax was not called.
    QCOMPARE(capped->processResults(results), 100.0);
    // The history of a large nLow is capped at 100 values.
    const auto big = CustomMathAlgorithm::fromJson(
        QStringLiteral(R"({"type":"Math","name":"b","color":"#FFF","func":"x","autoNorm":true})"),
        true);
    // The definition names no counts, so the defaults apply, among them 1000 for nLow.
    QCOMPARE(big->getNormalizer()->getHistorySize(), 100);
}

void UserIndicesTest::parameterDescriptions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");
    QTest::newRow("value") << "nLow" << 1000.0;
    // The name itself begins with min. It has to be recognised as a whole before a prefix is split
    // off, or the question would be for the lowest value of an unknown Low.
    QTest::newRow("minLow value") << "minLow" << 0.0;
    QTest::newRow("maxTop value") << "maxTop" << 100.0;
    // The prefixes def, min, max and prec ask for the default, the bounds and the decimals of the
    // parameter named after them. So minminTop is the lowest value allowed for minTop.
    QTest::newRow("default") << "defnLow" << 1000.0;
    QTest::newRow("lowest") << "minminTop" << 1.0;
    QTest::newRow("highest") << "maxmaxTop" << 500.0;
    QTest::newRow("decimals") << "precsmoothing" << 0.0;
    QTest::newRow("smoothing") << "smoothing" << 10.0;
    QTest::newRow("max smoothing") << "maxsmoothing" << 1000.0;
    QTest::newRow("precision of minLow") << "precminLow" << 2.0;
    // In a definition "smooth" is read, but the parameter is called smoothing here. An unknown key
    // gives 0, which a caller cannot tell from a real 0 such as that of minLow.
    QTest::newRow("unknown") << "smooth" << 0.0;
    QTest::newRow("unknown prefix") << "xxnLow" << 0.0;
}

void UserIndicesTest::parameterDescriptions()
{
    QFETCH(QString, key);
    QFETCH(double, value);
    CustomMathAlgorithm index(QStringLiteral("p"), QStringLiteral("#FFF"), QStringLiteral("1"));
    QCOMPARE(index.parameterValue(key), value);
}

void UserIndicesTest::formulaDefinitions()
{
    // Strict reading refuses a formula index without a formula, even when name and colour are
    // there.
    QVERIFY(!CustomMathAlgorithm::fromJson(
        QStringLiteral(R"({"type":"Math","name":"a","color":"#FFF"})"), true));
    // Loose reading does without name and colour, but the type has to fit in either mode, as the
    // next check shows.
    QVERIFY(CustomMathAlgorithm::fromJson(QStringLiteral(R"({"type":"math","func":"1"})"), false));
    QVERIFY(!CustomMathAlgorithm::fromJson(QStringLiteral(R"({"type":"Rhythm","func":"1"})"),
                                           false));
    // "limitTo100" counts only as a JSON boolean; "hidden" by its presence alone.
    const auto index = CustomMathAlgorithm::fromJson(
        QStringLiteral(R"({"type":"Math","name":"a","color":"#FFF","func":"1",)"
                       R"("limitTo100":"true","hidden":null})"),
        true);
    QVERIFY(index);
    QVERIFY(!index->isLimitTo100());
    QVERIFY(!index->visibleToControl());
    QCOMPARE(index->dataType(), CustomBCIAlgorithm::DataType_Results);
}

void UserIndicesTest::formulaJsonIsExactAndRoundTrips()
{
    // The raw string around the formula needs a delimiter of its own, because the formula ends
    // with a bracket followed by a quote, which would close a plain raw string too early.
    const auto index = CustomMathAlgorithm::fromJson(
        QStringLiteral(R"({"type":"Math","name":"attention","color":"#811fe3",)"
                       R"x("func":"Math.min(100, 100*a_beta1/a_theta_f)","autoNorm":true,)x"
                       R"("minLow":1.5,"nTop":200,"smooth":4})"),
        true);
    QVERIFY(index);
    const QString json = index->toJsonString();
    // Parameters missing from the definition are written with their defaults, for instance 50 for
    // maxLow and 1000 for nLow, so a saved index does not depend on them later.
    QCOMPARE(json, QStringLiteral(
                       "{\"name\":\"attention\", \"color\":\"#811fe3\", \"type\":\"Math\", "
                       "\"func\":\"Math.min(100, 100*a_beta1/a_theta_f)\", \"autoNorm\":true, "
                       "\"minLow\":1.5, \"maxLow\":50, \"nLow\":1000, \"minTop\":50, "
                       "\"maxTop\":100, \"nTop\":200, \"smoothing\":4}"));
    QVERIFY(!parsed(json).isEmpty());
    // The window is written as "smoothing" and must survive being read back.
    const auto again = CustomMathAlgorithm::fromJson(json, true);
    QVERIFY(again);
    QCOMPARE(again->parameterValue(QStringLiteral("smoothing")), 4.0);
    QCOMPARE(again->toJsonString(), json);
}

void UserIndicesTest::builtInsOfAnEegDevice()
{
    QObject owner;
    // The indices become children of the owner, which deletes them when it goes out of scope; the
    // test must not delete them itself.
    const QList<CustomBCIAlgorithm*> indices = CustomIndexFactory::BuiltIns(&owner);
    QCOMPARE(indices.size(), 5);
    const QStringList names{"smr1", "a_beta1", "a_theta_f", "attention", "smr"};
    const QStringList colors{"#FFF", "#FFF", "#FFF", "#811fe3", "#d2810d"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(indices[i]->name(), names[i]);
        QCOMPARE(indices[i]->color(), colors[i]);
        // The first three are intermediate results that the formulas need. They stay hidden from
        // the user's choice, and the two formulas after them are offered.
        QCOMPARE(indices[i]->visibleToControl(), i >= 3);
        QCOMPARE(indices[i]->parent(), &owner);
    }
    auto* smrBand = qobject_cast<CustomRhythmAlgorithm*>(indices[0]);
    QVERIFY(smrBand);
    QCOMPARE(smrBand->getChannels(), QStringLiteral("T3,T4,C3,C4"));
    QCOMPARE(smrBand->getFrequencyLow(), 12.5);
    QCOMPARE(qobject_cast<CustomMathAlgorithm*>(indices[3])->getFunc(),
             QStringLiteral("Math.min(100, 100*a_beta1/a_theta_f)"));
    QCOMPARE(qobject_cast<CustomMathAlgorithm*>(indices[4])->getFunc(), QStringLiteral("10*smr1"));
    QCOMPARE(indices[4]->getMaximum(), 100.0);
    QCOMPARE(SmrColor, QColor(QStringLiteral("#d2810d")));

    // One block through the chain: band powers first, then the formulas on their results.
    const QStringList channels{"Fp1", "Fp2", "F3", "F4", "C3", "C4", "T3", "T4"};
    for (CustomBCIAlgorithm* index : indices)
        index->updateChannelInfo(channels);
    // The selection T3,T4,C3,C4 keeps its own order, so the places are 6, 7, 4, 5 and not sorted.
    QCOMPARE(smrBand->getChannelIndices(), (QList<int>{6, 7, 4, 5}));
    QList<QList<float>> s;
    for (int c = 0; c < channels.size(); ++c) {
        QList<float> spectrum(64, 1.0f);   // 0.5 Hz bins up to 31.5 Hz
        for (int k = 26; k <= 30; ++k)     // 13..15 Hz
            spectrum[k] = 3.0f;
        s.append(spectrum);
    }
    QMap<QString, double> results;
    // The band powers have to be complete before a formula runs, since a formula finds its
    // operands in the map under the names of the other indices.
    for (CustomBCIAlgorithm* index : indices) {
        if (index->dataType() == CustomBCIAlgorithm::DataType_Spectrum)
            results[index->name()] = index->processSpectrumData(s, 0.5f, {});
    }
    for (CustomBCIAlgorithm* index : indices) {
        // Each formula result goes into the map too, so the set of names grows between one formula
        // and the next.
        if (index->dataType() == CustomBCIAlgorithm::DataType_Results)
            results[index->name()] = index->processResults(results);
    }
    // Of 64 bins, 59 hold 1 and five hold 3, which makes 74. The band from 12.5 to 15 Hz covers
    // bins 25 to 30 with both ends included, that is 1 + 15 = 16, a share of about 21.6 %.
    const double total = 59 + 15;
    QVERIFY(std::abs(results["smr1"] - (1 + 15) * 100 / total) < 1e-4);   // 12.5 .. 15 Hz
    // Ten times the share is about 216, so this block also exercises the cap at 100.
    QVERIFY(std::abs(results["smr"] - std::min(100.0, 10 * results["smr1"])) < 1e-3);
    QVERIFY(std::abs(results["attention"]
                     - std::min(100.0, 100 * results["a_beta1"] / results["a_theta_f"]))
            < 1e-3);
}

void UserIndicesTest::definitionLinesBecomeIndices()
{
    QObject owner;
    const QString text = QStringLiteral(
        "\n  {\"type\":\"Math\",\"name\":\"m\",\"color\":\"#FFF\",\"func\":\"smr*2\"}  \r\n"
        "{\"type\":\"rhythm\",\"name\":\"lower\",\"color\":\"#FFF\",\"frequencyLow\":1,"
        "\"frequencyHigh\":2}\n"
        "\n"
        "{\"type\":\"Rhythm\",\"name\":\"r\",\"color\":\"#0F0\",\"frequencyLow\":1,"
        "\"frequencyHigh\":2,\"hidden\":false}\n"
        "{\"type\":\"Rhythm\",\"name\":\"\",\"color\":\"#0F0\",\"frequencyLow\":1,"
        "\"frequencyHigh\":2}\n"
        "not json at all\n"
        "{\"type\":\"Math\",\"name\":\"broken\"");
    const QList<CustomBCIAlgorithm*> indices = CustomIndexFactory::FromDefinitions(text, &owner);
    // Two definitions remain. Blank lines are skipped, and blanks and the carriage return around
    // the first one do no harm. The type in lower case is dropped here although fromJson takes it,
    // and so are the empty name, the line that is no JSON and the one that breaks off. One bad
    // line does not stop the lines after it.
    QCOMPARE(indices.size(), 2);
    QCOMPARE(indices[0]->name(), QStringLiteral("m"));
    QCOMPARE(indices[0]->dataType(), CustomBCIAlgorithm::DataType_Results);
    QCOMPARE(indices[1]->name(), QStringLiteral("r"));
    QVERIFY(!indices[1]->visibleToControl());
    QCOMPARE(indices[1]->parent(), &owner);
    // A single line is read strictly: the type alone, without name and colour, gives a null
    // pointer.
    QVERIFY(!CustomIndexFactory::FromLine(QStringLiteral("{\"type\":\"Rhythm\"}"), &owner));
}

TARVEX_TEST_MAIN(UserIndicesTest)
#include "tst_userindices.moc"
