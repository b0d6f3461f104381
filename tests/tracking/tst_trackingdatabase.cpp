/*
 * Tests a page that lists a folder of records as a tree and shows the picked experiments in a
 * viewer. Four folders are written to a temporary directory once: two records, one whose file does
 * not parse, and an empty one. Each test then builds its own page over them, giving it the folder
 * before init() reads it. The folders on disk are shared state, so the test that adds a record
 * also deletes it.
 */
#include "tracking/pages/PageQuendorDatabase.h"
#include "tracking/viewer/QuendorRecordViewer.h"
#include "widgets/filetree/NFileTreeModel.h"
#include "widgets/tree/EnhancedTreeWidget.h"
#include "widgets/tree/NTreeItem.h"
#include "widgets/tree/NTreeWidget.h"
#include "support/TestMain.h"
#include "support/TrackingRecord.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

class TestTrackingDatabase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void experimentRowsShowSubjectAndComment();
    void checkedRowsGoToTheViewer();
    void reloadFindsNewRecords();
    void rebuildBeforeInitOnlyMarksTheListDue();
    void doubleClickOpensARecordAndRenamesNothing();

private:
    // Plain joining with no separator, so records has to end in a slash.
    QString folder(const QString& name) const { return records + name; }
    QString experiment(const QString& name) const { return records + name + "/quendor.exp"; }
    void addRecord(const QString& name, const QString& subject, const QString& comment);

    QTemporaryDir dir;
    QString records;
};

// A failed check returns from this helper only: the test is marked failed, but initTestCase
// carries on with its next step.
void TestTrackingDatabase::addRecord(const QString& name, const QString& subject,
                                     const QString& comment)
{
    TrackingRecord::Options options;
    options.video = false;
    options.frames = 12;
    options.subject = subject;
    options.comment = comment;
    QString error;
    QVERIFY2(TrackingRecord::write(folder(name), options, &error), qPrintable(error));
}

