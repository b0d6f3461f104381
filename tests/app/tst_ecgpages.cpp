/*
 * Drives one running application session through its ECG page and its database page, with
 * synthetic ECG signals written as EDF files into the session's own records folder. The session
 * starts once, before the first test, and the three tests share it, so each test writes under its
 * own file names and closes the pages it opened. Answers to file dialogs come from a chooser that
 * the test installs, so no user has to be present. The expected peak counts are taken from the
 * opened record itself, not written down as fixed numbers.
 */
#include "support/TestMain.h"

#include "app/TarvexModel.h"
#include "app/TarvexSession.h"
#include "app/TarvexSettings.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"
#include "hrv/common/HrvFileDialog.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/graphic/ECGGraphic.h"
#include "hrv/graphic/GeneralDataGraphic.h"
#include "hrv/pages/AbstractDatabasePage.h"
#include "hrv/pages/PageECG.h"
#include "hrv/pages/TarvexECGViewer.h"
#include "hrv/viewer/ECGViewer.h"
#include "hrv/viewer/MultiECGViewer.h"
#include "support/DesktopOpens.h"
#include "support/EcgRecord.h"
#include "support/PdfText.h"
#include "support/SyntheticEcg.h"
#include "support/WidgetGrab.h"
#include "widgets/filetree/NFileTreeModel.h"
#include "widgets/tree/NTreeItem.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>

// The ECG page and the records database page in the running application: how a record file
// opens, the whole road of a user who corrects R peaks and exports the report, and the records
// folder of the belt pages.
class TestEcgPages : public QObject
{
    Q_OBJECT

    TarvexSession session;
    // Filled by initTestCase() and ends in a slash, as file names are appended to it directly.
    QString records;

    // Returns the full path of the new record, or an empty string when writing fails. The settings
    // file beside the record goes first, so that one left under the same name by an earlier run
    // cannot colour the result.
    QString writeRecord(const QString& name, double seconds)
    {
        SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 72);
        options.duration = seconds;
        const QString path = records + name;
        QFile::remove(path + ".settings");
        return EcgRecord::write(path, {SyntheticEcg::make(options).samples}, 250) ? path
                                                                                  : QString();
    }
    // Null when no such page is open for the path, or when the page found is of another class.
    PageECG* ecgPage(const QString& path)
    {
        return qobject_cast<PageECG*>(session.view->findPage("PageECG", path));
    }
    // A page that is not among the tabs gives index -1, for which QTabWidget returns an empty
    // text.
    QString tabText(QWidget* page)
    {
        QTabWidget* tabs = session.window->tabWidget();
        return tabs->tabText(tabs->indexOf(page));
    }

