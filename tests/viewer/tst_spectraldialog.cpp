/*
 * Drives RecordSpectralExportDialog on small EDF records written into a temporary folder and
 * checks what it derives from them, then the workbook it exports. Each dialog and the helper
 * storedSettings() work on the same settings file, so a test can prepare choices before a dialog
 * opens and read back what the dialog kept; init() deletes that file between tests. Records go
 * into a new folder per test, because rhythm tables and R peaks are written beside the record they
 * belong to. The export tests go through a shell object that answers the save request and notes
 * what was revealed, and the finished workbook is compared cell by cell or as in-memory tables.
 */
#include "ExportFixture.h"
#include "SpectralSignals.h"
#include "support/MessageBoxCatcher.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"
#include "support/XlsxReadBack.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "viewer/report/RecordSpectralExportDialog.h"
#include "viewer/report/RecordSpectralExportSettings.h"
#include "viewer/report/SpectralEegValues.h"
#include "viewer/report/SpectralSideValues.h"
#include "widgets/properties/PropertyListControl.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

// The spectral report's dialog and workbook: the files it marks, the record's length and
// annotations, the rhythm-table check boxes, the periods it shows as settings change, and
// the workbook it writes, read back with openpyxl.
class TestSpectralDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Set once in initTestCase() and passed to the dialogs as well as used by storedSettings();
    // both must get the same folder, or the checks on stored values would look at a different
    // file.
    QString settingsFolder;
    // Counts up so that newFolder() never returns the same folder twice within a run.
    int folders = 0;

    // Returns the path with a trailing slash, so callers append a file name directly.
    QString newFolder()
    {
        const QString folder = dir.filePath(QString("record%1").arg(++folders));
        QDir().mkpath(folder);
        return folder + "/";
    }

    // Writes a 250 Hz record and returns its path, or a null string when writing fails, so a
    // caller can build its file list inline and check it afterwards. An annotation is given as
    // start in seconds, duration and text; the tests pass -1 as the duration.
    static QString eeg(const QString& path, const QStringList& channels, int seconds,
                       const QList<EdfFixtureAnnotation>& annotations = {},
                       const QByteArray& patient = "X X X X",
                       const QByteArray& recording = "Startdate X X X X")
    {
        return ExportFixture::writeSignals(
                   path, channels, 250, seconds,
                   [](int c, double t) { return SpectralSignals::eeg(c, t); }, annotations,
                   patient, recording)
                   ? path
                   : QString();
    }

    // Opens the settings file through a second object, independent of any dialog. Callers change
    // values on it and let it go out of scope without calling save(), so they rely on the setters
    // writing the file themselves before the dialog is constructed.
    std::unique_ptr<RecordSpectralExportSettings> storedSettings()
    {
        auto settings = std::make_unique<RecordSpectralExportSettings>(
            settingsFolder + "/" + RecordSpectralExportSettings::FileName);
        settings->reload();
        return settings;
    }

    // Nine columns of which the dialog is expected to offer four: the time, the two per-channel
    // columns, the threshold column and smr1 must be left out.
    QStringList zmdHeader() const
    {
        return {"timestamp", "alpha_O1", "Q_O1",      "meditation", "meditation_thr_min",
                "concentration", "attention", "smr", "smr1"};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        settingsFolder = dir.filePath("data");
    }

    // Qt Test runs this before each test function. Without the removal, choices stored by one test
    // would become the starting values of the next. The result is ignored because the file may not
    // exist yet.
    void init()
    {
        QFile::remove(settingsFolder + "/" + RecordSpectralExportSettings::FileName);
    }

    // Four records differ in channels, length and annotations so that each rule shows. ECG wins
    // over the O1 channel beside it, the first EEG record gets the EEG mark, and side.edf stays
    // unmarked although its channels are EEG too. The record length is the shortest of 12, 10, 11
    // and 11 s.
    void filesAreMarkedAndTheRecordRead()
    {
        const QString folder = newFolder();
        const QStringList files = {
            eeg(folder + "belt.edf", {"ECG", "O1"}, 12, {{1.0, -1, "Sync 1"}}),
            eeg(folder + "head.edf", {"O1", "O2"}, 10,
                {{2.0, -1, "Rest"}, {2.05, -1, "Rest again"}, {3.0, -1, "SyncX"},
                 {6.0, -1, "<b>Task</b>"}}),
            eeg(folder + "side.edf", {"O2", "Fp2"}, 11, {{4.0, -1, "Other"}}),
            eeg(folder + "arm.edf", {"EMG"}, 11)};
        // eeg() returns a null string on failure, so this one check covers the four writes.
        QVERIFY(!files.contains(QString()));
        {
            // The inner scope ends the dialog's life before the last loop, which checks that its
            // hold on the files is gone.
            RecordSpectralExportDialog dialog(settingsFolder, files);
            QStringList marks;
            for (const SpectralReportFile& file : dialog.reportFiles())
                marks.append(file.mark);
            QCOMPARE(marks, QStringList({"ECG", "EEG", "", "EMG"}));
            QCOMPARE(dialog.recordDuration(), 10.0);
            // Only annotations of the EEG-marked record are expected: "Other" from side.edf is
            // absent, and so is "SyncX", a synchronisation text inside the EEG record itself.
            QCOMPARE(dialog.annotationMap().values(),
                     QStringList({"Rest", "Rest again", "<b>Task</b>"}));
            // Keys are milliseconds. 2000 and 2050 lie 50 ms apart, within the default glue of 100
            // ms, so the later one stands for both and the periods become 0 to 2.05 s and 2.05 to
            // 6 s.
            QCOMPARE(dialog.gluedAnnotationMap().keys(), QList<qint64>({2050, 6000}));
            QVERIFY(dialog.periodsBetweenAnnotations());
            const QList<ReportPeriod> periods = dialog.periodList();
            QCOMPARE(periods.size(), 2);
            QCOMPARE(periods[1].start, 2.05);
            QCOMPARE(periods[1].end, 6.0);
            // Annotation text comes from the record and is put into a label with markup, so its
            // angle brackets must arrive escaped or they would act as tags.
            const QString text = dialog.periodText()->text();
            QVERIFY(text.contains("Периодов: 2"));
            QVERIFY(text.contains("&lt;b&gt;Task&lt;/b&gt;"));
            QVERIFY(text.contains("00:02.050"));
            QVERIFY(dialog.createControl()->isEnabled());
            // The dialog holds a lease on each file under its own key while it exists, the
            // unmarked one included.
            for (const QString& file : files)
                QVERIFY(EDFReaderDepo::Instance()->holders(file).contains(
                    RecordSpectralExportDialog::ReaderKey));
        }
        for (const QString& file : files)
            QVERIFY(EDFReaderDepo::Instance()->holders(file).isEmpty());
    }

    // Follows the period list through setting changes on one 10 s record with annotations at 2 s
    // and 6 s, then checks a record that yields no periods at all.
    void periodSettingsRebuildTheTable()
    {
        const QString folder = newFolder();
        const QString head = eeg(folder + "head.edf", {"O1"}, 10,
                                 {{2.0, -1, "A"}, {6.0, -1, "B"}});
        RecordSpectralExportDialog dialog(settingsFolder, {head});
        RecordSpectralExportSettings* settings = dialog.settingsObject();
        QLabel* label = dialog.periodText();
        // A marker text shows whether the label was rewritten. The number of decimals does not
        // affect the periods, so changing it must leave the marker in place.
        label->setText("untouched");
        settings->setDecimals(4);
        QCOMPARE(label->text(), QString("untouched"));
        // With annotations off, the default window of 60 s is longer than the record, so a single
        // period ends at 10 s. A window of 4 s then gives 0 to 4, 4 to 8 and a short rest from 8
        // to 10.
        settings->setBetweenAnnotations(false);
        QCOMPARE(dialog.periodList().size(), 1);
        QCOMPARE(dialog.periodList()[0].end, 10.0);
        settings->setDataWindowSeconds(4);
        QCOMPARE(dialog.periodList().size(), 3);
        QVERIFY(!dialog.periodsBetweenAnnotations());
        settings->setBetweenAnnotations(true);
        QCOMPARE(dialog.periodList().size(), 2);
        // The annotations are 4000 ms apart, so even a glue of 1000 ms joins nothing and the two
        // periods remain.
        settings->setAnnotationIntervalGlueMs(1000);
        QCOMPARE(dialog.periodList().size(), 2);
        // Changes are kept for the next dialog.
        QCOMPARE(storedSettings()->getDecimals(), 4);

        // This dialog reads the stored choice, which was last set back to periods between
        // annotations. The record has none, so the list is empty and the create button must be
        // disabled.
        const QString quiet = eeg(folder + "quiet.edf", {"O1"}, 5);
        RecordSpectralExportDialog empty(settingsFolder, {quiet});
        QVERIFY(empty.periodList().isEmpty());
        QVERIFY(!empty.createControl()->isEnabled());
        QVERIFY(empty.periodText()->text().contains("give no periods for analysis"));
    }

    // The check boxes take their names from the first file that has a table: none.edf does not
    // exist and is passed over, a.zmd supplies the names, and "extra" from b.zmd is not added.
    void zmdBoxesComeFromTheFirstTable()
    {
        const QString folder = newFolder();
        const QString a = eeg(folder + "a.edf", {"O1"}, 5);
        const QString b = eeg(folder + "b.edf", {"O1"}, 5);
        QVERIFY(ExportFixture::writeTable(folder + "a.zmd", zmdHeader(), {}));
        QVERIFY(ExportFixture::writeTable(folder + "b.zmd", {"timestamp", "extra"}, {}));
        {
            // The block ends the helper object before the dialog opens, leaving the file as the
            // only link between them.
            auto settings = storedSettings();
            settings->setZMDIndexes("Meditation");
        }
        RecordSpectralExportDialog dialog(settingsFolder, {dir.filePath("none.edf"), a, b});
        QCOMPARE(dialog.zmdColumnNames(),
                 QStringList({"meditation", "concentration", "attention", "smr"}));
        const QList<QCheckBox*> boxes = dialog.zmdCheckBoxes();
        QCOMPARE(boxes.size(), 4);
        // The stored entry has a capital M and the column does not, so the initial tick ignores
        // case.
        QVERIFY(boxes[0]->isChecked());
        QVERIFY(!boxes[1]->isChecked());
        // The dialog is never shown, so isVisible() would be false for the panel in both states.
        // isHidden() reports the panel's own flag and can tell them apart.
        QVERIFY(dialog.zmdPanel()->isHidden());
        dialog.settingsObject()->setExportZMDValues(true);
        QVERIFY(!dialog.zmdPanel()->isHidden());

        // Unticking compares exactly and so keeps "Meditation"; ticking appends.
        boxes[0]->setChecked(false);
        QCOMPARE(dialog.settingsObject()->getZMDIndexes(), QString("Meditation"));
        boxes[1]->setChecked(true);
        QCOMPARE(dialog.settingsObject()->getZMDIndexes(), QString("Meditation;concentration"));
        // "concentration" was appended in the column's exact spelling, so unticking finds and
        // removes it, and the shortened list is what the settings file holds.
        boxes[1]->setChecked(false);
        QCOMPARE(storedSettings()->getZMDIndexes(), QString("Meditation"));
    }

    // The example of a report between annotations: an ECG file and an EEG file with
    // channels O1 and O2, alpha and its share only.
    void workbookHoldsPeriodsFilesAndDefinitions()
    {
        const QString folder = newFolder();
        // The name and the equipment are the last subfields of the patient and recording texts.
        // EDF+ writes a space inside a subfield as an underscore, which is why the header cell of
        // the second file is expected with a space.
        const QString belt = eeg(folder + "belt.edf", {"ECG"}, 20, {},
                                 "MCH-1 M 02-MAY-1951 Ivan_Petrov",
                                 "Startdate 02-MAR-2002 X X BeltAmp");
        const QString head = eeg(folder + "head.edf", {"O1", "O2"}, 20,
                                 {{5.0, -1, "Rest"}, {12.5, -1, "Task"}},
                                 "X X X Anna", "Startdate X X X Headset_7");
        // Peak times are in milliseconds. A steady 800 ms between beats gives 60 / 0.8 = 75 beats
        // per minute, the value expected in the heart rate column.
        QList<double> peaks;
        for (double t = 1000; t < 20000; t += 800)
            peaks.append(t);
        QVERIFY(ExportFixture::writeRPeaks(belt, peaks));
        {
            // Alpha, beta and theta with PI, % and amp are on by default; switching these off
            // leaves alpha and % alone, hence one column per channel. Artefact cutting is off so
            // that the values depend on the period alone.
            auto settings = storedSettings();
            settings->setBeta(false);
            settings->setTheta(false);
            settings->setPowerIndex(false);
            settings->setAmplitude(false);
            settings->setRemoveArtifacts(false);
        }
        RecordSpectralExportDialog dialog(settingsFolder, {belt, head});
        QCOMPARE(dialog.columnKeys({"O1", "O2"}), QStringList({"O1_α_%", "O2_α_%"}));
        dialog.resize(800, 600);
        WidgetGrab::grab(dialog, "spectral-report-dialog");

        // Takes the save request in place of a real file dialog. On the first click no answer has
        // been set, so the request is recorded with its proposed path and nothing may be opened.
        ExportFixture::Shell shell;
        dialog.createControl()->click();
        QCOMPARE(shell.requests.size(), 1);
        QCOMPARE(shell.requests[0].proposal, folder + "SpectralReport.xlsx");
        QCOMPARE(shell.requests[0].filters, QString("*.xlsx"));
        QVERIFY(shell.revealed.isEmpty());

        // With a path as the answer, the second click writes the workbook and asks for that same
        // file to be opened.
        shell.answer = dir.filePath("spectral.xlsx");
        dialog.createControl()->click();
        QCOMPARE(shell.revealed.size(), 1);
        QCOMPARE(shell.revealed[0].first, RecordShell::Reveal::OpenFile);
        QCOMPARE(shell.revealed[0].second, shell.answer);

        QJsonObject book;
        QString reason;
        // Reading back needs an external tool. When it cannot run, the rest is skipped, while the
        // request and reveal checks above have already counted.
        if (!XlsxReadBack::read(shell.answer, book, reason))
            QSKIP(qPrintable(reason));
        QStringList names;
        for (const QJsonValue& sheet : book["sheets"].toArray())
            names.append(sheet.toObject()["name"].toString());
        QCOMPARE(names, QStringList({"Данные", "Определения"}));
        const auto value = [&](const QString& sheet, const QString& address) {
            return XlsxReadBack::cell(book, sheet, address)["value"].toVariant();
        };
        const auto data = [&](const QString& address) { return value("Данные", address); };
        QStringList header;
        for (const char* column : {"A", "B", "C", "D", "E", "F", "G"})
            header.append(data(QString(column) + "3").toString());
        QCOMPARE(header, QStringList({"Название", "Начало, c", "Конец, с", "Длительность, с",
                                      "ЧСС, уд./мин", "O1_α_%", "O2_α_%"}));
        // The expected header names are read from the records through leases under a key of the
        // test's own. Checking that the name is not empty keeps the comparison from passing on two
        // empty strings.
        EDFReaderLease beltReader = EDFReaderDepo::Instance()->lease(belt, "test");
        EDFReaderLease headReader = EDFReaderDepo::Instance()->lease(head, "test");
        QVERIFY(beltReader->open() && headReader->open());
        QVERIFY(!beltReader->patientInfo().patientName.isEmpty());
        QCOMPARE(data("E1").toString(), beltReader->patientInfo().patientName);
        QCOMPARE(data("F1").toString(), headReader->patientInfo().patientName);
        QVERIFY(data("A1").toString().isEmpty() && data("G1").toString().isEmpty());
        QCOMPARE(data("E2").toString(), QString("BeltAmp"));
        QCOMPARE(data("F2").toString(), QString("Headset 7"));

        // Rows 1 to 3 hold names, equipment and column titles, so periods start in row 4. Row 5 is
        // the second period, 5 to 12.5 s, named after the annotation that ends it.
        QCOMPARE(data("A4").toString(), QString("Rest"));
        QCOMPARE(data("B5").toDouble(), 5.0);
        QCOMPARE(data("C5").toDouble(), 12.5);
        QCOMPARE(data("D5").toDouble(), 7.5);
        QCOMPARE(data("E5").toDouble(), 75.0);
        // The expected cells come from the same calculator run directly with the dialog's
        // settings, so this checks that the values reach the right cells with two decimals, not
        // the arithmetic itself.
        SpectralEegValues values(*dialog.settingsObject(), headReader.get());
        values.prepare();
        const QList<double> expected = values.periodValues({5.0, 12.5, "Task"}, 2);
        QCOMPARE(data("F5").toDouble(), expected[0]);
        QCOMPARE(data("G5").toDouble(), expected[1]);
        QCOMPARE(data("F5").toDouble(), roundToDecimals(data("F5").toDouble(), 2));
        // The record goes on to 20 s, but the time after the last annotation forms no period and
        // gets no row.
        QVERIFY(XlsxReadBack::cell(book, "Данные", "A6").isEmpty());

        // The definitions sheet lists just the chosen rhythm and index, so one row under each
        // title is followed by an empty one.
        const auto definitions = [&](const QString& address) {
            return value("Определения", address).toString();
        };
        QCOMPARE(definitions("A1"), QString("Ритмы:"));
        QCOMPARE(definitions("A2"), QString("α"));
        QCOMPARE(definitions("B2"), QString("Альфа-ритм (8-14 Гц)"));
        QVERIFY(definitions("A3").isEmpty());
        QCOMPARE(definitions("A4"), QString("ЭЭГ индексы:"));
        QCOMPARE(definitions("A5"), QString("%"));
        QVERIFY(definitions("B5").startsWith("Доля, % - Сумма дискретов"));
        QVERIFY(definitions("A6").isEmpty());
    }

    // Builds the tables in memory, without a file, for two records that each have a rhythm table,
    // first with no column chosen and then with two.
    void workbookOfFixedWindowsAndIndexColumns()
    {
        const QString folder = newFolder();
        const QString a = eeg(folder + "a.edf", {"O1"}, 10);
        const QString b = eeg(folder + "b.edf", {"Fp1"}, 10);
        for (const QString& table : {folder + "a.zmd", folder + "b.zmd"}) {
            QList<QStringList> rows;
            // In each table meditation equals the second number and smr is constantly 6, which
            // makes the means per window easy to predict.
            for (int s = 0; s < 10; ++s)
                rows.append({QString::number(1000 * s), "1", "2", QString::number(s), "0", "4",
                             "5", "6", "7"});
            QVERIFY(ExportFixture::writeTable(table, zmdHeader(), rows));
        }
        {
            auto settings = storedSettings();
            settings->setBetweenAnnotations(false);
            settings->setDataWindowSeconds(4);
            settings->setExportZMDValues(true);
            // The rhythms are switched off through their property names, so a rhythm added to the
            // table is covered too.
            for (const auto& rhythm : RecordSpectralExportSettings::Rhythms())
                settings->setProperty(rhythm.setting, false);
            settings->setAvg(true);
            settings->setSum(true);
        }
        RecordSpectralExportDialog dialog(settingsFolder, {a, b});
        RecordSpectralExportSettings& settings = *dialog.settingsObject();
        // Reads the dialog's live settings object on each call, so a changed setting shows in the
        // next build without a new dialog.
        const auto build = [&] {
            return SpectralReportWorkbook::build(dialog.reportFiles(), dialog.periodList(),
                                                 dialog.periodsBetweenAnnotations(), settings,
                                                 dialog.zmdColumnNames());
        };
        // Nothing chosen: no index columns, and no rhythm keys.
        XlsxNamedTables sheets = build();
        // Fixed windows have no names, so there is no name column. The 10 s record in windows of 4
        // s gives three rows after the three header rows, the last being 8 to 10 s.
        QCOMPARE(sheets[0].second[2], QList<QVariant>({"Начало, c", "Конец, с",
                                                       "Длительность, с"}));
        QCOMPARE(sheets[0].second.size(), 3 + 3);
        QCOMPARE(sheets[0].second[5], QList<QVariant>({8.0, 10.0, 2.0}));
        // The descriptions are taken from the sheet itself, so this compares the codes and their
        // order. Here avg comes before sum, unlike in enabledIndexes().
        QCOMPARE(sheets[1].second, XlsxTable({{"Ритмы:"}, {QString()}, {"ЭЭГ индексы:"},
                                              {"PI", sheets[1].second[3][1]},
                                              {"%", sheets[1].second[4][1]},
                                              {"avg", sheets[1].second[5][1]},
                                              {"sum", sheets[1].second[6][1]},
                                              {"amp", sheets[1].second[7][1]}}));
        QCOMPARE(sheets[1].second[5][1].toString(), QString("Среднее, мкВ -  Среднее значение спектра"));

        // Entries match as parts of column names: "medit" finds meditation and "smr" finds smr.
        // smr1 is not among the names the dialog offers, so it cannot match.
        settings.setZMDIndexes("medit;smr");
        sheets = build();
        const XlsxTable& rows = sheets[0].second;
        QCOMPARE(rows[2], QList<QVariant>({"Начало, c", "Конец, с", "Длительность, с",
                                            "meditation", "smr", "meditation", "smr"}));
        // The pair of columns repeats for each file: 3 + 2 * 2 = 7 cells, the header rows being
        // padded to the same width.
        QCOMPARE(rows[0].size(), 7);
        // The first window holds the rows at 0, 1, 2 and 3 s, so meditation is (0 + 1 + 2 + 3) / 4
        // = 1.5; the row at 4 s belongs to the next window.
        QCOMPARE(rows[3].mid(3), QList<QVariant>({1.5, 6.0, 1.5, 6.0}));
    }

    // The annotation at 3 s gives one period, so the export reaches the write, which fails on the
    // chosen path. One message naming that path must appear, and nothing may be opened.
    void failedWriteIsReportedAndNotOpened()
    {
        const QString folder = newFolder();
        const QString head = eeg(folder + "head.edf", {"O1"}, 6, {{3.0, -1, "A"}});
        RecordSpectralExportDialog dialog(settingsFolder, {head});
        ExportFixture::Shell shell;
        shell.answer = ExportFixture::unwritablePath(dir.path(), "report.xlsx");
        // Must exist before the export starts, because a modal message box would otherwise wait
        // for a click that never comes.
        MessageBoxCatcher boxes;
        dialog.exportReport();
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown[0].text.contains(shell.answer));
        QVERIFY(shell.revealed.isEmpty());
    }
};

TARVEX_TEST_MAIN(TestSpectralDialog)
#include "tst_spectraldialog.moc"
