/*
 * Checks the calculations behind the spectral report without its dialog: settings, periods, EEG
 * indexes, heart rate and rhythm-table columns. Signals are generated into EDF files in one
 * temporary folder and read back through a reader lease, so the calculators see samples as the
 * program loads them. Where a result cannot be worked out by hand, the same samples go as JSON to
 * a numpy script and the answers are compared within a small tolerance; those tests are skipped
 * when python cannot answer. SpectralEegValues must be prepared before its artefacts or values are
 * asked for, and it keeps following the settings object it was given.
 */
#include "ExportFixture.h"
#include "SpectralSignals.h"
#include "support/PythonReference.h"
#include "support/SpectralReportReference.h"
#include "support/TestMain.h"

#include "core/settings/AbstractMetaDescription.h"
#include "core/settings/AbstractMetaDescriptor.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "viewer/report/RecordSpectralExportSettings.h"
#include "viewer/report/SpectralEegValues.h"
#include "viewer/report/SpectralPeriods.h"
#include "viewer/report/SpectralSideValues.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using Marks = QMap<qint64, QString>;

// The spectral report's numbers: its settings, the analysis periods, the EEG indexes
// against a numpy version of them, the cutting of artefacts, the heart rate from R peaks
// and the rhythm-table values with their fallbacks from the EEG.
class TestSpectralValues : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Numbers the settings files, so that each settings object of the run has a file of its own.
    int files = 0;

    // Gives defaults that no earlier test has touched, since nothing is loaded. With automatic
    // saving off, setters change memory only, and a test that wants a file must call save().
    std::unique_ptr<RecordSpectralExportSettings> newSettings()
    {
        auto settings = std::make_unique<RecordSpectralExportSettings>(
            dir.filePath(QString("settings%1.xml").arg(++files)));
        settings->setAutoSave(false);
        return settings;
    }

    // Goes through the program's own tables of rhythms and indexes by property name, so the helper
    // needs no change when an entry is added there.
    static void allOn(RecordSpectralExportSettings& settings)
    {
        for (const auto& rhythm : RecordSpectralExportSettings::Rhythms())
            settings.setProperty(rhythm.setting, true);
        for (const auto& index : RecordSpectralExportSettings::Indexes())
            settings.setProperty(index.setting, true);
    }

    // The folder is shared by the whole class, so names must differ between tests. A rhythm table
    // belongs to the record with the same base name, as table.zmd does to table.edf. A failed
    // write gives a null string.
    QString eegFile(const QString& name, const QStringList& channels, int rate, int seconds,
                    const std::function<double(int, double)>& value =
                        [](int c, double t) { return SpectralSignals::eeg(c, t); })
    {
        const QString path = dir.filePath(name);
        return ExportFixture::writeSignals(path, channels, rate, seconds, value) ? path
                                                                                 : QString();
    }

    static QJsonArray json(const QList<double>& values)
    {
        QJsonArray array;
        for (double v : values)
            array.append(v);
        return array;
    }

    // The tolerance is relative for large numbers and absolute below 1: 500 may differ by 0.00005,
    // while 0.01 may differ by 0.0000001. Without the floor of 1, rounding noise around zero would
    // fail. A NaN on either side compares false and so fails.
    static bool close(double actual, double expected)
    {
        return std::abs(actual - expected) <= 1e-7 * std::max(1.0, std::abs(expected));
    }

    // The script's answer; false with the reason when python cannot give one.
    static bool reference(const QString& script, const QJsonObject& input, QJsonArray& expected,
                          QString& reason)
    {
        QJsonValue output;
        if (!PythonReference::run(script, input, output, reason))
            return false;
        expected = output.toArray();
        return true;
    }

    // Qt Test macros return only from the function they stand in. After a mismatch here the caller
    // carries on, so callers must look at QTest::currentTestFailed() before using the values
    // further.
    static void compareEntries(const QList<double>& values, const QJsonArray& expected,
                               const QStringList& names = {})
    {
        QCOMPARE(expected.size(), values.size());
        // The message names the column when names are given and otherwise falls back to the
        // position, because a row can hold ninety values.
        for (int i = 0; i < values.size(); ++i)
            QVERIFY2(close(values[i], expected[i].toDouble()),
                     qPrintable(QString("%1: %2, numpy %3")
                                    .arg(names.value(i, QString::number(i)))
                                    .arg(values[i], 0, 'g', 15)
                                    .arg(expected[i].toDouble(), 0, 'g', 15)));
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Fixes the defaults that other tests and the dialog's tests build on, together with the order
    // in which rhythms and indexes are listed. That order also decides the order of the value
    // columns.
    void settingsStartWithTheUsualChoice()
    {
        auto settings = newSettings();
        // No file exists under this name yet, and reload() must still report success and leave the
        // defaults.
        QVERIFY(settings->reload());
        QCOMPARE(settings->enabledRhythms(), QStringList({"α", "β", "θ"}));
        QCOMPARE(settings->enabledIndexes(), QStringList({"PI", "%", "amp"}));
        QVERIFY(settings->getBetweenAnnotations());
        QCOMPARE(settings->getAnnotationIntervalGlueMs(), 100);
        QCOMPARE(settings->getDataWindowSeconds(), 60.0);
        QVERIFY(settings->getRemoveArtifacts());
        QVERIFY(!settings->getJoinChannels());
        QCOMPARE(settings->getDecimals(), 2);
        QVERIFY(settings->zmdIndexEntries().isEmpty());
        allOn(*settings);
        QCOMPARE(settings->enabledRhythms(), QStringList({"α", "β", "θ", "δ", "γ"}));
        QCOMPARE(settings->enabledIndexes(),
                 QStringList({"PI", "P", "SP", "%", "dom", "sum", "avg", "amp", "ampMax"}));
    }

    // Values out of range are pulled to the nearest limit rather than refused: the glue to 0 to
    // 1000 ms, the window to at least 0.1 s and the decimals to at most 5.
    void settingsClampAndComeBack()
    {
        auto settings = newSettings();
        settings->setAnnotationIntervalGlueMs(1500);
        QCOMPARE(settings->getAnnotationIntervalGlueMs(), 1000);
        settings->setAnnotationIntervalGlueMs(-5);
        QCOMPARE(settings->getAnnotationIntervalGlueMs(), 0);
        settings->setAnnotationIntervalGlueMs(15);
        QCOMPARE(settings->getAnnotationIntervalGlueMs(), 15);
        settings->setDataWindowSeconds(0.05);
        QCOMPARE(settings->getDataWindowSeconds(), 0.1);
        settings->setDecimals(7);
        QCOMPARE(settings->getDecimals(), 5);
        // -1 is a value in its own right, meaning no rounding, and must not be raised to 0.
        settings->setDecimals(-1);
        QCOMPARE(settings->getDecimals(), -1);
        // The entries are trimmed and empty ones dropped, so this text gives two. The text itself
        // is stored as typed, which the comparison after reloading relies on.
        settings->setZMDIndexes(" meditation ;; smr ");
        QCOMPARE(settings->zmdIndexEntries(), QStringList({"meditation", "smr"}));
        settings->setGamma(true);
        // Automatic saving is off, so this call is what makes the file the second object reads.
        QVERIFY(settings->save());

        RecordSpectralExportSettings again(settings->getFilepath());
        QVERIFY(again.reload());
        QCOMPARE(again.getAnnotationIntervalGlueMs(), 15);
        QCOMPARE(again.getDecimals(), -1);
        QVERIFY(again.getGamma());
        QCOMPARE(again.getZMDIndexes(), settings->getZMDIndexes());

        // The glue shows only between annotations, the window only without them.
        QMap<QString, QMap<QString, QString>> bounds;
        // Starts as true so that the final check also fails if the property is missing from the
        // descriptor.
        bool zmdShown = true;
        for (AbstractMetaDescription* d : again.metaDescriptor()->getProperties()) {
            bounds.insert(d->name, d->visibleBounds);
            if (d->name == "ZMDIndexes")
                zmdShown = d->visible;
        }
        // The extra parentheses keep the preprocessor from splitting the braced map at its commas
        // into more macro arguments.
        QCOMPARE(bounds["AnnotationIntervalGlueMs"],
                 (QMap<QString, QString>{{"BetweenAnnotations", "true"}}));
        QCOMPARE(bounds["DataWindowSeconds"],
                 (QMap<QString, QString>{{"BetweenAnnotations", "false"}}));
        QVERIFY(!zmdShown);
    }

    // Annotation times are in milliseconds and period ends in seconds. Each row gives the
    // annotations left after gluing and the ends of the periods cut at them.
    void annotationsGlueAndCutPeriods_data()
    {
        QTest::addColumn<Marks>("annotations");
        QTest::addColumn<int>("glue");
        QTest::addColumn<Marks>("glued");
        QTest::addColumn<QList<double>>("ends");
        const Marks abc{{1000, "A"}, {1050, "B"}, {5000, "C"}};
        // A and B are 50 ms apart, so B replaces A, and the first period ends at 1.05 s, not at 1
        // s.
        QTest::newRow("glue 100") << abc << 100 << Marks{{1050, "B"}, {5000, "C"}}
                                  << QList<double>{1.05, 5.0};
        // The limit is inclusive: a gap equal to the glue still joins, while the next row shows
        // that 40 ms does not.
        QTest::newRow("a gap of exactly the glue") << abc << 50
                                                   << Marks{{1050, "B"},
                                                                            {5000, "C"}}
                                                   << QList<double>{1.05, 5.0};
        QTest::newRow("glue 40") << abc << 40 << abc << QList<double>{1.0, 1.05, 5.0};
        // Gaps are measured between neighbours, not from the start of the group. 0 and 180 are
        // further apart than 100 ms, yet both steps are 90 ms, so the three become one at 180.
        QTest::newRow("chain collapses into its last")
            << Marks{{0, "a"}, {90, "b"}, {180, "c"}, {900, "d"}} << 100
            << Marks{{180, "c"}, {900, "d"}} << QList<double>{0.18, 0.9};
        // An annotation at the very start still ends a period, of zero length. Keeping it
        // preserves one period per annotation, so names and periods stay in step.
        QTest::newRow("annotation at 0") << Marks{{0, "Start"}, {3000, "End"}}
                                         << 100
                                         << Marks{{0, "Start"}, {3000, "End"}}
                                         << QList<double>{0.0, 3.0};
        QTest::newRow("none") << Marks{} << 100 << Marks{}
                              << QList<double>{};
    }
    // Runs both steps in the order the report needs, gluing first and cutting second. The cut gets
    // the expected glued map, so an error in gluing cannot hide one in cutting.
    void annotationsGlueAndCutPeriods()
    {
        QFETCH(Marks, annotations);
        QFETCH(int, glue);
        QFETCH(Marks, glued);
        QFETCH(QList<double>, ends);
        QCOMPARE(reduceAnnotations(annotations, glue), glued);
        const QList<ReportPeriod> periods = SpectralPeriods::betweenAnnotations(glued);
        QCOMPARE(periods.size(), ends.size());
        // Periods adjoin: the first starts at 0 and each later one starts where the previous
        // ended. The name is that of the annotation at the end of the period, not at its start.
        double start = 0;
        for (int i = 0; i < periods.size(); ++i) {
            QCOMPARE(periods[i].start, start);
            QCOMPARE(periods[i].end, ends[i]);
            QCOMPARE(periods[i].name, glued.values()[i]);
            start = ends[i];
        }
    }

    // The last window is shortened to the record's end, as in 120 to 130 s. When the length is a
    // whole multiple, as with 65 s, no empty window may follow, and a record without length has no
    // windows.
    void fixedWindowsCoverTheRecord_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("window");
        QTest::addColumn<QList<double>>("ends");
        QTest::newRow("130 by 60") << 130.0 << 60.0 << QList<double>{60, 120, 130};
        QTest::newRow("130 by 65") << 130.0 << 65.0 << QList<double>{65, 130};
        QTest::newRow("shorter than a window") << 30.0 << 60.0 << QList<double>{30};
        QTest::newRow("no length") << 0.0 << 60.0 << QList<double>{};
        // Adding 0.1 ten times in floating point gives slightly less than 1, which would leave
        // room for an eleventh sliver. Ten windows are expected, with bounds that are multiples of
        // the window, not running sums.
        QList<double> tenths;
        for (int k = 1; k <= 10; ++k)
            tenths.append(k * 0.1);
        QTest::newRow("tenths of a second") << 1.0 << 0.1 << tenths;
    }
    void fixedWindowsCoverTheRecord()
    {
        QFETCH(double, duration);
        QFETCH(double, window);
        QFETCH(QList<double>, ends);
        const QList<ReportPeriod> periods = SpectralPeriods::fixedWindows(duration, window);
        QCOMPARE(periods.size(), ends.size());
        for (int i = 0; i < periods.size(); ++i) {
            // The start is computed by multiplication for the same reason, so small errors do not
            // build up along the record.
            QCOMPARE(periods[i].start, i * window);
            QCOMPARE(periods[i].end, ends[i]);
            QVERIFY(periods[i].name.isEmpty());
        }
    }

    // 0 stands for a length not known yet, both in the running value and in a file. The steps give
    // 0, 12, 10 and 10, whereas a plain minimum would stay at 0.
    void recordLengthIsTheShortestFile()
    {
        double d = 0;
        for (double seconds : {0.0, 12.0, 10.0, 11.0})
            d = SpectralPeriods::mergeDuration(d, seconds);
        QCOMPARE(d, 10.0);
    }

    // Covers ties, which move away from zero for either sign, and input that is not a finite
    // number, which becomes 0 so that it cannot reach a cell.
    void digitsAndRounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("rounded");
        QTest::newRow("two decimals") << 12.3456 << 2 << 12.35;
        QTest::newRow("half away from zero") << -12.345 << 2 << -12.35;
        // Qt compares doubles with a relative tolerance of about 1e-12, here roughly 0.0001, so
        // the check can still tell .126 from .13.
        QTest::newRow("large keeps decimals") << 123456789.126 << 2 << 123456789.13;
        QTest::newRow("unrounded") << 12.3456 << -1 << 12.3456;
        QTest::newRow("whole") << 12.3456 << 0 << 12.0;
        QTest::newRow("half to whole") << 2.5 << 0 << 3.0;
        QTest::newRow("NaN") << std::nan("") << 2 << 0.0;
        // Infinity becomes 0 even when -1 asks for no rounding, so the finite check does not
        // depend on the decimals.
        QTest::newRow("infinity") << -HUGE_VAL << -1 << 0.0;
    }
    void digitsAndRounding()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, rounded);
        QCOMPARE(roundToDecimals(value, decimals), rounded);
        // Digits are removed wherever they stand, not just at the end. Joining channels relies on
        // this: O1 and O2 both become O and fall into one group.
        QCOMPARE(removeDigits("Fp1"), QString("Fp"));
        QCOMPARE(removeDigits("T10x2"), QString("Tx"));
    }

    // A key is made of channel or group, rhythm and index. A group keeps the place of its first
    // channel, and a channel name that occurs twice keeps both columns, so keys need not be
    // unique.
    void columnKeysFollowTheSettings_data()
    {
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<bool>("join");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("per channel") << QStringList{"O1", "O2"} << false
                                     << QStringList{"O1_α_%", "O2_α_%"};
        QTest::newRow("joined") << QStringList{"O1", "O2", "Fz"} << true
                                << QStringList{"O_α_%", "Fz_α_%"};
        QTest::newRow("a name twice") << QStringList{"O1", "O1"} << false
                                      << QStringList{"O1_α_%", "O1_α_%"};
    }
    // Starts from one rhythm and one index, which gives one key per channel or group, and then
    // widens the choice to see how the keys multiply and in which order.
    void columnKeysFollowTheSettings()
    {
        QFETCH(QStringList, channels);
        QFETCH(bool, join);
        QFETCH(QStringList, keys);
        auto settings = newSettings();
        settings->setBeta(false);
        settings->setTheta(false);
        settings->setPowerIndex(false);
        settings->setAmplitude(false);
        settings->setJoinChannels(join);
        QCOMPARE(SpectralEegValues::columnKeys(channels, *settings), keys);
        settings->setDelta(true);
        settings->setSum(true);
        settings->setAvg(true);
        const QStringList more = SpectralEegValues::columnKeys(channels, *settings);
        // Two rhythms with three indexes each make six keys where there was one. The indexes vary
        // fastest, then the rhythms, then the channels; values must be laid out in the same way.
        QCOMPARE(more.size(), keys.size() * 6);
        const QString key = keys[0].section('_', 0, 0);
        QCOMPARE(more.mid(0, 6), QStringList({key + "_α_%", key + "_α_sum", key + "_α_avg",
                                              key + "_δ_%", key + "_δ_sum", key + "_δ_avg"}));
    }

    // Every index of every band, per channel and joined, against numpy on the samples the
    // program read.
    void eegIndexesMatchNumpy()
    {
        // The two channels last 20 s and the period starts and ends inside them, so neither end is
        // cut by the record's limits.
        const QString path = eegFile("numpy.edf", {"O1", "O2"}, 250, 20);
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "test");
        QVERIFY(reader->open());
        auto settings = newSettings();
        allOn(*settings);
        // Cutting artefacts would remove samples that the script still counts, so it has to be off
        // for the two sides to see the same data.
        settings->setRemoveArtifacts(false);
        SpectralEegValues eeg(*settings, reader.get());
        eeg.prepare();
        // The artefact list has an entry for each channel even when cutting is off; the entries
        // are merely empty.
        QCOMPARE(eeg.artifacts().size(), 2);
        QVERIFY(eeg.artifacts()[0].isEmpty() && eeg.artifacts()[1].isEmpty());
        const ReportPeriod period{2.0, 11.3, "p"};
        const QList<double> values = eeg.periodValues(period, -1);
        // Two channels, five rhythms and nine indexes give 90 values, one for each column key.
        QCOMPARE(values.size(), 2 * 5 * 9);
        QCOMPARE(eeg.columnKeys().size(), values.size());

        // The period as samples: it starts at 250 * 2 = 500 and has 2825 - 500 = 2325 of them. A
        // difference of one sample here would shift the spectrum and fail the comparison.
        const qint64 first = qint64(250 * 2.0);
        const qint64 count = qint64(250 * 11.3 - 250 * 2.0);
        QJsonObject input;
        QJsonArray channels;
        // Samples are taken from the reader and not from the generating function, because storing
        // them in EDF rounds them to whole steps.
        for (int c = 0; c < 2; ++c)
            channels.append(json(reader->getChannelData(unsigned(c), first, count)));
        input["channels"] = channels;
        input["rate"] = 250;
        // Band limits and index codes come from the program's tables, so the script checks the
        // arithmetic and the order of values, not the limits themselves.
        QJsonArray bands;
        for (const auto& rhythm : RecordSpectralExportSettings::Rhythms())
            bands.append(QJsonArray{rhythm.low, rhythm.high});
        input["bands"] = bands;
        QJsonArray codes;
        for (const auto& index : RecordSpectralExportSettings::Indexes())
            codes.append(index.code);
        input["codes"] = codes;
        // The shared reference text comes first because it defines band_row, which the lines added
        // here call once per channel, chaining the rows in the program's order.
        const QString script = QString::fromUtf8(SpectralReportReference) + QStringLiteral(R"(
import json, sys
d = json.load(sys.stdin)
row = []
for x in d['channels']:
    row += band_row(x, float(d['rate']), d['bands'], d['codes'])
print(json.dumps(row))
)");
        QJsonArray expected;
        QString reason;
        if (!reference(script, input, expected, reason))
            QSKIP(qPrintable(reason));
        compareEntries(values, expected, eeg.columnKeys());
        // compareEntries() returns to this point even after a mismatch. Stopping here keeps wrong
        // single-channel values from being used as the basis for the joined ones.
        if (QTest::currentTestFailed())
            return;

        // Joined, O1 and O2 are one group: each value is the mean of the two.
        settings->setJoinChannels(true);
        // The calculator sees the changed setting without a new prepare(), so both results rest on
        // the same prepared state.
        const QList<double> joined = eeg.periodValues(period, -1);
        QCOMPARE(joined.size(), 5 * 9);
        // One channel fills 5 * 9 = 45 places, so values[45 + i] is the same rhythm and index for
        // the second channel.
        for (int i = 0; i < joined.size(); ++i)
            QVERIFY(close(joined[i], (values[i] + values[45 + i]) / 2));
        // Rounded, every value has its two decimals.
        const QList<double> rounded = eeg.periodValues(period, 2);
        QCOMPARE(rounded[3], roundToDecimals(joined[3], 2));
    }

    // The record ends at 10 s. A period running to 14 s must give the same values as one ending at
    // 10 s, and a period wholly beyond the end keeps its full row of columns, filled with zeros.
    void periodPastTheEndIsAnalysedOverItsSamples()
    {
        const QString path = eegFile("short.edf", {"O1"}, 100, 10);
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "test");
        QVERIFY(reader->open());
        auto settings = newSettings();
        settings->setRemoveArtifacts(false);
        SpectralEegValues eeg(*settings, reader.get());
        eeg.prepare();
        QCOMPARE(eeg.periodValues({6, 14, QString()}, -1), eeg.periodValues({6, 10, QString()}, -1));
        const QList<double> beyond = eeg.periodValues({12, 20, QString()}, -1);
        QCOMPARE(beyond, QList<double>(beyond.size(), 0.0));
    }

    // A burst at 100 s is found in its channel and cut from the period holding it only.
    void artefactIsCutFromItsPeriodOnly()
    {
        // A quiet channel, so that its one-second windows lie in the range of usual values.
        const auto burst = [](int c, double t) {
            // The scale lowers the signal everywhere, while the burst is added at full height for
            // 1.5 s, so it stands far above the rest of the channel.
            const double base = 0.35 * SpectralSignals::eeg(c, t);
            return t >= 99.5 && t < 101 ? base + 1500 * std::sin(2 * std::numbers::pi * 3 * t)
                                        : base;
        };
        const QString path = eegFile("burst.edf", {"O1"}, 100, 130, burst);
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "test");
        QVERIFY(reader->open());
        auto settings = newSettings();
        allOn(*settings);
        SpectralEegValues cut(*settings, reader.get());
        cut.prepare();
        // value(0) gives an empty list if there is no first channel, so that case ends in a failed
        // check and not in an access out of range.
        const QList<ReportPeriod> found = cut.artifacts().value(0);
        QVERIFY(!found.isEmpty());
        bool holds = false;
        // Detection works in windows, so the edges are allowed to lie up to a few seconds off the
        // burst; what matters is that nothing is found far from it and that some piece contains
        // 100 s.
        for (const ReportPeriod& p : found) {
            QVERIFY2(p.start > 95 && p.end < 105, qPrintable(QString("%1..%2").arg(p.start).arg(p.end)));
            holds = holds || (p.start <= 100 && p.end >= 100);
        }
        QVERIFY(holds);

        // The second calculator differs from the first in artefact removal alone and uses the same
        // reader, so a difference in values can only come from the cut.
        auto off = newSettings();
        allOn(*off);
        off->setRemoveArtifacts(false);
        SpectralEegValues whole(*off, reader.get());
        whole.prepare();
        // The periods are 0 to 60, 60 to 120 and 120 to 130 s, and the burst lies in the middle
        // one. The outer two must agree exactly with the uncut values.
        const QList<ReportPeriod> periods = SpectralPeriods::fixedWindows(130, 60);
        QCOMPARE(cut.periodValues(periods[0], -1), whole.periodValues(periods[0], -1));
        QVERIFY(cut.periodValues(periods[1], -1) != whole.periodValues(periods[1], -1));
        QCOMPARE(cut.periodValues(periods[2], -1), whole.periodValues(periods[2], -1));
    }

    // The rate is 60 divided by the interval between beats in seconds, using intervals with both
    // peaks inside the period. Intervals that are too short or too long are dropped, and without a
    // usable one the rate is 0.
    void heartRateFromPeaksInThePeriod_data()
    {
        QTest::addColumn<QList<double>>("peaks");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("rate");
        // Inside 10 to 12 s lie two intervals of 0.8 s, so 60 / 0.8 = 75. The peak at 14 s is
        // outside, and its gap of 2.4 s plays no part.
        QTest::newRow("two intervals") << QList<double>{10.0, 10.8, 11.6, 14.0} << 10.0 << 12.0
                                       << 75.0;
        // 0.3 s would mean 200 beats per minute; it is rejected and leaves nothing to average.
        QTest::newRow("too short an interval") << QList<double>{10.0, 10.3} << 10.0 << 12.0
                                               << 0.0;
        QTest::newRow("a peak at 0 starts nothing") << QList<double>{0.0, 0.8, 1.6} << 0.0 << 2.0
                                                    << 75.0;
        // The upper limit is exclusive: exactly 2 s is dropped, while the next row keeps 1.99 s
        // and gives about 30 beats per minute.
        QTest::newRow("a gap of 2 s is dropped") << QList<double>{1.0, 3.0} << 0.0 << 5.0
                                                 << 0.0;
        QTest::newRow("1.99 s counts") << QList<double>{1.0, 2.99} << 0.0 << 5.0 << 60 / 1.99;
        // The earlier pair, 0.8 s apart, lies before 4 s and must not count; the pair inside is
        // 0.5 s apart, giving 120.
        QTest::newRow("before the period") << QList<double>{1.0, 1.8, 5.0, 5.5} << 4.0 << 6.0
                                           << 120.0;
        QTest::newRow("no peaks") << QList<double>{} << 0.0 << 6.0 << 0.0;
    }
    void heartRateFromPeaksInThePeriod()
    {
        QFETCH(QList<double>, peaks);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, rate);
        QCOMPARE(SpectralSideValues::heartRate(peaks, {start, end, QString()}), rate);
    }

    // Peaks are stored in milliseconds and returned in seconds, with fractions kept: 1800.5
    // becomes 1.8005. The caller passes the record's path, and a record without peaks gives an
    // empty list, not an error.
    void rPeaksComeFromTheExperimentFile()
    {
        const QString record = dir.filePath("belt.edf");
        QVERIFY(ExportFixture::writeRPeaks(record, {1000, 1800.5, 1234567.25}));
        QCOMPARE(SpectralSideValues::readRPeaks(record),
                 QList<double>({1.0, 1.8005, 1234.56725}));
        QVERIFY(SpectralSideValues::readRPeaks(dir.filePath("nothing.edf")).isEmpty());
    }

    // An entry matches anywhere in a column name and without regard to case, so "MED" finds both
    // "meditation" and "Premedication", in table order.
    void chosenColumnsContainAnEntry()
    {
        auto settings = newSettings();
        const QStringList columns{"meditation", "concentration", "Premedication", "attention"};
        settings->setZMDIndexes("MED");
        // Entries alone choose nothing while the export of table values is off.
        QVERIFY(SpectralSideValues::chosenZmdColumns(*settings, columns).isEmpty());
        settings->setExportZMDValues(true);
        QCOMPARE(SpectralSideValues::chosenZmdColumns(*settings, columns),
                 QStringList({"meditation", "Premedication"}));
        // An empty list of entries chooses no column. This needs care with a search for parts of
        // names, since an empty text is contained in every name.
        settings->setZMDIndexes(QString());
        QVERIFY(SpectralSideValues::chosenZmdColumns(*settings, columns).isEmpty());
    }

    // Averages table rows inside a period, with times counted from the table's first row. A chosen
    // column that the table lacks still takes its place as 0, so values stay aligned with the
    // headers.
    void rhythmTableMeansPerPeriod()
    {
        const QString path = eegFile("table.edf", {"O1"}, 100, 10);
        QList<QStringList> rows;
        // Timestamps start at 7000 ms to show that they are offsets from the first row, not record
        // times. The numbers use a decimal comma, which must be read as 0.5, 1.5 and so on.
        for (int s = 0; s < 10; ++s)
            rows.append({QString::number(7000 + 1000 * s), "1", QString("%1,5").arg(s),
                         QString::number(s % 2)});
        QVERIFY(ExportFixture::writeTable(dir.filePath("table.zmd"),
                                          {"timestamp", "alpha_O1", "meditation", "flag"}, rows));
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "test");
        QVERIFY(reader->open());
        const QStringList chosen{"meditation", "missing", "flag"};
        // Rows at offsets 2, 3 and 4 s; the row at 5 s belongs to the next period.
        QCOMPARE(SpectralSideValues::zmdValues(reader.get(), {2, 5, QString()}, chosen, 2),
                 QList<double>({3.5, 0.0, 0.33}));
        QCOMPARE(SpectralSideValues::zmdValues(reader.get(), {5, 6, QString()}, chosen, -1),
                 QList<double>({5.5, 0.0, 1.0}));
        QCOMPARE(SpectralSideValues::zmdValues(reader.get(), {20, 30, QString()}, chosen, 2),
                 QList<double>({0.0, 0.0, 0.0}));
        // No chosen columns give an empty list, whereas a missing reader or a period without rows
        // gives one zero per chosen column.
        QVERIFY(SpectralSideValues::zmdValues(reader.get(), {0, 5, QString()}, {}, 2).isEmpty());
        QCOMPARE(SpectralSideValues::zmdValues(nullptr, {0, 5, QString()}, chosen, 2),
                 QList<double>({0.0, 0.0, 0.0}));
    }

    // Checks the share of a band in the spectrum for windows of 4 s moved by 0.2 s, averaged over
    // the channels and held between 0 and 100.
    void bandShareMatchesNumpy()
    {
        const QString path = eegFile("share.edf", {"T3", "C4", "O1"}, 250, 12);
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "test");
        QVERIFY(reader->open());
        const ReportPeriod period{1.0, 9.5, QString()};
        const ReportBand band("smr", 12.5, 15);
        // The record has no X9, and T3 is named twice. The script averages T3 and C4 once each, so
        // unknown names must be skipped and repeated ones must not weigh double.
        const QList<double> series =
            bandPercentSeries(reader.get(), period, band, {"T3", "C4", "X9", "T3"}, 4, 0.2, 0, 100);
        // Windows from 1 s (sample 250) while they start by sample 2375 - 1000.
        QCOMPARE(series.size(), (2375 - 1000 - 250) / 50 + 1);
        QJsonObject input;
        // The whole record, 12 s at 250 Hz, is sent, so the script can cut its windows by the same
        // absolute sample numbers. Channels 0 and 1 are T3 and C4.
        input["a"] = json(reader->getChannelData(0, 0, 3000));
        input["b"] = json(reader->getChannelData(1, 0, 3000));
        const QString script = QStringLiteral(R"(
import json, sys
import numpy as np
d = json.load(sys.stdin)
rate = 250.0; out = []
for first in range(250, 2375 - 1000 + 1, 50):
    shares = []
    for key in ('a', 'b'):
        x = np.array(d[key][first:first + 1000]); n = len(x); N = 1024
        A = 2 * np.abs(np.fft.fft(x, N)) / n; df = rate / N
        a = int(np.ceil(12.5 / df)); b = int(np.floor(15 / df))
        lo = min(int(0.5 / df), a); hi = max(int(60 / df), b)
        shares.append(min(max(100 * A[a:b + 1].sum() / A[lo:hi + 1].sum(), 0), 100))
    out.append(sum(shares) / len(shares))
print(json.dumps(out))
)");
        QJsonArray expected;
        QString reason;
        if (!reference(script, input, expected, reason))
            QSKIP(qPrintable(reason));
        compareEntries(series, expected);
        if (QTest::currentTestFailed())
            return;
        // Input that allows no windows gives an empty series: a step of 0 would never advance,
        // 0.001 s at 250 Hz is a quarter of a sample, and the last call has no reader.
        QVERIFY(bandPercentSeries(reader.get(), period, band, {}, 4, 0, 0, 100).isEmpty());
        QVERIFY(bandPercentSeries(reader.get(), period, band, {}, 0.001, 0.2, 0, 100).isEmpty());
        QVERIFY(bandPercentSeries(nullptr, period, band, {}, 4, 0.2, 0, 100).isEmpty());
    }

    // "smr" and "attention" that hold only zeros are measured on the EEG instead; a
    // column without rows in the period stays 0.
    void zeroIndexesFallBackToTheEeg()
    {
        // The first two channels feed the smr fallback and the other two the attention fallback,
        // so each is measured on channels where its rhythm is strong.
        const auto rhythms = [](int c, double t) {
            // T3, C3: SMR at 13.5 Hz; F3, Fp1: beta 16 Hz over theta 6 Hz.
            const QList<QPair<double, double>> parts =
                c < 2 ? QList<QPair<double, double>>{{13.5, 40}, {2, 10}}
                      : QList<QPair<double, double>>{{16, 30}, {6, 20}};
            return SpectralSignals::eeg(c, t, parts);
        };
        const QString path = eegFile("fallback.edf", {"T3", "C3", "F3", "Fp1"}, 250, 12, rhythms);
        QList<QStringList> rows;
        // The table does have rows throughout the period, but they hold zeros. That is the
        // condition for measuring on the EEG; having no rows is a different case, checked at the
        // end.
        for (int s = 0; s < 12; ++s)
            rows.append({QString::number(1000 * s), "0", "0", "0,0"});
        QVERIFY(ExportFixture::writeTable(dir.filePath("fallback.zmd"),
                                          {"timestamp", "smr", "attention", "meditation"}, rows));
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "test");
        QVERIFY(reader->open());
        const ReportPeriod period{0, 10, QString()};
        const QList<double> values = SpectralSideValues::zmdValues(
            reader.get(), period, {"smr", "attention", "meditation"}, -1);
        QCOMPARE(values.size(), 3);

        // The expected value is rebuilt from the band share tested above. T4 and C4 are not in
        // this record, so the mean rests on T3 and C3.
        const QList<double> smr = bandPercentSeries(reader.get(), period,
                                                    ReportBand("smr", 12.5, 15),
                                                    {"T3", "T4", "C3", "C4"}, 4, 0.2, 0, 100);
        double mean = 0;
        for (double v : smr)
            mean += v / smr.size();
        // The fallback is ten times the mean share: a mean of 5 percent would give 50.
        QVERIFY(close(values[0], 10 * mean));
        const QStringList frontal{"F3", "F4", "Fp1", "Fp2"};
        // Both series use the same period, window, step and channels, so entry j of one belongs to
        // the same stretch of time as entry j of the other.
        const QList<double> beta = bandPercentSeries(reader.get(), period,
                                                     ReportBand("a_beta1", 13, 20), frontal, 4,
                                                     0.2, 0, 100);
        const QList<double> theta = bandPercentSeries(reader.get(), period,
                                                      ReportBand("a_theta_f", 4, 8), frontal, 4,
                                                      0.2, 0, 100);
        double ratio = 0;
        // The ratio is formed and limited to 100 in each window before averaging. Averaging beta
        // and theta first would give another number and let single extreme windows through.
        for (int j = 0; j < beta.size(); ++j)
            ratio += std::clamp(100 * beta[j] / theta[j], 0.0, 100.0) / beta.size();
        // The first condition keeps the check from passing when both sides are 0, which would mean
        // that no fallback took place.
        QVERIFY(values[1] > 0 && close(values[1], ratio));
        // meditation is all zeros as well but has no replacement from the EEG, so it stays 0.
        QCOMPARE(values[2], 0.0);

        // No row in the period: nothing to replace.
        QCOMPARE(SpectralSideValues::zmdValues(reader.get(), {20, 30, QString()},
                                               {"smr", "attention"}, 2),
                 QList<double>({0.0, 0.0}));
    }
};

TARVEX_TEST_MAIN(TestSpectralValues)
#include "tst_spectralvalues.moc"
