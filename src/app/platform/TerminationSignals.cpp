#include "app/platform/TerminationSignals.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int writeFd = -1;

void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing else is safe in a handler; a full pipe already carries a request.
    [[maybe_unused]] const ssize_t written = ::write(writeFd, &byte, 1);
    errno = saved;
}

} // namespace

void TerminationSignals::dismissDialogs()
{
    // The application refuses to quit while a top-level box stays open, and a box may be
    // waiting for a user who is not there.
    QList<QPointer<QDialog>> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible())
            open.append(dialog);
    }
    for (const QPointer<QDialog>& dialog : open) {
        if (dialog) {
            qDebug().noquote() << "Stop requested: closing the box" << dialog->windowTitle();
            dialog->reject();
        }
    }
}

TerminationSignals* TerminationSignals::Instance()
{
    static TerminationSignals* instance = []() -> TerminationSignals* {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            qDebug() << "No termination pipe, signals keep their default action";
            return nullptr;
        }
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        writeFd = fds[1];
        auto* watcher = new TerminationSignals(fds[0]);
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
        return watcher;
    }();
    return instance;
}

TerminationSignals::TerminationSignals(int readEnd) : readFd(readEnd)
{
    notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
}

void TerminationSignals::onReadable()
{
    unsigned char byte = 0;
    if (::read(readFd, &byte, 1) != 1)
        return;
    // A program that hangs while closing can still be stopped by a second signal.
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    notifier->setEnabled(false);
    received = byte;
    dismissDialogs();
    emit terminationRequested(byte);
}
