#pragma once

// Header-only so the support library itself needs no network module; tests
// that include it link QtNetwork through the core library.

#include "support/FreePort.h"
#include "support/WaitGuard.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTest>

#include <memory>

#include <csignal>
#include <unistd.h>

// ffmpeg serving a test pattern as an MJPEG stream on a free loopback port; kill()
// ends it the hard way, as a camera that loses power, and start() brings it back on
// the same port. ffmpeg serves one client and then exits, so a shell starts it again
// for the next one, as a camera takes its next client.
class MjpegServer
{
public:
    explicit MjpegServer(int frameRate = 10) : frameRate(frameRate), port(freeLoopbackPort()) {}
    ~MjpegServer() { kill(); }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    bool start()
    {
        kill();
        process = std::make_unique<QProcess>();
        // A group of its own, so that kill() takes the shell and its ffmpeg at once.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        process->start(QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("while :; do \"$@\"; sleep 0.05; done"), QStringLiteral("sh"),
                        QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("quiet"),
                        QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=320x240:rate=%1").arg(frameRate),
                        QStringLiteral("-f"), QStringLiteral("mpjpeg"), QStringLiteral("-listen"),
                        QStringLiteral("1"), url()});
        if (!process->waitForStarted(TestWaitGuardMs))
            return false;
        // Started is not yet serving: the camera is up once ffmpeg listens, or already
        // serves a client that was waiting for it. Events go on meanwhile, as they would
        // while a real camera boots.
        const QDeadlineTimer deadline(TestWaitGuardMs);
        while (!loopbackPortServing(port)) {
            if (process->state() != QProcess::Running || deadline.hasExpired())
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    void kill()
    {
        if (!process)
            return;
        if (process->state() != QProcess::NotRunning)
            ::kill(-pid_t(process->processId()), SIGKILL);
        process->waitForFinished(TestWaitGuardMs);
        process.reset();
    }

private:
    int frameRate;
    quint16 port = 0;
    std::unique_ptr<QProcess> process;
};
