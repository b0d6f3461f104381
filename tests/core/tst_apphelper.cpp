/*
 * Drives AppHelper, ChangeLog and PlatformShell through their public calls and compares the
 * results with fixed expectations. Dialogs are answered by a MessageBoxCatcher that is created
 * before the call, is given the button to press and keeps what was shown, so the checks read the
 * box after the call has returned. One temporary folder serves the whole class and holds the probe
 * files, the resource bundle, the bus script and the copied executable. The bus address, the
 * interface language and the application version belong to the process, so a value set in one test
 * is still there in the next unless it is put back.
 */
#include "support/MessageBoxCatcher.h"
#include "support/TestMain.h"

#include "core/app/AppHelper.h"
#include "core/app/ChangeLog.h"
#include "core/language/LanguageContext.h"
#include "core/platform/PlatformShell.h"

#include <QGuiApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPointer>
#include <QProcess>
#include <QResource>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

// Stands in for the desktop's handler of file URLs.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival, repeats included: the fallback test expects the same folder URL
    // twice.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by the name given as a string at registration, so a rename
    // here must be made there too; the compiler will not notice a mismatch.
    void open(const QUrl& url) { urls.append(url); }
};

// Qt Test calls the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot whose name it extends, which then runs once per row.
class TestAppHelper : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object goes. The tests share it, so file names must
    // not collide, and "missing.txt" must not be created by any of them.
    QTemporaryDir dir;

    // Expects bare "\n" only: a text that already held "\r\n" would come out with "\r\r\n".
    static QString crlf(QString text) { return text.replace("\n", "\r\n"); }

    // Shows a new file and then its folder; returns what reached the desktop's URL handler.
    QList<QUrl> showFileAndFolder(const QString& file)
    {
        UrlCatcher catcher;
        // Takes over "file" URLs for the whole process, so nothing is really opened while the two
        // calls run.
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        // The temporary QFile creates the file empty and closes it at the end of the statement, so
        // it exists by the time it is to be shown.
        QFile(file).open(QIODevice::WriteOnly);
        AppHelper::showInFolder(file);
        AppHelper::showInFolder(QFileInfo(file).path());
        // The registration refers to a local object, so it has to be lifted before the catcher
        // goes out of scope.
        QDesktopServices::unsetUrlHandler("file");
        return catcher.urls;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test leave out all the test functions, which would otherwise
        // build their paths from a folder that does not exist.
        QVERIFY(dir.isValid());
        // No desktop here: the file-manager calls fail fast and fall back.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus").toUtf8());
    }

    void appVersionCutsBuildNumbers_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("withBuild");
        QTest::addColumn<QString>("withoutBuild");
        QTest::newRow("four parts") << "2.5.1.77" << "2.5.1" << "2.5";
        // An empty version and the placeholder in the next row both count as no version at all:
        // 1.0.2 is reported, and it is shortened to 1.0 in the same way.
        QTest::newRow("empty") << "" << "1.0.2" << "1.0";
        QTest::newRow("placeholder") << "$(CURRENT_PROJECT_VERSION)" << "1.0.2" << "1.0";
        // A version with only two parts has nothing to cut and is not padded either.
        QTest::newRow("two parts") << "3.1" << "3.1" << "3.1";
    }

    void appVersionCutsBuildNumbers()
    {
        QFETCH(QString, version);
        QFETCH(QString, withBuild);
        QFETCH(QString, withoutBuild);
        // appVersion takes no version of its own, so each row sets the application's. It is not
        // put back, and the last row leaves 3.1 behind.
        QCoreApplication::setApplicationVersion(version);
        QCOMPARE(AppHelper::appVersion(true), withBuild);
        QCOMPARE(AppHelper::appVersion(false), withoutBuild);
    }

    void osFamilyFromProductType_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<QString>("family");
        QTest::newRow("ubuntu") << "ubuntu" << "linux";
        // Not every Linux distribution gives "linux": ubuntu does, while debian falls into the
        // general "unix" family.
        QTest::newRow("debian") << "debian" << "unix";
        // The capital letter must not matter; the family comes back in lower case.
        QTest::newRow("windows") << "Windows" << "windows";
        QTest::newRow("macos") << "macos" << "macos";
        QTest::newRow("osx before ios") << "osx" << "macos";
        QTest::newRow("android") << "android" << "android";
    }

    void osFamilyFromProductType()
    {
        QFETCH(QString, productType);
        QFETCH(QString, family);
        QCOMPARE(AppHelper::OSFromProductType(productType), family);
        // The real version differs between machines, so only its shape is checked: two dots, that
        // is three parts.
        QCOMPARE(AppHelper::OSVersion().count('.'), 2);
    }

    void fileFilterString_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<QString>("expected");
        // A bare suffix, a full pattern and a suffix with its dot all end up in the same "*.ext"
        // form, joined by single spaces and in the order given.
        QTest::newRow("mixed forms") << "Video" << QStringList{"mp4", "*.avi", ".mkv"}
                                     << "Video (*.mp4 *.avi *.mkv)";
        QTest::newRow("no title") << "" << QStringList{"txt"} << "(*.txt)";
        // The space after the title stays even when no bracket follows it.
        QTest::newRow("no suffixes") << "Video" << QStringList{} << "Video ";
        QTest::newRow("nothing") << "" << QStringList{} << "";
        // Nothing is left of "*." once the pattern characters are taken off, so it is dropped
        // instead of putting an empty pattern into the filter.
        QTest::newRow("empty suffix skipped") << "" << QStringList{"*.", "csv"} << "(*.csv)";
    }

    void fileFilterString()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, suffixes);
        QFETCH(QString, expected);
        QCOMPARE(AppHelper::getFileFilterString(title, suffixes), expected);
    }

    void confirmDialogLabelsAndAnswers_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("shownButtons");
        QTest::addColumn<bool>("result");
        QTest::newRow("defaults, yes")
            << QStringList{} << "Yes" << QStringList{"Yes", "No"} << true;
        QTest::newRow("defaults, no") << QStringList{} << "No" << QStringList{"Yes", "No"} << false;
        // An empty answer stands for a box closed without a button, which counts as a refusal.
        QTest::newRow("closed") << QStringList{} << "" << QStringList{"Yes", "No"} << false;
        // A single entry relabels the accepting button only; the other one keeps its default "No".
        QTest::newRow("one entry replaces yes") << QStringList{"Delete"} << "Delete"
                                                << QStringList{"Delete", "No"} << true;
        // The result follows the position and not the wording: the second button gives false
        // whatever its label.
        QTest::newRow("two entries") << QStringList{"Keep", "Drop"} << "Drop"
                                     << QStringList{"Keep", "Drop"} << false;
    }

    void confirmDialogLabelsAndAnswers()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QString, answer);
        QFETCH(QStringList, shownButtons);
        QFETCH(bool, result);
        MessageBoxCatcher catcher(answer);
        QCOMPARE(AppHelper::confirmDialog("Title", "Text", QMessageBox::Question, buttons),
                 result);
        QCOMPARE(catcher.shown.size(), 1);
        const MessageBoxCatcher::Shown& box = catcher.shown.first();
        QCOMPARE(box.title, QString("Title"));
        QCOMPARE(box.text, QString("Text"));
        QStringList shown = box.buttons;
        // Sorting is done on a copy because the row's own order is still needed for the default
        // button below.
        QStringList wanted = shownButtons;
        // The order in which a box lays out its buttons depends on the platform style, so only the
        // set of labels is compared.
        shown.sort();
        wanted.sort();
        QCOMPARE(shown, wanted);
        // The first label is the default. After sorting, "Keep, Drop" would read "Drop, Keep" and
        // the wrong button would be expected here.
        QCOMPARE(box.defaultButton, shownButtons.first());
        QVERIFY(box.flags.testFlag(Qt::WindowStaysOnTopHint));
    }

    void confirmDialogWithCancelAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("result");
        // Three outcomes need a number: 1 for the first button, 0 for the second, -1 for
        // cancelling or closing. Used as a bool, -1 would read as true, so callers have to
        // compare.
        QTest::newRow("first") << "Ok" << 1;
        QTest::newRow("second") << "No" << 0;
        QTest::newRow("cancel") << "Cancel" << -1;
        QTest::newRow("closed") << "" << -1;
    }

    void confirmDialogWithCancelAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, result);
        MessageBoxCatcher catcher(answer);
        QCOMPARE(AppHelper::confirmDialogWithCancel("T", "X"), result);
        QCOMPARE(catcher.shown.first().buttons.size(), 3);
    }

    void warningMessageTakesTextFirst()
    {
        MessageBoxCatcher catcher;
        // The text comes before the title, the other way round from confirmDialog. Both are
        // strings, so swapped arguments would still compile and only show up in the box.
        AppHelper::warningMessage("Disk full", "", QMessageBox::Critical);
        QCOMPARE(catcher.shown.size(), 1);
        QCOMPARE(catcher.shown.first().text, QString("Disk full"));
        // Untitled: the program's name as people know it.
        QCOMPARE(catcher.shown.first().title, QGuiApplication::applicationDisplayName());
        QCOMPARE(catcher.shown.first().icon, QMessageBox::Critical);
        QVERIFY(catcher.shown.first().flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(catcher.shown.first().flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    }

    void buttonTextsFollowInterfaceLanguage()
    {
        LanguageContext::setLanguage("ru-RU");
        // The catcher gets the Russian label as its answer, so the true result below depends on
        // the accepting button being translated as well.
        MessageBoxCatcher catcher("Да");
        QVERIFY(AppHelper::confirmDialog("T", "X"));
        QVERIFY(catcher.shown.first().buttons.contains("Нет"));
        // The language holds for the whole process, and tests that run later answer with "Ok" and
        // "No".
        LanguageContext::setLanguage("en-US");
    }

    void checkBoxStateIsWrittenBack_data()
    {
        QTest::addColumn<bool>("info");
        QTest::newRow("confirm") << false;
        QTest::newRow("info") << true;
    }

    void checkBoxStateIsWrittenBack()
    {
        QFETCH(bool, info);
        // "Ok" is the accepting button in both dialogs: the only one in the info box, and one of
        // two in the confirm box.
        MessageBoxCatcher catcher("Ok");
        // Runs on the box before it is answered. A failed check in here leaves only the lambda,
        // but that is enough to keep click() from being called on a null check box.
        catcher.beforeAnswer = [](QMessageBox& box) {
            QVERIFY(box.checkBox());
            QVERIFY(!box.checkBox()->isChecked());
            box.checkBox()->click();
        };
        // Starts as false, so a true value afterwards can only come from the clicked state being
        // written back through the pointer.
        bool checked = false;
        const bool result =
            info ? AppHelper::infoDialogWithCheckBox("T", "X", "Do not ask again", &checked)
                 : AppHelper::confirmDialogWithCheckBox("T", "X", "Do not ask again", &checked);
        QVERIFY(result);
        QVERIFY(checked);
        QCOMPARE(catcher.shown.first().checkBoxText, QString("Do not ask again"));
        QCOMPARE(catcher.shown.first().buttons.size(), info ? 1 : 2);
        // Unlike the plain confirm dialog and the warning, the boxes with a check box are not kept
        // on top of other windows.
        QVERIFY(!catcher.shown.first().flags.testFlag(Qt::WindowStaysOnTopHint));
    }

    void checkBoxOnlyWithText()
    {
        MessageBoxCatcher catcher("No");
        // Without a check box text and a pointer the dialog adds no check box, and the answer "No"
        // still comes back as false.
        QVERIFY(!AppHelper::confirmDialogWithCheckBox("T", "X"));
        QCOMPARE(catcher.shown.first().checkBoxText, QString());
    }

    void resourceLookupPrefersExactCase()
    {
        // A resource bundle of our own, made by the toolkit's resource compiler.
        const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/rcc";
        if (!QFileInfo::exists(rcc))
            QSKIP("resource compiler not installed");
        // Two names that differ in case only, so a lookup that ignored case throughout could not
        // tell them apart.
        for (const QString& name : {QString("Probe.TXT"), QString("probe.txt")}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
        QFile qrc(dir.filePath("probe.qrc"));
        QVERIFY(qrc.open(QIODevice::WriteOnly));
        // The file entries are relative to the .qrc file, and the prefix becomes the folder under
        // which both resources are found later.
        qrc.write("<RCC><qresource prefix=\"/tst_apphelper\">"
                  "<file>Probe.TXT</file><file>probe.txt</file></qresource></RCC>");
        // Closing writes the buffered text to disk before the resource compiler reads it.
        qrc.close();
        QProcess process;
        // The arguments below are bare file names, so the compiler has to run inside the temporary
        // folder.
        process.setWorkingDirectory(dir.path());
        process.start(rcc, {"-binary", "probe.qrc", "-o", "probe.rcc"});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
        // The bundle is not unregistered, so its entries stay visible to resource lookups for the
        // rest of the run.
        QVERIFY(QResource::registerResource(dir.filePath("probe.rcc")));

        QCOMPARE(AppHelper::findInResources("probe.txt"), QString("qrc:/tst_apphelper/probe.txt"));
        QCOMPARE(AppHelper::findInResources("Probe.TXT"), QString("qrc:/tst_apphelper/Probe.TXT"));
        // No entry has exactly this case, so either of the two may be returned; only the folder is
        // certain.
        QVERIFY(AppHelper::findInResources("PROBE.txt").startsWith("qrc:/tst_apphelper/"));
        // Resources built into the program are searched along with the registered bundle.
        QCOMPARE(AppHelper::findInResources("close-circle.svg"),
                 QString("qrc:/icons/close-circle.svg"));
        // Here case is ignored throughout, so both entries are returned and neither is preferred.
        QCOMPARE(AppHelper::findAllInResources("PROBE.txt").size(), 2);
        // Has to be announced before the call that prints it. The test also fails if the message
        // does not come, so its wording is part of what is checked.
        QTest::ignoreMessage(QtDebugMsg, "Not found \"no-such-file.xyz\"");
        QCOMPARE(AppHelper::findInResources("no-such-file.xyz"), QString());
    }

    void changeLogKeepsSectionsOfOneLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("blocks");
        // The region does not have to match: "en-US" picks the section marked <en-EN> as well as
        // the one marked <en>.
        QTest::newRow("english") << "en-US"
                                 << QStringList{crlf("1.0.4 (2026-01-22)\n+ Fixed"),
                                                crlf("1.0.3 (2025-12-01)\n+ Added\n+ Two")};
        QTest::newRow("russian") << "ru-RU"
                                 << QStringList{crlf("1.0.4 (2026-01-22)\n+ Исправлено"),
                                                crlf("1.0.3 (2025-12-01)\n+ Добавлено")};
        // With no language set, the Russian sections are chosen.
        QTest::newRow("none set") << ""
                                  << QStringList{crlf("1.0.4 (2026-01-22)\n+ Исправлено"),
                                                 crlf("1.0.3 (2025-12-01)\n+ Добавлено")};
    }

    void changeLogKeepsSectionsOfOneLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, blocks);
        // The version lines stand outside the language tags and so belong to every language. Both
        // spellings of a tag, with and without region, occur once for each language.
        const QString log = crlf("1.0.4 (2026-01-22)\n<ru-RU>\n+ Исправлено\n</ru-RU>\n"
                                 "<en-EN>\n+ Fixed\n</en-EN>\n\n"
                                 "1.0.3 (2025-12-01)\n<ru>\n+ Добавлено\n</ru>\n"
                                 "<en>\n+ Added\n+ Two\n</en>\n");
        // The language is selected first, on the whole text, and the result is then split by
        // version. A block keeps its version line and items but neither tags nor a line break at
        // its end.
        QCOMPARE(ChangeLog::splitBlocks(ChangeLog::selectLanguage(log, language)), blocks);
    }

    void changeLogHtmlShowsOnlyThisPlatformsItems()
    {
        // The second block has a version line and no items, which is the case that must be left
        // out of the page.
        const QString html = ChangeLog::toHtml(
            {crlf("1.0.4 (2026-01-22)\n+ [Windows] Shell\n+ [Linux] Hidden\n- Plain"),
             "1.0.0 (single line)"});
        QVERIFY(html.startsWith("<style> .bull {"));
        QVERIFY(html.contains("<b>1.0.4 <span style=\"color: #999; font-weight: normal\">"
                              "(2026-01-22)</span></b><table cellspacing=\"6\">"));
        // The item marked [Windows] is listed without its mark and the one marked [Linux] is
        // dropped. The unmarked one stays, and each keeps its own bullet character.
        QVERIFY(html.contains("<tr><td class=\"bull\">+</td><td>Shell</td></tr>"));
        QVERIFY(html.contains("<tr><td class=\"bull\">-</td><td>Plain</td></tr>"));
        QVERIFY(!html.contains("Hidden"));
        QVERIFY(!html.contains("single line"));
        // One closing sequence means that exactly one of the two blocks was rendered.
        QCOMPARE(html.count("</table><br><br><br>"), 1);

        // JSON leaves out the block without items too, but does not filter by platform: "[Linux]
        // a" and "b" both count, which gives two changes. The version is the whole first line,
        // bracket included.
        const QJsonArray json = ChangeLog::toJson({crlf("1.0.4 (x)\n+ [Linux] a\n+ b"), "1"});
        QCOMPARE(json.size(), 1);
        QCOMPARE(json[0].toObject()["version"].toString(), QString("1.0.4 (x)"));
        QCOMPARE(json[0].toObject()["changes"].toArray().size(), 2);
    }

    void compiledInChangeLogIsReadInCurrentLanguage()
    {
        // Asked once before and once after the built-in log is read, so an earlier successful read
        // must not show up as the content of a missing file.
        QVERIFY(AppHelper::translatedChangeLogBlocks(dir.filePath("missing.txt")).isEmpty());
        LanguageContext::setLanguage("en-US");
        QCOMPARE(AppHelper::translatedChangeLogPath(), QString("qrc:/Tarvex-ChangeLog.txt"));
        const QList<QString> blocks = AppHelper::translatedChangeLogBlocks();
        QVERIFY(!blocks.isEmpty());
        for (const QString& block : blocks) {
            // At least one line break means a version line followed by something, so no bare
            // version is left.
            QVERIFY2(block.count("\r\n") >= 1, qPrintable(block));
            // A remaining "<" would be a language tag that was not removed.
            QVERIFY2(!block.contains('<'), qPrintable(block));
            QVERIFY(!block.contains(QRegularExpression("[А-Яа-я]")));
        }
        QVERIFY(AppHelper::translatedChangeLog().contains("<table"));
        // The sizes agree because each block has more than its version line; a block with only
        // that line would be missing from the JSON.
        QCOMPARE(AppHelper::translatedChangeLogJson().size(), blocks.size());
        QVERIFY(AppHelper::translatedChangeLogBlocks(dir.filePath("missing.txt")).isEmpty());
    }

    void showInFolderFallsBackToFolderUrl()
    {
        const QList<QUrl> urls = showFileAndFolder(dir.filePath("shown file.txt"));
        // Both calls end in the same URL: for a file its folder is opened, not the file itself,
        // and for a folder the folder.
        QCOMPARE(urls, QList<QUrl>(2, QUrl::fromLocalFile(dir.path())));
    }

    void showInFolderAsksFileManagerOnSessionBus()
    {
        // A private session bus with a stand-in file manager that prints its calls.
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        QProcess probe;
        // Only tries the imports. A missing module ends Python with a non-zero exit code, which
        // leads to the skip below.
        probe.start("/usr/bin/python3", {"-c", "import dbus, dbus.service, gi"});
        if (daemon.isEmpty() || !probe.waitForFinished() || probe.exitCode() != 0)
            QSKIP("dbus-daemon or the Python D-Bus modules are missing");
        QProcess bus;
        // Without forking the daemon stays our own child, so kill() reaches it. Its address is
        // printed on standard output, where the test reads it.
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY_WHILE(bus.canReadLine(), bus);
        // The line break has to go, or it would become part of the address in the environment.
        const QByteArray address = bus.readLine().trimmed();

        QFile script(dir.filePath("file_manager.py"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(R"(
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.FileManager1", bus)
class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup):
        print("ShowItems", " ".join(uris), flush=True)
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup):
        print("ShowFolders", " ".join(uris), flush=True)
FileManager(bus, "/org/freedesktop/FileManager1")
print("ready", flush=True)
GLib.MainLoop().run()
)");
        // Python reads the script from disk, so the text must be written out first.
        script.close();
        const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Set before the script starts, because a child process copies the environment at its
        // start; the script and the calls under test thus meet on the same bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QProcess manager;
        manager.start("/usr/bin/python3", {script.fileName()});
        QTRY_VERIFY_WHILE(manager.canReadLine(), manager);
        // Printed after the bus name is claimed and the object registered, so the calls below find
        // someone to answer them.
        QCOMPARE(manager.readLine().trimmed(), QByteArray("ready"));

        // The name holds a space, an apostrophe and a comma, characters that are easily damaged on
        // the way through a command line.
        const QString file = dir.filePath("it's here, really.txt");
        const QList<QUrl> urls = showFileAndFolder(file);
        // Put back ahead of the remaining checks, since a failing one returns from the test at
        // once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);

        QTRY_VERIFY_WHILE(manager.canReadLine(), manager);
        // Qt leaves commas and apostrophes as they are even when fully encoding, so both are
        // replaced by hand: the name arrives as "it%27s%20here%2C%20really.txt". The file was
        // shown first, so its call is printed first.
        QCOMPARE(QString::fromUtf8(manager.readLine().trimmed()),
                 "ShowItems " + QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)
                                    .replace(",", "%2C").replace("'", "%27"));
        QTRY_VERIFY_WHILE(manager.canReadLine(), manager);
        QVERIFY(manager.readLine().startsWith("ShowFolders file://"));
        // Once the file manager has taken the calls, the URL fallback must not run as well.
        QVERIFY(urls.isEmpty());
        manager.kill();
        bus.kill();
        // Waiting after the kill lets both processes end before their QProcess objects are
        // destroyed.
        manager.waitForFinished();
        bus.waitForFinished();
    }

    void fileManagerCallsAreArgumentLists()
    {
        const QString path = "/tmp/a b,c'd\"e.txt";
        const QString uri = PlatformShell::fileUri(path);
        QCOMPARE(uri, QString("file:///tmp/a%20b%2Cc%27d%22e.txt"));
        // The flag tells whether the path is itself a folder: false asks for the item to be shown,
        // true for the folder to be opened.
        const QList<PlatformShell::Command> commands =
            PlatformShell::showInFolderCommands(path, false);
        QVERIFY(!commands.isEmpty());
        for (const PlatformShell::Command& command : commands) {
            // A full path keeps the choice of program independent of the PATH variable.
            QVERIFY(QFileInfo(command.program).isAbsolute());
            // The commands come in two forms: one has the full method name as an argument of its
            // own, the other introduces it with "--method".
            QVERIFY(command.arguments.contains("org.freedesktop.FileManager1.ShowItems")
                    || command.arguments.contains("--method"));
            const QString joined = command.arguments.join('\n');
            QVERIFY(joined.contains(uri));
            // The raw path must not appear in any argument; its quotes and comma are only passed
            // on in encoded form.
            QVERIFY(!joined.contains(path));
        }
        const QString folderCall = PlatformShell::showInFolderCommands("/tmp", true)
                                       .first().arguments.join(' ');
        QVERIFY(folderCall.contains("ShowFolders"));
    }

    void restartStartsThisProgramWithSameArguments()
    {
        // Only builds the command, so nothing is started. "a b" has to stay one argument, neither
        // split nor quoted.
        const PlatformShell::Command command = PlatformShell::restartCommand({"-x", "a b"});
        QCOMPARE(command.program, QCoreApplication::applicationFilePath());
        QCOMPARE(command.arguments, (QStringList{"-x", "a b"}));
    }

    void runningProcessesAreListedAndClosedByName()
    {
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QVERIFY(AppHelper::getRunningApps().contains(self));
        // Names are compared without regard to case.
        QVERIFY(AppHelper::isAppRunnning(self.toUpper()));
        QVERIFY(AppHelper::applicationIsRunning(self));

        // A child of ours under a name nobody else uses.
        const QString name = QString("tvxprobe%1").arg(QCoreApplication::applicationPid());
        // Eight letters and a process ID of up to seven digits stay within the 15 characters that
        // Linux keeps of a process name.
        const QString program = dir.filePath(name);
        // A process started from /bin/sleep itself would be listed as "sleep", so a copy under the
        // unique name is run.
        QVERIFY(QFile::copy("/bin/sleep", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess child;
        // The child ends by itself after a minute, even if the test stops early and does not close
        // it.
        child.start(program, {"60"});
        QVERIFY(child.waitForStarted());
        // A started process need not be in the list at once, so the list is asked repeatedly.
        QTRY_VERIFY_WHILE(AppHelper::isAppRunnning(name), child);
        QCOMPARE(AppHelper::appsRunnning(name), 1);
        QCOMPARE(AppHelper::findRunningApps({name}), QList<QString>{name});
        // Another copy of this test may run beside it, so a second copy is counted
        // on the child's unique name, not on ours.
        MessageBoxCatcher catcher;
        // A single running copy is no conflict: the result is false and no box appears. With the
        // twin running the same call gives true and one message.
        QVERIFY(!AppHelper::checkNumberOfApps(name));
        QVERIFY(catcher.shown.isEmpty());
        QProcess twin;
        twin.start(program, {"60"});
        QVERIFY(twin.waitForStarted());
        QTRY_COMPARE_WHILE(AppHelper::appsRunnning(name), 2, child, twin);
        QVERIFY(AppHelper::checkNumberOfApps(name));
        QCOMPARE(catcher.shown.size(), 1);
        QVERIFY(catcher.shown.first().text.startsWith(name));
        // Emptied so that the next size check counts only the box shown from here on.
        catcher.shown.clear();
        twin.kill();
        QVERIFY(twin.waitForFinished());
        QTRY_COMPARE(AppHelper::appsRunnning(name), 1);

        // The child is still running, so the result is true and one box names it. The same
        // question after it has been closed gives false.
        QVERIFY(AppHelper::checkAndCloseIfAppsRunning({name}, 0));
        QCOMPARE(catcher.shown.size(), 1);
        QCOMPARE(catcher.shown.first().text,
                 "Cannot start because this app is already running:\n" + name);

        AppHelper::closeApp(name);
        // Waiting also collects the ended child, which would otherwise remain in the process table
        // as a zombie under the same name.
        QVERIFY(child.waitForFinished());
        QVERIFY(!AppHelper::isAppRunnning(name));
        QVERIFY(!AppHelper::checkAndCloseIfAppsRunning({name}, 1));
    }

    void clearListDeletesObjects()
    {
        // A QPointer becomes null when its object is destroyed, which makes the deletion visible
        // without touching freed memory.
        QPointer<QObject> a = new QObject;
        // The null entry has to be passed over without harm.
        QList<QObject*> list = {a.data(), nullptr};
        AppHelper::clearList(list);
        QVERIFY(list.isEmpty());
        // Already null right after the call, so the objects are deleted at once and not left to
        // the event loop.
        QVERIFY(a.isNull());
    }
};

// The classes with Q_OBJECT are declared in this source file, so the moc output has to be included
// here as well.
TARVEX_TEST_MAIN(TestAppHelper)
#include "tst_apphelper.moc"
