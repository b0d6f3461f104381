/*
 * Starts the whole application in this process, often several times, and checks what users and
 * network peers get from it: restored tabs, saved settings, HTTP replies, pages and translated
 * texts. A test first writes the settings file if it needs one, then creates a Run, looks at the
 * live model, view and window, and closes it again. What passes from one run to the next goes
 * through the settings file in the data folder, but singletons and the installed language also
 * outlive a run. So the file must be written before the start that should read it, and read back
 * only after the run has stopped.
 */
#include "support/TestMain.h"

#include "support/HttpFetch.h"
#include "support/MessageBoxCatcher.h"
#include "support/RawHttp.h"
#include "support/TrackingRecord.h"
#include "support/VideoClips.h"

#include "app/AbstractStudioMain.h"
#include "app/TarvexModel.h"
#include "app/TarvexSession.h"
#include "app/TarvexSettings.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"
#include "app/pages/PageTarvexSettings.h"
#include "core/language/LanguageContext.h"
#include "core/server/HTWSServer.h"
#include "devices/processing/ProcessingDefaults.h"
#include "frame/studio/AbstractPage.h"
#include "hrv/SorvikaCommon.h"
#include "hrv/belt/PageSorvika.h"
#include "sync/NetworkSyncModel.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/PageNetworkSync.h"
#include "tracking/pages/PageQuendor.h"
#include "tracking/pages/PageQuendorDatabase.h"
#include "tracking/pages/QuendorWidget.h"
#include "tracking/playback/OverlayedVideoWidget.h"
#include "tracking/playback/ShadowMapOverlayWidget.h"
#include "tracking/viewer/QuendorRecordViewer.h"
#include "video/player/VideoPlayer.h"
#include "widgets/tree/NTreeWidget.h"
#include "widgets/properties/PropertyTabWidget.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <array>
#include <memory>

// One run of the application in this process, stopped the way the user stops
// it: by closing the main window.
class Run
{
public:
    // The application starts in the initialiser, so settings and expected warnings must be
    // prepared before a Run is declared.
    Run() : session(TarvexSession::Start()) {}
    // QVERIFY and QCOMPARE return from the test when they fail; stopping here closes the
    // application on that path too, so the next test can start its own.
    ~Run() { stop(); }

    // May be called more than once. After it the session is empty, so a test must not touch
    // run.session any more.
    void stop()
    {
        // The model pointer doubles as the running flag. The reset at the end clears it, so the
        // destructor's call after an explicit stop() returns here.
        if (!session.model)
            return;
        session.window->close();
        // Objects handed to deleteLater() while closing are destroyed now, while the view, the
        // window and the model still exist, instead of waiting for an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The session holds plain pointers and Run deletes them by hand. The model goes last, so
        // it outlives the view and the window.
        delete session.view;
        delete session.window;
        delete session.model;
        session = TarvexSession();
    }
    // Keeps the order of the view's open pages, so comparing the list checks the order of the tabs
    // as well as their presence.
    QStringList openIds() const
    {
        QStringList ids;
        for (AbstractPage* page : session.view->openPages())
            ids << page->id();
        return ids;
    }
    QString currentId() const
    {
        // The cast gives null both when there is no current tab and when the tab is not an
        // AbstractPage; either way the result is an empty id.
        auto* page = qobject_cast<AbstractPage*>(session.window->tabWidget()->currentWidget());
        return page ? page->id() : QString();
    }

    TarvexSession session;
};

class TestStartup : public QObject
{
    Q_OBJECT

    QString data;

    // The name is appended without a separator, so data has to end with a slash.
    QString settingsFile() const { return data + "Settings.xml"; }
    // A file that is missing or cannot be opened reads as empty, which makes the contains() checks
    // of the tests fail.
    QByteArray settingsText() const
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Wraps the given child elements in the root element without checking them, so a caller can
    // also produce broken XML. The file is closed when the helper returns, and a start right after
    // it sees the whole text.
    void writeSettings(const QByteArray& elements)
    {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<TarvexSettings>\n" + elements
                   + "</TarvexSettings>\n");
    }

