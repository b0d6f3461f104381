#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Shell services of the desktop: file manager, detached programs, restart.
namespace PlatformShell {

// A command is a program and its arguments, never one line for a shell.
struct Command
{
    QString program;
    QStringList arguments;
};

// The file URI handed to the file manager, percent-encoded so that no quote,
// comma or blank of the path reaches a command-line tool.
QString fileUri(const QString& path);
// D-Bus calls asking the file manager to show the file selected in its folder
// (or to open a folder), one per available tool, in order of preference.
QList<Command> showInFolderCommands(const QString& path, bool isFolder);
// Asks the desktop's file manager; false when no tool could reach it.
bool showInFolder(const QString& path);
bool startDetached(const Command& command, const QString& workingDirectory = QString());
// This program again with the given arguments.
Command restartCommand(const QStringList& arguments);
// Console windows do not exist here.
void attachConsole();

} // namespace PlatformShell
