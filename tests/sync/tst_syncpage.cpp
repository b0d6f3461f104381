/*
 * Drives the widget that shows one computer's files, reachability and enabled state, then the page
 * that holds such widgets, and last the translations of the sync texts. The widget tests feed a
 * bare widget through its setters and read the outcome from its child labels, buttons and
 * generated HTML, so they depend on child types and on how label texts begin. The page test needs
 * a model with an index and saved computers before the page is built; later announcements reach
 * the page through a queued signal, so the event loop has to run before they can be checked.
 */
#include "support/TestMain.h"

#include "support/SyncFixture.h"

#include "core/language/LanguageContext.h"
#include "sync/PageNetworkSync.h"
#include "sync/SyncFilesVerboseWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <array>

namespace {
// Fills only size and synced state, for the record and one level of children; the other fields
// keep their defaults, so these records serve for counting and not for anything that looks at
// paths or hashes.
SyncEntryPtr entry(qint64 size, bool synced, QList<std::pair<qint64, bool>> children = {})
{
    auto record = std::make_shared<SyncFileEntry>();
    record->size = size;
    record->synced = synced;
    for (const auto& [childSize, childSynced] : children) {
        auto child = std::make_shared<SyncFileEntry>();
        child->size = childSize;
        child->synced = childSynced;
        record->children << child;
    }
    return record;
}

// The widgets here are never shown, so isVisible() would be false for all their children.
// isVisibleTo() asks instead whether the child would appear if the given widget were shown. The
// search is recursive, so labels inside nested containers are found too.
template <typename T>
QList<T*> visibleChildren(QWidget* widget)
{
    QList<T*> found;
    for (T* child : widget->findChildren<T*>()) {
        if (child->isVisibleTo(widget))
            found << child;
    }
    return found;
}

// The reachability icon shown (green for connected) and the age text.
bool showsConnected(SyncFilesVerboseWidget* widget)
{
    // Samples one pixel of the first visible icon; a green part above 150 counts as connected. A
    // redrawn or resized icon may need another point. Without an icon the result is false as well,
    // so this alone cannot tell "disconnected" from "no icon".
    for (QLabel* label : visibleChildren<QLabel>(widget)) {
        if (!label->pixmap().isNull())
            return label->pixmap().toImage().pixelColor(12, 10).green() > 150;
    }
    return false;
}
QString ageText(SyncFilesVerboseWidget* widget)
{
    // The age label is known only by its text beginning with a blank and a bracket, as in " [4999
    // ms]". An empty result means that no visible label has such a text.
    for (QLabel* label : visibleChildren<QLabel>(widget)) {
        if (label->text().startsWith(" ["))
            return label->text();
    }
    return QString();
}
}

// The network sync page and its entry per computer.
class TestSyncPage : public QObject
{
    Q_OBJECT

private slots:
    // Rotarod is set after Sorvika but expected before it, so rows do not come in the order they
    // were set, and the total closes the table. Sizes are rounded to one decimal: 2.25 gives 2.3
    // and 1.04 gives 1.0. A row with nothing missing gets three empty cells in place of zeros. The
    // whole string is compared, so a change of style or attribute order in the widget has to be
    // repeated here.
    void rendersTheFileTable()
    {
        SyncFilesVerboseWidget widget;
        widget.setRow("Sorvika", 3, 2.25, 0, 0, false);
        widget.setRow("Rotarod", 1, 0, 1, 1.04, false);
        widget.setRow("_TOTAL", 4, 2.25, 1, 1.04, true);
        const QString mb = "</td><td style=\"color: #999; padding-left: 0\"> Mb</td>";
        const QString expected =
            "<table border=\"0\" cellspacing=\"0\" cellpadding=\"5\">"
            "<tr style=\"background: #383838\"><td width=\"100%\">Rotarod</td>"
            "<td style=\"text-align: right\">1</td>"
            "<td style=\"text-align: right; color: #999; padding-left: 20px\">0.0"
            + mb
            + "<td style=\"text-align: right; color: #C30\">1</td>"
              "<td style=\"text-align: right; color: #C90; padding-left: 20px\">1.0</td>"
              "<td style=\"color: #C90; padding-left: 0\"> Mb</td></tr>"
              "<tr style=\"background: #282828\"><td width=\"100%\">Sorvika</td>"
              "<td style=\"text-align: right\">3</td>"
              "<td style=\"text-align: right; color: #999; padding-left: 20px\">2.3"
            + mb
            + "<td></td><td></td><td></td></tr>"
              "<tr style=\" background: #494949; font-weight: bold\"><td width=\"100%\">TOTAL</td>"
              "<td style=\"text-align: right\">4</td>"
              "<td style=\"text-align: right; color: #999; padding-left: 20px\">2.3"
            + mb
            + "<td style=\"text-align: right; color: #C30\">1</td>"
              "<td style=\"text-align: right; color: #C90; padding-left: 20px\">1.0</td>"
              "<td style=\"color: #C90; padding-left: 0\"> Mb</td></tr></table>";
        QCOMPARE(widget.tableHtml(), expected);
    }

