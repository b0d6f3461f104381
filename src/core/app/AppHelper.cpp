/*
 * Gathers the application-wide helpers: system and version texts, message boxes, file manager
 * access, restarting, process checks, resource lookup and the change log. The modal boxes are
 * filled by describe() and shown by present(), which a replaceable presenter can take over, so
 * callers read the answer from the box and not from exec(). The process checks work on fresh lists
 * from ProcessList, while resource paths, the OS key and the change log text are computed once and
 * kept for the life of the process.
 */
#include "core/app/AppHelper.h"

#include "core/app/ChangeLog.h"
#include "core/files/FileUtilities.h"
#include "core/language/LanguageContext.h"
#include "core/platform/DesktopOpener.h"
#include "core/platform/PlatformShell.h"
#include "core/platform/ProcessList.h"
#include "core/text/TextHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QWidget>

namespace AppHelper {

namespace {

// Executable names carry no suffix on this platform.
const QString ExecutableSuffix;

// Returns a reference, so setMessageBoxPresenter() can assign through it. It starts out empty,
// which makes present() run the box itself.
MessageBoxPresenter& presenter()
{
    static MessageBoxPresenter instance;
    return instance;
}

// Returns once the box is answered. A presenter that stands in for the user has to click one of
// the box's buttons, because the callers look at clickedButton() afterwards.
void present(QMessageBox& box)
{
    // The log shows what waited for the user, and for how long.
    qInfo().noquote() << "Message box:" << box.text();
    if (presenter())
        presenter()(box);
    else
        box.exec();
}

// The resource tree is walked on the first call only, so resources registered after that are not
// found. The paths begin with ":/".
const QList<QString>& resourcePaths()
{
    static const QList<QString> paths = [] {
        QList<QString> list;
        QDirIterator it(QStringLiteral(":"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            list.append(it.next());
        return list;
    }();
    return paths;
}

QString withoutSuffix(QString name)
{
    if (!ExecutableSuffix.isEmpty() && name.endsWith(ExecutableSuffix, Qt::CaseInsensitive))
        name.chop(ExecutableSuffix.size());
    return name;
}

// Matches the whole name with case and takes a new process list at each call, which closeApp()
// needs to see processes disappear.
QList<qint64> pidsNamed(const QString& name)
{
    QList<qint64> pids;
    for (const ProcessList::Process& process : ProcessList::running()) {
        if (process.name == name)
            pids.append(process.pid);
    }
    return pids;
}

// The flag is separate from the text so that a change log that turns out empty still counts as
// read.
struct ChangeLogCache
{
    bool loaded = false;
    QString text;
};

ChangeLogCache& changeLogCache()
{
    static ChangeLogCache cache;
    return cache;
}

} // namespace

// Looks for known words anywhere in the lower-cased type and takes the first group that matches:
// "Ubuntu" gives "linux". A type containing none of the words ends up as "unix".
QString OSFromProductType(const QString& productType)
{
    const QString type = productType.toLower();
    auto any = [&type](std::initializer_list<const char*> words) {
        for (const char* word : words) {
            if (type.contains(QLatin1String(word)))
                return true;
        }
        return false;
    };
    if (any({"windows", "winrt"}))
        return QStringLiteral("windows");
    if (any({"android"}))
        return QStringLiteral("android");
    if (any({"osx", "mac"}))
        return QStringLiteral("macos");
    if (any({"ios"}))
        return QStringLiteral("ios");
    if (any({"tvos"}))
        return QStringLiteral("tvos");
    if (any({"watchos"}))
        return QStringLiteral("watchos");
    if (any({"ubuntu", "linux", "manjaro", "centos", "fedora", "raspberry"}))
        return QStringLiteral("linux");
    return QStringLiteral("unix");
}

QString OS()
{
    static const QString os = OSFromProductType(QSysInfo::productType());
    return os;
}

QString OSName()
{
    // The toolkit has no name for systems it does not identify by version, so the product name
    // fills the gap.
    const QString name = QOperatingSystemVersion::current().name();
    return name.isEmpty() ? QSysInfo::prettyProductName() : name;
}

QString OSVersion()
{
    const QOperatingSystemVersion version = QOperatingSystemVersion::current();
    QList<int> parts = {version.majorVersion(), version.minorVersion(), version.microVersion()};
    if (parts[0] < 0) {
        // The toolkit knows no version numbers here; the distribution's version stands in.
        const QStringList product = QSysInfo::productVersion().split('.');
        // A missing or non-numeric part becomes 0: "22.04" yields 22, 4 and 0, hence "22.4.0".
        for (int i = 0; i < 3; ++i)
            parts[i] = product.value(i).toInt();
    }
    // An unknown minor or micro number is negative in the toolkit and is shown as 0.
    return QStringLiteral("%1.%2.%3").arg(qMax(0, parts[0])).arg(qMax(0, parts[1]))
        .arg(qMax(0, parts[2]));
}

QString appVersion(bool withBuild)
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()
        || version.contains(QStringLiteral("CURRENT_PROJECT"), Qt::CaseInsensitive))
        version = QStringLiteral("1.0.2");
    if (version.count('.') == 3)
        version = version.left(version.lastIndexOf('.'));
    if (!withBuild && version.count('.') == 2)
        version = version.left(version.lastIndexOf('.'));
    return version;
}

// There is no active window while another program has the focus; the first screen's area without
// task bars then counts. With no screen either, the size is invalid, not zero.
QSize activeWindowOrScreenSize()
{
    if (QWidget* window = QApplication::activeWindow())
        return window->size();
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? QSize() : screens.first()->availableSize();
}

namespace {

void describe(QMessageBox& box, const QString& title, const QString& text, QMessageBox::Icon icon)
{
    // Untitled boxes carry the program's name as people know it, not its file name.
    box.setWindowTitle(title.isEmpty() ? QGuiApplication::applicationDisplayName() : title);
    box.setText(text);
    box.setIcon(icon);
}

} // namespace

// Takes over every box that goes through present(). An empty function brings back the normal modal
// display.
void setMessageBoxPresenter(MessageBoxPresenter value)
{
    presenter() = std::move(value);
}

// Blocks until the box is answered. The text comes before the title here, while the confirm
// dialogs take the title first, and the compiler cannot tell the two strings apart.
void warningMessage(QString text, QString title, QMessageBox::Icon icon)
{
    QMessageBox box;
    describe(box, title, text, icon);
    box.setWindowFlags(box.windowFlags() | Qt::MSWindowsFixedSizeDialogHint
                       | Qt::WindowStaysOnTopHint);
    present(box);
}

// Shows the warning without blocking. With a presenter set it becomes an ordinary warningMessage()
// and returns null, so callers must accept null. Otherwise the box deletes itself when closed, and
// a caller that keeps the pointer should guard it with a QPointer.
QMessageBox* openWarning(QString text, QString title, QWidget* parent)
{
    if (presenter()) {
        warningMessage(text, title);
        return nullptr;
    }
    // This path bypasses present(), so the log line is written here.
    qInfo().noquote() << "Message box:" << text;
    auto* box = new QMessageBox(parent);
    describe(*box, title, text, QMessageBox::Warning);
    box->setWindowFlags(box->windowFlags() | Qt::MSWindowsFixedSizeDialogHint
                        | Qt::WindowStaysOnTopHint);
    // Has to be set before show(), since a visible window does not take up a new modality.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return box;
}

bool confirmDialog(QString title, QString text, QMessageBox::Icon icon, QList<QString> buttons)
{
    QMessageBox box;
    describe(box, title, text, icon);
    // Missing entries fall back one by one: a list with just "Save" gives the buttons "Save" and
    // "No".
    const QString yesText = buttons.value(0, QCoreApplication::translate("Generic", "Yes"));
    const QString noText = buttons.value(1, QCoreApplication::translate("Generic", "No"));
    QPushButton* yes = box.addButton(yesText, QMessageBox::YesRole);
    box.addButton(noText, QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    present(box);
    // Anything but the yes button counts as no, including a box left without a click.
    return box.clickedButton() == yes;
}

// Returns 1 for the first button, 0 for the second and -1 for cancel or no answer. Compare with 1,
// because -1 is true as a condition.
int confirmDialogWithCancel(QString title, QString text, QMessageBox::Icon icon,
                            QList<QString> buttons)
{
    QMessageBox box;
    describe(box, title, text, icon);
    const QString firstText = buttons.value(0, QCoreApplication::translate("Generic", "Ok"));
    const QString secondText = buttons.value(1, QCoreApplication::translate("Generic", "No"));
    const QString cancelText = buttons.value(2, QCoreApplication::translate("Generic", "Cancel"));
    QPushButton* first = box.addButton(firstText, QMessageBox::YesRole);
    QPushButton* second = box.addButton(secondText, QMessageBox::NoRole);
    box.addButton(cancelText, QMessageBox::RejectRole);
    box.setDefaultButton(first);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    present(box);
    if (box.clickedButton() == first)
        return 1;
    if (box.clickedButton() == second)
        return 0;
    return -1;
}

namespace {

// Shared body of the two check box dialogs. The value behind checked sets the initial state and
// follows each toggle at once, so it changes even if the user then answers No. It must stay valid
// until the box is gone; with null the check box is shown but its state is not reported.
bool dialogWithCheckBox(bool withNo, QString title, QString text, QString checkBoxText,
                        bool* checked, QString checkBoxStyle, QMessageBox::Icon icon,
                        QWidget* parent)
{
    QMessageBox box(parent);
    describe(box, title, text, icon);
    QPushButton* ok =
        box.addButton(QCoreApplication::translate("Generic", "Ok"), QMessageBox::YesRole);
    if (withNo)
        box.addButton(QCoreApplication::translate("Generic", "No"), QMessageBox::NoRole);
    box.setDefaultButton(ok);
    if (!checkBoxText.isEmpty()) {
        auto* checkBox = new QCheckBox(checkBoxText, &box);
        if (!checkBoxStyle.isEmpty())
            checkBox->setStyleSheet(checkBoxStyle);
        // Set before the connection is made, so the initial state does not write back to the
        // caller.
        if (checked)
            checkBox->setChecked(*checked);
        if (checked) {
            if (withNo)
                QObject::connect(checkBox, &QCheckBox::stateChanged, checkBox,
                                 [checked](int state) { *checked = state == Qt::Checked; });
            else
                QObject::connect(checkBox, &QCheckBox::toggled, checkBox,
                                 [checked](bool on) { *checked = on; });
        }
        box.setCheckBox(checkBox);
    }
    present(box);
    return box.clickedButton() == ok;
}

} // namespace

bool confirmDialogWithCheckBox(QString title, QString text, QString checkBoxText, bool* checked,
                               QString checkBoxStyle, QMessageBox::Icon icon, QWidget* parent)
{
    return dialogWithCheckBox(true, title, text, checkBoxText, checked, checkBoxStyle, icon,
                              parent);
}

// Ok is the only button, and in a box run by exec() Qt treats closing it as pressing that button,
// so the result is then true as well.
bool infoDialogWithCheckBox(QString title, QString text, QString checkBoxText, bool* checked,
                            QString checkBoxStyle, QMessageBox::Icon icon, QWidget* parent)
{
    return dialogWithCheckBox(false, title, text, checkBoxText, checked, checkBoxStyle, icon,
                              parent);
}

namespace {

// Without a file manager or a launcher (a bare session) nothing opens: the user still
// learns where to look.
void tellWhereItIs(const QString& path)
{
    warningMessage(QCoreApplication::translate("AppHelper",
                                               "The folder could not be shown: no file manager "
                                               "answered. The file is here:\n%1")
                       .arg(QDir::toNativeSeparators(path)),
                   QString(), QMessageBox::Information);
}

} // namespace

void openExplorer(QString folder)
{
    // The second way is tried only if the first fails, and the message appears only if both do.
    // The path goes to the desktop unchanged, so it should be a folder; showInFolder() accepts
    // files too.
    if (!PlatformShell::showInFolder(folder)
        && !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        tellWhereItIs(folder);
}

bool showInFolder(const QString& path)
{
    if (PlatformShell::showInFolder(path))
        return true;
    const QFileInfo info(path);
    // For a file, or a path that does not exist, the fallback opens the directory that contains
    // it.
    const QString folder = info.isDir() ? path : info.absolutePath();
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return true;
    tellWhereItIs(path);
    // The user has already been told at this point, so a caller need not report the failure again.
    return false;
}

void installDesktopOpener()
{
    DesktopOpener::Install([](const QString& path) { tellWhereItIs(path); });
}

bool startApp(const QString& program, const QList<QString>& arguments,
              const QString& workingDirectory)
{
    return PlatformShell::startDetached({program, arguments}, workingDirectory);
}

void quit()
{
    QCoreApplication::quit();
}

void restart(QList<QString> arguments)
{
    // quit() returns without ending the process, so the next line still runs and the new process
    // starts while this one is shutting down.
    quit();
    PlatformShell::startDetached(PlatformShell::restartCommand(arguments));
}

void restart()
{
    // Drops the first argument, the program itself, which restartCommand() is not given here.
    restart(QCoreApplication::arguments().mid(1));
}

void WindowsConsole()
{
    PlatformShell::attachConsole();
}

// One entry per process, so a program running twice appears twice; the counting functions rely on
// this.
QList<QString> getRunningApps()
{
    QList<QString> names;
    for (const ProcessList::Process& process : ProcessList::running())
        names.append(process.name.trimmed());
    return names;
}

bool isAppRunnning(QString name)
{
    return appsRunnning(name) > 0;
}

// Ignores case, and includes the calling process if it bears the name.
int appsRunnning(QString name)
{
    int count = 0;
    for (const QString& running : getRunningApps())
        count += running.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

// Finds other running programs by name, each also with a "d" appended: "Viewer" looks for "Viewer"
// and "Viewerd" as well. The first process named like this application is taken for the caller and
// skipped. If "Tool" runs twice and asks for "Tool", the result holds one entry, the other copy.
QList<QString> findRunningApps(QList<QString> names)
{
    QList<QString> candidates;
    for (const QString& name : names) {
        const QString base = withoutSuffix(name);
        candidates << base + ExecutableSuffix << base + QStringLiteral("d") + ExecutableSuffix;
    }
    const QString self = QCoreApplication::applicationName() + ExecutableSuffix;
    bool selfPassed = false;
    QList<QString> found;
    for (const QString& running : getRunningApps()) {
        if (!selfPassed && running.compare(self, Qt::CaseInsensitive) == 0) {
            selfPassed = true;
            continue;
        }
        for (const QString& candidate : candidates) {
            if (running.compare(candidate, Qt::CaseInsensitive) == 0) {
                found.append(running);
                // One process is reported once, even if several candidates match it.
                break;
            }
        }
    }
    return found;
}

bool applicationIsRunning(QString name)
{
    for (const ProcessList::Process& process : ProcessList::running()) {
        // Accepts the name with or without its last extension: "viewer" matches a process
        // "viewer.bin", and so does "viewer.bin".
        if (QFileInfo(process.name).completeBaseName().compare(name, Qt::CaseInsensitive) == 0
            || process.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool checkNumberOfApps(QString name)
{
    if (!name.endsWith(ExecutableSuffix))
        name += ExecutableSuffix;
    int count = 0;
    for (const QString& running : getRunningApps()) {
        if (running.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The caller's own process is the first match when it asks for its own name, so the second
        // one means another copy. Returning here also keeps the warning to one box.
        if (++count == 2) {
            // The program's name is part of the translation key, so each program needs its own
            // entry; without one the key itself is shown. The byte array must outlive the call
            // that reads its data.
            const QByteArray key = (name + QStringLiteral(" уже запущено.")).toUtf8();
            warningMessage(QCoreApplication::translate("Generic", key.constData()), QString(),
                           QMessageBox::Warning);
            return true;
        }
    }
    return false;
}

// Ends no process itself: true means that others are still running and the user has been told, and
// the caller decides what follows.
bool checkAndCloseIfAppsRunning(QList<QString> names, int attempts)
{
    QList<QString> found = findRunningApps(names);
    if (found.isEmpty())
        return false;
    for (int i = 0; i < attempts; ++i) {
        // Each round handles pending events for at most 1000 ms and then lists the processes
        // again. All rounds are run and the last list decides; with zero attempts the first list
        // stands.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
        found = findRunningApps(names);
    }
    if (found.isEmpty())
        return false;
    const QString reason =
        found.size() == 1
            ? QCoreApplication::translate("Generic", "this app is already running")
            : QCoreApplication::translate("Generic", "these apps are already running");
    const QString message = QCoreApplication::translate("Generic", "Cannot start because") + ' '
                            + reason + QStringLiteral(":\n") + found.join('\n');
    warningMessage(message, QString(), QMessageBox::Warning);
    return true;
}

void closeApp(QString name)
{
    // Exact name: on this platform executable names are case-sensitive.
    for (qint64 pid : pidsNamed(name))
        ProcessList::kill(pid);
    // Waits up to 30 seconds, looking every 20 ms. The calling thread handles no events meanwhile,
    // and the caller is not told whether the time ran out.
    const QDeadlineTimer deadline(30000);
    while (!pidsNamed(name).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
}

// Matches the end of the path, so "Log.txt" also finds ":/ChangeLog.txt"; a leading slash demands
// the whole file name. All paths are tried with case before any is tried without, so an exact
// match wins. The result has the form "qrc:/...", which QFile does not open directly.
QString findInResources(QString name)
{
    const QList<QString>& paths = resourcePaths();
    for (Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const QString& path : paths) {
            if (path.endsWith(name, sensitivity))
                return QStringLiteral("qrc") + path;
        }
    }
    qDebug() << "Not found" << name;
    return QString();
}

// Matches anywhere in the path, folder names included, and ignores case.
QList<QString> findAllInResources(QString name)
{
    QList<QString> result;
    for (const QString& path : resourcePaths()) {
        if (path.contains(name, Qt::CaseInsensitive))
            result.append(QStringLiteral("qrc") + path);
    }
    return result;
}

QString getFileFilterString(QString title, QList<QString> suffixes)
{
    QString result = title.isEmpty() ? QString() : title + ' ';
    // Without suffixes just the title and a trailing space come back, with no parentheses.
    if (suffixes.isEmpty())
        return result;
    QList<QString> cleaned;
    for (QString suffix : suffixes) {
        // "mp4", ".mp4" and "*.mp4" all become "mp4", so the join can put the same "*." before
        // each. A suffix that was nothing but the prefix is dropped.
        if (suffix.startsWith(QStringLiteral("*.")))
            suffix.remove(0, 2);
        else if (suffix.startsWith('.'))
            suffix.remove(0, 1);
        if (!suffix.isEmpty())
            cleaned.append(suffix);
    }
    return result + '(' + TextHelper::join(cleaned, QStringLiteral(" "), QStringLiteral("*."))
           + ')';
}

// The list must own its objects, and none may be the child of an earlier one, which would already
// have deleted it. Null entries do no harm.
void clearList(QList<QObject*>& list)
{
    for (QObject* object : list)
        delete object;
    list.clear();
}

// A change log in the resources wins. Next come text files in the program's directory: first one
// whose path also contains the application's name, then any change log. An empty result means
// there is none.
QString translatedChangeLogPath()
{
    const QString resource = findInResources(QStringLiteral("ChangeLog.txt"));
    if (!resource.isEmpty())
        return resource;
    const QList<QString> texts = FileUtilities::getFilesOfType(
        QCoreApplication::applicationDirPath(), QStringLiteral("txt"), false, true);
    const QString app = QCoreApplication::applicationName();
    for (const QString& path : texts) {
        if (path.contains(QStringLiteral("ChangeLog"), Qt::CaseInsensitive)
            && path.contains(app, Qt::CaseInsensitive))
            return path;
    }
    for (const QString& path : texts) {
        if (path.contains(QStringLiteral("ChangeLog"), Qt::CaseInsensitive))
            return path;
    }
    return QString();
}

QList<QString> translatedChangeLogBlocks(QString path)
{
    if (path.isEmpty())
        path = translatedChangeLogPath();
    if (path.isEmpty())
        return {};
    // Turns "qrc:/ChangeLog.txt" into ":/ChangeLog.txt", the form QFile opens.
    if (path.startsWith(QStringLiteral("qrc:/")))
        path = path.mid(3);
    // A file that does not open gives nothing, also once an earlier one was kept.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ChangeLogCache& cache = changeLogCache();
    // The first file read, in the language current at that time, supplies the text for the rest of
    // the process. Later calls still have to name a file that opens, but get the kept text.
    if (!cache.loaded) {
        cache.text = ChangeLog::selectLanguage(QString::fromUtf8(file.readAll()),
                                               LanguageContext::currentLanguage());
        cache.loaded = true;
    }
    return ChangeLog::splitBlocks(cache.text);
}

QString translatedChangeLog(QString path)
{
    return ChangeLog::toHtml(translatedChangeLogBlocks(path));
}

QJsonArray translatedChangeLogJson(QString path)
{
    return ChangeLog::toJson(translatedChangeLogBlocks(path));
}

} // namespace AppHelper
