/*
 * Lists, names and kills processes through the numeric folders of /proc. Each lookup reads live
 * files, so a process may vanish between two steps; an empty name stands for that and drops it
 * from the list.
 */
#include "core/platform/ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>
#include <sys/types.h>

namespace ProcessList {

namespace {

// A process that has ended but is not yet reaped by its parent no longer runs.
bool hasEnded(const QString& base)
{
    QFile stat(base + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself contain ") ", so the last one counts: in "12 (a) b) S 1"
    // the state is S. Text without a match gives '?', which counts as running.
    const qsizetype close = text.lastIndexOf(") ");
    const char state = close < 0 ? '?' : text.at(close + 2);
    return state == 'Z' || state == 'X';
}

} // namespace

QString processName(qint64 pid)
{
    const QString base = QStringLiteral("/proc/") + QString::number(pid);
    if (hasEnded(base))
        return QString();
    // The link cannot be read for every process, for example a kernel thread's, hence the
    // fallbacks below.
    const QString exe = QFileInfo(base + QStringLiteral("/exe")).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile cmdline(base + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray first = cmdline.readAll().split('\0').value(0);
        if (!first.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(first)).fileName();
    }
    QFile comm(base + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return QString();
}

QList<Process> running()
{
    QList<Process> result;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid <= 0)
            continue;
        const QString name = processName(pid);
        if (!name.isEmpty())
            result.append({pid, name});
    }
    return result;
}

bool kill(qint64 pid)
{
    // Zero and negative ids address whole process groups, so they are turned away before the call.
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

} // namespace ProcessList
