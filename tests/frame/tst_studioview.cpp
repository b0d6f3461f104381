/*
 * Tests the studio view, which turns page ids into open tabs. An id is split into kind and
 * argument, the registered factory builds the page, and the page is refused if it would share
 * devices or camera with an open one; otherwise it is initialised, gets a tab and lends its
 * commands to the server. Session builds model, window and view in the order needed: settings must
 * exist before setup(), which restores the saved tabs. Closed and refused pages are deleted later,
 * so tests flush the deferred deletes before checking that they are gone.
 */
#include "support/TestMain.h"

#include "support/MessageBoxCatcher.h"
#include "support/StudioFixture.h"

#include "frame/studio/AbstractMainWindow.h"
#include "frame/studio/AbstractStudioView.h"

#include <QPointer>
#include <QTabWidget>

#include <memory>

namespace {

// Kinds registered through the one-line template.
class ArgumentPage : public AbstractPage
{
public:
    explicit ArgumentPage(QString argument) { pageArgument = argument; }
    QString name() const override { return QStringLiteral("PageViewRecord"); }
};

// Takes no argument at construction, so the one-line template can only build it with the bare name
// as its id.
class PlainPage : public AbstractPage
{
public:
    QString name() const override { return QStringLiteral("PageAbout"); }
};

class TestView : public AbstractStudioView
{
public:
    // Counts factory calls, including those for pages that are then refused; an unchanged count
    // shows that an open page was reused.
    int created = 0;

    // Registers a kind whose factory builds a FixturePage. The kind is captured by value because
    // the factory outlives this call; the view is captured by pointer for the counter, so the
    // factory must not run after the view is gone. A hidden kind is registered by name alone, and
    // its category is ignored.
    void add(FixturePageKind kind, QString category = "1.Main", bool hidden = false)
    {
        auto factory = [this, kind](const QString& argument) -> AbstractPage* {
            ++created;
            return new FixturePage(kind, argument);
        };
        if (hidden)
            registerHiddenPage(kind.name, factory);
        else
            registerPage(PageDescriptor(kind.name, ":/icons/" + kind.name + ".svg", category),
                         factory);
    }
    // Opened when the saved session yields no page or the settings ask for the start page.
    QString startPageName() override { return QStringLiteral("PageStart"); }
};

// One run of the application: model, window and view, set up like main does.
struct Session
{
    // The callback runs after init(), which provides the settings, and before setup(), which reads
    // them to decide what to open. Changes made there thus look like the state left by an earlier
    // run.
    explicit Session(std::function<void(AbstractStudioSettings*)> before = {})
    {
        model = std::make_unique<FixtureModel>();
        model->init();
        if (before)
            before(model->studioSettings());
        window = std::make_unique<AbstractMainWindow>();
        view = std::make_unique<TestView>();
        view->add({"PageStart"});
        view->add({"PageSettings", false, false, QString(), {"getsettings"}}, "9.System");
        // The first flag claims the devices, the second the camera; then come the title and the
        // commands. This kind claims both, so it conflicts with PageDevices, PageCamera and
        // PageEXG alike.
        view->add({"PageLive", true, true, "Live", {"startrecord", "stoprecord"}}, "2.Sorvika");
        view->add({"PageDevices", true, false, "Devices"}, "2.Sorvika");
        view->add({"PageCamera", false, true, "Camera"}, "4.Camera");
        view->add({"PageEXG", true, false, "EXG"}, QString(), true);
        view->setup(model.get(), window.get());
    }
    ~Session()
    {
        // Pages go with the view's event loop turn, before the model.
        for (AbstractPage* page : view->openPages())
            delete page;
    }