private slots:
    // Runs once before the tests. The ports have to be in the environment before the first session
    // starts a server.
    void initTestCase()
    {
        // Free ports: tests run in parallel, and 947 is privileged here.
        qputenv("TARVEX_HTTP_PORT", "0");
        // With port 0 the system picks the number, so tests ask the server for its portHTTP()
        // instead of assuming one.
        qputenv("TARVEX_WS_PORT", "0");
        data = AbstractStudioModel::dataFolder();
        QVERIFY(QDir().mkpath(data));
    }
    // Runs before each test and each data row, so a test that writes no settings starts without a
    // file. Only this file goes: records and other files in the data folder stay, and tests remove
    // those themselves where it matters.
    void init() { QFile::remove(settingsFile()); }

    void firstStartMakesTheFoldersAndShowsTheStartPage()
    {
        Run run;
        // The test itself created only data; the subfolders have to come from the start.
        for (const QString& folder : {data, data + "http/", data + "Records/", data + "Devices/",
                                      data + "Quendor/Records/"})
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QFileInfo(documents + "/Kolventa/Sorvika/Records").isDir());
        QCOMPARE(run.session.model->sorvikaRecordsFolder(),
                 QDir::cleanPath(documents) + "/Kolventa/Sorvika/Records/");
        // While the application runs, relative file names resolve in the data folder.
        // currentPath() ends without a slash, so one is added for the comparison.
        QCOMPARE(QDir::currentPath() + "/", data);

        QCOMPARE(run.openIds(), QStringList{"PageStart"});
        QVERIFY(run.session.window->isVisible());
        QCOMPARE(TarvexModel::instance(), run.session.model);

        // Stopped explicitly, not at the end of the scope, because the checks below read the file
        // after closing.
        run.stop();
        // init() removed the file, so this text was written by the run itself. It shows the
        // defaults as stored, with a choice such as NoOverlay written by name and not by number.
        const QByteArray text = settingsText();
        QVERIFY(text.contains("<TarvexSettings>"));
        QVERIFY(text.contains("<Tabs>PageStart</Tabs>"));
        QVERIFY(text.contains("<LastTab>PageStart</LastTab>"));
        QVERIFY(text.contains("<ECG_HPF>0.1</ECG_HPF>"));
        QVERIFY(text.contains("<OverlayOptions>NoOverlay</OverlayOptions>"));
    }

    void aFirstRunKeepsTheLanguageItStartedIn()
    {
        // Without a file the system's language runs; the built-in default is ru_RU.
        const QString system = LanguageContext::AutoDetectLanguage(settingsFile());
        // There is no file at this point, so the language is installed from the system's, as on a
        // first start.
        AbstractStudioMain::InstallLanguage(settingsFile());
        {
            // The braces end this run before the file is read below; closing is what the stored
            // language is checked after.
            Run run;
            // The settings offer Russian or English here: a system language other than ru_RU is
            // expected to appear as en_US.
            QCOMPARE(run.session.model->tarvexSettings()->getLanguage(),
                     system == "ru_RU" ? AbstractStudioSettings::ru_RU
                                       : AbstractStudioSettings::en_US);
        }
        QVERIFY(settingsText().contains("<Language>" + system.toUtf8() + "</Language>"));

        // A stored choice stays, whatever the running language.
        writeSettings("<Language>ru_RU</Language>\n");
        // InstallLanguage() is not called again, so the translations may still be those of the
        // system's language while the stored choice is ru_RU. The setting must follow the file,
        // not the translations.
        Run run;
        QCOMPARE(run.session.model->tarvexSettings()->getLanguage(),
                 AbstractStudioSettings::ru_RU);
    }

    void aRestartRestoresTabsAndBoundsStoredValues()
    {
        // Mixes usable and unusable values: a page kind that does not exist, two numbers above
        // their range and one below it.
        writeSettings("<Tabs>PageAbout;PageNoSuchKind;PageSettings</Tabs>\n"
                      "<LastTab>PageSettings</LastTab>\n"
                      "<ECG_HPF>5000</ECG_HPF>\n<ECGyUVPerMM>0</ECGyUVPerMM>\n"
                      "<EmsTrov_eEMG_AveragingWindow>250</EmsTrov_eEMG_AveragingWindow>\n");
        {
            Run run;
            // The unknown kind is skipped and the pages around it keep their order.
            QCOMPARE(run.openIds(), (QStringList{"PageAbout", "PageSettings"}));
            QCOMPARE(run.currentId(), QString("PageSettings"));
            TarvexSettings* settings = run.session.model->tarvexSettings();
            // A number out of range moves to the nearest bound and not to its default: 5000
            // becomes 1000, 0 becomes 1 and 250 becomes 100.
            QCOMPARE(settings->getECG_HPF(), 1000.0);
            QCOMPARE(settings->getECGyUVPerMM(), 1);
            QCOMPARE(settings->getEmsTrov_eEMG_AveragingWindow(), 100);
            // The processing defaults receive the bounded 1000, not the 5000 from the file.
            QCOMPARE(ProcessingDefaults::Current().ecg.highPass, 1000.0f);
        }
        // The skipped kind is not written back, so it disappears from the file after one run.
        QVERIFY(settingsText().contains("<Tabs>PageAbout;PageSettings</Tabs>"));

        // This start reads the file exactly as the first run left it, which checks the full round
        // trip of writing and reading.
        Run again;
        QCOMPARE(again.openIds(), (QStringList{"PageAbout", "PageSettings"}));
    }

    // The HRV band tables take the stored bands at start and follow every change.
    void theBandSettingsFeedTheHrvTables()
    {
        {
            Run run;
            TarvexSettings* settings = run.session.model->tarvexSettings();
            // The change must reach the shared table while the application runs, without a
            // restart. Index 2 of the table is the HF row and index 0, used below, the VLF row.
            settings->setRodentHF(QPointF(1, 4));
            QCOMPARE(SorvikaCommon::Instance()->bandTable(SorvikaCommon::Rodent)[2].second,
                     QPointF(1, 4));
            // Not checked in this run: the value has to travel through the settings file to the
            // second one.
            settings->setHumanVLF(QPointF(0.01, 0.05));
        }
        // SorvikaCommon is a singleton that outlives the run, so its tables would still hold the
        // expected values. Overwriting them makes sure that the checks below pass only if the
        // second start loads the stored bands.
        SorvikaCommon::Instance()->setBandRange(SorvikaCommon::Rodent, "HF", QPointF(0.9, 3.5));
        SorvikaCommon::Instance()->setBandRange(SorvikaCommon::Human, "VLF", QPointF(0, 1));
        Run again;
        QCOMPARE(SorvikaCommon::Instance()->bandTable(SorvikaCommon::Rodent)[2].second,
                 QPointF(1, 4));
        QCOMPARE(SorvikaCommon::Instance()->bandTable(SorvikaCommon::Human)[0].second,
                 QPointF(0.01, 0.05));
    }

    // "$running" stands for the language the program started in.
    void storedValuesTheProgramCannotUseLoadAsDefaults_data()
    {
        // "stored" is the content of the settings file before the start, "opened" the tabs
        // expected after it, and "written" the elements that must be in the file after closing.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QByteArrayList>("written");
        // One unusable value does not spoil the rest: the language falls back to the running one
        // while the stored tab still opens.
        QTest::newRow("unknown language")
            << QByteArray("<Language>de_DE</Language>\n<Tabs>PageAbout</Tabs>\n")
            << QStringList{"PageAbout"}
            << QByteArrayList{"<Language>$running</Language>", "<Tabs>PageAbout</Tabs>"};
        // A number is no valid language, unlike the start-up choice in the last row, which may be
        // given by its number.
        QTest::newRow("language as a number")
            << QByteArray("<Language>1</Language>\n<Tabs>PageAbout</Tabs>\n")
            << QStringList{"PageAbout"} << QByteArrayList{"<Language>$running</Language>"};
        // 7 is outside the choices, so the default applies: the previous session is shown, with
        // both stored tabs.
        QTest::newRow("start-up choice past the choices")
            << QByteArray("<StartupBehaviorAction>7</StartupBehaviorAction>\n"
                          "<Tabs>PageAbout;PageSettings</Tabs>\n<LastTab>PageAbout</LastTab>\n")
            << QStringList{"PageAbout", "PageSettings"}
            << QByteArrayList{
                   "<StartupBehaviorAction>Startup_ShowPreviousSession</StartupBehaviorAction>",
                   "<Tabs>PageAbout;PageSettings</Tabs>", "<LastTab>PageAbout</LastTab>"};
        QTest::newRow("theme past the choices")
            << QByteArray("<ColorTheme>42</ColorTheme>\n<Tabs>PageAbout</Tabs>\n")
            << QStringList{"PageAbout"}
            << QByteArrayList{"<ColorTheme>System</ColorTheme>", "<Tabs>PageAbout</Tabs>"};
        // 1 is a valid choice and means the start page, so the stored PageAbout is not opened.
        // Closing writes the choice back by its name.
        QTest::newRow("choice by its number")
            << QByteArray("<StartupBehaviorAction>1</StartupBehaviorAction>\n"
                          "<Tabs>PageAbout</Tabs>\n")
            << QStringList{"PageStart"}
            << QByteArrayList{
                   "<StartupBehaviorAction>Startup_ShowStartPage</StartupBehaviorAction>"};
    }
    void storedValuesTheProgramCannotUseLoadAsDefaults()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, opened);
        QFETCH(QByteArrayList, written);
        writeSettings(stored);
        // As at a real start: the language comes from the file before any settings.
        QString running = AbstractStudioMain::InstallLanguage(settingsFile());
        // InstallLanguage() returns the form with a hyphen, such as ru-RU, while the settings file
        // and AutoDetectLanguage() use ru_RU.
        running.replace('-', '_');
        {
            Run run;
            QCOMPARE(run.openIds(), opened);
        }
        const QByteArray text = settingsText();
        // Taken by value because the placeholder is replaced in the copy.
        for (QByteArray element : written) {
            element.replace("$running", running.toUtf8());
            QVERIFY2(text.contains(element), qPrintable(element + " not in\n" + text));
        }
        // The next start speaks the language this one spoke.
        QCOMPARE(LanguageContext::AutoDetectLanguage(settingsFile()), running);
    }

    void theServerTakesItsRequestSizesFromTheSettings()
    {
        writeSettings("<ServerMaxRequestMB>2</ServerMaxRequestMB>\n"
                      "<ServerMaxUrlKB>4</ServerMaxUrlKB>\n");
        Run run;
        HTWSServer* server = run.session.model->server();
        QCOMPARE(server->limits().maxBodyBytes, 2 * ServerLimits::MiB);
        QCOMPARE(server->limits().maxUrlBytes, 4 * ServerLimits::KiB);
        const quint16 port = quint16(server->portHTTP());
        // Only the header announces 3 MiB, over the limit of 2, and no body follows. The server
        // has to refuse on the Content-Length alone.
        const QByteArray tooLarge = "POST /x HTTP/1.1\r\nContent-Length: "
                                    + QByteArray::number(3 * ServerLimits::MiB) + "\r\n\r\n";
        // value(0) yields a default reply when none arrived, so a silent server fails the
        // comparison instead of causing an access past the end of the list.
        QCOMPARE(RawReply::exchange(port, tooLarge, {false}).value(0).status, 413);
        // The limit is 4 * 1024 = 4096 bytes; the 5000 letters alone exceed it.
        const QByteArray tooLong = "GET /x?" + QByteArray(5000, 'a') + " HTTP/1.1\r\n\r\n";
        QCOMPARE(RawReply::exchange(port, tooLong, {false}).value(0).status, 414);

        // A changed setting applies to the running server at once and leaves the other limits as
        // they were.
        run.session.model->tarvexSettings()->setServerMaxRequestMB(8);
        QCOMPARE(server->limits().maxBodyBytes, 8 * ServerLimits::MiB);
        QCOMPARE(server->limits().maxUrlBytes, 4 * ServerLimits::KiB);
        // The exchange folder's quota comes the same way.
        QCOMPARE(server->limits().maxExchangeFolderBytes, 1024 * ServerLimits::MiB);
        run.session.model->tarvexSettings()->setServerExchangeFolderMB(3);
        QCOMPARE(server->limits().maxExchangeFolderBytes, 3 * ServerLimits::MiB);
    }

    void aDamagedSettingsFileIsKeptAsideAndTold()
    {
        // init() removes only the settings file. A copy left from an earlier run would otherwise
        // be mistaken for the one this start must make.
        QFile::remove(settingsFile() + ".bad");
        // LastTab is never closed, so the root's end tag that the helper adds does not match and
        // the XML is malformed.
        writeSettings("<Tabs>PageAbout</Tabs>\n<LastTab>PageAb");
        // Read before the start, because the copy set aside is later compared with it byte for
        // byte.
        const QByteArray damaged = settingsText();
        // The catcher and the expected warning must be in place before the Run, since the damaged
        // file is read during the start. ignoreMessage() also fails the test if the warning never
        // comes.
        MessageBoxCatcher catcher;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read"));
        Run run;
        // The box may appear only once the event loop turns, so the check polls.
        QTRY_COMPARE(catcher.shown.size(), 1);
        QVERIFY2(catcher.shown.first().text.contains(
                     QDir::toNativeSeparators(settingsFile() + ".bad")),
                 qPrintable(catcher.shown.first().text));
        QCOMPARE(catcher.shown.first().icon, QMessageBox::Warning);
        // The defaults run: the tabs of the damaged file are not restored.
        QCOMPARE(run.openIds(), QStringList{"PageStart"});
        QFile aside(settingsFile() + ".bad");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), damaged);
        // Another turn of the event loop gives a second box the chance to appear; the user must be
        // told only once.
        QCoreApplication::processEvents();
        QCOMPARE(catcher.shown.size(), 1);
    }

    void theStartPageSettingWinsOverTheLastSession()
    {
        // A tab is stored as well, so the test shows that the choice decides and not a lack of
        // tabs.
        writeSettings("<StartupBehaviorAction>Startup_ShowStartPage</StartupBehaviorAction>\n"
                      "<Tabs>PageAbout</Tabs>\n");
        Run run;
        QCOMPARE(run.openIds(), QStringList{"PageStart"});
    }

    void theViewKnowsItsKindsAndFiles()
    {
        Run run;
        TarvexView* view = run.session.view;
        QStringList kinds;
        // Joins name and category so that one comparison covers both, in registry order. A page
        // kind that is added, moved or renamed needs a change here too.
        for (const PageDescriptor& kind : view->registry())
            kinds << kind.name + "|" + kind.category;
        QCOMPARE(kinds, (QStringList{"PageStart|1.Main", "PageEXG|1.Main",
                                     "PageSorvika|2.Sorvika", "DatabasePage|2.Sorvika",
                                     "PageECG|3.View", "PageViewRecord|3.View",
                                     "PageQuendor|3.Quendor", "QuendorDatabase|3.Quendor",
                                     "PageCamera|4.Camera", "PageSettings|9.System",
                                     "PageAbout|9.System",
                                     "NetworkSync|9.System"}));
        QCOMPARE(view->startPageName(), QString("PageStart"));
        // Record folders open through their experiment description, and pictures too.
        QCOMPARE(view->supportedSuffixes().size(), 14);
        QCOMPARE(view->fileFilters().value("Experiments"), QStringList{"exml"});
        QCOMPARE(view->fileFilters().value("Images").size(), 4);
        QCOMPARE(view->fileFilters().value("Videos").size(), 7);
        QCOMPARE(view->fileFilters().value("EDF and BDF files"),
                 (QStringList{"edf", "bdf"}));
        // Keys are case-sensitive.
        QVERIFY(!view->createPage("pageabout", QString()));
        // A page made by createPage() is not opened as a tab here, so the test owns it and deletes
        // it while the application still runs.
        AbstractPage* about = view->createPage("PageAbout", QString());
        QVERIFY(about);
        QCOMPARE(about->name(), QString("PageAbout"));
        delete about;
        QVERIFY(view->canOpenFiles());
    }

    void everyPageKindHasItsRussianName()
    {
        // Page names are identifiers; the menu and the tabs show them translated.
        Run run;
        // A text without a translation comes back unchanged, so a result equal to the name means
        // that the Russian entry is missing. The language is passed explicitly and does not depend
        // on the one installed.
        for (const PageDescriptor& kind : run.session.view->registry())
            QVERIFY2(LanguageContext::translate("Studio", kind.name, "ru-RU") != kind.name,
                     qPrintable(kind.name + " has no Russian name in the context Studio"));
    }

    void theServerAnswersCommandsAndFiles()
    {
        Run run;
        HTWSServer* server = run.session.model->server();
        QVERIFY(server);
        QVERIFY(server->portHTTP() > 0);
        QCOMPARE(server->webFolder(), run.session.model->httpPath());

        // An unknown command is no HTTP error: the status stays 200 and the JSON reply carries the
        // failure.
        const HttpFetch unknown = HttpFetch::Get(server->portHTTP(), "nosuchcommand?x=1");
        QCOMPARE(unknown.status, 200);
        const QJsonObject reply = QJsonDocument::fromJson(unknown.body).object();
        // The default of true makes a reply without a "result" field fail as well.
        QCOMPARE(reply.value("result").toBool(true), false);
        QCOMPARE(reply.value("command").toString(), QString("nosuchcommand"));
        QVERIFY(reply.value("error").toString().startsWith("Unsupported command 'nosuchcommand'"));
        // help tells what every command the application offers does, network sync's too.
        const HttpFetch help = HttpFetch::Get(server->portHTTP(), "help");
        const QJsonArray commands =
            QJsonDocument::fromJson(help.body).object().value("commands").toArray();
        QVERIFY(commands.size() > 1);
        for (const QJsonValue& entry : commands)
            QVERIFY2(!entry.toObject().value("description").toString().isEmpty(),
                     qPrintable(entry.toObject().value("name").toString()));

        // The file is written after the server has started, so it must be served without a
        // restart. It is closed before the request so that the whole text is on disk.
        QFile page(run.session.model->httpPath() + "hello.txt");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("served from the web folder\n");
        page.close();
        const HttpFetch file = HttpFetch::Get(server->portHTTP(), "hello.txt");
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, QByteArray("served from the web folder\n"));
        // Compares only the beginning, which leaves room for a character set after the type.
        QVERIFY(file.contentType.startsWith("text/plain"));
    }

    void theNetworkSyncRunsWithTheApplication()
    {
        Run run;
        NetworkSyncModel* sync = run.session.model->networkSync();
        QVERIFY(sync);
        QVERIFY(sync->isWorking());
        QCOMPARE(sync->settings()->getFilepath(), QString("NetworkSync.xml"));

        // Peers reach the command at once; with sync off it answers nobody.
        const HttpFetch fetch =
            HttpFetch::Get(run.session.model->server()->portHTTP(), "sync?action=projects");
        const QJsonObject reply = QJsonDocument::fromJson(fetch.body).object();
        QCOMPARE(reply.value("command").toString(), QString("sync"));
        // The command is known, so the reply names it, but it reports failure and, as checked
        // next, does not list any projects.
        QCOMPARE(reply.value("result").toBool(true), false);
        QVERIFY(!reply.contains("projects"));

        TarvexView* view = run.session.view;
        view->openPage("NetworkSync");
        auto* page = qobject_cast<PageNetworkSync*>(view->findPage("NetworkSync", QString()));
        QVERIFY(page);
        QVERIFY(page->thisComputerWidget());
        // The page exists only without a second argument; with "x" no page is made.
        QVERIFY(!view->createPage("NetworkSync", "x"));

        // The settings page ends with the tab of the sync settings.
        view->openPage("PageSettings");
        auto* settings =
            qobject_cast<PageTarvexSettings*>(view->findPage("PageSettings", QString()));
        QVERIFY(settings);
        // The inner QTabWidget is needed because the sync tab is not counted by tabCount(): the
        // widget shows one tab more than that, and the extra one is last.
        QTabWidget* tabs = settings->tabWidget()->getTabWidget();
        QCOMPARE(tabs->tabText(tabs->count() - 1),
                 QCoreApplication::translate("Generic", "NetworkSync"));
        QCOMPARE(tabs->count(), settings->tabWidget()->tabCount() + 1);

        // Closing the window stops the engine before the server.
        run.session.window->close();
        // The window is closed directly and not through stop(), which would delete the model. That
        // keeps the sync pointer valid for this check.
        QVERIFY(!sync->isWorking());
    }

    void theTrackingPageOpensWithoutACamera()
    {
        Run run;
        TarvexView* view = run.session.view;
        // openPage() returns an empty value when it fails; findPage() then gives the page itself.
        QVERIFY(!view->openPage("PageQuendor").isEmpty());
        auto* page = qobject_cast<PageQuendor*>(view->findPage("PageQuendor", QString()));
        QVERIFY(page);
        QCOMPARE(page->title(), QCoreApplication::translate("Studio", "PageQuendor"));
        QCOMPARE(page->recordsFolder(), run.session.model->quendorRecordsFolder());
        QVERIFY(!view->createPage("PageQuendor", "x"));
        // A camera panel can be added with no camera chosen, and it takes the same records folder
        // as its page.
        QuendorWidget* panel = page->addNewCamera();
        QCOMPARE(panel->recordsFolder(), run.session.model->quendorRecordsFolder());
        QVERIFY(QFileInfo::exists(data + "QuendorSettings.xml"));
        // Pages are closed by their uuid, not by kind. Afterwards the lookup must find nothing.
        QVERIFY(view->closePage(page->uuid()));
        QVERIFY(view->findPage("PageQuendor", QString()) == nullptr);
    }

    void aTrackedRecordPlaysFromTheDatabaseWithItsPathAndHeatMap()
    {
        if (!VideoClips::hasFfmpeg())
            QSKIP("ffmpeg is needed to make the record's video");
        Run run;
        TarvexModel* model = run.session.model;
        const QString record = model->quendorRecordsFolder() + "2024.06.01-12.00.00/";
        TrackingRecord::Options options;
        options.subject = "animal 7";
        QString error;
        QVERIFY2(TrackingRecord::write(record, options, &error), qPrintable(error));
        // The heat map is what the application's setting asks for.
        model->tarvexSettings()->setOverlayOptions(TarvexSettings::Shadow);

        TarvexView* view = run.session.view;
        QVERIFY(!view->openPage("QuendorDatabase").isEmpty());
        auto* page =
            qobject_cast<PageQuendorDatabase*>(view->findPage("QuendorDatabase", QString()));
        QVERIFY(page);
        QCOMPARE(page->title(), QCoreApplication::translate("Studio", "QuendorDatabase"));
        QCOMPARE(page->recordsFolder(), model->quendorRecordsFolder());
        QVERIFY(!view->createPage("QuendorDatabase", "x"));
        NTreeWidget* tree = page->treeWidget();
        // A row is found by the full path of the record's description file, not by the folder.
        QTreeWidgetItem* row = tree->rowOf(record + "quendor.exp");
        QVERIFY(row);
        QCOMPARE(row->text(1), QString("animal 7"));

        OverlayedVideoWidget* video = page->recordViewer()->videoWidget();
        ShadowMapOverlayWidget* shadow = video->shadowOverlay();
        // The spy is attached before the box is ticked, because ticking starts the loading.
        QSignalSpy loaded(shadow, &PlayableOverlayWithPoints::pointsLoaded);
        tree->checkBoxOf(row)->setChecked(true);
        // The page was built while its tab was shown: its panes show from the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(video->isVisible(), TestWaitGuardMs);
        QVERIFY(loaded.wait(TestWaitGuardMs));
        // The duration is known only once the player has opened the file. It must equal the number
        // of frames times the length of one frame.
        QTRY_COMPARE_WITH_TIMEOUT(video->duration(), qint64(options.frames * options.frameMs),
                                  TestWaitGuardMs);
        QCOMPARE(video->currentOverlay(), shadow);
        QVERIFY(shadow->isVisible());
        // The picture may be ready later than the points, so it is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(!shadow->heatMapPicture().isNull(), TestWaitGuardMs);
        // The record holds one point for each video frame.
        QCOMPARE(shadow->points().size(), options.frames);

        // The path of the frames before the one shown, after a seek.
        model->tarvexSettings()->setOverlayOptions(TarvexSettings::Track);
        // The setting switches the open overlay at once, with no need to reopen the record.
        QCOMPARE(shadow->currentView(), ShadowMapOverlayWidget::Path);
        // The position is in milliseconds. Frame 25 at 1000 ms corresponds to 40 ms a frame, since
        // 25 * 40 = 1000.
        video->player()->setPosition(1000);
        QTRY_COMPARE_WITH_TIMEOUT(shadow->currentFrame(), 25, TestWaitGuardMs);

        // A changed records folder is read again when the model says so.
        const QString later = model->quendorRecordsFolder() + "2024.06.02-12.00.00/";
        // Only the row in the tree matters for this record, so it is written without a video.
        options.video = false;
        QVERIFY(TrackingRecord::write(later, options));
        // The page does not notice a new folder by itself; the model's signal makes it read again.
        // Despite its name, the signal serves this tracking list too, and the row is there as soon
        // as the emit returns.
        QVERIFY(!tree->rowOf(later + "quendor.exp"));
        emit model->sorvikaRecordsUpdated();
        QVERIFY(tree->rowOf(later + "quendor.exp"));
        QVERIFY(QDir(later).removeRecursively());
        QVERIFY(view->closePage(page->uuid()));
        // The record goes only after the page that plays its video is closed. init() does not
        // clear records, so a folder left here would show up in later runs.
        QVERIFY(QDir(record).removeRecursively());
    }

    void theBeltPageRecordsIntoTheBeltFolder()
    {
        Run run;
        TarvexView* view = run.session.view;
        QVERIFY(!view->openPage("PageSorvika").isEmpty());
        auto* page = qobject_cast<PageSorvika*>(view->findPage("PageSorvika", QString()));
        QVERIFY(page);
        QCOMPARE(page->title(), QCoreApplication::translate("Studio", "PageSorvika"));
        QCOMPARE(page->recordsFolder(), run.session.model->sorvikaRecordsFolder());
        QVERIFY(!view->createPage("PageSorvika", "x"));
        // A stored belt record reaches the lists of records through the model.
        QSignalSpy updated(run.session.model, &TarvexModel::sorvikaRecordsUpdated);
        // The signal is emitted by hand, which tests the link from page to model without a belt or
        // a recording.
        emit page->recordsUpdated();
        QCOMPARE(updated.count(), 1);
        QVERIFY(view->closePage(page->uuid()));
    }

    void theSplashCarriesTheVersionAtTheBottomRight()
    {
        const QPixmap splash = AbstractStudioMain::SplashPixmap(
            ":/images/tarvex-splash.png", QSize(600, 300), QRect(0, 0, 500, 250));
        QCOMPARE(splash.size(), QSize(600, 300));
        // Pixels are compared at equal coordinates, so the picture itself must be 600 by 300, the
        // size asked for above.
        const QImage plain = QPixmap(":/images/tarvex-splash.png").toImage();
        const QImage painted = splash.toImage();
        // Text pixels change only inside the version rectangle, towards its corner.
        QRect changed;
        // Grows "changed" into the smallest rectangle around all pixels that differ from the plain
        // picture.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 600; ++x)
                if (painted.pixel(x, y) != plain.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        QVERIFY(!changed.isEmpty());
        QVERIFY2(QRect(0, 0, 500, 250).contains(changed), qPrintable(QString("%1,%2 %3x%4")
                     .arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
        // A rectangle 500 wide and 250 high ends at right() 499 and bottom() 249, so the text may
        // stop up to nine pixels short of each edge.
        QVERIFY(changed.right() >= 490 && changed.bottom() >= 240);
        // A picture that cannot be loaded gives a null pixmap, even though a size was asked for.
        QVERIFY(AbstractStudioMain::SplashPixmap(":/images/none.png", QSize(600, 300), QRect())
                    .isNull());
    }

    void theFontsFallBackToOpenSans()
    {
        const QString family = AbstractStudioMain::RegisterFonts();
        QCOMPARE(family, QString("Open Sans"));
    }

    void theLanguageComesFromTheSettingsFile()
    {
        writeSettings("<Language>ru_RU</Language>\n");
        QCOMPARE(AbstractStudioMain::InstallLanguage(settingsFile()), QString("ru-RU"));
        QCOMPARE(QCoreApplication::translate("Studio", "PageStart"), QString("Начало"));
        // The second installation replaces the first in the same process. English needs its own
        // catalogue entry as well, since the source text is the identifier PageStart and the user
        // reads "Start".
        writeSettings("<Language>en_US</Language>\n");
        QCOMPARE(AbstractStudioMain::InstallLanguage(settingsFile()), QString("en-US"));
        QCOMPARE(QCoreApplication::translate("Studio", "PageStart"), QString("Start"));
    }

    void theFrameTextsHaveTheirRussianForm_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        // Held in a constant because the row uses it twice, as source and as English form. The
        // text is the lookup key, so the space before the line break belongs to it.
        const char* const question =
            "To translate the app to the other language a restart is required. \nRestart now?";
        const char* const camera =
            "Unable to open page: only one open page at a time may work with the camera.";
        // Each row is context, source, English and Russian. Some sources are identifiers with a
        // separate English text, such as Shadow for "Heatmap"; others are already the English
        // text.
        const QList<std::array<const char*, 4>> rows = {
            {"Generic", "Language", "Language", "Язык"},
            {"Generic", "mm/s", "mm/s", "мм/с"},
            {"ExG_Gyro", "ExG_Gyro_pm1000", "±1000 dps (°/s)", "±1000 dps (°/с)"},
            {"Generic", "6.PPGFilters", "PPG/GSR/Resp", "ФПГ/КГР/Дыхание"},
            {"Generic", "OverlayOptions", "Overlay", "Наложение"},
            {"OverlayOptions", "Shadow", "Heatmap", "Тепловая карта"},
            {"ExportActionBehavior", "OnExportDoNothing", "Do nothing", "Действие не требуется"},
            {"Studio", "PageSettings", "Settings", "Настройки"},
            {"PageTarvexStart", "Video tracking", "Video tracking", "видео-трекинг"},
            {"Generic", "Language change", "Language change", "Смена языка"},
            {"Generic", "Not now", "Not now", "Не сейчас"},
            {"Generic", question, question,
             "Для перевода приложения на другой язык требуется перезапуск. \n"
             "Перезапустить сейчас?"},
            {"AbstractStudioView", "Unable to open page", "Unable to open page",
             "Невозможно открыть страницу"},
            {"AbstractStudioView", camera, camera,
             "Невозможно открыть страницу: с камерой может работать только одна открытая "
             "страница."},
            {"AbstractStudioView", "are blocking", "are blocking", "блокируют"},
        };
        // The source text names the row, so a failure shows which text is wrong.
        for (const auto& [context, source, english, russian] : rows)
            QTest::newRow(source) << QString::fromUtf8(context) << QString::fromUtf8(source)
                                  << QString::fromUtf8(english) << QString::fromUtf8(russian);
    }
    void theFrameTextsHaveTheirRussianForm()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        // Both languages are asked for by name, so the order of the tests and the installed
        // language do not matter.
        QCOMPARE(LanguageContext::translate(context, source, "ru-RU"), russian);
        QCOMPARE(LanguageContext::translate(context, source, "en-US"), english);
    }

    // Qt's own texts (file dialogs, standard buttons, a field's context menu) read in the
    // language the program starts in, a folder's type in the file list too, which Qt's
    // catalogue lacks. Last in the file: Qt's texts stay Russian for the rest of the run.
    void qtsOwnTextsFollowTheLanguage()
    {
        writeSettings("<Language>ru_RU</Language>\n");
        QCOMPARE(AbstractStudioMain::InstallLanguage(settingsFile()), QString("ru-RU"));

        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir("records"));
        // The temporary QFile creates an empty file and closes it at once, so the dialog has a
        // file to list beside the folder.
        QVERIFY(QFile(folder.filePath("notes.txt")).open(QIODevice::WriteOnly));
        QFileDialog dialog(nullptr, QString(), folder.path());
        // Only Qt's own dialog is built from child widgets that findChild() can reach; a native
        // one would show the system's texts.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.show();
        auto* box = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(box);
        QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), QString("Отмена"));
        // The ampersand marks the shortcut letter and is part of the translated text.
        QCOMPARE(box->button(QDialogButtonBox::Open)->text(), QString("&Открыть"));
        auto* model = dialog.findChild<QFileSystemModel*>();
        QVERIFY(model);
        QStringList header;
        for (int column = 0; column < 4; ++column)
            header << model->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(header, (QStringList{"Имя", "Размер", "Тип", "Дата изменения"}));
        const QString records = folder.filePath("records");
        // QFileSystemModel gathers file details in the background, so the type is polled for.
        QTRY_COMPARE(model->type(model->index(records)), QString("Папка"));
        QStringList labels;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            labels << label->text();
        QVERIFY2(labels.contains("Перейти к:"), qPrintable(labels.join('|')));

        QLineEdit field;
        // createStandardContextMenu() leaves the menu to its caller, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList actions;
        for (QAction* action : menu->actions()) {
            // Separators have no text. Action texts may carry the key after a tab, so
            // "&Копировать\tCtrl+C" is cut to "&Копировать".
            if (!action->isSeparator())
                actions << action->text().section('\t', 0, 0);
        }
        QVERIFY2(actions.contains("&Отменить действие") && actions.contains("&Копировать"),
                 qPrintable(actions.join('|')));
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
TARVEX_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