void TestTrackingDatabase::initTestCase()
{
    QVERIFY(dir.isValid());
    records = dir.filePath("Records") + "/";
    addRecord("2024.05.01-10.00.00", "animal 7", "day 2");
    addRecord("2024.05.02-10.00.00", "rat & co <2>", QString());
    QVERIFY(QDir().mkpath(folder("empty")));
    QVERIFY(QDir().mkpath(folder("broken")));
    // Opening a file for writing does not create its folder, hence the mkpath above. The text is
    // on disk at the latest when the QFile goes out of scope at the end of this function.
    QFile broken(experiment("broken"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<Subject>not closed");
}

void TestTrackingDatabase::experimentRowsShowSubjectAndComment()
{
    PageQuendorDatabase page;
    page.setRecordsFolder(records);
    QCOMPARE(page.name(), QString("QuendorDatabase"));
    page.init();
    page.resize(1000, 600);
    page.show();
    NTreeWidget* tree = page.treeWidget();
    // The expected titles go through the same translation contexts, so the check does not depend
    // on the language. Columns after the third are left unchecked.
    QCOMPARE(page.treeModel()->columnTitles().mid(0, 3),
             (QStringList{QCoreApplication::translate("Generic", "Title"),
                          QCoreApplication::translate("Generic", "PatientName"),
                          QCoreApplication::translate("Generic", "PatientComment")}));

    // Rows are looked up by the path of the experiment file; the row itself shows the name without
    // its extension, under a row for its folder.
    QTreeWidgetItem* row = tree->rowOf(experiment("2024.05.01-10.00.00"));
    QVERIFY(row);
    QCOMPARE(row->text(0), QString("quendor"));
    QCOMPARE(row->text(1), QString("animal 7"));
    QCOMPARE(row->text(2), QString("day 2"));
    QVERIFY(row->parent());
    QCOMPARE(row->parent()->text(0), QString("2024.05.01-10.00.00"));
    // Escaped characters read as they were typed; a file that does not parse reads empty.
    QCOMPARE(tree->rowOf(experiment("2024.05.02-10.00.00"))->text(1), QString("rat & co <2>"));
    QCOMPARE(tree->rowOf(experiment("broken"))->text(1), QString());
    QCOMPARE(tree->rowOf(experiment("broken"))->text(2), QString());
    // Folders come in name order; the one without a record is listed too.
    QTreeWidgetItem* root = tree->treeWidget()->topLevelItem(0);
    QStringList folders;
    for (int i = 0; i < root->childCount(); ++i)
        folders << root->child(i)->text(0);
    QCOMPARE(folders, (QStringList{"2024.05.01-10.00.00", "2024.05.02-10.00.00", "broken",
                                   "empty"}));
    QCOMPARE(page.splitter()->handleWidth(), 16);
}

void TestTrackingDatabase::checkedRowsGoToTheViewer()
{
    PageQuendorDatabase page;
    page.setRecordsFolder(records);
    page.init();
    // isVisible() is true only when the parents are shown too, so the table checks below need the
    // page on screen.
    page.show();
    NTreeWidget* tree = page.treeWidget();
    QuendorRecordViewer* viewer = page.recordViewer();
    const QString first = experiment("2024.05.01-10.00.00");
    const QString second = experiment("2024.05.02-10.00.00");

    // One checked row gives its path and the single table. The second adds its path after a <br>
    // and brings the table for several records, with one row for each: 2 here.
    tree->checkBoxOf(tree->rowOf(first))->setChecked(true);
    QCOMPARE(viewer->selectionLabel()->text(), first);
    QVERIFY(viewer->singleTable()->isVisible());
    tree->checkBoxOf(tree->rowOf(second))->setChecked(true);
    QCOMPARE(viewer->selectionLabel()->text(), first + "<br>" + second);
    QVERIFY(viewer->multiTable()->isVisible());
    QCOMPARE(viewer->multiTable()->rowCount(), 2);

    // A folder row picked alone passes no experiment.
    tree->selectItem(folder("2024.05.01-10.00.00"));
    // Selecting the folder replaced the two checked rows, so one item is left, and it adds no path
    // to the label.
    QCOMPARE(tree->selectedItems().size(), 1);
    QCOMPARE(viewer->selectionLabel()->text(), QString());
    QVERIFY(!viewer->singleTable()->isVisible());
    QVERIFY(!viewer->multiTable()->isVisible());
}

void TestTrackingDatabase::reloadFindsNewRecords()
{
    PageQuendorDatabase page;
    page.setRecordsFolder(records);
    page.init();
    page.show();
    const QString later = "2024.05.03-10.00.00";
    addRecord(later, "animal 9", "day 3");
    // The tree still holds what init() read; a record written since then appears only after a
    // reload.
    QVERIFY(!page.treeWidget()->rowOf(experiment(later)));
    page.reloadButton()->click();
    QVERIFY(page.treeWidget()->rowOf(experiment(later)));
    QCOMPARE(page.reloadButton()->toolTip(), page.tr("Reload files"));

    QVERIFY(!page.fillMenu(nullptr));
    QMenu menu;
    QVERIFY(page.fillMenu(&menu));
    QCOMPARE(menu.actions().size(), 1);
    QCOMPARE(menu.actions().first()->text(), page.tr("Reload files"));
    // The menu action is tried the other way round, on a record that has gone. Deleting it also
    // restores the four folders for later tests.
    QVERIFY(QDir(folder(later)).removeRecursively());
    menu.actions().first()->trigger();
    QVERIFY(!page.treeWidget()->rowOf(experiment(later)));
}

void TestTrackingDatabase::rebuildBeforeInitOnlyMarksTheListDue()
{
    PageQuendorDatabase page;
    page.setRecordsFolder(records);
    // With no model yet, rebuild() only sets the dirty flag; init() then builds the model and
    // clears it.
    page.rebuild();
    QVERIFY(page.isDirty());
    QVERIFY(!page.treeModel());
    page.init();
    QVERIFY(!page.isDirty());
    QVERIFY(page.treeModel());
    QVERIFY(page.treeWidget()->rowOf(experiment("2024.05.01-10.00.00")));
}




// A double-click on a record opens it, as in a file manager; its name is edited only with
// F2.
void TestTrackingDatabase::doubleClickOpensARecordAndRenamesNothing()
{
    PageQuendorDatabase page;
    page.setRecordsFolder(records);
    page.init();
    page.resize(1000, 600);
    page.show();
    // The click position is computed from the laid-out header and rows, so the window must be up
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTreeWidget* tree = page.treeWidget()->treeWidget();
    const QString second = experiment("2024.05.02-10.00.00");
    const QString first = experiment("2024.05.01-10.00.00");
    // Finds the open name editor among the viewport's children. A closed editor may remain a child
    // until its deferred deletion runs, so only a visible one counts.
    const auto editor = [tree] {
        for (QLineEdit* edit : tree->viewport()->findChildren<QLineEdit*>()) {
            if (edit->isVisible())
                return edit;
        }
        return static_cast<QLineEdit*>(nullptr);
    };
    // Starting from the other record means the label can show the first one only because of the
    // clicks.
    page.treeWidget()->selectItem(second);
    QTreeWidgetItem* row = page.treeWidget()->rowOf(first);
    tree->scrollToItem(row);
    // On the name, the column a rename would edit.
    const QPoint name(tree->header()->sectionViewportPosition(0)
                          + tree->header()->sectionSize(0) / 2,
                      tree->visualItemRect(row).center().y());
    // Press and release, then the second press that makes it a double-click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, name);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, name);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, name);
    QCoreApplication::processEvents();
    QVERIFY(!editor());
    QCOMPARE(page.recordViewer()->selectionLabel()->text(), first);
    QVERIFY(QFileInfo::exists(first));

    // F2 edits the current cell, so the name column is made current. Finding an editor here also
    // shows that the lambda can see one, which gives the earlier check its meaning.
    tree->setCurrentItem(row, 0);
    QTest::keyClick(tree, Qt::Key_F2);
    QVERIFY(editor());
    // Escape drops the edit, so the record keeps its name.
    QTest::keyClick(editor(), Qt::Key_Escape);
    QVERIFY(!editor());
}

TARVEX_TEST_MAIN(TestTrackingDatabase)
#include "tst_trackingdatabase.moc"
