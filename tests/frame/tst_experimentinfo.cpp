/*
 * Runs ExperimentInfo on real files in a temporary folder: the description, the event log beside
 * it, and the lists of recordings and media. A setter writes the description at once, but another
 * object sees it only after reload(), so the round trips use one object to write and a second one
 * to read. Entries of the lists are plain texts that may name anything; they become paths through
 * ResolveInFolder(), which gives an empty string for whatever does not lead to a file inside the
 * record folder.
 */
#include "support/TestMain.h"

#include "frame/experiment/ExperimentInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestExperimentInfo : public QObject
{
    Q_OBJECT

    QTemporaryDir root;

    // A record folder with two recordings and a file beside the folder.
    QString recordFolder()
    {
        // The files outside really exist, one folder up and two folders up, so a refusal in the
        // tests comes from where they lie and not from their absence.
        const QString folder = root.filePath("Records/2024.03.05-14.07.09.042");
        QDir().mkpath(folder + "/sub");
        for (const QString& name : {folder + "/Belt-01.edf", folder + "/sub/video.mp4",
                                    root.filePath("Records/outside.edf"),
                                    root.filePath("secret.txt")}) {
            QFile file(name);
            // Opening for writing is enough to create an empty file, and calling the helper again
            // for another data row does no harm.
            file.open(QIODevice::WriteOnly);
        }
        return folder;
    }
    static QByteArray read(const QString& path)
    {
        // The marker keeps a missing file apart from an empty one, so a failed comparison shows
        // which it was.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private slots:
    void listTextsReadAsTrimmedEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("blank line and blanks") << "  a.edf\n\n   b.edf  \n"
                                               << QStringList{"a.edf", "b.edf"};
        QTest::newRow("empty") << "" << QStringList{};
        // Lines of blanks count as no entry at all, so the list is empty and does not hold empty
        // strings.
        QTest::newRow("only blanks") << " \n \t \n" << QStringList{};
        // The labels after the bars belong to the entry here; they are taken off only when a path
        // is resolved.
        QTest::newRow("labels kept") << "a.edf|Belt|x" << QStringList{"a.edf|Belt|x"};
        // Trimming the lines also removes the carriage return that splitting at line feeds leaves
        // behind.
        QTest::newRow("carriage returns") << "a.edf\r\nb.edf\r\n" << QStringList{"a.edf", "b.edf"};
    }
    void listTextsReadAsTrimmedEntries()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        ExperimentInfo info(root.filePath("lists/Experiment.exml"));
        info.setRecords(text);
        QCOMPARE(info.recordList(), entries);
        info.setRecordList(entries);
        // Writing the list back gives the tidy form, without a final line feed: the first data row
        // ends as "a.edf\nb.edf".
        QCOMPARE(info.getRecords(), entries.join('\n'));
        QCOMPARE(info.recordList(), entries);
    }

    void mediaEntriesToggleOnceEach()
    {
        ExperimentInfo info(root.filePath("media/Experiment.exml"));
        // The result tells whether the list changed, so adding a present entry or removing an
        // absent one gives false.
        QVERIFY(info.toggleMedia("video.mp4", true));
        // The name is trimmed before it is compared; otherwise the same file would stand in the
        // list twice.
        QVERIFY(!info.toggleMedia(" video.mp4 ", true));
        QCOMPARE(info.mediaList(), QStringList{"video.mp4"});
        QVERIFY(!info.toggleMedia("  ", true));
        QVERIFY(info.toggleMedia("video.mp4", false));
        QVERIFY(!info.toggleMedia("video.mp4", false));
        QCOMPARE(info.getMedia(), QString());
    }

    void eventLinesAreTimeTabTextCrLf_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("no detail") << "" << QByteArray("123\tstart\r\n");
        QTest::newRow("detail") << "x" << QByteArray("123\tstart\tx\r\n");
    }
    void eventLinesAreTimeTabTextCrLf()
    {
        QFETCH(QString, detail);
        QFETCH(QByteArray, line);
        // A folder for each data row: the log is only ever appended to, so a shared one would
        // still hold the lines of the row before.
        const QString folder = root.filePath("log-" + QString(QTest::currentDataTag()));
        QDir().mkpath(folder);
        ExperimentInfo info(folder + "/Experiment.exml");
        // With an empty detail the second tab is left out too, so a line has two fields or three.
        QVERIFY(info.appendLog("start", detail, 123));
        QCOMPARE(info.logPath(), folder + "/Experiment.log");
        QCOMPARE(read(info.logPath()), line);
        // Appended, never rewritten; UTF-8.
        QVERIFY(info.appendLog("метка", QString(), 7));
        QCOMPARE(read(info.logPath()), line + QByteArray("7\t") + QString("метка").toUtf8()
                                           + "\r\n");
    }

    void eventTimeDefaultsToNow()
    {
        QDir().mkpath(root.filePath("now"));
        ExperimentInfo info(root.filePath("now/Experiment.exml"));
        // The clock is read before and after the call, and the logged time must lie between the
        // two, both ends included.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(info.appendLog("tick"));
        const qint64 written = read(info.logPath()).split('\t').first().toLongLong();
        QVERIFY(written >= before && written <= QDateTime::currentMSecsSinceEpoch());
    }

    void theLogReplacesOnlyTheFinalSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("log");
        QTest::newRow("plain") << "Experiment.exml" << "Experiment.log";
        // Only the end of the name counts; replacing each .exml would give a.log.b.log.
        QTest::newRow("inner exml") << "a.exml.b.exml" << "a.exml.b.log";
        QTest::newRow("no suffix") << "Experiment" << "Experiment.log";
        // The suffix is compared with its case. A name that does not match gets .log added, so the
        // log never shares its path with the description.
        QTest::newRow("other case") << "Experiment.EXML" << "Experiment.EXML.log";
        QTest::newRow("exml inside") << "my.exmlnotes" << "my.exmlnotes.log";
    }
    void theLogReplacesOnlyTheFinalSuffix()
    {
        QFETCH(QString, name);
        QFETCH(QString, log);
        const QString folder = root.filePath("suffix-" + QString(QTest::currentDataTag()));
        QDir().mkpath(folder);
        ExperimentInfo info(folder + "/" + name);
        info.setTitle("kept");
        QCOMPARE(info.logPath(), folder + "/" + log);
        QVERIFY(info.appendLog("event", QString(), 1));
        // The description itself is never written into.
        QVERIFY(read(folder + "/" + name).contains("<Title>kept</Title>"));
    }

    void anUnwritableLogIsAFailure()
    {
        ExperimentInfo info(root.filePath("no/such/folder/x") + "/../Experiment.exml");
        // Removed after the object is made, so the folder is missing when the log is opened,
        // whatever the constructor may have created.
        QDir(root.filePath("no")).removeRecursively();
        QVERIFY(!info.appendLog("lost", QString(), 1));
        // Without a path there is no place for a log, and the call must fail rather than write a
        // file somewhere else.
        ExperimentInfo unnamed(QString(), nullptr);
        QVERIFY(!unnamed.appendLog("lost", QString(), 1));
    }

    void namedFilesResolveOnlyInsideTheRecordFolder_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("resolved"); // relative to the record folder, empty: none
        QTest::newRow("relative") << "Belt-01.edf" << "Belt-01.edf";
        QTest::newRow("with labels") << "Belt-01.edf|Belt|ECG" << "Belt-01.edf";
        QTest::newRow("subfolder") << "sub/video.mp4" << "sub/video.mp4";
        QTest::newRow("backslashes") << "sub\\video.mp4" << "sub/video.mp4";
        QTest::newRow("parent") << "../outside.edf" << "";
        QTest::newRow("far up") << "../../secret.txt" << "";
        // The @ stands for the record folder, whose path the test puts in before resolving.
        QTest::newRow("absolute inside") << "@/Belt-01.edf" << "Belt-01.edf";
        // Begins with the path of the folder and still leads out of it, so comparing the
        // beginnings of the paths is not enough.
        QTest::newRow("absolute outside") << "@/../outside.edf" << "";
        // Records may be moved to another computer. When the stored path does not fit, the bare
        // file name is looked for in the record folder.
        QTest::newRow("absolute elsewhere, same name here") << "/other/pc/Belt-01.edf"
                                                            << "Belt-01.edf";
        QTest::newRow("other system's drive") << "C:\\Records\\x\\Belt-01.edf" << "Belt-01.edf";
        QTest::newRow("missing") << "Belt-02.edf" << "";
        QTest::newRow("folder itself") << "." << "";
        // Nothing is left before the bar once it is trimmed, so there is no name to look for.
        QTest::newRow("blank") << "  |label" << "";
    }
    void namedFilesResolveOnlyInsideTheRecordFolder()
    {
        QFETCH(QString, entry);
        QFETCH(QString, resolved);
        const QString folder = recordFolder();
        entry.replace("@", folder);
        // Canonical on both sides, because the temporary folder may itself be reached through a
        // link and the plain path would then differ.
        const QString expected =
            resolved.isEmpty() ? QString() : QFileInfo(folder + "/" + resolved).canonicalFilePath();
        QCOMPARE(ExperimentInfo::ResolveInFolder(folder, entry), expected);
    }

    void linksLeadingOutAreRefused()
    {
        const QString folder = recordFolder();
        // The link lies inside the folder and its target outside. Only resolving links before
        // comparing shows this, for a linked file and for a linked folder on the way.
        QVERIFY(QFile::link(root.filePath("secret.txt"), folder + "/link.edf"));
        QVERIFY(QFile::link(root.filePath("Records"), folder + "/up"));
        QCOMPARE(ExperimentInfo::ResolveInFolder(folder, "link.edf"), QString());
        QCOMPARE(ExperimentInfo::ResolveInFolder(folder, "up/outside.edf"), QString());
    }

    void readerGetsTheExistingFilesInEntryOrder()
    {
        const QString folder = recordFolder();
        {
            // The inner block ends the writer before the reader starts, so what is read can come
            // only from the file.
            ExperimentInfo writer(folder + "/Experiment.exml");
            // Of the three entries the first does not exist and the last lies outside, so
            // recordFiles() returns the middle one, without its label. The list itself keeps all
            // three.
            writer.setRecordList({"missing.edf", "Belt-01.edf|Belt", "../outside.edf"});
            writer.toggleMedia("sub/video.mp4", true);
            writer.setTitle("Maze 3");
        }
        ExperimentInfo reader(folder + "/Experiment.exml");
        QVERIFY(reader.reload());
        QCOMPARE(reader.getTitle(), QString("Maze 3"));
        QCOMPARE(reader.recordFiles(),
                 QStringList{QFileInfo(folder + "/Belt-01.edf").canonicalFilePath()});
        QCOMPARE(reader.mediaFiles(),
                 QStringList{QFileInfo(folder + "/sub/video.mp4").canonicalFilePath()});
    }

    void aDescriptionWithoutReloadKeepsItsDefaults()
    {
        const QString path = root.filePath("defaults/Experiment.exml");
        {
            ExperimentInfo writer(path);
            writer.setTitle("old");
            writer.setDuration(12.5);
        }
        // The file holds a title and a duration, but the constructor does not load them.
        ExperimentInfo fresh(path);
        QCOMPARE(fresh.getTitle(), QString());
        // -1 marks a duration that was never set.
        QCOMPARE(fresh.getMaxDuration(), -1.0);
        QCOMPARE(fresh.getDateTime(), fresh.defaultDateTime());
        // A setter writes the whole description from memory. Without reload() this replaces the
        // old title and duration with defaults, so code that changes an existing description has
        // to load it first.
        fresh.setComment("new");
        const QByteArray text = read(path);
        QVERIFY(text.contains("<ExperimentInfo>"));
        QVERIFY(text.contains("<Comment>new</Comment>"));
        QVERIFY(text.contains("<Title></Title>"));
        QVERIFY(!text.contains("12.5"));
    }

    void durationAndTimeSurviveTheFile()
    {
        const QString path = root.filePath("roundtrip/Experiment.exml");
        // The 42 milliseconds show that the time is stored finer than whole seconds.
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
        {
            ExperimentInfo writer(path);
            writer.setDateTime(when);
            writer.setDuration(61.234);
            writer.setHasStimPack(true);
            writer.setSubjectGuid("{8a1c}");
        }
        ExperimentInfo reader(path);
        // Without this call the reader would hold its defaults and the comparisons below would
        // fail.
        QVERIFY(reader.reload());
        QCOMPARE(reader.getDateTime(), when);
        QCOMPARE(reader.getDuration(), 61.234);
        QVERIFY(reader.getHasStimPack());
        QCOMPARE(reader.getSubjectGuid(), QString("{8a1c}"));
    }
};

TARVEX_TEST_MAIN(TestExperimentInfo)
#include "tst_experimentinfo.moc"
