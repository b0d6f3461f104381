/*
 * Follows pulse ranges from intervals to the screen. PulseRangeFile::blocks() groups the intervals
 * into blocks of just over a minute, write() stores one line per block in a side file and read()
 * brings the lines back. Experiment ties these together: it derives the path, writes the file on
 * request or when it is missing on a read, and announces each attempt with pulseRangeCalculated.
 * PulseRangeStatsViewer draws the samples as bars and rereads them after that signal. The tests
 * share one temporary folder, so each uses file names of its own.
 */
#include "support/TestMain.h"

#include "hrv/rr/PulseRangeFile.h"
#include "hrv/views/PulseRangeStatsViewer.h"
#include "support/HrvExperiment.h"
#include "support/WidgetGrab.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Returns an empty array both for an empty file and for one that cannot be opened, so a test that
// expects an empty file has to check separately that it exists.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the maximum first, as the lines of the side file do. The time keeps its default.
PulseRangeSample sample(int max, int min)
{
    PulseRangeSample s;
    s.max = max;
    s.min = min;
    return s;
}

// The same metrics go into ComputeLayout() and into the expected numbers, so the checks do not
// depend on the font's actual size.
const QFontMetrics& metrics()
{
    return HrvExperiment::viewMetrics();
}

} // namespace