private slots:
    void initTestCase()
    {
        // Both variables have to be in the environment before Start() runs.
        qputenv("TARVEX_HTTP_PORT", "0");
        qputenv("TARVEX_WS_PORT", "0");
        session = TarvexSession::Start();
        records = session.model->sorvikaRecordsFolder();
        QCOMPARE(records, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                              + "/Kolventa/Sorvika/Records/");
        QVERIFY(QFileInfo(records).isDir());
    }

    // The test owns the three session objects. Deletions queued with deleteLater() are carried out
    // first, while the model, the view and the window still exist.
    void cleanupTestCase()
    {
        session.window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete session.view;
        delete session.window;
        delete session.model;
    }

    // Runs after each test, even one that stopped at a failed check. The choosers capture local
    // variables of their test by reference, so none may stay installed once it returns.
    void cleanup() { HrvFileDialog::setChooser({}); }

    void aRecordFileOpensInTheEcgPage()
    {
        const QString path = writeRecord("rec.edf", 20);
        QVERIFY(!path.isEmpty());
        QVERIFY(session.view->openEcgFile(path));
        PageECG* page = ecgPage(path);
        QVERIFY(page);
        QCOMPARE(page->id(), "PageECG(" + path + ")");
        QCOMPARE(page->title(), QString("rec"));
        QCOMPARE(tabText(page), QString("rec"));
        QCOMPARE(page->fileLabel()->text(), QString("rec.edf"));
        QTRY_VERIFY(page->viewer()->isVisibleTo(page));
        QVERIFY(page->viewer()->viewer()->experiment());
        // The viewer inside follows the application's settings.
        session.model->tarvexSettings()->setECGxMMPerSecond(25);
        QCOMPARE(page->viewer()->viewer()->timeScaleBox()->value(), 25);
        // The model outlives this test, so the value of 25 is not left behind for the next ones.
        session.model->tarvexSettings()->setECGxMMPerSecond(50);

        // A file that is not there empties the page and leaves the tab's text.
        page->setFile(records + "gone.edf");
        QVERIFY(!page->viewer()->isVisibleTo(page));
        QVERIFY(page->fileLabel()->text().isEmpty());
        QCOMPARE(tabText(page), QString("rec"));

        // "Open file" starts in the records folder of the live pages, whose record folders
        // hold ECG channels too, and shows the chosen record.
        const QString other = writeRecord("other.edf", 10);
        QList<HrvFileDialog::Request> requests;
        // Called from within click(): the checks after the click read the request at once, without
        // waiting.
        HrvFileDialog::setChooser([&](HrvFileDialog::Request& request) {
            requests << request;
            return other;
        });
        page->openButton()->click();
        QCOMPARE(requests.size(), 1);
        QVERIFY(!requests[0].save);
        QCOMPARE(requests[0].caption, QString("Open file"));
        QCOMPARE(requests[0].filter, QString("EDF (*.edf)"));
        QCOMPARE(requests[0].path, PageECG::OpenFolder());
        QCOMPARE(PageECG::OpenFolder(), session.model->recordsFolder());
        QVERIFY(QFileInfo(PageECG::OpenFolder()).isDir());
        // The same page now stands for the other record: its argument, label and tab text all
        // change, and no second page is looked up.
        QCOMPARE(page->argument(), other);
        QCOMPARE(page->fileLabel()->text(), QString("other.edf"));
        QCOMPARE(tabText(page), QString("other"));
        QVERIFY(session.view->closePage(page->uuid()));
    }

    void aUserCorrectsPeaksAndExportsTheReport()
    {
        const QString path = writeRecord("belt.edf", 60);
        QVERIFY(session.view->openEcgFile(path));
        PageECG* page = ecgPage(path);
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(session.window));
        ECGViewer* viewer = page->viewer()->viewer();
        Experiment* experiment = viewer->experiment();
        QVERIFY(experiment);
        // A copy, so its size stays the count from before the click.
        const QList<double> detected = experiment->rPeaks();
        // Also makes sure that there is a fourth peak to remove.
        QVERIFY(detected.size() > 60);
        const int intervals = int(experiment->rawRR().size());

        // Ctrl+click on the fourth R peak's line removes it.
        GeneralDataGraphic* graph = viewer->graphic()->graphic();
        QTRY_VERIFY(graph->isVisible());
        // Set before markerX() is asked, since the pixel of a line depends on the scale.
        viewer->setXscale(10);
        // Three steps on from the first marker lead to the fourth.
        const qint64 marker = (++++++graph->markers().cbegin()).key();
        const int x = graph->markerX(marker);
        QVERIFY2(x > 0 && x < graph->width(), qPrintable(QString::number(x) + " of "
                                                         + QString::number(graph->width())));
        QTest::mouseClick(graph, Qt::LeftButton, Qt::ControlModifier, QPoint(x, 40));
        QCOMPARE(experiment->rPeaks().size(), detected.size() - 1);
        // An inner peak takes part in two intervals, and removing it joins them into one: five
        // peaks give four intervals, and without the fourth peak three remain.
        QCOMPARE(experiment->rawRR().size(), intervals - 1);
        QCOMPARE(graph->markers().size(), detected.size() - 1);
        WidgetGrab::grab(*session.window, "ecg-page");

        // The report and the RR table of the corrected record.
        const QString report = QFileInfo(path).path() + "/belt-report.pdf";
        const QString table = QFileInfo(path).path() + "/belt-RR.csv";
        QStringList targets{report, table};
        // Answers are handed out in order, so the exports below must run report first, table
        // second. Two answers serve exactly two dialogs.
        HrvFileDialog::setChooser([&](HrvFileDialog::Request&) { return targets.takeFirst(); });
        DesktopOpens opens;
        QList<QAction*> exports = viewer->exportButton()->menu()->actions();
        // Actions are picked by position: 4 writes the report and 0 the RR table. A change in the
        // menu's order has to be followed here.
        exports.at(4)->trigger();
        exports.at(0)->trigger();
        QCOMPARE(opens.paths, (QStringList{report, table}));
        QCOMPARE(PdfText::pages(report), 1);
        QVERIFY(PdfText::text(report).contains("belt.edf"));
        QVERIFY(QFileInfo(table).size() > 0);

        // Closed and opened again, the page shows the corrected peaks.
        QVERIFY(session.view->closePage(page->uuid()));
        // Carries out pending deletions now, so the page is not found again half closed. The
        // viewer, graph and experiment pointers from above must not be used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(session.view->openEcgFile(path));
        page = ecgPage(path);
        QVERIFY(page);
        // The record was not written anew, and a fresh detection would give the full count again,
        // so one peak fewer shows that the correction was kept.
        QCOMPARE(page->viewer()->viewer()->experiment()->rPeaks().size(), detected.size() - 1);
        QVERIFY(session.view->closePage(page->uuid()));
    }

    void theDatabaseListsTheBeltRecords()
    {
        writeRecord("listed.edf", 10);
        const QString uuid = session.view->openPage("DatabasePage");
        QVERIFY(!uuid.isEmpty());
        auto* page = qobject_cast<AbstractDatabasePage*>(
            session.view->findPage("DatabasePage", QString()));
        QVERIFY(page);
        // Compared through the translation, so the check holds in whichever language is loaded.
        QCOMPARE(page->title(), QCoreApplication::translate("Studio", "DatabasePage"));
        QCOMPARE(page->recordsFolder(), records);
        QVERIFY(page->fileModel()->findItem(records + "listed.edf"));
        QVERIFY(page->viewer()->viewer()->inherits("TarvexECGViewer"));

        const QString later = writeRecord("later.edf", 10);
        // The list does not follow the folder by itself here: the new file appears only after the
        // signal below. This needs a folder without later.edf at the moment the page opens.
        QVERIFY(!page->fileModel()->findItem(later));
        emit session.model->sorvikaRecordsUpdated();
        QVERIFY(page->fileModel()->findItem(later));
        QVERIFY(session.view->closePage(uuid));
    }
};

TARVEX_TEST_MAIN(TestEcgPages)
#include "tst_ecgpages.moc"
