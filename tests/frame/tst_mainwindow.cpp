/*
 * Tests the main window together with a small view and a fixture model: saving of tabs, menus,
 * mouse and key handling, the console, drops, closing and the language question. init() builds the
 * three objects, but the tests call setup() themselves, so a few of them look at a window that no
 * view is attached to. Most results are read from the settings, where the window keeps its tab ids
 * joined by ";" and the id of the current tab. Saving happens only between the restoring of the
 * tabs and the closing of the window, and several tests rest on that rule.
 */
#include "support/TestMain.h"

#include "support/StudioFixture.h"
#include "support/TestFiles.h"

#include "core/app/AppHelper.h"
#include "core/language/LanguageContext.h"
#include "core/settings/SettingsNotices.h"
#include "frame/studio/AbstractMainWindow.h"
#include "frame/studio/AbstractStudioView.h"
#include "widgets/console/GlobalConsoleWidget.h"
#include "widgets/dialogs/ConfirmDialog.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// A page with its own actions, for the "Actions" submenu.
class ActionPage : public FixturePage
{
public:
    using FixturePage::FixturePage;
    // Decides what fillMenu() answers. With false the page offers no actions, and the window then
    // has no actions menu at all.
    bool withActions = true;
    bool fillMenu(QMenu* menu) override
    {
        if (!withActions)
            return false;
        menu->addAction("Mark");
        return true;
    }
};

class TestView : public AbstractStudioView
{
public:
    // Returned by canOpenFiles(), which decides whether the main menu begins with "Open file".
    bool files = false;

    TestView()
    {
        // The order of these calls shows in the main menu: categories follow their first
        // registration, not their number, so "9.System" comes before "3.View", and Live joins Home
        // although it is added after Options.
        add({"Home", false, false, {}, {}}, "1.Main");
        add({"Options", false, false, {}, {}}, "9.System");
        add({"Live", true, false, "Live", {}}, "1.Main");
        add({"Record", false, false, {}, {}}, "3.View");
        add({"Blank", false, false, "", {}}, "3.View");
        // Registered by hand because add() can only make plain FixturePage objects.
        registerPage(PageDescriptor("Actions", QString(), "3.View"),
                     [](const QString& argument) -> AbstractPage* {
                         return new ActionPage({"Actions", false, false, {}, {}}, argument);
                     });
    }
    void add(FixturePageKind kind, QString category)
    {
        registerPage(PageDescriptor(kind.name, QString(), category),
                     [this, kind](const QString& argument) -> AbstractPage* {
                         // kind is captured by value, since the factory is called after add() has
                         // returned and its parameter is gone.
                         return new FixturePage(kind, argument);
                     });
    }
    bool canOpenFiles() override { return files; }
    QString startPageName() override { return QStringLiteral("Home"); }
};

// Opens the protected hooks of the window.
class TestWindow : public AbstractMainWindow
{
public:
    using AbstractMainWindow::applyFrameless;
    // The application object passes synthetic drop events nowhere.
    using AbstractMainWindow::dragEnterEvent;
    using AbstractMainWindow::dropEvent;
};

// Separators become "|", so one list comparison checks both the wording and the grouping of a
// menu.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QString("|") : action->text());
    return texts;
}

