/*
 * Checks how an Experiment keeps its data in the ".settings" file beside a record, by comparing
 * the raw text on disk with what a newly opened Experiment or readSummary reports. One synthetic
 * ECG is written before the tests, and most tests copy it under a name of their own, so that no
 * side file leaks from one into another. Where saving matters, the first Experiment is destroyed
 * before the file is read, because its destructor is part of what is tested.
 */
#include "support/TestMain.h"

#include "core/settings/SettingsNotices.h"
#include "files/offline/EDFDataProvider.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/experiment/RPeakText.h"
#include "support/EcgRecord.h"
#include "support/MessageBoxCatcher.h"
#include "support/SyntheticEcg.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// A file that cannot be opened gives an empty string, so a missing file and an empty one look the
// same to the caller.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the whole content. Writing an empty text returns 0 bytes and still counts as success,
// which the rows with empty content rely on.
bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(text.toUtf8()) >= 0;
}

// The parameters come in the opposite order to the elements: segments fills %2 and rrData fills
// %1. The two-argument arg() replaces both in one pass, so a "%2" inside the data would stay
// untouched. Nothing is escaped, so the texts must hold no markup characters.
QString experimentXml(const QString& segments, const QString& rrData = QString())
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<Experiment>\n<PatientName>S01</PatientName>"
                          "<PatientComment>rest</PatientComment><RRData>%1</RRData>"
                          "<SegmentsData>%2</SegmentsData>\n</Experiment>\n")
        .arg(rrData, segments);
}

} // namespace

