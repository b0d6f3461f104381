/*
 * Runs the studio model through its life: construction sets up the data folder, init() loads the
 * settings and starts the server, shutdown() stops it, and destruction clears the global instance.
 * The settings file lies in the data folder, so a test can write it before init() reads it. The
 * theme helper is a process-wide singleton that follows the model's color theme setting.
 */
#include "support/TestMain.h"

#include "support/StudioFixture.h"
#include "support/TestFiles.h"

#include "core/files/FileUtilities.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>

class TestStudioModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qunsetenv("TARVEX_HTTP_PORT");
        qunsetenv("TARVEX_WS_PORT");
        StyleHelper::Instance()->addThemeFile(":/themes/light.css", "light");
        StyleHelper::Instance()->addThemeFile(":/themes/dark.css", "dark");
    }

    void constructionMakesDataFolderCurrent()
    {
        const QString location =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // Checked before the model is built, because construction makes sure folders exist at this
        // place and makes it the current directory.
        QVERIFY(location.startsWith(QDir::homePath()));
        FixtureModel model;
        QCOMPARE(AbstractStudioModel::instance(), &model);
        QCOMPARE(model.dataPath(), location + "/");
        QCOMPARE(AbstractStudioModel::dataFolder(), model.dataPath());
        QCOMPARE(model.httpPath(), location + "/http/");
        QVERIFY(QDir(model.dataPath()).exists());
        QVERIFY(QDir(model.httpPath()).exists());
        QCOMPARE(QDir::currentPath(), location);

        QVERIFY(!model.server());
        QVERIFY(!model.settings());
        model.shutdown(); // nothing to stop yet
    }

    void initLoadsSettingsFromDataFolderAndStartsServer()
    {
        // dataFolder() is static, so the file can be put in place before this test has a model.
        QVERIFY(TestFiles::write(AbstractStudioModel::dataFolder() + "Settings.xml",
                                 "<?xml version=\"1.0\"?>\n<AbstractStudioSettings>\n"
                                 "    <Tabs>PageStart;PageSettings</Tabs>\n"
                                 "</AbstractStudioSettings>\n"));
        FixtureModel model;
        model.init();
        QVERIFY(model.settings());
        QCOMPARE(model.studioSettings()->getTabs(), QString("PageStart;PageSettings"));

        // The setter saves by itself; the file is read back with no save call in between.
        model.studioSettings()->setLastTab("PageSettings");
        QVERIFY(TestFiles::read(model.dataPath() + "Settings.xml")
                    .contains("<LastTab>PageSettings</LastTab>"));

        HTWSServer* server = model.server();
        QVERIFY(server);
        QVERIFY(server->isStarted());
        QCOMPARE(server->webFolder(), FileUtilities::FolderSlash(model.httpPath()));
        model.shutdown();
        // The server object outlives shutdown(), so the pointer taken earlier can still be asked
        // whether it runs.
        QVERIFY(!server->isStarted());
        QCOMPARE(AbstractStudioModel::instance(), &model);
    }

    void studioServerTakesWebSocketPortFirst()
    {
        // An occupied HTTP port keeps the constructor from binding anything,
        // so the test never listens on the real ports.
        QTcpServer blocker;
        // Port 0 lets the system pick a free port, which then serves as an HTTP port known to be
        // taken.
        QVERIFY(blocker.listen(QHostAddress::Any, 0));
        AbstractStudioServer server(947, blocker.serverPort(), QDir::tempPath());
        QCOMPARE(server.portHTTP(), int(blocker.serverPort()));
        QCOMPARE(server.portWebSocket(), 947);
    }

    void themeFollowsColorThemeSetting()
    {
        FixtureModel model;
        model.init();
        model.studioSettings()->setColorTheme(StyleHelper::Dark);
        QVERIFY(StyleHelper::Instance()->isDark());
        QCOMPARE(StyleHelper::Instance()->currentTheme(), QString("dark"));
        model.studioSettings()->setColorTheme(StyleHelper::Light);
        QVERIFY(!StyleHelper::Instance()->isDark());
    }

    void instanceIsClearedWhenTheModelGoes()
    {
        {
            // The inner scope destroys the model before instance() is asked.
            FixtureModel model;
        }
        QCOMPARE(AbstractStudioModel::instance(), nullptr);
    }
};

TARVEX_TEST_MAIN(TestStudioModel)
#include "tst_studiomodel.moc"
