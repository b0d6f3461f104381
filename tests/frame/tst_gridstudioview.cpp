/*
 * Checks how AbstractGridStudioView turns files into pages. start() builds model, window and view,
 * and setup() joins them; a file then comes in through a direct call, a drop signal or the file
 * dialog, and its suffix decides which page kind opens with the path as argument. Results are read
 * from the ids of the open pages, written as "Kind(argument)" or as the bare kind without an
 * argument. The files are empty, since the pages here never read them.
 */
#include "support/TestMain.h"

#include "support/GridStudioFixture.h"
#include "support/ModalDriver.h"
#include "support/StudioFixture.h"

#include "core/files/FileUtilities.h"
#include "frame/gridstudio/AbstractGridStudioView.h"
#include "frame/studio/AbstractMainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <memory>

namespace {

// A page kind that keeps the argument it was opened with.
class FilePage : public AbstractPage
{
public:
    // In the initialiser the outer kind is the member and the inner one the parameter. The
    // argument goes to the base class, and it is what appears in brackets in the page id.
    FilePage(QString kind, QString argument) : kind(kind) { pageArgument = argument; }
    QString name() const override { return kind; }

private:
    QString kind;
};

class TestView : public AbstractGridStudioView
{
public:
    // With false only the start page is known, while the suffixes are still filled in, so a
    // refusal then comes from the lacking page kind and not from the file name.
    explicit TestView(bool withFilePages)
    {
        registerPage(PageDescriptor("PageStart", ":/icons/home.svg", "1.Main"),
                     [](const QString&) {
                         FixturePageKind kind;
                         kind.name = QStringLiteral("PageStart");
                         return new FixturePage(kind, QString());
                     });
        if (withFilePages) {
            // The factory keeps its own copy of the kind, because it is called long after this
            // loop variable is gone.
            for (const QString& kind : {QStringLiteral("PageViewRecord"), QStringLiteral("PageECG")})
                registerPage(PageDescriptor(kind, ":/icons/eye.svg", "3.View"),
                             [kind](const QString& argument) {
                                 return new FilePage(kind, argument);
                             });
        }
        filters.insert("Videos", {"mp4", "mkv"});
        filters.insert("EDF and BDF files", {"edf", "bdf"});
        // as_const keeps the range loop from detaching the shared Qt container.
        for (const QStringList& list : std::as_const(filters))
            suffixes.append(list);
    }
    QString startPageName() override { return QStringLiteral("PageStart"); }
    void addSuffix(const QString& suffix) { suffixes.append(suffix); }
};

} // namespace

class TestGridStudioView : public QObject
{
    Q_OBJECT

    QTemporaryDir files;
    std::unique_ptr<GridFixtureModel> model;
    std::unique_ptr<AbstractMainWindow> window;
    std::unique_ptr<TestView> view;

    // Makes an empty file and returns its full path, which is enough where only existence and
    // suffix count.
    QString touch(const QString& name)
    {
        QFile file(files.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.close();
        return file.fileName();
    }
    void start(bool withFilePages)
    {
        model = std::make_unique<GridFixtureModel>();
        model->init();
        // Set before setup(), which acts on it: the view then begins with PageStart alone, and the
        // tests can compare the full list of open pages.
        model->gridSettings()->setStartupBehaviorAction(AbstractStudioSettings::Startup_ShowStartPage);
        window = std::make_unique<AbstractMainWindow>();
        view = std::make_unique<TestView>(withFilePages);
        // The view is handed plain pointers while this class keeps the ownership, so cleanup()
        // must let the view go before the window and the model.
        view->setup(model.get(), window.get());
    }
    QStringList openIds() const
    {
        QStringList ids;
        for (AbstractPage* page : view->openPages())
            ids << page->id();
        return ids;
    }

private slots:
    void cleanup()
    {
        // Pages are deleted while view and window still exist. The view is null if a test stopped
        // before start() had built it.
        if (view) {
            for (AbstractPage* page : view->openPages())
                delete page;
        }
        view.reset();
        window.reset();
        model.reset();
    }

    void recordFilesOpenByTheirSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("ecg");
        // The comparison of suffixes ignores case.
        QTest::newRow("capital EDF") << "A.EDF" << true << true;
        QTest::newRow("bdf") << "b.bdf" << true << true;
        // A video opens in the record viewer but is no ECG file, so the two columns differ.
        QTest::newRow("video") << "clip.mkv" << true << false;
        // Only the part after the last dot counts: "bak" here, not "edf". A name without a dot, as
        // in the next row, has no suffix at all.
        QTest::newRow("backup copy") << "c.edf.bak" << false << false;
        QTest::newRow("no dot") << "edf" << false << false;
        QTest::newRow("unknown") << "notes.txt" << false << false;
    }
    void recordFilesOpenByTheirSuffix()
    {
        QFETCH(QString, name);
        QFETCH(bool, record);
        QFETCH(bool, ecg);
        start(true);
        const QString path = touch(name);
        QCOMPARE(view->openRecordFile(path), record);
        // The return value and the list of pages must agree, so that a call can neither claim a
        // page it did not open nor open one silently.
        QCOMPARE(openIds().contains("PageViewRecord(" + path + ")"), record);
        QCOMPARE(view->openEcgFile(path), ecg);
        QCOMPARE(openIds().contains("PageECG(" + path + ")"), ecg);
    }