    AbstractPage* page(const QString& uuid) const
    {
        for (AbstractPage* p : view->openPages())
            if (p->uuid() == uuid)
                return p;
        return nullptr;
    }
    QStringList openIds() const
    {
        QStringList ids;
        for (AbstractPage* p : view->openPages())
            ids << p->id();
        return ids;
    }
    // Hands the command straight to the server, with no socket in between. Needs an initialised
    // model, since server() is null before init().
    QString ask(const QString& command) const
    {
        return model->server()->processManualMessage(command);
    }
    QString currentId() const
    {
        auto* p = qobject_cast<AbstractPage*>(window->tabWidget()->currentWidget());
        return p ? p->id() : QString();
    }

    // Members are destroyed in reverse order, view, then window, then model, so the view never
    // outlives the model and window it was set up with. Keep this order of declaration.
    std::unique_ptr<FixtureModel> model;
    std::unique_ptr<AbstractMainWindow> window;
    std::unique_ptr<TestView> view;
};

// Runs the deletions that deleteLater() has posted. Without a running event loop they would stay
// pending; the null receiver covers all objects.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestStudioView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qunsetenv("TARVEX_HTTP_PORT");
        qunsetenv("TARVEX_WS_PORT");
    }
    void init()
    {
        // Runs before each test and each data row. Without it the tabs saved by one test would be
        // restored by the next.
        QFile::remove(AbstractStudioModel::dataFolder() + "Settings.xml");
    }

    void idsSplitIntoKindAndArgument_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("argument");
        QTest::newRow("name only") << "PageStart" << true << "PageStart" << "";
        QTest::newRow("argument") << "PageECG(C:/r/a.edf)" << true << "PageECG" << "C:/r/a.edf";
        // The split is at the first opening parenthesis, and only the last closing one is dropped,
        // so the inner "(1)" stays in the argument.
        QTest::newRow("parentheses in argument")
            << "PageViewRecord(C:/a(1)/x.exml)" << true << "PageViewRecord" << "C:/a(1)/x.exml";
        QTest::newRow("empty") << "" << false << "" << "";
        QTest::newRow("only brackets") << "((" << false << "" << "";
    }
    void idsSplitIntoKindAndArgument()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        QFETCH(QString, argument);
        QString n;
        QString a;
        QCOMPARE(AbstractStudioView::ParseId(id, n, a), valid);
        if (valid) {
            QCOMPARE(n, name);
            QCOMPARE(a, argument);
        }
    }

    void registryGroupsByFirstAppearanceOfCategory()
    {
        TestView view;
        view.add({"A"}, "1.Main");
        view.add({"B"}, "9.System");
        view.add({"C"}, "1.Main");
        // H shares category 1.Main but is hidden, so it must appear neither in the groups nor with
        // an icon. C joins A's group although B was registered between them.
        view.add({"H"}, "1.Main", true);
        const auto groups = view.pagesByCategory();
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].first, QString("1.Main"));
        QCOMPARE(groups[0].second, (QStringList{"A", "C"}));
        QCOMPARE(groups[1].first, QString("9.System"));
        QCOMPARE(groups[1].second, QStringList{"B"});
        QCOMPARE(view.pageIcon("C"), QString(":/icons/C.svg"));
        QVERIFY(view.pageIcon("H").isEmpty());
        QVERIFY(view.pageIcon("Nope").isEmpty());
    }

    void oneLineRegistrationCreatesTheKind()
    {
        TestView view;
        view.registerPage<ArgumentPage>("PageViewRecord", ":/icons/eye.svg", "3.View");
        view.registerPage<PlainPage>("PageAbout", ":/icons/info.svg", "9.System");
        std::unique_ptr<AbstractPage> record(view.createPage("PageViewRecord", "C:/r/x.exml"));
        QVERIFY(record);
        QCOMPARE(record->id(), QString("PageViewRecord(C:/r/x.exml)"));
        std::unique_ptr<AbstractPage> about(view.createPage("PageAbout", QString()));
        QVERIFY(about);
        QCOMPARE(about->id(), QString("PageAbout"));
        // A kind without argument does not open under an id that carries one.
        QVERIFY(!view.createPage("PageAbout", "x"));
        QVERIFY(!view.createPage("PageMissing", QString()));
        QCOMPARE(view.registry().size(), 2);
    }

    void openedPageBecomesCurrentTabAndLendsCommands()
    {
        Session s;
        QCOMPARE(s.openIds(), QStringList{"PageStart"});
        const QString uuid = s.view->openPage("PageLive");
        QVERIFY(!uuid.isEmpty());
        auto* live = static_cast<FixturePage*>(s.page(uuid));
        QCOMPARE(live->inits, 1);
        QCOMPARE(s.window->tabWidget()->currentWidget(), live);
        QVERIFY(s.ask("startrecord").contains("\"from\":\"startrecord\""));
        QVERIFY(s.ask("STOPRECORD").contains("\"result\":true"));

        const int created = s.view->created;
        // The background flag holds back only a new tab. For a page that is already open the call
        // switches to it even with true, returns the same uuid and runs neither the factory nor
        // init again.
        s.view->openPage("PageStart", true);
        QCOMPARE(s.window->tabWidget()->currentIndex(), 0);
        QCOMPARE(s.view->openPage("PageLive", true), uuid);
        QCOMPARE(s.view->created, created);
        QCOMPARE(s.window->tabWidget()->currentWidget(), live);
        QCOMPARE(live->inits, 1);
    }

    void backgroundOpenKeepsCurrentTab()
    {
        Session s;
        const QString uuid = s.view->openPage("PageSettings", true);
        QVERIFY(!uuid.isEmpty());
        QCOMPARE(s.currentId(), QString("PageStart"));
        QCOMPARE(s.window->tabWidget()->count(), 2);
    }

    void unknownKindOpensNothing()
    {
        Session s;
        MessageBoxCatcher boxes;
        // Both calls fail without a message, though neither is in background mode: the first names
        // a kind with no factory, the second has no kind name at all.
        QVERIFY(s.view->openPage("PageNope").isEmpty());
        QVERIFY(s.view->openPage("(").isEmpty());
        QCOMPARE(s.openIds(), QStringList{"PageStart"});
        QVERIFY(boxes.shown.isEmpty());
    }

    void hiddenKindOpensOnlyThroughItsId()
    {
        Session s;
        QVERIFY(!s.view->openPage("PageEXG").isEmpty());
        for (const auto& group : s.view->pagesByCategory())
            QVERIFY(!group.second.contains("PageEXG"));
    }

    void pageThatWouldShareDevicesOrCameraIsRefused_data()
    {
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("text");
        QTest::newRow("camera only")
            << QStringList{"PageLive"} << "PageCamera"
            << "Unable to open page: only one open page at a time may work with the camera.\n"
               "Page 'Live' is blocking";
        QTest::newRow("devices only")
            << QStringList{"PageLive"} << "PageDevices"
            << "Unable to open page: only one open page at a time may work with the devices.\n"
               "Page 'Live' is blocking";
        // PageLive claims both resources, so it gets one line for each, devices before camera. The
        // blockers are then named together by title, with the plural wording.
        QTest::newRow("two blocking pages")
            << QStringList{"PageDevices", "PageCamera"} << "PageLive"
            << "Unable to open page: only one open page at a time may work with the devices.\n"
               "Unable to open page: only one open page at a time may work with the camera.\n"
               "Pages 'Devices', 'Camera' are blocking";
    }
    void pageThatWouldShareDevicesOrCameraIsRefused()
    {
        QFETCH(QStringList, open);
        QFETCH(QString, refused);
        QFETCH(QString, text);
        Session s;
        for (const QString& id : open)
            QVERIFY(!s.view->openPage(id).isEmpty());
        const QStringList before = s.openIds();

        MessageBoxCatcher boxes;
        const int created = s.view->created;
        QVERIFY(s.view->openPage(refused).isEmpty());
        // The count still rises by one: the page itself says what it uses, so it must be built
        // before it can be refused.
        QCOMPARE(s.view->created, created + 1);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QString("Unable to open page"));
        QCOMPARE(boxes.shown[0].text, text);
        QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(s.openIds(), before);
        QCOMPARE(s.window->tabWidget()->count(), before.size());

        // In background mode the refusal is silent.
        QVERIFY(s.view->openPage(refused, true).isEmpty());
        QCOMPARE(boxes.shown.size(), 1);
    }

    void refusedPageIsDiscardedWithoutInit()
    {
        Session s;
        s.view->openPage("PageLive");
        // Becomes null by itself when the page is destroyed. This shows that the refused page is
        // still alive when openPage() returns and goes only with the deferred deletes.
        QPointer<AbstractPage> refused;
        MessageBoxCatcher boxes;
        // Catch the page the factory makes for the refused id.
        s.view->registerPage(PageDescriptor("PageCamera", QString(), "4.Camera"),
                             [&](const QString& argument) -> AbstractPage* {
                                 // This registration takes the place of the one Session made for
                                 // the same name. PageLive already holds the camera, so the new
                                 // page is refused.
                                 auto* page =
                                     new FixturePage({"PageCamera", false, true}, argument);
                                 refused = page;
                                 return page;
                             });
        QVERIFY(s.view->openPage("PageCamera").isEmpty());
        QVERIFY(refused);
        QCOMPARE(static_cast<FixturePage*>(refused.data())->inits, 0);
        flushDeletes();
        QVERIFY(!refused);
    }

    void closingTakesBackOnlyThatPagesCommands()
    {
        Session s;
        const QString live = s.view->openPage("PageLive");
        const QString settings = s.view->openPage("PageSettings");
        QPointer<FixturePage> page = static_cast<FixturePage*>(s.page(live));
        QVERIFY(s.view->closePage(live));
        QCOMPARE(page->deinits, 1);
        QVERIFY(s.ask("startrecord").contains("Unsupported command"));
        QVERIFY(s.ask("getsettings").contains("\"from\":\"getsettings\""));
        // PageLive had lent two commands and PageSettings one; only getsettings is left.
        QCOMPARE(s.model->server()->commands.size(), 1);
        QCOMPARE(s.openIds(), (QStringList{"PageStart", "PageSettings"}));
        QCOMPARE(s.window->findTab(live), -1);
        flushDeletes();
        QVERIFY(!page);

        QVERIFY(!s.view->closePage(live));
        QVERIFY(!s.view->closePage("{not-a-page}"));
        QVERIFY(s.view->closePage(settings));
        QVERIFY(s.model->server()->commands.isEmpty());

        // Devices are free again.
        QVERIFY(!s.view->openPage("PageDevices").isEmpty());
    }

    void pagesOpenAndCloseWithoutServer()
    {
        FixtureModel model; // never initialised: no settings, no server
        AbstractMainWindow window;
        TestView view;
        // The kinds have commands, so opening and closing must cope with having no server to lend
        // them to.
        view.add({"PageStart", false, false, QString(), {"x"}});
        view.add({"PageLive", true, false, QString(), {"y"}});
        view.setup(&model, &window);
        QCOMPARE(view.openPages().size(), 1);
        const QString uuid = view.openPage("PageLive");
        QVERIFY(!uuid.isEmpty());
        QVERIFY(view.closePage(uuid));
        flushDeletes();
    }

    void setupRestoresSavedTabs_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<QString>("lastTab");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("current");
        const int previous = AbstractStudioSettings::Startup_ShowPreviousSession;
        const int start = AbstractStudioSettings::Startup_ShowStartPage;
        // With no last tab saved, the first restored tab is current.
        QTest::newRow("empty part skipped")
            << previous << "PageStart;;PageSettings" << ""
            << QStringList{"PageStart", "PageSettings"} << "PageStart";
        QTest::newRow("start page behaviour")
            << start << "PageSettings;PageLive" << "" << QStringList{"PageStart"} << "PageStart";
        QTest::newRow("only unknown kinds")
            << previous << "PageGone;PageMissing(x)" << "" << QStringList{"PageStart"}
            << "PageStart";
        // PageLive holds both devices and camera, so the two after it are refused; the restore
        // opens in background mode, so no box appears.
        QTest::newRow("refused in background")
            << previous << "PageLive;PageDevices;PageCamera" << "" << QStringList{"PageLive"}
            << "PageLive";
        // PageEXG claims the devices too, so it is missing from the expected list although its
        // kind is registered.
        QTest::newRow("last tab by id")
            << previous << "PageSettings;PageLive;PageEXG" << "PageLive"
            << QStringList{"PageSettings", "PageLive"} << "PageLive";
        // "Live" is the title of PageLive, not its id; the title is accepted as well.
        QTest::newRow("last tab by title")
            << previous << "PageStart;PageLive" << "Live" << QStringList{"PageStart", "PageLive"}
            << "PageLive";
        QTest::newRow("last tab by name")
            << previous << "PageStart;PageSettings" << "PageSettings"
            << QStringList{"PageStart", "PageSettings"} << "PageSettings";
    }
    void setupRestoresSavedTabs()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, tabs);
        QFETCH(QString, lastTab);
        QFETCH(QStringList, open);
        QFETCH(QString, current);
        // Must exist before Session, whose constructor already runs the restore.
        MessageBoxCatcher boxes;
        Session s([&](AbstractStudioSettings* settings) {
            settings->setStartupBehaviorAction(AbstractStudioSettings::StartupBehavior(behaviour));
            settings->setTabs(tabs);
            settings->setLastTab(lastTab);
        });
        QCOMPARE(s.openIds(), open);
        QCOMPARE(s.currentId(), current);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(s.window->isVisible());
        QVERIFY(s.window->tabsAreRestored());
        // Nothing is written by the restore itself.
        QCOMPARE(s.model->studioSettings()->getTabs(), tabs);
    }

    void tabsSurviveARestartAndUnknownIdsAreDropped()
    {
        {
            Session s([](AbstractStudioSettings* settings) {
                settings->setTabs("PageGone;PageSettings");
            });
            QCOMPARE(s.openIds(), QStringList{"PageSettings"});
            s.view->openPage("PageLive");
            // Already open, so this only makes it current. It is then the last tab, while the
            // order stays PageSettings, PageLive.
            s.view->openPage("PageSettings");
            // Closing the window ends the pages, yet the saved list must still hold both ids; if
            // it followed the pages as they close, the next session would find it empty.
            s.window->close();
            QVERIFY(s.view->openPages().isEmpty());
            QCOMPARE(s.model->shutdowns, 1);
            QVERIFY(!s.model->server()->isStarted());
            flushDeletes();
        }
        // Built after the first session is gone, in the same data folder, as a fresh start would
        // be. PageGone could not be opened and has dropped out of the saved tabs.
        Session again;
        QCOMPARE(again.openIds(), (QStringList{"PageSettings", "PageLive"}));
        QCOMPARE(again.currentId(), QString("PageSettings"));
        QCOMPARE(again.model->studioSettings()->getTabs(), QString("PageSettings;PageLive"));
    }

    void closingWindowEndsEveryPageAsItsTabWould()
    {
        Session s;
        QPointer<FixturePage> live =
            static_cast<FixturePage*>(s.page(s.view->openPage("PageLive")));
        // PageLive's two commands are registered at this point. Closing the window leaves them
        // there, unlike closePage(), which takes them back.
        const int commands = s.model->server()->commands.size();
        s.window->close();
        QVERIFY(s.view->openPages().isEmpty());
        QVERIFY(live);
        // A page's work (a running record) ends whole before the page goes.
        QCOMPARE(live->deinits, 1);
        QCOMPARE(s.model->server()->commands.size(), commands);
        flushDeletes();
        QVERIFY(!live);
    }
};

TARVEX_TEST_MAIN(TestStudioView)
#include "tst_studioview.moc"
