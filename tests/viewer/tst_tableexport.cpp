/*
 * Writes small EDF recordings into a temporary folder, exports them as tables and compares the
 * table text with what the EDF reader returns for the same file. The path is the same in most
 * tests: record() or EDFWriter makes the file, row() loads its export data, RecordTableExport
 * writes the table, and readTable() and channel() supply the two sides to compare. The last tests
 * drive DataExportWidget instead, with the path choice and message boxes answered by fixtures. The
 * tests share one folder and one settings object, so init() resets the settings that an export
 * reads or changes.
 */
#include "ExportFixture.h"
#include "support/MessageBoxCatcher.h"
#include "support/StudioFixture.h"
#include "support/TestMain.h"

#include "analysis/report/ReportKernels.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EDFWriter.h"
#include "files/export/AnnotationCells.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "viewer/export/DataExportWidget.h"
#include "viewer/export/FileExportData.h"
#include "viewer/export/RecordTableExport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

// The table export of a recording: time column, resampled channel columns and annotation
// columns, written block by block; and the widget that chooses files, rate and path.
class TestTableExport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Null until initTestCase() builds it, so nothing may call settings() before that. Declared
    // after the folder, it is also destroyed before the folder is removed.
    std::unique_ptr<FixtureModel> model;

    AbstractStudioSettings* settings() const { return model->studioSettings(); }

    // Sample i of channel c of the test recordings: a slow wave, different per channel.
    static double wave(int channel, double t)
    {
        // The time is in seconds and the frequency is one more than the channel index. Channel 1
        // at 0.125 s gives 100 * sin(pi / 2) + 10 = 110.
        return 100 * std::sin(2 * M_PI * (1 + channel) * t) + 10 * channel;
    }

    // Annotation times are given in seconds, while the table shows milliseconds: 1.009 here is
    // 1009 there. An empty result means that the file could not be written. A name used twice
    // refers to the same file in the shared folder, so each test picks names of its own.
    QString record(const QString& name, int rate, int seconds,
                   const QStringList& channels = {"O1", "O2"},
                   const QList<EdfFixtureAnnotation>& annotations = {})
    {
        const QString path = dir.filePath(name);
        return ExportFixture::writeSignals(path, channels, rate, seconds, wave, annotations)
                   ? path
                   : QString();
    }

    // Takes ownership of the pointer that Read returns. The tables are built on the raw get()
    // pointer, so the caller has to keep this object alive for as long as its table is in use.
    static std::unique_ptr<FileExportData> row(const QString& path)
    {
        return std::unique_ptr<FileExportData>(FileExportData::Read(path));
    }

    // The written table: header cells, then the cells of each row (the ";" after the
    // last cell gives no cell).
    static QList<QStringList> readTable(const QString& path)
    {
        // A file that does not open gives an empty list, which then fails the caller's check of
        // the row count.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QStringList> rows;
        for (QString line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // Only one separator is cut, so empty annotation cells survive: "0;1.5;;;" becomes
            // "0;1.5;;" and splits into four cells, the last two empty. Cutting all of them would
            // make rows without annotations shorter than the header.
            if (line.endsWith(';'))
                line.chop(1);
            rows.append(line.split(';'));
        }
        return rows;
    }

    // Accepts a decimal comma as well as a point. Text that is no number, such as a header cell,
    // gives 0, and one check below relies on this.
    static double number(const QString& cell)
    {
        return QString(cell).replace(',', '.').toDouble();
    }

    // Reads the expected values straight from the file, under a holder key of its own, so that
    // this lease cannot be mistaken for one the export left behind. The lease is local and does
    // not outlast the call.
    static QList<double> channel(const QString& path, int c, qint64 first, qint64 count)
    {
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "check");
        return reader->open() ? reader->getChannelData(unsigned(c), first, count)
                              : QList<double>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        model = std::make_unique<FixtureModel>();
        model->init();
    }

    // Qt Test runs this before each test function and each of its data rows. An export stores its
    // path and filter in the settings; without the reset, the path proposed by one test would
    // depend on which test ran before it.
    void init()
    {
        settings()->setExportBehavior(AbstractStudioSettings::OnExportOpenFolder);
        settings()->setCloseExportDialogOnSuccess(true);
        settings()->setLastDataExportPath(QString());
        settings()->setLastDataExportFilter(QString());
        settings()->setExportDataInterpolation(AbstractStudioSettings::Bicubic);
    }

    // Each time has to be computed from the row number, not by adding up a truncated step. At 7 Hz
    // row 6 is 6000 / 7 = 857 ms, whereas six steps of 142 ms would give 852.
    void rowTimesAreTruncatedMultiplesOfTheSpacing_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QList<qint64>>("times");
        QTest::newRow("300 Hz") << 300 << QList<qint64>{0, 3, 6, 10, 13, 16, 20};
        QTest::newRow("250 Hz") << 250 << QList<qint64>{0, 4, 8, 12, 16, 20, 24};
        QTest::newRow("7 Hz") << 7 << QList<qint64>{0, 142, 285, 428, 571, 714, 857};
    }
    void rowTimesAreTruncatedMultiplesOfTheSpacing()
    {
        QFETCH(int, rate);
        QFETCH(QList<qint64>, times);
        FileExportData file;
        // Row count and row times need no recording on disk: a bare object with a duration is
        // enough. Two seconds at 300 Hz make 600 rows.
        file.durationSeconds = 2;
        RecordTableExport table({&file}, rate);
        QCOMPARE(table.rowCount(), qint64(2 * rate));
        for (int i = 0; i < times.size(); ++i)
            QCOMPARE(table.rowTime(i), times[i]);
    }

    // An annotation belongs to the last row whose time is strictly less than its own, so one that
    // falls exactly on a row goes to the row before. The two ends are clamped: 0 ms has no earlier
    // row and stays on row 0, and times past the table go to the last row, 499.
    void annotationGoesToTheRowBeforeItsTime_data()
    {
        QTest::addColumn<qint64>("timeMs");
        QTest::addColumn<qint64>("row");
        // Rows at 0, 4, 8 ... ms (250 Hz over 2 s).
        QTest::newRow("0 ms") << qint64(0) << qint64(0);
        QTest::newRow("on row 1") << qint64(4) << qint64(0);
        QTest::newRow("between rows") << qint64(5) << qint64(1);
        QTest::newRow("on row 2") << qint64(8) << qint64(1);
        QTest::newRow("after row 2") << qint64(9) << qint64(2);
        // The last row is 499, at 1996 ms. A mark at 1996 is not after it and goes to row 498 at
        // 1992 ms; one millisecond later it belongs to row 499.
        QTest::newRow("on the last row") << qint64(1996) << qint64(498);
        QTest::newRow("after the last row") << qint64(1997) << qint64(499);
        QTest::newRow("at the table's end") << qint64(2000) << qint64(499);
        QTest::newRow("just after the table") << qint64(2001) << qint64(499);
        QTest::newRow("after the table") << qint64(5000) << qint64(499);
    }
    void annotationGoesToTheRowBeforeItsTime()
    {
        QFETCH(qint64, timeMs);
        QFETCH(qint64, row);
        FileExportData file;
        file.durationSeconds = 2;
        QCOMPARE(RecordTableExport({&file}, 250).annotationRow(timeMs), row);
    }

    // A file holds the samples its header counts, real zeros among them whatever their
    // place; a writer that stops within a data record fills the rest of it with zeros,
    // which only the record's Duration (the writers' sample clock at the stop) tells from
    // samples. The table holds exactly the file's samples, no row more or less, and a mark
    // after the last sample goes on the last row. Lengths around a data record's boundary
    // (250 samples at 250 Hz), ending in real zeros or not.
    void theTableHoldsExactlyTheFilesSamples_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("zeros");
        QTest::addColumn<bool>("described");
        QTest::addColumn<int>("markMs");
        for (const int samples : {1, 249, 250, 251, 1248, 1249, 1250, 1251, 1298, 2499, 2500,
                                  2501}) {
            for (const int zeros : {0, 1, 48, 250, 300}) {
                // The zeros are counted within the samples, so a recording of 1 sample cannot end
                // in 48 of them. Equal counts stay in and give a recording that is zero
                // throughout.
                if (zeros > samples)
                    continue;
                for (const bool described : {false, true}) {
                    // Samples are 4 ms apart and the file's end is rounded up to a whole second.
                    // With 1249 samples the last one is at 4992 ms and the file ends at 5000, so
                    // the marks are tried at 4992, 4995 and 4999 ms.
                    const int lastMs = (samples - 1) * 4;
                    const int fileEndMs = (samples + 249) / 250 * 1000;
                    // No mark, one on the last sample, one after it, one at the file's end.
                    for (const int markMs : {-1, lastMs, lastMs + 3, fileEndMs - 1}) {
                        QTest::addRow("%d samples, %d zeros, %s, mark %d", samples, zeros,
                                      described ? "Duration" : "file alone", markMs)
                            << samples << zeros << described << markMs;
                    }
                }
            }
        }
    }
    void theTableHoldsExactlyTheFilesSamples()
    {
        QFETCH(int, samples);
        QFETCH(int, zeros);
        QFETCH(bool, described);
        QFETCH(int, markMs);
        const QString path = dir.filePath("held.edf");
        // The data rows reuse one file name, so the recording of the previous row is removed
        // before the writer starts.
        QFile::remove(path);
        QList<float> o1(samples);
        // The offset of 150 keeps these samples between 50 and 250, so none of them can pass for a
        // zero. The list starts out filled with zeros, and the part the loop leaves alone is the
        // run of real zeros at the end.
        for (int i = 0; i < samples - zeros; ++i)
            o1[i] = float(wave(0, i / 250.0) + 150);
        double duration = 0;
        {
            // The writer lives in a block of its own and is gone before the file is read back. Its
            // sample clock is taken before the close and turned from milliseconds into seconds,
            // the unit that setRecordSeconds() takes.
            EDFWriter writer(path, QList<QString>{"O1"}, 250, {}, {});
            if (markMs >= 0)
                writer.addAnnotation("late", markMs, -1);
            writer.writeData(QList<QList<float>>{o1});
            // What the live page keeps as the record's Duration.
            duration = writer.sampleClockMs() / 1000.0;
            QVERIFY(writer.close(true));
        }
        auto data = row(path);
        // Rounds up to whole data records with integer division: 1249 samples give 1498 / 250 = 5
        // records, which is 1250 stored samples.
        QVERIFY(data);
        // Data records of 1 s, the last one filled up by the writer.
        const int stored = (samples + 249) / 250 * 250;
        QCOMPARE(data->heldSeconds, stored / 250.0);
        RecordTableExport table({data.get()}, 250);
        if (described)
            table.setRecordSeconds(duration);
        const QString out = dir.filePath("held.csv");
        QVERIFY2(table.write(out), qPrintable(table.errorString()));

        const QList<QStringList> written = readTable(out);
        // With the Duration known, the fill at the end is left out; from the file alone it cannot
        // be told from real zeros and stays. For 1249 samples this means 1249 rows or 1250.
        const int rows = described ? samples : stored;
        QCOMPARE(written.size(), 1 + rows);
        const QList<double> read = channel(path, 0, 0, rows);
        for (int i = 0; i < rows; ++i) {
            QCOMPARE(written[1 + i].at(0).toLongLong(), qint64(i) * 4);
            // Cells carry six significant digits, so the value read from the file is rounded the
            // same way before the comparison. The same form is used in the other value checks.
            QCOMPARE(number(written[1 + i].at(1)), QString::number(read[i], 'g', 6).toDouble());
        }
        // A stored zero reads back within half a step of the 16-bit scale.
        if (zeros > 0)
            QVERIFY(std::abs(number(written[samples].at(1))) < 4000.0 / 65535);
        // Row 0 of the list is the header, so this index is the last sample before the zeros. If
        // the whole recording is zero, the index points at the header itself, whose text reads as
        // 0, and the second condition lets that case pass.
        QVERIFY(number(written[samples - zeros].at(1)) != 0 || zeros == samples);

        int marked = 0;
        for (int i = 1; i < written.size(); ++i) {
            // Time, the channel, then the annotation's time and text.
            if (written[i].at(2).isEmpty())
                continue;
            ++marked;
            QCOMPARE(written[i].mid(2), QStringList({QString::number(markMs), "late"}));
            // Together these two checks pin the mark to one row: the next row must not be earlier
            // than the mark and this one must be strictly before it. The last row has no next one,
            // and the first data row may hold a mark at 0 ms.
            if (i < written.size() - 1)
                QVERIFY(written[i + 1].at(0).toLongLong() >= markMs);
            if (i > 1)
                QVERIFY(written[i].at(0).toLongLong() < markMs);
        }
        QCOMPARE(marked, markMs >= 0 ? 1 : 0);
    }

    // Marks that outrun the annotation room of the whole record: the writer keeps them in
    // the annotation file beside it. The table still holds exactly the samples, real
    // zeros at their end included, whether the page gives the record's Duration or the
    // file is exported alone beside its record's description; the marks go on the last
    // row. Without a description, or with one whose Duration would cut samples that are
    // not zeros (another record's), every stored sample is a row.
    void marksBeyondTheSamplesAddNoRows_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("zeros");
        QTest::addColumn<int>("marks");
        QTest::addColumn<QString>("known");
        for (const int samples : {250, 1249, 1250, 2500}) {
            for (const int zeros : {0, 48}) {
                for (const int marks : {0, 12}) {
                    for (const char* known : {"page", "beside", "none", "short"}) {
                        // A recording of 250 samples lasts one second, so taking 1.5 s off its
                        // Duration would leave a negative value. The case is tried on the longer
                        // recordings only.
                        if (QString(known) == "short" && samples < 1000)
                            continue;
                        QTest::addRow("%d samples, %d zeros, %d marks, Duration %s", samples,
                                      zeros, marks, known)
                            << samples << zeros << marks << QString(known);
                    }
                }
            }
        }
    }
    void marksBeyondTheSamplesAddNoRows()
    {
        QFETCH(int, samples);
        QFETCH(int, zeros);
        QFETCH(int, marks);
        QFETCH(QString, known);
        // Each data row gets a new folder, because files beside the recording matter here. A
        // description left over from another row would turn the "none" case into a described one.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath("A.edf");
        QList<float> o1(samples);
        for (int i = 0; i < samples - zeros; ++i)
            o1[i] = float(wave(0, i / 250.0) + 150);
        const qint64 lastMs = (samples - 1) * 4;
        QStringList texts;
        double duration = 0;
        {
            EDFWriter writer(path, QList<QString>{"O1"}, 250, {}, {});
            writer.writeData(QList<QList<float>>{o1});
            for (int i = 0; i < marks; ++i) {
                // Twelve texts of 200 characters each are meant to overflow the annotation room.
                // The number at the front keeps them distinct, so a lost or doubled mark shows up
                // in the comparison at the end.
                texts << QString("mark%1-").arg(i, 2, 10, QChar('0')).leftJustified(200, 'x');
                // The marks run backwards from the last sample, 1 ms apart, so they are added in
                // falling time order. With 250 samples they lie at 996 down to 985 ms and spread
                // over the rows at 992, 988 and 984 ms, four to a row.
                QVERIFY(writer.addMark(texts.last(), lastMs - i));
            }
            // One after the last sample, in the zeros of the last data record or after it.
            texts << "late";
            // With 1249 samples this is 4992 + 500 = 5492 ms, past the 5000 ms that the file
            // stores, so no row at or after the mark exists.
            QVERIFY(writer.addMark(texts.last(), lastMs + 500));
            duration = writer.sampleClockMs() / 1000.0;
            QVERIFY(writer.close(true));
        }
        // The description has to be on disk before row() and the table look at the recording,
        // since the "beside" case passes no Duration by hand. It is written for "page" too, which
        // then also sets the Duration itself.
        if (known != "none") {
            ExperimentInfo info(folder.filePath("Experiment.exml"));
            info.setRecordList({"A.edf"});
            // Another record's description: its Duration a record and more short.
            info.setDuration(known == "short" ? duration - 1.5 : duration);
            QVERIFY(info.save());
        }
        auto data = row(path);
        QVERIFY(data);
        const int filled = (samples + 249) / 250 * 250;
        // Marks written beside the recording must not lengthen it: the stored length depends on
        // the sample count alone, with 0 marks as with 12.
        const int stored = qRound(data->heldSeconds * 250);
        // The file ends with the record of its last sample, however many marks came.
        QCOMPARE(stored, filled);
        RecordTableExport table({data.get()}, 250);
        if (known == "page")
            table.setRecordSeconds(duration);
        const QString out = folder.filePath("A.csv");
        QVERIFY2(table.write(out), qPrintable(table.errorString()));

        const QList<QStringList> written = readTable(out);
        const bool described = known == "page" || known == "beside";
        const int rows = described ? samples : stored;
        QCOMPARE(written.size(), 1 + rows);
        // Only the real samples are compared. Where the fill is exported as well, the rows after
        // them are covered by the row count alone.
        const QList<double> read = channel(path, 0, 0, samples);
        for (int i = 0; i < samples; ++i)
            QCOMPARE(number(written[1 + i].at(1)), QString::number(read[i], 'g', 6).toDouble());
        QStringList marked;
        for (int i = 1; i < written.size(); ++i) {
            // Marks that share a row are joined in one cell, so each cell is split before it is
            // collected.
            if (!written[i].at(3).isEmpty())
                marked += written[i].at(3).split(AnnotationCells::Separator);
        }
        // The table lists the marks by time and the test added most of them in reverse, so both
        // lists are sorted. What counts here is that each text appears exactly once.
        marked.sort();
        texts.sort();
        QCOMPARE(marked, texts);
        if (described)
            QVERIFY(written.last().at(3).split(AnnotationCells::Separator).contains("late"));
    }

    // Marks of another writer long after the samples: the table ends with the samples and
    // its last row holds them all, in time order.
    void marksAfterTheLastSampleShareTheLastRow()
    {
        const QString path = record("late.edf", 250, 10, {"O1"},
                                    {{9.995, -1, "Last"}, {12.0, -1, "After"},
                                     {25.0, -1, "Long after"}});
        auto data = row(path);
        QVERIFY(data);
        RecordTableExport table({data.get()}, 250);
        const QString out = dir.filePath("late.csv");
        QVERIFY2(table.write(out), qPrintable(table.errorString()));
        const QList<QStringList> rows = readTable(out);
        QCOMPARE(rows.size(), 1 + 2500);
        // 2500 samples at 4 ms end with row 2499 at 9996 ms. The mark at 9995 ms still has a row
        // after it and goes to the one at 9992 ms, which is index 2499 here because of the header.
        QCOMPARE(rows.last().at(0), QString("9996"));
        QCOMPARE(rows[2499].mid(2), QStringList({"9995", "Last"}));
        const QStringList last = rows.last().mid(2);
        QVERIFY2(last.at(0).contains("12000") && last.at(0).contains("25000")
                     && last.at(0).indexOf("12000") < last.at(0).indexOf("25000"),
                 qPrintable(last.join('|')));
        QVERIFY2(last.at(1).contains("After") && last.at(1).contains("Long after"),
                 qPrintable(last.join('|')));
    }

    // The record's Duration trims only the fill of a file's last data record: one that
    // lies further off (another record's description, a stop held up) never cuts a sample.
    void aDurationBeyondTheLastDataRecordCutsNoSample_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<qint64>("rows");
        // A file of 5 data records of 250 samples.
        QTest::newRow("within the last record") << 4.5 << qint64(1125);
        // The smallest trim that still keeps something of the last record: 4.004 s * 250 = 1001
        // rows, one sample past the 1000 of the first four records.
        QTest::newRow("at its start") << 4.004 << qint64(1001);
        // 4.9995 s * 250 is 1249.875, and the expected count is 1250: a Duration that is off by a
        // fraction of a sample must not cost a row.
        QTest::newRow("half a millisecond short") << 4.9995 << qint64(1250);
        QTest::newRow("at the file's end") << 5.0 << qint64(1250);
        QTest::newRow("past the file's end") << 7.6 << qint64(1250);
        QTest::newRow("in an earlier record") << 3.0 << qint64(1250);
        // Exactly 4.0 s would drop the whole last record and leave 1000 rows. It therefore counts
        // as outside the range, so a Duration trims only when it is strictly between 4 and 5 s
        // here.
        QTest::newRow("at the last record's start") << 4.0 << qint64(1250);
        QTest::newRow("unknown") << 0.0 << qint64(1250);
    }
    void aDurationBeyondTheLastDataRecordCutsNoSample()
    {
        QFETCH(double, duration);
        QFETCH(qint64, rows);
        FileExportData file;
        file.durationSeconds = 5;
        file.heldSeconds = 5;
        RecordTableExport table({&file}, 250);
        table.setRecordSeconds(duration);
        QCOMPARE(table.rowCount(), rows);
    }

    // With equal rates there is nothing to interpolate, so each cell has to match the stored
    // sample of the same index, rounded to the digits the table writes.
    void fileAtTheTableRateIsCopied()
    {
        const QString path = record("copy.edf", 250, 3, {"O1", "O2"},
                                    {{0.0, -1, "Start"}, {1.009, -1, "Stimulus"}});
        QVERIFY(!path.isEmpty());
        auto data = row(path);
        QVERIFY(data);
        QCOMPARE(data->name, QString("copy"));
        QCOMPARE(data->channelNames, QStringList({"O1", "O2"}));
        RecordTableExport table({data.get()}, 250);
        const QString out = dir.filePath("copy.csv");
        QVERIFY2(table.write(out), qPrintable(table.errorString()));

        const QList<QStringList> rows = readTable(out);
        QCOMPARE(rows.size(), 1 + 750);
        QCOMPARE(rows[0], QStringList({"T, ms", "copy-O1", "copy-O2", "ANN(T, ms)", "ANN"}));
        const QList<double> o1 = channel(path, 0, 0, 750);
        const QList<double> o2 = channel(path, 1, 0, 750);
        for (int i = 0; i < 750; ++i) {
            QCOMPARE(rows[i + 1].size(), 5);
            QCOMPARE(rows[i + 1][0].toLongLong(), qint64(i * 4));
            QCOMPARE(number(rows[i + 1][1]), QString::number(o1[i], 'g', 6).toDouble());
            QCOMPARE(number(rows[i + 1][2]), QString::number(o2[i], 'g', 6).toDouble());
        }
        // "Start" at 0 ms in row 0; "Stimulus" at 1009 ms before the row of 1012 ms.
        QCOMPARE(rows[1].mid(3), QStringList({"0", "Start"}));
        // Row 252 is at 1008 ms and row 253 at 1012 ms, so the mark at 1009 ms belongs to row 252;
        // the added 1 skips the header.
        QCOMPARE(rows[1 + 252].mid(3), QStringList({"1009", "Stimulus"}));
        int marked = 0;
        for (int i = 1; i < rows.size(); ++i)
            marked += rows[i][4].isEmpty() ? 0 : 1;
        QCOMPARE(marked, 2);
        // The export must give up its reader once the table is written. A lease kept under this
        // key would show up among the holders of the file.
        QVERIFY(!EDFReaderDepo::Instance()->holders(path).contains(FileExportData::ReaderKey));
    }

    void resampledSecondsFollowTheInterpolation_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("bicubic") << int(RecordTableExport::Interpolation::Bicubic);
        QTest::newRow("bilinear") << int(RecordTableExport::Interpolation::Bilinear);
    }
    void resampledSecondsFollowTheInterpolation()
    {
        QFETCH(int, kind);
        const QString path = record("slow.edf", 100, 2, {"C3"});
        auto data = row(path);
        QVERIFY(data);
        const auto interpolation = RecordTableExport::Interpolation(kind);
        RecordTableExport table({data.get()}, 250, interpolation);
        const QString out = dir.filePath("slow.csv");
        QVERIFY(table.write(out));
        const QList<QStringList> rows = readTable(out);
        QCOMPARE(rows.size(), 1 + 500);
        // Each second is resampled on its own: 100 stored samples become 250 rows, and no
        // neighbouring second takes part. Passing all 200 samples to the kernel at once could give
        // other values near the boundary at 1 s.
        for (int second = 0; second < 2; ++second) {
            const QList<double> chunk = channel(path, 0, second * 100, 100);
            const QList<double> expected =
                interpolation == RecordTableExport::Interpolation::Bilinear
                    ? interpolateBilinear(chunk, 250)
                    : interpolateBicubic(chunk, 250);
            for (int k = 0; k < 250; ++k)
                QCOMPARE(number(rows[1 + second * 250 + k][1]),
                         QString::number(expected[k], 'g', 6).toDouble());
        }
    }

    // The longest file sets the length of the table: 10 s at 100 Hz give 1000 rows. The shorter
    // one has 500 samples, and its column holds 0 from row 500 on, so the rows keep their full set
    // of cells.
    void shorterFileReadsZeroAfterItsEnd()
    {
        const QString longer = record("long.edf", 100, 10, {"O1"});
        const QString shorter = record("short.edf", 100, 5, {"Fp1"});
        auto a = row(longer);
        auto b = row(shorter);
        RecordTableExport table({a.get(), b.get()}, 100);
        QCOMPARE(table.columns(),
                 QStringList({"T, ms", "long-O1", "short-Fp1", "ANN(T, ms)", "ANN"}));
        const QString out = dir.filePath("two.csv");
        QVERIFY(table.write(out));
        const QList<QStringList> rows = readTable(out);
        QCOMPARE(rows.size(), 1 + 1000);
        const QList<double> fp1 = channel(shorter, 0, 0, 500);
        for (int i = 0; i < 1000; ++i) {
            const double expected = i < 500 ? QString::number(fp1[i], 'g', 6).toDouble() : 0.0;
            QCOMPARE(number(rows[1 + i][2]), expected);
        }
        QVERIFY(number(rows[1 + 900][1]) != 0);
    }

    // A table written in blocks of one second at a time is the table written at once.
    void blocksJoinWithoutSeams()
    {
        const QString a = record("blocks-a.edf", 128, 7, {"O1", "O2", "P3"},
                                 {{2.5, -1, "Mark"}, {6.99, -1, "Late"}});
        const QString b = record("blocks-b.edf", 100, 4, {"Fp1"});
        auto fa = row(a);
        auto fb = row(b);
        RecordTableExport whole({fa.get(), fb.get()}, 200);
        RecordTableExport blocks({fa.get(), fb.get()}, 200);
        // One cell is less than any second of rows needs, which forces the smallest block. Both
        // files are resampled to 200 Hz, so the block borders also meet the interpolation.
        blocks.setBlockCells(1);
        QVERIFY(whole.write(dir.filePath("whole.csv")));
        QVERIFY(blocks.write(dir.filePath("blocks.csv")));
        QFile one(dir.filePath("whole.csv"));
        QFile two(dir.filePath("blocks.csv"));
        QVERIFY(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
        const QByteArray bytes = one.readAll();
        // The raw bytes are compared rather than parsed cells, so a repeated header, a missing
        // line break or a different number format at a block border would fail as well.
        QCOMPARE(two.readAll(), bytes);
        QCOMPARE(bytes.count('\n'), 1 + 7 * 200);
    }

    // The semicolon separates cells, so one inside a text has to be replaced, here by a comma;
    // otherwise the row would have five cells instead of four.
    void annotationTextStaysInOneCell()
    {
        const QString path = record("text.edf", 50, 2, {"O1"},
                                    {{0.5, -1, "eyes closed; rest"}});
        auto data = row(path);
        RecordTableExport table({data.get()}, 50);
        const QString out = dir.filePath("text.csv");
        QVERIFY(table.write(out));
        const QList<QStringList> rows = readTable(out);
        for (const QStringList& cells : rows)
            QCOMPARE(cells.size(), 4);
        // Rows are 20 ms apart at 50 Hz. The mark at 500 ms falls exactly on row 25 and therefore
        // goes to row 24, at 480 ms.
        QCOMPARE(rows[1 + 24][3], QString("eyes closed, rest"));
    }

    // Annotations that land on one row share its cells in time order; every annotation the
    // reader gives is in the table once.
    void annotationsSharingARowShareItsCells()
    {
        const QString path = record("shared.edf", 50, 2, {"O1"},
                                    {{0.505, -1, "b"}, {0.52, -1, "e"}, {0.51, -1, "c"},
                                     {0.51, -1, "d"}, {0.5, -1, "a"}, {1.5, -1, "f"}});
        auto data = row(path);
        RecordTableExport table({data.get()}, 50);
        const QString out = dir.filePath("shared.csv");
        QVERIFY(table.write(out));
        const QList<QStringList> rows = readTable(out);
        QCOMPARE(rows[1 + 24][3], QString("a"));
        // Row 25 is at 500 ms and row 26 at 520 ms, so the row takes the marks after 500 up to and
        // including 520. Of the two annotations at 510 ms, the second appears as 511, which keeps
        // both in the table.
        QCOMPARE(rows[1 + 25][2], QString("505 | 510 | 511 | 520"));
        QCOMPARE(rows[1 + 25][3], QString("b | c | d | e"));

        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, "check");
        QVERIFY(reader->open());
        QStringList exported;
        for (qsizetype r = 1; r < rows.size(); ++r) {
            if (!rows[r][3].isEmpty())
                exported += rows[r][3].split(" | ");
        }
        // Neither list is sorted, so this checks the order across rows as well as that nothing is
        // lost or doubled.
        QCOMPARE(exported, reader->getAnnotations().values());
    }

    void unreadableRowsAndMissingFilesGetNoRow()
    {
        QFile junk(dir.filePath("junk.edf"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a recording");
        junk.close();
        const QString good = record("good.edf", 100, 2, {"O1"});
        DataExportWidget widget;
        // The first argument becomes the file name of the proposed table. A path that is missing
        // or not a recording is left out without stopping the ones after it, and the rate comes
        // from the file that remains.
        widget.setFiles("Rest-2024", {dir.filePath("missing.edf"), junk.fileName(), good});
        QCOMPARE(widget.rows().size(), 1);
        QCOMPARE(widget.rows().first()->path, good);
        QCOMPARE(widget.rateControl()->value(), 100);
        QVERIFY(widget.exportPath().endsWith("/Rest-2024.csv"));
        // Listing a file reads it but must not keep it held; no holder at all may be left after
        // setFiles().
        QVERIFY(EDFReaderDepo::Instance()->holders(good).isEmpty());
    }

    void exportFollowsTicksAndPath()
    {
        const QString a = record("tick-a.edf", 100, 2);
        const QString b = record("tick-b.edf", 200, 2);
        DataExportWidget widget;
        widget.setFiles("Tick", {a, b});
        // The proposed rate is the higher of 100 and 200 Hz. The button then follows the ticks:
        // one ticked file is enough to export, none disables it.
        QCOMPARE(widget.rateControl()->value(), 200);
        QVERIFY(widget.exportControl()->isEnabled());
        const QList<QCheckBox*> boxes = widget.findChildren<QCheckBox*>("exportFileCheckBox");
        QCOMPARE(boxes.size(), 2);
        boxes[0]->setChecked(false);
        QVERIFY(widget.exportControl()->isEnabled());
        boxes[1]->setChecked(false);
        QVERIFY(!widget.exportControl()->isEnabled());
        boxes[1]->setChecked(true);
        QVERIFY(widget.exportControl()->isEnabled());

        MessageBoxCatcher boxes2;
        ExportFixture::Shell shell;
        shell.answer = dir.filePath("ticked.csv");
        widget.chooseExportPath();
        QCOMPARE(widget.pathControl()->text(), shell.answer);
        QSignalSpy closing(&widget, &DataExportWidget::closing);
        widget.performExport();
        // The widget asks to be closed after a successful export because init() turned that
        // setting on. The header that follows shows that the unticked file contributed no columns.
        QCOMPARE(closing.count(), 1);
        QCOMPARE(readTable(shell.answer).first(),
                 QStringList({"T, ms", "tick-b-O1", "tick-b-O2", "ANN(T, ms)", "ANN"}));
        QVERIFY(boxes2.shown.isEmpty());
    }

    void replaceQuestionOnlyForAProposedPath()
    {
        const QString path = record("ask.edf", 100, 2);
        settings()->setLastDataExportPath(dir.path());
        DataExportWidget widget;
        widget.setFiles("Asked", {path});
        // With a last export folder in the settings, the widget proposes a path there by itself.
        // The user has not confirmed it, so an existing file at that place must lead to a
        // question.
        const QString target = QDir(dir.path()).filePath("Asked.csv");
        QCOMPARE(widget.exportPath(), target);
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older table");
        old.close();

        ExportFixture::Shell shell;
        QSignalSpy closing(&widget, &DataExportWidget::closing);
        {
            // The block ends this catcher before the second one is created further down. Answering
            // "No" has to leave the old file as it was and the widget open.
            MessageBoxCatcher boxes("No");
            widget.performExport();
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown.first().title, QString("File exists"));
            QCOMPARE(boxes.shown.first().text, QString("Replace existing file?"));
        }
        QCOMPARE(readTable(target).first(), QStringList({"older table"}));
        QCOMPARE(closing.count(), 0);

        // The same path, now picked through the path choice, counts as confirmed. The second
        // catcher would answer "No" again, so a question asked here would also keep the old table
        // in place.
        shell.answer = target;
        widget.chooseExportPath();
        MessageBoxCatcher boxes("No");
        widget.performExport();
        QVERIFY(boxes.shown.isEmpty());
        // The old one-line file is now a full table: the header and 2 s at 100 Hz. It is shown in
        // its folder because init() chose that behaviour.
        QCOMPARE(readTable(target).size(), 1 + 200);
        QCOMPARE(closing.count(), 1);
        QCOMPARE(shell.revealed.size(), 1);
        QCOMPARE(shell.revealed.first().first, RecordShell::Reveal::ShowInFolder);
        QCOMPARE(shell.revealed.first().second, target);
    }

    void textChoiceWritesTheSameTable()
    {
        const QString path = record("txt.edf", 100, 2);
        settings()->setLastDataExportPath(dir.path());
        settings()->setExportBehavior(AbstractStudioSettings::OnExportOpenFile);
        ExportFixture::Shell shell;
        DataExportWidget widget;
        widget.setFiles("Plain", {path});
        QVERIFY(widget.exportPath().endsWith(".csv"));
        // Kept before the second choice, since exportPath() changes with it and the first table is
        // needed for the comparison.
        const QString csv = widget.exportPath();
        widget.performExport();
        shell.answer = dir.filePath("Plain.txt");
        shell.filter = "TXT (*.txt)";
        widget.chooseExportPath();
        QCOMPARE(shell.requests.last().filters, QString("CSV (*.csv);;TXT (*.txt)"));
        QCOMPARE(shell.requests.last().selectedFilter, QString("CSV (*.csv)"));
        widget.performExport();
        // The filter is remembered with the export, and a new widget then proposes the .txt ending
        // by itself. Only the ending differs: both files hold the same cells.
        QCOMPARE(settings()->getLastDataExportFilter(), QString("TXT (*.txt)"));
        QCOMPARE(readTable(shell.answer), readTable(csv));
        QCOMPARE(shell.revealed.last().first, RecordShell::Reveal::OpenFile);

        DataExportWidget next;
        next.setFiles("Plain", {path});
        QCOMPARE(next.exportPath(), QDir(dir.path()).filePath("Plain.txt"));
    }

    void failedWriteIsReportedAndNothingOpens()
    {
        const QString path = record("fail.edf", 100, 2);
        ExportFixture::Shell shell;
        // The path is chosen explicitly, so no question about replacing a file can come first and
        // the only box expected is the error.
        shell.answer = ExportFixture::unwritablePath(dir.path(), "table.csv");
        DataExportWidget widget;
        widget.setFiles("Fail", {path});
        widget.chooseExportPath();
        QSignalSpy closing(&widget, &DataExportWidget::closing);
        MessageBoxCatcher boxes;
        widget.performExport();
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown.first().text.startsWith("Cannot save file\r\n" + shell.answer));
        QCOMPARE(closing.count(), 0);
        QVERIFY(shell.revealed.isEmpty());
        // A failed export must not be remembered as the last path. The check relies on init()
        // having cleared the setting.
        QVERIFY(settings()->getLastDataExportPath().isEmpty());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated meta-object code has to be
// included after it; without that the test slots could not be found or linked.
TARVEX_TEST_MAIN(TestTableExport)
#include "tst_tableexport.moc"
