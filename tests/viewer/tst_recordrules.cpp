/*
 * Checks small rules that turn names, times and values into what the viewer shows. Most are table
 * driven: a function ending in _data fills the rows, and Qt Test calls its partner once for each
 * of them. Marks, annotations, titles and media kinds are worked out from the arguments alone,
 * while the companion lookup needs real files and the settings save to one. Those tests share a
 * temporary directory and stay apart by using folders and file names of their own.
 */
#include "support/TestMain.h"

#include "viewer/page/PageViewRecordSettings.h"
#include "viewer/record/RecordAnnotations.h"
#include "viewer/record/RecordFiles.h"
#include "viewer/record/SourceMarks.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using Annotations = QMap<qint64, QString>;

// What the record viewer makes of names and values before anything is shown: the marks
// a signal file's channels give its source, which annotations the navigator lists, the
// companion file of a device recording, the titles of record list lines, media kinds,
// and the settings with the EMG level they define.
class TestRecordRules : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Creates the file empty, with its parent folders, and returns its path. Nothing is written,
    // because the companion lookup is tested on names and existence.
    QString touch(const QString& name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

private slots:
    void channelNamesMarkTheSource_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("emg");
        QTest::addColumn<bool>("ecg");
        // The flags add up over the channels while the icon is overwritten, so the later channel
        // decides it. EMG1 also shows that the mark may be a part of the name.
        QTest::newRow("EMG then ECG: the later channel's icon")
            << QStringList{"EMG1", "ECG"} << SourceMarks::EcgIcon << true << true;
        QTest::newRow("ECG then EMG") << QStringList{"ECG", "EMG"} << SourceMarks::EmgIcon
                                      << true << true;
        // Within one channel EMG is looked at before ECG and ends the search, so a name holding
        // both leaves the ECG flag unset.
        QTest::newRow("ECG-EMG counts as EMG only")
            << QStringList{"ECG-EMG"} << SourceMarks::EmgIcon << true << false;
        // Electrode names choose an icon and set neither flag.
        QTest::newRow("EEG electrodes") << QStringList{"Fp1-A1", "O2-A2"}
                                        << SourceMarks::EegIcon << false << false;
        // Electrodes are recognised in any case, unlike the EMG and ECG marks in the next row.
        QTest::newRow("electrodes in lower case") << QStringList{"fp1"} << SourceMarks::EegIcon
                                                  << false << false;
        QTest::newRow("marks are case-sensitive") << QStringList{"emg", "ecg"} << QString()
                                                  << false << false;
        QTest::newRow("nothing known") << QStringList{"ax", "Resp"} << QString() << false
                                       << false;
        QTest::newRow("no channels") << QStringList{} << QString() << false << false;
    }
    void channelNamesMarkTheSource()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, icon);
        QFETCH(bool, emg);
        QFETCH(bool, ecg);
        const SourceMarks marks = SourceMarks::FromChannelNames(names);
        QCOMPARE(marks.icon, icon);
        QCOMPARE(marks.emg, emg);
        QCOMPARE(marks.ecg, ecg);
    }

    void annotationsForTheNavigator_data()
    {
        QTest::addColumn<Annotations>("read");
        QTest::addColumn<Annotations>("listed");
        // Each gap is measured from the neighbour, not from the start of the chain: 0 to 50 and 50
        // to 120 are both within 100 ms, so 120 stands for all three although it lies 120 ms after
        // the first.
        QTest::newRow("a chain within 100 ms keeps its last")
            << Annotations{{0, "a"}, {50, "b"}, {120, "c"}, {1000, "d"}}
            << Annotations{{120, "c"}, {1000, "d"}};
        QTest::newRow("exactly 100 ms glues, 101 ms does not")
            << Annotations{{0, "a"}, {100, "b"}, {201, "c"}}
            << Annotations{{100, "b"}, {201, "c"}};
        // The mark is recognised by its capital letter too: "Sync 1" goes, "sync" stays.
        QTest::newRow("synchronisation marks never show")
            << Annotations{{0, "Sync 1"}, {500, "Rest"}, {900, "sync"}}
            << Annotations{{500, "Rest"}, {900, "sync"}};
        QTest::newRow("a sync mark does not glue its neighbour away")
            << Annotations{{1000, "Eyes open"}, {1050, "Sync 2"}}
            << Annotations{{1000, "Eyes open"}};
        QTest::newRow("none") << Annotations{} << Annotations{};
    }
    void annotationsForTheNavigator()
    {
        QFETCH(Annotations, read);
        QFETCH(Annotations, listed);
        // Sync marks have to go before gluing. In the other order "Sync 2" at 1050 would replace
        // "Eyes open" at 1000 and then be removed itself, leaving an empty list.
        QCOMPARE(RecordAnnotations::glued(RecordAnnotations::withoutSyncMarks(read)), listed);
    }

    void companionFileOfADeviceRecording()
    {
        QVERIFY(dir.isValid());
        const QString both = touch("rec/dev.edf");
        touch("rec/dev-acc.bdf");
        touch("rec/dev-acc.edf");
        // With both companions present the BDF is chosen. The EDF is the fallback tested next.
        QCOMPARE(RecordFiles::sideFile(both), dir.filePath("rec/dev-acc.bdf"));
        const QString edfOnly = touch("rec2/dev.edf");
        touch("rec2/dev-acc.edf");
        QCOMPARE(RecordFiles::sideFile(edfOnly), dir.filePath("rec2/dev-acc.edf"));
        QCOMPARE(RecordFiles::sideFile(touch("rec3/dev.edf")), QString());
        // A BDF and a companion itself have none.
        touch("rec4/x-acc.bdf");
        QCOMPARE(RecordFiles::sideFile(touch("rec4/x.bdf")), QString());
        // This file exists and ends in .edf, so it is its -acc name that keeps it from being given
        // a companion.
        QCOMPARE(RecordFiles::sideFile(dir.filePath("rec/dev-acc.edf")), QString());
    }

    void recordLineTitles_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("title");
        // The name a person gave a source, as they typed it.
        QTest::newRow("file and title") << "Device1.edf|Rest" << "Rest";
        QTest::newRow("renamed generator") << "GeneratorDevice.edf|Rat3 EEG" << "Rat3 EEG";
        QTest::newRow("bare file") << "Device1.edf" << "Device1";
        // The suffix is cut from the file part when that serves as the title, not from a title
        // that was typed.
        QTest::newRow("a title keeps .edf") << "a.edf|b.edf" << "b.edf";
        // The title is what stands between the first two bars. Here that is empty, and the x after
        // the second bar does not take its place.
        QTest::newRow("an empty title gives the file") << "a.edf||x" << "a";
        QTest::newRow("a blank title gives the file") << "a.edf| " << "a";
        QTest::newRow("other suffixes stay") << "a.bdf" << "a.bdf";
    }
    void recordLineTitles()
    {
        QFETCH(QString, line);
        QFETCH(QString, title);
        QCOMPARE(RecordFiles::entryTitle(line), title);
    }

    void mediaKindsBySuffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("image");
        // The suffix is compared without regard to case. The paths are made up, so the answer
        // cannot depend on the file being there.
        QTest::newRow("MP4") << "/r/video.MP4" << true << false;
        QTest::newRow("webm") << "/r/a.webm" << true << false;
        QTest::newRow("BMP") << "/r/frame.BMP" << false << true;
        QTest::newRow("jpeg") << "/r/p.jpeg" << false << true;
        QTest::newRow("bdf") << "/r/dev.bdf" << false << false;
        // The name equals a known suffix but has no dot, so it must not count as one.
        QTest::newRow("no suffix") << "/r/mp4" << false << false;
    }
    void mediaKindsBySuffix()
    {
        QFETCH(QString, path);
        QFETCH(bool, video);
        QFETCH(bool, image);
        QCOMPARE(RecordFiles::isVideo(path), video);
        QCOMPARE(RecordFiles::isImage(path), image);
    }

    void freshSettingsAndTheirLimits()
    {
        const QString file = dir.filePath("ViewRecord.xml");
        {
            // The file does not exist yet, so reload has to succeed on a missing file and leave
            // the defaults. The block ends this object before a second one reads what it saved.
            PageViewRecordSettings settings(file);
            QVERIFY(settings.reload());
            QCOMPARE(settings.getEMGShowViewedAverage(), true);
            QCOMPARE(settings.getEMGShowTotalAverage(), false);
            QCOMPARE(settings.getVisualEmgLowerLimit(), 3.0);
            QCOMPARE(settings.getVisualEmgUpperLimit(), 25.0);
            // Watches the upper limit alone, so the change of the lower limit in between is not
            // counted.
            QSignalSpy changed(&settings, &PageViewRecordSettings::changedVisualEmgUpperLimit);
            // Values out of range are moved to the nearest bound and not refused: 600 becomes 500,
            // and -1 for the lower limit becomes 0.
            settings.setVisualEmgUpperLimit(600);
            QCOMPARE(settings.getVisualEmgUpperLimit(), 500.0);
            settings.setVisualEmgLowerLimit(-1);
            QCOMPARE(settings.getVisualEmgLowerLimit(), 0.0);
            settings.resetVisualEmgUpperLimit();
            QCOMPARE(settings.getVisualEmgUpperLimit(), 25.0);
            // One signal for 25 to 500 and one for the reset back to 25.
            QCOMPARE(changed.count(), 2);
            settings.setEMGShowTotalAverage(true);
        }
        // Every change was saved.
        PageViewRecordSettings again(file);
        QVERIFY(again.reload());
        // Both values checked here differ from their defaults, false and 3, so they can only have
        // come from the file.
        QCOMPARE(again.getEMGShowTotalAverage(), true);
        QCOMPARE(again.getVisualEmgLowerLimit(), 0.0);
    }

    void emgLevelBetweenTheLimits_data()
    {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("sample");
        QTest::addColumn<double>("level");
        // The level is the share of the way from the lower to the upper limit, (14 - 3) / (25 - 3)
        // = 0.5, held between 0 and 1 outside them.
        QTest::newRow("midway") << 3.0 << 25.0 << 14.0 << 0.5;
        QTest::newRow("below") << 3.0 << 25.0 << 1.0 << 0.0;
        QTest::newRow("above") << 3.0 << 25.0 << 40.0 << 1.0;
        QTest::newRow("at the lower limit") << 3.0 << 25.0 << 3.0 << 0.0;
        // Equal limits leave a span of 0 to divide by, so the level becomes a step: 1 from the
        // limit on, 0 below it.
        QTest::newRow("limits that meet") << 10.0 << 10.0 << 10.0 << 1.0;
        QTest::newRow("below limits that meet") << 10.0 << 10.0 << 9.0 << 0.0;
    }
    void emgLevelBetweenTheLimits()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, sample);
        QFETCH(double, level);
        // The rows use the same settings file, and each sets both limits itself, so values saved
        // by an earlier row do not decide the result.
        PageViewRecordSettings settings(dir.filePath("levels.xml"));
        settings.setVisualEmgLowerLimit(lower);
        settings.setVisualEmgUpperLimit(upper);
        QCOMPARE(settings.emgLevel(sample), level);
    }
};

TARVEX_TEST_MAIN(TestRecordRules)
#include "tst_recordrules.moc"
