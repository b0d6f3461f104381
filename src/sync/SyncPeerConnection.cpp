#include "sync/SyncPeerConnection.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
const QString ActionKey = QStringLiteral("action");
constexpr int StopPollMs = 50;
}

SyncPeerConnection::SyncPeerConnection(const QString& peerAddress, int peerPort, int timeout,
                                       const std::atomic<bool>* stopFlag)
    : address(peerAddress), port(peerPort), timeoutMs(timeout), stop(stopFlag)
{
    // Peers are on the local network; a proxy from the environment has no business here.
    network.setProxy(QNetworkProxy::NoProxy);
}

QUrl SyncPeerConnection::url(const QUrlQuery& query) const
{
    QUrl target;
    target.setScheme(QStringLiteral("http"));
    target.setHost(address);
    target.setPort(port);
    target.setPath(QStringLiteral("/sync"));
    target.setQuery(query);
    return target;
}

SyncPeerConnection::Reply SyncPeerConnection::projects()
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("projects"));
    return get(query, MaxListReplyBytes);
}

SyncPeerConnection::Reply SyncPeerConnection::files(const QString& project)
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("files"));
    query.addQueryItem(QStringLiteral("project"), project);
    return get(query, MaxListReplyBytes);
}

SyncPeerConnection::Reply SyncPeerConnection::chunk(const QString& hash, qint64 from, qint64 to)
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("file"));
    query.addQueryItem(QStringLiteral("hash"), hash);
    query.addQueryItem(QStringLiteral("from"), QString::number(from));
    query.addQueryItem(QStringLiteral("to"), QString::number(to));
    return get(query, MaxChunkReplyBytes);
}

SyncPeerConnection::Reply SyncPeerConnection::get(const QUrlQuery& query, qint64 maxBytes)
{
    Reply result;
    const QUrl target = url(query);
    if (!target.isValid() || (stop && *stop))
        return result;

    QNetworkRequest request(target);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64 total) {
                         if (received > maxBytes || total > maxBytes)
                             reply->abort();
                     });
    QTimer poll;
    poll.setInterval(StopPollMs);
    QObject::connect(&poll, &QTimer::timeout, reply, [this, reply]() {
        if (stop && *stop)
            reply->abort();
    });
    poll.start();
    if (!reply->isFinished())
        loop.exec();
    poll.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        result.answered = true;
        result.object = QJsonDocument::fromJson(reply->readAll()).object();
    }
    delete reply;
    return result;
}