// Returns the first action with exactly this text, or null if there is none.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// sendEvent() delivers at once and straight to the window, whatever widget lies under the point.
// The global position is worked out from where the window stands at the time of the call.
void sendMouse(QWidget* window, QEvent::Type type, QPoint local)
{
    QMouseEvent event(type, local, window->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

// Sends only the release of the key, with Control held; that alone must be enough to set off the
// shortcut.
void sendKey(QWidget* window, int key)
{
    QKeyEvent event(QEvent::KeyRelease, key, Qt::ControlModifier);
    QApplication::sendEvent(window, &event);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureModel> model;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<TestView> view;

    AbstractStudioSettings* settings() const { return model->studioSettings(); }
    QTabWidget* tabs() const { return window->tabWidget(); }
    FixturePage* pageAt(int index) const
    {
        // The cast holds for tabs opened through TestView, whose kinds all create a FixturePage or
        // a class derived from it. It must not be used on a foreign widget put into the tab bar.
        return static_cast<FixturePage*>(tabs()->widget(index));
    }
    // Takes a page id such as "Live" or "Record(path)" and returns the uuid, by which findTab()
    // then finds the tab.
    QString open(const QString& id) { return view->openPage(id); }

private slots:
    void initTestCase()
    {
        // Port numbers set in the environment of whoever runs the tests must not reach the models
        // built here.
        qunsetenv("TARVEX_HTTP_PORT");
        qunsetenv("TARVEX_WS_PORT");
        // The tests compare menu texts word for word, so the language is settled before the first
        // window exists.
        LanguageContext::setLanguage("en-US");
    }
    void init()
    {
        // Tabs and options saved by the test before would otherwise come back with the new model.
        QFile::remove(AbstractStudioModel::dataFolder() + "Settings.xml");
        model = std::make_unique<FixtureModel>();
        model->init();
        // The tests on window states need a window that starts out normal.
        settings()->setShowMaximized(false);
        // English runs; set before the window listens, so no question is asked here.
        settings()->setLanguage(AbstractStudioSettings::en_US);
        window = std::make_unique<TestWindow>();
        view = std::make_unique<TestView>();
    }
    void cleanup()
    {
        // Pages go first, while view and window are still there, then the rest in the reverse
        // order of init().
        if (view)
            for (AbstractPage* page : view->openPages())
                delete page;
        view.reset();
        window.reset();
        model.reset();
        // Objects given to deleteLater() are destroyed here, and not at some point in the middle
        // of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void tabsAreSavedOnlyAfterRestore()
    {
        // These stand for the values of an earlier run. Adding, selecting and removing a tab must
        // leave them alone as long as the tabs have not been restored, or a start would wipe the
        // list before it is read.
        settings()->setTabs("Options");
        settings()->setLastTab("Options");
        // Owned by the tab widget while it is a tab.
        auto* page = new FixturePage({"Home", false, false, {}, {}}, QString());
        window->addTab(page);
        window->selectTab(page->uuid());
        window->removeTab(page->uuid());
        QCOMPARE(settings()->getTabs(), QString("Options"));
        QCOMPARE(settings()->getLastTab(), QString("Options"));

        // From here on each of addTab(), selectTab() and removeTab() saves.
        window->setTabsRestored(true);
        window->addTab(page);
        QCOMPARE(settings()->getTabs(), QString("Home"));
        // A uuid that no tab carries still saves.
        settings()->setTabs("x");
        window->selectTab("{unknown}");
        // "x" has been replaced, which proves that the call saved even though it found no tab to
        // select.
        QCOMPARE(settings()->getTabs(), QString("Home"));
        window->removeTab(page->uuid());
        QCOMPARE(settings()->getTabs(), QString());
        // removeTab() takes the page out without deleting it, and the view never knew this page,
        // so cleanup() would not find it.
        delete page;
    }

    void tabListHoldsIdsInTabOrder()
    {
        view->setup(model.get(), window.get());
        // The argument contains a colon, slashes and dots, and must come through whole between the
        // ";" separators.
        open("Record(C:/r1/Experiment.exml)");
        QCOMPARE(settings()->getTabs(),
                 QString("Home;Record(C:/r1/Experiment.exml)"));
        QCOMPARE(settings()->getLastTab(), QString("Record(C:/r1/Experiment.exml)"));
        // Moving a tab and changing the current one both have to save by themselves; nothing calls
        // saveTabs() before the comparison.
        tabs()->tabBar()->moveTab(1, 0);
        tabs()->setCurrentIndex(1);
        QCOMPARE(settings()->getTabs(),
                 QString("Record(C:/r1/Experiment.exml);Home"));
        QCOMPARE(settings()->getLastTab(), QString("Home"));
        // A widget that is no page is left out.
        tabs()->addTab(new QWidget, "plain");
        window->saveTabs();
        QCOMPARE(settings()->getTabs(),
                 QString("Record(C:/r1/Experiment.exml);Home"));
        // findTab() looks for a uuid, so the visible text of a tab finds nothing and gives -1.
        QCOMPARE(window->findTab("plain"), -1);
    }

    void tabTextFollowsTitleAndDescription()
    {
        view->setup(model.get(), window.get());
        const int index = tabs()->indexOf(view->findPage("Home", QString()));
        FixturePage* page = pageAt(index);
        QCOMPARE(tabs()->tabText(index), QString("Home"));
        page->setTitle("Rat 7");
        QCOMPARE(tabs()->tabText(index), QString("Rat 7"));
        // An empty title falls back to the page name, so a tab is not left without text.
        page->setTitle("");
        QCOMPARE(tabs()->tabText(index), QString("Home"));
        page->setDescription("first session");
        QCOMPARE(tabs()->tabToolTip(index), QString("first session"));

        // The widget lives on the stack. The tab bar takes it as a child while it is shown, and
        // the null signal below takes it off again; QTabBar only hides a button it gives up and
        // does not delete it.
        QWidget extra;
        emit page->tabExtraWidgetChange(&extra);
        QCOMPARE(tabs()->tabBar()->tabButton(index, QTabBar::LeftSide), &extra);
        emit page->tabExtraWidgetChange(nullptr);
        QCOMPARE(tabs()->tabBar()->tabButton(index, QTabBar::LeftSide), nullptr);
    }

    void tabMenuClosesToTheRightFromTheEnd()
    {
        view->setup(model.get(), window.get());
        open("Options");
        open("Live");
        QStringList closed;
        // Each page writes its name into this list when it is closed. The list is local, so all
        // three pages have to be closed before the test returns, which the last trigger sees to.
        for (int i = 0; i < 3; ++i)
            pageAt(i)->deinitLog = &closed;

        std::unique_ptr<QMenu> last(window->createTabMenu(2));
        // The last tab has nothing to its right, so that entry is left out.
        QCOMPARE(actionTexts(last.get()), QStringList{"Close \"Live\""});
        // With three tabs only 0 to 2 are valid; an index on either side gives no menu.
        QVERIFY(!window->createTabMenu(-1));
        QVERIFY(!window->createTabMenu(3));

        std::unique_ptr<QMenu> menu(window->createTabMenu(0));
        QCOMPARE(actionTexts(menu.get()),
                 (QStringList{"Close tabs to the right", "Close \"Home\""}));
        actionNamed(menu.get(), "Close tabs to the right")->trigger();
        // Live at index 2 goes before Options at index 1. Closing from the end keeps the indices
        // of the tabs still to be closed valid.
        QCOMPARE(closed, (QStringList{"Live", "Options"}));
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(settings()->getTabs(), QString("Home"));

        actionNamed(menu.get(), "Close \"Home\"")->trigger();
        QCOMPARE(closed.last(), QString("Home"));
        QVERIFY(view->openPages().isEmpty());
    }

    void mainMenuListsKindsByCategoryAndOpensThem()
    {
        view->setup(model.get(), window.get());
        std::unique_ptr<QMenu> menu(window->createMainMenu());
        QCOMPARE(actionTexts(menu.get()),
                 (QStringList{"Home", "Live", "|", "Options", "|",
                              "Record", "Blank", "Actions", "|", "Restart",
                              "Close"}));
        // Choosing a kind opens its page, makes it current and saves it as the last tab, all
        // within the trigger.
        actionNamed(menu.get(), "Options")->trigger();
        QCOMPARE(pageAt(tabs()->currentIndex())->name(), QString("Options"));
        QCOMPARE(settings()->getLastTab(), QString("Options"));

        view->files = true;
        // The menu is made anew because the changed answer of canOpenFiles() has to be asked for
        // again.
        menu.reset(window->createMainMenu());
        QCOMPARE(actionTexts(menu.get()).mid(0, 2), (QStringList{"Open file", "|"}));
    }

    void actionsSubmenuFollowsCurrentPage()
    {
        view->setup(model.get(), window.get());
        // Only Home is open, and it has no actions to offer.
        QVERIFY(!window->actionsMenu());
        open("Actions");
        QVERIFY(window->actionsMenu());
        std::unique_ptr<QMenu> menu(window->createMainMenu());
        // The submenu is the first entry of the main menu and is the same object that the window
        // returns, not a copy.
        QCOMPARE(menu->actions().first()->menu(), window->actionsMenu());
        QCOMPARE(actionTexts(window->actionsMenu()), QStringList{"Mark"});
        menu.reset();

        auto* page = static_cast<ActionPage*>(pageAt(tabs()->currentIndex()));
        page->withActions = false;
        // The page announces that its actions changed; the window asks fillMenu() again, gets
        // false and drops the menu.
        emit page->menuUpdated();
        QVERIFY(!window->actionsMenu());

        // The page is ready to offer actions again, so if the window still listened to it, the
        // signal below would bring the menu back and fail the last check.
        page->withActions = true;
        tabs()->setCurrentIndex(0);
        QVERIFY(!window->actionsMenu());
        // The page that is no longer current no longer rebuilds the menu.
        emit page->menuUpdated();
        QVERIFY(!window->actionsMenu());
    }

    void tabCloseButtonClosesThroughTheView()
    {
        view->setup(model.get(), window.get());
        const QString uuid = open("Live");
        // The page is used once more after its tab has closed, to read its count. A QPointer turns
        // null if the page is deleted, where a plain pointer would dangle.
        QPointer<FixturePage> page = pageAt(window->findTab(uuid));
        // The signal a click on the tab's close button would send. The page must be wound up
        // exactly once, and the saved list must lose it.
        emit tabs()->tabCloseRequested(window->findTab(uuid));
        QCOMPARE(page->deinits, 1);
        QCOMPARE(window->findTab(uuid), -1);
        QCOMPARE(settings()->getTabs(), QString("Home"));
    }

    // The window applies its flags (and shows itself anew) after it is built: a notice
    // of a damaged settings file comes after that, so nothing covers it.
    void settingsNoticesComeOnceTheWindowHasItsFlags()
    {
        // The window from init() is dropped so that the one built below meets a notice that was
        // reported before it existed.
        window.reset();
        // Empties the queue, so that only the notice reported next can be shown.
        SettingsNotices::Instance()->takePending();
        SettingsNotices::Instance()->report("read:/x/Settings.xml", "kept as .bad");
        QStringList shown;
        bool flagsApplied = false;
        // Takes the place of the real message box, which would wait for a click. Visibility is
        // noted at the moment of the call, since looking later would not tell which came first.
        AppHelper::setMessageBoxPresenter([&](QMessageBox& box) {
            shown << box.text();
            flagsApplied = window->isVisible();
        });
        window = std::make_unique<TestWindow>();
        // The notice arrives through the event loop, so it cannot be expected as soon as the
        // constructor returns.
        QTRY_COMPARE(shown, QStringList{"kept as .bad"});
        QVERIFY(flagsApplied);
        // Later ones come as they are reported.
        SettingsNotices::Instance()->report("save:/x/Settings.xml", "not saved");
        QTRY_COMPARE(shown.size(), 2);
        // The presenter refers to local variables of this test and must be taken out before they
        // go.
        AppHelper::setMessageBoxPresenter({});
    }

    void framelessDraggingAndDoubleClick()
    {
        settings()->setFramelessWindow(false);
        view->setup(model.get(), window.get());
        window->applyFrameless();
        QVERIFY(!window->isFrameless());
        // With the normal frame, the window leaves a double click in this strip alone.
        sendMouse(window.get(), QEvent::MouseButtonDblClick, QPoint(10, 20));
        QCOMPARE(window->windowState() & Qt::WindowMaximized, Qt::WindowStates());

        // Once the view is set up, the setting takes effect at once, without another call to
        // applyFrameless().
        settings()->setFramelessWindow(true);
        QVERIFY(window->isFrameless());
        QVERIFY(window->windowFlags() & Qt::CustomizeWindowHint);
        // One pixel below the strip that acts as title bar: 33 does nothing, while 32 and 0 below
        // do, so both ends of the strip belong to it.
        sendMouse(window.get(), QEvent::MouseButtonDblClick, QPoint(10, 33));
        QVERIFY(!(window->windowState() & Qt::WindowMaximized));
        sendMouse(window.get(), QEvent::MouseButtonDblClick, QPoint(10, 32));
        QCOMPARE(window->windowState(), Qt::WindowStates(Qt::WindowMaximized));
        // The same gesture on a maximized window brings it back to normal.
        sendMouse(window.get(), QEvent::MouseButtonDblClick, QPoint(10, 0));
        QCOMPARE(window->windowState(), Qt::WindowStates(Qt::WindowNoState));

        window->move(100, 100);
        // Read back and not assumed to be (100, 100), since the window system may place the window
        // elsewhere.
        const QPoint start = window->pos();
        sendMouse(window.get(), QEvent::MouseButtonPress, QPoint(50, 10));
        // The mouse goes from (50, 10) to (80, 30), so the window must follow by (30, 20). The
        // global point is fixed here, before the event moves the window and changes what
        // mapToGlobal() returns.
        QMouseEvent move(QEvent::MouseMove, QPoint(80, 30),
                         window->mapToGlobal(QPoint(50, 10)) + QPoint(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &move);
        QCOMPARE(window->pos(), start + QPoint(30, 20));
        sendMouse(window.get(), QEvent::MouseButtonRelease, QPoint(80, 30));
        QApplication::sendEvent(window.get(), &move);
        QCOMPARE(window->pos(), start + QPoint(30, 20));
    }

    void controlF11TogglesFullScreenBackToNormal()
    {
        view->setup(model.get(), window.get());
        window->showMaximized();
        // sendKey() adds Control, so this is Ctrl+F11.
        sendKey(window.get(), Qt::Key_F11);
        QVERIFY(window->windowState() & Qt::WindowFullScreen);
        sendKey(window.get(), Qt::Key_F11);
        // The state from before full screen does not come back: the window was maximized and ends
        // up normal.
        QVERIFY(!(window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)));
    }

    void consoleWindowOpensAndClosesWithTheWindow()
    {
        view->setup(model.get(), window.get());
        // Ctrl with the key left of 1 on a US keyboard opens the console.
        sendKey(window.get(), Qt::Key_QuoteLeft);
        QPointer<QWidget> console = window->consoleWindow();
        QVERIFY(qobject_cast<GlobalConsoleWidget*>(console));
        QVERIFY(console->isVisible());
        QCOMPARE(console->minimumSize(), QSize(400, 300));
        // Asking for the console while it is open keeps the existing window and makes no second
        // one.
        window->showConsole(true);
        QCOMPARE(window->consoleWindow(), console.data());

        console->close();
        // The window forgets the console at once, while the widget itself is destroyed later in
        // the event loop, hence the waiting check after it.
        QVERIFY(!window->consoleWindow());
        QTRY_VERIFY(!console);

        window->showConsole(true);
        console = window->consoleWindow();
        // A console opened anew after the first was closed must follow the main window as well.
        window->close();
        QVERIFY(!window->consoleWindow());
        QTRY_VERIFY(!console);
    }

    // Windows opened without a parent close with the main window, each through its own
    // close handling (a dialog's edit is dropped as its close box would), whether or not it
    // is modal; another main window stays.
    void windowsBesideCloseWithTheWindow()
    {
        view->setup(model.get(), window.get());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The dialog has no parent and deletes itself on closing, so a QPointer is needed to watch
        // it disappear.
        QPointer<ConfirmDialog> modal = new ConfirmDialog(nullptr, QString(), "OK");
        modal->setAttribute(Qt::WA_DeleteOnClose);
        modal->setWindowModality(Qt::ApplicationModal);
        // The signal tells a real close from a dialog that was merely hidden or deleted.
        QSignalSpy modalClosed(modal.data(), &ConfirmDialog::closed);
        modal->show();
        // Without WA_DeleteOnClose the widget survives its closing, and its visibility can still
        // be asked afterwards.
        auto plain = std::make_unique<QWidget>();
        plain->show();
        // Its type is what spares it: a QMainWindow counts as another main window.
        QMainWindow other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        window->close();
        // Counted straight after close(), so the dialog has to be closed within that call; only
        // its deletion may wait.
        QCOMPARE(modalClosed.count(), 1);
        QTRY_VERIFY(!modal);
        QVERIFY(!plain->isVisible());
        QVERIFY(other.isVisible());
    }

    void dropEmitsLocalPathsOnce()
    {
        QSignalSpy dropped(window.get(), &AbstractMainWindow::onFilesDropped);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/r/a.edf"), QUrl::fromLocalFile("/r/b.edf"),
                      QUrl::fromLocalFile("/r/c.bdf")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // Starts as ignored, so that an accepted event can only be the work of the handler. The
        // drop below does the same.
        enter.ignore();
        window->dragEnterEvent(&enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        window->dropEvent(&drop);
        // Three files in one drop give one signal with the whole list, in the order of the urls
        // and as local paths.
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped[0][0].toStringList(),
                 (QStringList{"/r/a.edf", "/r/b.edf", "/r/c.bdf"}));
        QVERIFY(drop.isAccepted());

        // Data without urls is refused on entering, and a drop that arrives all the same emits
        // nothing: the count stays at 1.
        QMimeData empty;
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &empty, Qt::LeftButton,
                                Qt::NoModifier);
        refused.ignore();
        window->dragEnterEvent(&refused);
        QVERIFY(!refused.isAccepted());
        QDropEvent nothing(QPointF(10, 10), Qt::CopyAction, &empty, Qt::LeftButton,
                           Qt::NoModifier);
        window->dropEvent(&nothing);
        QCOMPARE(dropped.count(), 1);
    }

    void closingSavesTabsStopsServerAndStopsSaving()
    {
        view->setup(model.get(), window.get());
        open("Live");
        // The stored list is emptied so that its return can only come from the saving done by
        // close().
        settings()->setTabs("");
        window->close();
        QCOMPARE(settings()->getTabs(), QString("Home;Live"));
        // Saving is switched off once the list is written. Otherwise the tabs taken away while the
        // window is torn down would shrink the stored list to nothing.
        QVERIFY(!window->tabsAreRestored());
        QCOMPARE(model->shutdowns, 1);
        QVERIFY(!model->server()->isStarted());
        // With saving on, even an unknown uuid would write the list, as the first test shows; here
        // neither this call nor saveTabs() may touch "kept".
        window->selectTab("{none}");
        settings()->setTabs("kept");
        window->saveTabs();
        QCOMPARE(settings()->getTabs(), QString("kept"));
    }

    void languageQuestionCancelRestoresRunningLanguage()
    {
        view->setup(model.get(), window.get());
        int dialogs = 0;
        QString accept;
        QString decline;
        QString title;
        QTimer answer;
        // The dialog is modal and is answered from inside its own event loop. A repeating timer
        // goes on firing there, so it looks every 10 ms until the dialog is the active one.
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ++dialogs;
            // The texts are read before the click, because the dialog may be gone once it has been
            // answered.
            accept = dialog->acceptButton()->text();
            decline = dialog->declineButton()->text();
            title = dialog->windowTitle();
            QVERIFY(dialog->acceptButton()->isEnabled());
            // Cancel takes the change back, whereas the decline button, tested below, keeps it.
            dialog->cancelButton()->click();
        });
        answer.start(10);
        settings()->setLanguage(AbstractStudioSettings::ru_RU);
        // Whoever changed it (a server command too) is not held up by the question.
        QCOMPARE(dialogs, 0);
        QTRY_COMPARE(dialogs, 1);
        answer.stop();
        QCOMPARE(settings()->getLanguage(), AbstractStudioSettings::en_US);
        // The texts are given in both languages, whichever of the two the user reads.
        QCOMPARE(accept, QString("OK/ОК"));
        QCOMPARE(decline, QString("Not now/Не сейчас"));
        QCOMPARE(title, QString("Language change/Смена языка"));
        // The restored language must be in the file as well, or the next start would read the one
        // that was cancelled.
        QVERIFY(TestFiles::read(model->dataPath() + "Settings.xml")
                    .contains("<Language>en_US</Language>"));
    }

    void languageQuestionNotNowKeepsNewLanguage()
    {
        view->setup(model.get(), window.get());
        QTimer answer;
        bool asked = false;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget())) {
                asked = true;
                // The same change as in the test before, answered with "Not now": the chosen
                // language stays in the settings.
                dialog->declineButton()->click();
            }
        });
        answer.start(10);
        settings()->setLanguage(AbstractStudioSettings::ru_RU);
        QTRY_VERIFY(asked);
        answer.stop();
        QCOMPARE(settings()->getLanguage(), AbstractStudioSettings::ru_RU);
    }
};

TARVEX_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
