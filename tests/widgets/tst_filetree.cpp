/*
 * Drives a file tree model and the widget showing it over real files in a temporary folder, then
 * checks the disk, the tree and the message boxes. Most tests fill a Records fixture, call
 * rebuild() on its model so the files become items, and then act as a user would: a typed title
 * renames, a context menu entry deletes. Handlers on the model's signals add companion paths to
 * such an operation. The PathRenamer tests need no tree and pass in their own rename function, so
 * a chosen step can fail. The trash lies in the generic data location, outside the fixture's
 * folder, so a test that blocks it has to unblock it again.
 */
#include "support/MessageBoxCatcher.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/WidgetThemes.h"

#include "core/language/LanguageContext.h"
#include "widgets/filetree/FileTreeIds.h"
#include "widgets/filetree/NFileTreeModel.h"
#include "widgets/filetree/PathRenamer.h"
#include "widgets/tree/EnhancedTreeWidget.h"
#include "widgets/tree/NTreeItem.h"
#include "widgets/tree/NTreeWidget.h"

#include <QGuiApplication>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The kind a Records fixture lists unless told otherwise. Its suffix is matched without regard to
// case, so X2.EDF is listed as well as x.edf.
const NFileKind EdfKind{"edf", "edf", ":/icons/file-ecg.svg"};

// Flattens one level of the tree to "type:title" in item order, so a single comparison checks
// kind, title and sorting: a folder A next to x.edf gives "folder:A", "file:x". The parent must
// not be null.
QStringList childTitles(const NTreeCollection* parent)
{
    QStringList titles;
    for (const NTreeItem* child : parent->items())
        titles << child->type() + ":" + child->value("title").toString();
    return titles;
}

// Asks Qt for the location without creating it. The folder need not exist, and some tests delete
// it or put a file in its place.
QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + "/Trash";
}

// A records folder shown in a file tree widget, the way the database pages use it.
struct Records
{
    // Model and widget each have to learn of the other. Files are added after construction, so a
    // test calls model.rebuild() before it looks for items or rows. The widget is shown at a fixed
    // size because editTitle() and invoke() work on the geometry and the editors of a real
    // viewport.
    explicit Records(QList<NFileKind> kinds = {EdfKind}) : model(dir.path(), kinds)
    {
        widget.setSelectChildren(false);
        widget.setModel(&model);
        model.setTreeWidget(&widget);
        widget.resize(500, 400);
        widget.show();
    }
    // The menu runner is set on the class, not on this widget, and would outlive the fixture.
    // Setting an empty one keeps the last invoke() from answering menus in a later test.
    ~Records() { NTreeWidget::setMenuRunner({}); }

    QString path(const QString& relative) const { return dir.path() + "/" + relative; }
    // QVERIFY returns only from the function it stands in. A failed write is reported as a test
    // failure, but the calling test still runs on to its next line.
    void file(const QString& relative, const QByteArray& content = "data")
    {
        QVERIFY(TestFiles::write(path(relative), content));
    }
    void folder(const QString& relative) { QVERIFY(QDir().mkpath(path(relative))); }
    // Null as long as the model has no items.
    NTreeItem* root() const { return model.items().value(0); }
    // Looks the item up by its absolute path and gives null for an unknown one, which is how tests
    // check that an entry has gone. A rebuild replaces the items, so call this again rather than
    // keep the pointer.
    NTreeItem* item(const QString& relative) const { return model.findItem(path(relative)); }
    QTreeWidgetItem* row(const QString& relative) const { return widget.rowOf(path(relative)); }