    // The limit is exclusive: 4999 ms is still connected, 5000 ms is not, though its age is still
    // displayed. An age of 0 does not count as very fresh; like -1 it gives no age text and the
    // disconnected icon.
    void showsReachabilityByTheAgeOfTheLastAnnouncement_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("status");
        QTest::newRow("fresh") << 1 << true << " [1 ms]";
        QTest::newRow("4999 ms") << 4999 << true << " [4999 ms]";
        QTest::newRow("5000 ms") << 5000 << false << " [5000 ms]";
        QTest::newRow("now") << 0 << false << "";
        QTest::newRow("never") << -1 << false << "";
    }
    void showsReachabilityByTheAgeOfTheLastAnnouncement()
    {
        QFETCH(int, age);
        QFETCH(bool, connected);
        QFETCH(QString, status);
        SyncFilesVerboseWidget widget;
        widget.setLastSeen(age);
        QCOMPARE(ageText(&widget), status);
        QCOMPARE(showsConnected(&widget), connected);
        // Exactly one of the two icons.
        int icons = 0;
        // Each visible label with a pixmap adds one. This count is what makes the false rows
        // meaningful, because showsConnected() would also return false if the icon were missing.
        for (QLabel* label : visibleChildren<QLabel>(&widget))
            icons += !label->pixmap().isNull();
        QCOMPARE(icons, 1);
    }

    // The unfolded state belongs to the button and outlives a rebuild: going back to Building
    // hides both button and table, and the next Ready shows the table again without a second
    // click.
    void unfoldsTheTableOnlyWhenReady()
    {
        SyncFilesVerboseWidget widget;
        widget.setRow("_TOTAL", 0, 0, 0, 0, true);
        QPushButton* expand = widget.findChild<QPushButton*>();
        QVERIFY(!expand->isVisibleTo(&widget));
        widget.setState(SyncFilesVerboseWidget::FileModel_Ready);
        QVERIFY(expand->isVisibleTo(&widget));
        expand->setChecked(true);
        // Searches the labels anew on each call, so one lambda can be asked after every change of
        // state.
        const auto tableShown = [&widget]() {
            for (QLabel* label : visibleChildren<QLabel>(&widget)) {
                if (label->text().startsWith("<table"))
                    return true;
            }
            return false;
        };
        QVERIFY(tableShown());
        widget.setState(SyncFilesVerboseWidget::FileModel_Building);
        QVERIFY(!expand->isVisibleTo(&widget));
        QVERIFY(!tableShown());
        widget.setState(SyncFilesVerboseWidget::FileModel_Ready);
        QVERIFY(tableShown());
    }

    void theCheckBoxEnablesTheComputer()
    {
        SyncFilesVerboseWidget widget;
        QCheckBox* check = widget.findChild<QCheckBox*>();
        QVERIFY(!check->isVisibleTo(&widget));
        widget.setEnableVisible(true);
        QVERIFY(check->isVisibleTo(&widget));
        QCOMPARE(check->toolTip(), QString("Enable client"));
        // The spy has to exist before the click, since it records only signals sent after its
        // construction.
        QSignalSpy toggled(&widget, &SyncFilesVerboseWidget::toggled);
        check->click();
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(check->toolTip(), QString("Disable client"));
        // The click has already checked the box, so this repeats the current state from code;
        // listeners must not receive it as a second action of the user.
        widget.setEnabledChecked(true);
        QCOMPARE(toggled.size(), 1);
    }

    void countsFilesAndWhatIsMissingPerProject()
    {
        SyncFilesVerboseWidget widget;
        // Children count as files of their own. Sorvika has two records and two children, so 4
        // files with 1048576 + 1048576 + 0 + 10 bytes, shown as 2.0 Mb. Missing are the unsynced
        // child and the 10-byte record: 2 files, 1048586 bytes, shown as 1.0 Mb.
        const SyncStructure files{
            {"Sorvika", {entry(1048576, true, {{1048576, false}, {0, true}}), entry(10, false)}},
            {"Other", {entry(5, false)}},
        };
        // Rows for the projects asked for that the files hold, then the total.
        PageNetworkSync::fillFileTable(&widget, {"Sorvika", "Empty", "Rotarod"}, files);
        const QString html = widget.tableHtml();
        QVERIFY(html.contains("Sorvika</td><td style=\"text-align: right\">4</td>"
                              "<td style=\"text-align: right; color: #999; padding-left: 20px\">"
                              "2.0"));
        QVERIFY(html.contains("<td style=\"text-align: right; color: #C30\">2</td>"
                              "<td style=\"text-align: right; color: #C90; padding-left: 20px\">"
                              "1.0"));
        // Two different reasons to be left out: Other has files but was not asked for, Empty was
        // asked for but has no files. The total of 4 confirms that Other's file is not added in
        // either.
        QVERIFY(!html.contains("Other"));
        QVERIFY(!html.contains("Empty"));
        QVERIFY(html.contains("TOTAL</td><td style=\"text-align: right\">4</td>"));
    }

    void listsTheComputersFoundAndEnablesThem()
    {
        SyncSide side("alpha", [](NetworkSyncModel::Options& options) {
            options.startWorker = false;
        });
        // With no worker running, the index is built by hand, and before the page, so that this
        // computer's entry is Ready with its table as soon as the page exists.
        side.model->rebuildIndex();
        // The page follows the saved list: here each change is saved at once.
        side.model->discovery()->setSaveInterval(0);
        NetworkSyncSettings* settings = side.settings();
        // The computer's own announcement is recorded as well; the two client entries counted
        // below, lab2 and lab3, show that it gets none among the others.
        side.model->discovery()->recordAnnouncement("alpha", "127.0.0.1",
                                                    QHostAddress(QHostAddress::LocalHost));
        side.model->discovery()->recordAnnouncement("lab2", "127.0.0.2",
                                                    QHostAddress("127.0.0.2"));
        // Known from an earlier run only.
        settings->setFoundClient("lab3", "10.0.0.3");

        PageNetworkSync page(side.model.get());
        QCOMPARE(page.name(), QString("NetworkSync"));
        SyncFilesVerboseWidget* self = page.thisComputerWidget();
        QCOMPARE(self->name(), QString("alpha"));
        QCOMPARE(self->state(), SyncFilesVerboseWidget::FileModel_Ready);
        QVERIFY(self->tableHtml().contains(">Sorvika</td>"));
        QVERIFY(self->tableHtml().contains(">Rotarod</td>"));
        QVERIFY(!self->findChild<QCheckBox*>()->isVisibleTo(self));

        QCOMPARE(page.clientWidgetList().size(), 2);
        SyncFilesVerboseWidget* lab2 = page.clientWidget("lab2");
        SyncFilesVerboseWidget* lab3 = page.clientWidget("lab3");
        QCOMPARE(lab2->address(), QString("127.0.0.2"));
        QCOMPARE(lab3->address(), QString("10.0.0.3"));
        // lab3 comes from the settings alone and was not announced in this run, so it has an
        // address but neither an age nor the connected icon.
        QVERIFY(!showsConnected(lab3));
        QCOMPARE(ageText(lab3), QString());

        // Each click has to arrive in the settings: the first puts lab2 on the enabled list, the
        // second empties it again.
        lab2->findChild<QCheckBox*>()->click();
        QCOMPARE(settings->getEnabledClientsStr(), QString("lab2"));
        lab2->findChild<QCheckBox*>()->click();
        QCOMPARE(settings->getEnabledClientsStr(), QString());

        // A computer heard later appears once the queued signal has run.
        side.model->discovery()->recordAnnouncement("lab4", "127.0.0.4",
                                                    QHostAddress("127.0.0.4"));
        QTRY_COMPARE(page.clientWidgetList().size(), 3);
        // Computers discovery forgets leave the page.
        side.model->discovery()->setForgetAfter(0);
        // Lets the clock move past the earlier announcements, so that with a forget time of 0 they
        // are outdated when lab5 is recorded. The saved lab3 goes with them, leaving one entry.
        QTest::qWait(5);
        side.model->discovery()->recordAnnouncement("lab5", "127.0.0.5",
                                                    QHostAddress("127.0.0.5"));
        QTRY_COMPARE(page.clientWidgetList().size(), 1);
        QCOMPARE(page.clientWidgetList().first()->name(), QString("lab5"));

        // With sync off the periodic refresh stands still; closing stops it.
        QVERIFY(page.refreshTimerObject()->isActive());
        page.deinit();
        QVERIFY(!page.refreshTimerObject()->isActive());
    }

    void theSyncTextsHaveTheirRussianForm_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        const QList<std::array<const char*, 4>> rows = {
            {"Studio", "NetworkSync", "Network synchronization", "Синхронизация по сети"},
            {"Generic", "NetworkSync", "Network synchronization", "Синхронизация по сети"},
            {"Generic", "Enabled", "Enabled", "Включено"},
            {"Generic", "ServerMode", "Pull files from other computers",
             "Загружать файлы с других компьютеров"},
            {"Generic", "PeerHttpPort", "HTTP port of other computers",
             "HTTP-порт других компьютеров"},
            {"Generic", "ms", "ms", "мс"},
            {"SyncFilesVerboseWidget", "Enable client", "Enable client",
             "Включить синхронизацию с компьютером"},
            {"PageNetworkSync", "This computer", "This computer", "Этот компьютер"},
        };
        // NetworkSync occurs in two contexts, so the source alone would give two rows the same
        // name; the context in front keeps them apart.
        for (const auto& [context, source, english, russian] : rows)
            QTest::newRow((QByteArray(context) + "/" + source).constData())
                << QString::fromUtf8(context) << QString::fromUtf8(source)
                << QString::fromUtf8(english) << QString::fromUtf8(russian);
    }
    void theSyncTextsHaveTheirRussianForm()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        QCOMPARE(LanguageContext::translate(context, source, "ru-RU"), russian);
        // Sources such as ServerMode are keys and not readable text, so English needs its own
        // entry just as Russian does.
        QCOMPARE(LanguageContext::translate(context, source, "en-US"), english);
    }

    // A null model is allowed: the page then has no entry for this computer, so users of
    // thisComputerWidget() must expect null, and rebuild() and deinit() must cope without a model.
    void withoutAnEngineThePageStaysEmpty()
    {
        PageNetworkSync page(nullptr);
        QVERIFY(!page.thisComputerWidget());
        page.rebuild();
        page.deinit();
    }
};

TARVEX_TEST_MAIN(TestSyncPage)
#include "tst_syncpage.moc"