// The experiment file beside a record: where it lies, what it stores, its segments, its
// summary, and that nothing it holds is lost to a damaged or foreign file, a record that
// does not open, or the precision of the R-peak times.
class TestExperimentFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The template that freshRecord copies; tests do not open it directly.
    QString record;

    // Loads the stored data first and then recalculates from it. With autosave left on, setters
    // write the side file at once, so a test that needs a certain file content must write it
    // before calling this.
    std::unique_ptr<Experiment> open(const QString& path, bool autosave = true)
    {
        auto experiment = std::make_unique<Experiment>(path, autosave);
        experiment->reload();
        experiment->recalculate(SorvikaCommon::MS);
        return experiment;
    }

    // Drops a side file left under the same name, so the experiment starts with nothing stored.
    // QFile::copy does not overwrite, so data rows that share a name go on using the first copy,
    // which has the same content.
    QString freshRecord(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path + ".settings");
        QFile::copy(record, path);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // unreadableFileIsSetAside expects more than 20 R peaks to be found in this signal, so a
        // shorter duration or a slower rhythm would break it.
        SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 75);
        options.duration = 20;
        record = dir.filePath("ecg.edf");
        QVERIFY(EcgRecord::write(record, {SyntheticEcg::make(options).samples}, 250));
    }

    void filePathFollowsTheRecord_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("recordName");
        QTest::newRow("edf") << "a.edf" << "a.edf";
        // Other records keep their suffix, and never name the experiment file itself.
        QTest::newRow("bdf") << "a.bdf" << "a.bdf";
        QTest::newRow("upper case") << "a.EDF" << "a.EDF";
    }
    // The suffix is added to the full name instead of replacing the old one, so a.edf and a.bdf in
    // one folder get separate files, a.edf.settings and a.bdf.settings. Neither record exists
    // here: the paths come from the name alone.
    void filePathFollowsTheRecord()
    {
        QFETCH(QString, name);
        QFETCH(QString, recordName);
        Experiment experiment(dir.filePath(name), false);
        QCOMPARE(experiment.getFilepath(), dir.filePath(name) + ".settings");
        QCOMPARE(experiment.recordPath(), dir.filePath(recordName));
    }

    void segmentsLoad_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("offsets");
        // The second "Segment 1:0" is dropped as a duplicate, -5 is raised to 0, the line without
        // a colon is skipped, and 300 is kept: five lines give three segments.
        QTest::newRow("duplicates, negatives, broken lines")
            << "Segment 1:0\nSegment 1:0\nBase:-5\nbroken\nTail:300"
            << QStringList{"Segment 1", "Base", "Tail"} << QList<int>{0, 0, 300};
        // An experiment has at least one segment after loading, so an empty list becomes "Segment
        // 1" at 0.
        QTest::newRow("empty") << "" << QStringList{"Segment 1"} << QList<int>{0};
        // A bad offset does not cost the segment: "A:x" keeps its name and starts at 0.
        QTest::newRow("offset no number") << "A:x\nB:12" << QStringList{"A", "B"}
                                          << QList<int>{0, 12};
        // A lone colon has an empty name and is dropped like a line without one, which leaves
        // nothing and brings in the default segment.
        QTest::newRow("nothing usable") << "broken\n:\n" << QStringList{"Segment 1"}
                                        << QList<int>{0};
    }
    void segmentsLoad()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, offsets);
        const QString path = freshRecord("segments.edf");
        // The side file has to be in place before open(), whose reload reads it.
        QVERIFY(writeText(path + ".settings", experimentXml(text)));
        auto experiment = open(path);
        QStringList gotNames;
        QList<int> gotOffsets;
        for (const ExperimentSegment& segment : experiment->segments()) {
            gotNames << segment.name;
            gotOffsets << segment.offset;
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotOffsets, offsets);
        // The index list has to stay as long as the segment list, after duplicates and broken
        // lines are gone.
        QCOMPARE(experiment->segmentIndices().size(), names.size());
    }

    // Walks one experiment through adding, moving and removing segments, with refused calls in
    // between, and then reads the result from disk. Each step depends on the segment count and the
    // current index left by the one before.
    void segmentsAreEditedAndSaved()
    {
        const QString path = freshRecord("edit.edf");
        auto experiment = open(path);
        experiment->saveData();
        QVERIFY(readText(path + ".settings").contains("<SegmentsData>Segment 1:0</SegmentsData>"));

        // Refused while "Segment 1" is the only segment. The two additions below return the count
        // they lead to, 2 and 3, and indices outside the list are refused without changing it.
        QVERIFY(!experiment->removeSegment(0));
        QCOMPARE(experiment->addSegment(), 2);
        QCOMPARE(experiment->addSegment(), 3);
        QVERIFY(!experiment->removeSegment(5));
        QVERIFY(!experiment->removeSegment(-1));
        experiment->setCurrentSegment(1);
        QSignalSpy offsetChanged(experiment.get(), &Experiment::changedSpectrumOffset);
        experiment->setSegmentOffset(40);
        QCOMPARE(offsetChanged.count(), 1);
        QCOMPARE(experiment->segmentStart(), 40);
        // An index past the end leaves no segment to edit: the start reads as 0 and the offset set
        // next is ignored, with no second signal. "Segment 1:0" in the final summary shows that
        // the 10 did not land on the first segment.
        experiment->setCurrentSegment(7);
        QCOMPARE(experiment->segmentStart(), 0);
        experiment->setSegmentOffset(10);
        QCOMPARE(offsetChanged.count(), 1);
        QVERIFY(experiment->removeSegment(2));
        // Closing comes before reading, so the summary shows what reached the disk. Of three
        // segments the last was removed, which leaves "Segment 1:0" and the moved "Segment 2:40".
        experiment.reset();

        const ExperimentSummary summary = Experiment::readSummary(path);
        QCOMPARE(summary.segmentLines, QStringList({"Segment 1:0", "Segment 2:40"}));
    }

    // Numbers clamp, autosave writes the whole file, and an unchanged value writes nothing.
    void propertiesAutosave()
    {
        const QString path = freshRecord("autosave.edf");
        auto experiment = open(path);
        QSignalSpy saved(experiment.get(), &NTSettings::saved);
        QSignalSpy hpf(experiment.get(), &Experiment::changedHPF);
        experiment->setHPF(250);
        QCOMPARE(experiment->getHPF(), 200.0f);
        QCOMPARE(saved.count(), 1);
        QVERIFY(readText(path + ".settings").contains("<HPF>200</HPF>"));
        // The value is clamped before it is compared with the current one: 250 becomes 200 again,
        // equals what is stored, and so causes neither a save nor a signal.
        experiment->setHPF(250);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(hpf.count(), 1);
        experiment->setHPF(0);
        // Channel numbers start at 1 here, so 0 is raised to 1.
        experiment->setChannelIndex(0);
        QCOMPARE(experiment->getChannelIndex(), 1);
        // The scale may be negative; its lower bound is -100.
        experiment->setScale(-500);
        QCOMPARE(experiment->getScale(), -100.0f);
    }

    // Network sync replaces the side file while the ECG page holds it open, as it lands a
    // correction made on another computer: the page's next save, its own flush of R peaks
    // and segments, and its closing never write back what it held before.
    void aSideFileReplacedWhileOpenIsNeverWrittenBack_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("the page closes") << "close";
        QTest::newRow("the page flushes its R peaks and segments") << "flush";
        QTest::newRow("the user edits the comment") << "edit";
        QTest::newRow("the user edits a filter") << "filter";
        QTest::newRow("the page is left alone") << "nothing";
    }

    // Every row replaces the file in the same way and then takes one of five paths chosen by
    // "then"; a value that matches no branch ends up as the filter edit. Each path checks the file
    // and, where the experiment is still alive, the state it holds.
    void aSideFileReplacedWhileOpenIsNeverWrittenBack()
    {
        QFETCH(QString, then);
        const QString path = freshRecord("replaced-" + then + ".edf");
        const QString side = path + ".settings";
        auto experiment = open(path);
        // Gives the page a state of its own that is already saved, so that "before" would show up
        // in the file if older data were written back.
        experiment->setPatientComment("before");
        QVERIFY(readText(side).contains("<PatientComment>before</PatientComment>"));

        // As sync lands it: written beside, given the source's older time, renamed over.
        const QString corrected = experimentXml("Segment 1:0", "812.5\n1620")
                                      .replace("<PatientComment>rest</PatientComment>",
                                               "<PatientComment>checked on A</PatientComment>");
        // The same times as the RRData in the corrected text; the page held other peaks, taken
        // from the record, until then.
        const QList<double> peaks{812.5, 1620};
        const QString part = dir.filePath(".sync-part");
        QVERIFY(writeText(part, corrected));
        QFile landed(part);
        // setFileTime works only on an open file, hence the open and close around it.
        QVERIFY(landed.open(QIODevice::ReadWrite));
        // One day back makes the new file older than the page's last save, so a check for a later
        // modification time would miss the replacement.
        QVERIFY(landed.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                   QFileDevice::FileModificationTime));
        landed.close();
        // QFile::rename refuses to overwrite an existing file, so the old one has to go first.
        QVERIFY(QFile::remove(side));
        QVERIFY(QFile::rename(part, side));

        // No event loop has run since the replacement, so the destructor has to notice it by
        // itself. The file must stay identical to the last character.
        if (then == "close") {
            experiment.reset();
            QCOMPARE(readText(side), corrected);
            return;
        }
        if (then == "nothing") {
            // The open page reads the file again as it is replaced, not at its next save.
            QTRY_COMPARE(experiment->getPatientComment(), QString("checked on A"));
            QCOMPARE(experiment->rPeaks(), peaks);
            experiment.reset();
            QVERIFY(readText(side).contains("<PatientComment>checked on A</PatientComment>"));
            QCOMPARE(open(path)->rPeaks(), peaks);
            return;
        }
        // saveData meets the newer file before any event is processed: it takes that content in
        // and leaves the text as it was, instead of storing the page's older peaks and segments.
        if (then == "flush") {
            experiment->saveData();
            QCOMPARE(readText(side), corrected);
            // The page now holds what the file holds.
            QCOMPARE(experiment->getPatientComment(), QString("checked on A"));
            QCOMPARE(experiment->rPeaks(), peaks);
            experiment.reset();
            QVERIFY(readText(side).contains("<PatientComment>checked on A</PatientComment>"));
            QCOMPARE(open(path)->rPeaks(), peaks);
            return;
        }
        // The one edit joins the newer file; nothing else of the page's older state does.
        if (then == "edit")
            experiment->setPatientComment("edited on B");
        else
            experiment->setHPF(3);
        // Read straight after the setter, so the setter has to merge and save by itself. In the
        // filter row the comment must be the one from the newer file, since only HPF was edited.
        const QString text = readText(side);
        QVERIFY2(text.contains(then == "edit" ? "<PatientComment>edited on B</PatientComment>"
                                              : "<PatientComment>checked on A</PatientComment>"),
                 qPrintable(text));
        QCOMPARE(experiment->rPeaks(), peaks);
        experiment.reset();
        QCOMPARE(open(path)->rPeaks(), peaks);
    }

    void readSummary_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");
        // The path of the side file and the path of its record lead to the same summary.
        QTest::newRow("experiment file") << "sum.edf.settings" << "S01"
                                         << QStringList{"A:0", "B:5"};
        QTest::newRow("record path") << "sum.edf" << "S01" << QStringList{"A:0", "B:5"};
        // The replacement is case-sensitive: the record file itself is read.
        QTest::newRow("upper-case record") << "sum.EDF" << "" << QStringList{""};
        // The file holds a valid experiment text, yet its suffix is neither the record's nor the
        // side file's, so nothing is read from it. The empty list differs from the single empty
        // line that a file without segments gives.
        QTest::newRow("other file") << "sum.txt" << "" << QStringList{};
        QTest::newRow("missing file") << "none.edf" << "" << QStringList{};
    }
    void readSummary()
    {
        QFETCH(QString, given);
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        // Lower-casing the tag, in both its opening and closing form, while still expecting "S01"
        // shows that element names are matched without regard to case.
        QVERIFY(writeText(dir.filePath("sum.edf.settings"),
                          experimentXml("A:0\nB:5").replace("PatientName>", "patientname>")));
        QVERIFY(writeText(dir.filePath("sum.EDF"), "not an experiment"));
        QVERIFY(writeText(dir.filePath("sum.txt"), experimentXml("A:0")));
        const ExperimentSummary summary = Experiment::readSummary(dir.filePath(given));
        QCOMPARE(summary.patientName, name);
        QCOMPARE(summary.patientComment, name.isEmpty() ? QString() : QString("rest"));
        QCOMPARE(summary.segmentLines, lines);
    }

    // The summary hands over the stored lines unparsed, so splitting an empty text leaves one
    // empty line. Loading the same file as an Experiment would give "Segment 1" instead.
    void emptySegmentListReadsAsOneEmptyLine()
    {
        QVERIFY(writeText(dir.filePath("blank.edf.settings"), experimentXml("")));
        QCOMPARE(Experiment::readSummary(dir.filePath("blank.edf")).segmentLines,
                 QStringList{""});
    }

    // The live belt page keeps the subject in an ExperimentBase while recording and saves
    // it beside the record, which then opens as an experiment.
    void baseSavedAsExperiment()
    {
        // The base starts with no path and without autosave, so the setters write nothing until
        // saveAsExperiment is called.
        const QString path = freshRecord("live.edf");
        ExperimentBase base(QString(), false);
        base.setPatientName("Rat 7");
        base.setPatientComment("after injection");
        base.setECGTemplate(HrvOptions::Rodent);
        // The base takes the path of the side file itself, while Experiment below takes the
        // record's path and adds the suffix.
        base.setFilepath(path + ".settings");
        QVERIFY(base.saveAsExperiment());
        const QString text = readText(path + ".settings");
        // The root element has to be Experiment and not the name of the base class, since a file
        // with a foreign root is set aside on opening and the subject's data would not be loaded.
        QVERIFY(text.contains("<Experiment>"));
        QVERIFY(!text.contains("ExperimentBase"));

        auto experiment = open(path);
        QCOMPARE(experiment->getPatientName(), QString("Rat 7"));
        QCOMPARE(experiment->getPatientComment(), QString("after injection"));
        QCOMPARE(experiment->getECGTemplate(), HrvOptions::Rodent);
        // No peaks were given to the base, so these were found in the record itself.
        QVERIFY(!experiment->rPeaks().isEmpty());
    }

    // A file that is not an experiment's is reported and kept aside whole; the record
    // gets a fresh experiment instead of reading whatever the file held.
    void unreadableFileIsSetAside_data()
    {
        QTest::addColumn<QString>("content");
        // Ninety characters end inside the closing PatientComment tag, before RRData begins, so
        // the XML is not well formed.
        QTest::newRow("damaged") << experimentXml("A:0", "800\n1600").left(90);
        // Well-formed XML with familiar elements under another root: neither its two times nor its
        // segment "X" may be taken over.
        QTest::newRow("foreign") << "<?xml version=\"1.0\"?><Other><RRData>100\n200</RRData>"
                                    "<SegmentsData>X:3</SegmentsData></Other>";
        QTest::newRow("empty") << "";
    }
    void unreadableFileIsSetAside()
    {
        QFETCH(QString, content);
        // The row's name goes into the file name, so each row has its own record and its own
        // ".bad" file.
        const QString path = freshRecord(QString("aside-%1.edf").arg(QTest::currentDataTag()));
        const QString file = path + ".settings";
        QFile::remove(file + ".bad");
        QVERIFY(writeText(file, content));
        // The notices are shared by the whole process. Emptying them first makes the count of one
        // below belong to this opening alone.
        SettingsNotices::Instance()->takePending();
        auto experiment = open(path);
        QCOMPARE(readText(file + ".bad"), content);
        const QStringList told = SettingsNotices::Instance()->takePending();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QFileInfo(file).fileName()), qPrintable(told[0]));
        QCOMPARE(experiment->segments().size(), 1);
        QCOMPARE(experiment->segments()[0].name, QString("Segment 1"));
        // The contents above hold at most two peak times, so more than 20 can only come from the
        // record.
        QVERIFY(experiment->rPeaks().size() > 20);
    }

    // A record that cannot be opened leaves the experiment inert, and its file, with R peaks
    // edited earlier, stays as it was.
    void experimentOfAMissingRecordKeepsItsFile()
    {
        const QString path = dir.filePath("moved-away.edf");
        const QString content = experimentXml("A:0\nB:2", "800\n1600\n2400\n3200");
        QVERIFY(writeText(path + ".settings", content));
        {
            auto experiment = open(path);
            QVERIFY(!experiment->dataProvider()->isValid());
            QVERIFY(experiment->rPeaks().isEmpty());
            QVERIFY(experiment->stats().isEmpty());
            // Neither this call nor the destructor at the end of the block may write, or the empty
            // peak list would replace the four stored times.
            experiment->saveData();
        }
        QCOMPARE(readText(path + ".settings"), content);
    }

    void recordWithoutChannelsWarns()
    {
        const QString path = dir.filePath("nochannels.edf");
        EdfFixtureSpec spec;
        spec.records = 3;
        spec.annotations = {{1.0, -1, "start"}};
        QVERIFY(EdfFixture::write(path, spec));
        // Has to exist before the Experiment, because the box appears during construction, before
        // reload.
        MessageBoxCatcher boxes;
        Experiment experiment(path, false);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QString("No channels!"));
        experiment.reload();
        QVERIFY(experiment.rPeaks().isEmpty());
    }

    // R-peak times read back exactly as they were set, also hours into a record where six
    // significant digits would put them on a 10 or 100 ms grid; older files read as before.
    void rPeakTimesKeepTheirPrecision()
    {
        const QString path = freshRecord("precise.edf");
        QList<double> peaks;
        // The last term makes the steps uneven: 804.85, 804.85 and 801.1 ms in turn. The fractions
        // reveal both a loss of digits and the way intervals become whole numbers.
        for (int k = 0; k < 200; ++k)
            peaks << 3600000.0 + 1000.4 + k * 803.6 + (k % 3) * 1.25;
        {
            auto experiment = open(path);
            experiment->setRPeaks(peaks);
            QCOMPARE(experiment->rPeaks(), peaks);
        }
        auto reopened = open(path);
        QCOMPARE(reopened->rPeaks(), peaks);
        reopened->recalculate(SorvikaCommon::MS);
        // Intervals are cut to whole milliseconds and not rounded: 804.85 gives 804. Interval k -
        // 1 lies between peaks k - 1 and k.
        for (int k = 1; k < peaks.size(); ++k)
            QCOMPARE(reopened->rawRR()[k - 1], int(peaks[k] - peaks[k - 1]));

        // Blank lines are skipped and exponents accepted, but a line that is no number stays in
        // the list as 0, so five lines give four values.
        QCOMPARE(RPeakText::parse("812.5\n\n1.23457e+06\nnonsense\n86400000"),
                 QList<double>({812.5, 1234570.0, 0.0, 86400000.0}));
        // Whole numbers get no decimal point, large values no exponent, and the last line no line
        // break.
        QCOMPARE(RPeakText::format({812.5, 1234567.75, 86399998.0}),
                 QString("812.5\n1234567.75\n86399998"));
    }

    void rPeakSecondsClampsItsIndex()
    {
        Experiment experiment(dir.filePath("none.edf"), false);
        QCOMPARE(experiment.rPeakSeconds(3), 0.0);
        // Times are set in milliseconds and read in seconds. With two peaks, -4 falls back to the
        // first, 0.5 s, and 9 to the last, 1.3 s; the empty list above gives 0.
        experiment.setRPeaks({500, 1300});
        QCOMPARE(experiment.rPeakSeconds(-4), 0.5);
        QCOMPARE(experiment.rPeakSeconds(1), 1.3);
        QCOMPARE(experiment.rPeakSeconds(9), 1.3);
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output has to be included below it.
TARVEX_TEST_MAIN(TestExperimentFile)
#include "tst_experimentfile.moc"
