#pragma once

// Header-only so the support library itself needs no network module; tests
// that include it link QtNetwork through the core library.

#include "support/FreePort.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QThread>

#include <memory>

// ffmpeg serving a test pattern as an MJPEG stream on a free loopback port to
// one client at a time; kill() ends it the hard way, as a camera that loses
// power, and start() brings it back on the same port.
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
        process->start(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-re"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=320x240:rate=%1").arg(frameRate),
                        QStringLiteral("-f"), QStringLiteral("mpjpeg"),
                        QStringLiteral("-listen"), QStringLiteral("1"), url()});
        if (!process->waitForStarted(10000))
            return false;
        // Started is not yet serving: the camera is up once ffmpeg listens.
        const QDeadlineTimer deadline(20000);
        while (!loopbackPortListening(port)) {
            if (process->state() != QProcess::Running || process->waitForFinished(0)
                || deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    void kill()
    {
        if (!process)
            return;
        process->kill();
        process->waitForFinished(5000);
        process.reset();
    }

private:
    int frameRate;
    quint16 port = 0;
    std::unique_ptr<QProcess> process;
};
