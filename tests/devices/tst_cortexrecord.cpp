/*
 * Runs an acquisition core on synthetic sine blocks and a hand-driven clock, then checks what it
 * signals and what it leaves on disk. A typical test builds a core with makeCore(), starts a
 * record in a temporary folder, pushes data with feedSecond(), stops, and reads the files back
 * through the readers or as plain text. The folder, the clock and the sample counter are shared
 * members that init() renews before a test runs. Data and clock advance together, so durations,
 * row times and start times can be compared exactly. Settings, header receivers and file switches
 * are put in place before startRecord(), as its files are opened there.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "CortexFixture.h"
#include "core/text/TextHelper.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "files/tdf/TextDataFile.h"
#include "support/TestMain.h"

using namespace CortexFixture;

// Records of the acquisition core: which files a record opens and in which order they
// are reported, the event log with its queue of early items, pauses, annotations, the
// header the receivers complete, extra files, and blocks written only while not paused.
class TestCortexRecord : public QObject
{
    Q_OBJECT

    static constexpr float Rate = 250;
    // Replacing or destroying the QTemporaryDir removes the folder with its contents, so one test
    // never sees another's files.
    std::unique_ptr<QTemporaryDir> dir;
    // The time the core sees, in milliseconds. It stands still unless feedSecond() or a test moves
    // it.
    qint64 clockMs = 0;
    // Samples per channel generated since init(), handed to sines() with each block. It also
    // counts blocks fed during a pause, so it is not the length of a record.
    qint64 fed = 0;

    // The clock lambda reads clockMs at the moment of the call, so a change to the member reaches
    // the core without setting the clock again. It captures this, so the core must not outlive the
    // test object.
    std::unique_ptr<OpenCore> makeCore()
    {
        auto core = std::make_unique<OpenCore>();
        core->setClock([this] { return clockMs; });
        core->createDevice(QList<QString>{"O1", "O2"}, Rate);
        return core;
    }

    QString path(const QString& name) const { return dir->filePath(name); }

    // One second of a sine, 100 ms per block and on the clock.
    void feedSecond(CortexCore& core)
    {
        // Ten blocks of 25 samples make 250, exactly one second at Rate. The clock moves after the
        // block is added, so the last block is taken in at clockMs - 100 as seen after the return.
        for (int b = 0; b < 10; ++b) {
            core.addDataChannelWise(sines(2, 25, Rate, 10, 80, fed));
            fed += 25;
            clockMs += 100;
        }
    }

    // Splits a log into lines of tab-separated fields. Empty lines are skipped but empty fields
    // are kept, so an item without a value still has its third field. A file that cannot be opened
    // gives an empty list.
    static QList<QStringList> logLines(const QString& file)
    {
        QFile log(file);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QList<QStringList> lines;
        const QString text = QString::fromUtf8(log.readAll());
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines.append(line.split(u'\t'));
        return lines;
    }

    // Takes the second field, the item's name. value(1) yields an empty string for a shorter line
    // where an index would assert.
    static QStringList keys(const QList<QStringList>& lines)
    {
        QStringList result;
        for (const QStringList& line : lines)
            result.append(line.value(1));
        return result;
    }

    // Returns one marker text when the file cannot be opened, so that a comparison fails visibly
    // and does not mistake it for a file without annotations.
    static QStringList annotations(const QString& file)
    {
        EDFReader reader(file);
        if (!reader.open())
            return {QStringLiteral("unreadable")};
        return reader.getAnnotations().values();
    }

private slots:
    // Qt Test calls this before each test function, and again for each data row.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        clockMs = QDateTime::currentMSecsSinceEpoch();
        fed = 0;
    }

    void nothingIsRecordedWithoutARate()
    {
        // A bare core without createDevice(), so no sampling rate has been set. An empty returned
        // name means that the record was refused.
        CortexCore core;
        QSignalSpy started(&core, &CortexCore::recordStarted);
        QCOMPARE(core.startRecord(path("none"), true), QString());
        QVERIFY(!core.isRecording());
        QCOMPARE(started.count(), 0);
        QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
    }

    void recordsAreNamedByTheFolderAndTheStartTime()
    {
        auto core = makeCore();
        core->setDataFolder(path("Records/"));
        // Made from the same clock the core reads. As the clock does not move before
        // startRecord(), both stamps agree.
        const QString stamp = TextHelper::DateTimeFileString(
            QDateTime::fromMSecsSinceEpoch(clockMs), true);
        const QString expected = path("Records/") + stamp + ".edf";
        // The test never creates the Records folder itself, so the existing file also shows that
        // the core did. The returned name has the extension, lastRecordFileName() has not.
        QCOMPARE(core->startRecord(QString(), true), expected);
        QCOMPARE(core->lastRecordFileName(), path("Records/") + stamp);
        QVERIFY(QFile::exists(expected));
    }

    void anEdfExtensionInAnyCaseIsStripped()
    {
        auto core = makeCore();
        // The bare name is the base for the files beside the record too. If the extension stayed
        // in it, the table would be called Take1.EDF.zmd.
        QCOMPARE(core->startRecord(path("sub/folder/Take1.EDF"), true),
                 path("sub/folder/Take1.edf"));
        QCOMPARE(core->lastRecordFileName(), path("sub/folder/Take1"));
        QVERIFY(QFile::exists(path("sub/folder/Take1.zmd")));
    }

    void theFlagAllowsTheRawFileAndTheRhythmTable_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("tdf");
        QTest::addColumn<QStringList>("files");
        // The raw file and the table are switched on for all rows, so only the flag decides about
        // them. The text data file follows its own switch and appears even without the flag. The
        // names are listed in sorted order, as the folder is read that way.
        QTest::newRow("flag") << true << false
                              << QStringList{"r.edf", "r.log", "r.raw.bdf", "r.zmd"};
        QTest::newRow("no flag") << false << false << QStringList{"r.edf", "r.log"};
        QTest::newRow("no flag, text file") << false << true
                                            << QStringList{"r.edf", "r.log", "r.tdf"};
    }

    void theFlagAllowsTheRawFileAndTheRhythmTable()
    {
        QFETCH(bool, flag);
        QFETCH(bool, tdf);
        QFETCH(QStringList, files);
        auto core = makeCore();
        core->enableRecordRawEDF(true);
        core->enableRecordZMD(true);
        core->enableRecordTDF(tdf);
        QVERIFY(!core->startRecord(path("r"), flag).isEmpty());
        feedSecond(*core);
        core->stopRecord();
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files, QDir::Name), files);
    }

    void stopReportsTheFilesInOrder()
    {
        auto core = makeCore();
        core->enableRecordRawEDF(true);
        core->enableRecordTDF(true);
        core->startSpectrumCalculation(1, 0.2f, 10);
        // Refused because there is no record yet whose name the file could take. After a record
        // has been stopped the same call works, as the end of this test shows.
        QVERIFY(!core->addFileToRecord("json", "{}"));
        core->startRecord(path("take"), true);
        // The suffix follows the record's bare name and a dot, and may contain dots itself:
        // notes.txt becomes take.notes.txt. Extra files are reported after the core's own, in the
        // order they were added.
        QVERIFY(core->addFileToRecord("notes.txt", "first"));
        QVERIFY(core->addFileToRecord("json", "{}"));
        feedSecond(*core);
        feedSecond(*core);
        // Both spies are made after the start, so the single isRecordingChanged counted below is
        // the one from stopping.
        QSignalSpy stopped(core.get(), &CortexCore::recordStopped);
        QSignalSpy recording(core.get(), &CortexCore::isRecordingChanged);
        const QList<QString> files = core->stopRecord();
        const QList<QString> expected = {path("take.edf"),      path("take.raw.bdf"),
                                         path("take.log"),      path("take.zmd"),
                                         path("take.notes.txt"), path("take.json")};
        QCOMPARE(files, expected);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped.first().at(0).toStringList(), QStringList(expected));
        // The second argument is the recorded length in seconds: two calls of feedSecond().
        QCOMPARE(stopped.first().at(1).toFloat(), 2.f);
        QCOMPARE(recording.count(), 1);
        QVERIFY(!core->isRecording());
        // The text data file is written but not listed.
        TextDataFile text(path("take.tdf"));
        QVERIFY(text.openForRead());
        QCOMPARE(text.sampleCount(), 500);

        // A second stop must be harmless: it returns an empty list and emits nothing.
        QSignalSpy again(core.get(), &CortexCore::recordStopped);
        QVERIFY(core->stopRecord().isEmpty());
        QCOMPARE(again.count(), 0);
        // Beside the last record, reported by nobody until a new record starts.
        QVERIFY(core->addFileToRecord("late", "x"));
        QVERIFY(QFile::exists(path("take.late")));
    }

    void extraFilesStayBesideTheRecord()
    {
        auto core = makeCore();
        core->startRecord(path("take"), true);
        // The expected message must be announced before the call that prints it. Qt Test fails the
        // test if it never comes, so this also checks that the refusal is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("suffix refused"));
        QVERIFY(!core->addFileToRecord("../../escape", "x"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("suffix refused"));
        QVERIFY(!core->addFileToRecord("a\\b", "x"));
        // A folder takes the very name the extra file would get, so opening it for writing fails.
        QVERIFY(QDir(path("take.x")).mkpath("."));
        // A file that cannot be written is neither reported as added nor listed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Record file not written"));
        QVERIFY(!core->addFileToRecord("x", "cannot be a folder"));
        const QList<QString> files = core->stopRecord();
        QVERIFY(!files.contains(path("take.x")));
        // With the table last in the list, none of the three failed extras has been added to it.
        QCOMPARE(files.last(), path("take.zmd"));
    }

    void aRecordThatCannotBeOpenedLeavesNothingBehind()
    {
        auto core = makeCore();
        // A plain file stands where the record's folder would have to be, so the folder cannot be
        // made.
        QFile blocker(path("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Record not started"));
        QCOMPARE(core->startRecord(path("file/take"), true), QString());
        QVERIFY(!core->isRecording());
        // The failed start must not leave a record name behind. Otherwise this call would have a
        // base name to write beside.
        QVERIFY(!core->addFileToRecord("json", "{}"));
        QVERIFY(core->stopRecord().isEmpty());
    }

    void theLogOpensWithTheRecordsSetUp()
    {
        auto core = makeCore();
        // The low-pass cut-off comes first, then the high-pass, then the two band-stops. The log
        // has them the other way round: HPF is 1 and LPF is 30.
        core->setFilters(30, 1, 50, 0);
        QVERIFY(!core->startRecord(path("take"), true).isEmpty());
        core->stopRecord();
        const QList<QStringList> lines = logLines(path("take.log"));
        QCOMPARE(keys(lines), QStringList({"Date", "Timestamp", "Frequency", "Channels",
                                           "ChannelCount", "HPF", "LPF", "BSF", "BSF2",
                                           "StopRecord"}));
        // No data is fed, so the clock stands still and opening lines and StopRecord carry the
        // same time. Three fields are required even where the value is empty, as in StopRecord.
        for (const QStringList& line : lines) {
            QCOMPARE(line.size(), 3);
            QCOMPARE(line[0], QString::number(clockMs));
        }
        QCOMPARE(lines[1][2], QString::number(clockMs));
        QCOMPARE(lines[2][2], QString("250"));
        QCOMPARE(lines[3][2], QString("O1,O2"));
        QCOMPARE(lines[4][2], QString("2"));
        QCOMPARE(lines[5][2], QString("1"));
        QCOMPARE(lines[6][2], QString("30"));
        QCOMPARE(lines[9][2], QString());
    }

    void theHeadersCarryFiltersPatientAndChannels()
    {
        auto core = makeCore();
        core->enableRecordRawEDF(true);
        core->enableRecordTDF(true);
        // Changes the low-pass of channel 1 alone, which is O2. The EDF header checked below still
        // gives the common 40, while the text file's header shows 20 for O2 and 40 for O1.
        core->setFilter(CortexCore::LPF, 1, 20, false);
        // The receiver fills the structure by reference while the record is being started, so it
        // has to be connected before startRecord().
        connect(core.get(), &CortexCore::fillPatientInfoBeforeRecord, this,
                [](PatientInfo& info) {
                    info.patientName = "Rat 12";
                    info.sex = 1;
                });
        core->startRecord(path("take"), true);
        feedSecond(*core);
        core->stopRecord();

        EDFReader filtered(path("take.edf"));
        QVERIFY(filtered.open());
        QCOMPARE(filtered.getChannelNames(), QStringList({"O1", "O2"}));
        QCOMPARE(filtered.samplingRate(), Rate);
        const QMap<QString, float> prefilters = filtered.getFilters();
        QCOMPARE(prefilters.value("HP"), 2.f);
        QCOMPARE(prefilters.value("LP"), 40.f);
        QCOMPARE(prefilters.value("BS"), 50.f);
        const PatientInfo patient = filtered.patientInfo();
        QCOMPARE(patient.patientName, QString("Rat 12"));
        QCOMPARE(patient.sex, 1);
        // The start given with the patient data, to the millisecond.
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(clockMs - 1000);
        // The clock has moved 1000 ms since the record was started, hence the subtraction above.
        // The milliseconds are compared separately and then as part of the whole date.
        QCOMPARE(patient.startMillisecond, start.time().msec());
        QCOMPARE(filtered.startDate(), start);

        EDFReader raw(path("take.raw.bdf"));
        QVERIFY(raw.open());
        QCOMPARE(raw.getChannelNames(), QStringList({"O1", "O2"}));
        // The raw file may either name no filters or give a high-pass of 0. It must not carry the
        // cut-offs of the filtered one.
        QVERIFY(raw.getFilters().isEmpty() || raw.getFilters().value("HP") == 0);

        // The text file's header holds each channel's own cut-offs.
        QFile text(path("take.tdf"));
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray header = text.readLine();
        QVERIFY2(header.contains("O2_LPF;20.00"), header.constData());
        QVERIFY(header.contains("O1_LPF;40.00"));
        QVERIFY(header.contains("O1_HPF;2.00"));
        QVERIFY(header.contains("O1_BSF;50.00"));
    }

    void receiversAddColumnsToTheRhythmTable()
    {
        auto core = makeCore();
        core->startSpectrumCalculation(1, 0.2f, 10);
        CountingIndex index("Mine", CustomBCIAlgorithm::DataType_Results);
        core->addCustomBCIAlgorithm(&index);
        // The column has to be added here under the same name that the value receiver below uses
        // for it.
        connect(core.get(), &CortexCore::fillZMDHeaders, this,
                [](QStringList& columns) { columns.append("Extra"); });
        connect(core.get(), &CortexCore::fillZMDValues, this,
                [](ZMDWriter* writer, int row) { writer->setValue(row, "Extra", 7); });
        core->startRecord(path("take"), true);
        feedSecond(*core);
        feedSecond(*core);
        core->stopRecord();
        QFile table(path("take.zmd"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        // The first line is the header. With spectra from 1.0 s to 2.0 s in steps of 0.2 s, 1.0 /
        // 0.2 + 1 = 6 rows follow it.
        const QList<QByteArray> rows = table.readAll().trimmed().split('\n');
        // One row for each spectrum: at 1.0, 1.2, ..., 2.0 s.
        QCOMPARE(rows.size(), 1 + 6);
        const QList<QByteArray> header = rows[0].trimmed().split(';');
        QCOMPARE(header.first(), QByteArray("timestamp"));
        QVERIFY(header.contains("alpha_O2"));
        QVERIFY(header.contains("Q_O1"));
        const QList<QByteArray> last = rows.last().trimmed().split(';');
        // Columns are looked up by name, so their order does not matter. If one were missing,
        // indexOf() would give -1, value() an empty text, and the comparison would fail.
        QCOMPARE(last.value(header.indexOf("Extra")).toDouble(), 7.0);
        QCOMPARE(last.value(header.indexOf("Mine")).toDouble(), 20.0);
        QCOMPARE(last.value(header.indexOf("Q_O1")), QByteArray("100"));
        // The last row has the time of the last block, which was added before feedSecond() moved
        // the clock by its final 100 ms.
        QCOMPARE(last.first().toLongLong(), clockMs - 100);
    }

    void pausedBlocksAreNotWritten()
    {
        auto core = makeCore();
        QSignalSpy duration(core.get(), &CortexCore::recordDurationChanged);
        // Neither pausing nor continuing is possible before a record is started.
        QVERIFY(!core->pauseRecord());
        QVERIFY(!core->continueRecord("early"));
        core->startRecord(path("take"), true);
        feedSecond(*core);
        QCOMPARE(core->currentRecordDuration(), 1.f);
        QCOMPARE(duration.last().first().toFloat(), 1.f);
        QSignalSpy paused(core.get(), &CortexCore::recordPaused);
        QVERIFY(core->pauseRecord());
        // Pausing twice is refused and sends no second signal, as the count below shows.
        QVERIFY(!core->pauseRecord());
        QCOMPARE(paused.count(), 1);
        QVERIFY(core->isRecordPaused());
        feedSecond(*core);
        feedSecond(*core);
        // The duration counts what has been written, not the time gone by: two more seconds were
        // fed and the clock moved on, yet it stays at 1.
        QCOMPARE(core->currentRecordDuration(), 1.f);
        QSignalSpy continued(core.get(), &CortexCore::recordContinued);
        QVERIFY(core->continueRecord("Stimulus over"));
        QCOMPARE(continued.count(), 1);
        feedSecond(*core);
        QCOMPARE(core->currentRecordDuration(), 2.f);
        core->stopRecord();
        EDFReader reader(path("take.edf"));
        QVERIFY(reader.open());
        // Four seconds, 1000 samples, were fed. The 500 in the file are the first and the last
        // second, joined without a gap for the pause.
        QCOMPARE(reader.lengthSamples(), qint64(500));
    }

    void continuingTellsHowLongThePauseWas()
    {
        auto core = makeCore();
        core->startRecord(path("take"), true);
        feedSecond(*core);
        QVERIFY(core->pauseRecord());
        // Only the clock moves here, no data. 2040 ms are 2.04 s, which is written with one
        // decimal as 2.0s.
        clockMs += 2040;
        QSignalSpy annotated(core.get(), &CortexCore::newAnnotation);
        // With an empty text the core makes up the annotation itself from the length of the pause.
        QVERIFY(core->continueRecord(QString()));
        QCOMPARE(annotated.count(), 1);
        QCOMPARE(annotated.first().first().toString(), QString("PAUSED 2.0s"));
        feedSecond(*core);
        core->stopRecord();
        const QList<QStringList> lines = logLines(path("take.log"));
        const QStringList logged = keys(lines);
        // Greater than 0 means that the item was found and is not the first line. The four items
        // must then follow one another directly.
        const qsizetype pause = logged.indexOf("RECORD_PAUSE");
        QVERIFY(pause > 0);
        QCOMPARE(logged.mid(pause, 4),
                 QStringList({"RECORD_PAUSE", "PAUSED", "RECORD_CONTINUE", "Annotation"}));
        // The PAUSED item holds the bare length, while the annotation carries the whole text.
        QCOMPARE(lines[pause + 1][2], QString("2.0s"));
        QCOMPARE(lines[pause + 3][2], QString("PAUSED 2.0s"));
        QCOMPARE(annotations(path("take.edf")), QStringList({"PAUSED 2.0s"}));
    }

    void annotationsGoToBothFilesAndTheLog()
    {
        auto core = makeCore();
        core->enableRecordRawEDF(true);
        QSignalSpy annotated(core.get(), &CortexCore::newAnnotation);
        core->startRecord(path("take"), true);
        feedSecond(*core);
        // The -1 does not mean failure here, as the annotation is found in both files below.
        QCOMPARE(core->addAnnotation("Свет", 500, 250), -1);
        QCOMPARE(annotated.count(), 1);
        // The signal carries the text as it was given. Only the EDF and BDF files hold it in Latin
        // letters, as Svet.
        QCOMPARE(annotated.first(), QVariantList({"Свет", 500}));
        // A rebuild while recording marks the new filters in both files.
        core->setFilters(35, 1, 50, 60);
        feedSecond(*core);
        core->stopRecord();
        // In sorted order, since the texts found are sorted before the comparison, so the
        // positions in the file play no part.
        const QStringList expected = {"LP:35.0;HP:1.0;BS:50.0;BS2:60.0;", "Svet"};
        for (const char* file : {"take.edf", "take.raw.bdf"}) {
            QStringList found = annotations(path(file));
            found.sort();
            QCOMPARE(found, expected);
        }
        QVERIFY(keys(logLines(path("take.log"))).contains("Annotation"));
    }

    // More annotations than two seconds of records hold: none is lost, those the records
    // have no room for go into the annotation file beside them, which is read with them.
    void annotationsBeyondTheRecordsRoomAreKept()
    {
        auto core = makeCore();
        core->startRecord(path("crowded"), true);
        feedSecond(*core);
        QStringList added;
        // Texts long enough, and as many, that the two records' room and what they carry
        // cannot hold them all.
        const int marks = 3 * EDFWriter::AnnotationRoomPerSecond / 230;
        // A text has at least 224 characters: 5 for "Lick ", the number, 18 for the middle and 200
        // dots. Divided by about that size, three seconds' worth of room gives the count, against
        // only two seconds recorded. The number makes each text unique.
        for (int i = 0; i < marks; ++i) {
            added << QStringLiteral("Lick %1 of a long series %2").arg(i).arg(QString(200, u'.'));
            core->addAnnotation(added.last(), -1, -1);
        }
        feedSecond(*core);
        core->stopRecord();
        const QList<QStringList> lines = logLines(path("crowded.log"));
        // The log must not contain the item that reports lost annotations.
        QVERIFY(std::none_of(lines.cbegin(), lines.cend(), [](const QStringList& line) {
            return line.value(1) == QStringLiteral("AnnotationsLost");
        }));
        QVERIFY(QFile::exists(EdfAnnotationFile::PathFor(path("crowded.edf"))));
        QStringList found = annotations(path("crowded.edf"));
        // removeOne() fails for a text that was never added or that is read twice. The list must
        // be empty afterwards, so together the checks demand each text exactly once.
        for (const QString& text : found.filter(QStringLiteral("Lick")))
            QVERIFY(added.removeOne(text));
        QVERIFY2(added.isEmpty(), qPrintable(added.join(", ")));
    }

    void earlyLogItemsJoinTheNextRecord()
    {
        auto core = makeCore();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to put log: REC - 0"));
        // Without a record the call returns false and warns, but the item is still queued. Its age
        // is told by the core's clock, not by the date passed here: both early items pass nearly
        // the same real time, yet only this one is dropped.
        QVERIFY(!core->addLogItem("six seconds early", "Old", QDateTime::currentDateTime()));
        clockMs += 3000;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to put log"));
        QVERIFY(!core->addLogItem("three seconds early", "Early", QDateTime::currentDateTime()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to put log"));
        QCOMPARE(core->addAnnotation("Before start", -1, 400), -1);
        // The record now starts 6 s after the first item and 3 s after the other two. The first is
        // too old to join, the others are taken over.
        clockMs += 3000;
        core->startRecord(path("take"), true);
        feedSecond(*core);
        core->stopRecord();
        const QStringList logged = keys(logLines(path("take.log")));
        QVERIFY(logged.contains("Early"));
        QVERIFY(logged.contains("Annotation"));
        QVERIFY(!logged.contains("Old"));
        EDFReader reader(path("take.edf"));
        QVERIFY(reader.open());
        const QMap<qint64, QString> notes = reader.getAnnotations();
        // Only the annotation reaches the EDF file, the plain item goes to the log alone. It was
        // made 3 s before the start, and a record has no negative positions, so it is placed at 0.
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.firstKey(), qint64(0));
        QCOMPARE(notes.first(), QString("Before start"));

        // The queue went with that record: the next one starts without them.
        core->startRecord(path("next"), true);
        // No data is needed, as queued items would be written to the log on starting.
        core->stopRecord();
        QVERIFY(!keys(logLines(path("next.log"))).contains("Early"));
    }

    void aNewRecordClosesTheOpenOne()
    {
        auto core = makeCore();
        core->startRecord(path("first"), true);
        feedSecond(*core);
        QSignalSpy stopped(core.get(), &CortexCore::recordStopped);
        // Starting while a record is open stops that one first, with its own recordStopped.
        core->startRecord(path("second"), true);
        QCOMPARE(stopped.count(), 1);
        feedSecond(*core);
        // The second record is never stopped explicitly. Destroying the core has to finish its
        // file, or it could not be read back with its full length.
        core.reset();
        for (const char* name : {"first.edf", "second.edf"}) {
            EDFReader reader(path(name));
            QVERIFY(reader.open());
            // Each file holds just the second fed while it was open, nothing from the other.
            QCOMPARE(reader.lengthSamples(), qint64(250));
        }
    }

    void aFlagSetByHandRecordsNothing()
    {
        auto core = makeCore();
        QSignalSpy recording(core.get(), &CortexCore::isRecordingChanged);
        // This changes the flag and emits the signal but opens no files, so blocks fed meanwhile
        // have nowhere to go and the folder stays empty.
        core->setIsRecording(true);
        QCOMPARE(recording.count(), 1);
        QVERIFY(core->isRecording());
        feedSecond(*core);
        core->setIsRecording(false);
        QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
TARVEX_TEST_MAIN(TestCortexRecord)
#include "tst_cortexrecord.moc"
