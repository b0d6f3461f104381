#include "support/TestMain.h"

#include "files/edf/EDFWriter.h"
#include "files/edf/EdfAnnotationFile.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/pages/AbstractDatabasePage.h"
#include "hrv/pages/TarvexECGViewer.h"
#include "support/EcgRecord.h"
#include "support/HrvExperiment.h"
#include "support/MessageBoxCatcher.h"
#include "widgets/filetree/NFileTreeModel.h"
#include "widgets/tree/EnhancedTreeWidget.h"
#include "widgets/tree/NTreeItem.h"
#include "widgets/tree/NTreeWidget.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

// The belt records folder as a tree: records with subject, comment and segments from their
// experiment files, the selected segments in the viewer, adding and removing segments, and the
// companion files that go along when a record moves.
class TestRecordsDatabase : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString folder;
    QString a;
    QString b;
    QString c;

    static QStringList ids(const NTreeItem* item)
    {
        QStringList list;
        for (const NTreeItem* child : item->items())
            list << child->id();
        return list;
    }
    static QStringList titles(const NTreeItem* item)
    {
        QStringList list;
        for (const NTreeItem* child : item->items())
            list << child->value("title").toString();
        return list;
    }
    static QStringList actionIds(const NTreeItem* item)
    {
        QStringList list;
        for (const NTreeItemAction* action : item->actions())
            list << action->id;
        return list;
    }
    void check(AbstractDatabasePage& page, const QString& id)
    {
        QTreeWidgetItem* row = page.treeWidget()->rowOf(id);
        QVERIFY(row);
        page.treeWidget()->checkBoxOf(row)->setChecked(true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        folder = dir.filePath("Records/");
        QVERIFY(QDir().mkpath(folder + "2024"));
        a = folder + "2024/a.edf";
        {
            auto experiment = HrvExperiment::recorded(a, HrvExperiment::intervals(400, 800, 40));
            experiment->setPatientName("Petrov");
            experiment->setPatientComment("rest");
            experiment->addSegment();
        }
        b = folder + "b.edf";
        QVERIFY(EcgRecord::write(b, {QList<float>(500, 0.0f)}, 250));
        QFile::remove(b + ".settings");
        c = folder + "c.edf";
        HrvExperiment::recorded(c, HrvExperiment::intervals(20, 800, 10))->clearSegments();
    }

    void recordsListTheirSegments()
    {
        AbstractDatabasePage page;
        page.setRecordsFolder(folder);
        page.rebuild();
        QVERIFY(page.isDirty());
        page.init();
        QVERIFY(!page.isDirty());
        NFileTreeModel* model = page.fileModel();
        QVERIFY(model);
        QCOMPARE(model->getRootFolder(), folder);

        const NTreeItem* record = model->findItem(a);
        QVERIFY(record);
        QCOMPARE(record->value("title").toString(), QString("a"));
        QCOMPARE(record->value("Name").toString(), QString("Petrov"));
        QCOMPARE(record->value("Comment").toString(), QString("rest"));
        QCOMPARE(ids(record), (QStringList{a + " [S0]", a + " [S1]"}));
        QCOMPARE(titles(record), (QStringList{"Segment 1", "Segment 2"}));
        for (const NTreeItem* segment : record->items()) {
            QCOMPARE(segment->type(), QString("Segment"));
            QCOMPARE(actionIds(segment), QStringList{"RemoveSegment"});
        }
        // Without an experiment file the record's own experiment names its one segment.
        const NTreeItem* bare = model->findItem(b);
        QCOMPARE(titles(bare), QStringList{"Segment 1"});
        QVERIFY(actionIds(bare->items().first()).isEmpty());
        // An empty segment list in the file (a fresh belt record) is one segment without a
        // name: its row shows the record's title.
        QCOMPARE(titles(model->findItem(c)), QStringList{"c"});

        QStringList offered;
        for (const NTreeItemAction* action : model->typeActions("file"))
            offered << action->id;
        QVERIFY(offered.contains("AddSegment"));
        QVERIFY(page.treeWidget()->rowOf(a + " [S1]"));

        QMenu menu;
        QVERIFY(!page.fillMenu(nullptr));
        QVERIFY(page.fillMenu(&menu));
        QCOMPARE(menu.actions().first()->text(), QString("Reload files"));
    }

    void selectedSegmentsReachTheViewer()
    {
        AbstractDatabasePage page;
        page.setRecordsFolder(folder);
        page.init();
        page.treeWidget()->selectItem(b);
        QVERIFY(page.viewer()->experiments().isEmpty());
        page.treeWidget()->selectItem(a + " [S1]");
        QCOMPARE(page.viewer()->experiments().size(), 1);
        check(page, a + " [S0]");
        QCOMPARE(page.viewer()->experiments().size(), 1);
        Experiment* shown = page.viewer()->experiments().first();
        QCOMPARE(page.viewer()->selection().value(shown), (QList<int>{0, 1}));

        // A subject typed in the viewer shows in the tree at once.
        page.treeWidget()->selectItem(a + " [S0]");
        shown = page.viewer()->viewer()->experiment();
        QVERIFY(shown);
        shown->setPatientName("Sidorov");
        QCOMPARE(page.fileModel()->findItem(a)->value("Name").toString(), QString("Sidorov"));
        QCOMPARE(page.treeWidget()->rowOf(a)->text(1), QString("Sidorov"));
        shown->setPatientName("Petrov");
    }

    void segmentsAreAddedAndRemovedOnTheShownRecord()
    {
        AbstractDatabasePage page;
        page.setRecordsFolder(folder);
        page.init();
        NFileTreeModel* model = page.fileModel();
        MessageBoxCatcher catcher;

        // Nothing is shown: nothing to add to.
        emit model->onAction("AddSegment", b);
        QCOMPARE(Experiment::readSummary(b).segmentLines.size(), 1);

        page.treeWidget()->selectItem(b + " [S0]");
        emit model->onAction("AddSegment", b);
        QCOMPARE(Experiment::readSummary(b).segmentLines.size(), 2);
        QCOMPARE(page.treeWidget()->selectedItems().first()->id(), b + " [S1]");
        QCOMPARE(page.viewer()->viewer()->experiment()->currentSegment(), 1);

        // The viewer shows b: a's segments stay as they are.
        emit model->onAction("RemoveSegment", a + " [S1]");
        QCOMPARE(catcher.shown.size(), 1);
        QCOMPARE(catcher.shown[0].text, QString("Cannot remove this segment"));
        QCOMPARE(Experiment::readSummary(a).segmentLines.size(), 2);

        emit model->onAction("RemoveSegment", b + " [S1]");
        QCOMPARE(Experiment::readSummary(b).segmentLines.size(), 1);
        QCOMPARE(page.treeWidget()->selectedItems().first()->id(), b);
        QVERIFY(page.viewer()->experiments().isEmpty());

        // The last segment stays.
        page.treeWidget()->selectItem(b + " [S0]");
        emit model->onAction("RemoveSegment", b + " [S0]");
        QCOMPARE(catcher.shown.size(), 2);
        QCOMPARE(Experiment::readSummary(b).segmentLines.size(), 1);
    }

    void companionFilesGoAlong()
    {
        AbstractDatabasePage page;
        page.setRecordsFolder(folder);
        page.init();
        const QString stem = folder + "2024/a";
        for (const char* suffix : {"-bp.csv", "-bp.csv.settings", "-RR.xlsx", "-RR.csv", ".bdf"}) {
            QFile file(stem + suffix);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        page.treeWidget()->selectItem(a + " [S0]");
        QCOMPARE(page.viewer()->experiments().size(), 1);

        QStringList paths{a, folder + "x.EDF"};
        emit page.fileModel()->onBeforeDelete(paths);
        // The ".bdf" beside it is a user's file: the record does not name it.
        QCOMPARE(paths, (QStringList{a, folder + "x.EDF", stem + ".edf.settings", stem + "-bp.csv",
                                     stem + "-bp.csv.settings", stem + "-RR.xlsx",
                                     stem + "-RR.csv"}));
        // Nothing of the record stays open while its files move.
        QVERIFY(page.viewer()->experiments().isEmpty());
        QStringList renamed{a};
        emit page.fileModel()->onBeforeRename(renamed);
        QVERIFY(!renamed.contains(stem + ".bdf"));
        QCOMPARE(renamed.size(), 6);
    }

    // A file is a record's annotation file only when the record names it (its header says
    // so): it goes with its record to the trash, named in the question, or to its new name.
    // A user's recording named like one (a file with samples) is a record: listed, and left
    // where it is when the record of the shorter name moves; so is an annotation file its
    // record does not name, which is no record to list.
    void annotationFilesAreTheOnesTheRecordsName()
    {
        const QString named = dir.filePath("Named/");
        QVERIFY(QDir().mkpath(named));
        {
            // A mark its record had no room for: rec.edf names rec-annotations.edf.
            EDFWriter writer(named + "rec.edf", QList<QString>{"ECG"}, 250, {}, {});
            writer.setAnnotationRoom(1024);
            writer.writeData(QList<QList<float>>{QList<float>(250, 1.0f)});
            QVERIFY(writer.addMark(QString(4000, QLatin1Char('x')), 500));
            QVERIFY(writer.close(true));
        }
        QCOMPARE(EdfAnnotationFile::CompanionOf(named + "rec.edf"),
                 named + "rec-annotations.edf");
        QVERIFY(EcgRecord::write(named + "user.edf", {QList<float>(500, 0.0f)}, 250));
        QVERIFY(EcgRecord::write(named + "user-annotations.edf", {QList<float>(500, 1.0f)}, 250));
        QVERIFY(EcgRecord::write(named + "foreign.edf", {QList<float>(500, 0.0f)}, 250));
        QVERIFY(QFile::copy(named + "rec-annotations.edf", named + "foreign-annotations.edf"));
        // The program's unfiltered samples beside the record that names them, and a user's
        // own recording named as such a file would be, beside one that names none.
        PatientInfo start;
        start.startYear = 2024;
        start.startMonth = 3;
        start.startDay = 4;
        start.startHour = 5;
        for (const char* file : {"raw.edf", "raw.bdf"}) {
            EDFWriter writer;
            writer.setPath(named + file);
            ChannelDim ecg;
            ecg.label = QStringLiteral("ECG");
            ecg.physicalMinimum = -2000;
            ecg.physicalMaximum = 2000;
            ecg.unit = QStringLiteral("uV");
            writer.setChannels({ecg});
            writer.setSamplingRate(250);
            writer.setPatientInfo(start);
            writer.setNamesRawFile(QByteArray(file).endsWith(".edf"));
            QVERIFY(writer.open());
            writer.writeData(QList<QList<float>>{QList<float>(250, 1.0f)});
            QVERIFY(writer.close(true));
        }
        QCOMPARE(EdfAnnotationFile::RawFileOf(named + "raw.edf"), named + "raw.bdf");
        {
            // The motion samples a belt with an accelerometer writes beside its record.
            EDFWriter motion;
            motion.setPath(named + "raw-acc.bdf");
            QList<ChannelDim> axes;
            for (const char* axis : {"AccX", "AccY", "AccZ"}) {
                ChannelDim channel;
                channel.label = QString::fromLatin1(axis);
                channel.physicalMinimum = -16;
                channel.physicalMaximum = 16;
                channel.unit = QStringLiteral("g");
                axes << channel;
            }
            motion.setChannels(axes);
            motion.setSamplingRate(100);
            motion.setPatientInfo(start);
            QVERIFY(motion.open());
            motion.writeData(QList<QList<float>>(3, QList<float>(100, 0.5f)));
            QVERIFY(motion.close(true));
        }
        QVERIFY(QFile::copy(named + "raw.bdf", named + "user.bdf"));
        QVERIFY(EdfAnnotationFile::RawFileOf(named + "user.edf").isEmpty());

        AbstractDatabasePage page;
        page.setRecordsFolder(named);
        page.init();
        NFileTreeModel* model = page.fileModel();
        QVERIFY(model->findItem(named + "rec.edf"));
        QVERIFY(!model->findItem(named + "rec-annotations.edf"));
        QVERIFY(model->findItem(named + "user.edf"));
        QVERIFY(model->findItem(named + "user-annotations.edf"));
        QVERIFY(!model->findItem(named + "foreign-annotations.edf"));
        QVERIFY(model->findItem(named + "foreign.edf"));
        // The belt's records are its EDF files: the unfiltered samples' file beside one, a
        // record's motion file and a user's BDF file are no ECG records to list.
        QVERIFY(model->findItem(named + "raw.edf"));
        QVERIFY(!model->findItem(named + "raw.bdf"));
        QVERIFY(!model->findItem(named + "raw-acc.bdf"));
        QVERIFY(!model->findItem(named + "user.bdf"));

        // What goes along: the annotation file the record names, nothing of that name else.
        QStringList rec{named + "rec.edf"};
        emit model->companionFiles(rec);
        QVERIFY(rec.contains(named + "rec-annotations.edf"));
        for (const char* record : {"user", "foreign"}) {
            QStringList paths{named + record + ".edf"};
            emit model->onBeforeDelete(paths);
            QVERIFY(!paths.contains(named + record + "-annotations.edf"));
            QVERIFY(!paths.contains(named + record + ".bdf"));
        }
        QStringList raw{named + "raw.edf"};
        emit model->onBeforeRename(raw);
        QVERIFY2(raw.contains(named + "raw.bdf"), qPrintable(raw.join(' ')));

        // The question before the trash names every file that goes; a "No" moves nothing.
        NTreeWidget::setMenuRunner([](QMenu& menu, const QPoint&) -> QAction* {
            for (QAction* action : menu.actions())
                if (action->text() == "Move to trash")
                    return action;
            return nullptr;
        });
        const auto trash = [&page](const QString& path) {
            QTreeWidget* tree = page.treeWidget()->treeWidget();
            QTreeWidgetItem* row = page.treeWidget()->rowOf(path);
            QVERIFY(row);
            tree->scrollToItem(row);
            page.treeWidget()->handleContextMenu(tree->visualItemRect(row).center());
        };
        {
            MessageBoxCatcher declined("No");
            trash(named + "rec.edf");
            QCOMPARE(declined.shown.size(), 1);
            const QString question = declined.shown.first().text;
            QVERIFY2(question.startsWith("Move to trash:\n" + named + "rec.edf")
                         && question.contains("\n" + named + "rec-annotations.edf"),
                     qPrintable(question));
        }
        QVERIFY(QFile::exists(named + "rec-annotations.edf"));
        {
            MessageBoxCatcher confirmed("Yes");
            trash(named + "user.edf");
            const QString question = confirmed.shown.first().text;
            QVERIFY2(question.startsWith("Move to trash:\n" + named + "user.edf")
                         && !question.contains("user-annotations"),
                     qPrintable(question));
        }
        QVERIFY(!QFile::exists(named + "user.edf"));
        QVERIFY(QFile::exists(named + "user-annotations.edf"));
        QVERIFY(QFile::exists(named + "user.bdf"));
        {
            MessageBoxCatcher confirmed("Yes");
            trash(named + "rec.edf");
        }
        QVERIFY(!QFile::exists(named + "rec.edf"));
        QVERIFY(!QFile::exists(named + "rec-annotations.edf"));
        QVERIFY(QFile::exists(named + "foreign-annotations.edf"));
        NTreeWidget::setMenuRunner({});
    }
};

TARVEX_TEST_MAIN(TestRecordsDatabase)
#include "tst_recordsdatabase.moc"
