#pragma once

#include <QList>
#include <QString>

// Running processes of the machine, read from /proc.
namespace ProcessList {

struct Process
{
    qint64 pid = 0;
    QString name; // executable file name without folder
};

QList<Process> running();
// Name of one running process: the executable's file name, else the first command-line
// word's, else the kernel's short name; empty when the process has ended.
QString processName(qint64 pid);
// Sends SIGKILL; false when the signal could not be sent.
bool kill(qint64 pid);

} // namespace ProcessList
