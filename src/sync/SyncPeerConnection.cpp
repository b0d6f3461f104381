#include "sync/SyncPeerConnection.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QDebug>
#include <QMap>
#include <QTimer>

#include <algorithm>
#include <utility>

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

QUrlQuery SyncPeerConnection::chunkQuery(const QString& hash, qint64 from, qint64 to)
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("file"));
    query.addQueryItem(QStringLiteral("hash"), hash);
    query.addQueryItem(QStringLiteral("from"), QString::number(from));
    query.addQueryItem(QStringLiteral("to"), QString::number(to));
    return query;
}

SyncPeerConnection::Reply SyncPeerConnection::chunk(const QString& hash, qint64 from, qint64 to)
{
    return get(chunkQuery(hash, from, to), MaxChunkReplyBytes);
}

QNetworkReply* SyncPeerConnection::send(const QUrlQuery& query, qint64 maxBytes)
{
    const QUrl target = url(query);
    if (!target.isValid() || (stop && *stop))
        return nullptr;
    QNetworkRequest request(target);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64 total) {
                         if (received > maxBytes || total > maxBytes)
                             reply->abort();
                     });
    return reply;
}

SyncPeerConnection::Reply SyncPeerConnection::read(QNetworkReply* reply)
{
    Reply result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        result.answered = true;
        result.object = QJsonDocument::fromJson(reply->readAll()).object();
    }
    return result;
}

SyncPeerConnection::Reply SyncPeerConnection::get(const QUrlQuery& query, qint64 maxBytes)
{
    QNetworkReply* reply = send(query, maxBytes);
    if (!reply)
        return Reply();
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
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
    const Reply result = read(reply);
    delete reply;
    return result;
}

SyncPeerConnection::RangesOutcome SyncPeerConnection::fetchRanges(
    const QString& hash, qint64 size, qint64 rangeSize, int window,
    const std::function<bool(const QByteArray&)>& take)
{
    if (size <= 0)
        return RangesDone;
    rangeSize = std::max<qint64>(1, rangeSize);
    window = std::max(1, window);
    qint64 nextAsk = 0;
    qint64 nextTake = 0;
    // Ranges that came before an earlier one; at most `window` of them.
    QMap<qint64, QByteArray> early;
    QList<QNetworkReply*> inFlight;
    // Replies are deleted outside their own signal.
    QList<QNetworkReply*> spent;
    QNetworkReply* current = nullptr;
    RangesOutcome outcome = RangesDone;
    bool ended = false;
    QEventLoop loop;

    const auto end = [&](RangesOutcome why) {
        if (ended)
            return;
        ended = true;
        outcome = why;
        const QList<QNetworkReply*> open = std::exchange(inFlight, {});
        for (QNetworkReply* reply : open) {
            QObject::disconnect(reply, nullptr, &loop, nullptr);
            reply->abort();
            spent.append(reply);
        }
        loop.quit();
    };
    std::function<void()> ask;
    const auto arrived = [&](QNetworkReply* reply, qint64 start, qint64 until) {
        inFlight.removeOne(reply);
        spent.append(reply);
        current = reply;
        if (ended)
            return;
        const Reply answer = read(reply);
        if (!answer.answered)
            return end(RangesUnreachable);
        const QJsonValue content = answer.object.value(QStringLiteral("content"));
        QByteArray bytes = QByteArray::fromBase64(content.toString().toLatin1());
        if (!answer.ok() || !content.isString() || bytes.size() != until - start) {
            qDebug() << "ERROR getting" << hash << start << until << "got" << bytes.size()
                     << answer.object.value(QStringLiteral("error")).toString();
            return end(RangesFailed);
        }
        early.insert(start, std::move(bytes));
        for (auto next = early.find(nextTake); next != early.end(); next = early.find(nextTake)) {
            const QByteArray piece = std::move(next.value());
            early.erase(next);
            if (!take(piece))
                return end(RangesRefused);
            nextTake += piece.size();
        }
        if (nextTake >= size)
            return end(RangesDone);
        ask();
    };
    ask = [&]() {
        // Replies of earlier ranges are done with; the one whose signal runs now is not.
        const QList<QNetworkReply*> done = std::exchange(spent, {});
        for (QNetworkReply* reply : done) {
            if (reply == current)
                spent.append(reply);
            else
                delete reply;
        }
        while (!ended && inFlight.size() < window && nextAsk < size) {
            const qint64 start = nextAsk;
            const qint64 until = std::min(start + rangeSize, size);
            QNetworkReply* reply = send(chunkQuery(hash, start, until), MaxChunkReplyBytes);
            if (!reply)
                return end(RangesUnreachable);
            nextAsk = until;
            inFlight.append(reply);
            QObject::connect(reply, &QNetworkReply::finished, &loop,
                             [&arrived, reply, start, until]() { arrived(reply, start, until); });
        }
    };

    QTimer poll;
    poll.setInterval(StopPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (stop && *stop)
            end(RangesUnreachable);
    });
    poll.start();
    ask();
    if (!ended)
        loop.exec();
    poll.stop();
    for (QNetworkReply* reply : std::as_const(inFlight))
        QObject::disconnect(reply, nullptr, &loop, nullptr);
    qDeleteAll(inFlight);
    qDeleteAll(spent);
    return outcome;
}
