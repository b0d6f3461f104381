#pragma once

// Header-only, so the support library needs no network module; tests that
// include it link QtNetwork through the core library.

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "support/WaitGuard.h"

// One blocking HTTP GET on loopback, for tests that ask a command server.
struct HttpFetch
{
    int status = 0; // 0 when no reply came in time
    QByteArray body;
    QByteArray contentType;

    static HttpFetch Get(int port, const QString& target, int timeoutMs = TestWaitGuardMs)
    {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(
            QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(target))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        HttpFetch fetch;
        if (reply->isFinished()) {
            fetch.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            fetch.body = reply->readAll();
            fetch.contentType = reply->rawHeader("Content-Type");
        }
        reply->abort();
        delete reply;
        return fetch;
    }
};
