/*
 * Drives a MultiECGViewer through setFiles() and setExperiments(), then reads back which page it
 * shows, what its summary table holds and which experiments it keeps alive. No chosen segment
 * gives the empty page, one gives the single viewer and several give the table. initTestCase()
 * writes two records into a temporary folder and the tests open them by path, so the names and
 * segments they expect have to come back from disk. The records are shared, so a test that changes
 * a stored value has to put it back.
 */
#include "support/TestMain.h"

#include "core/text/TextHelper.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/viewer/ECGViewer.h"
#include "hrv/viewer/MultiECGViewer.h"
#include "support/HrvExperiment.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

// Several records and segments at once: which page shows them, the rows and columns of the
// summary table with its statistics, and who owns the experiments.
class TestMultiEcgViewer : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString twoSegments;
    QString oneSegment;

    // Row labels from top to bottom. verticalHeaderItem() returns null for a row without a header
    // item, so this works only on a table that has set one for each row.
    QStringList verticalLabels(QTableWidget* table)
    {
        QStringList labels;
        for (int r = 0; r < table->rowCount(); ++r)
            labels << table->verticalHeaderItem(r)->text();
        return labels;
    }
    QStringList horizontalLabels(QTableWidget* table)
    {
        QStringList labels;
        for (int c = 0; c < table->columnCount(); ++c)
            labels << table->horizontalHeaderItem(c)->text();
        return labels;
    }
    // Index of the column with this header text, or -1 when there is none. Columns are looked up
    // by name because their positions depend on which indices the records bring.
    int column(QTableWidget* table, const QString& key)
    {
        return int(horizontalLabels(table).indexOf(key));
    }
    // A record whose intervals are all of one length.
    QString constant(const QString& name, int interval, bool rodent = false)
    {
        auto experiment = HrvExperiment::recorded(dir.filePath(name),
                                                  QList<int>(120, interval));
        // The viewer is given just the path, so the template set here must come back from what is
        // stored with the record.
        if (rodent)
            experiment->setECGTemplate(SorvikaCommon::Rodent);
        return experiment->recordPath();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        twoSegments = dir.filePath("a.edf");
        auto a = HrvExperiment::recorded(twoSegments, HrvExperiment::intervals(600, 800, 40));
        a->setPatientName("Petrov");
        // The new segment becomes the current one before its offset is set, so the 300 belongs to
        // segment 1 and segment 0 still starts at the first interval.
        a->addSegment();
        a->setCurrentSegment(1);
        a->setSegmentOffset(300);
        oneSegment = HrvExperiment::recorded(dir.filePath("b.edf"),
                                             HrvExperiment::intervals(400, 700, 30))
                         ->recordPath();
    }

    void entriesSelectSegmentsOfTheirRecords()
    {
        MultiECGViewer viewer;
        // Four entries for two records: the blank before the bracket may be missing, a trailing
        // blank is ignored, a path without a suffix means segment 0, and the repeated [S1] adds
        // nothing.
        viewer.setFiles({twoSegments + " [S1]", twoSegments + "[S0] ", oneSegment,
                         twoSegments + " [S1]"});
        QCOMPARE(viewer.experiments().size(), 2);
        Experiment* a = viewer.experiments()[0];
        Experiment* b = viewer.experiments()[1];
        QCOMPARE(a->recordPath(), twoSegments);
        // The selection keeps the order in which the entries first named the segments, here 1
        // before 0.
        QCOMPARE(viewer.selection().value(a), (QList<int>{1, 0}));
        QCOMPARE(viewer.selection().value(b), QList<int>{0});
        QCOMPARE(viewer.pages()->currentWidget(), viewer.summaryPage());

        QTableWidget* table = viewer.summaryTable();
        // The rows of a record follow its segment order, whatever the order of the entries.
        QCOMPARE(verticalLabels(table),
                 (QStringList{"a [О1]", "a [О2]", "b", " ", "M", "D", "σ"}));
        // Rows 0 to 2 are the segments and row 3 is the blank separator, which puts M, D and σ in
        // rows 4, 5 and 6.
        QCOMPARE(table->verticalHeaderItem(5)->toolTip(), QString("Dispersion"));
        const QStringList headers = horizontalLabels(table);
        QCOMPARE(headers.mid(headers.size() - 3),
                 (QStringList{"Time", "PatientName", "PatientComment"}));
        QCOMPARE(headers.first(), a->stats().first().name);
        QCOMPARE(table->horizontalHeaderItem(0)->toolTip(), a->stats().first().description);
        const int name = column(table, "PatientName");
        QCOMPARE(table->item(0, name)->text(), QString("Petrov"));
        QCOMPARE(table->item(2, name)->text(), QString());
        // The second segment's window starts at its 301st interval.
        a->setCurrentSegment(1);
        const QString start = TextHelper::TimeToText(a->rPeakSeconds(300), false);
        QVERIFY(table->item(1, column(table, "Time"))->text().startsWith(start + " - "));
        // The blank separator row has items too. The other tests call item(r, c)->text() without a
        // null check and rely on this.
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                QVERIFY(table->item(r, c));
                QVERIFY(!(table->item(r, c)->flags() & Qt::ItemIsEditable));
            }
        }
        QVERIFY(table->horizontalHeader()->sectionSize(0) >= 50);
        // The summary saves nothing: edits there are not offered.
        QVERIFY(!a->getAutoSave());
    }

    // The intervals are constant, so the heart rates are exact: 60000 / 1000 = 60, 60000 / 500 =
    // 120 and 60000 / 250 = 240. Their mean is 140 and the squared deviations 6400 + 400 + 10000
    // sum to 16800. D divides by n - 1, giving 16800 / 2 = 8400, and σ is its root, 91.65.
    void statisticsSummariseEveryIndexColumn()
    {
        MultiECGViewer viewer;
        viewer.setFiles({constant("c60.edf", 1000), constant("c120.edf", 500),
                         constant("c240.edf", 250)});
        QTableWidget* table = viewer.summaryTable();
        const int hr = column(table, "HR");
        QStringList values;
        for (int r = 0; r < table->rowCount(); ++r)
            values << table->item(r, hr)->text();
        QCOMPARE(values, (QStringList{"60.00", "120.00", "240.00", "", "140.00", "8400.00",
                                      "91.65"}));
        // Band powers are whole numbers; a value that is no number shows 0.
        for (const char* band : {"TP", "VLF", "LF", "HF"}) {
            const int c = column(table, band);
            // column() gives -1 for an unknown header, and item(r, -1) would be null in the loop
            // below.
            QVERIFY(c >= 0);
            for (int r = 0; r < table->rowCount(); ++r)
                QVERIFY2(!table->item(r, c)->text().contains('.'), band);
        }
        for (int r = 0; r < table->rowCount(); ++r)
            QVERIFY(!table->item(r, column(table, "LF/HF"))->text().contains("nan"));
    }

    void aRodentIndexJoinsBeforeTheTextColumns()
    {
        MultiECGViewer viewer;
        viewer.setFiles({constant("human.edf", 800), constant("rodent.edf", 150, true)});
        QTableWidget* table = viewer.summaryTable();
        const QStringList headers = horizontalLabels(table);
        const int ti = int(headers.indexOf("TI"));
        const int rodent = int(headers.indexOf("TIrod"));
        QVERIFY(ti >= 0);
        // Time, PatientName and PatientComment take the last three places, so the column just
        // before them has index size - 4.
        QCOMPARE(rodent, int(headers.size()) - 4);
        // Each row fills only the index of its own template: the human row leaves TIrod empty and
        // the rodent row leaves TI empty.
        QCOMPARE(table->item(0, rodent)->text(), QString());
        QVERIFY(!table->item(1, rodent)->text().isEmpty());
        QCOMPARE(table->item(1, ti)->text(), QString());
    }

    void oneSegmentShowsInTheViewerAndIsSaved()
    {
        MultiECGViewer viewer;
        SorvikaCommon::DimensionRR picked = SorvikaCommon::MS;
        // The viewer asks for the dimension by emitting a reference. The lambda runs inside the
        // emit and writes into that reference, so the answer is there when the emit returns. It
        // has to be connected before setFiles(), which already shows the experiment in the picked
        // dimension.
        connect(&viewer, &MultiECGViewer::pickDimension,
                [&picked](SorvikaCommon::DimensionRR& value) { value = picked; });
        viewer.setFiles({twoSegments + " [S1]"});
        QCOMPARE(viewer.pages()->currentWidget(), viewer.viewer());
        Experiment* shown = viewer.viewer()->experiment();
        QVERIFY(shown);
        // A segment shown alone can be edited, so its experiment saves itself, unlike those behind
        // the summary table.
        QVERIFY(shown->getAutoSave());
        QCOMPARE(shown->currentSegment(), 1);
        QCOMPARE(shown->displayDimension(), SorvikaCommon::MS);

        QSignalSpy names(&viewer, &MultiECGViewer::patientNameChanged);
        shown->setPatientName("Sidorov");
        QCOMPARE(names.count(), 1);
        QCOMPARE(names[0][0].toString(), twoSegments);
        QCOMPARE(names[0][1].toString(), QString("Sidorov"));
        viewer.setFiles({});
        QCOMPARE(viewer.pages()->currentWidget(), viewer.emptyPage());
        // The viewer has been emptied by now and the name is read from the file, which shows that
        // the edit was saved without an explicit call.
        QCOMPARE(Experiment::readSummary(twoSegments).patientName, QString("Sidorov"));
        // Puts back the name that initTestCase() stored, since another test expects Petrov in this
        // record.
        Experiment restored(twoSegments, true);
        restored.reload();
        restored.setPatientName("Petrov");
    }

    void theViewerOwnsWhatItWasGiven()
    {
        auto* kept = new Experiment(oneSegment, false);
        kept->reload();
        auto* dropped = new Experiment(twoSegments, false);
        dropped->reload();
        // A QPointer turns null when its object is deleted, so the guards show the deletion
        // without touching a dangling pointer.
        QPointer<Experiment> keptGuard = kept;
        QPointer<Experiment> droppedGuard = dropped;
        {
            MultiECGViewer viewer;
            // With an empty second argument each experiment is selected with all its segments, so
            // the two-segment record gives {0, 1}.
            viewer.setExperiments({kept, dropped}, {});
            QCOMPARE(viewer.selection().value(dropped), (QList<int>{0, 1}));
            // One segment of the first record and two of the second, then the blank row, M, D and
            // σ.
            QCOMPARE(viewer.summaryTable()->rowCount(), 3 + 4);
            // Handed over again, an experiment stays; one left out goes.
            viewer.setExperiments({kept}, {});
            // No event loop runs between the call and this check, so the experiment left out must
            // be deleted at once and not by a deferred delete.
            QVERIFY(droppedGuard.isNull());
            QVERIFY(!keptGuard.isNull());
            QCOMPARE(viewer.viewer()->experiment(), kept);
        }
        // The viewer went out of scope with the block above and took the experiment it still held
        // with it. The test itself deletes neither object.
        QVERIFY(keptGuard.isNull());
    }
};

// Q_OBJECT stands in a .cpp here, so the moc output has to be included at the end of the file,
// after the class is complete.
TARVEX_TEST_MAIN(TestMultiEcgViewer)
#include "tst_multiecgviewer.moc"