    // Types a new title into the cell's editor and commits it with Return.
    void editTitle(const QString& relative, const QString& title)
    {
        QTreeWidget* tree = widget.treeWidget();
        QTreeWidgetItem* target = row(relative);
        QVERIFY(target);
        // Gives listeners of the double click their turn before editItem() opens the line edit on
        // the title column.
        emit tree->itemDoubleClicked(target, 0);
        tree->editItem(target, 0);
        // A QPointer turns null when the editor is destroyed, and the wait at the end relies on
        // that. A plain pointer would dangle there.
        QPointer<QLineEdit> editor = tree->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        // With the old title selected, the first typed key replaces it instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, title);
        // The delegate commits from the event loop and then lets the editor go.
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!editor);
    }

    // Picks an entry of the row's context menu without a real popup. The runner receives the
    // finished menu and returns the action whose data or visible text equals actionId, so both
    // "delete" and "Move to trash" would find the same entry. If nothing matches it returns null,
    // as a menu closed without a choice does.
    void invoke(const QString& relative, const QString& actionId)
    {
        NTreeWidget::setMenuRunner([actionId](QMenu& menu, const QPoint&) -> QAction* {
            for (QAction* action : menu.actions())
                if (action->data().toString() == actionId || action->text() == actionId)
                    return action;
            return nullptr;
        });
        QTreeWidget* tree = widget.treeWidget();
        // Scrolled into view first, so the centre of the row's rectangle is a point of the visible
        // viewport that hits this row.
        tree->scrollToItem(row(relative));
        widget.handleContextMenu(tree->visualItemRect(row(relative)).center());
    }

    // The declaration order matters: the model is built from the path of dir, so dir comes first.
    // Destruction runs backwards, which takes down the widget before the model it shows, and the
    // folder last.
    QTemporaryDir dir;
    NFileTreeModel model;
    NTreeWidget widget;
};

} // namespace