    void aMissingFileOpensNothing()
    {
        start(true);
        // The suffix is a known one, so only the absence of the file can be the cause of the
        // refusal.
        QVERIFY(!view->openRecordFile(files.filePath("gone.edf")));
        QVERIFY(!view->openEcgFile(files.filePath("gone.edf")));
        QCOMPARE(openIds(), QStringList{"PageStart"});
    }

    void withoutAViewerPageNothingClaimsToOpen()
    {
        start(false);
        QVERIFY(!view->canOpenFiles());
        QVERIFY(!view->openRecordFile(touch("r.edf")));
        QVERIFY(!view->openEcgFile(touch("r.edf")));
        QCOMPARE(openIds(), QStringList{"PageStart"});
    }

    void theDialogFilterListsEverySuffixOnce()
    {
        start(true);
        QVERIFY(view->canOpenFiles());
        // The groups appear sorted by name, although the constructor inserts "Videos" first, and
        // the leading entry joins their suffixes in that same order.
        const QString expected = "All supported files (*.edf *.bdf *.mp4 *.mkv);;"
                                 "EDF and BDF files (*.edf *.bdf);;Videos (*.mp4 *.mkv);;";
        QCOMPARE(view->fileDialogFilter(), expected);
        // Made once: a suffix known only later does not change it.
        view->addSuffix("webm");
        QCOMPARE(view->fileDialogFilter(), expected);
    }

    void droppedFilesOpenAsRecords()
    {
        start(true);
        const QString edf = touch("drop.edf");
        const QString text = touch("drop.txt");
        // The refused text file comes first to show that it does not stop the files behind it. The
        // last one has a known suffix but does not exist.
        emit window->onFilesDropped({text, edf, files.filePath("missing.mp4")});
        QCOMPARE(openIds(), (QStringList{"PageStart", "PageViewRecord(" + edf + ")"}));
    }

    void theOpenDialogStartsInTheRecordsFolder()
    {
        start(true);
        QString shown;
        // The driver is set up first because openFileDialog() does not return before the dialog
        // has been closed.
        driveModal<QFileDialog>([&](QFileDialog* dialog) {
            shown = FileUtilities::FolderSlash(dialog->directory().absolutePath());
            dialog->reject();
            return true;
        });
        // Rejecting the dialog opens nothing, and the call reports that as false.
        QVERIFY(!view->openFileDialog(nullptr));
        // Both sides pass through absolutePath() and FolderSlash(), so a difference in the
        // trailing slash alone cannot fail the test.
        QCOMPARE(shown, FileUtilities::FolderSlash(QDir(model->recordsFolder()).absolutePath()));
    }

    void instanceIsTheGlobalView()
    {
        start(false);
        QCOMPARE(AbstractGridStudioView::instance(), view.get());
    }
};

TARVEX_TEST_MAIN(TestGridStudioView)
#include "tst_gridstudioview.moc"
