/*
 * Has the desktop's file manager show a path by running small external D-Bus tools. A path is
 * first turned into a file URI, then into one command line per installed tool, and those commands
 * are tried in order until one starts. That wait blocks the calling thread. No state is kept
 * between calls.
 */
#include "core/platform/PlatformShell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace PlatformShell {

namespace {

const QString Service = QStringLiteral("org.freedesktop.FileManager1");
const QString ObjectPath = QStringLiteral("/org/freedesktop/FileManager1");
const int CallTimeoutMs = 5000;

} // namespace

QString fileUri(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/"));
}

QList<Command> showInFolderCommands(const QString& path, bool isFolder)
{
    const QString method = Service + (isFolder ? QStringLiteral(".ShowFolders")
                                               : QStringLiteral(".ShowItems"));
    const QString uri = fileUri(path);
    QList<Command> commands;
    const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    // This tool takes its timeout in whole seconds (5000 ms becomes "5") and its values as
    // GVariant text. An apostrophe in the path arrives as %27, so it cannot end the quoted string.
    if (!gdbus.isEmpty())
        commands.append({gdbus,
                         {"call", "--session", "--timeout", QString::number(CallTimeoutMs / 1000),
                          "--dest", Service, "--object-path", ObjectPath, "--method", method,
                          "['" + uri + "']", "''"}});
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    // Commas separate array elements here, and one in the path arrives as %2C, so the array holds
    // a single URI.
    if (!dbusSend.isEmpty())
        commands.append({dbusSend,
                         {"--session", "--print-reply",
                          "--reply-timeout=" + QString::number(CallTimeoutMs),
                          "--dest=" + Service, "--type=method_call", ObjectPath, method,
                          "array:string:" + uri, "string:"}});
    return commands;
}

bool showInFolder(const QString& path)
{
    const bool isFolder = QFileInfo(path).isDir();
    // The tools reach the same bus: the first one that runs gives the answer.
    for (const Command& command : showInFolderCommands(path, isFolder)) {
        QProcess process;
        process.start(command.program, command.arguments);
        // Only a tool that fails to start passes the turn on; once one has started, its result is
        // final, even a failure.
        if (!process.waitForStarted())
            continue;
        // Waits 6000 ms against the tool's own 5000, so that the tool can report its timeout
        // before it is killed.
        if (!process.waitForFinished(CallTimeoutMs + 1000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    return false;
}

bool startDetached(const Command& command, const QString& workingDirectory)
{
    return QProcess::startDetached(command.program, command.arguments, workingDirectory);
}

Command restartCommand(const QStringList& arguments)
{
    return {QCoreApplication::applicationFilePath(), arguments};
}

void attachConsole() {}

} // namespace PlatformShell