class TestFileTree : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WidgetThemes::select("light"); }

    void listsFoldersFirstThenFilesOfTheKinds()
    {
        // Two entries must not turn up in the tree: the folder .hidden and y.txt, whose suffix
        // belongs to no listed kind.
        Records r;
        r.folder("b/inner");
        r.folder("A");
        r.folder(".hidden");
        r.file("x.edf");
        r.file("y.txt");
        r.file("X2.EDF");
        r.file("b/inner/deep.edf");
        // Both spies have to be connected before rebuild(), because the signals they count are
        // emitted while it runs.
        QSignalSpy parsed(&r.model, &NFileTreeModel::onFileParsed);
        QSignalSpy rebuilt(&r.model, &NTreeModel::rebuilt);
        r.model.rebuild();
        QCOMPARE(rebuilt.count(), 1);

        NTreeItem* root = r.root();
        QCOMPARE(r.model.items().size(), 1);
        QCOMPARE(root->id(), r.dir.path());
        QCOMPARE(root->type(), QString("root-folder"));
        QCOMPARE(root->value("title").toString(), QString("Root folder"));
        QVERIFY(root->hasFlag(NTreeItem::DropEnabled) && root->hasFlag(NTreeItem::Expanded));
        // Folders come before files, and each group is sorted without regard to case. A
        // case-sensitive order would put X2 before x, since capitals have the lower character
        // codes.
        QCOMPARE(childTitles(root),
                 QStringList({"folder:A", "folder:b", "file:x", "file:X2"}));
        QCOMPARE(childTitles(r.item("b/inner")), QStringList({"file:deep"}));

        NTreeItem* file = r.item("x.edf");
        QCOMPARE(file->icon(), QString(":/icons/file-ecg.svg"));
        // A file can be dragged but takes no drops. The folder checked next has the same flags
        // plus DropEnabled.
        QCOMPARE(file->flags(), NTreeItem::Editable | NTreeItem::SelectChildren
                                    | NTreeItem::DragEnabled);
        QCOMPARE(r.item("A")->flags(), NTreeItem::Editable | NTreeItem::SelectChildren
                                           | NTreeItem::DragEnabled | NTreeItem::DropEnabled);
        // One signal for each listed file: x.edf, X2.EDF and deep.edf, but not y.txt. The deepest
        // file is reported first, so a subfolder is worked through before the files beside it.
        QCOMPARE(parsed.count(), 3);
        QCOMPARE(parsed.at(0).at(0).toString(), r.path("b/inner/deep.edf"));
        QCOMPARE(parsed.at(0).at(1).value<NTreeItem*>(), r.item("b/inner/deep.edf"));

        // The widget shows the same tree with the root expanded.
        QCOMPARE(r.widget.treeWidget()->topLevelItemCount(), 1);
        QVERIFY(r.widget.rowOf(r.dir.path())->isExpanded());
        QCOMPARE(r.row("x.edf")->text(0), QString("x"));
        QCOMPARE(r.widget.checkBoxOf(r.row("x.edf"))->toolTip(), r.path("x.edf"));
    }

    void titlesKeepTheSuffixOnRequestAndAllFilesWithoutKinds()
    {
        Records r;
        r.file("x.edf");
        r.file("y.txt");
        r.model.setShowExtensions(true);
        r.model.rebuild();
        QCOMPARE(childTitles(r.root()), QStringList({"file:x.edf"}));

        // An empty list of kinds means no filter, so y.txt is listed too. It has no icon, because
        // no kind supplies one. The list must be passed explicitly, as the default argument would
        // bring EdfKind back.
        Records all(QList<NFileKind>{});
        all.file("x.edf");
        all.file("y.txt");
        all.model.rebuild();
        QCOMPARE(childTitles(all.root()), QStringList({"file:x", "file:y"}));
        QCOMPARE(all.item("y.txt")->icon(), QString());

        // A folder that does not exist gives a root without children.
        NFileTreeModel missing(r.path("none"), {EdfKind});
        missing.rebuild();
        QCOMPARE(missing.items().size(), 1);
        QVERIFY(missing.items().first()->items().isEmpty());
    }

    // Items replaced by a rebuild live on until the event loop runs again. Code further up the
    // call stack that still holds an item can therefore finish its work, but must not keep the
    // pointer beyond that.
    void rebuildRetiresTheOldItemsLater()
    {
        Records r;
        r.file("x.edf");
        r.model.rebuild();
        QPointer<NTreeItem> old = r.item("x.edf");
        r.model.rebuild();
        // Still set here, since nothing has returned to the event loop yet. QTRY_VERIFY below runs
        // the loop and so lets the old item go.
        QVERIFY(old);
        QVERIFY(r.item("x.edf") != old);
        QTRY_VERIFY(!old);
    }

    void folderRenameRefusals_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("warning");
        QTest::newRow("existing sibling") << "other" << "Folder already exists";
        // Each title holds one character that is refused in folder names. The message repeats the
        // title on a second line, so the expected text is put together for each row.
        for (const QString bad : {"a:b", "a/b", "a\\b", "a*", "a?", "a<b", "a>b", "a\"b"})
            QTest::newRow(qPrintable(bad)) << bad << "Unacceptable title:\r\n" + bad;
        QTest::newRow("hidden") << ".first" << "Unacceptable title:\r\n.first";
    }

    void folderRenameRefusals()
    {
        QFETCH(QString, title);
        QFETCH(QString, warning);
        Records r;
        r.folder("first");
        r.folder("other");
        r.file("first/rec.edf");
        r.model.rebuild();
        // Has to exist before the edit, because the box comes up while editTitle() is still
        // waiting for the commit.
        MessageBoxCatcher boxes;
        r.editTitle("first", title);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text, warning);
        QCOMPARE(boxes.shown.first().title, QGuiApplication::applicationDisplayName());
        // A refusal must leave both folders as they were, and the row has to return to the old
        // title instead of keeping the typed one.
        QVERIFY(QFileInfo::exists(r.path("first/rec.edf")));
        QVERIFY(QFileInfo(r.path("other")).isDir());
        QCOMPARE(r.row("first")->text(0), QString("first"));
    }

    void fileRenameRefusesBadTitlesSilently_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("colon") << "a:b";
        QTest::newRow("question mark") << "a?";
        QTest::newRow("empty") << "";
        QTest::newRow("hidden") << ".rec";
        QTest::newRow("dot only") << ".";
    }

    // Unlike a folder, a file refuses a bad title without a message box. The row simply shows
    // "rec" again and rec.edf stays where it is.
    void fileRenameRefusesBadTitlesSilently()
    {
        QFETCH(QString, title);
        Records r;
        r.file("rec.edf");
        r.model.rebuild();
        MessageBoxCatcher boxes;
        r.editTitle("rec.edf", title);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(QFileInfo::exists(r.path("rec.edf")));
        QCOMPARE(r.row("rec.edf")->text(0), QString("rec"));
    }

    void folderRenameMovesTheFolder()
    {
        Records r;
        r.folder("first");
        r.file("first/rec.edf");
        r.model.rebuild();
        QStringList announced;
        // The handler gets the list by reference and before anything moves, so it could also add
        // to it. For a folder the list holds just the folder's own path, not the files inside.
        connect(&r.model, &NFileTreeModel::onBeforeRename, &r.model,
                [&](QStringList& paths) { announced = paths; });
        r.editTitle("first", "second");
        QCOMPARE(announced, QStringList({r.path("first")}));
        QVERIFY(QFileInfo::exists(r.path("second/rec.edf")));
        QVERIFY(!QFileInfo::exists(r.path("first")));
        // Found without a rebuild() in the test: the model brings its items and rows up to date
        // after the rename. Lookups by the old path no longer fit.
        QVERIFY(r.item("second/rec.edf"));
        QCOMPARE(r.row("second")->text(0), QString("second"));
    }

    void fileRenameTakesTheCompanionsAlong()
    {
        Records r;
        // The title "e" also starts the folder's name and occurs in the suffixes. Replacing it
        // throughout "e-records/e.edf.exml" would spoil the path, so only the start of the file
        // name may change, giving "e-records/rat.edf.exml".
        r.folder("e-records");
        r.file("e-records/e.edf", "signal");
        r.file("e-records/e.acc.bdf", "motion");
        r.file("e-records/e.edf.exml", "description");
        r.model.rebuild();
        // Besides the two real companions the handler adds a path that does not exist and repeats
        // the first one. Neither may stop the rename: the absent file is passed over and the
        // repeated one moves once, which leaves exactly three files.
        connect(&r.model, &NFileTreeModel::onBeforeRename, &r.model, [&](QStringList& paths) {
            paths << r.path("e-records/e.acc.bdf") << r.path("e-records/e.edf.exml")
                  << r.path("e-records/e.absent") << paths.first();
        });
        r.editTitle("e-records/e.edf", "rat");
        // Only the leading title of each name changes, not the folder or the suffix.
        QCOMPARE(TestFiles::read(r.path("e-records/rat.edf")), QByteArray("signal"));
        QCOMPARE(TestFiles::read(r.path("e-records/rat.acc.bdf")), QByteArray("motion"));
        QCOMPARE(TestFiles::read(r.path("e-records/rat.edf.exml")),
                 QByteArray("description"));
        QCOMPARE(QDir(r.path("e-records")).entryList(QDir::Files).size(), 3);
        // The edited file ends up selected under its new path, even though its item was replaced.
        QStringList selected;
        for (const NTreeItem* item : r.widget.selectedItems())
            selected << item->id();
        // The only file of its folder: selecting it selects the folder too.
        QCOMPARE(selected, QStringList({r.path("e-records"), r.path("e-records/rat.edf")}));
        QCOMPARE(r.row("e-records/rat.edf")->text(0), QString("rat"));
    }

    void fileRenameIsAllOrNothing()
    {
        Records r;
        r.file("rec.edf", "signal");
        r.file("rec.acc.bdf", "motion");
        r.file("new.acc.bdf", "someone else's");
        r.model.rebuild();
        // The companion would have to become new.acc.bdf, which is taken. Although new.edf itself
        // is free, the whole set is refused before the first move, and the message names the taken
        // target rather than the source.
        connect(&r.model, &NFileTreeModel::onBeforeRename, &r.model,
                [&](QStringList& paths) { paths << r.path("rec.acc.bdf"); });
        MessageBoxCatcher boxes;
        r.editTitle("rec.edf", "new");
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text, "File already exists:\r\n" + r.path("new.acc.bdf"));
        QCOMPARE(TestFiles::read(r.path("rec.edf")), QByteArray("signal"));
        QCOMPARE(TestFiles::read(r.path("rec.acc.bdf")), QByteArray("motion"));
        QCOMPARE(TestFiles::read(r.path("new.acc.bdf")), QByteArray("someone else's"));
        QVERIFY(!QFileInfo::exists(r.path("new.edf")));
        QCOMPARE(r.row("rec.edf")->text(0), QString("rec"));
    }

    void renamerUndoesEarlierRenamesOnAFailure()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a"), b = dir.filePath("b"), c = dir.filePath("c");
        for (const QString& path : {a, b, c})
            QVERIFY(TestFiles::write(path, path.toUtf8()));
        // Counts each attempt, failed ones and undo steps included. Here a and b move, c fails,
        // and two more calls take a and b back, which makes 5. The pair c to c adds no call, as a
        // move onto itself is left out.
        int calls = 0;
        PathRenamer renamer([&](const QString& from, const QString& to) {
            ++calls;
            return from != c && QFile::rename(from, to);
        });
        renamer.add(a, a + "2");
        renamer.add(b, b + "2");
        renamer.add(c, c + "2");
        renamer.add(c, c);
        QVERIFY(!renamer.run());
        QCOMPARE(renamer.problem(), PathRenamer::RenameFailed);
        // The path reported is the source of the failed move, not its target.
        QCOMPARE(renamer.problemPath(), c);
        QVERIFY(renamer.unrestored().isEmpty());
        QCOMPARE(calls, 5);
        for (const QString& path : {a, b, c})
            QCOMPARE(TestFiles::read(path), path.toUtf8());

        // An undo that fails too is named.
        PathRenamer stuck([&](const QString& from, const QString& to) {
            return from != c && from != b + "2" && QFile::rename(from, to);
        });
        stuck.add(a, a + "2");
        stuck.add(b, b + "2");
        stuck.add(c, c + "2");
        // Must be registered before run() writes the warning. The test also fails if no such
        // warning comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot rename back"));
        QVERIFY(!stuck.run());
        // The entry is the path where the file now lies, b2, not the one it came from. The failed
        // undo of b does not stop the undo of a, which is back in place.
        QCOMPARE(stuck.unrestored(), QStringList({b + "2"}));
        QVERIFY(QFileInfo::exists(a));
    }

    // Each moves list is flat: source, target, source, target. The problem is stored as an int, a
    // type QFETCH can handle without any registration.
    void renamerChecksEveryMoveFirst_data()
    {
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("path");
        QTest::newRow("missing source") << QStringList{"a", "a2", "gone", "gone2"}
                                        << int(PathRenamer::SourceMissing) << "gone";
        QTest::newRow("target on disk") << QStringList{"a", "a2", "b", "taken"}
                                        << int(PathRenamer::TargetExists) << "taken";
        // Nothing called "same" is on disk; the second pair fails because the first has already
        // claimed that target.
        QTest::newRow("target twice") << QStringList{"a", "same", "b", "same"}
                                      << int(PathRenamer::TargetExists) << "same";
        // Moving b away first would make this work, but a target that exists when the check runs
        // is refused whatever the later moves do.
        QTest::newRow("target is a source") << QStringList{"a", "b", "b", "c"}
                                            << int(PathRenamer::TargetExists) << "b";
    }

    void renamerChecksEveryMoveFirst()
    {
        QFETCH(QStringList, moves);
        QFETCH(int, problem);
        QFETCH(QString, path);
        QTemporaryDir dir;
        for (const QString name : {"a", "b", "taken"})
            QVERIFY(TestFiles::write(dir.filePath(name), name.toUtf8()));
        int calls = 0;
        // Would report success for any move and counts the calls. A count of 0 proves that the
        // second pair's problem was found before the first pair was moved.
        PathRenamer renamer([&](const QString&, const QString&) { return ++calls, true; });
        // Takes the list two entries at a time; the bound i + 1 keeps the second index inside it.
        for (int i = 0; i + 1 < moves.size(); i += 2)
            renamer.add(dir.filePath(moves.at(i)), dir.filePath(moves.at(i + 1)));
        QVERIFY(!renamer.run());
        QCOMPARE(int(renamer.problem()), problem);
        QCOMPARE(renamer.problemPath(), dir.filePath(path));
        QCOMPARE(calls, 0);
    }

    void deletingAFolderAsksAndMovesItToTheTrash()
    {
        Records r({{"exp", "exp", QString()}});
        r.folder("day1/inner");
        r.file("day1/rec.edf");
        r.file("day1/inner/deep.EDF");
        r.file("day1/trial.exp");
        r.model.rebuild();
        QStringList announced;
        connect(&r.model, &NFileTreeModel::onBeforeDelete, &r.model,
                [&](QStringList& paths) { announced = paths; });

        // The question comes first: after a "No" the announcement is not even sent, so handlers of
        // onBeforeDelete can rely on the user's consent.
        MessageBoxCatcher declined("No");
        r.invoke("day1", "Move to trash");
        QCOMPARE(declined.shown.size(), 1);
        QCOMPARE(declined.shown.first().title, QString("Move to trash"));
        QCOMPARE(declined.shown.first().text, "Move to trash:\n" + r.path("day1"));
        QVERIFY(announced.isEmpty());
        QVERIFY(QFileInfo::exists(r.path("day1/trial.exp")));

        // The newer catcher answers from here on, although the declined one is still in scope.
        MessageBoxCatcher confirmed("Yes");
        r.invoke("day1", "Move to trash");
        // The EDF files below the folder, whatever kinds the tree lists.
        announced.sort();
        QCOMPARE(announced, QStringList({r.path("day1/inner/deep.EDF"), r.path("day1/rec.edf")}));
        QVERIFY(!QFileInfo::exists(r.path("day1")));
        // The trash keeps the entry itself under files and a description of it under info, named
        // after the entry with .trashinfo added.
        QVERIFY(QFileInfo::exists(trashFolder() + "/files/day1/trial.exp"));
        QVERIFY(QFileInfo::exists(trashFolder() + "/info/day1.trashinfo"));
        QVERIFY(!r.item("day1"));
        QVERIFY(!r.row("day1"));
        QCOMPARE(confirmed.shown.size(), 1);
    }

    void deletingAFileTrashesItsCompanions()
    {
        Records r;
        r.file("rat.edf", "signal");
        r.file("rat.acc.bdf", "motion");
        r.file("other.edf");
        r.model.rebuild();
        // Two signals with different jobs: companionFiles supplies the names for the question,
        // onBeforeDelete the paths that are then moved. A companion has to be given to both, or it
        // would go unannounced or stay behind.
        connect(&r.model, &NFileTreeModel::companionFiles, &r.model,
                [&](QStringList& paths) { paths << r.path("rat.acc.bdf"); });
        // The absent path is skipped without an error box, so the question remains the single box
        // shown.
        connect(&r.model, &NFileTreeModel::onBeforeDelete, &r.model, [&](QStringList& paths) {
            paths << r.path("rat.acc.bdf") << r.path("rat.absent");
        });
        // The question names every file that goes.
        {
            MessageBoxCatcher declined("No");
            r.invoke("rat.edf", "Move to trash");
            QCOMPARE(declined.shown.size(), 1);
            QCOMPARE(declined.shown.first().text,
                     "Move to trash:\n" + r.path("rat.edf") + "\n" + r.path("rat.acc.bdf"));
            QVERIFY(QFileInfo::exists(r.path("rat.acc.bdf")));
        }
        MessageBoxCatcher boxes("Yes");
        r.invoke("rat.edf", "Move to trash");
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(!QFileInfo::exists(r.path("rat.edf")));
        QVERIFY(!QFileInfo::exists(r.path("rat.acc.bdf")));
        QCOMPARE(TestFiles::read(trashFolder() + "/files/rat.edf"), QByteArray("signal"));
        QCOMPARE(TestFiles::read(trashFolder() + "/files/rat.acc.bdf"), QByteArray("motion"));
        const QByteArray info = TestFiles::read(trashFolder() + "/info/rat.edf.trashinfo");
        QVERIFY(info.contains("[Trash Info]"));
        QVERIFY(info.contains("DeletionDate="));
        QCOMPARE(childTitles(r.root()), QStringList({"file:other"}));
    }

    // Checks that a failed move to the trash loses nothing, for a file and for a folder, and that
    // each gets its own message.
    void whatCannotBeTrashedStaysAndIsNamed()
    {
        Records r;
        r.folder("day1");
        r.file("day1/keep.edf", "kept");
        r.file("rat.edf", "signal");
        r.model.rebuild();
        // A file where the trash wants its folder makes every move fail.
        QVERIFY(QDir().mkpath(trashFolder()));
        // The order counts: the trash folder must exist to hold the blocking file, and an earlier
        // "files" folder must be gone before a file can take its name.
        QDir(trashFolder() + "/files").removeRecursively();
        QVERIFY(TestFiles::write(trashFolder() + "/files", "in the way"));

        MessageBoxCatcher boxes("Yes");
        r.invoke("rat.edf", "Move to trash");
        // The first box is the question, the second the error, hence index 1 below.
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown.at(1).text, "Cannot move to trash:\r\n" + r.path("rat.edf"));
        QCOMPARE(TestFiles::read(r.path("rat.edf")), QByteArray("signal"));
        QVERIFY(r.item("rat.edf"));

        // Cleared so that the folder's question and error are again boxes 0 and 1.
        boxes.shown.clear();
        QSignalSpy rebuilt(&r.model, &NTreeModel::rebuilt);
        r.invoke("day1", "Move to trash");
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown.at(1).text, QString("Cannot remove this folder"));
        QCOMPARE(TestFiles::read(r.path("day1/keep.edf")), QByteArray("kept"));
        // A folder that could not be removed leaves the tree as it is, without a rebuild.
        QCOMPARE(rebuilt.count(), 0);
        // The blocking file lies outside the fixture's folder and would make each later test that
        // uses the trash fail.
        QVERIFY(QFile::remove(trashFolder() + "/files"));
    }

    void trashingNeverFillsTheCurrentFolder()
    {
        QTemporaryDir current;
        const QString previous = QDir::currentPath();
        // An empty folder becomes the current one, so a trash path that was wrongly built as a
        // relative one would leave a visible trace in it.
        QVERIFY(QDir::setCurrent(current.path()));
        // Kept as a string, because the folder behind it is deleted twice below and once replaced
        // by a file. Nothing stored in it outlasts this test.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        Records r;
        r.file("fresh.edf", "fresh");
        r.file("blocked.edf", "blocked");
        r.model.rebuild();
        MessageBoxCatcher boxes("Yes");

        // A home without its data folder gets one with a trash.
        QVERIFY(QDir(data).removeRecursively());
        r.invoke("fresh.edf", "Move to trash");
        QCOMPARE(TestFiles::read(trashFolder() + "/files/fresh.edf"), QByteArray("fresh"));

        // A data folder that cannot exist: the file stays and is named.
        QVERIFY(QDir(data).removeRecursively());
        QVERIFY(TestFiles::write(data, "not a folder"));
        boxes.shown.clear();
        r.invoke("blocked.edf", "Move to trash");
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown.at(1).text, "Cannot move to trash:\r\n" + r.path("blocked.edf"));
        QCOMPARE(TestFiles::read(r.path("blocked.edf")), QByteArray("blocked"));
        // Frees the name again, so that later tests can have their data folder back.
        QVERIFY(QFile::remove(data));

        QCOMPARE(QDir(current.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        // Goes back before current is destroyed; the process would otherwise be left in a deleted
        // folder.
        QVERIFY(QDir::setCurrent(previous));
    }

    void otherActionsGoToTheOwner()
    {
        Records r;
        r.file("rat.edf");
        // Lives on the stack and is handed over by pointer, so the model must not delete it. It is
        // added before rebuild() and has to stay alive while menus are built from it.
        NTreeItemAction open("openEcg", "Open ECG");
        r.model.addTypeAction(FileTreeIds::FileType, &open);
        r.model.rebuild();
        QSignalSpy action(&r.model, &NFileTreeModel::onAction);
        // Chosen by its visible title, while the signal reports the id "openEcg" and the path of
        // the file. Moving to the trash is different: the model carries that out itself.
        r.invoke("rat.edf", "Open ECG");
        QCOMPARE(action.count(), 1);
        QCOMPARE(action.at(0).at(0).toString(), QString("openEcg"));
        QCOMPARE(action.at(0).at(1).toString(), r.path("rat.edf"));
    }

    void typesAndActionsCompareCaseSensitively()
    {
        Records r;
        QCOMPARE(r.model.typeIcon("folder"), QString(":/icons/folder.svg"));
        QCOMPARE(r.model.typeIcon("Folder"), QString());
        QVERIFY(r.model.typeActions("Folder").isEmpty());
        QStringList rootActions, folderActions;
        for (const NTreeItemAction* a : r.model.typeActions("root-folder"))
            rootActions << a->id + "|" + a->title + "|" + a->icon;
        for (const NTreeItemAction* a : r.model.typeActions("folder"))
            folderActions << a->id + "|" + a->title + "|" + a->icon;
        // The root offers no "delete" entry, so the records folder as a whole cannot be trashed
        // from its menu.
        QCOMPARE(rootActions, QStringList({"showInExplorer|Show in explorer|:/icons/folder.svg"}));
        QCOMPARE(folderActions,
                 QStringList({"showInExplorer|Show in explorer|:/icons/folder.svg",
                              "delete|Move to trash|:/icons/delete.svg"}));
        QCOMPARE(r.model.columnIds(), QStringList({"title", ""}));
        QCOMPARE(r.model.columnTitles(), QStringList({"Title", ""}));
    }

    void messagesHaveTheirRussianTranslations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("russian");
        // The lookup key is the bare message. Boxes that name a path add ":" and a line break
        // after the text, and these must stay out of the translated string.
        QTest::newRow("root") << "Root folder" << "Корневая папка";
        QTest::newRow("trash") << "Cannot move to trash" << "Не удалось переместить в корзину";
        QTest::newRow("exists") << "File already exists" << "Файл уже существует";
    }

    void messagesHaveTheirRussianTranslations()
    {
        QFETCH(QString, text);
        QFETCH(QString, russian);
        QCOMPARE(LanguageContext::translate("NFileTreeModel", text, "ru-RU"), russian);
    }
};

TARVEX_TEST_MAIN(TestFileTree)
#include "tst_filetree.moc"