// Pulse ranges per minute of intervals: the side file beside the record and the view of its
// blocks.
class TestPulseRange : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Only a lower-case ".edf" at the end of the record's name is dropped. ".bdf" and ".EDF" stay
    // part of the name, and a folder called "day.edf" is left alone.
    void sideFileIsNamedAfterTheExperimentFile_data()
    {
        QTest::addColumn<QString>("experimentFile");
        QTest::addColumn<QString>("sideFile");
        QTest::newRow("edf") << "/data/rec.edf.settings" << "/data/rec-bp.csv.settings";
        QTest::newRow("bdf") << "/data/rec.bdf.settings" << "/data/rec.bdf-bp.csv.settings";
        QTest::newRow("folder like a record")
            << "/data/day.edf/rec.edf.settings" << "/data/day.edf/rec-bp.csv.settings";
        QTest::newRow("upper case") << "/data/REC.EDF.settings" << "/data/REC.EDF-bp.csv.settings";
    }

    void sideFileIsNamedAfterTheExperimentFile()
    {
        QFETCH(QString, experimentFile);
        QFETCH(QString, sideFile);
        QCOMPARE(PulseRangeFile::pathFor(experimentFile), sideFile);
        // If both paths were the same, writing the ranges would overwrite the experiment file.
        QVERIFY(PulseRangeFile::pathFor(experimentFile) != experimentFile);
    }

    void blocksCloseAfterAMinute()
    {
        // 85 intervals of 700 ms make 59500 ms, so the 86th closes the first block at 60200. The
        // remaining 14 add 9800 ms and form a last, shorter block ending at 70000. The first
        // member of each pair is the time since the start, not the block's length. 60000 / 700 =
        // 85.7 is cut to 85.
        const auto blocks = PulseRangeFile::blocks(QList<int>(100, 700));
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks[0].first, 60200);
        QCOMPARE(blocks[1].first, 70000);
        QCOMPARE(blocks[0].second.max, 85);
        QCOMPARE(blocks[0].second.min, 85);
        // Artefacts count neither toward the block nor the elapsed time.
        QList<int> marked = QList<int>(50, 700) << -2000 << QList<int>(50, 700);
        const auto withArtefacts = PulseRangeFile::blocks(marked);
        QCOMPARE(withArtefacts.size(), 2);
        QCOMPARE(withArtefacts[1].first, 70000);
        QList<int> mixed{600, 1000};
        // The longest interval gives the minimum, 60000 / 1000 = 60, and the shortest the maximum,
        // 60000 / 600 = 100.
        QCOMPARE(PulseRangeFile::blocks(mixed).first().second.min, 60);
        QCOMPARE(PulseRangeFile::blocks(mixed).first().second.max, 100);
        QVERIFY(PulseRangeFile::blocks({}).isEmpty());
    }

    // A block closes only once its sum exceeds a minute: intervals of exactly 60000 ms take
    // the next interval in as well.
    void aBlockOfExactlyAMinuteTakesTheNextInterval_data()
    {
        QTest::addColumn<QList<int>>("intervals");
        QTest::addColumn<QList<int>>("ends");
        QTest::addColumn<QList<int>>("maxima");
        QTest::addColumn<QList<int>>("minima");
        // 75 intervals of 800 ms make exactly 60000, which does not close the block, so the 1000
        // ms interval joins it: the end is 61000 and the minimum 60. The 24 that follow add 19200
        // ms and end at 80200.
        QTest::newRow("then more") << (QList<int>(75, 800) << 1000 << QList<int>(24, 800))
                                   << QList<int>{61000, 80200} << QList<int>{75, 75}
                                   << QList<int>{60, 75};
        // Nothing follows the exact minute here, so the block ends with the data at 60000.
        QTest::newRow("at the end") << QList<int>(75, 800) << QList<int>{60000}
                                    << QList<int>{75} << QList<int>{75};
        // The artefact is skipped and the sum reaches 60000 after the 25 further intervals. The
        // 600 ms interval still joins, giving 60600 and a maximum of 100.
        QTest::newRow("after an artefact")
            << (QList<int>(50, 800) << -900 << QList<int>(25, 800) << 600)
            << QList<int>{60600} << QList<int>{100} << QList<int>{75};
    }
    void aBlockOfExactlyAMinuteTakesTheNextInterval()
    {
        QFETCH(QList<int>, intervals);
        QFETCH(QList<int>, ends);
        QFETCH(QList<int>, maxima);
        QFETCH(QList<int>, minima);
        QList<int> gotEnds;
        QList<int> gotMaxima;
        QList<int> gotMinima;
        for (const auto& [end, range] : PulseRangeFile::blocks(intervals)) {
            // The end time is narrowed to int so that the collected list can be compared with the
            // column.
            gotEnds << int(end);
            gotMaxima << range.max;
            gotMinima << range.min;
        }
        QCOMPARE(gotEnds, ends);
        QCOMPARE(gotMaxima, maxima);
        QCOMPARE(gotMinima, minima);
        // The written side file says the same in whole seconds.
        const QString path = dir.filePath(QString("minute-%1.csv").arg(QTest::currentDataTag()));
        QVERIFY(PulseRangeFile::write(path, intervals));
        QByteArray expected;
        // Integer division drops the rest of a second: 80200 ms is written as 80. A line reads
        // end, maximum, minimum and ends with CR LF.
        for (int i = 0; i < ends.size(); ++i)
            expected += QByteArray::number(ends[i] / 1000) + ';' + QByteArray::number(maxima[i])
                        + ';' + QByteArray::number(minima[i]) + "\r\n";
        QCOMPARE(contents(path), expected);
    }

    // The display unit must not reach the file: both rows expect the same content. The enum
    // travels as an int and is cast back in the test.
    void experimentWritesFromIntervalsInMilliseconds_data()
    {
        QTest::addColumn<int>("dimension");
        QTest::newRow("bpm") << int(SorvikaCommon::BPM);
        QTest::newRow("ms") << int(SorvikaCommon::MS);
    }

    void experimentWritesFromIntervalsInMilliseconds()
    {
        QFETCH(int, dimension);
        const QString record = dir.filePath(QString("minute%1.edf").arg(dimension));
        auto experiment = HrvExperiment::make(record, QList<int>(100, 700),
                                              SorvikaCommon::DimensionRR(dimension));
        const QString side = dir.filePath(QString("minute%1-bp.csv.settings").arg(dimension));
        QCOMPARE(experiment->pulseRangePath(), side);
        QSignalSpy calculated(experiment.get(), &Experiment::pulseRangeCalculated);
        experiment->writePulseRangeFile();
        QCOMPARE(calculated.size(), 1);
        // The ends 60200 and 70000 ms appear as 60 and 70 seconds.
        QCOMPARE(contents(side), QByteArray("60;85;85\r\n70;85;85\r\n"));
        const QList<PulseRangeSample> ranges = experiment->pulseRanges();
        QCOMPARE(ranges.size(), 2);
        QCOMPARE(ranges[1].max, 85);
        // The time in the first field of a line is not carried over into the sample.
        QVERIFY(ranges[1].time.isNull());
        // The record's experiment file is another file.
        QVERIFY(side != record + ".settings");
    }

    void missingFileIsWrittenOnRead()
    {
        auto experiment = HrvExperiment::make(dir.filePath("lazy.edf"), {800, 820, 790});
        // With the file gone, pulseRanges() has to write it first and then read it, which the
        // single signal below confirms.
        QFile::remove(experiment->pulseRangePath());
        QSignalSpy calculated(experiment.get(), &Experiment::pulseRangeCalculated);
        const QList<PulseRangeSample> ranges = experiment->pulseRanges();
        QCOMPARE(calculated.size(), 1);
        // The three intervals last 2410 ms together, so they form one unfinished block. 60000 /
        // 820 = 73.2 gives the minimum 73, and 60000 / 790 = 75.9 is cut to the maximum 75.
        QCOMPARE(ranges.size(), 1);
        QCOMPARE(ranges[0].min, 73);
        QCOMPARE(ranges[0].max, 75);
        // No R peaks: an empty file.
        auto empty = HrvExperiment::make(dir.filePath("nopeaks.edf"), {});
        QVERIFY(empty->pulseRanges().isEmpty());
        // contents() cannot tell a missing file from an empty one, so existence is checked by
        // itself.
        QVERIFY(QFile::exists(empty->pulseRangePath()));
        QVERIFY(contents(empty->pulseRangePath()).isEmpty());
    }

    void readerSkipsShortLines()
    {
        const QString path = dir.filePath("hand-bp.csv.settings");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Five lines, three samples. The blank line and the one with two fields are skipped. "x"
        // is no number and reads as 0. Empty fields are dropped before counting, so "90;;100;;60"
        // reads as 90, 100, 60.
        file.write("60;120;80\r\n\r\n70;110\r\n80;x;75\r\n90;;100;;60\r\n");
        file.close();
        const QList<PulseRangeSample> samples = PulseRangeFile::read(path);
        QCOMPARE(samples.size(), 3);
        QCOMPARE(samples[0].max, 120);
        QCOMPARE(samples[0].min, 80);
        QCOMPARE(samples[1].max, 0);
        QCOMPARE(samples[1].min, 75);
        QCOMPARE(samples[2].max, 100);
        QCOMPARE(samples[2].min, 60);
        QVERIFY(PulseRangeFile::read(dir.filePath("absent")).isEmpty());
    }

    void unwritableFileIsTriedAgain()
    {
        const QString folder = dir.filePath("locked");
        QVERIFY(QDir().mkpath(folder));
        auto experiment = HrvExperiment::make(folder + "/rec.edf", QList<int>(10, 800));
        const QString side = experiment->pulseRangePath();
        // A folder in the file's place cannot be opened as a file.
        QVERIFY(QDir().mkpath(side));
        QSignalSpy calculated(experiment.get(), &Experiment::pulseRangeCalculated);
        // Has to be registered before the call that warns. Qt Test also fails the test if the
        // announced message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Pulse ranges: cannot"));
        experiment->writePulseRangeFile();
        // The signal is sent even though writing failed, so a listener does not wait in vain.
        QCOMPARE(calculated.size(), 1);
        QVERIFY(QDir().rmdir(side));
        // The failure is not remembered: with the folder removed, the read finds no file and
        // writes it, which brings the second signal.
        QCOMPARE(experiment->pulseRanges().size(), 1);
        QCOMPARE(calculated.size(), 2);
    }

    void scaleBarsAndLabels_data()
    {
        QTest::addColumn<QList<PulseRangeSample>>("samples");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("scaleTop");
        QTest::addColumn<bool>("labelled");
        // Without samples the scale still reaches 70, so there is a grid to draw. Otherwise the
        // top is the highest maximum rounded up to a multiple of 10: 69 gives 70, 123 gives 130,
        // and 90 stays 90.
        QTest::newRow("none") << QList<PulseRangeSample>{} << 200 << 70 << false;
        QTest::newRow("low") << QList<PulseRangeSample>{sample(65, 50), sample(69, 60)} << 200
                             << 70 << true;
        QTest::newRow("high") << QList<PulseRangeSample>{sample(123, 80)} << 200 << 130 << true;
        // Sixty bars share 200 pixels, too narrow for numbers, so the labels are left out.
        QTest::newRow("many") << QList<PulseRangeSample>(60, sample(90, 70)) << 200 << 90
                              << false;
    }

    void scaleBarsAndLabels()
    {
        QFETCH(QList<PulseRangeSample>, samples);
        QFETCH(int, width);
        QFETCH(bool, labelled);
        const auto layout = PulseRangeStatsViewer::ComputeLayout(samples, QSize(width, 200), 32,
                                                                 metrics());
        QTEST(layout.scaleTop, "scaleTop");
        const int a = metrics().horizontalAdvance("XXX");
        QCOMPARE(layout.column, a + 2);
        // The bars get what is left of the height of 200 below the header of 32 and after one line
        // of text.
        const double h = 200 - 32 - metrics().height();
        QCOMPARE(layout.areaHeight, h);
        // Pixels per beat. Bars and labels share this factor, so a bar's top can be read off the
        // scale.
        const double k = h / layout.scaleTop;
        // Labels from 0 up to the top, at least a text height apart.
        QCOMPARE(layout.ticks.first().value, 0);
        QCOMPARE(layout.ticks.first().y, int(h));
        QVERIFY(layout.ticks.last().value <= layout.scaleTop);
        QVERIFY(layout.scaleStep * k >= metrics().height());
        QCOMPARE(layout.bars.size(), samples.size());
        QCOMPARE(layout.gridX.size(), samples.size());
        for (int i = 0; i < samples.size(); ++i) {
            QCOMPARE(layout.bars[i].labelled, labelled);
            QCOMPARE(layout.bars[i].maxRect.height(), samples[i].max * k);
            // Both bars of a block stand on the same base line. bottom() is the sum of two
            // doubles, hence the tolerance instead of an exact comparison.
            QVERIFY(qAbs(layout.bars[i].minRect.bottom() - h) < 1e-9);
            QCOMPARE(layout.bars[i].maxRect.left(), layout.column + 1 + i * layout.pitch);
        }
    }

    void toolTipListsEveryBlock()
    {
        QCOMPARE(PulseRangeStatsViewer::ToolTipFor({sample(120, 80), sample(110, 75)}),
                 QString("<table cellpadding=\"1\">"
                         "<tr><td style=\"text-align: right\">120</td><td>/</td><td>80</td></tr>"
                         "<tr><td style=\"text-align: right\">110</td><td>/</td><td>75</td></tr>"
                         "</table>"));
        // An empty text rather than an empty table, because Qt shows no tooltip for an empty
        // string.
        QVERIFY(PulseRangeStatsViewer::ToolTipFor({}).isEmpty());
    }

    void viewFollowsTheExperimentAndRecalcs()
    {
        auto experiment = HrvExperiment::make(dir.filePath("view.edf"), QList<int>(100, 700));
        QFile::remove(experiment->pulseRangePath());
        PulseRangeStatsViewer view;
        view.enableRecalcMenu();
        // Enabling the menu is not enough: without an experiment there is nothing to recalculate,
        // so no menu is made.
        QVERIFY(!view.createRecalcMenu());
        view.setData(experiment.get());
        // The side file was removed above, so setData() also shows that the view gets its samples
        // through the read that writes a missing file.
        QCOMPARE(view.samples().size(), 2);
        QVERIFY(view.toolTip().contains(">85<"));

        // Recalc writes the file anew from the current R peaks; the view rereads it once the
        // signal has been handled.
        experiment->setRPeaks(HrvExperiment::peaksOf(QList<int>(100, 600)));
        experiment->recalculate(SorvikaCommon::BPM);
        // The caller owns the menu it receives, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(view.createRecalcMenu());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QString("Recalc"));
        menu->actions().first()->trigger();
        // The view rereads only once the event loop runs, so this polls instead of comparing at
        // once. 60000 / 600 = 100 replaces the earlier 85.
        QTRY_COMPARE(view.samples().first().max, 100);

        view.resize(300, 200);
        const QImage image = WidgetGrab::render(view, "pulserange");
        QVERIFY(WidgetGrab::containsColor(image, image.rect(), PulseRangeStatsViewer::MinFill));
        // Detaching the experiment clears the samples and the tooltip together, so nothing of the
        // old record can still be shown.
        view.setData(nullptr);
        QVERIFY(view.samples().isEmpty());
        QVERIFY(view.toolTip().isEmpty());
    }
};

TARVEX_TEST_MAIN(TestPulseRange)
#include "tst_pulserange.moc"
