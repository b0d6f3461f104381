#pragma once

// Header-only, so the support library needs no network module; tests that
// include it link QtNetwork through the core library.

#include "support/FreePort.h"
#include "support/HttpFetch.h"
#include "support/WaitGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>

// The built program as a child process with a home of its own and free ports
// for its command server, stopped from outside the way a terminal stops it.
class ChildProgram
{
public:
    ChildProgram()
    {
        QDir(home.path()).mkpath(".runtime");
        QFile::setPermissions(home.path() + "/.runtime", QFileDevice::ReadOwner
                                                             | QFileDevice::WriteOwner
                                                             | QFileDevice::ExeOwner);
    }

    static int freePort() { return freeLoopbackPort(); }

    bool isValid() const { return home.isValid(); }
    QString homePath() const { return home.path(); }
    // The local application-data folder the program uses.
    QString dataFolder() const { return home.path() + "/.local/share/tarvex/"; }

    // Ports kept for every start; without them each start takes new free ones.
    void usePorts(int http, int webSocket)
    {
        httpPort = http;
        wsPort = webSocket;
        fixedPorts = true;
    }

    // Starts the program without waiting for its command server; a restart keeps the
    // ports of the start before it.
    bool launch(QProcess& program, const QString& executable,
                QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel,
                const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.remove(name);
        env.insert("XDG_RUNTIME_DIR", home.path() + "/.runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "qt.qpa.*=false");
        env.insert("TARVEX_HTTP_PORT", QString::number(httpPort));
        env.insert("TARVEX_WS_PORT", QString::number(wsPort));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(channels);
        program.start(executable, arguments);
        return program.waitForStarted(TestWaitGuardMs);
    }

    // Waits until a command server answers on the HTTP port while the program runs. A
    // loaded machine (or a sanitizer build) may take most of a minute to start it: only
    // the guard against a hang ends the wait, or the program's end.
    bool answers(QProcess& program) const
    {
        const QDeadlineTimer deadline(TestWaitGuardMs);
        while (program.state() == QProcess::Running && !deadline.hasExpired()) {
            if (HttpFetch::Get(httpPort, "ping", 1000).status == 200)
                return true;
            program.waitForFinished(100);
        }
        return false;
    }

    // Starts the program and waits until its command server answers.
    bool start(QProcess& program, const QString& executable)
    {
        if (!fixedPorts) {
            httpPort = freePort();
            wsPort = freePort();
        }
        return launch(program, executable) && answers(program);
    }

    // Sends the signal and waits for a clean exit.
    static bool stop(QProcess& program, int signalNumber)
    {
        ::kill(program.processId(), signalNumber);
        return program.waitForFinished(TestWaitGuardMs)
               && program.exitStatus() == QProcess::NormalExit
               && program.exitCode() == 0;
    }

    int httpPort = 0;
    int wsPort = 0;

private:
    QTemporaryDir home;
    bool fixedPorts = false;
};
