/*
 * Starts xdg-open for each file URL it is handed and passes the local path to one callback if the
 * program is missing, fails to start, crashes or exits non-zero.
 */
#include "core/platform/DesktopOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

DesktopOpener::DesktopOpener(std::function<void(const QString&)> onFailure, QObject* parent)
    : QObject(parent), failed(std::move(onFailure))
{
}

void DesktopOpener::Install(std::function<void(const QString&)> onFailure)
{
    auto* opener = new DesktopOpener(std::move(onFailure), QCoreApplication::instance());
    // Qt calls the slot by this name, so renaming open would break the link only at run time.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), opener, "open");
}

void DesktopOpener::open(const QUrl& url)
{
    const QString path = url.toLocalFile();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        failed(path);
        return;
    }
    auto* process = new QProcess(this);
    // The opened program may outlive the opener; its output is of no use here.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this,
            [this, process, path](int code, QProcess::ExitStatus status) {
                // Deleted later, as the process is still emitting this signal.
                process->deleteLater();
                if (status != QProcess::NormalExit || code != 0)
                    failed(path);
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, path](QProcess::ProcessError error) {
                // A crash also emits finished, which reports it; a failed start emits only this
                // signal, so each failure is told, and the process deleted, once.
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                failed(path);
            });
    // A URL, not a path: a name that starts with "-" must not read as an option.
    process->start(program, {url.toString(QUrl::FullyEncoded)});
}
