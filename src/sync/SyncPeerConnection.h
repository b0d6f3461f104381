#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

// Blocking requests to one peer's "sync" command, made from the sync worker
// thread (create and use the object there). Every request has a time-out, a
// cap on the reply size and follows no redirect; a stop flag aborts it.
class SyncPeerConnection
{
public:
    struct Reply
    {
        // False when no HTTP answer came (refused, timed out, too large, stopped).
        bool answered = false;
        QJsonObject object;

        // The command's own verdict: "result" is the JSON value true.
        bool ok() const { return object.value(QStringLiteral("result")).toBool(false); }
    };

    static constexpr int DefaultTimeoutMs = 15000;
    static constexpr qint64 MaxListReplyBytes = qint64(64) << 20;
    static constexpr qint64 MaxChunkReplyBytes = qint64(4) << 20;

    SyncPeerConnection(const QString& address, int port, int timeoutMs,
                       const std::atomic<bool>* stop);

    Reply projects();
    Reply files(const QString& project);
    // Bytes [from, to) of the file with that hash.
    Reply chunk(const QString& hash, qint64 from, qint64 to);

    QUrl url(const QUrlQuery& query) const;

private:
    Reply get(const QUrlQuery& query, qint64 maxBytes);

    QNetworkAccessManager network;
    QString address;
    int port;
    int timeoutMs;
    const std::atomic<bool>* stop;
};
